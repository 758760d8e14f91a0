#pragma once

// A picture or glyph: width x height pixels of the given depth (1, 4, 8, 24
// or 32 bits, in the display's packing), pixels not owned.
struct Image {
    unsigned short width;
    unsigned short height;
    unsigned char bpp;
    const unsigned char* data;
};

#pragma once

#include "graphics/Image.h"

class PictureCanvas;

// Bytes of a built-in picture: 1-bit rows of whole bytes, else whole bytes per pixel.
constexpr unsigned pictureBytes(unsigned w, unsigned h, unsigned bpp)
{
    return bpp == 1 ? (w + 7) / 8 * h : w * h * (bpp / 8);
}

// Defines a built-in picture with its pixel storage, filled at start-up by drawPictureTable.
#define PICTURE(var, w, h, bpp)                         \
    unsigned char var##Pixels[pictureBytes(w, h, bpp)]; \
    extern const Image var = {w, h, bpp, var##Pixels};

// One built-in picture and the code that draws it.
struct PictureDrawing
{
    const Image* image;
    void (*draw)(PictureCanvas&);
};

// Draws each picture into its pixels: 1-bit pictures cut, deeper ones as coverage.
void drawPictureTable(const PictureDrawing* table, int count);

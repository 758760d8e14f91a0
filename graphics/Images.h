#pragma once

#include "graphics/Image.h"

// Built-in pictures, drawn once at start-up by our own code.
namespace Images {

extern const Image Help;         // ":help", 24 x 20, 8 bits
extern const Image ListIcon;     // ":list", 15 x 15, 8 bits
extern const Image EditIcon;     // ":edit", 16 x 16, 1 bit
extern const Image ConfirmSmall; // ":ok", 16 x 14, 1 bit
extern const Image RejectSmall;  // ":cross", 16 x 14, 1 bit

// Transmitter logos, 115 x 33, 32 bits.
extern const Image LogoRV24;
extern const Image LogoRW;
extern const Image LogoRV16;
// The banner of the start-up and main screens, 320 x 85, 32 bits.
extern const Image LogoTop;
// The full start-up picture, 320 x 181, 24 bits.
extern const Image LogoStart;

} // namespace Images

struct FormImage
{
    const Image* image;
    const char* name;
};

// The 47 pictures found by name, in table order, ended by an empty entry.
extern const FormImage FormImages[];

// The picture whose name equals name exactly (case matters); null for an unknown name.
const Image* getInternalImage(const char* name);

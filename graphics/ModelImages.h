#pragma once

#include "graphics/Image.h"

// Model types of the new-model wizard and the drawings of the basic properties screen.
namespace Images {

extern const Image ModelAircraft;   // 64 x 44, 1 bit
extern const Image ModelHeli;       // 64 x 44, 1 bit
extern const Image ModelCopter;     // 64 x 44, 1 bit
extern const Image ModelGeneral;    // 64 x 44, 1 bit
extern const Image ModelGeneralRW;  // 64 x 44, 1 bit
extern const Image WingMain;        // 310 x 31, 1 bit: the wing seen from above, trailing edge at its bottom
extern const Image WingTailClassic; // 96 x 32, 1 bit
extern const Image WingTailV;       // 100 x 32, 1 bit
extern const Image Tail22;          // 96 x 32, 1 bit
extern const Image HeliTop;         // 110 x 60, 1 bit
extern const Image Spirit;          // 120 x 40, 1 bit

} // namespace Images

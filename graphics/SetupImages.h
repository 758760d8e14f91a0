#pragma once

#include "graphics/Image.h"

// Soft keys and marks of the model setup screens and the new-model wizard.
namespace Images {

extern const Image Backward;  // 22 x 22, 1 bit
extern const Image Forward;   // 22 x 22, 1 bit
extern const Image ServoHold; // 22 x 22, 1 bit
extern const Image TreeL;     // 16 x 16, 1 bit: a branch of a tree of rows

} // namespace Images

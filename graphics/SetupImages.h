#pragma once

#include "graphics/Image.h"

// Soft keys of the model setup screens and the new-model wizard.
namespace Images {

extern const Image Backward;  // 22 x 22, 1 bit
extern const Image Forward;   // 22 x 22, 1 bit
extern const Image ServoHold; // 22 x 22, 1 bit

} // namespace Images

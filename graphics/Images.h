#pragma once

#include "graphics/Image.h"

// Built-in pictures.
namespace Images {

// The help icon of the title bar, 24 x 20.
extern const Image Help;

} // namespace Images

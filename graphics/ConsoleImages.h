#pragma once

#include "graphics/Image.h"

// Soft keys of the applications screens.
namespace Images {

// The link to the applications' console, 30 x 23, 1 bit.
extern const Image CmdLinkRV;

} // namespace Images

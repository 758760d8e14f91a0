#pragma once

#include "graphics/Image.h"

// Soft keys of the device screens.
namespace Images {

// The link to the model's device commands, 30 x 23, 1 bit.
extern const Image CmdLinkRW;

} // namespace Images

#include "graphics/Images.h"

namespace {

// Blank until the picture set lands.
const unsigned char helpPixels[3 * 20] = {};

} // namespace

namespace Images {

const Image Help = {24, 20, 1, helpPixels};

} // namespace Images

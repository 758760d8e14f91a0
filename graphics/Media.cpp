#include "graphics/Media.h"

// Nothing decodes pictures yet, so there are never pixels to give back.
void Media::MediaImage::reset()
{
    pixels = nullptr;
    width = 0;
    height = 0;
}

Media::MediaImage* GetBgImage(String&)
{
    static Media::MediaImage background;
    return &background;
}

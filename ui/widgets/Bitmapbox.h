#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "graphics/Media.h"
#include "ui/FormComponent.h"

struct Image;

// A picture: a built-in one (":name", found at once) or a file loaded at the first paint; a
// failed load is not retried, and a paint while hidden releases a loaded picture.
class Bitmapbox : public FormComponent
{
public:
    Bitmapbox(const String& path, bool useMedia, Font_Enum font);
    Bitmapbox(const char* path, bool useMedia, Font_Enum font);
    ~Bitmapbox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    short getHeight() override;

    String path;
    // A PNG or JPEG picture, decoded with useMedia.
    Media::MediaImage media;
    Font_Enum font;
    // A built-in picture, or a BMP picture loaded and owned by the box.
    const Image* image;
    // The result of the last load: 0 none or done.
    int loadResult;
    bool useMedia;
    bool builtIn;

private:
    void load();
    void release();
};

#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "graphics/Media.h"
#include "graphics/PictureLoader.h"
#include "ui/FormComponent.h"

struct Image;

// A picture: a built-in one (":name", found at once) or a file whose load starts at the first
// paint and is shown once it has arrived (PictureLoader.h; nothing is drawn meanwhile); a failed
// load is not retried, and a paint while hidden releases a loaded picture.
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
    // The result of the last load: 0 none, on its way or done.
    int loadResult;
    bool useMedia;
    bool builtIn;
    // An application's file: opened beneath the data folder in one step, its links followed only
    // while they stay inside (PictureLoader::Request).
    bool applicationPath = false;
    // The application whose picture it is (its ID; 0 the firmware's): its load counts against that
    // application's share of the loading threads.
    unsigned application = 0;
    // That application's running instance (its state's generation of applications).
    unsigned instance = 0;

private:
    void load();
    PictureLoader::Load loading;
    void release();
};

#pragma once

#include "base/String.h"
#include "graphics/Media.h"
#include "graphics/PictureLoader.h"
#include "ui/Form.h"
#include "ui/ScreenRead.h"

#include <cstdint>

class FormComponent;

// Pictures (PNG, JPEG) full screen, each faded in once it has arrived from its loading thread
// (PictureLoader.h: the slide-show clock and the fade start then), with a slide show through the pictures of
// the folder every 5 s in file-name order (case ignored) with wrap-around. A key brings the soft
// keys and the header back for 2 s; soft key 1 opens a small menu with the file chooser.
class FormImageData : public Form
{
public:
    static constexpr const char* cFILE = "./Images.jsn";
    static constexpr const char* cDEFAULT_PATH = "./Img";
    static constexpr int cTICK_MS = 20;
    static constexpr int cSLIDE_MS = 5000;
    static constexpr int cIDLE_TICKS = 100;

    // A null path is folder mode: it starts at the path kept in "./Images.jsn" and keeps it.
    // fromApplication: a path an application gave; every picture shown is opened beneath the data
    // folder in one step, as the application's own files are (PictureLoader::Request).
    explicit FormImageData(const char* path, bool fromApplication = false);
    ~FormImageData() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    // Asks the file worker for the kept path (folder mode); the path takes it once it came, and the
    // first picture of a viewer not started yet is decoded then.
    void loadData();
    // Hands the file to the file worker: 0, or 18 when its content could not be made. A write
    // that fails leaves the old file as it was.
    int saveData();
    // The picture after current in its folder (file-name order, case ignored, wrapping); empty when
    // the folder holds none. Any thread: it lists the folder and touches nothing else.
    // beneath: the folder is an application's, listed beneath the data folder.
    static String nextPicture(const String& current, bool backward, bool beneath);
    void buildMenu();
    void enableButtons();
    void checkButtons();
    static void selectedIndexChanged(void* context, FormComponent* sender);

    String path;
    Media::MediaImage image;
    // The result of the last decoding: 0 none, on its way or done.
    int result;
    bool folderMode;
    uint32_t slideMs;
    uint32_t decodeMs;
    int opacity;
    bool painted;
    int idleTicks;
    Form* savedHeader;
    PictureLoader::Load loading;
    uint32_t decodeStart = 0;
    bool searchOnFailure = false;
    const bool applicationsPath;

private:
    // A listing on the file worker for the next picture: the step never waits on the folder.
    struct Listing
    {
        String current;
        bool backward = false;
        String next;
    };
    ScreenRead<Listing> listing;
    // The path kept in cFILE, on its way from the file worker.
    struct Kept
    {
        // The file parsed into an object: the path is its "Path", or the default.
        bool found = false;
        String path;
    };
    ScreenRead<Kept> kept;
    // The first picture was asked for: a later load of the kept path only moves the path.
    bool started = false;

    // Starts loading the current path; the picture and its result are taken when it arrives (with
    // searchOnFail, a failure moves on to the next picture of the folder).
    void decode(bool searchOnFail = false);
    void takeArrived();
    void showMenuWhenEmpty();
    // The first picture: the current path, or the next one when it is empty or fails.
    void start();
    // Lists the folder on the file worker; the next picture in that direction is decoded once the
    // listing is in (with searchOnFail, as decode), the menu shown when the folder holds none.
    void step(bool backward, bool searchOnFail = false);
    // Soft keys, menu and header off: the picture takes the whole 240 pixels.
    void goFullScreen();
    void chooseFile();
};

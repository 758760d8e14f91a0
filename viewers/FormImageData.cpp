/*
 * Shows one picture at a time on the whole screen and moves through the pictures of its folder, by
 * key or every 5 s. The kept path, the folder listing and the picture are asked for through kept,
 * listing and loading, and timerCallback holds the slide clock, the fade and the idle count still
 * while one of them is pending. A move goes from step over nextPicture to decode; takeArrived then
 * fills image and result, which printForm paints. Header, background and power form are switched
 * off at the start, so the destructor has to give them back.
 */
#include "viewers/FormImageData.h"

#include "base/Beneath.h"
#include "base/FileHelpers.h"
#include "base/HostClock.h"
#include "base/Json.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "graphics/PictureLoader.h"
#include "graphics/SetupImages.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "settings/WholeFileSave.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/widgets/Link.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_ERRORS = 313;
constexpr int cMESSAGE_SELECT = 624;
constexpr int cSAVE_FAILED = 18;
constexpr int cSCREEN_HEIGHT = 240;
constexpr int cMENU_WIDTH = 250;

// The ending alone decides, in either case: "A.JPG" passes, "a.gif" does not. The same three
// endings are handed to the chooser in chooseFile.
bool isPictureName(const char* name)
{
    const char* ext = getExt(name);
    return strcasecmp(ext, "png") == 0 || strcasecmp(ext, "jpg") == 0 || strcasecmp(ext, "jpeg") == 0;
}

} // namespace

// A null file means folder mode: the default path stands in until loadData has read the kept one,
// and start waits for that answer. With a file given, start runs at once.
FormImageData::FormImageData(const char* file, bool fromApplication)
    : result(0), folderMode(file == nullptr), slideMs(0), decodeMs(0), opacity(0), painted(false),
      idleTicks(cIDLE_TICKS), savedHeader(nullptr), applicationsPath(fromApplication)
{
    path.assign(file ? file : cDEFAULT_PATH);
    FormManager* manager = FormManager::instance(nullptr);
    if (manager) {
        // The header is kept before it is taken away, as enableButtons and the destructor put this
        // same one back.
        savedHeader = manager->getHeader();
        manager->setHeader(nullptr);
        manager->backgroundDisabled = true;
    }
    setDisableButtons(true);
    // Must be set before buildMenu, which takes the menu's height from it: 240 - 28 = 212.
    height = cSCREEN_HEIGHT;
    powerFormDisabled = true;

    setButtonIcon(0, &Images::Options);
    setButtonIcon(1, &Images::Backward);
    setButtonIcon(2, &Images::Forward);
    setButtonText(4, locale.get(cMESSAGE_OK));

    buildMenu();
    if (folderMode)
        loadData();
    else
        start();
}

// With an empty path step lists the folder "." and, as every name sorts after an empty text, gets
// its first picture.
void FormImageData::start()
{
    started = true;
    // The first path may be a folder or no picture: the next one is tried when it fails.
    if (path.isEmpty())
        step(false, true);
    else
        decode(true);
}

void FormImageData::showMenuWhenEmpty()
{
    if (!path.isEmpty() || listing.pending())
        return;
    // Nothing to show: the menu offers the chooser.
    result = 0;
    enableButtons();
    rootFrame->setVisible(true);
    checkButtons();
}

FormImageData::~FormImageData()
{
    if (FormManager* manager = FormManager::instance(nullptr)) {
        manager->setHeader(savedHeader);
        manager->backgroundDisabled = false;
    }
    powerFormDisabled = false;
    image.reset();
}

Form* FormImageData::instance(void*)
{
    return new FormImageData(nullptr);
}

void FormImageData::loadData()
{
    // Shared by both lambdas: the first fills it on the file worker, the second reads it once that
    // is done, so the worker touches no member of the form.
    auto page = std::make_shared<Kept>();
    kept.ask(
        page,
        [](Kept& read) {
            std::string bytes;
            if (readWholeFile(cFILE, &bytes) != 0)
                return;
            Json json;
            if (json.parseBytes(bytes) != JSON_OK)
                return;
            Vector<JsonKeyValue*>* object = json.root.getObject();
            if (!object)
                return;
            // Set before the path is looked at: a parsed object without a usable "Path" still
            // counts as read and gives the default.
            read.found = true;
            // The kept path is outside content: only a path that stays inside the data folder is used.
            String* path = Json::findString("Path", object);
            if (!path || joinPath(nullptr, path->c_str(), &read.path) != 0)
                read.path.assign(cDEFAULT_PATH);
        },
        [this](Kept& read) {
            if (read.found)
                path.assign(read.path);
            if (!started)
                start();
        });
}

int FormImageData::saveData()
{
    std::string bytes;
    Json json;
    json.openFile(WriteString, &bytes);
    json.openObject();
    json.addStringMember("Path", path.c_str());
    json.closeObject();
    if (json.closeFile() != JSON_OK)
        return cSAVE_FAILED;
    // Written on the file worker: the step does not wait for the folder.
    saveWholeFileInBackground(FileKind::PicturesList, cFILE, std::move(bytes), false, nullptr);
    return 0;
}

// One pass over the folder keeps two candidates: best is the nearest name in the wanted direction,
// wrap the first name (backward: the last) for when best stays empty. With a.jpg, b.png and C.jpg,
// forward from b.png gives C.jpg, and forward from C.jpg finds nothing later and wraps to a.jpg.
String FormImageData::nextPicture(const String& from, bool backward, bool beneath)
{
    const char* current = from.c_str();
    const char* cut = nullptr;
    for (const char* p = current; *p; ++p)
        if (*p == '/' || *p == '\\')
            cut = p;
    String folder;
    if (cut)
        folder.appendCut(current, static_cast<int>(cut - current));
    if (folder.isEmpty())
        folder.assign(".");

    String best;
    String wrap;
    // Candidates are built with the folder in front, so comparing them with current compares the
    // names. One whose text cannot be built is passed over.
    const auto consider = [&](const char* name) {
        String candidate(folder);
        if (candidate.append('/') != 0 || candidate.append(name) != 0)
            return;
        const int order = strcasecmp(candidate.c_str(), current);
        const bool inDirection = backward ? order < 0 : order > 0;
        // The current picture compares equal and is never best, but it may be wrap: in a folder
        // with one picture the next picture is that same one.
        if (inDirection && (best.isEmpty() || (strcasecmp(candidate.c_str(), best.c_str()) < 0) != backward))
            best.assign(candidate);
        if (wrap.isEmpty() || (strcasecmp(candidate.c_str(), wrap.c_str()) < 0) != backward)
            wrap.assign(candidate);
    };
    if (beneath) {
        // An application's folder: listed as opened beneath the data folder in one step, its links
        // followed only while they stay inside.
        const std::string inFolder = std::strcmp(folder.c_str(), ".") == 0 ? std::string() : folder.c_str();
        int fd = -1;
        if (Beneath::openFolder(inFolder, &fd) != 0)
            return String();
        // On success the stream owns fd and closedir closes it; only when fdopendir fails is it
        // closed by hand.
        DIR* dir = fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return String();
        }
        while (const struct dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.' || !isPictureName(e->d_name))
                continue;
            // The entry itself is looked at, not what a link leads to, so that a link is seen as
            // one and must pass followLink before it can be chosen.
            struct stat st;
            if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISLNK(st.st_mode) && !Beneath::followLink(inFolder, e->d_name, &st))
                continue;
            if (!S_ISDIR(st.st_mode))
                consider(e->d_name);
        }
        closedir(dir);
        return best.isEmpty() ? wrap : best;
    }
    DIR* dir = nullptr;
    if (openDir(folder.c_str(), &dir) == 0) {
        FileFolder entry;
        int read;
        while ((read = readDirConfined(folder.c_str(), &dir, &entry)) != 5) {
            if (read != 0 || entry.isFolder() || entry.name.at(0) == '.' || !isPictureName(entry.name.c_str()))
                continue;
            consider(entry.name.c_str());
        }
        closeDir(&dir);
    }
    return best.isEmpty() ? wrap : best;
}

void FormImageData::decode(bool searchOnFail)
{
    image.reset();
    searchOnFailure = searchOnFail;
    result = 0;
    decodeStart = tickMilliseconds();
    PictureLoader::Request request;
    request.path = path.c_str();
    request.openedAsApplications = applicationsPath;
    // A full queue of loads (a share that stopped answering holds them): "Low on memory".
    if (!loading.start(request))
        result = 1;
    slideMs = 0;
    opacity = 0;
    painted = false;
    takeArrived();
}

void FormImageData::takeArrived()
{
    if (!loading.done())
        return;
    result = loading.result();
    loading.take(&image);
    loading.reset();
    decodeMs = tickMilliseconds() - decodeStart;
    slideMs = 0;
    opacity = 0;
    painted = false;
    // One retry only: the flag is cleared and step asks without a search, so a second failure
    // stays on the screen with its error text until the next step.
    if (result != 0 && searchOnFailure) {
        searchOnFailure = false;
        step(false);
    }
}

void FormImageData::step(bool backward, bool searchOnFail)
{
    auto page = std::make_shared<Listing>();
    // The worker gets copies of the path and the direction, so the form may change its own while
    // the folder is read.
    page->current = path;
    page->backward = backward;
    listing.ask(
        page, [beneath = applicationsPath](Listing& read) { read.next = nextPicture(read.current, read.backward, beneath); },
        [this, searchOnFail](Listing& read) {
            path.assign(read.next);
            if (path.isEmpty())
                showMenuWhenEmpty();
            else
                decode(searchOnFail);
        });
}

void FormImageData::buildMenu()
{
    auto* frame = new Frame(cMENU_WIDTH, static_cast<short>(height - 28), 5, true, true);
    frame->setBorder(BORDER_RECTANGLE);
    frame->addComponent(new Spacer(10, 10));
    String label(*locale.get(cMESSAGE_SELECT));
    label.append(" >>");
    auto* link = new LinkSmall(label, cMENU_WIDTH - 10, FONT_BOLD);
    link->setCallback(selectedIndexChanged, this);
    frame->addComponent(link);
    frame->setVisible(false);
    setComponent(frame);
    flags |= FLAG_WIDGETS_ON_TOP;
}

void FormImageData::enableButtons()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (manager)
        manager->setHeader(savedHeader);
    setDisableButtons(false);
    // 185 rows when a header comes back, 30 more without one.
    height = static_cast<uint16_t>(manager && savedHeader ? 185 : 215);
    powerFormDisabled = false;
}

void FormImageData::goFullScreen()
{
    setDisableButtons(true);
    rootFrame->setVisible(false);
    height = cSCREEN_HEIGHT;
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->setHeader(nullptr);
    powerFormDisabled = true;
}

void FormImageData::checkButtons()
{
    setButtonIcon(0, &Images::Options, rootFrame->isVisible() ? BUTTON_ICON_ALT : BUTTON_ICON);
}

bool FormImageData::buttonClicked(ButtonCode key, int count)
{
    // Each key starts the wait for hiding the soft keys anew: 100 ticks of 20 ms.
    idleTicks = cIDLE_TICKS;
    int direction = 0;
    if (buttonsShown()) {
        switch (key) {
        case KEY_1:
            rootFrame->setVisible(!rootFrame->isVisible());
            if (rootFrame->isVisible())
                rootFrame->setFocus(true);
            checkButtons();
            return false;
        case KEY_2:
        case KEY_DOWN:
            direction = -1;
            break;
        case KEY_3:
        case KEY_UP:
            direction = 1;
            break;
        case KEY_ESC:
            // With the menu open KEY_ESC closes only the menu; pressed again it falls through and
            // leaves the viewer.
            if (rootFrame->isVisible()) {
                rootFrame->setVisible(false);
                checkButtons();
                return true;
            }
            [[fallthrough]];
        case KEY_5:
            // A kept path not read yet (the folder does not answer) is not replaced by the default.
            if (folderMode && !config.isLocked() && !kept.pending())
                saveData();
            removeForm();
            return true;
        default:
            return false;
        }
    } else {
        switch (key) {
        case KEY_1:
        case KEY_2:
        case KEY_3:
        case KEY_4:
        case KEY_5:
        case KEY_ESC:
        case KEY_ENTER:
        case KEY_MENU:
        case KEY_POWER:
            // The key that brings the soft keys back does nothing else: direction stays 0 and so
            // does the picture.
            if (count == 1)
                enableButtons();
            break;
        case KEY_UP:
            direction = 1;
            break;
        case KEY_DOWN:
            direction = -1;
            break;
        default:
            break;
        }
    }
    // A step waits until the picture shown now has been painted once.
    if (direction != 0 && painted && !listing.pending() && !kept.pending())
        step(direction < 0);
    return false;
}

bool FormImageData::timerCallback()
{
    if (loading.pending() || listing.pending() || kept.pending())
        return true;
    takeArrived();
    slideMs += cTICK_MS;
    // Counted down only with the soft keys shown and the menu closed: an open menu stays, though
    // the slide show goes on under it.
    if (!rootFrame->isVisible() && buttonsShown() && --idleTicks <= 0)
        goFullScreen();
    // The fade adds 5 a tick, goes from 250 to 255 and stays there: 51 ticks, about one second.
    opacity = opacity + 5 > 250 ? 255 : opacity + 5;
    // slideMs grows in steps of 20 and so meets 5000 exactly, at the 250th tick after takeArrived
    // cleared it.
    if (slideMs % cSLIDE_MS == 0) {
        opacity = 0;
        step(false);
    }
    return true;
}

int FormImageData::getTimeout()
{
    return cTICK_MS;
}

int64_t FormImageData::returnValue()
{
    return 0;
}

void FormImageData::printForm(DisplayAdapter* view)
{
    // Set even when there is no picture to draw, so that the keys can move on from an error.
    painted = true;
    if (image.pixels && image.bpp && image.width && image.height) {
        const int x = (view->getWidth() - static_cast<int>(image.width)) / 2;
        const int y = (view->getHeight() - static_cast<int>(image.height)) / 2;
        view->bitmap(image.pixels, x, y, static_cast<int>(image.width), static_cast<int>(image.height),
                     static_cast<unsigned char>(opacity), image.bpp);
    }
    if (result != 0) {
        String text("Error code: ");
        text.append(*locale.get(cMESSAGE_ERRORS + result));
        setColor(view, CR_TEXT);
        view->string(50, 10, text, FONT_NORMAL);
    }
}

void FormImageData::selectedIndexChanged(void* context, FormComponent*)
{
    static_cast<FormImageData*>(context)->chooseFile();
}

void FormImageData::chooseFile()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    // The chooser moves its path while browsing: the current path changes only when a file is chosen.
    String chosen(path);
    Form* chooser = new FormSelectFile(&chosen, "jpg,jpeg,png", true, false, false, true);
    // A chooser the manager did not take still belongs here and is deleted.
    if (manager->addForm(chooser, true) != 0) {
        delete chooser;
        return;
    }
    if (manager->lastReturnValue == 0)
        return;
    if (chosen.isEmpty())
        return;
    // A listing or the kept path on its way would move away from the chosen picture.
    listing.drop();
    kept.drop();
    path.assign(chosen);
    // Without a search: a chosen file that cannot be read shows its error instead of another
    // picture.
    decode();
    goFullScreen();
    FormComponent::preventDefault();
    manager->waitRelease = true;
    checkButtons();
}

/*
 * Lets the user pick a file, or none, from a folder and writes its path into the caller's string.
 * The levels of the current folder are kept in path, and buildPath() turns them into the text of
 * target after a move. loadFiles() then has the folder read on the file worker, showListing()
 * brings path in line with the folder that could be read and sorts the entries, and buildMenu()
 * shows one page of them. target is the working folder all along and is rewritten while browsing,
 * so it counts as a choice just when returnValue() is 1.
 */
#include "ui/dialogs/FormSelectFile.h"

#include "base/FileFolder.h"
#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/String.h"
#include "graphics/Images.h"
#include "model/telemetry/TelemetryLists.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormFileWait.h"
#include "ui/dialogs/PagedList.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_BACK = 11;
constexpr int cMESSAGE_DEVICE_FAILURE = 315;
constexpr int cMESSAGE_REALLY_DELETE = 351;
constexpr int cMESSAGE_SELECT_FILE = 473;
constexpr int cNAME_MAX = FileEntry::cNAME_SIZE - 1;
constexpr int32_t cREMEMBERED_FILE = -2;

// Groups the list: the none entry first, then folders, then files. buildMenu() relies on the none
// entry being at index 0.
int rank(const FileEntry& e)
{
    if (e.isNone())
        return 0;
    return e.isFolder() ? 1 : 2;
}

// A level of the opener's path the chooser may follow: a plain name, "." only first.
bool isPlainLevel(const char* level, int n, bool first)
{
    if (n == 1 && level[0] == '.')
        return first;
    if (n == 2 && level[0] == '.' && level[1] == '.')
        return false;
    for (int i = 0; i < n; ++i)
        if (level[i] == '\\')
            return false;
    return true;
}

} // namespace

bool FileEntry::isNone() const
{
    // readFolder() leaves out files whose names begin with a dot, so an empty file cannot be taken
    // for this entry.
    return value == 0 && std::strcmp(name, "...") == 0;
}

bool FileEntry::operator>(const FileEntry& other) const
{
    const int a = rank(*this);
    const int b = rank(other);
    if (a != b)
        return a > b;
    return strcasecmp(name, other.name) > 0;
}

bool FileEntry::operator==(const FileEntry& other) const
{
    // The value is left out, so an entry is found again after its size or date has changed.
    return rank(*this) == rank(other) && strcasecmp(name, other.name) == 0;
}

void FileEntry::set(const char* text, int32_t v)
{
    std::strncpy(name, text ? text : "", cNAME_MAX);
    name[cNAME_MAX] = '\0';
    value = v;
}

FormSelectFile::FormSelectFile(String* p, const char* extensions, bool allowDelete, bool hideExtensions,
                               bool showDates, bool browseFolders)
    : pageStart(0), result(0), filter{}, filterCount(0), target(p),
      options(static_cast<uint8_t>((allowDelete ? OPT_DELETE : 0) | (hideExtensions ? OPT_HIDE_EXT : 0) |
                                   (showDates ? OPT_DATES : 0) | (browseFolders ? OPT_FOLDERS : 0)))
{
    remembered.set("", -1);
    // Splits the extensions at any character that is no letter or digit and stores them in
    // capitals one behind the other, with a terminator after each: "wav/mp3" becomes WAV, 0, MP3,
    // 0 and the count 2. At most 31 characters are read.
    if (extensions) {
        int out = 0;
        for (int i = 0; i < 31 && extensions[i]; ++i) {
            const char c = extensions[i];
            if (std::isdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c)))
                filter[out++] = c;
            else if (std::islower(static_cast<unsigned char>(c)))
                filter[out++] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            else {
                filter[out++] = '\0';
                ++filterCount;
            }
        }
        filter[out] = '\0';
        // The last extension has no separator behind it to count it; after a trailing separator it
        // has been counted already.
        if (out > 0 && filter[out - 1] != '\0')
            ++filterCount;
    }
    if (target && !target->isEmpty()) {
        const char* text = target->c_str();
        // A path starting with a slash, or with a level that isPlainLevel() refuses, is dropped as
        // a whole and the chooser starts at the top.
        bool plain = text[0] != '/';
        for (const char* level = text; plain && *level;) {
            const char* slash = std::strchr(level, '/');
            const int n = slash ? static_cast<int>(slash - level) : static_cast<int>(std::strlen(level));
            // Empty levels are skipped, so "a//b/" gives the levels a and b.
            if (n > 0) {
                if (!isPlainLevel(level, n, path.count() == 0)) {
                    plain = false;
                    break;
                }
                char name[FileEntry::cNAME_SIZE];
                const int kept = n < cNAME_MAX ? n : cNAME_MAX;
                std::memcpy(name, level, static_cast<size_t>(kept));
                name[kept] = '\0';
                FileEntry e;
                e.set(name, -1);
                path.append(e);
            }
            if (!slash)
                break;
            level = slash + 1;
        }
        if (!plain)
            path.clear();
    }
    setButtonText(0, locale.get(cMESSAGE_BACK));
    setButtonText(4, locale.get(cMESSAGE_OK));
    if (options & OPT_DELETE)
        setButtonIcon(3, &Images::Delete);
    setTitle(locale.get(cMESSAGE_SELECT_FILE));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    if (!target) {
        removeForm();
        return;
    }
    // Puts the path back in its plain form, as loadFiles() reads the folder from target.
    target->clear();
    for (unsigned i = 0; i < path.count(); ++i) {
        if (i > 0)
            target->append('/');
        target->append(path[i].name);
    }
    loadFiles([this] { timerCallback(); });
}

// A listing on its way: the folders to try in turn (the one asked for, and where the chooser
// browses folders its parent and the top), which of them listed, and what was there.
struct FormSelectFile::Listing
{
    std::string folders[3];
    int tries = 1;
    int listed = -1;
    Vector<FileEntry> entries;
    std::function<void()> shown;
};

// Applies one move and writes the outcome to target. ".." and "..." go up a level, "/" goes to the
// top, "." keeps the folder, and another name is appended to target as the chosen file without
// becoming a level of path. From music/rock, ".." leaves music and remembers rock, so the list can
// open at the folder just left.
void FormSelectFile::buildPath(const char* name)
{
    const bool up = std::strcmp(name, "..") == 0 || std::strcmp(name, "...") == 0;
    const bool ordinary = !up && std::strcmp(name, "/") != 0 && std::strcmp(name, ".") != 0;
    if (up) {
        if (path.count() > 0) {
            remembered = path[path.count() - 1];
            if (name[2] == '.')
                remembered.value = cREMEMBERED_FILE;
            path.remove(static_cast<int>(path.count() - 1));
        } else {
            remembered.set("", -1);
        }
    } else if (std::strcmp(name, "/") == 0) {
        path.clear();
        remembered.set("", -1);
    } else if (!ordinary) {
        remembered.set("", -1);
    } else {
        remembered.set(name, remembered.value);
    }
    target->clear();
    for (unsigned i = 0; i < path.count(); ++i) {
        if (i > 0)
            target->append('/');
        target->append(path[i].name);
    }
    if (ordinary) {
        if (path.count() > 0)
            target->append('/');
        target->append(name);
    }
}

// An empty filter passes all names. Otherwise the text after the last dot is compared without
// regard to case; a name without a dot has the empty extension. The offset skips each stored
// extension and its terminator, so with WAV and MP3 stored the second begins at 4.
bool FormSelectFile::passesFilter(const char* name, const char* filter, int filterCount)
{
    if (filter[0] == '\0')
        return true;
    const char* dot = std::strrchr(name, '.');
    const char* ext = dot ? dot + 1 : "";
    int offset = 0;
    for (int i = 0; i < filterCount; ++i) {
        if (strcasecmp(filter + offset, ext) == 0)
            return true;
        offset += static_cast<int>(std::strlen(filter + offset)) + 1;
    }
    return false;
}

// Runs on the file worker and therefore takes all it needs as arguments. False means that the
// folder lies outside the data folder or could not be opened, and the caller may try another; a
// list cut short by cMAX_ENTRIES or a failed append still counts as read.
bool FormSelectFile::readFolder(const char* folder, const char* filter, int filterCount, uint8_t options,
                                bool inSubfolder, Vector<FileEntry>* entries)
{
    if (!resolvesInsideDataFolder(folder))
        return false;
    DIR* dir = nullptr;
    if (openDir(folder, &dir) != 0)
        return false;
    FileFolder item;
    for (;;) {
        const int read = readDirConfined(folder, &dir, &item);
        if (read == 5)
            break;
        if (read != 0)
            continue;
        const char* name = item.name.c_str();
        const int length = item.name.length();
        FileEntry e;
        if (item.isFolder()) {
            if (!(options & OPT_FOLDERS))
                continue;
            if (name[0] == '.' && name[1] == '.') {
                if (!inSubfolder)
                    continue;
                e.set("..", -1);
            } else if (name[0] == '.' || length > cNAME_MAX) {
                // A longer name is left out and not cut, because a cut name would no longer lead
                // to its item.
                continue;
            } else {
                e.set(name, -1);
            }
        } else {
            if (name[0] == '.' || length > cNAME_MAX || !passesFilter(name, filter, filterCount))
                continue;
            e.set(name, (options & OPT_DATES) ? static_cast<int32_t>(item.date) : static_cast<int32_t>(item.size));
        }
        if (entries->append(e) != 0 || entries->count() >= static_cast<unsigned>(cMAX_ENTRIES))
            break;
    }
    closeDir(&dir);
    return true;
}

void FormSelectFile::loadFiles(std::function<void()> shown)
{
    auto asked = std::make_shared<Listing>();
    asked->shown = std::move(shown);
    asked->folders[0] = target->c_str();
    if (options & OPT_FOLDERS) {
        // The parent of the folder asked for, as buildPath("...") makes it, then the top.
        for (unsigned i = 0; i + 1 < path.count(); ++i) {
            if (i > 0)
                asked->folders[1] += '/';
            asked->folders[1] += path[i].name;
        }
        // The third folder stays empty, which stands for the top.
        asked->tries = 3;
    }
    // Built with the length, since the extensions are parted by zero characters and a plain copy
    // would end at the first. The worker gets copies so that it does not touch the form while it
    // runs.
    const std::string filterCopy(filter, sizeof filter);
    const int count = filterCount;
    const uint8_t how = options;
    const unsigned depth = path.count();
    listing.ask(
        asked,
        [filterCopy, count, how, depth](Listing& page) {
            for (int i = 0; i < page.tries && page.listed < 0; ++i) {
                page.entries.clear();
                // The folder asked for is depth levels down, its parent one less, the top none.
                const unsigned levels = i == 0 ? depth : i == 1 && depth > 0 ? depth - 1 : 0;
                if (readFolder(page.folders[i].c_str(), filterCopy.data(), count, how, levels > 0, &page.entries))
                    page.listed = i;
            }
        },
        [this](Listing& page) { showListing(page); });
}

void FormSelectFile::showListing(Listing& done)
{
    // The worker may have fallen back to the parent or the top; path and target follow it here,
    // for 1 with one step up and for 2 with the jump to the top as well. With -1 no folder could
    // be read, path stays and the list holds just the none entry.
    if (done.listed >= 1)
        buildPath("...");
    if (done.listed >= 2)
        buildPath("/");
    entries.clear();
    FileEntry none;
    none.set("...", 0);
    entries.append(none);
    for (const FileEntry& e : done.entries)
        entries.append(e);
    entries.sort();
    pageStart = 0;
    if (remembered.name[0] != '\0') {
        const int found = entries.find(remembered);
        // Rounds down to the start of the page holding the entry: with pages of 8, entry 19 would
        // give 16.
        if (found > 0)
            pageStart = static_cast<int16_t>(found / cPAGE * cPAGE);
    }
    buildMenu();
    if (done.shown)
        done.shown();
}

void FormSelectFile::buildMenu()
{
    Frame* frame = rootFrame;
    // One row stands in front of the entries, so entry i of the page is in row i + 1;
    // focusedEntry() and the marking below depend on that offset.
    PagedList::startPage(frame, pageStart);
    int marked = -1;
    const int count = static_cast<int>(entries.count());
    for (int i = 0; i < cPAGE && pageStart + i < count; ++i) {
        const int index = pageStart + i;
        const FileEntry& e = entries[static_cast<unsigned>(index)];
        Row* row;
        if (index == 0) {
            row = PagedList::newNoneRow(false);
        } else {
            row = new Row(3);
            auto* icon = new Buttonbox(e.isFolder() ? &Images::Folder : &Images::File);
            icon->disableFocus(true);
            row->addComponent(icon, 30);
            String shown(e.name);
            if ((options & OPT_HIDE_EXT) && !e.isFolder()) {
                // Shortens the label alone; the entry keeps its full name for choosing and
                // deleting.
                const char* dot = std::strrchr(e.name, '.');
                if (dot)
                    shown.strip(static_cast<int>(dot - e.name));
            }
            row->addComponent(new Label(shown, FONT_NORMAL), 170);
            String details;
            if (!e.isFolder()) {
                if (options & OPT_DATES) {
                    unsigned short year;
                    unsigned char month;
                    unsigned char day;
                    getDate(static_cast<unsigned short>(e.value), &year, &month, &day);
                    details.int2string(year, 0, 4, '.', true);
                    details.append('/');
                    details.int2string(month, 0, 2, '.', true);
                    details.append('/');
                    details.int2string(day, 0, 2, '.', true);
                } else {
                    appendFileSize(details, e.value);
                }
            }
            row->addComponent(new Label(details, true, 10, FONT_NORMAL));
        }
        frame->addComponent(row);
        if (marked < 0 && remembered.name[0] != '\0' && index > 0 && e == remembered)
            marked = i + 1;
    }
    Row* next = PagedList::newPageRow(true);
    frame->addComponent(next);
    // Hidden and not left out, so lastRow() names this row on the last page too.
    if (pageStart + cPAGE >= count)
        next->setVisible(false);
    frame->setFocus(true, marked >= 0 ? marked : 0);
    frame->disableAnimating();
}

int FormSelectFile::lastRow() const
{
    return rootFrame->getComponentsCount() - 1;
}

int FormSelectFile::focusedEntry() const
{
    const int row = rootFrame->getFocusIndex();
    // The first and the last row hold no entry and give -1. With pageStart 16, row 3 is entry 18.
    if (row <= 0 || row >= lastRow())
        return -1;
    return pageStart + row - 1;
}

void FormSelectFile::checkButtons()
{
    if (!(options & OPT_DELETE))
        return;
    const int index = focusedEntry();
    const bool file = index > 0 && index < static_cast<int>(entries.count()) &&
                      !entries[static_cast<unsigned>(index)].isFolder();
    setButtonIcon(3, &Images::Delete, file ? BUTTON_ICON : BUTTON_ICON_ALT);
}

bool FormSelectFile::timerCallback()
{
    checkButtons();
    return true;
}

int FormSelectFile::getTimeout()
{
    return 100;
}

int64_t FormSelectFile::returnValue()
{
    return result;
}

void FormSelectFile::printForm(DisplayAdapter*) {}

void FormSelectFile::enter(int index)
{
    // A copy, as showListing() clears entries when the next listing arrives.
    const FileEntry e = entries[static_cast<unsigned>(index)];
    if (e.isNone()) {
        // Choosing none returns an empty path with result 1, which sets it apart from leaving with
        // 0.
        buildPath("/");
        result = 1;
        removeForm();
    } else if (!e.isFolder()) {
        buildPath(e.name);
        result = 1;
        removeForm();
    } else if (std::strcmp(e.name, "..") == 0) {
        buildPath("..");
        loadFiles();
    } else {
        path.append(e);
        buildPath(".");
        loadFiles();
    }
}

void FormSelectFile::deleteFocused()
{
    const int index = focusedEntry();
    if (index <= 0 || index >= static_cast<int>(entries.count()) || entries[static_cast<unsigned>(index)].isFolder())
        return;
    if (askYesNo(locale.get(cMESSAGE_REALLY_DELETE), nullptr) != 1)
        return;
    String file;
    // This local result hides the member, so a delete leaves returnValue() alone.
    int result = joinPath(target->c_str(), entries[static_cast<unsigned>(index)].name, &file);
    // Deleted on the file worker, the steps going on.
    if (result == 0) {
        const std::string doomed(file.c_str());
        // The posted work holds its own copy of the path, because it may still be waiting when
        // this function has returned.
        result = awaitFileWork([&doomed](std::function<void(int)> done) {
            FileWork::post("", [doomed] { return unlinkFile(doomed.c_str()); }, std::move(done));
        });
        // Left before the delete came back: the list read next shows what it did.
        if (result == cFILE_WORK_NOT_AWAITED)
            result = 0;
    }
    if (result != 0) {
        setStatusMessage(locale.get(cMESSAGE_DEVICE_FAILURE), 2);
        return;
    }
    // Read before the reload, as buildMenu() moves the focus; the callback runs after the new page
    // is built and sets it again.
    const int row = rootFrame->getFocusIndex();
    loadFiles([this, row] {
        rootFrame->setFocusBack(true, row <= 1 ? lastRow() : row);
        checkButtons();
    });
}

bool FormSelectFile::buttonClicked(ButtonCode key, int)
{
    // Until the listing came only closing is taken.
    if (listing.pending()) {
        if (key != KEY_ESC && key != KEY_1)
            return false;
        removeForm();
        return true;
    }
    switch (key) {
    case KEY_5:
    case KEY_ENTER: {
        const int row = rootFrame->getFocusIndex();
        if (!PagedList::turnPage(rootFrame, &pageStart,
                                [](void* self) { static_cast<FormSelectFile*>(self)->buildMenu(); }, this) && row > 0) {
            const int index = pageStart + row - 1;
            // On the last page the row behind the last entry gives an index equal to the count and
            // is ignored.
            if (index < static_cast<int>(entries.count()))
                enter(index);
        }
        checkButtons();
        return true;
    }
    case KEY_4:
        if (options & OPT_DELETE)
            deleteFocused();
        return false;
    case KEY_2:
        pageStart = 0;
        buildMenu();
        rootFrame->setFocus(true, 0);
        checkButtons();
        return true;
    case KEY_ESC:
        // Where folders are browsed, Esc goes up one level while there is one, whereas F1 closes
        // from any depth.
        if ((options & OPT_FOLDERS) && path.count() > 0) {
            buildPath("..");
            loadFiles();
            return true;
        }
        removeForm();
        return true;
    case KEY_1:
        removeForm();
        return true;
    default:
        return false;
    }
}

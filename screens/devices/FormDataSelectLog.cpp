/*
 * Lets the user pick or delete a telemetry log, listing the day folders below the log folder first
 * and then the logs of one day. Only one page of entries is held at a time. A page is found by
 * name from a cursor entry and a direction, not by a directory position: buildMenu copies these
 * into a Listing, listFolder fills it and showListing builds the rows. Row 0 leads to the previous
 * page and the last row to the next, so entry i sits in row i + 1. Code that depends on the new
 * rows goes into the function passed to buildMenu.
 */
#include "screens/devices/FormDataSelectLog.h"

#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/telemetry/TelemetryLists.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormFileWait.h"
#include "ui/dialogs/FormPassword.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/dialogs/PagedList.h"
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
constexpr int cMESSAGE_ESC = 24;
constexpr int cMESSAGE_DEVICE_FAILURE = 315;
constexpr int cMESSAGE_REALLY_DELETE = 351;
constexpr int cMESSAGE_SELECT_FILE = 473;
const char cLOG_FOLDER[] = "./Log";

// Accepts ".log" in any case and anywhere in the name, so "a.log.bak" passes as well as "a.LOG".
bool isLogName(const char* name)
{
    for (const char* p = name; *p; ++p)
        if (p[0] == '.' && strncasecmp(p, ".LOG", 4) == 0)
            return true;
    return false;
}

// Drops bytes with the high bit set. The limit applies to the whole length of out, including what
// it held before; a negative limit means none.
void appendAscii(String& out, const char* text, int limit)
{
    for (int i = 0; text[i] && (limit < 0 || out.length() < limit); ++i)
        if (!(static_cast<unsigned char>(text[i]) & 0x80))
            out.append(text[i]);
}

// A start time "hh-mm-ss" as "hh:mm:ss".
void appendTime(String& out, const char* name)
{
    // Reads eight characters without looking for the end, so callers check the length of the name
    // first.
    for (int i = 0; i < 8; ++i)
        out.append(std::isdigit(static_cast<unsigned char>(name[i])) ? name[i] : ':');
}

} // namespace

// Display order: files before folders, and within each kind names descending without regard to
// case, so day 20240102 comes before 20240101. Equal names give false both ways, which paging
// relies on to leave out the cursor entry.
bool FormDataSelectLog::displayedBefore(const FileFolder& a, const FileFolder& b)
{
    if (a.isFolder() != b.isFolder())
        return !a.isFolder();
    return strcasecmp(a.name.c_str(), b.name.c_str()) > 0;
}

// Folder "20240131" becomes "2024/01/31" and file "12-34-56.log" becomes "12:34:56". These forms
// are recognised by length; other file names are cut to eight characters.
void FormDataSelectLog::displayName(const FileFolder& entry, String& out)
{
    const char* name = entry.name.c_str();
    const int length = entry.name.length();
    out.clear();
    if (entry.isFolder()) {
        if (length == 8) {
            out.appendCut(name, 4);
            out.append('/');
            out.appendCut(name + 4, 2);
            out.append('/');
            out.appendCut(name + 6, 2);
        } else {
            appendAscii(out, name, -1);
        }
        return;
    }
    if (length == 12) {
        appendTime(out, name);
    } else if (length == 15 && name[8] == '_' && std::isdigit(static_cast<unsigned char>(name[9])) &&
               std::isdigit(static_cast<unsigned char>(name[10]))) {
        // The second log started within one second: "hh-mm-ss_nn.log".
        appendTime(out, name);
        out.appendCut(name + 8, 3);
    } else {
        appendAscii(out, name, 8);
    }
}

FormDataSelectLog::FormDataSelectLog(String* result)
    : page(cPAGE), pageStart(0), cursor(), forward(true), rootState(), atRoot(true), folderPath(),
      target(result), chosen(0), total(0)
{
    setTitle(locale.get(cMESSAGE_SELECT_FILE));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    setButtonText(0, locale.get(cMESSAGE_ESC));
    setButtonIcon(2, &Images::Delete);
    setButtonText(4, locale.get(cMESSAGE_OK));
    buildMenu([this] {
        rootFrame->setFocus(true, 0);
        checkButtons();
    });
}

// A page on its way: what to list and from where, and what was found.
struct FormDataSelectLog::Listing
{
    // Copies of the form's paging state, so that listFolder can work without touching the form.
    String folder;
    bool atRoot = true;
    FileFolder cursor;
    bool forward = true;
    Vector<FileFolder> page;
    // What each log of the page says about itself on its first line ("#..."), else empty.
    Vector<String> notes;
    // Counts all matching entries of the folder, not just those on the page.
    int32_t total = 0;
    std::function<void()> shown;
};

const char* FormDataSelectLog::listedFolder() const
{
    return atRoot ? cLOG_FOLDER : folderPath.c_str();
}

// Inserts an entry in display order and keeps at most cPAGE of them: the first ones after the
// cursor going forward, the last ones before it going back. If a page held three, D arriving at C,
// B, A would push out A going forward; going back, A arriving at D, C, B would push out D.
void FormDataSelectLog::place(Vector<FileFolder>& page, bool forward, const FileFolder& entry)
{
    int at = 0;
    while (at < static_cast<int>(page.count()) && !displayedBefore(entry, page[static_cast<unsigned>(at)]))
        ++at;
    if (page.count() >= static_cast<unsigned>(cPAGE)) {
        if (forward) {
            if (at >= cPAGE)
                return;
            page.remove(cPAGE - 1);
        } else {
            if (at == 0)
                return;
            page.remove(0);
            // Removing the first entry moved the others down by one, and the insert position with
            // them.
            --at;
        }
    }
    if (page.append(entry) != 0)
        return;
    // The new entry was appended at the end; swapping it with its neighbours brings it to its
    // position and keeps the order of the rest.
    for (int i = static_cast<int>(page.count()) - 1; i > at; --i) {
        FileFolder moved = page[static_cast<unsigned>(i - 1)];
        page[static_cast<unsigned>(i - 1)] = page[static_cast<unsigned>(i)];
        page[static_cast<unsigned>(i)] = moved;
    }
}

// Goes through the whole folder for every page, as directory order says nothing about display
// order. A folder that cannot be opened gives an empty page and a total of 0.
void FormDataSelectLog::listFolder(Listing* out)
{
    DIR* dir = nullptr;
    const char* folder = out->folder.c_str();
    if (openDir(folder, &dir) != 0)
        return;
    FileFolder item;
    while (readDir(folder, &dir, &item) == 0) {
        const char* name = item.name.c_str();
        // The log folder itself lists only folders, a day folder only log names.
        if (name[0] == '.' || (out->atRoot ? !item.isFolder() : !isLogName(name)))
            continue;
        // Counted before the cursor test, because showListing compares the total with the end of
        // the page.
        ++out->total;
        // An empty cursor name means the first page. Otherwise only entries strictly beyond the
        // cursor count, so the cursor entry is not repeated and need not even exist any more.
        if (!out->cursor.name.isEmpty()) {
            const bool skip = out->forward ? !displayedBefore(out->cursor, item) : !displayedBefore(item, out->cursor);
            if (skip)
                continue;
        }
        place(out->page, out->forward, item);
    }
    closeDir(&dir);
    for (const FileFolder& entry : out->page) {
        String note;
        String path;
        FILE* file = nullptr;
        if (!entry.isFolder() && joinPath(folder, entry.name.c_str(), &path) == 0
            && openFileRead(path.c_str(), &file) == 0) {
            String line(255);
            bool atEnd = false;
            if (readLine(&line, &file, &atEnd, true) == 0 && line.at(0) == '#')
                note.assign(line.c_str() + 1);
            closeFile(&file);
        }
        // Added for every entry, even when empty, so that notes and page share their indices.
        out->notes.append(note);
    }
}

// The page is replaced only when showListing runs, so anything that needs the new rows, such as
// setting the focus, belongs in shown.
void FormDataSelectLog::buildMenu(std::function<void()> shown)
{
    auto asked = std::make_shared<Listing>();
    asked->folder.assign(listedFolder());
    asked->atRoot = atRoot;
    asked->cursor = cursor;
    asked->forward = forward;
    asked->shown = std::move(shown);
    listing.ask(
        asked, [](Listing& page) { listFolder(&page); }, [this](Listing& page) { showListing(page); });
}

void FormDataSelectLog::showListing(Listing& done)
{
    page.clear();
    for (const FileFolder& entry : done.page)
        page.append(entry);
    total = done.total;
    Frame* frame = rootFrame;
    PagedList::startPage(frame, pageStart > 0 ? pageStart : 0);
    String shown;
    for (unsigned i = 0; i < page.count(); ++i) {
        const FileFolder& entry = page[i];
        displayName(entry, shown);
        if (entry.isFolder()) {
            auto* row = new Row(2);
            auto* icon = new Buttonbox(&Images::Folder);
            icon->disableFocus(true);
            row->addComponent(icon, 28);
            row->addComponent(new Label(shown, FONT_NORMAL), 290);
            frame->addComponent(row);
            continue;
        }
        if (i < done.notes.count() && !done.notes[i].isEmpty()) {
            shown.append(' ');
            shown.append(done.notes[i].c_str());
        }
        auto* row = new Row(3);
        auto* icon = new Buttonbox(&Images::GraphSmall);
        icon->disableFocus(true);
        row->addComponent(icon, 28);
        row->addComponent(new Label(shown, FONT_NORMAL), 200);
        String size;
        appendFileSize(size, static_cast<int>(entry.size));
        row->addComponent(new Label(size, true, 10, FONT_NORMAL), 80);
        frame->addComponent(row);
    }
    Row* next = PagedList::newPageRow(true);
    frame->addComponent(next);
    // The row for the next page is hidden rather than left out, so lastRow keeps the same meaning
    // on every page.
    if (page.count() < static_cast<unsigned>(cPAGE) || pageStart + cPAGE >= total)
        next->setVisible(false);
    frame->disableAnimating();
    if (done.shown)
        done.shown();
}

int FormDataSelectLog::lastRow() const
{
    return rootFrame->getComponentsCount() - 1;
}

// Gives the index into page, or -1 when one of the two paging rows has the focus.
int FormDataSelectLog::focusedEntry() const
{
    const int row = rootFrame->getFocusIndex();
    if (row <= 0 || row >= lastRow() || row - 1 >= static_cast<int>(page.count()))
        return -1;
    return row - 1;
}

void FormDataSelectLog::checkButtons()
{
    setButtonIcon(2, &Images::Delete, focusedEntry() >= 0 ? BUTTON_ICON : BUTTON_ICON_ALT);
}

// Keys that buttonClicked does not handle leave the delete icon as it was, so the timer brings it
// in line with the focus.
bool FormDataSelectLog::timerCallback()
{
    checkButtons();
    return false;
}

void FormDataSelectLog::restart()
{
    cursor = FileFolder();
    forward = true;
    pageStart = 0;
}

// Going back to the start drops the cursor and lists from the top, so the first page begins with
// the first entry. From further on, the first entry shown becomes the cursor and the listing runs
// backward.
void FormDataSelectLog::previousPage()
{
    const int32_t was = pageStart;
    pageStart -= cPAGE;
    if (was < cPAGE || pageStart <= 0 || page.count() == 0) {
        restart();
    } else {
        cursor = page[0];
        forward = false;
    }
    buildMenu([this] { rootFrame->setFocusBack(true, lastRow()); });
}

// An empty page has no last entry to continue from, so nothing happens.
void FormDataSelectLog::nextPage()
{
    if (page.count() == 0)
        return;
    cursor = page[page.count() - 1];
    forward = true;
    pageStart += cPAGE;
    buildMenu([this] { rootFrame->setFocus(true, 0); });
}

// Opens a day folder or, for a log, writes its full path to target and closes the form. Folders
// inside a day folder are ignored.
void FormDataSelectLog::enter(int index)
{
    const FileFolder entry = page[static_cast<unsigned>(index)];
    if (entry.isFolder()) {
        if (!atRoot)
            return;
        // Saved before restart clears the paging state, so leaveFolder can return to the same page
        // and row.
        rootState.pageStart = pageStart;
        rootState.cursor = cursor;
        rootState.forward = forward;
        rootState.focusRow = rootFrame->getFocusIndex();
        folderPath.assign(cLOG_FOLDER);
        folderPath.append('/');
        folderPath.append(entry.name);
        atRoot = false;
        restart();
        buildMenu([this] { rootFrame->setFocus(true, 0); });
        return;
    }
    if (target) {
        target->assign(folderPath);
        target->append('/');
        target->append(entry.name);
    }
    chosen = 1;
    removeForm();
}

void FormDataSelectLog::leaveFolder()
{
    atRoot = true;
    folderPath.clear();
    pageStart = rootState.pageStart;
    cursor = rootState.cursor;
    forward = rootState.forward;
    const int row = rootState.focusRow;
    // The row is limited only once the new rows exist, since the folder list may have become
    // shorter in the meantime.
    buildMenu([this, row] { rootFrame->setFocusBack(true, row < lastRow() ? row : lastRow()); });
}

// Asks for the password if the settings are locked, then for confirmation; a refusal at either
// point leaves everything as it was.
void FormDataSelectLog::deleteFocused()
{
    const int index = focusedEntry();
    if (index < 0)
        return;
    if (config.isLocked()) {
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormPassword(false), true);
        if (config.isLocked())
            return;
    }
    const FileFolder entry = page[static_cast<unsigned>(index)];
    String name(entry.name);
    if (askYesNo(locale.get(cMESSAGE_REALLY_DELETE), &name) != 1)
        return;
    // Comes after the confirmation, so answering no does not stop telemetry.
    config.model.stopTelemetry();
    String path;
    int result = joinPath(listedFolder(), entry.name.c_str(), &path);
    // Deleted on the file worker behind the log's close, the steps going on. A day folder goes as
    // it is (a link as the link); what lies in one only when it resolves inside the data folder.
    if (result == 0) {
        // The posted job holds its own copy of the path, because the wait can end before the job
        // has run and the local string would then be gone.
        const std::string target(path.c_str());
        const bool folder = entry.isFolder();
        const bool inDay = !atRoot;
        result = awaitFileWork([&target, folder, inDay](std::function<void(int)> done) {
            FileWork::post(
                "",
                [target, folder, inDay] {
                    if (inDay && !resolvesInsideDataFolder(target.c_str()))
                        return 5;
                    return folder ? unlinkDir(target.c_str()) : unlinkFile(target.c_str());
                },
                std::move(done));
        });
        // Left before the delete came back: the list read next shows what it did.
        if (result == cFILE_WORK_NOT_AWAITED)
            result = 0;
    }
    if (result != 0) {
        setStatusMessage(locale.get(cMESSAGE_DEVICE_FAILURE), 3);
        return;
    }
    // Lists the same page again, so the focus lands on the entry that moved up. If the page is now
    // empty, the previous one is shown; its own callback only sets the focus, so an empty folder
    // does not cause endless listing.
    const int row = rootFrame->getFocusIndex();
    buildMenu([this, row] {
        if (page.count() == 0)
            previousPage();
        else
            rootFrame->setFocusBack(true, row < lastRow() ? row : lastRow());
    });
}

bool FormDataSelectLog::buttonClicked(ButtonCode key, int)
{
    // Until the page came only leaving is taken.
    if (listing.pending() && key != KEY_ESC && key != KEY_1)
        return false;
    switch (key) {
    case KEY_ENTER:
    case KEY_5: {
        // The paging rows are tested before the entries, in line with the layout built by
        // showListing.
        const int row = rootFrame->getFocusIndex();
        if (row == 0)
            previousPage();
        else if (row == lastRow())
            nextPage();
        else if (focusedEntry() >= 0)
            enter(focusedEntry());
        checkButtons();
        return true;
    }
    case KEY_ESC:
    case KEY_1:
        if (!atRoot)
            leaveFolder();
        else
            removeForm();
        checkButtons();
        return true;
    case KEY_3:
        deleteFocused();
        checkButtons();
        return true;
    default:
        return false;
    }
}

/*
 * Lets the user pick one entry of a file select box from a paged list and writes the choice back
 * into that box. buildMenu fills the frame for the page at pageStart, and buttonClicked turns the
 * page, picks, clears or cancels. The box itself is changed, so escape has to restore it after a
 * clear, while result tells the opener whether an entry was picked.
 */
#include "ui/dialogs/FormFilebox.h"

#include "base/String.h"
#include "graphics/Images.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/PagedList.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_CLR = 41;
constexpr int cMESSAGE_SELECT_FILE = 473;

} // namespace

// pageStart is rounded down to the page holding the current entry: with pages of 10, index 23
// would give 20.
FormFilebox::FormFilebox(FileSelectbox* b)
    : pageStart(static_cast<int16_t>(b->index > 0 ? b->index / cPAGE * cPAGE : 0)), box(b), result(0),
      focusFirstBuild(1), initialIndex(b->index), cleared(false)
{
    setButtonIcon(0, &Images::PlayButton);
    setButtonIcon(1, &Images::StopButton);
    setButtonText(2, locale.get(cMESSAGE_CLR));
    setButton(3, BUTTON_NONE, nullptr);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setTitle(locale.get(cMESSAGE_SELECT_FILE));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
    // Called once by hand so the first button's icon already fits the focused row before the timer
    // runs.
    timerCallback();
}

FormFilebox::~FormFilebox() = default;

void FormFilebox::buildMenu()
{
    Frame* frame = rootFrame;
    PagedList::startPage(frame, pageStart);
    const int count = box->fileCount;
    for (int i = 0; i < cPAGE && pageStart + i < count; ++i) {
        Row* row;
        // Entry 0 of the whole list stands for no file and gets its own kind of row.
        if (pageStart == 0 && i == 0) {
            row = PagedList::newNoneRow(box->index == 0);
        } else {
            row = new Row(2);
            const char* name = box->files ? box->files[pageStart + i] : nullptr;
            row->addComponent(new Label(name ? name : "", FONT_NORMAL), 200);
            row->addComponent(new Label("", FONT_NORMAL));
        }
        frame->addComponent(row);
    }
    Row* next = PagedList::newPageRow(true);
    frame->addComponent(next);
    // The next-page row is added even on the last page and merely hidden, so lastRow always points
    // at it.
    if (pageStart + cPAGE >= count)
        next->setVisible(false);
    if (focusFirstBuild) {
        focusFirstBuild = 0;
        // Row 0 comes before the entries, hence the + 1: with pages of 10, index 23 is focused at
        // row 4. Later builds leave the focus alone.
        frame->setFocus(true, (box->index > 0 ? box->index % cPAGE : 0) + 1);
    }
}

int FormFilebox::lastRow() const
{
    return rootFrame->getComponentsCount() - 1;
}

bool FormFilebox::timerCallback()
{
    const int focused = rootFrame->getFocusIndex();
    // True just for rows that name a file: not the first or last row, nor the no-file row of the
    // first page.
    const bool fileRow = focused > 0 && focused < lastRow() && !(pageStart == 0 && focused == 1);
    setButtonIcon(0, &Images::PlayButton, fileRow ? BUTTON_ICON : BUTTON_ICON_ALT);
    return true;
}

int FormFilebox::getTimeout()
{
    return 100;
}

int64_t FormFilebox::returnValue()
{
    return result;
}

void FormFilebox::printForm(DisplayAdapter*) {}

void FormFilebox::setBoxIndex(int i)
{
    // i must lie within the box's list, as it is not checked here; index and text are set together
    // so they agree.
    box->index = static_cast<int16_t>(i);
    box->text.assign(box->files && box->files[i] ? box->files[i] : "");
}

bool FormFilebox::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_5:
    case KEY_ENTER: {
        const int focused = rootFrame->getFocusIndex();
        if (!PagedList::turnPage(rootFrame, &pageStart, [](void* self) { static_cast<FormFilebox*>(self)->buildMenu(); },
                                this) && focused > 0) {
            // Reverses the row offset: pageStart 20 and row 4 give 23. The test below ignores a
            // row beyond the entries.
            const int index = pageStart + focused - 1;
            if (index < box->fileCount) {
                setBoxIndex(index);
                result = 1;
                removeForm();
            }
        }
        return true;
    }
    case KEY_3:
        if (box->fileCount > 0) {
            setBoxIndex(0);
            cleared = true;
            // Set before buildMenu, which reads it to show the first page with the no-file row.
            pageStart = 0;
            buildMenu();
            rootFrame->setFocus(true, 0);
        }
        return true;
    case KEY_2:
        return true;
    case KEY_ESC:
        // A "Clr" left with escape is not kept: the opener would not hear of it.
        if (cleared && result == 0 && initialIndex < box->fileCount) {
            box->index = initialIndex;
            // A negative initialIndex is put back by the line above alone, since setBoxIndex would
            // use it to index files.
            if (initialIndex >= 0)
                setBoxIndex(initialIndex);
        }
        removeForm();
        return true;
    default:
        return false;
    }
}

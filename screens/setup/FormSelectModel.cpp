/*
 * Shows the model files one page at a time and lets the pilot move, delete or load an entry. Pages
 * and model files are read on the file worker, and timerCallback is the hub that asks for them and
 * takes what arrived. Key handlers do not rebuild rows themselves: they set pageStart, focusMode,
 * rescan and rebuildPending, and a later timer step requests the page that showListing turns into
 * rows. A load runs through startLoad, takeLoad, loadModel and finishLoad, and pendingLoad blocks
 * the keys except ESC meanwhile. Row 0 and the last row turn pages, so row n stands for entry n -
 * 1.
 */
#include "screens/setup/FormSelectModel.h"

#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/Timer.h"
#include "model/file/ModelFile.h"
#include "screens/setup/Picture.h"
#include "screens/system/FormViolatedInputs.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FileOpenRequest.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormFileWait.h"
#include "ui/dialogs/FormPassword.h"
#include "ui/dialogs/ModelReplacement.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Label.h"

#include <QFileInfo>
#include <QString>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_BACK = 11;
constexpr int cMESSAGE_COPY = 13;
constexpr int cMESSAGE_NEXT = 15;
constexpr int cMESSAGE_TITLE = 59;
constexpr int cMESSAGE_LOADING = 337;
constexpr int cMESSAGE_REALLY_DELETE = 351;
constexpr int cMESSAGE_NAME_TOO_LONG = 592;
constexpr int cHELP_PAGE = 50;
constexpr int cROW_HEIGHT = 24;
// Keeps the number clear of the name that follows it.
constexpr int cNUMBER_PADDING = 6;
constexpr int cNUMBER_WIDTH = 35;
constexpr int cNAME_MARGIN = 4;
constexpr int cDATE_MARGIN = 5;
// The date column leaves the type picture its whole width and the active mark its own column
// within the row: number, name, date, picture and mark fill the frame's 310 px.
constexpr int cDATE_WIDTH = 77;
constexpr int cMARK_WIDTH = 20;
// The description band ends at the right edge of the rows and begins after the name's margin.
constexpr int cBAND_RIGHT = 310;
// Pixels left for the description: 310 - 20 - (5 + 35 + 4) = 246. The 20 is the band's own margin,
// 10 on either side of the text in printForm.
constexpr int cBAND_TEXT_ROOM = cBAND_RIGHT - 20 - (5 + cNUMBER_WIDTH + cNAME_MARGIN);
constexpr int cBAND_TEXT_BYTES = 128;
constexpr int cMOVE_SECONDS = 2;
constexpr int cRESULT_SECONDS = 3;

// Result codes index the message table from cRESULT_MESSAGE_BASE, so a code passed here needs a
// text at that place.
void showResult(int result, int seconds)
{
    Form::setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + result), seconds);
}

// The whole entry is replaced, so nothing of the old neighbour is left for the move handlers to
// swap with; showListing fills it again from the next page.
void clearEntry(ModelListItem& item)
{
    item = ModelListItem();
}

// A filled longFileName is the mark of a file that is listed but refused by moving, deleting and
// loading.
bool hasLongName(const ModelListItem& item)
{
    return !item.longFileName.isEmpty();
}

// A file the list shows but cannot load, move or delete: the status line says why and names it,
// so the pilot can rename it.
void showLongName(const ModelListItem& item)
{
    String text(*locale.get(cMESSAGE_NAME_TOO_LONG));
    text.append('\n');
    text.append(item.longFileName);
    Form::setStatusMessage(&text, cRESULT_SECONDS);
}

// Builds the back or next row. showListing adds both to every page and only hides the one that
// leads nowhere, which keeps the offset between rows and entries constant.
Row* pageRow(int message, const char* arrows)
{
    auto* row = new Row(2);
    String text("... ");
    text.append(*locale.get(message));
    row->addComponent(new Label(text, false, 30, FONT_BOLD));
    row->addComponent(new Label(arrows, true, 20, FONT_BOLD));
    return row;
}

// Any type without a case here, unknown values from a file included, gets the general picture, so
// the result is never null.
const Image* typePicture(int32_t type)
{
    switch (type) {
    case 1:
        return &Images::ModelAircraftSmall;
    case 2:
        return &Images::ModelHeliSmall;
    case 4:
        return &Images::ModelCopterSmall;
    default:
        return &Images::ModelGeneralSmallRW;
    }
}

// A file outside "./Model" keeps only its base name; when "./Model" holds another file of that
// name, the model gets a name of its own at the next save instead of overwriting that file.
void keepOtherFile(Model& model, bool nameTaken)
{
    String inFolder;
    if (model.fileName[0] && (nameTaken || joinPath(cMODEL_FOLDER, model.fileName, &inFolder) != 0))
        model.fileName[0] = '\0';
}

} // namespace

// Only the empty frame is set up here. Because rebuildPending starts as true, the first timer step
// asks for the page, and keys are refused until it has been shown.
FormSelectModel::FormSelectModel(bool save)
    : list(nullptr), total(0), pageStart(0), rescan(true), rebuildPending(true), focusMode(1), firstBuild(true),
      saveOnOpen(save)
{
    setButtonIcon(0, &Images::ButtonDown);
    setButtonIcon(1, &Images::ButtonUp);
    // Copying is not offered: the key is shown greyed on every row.
    setButtonText(2, locale.get(cMESSAGE_COPY), BUTTON_TEXT_ALT);
    setButtonIcon(3, &Images::Delete);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_TITLE));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    frame->setCallback(selectedIndexChanged, this);
    setComponent(frame);
    Form::disableLuaBackup();
    forceReceiverOff();
    unlockTransmitter(cMESSAGE_LOADING, 3);
}

// The worker's callback shares the Load and may run after the screen is gone. With alive cleared
// it leaves arrived false, and nothing touches the deleted form.
FormSelectModel::~FormSelectModel()
{
    if (pendingLoad)
        pendingLoad->alive = false;
    delete list;
    Form::enableLuaLoad(false);
}

Form* FormSelectModel::instance(void*)
{
    return new (std::nothrow) FormSelectModel(true);
}

// The lock is tested a second time because the password form may be left without unlocking. With
// no form manager there is nobody to ask, and a locked transmitter closes the screen at once.
bool FormSelectModel::unlockTransmitter(int message, int seconds)
{
    FormManager* manager = FormManager::instance(nullptr);
    if (config.isLocked() && manager)
        manager->addForm(new FormPassword(false), true);
    if (config.isLocked()) {
        removeForm();
        return false;
    }
    setStatusMessage(locale.get(message), seconds);
    return true;
}

// Sets the flag only when the switch feature is on and an id other than 0 is stored. The change
// lies between startEditing and finishEditing, as do the other writes to the active model here.
void FormSelectModel::forceReceiverOff()
{
    Model::startEditing();
    if ((config.model.optionFlags & Model::OPTION_RC_SWITCH) && config.model.rcSwitchId != 0)
        config.model.rcSwitchFlags |= Model::RC_FORCE_OFF;
    config.model.finishEditing(false);
}

// The test for an empty name comes first: otherwise an entry without a file would count as active
// whenever the settings name no model file either.
bool FormSelectModel::isActive(const ModelListItem& item) const
{
    return item.fileName[0] != '\0' && std::strcmp(item.fileName, config.getModelFile()) == 0;
}

int FormSelectModel::rowCount() const
{
    return rootFrame->getComponentsCount();
}

// With 3 entries the rows run from 0 to 4: row 3 gives index 2, while rows 0 and 4 give null. The
// pointer leads into list and is dead once showListing replaces it, so look the entry up again
// after anything that lets the timer run.
ModelListItem* FormSelectModel::entryOf(int row)
{
    if (!list || row < 1 || row > static_cast<int>(list->count()))
        return nullptr;
    return &(*list)[static_cast<unsigned int>(row - 1)];
}

// Takes at most one step per call, in this order: the file dialog's answer, an arrived model file,
// an arrived page, then a new page request. True is returned when something changed on the screen.
bool FormSelectModel::timerCallback()
{
    FormManager::setReceiverDifferentTimeout(1000);
    if (awaitingFile && fileOpenAnswered()) {
        // The flag is cleared before the answer is used, so one answer starts one load. An empty
        // name means that no file was chosen, and the screen just goes on.
        awaitingFile = false;
        if (fileName[0] == '\0')
            checkButtons();
        else
            startLoad(fileName, nullptr);
        return true;
    }
    if (pendingLoad && pendingLoad->arrived) {
        takeLoad();
        return true;
    }
    if (arrived) {
        arrived = false;
        return true;
    }
    // One page at a time: a page asked for while one is on its way is asked for once it came.
    if (!rebuildPending || listing.pending())
        return false;
    // Cleared before the request, so that a key pressed while the page is being read can set it
    // again and cause another read.
    rebuildPending = false;
    buildMenu();
    // When the page is delivered at once, showListing has already set arrived inside buildMenu.
    // This step returns true anyway, so the flag would only cause a second repaint.
    arrived = false;
    return true;
}

void FormSelectModel::buildMenu()
{
    auto asked = std::make_shared<Listing>();
    // The save is handed over ahead of the page request and only for the first page. Its callback
    // holds its own reference to the flag and not the form, so it may finish after the screen
    // closed.
    if (firstBuild && saveOnOpen) {
        // A failed save leaves its message up: only "Loading..." is cleared once the page came.
        saveAllInBackground([failed = saveFailed](int result) {
            if (result != 0)
                *failed = true;
        });
    }
    // Copies for the worker: keys may change pageStart and rescan while the page is being read,
    // and the reading must not look at the form's members.
    const int start = pageStart;
    const bool again = rescan;
    listing.ask(
        asked,
        [start, again](Listing& page) {
            page.list = getModels(start, &page.total, &page.previous, &page.next, again);
        },
        [this](Listing& page) { showListing(page); });
}

// Runs when the worker's page arrives: takes over its entries, rebuilds the rows, places the focus
// by focusMode and then clears the loading message.
void FormSelectModel::showListing(Listing& page)
{
    // Read before the rows are cleared, since focusMode 0 needs the old position afterwards.
    const int focused = rootFrame->getFocusIndex();
    rootFrame->clearComponents();
    delete list;
    list = page.list;
    // The form owns the entries from here on. Left in place, the pointer would be deleted a second
    // time by the destructor of Listing.
    page.list = nullptr;
    total = page.total;
    previousEntry = page.previous;
    nextEntry = page.next;

    Row* back = pageRow(cMESSAGE_BACK, "<<");
    back->setVisible(pageStart >= 1);
    rootFrame->addComponent(back);
    int activeRow = -1;
    const unsigned int count = list ? list->count() : 0;
    for (unsigned int i = 0; i < count; ++i) {
        const ModelListItem& item = (*list)[i];
        const bool active = isActive(item);
        const Font_Enum font = active ? FONT_BOLD : FONT_NORMAL;
        auto* row = new BigRow(5);
        String number;
        number.int2string(item.number, 0, 2);
        auto* numberLabel = new Label(number, true, cNUMBER_PADDING, font);
        numberLabel->setDimensions(cNUMBER_WIDTH, cROW_HEIGHT, cNUMBER_PADDING);
        row->addComponent(numberLabel, cNUMBER_WIDTH);
        // setDimensions sets the padding too: each label keeps its margin there.
        auto* name = new Label(item.name, false, cNAME_MARGIN, font);
        name->setDimensions(130, cROW_HEIGHT, cNAME_MARGIN);
        row->addComponent(name, 130);
        String date;
        // The date is packed into bits: day in bits 0 to 4, month in bits 5 to 8, years since 1980
        // above them. For example 111 gives year 1980 + 0, month 111 >> 5 = 3 and day 111 & 31 =
        // 15.
        date.int2string(item.date / 512 + 1980, 0, 4, '.', true);
        date.append('/');
        date.int2string((item.date >> 5) & 0x0F, 0, 2, '.', true);
        date.append('/');
        date.int2string(item.date & 0x1F, 0, 2, '.', true);
        date.append(' ');
        auto* dateLabel = new Label(date, true, cDATE_MARGIN, FONT_MINI);
        dateLabel->setDimensions(cDATE_WIDTH, cROW_HEIGHT, cDATE_MARGIN);
        row->addComponent(dateLabel, cDATE_WIDTH);
        const Image* picture = typePicture(item.modelType);
        row->addComponent(new Picture(picture), static_cast<short>(picture->width));
        // The mark is the fifth and last component, so rows without it keep the same columns.
        // activeRow counts the back row, hence i + 1, and the first match wins.
        if (active) {
            row->addComponent(new Picture(&Images::ConfirmSmall), cMARK_WIDTH);
            if (activeRow < 0)
                activeRow = static_cast<int>(i) + 1;
        }
        rootFrame->addComponent(row);
    }
    Row* next = pageRow(cMESSAGE_NEXT, ">>");
    // Visible only while entries remain behind this page: a total equal to cMODEL_LIST_PAGE fills
    // the first page and leaves the row hidden.
    next->setVisible(pageStart + cMODEL_LIST_PAGE < total);
    rootFrame->addComponent(next);

    // The first page focuses the active entry, or row 0 if it is not on the page. Later focusMode
    // decides: 0 keeps the row, limited to the new rows (old row 5 with last row 3 gives 3), 2
    // takes the last row, and 1 starts at the top.
    const int last = rowCount() - 1;
    int target = 0;
    if (firstBuild)
        target = activeRow > 0 ? activeRow : 0;
    else if (focusMode == 0)
        target = focused < 0 ? 0 : (focused > last ? last : focused);
    else if (focusMode == 2)
        target = last;
    // The target can be a back or next row that is hidden, so a failed setFocus is followed by a
    // try with setFocusBack.
    if (!rootFrame->setFocus(true, target))
        rootFrame->setFocusBack(true, target);
    checkButtons();
    if (!*saveFailed)
        setStatusMessage(static_cast<const char*>(nullptr), 0);
    // From now on buttonClicked accepts keys, and later pages are read without saving first.
    firstBuild = false;
    arrived = true;
}

// Draws the keys for the focused row. Greying is only a picture: the key handlers test the same
// limits themselves, so a new rule has to go into both places.
void FormSelectModel::checkButtons()
{
    const int a = rootFrame->getFocusIndex();
    const int r = rowCount();
    if (a > 0 && a < r - 1) {
        // Entries occupy rows 1 to r - 2. With 5 rows the last entry is row 3, and its down key is
        // greyed only if no further page follows.
        const bool lastOfAll = a == r - 2 && pageStart + cMODEL_LIST_PAGE >= total;
        const bool firstOfAll = a == 1 && pageStart == 0;
        const ModelListItem* entry = entryOf(a);
        setButtonIcon(0, &Images::ButtonDown, lastOfAll ? BUTTON_ICON_ALT : BUTTON_ICON);
        setButtonIcon(1, &Images::ButtonUp, firstOfAll ? BUTTON_ICON_ALT : BUTTON_ICON);
        setButtonText(2, locale.get(cMESSAGE_COPY), BUTTON_TEXT_ALT);
        // The active model and a file with too long a name cannot be deleted, matching the tests
        // in deleteEntry.
        const bool kept = entry && (isActive(*entry) || hasLongName(*entry));
        setButtonIcon(3, &Images::Delete, kept ? BUTTON_ICON_ALT : BUTTON_ICON);
    } else {
        setButtonIcon(0, &Images::ButtonDown, BUTTON_ICON_ALT);
        setButtonIcon(1, &Images::ButtonUp, BUTTON_ICON_ALT);
        setButtonText(2, locale.get(cMESSAGE_COPY), BUTTON_TEXT_ALT);
        setButtonIcon(3, &Images::Delete, BUTTON_ICON_ALT);
    }
}

void FormSelectModel::selectedIndexChanged(void* context, FormComponent*)
{
    static_cast<FormSelectModel*>(context)->checkButtons();
}

// Before the first page there are no rows to act on, so no key is taken. While a model file is on
// its way only ESC works; it closes the screen, and the destructor then disowns the load.
bool FormSelectModel::buttonClicked(ButtonCode key, int)
{
    if (firstBuild || (pendingLoad && key != KEY_ESC))
        return false;
    const int e = rootFrame->getFocusIndex();
    switch (key) {
    case KEY_1:
        return moveDown(e);
    case KEY_2:
        return moveUp(e);
    case KEY_4:
        return deleteEntry(e);
    case KEY_ENTER:
        return select(e);
    case KEY_5:
        return load();
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

int FormSelectModel::swapRows(ModelListItem& a, ModelListItem& b)
{
    // No page can come while the wait is on top unless one was on its way: then the rows below
    // may be gone by the time the move is done, and the page read after it shows the move.
    // Once the wait is over (the pilot may leave it), the rows are left to the page read next.
    auto rowsStay = std::make_shared<bool>(!listing.pending());
    // Either row may be an entry of list or one of the neighbours previousEntry and nextEntry. The
    // callback writes the moved entries back through these pointers, and only after a successful
    // move, so a failure leaves the rows as they were.
    ModelListItem* first = &a;
    ModelListItem* second = &b;
    const int result = awaitFileWork([rowsStay, first, second](std::function<void(int)> done) {
        swapModelsInBackground(*first, *second,
                               [rowsStay, first, second, done](int moved, const ModelListItem& a, const ModelListItem& b) {
                                   if (*rowsStay && moved == 0) {
                                       *first = a;
                                       *second = b;
                                   }
                                   done(moved);
                               });
    });
    *rowsStay = false;
    return result;
}

bool FormSelectModel::awaitedMove()
{
    // Left while the files moved, or the list came anew: the page is read again once they did.
    focusMode = 0;
    rescan = true;
    rebuildPending = true;
    return true;
}

// Row e holds entry e - 1, so index e is the entry below it. With 3 entries, row 2 swaps indexes 1
// and 2, while row 3 swaps index 2 with nextEntry, the first entry of the following page.
bool FormSelectModel::moveDown(int e)
{
    const int entries = list ? static_cast<int>(list->count()) : 0;
    if (e <= 0 || e > entries)
        return false;
    const bool lastOfPage = e == entries;
    if (lastOfPage && nextEntry.number == 0)
        return false;
    ModelListItem& other = lastOfPage ? nextEntry : (*list)[static_cast<unsigned int>(e)];
    if (refusedMove((*list)[static_cast<unsigned int>(e - 1)], other))
        return true;
    const int result = swapRows((*list)[static_cast<unsigned int>(e - 1)], other);
    if (result == cFILE_WORK_NOT_AWAITED)
        return awaitedMove();
    if (result != 0) {
        // The files were not exchanged, so neither focus nor page changes. True is still returned
        // because the key was dealt with.
        showResult(result, cMOVE_SECONDS);
        return true;
    }
    // The focus follows the moved entry. When it left for the next page the focus stays on row e,
    // and focusMode 0 carries that position over the rebuild.
    if (!lastOfPage)
        rootFrame->setFocus(true, e + 1);
    focusMode = 0;
    rescan = true;
    rebuildPending = true;
    return true;
}

// Mirror of moveDown: the first row swaps with previousEntry, the last entry of the page before,
// and the others with the entry above. Number 0 in previousEntry means there is none.
bool FormSelectModel::moveUp(int e)
{
    const int entries = list ? static_cast<int>(list->count()) : 0;
    if (e <= 0 || e > entries)
        return false;
    int result = 0;
    if (e == 1) {
        if (previousEntry.number == 0)
            return false;
        if (refusedMove((*list)[0], previousEntry))
            return true;
        result = swapRows((*list)[0], previousEntry);
    } else {
        if (refusedMove((*list)[static_cast<unsigned int>(e - 1)], (*list)[static_cast<unsigned int>(e - 2)]))
            return true;
        result = swapRows((*list)[static_cast<unsigned int>(e - 1)], (*list)[static_cast<unsigned int>(e - 2)]);
    }
    if (result == cFILE_WORK_NOT_AWAITED)
        return awaitedMove();
    if (result != 0) {
        showResult(result, cMOVE_SECONDS);
        return true;
    }
    // From row 1 the entry went to the page before, and row 0 is no entry, so the focus stays
    // where it is.
    if (e - 1 > 0)
        rootFrame->setFocus(true, e - 1);
    focusMode = 0;
    clearEntry(nextEntry);
    rescan = true;
    rebuildPending = true;
    return true;
}

// When both names are too long, the first one passed is reported, which is the entry the pilot
// tried to move.
bool FormSelectModel::refusedMove(const ModelListItem& a, const ModelListItem& b)
{
    if (!hasLongName(a) && !hasLongName(b))
        return false;
    showLongName(hasLongName(a) ? a : b);
    return true;
}

// Long names are refused with a message and the active model silently. After the question and the
// file work the page is either read again or, on an error, left as it is.
bool FormSelectModel::deleteEntry(int e)
{
    ModelListItem* entry = entryOf(e);
    if (entry && hasLongName(*entry)) {
        showLongName(*entry);
        return true;
    }
    if (!entry || isActive(*entry))
        return false;
    FormManager* manager = FormManager::instance(nullptr);
    String name(entry->name);
    manager->addForm(new FormYesNo(locale.get(cMESSAGE_REALLY_DELETE), &name, nullptr, 0, false, 0), true);
    // The entry is fetched anew because a page that arrived while the question was open has
    // replaced list and ended the old pointer.
    if (manager->lastReturnValue == 1 && (entry = entryOf(e)) != nullptr) {
        const std::string fileName = entry->fileName;
        int result = awaitFileWork([&fileName](std::function<void(int)> done) {
            deleteModelInBackground(fileName.c_str(), std::move(done));
        });
        // The row is looked up again: the list may have come anew meanwhile.
        if (result == cFILE_WORK_NOT_AWAITED || (entry = entryOf(e)) == nullptr || fileName != entry->fileName)
            return awaitedMove();
        if (result != 0) {
            showResult(result, cRESULT_SECONDS);
        } else if (list->count() > 1) {
            // The count still includes the deleted entry, so more than 1 means the page keeps at
            // least one. The same page is read again with the focus on the same row.
            clearEntry(nextEntry);
            focusMode = 0;
            rescan = true;
            rebuildPending = true;
        } else {
            clearEntry(previousEntry);
            focusMode = 2;
            nextEntry = *entry;
            // The page's only entry is gone, so the page before it is shown from its last row. The
            // start is held at 0 when there is no full page to go back.
            pageStart = pageStart < cMODEL_LIST_PAGE ? 0 : pageStart - cMODEL_LIST_PAGE;
            rescan = false;
            rebuildPending = true;
        }
    }
    checkButtons();
    return true;
}

// Runs on the file worker and therefore touches nothing but its arguments. nameTaken stays false
// when the file could not be read or already lies at its own name.
void FormSelectModel::readModel(const char* path, ReadModel* out)
{
    Model::readFile(path, true, &out->file);
    out->nameTaken = false;
    if (!out->file.read || out->file.atOwnName)
        return;
    const QFileInfo chosen(QString::fromUtf8(path));
    String inFolder;
    if (joinPath(cMODEL_FOLDER, chosen.fileName().toUtf8().constData(), &inFolder) != 0)
        return;
    const QFileInfo existing(QString::fromUtf8(inFolder.c_str()));
    // Canonical paths resolve links and relative parts, so the chosen file reached by another path
    // is not mistaken for a second file of the same name.
    out->nameTaken = existing.exists() && existing.canonicalFilePath() != chosen.canonicalFilePath();
}

// Loads into a separate Model first, so a bad file or a refusal by the pilot leaves the active
// model's contents untouched. Only after both checks is it copied over the active one and deleted.
int FormSelectModel::loadModel(const ReadModel& read, const char* path, const char* modelFile)
{
    Model* loaded = new (std::nothrow) Model(config.getChannels());
    if (!loaded)
        return 1;
    const int result = loaded->load(read.file, path, true);
    if (result != 0) {
        delete loaded;
        return result;
    }
    // A model whose save failed is not left behind unasked.
    if (!mayReplaceActiveModel()) {
        delete loaded;
        // The load took the other model's colours.
        config.setColorProfile(config.model.colorProfile);
        return cKEPT;
    }
    keepOtherFile(*loaded, read.nameTaken);
    Model::startEditing();
    config.model = *loaded;
    config.setRebindTX();
    config.model.finishEditing(false);
    delete loaded;
    // Set ahead of the save so that the settings are handed over with the new name. A null
    // modelFile, used for a file from the dialog, leaves no file named.
    config.setModelFile(modelFile);
    config.saveInBackground();
    return 0;
}

// Both names are copied into the Load, because the callers' buffers may be gone before the worker
// gets to them. A null modelFile is kept as an empty text and turned back into null by takeLoad.
void FormSelectModel::startLoad(const char* path, const char* modelFile)
{
    auto load = std::make_shared<Load>();
    load->path.assign(path);
    if (modelFile)
        load->modelFile.assign(modelFile);
    pendingLoad = load;
    setStatusMessage(locale.get(cMESSAGE_LOADING), 3);
    // Behind every save handed over before: a file saved a moment ago is read as saved.
    FileWork::postRead(
        [load] {
            readModel(load->path.c_str(), &load->read);
            // Success or failure of the reading travels in load->read, which loadModel evaluates,
            // so the work itself reports 0 in either case.
            return 0;
        },
        [load](int) { load->arrived = load->alive; });
    // Work done at once (tests) is taken at once.
    if (load->arrived)
        takeLoad();
}

void FormSelectModel::takeLoad()
{
    // Moving the pointer out empties pendingLoad before anything else happens. Forms opened
    // further on can let the timer run, and the same load must not be taken twice.
    const std::shared_ptr<Load> load = std::move(pendingLoad);
    timerButtonState = 0;
    setStatusMessage(static_cast<const char*>(nullptr), 0);
    finishLoad(loadModel(load->read, load->path.c_str(), load->modelFile.isEmpty() ? nullptr : load->modelFile.c_str()));
}

bool FormSelectModel::select(int e)
{
    const int last = rowCount() - 1;
    // A hidden page row must not turn the page. It falls through to entryOf, which gives null for
    // it, and the file dialog opens instead.
    const bool shown = e >= 0 && e <= last && rootFrame->getComponent(e)->isVisible();
    if (shown && e == 0) {
        pageStart = pageStart < cMODEL_LIST_PAGE ? 0 : pageStart - cMODEL_LIST_PAGE;
        focusMode = 2;
        rebuildPending = true;
        return true;
    }
    if (shown && e == last) {
        pageStart += cMODEL_LIST_PAGE;
        focusMode = 1;
        rebuildPending = true;
        return true;
    }
    const ModelListItem* entry = entryOf(e);
    if (!entry)
        return load();
    if (hasLongName(*entry)) {
        showLongName(*entry);
        return true;
    }
    String path;
    // A path that cannot be built is reported like a failed load, and no work is posted.
    if (joinPath(cMODEL_FOLDER, entry->fileName, &path) != 0) {
        showResult(cMODEL_LOAD_FAILED, cRESULT_SECONDS);
        return true;
    }
    char modelFile[sizeof entry->fileName];
    copyString(modelFile, entry->fileName, sizeof modelFile - 1);
    startLoad(path.c_str(), modelFile);
    return true;
}

bool FormSelectModel::load()
{
    // The window's dialog stays open as long as the pilot likes: the step goes on meanwhile.
    raiseFileOpen();
    awaitingFile = true;
    return true;
}

// Unless the result is 0 the list stays open. On success differing controls are shown first, and
// only then is the manager asked to close all screens, this one included.
bool FormSelectModel::finishLoad(int result)
{
    if (result == cKEPT) {
        checkButtons();
        return true;
    }
    if (result != 0) {
        showResult(result, cRESULT_SECONDS);
        return true;
    }
    FormManager* manager = FormManager::instance(nullptr);
    if (config.model.controlDifferent != 0)
        manager->addForm(new FormViolatedInputs(), true);
    TResetMenu();
    manager->closeAllRequested = true;
    return true;
}

// The focused entry's description stands in its own row, over the row's date and pictures, so
// it never covers another row; a text too wide for the room left of them is cut.
void FormSelectModel::printForm(DisplayAdapter* view)
{
    const int e = rootFrame->getFocusIndex();
    const ModelListItem* entry = entryOf(e);
    if (!entry || entry->description.isEmpty())
        return;
    const char* text = entry->description.c_str();
    char cut[cBAND_TEXT_BYTES];
    int w = 0;
    const char* end = text;
    // Adds up glyph widths character by character, with end behind the last one that fits, so a
    // cut never splits a UTF-8 sequence. A text that fits is drawn from the entry itself without a
    // copy.
    for (const char* p = text;;) {
        int code = 0;
        const char* after = String::utf8_decode(p, &code);
        if (!after)
            break;
        const int glyph = Font::getFontWidth(FONT_NORMAL, code);
        // The byte test uses >= to keep one place for the closing zero: at most 127 of the 128
        // bytes hold text.
        if (w + glyph > cBAND_TEXT_ROOM || after - text >= static_cast<long>(sizeof cut)) {
            std::memcpy(cut, text, static_cast<size_t>(end - text));
            cut[end - text] = '\0';
            text = cut;
            break;
        }
        w += glyph;
        end = p = after;
    }
    const int bandHeight = Font::getFontHeight(FONT_NORMAL) + 2;
    // Centres the band in the focused row; getComponentsTop gives the row's top.
    const int y = rootFrame->getComponentsTop(e) + (rootFrame->getComponent(e)->getHeight() - bandHeight) / 2;
    setColor(view, CR_SECONDARY);
    // The band grows leftwards from its fixed right edge. A text of 100 px gives a band from 190
    // to 310 with the text starting at 200.
    view->filledRectangle(cBAND_RIGHT - 20 - w, y, static_cast<unsigned>(w + 20), static_cast<unsigned>(bandHeight));
    setColor(view, CR_TEXT);
    view->string(cBAND_RIGHT - 10 - w, y, text, FONT_NORMAL);
}

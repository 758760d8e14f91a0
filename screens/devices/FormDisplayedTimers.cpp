/*
 * Edits the list of timers and telemetry items displayed for a flight mode: order, source and
 * size. The constructor fills sources and sourceTexts together, and a source box's index is used
 * to look up sources. Changes in a row go through rowChanged to storeRow, which writes them to the
 * shown mode or, with the global flag set, to other modes as well. Moving, adding and deleting
 * change the model first and then rebuild the rows. timerCallback switches the form to the active
 * flight mode, and printForm draws the group lines that separatorRows works out from the item
 * sizes.
 */
#include "screens/devices/FormDisplayedTimers.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "model/telemetry/TelemetryLists.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormInputTelemetry.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/TelemetrySelectBox.h"

#include <utility>

namespace {

constexpr int cMESSAGE_TITLE = 73;
constexpr int cMESSAGE_TELEMETRY = 45;
constexpr int cMESSAGE_DOUBLE = 371;
constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_NO = 9;
constexpr int cMESSAGE_YES = 8;
constexpr int cMESSAGE_APPLY_CHANGES = 360;
constexpr int cMESSAGE_USE_DOUBLE_SIZE = 623;
constexpr int cHELP_DISPLAYED = 22;
constexpr int cTERMINAL_BOX = 7;
constexpr int cROW_HEIGHT = 22;
// Units a group holds before a separator line: a plain item takes one, a double one normally two.
constexpr int cGROUP_UNITS = 6;
constexpr unsigned char cALL_SOURCES =
    LIST_EMPTY | LIST_BUILT_IN | LIST_LUA | LIST_TIMERS | LIST_SENSORS | LIST_SERVO_TELEMETRY;

bool isTerminalBox(const TimerTelemList& item)
{
    return item.getType() == DISPLAYED_BUILT_IN && item.itemId == cTERMINAL_BOX;
}

// The registered window of a Lua item, or null.
const Lua::TelemetryWindow* luaWindow(const TimerTelemList& item)
{
    return Lua::getTelemetry(static_cast<unsigned int>(item.itemId), item.param);
}

} // namespace

FormDisplayedTimers::FormDisplayedTimers()
    : model(&config.model), shownMode(0), scopeButton(nullptr), boxOptions{}, yesNoOptions{}, building(true)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_DISPLAYED);
    setButtonIcon(0, &Images::ButtonDown);
    setButtonIcon(1, &Images::ButtonUp);
    setButtonIcon(2, &Images::Add);
    setButtonIcon(3, &Images::Delete);
    setButtonText(4, locale.get(cMESSAGE_OK));
    boxTexts[0].assign("KB 1");
    boxTexts[1].assign("KB 2");
    boxOptions[0] = &boxTexts[0];
    boxOptions[1] = &boxTexts[1];
    yesNoOptions[0] = locale.get(cMESSAGE_NO);
    yesNoOptions[1] = locale.get(cMESSAGE_YES);

    // The chooser lists open their own bracket.
    appendTelemetry(model, sourceTexts, sources, cALL_SOURCES);
    Model::startEditing();
    shownMode = model->actualFlightMode;
    // shownMode indexes flightModes directly from here on, so a value outside the model's range
    // becomes 0.
    if (shownMode < 0 || shownMode >= model->flightModeCount)
        shownMode = 0;
    model->finishEditing(false);

    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    rootFrame->setCallback(focusChanged, this);
    buildMenu(0);
}

FormDisplayedTimers::~FormDisplayedTimers()
{
    // The strings put in by appendTelemetry belong to this form and are deleted with it.
    for (String* text : sourceTexts)
        delete text;
}

Form* FormDisplayedTimers::instance(void*)
{
    return new FormDisplayedTimers();
}

int FormDisplayedTimers::findSource(const Vector<TimerTelemList>& list, const TimerTelemList& item)
{
    // Timers match by itemId alone; the other kinds must agree in param too. Without a match, or
    // for a kind outside the range, the result is 0, so the row shows the first source and the
    // index can be used without a test for -1.
    const DisplayedType kind = item.getType();
    if (kind < DISPLAYED_TIMER || kind > DISPLAYED_LUA)
        return 0;
    for (unsigned int i = 0; i < list.count(); ++i) {
        const TimerTelemList& s = list[i];
        if (s.getType() != kind || s.itemId != item.itemId)
            continue;
        if (kind == DISPLAYED_TIMER || s.param == item.param)
            return static_cast<int>(i);
    }
    return 0;
}

int FormDisplayedTimers::separatorRows(const TimerTelemList* items, int count, short* rows)
{
    // used counts the units taken in the present group, and rows receives the frame rows that
    // begin a new one. With seven plain items, used is 6 when the seventh (i = 6) comes, so a line
    // goes above row 7. As the test waits for the next item, a group that is just full leaves no
    // line after the last one. An item adds at most one line, so room for count entries is enough.
    int lines = 0;
    int used = 0;
    for (int i = 0; i < count; ++i) {
        const short row = static_cast<short>(i + 1);
        bool line = false;
        if (used == cGROUP_UNITS) {
            used = 0;
            line = true;
        }
        const TimerTelemList& item = items[i];
        const bool doubleSize = (item.kind & TimerTelemList::FLAG_DOUBLE_SIZE) != 0;
        bool doubleRule = false;
        // The terminal box does not share a group with items before it: it starts a new one unless
        // the present group is empty, and takes four of the six units.
        if (isTerminalBox(item)) {
            line = line || used != 0;
            used = 4;
        } else if (item.getType() == DISPLAYED_LUA) {
            const Lua::TelemetryWindow* window = luaWindow(item);
            // An item whose window is not registered takes no units. Window size 0 leaves the size
            // to the item's own flag, while 1 and 2 fix it as single or double.
            if (!window) {
            } else if (window->size == 1 || (window->size == 0 && !doubleSize)) {
                ++used;
            } else if (window->size == 0 || window->size == 2) {
                doubleRule = true;
            } else {
                // Other window sizes fill a group alone: a line above unless the group is empty,
                // and with used at 6 the next item begins another.
                line = line || used != 0;
                used = cGROUP_UNITS;
            }
        } else if (doubleSize) {
            doubleRule = true;
        } else {
            ++used;
        }
        if (doubleRule) {
            // Three doubles in a row give 2, 4 and 6, and a fourth starts a new group. After a
            // single plain item used goes from 1 to 4, not 3. With 5 used, one unit is left, so
            // the item moves on to a new group with a line above it.
            if (used == 1) {
                used = 4;
            } else if (used == 5) {
                used = 2;
                line = true;
            } else {
                used += 2;
            }
        }
        if (line)
            rows[lines++] = row;
    }
    return lines;
}

int FormDisplayedTimers::itemCount()
{
    // Reads the model, so callers hold the bracket.
    return static_cast<int>(model->flightModes[shownMode].displayedItems.count());
}

bool FormDisplayedTimers::setSizeOptions(Selectbox* box, const TimerTelemList& source)
{
    String** options = yesNoOptions;
    int count = 2;
    if (isTerminalBox(source)) {
        // For the terminal box the second column is not a size: it offers "KB 1" and "KB 2", and
        // storeRow keeps the answer in the same FLAG_DOUBLE_SIZE bit. Without the double path
        // there is nothing to choose. The flag is read from the model, so callers have the bracket
        // open.
        const bool twoBoxes = (model->statusFlags & Model::STATUS_DOUBLE_PATH) != 0;
        options = twoBoxes ? boxOptions : nullptr;
        count = twoBoxes ? 2 : 0;
    } else if (source.getType() == DISPLAYED_LUA) {
        const Lua::TelemetryWindow* window = luaWindow(source);
        if (!window || window->size != 0) {
            options = nullptr;
            count = 0;
        }
    }
    // Taken before the options change and put back after, so that a new source keeps the earlier
    // answer. It is -1 for a box that had no options; the callers then set an index themselves.
    const int kept = box->selectedIndex();
    box->setOptions(options, count);
    box->setIndex(count > 0 ? kept : -1);
    box->disableFocus(count == 0);
    return count > 0;
}

void FormDisplayedTimers::buildMenu(int focus)
{
    // Keeps rowChanged and scopeChanged from writing to the model while the widgets are being set
    // up. The two box lists are cleared with the frame, since they point to widgets of the old
    // rows.
    building = true;
    Frame* frame = rootFrame;
    frame->clearComponents();
    sourceBoxes.clear();
    sizeBoxes.clear();

    Model::startEditing();
    const bool global = (model->globalFlags & Model::GLOBAL_TELEMETRY) != 0;
    auto* header = new Row(3);
    scopeButton = new Buttonbox(global ? &Images::Global : &Images::Single);
    scopeButton->setCallback(scopeChanged, this);
    // Every row 22 high, so the group lines fall between rows.
    scopeButton->setDimensions(-1, cROW_HEIGHT - 4, scopeButton->padding);
    header->addComponent(scopeButton, 50);
    header->addComponent(new Label(*locale.get(cMESSAGE_TELEMETRY), true, 2, FONT_BOLD), 195);
    header->addComponent(new Label(*locale.get(cMESSAGE_DOUBLE), FONT_BOLD), -1);
    frame->addComponent(header);

    const Vector<TimerTelemList>& items = model->flightModes[shownMode].displayedItems;
    // The header is component 0, so item i sits in row i + 1. The focus argument of this method
    // counts rows, not items.
    for (unsigned int i = 0; i < items.count(); ++i) {
        const TimerTelemList& item = items[i];
        auto* row = new Row(3);
        String number;
        number.int2string(static_cast<int>(i + 1));
        row->addComponent(new Label(number, FONT_NORMAL), 30);
        auto* source = new TelemetrySelectBox(sources, sourceTexts, FONT_NORMAL, false);
        source->setIndex(findSource(sources, item));
        source->setCallback(rowChanged, this);
        row->addComponent(source, 222);
        auto* size = new Selectbox(nullptr, 0, FONT_NORMAL, false);
        // 18 equals cROW_HEIGHT - 4, the height given to the header's button, so that item rows
        // match the header.
        size->setDimensions(-1, 18, 2);
        if (setSizeOptions(size, sources[static_cast<unsigned>(source->selectedIndex())]))
            size->setIndex((item.kind & TimerTelemList::FLAG_DOUBLE_SIZE) ? 1 : 0);
        size->setCallback(rowChanged, this);
        row->addComponent(size, -1);
        frame->addComponent(row);
        sourceBoxes.append(source);
        sizeBoxes.append(size);
    }
    model->finishEditing(false);

    // The row may be gone, as after deleting the last item; setFocusBack is then tried from the
    // same position.
    const int start = focus < 0 ? 0 : focus;
    if (!frame->setFocus(true, start))
        frame->setFocusBack(true, start);
    frame->disableAnimating();
    checkButtons();
    building = false;
}

int FormDisplayedTimers::focusedItem() const
{
    const int row = rootFrame->getFocusIndex();
    // The header row, at 0, gives -1, as does having no focus.
    return row >= 1 && row < rootFrame->getComponentsCount() ? row - 1 : -1;
}

void FormDisplayedTimers::checkButtons()
{
    const int item = focusedItem();
    Model::startEditing();
    const int count = itemCount();
    model->finishEditing(false);
    // Moving down is greyed on the last item and moving up on the first. This is the look of the
    // buttons; buttonClicked tests the position itself before it moves or deletes.
    setButtonIcon(0, &Images::ButtonDown, item < 0 || item == count - 1 ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(1, &Images::ButtonUp, item <= 0 ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(2, &Images::Add, count >= cMAX_DISPLAYED_TIMERS ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(3, &Images::Delete, item < 0 ? BUTTON_ICON_ALT : BUTTON_ICON);
}

void FormDisplayedTimers::focusChanged(void* context, FormComponent*)
{
    static_cast<FormDisplayedTimers*>(context)->checkButtons();
}

void FormDisplayedTimers::storeRow(int item)
{
    if (item < 0 || item >= static_cast<int>(sourceBoxes.count()))
        return;
    TelemetrySelectBox* source = sourceBoxes[static_cast<unsigned>(item)];
    Selectbox* size = sizeBoxes[static_cast<unsigned>(item)];
    Model::startEditing();
    const int chosen = source->selectedIndex();
    // An index outside the sources stores a default-constructed entry instead of reading past the
    // list.
    const TimerTelemList entry =
        chosen >= 0 && chosen < static_cast<int>(sources.count()) ? sources[static_cast<unsigned>(chosen)] : TimerTelemList();
    const bool doubleSize = size->selectedIndex() == 1;
    const int count = itemCount();
    const bool global = (model->globalFlags & Model::GLOBAL_TELEMETRY) != 0;
    for (int m = 0; m < model->flightModeCount; ++m) {
        // With the global flag a mode is written if it has as many items as the shown one: with 5
        // shown, a mode with 4 stays as it is. Otherwise the shown mode alone is written.
        if (global ? static_cast<int>(model->flightModes[m].displayedItems.count()) != count : m != shownMode)
            continue;
        TimerTelemList* target = model->getDisplayedItem(static_cast<short>(item), static_cast<short>(m));
        if (!target)
            continue;
        // kind carries the type and the size flag in one byte, so both are written together.
        target->kind = static_cast<unsigned char>(entry.getType() | (doubleSize ? TimerTelemList::FLAG_DOUBLE_SIZE : 0));
        target->itemId = entry.itemId;
        target->param = entry.param;
    }
    // The new source may offer a choice where the old one had none; the box then stands at -1 and
    // gets the first option.
    if (setSizeOptions(size, entry) && size->selectedIndex() < 0)
        size->setIndex(0);
    model->finishEditing(true);
}

void FormDisplayedTimers::rowChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormDisplayedTimers*>(context);
    if (self->building || self->focusedItem() < 0)
        return;
    // The sender is matched by pointer, as both boxes of a row share this callback and its context
    // is the form.
    for (unsigned int i = 0; i < self->sourceBoxes.count(); ++i) {
        if (sender == self->sourceBoxes[i] || sender == self->sizeBoxes[i]) {
            self->storeRow(static_cast<int>(i));
            return;
        }
    }
}

void FormDisplayedTimers::scopeChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormDisplayedTimers*>(context);
    Buttonbox* button = self->scopeButton;
    if (self->building || !button->selected)
        return;
    // Reset at once, so that the button works as a push button and the next press is seen as a new
    // one.
    button->selected = false;
    Model* model = self->model;
    Model::startEditing();
    model->globalFlags ^= Model::GLOBAL_TELEMETRY;
    const bool global = (model->globalFlags & Model::GLOBAL_TELEMETRY) != 0;
    model->finishEditing(true);
    // Turning the flag off needs no question: the modes keep the lists they have and are edited
    // separately from now on.
    if (!global) {
        button->image = &Images::Single;
        return;
    }
    // Asked after the bracket has closed, so the model is not held open while the dialog waits.
    // The flag is already set at this point; the else branch below takes it back if the answer is
    // not yes.
    const bool apply = askYesNo(locale.get(cMESSAGE_APPLY_CHANGES), nullptr) == 1;
    Model::startEditing();
    if (apply) {
        // The shown mode's list replaces those of the other modes, so afterwards the counts agree,
        // which storeRow needs to write to them all.
        const Vector<TimerTelemList>& shown = model->flightModes[self->shownMode].displayedItems;
        for (int m = 0; m < model->flightModeCount; ++m) {
            if (m != self->shownMode)
                model->flightModes[m].displayedItems = shown;
        }
        button->image = &Images::Global;
    } else {
        model->globalFlags &= static_cast<uint8_t>(~Model::GLOBAL_TELEMETRY);
    }
    model->finishEditing(true);
}

void FormDisplayedTimers::moveItem(int item, int step)
{
    // The caller makes sure that item and other lie within the shown mode's list. Moving item 2
    // down gives other = 3, and the focus follows it to row 4.
    const int other = item + step;
    Model::startEditing();
    const bool global = (model->globalFlags & Model::GLOBAL_TELEMETRY) != 0;
    for (int m = 0; m < model->flightModeCount; ++m) {
        if (!global && m != shownMode)
            continue;
        TimerTelemList* a = model->getDisplayedItem(static_cast<short>(item), static_cast<short>(m));
        TimerTelemList* b = model->getDisplayedItem(static_cast<short>(other), static_cast<short>(m));
        // In global mode another list may be shorter; a mode lacking either item is left
        // unchanged.
        if (a && b)
            std::swap(*a, *b);
    }
    model->finishEditing(true);
    buildMenu(other + 1);
}

void FormDisplayedTimers::addItem()
{
    Model::startEditing();
    // The item is added empty first and gets its source afterwards. A result other than 0 ends the
    // method without a rebuild.
    const int result = model->addDisplayedItem(shownMode, DISPLAYED_EMPTY, -1);
    const int last = itemCount() - 1;
    model->finishEditing(result == 0);
    if (result != 0)
        return;
    buildMenu(last + 1);
    if (last < 0 || last >= static_cast<int>(sourceBoxes.count()))
        return;
    TelemetrySelectBox* source = sourceBoxes[static_cast<unsigned>(last)];
    Selectbox* size = sizeBoxes[static_cast<unsigned>(last)];
    FormManager* manager = FormManager::instance(nullptr);
    // If the chooser is left without a return value of 1, the new row stays in the list as an
    // empty item.
    if (!manager || manager->addForm(new FormInputTelemetry(source), true) != 0 || manager->lastReturnValue != 1)
        return;
    storeRow(last);
    const int chosen = source->selectedIndex();
    // The size question is left out where it has no meaning: for the terminal box, whose options
    // name boxes, and for sources without size options. It relies on storeRow having just updated
    // the options.
    if (chosen < 0 || isTerminalBox(sources[static_cast<unsigned>(chosen)]) || size->optionCount == 0)
        return;
    if (askYesNo(locale.get(cMESSAGE_USE_DOUBLE_SIZE), nullptr) == 1) {
        size->setIndex(1);
        storeRow(last);
    }
}

bool FormDisplayedTimers::buttonClicked(ButtonCode key, int)
{
    const int item = focusedItem();
    switch (key) {
    case KEY_1: {
        Model::startEditing();
        const int count = itemCount();
        model->finishEditing(false);
        if (item >= 0 && item < count - 1)
            moveItem(item, 1);
        return true;
    }
    case KEY_2:
        if (item > 0)
            moveItem(item, -1);
        return true;
    case KEY_3:
        addItem();
        return true;
    case KEY_4:
        if (item < 0)
            return true;
        Model::startEditing();
        model->deleteDisplayedItemByIndex(shownMode, item);
        model->finishEditing(true);
        // The same row number now shows the item that followed the deleted one.
        buildMenu(item + 1);
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

bool FormDisplayedTimers::timerCallback()
{
    // Does not insist on the bracket: if it is not granted, the mode read here is ignored and the
    // next timer call tries again.
    const bool taken = Model::startEditingIf();
    int active = model->actualFlightMode;
    if (active < 0 || active >= model->flightModeCount)
        active = 0;
    if (taken)
        model->finishEditing(false);
    if (!taken || active == shownMode)
        return false;
    shownMode = active;
    buildMenu(rootFrame->getFocusIndex());
    return true;
}

void FormDisplayedTimers::printForm(DisplayAdapter* view)
{
    const bool taken = Model::startEditingIf();
    // Without the bracket this pass draws no group lines.
    if (!taken)
        return;
    const Vector<TimerTelemList>& items = model->flightModes[shownMode].displayedItems;
    short rows[cMAX_DISPLAYED_TIMERS];
    const int lines = separatorRows(items.begin(), static_cast<int>(items.count()), rows);
    model->finishEditing(false);
    setColor(view, CR_DARK);
    for (int k = 0; k < lines; ++k) {
        // Rows are 22 high and the header is row 0, so row 7 begins at 154, where the line falls
        // between items six and seven.
        const int y = cROW_HEIGHT * rows[k];
        view->line(5, y, view->getWidth() - 5, y);
    }
}

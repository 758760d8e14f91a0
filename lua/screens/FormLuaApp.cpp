/*
 * Runs a screen whose widgets, key handling and painting come from callbacks of a Lua application.
 * The init callback fills the frame through the add methods, which list each widget in items
 * beside its callback reference; keys pass from buttonClicked to handleKey, and timerCallback
 * delivers held events and turns errors into the console. While the state is lent or the step's
 * budget is spent, inits and keys wait in LuaHeldEvents and are replayed later. A change of
 * content is asked for through rebuildRequest, and buildMenu then clears everything and runs the
 * init callback again. References are valid only in the generation the screen was made in, so
 * after a change of state the screen closes without calling or releasing anything there.
 */
#include "lua/screens/FormLuaApp.h"

#include "base/FileHelpers.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "lua/screens/FormLuaDebug.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaLibs.h"
#include "lua/state/LuaHeldEvents.h"
#include "lua/state/LuaPaths.h"
#include "lua/screens/LuaWidgets.h"
#include "model/SwitchItem.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Bitmapbox.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/SoundFileChoice.h"
#include "ui/widgets/Textbox.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cFRAME_PADDING = 5;

// When low is above high, low wins, because the outer max is applied last.
int clampInt(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

Font_Enum fontOf(const LuaFormParams& params)
{
    return static_cast<Font_Enum>(static_cast<unsigned>(params.font));
}

// A check box: ENTER reports the state it shows; the state changes only through the application.
class LuaCheckbox : public Buttonbox
{
public:
    explicit LuaCheckbox(bool on) : Buttonbox(on ? &Images::ConfirmSmall : &Images::RejectSmall) {}

    bool buttonClicked(ButtonCode key, int) override
    {
        if (key != KEY_ENTER)
            return false;
        selected = false;
        WidgetPaint::notify(this);
        returnFocus();
        return WidgetPaint::consume();
    }
    // Does nothing, so the box keeps the picture chosen at construction.
    void check(FormComponent*) override {}
};

} // namespace

FormLuaApp::FormLuaApp(unsigned app, unsigned char form, const String& title, unsigned value)
    : appId(app), formIndex(form), param(value), keyPrevented(false), closeRequest(false), rebuildRequest(0),
      openColumns(0), currentRow(nullptr), items(kMaxItems), audioFiles(nullptr), audioPrepared(false),
      generation(Lua::getGeneration()), pendingError(0), previousForm(nullptr)
{
    construct(title.c_str());
}

// Takes a null title as well, which gives a screen without one.
FormLuaApp::FormLuaApp(unsigned app, unsigned char form, String* title, unsigned value)
    : appId(app), formIndex(form), param(value), keyPrevented(false), closeRequest(false), rebuildRequest(0),
      openColumns(0), currentRow(nullptr), items(kMaxItems), audioFiles(nullptr), audioPrepared(false),
      generation(Lua::getGeneration()), pendingError(0), previousForm(nullptr)
{
    construct(title ? title->c_str() : "");
}

// The init callback comes last because it may add widgets at once, and these need the frame to be
// in place.
void FormLuaApp::construct(const char* title)
{
    titleText.assign(title);
    if (!titleText.isEmpty())
        setTitle(&titleText);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), cFRAME_PADDING, true, true));
    init();
}

FormLuaApp::~FormLuaApp()
{
    // Drops what is still held for this screen. The application hears of the close only if its
    // init ran, and only while the state is the one the screen was made in.
    const bool initRan = LuaHeldEvents::forget(this);
    if (sameState() && initRan)
        LuaHeldEvents::closeForm(appId, formIndex);
    // Only the bound screen hands the binding back, and a previous screen that is itself closing
    // does not get it.
    if (Lua::formPtr == this) {
        Lua::disableForm();
        if (sameState() && previousForm && !previousForm->closeRequest)
            Lua::enableForm(previousForm);
    }
    releaseItems();
    delete audioFiles;
    // The base class points at titleText, which is destroyed before the base destructor runs, so
    // the pointer is cleared here.
    title = nullptr;
}

// Both tests are needed: a state that was closed and started again is active, but its generation
// differs, and old references would name other values in it.
bool FormLuaApp::sameState() const
{
    return Lua::isActive() && generation == Lua::getGeneration();
}

bool FormLuaApp::mustClose()
{
    if (closeRequest || !sameState())
        return true;
    // Starts at -1, so a lookup that sets no position counts as gone.
    int position = -1;
    return !Lua::getForm(appId, formIndex, &position) || position < 0;
}

bool FormLuaApp::closeIfGone()
{
    if (!mustClose())
        return false;
    // From now on mustClose answers from this flag alone, without looking at the state again.
    closeRequest = true;
    removeForm();
    return true;
}

void FormLuaApp::init()
{
    setButtonText(4, locale.get(cMESSAGE_OK));
    getComponent()->clearComponents();
    // During construction the screen may not be on the stack yet, so only the flag is set; the
    // next key, paint or timer check removes the screen.
    if (mustClose()) {
        closeRequest = true;
        return;
    }
    Lua::enableForm(this);
    if (LuaHeldEvents::mustHold(this))
        LuaHeldEvents::holdInit(this, 1);
    else
        runInit(1, false);
}

// With nothing held, the slower interval still brings the checks for pending errors and for a
// failed application.
int FormLuaApp::getTimeout()
{
    return LuaHeldEvents::holds(this) ? 20 : 400;
}

void FormLuaApp::runInit(int subForm, bool replayed)
{
    // Cleared before the call, so that a skip left by an earlier call is not taken for this one.
    LuaBudget::setCallSkipped(false);
    const int result = Lua::runInitForm(appId, formIndex, subForm, static_cast<int>(param));
    // Skipped for the step's budget: the screen is built at a later step, never without its init.
    if (lastCallSkipped()) {
        // Only a first run queues itself; a replayed init came from the held events and is not
        // added a second time here.
        if (!replayed)
            LuaHeldEvents::holdInit(this, subForm);
        return;
    }
    Frame* frame = getComponent();
    // A replayed init fills a screen that may already be showing, so the focus is set here unless
    // the callback did it: forward from entry 0 first, then backward if that finds nothing.
    if (replayed && frame->getFocusIndex() < 0 && frame->getComponentsCount() > 0 && !frame->setFocus(true, 0))
        frame->setFocusBack(true, 0);
    // The console opens from the periodic check: the screen may not be on the stack yet.
    if (result != 0)
        pendingError = result;
}

// Gives up the callback references but leaves the widgets alone, as the frame or a row owns them.
// buildMenu has already cleared the frame when it calls this, so the widget pointers in items must
// not be followed here.
void FormLuaApp::releaseItems()
{
    const bool live = sameState();
    for (LuaFormItem& item : items) {
        // A reference from an earlier generation is only forgotten: releasing its number in the
        // new state could free something that belongs to someone else.
        if (live)
            LuaHeldEvents::release(item.callbackRef);
        item.callbackRef = Lua::kNoRef;
    }
    items.clear();
}

void FormLuaApp::buildMenu()
{
    Frame* frame = getComponent();
    // Read before the frame is cleared, so the focus can return to the same position afterwards.
    const int focused = frame->getFocusIndex();
    frame->clearComponents();
    openColumns = 0;
    currentRow = nullptr;
    // Copied and cleared before the callback runs, so a rebuild that the callback itself asks for
    // stays recorded and is served at the next look.
    const uint8_t subForm = rebuildRequest;
    rebuildRequest = 0;
    releaseItems();
    // The soft keys go back to their defaults, none on the first four and OK on the fifth, so
    // those of the previous content do not linger.
    for (int i = 0; i < 4; ++i)
        Form::setButton(i, BUTTON_NONE, nullptr);
    setButtonText(4, locale.get(cMESSAGE_OK));
    if (audioFiles)
        audioFiles->prepare();
    audioPrepared = false;
    if (mustClose()) {
        closeRequest = true;
        return;
    }
    LuaBudget::setCallSkipped(false);
    const int result = Lua::runInitForm(appId, formIndex, subForm, static_cast<int>(param));
    // Skipped for the step's budget: rebuilt at the next look.
    if (lastCallSkipped())
        rebuildRequest = subForm;
    // Applies only if the callback set no focus. With entry 3 focused before, the search starts at
    // 3 and turns backward if nothing from there on takes the focus; with none focused, -1 becomes
    // 0.
    if (frame->getFocusIndex() < 0 && frame->getComponentsCount() > 0) {
        const int start = std::max(focused, 0);
        if (!frame->setFocus(true, start))
            frame->setFocusBack(true, start);
        frame->disableAnimating();
    }
    if (result != 0)
        pendingError = result;
}

void FormLuaApp::checkLuaFunction(int result)
{
    if (result == 0)
        return;
    // Unbound at once, before the console opens, instead of waiting for the destructor.
    if (Lua::formPtr == this)
        Lua::disableForm();
    // All outstanding work is dropped: a pendingError left set would open a second console, and
    // closeRequest keeps later keys, paints and timer checks from calling the application.
    keyPrevented = false;
    rebuildRequest = 0;
    pendingError = 0;
    closeRequest = true;
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(new FormLuaDebug(), true);
    removeForm();
}

bool FormLuaApp::buttonClicked(ButtonCode key, int)
{
    if (closeIfGone())
        return false;
    // The key waits for the state with the window's default actions held back: the application
    // sees it first, as always.
    if (LuaHeldEvents::mustHold(this)) {
        LuaHeldEvents::holdKey(this, static_cast<int>(key));
        FormComponent::preventDefault();
        return false;
    }
    if (closeIfGone())
        return false;
    return handleKey(key, false);
}

bool FormLuaApp::handleKey(ButtonCode key, bool replayed)
{
    // A rebuild still due comes first, so that the key acts on the content the application asked
    // for.
    if (rebuildRequest != 0)
        buildMenu();
    // Reset before the call, since a mark left from earlier would swallow this key's default
    // action.
    keyPrevented = false;
    LuaBudget::setCallSkipped(false);
    const int result = Lua::runKeypressed(appId, formIndex, static_cast<int>(key));
    // Skipped for the step's budget: the key waits for a later step, its default action with it
    // (a replayed one goes back to the front of the held events).
    if (lastCallSkipped()) {
        if (!replayed) {
            LuaHeldEvents::holdKey(this, static_cast<int>(key));
            FormComponent::preventDefault();
        }
        return false;
    }
    if (result != 0) {
        checkLuaFunction(result);
        return false;
    }
    // The callback may have ended the application or asked for the close, and then no default
    // action may follow.
    if (closeIfGone())
        return false;
    // A rebuild asked for by the callback is done right away, before the default action.
    if (rebuildRequest != 0)
        buildMenu();
    // A replayed key had the window's default actions held back when it was queued, so only a
    // direct one needs it here. Either way the screen's own defaults below are skipped.
    if (keyPrevented) {
        if (!replayed)
            FormComponent::preventDefault();
        keyPrevented = false;
        return false;
    }
    switch (key) {
    case KEY_5:
    case KEY_ESC:
    case KEY_POWER:
        // Keys held behind a replayed close were meant for the screen below.
        if (replayed)
            closeRequest = true;
        removeForm();
        return true;
    // The console opens on top and this screen stays; the window's own action for the key is held
    // back.
    case KEY_MENU:
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormLuaDebug(), true);
        if (!replayed)
            FormComponent::preventDefault();
        return false;
    // For other keys false leaves the default to the window; after a replay nothing more happens,
    // as that default was already prevented.
    default:
        return false;
    }
}

void FormLuaApp::printForm(DisplayAdapter* view)
{
    if (closeIfGone())
        return;
    // A rebuild waits for the state: the last picture stays meanwhile.
    if (rebuildRequest != 0 && LuaGate::mayUse(LuaGate::WhileLent::Hold))
        buildMenu();
    // The view may come inset by the frame's padding: the application gets the whole client area.
    DisplayAdapter area(view->getParent() ? view->getParent() : view);
    area.setDimensions(0, 0, width, height);
    const int result = Lua::runPrintForm(appId, formIndex, &area);
    // The first error is kept: one left by the rebuild above is not replaced by a failure of the
    // print callback.
    if (result != 0 && pendingError == 0)
        pendingError = result;
}

bool FormLuaApp::timerCallback()
{
    if (closeIfGone())
        return false;
    // Delivery can run a held init or key, which may close the screen or fail, so the close check
    // is repeated before the error checks.
    const bool delivered = LuaHeldEvents::deliver(this);
    if (closeIfGone())
        return false;
    if (pendingError != 0) {
        checkLuaFunction(pendingError);
        return true;
    }
    // Catches a failure recorded for the application itself, even when no call made by this screen
    // returned an error.
    const Lua::AppData* record = Lua::getAppById(appId);
    if (record && record->status != 0) {
        checkLuaFunction(record->status);
        return true;
    }
    return delivered;
}

void FormLuaApp::setTitleText(const char* text)
{
    titleText.assign(text ? text : "");
    // An empty text removes the title instead of showing an empty one; the frame is then given its
    // size again, as a title may have come or gone.
    setTitle(titleText.isEmpty() ? nullptr : &titleText);
    getComponent()->setDimensions(static_cast<short>(width), static_cast<short>(height), cFRAME_PADDING);
}

int FormLuaApp::setButton(unsigned char key, const char* text, unsigned char state)
{
    if (key < 1 || key > 5)
        return 0;
    // Keys count from 1 and the arrays from 0: key 5 is entry 4, the one that holds OK by default.
    String& stored = buttonTexts[key - 1];
    if (stored.assign(text ? text : "") != 0)
        return 0;
    // A text beginning with a colon names a built-in picture. If there is none of that name, the
    // text itself is shown, colon included.
    const Image* picture = stored.at(0) == ':' ? getInternalImage(stored.c_str()) : nullptr;
    SoftKeyType type;
    // State 0 picks the alternative look, 1 the normal and 2 the active one. Another value, such
    // as 3, hides the key and still counts as success.
    switch (state) {
    case 0:
        type = picture ? BUTTON_ICON_ALT : BUTTON_TEXT_ALT;
        break;
    case 1:
        type = picture ? BUTTON_ICON : BUTTON_TEXT;
        break;
    case 2:
        type = picture ? BUTTON_ICON_ACTIVE : BUTTON_TEXT_ACTIVE;
        break;
    default:
        type = BUTTON_NONE;
        break;
    }
    if (type == BUTTON_NONE)
        Form::setButton(key - 1, BUTTON_NONE, nullptr);
    else if (picture)
        Form::setButton(key - 1, type, picture);
    else
        Form::setButton(key - 1, type, &stored);
    return 1;
}

bool FormLuaApp::getButton(unsigned char key, const char** text, unsigned char* state)
{
    if (key < 1 || key > 5)
        return false;
    // setButton stores no state, so it is derived back from the soft key's type: BUTTON_TEXT_ALT
    // gives 0. When the answer is false, neither output has been written.
    switch (buttons[key - 1].type) {
    case BUTTON_TEXT:
        *state = 1;
        break;
    case BUTTON_TEXT_ALT:
        *state = 0;
        break;
    case BUTTON_TEXT_ACTIVE:
        *state = 2;
        break;
    default:
        return false;
    }
    *text = buttonTexts[key - 1].c_str();
    return true;
}

// The pointer leads into items, so it must not be kept across a rebuild, which clears the list.
LuaFormItem* FormLuaApp::getItem(int index)
{
    if (index < 0 || index >= static_cast<int>(items.count()))
        return nullptr;
    return &items[static_cast<unsigned>(index)];
}

int FormLuaApp::addRow(int columns)
{
    if (items.count() >= static_cast<unsigned>(kMaxItems))
        return -1;
    // A request for 12 columns gives a row of 8, and 0 gives a row of 1.
    const int shares = clampInt(columns, 1, 8);
    BigRow* row = new BigRow(static_cast<short>(shares));
    LuaFormItem item{LUA_ITEM_ROW, row, Lua::kNoRef};
    if (getComponent()->addComponent(row) != 0 || items.append(item) != 0) {
        delete row;
        return -1;
    }
    // The next widgets go into this row until its columns are used up. A row that still had free
    // columns is no longer filled once a new one starts.
    currentRow = row;
    openColumns = static_cast<uint8_t>(shares);
    return static_cast<int>(items.count()) - 1;
}

// Takes over both the widget and the callback reference: on failure they are deleted and released
// here, so callers must not use or free them after a result of -1.
int FormLuaApp::addComponent(FormComponent* widget, uint8_t kind, int callbackRef, const LuaFormParams& params)
{
    if (items.count() >= static_cast<unsigned>(kMaxItems)) {
        delete widget;
        LuaHeldEvents::release(callbackRef);
        return -1;
    }
    // Removes the LUA_ITEM_WIDE bit: a 32-bit number box of kind 0x85 is compared as 5,
    // LUA_ITEM_INTBOX.
    const uint8_t base = static_cast<uint8_t>(kind & 0x7F);
    if (base != LUA_ITEM_SPACER)
        widget->setVisible(params.visible);
    if (widget->isFocusable() && !params.enabled)
        widget->disableFocus(true);
    int placed;
    // After addRow(2) the next two widgets go into the row; the second brings openColumns to 0 and
    // ends it, so a third goes straight into the frame. A spacer brings its own width as the
    // column width, other kinds use the one from params.
    if (openColumns > 0 && currentRow) {
        const short column = base == LUA_ITEM_SPACER ? widget->width : static_cast<short>(params.width);
        placed = currentRow->addComponent(widget, column);
        // A column is used up only when the row accepted the widget.
        if (placed == 0 && --openColumns == 0)
            currentRow = nullptr;
    } else {
        placed = getComponent()->addComponent(widget);
    }
    LuaFormItem item{kind, widget, callbackRef};
    if (placed != 0 || items.append(item) != 0) {
        delete widget;
        LuaHeldEvents::release(callbackRef);
        return -1;
    }
    const int index = static_cast<int>(items.count()) - 1;
    // The item's index travels as the pointer value itself, 7 for item 7, so the widget holds no
    // address into items. It is set last, when the index is final.
    if (callbackRef != Lua::kNoRef)
        widget->setCallback(Lua::formItemChanged, reinterpret_cast<void*>(static_cast<intptr_t>(index)));
    return index;
}

int FormLuaApp::addSpacer(int w, int h)
{
    LuaFormParams none;
    return addComponent(new Spacer(static_cast<short>(w), static_cast<short>(h)), LUA_ITEM_SPACER, Lua::kNoRef, none);
}

int FormLuaApp::addLabel(const LuaFormParams& params)
{
    Label* label = new Label(params.label ? params.label : "", params.alignRight, static_cast<short>(params.padding),
                             fontOf(params));
    return addComponent(label, LUA_ITEM_LABEL, Lua::kNoRef, params);
}

int FormLuaApp::addLink(int callbackRef, const LuaFormParams& params)
{
    LinkSmall* link = new LinkSmall(params.label ? params.label : "", static_cast<short>(params.width),
                                    params.alignRight, static_cast<short>(params.padding), fontOf(params));
    return addComponent(link, LUA_ITEM_LINK, callbackRef, params);
}

int FormLuaApp::addCheckbox(bool value, int callbackRef, const LuaFormParams& params)
{
    Buttonbox* box = new LuaCheckbox(value);
    box->font = fontOf(params);
    return addComponent(box, LUA_ITEM_CHECKBOX, callbackRef, params);
}

int FormLuaApp::addIntbox(int value, int min, int max, int defaultValue, int decimals, int step, int callbackRef,
                          const LuaFormParams& params)
{
    // Limits the decimals to 0 through 6, so a request for 9 gives 6.
    const int places = clampInt(decimals, 0, 6) & 0x0F;
    const int stepValue = clampInt(step, -32768, 32767);
    const Font_Enum font = fontOf(params);
    // The range picks the widget: -100 to 100 uses the 16-bit Intbox, while 0 to 40000 needs
    // Intbox32. The latter is marked LUA_ITEM_WIDE, because code that casts the widget back must
    // know which of the two classes it has.
    if (min >= -32768 && max <= 32767) {
        // A minimum above the maximum is brought down to it: 10 and 5 give the range 5 to 5, and
        // the default and the value are then clamped to 5.
        min = std::min(min, max);
        defaultValue = clampInt(defaultValue, min, max);
        value = clampInt(value, min, max);
        Intbox* box = new Intbox(static_cast<short>(min), static_cast<short>(max), static_cast<short>(defaultValue),
                                 static_cast<short>(stepValue), 0, nullptr, font);
        // The saved value starts equal to the shown one, so the box does not begin with a
        // difference between them.
        box->value = box->savedValue = static_cast<short>(value);
        box->decimals = static_cast<int8_t>(places);
        if (params.label)
            box->setToAppend(params.label);
        return addComponent(box, LUA_ITEM_INTBOX, callbackRef, params);
    }
    Intbox32* box = new Intbox32(min, max, defaultValue, stepValue, 0, nullptr, font);
    box->value = box->savedValue = value;
    box->decimals = static_cast<int8_t>(places);
    if (params.label)
        box->setToAppend(params.label);
    return addComponent(box, LUA_ITEM_INTBOX | LUA_ITEM_WIDE, callbackRef, params);
}

int FormLuaApp::addSelectbox(int listRef, int index, bool listScreen, int callbackRef, const LuaFormParams& params)
{
    // Checked before the box exists, because addComponent knows only callbackRef; the list
    // reference is released here, and after construction it is with the box.
    if (items.count() >= static_cast<unsigned>(kMaxItems)) {
        LuaHeldEvents::release(listRef);
        LuaHeldEvents::release(callbackRef);
        return -1;
    }
    Lua::LuaSelectbox* box = new Lua::LuaSelectbox(listRef, static_cast<short>(clampInt(index, -32768, 32767)),
                                                   fontOf(params));
    box->listScreen = listScreen ? 1 : 0;
    // Alignment is set only when the application gave one; otherwise the box keeps its own
    // default.
    if (params.hasAlignRight)
        box->setAlignment(params.alignRight);
    return addComponent(box, LUA_ITEM_SELECTBOX, callbackRef, params);
}

int FormLuaApp::addTextbox(const char* text, int maxLength, int callbackRef, const LuaFormParams& params)
{
    // The length is kept between 1 and 63: 100 becomes 63 and 0 becomes 1.
    Textbox* box = new Textbox(static_cast<short>(clampInt(maxLength, 1, 63)), fontOf(params));
    box->text.assign(text ? text : "");
    return addComponent(box, LUA_ITEM_TEXTBOX, callbackRef, params);
}

void FormLuaApp::selectAudioFile(FileSelectbox* box, const char* name)
{
    if (!audioFiles)
        return;
    // keep adds the name only when it is missing, so a changed count tells that an entry was
    // inserted and the other boxes need correcting.
    const int before = audioFiles->count();
    audioFiles->keep(name);
    if (audioFiles->count() != before) {
        // The new name moved the entries after it down by one: the other boxes follow theirs.
        const int at = audioFiles->find(name);
        for (LuaFormItem& item : items) {
            if (item.baseKind() != LUA_ITEM_AUDIOBOX || item.widget == box)
                continue;
            FileSelectbox* other = static_cast<FileSelectbox*>(item.widget);
            // Each box points into the shared list, whose storage may have moved when it grew, so
            // pointer and count are renewed even for boxes whose index stays.
            other->files = audioFiles->texts.begin();
            other->fileCount = static_cast<uint16_t>(audioFiles->count());
            // With the new name at position 2, a box on entry 1 stays there and one on entry 2
            // moves to 3, so both still show the same file.
            other->setIndex(other->index >= at ? other->index + 1 : other->index);
        }
    }
    // Done even when nothing was inserted, since the list may have changed after this box was
    // made.
    box->files = audioFiles->texts.begin();
    box->fileCount = static_cast<uint16_t>(audioFiles->count());
    audioFiles->select(box, name);
}

int FormLuaApp::addAudiobox(const char* fileName, int callbackRef, const LuaFormParams& params)
{
    if (items.count() >= static_cast<unsigned>(kMaxItems)) {
        LuaHeldEvents::release(callbackRef);
        return -1;
    }
    if (!audioFiles)
        audioFiles = new SoundFileChoice();
    // Prepared once for each build: boxes added earlier point into the list, so later ones share
    // it instead of preparing it again.
    if (!audioPrepared) {
        audioFiles->prepare();
        audioPrepared = true;
    }
    FileSelectbox* box = audioFiles->newBox("", fontOf(params));
    const int index = addComponent(box, LUA_ITEM_AUDIOBOX, callbackRef, params);
    // The name is chosen only after the box was accepted, because a failed add has already deleted
    // it.
    if (index >= 0)
        selectAudioFile(box, fileName);
    return index;
}

int FormLuaApp::addInputbox(const SwitchItem* item, bool proportional, int callbackRef, const LuaFormParams& params)
{
    // Works on a copy, so the flag changes below do not reach the caller's item; without an item
    // the box starts from an empty one.
    SwitchItem copy(proportional, false);
    if (item) {
        copy = *item;
        // Asking for proportional only permits it and leaves the item's current mode. Refusing
        // clears both flags, so an item that was proportional loses that mode here.
        if (proportional)
            copy.flags |= SwitchItem::FLAG_PROPORTIONAL_ALLOWED;
        else
            copy.flags &= static_cast<unsigned char>(~(SwitchItem::FLAG_PROPORTIONAL_ALLOWED | SwitchItem::FLAG_PROPORTIONAL));
    }
    Inputbox* box = new Inputbox(&copy, fontOf(params));
    return addComponent(box, LUA_ITEM_INPUTBOX, callbackRef, params);
}

int FormLuaApp::addIcon(const char* name, const LuaFormParams& params)
{
    // Files are read only inside the data folder: a refused name shows no picture. Its links are
    // resolved where the picture is loaded, off the step (a share that hangs holds no step).
    String path;
    // A name with a leading colon is a built-in picture and is passed on unchanged. Other names
    // are joined to the current folder, and a refused one becomes a lone colon.
    if (name && name[0] == ':')
        path.assign(name);
    else if (!name || LuaPaths::namesNoFile(name) || joinPath(".", name, &path) != 0)
        path.assign(":");
    Bitmapbox* box = new Bitmapbox(path, true, fontOf(params));
    // True only for a file name; built-in pictures and refused names both begin with a colon and
    // are not treated as paths of the application.
    box->applicationPath = path.at(0) != ':';
    box->application = appId;
    box->instance = Lua::instanceOf(appId);
    // A size is imposed only when a height other than 0 was given; otherwise the box keeps the
    // dimensions it was constructed with.
    if (params.hasHeight && params.height != 0)
        box->setDimensions(static_cast<short>(params.width), static_cast<short>(params.height),
                           static_cast<short>(params.padding));
    return addComponent(box, LUA_ITEM_ICON, Lua::kNoRef, params);
}

/*
 * Edits the snap-roll record of the shown flight mode through a grid of number and switch boxes,
 * one column per direction. Data makes a round trip: setValues copies the record into the widgets,
 * and a change in a widget makes shownSnapRoll rebuild a whole record, which selectedIndexChanged
 * hands to the scope to write. scope.loading is the shared guard that keeps the first half of that
 * trip from setting off the second. The record is read and stored between startEditing and
 * finishEditing, with true passed only after a store.
 */
#include "screens/tuning/FormSnapRoll.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/system/FormReceiverOutput.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_SECONDS = 27;
constexpr int cMESSAGE_MODE = 38;
constexpr int cMESSAGE_AILERONS = 107;
constexpr int cMESSAGE_ELEVATOR = 108;
constexpr int cMESSAGE_RUDDER = 109;
constexpr int cMESSAGE_DELAY = 139;
constexpr int cMESSAGE_SWITCH = 140;
constexpr int cMESSAGE_TITLE = 505;
constexpr int cMESSAGE_MASTER = 506;
constexpr int cMESSAGE_SINGLE = 507;
constexpr int cHELP_PAGE = 67;
constexpr int cTHROW_MAX = 125;
constexpr int cDELAY_MAX = 100;
constexpr short cCOLUMN = 53;
constexpr int cICON_Y = 35;
// Indexed by direction like the widget arrays, so each icon heads the column of its own direction.
constexpr int cICON_X[FormSnapRoll::cDIRECTIONS] = {123, 176, 229, 278};

Intbox* valueBox(short min, short max, short value, String* unit)
{
    auto* box = new Intbox(min, max, value, 1, 4, unit, FONT_NORMAL);
    box->hideIcon = 1;
    return box;
}

// The label of the model's function of a code, else a built-in text.
String functionLabel(Model* model, short code, int message)
{
    // A null result selects the locale text, so a row still has a name when the model has no such
    // function.
    ModelFunction* function = model->getFunctionById(code, nullptr);
    return function ? function->label : *locale.get(message);
}

} // namespace

// Builds the widgets before acting on whether the model qualifies, so the pointers set to null
// here are filled even on a form that removes itself at once. Only a qualifying model gets as far
// as setValues.
FormSnapRoll::FormSnapRoll()
    : model(&config.model), scope(this, &config.model), modeNames{locale.get(cMESSAGE_MASTER), locale.get(cMESSAGE_SINGLE)},
      modeBox(nullptr), masterLabel(nullptr), masterSwitch(nullptr), scopeIcon(nullptr), aileron(), elevator(),
      rudder(), delayUp(), delayDown(), switches()
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(0, &Images::Dec);
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    Model::startEditing();
    // An aero model with tail type 0, 2 or 3 qualifies. The answer is taken inside the editing
    // bracket and acted on after the menu is built.
    const bool serves =
        model->modelType == MODEL_AERO && (model->tailType == 0 || model->tailType == 2 || model->tailType == 3);
    model->finishEditing(false);
    // Callbacks are installed while later widgets are still null; with loading set,
    // selectedIndexChanged returns before it reads any of them.
    scope.loading = true;
    buildMenu();
    scope.loading = false;
    if (!serves) {
        removeForm();
        return;
    }
    setValues();
}

Form* FormSnapRoll::instance(void*)
{
    return new FormSnapRoll();
}

// Adds the rows from top to bottom: mode and master switch, three throw rows, direction switches,
// two delay rows. The numbers come from a default SnapRoll and stand only until setValues replaces
// them.
void FormSnapRoll::buildMenu()
{
    const SnapRoll defaults;

    auto* head = new BigRow(5);
    head->addComponent(new Label(*locale.get(cMESSAGE_MODE), FONT_BOLD), 60);
    modeBox = new Selectbox(modeNames, 2, FONT_NORMAL, false);
    modeBox->setCallback(selectedIndexChanged, this);
    head->addComponent(modeBox, 85);
    masterLabel = new Label(*locale.get(cMESSAGE_SWITCH), true, 0, FONT_NORMAL);
    head->addComponent(masterLabel, 60);
    // Created without a SwitchItem; setValues and shownSnapRoll reach the choice through
    // selectedSwitch().
    masterSwitch = new Inputbox(nullptr, FONT_NORMAL);
    masterSwitch->setCallback(selectedIndexChanged, this);
    head->addComponent(masterSwitch, 60);
    scopeIcon = new Buttonbox(&Images::Global);
    scopeIcon->setCallback(globalLocalChanged, this);
    head->addComponent(scopeIcon, 40);
    rootFrame->addComponent(head);
    rootFrame->addComponent(new Spacer(-1, 25));

    Model::startEditing();
    const String names[3] = {functionLabel(model, FUNC_AILERON, cMESSAGE_AILERONS),
                             functionLabel(model, FUNC_ELEVATOR, cMESSAGE_ELEVATOR),
                             functionLabel(model, FUNC_RUDDER, cMESSAGE_RUDDER)};
    model->finishEditing(false);
    // Pointers to the member arrays let one loop fill three rows: r = 1, d = 2 creates elevator[2]
    // from defaults.elevator[2]. The order has to match names and throwDefaults.
    Intbox** throws[3] = {aileron, elevator, rudder};
    const signed char* throwDefaults[3] = {defaults.aileron, defaults.elevator, defaults.rudder};
    for (int r = 0; r < 3; ++r) {
        auto* row = new BigRow(5);
        row->addComponent(new Label(names[r], FONT_NORMAL), 100);
        for (int d = 0; d < cDIRECTIONS; ++d) {
            throws[r][d] = valueBox(-cTHROW_MAX, cTHROW_MAX, throwDefaults[r][d], locale.get(cMESSAGE_PERCENT));
            throws[r][d]->setCallback(selectedIndexChanged, this);
            row->addComponent(throws[r][d], cCOLUMN);
        }
        rootFrame->addComponent(row);
    }

    auto* switchRow = new BigRow(5);
    switchRow->addComponent(new Label(*locale.get(cMESSAGE_SWITCH), FONT_NORMAL), 100);
    for (int d = 0; d < cDIRECTIONS; ++d) {
        switches[d] = new Inputbox(nullptr, FONT_NORMAL);
        switches[d]->setDimensions(cCOLUMN, 18, 2);
        switches[d]->setCallback(selectedIndexChanged, this);
        switchRow->addComponent(switches[d], cCOLUMN);
    }
    rootFrame->addComponent(switchRow);

    Intbox** delays[2] = {delayUp, delayDown};
    const unsigned char* delayDefaults[2] = {defaults.delayUp, defaults.delayDown};
    for (int r = 0; r < 2; ++r) {
        auto* row = new BigRow(6);
        row->addComponent(new Label(*locale.get(cMESSAGE_DELAY), FONT_NORMAL), 80);
        // Both delay rows carry the same label, so the icon tells delayUp (r = 0) from delayDown.
        // It is only a picture and therefore takes no focus.
        auto* icon = new Buttonbox(r == 0 ? &Images::Inc : &Images::Dec);
        icon->disableFocus(true);
        row->addComponent(icon, 20);
        for (int d = 0; d < cDIRECTIONS; ++d) {
            delays[r][d] = valueBox(0, cDELAY_MAX, delayDefaults[r][d], locale.get(cMESSAGE_SECONDS));
            delays[r][d]->decimals = 1;
            delays[r][d]->setCallback(selectedIndexChanged, this);
            row->addComponent(delays[r][d], cCOLUMN);
        }
        rootFrame->addComponent(row);
    }
}

bool FormSnapRoll::global() const
{
    return (model->optionFlags & Model::OPTION_GLOBAL_SNAP_ROLL) != 0;
}

// The master switch belongs to master mode. In single mode it is hidden, and its focus is disabled
// as well so that the user cannot land on an invisible box.
void FormSnapRoll::showMaster(bool master)
{
    masterLabel->setVisible(master);
    masterSwitch->setVisible(master);
    masterSwitch->disableFocus(!master);
}

// Copies the shown mode's record into the widgets. Without a shown mode they keep their contents,
// and only the scope icon is refreshed.
void FormSnapRoll::setValues()
{
    // The earlier value is put back at the end instead of false, so a caller that has already set
    // loading keeps its guard.
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    if (FlightMode* mode = scope.shownMode()) {
        const SnapRoll& snap = mode->snapRoll;
        // FLAG_MODE set means single, which is index 1 in modeNames; shownSnapRoll applies the
        // same mapping in reverse.
        const bool single = (snap.flags & SnapRoll::FLAG_MODE) != 0;
        *masterSwitch->selectedSwitch() = snap.masterSwitch;
        showMaster(!single);
        modeBox->setIndex(single ? 1 : 0);
        for (int d = 0; d < cDIRECTIONS; ++d) {
            aileron[d]->setValue(snap.aileron[d], true);
            elevator[d]->setValue(snap.elevator[d], true);
            rudder[d]->setValue(snap.rudder[d], true);
            delayUp[d]->setValue(snap.delayUp[d], true);
            delayDown[d]->setValue(snap.delayDown[d], true);
            *switches[d]->selectedSwitch() = snap.directionSwitches[d];
        }
    }
    FlightModeScope::show(scopeIcon, global());
    model->finishEditing(false);
    scope.loading = was;
}

// The inverse of setValues. It reads every widget, so buildMenu must have created them all. The
// narrowing casts keep the values because the boxes limit them: throws of -125 to 125 fit a signed
// char, delays of 0 to 100 an unsigned char.
SnapRoll FormSnapRoll::shownSnapRoll()
{
    SnapRoll snap;
    snap.flags = static_cast<unsigned char>(modeBox->selectedIndex() == 1 ? SnapRoll::FLAG_MODE : 0);
    snap.masterSwitch = *masterSwitch->selectedSwitch();
    for (int d = 0; d < cDIRECTIONS; ++d) {
        snap.aileron[d] = static_cast<signed char>(aileron[d]->value);
        snap.elevator[d] = static_cast<signed char>(elevator[d]->value);
        snap.rudder[d] = static_cast<signed char>(rudder[d]->value);
        snap.delayUp[d] = static_cast<unsigned char>(delayUp[d]->value);
        snap.delayDown[d] = static_cast<unsigned char>(delayDown[d]->value);
        snap.directionSwitches[d] = *switches[d]->selectedSwitch();
    }
    return snap;
}

// Bit 0 picks down over up and bit 1 picks left over right. The mask keeps any int inside the
// table: 6 & 3 = 2 gives TopLeft.
const Image* FormSnapRoll::directionImage(int direction)
{
    static const Image* const images[cDIRECTIONS] = {&Images::TopRight, &Images::DownRight, &Images::TopLeft,
                                                     &Images::DownLeft};
    return images[direction & 3];
}

// Hands setValues to the scope as its reload step, then shows the live state on button 0: the icon
// of the direction while snapRollWork is nonzero, Dec otherwise.
bool FormSnapRoll::timerCallback()
{
    scope.followAndReload([this] { setValues(); });
    Model::startEditing();
    const bool running = model->snapRollWork != 0;
    const int direction = model->snapRollState & 3;
    model->finishEditing(false);
    setButtonIcon(0, running ? directionImage(direction) : &Images::Dec);
    return true;
}

void FormSnapRoll::printForm(DisplayAdapter* view)
{
    setColor(view, CR_TEXT);
    for (int d = 0; d < cDIRECTIONS; ++d)
        view->bitmap(*directionImage(d), cICON_X[d], cICON_Y, FONT_NORMAL);
    view->line(0, 28, view->getWidth(), 28);
}

// Keys count from 1 and button slots from 0: KEY_2 answers to the ServoDisplay icon in slot 1,
// KEY_5 to the OK text in slot 4.
bool FormSnapRoll::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_2:
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormReceiverOutput(), true);
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

// Shared by the mode box, the switches and the number boxes. The sender does not matter, because
// the whole record is rebuilt. The master switch is shown or hidden here too, since an edit does
// not pass through setValues.
void FormSnapRoll::selectedIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormSnapRoll*>(context);
    // A negative index means that there is no shown mode to write to.
    if (self->scope.loading || self->scope.shownIndex() < 0)
        return;
    const SnapRoll snap = self->shownSnapRoll();
    self->showMaster((snap.flags & SnapRoll::FLAG_MODE) == 0);
    Model::startEditing();
    self->scope.write(self->global(), [&snap](FlightMode& mode) { mode.snapRoll = snap; });
    self->model->finishEditing(true);
}

void FormSnapRoll::globalLocalChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormSnapRoll*>(context);
    // The copy step takes the record as a whole, so a change of scope cannot leave throws from one
    // mode beside delays from another.
    self->scope.toggle(static_cast<Buttonbox*>(sender), &self->model->optionFlags, Model::OPTION_GLOBAL_SNAP_ROLL,
                       [](FlightMode& from, FlightMode& to) { to.snapRoll = from.snapRoll; });
}

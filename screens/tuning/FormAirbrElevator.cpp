/*
 * Edits the elevator servo travels and the elevator curve of one flight mode and previews both
 * live. The constructor builds the widgets, setValues fills them from the shown mode, and the
 * static callbacks write a user's change back through scope.write. timerCallback computes the
 * brackets and the moving curve point from the mode that getActualFlightMode returns, which is
 * looked up separately from the shown one. Flight mode data is used between startEditing or
 * startEdit and finishEditing, which gets true after a write and false after a mere read.
 */
#include "screens/tuning/FormAirbrElevator.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/tuning/AirbrakeCommon.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Curvebox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace AirbrakeCommon;

namespace {

constexpr int cMESSAGE_CURVE_TYPE = 153;
constexpr int cMESSAGE_TITLE = 467;
constexpr int cMESSAGE_SMOOTH = 691;
// The order must agree with curveToIndex and indexToCurve, because the list position is converted
// to and from a curve type by those two functions alone.
constexpr int cTYPE_MESSAGES[FormAirbrElevator::cTYPES] = {154, 301, 161, 162, 163, 164};
constexpr int cSIDE_WIDTH = 133;
// Placeholder until the first timerCallback has computed a preview.
constexpr const char* cEMPTY_BRACKET = "(    )";

const Image* tickImage(bool on)
{
    return on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

} // namespace

// Builds the whole form even if the model does not permit it, since the refusal comes last and
// removes the finished form. The pointers start as null and are filled in on the way down, so
// nothing may load values or run the timer before the last widget exists.
FormAirbrElevator::FormAirbrElevator(Model* m)
    : model(m), scope(this, m), elevators(0), foreignCurve(false), typeBox(nullptr), smoothTick(nullptr),
      editor(nullptr)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonText(4, locale.get(cMESSAGE_OK));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    frame->setLayout(LAYOUT_SIDE_COLUMN, cSIDE_WIDTH);
    setComponent(frame);

    Model::startEditing();
    const bool open = allowed(*model);
    // Limits the count to 0 ... 4, the size of boxes and brackets: a model reporting 6 elevator
    // servos gets 4 rows, one without any gets none.
    elevators = std::min<int>(std::max<int>(model->getServoCount(FUNC_ELEVATOR), 0), 4);
    model->finishEditing(false);

    for (int i = 0; i < elevators; ++i) {
        auto* row = new Row(3);
        // One digit is enough because i is at most 3, giving S1 ... S4.
        char name[3] = {'S', static_cast<char>('1' + i), 0};
        row->addComponent(new Label(name, FONT_BOLD), 25);
        boxes[i] = new Intbox(-cMIX_LIMIT, cMIX_LIMIT, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
        boxes[i]->hideIcon = 1;
        boxes[i]->setCallback(valueChanged, this);
        row->addComponent(boxes[i], 44);
        brackets[i] = new Label(cEMPTY_BRACKET, true, 0, FONT_MINI);
        row->addComponent(brackets[i], 55);
        rootFrame->addComponent(row);
    }
    rootFrame->addComponent(new Spacer(-1, 8));
    rootFrame->addComponent(new Label(*locale.get(cMESSAGE_CURVE_TYPE), FONT_BOLD));
    for (int k = 0; k < cTYPES; ++k)
        typeNames[k] = locale.get(cTYPE_MESSAGES[k]);
    typeBox = new Selectbox(typeNames, cTYPES, FONT_NORMAL, false);
    typeBox->setDimensions(-1, 18, 0);
    typeBox->setCallback(typeChanged, this);
    rootFrame->addComponent(typeBox);
    auto* smoothRow = new Row(2);
    smoothRow->addComponent(new Label(*locale.get(cMESSAGE_SMOOTH), FONT_NORMAL), 94);
    smoothTick = new Buttonbox(&Images::RejectSmall);
    smoothTick->setCallback(smoothClicked, this);
    smoothRow->addComponent(smoothTick, -1);
    rootFrame->addComponent(smoothRow);
    editor = new Curvebox(FONT_MINI);
    editor->setXLimits(0, 100);
    editor->setCallback(curveChanged, this);
    rootFrame->addComponent(editor);

    if (!open) {
        removeForm();
        return;
    }
    scope.follow();
    setValues();
    // Runs one tick by hand so that the brackets and the curve point are right from the start.
    timerCallback();
}

// Loads the shown mode into the widgets. The box passed as keep is left alone, which lets
// valueChanged refresh the other boxes without disturbing the one being edited. With no shown mode
// the widgets keep their contents.
void FormAirbrElevator::setValues(const FormComponent* keep)
{
    // The former state is put back at the end instead of plain false, so a call made while loading
    // is already set does not end that state early.
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    if (FlightMode* mode = scope.shownMode()) {
        for (int i = 0; i < elevators; ++i) {
            if (boxes[i] != keep)
                boxes[i]->setValue(mode->brakeMix[MIX_ELEVATOR + i], true);
        }
        BrakeCurve& curve = mode->brakeElevatorCurve;
        // A curve of this type is neither loaded into the editor nor open to editing: the three
        // curve widgets lose their focus here, and the callbacks refuse to store over it. The
        // servo boxes stay usable.
        foreignCurve = curve.type == cFOREIGN_CURVE;
        if (foreignCurve) {
            typeBox->show(-1);
        } else {
            const int place = curveToIndex(static_cast<CurveType>(curve.type));
            // A type without a place in the list selects the last entry, so both -1 and 6 become
            // 5.
            typeBox->setIndex(place < 0 || place >= cTYPES ? cTYPES - 1 : place);
            editor->setValues(static_cast<CurveType>(curve.type), curve.x, curve.y);
            editor->setSmooth(mode->brakeSmooth != 0);
            smoothTick->image = tickImage(mode->brakeSmooth != 0);
        }
        typeBox->disableFocus(foreignCurve);
        smoothTick->disableFocus(foreignCurve);
        editor->disableFocus(foreignCurve);
    }
    model->finishEditing(false);
    scope.loading = was;
    checkButtons();
}

// Chooses the soft keys from the editor's selection. It runs on each tick as well as after
// loading, which is how a changed selection reaches the key bar.
void FormAirbrElevator::checkButtons()
{
    const int point = editor->selected;
    if (point >= 0 && point < editor->pointCount) {
        // The first and last point get the alternative icon for left and right; with 5 points
        // these are 0 and 4.
        const bool end = point == 0 || point == editor->pointCount - 1;
        setButtonIcon(0, &Images::ButtonLeft, end ? BUTTON_ICON_ALT : BUTTON_ICON);
        setButtonIcon(1, &Images::ButtonRight, end ? BUTTON_ICON_ALT : BUTTON_ICON);
        setButtonIcon(2, &Images::ButtonDown);
        setButtonIcon(3, &Images::ButtonUp);
        return;
    }
    FlightModeScope::showSymmetricKey(this, 0);
    setButtonIcon(1, &Images::ServoDisplay);
    showApplyKey(this, 2, model);
    // Clears the key that carries the up arrow while a point is selected.
    setButton(3, BUTTON_NONE, nullptr);
}

// Reloads if the followed mode calls for it, then refreshes the preview. The model values are
// copied to locals first, so the edit is closed before any widget is touched.
bool FormAirbrElevator::timerCallback()
{
    scope.followAndReload([this] { setValues(); });
    Model::startEditing();
    const int level = model->airbrakeWork[0];
    int adjust = 0;
    int y = 0;
    if (FlightMode* active = model->getActualFlightMode(false)) {
        // The level is scaled by 4000 for the curve and the result scaled back: a level of 2000
        // enters as 0.5, and a curve result of 0.25 gives y = 1000. Without an active mode y and
        // the adjustment stay 0.
        BrakeCurve& curve = active->brakeElevatorCurve;
        y = static_cast<int>(4000.0f * GetCurve(level / 4000.0f, curve.x, static_cast<CurveType>(curve.type), curve.y,
                                                 nullptr, false, active->brakeSmooth != 0));
        adjust = active->brakeAdjust[ADJUST_ELEVATOR];
    }
    const int adjustValue = adjustLevel(*model);
    model->finishEditing(false);
    editor->setPoint(static_cast<short>(level), static_cast<short>(y));
    char text[16];
    for (int i = 0; i < elevators; ++i) {
        bracket(text, sizeof text, boxes[i]->value, adjust, adjustValue, cMIX_LIMIT);
        // Sets the label only if its text differs, as this runs on every tick.
        if (!(brackets[i]->text == text))
            brackets[i]->setLabel(text);
    }
    checkButtons();
    return true;
}

void FormAirbrElevator::printForm(DisplayAdapter* view)
{
    view->bitmap(*FlightModeScope::picture(global(*model)), 137, 3, FONT_NORMAL);
}

bool FormAirbrElevator::buttonClicked(ButtonCode key, int)
{
    // With a point selected F1 ... F4 belong to the editor.
    const bool pointKeys = editor->selected >= 0;
    if (pointKeys && key >= KEY_1 && key <= KEY_4)
        return true;
    // Reached only without a selected point. The boxes are reloaded if apply reports success,
    // because the stored values then differ from those on screen.
    if (key == KEY_3) {
        if (apply(model, scope.shownIndex()))
            setValues();
        return true;
    }
    return sharedKey(this, key, true);
}

// Stores a travel change. With "Sym." on, the step made in the sender's box is added to every
// elevator entry; otherwise the boxes are stored as they stand.
void FormAirbrElevator::valueChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormAirbrElevator*>(context);
    FlightMode* shown = startEdit(self->scope);
    if (!shown)
        return;
    int change = 0;
    short values[4] = {};
    for (int i = 0; i < self->elevators; ++i) {
        values[i] = self->boxes[i]->value;
        // The step is measured against the stored value, so this must come before the write.
        // Stored 10 and -4 with the first box moved to 13 give a step of 3, and the symmetric
        // write then yields 13 and -1.
        if (sender == self->boxes[i])
            change = values[i] - shown->brakeMix[MIX_ELEVATOR + i];
    }
    const bool symmetric = SymmetricDisp_Get() != 0;
    const int count = self->elevators;
    self->scope.write(global(*self->model), [&](FlightMode& mode) {
        for (int i = 0; i < count; ++i) {
            short& entry = mode.brakeMix[MIX_ELEVATOR + i];
            // The step is added to the entry of the mode being written, so differences between
            // servos survive until one of them reaches the limit.
            entry = symmetric ? static_cast<short>(clamp(entry + change, cMIX_LIMIT)) : values[i];
        }
    });
    self->model->finishEditing(true);
    self->setValues(sender);
}

// Only changes the editor's type and stores nothing itself; storing a curve is the work of
// curveChanged. The loading test keeps setValues from triggering a type change when it sets the
// list index.
void FormAirbrElevator::typeChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormAirbrElevator*>(context);
    if (self->scope.loading || self->foreignCurve)
        return;
    const int place = self->typeBox->selectedIndex();
    if (place >= 0 && place < cTYPES)
        self->editor->setType(indexToCurve(static_cast<short>(place)), true);
}

void FormAirbrElevator::curveChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormAirbrElevator*>(context);
    FlightMode* shown = startEdit(self->scope);
    if (!shown)
        return;
    // startEdit has opened the model by now, so this exit has to close it too, with false because
    // nothing was changed.
    if (shown->brakeElevatorCurve.type == cFOREIGN_CURVE) {
        self->model->finishEditing(false);
        return;
    }
    // Starts from a copy of the stored curve, so whatever the editor does not deliver keeps its
    // stored value.
    BrakeCurve curve = shown->brakeElevatorCurve;
    CurveType type;
    self->editor->getValues(&type, curve.x, curve.y);
    curve.type = type;
    self->scope.write(global(*self->model), [&curve](FlightMode& mode) { mode.brakeElevatorCurve = curve; });
    self->model->finishEditing(true);
}

void FormAirbrElevator::smoothClicked(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormAirbrElevator*>(context);
    // takePress stands first so that it is called even when the foreign curve then blocks the
    // change.
    if (!FlightModeScope::takePress(static_cast<Buttonbox*>(sender)) || self->foreignCurve)
        return;
    FlightMode* shown = startEdit(self->scope);
    if (!shown)
        return;
    const unsigned char smooth = shown->brakeSmooth ? 0 : 1;
    self->scope.write(global(*self->model), [smooth](FlightMode& mode) { mode.brakeSmooth = smooth; });
    self->model->finishEditing(true);
    // Tick and editor are updated by hand because setValues is not called here.
    self->smoothTick->image = tickImage(smooth != 0);
    self->editor->setSmooth(smooth != 0);
}

/*
 * Edits the up and down travel of up to four aileron servos and an adjustment of them by a
 * control. setValues loads the shown flight mode into the boxes, and separate callbacks write back
 * the travels and the control with its amount. printForm draws beside the boxes the travel that
 * results from control and butterfly, worked out by bracketValues. The apply key makes the
 * control's present share permanent and zeroes the amount. Storage is global or per flight mode,
 * as the model's flag says.
 */
#include "screens/tuning/FormDifferential.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/system/FormReceiverOutput.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_MODE = 38;
constexpr int cMESSAGE_CONTROL = 133;
constexpr int cMESSAGE_TITLE = 367;
constexpr int cMESSAGE_UP = 368;
constexpr int cMESSAGE_DOWN = 369;
constexpr int cMESSAGE_APPLY = 443;
constexpr int cMESSAGE_ADJUST = 447;
constexpr int cHELP_PAGE = 5;
// Must stay within signed char, the type in which the travels are stored.
constexpr int cTRAVEL_MAX = 125;
constexpr int cADJUST_MAX = 100;
// Fixed heights of the bracket texts. They are not derived from the layout, so changing the rows
// in buildMenu means adapting these two as well.
constexpr int cUP_Y = 87;
constexpr int cDOWN_Y = 126;

int clampTravel(int value)
{
    return std::max(0, std::min(cTRAVEL_MAX, value));
}

Intbox* percentBox(short min, short max, short value)
{
    auto* box = new Intbox(min, max, value, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    box->hideIcon = 1;
    return box;
}

// "S" and the servo number, "S1" ... "S4".
const char* servoName(int servo)
{
    static const char* const names[FormDifferential::cMAX_SERVOS] = {"S1", "S2", "S3", "S4"};
    return names[servo];
}

} // namespace

// up and down are other names for rows.first and rows.second, so the boxes that buildMenu creates
// are the ones rows.edit works on.
FormDifferential::FormDifferential()
    : model(&config.model), scope(this, &config.model), servoCount(0), up(rows.first), down(rows.second), adjust(nullptr),
      control(nullptr), scopeIcon(nullptr)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    FlightModeScope::showSymmetricKey(this, 0);
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonText(2, locale.get(cMESSAGE_APPLY), BUTTON_TEXT_ALT);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    Model::startEditing();
    // Bounded by cMAX_SERVOS, the size of the name table and of the arrays in which the apply key
    // collects the travels. A count of 0 leaves the two travel rows with just their captions.
    servoCount = std::max(0, std::min<int>(cMAX_SERVOS, model->getServoCount(FUNC_AILERON)));
    rows.count = servoCount;
    const bool aeroplane = model->modelType == MODEL_AERO;
    model->finishEditing(false);
    // Marks the building as loading, so selectedControlChanged would return at once if creating a
    // widget set it off.
    scope.loading = true;
    buildMenu();
    scope.loading = false;
    // For other model types the form is removed after the menu is built, without loading any
    // values.
    if (!aeroplane) {
        removeForm();
        return;
    }
    setValues();
}

Form* FormDifferential::instance(void*)
{
    return new FormDifferential();
}

void FormDifferential::buildMenu()
{
    auto* heading = new BigRow(3);
    heading->disableFocus(true);
    heading->addComponent(new Label(*locale.get(cMESSAGE_CONTROL), FONT_NORMAL), 100);
    heading->addComponent(new Label(*locale.get(cMESSAGE_ADJUST), true, 0, FONT_NORMAL), 90);
    heading->addComponent(new Label(*locale.get(cMESSAGE_MODE), true, 0, FONT_NORMAL), 120);
    rootFrame->addComponent(heading);

    auto* controls = new BigRow(5);
    control = new Inputbox(nullptr, FONT_NORMAL);
    control->setCallback(selectedControlChanged, this);
    controls->addComponent(control, 80);
    controls->addComponent(new Spacer(20, 0), 20);
    adjust = percentBox(-cADJUST_MAX, cADJUST_MAX, 0);
    adjust->setCallback(selectedControlChanged, this);
    controls->addComponent(adjust, 80);
    controls->addComponent(new Spacer(80, 0), 80);
    scopeIcon = new Buttonbox(&Images::Single);
    scopeIcon->setCallback(globalLocalChanged, this);
    controls->addComponent(scopeIcon, 50);
    rootFrame->addComponent(controls);
    rootFrame->addComponent(new Spacer(-1, 3));

    // One column more than there are servos, because the first belongs to the row captions.
    // printForm counts its columns in the same way.
    auto* labels = new BigRow(static_cast<short>(servoCount + 1));
    labels->disableFocus(true);
    labels->addComponent(new Spacer(50, 0), 50);
    for (int i = 0; i < servoCount; ++i)
        labels->addComponent(new Label(servoName(i), true, 0, FONT_MINI));
    rootFrame->addComponent(labels);

    for (int side = 0; side < 2; ++side) {
        if (side == 1)
            rootFrame->addComponent(new Spacer(-1, 17));
        auto* row = new BigRow(static_cast<short>(servoCount + 1));
        row->addComponent(new Label(*locale.get(side == 0 ? cMESSAGE_UP : cMESSAGE_DOWN), FONT_NORMAL));
        Intbox** boxes = side == 0 ? up : down;
        for (int i = 0; i < servoCount; ++i) {
            // The 100 is only a starting value, replaced when setValues finds a shown mode.
            boxes[i] = percentBox(0, cTRAVEL_MAX, 100);
            boxes[i]->setCallback(selectedIndexChanged, this);
            row->addComponent(boxes[i]);
        }
        rootFrame->addComponent(row);
    }
}

bool FormDifferential::global() const
{
    return (model->globalFlags & Model::GLOBAL_DIFFERENTIAL) != 0;
}

// Applying needs an assigned control and an amount other than 0. The control's position is not
// considered, so the key is also offered while the control stands at 0. The null test covers the
// time before buildMenu has created the control.
bool FormDifferential::canApply()
{
    return control && control->selectedSwitch()->isAssigned() && adjust->value != 0;
}

void FormDifferential::showApply()
{
    setButtonText(2, locale.get(cMESSAGE_APPLY), canApply() ? BUTTON_TEXT : BUTTON_TEXT_ALT);
}

// Loads the shown mode while scope.loading keeps selectedControlChanged from writing the values
// straight back. The apply key comes last because it is judged by the widgets, not by the model.
void FormDifferential::setValues()
{
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    if (FlightMode* mode = scope.shownMode()) {
        for (int i = 0; i < servoCount; ++i) {
            up[i]->setValue(mode->diffPositive[i], true);
            down[i]->setValue(mode->diffNegative[i], true);
        }
        adjust->setValue(mode->diffValue, true);
        *control->selectedSwitch() = mode->diffSwitch;
    }
    FlightModeScope::show(scopeIcon, global());
    model->finishEditing(false);
    scope.loading = was;
    showApply();
}

bool FormDifferential::timerCallback()
{
    scope.followAndReload([this] { setValues(); });
    return true;
}

// Works out the travels in effect from the boxes, the control and the butterfly. The control's
// part shifts both sides in opposite directions: at 4000 with an amount of 20, d is 20, and
// travels of 100 and 100 become 120 and 80. The butterfly's part b raises one side only, up if
// positive and down if negative. Both results are held within 0 ... 125.
void FormDifferential::bracketValues(int servo, int* upValue, int* downValue)
{
    int d = 0;
    Model::startEditing();
    SwitchItem* item = control->selectedSwitch();
    if (item->isAssigned())
        d = item->getValue() * adjust->value / 4000;
    int b = 0;
    if (FlightMode* mode = scope.shownMode()) {
        const int64_t brake = model->airbrakeWork[0];
        const int64_t brakeAdjust = model->airbrakeWork[1];
        // The butterfly's differential grows with its level, plus an in-flight share. With
        // brakeDiff 30, level 4000, adjustment 2000 and brakeAdjust[0] of 10 this is (120000 +
        // 20000) / 4000 = 35. The 64-bit operands leave room for the product of three factors.
        b = static_cast<int>((mode->brakeDiff[servo] * brake + brake * brakeAdjust * mode->brakeAdjust[0] / 4000) / 4000);
    }
    model->finishEditing(false);
    *upValue = clampTravel(up[servo]->value + d + std::max(b, 0));
    *downValue = clampTravel(down[servo]->value - d - std::min(b, 0));
}

void FormDifferential::printForm(DisplayAdapter* view)
{
    setColor(view, CR_TEXT);
    view->line(5, 48, view->getWidth() - 6, 48);
    if (servoCount <= 0)
        return;
    view->setColor(0xFF777777u);
    // Integer division can leave a remainder, so the last servo is aligned to the view's edge
    // instead: at width 320 with two servos the column is 106, and the right edges are 212 and 320
    // rather than 318.
    const int column = view->getWidth() / (servoCount + 1);
    const int percentWidth = Font::getFontWidth(FONT_NORMAL, "%", -1);
    char text[12];
    for (int i = 0; i < servoCount; ++i) {
        int upValue = 0;
        int downValue = 0;
        bracketValues(i, &upValue, &downValue);
        // The caption takes the first column, hence i + 2 for the right edge of servo i. The width
        // of a percent sign is kept free, and the text is then right-aligned by subtracting its
        // own width.
        const int right = (i == servoCount - 1 ? view->getWidth() : column * (i + 2)) - percentWidth;
        std::snprintf(text, sizeof text, "(%d)", upValue);
        view->string(right - Font::getFontWidth(FONT_MINI, text, -1), cUP_Y, text, FONT_MINI);
        std::snprintf(text, sizeof text, "(%d)", downValue);
        view->string(right - Font::getFontWidth(FONT_MINI, text, -1), cDOWN_Y, text, FONT_MINI);
    }
    // Puts the text colour back after the grey of the brackets.
    setColor(view, CR_TEXT);
}

bool FormDifferential::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        SymmetricDisp_Toggle();
        FlightModeScope::showSymmetricKey(this, 0);
        return true;
    case KEY_2:
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormReceiverOutput(), true);
        return true;
    case KEY_3: {
        // The key counts as handled even when there is nothing to apply.
        if (!canApply() || !scope.shownMode())
            return true;
        Model::startEditing();
        // The same share as d in bracketValues, cut towards zero: 1990 * 20 / 4000 gives 9. The
        // butterfly's part is left out, so it never becomes part of the stored travels.
        const int e = control->selectedSwitch()->getValue() * adjust->value / 4000;
        short shownUp[cMAX_SERVOS];
        short shownDown[cMAX_SERVOS];
        // The travels are taken from the boxes before the write, so every mode written gets the
        // shown values plus the share, not its own.
        for (int i = 0; i < servoCount; ++i) {
            shownUp[i] = up[i]->value;
            shownDown[i] = down[i]->value;
        }
        const int n = servoCount;
        scope.write(global(), [&](FlightMode& mode) {
            for (int i = 0; i < n; ++i) {
                mode.diffPositive[i] = static_cast<signed char>(clampTravel(shownUp[i] + e));
                mode.diffNegative[i] = static_cast<signed char>(clampTravel(shownDown[i] - e));
            }
            // Without this the share would count twice. A box of 100 with a share of 20 shows
            // (120) before; afterwards the box holds 120 and, with an amount of 0, the control's
            // part adds nothing more. The control stays assigned.
            mode.diffValue = 0;
        });
        model->finishEditing(true);
        // Shows the new travels and, as the amount is now 0, returns the apply key to its
        // alternative look.
        setValues();
        return true;
    }
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

// Leaves the editing of both travel rows to rows.edit, which gets the permitted range and, through
// the function, the two arrays of a mode that belong to the up and down boxes.
void FormDifferential::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormDifferential*>(context);
    self->rows.edit(self->scope, self->global(), sender, 0, cTRAVEL_MAX,
                    [](FlightMode& mode, signed char** upValues, signed char** downValues) {
                        *upValues = mode.diffPositive;
                        *downValues = mode.diffNegative;
                    });
}

// Stores control and amount together, whichever was changed. It does nothing while values are
// being loaded or when no mode is shown.
void FormDifferential::selectedControlChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormDifferential*>(context);
    if (self->scope.loading || self->scope.shownIndex() < 0)
        return;
    Model::startEditing();
    const SwitchItem item = *self->control->selectedSwitch();
    // Fits, because the box is limited to -100 ... 100.
    const signed char value = static_cast<signed char>(self->adjust->value);
    self->scope.write(self->global(), [&](FlightMode& mode) {
        mode.diffSwitch = item;
        mode.diffValue = value;
    });
    self->model->finishEditing(true);
    self->showApply();
}

// Changes between global and per-mode storage. The function copies what this screen keeps in a
// mode, so a setting added to the screen has to be added here too.
void FormDifferential::globalLocalChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormDifferential*>(context);
    self->scope.toggle(static_cast<Buttonbox*>(sender), &self->model->globalFlags, Model::GLOBAL_DIFFERENTIAL,
                       [](FlightMode& from, FlightMode& to) {
                           // Runs over all four entries rather than servoCount, so travels of
                           // servos that have no box are carried over as well.
                           for (int i = 0; i < cMAX_SERVOS; ++i) {
                               to.diffPositive[i] = from.diffPositive[i];
                               to.diffNegative[i] = from.diffNegative[i];
                           }
                           to.diffValue = from.diffValue;
                           to.diffSwitch = from.diffSwitch;
                       });
}

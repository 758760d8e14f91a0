/*
 * Edits the fixed servo offsets that a flight mode stores for a function. buildMenu creates one
 * row per model function, and setValues fills the boxes from the mode that scope currently shows.
 * A row number is at once the index into rows, into the model's functions and into a mode's specs,
 * so the three must keep the same order. Edits arrive in changedCallback, which finds the row
 * through the frame's focus and stores through scope.write. The updating flag marks changes made
 * by the form itself, so that they are not stored as user input.
 */
#include "screens/tuning/FormFlightTrim.h"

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
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_SYMMETRIC = 23;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_CLEAR = 41;
constexpr int cMESSAGE_FLIGHT_MODE_TRIM = 66;
constexpr int cHELP_PAGE = 28;
constexpr int cLIMIT = 125;

// Clamps before narrowing: a sum such as 122 + 10 would not fit a signed char, but becomes 125,
// which does.
signed char limited(int value)
{
    return static_cast<signed char>(value > cLIMIT ? cLIMIT : (value < -cLIMIT ? -cLIMIT : value));
}

} // namespace

FormFlightTrim::FormFlightTrim() : model(&config.model), scope(this, &config.model), updating(false)
{
    setButtonText(0, locale.get(cMESSAGE_SYMMETRIC));
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonText(2, locale.get(cMESSAGE_CLEAR));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_FLIGHT_MODE_TRIM));

    auto* heading = new BigRow(5);
    const char* columns[4] = {"S1", "S2", "S3", "S4"};
    for (int k = 0; k < 4; ++k)
        heading->addComponent(new Label(columns[k], true, 10, FONT_BOLD), k == 0 ? 145 : 44);
    setFirstRow(heading);

    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    frame->setCallback(indexChanged, this);
    setComponent(frame);
    buildMenu();
    checkButtons();
}

Form* FormFlightTrim::instance(void*)
{
    return new FormFlightTrim();
}

void FormFlightTrim::buildMenu()
{
    // Stays set until the rows are filled and the focus is back, so a box that reports a change
    // meanwhile does not write to the model.
    updating = true;
    const int remembered = rootFrame->getFocusIndex();
    rootFrame->clearComponents();
    // Emptied together with the frame, since rows holds plain pointers to the widgets of the
    // previous build.
    rows.clear();
    Model::startEditing();
    const int count = static_cast<int>(model->functions.count());
    for (int i = 0; i < count; ++i) {
        ModelFunction* function = model->getFunction(i);
        RowWidgets widgets = {{nullptr, nullptr, nullptr, nullptr}, nullptr, 0};
        widgets.servoCount = model->getServoCount(function->code);
        // boxes has four places, and the loops over servoCount index it directly, so the count
        // must stay within 0 to 4. A function with six servos shows its first four.
        if (widgets.servoCount > 4)
            widgets.servoCount = 4;
        if (widgets.servoCount < 0)
            widgets.servoCount = 0;
        auto* row = new BigRow(6);
        row->addComponent(new Label(function->label, FONT_NORMAL), 100);
        for (int k = 0; k < 4; ++k) {
            if (k < widgets.servoCount) {
                auto* box = new Intbox(-cLIMIT, cLIMIT, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
                box->hideIcon = 1;
                box->setCallback(changedCallback, this);
                widgets.boxes[k] = box;
                row->addComponent(box, 44);
            } else {
                // The empty cell is as wide as a box and keeps the button after it in the same
                // column on rows with fewer servos.
                row->addComponent(new Spacer(44, 0), 44);
            }
        }
        widgets.scope = new Buttonbox(&Images::Global);
        widgets.scope->setCallback(globalLocalIndexChanged, this);
        row->addComponent(widgets.scope, 50);
        rows.append(widgets);
        rootFrame->addComponent(row);
    }
    model->finishEditing(false);
    setValues();
    // The old focus is limited to the rows that exist now: position 7 becomes 4 when only five
    // functions are left.
    if (remembered >= 0 && count > 0)
        rootFrame->setFocus(true, remembered < count ? remembered : count - 1);
    updating = false;
}

void FormFlightTrim::setValues()
{
    // The previous state is restored at the end instead of false, because buildMenu calls this
    // with the flag set and still has the focus to restore.
    const bool wasUpdating = updating;
    updating = true;
    Model::startEditing();
    FlightMode* mode = scope.shownMode();
    for (unsigned i = 0; i < rows.count(); ++i) {
        RowWidgets& widgets = rows[i];
        ModelFunction* function = model->getFunction(static_cast<int>(i));
        // A mode can hold fewer specs than the model has functions. Such a row gets a null spec,
        // and its boxes keep the value they had.
        const FunctionSpec* spec = mode && i < mode->specs.count() ? &mode->specs[i] : nullptr;
        for (int k = 0; k < 4; ++k) {
            if (widgets.boxes[k] && spec)
                widgets.boxes[k]->setValue(spec->phaseTrim[k], true);
        }
        FlightModeScope::show(widgets.scope, function && (function->flags & ModelFunction::FLAG_GLOBAL_TRIM));
    }
    model->finishEditing(false);
    updating = wasUpdating;
}

void FormFlightTrim::checkButtons()
{
    setButtonText(0, locale.get(cMESSAGE_SYMMETRIC), SymmetricDisp_Get() ? BUTTON_TEXT_ACTIVE : BUTTON_TEXT);
    setButtonText(2, locale.get(cMESSAGE_CLEAR), rootFrame->getFocusIndex() < 0 ? BUTTON_TEXT_ALT : BUTTON_TEXT);
}

bool FormFlightTrim::timerCallback()
{
    // The boxes are reloaded only when follow returns true, so the other timer calls leave a value
    // being edited alone.
    if (scope.follow())
        setValues();
    return true;
}

bool FormFlightTrim::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        SymmetricDisp_Toggle();
        checkButtons();
        return true;
    case KEY_2:
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormReceiverOutput(), true);
        return true;
    case KEY_3: {
        const int r = rootFrame->getFocusIndex();
        if (r < 0 || r >= static_cast<int>(rows.count()))
            return true;
        // The servo count comes from the row, so clearing reaches the same offsets the row has
        // boxes for and leaves any further ones as they are.
        const short servos = rows[static_cast<unsigned>(r)].servoCount;
        Model::startEditing();
        ModelFunction* function = model->getFunction(r);
        const bool global = function && (function->flags & ModelFunction::FLAG_GLOBAL_TRIM);
        scope.write(global, [&](FlightMode& mode) {
            if (r < static_cast<int>(mode.specs.count())) {
                for (int j = 0; j < servos; ++j)
                    mode.specs[static_cast<unsigned>(r)].phaseTrim[j] = 0;
            }
        });
        model->finishEditing(true);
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

void FormFlightTrim::indexChanged(void* context, FormComponent*)
{
    static_cast<FormFlightTrim*>(context)->checkButtons();
}

void FormFlightTrim::changedCallback(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormFlightTrim*>(context);
    const int r = self->rootFrame->getFocusIndex();
    // The focused row is taken as the row of the sender. If the sender is none of that row's
    // boxes, the search below leaves k at -1 and nothing is stored.
    if (self->updating || r < 0 || r >= static_cast<int>(self->rows.count()))
        return;
    RowWidgets& widgets = self->rows[static_cast<unsigned>(r)];
    int k = -1;
    for (int i = 0; i < 4; ++i) {
        if (widgets.boxes[i] == sender)
            k = i;
    }
    if (k < 0)
        return;
    self->updating = true;
    Model::startEditing();
    Model* model = self->model;
    FlightMode* shown = self->scope.shownMode();
    ModelFunction* function = model->getFunction(r);
    const unsigned index = static_cast<unsigned>(r);
    if (shown && function && index < shown->specs.count()) {
        // The step is taken before the write, while the shown mode still holds the old value.
        // Moving a box from 10 to 15 gives 5.
        const int d = widgets.boxes[k]->selectedValue() - shown->specs[index].phaseTrim[k];
        const bool symmetric = SymmetricDisp_Get() != 0;
        const bool global = (function->flags & ModelFunction::FLAG_GLOBAL_TRIM) != 0;
        self->scope.write(global, [&](FlightMode& mode) {
            if (index >= mode.specs.count())
                return;
            signed char* trims = mode.specs[index].phaseTrim;
            // Symmetric adds the step to each mode's own values, so with a step of 5 offsets of 10
            // and 122 become 15 and 125, the second one clamped. Otherwise the numbers on screen
            // replace the stored ones.
            for (int j = 0; j < widgets.servoCount; ++j)
                trims[j] = symmetric ? limited(trims[j] + d) : static_cast<signed char>(widgets.boxes[j]->selectedValue());
        });
        // The other boxes still show their old numbers after a symmetric step and are read back
        // from the shown mode. Box k already holds the value the user chose.
        if (symmetric) {
            for (int j = 0; j < widgets.servoCount; ++j) {
                if (j != k)
                    widgets.boxes[j]->setValue(shown->specs[index].phaseTrim[j], true);
            }
        }
    }
    model->finishEditing(true);
    self->updating = false;
}

void FormFlightTrim::globalLocalIndexChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormFlightTrim*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    const int r = self->rootFrame->getFocusIndex();
    if (self->updating || r < 0 || r >= static_cast<int>(self->rows.count())) {
        // The press is taken even though it is ignored here, so it does not stay pending in the
        // button.
        FlightModeScope::takePress(button);
        return;
    }
    ModelFunction* function = self->model->getFunction(r);
    if (!function)
        return;
    const unsigned index = static_cast<unsigned>(r);
    const short servos = self->rows[index].servoCount;
    self->scope.toggle(button, &function->flags, ModelFunction::FLAG_GLOBAL_TRIM,
                       [index, servos](FlightMode& from, FlightMode& to) {
                           // Both modes need a spec at this index, otherwise nothing is copied.
                           // Only the offsets that have a box on the row are carried over.
                           if (index >= from.specs.count() || index >= to.specs.count())
                               return;
                           for (int j = 0; j < servos; ++j)
                               to.specs[index].phaseTrim[j] = from.specs[index].phaseTrim[j];
                       });
}

/*
 * Shows and edits the swash settings of a helicopter model and draws the present stick deflection
 * beside them. The constructor fills the widgets from the model. From then on a change in a widget
 * calls one of the two static callbacks, which write straight back to the model between
 * startEditing and finishEditing. The drawing takes the ring state from the model, the ring size
 * from its box and the live roll and pitch outputs, and dotPosition turns these into pixels. On
 * another model type the constructor stops before a widget exists, so the box pointers stay null
 * and later code tests for that.
 */
#include "screens/setup/FormSwashMix.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/setup/SetupTexts.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

#include <cmath>
#include <new>

namespace {

constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_VALUE = 149;
constexpr int cMESSAGE_ROLL = 296;
constexpr int cMESSAGE_PITCH = 297;
constexpr int cMESSAGE_TITLE = 338;
constexpr int cMESSAGE_ELEVATOR = 449;
constexpr int cMESSAGE_SWASH_RING = 561;
constexpr int cHELP_PAGE = 71;
constexpr int cFRAME_WIDTH = 185;
constexpr int cCENTRE_X = 250;
constexpr int cCENTRE_Y = 70;
constexpr int cHALF = 50;
constexpr int cDOT_RADIUS = 5;
constexpr int cFULL = 4000;
// Ties the drawing to the output range: 4000 / 80 = 50 pixels, which is cHALF, so a full
// deflection ends exactly on the edge of the square.
constexpr int cUNITS_PER_PIXEL = 80;

bool isHeli(const Model* model)
{
    return model->modelType == MODEL_HELI;
}

} // namespace

FormSwashMix::FormSwashMix(Model* m)
    : WizardPage(m ? m : &config.model), model(m ? m : &config.model), aileronBox(nullptr), elevatorBox(nullptr), collectiveBox(nullptr), ringButton(nullptr),
      ringValueRow(nullptr), ringValueBox(nullptr)
{
    setPageKeys(this);
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_TITLE));
    // The page keys and title are set before this exit, but the box pointers keep their null from
    // the initialiser list.
    if (!isHeli(model)) {
        removeForm();
        return;
    }
    flags |= FLAG_WIDGETS_ON_TOP;
    auto* frame = new Frame(cFRAME_WIDTH, static_cast<short>(height), 5, true, true);
    setComponent(frame);

    Model::startEditing();
    String* percent = locale.get(cMESSAGE_PERCENT);
    struct Travel
    {
        short function;
        int message;
        int8_t value;
        Intbox** box;
    };
    // Each entry carries the address of the member that receives its box, so one loop can build
    // the three rows and still fill three different fields.
    const Travel travels[3] = {
        {FUNC_HELI_ROLL, cMESSAGE_ROLL, model->swashAileron, &aileronBox},
        {FUNC_HELI_PITCH, cMESSAGE_ELEVATOR, model->swashElevator, &elevatorBox},
        {FUNC_COLLECTIVE, cMESSAGE_PITCH, model->swashCollective, &collectiveBox},
    };
    for (const Travel& t : travels) {
        auto* row = new Row(2);
        String label;
        appendFunctionLabel(*model, label, t.function, t.message);
        row->addComponent(new Label(label, FONT_NORMAL), 100);
        auto* box = new Intbox(-100, 100, t.value, 1, 4, percent, FONT_NORMAL);
        box->setCallback(selectedIndexChanged, this);
        row->addComponent(box, 75);
        *t.box = box;
        frame->addComponent(row);
    }
    frame->addComponent(new Spacer(cFRAME_WIDTH, 8));

    const bool ringOn = (model->heliFlags & Model::HELI_SWASH_RING) != 0;
    auto* ringRow = new Row(2);
    ringRow->addComponent(new Label(*locale.get(cMESSAGE_SWASH_RING), FONT_NORMAL), 135);
    ringButton = new Buttonbox(ringOn ? &Images::ConfirmSmall : &Images::RejectSmall);
    ringButton->setCallback(enabledIndexChanged, this);
    ringRow->addComponent(ringButton, 40);
    frame->addComponent(ringRow);

    ringValueRow = new Row(2);
    ringValueRow->addComponent(new Label(*locale.get(cMESSAGE_VALUE), FONT_NORMAL), 100);
    ringValueBox = new Intbox(50, 150, static_cast<short>(model->swashRingValue), 1, 4, percent, FONT_NORMAL);
    ringValueBox->setCallback(selectedIndexChanged, this);
    ringValueRow->addComponent(ringValueBox, 75);
    frame->addComponent(ringValueRow);
    // The row is built even with the ring off, because enabledIndexChanged only shows or hides it
    // and selectedIndexChanged reads its box in both states.
    ringValueRow->setVisible(ringOn);
    model->finishEditing(false);
}

FormSwashMix::~FormSwashMix() = default;

Form* FormSwashMix::instance(void*)
{
    return new (std::nothrow) FormSwashMix(nullptr);
}

// leaveKey has to run before removeForm: it notes the direction from which returnValue later
// derives the result.
bool FormSwashMix::buttonClicked(ButtonCode key, int)
{
    if (!leaveKey(key))
        return false;
    removeForm();
    return true;
}

// Serves the three travel boxes and the ring value box alike. It doesn't ask which one changed but
// stores the four values together.
void FormSwashMix::selectedIndexChanged(void* context, FormComponent*)
{
    auto* form = static_cast<FormSwashMix*>(context);
    Model* model = form->model;
    Model::startEditing();
    // The constructor makes either all the boxes or none, so testing one of them covers the four.
    if (isHeli(model) && form->aileronBox) {
        model->swashAileron = static_cast<int8_t>(form->aileronBox->selectedValue());
        model->swashCollective = static_cast<int8_t>(form->collectiveBox->selectedValue());
        model->swashElevator = static_cast<int8_t>(form->elevatorBox->selectedValue());
        model->swashRingValue = static_cast<uint8_t>(form->ringValueBox->selectedValue());
    }
    model->finishEditing(true);
}

void FormSwashMix::enabledIndexChanged(void* context, FormComponent* sender)
{
    auto* button = static_cast<Buttonbox*>(sender);
    if (!button->selected)
        return;
    // The press is used up here; left set, it would make a later call toggle the ring again.
    button->selected = false;
    auto* form = static_cast<FormSwashMix*>(context);
    Model* model = form->model;
    Model::startEditing();
    if (isHeli(model)) {
        model->heliFlags ^= Model::HELI_SWASH_RING;
        const bool on = (model->heliFlags & Model::HELI_SWASH_RING) != 0;
        button->image = on ? &Images::ConfirmSmall : &Images::RejectSmall;
        form->ringValueRow->setVisible(on);
    }
    model->finishEditing(true);
}

// With the ring off the axes are independent: r 4000 and e 2000 give x 250 + 50 = 300 and y 70 -
// 25 = 45. With the ring on, the length of the deflection is cut to the ring but its direction is
// kept: at ring value 100, r and e of 4000 have length 5656, cut to 4000, which gives x 285 and y
// 35.
void FormSwashMix::dotPosition(bool ringOn, int ringValue, int r, int e, int* x, int* y)
{
    if (!ringOn) {
        *x = cCENTRE_X + r / cUNITS_PER_PIXEL;
        *y = cCENTRE_Y - e / cUNITS_PER_PIXEL;
        return;
    }
    const double limit = cFULL * (ringValue / 100.0);
    // The angle is measured from the elevator axis, not from the x axis, hence r as first
    // argument, the sine for x and the cosine for y.
    const double a = std::atan2(static_cast<double>(r), static_cast<double>(e));
    double length = std::sqrt(static_cast<double>(r) * r + static_cast<double>(e) * e);
    if (length > limit)
        length = limit;
    *x = cCENTRE_X + static_cast<int>(length * std::sin(a) / cUNITS_PER_PIXEL);
    *y = cCENTRE_Y - static_cast<int>(length * std::cos(a) / cUNITS_PER_PIXEL);
}

void FormSwashMix::printForm(DisplayAdapter* view)
{
    if (!ringValueBox)
        return;
    setColor(view, CR_TEXT);
    view->rectangle(cCENTRE_X - cHALF, cCENTRE_Y - cHALF, 2 * cHALF + 1, 2 * cHALF + 1);
    view->line(cCENTRE_X, cCENTRE_Y - cHALF, cCENTRE_X, cCENTRE_Y + cHALF, true);
    view->line(cCENTRE_X - cHALF, cCENTRE_Y, cCENTRE_X + cHALF, cCENTRE_Y, true);

    Model::startEditing();
    const bool ringOn = (model->heliFlags & Model::HELI_SWASH_RING) != 0;
    const int ringValue = ringValueBox->selectedValue();
    // Half the percentage is the radius in pixels of the limit in dotPosition: at 100 the limit
    // 4000 / 80 is 50, at 150 it is 75 and the circle reaches beyond the square.
    if (ringOn)
        view->circle(cCENTRE_X, cCENTRE_Y, static_cast<unsigned>(ringValue / 2));
    // Unless both functions are found, the two values stay zero and the dot rests in the centre.
    int r = 0;
    int e = 0;
    ModelFunction* roll = model->getFunctionById(FUNC_HELI_ROLL, nullptr);
    ModelFunction* pitch = model->getFunctionById(FUNC_HELI_PITCH, nullptr);
    if (roll && pitch) {
        r = roll->output;
        e = pitch->output;
    }
    model->finishEditing(false);
    int x = 0;
    int y = 0;
    dotPosition(ringOn, ringValue, r, e, &x, &y);
    view->circle(x, y, cDOT_RADIUS);
}

/*
 * Edits the helicopter throttle limiter and draws a live gauge beside the fields. Values travel
 * from the model to the boxes in setValues, and back through setThrottleLimit when a box changes;
 * scope.loading keeps the first from being taken for the second. Separately, the timer samples the
 * throttle function's output and control into two members, and printForm turns these, together
 * with the rates in the boxes, into pixels through ThrottleLimitGraph::compute.
 */
#include "screens/tuning/FormThrottleLimit.h"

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

#include <algorithm>
#include <new>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_SECONDS = 27;
constexpr int cMESSAGE_CONTROL = 133;
constexpr int cMESSAGE_EXPONENTIAL = 145;
constexpr int cMESSAGE_DELAY = 165;
constexpr int cMESSAGE_RATE = 365;
constexpr int cMESSAGE_TITLE = 461;
constexpr int cHELP_PAGE = 78;
constexpr int cGRAPH_WIDTH = 80;
constexpr short cRATE_MAX = 150;
constexpr short cDELAY_MAX = 250;
constexpr short cEXPO_MAX = 100;
// These two stand in for a stored rate of 0, which the rate boxes cannot hold because their range
// starts at 1.
constexpr unsigned char cSHOWN_POSITIVE = 120;
constexpr unsigned char cSHOWN_NEGATIVE = 100;

Intbox* numberBox(short min, short max, short value, int unit)
{
    auto* box = new Intbox(min, max, value, 1, 4, locale.get(unit), FONT_NORMAL);
    box->hideIcon = 1;
    return box;
}

Intbox* delayBox()
{
    Intbox* box = numberBox(0, cDELAY_MAX, 0, cMESSAGE_SECONDS);
    box->decimals = 1;
    return box;
}

Label* centred(int message)
{
    auto* label = new Label(*locale.get(message), FONT_NORMAL);
    label->setCenterAlignment(true);
    return label;
}

} // namespace

// Works with y growing downward and the middle of the scale at 50 + 35 = 85. Output and control
// span 8000 steps from -4000 to 4000 over the 70 px scale, hence the divisor.
ThrottleLimitGraph ThrottleLimitGraph::compute(int right, int ratePositive, int rateNegative, int output, int control)
{
    ThrottleLimitGraph g{};
    const int middle = cSCALE_TOP + cSCALE_HEIGHT / 2;
    g.separatorX = right - 75;
    g.scaleX = right - 45;
    g.upperMarkY = middle - ratePositive * cSCALE_HEIGHT / 100;
    g.lowerMarkY = middle + rateNegative * cSCALE_HEIGHT / 100;
    // empty is the gap above the bar. Output 4000 gives 35 - 35 = 0 and a full bar of 70 px, 0
    // gives 35 and half a bar, -4000 gives 70 and no bar.
    const int empty = cSCALE_HEIGHT / 2 - output * cSCALE_HEIGHT / 8000;
    g.barX = g.scaleX + 2;
    g.barY = cSCALE_TOP + empty;
    // An output below -4000 makes the gap larger than the scale: -4800 gives 77. The clamp turns
    // the height of -7 into 0, which matters because printForm casts it to unsigned.
    g.barHeight = std::max(0, cSCALE_HEIGHT - empty);
    g.arrowX = g.scaleX + 25;
    // Control 0 puts the arrow at 85 - 4 = 81, 4000 at 46 and -4000 at 116.
    g.arrowY = middle - 4 - control * cSCALE_HEIGHT / 8000;
    return g;
}

// The start value of -4000 stands for an empty bar until the throttle has been read. The widgets
// are built before the model type is tested, so a form that removes itself still has valid box
// pointers.
FormThrottleLimit::FormThrottleLimit()
    : model(&config.model), scope(this, &config.model), control(true, false), throttleOutput(-4000),
      throttleControl(-4000)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonText(4, locale.get(cMESSAGE_OK));
    flags = static_cast<uint8_t>(flags | FLAG_WIDGETS_ON_TOP);

    // Leaves a strip of 80 px on the right for the gauge, whose separator is drawn 75 px from the
    // edge.
    auto* frame = new Frame(static_cast<short>(width - cGRAPH_WIDTH), static_cast<short>(height - 5), 5, true, true);
    setComponent(frame);

    auto* controlRow = new BigRow(4);
    controlRow->addComponent(new Label(*locale.get(cMESSAGE_CONTROL), FONT_NORMAL), 80);
    switchPicker = new Inputbox(&control, FONT_NORMAL);
    switchPicker->setCallback(selectedIndexChanged, this);
    controlRow->addComponent(switchPicker, 70);
    controlRow->addComponent(new Spacer(40, 1), 40);
    scopeIcon = new Buttonbox(&Images::Global);
    scopeIcon->setCallback(globalLocalChanged, this);
    controlRow->addComponent(scopeIcon, 40);
    frame->addComponent(controlRow);

    frame->addComponent(new Spacer(-1, 15));
    auto* header = new BigRow(2);
    header->addComponent(centred(cMESSAGE_RATE), 120);
    header->addComponent(centred(cMESSAGE_DELAY), 120);
    header->disableFocus(true);
    frame->addComponent(header);

    rateNegative = numberBox(1, cRATE_MAX, cSHOWN_NEGATIVE, cMESSAGE_PERCENT);
    ratePositive = numberBox(1, cRATE_MAX, cSHOWN_POSITIVE, cMESSAGE_PERCENT);
    delayNegative = delayBox();
    delayPositive = delayBox();
    auto* values = new BigRow(7);
    values->addComponent(rateNegative, 48);
    values->addComponent(new Spacer(15, 1), 15);
    values->addComponent(ratePositive, 48);
    values->addComponent(new Spacer(10, 1), 10);
    values->addComponent(delayNegative, 48);
    values->addComponent(new Spacer(15, 1), 15);
    values->addComponent(delayPositive, 48);
    frame->addComponent(values);

    frame->addComponent(new Spacer(-1, 15));
    auto* expoRow = new BigRow(2);
    expoRow->addComponent(new Label(*locale.get(cMESSAGE_EXPONENTIAL), FONT_NORMAL), 184);
    expo = numberBox(-cEXPO_MAX, cEXPO_MAX, 0, cMESSAGE_PERCENT);
    expoRow->addComponent(expo, 48);
    frame->addComponent(expoRow);

    // Installed once all five boxes exist, because the callback reads every one of them whichever
    // has changed.
    Intbox* boxes[] = {rateNegative, ratePositive, delayNegative, delayPositive, expo};
    for (Intbox* box : boxes)
        box->setCallback(selectedIndexChanged, this);

    if (model->modelType != MODEL_HELI) {
        removeForm();
        return;
    }
    setValues();
    // Called directly, so that the throttle values are in place without waiting for the first
    // tick.
    timerCallback();
}

// Yields null when the memory for the form object cannot be had, so a caller has to test the
// result.
Form* FormThrottleLimit::instance(void*)
{
    return new (std::nothrow) FormThrottleLimit();
}

void FormThrottleLimit::setValues()
{
    if (model->modelType != MODEL_HELI)
        return;
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    const int shown = scope.shownIndex();
    // Without a stored control the boxes keep what they show.
    if (const SwitchItem* stored = model->getThrottleLimitControl(shown)) {
        unsigned char positive = 0, negative = 0, up = 0, down = 0;
        signed char e = 0;
        model->getThrottleLimitRanges(shown, &positive, &negative, &up, &down, &e);
        *switchPicker->selectedSwitch() = *stored;
        // A rate of 0 appears as 120 on the positive side and 100 on the negative, while a delay
        // of 0 is an ordinary value and passes unchanged. The model keeps its 0 until an edit
        // stores the contents of the boxes.
        ratePositive->setValue(positive ? positive : cSHOWN_POSITIVE, true);
        rateNegative->setValue(negative ? negative : cSHOWN_NEGATIVE, true);
        // up belongs to the positive side and down to the negative, matching the argument order of
        // setThrottleLimit.
        delayPositive->setValue(up, true);
        delayNegative->setValue(down, true);
        expo->setValue(e, true);
    }
    FlightModeScope::show(scopeIcon, (model->globalFlags & Model::GLOBAL_THROTTLE_LIMIT) != 0);
    model->finishEditing(false);
    scope.loading = was;
}

void FormThrottleLimit::readThrottle()
{
    const int index = model->getFunctionIndexById(FUNC_THROTTLE);
    ModelFunction* throttle = model->getFunction(index);
    // Keeps the last sample when there is no throttle function, so the gauge holds its position.
    if (!throttle)
        return;
    throttleOutput = throttle->output;
    throttleControl = throttle->input.getValue();
}

bool FormThrottleLimit::timerCallback()
{
    scope.followAndReload([this] { setValues(); });
    readThrottle();
    return true;
}

bool FormThrottleLimit::buttonClicked(ButtonCode key, int)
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

// Takes the rates from the boxes and not from the model, so the marks follow what the user sees in
// the fields.
void FormThrottleLimit::printForm(DisplayAdapter* view)
{
    const int right = view->getWidth();
    const ThrottleLimitGraph g = ThrottleLimitGraph::compute(right, ratePositive->selectedValue(),
                                                             rateNegative->selectedValue(), throttleOutput,
                                                             throttleControl);
    view->line(g.separatorX, 0, g.separatorX, view->getHeight());
    view->rectangle(g.scaleX, ThrottleLimitGraph::cSCALE_TOP, ThrottleLimitGraph::cSCALE_WIDTH,
                    ThrottleLimitGraph::cSCALE_HEIGHT);
    view->line(g.scaleX - 10, g.upperMarkY, g.scaleX + 30, g.upperMarkY);
    view->line(g.scaleX - 10, g.lowerMarkY, g.scaleX + 30, g.lowerMarkY);
    view->line(g.scaleX + 10, g.upperMarkY, g.scaleX + 10, g.lowerMarkY);
    setColor(view, CR_DARK);
    // At 16 px wide and starting 2 px in, the bar leaves 2 px free on either side of the 20 px
    // scale.
    if (g.barHeight > 0)
        view->filledRectangle(g.barX, g.barY, 16, static_cast<unsigned>(g.barHeight));
    // Back to the text colour, so that the arrow does not take on the dark colour of the bar.
    setColor(view, CR_TEXT);
    view->bitmap(Images::Arrow, g.arrowX, g.arrowY, FONT_NORMAL);
}

// Stores the complete set, whichever widget changed. The casts keep the values: rates up to 150
// and delays up to 250 fit an unsigned char, expo of -100 to 100 a signed char.
void FormThrottleLimit::selectedIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormThrottleLimit*>(context);
    if (self->scope.loading || !self->scope.shownMode())
        return;
    Model::startEditing();
    self->model->setThrottleLimit(self->scope.shownIndex(), *self->switchPicker->selectedSwitch(),
                                  static_cast<unsigned char>(self->ratePositive->selectedValue()),
                                  static_cast<unsigned char>(self->rateNegative->selectedValue()),
                                  static_cast<unsigned char>(self->delayPositive->selectedValue()),
                                  static_cast<unsigned char>(self->delayNegative->selectedValue()),
                                  static_cast<signed char>(self->expo->selectedValue()));
    self->model->finishEditing(true);
}

void FormThrottleLimit::globalLocalChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormThrottleLimit*>(context);
    Model* model = self->model;
    // setThrottleLimit copies the stored values once the flag is set, below.
    const bool changed = self->scope.toggle(static_cast<Buttonbox*>(sender), &model->globalFlags,
                                            Model::GLOBAL_THROTTLE_LIMIT, [](FlightMode&, FlightMode&) {});
    // Only a change to global has values to store again; after a change back, or a toggle that did
    // nothing, the work is done.
    if (!changed || !(model->globalFlags & Model::GLOBAL_THROTTLE_LIMIT))
        return;
    Model::startEditing();
    const int shown = self->scope.shownIndex();
    if (SwitchItem* stored = model->getThrottleLimitControl(shown)) {
        unsigned char positive = 0, negative = 0, up = 0, down = 0;
        signed char e = 0;
        // Takes the stored numbers and not those on screen, so a rate of 0 is not turned into the
        // displayed 120 or 100.
        model->getThrottleLimitRanges(shown, &positive, &negative, &up, &down, &e);
        // A separate copy, so that the argument cannot change while setThrottleLimit writes to the
        // model.
        SwitchItem item = *stored;
        model->setThrottleLimit(shown, item, positive, negative, up, down, e);
    }
    model->finishEditing(true);
}

/*
 * Shows and edits the settings of one mix: its values in the shown flight mode and the flags of
 * its connection. The constructor looks up the connection, build chooses rows by source, target,
 * servo count and model type, and setValues fills them from the model. Number and switch boxes
 * report to selectedIndexChanged, which stores them as a group; tick buttons report to
 * buttonChanged, which alters flags and then refills the form. The scope object supplies the shown
 * mode, spreads changes for a global mix, and carries the loading flag that keeps a refill from
 * being stored as an edit.
 */
#include "screens/tuning/FormMixerSetting.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/system/FormReceiverOutput.h"
#include "screens/tuning/FormMixerEdit.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Curvebox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_SECONDS = 27;
constexpr int cMESSAGE_TITLE = 68;
constexpr int cMESSAGE_TRIM = 115;
constexpr int cMESSAGE_DELAY = 139;
constexpr int cMESSAGE_SWITCH = 140;
constexpr int cMESSAGE_SINGLE_DIRECTION = 283;
constexpr int cMESSAGE_CURVE = 366;
constexpr int cMESSAGE_AILERON_DIFF = 367;
constexpr int cMESSAGE_MASTER_VALUE = 388;
constexpr int cMESSAGE_SOURCE_RANGE = 389;
constexpr int cMESSAGE_SWITCH_RANGE = 390;
constexpr int cMESSAGE_MIX_OUTPUT = 391;
constexpr int cMESSAGE_MASTER_LINK = 392;
constexpr int cMESSAGE_SLAVE_LINK = 393;
constexpr int cMESSAGE_SLAVE_DR = 394;
constexpr int cMESSAGE_THROTTLE_ASYMMETRIC = 462;
constexpr int cHELP_PAGE = 30;

const Image* toggleImage(bool on)
{
    return on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

// Link 2 shows the Dec image and any other value Inc. For 0 the image doesn't matter, as setValues
// hides the icon.
const Image* linkImage(int link)
{
    return link == 2 ? &Images::Dec : &Images::Inc;
}

// An icon for display only: without focus it can't be selected like the tick buttons.
Buttonbox* icon(const Image* image)
{
    auto* box = new Buttonbox(image);
    box->disableFocus(true);
    return box;
}

Intbox* percentBox(short min, short max, short value)
{
    auto* box = new Intbox(min, max, value, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    box->hideIcon = 1;
    return box;
}

// Reads a small number packed into the flag byte. With a mask of binary 1100 and a shift of 2,
// flags of 1001 give 1000 after masking and 2 after shifting.
int linkValue(unsigned char flags, unsigned char mask, int shift)
{
    return (flags & mask) >> shift;
}

// Moves the packed link one step on, in the cycle 0, 1, 2, 0, and leaves the bits outside the mask
// as they were. The remainder keeps the result at 2 or below, so it can't spill out of a two-bit
// field.
unsigned char stepLink(unsigned char flags, unsigned char mask, int shift)
{
    const int next = (linkValue(flags, mask, shift) + 1) % 3;
    return static_cast<unsigned char>((flags & ~mask) | (next << shift));
}

} // namespace

// The source, target and servo count are read once here and decide the layout, so a later change
// of the connection doesn't rebuild the rows. An index outside the list removes the form before
// any row exists.
FormMixerSetting::FormMixerSetting(Model* m, int index)
    : model(m), mixIndex(index), valid(false), source(0), target(0), servoCount(1), scope(this, m),
      curveType(CURVE_STANDARD), curveX{}, curveY{}
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonIcon(3, &Images::Curve);
    setButtonText(4, locale.get(cMESSAGE_OK));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);

    Model::startEditing();
    // The mix list hands out its first connection for an index outside it: such an index closes.
    valid = index >= 0 && index < static_cast<int>(model->mixes.count());
    if (valid) {
        const FunctionMixDest& c = model->mixes[static_cast<unsigned>(index)];
        source = c.source;
        target = c.destination;
        servoCount = model->getServoCount(target);
    }
    model->finishEditing(false);
    if (!valid) {
        removeForm();
        return;
    }
    // The flag is up during both steps because build attaches the callbacks and setValues then
    // changes the widgets. The order matters too: setValues uses most widgets without a null
    // check.
    scope.loading = true;
    build();
    setValues();
    scope.loading = false;
}

// Lays out the rows from top to bottom and attaches the callbacks. Rows that don't apply to this
// mix are left out and their pointers are tested later, except for the differential row, which is
// built in any case and hidden by setValues.
void FormMixerSetting::build()
{
    String name;
    mixFunctionName(model, source, name);
    String targetName;
    mixFunctionName(model, target, targetName);
    name.append(" >> ");
    name.append(targetName);

    auto* head = new BigRow(2);
    head->addComponent(new Label(name, FONT_BOLD), 260);
    scopeIcon = new Buttonbox(&Images::Global);
    scopeIcon->setCallback(globalLocalChanged, this);
    head->addComponent(scopeIcon, 50);
    rootFrame->addComponent(head);
    rootFrame->addComponent(new Spacer(static_cast<short>(rootFrame->width), 4));

    auto* heading = new BigRow(3);
    heading->addComponent(new Label(*locale.get(cMESSAGE_MASTER_VALUE), FONT_NORMAL), 150);
    heading->addComponent(new Label(*locale.get(cMESSAGE_SWITCH), FONT_NORMAL), 90);
    heading->addComponent(new Label(*locale.get(cMESSAGE_CURVE), true, 0, FONT_NORMAL), 68);
    heading->disableFocus(true);
    rootFrame->addComponent(heading);

    auto* values = new BigRow(5);
    masterBox = percentBox(-100, 100, 0);
    values->addComponent(masterBox, 90);
    // This gap beside the master box is where printForm draws the effective value in brackets.
    values->addComponent(new Spacer(60, 18), 60);
    switchBox = new Inputbox(nullptr, FONT_NORMAL);
    values->addComponent(switchBox, 75);
    values->addComponent(new Spacer(35, 18), 35);
    curveBox = new CurveSmallbox(FONT_NORMAL);
    // The box is given the form's own copy of the curve. setValues refills that copy from the
    // shown mode and passes it on again.
    curveBox->setValues(&curveType, curveX, curveY);
    values->addComponent(curveBox, 40);
    rootFrame->addComponent(values);
    rootFrame->addComponent(new Spacer(static_cast<short>(rootFrame->width), 15));

    auto* ranges = new BigRow(4);
    ranges->addComponent(new Spacer(95, 12), 95);
    auto* sourceRange = new Label(*locale.get(cMESSAGE_SOURCE_RANGE), FONT_MINI);
    sourceRange->setCenterAlignment(true);
    ranges->addComponent(sourceRange, 100);
    ranges->addComponent(new Spacer(15, 12), 15);
    auto* switchRange = new Label(*locale.get(cMESSAGE_SWITCH_RANGE), FONT_MINI);
    switchRange->setCenterAlignment(true);
    ranges->addComponent(switchRange, 100);
    ranges->disableFocus(true);
    rootFrame->addComponent(ranges);

    auto* delayRow = new BigRow(6);
    delayRow->addComponent(new Label(*locale.get(cMESSAGE_DELAY), FONT_BOLD), 85);
    const short delayWidths[4] = {50, 50, 55, 55};
    for (int k = 0; k < 4; ++k) {
        // The range of 0 to 100 fits the unsigned char in which selectedIndexChanged stores the
        // delay.
        delays[k] = new Intbox(0, 100, 0, 1, 4, locale.get(cMESSAGE_SECONDS), FONT_NORMAL);
        delays[k]->decimals = 1;
        delays[k]->hideIcon = 1;
        // Separates the source pair, entries 0 and 1, from the switch pair, entries 2 and 3, in
        // line with the two headings above. Within a pair the negative delay comes first, and
        // setValues and selectedIndexChanged rely on this order.
        if (k == 2)
            delayRow->addComponent(new Spacer(15, 18), 15);
        delayRow->addComponent(delays[k], delayWidths[k]);
    }
    rootFrame->addComponent(delayRow);
    rootFrame->addComponent(new Spacer(static_cast<short>(rootFrame->width), 8));

    // At most four servos get a column, as the output loops run over four entries: 6 servos give 4
    // columns. With a single servo there are no output rows at all.
    const int n = servoCount > 4 ? 4 : servoCount;
    if (n >= 2) {
        auto* servoLabels = new BigRow(static_cast<short>(n + 1));
        servoLabels->addComponent(new Spacer(100, 12), 100);
        for (int k = 0; k < n; ++k) {
            char text[4] = {'S', static_cast<char>('1' + k), 0, 0};
            // Labels share 210 after a 100 wide blank; the boxes below share 190 after 100 and a
            // 20 wide icon. Both add up to 310, so with 2 servos the labels are 105 wide and the
            // boxes 95.
            servoLabels->addComponent(new Label(text, true, 0, FONT_MINI), static_cast<short>(210 / n));
        }
        servoLabels->disableFocus(true);
        rootFrame->addComponent(servoLabels);
        auto* positive = new BigRow(static_cast<short>(n + 2));
        positive->addComponent(new Label(*locale.get(cMESSAGE_MIX_OUTPUT), FONT_BOLD), 100);
        positive->addComponent(icon(&Images::Inc), 20);
        auto* negative = new BigRow(static_cast<short>(n + 2));
        negative->addComponent(new Spacer(100, 18), 100);
        negative->addComponent(icon(&Images::Dec), 20);
        for (int k = 0; k < n; ++k) {
            outputs[k] = percentBox(0, 125, 100);
            outputsNegative[k] = percentBox(0, 125, 100);
            positive->addComponent(outputs[k], static_cast<short>(190 / n));
            negative->addComponent(outputsNegative[k], static_cast<short>(190 / n));
        }
        rootFrame->addComponent(positive);
        rootFrame->addComponent(negative);
        rootFrame->addComponent(new Spacer(static_cast<short>(rootFrame->width), 8));
    }

    // Adds a row with a label, an optional icon and a tick button, and passes the new widgets back
    // through the pointers. Without iconOut the icon is left out. The label widths used below
    // bring a row to 310: 260 + 50, 200 + 60 + 50 or 220 + 40 + 50.
    auto tickRow = [this](int message, short labelWidth, Buttonbox** iconOut, Buttonbox** button) {
        auto* row = new BigRow(3);
        row->addComponent(new Label(*locale.get(message), FONT_NORMAL), labelWidth);
        if (iconOut) {
            *iconOut = icon(&Images::Inc);
            row->addComponent(*iconOut, labelWidth == 200 ? 60 : 40);
        }
        *button = new Buttonbox(toggleImage(false));
        (*button)->setCallback(buttonChanged, this);
        row->addComponent(*button, 50);
        rootFrame->addComponent(row);
        return row;
    };
    if (source == FUNC_THROTTLE)
        tickRow(cMESSAGE_THROTTLE_ASYMMETRIC, 260, nullptr, &asymmetricButton);
    // The direction row is for aero models, and for general models with more than one motor when
    // the mix acts on throttle. Elsewhere directionButton isn't created here, which is why
    // setValues tests it.
    if (model->modelType == MODEL_AERO ||
        (model->modelType == MODEL_GENERAL && model->motorCount > 1 && target == FUNC_THROTTLE))
        tickRow(cMESSAGE_SINGLE_DIRECTION, 200, &directionIcon, &directionButton);
    tickRow(cMESSAGE_MASTER_LINK, 220, &masterLinkIcon, &masterLinkButton);
    tickRow(cMESSAGE_SLAVE_LINK, 220, &slaveLinkIcon, &slaveLinkButton);
    tickRow(cMESSAGE_TRIM, 260, nullptr, &trimButton);
    tickRow(cMESSAGE_SLAVE_DR, 260, nullptr, &slaveDrButton);
    differentialRow = tickRow(cMESSAGE_AILERON_DIFF, 260, nullptr, &differentialButton);

    masterBox->setCallback(selectedIndexChanged, this);
    switchBox->setCallback(selectedIndexChanged, this);
    curveBox->setCallback(curveClicked, this);
    // The output boxes exist only for the columns built above, so they are tested; the four delay
    // boxes are there in any case.
    for (int k = 0; k < 4; ++k) {
        delays[k]->setCallback(selectedIndexChanged, this);
        if (outputs[k]) {
            outputs[k]->setCallback(selectedIndexChanged, this);
            outputsNegative[k]->setCallback(selectedIndexChanged, this);
        }
    }
}

// Looks the entry up afresh through the scope, so the result belongs to the mode shown at the time
// of the call. It can be null.
FunctionMix* FormMixerSetting::shownMix()
{
    FlightMode* mode = scope.shownMode();
    return mode ? mixValuesAt(*mode, mixIndex) : nullptr;
}

// The index is compared with the current count at each call, so a list that has become shorter
// gives null instead of another mix's connection.
FunctionMixDest* FormMixerSetting::connection()
{
    return valid && mixIndex < static_cast<int>(model->mixes.count()) ? &model->mixes[static_cast<unsigned>(mixIndex)]
                                                                       : nullptr;
}

// A missing connection counts as not global.
bool FormMixerSetting::global()
{
    FunctionMixDest* c = connection();
    return c && (c->flags & FunctionMixDest::FLAG_GLOBAL);
}

// Copies the stored state into the widgets; nothing is written to the model. If the mix or its
// connection is missing, the widgets keep their contents, and only the differential row and the
// scope icon are updated.
void FormMixerSetting::setValues()
{
    if (!valid)
        return;
    // Remembered and restored at the end, so that a call made while loading is already under way
    // doesn't lower the flag early.
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    FunctionMix* mix = shownMix();
    FunctionMixDest* c = connection();
    if (mix && c) {
        curveType = static_cast<CurveType>(mix->curveType);
        std::memcpy(curveX, mix->curveX, sizeof curveX);
        std::memcpy(curveY, mix->curveY, sizeof curveY);
        curveBox->setValues(&curveType, curveX, curveY);
        masterBox->setValue(mix->intensity, true);
        *switchBox->selectedSwitch() = mix->switchItem;
        delays[0]->setValue(mix->delayNegative, true);
        delays[1]->setValue(mix->delayPositive, true);
        delays[2]->setValue(mix->switchDelayNegative, true);
        delays[3]->setValue(mix->switchDelayPositive, true);
        for (int k = 0; k < 4; ++k) {
            if (outputs[k]) {
                outputs[k]->setValue(static_cast<signed char>(mix->outputPositive[k]), true);
                outputsNegative[k]->setValue(static_cast<signed char>(mix->outputNegative[k]), true);
            }
        }
        // This tick comes from the connection, which the flight modes share. The other ticks come
        // from the mix values of the shown mode and can differ between modes.
        if (asymmetricButton)
            asymmetricButton->image = toggleImage((c->flags & FunctionMixDest::FLAG_THROTTLE_HALF_RANGE) != 0);
        if (directionButton) {
            const bool single = (mix->flags & FunctionMix::FLAG_DIRECTION) != 0;
            directionButton->image = toggleImage(single);
            directionIcon->image = single ? &Images::SingleDir : &Images::DoubleDir;
        }
        // The link is a number, not a plain on or off: 0 shows no tick and no icon, 1 a tick with
        // Inc, 2 a tick with Dec.
        const int masterLink = linkValue(mix->flags, FunctionMix::MASTER_LINK_MASK, FunctionMix::MASTER_LINK_SHIFT);
        const int slaveLink = linkValue(mix->flags, FunctionMix::SLAVE_LINK_MASK, FunctionMix::SLAVE_LINK_SHIFT);
        masterLinkButton->image = toggleImage(masterLink != 0);
        masterLinkIcon->image = linkImage(masterLink);
        masterLinkIcon->setVisible(masterLink != 0);
        slaveLinkButton->image = toggleImage(slaveLink != 0);
        slaveLinkIcon->image = linkImage(slaveLink);
        slaveLinkIcon->setVisible(slaveLink != 0);
        trimButton->image = toggleImage((mix->flags & FunctionMix::FLAG_MASTER_TRIM) != 0);
        slaveDrButton->image = toggleImage((mix->flags & FunctionMix::FLAG_SLAVE_DR) != 0);
        differentialButton->image = toggleImage((mix->flags & FunctionMix::FLAG_SLAVE_DIFF) != 0);
    }
    // Depends on the target alone, so it stands outside the test for a mix. Dropping the focus as
    // well keeps the hidden tick from being reached.
    differentialRow->setVisible(target == FUNC_AILERON);
    differentialRow->disableFocus(target != FUNC_AILERON);
    FlightModeScope::show(scopeIcon, global());
    model->finishEditing(false);
    scope.loading = was;
}

// Without a switch the master value counts in full. With one it is scaled by the delayed switch
// word, where 4000 is full: 3500 * 50 = 175000, which divides to 43 with remainder 3000, and a
// remainder above 2000 rounds up to 44. Exactly half stays down, and a negative product is cut
// toward zero.
int FormMixerSetting::effectiveMaster(const FunctionMix& mix, const FunctionMixDest& c)
{
    if (!mix.switchItem.isAssigned())
        return mix.intensity;
    const int product = c.switchDelayed * mix.intensity;
    return product / 4000 + (product % 4000 > 2000 ? 1 : 0);
}

bool FormMixerSetting::timerCallback()
{
    if (!valid) {
        removeForm();
        return false;
    }
    // setValues is handed over as the reload step, so the widgets can be refilled when the scope
    // asks for it.
    scope.followAndReload([this] { setValues(); });
    return true;
}

// Draws what no widget covers: the dividing line and the effective master value. The number is
// worked out between startEditing and finishEditing and drawn afterwards from a local copy; with
// no mix it reads (0).
void FormMixerSetting::printForm(DisplayAdapter* view)
{
    if (!valid)
        return;
    setColor(view, CR_TEXT);
    view->line(5, 80, width - 6, 80);
    int shown = 0;
    Model::startEditing();
    FunctionMix* mix = shownMix();
    FunctionMixDest* c = connection();
    if (mix && c)
        shown = effectiveMaster(*mix, *c);
    model->finishEditing(false);
    char text[12];
    // The size limit keeps the text inside the buffer. A value such as (-100) takes 7 bytes with
    // the end mark.
    std::snprintf(text, sizeof text, "(%d)", shown);
    view->string(95, 55, text, FONT_MINI);
}

// Opens the curve form on the same mix index and then reads the mix again for the small curve box.
// follow has to come before setValues, which takes its values from the mode the scope shows.
void FormMixerSetting::openCurve()
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(new FormMixerEdit(model, mixIndex), true);
    scope.follow();
    setValues();
}

bool FormMixerSetting::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_2:
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormReceiverOutput(), true);
        return true;
    // Leads to the same place as a click on the curve box, with the same test for a valid mix.
    case KEY_4:
        if (valid)
            openCurve();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

// Serves the master, switch, delay and output boxes alike and stores all of them, whichever one
// changed. This is why the loading test matters: during a refill, boxes not yet filled would
// overwrite the stored values. Curve and flags aren't touched here.
void FormMixerSetting::selectedIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormMixerSetting*>(context);
    if (self->scope.loading || !self->valid)
        return;
    const auto master = static_cast<signed char>(self->masterBox->selectedValue());
    unsigned char delays[4];
    for (int k = 0; k < 4; ++k)
        delays[k] = static_cast<unsigned char>(self->delays[k]->selectedValue());
    const SwitchItem item = *self->switchBox->selectedSwitch();
    const int index = self->mixIndex;
    Intbox* const* outputs = self->outputs;
    Intbox* const* negative = self->outputsNegative;
    Model* model = self->model;
    Model::startEditing();
    // The function passed in looks up the entry by index in the mode it is given, and leaves a
    // mode without such an entry alone.
    self->scope.write(self->global(), [&](FlightMode& mode) {
        FunctionMix* mix = mixValuesAt(mode, index);
        if (!mix)
            return;
        mix->intensity = master;
        mix->delayNegative = delays[0];
        mix->delayPositive = delays[1];
        mix->switchDelayNegative = delays[2];
        mix->switchDelayPositive = delays[3];
        mix->switchItem = item;
        for (int k = 0; k < 4; ++k) {
            // When there are no output boxes, as with a single servo, the stored outputs stay as
            // they are.
            if (outputs[k]) {
                mix->outputPositive[k] = static_cast<unsigned char>(outputs[k]->selectedValue());
                mix->outputNegative[k] = static_cast<unsigned char>(negative[k]->selectedValue());
            }
        }
    });
    model->finishEditing(true);
}

// Finds out from the sender which flag to change and alters it in the model, not in the widget.
// The images follow from the refill at the end.
void FormMixerSetting::buttonChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormMixerSetting*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    // The press is taken before the other tests, so it is used up even if nothing is changed.
    if (!FlightModeScope::takePress(button) || self->scope.loading || !self->valid)
        return;
    Model* model = self->model;
    Model::startEditing();
    FunctionMix* mix = self->shownMix();
    FunctionMixDest* c = self->connection();
    if (mix && c) {
        if (button == self->asymmetricButton)
            c->flags ^= FunctionMixDest::FLAG_THROTTLE_HALF_RANGE;
        else if (button == self->directionButton)
            mix->flags ^= FunctionMix::FLAG_DIRECTION;
        else if (button == self->masterLinkButton)
            mix->flags = stepLink(mix->flags, FunctionMix::MASTER_LINK_MASK, FunctionMix::MASTER_LINK_SHIFT);
        else if (button == self->slaveLinkButton)
            mix->flags = stepLink(mix->flags, FunctionMix::SLAVE_LINK_MASK, FunctionMix::SLAVE_LINK_SHIFT);
        else if (button == self->trimButton)
            mix->flags ^= FunctionMix::FLAG_MASTER_TRIM;
        else if (button == self->slaveDrButton)
            mix->flags ^= FunctionMix::FLAG_SLAVE_DR;
        else if (button == self->differentialButton)
            mix->flags ^= FunctionMix::FLAG_SLAVE_DIFF;
        // The flag was changed in the shown mode only. For a global mix the entry is then copied
        // to the others, so they take over the result instead of flipping their own flags. The
        // copy must therefore come after the change.
        if (self->global()) {
            const int index = self->mixIndex;
            self->scope.copyToOthers([index](FlightMode& from, FlightMode& to) { copyMixValues(from, to, index); });
        }
    }
    model->finishEditing(true);
    // Called after finishEditing because setValues starts and finishes an editing of its own.
    self->setValues();
}

// Hands the scope flag of the connection to scope.toggle, along with the function that copies this
// mix from one mode to another. Without a connection the press is still taken, so that it doesn't
// stay pending on the button.
void FormMixerSetting::globalLocalChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormMixerSetting*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    FunctionMixDest* c = self->connection();
    if (!c) {
        FlightModeScope::takePress(button);
        return;
    }
    // Copied to a local so that the function below captures just the number, not the form.
    const int index = self->mixIndex;
    self->scope.toggle(button, &c->flags, FunctionMixDest::FLAG_GLOBAL,
                       [index](FlightMode& from, FlightMode& to) { copyMixValues(from, to, index); });
}

// Ignores calls that arrive while the box is being filled, so a refill can't open the curve form.
void FormMixerSetting::curveClicked(void* context, FormComponent*)
{
    auto* self = static_cast<FormMixerSetting*>(context);
    if (self->valid && !self->scope.loading)
        self->openCurve();
}

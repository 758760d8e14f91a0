/*
 * Edits the curve of one mix, given by its index, for the flight mode that scope shows. The
 * constructor reads the names, builds the widgets and fills them through setValues; after that the
 * timer follows the flight mode and moves the live marker. Edits go the other way: a callback
 * reads the curve widget and hands the values to scope.write together with the mix's global flag.
 * While scope.loading is set the callbacks return without storing, so filling the widgets doesn't
 * write back to the model. Model access runs between startEditing and finishEditing, whose
 * argument is true on the paths that store.
 */
#include "screens/tuning/FormMixerEdit.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Curvebox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <cstring>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_TITLE = 150;
constexpr int cMESSAGE_CURVE_TYPE = 153;
constexpr int cMESSAGE_SMOOTH = 691;
constexpr int cHELP_PAGE = 30;
constexpr int cCOLUMN = 133;
// The chooser's entries in order.
constexpr int cTYPE_MESSAGES[12] = {154, 301, 161, 162, 163, 164, 155, 156, 157, 158, 159, 160};

const Image* toggleImage(bool on)
{
    return on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

} // namespace

// With an index outside the mix list the form removes itself and the widget pointers stay null.
// For that reason the other methods test valid, or the pointer itself, before touching a widget.
FormMixerEdit::FormMixerEdit(Model* m, int index) : model(m), mixIndex(index), valid(false), scope(this, m)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(0, &Images::ButtonLeft);
    setButtonIcon(1, &Images::ButtonRight);
    setButtonIcon(2, &Images::ButtonDown);
    setButtonIcon(3, &Images::ButtonUp);
    setButtonText(4, locale.get(cMESSAGE_OK));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    frame->setLayout(LAYOUT_SIDE_COLUMN, cCOLUMN);
    setComponent(frame);
    // The list handed to the select box points into typeNames, which the form owns, so the strings
    // last as long as the form. Their order must agree with curveToIndex and indexToCurve, which
    // translate between position and curve type.
    for (int i = 0; i < 12; ++i) {
        typeNames[i].assign(*locale.get(cTYPE_MESSAGES[i]));
        typeList[i] = &typeNames[i];
    }

    Model::startEditing();
    valid = index >= 0 && index < static_cast<int>(model->mixes.count());
    short source = 0, target = 0;
    if (valid) {
        source = model->mixes[static_cast<unsigned>(index)].source;
        target = model->mixes[static_cast<unsigned>(index)].destination;
    }
    // Butterfly is accepted without a lookup; any other source must be positive and found in the
    // model. An unknown source gets a blank of the same column width instead of a label.
    const bool sourceKnown = source == FUNC_BUTTERFLY || (source > 0 && model->getFunctionById(source, nullptr));
    String sourceName, targetName;
    mixFunctionName(model, source, sourceName);
    mixFunctionName(model, target, targetName);
    // Ends the editing before the early return below, so that an invalid index doesn't leave it
    // open.
    model->finishEditing(false);
    if (!valid) {
        removeForm();
        return;
    }

    if (sourceKnown)
        frame->addComponent(new Label(sourceName, FONT_NORMAL));
    else
        frame->addComponent(new Spacer(cCOLUMN, 16));
    frame->addComponent(new Label(">>>", FONT_MINI));
    frame->addComponent(new Label(targetName, FONT_NORMAL));
    frame->addComponent(new Spacer(cCOLUMN, 4));
    frame->addComponent(new Label(*locale.get(cMESSAGE_CURVE_TYPE), FONT_BOLD));
    typeBox = new Selectbox(typeList, 12, FONT_NORMAL, false);
    typeBox->setDimensions(cCOLUMN, 18, 0);
    frame->addComponent(typeBox);
    auto* smoothRow = new Row(2);
    smoothRow->addComponent(new Label(*locale.get(cMESSAGE_SMOOTH), FONT_NORMAL), 94);
    smoothButton = new Buttonbox(toggleImage(false));
    smoothRow->addComponent(smoothButton, 39);
    frame->addComponent(smoothRow);
    auto* scopeRow = new Row(1);
    scopeIcon = new Buttonbox(&Images::Global);
    // The icon just displays the scope here: it has no callback and takes no focus.
    scopeIcon->disableFocus(true);
    scopeRow->addComponent(scopeIcon, 40);
    scopeRow->disableFocus(true);
    frame->addComponent(scopeRow);
    curve = new Curvebox(FONT_NORMAL);
    frame->addComponent(curve);

    typeBox->setCallback(typeChangedCallback, this);
    smoothButton->setCallback(smoothButtonClicked, this);
    curve->setCallback(changedCallback, this);
    // The callbacks are already attached, so the flag has to be up while setValues fills the
    // widgets.
    scope.loading = true;
    setValues();
    scope.loading = false;
    // Called once by hand so that the buttons and the marker are right before the first timer
    // tick.
    timerCallback();
}

// Gives null when there is no shown mode, and passes on a null from mixValuesAt, so callers must
// test the result.
FunctionMix* FormMixerEdit::shownMix()
{
    FlightMode* mode = scope.shownMode();
    return mode ? mixValuesAt(*mode, mixIndex) : nullptr;
}

bool FormMixerEdit::global()
{
    return valid && mixIndex < static_cast<int>(model->mixes.count()) &&
           (model->mixes[static_cast<unsigned>(mixIndex)].flags & FunctionMixDest::FLAG_GLOBAL);
}

void FormMixerEdit::setValues()
{
    if (!valid)
        return;
    // The old state is put back at the end rather than simply cleared, so a caller that had
    // already raised the flag keeps its protection.
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    if (FunctionMix* mix = shownMix()) {
        curve->setValues(static_cast<CurveType>(mix->curveType), mix->curveX, mix->curveY);
        curve->setSmooth(mix->smoothCurve != 0);
        smoothButton->image = toggleImage(mix->smoothCurve != 0);
        typeBox->setIndex(curveToIndex(static_cast<CurveType>(mix->curveType)));
    }
    FlightModeScope::show(scopeIcon, global());
    model->finishEditing(false);
    scope.loading = was;
}

// The left and right arrows look active for inner points only, up and down for any selected point.
// With 5 points, selecting 0 or 4 enables just up and down, while 1 to 3 enable all four.
void FormMixerEdit::checkButtons()
{
    const int selected = curve ? curve->selected : -1;
    const bool any = selected >= 0 && selected < curve->pointCount;
    const bool inner = any && selected > 0 && selected < curve->pointCount - 1;
    setButtonIcon(0, &Images::ButtonLeft, inner ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(1, &Images::ButtonRight, inner ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(2, &Images::ButtonDown, any ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(3, &Images::ButtonUp, any ? BUTTON_ICON : BUTTON_ICON_ALT);
}

// Undoes the scaling by the switch, where 4000 stands for fully on: output 1000 at switch word
// 2000 gives 1000 * 4000 / 2000 = 2000. The product is formed as int because it would not fit a
// short, and the test for 0 avoids a division by zero.
short FormMixerEdit::markerOutput(short output, short switchDelayed)
{
    if (switchDelayed == 0)
        return 0;
    return static_cast<short>(static_cast<int>(output) * 4000 / switchDelayed);
}

bool FormMixerEdit::timerCallback()
{
    if (!valid) {
        removeForm();
        return false;
    }
    // The reload comes before checkButtons, which reads the point count and selection that
    // setValues may have changed.
    scope.followAndReload([this] { setValues(); });
    checkButtons();
    Model::startEditing();
    // The list can shrink while the form is open; the marker then keeps its last position.
    if (mixIndex < static_cast<int>(model->mixes.count())) {
        const FunctionMixDest& c = model->mixes[static_cast<unsigned>(mixIndex)];
        curve->markerX = c.input1;
        curve->markerY = markerOutput(c.output1, c.switchDelayed);
    }
    model->finishEditing(false);
    return true;
}

bool FormMixerEdit::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

// Switches the widget to the new type first and then calls changedCallback directly, which reads
// type and points back from the curve and stores them together.
void FormMixerEdit::typeChangedCallback(void* context, FormComponent*)
{
    auto* self = static_cast<FormMixerEdit*>(context);
    if (self->scope.loading || !self->valid)
        return;
    self->curve->setType(indexToCurve(static_cast<short>(self->typeBox->selectedIndex())), true);
    changedCallback(context, self->curve);
}

// Stores type and points, but not the smoothing, which smoothButtonClicked writes. The values are
// copied out of the widget once, so the modes written all get the same set.
void FormMixerEdit::changedCallback(void* context, FormComponent*)
{
    auto* self = static_cast<FormMixerEdit*>(context);
    if (self->scope.loading || !self->valid)
        return;
    CurveType type;
    signed char xs[cCURVE_POINTS];
    signed char ys[cCURVE_POINTS];
    self->curve->getValues(&type, xs, ys);
    const int index = self->mixIndex;
    Model::startEditing();
    self->scope.write(self->global(), [&](FlightMode& mode) {
        // A mode without an entry for this mix is passed over.
        if (FunctionMix* mix = mixValuesAt(mode, index)) {
            mix->curveType = type;
            std::memcpy(mix->curveX, xs, sizeof xs);
            std::memcpy(mix->curveY, ys, sizeof ys);
        }
    });
    self->model->finishEditing(true);
    self->checkButtons();
}

void FormMixerEdit::smoothButtonClicked(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormMixerEdit*>(context);
    // takePress stands first so that the press is used up even when the form is loading or
    // invalid.
    if (!FlightModeScope::takePress(static_cast<Buttonbox*>(sender)) || self->scope.loading || !self->valid)
        return;
    Model::startEditing();
    FunctionMix* mix = self->shownMix();
    if (mix) {
        // The new state is worked out once from the shown mode and then written as a fixed value.
        // If one mode is on and another off, they end up equal instead of each being flipped.
        const unsigned char on = mix->smoothCurve ? 0 : 1;
        self->scope.write(self->global(), [&](FlightMode& mode) {
            if (FunctionMix* m = mixValuesAt(mode, self->mixIndex))
                m->smoothCurve = on;
        });
        self->smoothButton->image = toggleImage(on != 0);
        self->curve->setSmooth(on != 0);
    }
    self->model->finishEditing(true);
}

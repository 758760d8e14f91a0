/*
 * Lists the model's functions with a curve thumbnail, two delays, a flight-mode delay mark and a
 * scope button on each row. The constructor appends one widget per row to five parallel vectors,
 * whose common index is also the function's position in the model and in a mode's specs. setValues
 * loads them from the mode scope shows, with scope.loading set so that the delay callbacks ignore
 * the form's own changes. The callbacks find their row through focusedLine and store through
 * scope.write. The delay mark is kept equal across functions that coupledFunctions groups
 * together, while curves and delay times are stored for the single function.
 */
#include "screens/tuning/FormFuncCurveDisplay.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/system/FormReceiverOutput.h"
#include "screens/tuning/FormFunctionCurve.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Curvebox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <new>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_SECONDS = 27;
constexpr int cMESSAGE_TITLE = 70;
constexpr int cMESSAGE_FUNCTION = 142;
constexpr int cMESSAGE_DELAY = 165;
constexpr int cMESSAGE_CURVE = 366;
constexpr int cMESSAGE_FM_DELAY = 444;
constexpr int cHELP_PAGE = 54;
constexpr short cDELAY_MAX = 250;
constexpr int cTAIL_VTAIL = 1;
constexpr int cTAIL_DELTA = 4;
constexpr int cSWASH_SINGLE_SERVO = 2;

Intbox* delayBox()
{
    // With one decimal the top value 250 reads as 25.0. It also fits the unsigned char that
    // selectedIndexChanged stores it in, so raising the limit past 255 would lose the upper part.
    auto* box = new Intbox(0, cDELAY_MAX, 0, 1, 4, locale.get(cMESSAGE_SECONDS), FONT_NORMAL);
    box->decimals = 1;
    box->hideIcon = 1;
    return box;
}

const Image* delayPicture(bool on)
{
    return on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

// Has the mode's spec list extended to reach index before taking the address, so a mode with too
// few specs can still be written. Null means the extension failed. The address leads into the list
// itself, so take it anew after anything that may resize the list.
FunctionSpec* specAt(Model* model, FlightMode& mode, int index)
{
    if (model->extendFunctionSpecs(mode, index) != 0)
        return nullptr;
    return &mode.specs[static_cast<unsigned>(index)];
}

} // namespace

// Collects the positions of the functions that must share a delay mark with the one at index. The
// caller provides room for cMAX_COUPLED entries. With tail type 4, elevator yields the positions
// of aileron and elevator, in that order, whichever of the two was asked for. A function outside
// the groups yields just its own code's position, and an index without a function yields 0
// entries.
int coupledFunctions(Model& model, int index, int* positions)
{
    ModelFunction* function = model.getFunction(index);
    if (!function)
        return 0;
    const short code = function->code;
    short codes[cMAX_COUPLED] = {code, 0, 0};
    int wanted = 1;
    // Elevator appears in this case and in the next one; the tail type decides which partner it
    // gets, aileron for 4 and rudder for 1.
    if ((code == FUNC_AILERON || code == FUNC_ELEVATOR) && model.tailType == cTAIL_DELTA) {
        codes[0] = FUNC_AILERON;
        codes[1] = FUNC_ELEVATOR;
        wanted = 2;
    } else if ((code == FUNC_ELEVATOR || code == FUNC_RUDDER) && model.tailType == cTAIL_VTAIL) {
        codes[0] = FUNC_RUDDER;
        codes[1] = FUNC_ELEVATOR;
        wanted = 2;
    } else if ((code == FUNC_HELI_ROLL || code == FUNC_HELI_PITCH || code == FUNC_COLLECTIVE) &&
               model.swashType != cSWASH_SINGLE_SERVO && model.heli != 1) {
        codes[0] = FUNC_HELI_PITCH;
        codes[1] = FUNC_COLLECTIVE;
        codes[2] = FUNC_HELI_ROLL;
        wanted = 3;
    }
    int count = 0;
    for (int k = 0; k < wanted; ++k) {
        const int position = model.getFunctionIndexById(codes[k]);
        // A partner the model does not have is left out and the entries close up, so the count can
        // be smaller than wanted and the callers loop over the count.
        if (position >= 0)
            positions[count++] = position;
    }
    return count;
}

FormFuncCurveDisplay::FormFuncCurveDisplay() : model(&config.model), scope(this, &config.model)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonIcon(3, &Images::Curve);
    setButtonText(4, locale.get(cMESSAGE_OK));

    auto* heading = new BigRow(4);
    heading->addComponent(new Label(*locale.get(cMESSAGE_FUNCTION), FONT_BOLD), 86);
    heading->addComponent(new Label(*locale.get(cMESSAGE_CURVE), FONT_BOLD), 58);
    heading->addComponent(new Label(*locale.get(cMESSAGE_DELAY), true, 8, FONT_BOLD), 97);
    heading->addComponent(new Label(*locale.get(cMESSAGE_FM_DELAY), true, 0, FONT_BOLD), 75);
    setFirstRow(heading);

    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    frame->setCallback(indexChanged, this);
    setComponent(frame);

    Model::startEditing();
    const int count = static_cast<int>(model->functions.count());
    for (int i = 0; i < count; ++i) {
        auto* row = new BigRow(6);
        row->addComponent(new Label(model->getFunction(i)->label, FONT_NORMAL), 100);
        auto* curve = new CurveSmallbox(FONT_NORMAL);
        curve->setCallback(curveClicked, this);
        Intbox* negative = delayBox();
        Intbox* positive = delayBox();
        negative->setCallback(selectedIndexChanged, this);
        positive->setCallback(selectedIndexChanged, this);
        auto* fmDelay = new Buttonbox(&Images::ConfirmSmall);
        fmDelay->setCallback(delayStatusChanged, this);
        auto* icon = new Buttonbox(&Images::Global);
        icon->setCallback(globalIndexChanged, this);
        row->addComponent(curve, 40);
        row->addComponent(negative, 50);
        row->addComponent(positive, 50);
        row->addComponent(fmDelay, 30);
        row->addComponent(icon, 50);
        // The five appends must stay together in this loop: a row that missed one would shift the
        // later rows of that vector against the functions.
        curves.append(curve);
        delayNegative.append(negative);
        delayPositive.append(positive);
        fmDelays.append(fmDelay);
        scopeIcons.append(icon);
        rootFrame->addComponent(row);
    }
    // Closed before setValues, which opens its own editing bracket.
    model->finishEditing(false);

    setValues();
    // The focus is set before checkButtons, which draws the curve button in its alternative style
    // while no row has the focus.
    if (count > 0)
        rootFrame->setFocus(true, 0);
    checkButtons();
}

Form* FormFuncCurveDisplay::instance(void*)
{
    return new (std::nothrow) FormFuncCurveDisplay();
}

// Turns the frame's focus into an index that is valid for the five widget vectors, or -1 when
// there is none. Callers must test for -1 before using it as an unsigned index.
int FormFuncCurveDisplay::focusedLine() const
{
    const int line = rootFrame->getFocusIndex();
    return line >= 0 && line < static_cast<int>(scopeIcons.count()) ? line : -1;
}

void FormFuncCurveDisplay::setValues()
{
    // Saving the flag lets this run inside another load without ending that one's protection
    // early.
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    FlightMode* mode = scope.shownMode();
    for (unsigned i = 0; i < scopeIcons.count(); ++i) {
        ModelFunction* function = model->getFunction(static_cast<int>(i));
        FlightModeScope::show(scopeIcons[i], function && (function->flags & ModelFunction::FLAG_GLOBAL_CURVE));
        // Without a spec there is no curve to draw, so the thumbnail is hidden and also taken out
        // of the focus order. The delay boxes keep their last values.
        if (!mode || i >= mode->specs.count()) {
            curves[i]->setVisible(false);
            curves[i]->disableFocus(true);
            continue;
        }
        FunctionSpec& spec = mode->specs[i];
        fmDelays[i]->image = delayPicture(spec.flags & FunctionSpec::FLAG_FM_DELAY);
        delayPositive[i]->setValue(spec.delayPositive, true);
        delayNegative[i]->setValue(spec.delayNegative, true);
        // Only types from CURVE_STANDARD up to but not including CURVE_GYRO get a thumbnail. The
        // test relies on the order of the enum, so a type added there falls inside or outside by
        // its place.
        const bool shown = spec.curveType >= CURVE_STANDARD && spec.curveType < CURVE_GYRO;
        curves[i]->setVisible(shown);
        curves[i]->disableFocus(!shown);
        if (shown) {
            // The thumbnail reads the spec's own arrays (CurveType has int as its underlying type).
            curves[i]->setValues(reinterpret_cast<CurveType*>(&spec.curveType), spec.curveX, spec.curveY);
        }
    }
    model->finishEditing(false);
    scope.loading = was;
}

void FormFuncCurveDisplay::checkButtons()
{
    setButtonIcon(3, &Images::Curve, focusedLine() < 0 ? BUTTON_ICON_ALT : BUTTON_ICON);
}

void FormFuncCurveDisplay::openEditor()
{
    const int line = focusedLine();
    if (line < 0)
        return;
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(new FormFunctionCurve(model, line), true);
    // The editor was given the same model and line, so the rows are loaded again after it. The
    // result of follow is not needed, as setValues runs either way.
    scope.follow();
    setValues();
}

bool FormFuncCurveDisplay::timerCallback()
{
    scope.followAndReload([this] { setValues(); });
    return true;
}

bool FormFuncCurveDisplay::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_2:
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormReceiverOutput(), true);
        return true;
    case KEY_4:
        openEditor();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormFuncCurveDisplay::printForm(DisplayAdapter* view)
{
    if (!rootFrame)
        return;
    // The view is the frame's inner one, scrolled with the rows: the lines are in the list's
    // own coordinates without further offsets.
    const int bottom = rootFrame->getComponentsHeight();
    // The positions are sums of the row widths in the constructor: 100 + 40 + 50 + 50 gives 240,
    // and the 30 of the delay mark leads to 270. A changed column width has to be carried over
    // here.
    view->line(240, 0, 240, bottom);
    view->line(270, 0, 270, bottom);
    view->line(270, 0, view->getWidth(), 0);
}

// Gives the whole coupled group the same delay mark and updates the pictures directly, without a
// reload. It opens no editing bracket, so the caller must have one open, as both callers here do.
void FormFuncCurveDisplay::setGroupDelay(int line, bool on, bool everyMode)
{
    int members[cMAX_COUPLED];
    const int count = coupledFunctions(*model, line, members);
    for (int k = 0; k < count; ++k) {
        const int index = members[k];
        scope.write(everyMode, [&](FlightMode& mode) {
            // Only this one bit is set or cleared; the other flags of the spec stay as they were.
            if (FunctionSpec* spec = specAt(model, mode, index))
                spec->flags = static_cast<unsigned char>(on ? spec->flags | FunctionSpec::FLAG_FM_DELAY
                                                            : spec->flags & ~FunctionSpec::FLAG_FM_DELAY);
        });
        if (index < static_cast<int>(fmDelays.count()))
            fmDelays[static_cast<unsigned>(index)]->image = delayPicture(on);
    }
}

void FormFuncCurveDisplay::curveClicked(void* context, FormComponent*)
{
    static_cast<FormFuncCurveDisplay*>(context)->openEditor();
}

// Handles both delay boxes and stores both values whichever one changed. Unlike the delay mark,
// the times go to this line's function alone and not to its coupled partners.
void FormFuncCurveDisplay::selectedIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormFuncCurveDisplay*>(context);
    const int line = self->focusedLine();
    if (self->scope.loading || !self->scope.shownMode() || line < 0)
        return;
    Model* model = self->model;
    const auto positive = static_cast<unsigned char>(self->delayPositive[static_cast<unsigned>(line)]->selectedValue());
    const auto negative = static_cast<unsigned char>(self->delayNegative[static_cast<unsigned>(line)]->selectedValue());
    Model::startEditing();
    const ModelFunction* function = model->getFunction(line);
    const bool global = function && (function->flags & ModelFunction::FLAG_GLOBAL_CURVE);
    // The two numbers were read from the boxes beforehand, so every mode that write passes in gets
    // the same pair.
    self->scope.write(global, [&](FlightMode& mode) {
        if (FunctionSpec* spec = specAt(model, mode, line)) {
            spec->delayPositive = positive;
            spec->delayNegative = negative;
        }
    });
    model->finishEditing(true);
}

void FormFuncCurveDisplay::delayStatusChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormFuncCurveDisplay*>(context);
    const int line = self->focusedLine();
    if (self->scope.loading || !self->scope.shownMode() || line < 0 ||
        !FlightModeScope::takePress(static_cast<Buttonbox*>(sender)))
        return;
    Model* model = self->model;
    Model::startEditing();
    // The spec may have to be created first, hence the call inside the bracket. On failure the
    // bracket is closed with false and nothing is changed.
    FunctionSpec* spec = specAt(model, *self->scope.shownMode(), line);
    if (!spec) {
        model->finishEditing(false);
        return;
    }
    // The pressed line decides for the group: if it is off and its partner is on, both end up on,
    // instead of each being flipped.
    const bool on = !(spec->flags & FunctionSpec::FLAG_FM_DELAY);
    int members[cMAX_COUPLED];
    const int count = coupledFunctions(*model, line, members);
    bool global = false;
    for (int k = 0; k < count; ++k) {
        const ModelFunction* member = model->getFunction(members[k]);
        // One member with the global flag is enough to make the change global for the whole group,
        // otherwise the members' marks could differ in the modes not written.
        global = global || (member->flags & ModelFunction::FLAG_GLOBAL_CURVE);
    }
    self->setGroupDelay(line, on, global);
    model->finishEditing(true);
}

void FormFuncCurveDisplay::globalIndexChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormFuncCurveDisplay*>(context);
    auto* icon = static_cast<Buttonbox*>(sender);
    const int line = self->focusedLine();
    ModelFunction* function = self->model->getFunction(line);
    if (!function) {
        FlightModeScope::takePress(icon);
        return;
    }
    Model* model = self->model;
    // The copy covers the curve and the two delay times but not the delay mark, because the mark
    // belongs to the coupled group and is handled after the toggle.
    const bool changed =
        self->scope.toggle(icon, &function->flags, ModelFunction::FLAG_GLOBAL_CURVE,
                           [model, line](FlightMode& from, FlightMode& to) {
                               FunctionSpec* source = specAt(model, from, line);
                               FunctionSpec* target = specAt(model, to, line);
                               if (!source || !target)
                                   return;
                               target->curveType = source->curveType;
                               std::copy(source->curveX, source->curveX + cCURVE_POINTS, target->curveX);
                               std::copy(source->curveY, source->curveY + cCURVE_POINTS, target->curveY);
                               target->delayPositive = source->delayPositive;
                               target->delayNegative = source->delayNegative;
                           });
    // Fetched again to see the flag as toggle left it. The steps below run only when the function
    // has just become global; a change back to single leaves the delay marks alone.
    function = model->getFunction(line);
    if (!changed || !function || !(function->flags & ModelFunction::FLAG_GLOBAL_CURVE) || !self->scope.shownMode())
        return;
    Model::startEditing();
    // The shown mode's mark becomes the mark of every coupled function. If it is on here, a
    // partner that was off is switched on as well.
    if (FunctionSpec* spec = specAt(model, *self->scope.shownMode(), line))
        self->setGroupDelay(line, (spec->flags & FunctionSpec::FLAG_FM_DELAY) != 0, true);
    model->finishEditing(true);
}

void FormFuncCurveDisplay::indexChanged(void* context, FormComponent*)
{
    static_cast<FormFuncCurveDisplay*>(context)->checkButtons();
}

/*
 * Edits the curve of one function, its type, points and smooth flag, in the flight mode that the
 * scope shows. setValues loads the stored spec into the widgets; changedCallback and
 * smoothButtonClicked carry edits back through scope.write, which is told whether the curve is
 * global. The scope's loading flag keeps the two directions apart, because callbacks that arrive
 * while it is set return without writing. The timer follows the flight mode and refreshes the
 * marker and the key icons. finishEditing gets true only on the paths that write.
 */
#include "screens/tuning/FormFunctionCurve.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Curvebox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <algorithm>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_TITLE = 70;
constexpr int cMESSAGE_CURVE_TYPE = 153;
constexpr int cMESSAGE_SMOOTH = 691;
constexpr int cHELP_PAGE = 54;
constexpr int cSIDE_WIDTH = 133;

const Image* smoothPicture(bool on)
{
    return on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

// Types the chooser offers; anything else (the stored-only type 12, or a damaged value) is shown
// but never edited.
bool isEditable(int type)
{
    return type >= CURVE_STANDARD && type < CURVE_GYRO;
}

} // namespace

FormFunctionCurve::FormFunctionCurve(Model* m, int index)
    : model(m), functionIndex(index), scope(this, m), typeBox(nullptr), curve(nullptr), smoothButton(nullptr),
      scopeIcon(nullptr), typeRow(nullptr), smoothRow(nullptr), typeTexts{}
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(0, &Images::ButtonLeft);
    setButtonIcon(1, &Images::ButtonRight);
    setButtonIcon(2, &Images::ButtonDown);
    setButtonIcon(3, &Images::ButtonUp);
    setButtonText(4, locale.get(cMESSAGE_OK));

    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    frame->setLayout(LAYOUT_SIDE_COLUMN, cSIDE_WIDTH);
    setComponent(frame);

    // Texts are stored by chooser position, not by curve type. indexToCurve makes the translation
    // here and in typeChangedCallback, and curveToIndex goes the other way in setValues, so the
    // three must agree.
    for (int i = 0; i < cTYPE_COUNT; ++i)
        typeTexts[i] = locale.get(curveTypeMessage(indexToCurve(static_cast<short>(i))));

    // The bracket covers just the reads. The label and the global flag are copied out, so the
    // widgets below are built without touching the function.
    Model::startEditing();
    const ModelFunction* function = model->getFunction(functionIndex);
    String name;
    // The bytes are the UTF-8 forms of the two angle quotes: a function labelled Gear is headed
    // »Gear«, and a missing function leaves the quotes empty.
    name.append("\xC2\xBB");
    if (function)
        name.append(function->label);
    name.append("\xC2\xAB");
    const bool global = function && (function->flags & ModelFunction::FLAG_GLOBAL_CURVE);
    model->finishEditing(false);

    frame->addComponent(new Label(name, FONT_BOLD));
    frame->addComponent(new Spacer(cSIDE_WIDTH, 10));
    frame->addComponent(new Label(*locale.get(cMESSAGE_CURVE_TYPE), FONT_BOLD));

    typeBox = new Selectbox(typeTexts, cTYPE_COUNT, FONT_NORMAL, true);
    typeBox->setDimensions(-1, 18, 5);
    typeBox->setCallback(typeChangedCallback, this);
    typeRow = new Row(1);
    typeRow->addComponent(typeBox, -1);
    frame->addComponent(typeRow);
    frame->addComponent(new Spacer(cSIDE_WIDTH, 8));

    smoothButton = new Buttonbox(&Images::RejectSmall);
    smoothButton->setCallback(smoothButtonClicked, this);
    smoothRow = new Row(2);
    smoothRow->addComponent(new Label(*locale.get(cMESSAGE_SMOOTH), FONT_NORMAL), 94);
    smoothRow->addComponent(smoothButton, -1);
    frame->addComponent(smoothRow);
    frame->addComponent(new Spacer(cSIDE_WIDTH, 18));

    // This icon has no callback and takes no focus, so here it only displays the scope.
    scopeIcon = new Buttonbox(FlightModeScope::picture(global));
    scopeIcon->disableFocus(true);
    auto* scopeRow = new Row(1);
    scopeRow->addComponent(scopeIcon, 40);
    scopeRow->disableFocus(true);
    frame->addComponent(scopeRow);

    curve = new Curvebox(FONT_NORMAL);
    curve->setCallback(changedCallback, this);
    frame->addComponent(curve);

    // Loading needs the widgets above to exist, so it comes last. setValues puts loading back to
    // the value it found, which is why the flag is cleared separately afterwards; while it stayed
    // set, no edit would be stored.
    setValues();
    scope.loading = false;
    checkButtons();
}

bool FormFunctionCurve::global() const
{
    const ModelFunction* function = model->getFunction(functionIndex);
    return function && (function->flags & ModelFunction::FLAG_GLOBAL_CURVE);
}

FunctionSpec* FormFunctionCurve::shownSpec()
{
    // The spec may be indexed only after extendFunctionSpecs has returned 0. The result points
    // into the mode's own list, so it is for use within the caller's bracket.
    FlightMode* mode = scope.shownMode();
    if (!mode || model->extendFunctionSpecs(*mode, functionIndex) != 0)
        return nullptr;
    return &mode->specs[static_cast<unsigned>(functionIndex)];
}

void FormFunctionCurve::setValues()
{
    // The old value is put back at the end instead of plain false, so a call made while loading is
    // already set leaves it set.
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    FunctionSpec* spec = shownSpec();
    const ModelFunction* function = model->getFunction(functionIndex);
    const bool editable = spec && isEditable(spec->curveType);
    if (editable) {
        const auto type = static_cast<CurveType>(spec->curveType);
        typeBox->setIndex(curveToIndex(type));
        curve->setValues(type, spec->curveX, spec->curveY);
        curve->setSmooth(spec->flags & FunctionSpec::FLAG_SMOOTH_CURVE);
        curve->setThrottle(function && function->code == FUNC_THROTTLE);
        smoothButton->image = smoothPicture(spec->flags & FunctionSpec::FLAG_SMOOTH_CURVE);
    } else {
        typeBox->show(-1);
    }
    // Rows are switched together with the widgets in them. The loop works in both directions, so
    // focus returns when the shown mode has an editable type again.
    FormComponent* editors[] = {typeBox, typeRow, smoothButton, smoothRow, curve};
    for (FormComponent* component : editors)
        component->disableFocus(!editable);
    setMarker();
    model->finishEditing(false);
    scope.loading = was;
}

void FormFunctionCurve::setMarker()
{
    // The factor brings the percentage to a scale on which 100 is 4000; a curve output of 50
    // percent puts the marker at 2000.
    if (const ModelFunction* function = model->getFunction(functionIndex))
        curve->setPoint(function->delayedInput, static_cast<short>(function->curvePercent * 40));
}

void FormFunctionCurve::checkButtons()
{
    // End points get no left and right icons, only up and down. With five points, 0 and 4 count as
    // any but not inner, while 1 to 3 are both; a selection outside the points turns the four
    // icons to the alternative style.
    const int selected = curve->selected;
    const bool any = selected >= 0 && selected < curve->pointCount;
    const bool inner = any && selected > 0 && selected < curve->pointCount - 1;
    setButtonIcon(0, &Images::ButtonLeft, inner ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(1, &Images::ButtonRight, inner ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(2, &Images::ButtonDown, any ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(3, &Images::ButtonUp, any ? BUTTON_ICON : BUTTON_ICON_ALT);
}

bool FormFunctionCurve::timerCallback()
{
    scope.followAndReload([this] { setValues(); });
    // Marker and icons are refreshed on each tick, since the input and the selected point can
    // change while the flight mode stays the same.
    setMarker();
    checkButtons();
    return true;
}

bool FormFunctionCurve::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    // These two keys are reported as handled but do nothing at this level.
    case KEY_3:
    case KEY_4:
        return true;
    case KEY_5:
    case KEY_ESC:
        // Edits are stored as they are made, so closing has nothing left to save.
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormFunctionCurve::typeChangedCallback(void* context, FormComponent*)
{
    auto* self = static_cast<FormFunctionCurve*>(context);
    // The model is not written here: the type goes to the curve widget, whose own callback is
    // changedCallback. A negative position, as setValues shows for a type that cannot be edited,
    // is ignored.
    const int position = self->typeBox->selectedIndex();
    if (self->scope.loading || position < 0 || position >= cTYPE_COUNT)
        return;
    self->curve->setType(indexToCurve(static_cast<short>(position)), true);
}

void FormFunctionCurve::changedCallback(void* context, FormComponent*)
{
    auto* self = static_cast<FormFunctionCurve*>(context);
    if (self->scope.loading)
        return;
    Model* model = self->model;
    Model::startEditing();
    FunctionSpec* spec = self->shownSpec();
    if (!spec || !isEditable(spec->curveType)) {
        model->finishEditing(false);
        return;
    }
    CurveType type;
    signed char xs[cCURVE_POINTS];
    signed char ys[cCURVE_POINTS];
    // Starting from the stored points means that entries getValues does not fill keep their old
    // values instead of being undefined.
    std::copy(spec->curveX, spec->curveX + cCURVE_POINTS, xs);
    std::copy(spec->curveY, spec->curveY + cCURVE_POINTS, ys);
    self->curve->getValues(&type, xs, ys);
    const int index = self->functionIndex;
    // A mode whose spec list cannot be extended is skipped. Only type and points are copied, so
    // each mode keeps its own smooth flag.
    self->scope.write(self->global(), [&](FlightMode& mode) {
        if (model->extendFunctionSpecs(mode, index) != 0)
            return;
        FunctionSpec& target = mode.specs[static_cast<unsigned>(index)];
        target.curveType = type;
        std::copy(xs, xs + cCURVE_POINTS, target.curveX);
        std::copy(ys, ys + cCURVE_POINTS, target.curveY);
    });
    model->finishEditing(true);
}

void FormFunctionCurve::smoothButtonClicked(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormFunctionCurve*>(context);
    if (self->scope.loading || !self->scope.shownMode() || !FlightModeScope::takePress(static_cast<Buttonbox*>(sender)))
        return;
    Model* model = self->model;
    Model::startEditing();
    FunctionSpec* spec = self->shownSpec();
    if (!spec) {
        model->finishEditing(false);
        return;
    }
    // The new state is worked out once, from the shown mode. With a global curve, modes that
    // differed therefore end up equal instead of each being inverted.
    const bool on = !(spec->flags & FunctionSpec::FLAG_SMOOTH_CURVE);
    const int index = self->functionIndex;
    self->scope.write(self->global(), [&](FlightMode& mode) {
        if (model->extendFunctionSpecs(mode, index) != 0)
            return;
        FunctionSpec& target = mode.specs[static_cast<unsigned>(index)];
        target.flags = static_cast<unsigned char>(on ? target.flags | FunctionSpec::FLAG_SMOOTH_CURVE
                                                     : target.flags & ~FunctionSpec::FLAG_SMOOTH_CURVE);
    });
    // The widgets are updated by hand because this path does not call setValues.
    self->smoothButton->image = smoothPicture(on);
    self->curve->setSmooth(on);
    model->finishEditing(true);
}

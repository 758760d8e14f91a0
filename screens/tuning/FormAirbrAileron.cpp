/*
 * Edits the butterfly travel of up to four ailerons and four flaps, plus the aileron differential,
 * for the flight mode that scope shows. setValues loads the boxes from the model, and valueChanged
 * writes edits back through scope.write, either as a shared step or as plain box values.
 * scope.loading separates the two directions, so that loading is not taken for an edit. printForm
 * adds grey previews of the in-flight adjustment beside the boxes.
 */
#include "screens/tuning/FormAirbrAileron.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/tuning/AirbrakeCommon.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <cstdio>

using namespace AirbrakeCommon;

namespace {

constexpr int cMESSAGE_AILERONS = 107;
constexpr int cMESSAGE_FLAPS = 112;
constexpr int cMESSAGE_DIFF_ADJUST = 466;
constexpr int cMESSAGE_TITLE = 470;
constexpr int cLABEL_WIDTH = 100;
constexpr int cBOXES_WIDTH = 210;
constexpr unsigned cGREY = 0xFF777777;
constexpr Font_Enum cBRACKET_FONT = FONT_MINI;

// One row: the label, then count boxes of one kind.
BigRow* boxRow(const String& label, int count, int columns, int limit, Intbox** boxes)
{
    auto* row = new BigRow(static_cast<short>(count + 1));
    row->addComponent(new Label(label, FONT_BOLD), cLABEL_WIDTH);
    for (int j = 0; j < count; ++j) {
        boxes[j] = new Intbox(static_cast<short>(-limit), static_cast<short>(limit), 0, 1, 4,
                              locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
        boxes[j]->hideIcon = 1;
        // The width is divided by columns, not count, so boxes line up under their headings in a
        // shorter row too. With four columns each box gets 210 / 4 = 52.
        row->addComponent(boxes[j], static_cast<short>(cBOXES_WIDTH / columns));
    }
    return row;
}

} // namespace

FormAirbrAileron::FormAirbrAileron(Model* m) : model(m), scope(this, m), ailerons(0), flaps(0), columns(1)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    FlightModeScope::showSymmetricKey(this, 0);
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    Model::startEditing();
    const bool open = allowed(*model);
    // The box arrays and the blocks in brakeMix have four slots per kind, so larger counts are cut
    // to 4 and negative ones raised to 0.
    ailerons = std::min<int>(std::max<int>(model->getServoCount(FUNC_AILERON), 0), 4);
    flaps = std::min<int>(std::max<int>(model->getServoCount(FUNC_FLAP), 0), 4);
    // At least 1, because the widths here and in printForm are divided by it. Two ailerons and
    // four flaps give 4.
    columns = std::max(std::max(ailerons, flaps), 1);
    String aileronLabel, flapLabel;
    functionLabel(*model, FUNC_AILERON, cMESSAGE_AILERONS, aileronLabel);
    functionLabel(*model, FUNC_FLAP, cMESSAGE_FLAPS, flapLabel);
    model->finishEditing(false);

    auto* heads = new BigRow(static_cast<short>(columns + 1));
    heads->addComponent(new Spacer(cLABEL_WIDTH, 0), cLABEL_WIDTH);
    for (int j = 0; j < columns; ++j) {
        // Gives "S1" to "S4"; one digit is enough because columns is at most 4, and the zeros end
        // the text.
        char text[4] = {'S', static_cast<char>('1' + j), 0, 0};
        heads->addComponent(new Label(text, true, 0, FONT_MINI), static_cast<short>(cBOXES_WIDTH / columns));
    }
    heads->disableFocus(true);
    rootFrame->addComponent(heads);
    rootFrame->addComponent(boxRow(aileronLabel, ailerons, columns, cMIX_LIMIT, aileronBoxes));
    rootFrame->addComponent(new Spacer(-1, 18));
    rootFrame->addComponent(boxRow(*locale.get(cMESSAGE_DIFF_ADJUST), ailerons, columns, cDIFF_LIMIT, diffBoxes));
    rootFrame->addComponent(new Spacer(-1, 18));
    rootFrame->addComponent(boxRow(flapLabel, flaps, columns, cMIX_LIMIT, flapBoxes));
    // Slots past a row's count have no box and are passed over. The callbacks are attached before
    // the first load, which is why setValues has to set loading.
    for (int j = 0; j < 4; ++j) {
        for (Intbox* box : {aileronBoxes[j], diffBoxes[j], flapBoxes[j]})
            if (box)
                box->setCallback(valueChanged, this);
    }
    // The answer was read inside the bracket above, but the form is removed only here, once it is
    // fully built and the bracket released.
    if (!open) {
        removeForm();
        return;
    }
    scope.follow();
    setValues();
}

void FormAirbrAileron::setValues(const FormComponent* keep)
{
    // The earlier state is restored instead of false, so a call made while loading was already set
    // does not end it too soon.
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    if (FlightMode* mode = scope.shownMode()) {
        for (int j = 0; j < 4; ++j) {
            // keep is the box the user is changing and is not overwritten; with null, all existing
            // boxes are loaded.
            if (aileronBoxes[j] && aileronBoxes[j] != keep)
                aileronBoxes[j]->setValue(mode->brakeMix[MIX_AILERON + j], true);
            if (diffBoxes[j] && diffBoxes[j] != keep)
                diffBoxes[j]->setValue(mode->brakeDiff[j], true);
            if (flapBoxes[j] && flapBoxes[j] != keep)
                flapBoxes[j]->setValue(mode->brakeMix[MIX_FLAP + j], true);
        }
    }
    model->finishEditing(false);
    scope.loading = was;
    // showApplyKey takes the editing bracket itself, so it is called after this one is released.
    showApplyKey(this, 2, model);
}

bool FormAirbrAileron::timerCallback()
{
    scope.followAndReload([this] { setValues(); });
    showApplyKey(this, 2, model);
    return true;
}

void FormAirbrAileron::bracketText(Kind kind, int j, char* out, std::size_t size)
{
    out[0] = '\0';
    Intbox* const* boxes = kind == KIND_AILERON ? aileronBoxes : (kind == KIND_DIFF ? diffBoxes : flapBoxes);
    // The empty text set above is the sign to printForm that this column has no box.
    if (j < 0 || j >= 4 || !boxes[j])
        return;
    const int adjustIndex = kind == KIND_AILERON ? ADJUST_AILERON : (kind == KIND_DIFF ? ADJUST_DIFF : ADJUST_FLAP);
    Model::startEditing();
    FlightMode* active = model->getActualFlightMode(false);
    const int adjust = active ? active->brakeAdjust[adjustIndex] : 0;
    const int level = adjustLevel(*model);
    model->finishEditing(false);
    // The base is the number in the box, while the adjustment and its level come from the model's
    // actual flight mode. Without such a mode adjust is 0 and the brackets stay blank.
    bracket(out, size, boxes[j]->value, adjust, level, kind == KIND_DIFF ? cDIFF_LIMIT : cMIX_LIMIT);
}

void FormAirbrAileron::printForm(DisplayAdapter* view)
{
    // Indexed by kind, so the heights have to follow the order of the Kind values.
    static const int cROW_Y[3] = {41, 81, 120};
    const int columnWidth = (view->getWidth() - cLABEL_WIDTH) / columns;
    const int percentWidth = Font::getFontWidth(FONT_NORMAL, "%", -1);
    view->setColor(cGREY);
    char text[16];
    for (int kind = KIND_AILERON; kind <= KIND_FLAP; ++kind) {
        for (int j = 0; j < columns; ++j) {
            bracketText(static_cast<Kind>(kind), j, text, sizeof text);
            if (text[0] == '\0')
                continue;
            // The last column ends at the view's edge to take up the rounding. With a width of 320
            // and three columns, columnWidth is 73 and the sum would end at 319. Taking off the
            // percent sign's width leaves room for the unit of the box above.
            const int right =
                (j == columns - 1 ? view->getWidth() : cLABEL_WIDTH + (j + 1) * columnWidth) - percentWidth;
            view->string(right - Font::getFontWidth(cBRACKET_FONT, text, -1), cROW_Y[kind], text, cBRACKET_FONT);
        }
    }
    setColor(view, CR_TEXT);
    view->bitmap(*FlightModeScope::picture(global(*model)), 5, 125, FONT_NORMAL);
}

bool FormAirbrAileron::buttonClicked(ButtonCode key, int)
{
    if (key == KEY_3) {
        // The boxes are reloaded only if something was applied; the key counts as handled either
        // way.
        if (apply(model, scope.shownIndex()))
            setValues();
        return true;
    }
    return sharedKey(this, key, true);
}

void FormAirbrAileron::valueChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormAirbrAileron*>(context);
    FlightMode* shown = startEdit(self->scope);
    if (!shown)
        return;
    // The steps are measured against the stored values, so this has to happen before the write.
    // Only the kind that sender belongs to gets a step; the other two stay 0.
    int dA = 0, dF = 0, dD = 0;
    for (int j = 0; j < 4; ++j) {
        if (sender == self->aileronBoxes[j])
            dA = self->aileronBoxes[j]->value - shown->brakeMix[MIX_AILERON + j];
        else if (sender == self->flapBoxes[j])
            dF = self->flapBoxes[j]->value - shown->brakeMix[MIX_FLAP + j];
        else if (sender == self->diffBoxes[j])
            dD = self->diffBoxes[j]->value - shown->brakeDiff[j];
    }
    const bool symmetric = SymmetricDisp_Get() != 0;
    const int m = self->columns;
    // The boxes are copied out first, and a slot without a box counts as 0. Those zeros are
    // written too in the plain mode below when the slot lies within columns.
    short boxA[4] = {}, boxF[4] = {};
    signed char boxD[4] = {};
    for (int j = 0; j < 4; ++j) {
        boxA[j] = self->aileronBoxes[j] ? self->aileronBoxes[j]->value : 0;
        boxF[j] = self->flapBoxes[j] ? self->flapBoxes[j]->value : 0;
        boxD[j] = static_cast<signed char>(self->diffBoxes[j] ? self->diffBoxes[j]->value : 0);
    }
    self->scope.write(global(*self->model), [&](FlightMode& mode) {
        for (int j = 0; j < m; ++j) {
            if (symmetric) {
                // One step moves the whole kind and keeps the differences between servos until a
                // limit is met. Raising S1 from 20 to 25 takes an S2 of 30 to 35, but one of 198
                // stops at 200.
                mode.brakeMix[MIX_AILERON + j] = static_cast<short>(clamp(mode.brakeMix[MIX_AILERON + j] + dA, cMIX_LIMIT));
                mode.brakeMix[MIX_FLAP + j] = static_cast<short>(clamp(mode.brakeMix[MIX_FLAP + j] + dF, cMIX_LIMIT));
                mode.brakeDiff[j] = static_cast<signed char>(clamp(mode.brakeDiff[j] + dD, cDIFF_LIMIT));
            } else {
                mode.brakeMix[MIX_AILERON + j] = boxA[j];
                mode.brakeMix[MIX_FLAP + j] = boxF[j];
                mode.brakeDiff[j] = boxD[j];
            }
        }
    });
    // Ends the bracket that startEdit took. It has to come before setValues, which opens its own.
    self->model->finishEditing(true);
    // A symmetric step also changes the neighbouring servos, so the other boxes are loaded again
    // while the one being edited is left alone.
    self->setValues(sender);
}

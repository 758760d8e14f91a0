/*
 * Shows six trims as percentages with marker bars, switches autotrim on and off, and closes itself
 * after a stretch without activity. Whether autotrim acts depends on STATUS_AUTOTRIM in the model
 * and on the optional autotrim switch. autoShown holds that result as of the last timer call, and
 * both the drawing and KEY_5 go by it. For drawing, trimValues collects all values in one editing
 * bracket, and the marker functions then map them to pixels.
 */
#include "screens/tuning/FormTrim.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormComponent.h"
#include "ui/Frame.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int cMESSAGE_BACK = 11;
constexpr int cMESSAGE_AUTO = 17;
constexpr int cMESSAGE_TRIM = 115;
constexpr int cMESSAGE_AUTOTRIM = 117;
constexpr int cMESSAGE_ADJUSTING = 118;
constexpr int cMESSAGE_NO_FAST_MOVES = 119;
constexpr int cCLOSE_AFTER_MS = 4999;
constexpr int cTICK_MS = 100;

// Rounds down for negative results too, where integer division would round toward zero: -114 by
// 200 gives -1, not 0.
int floorDiv(int a, int b)
{
    return static_cast<int>(std::floor(static_cast<double>(a) / b));
}

void centred(DisplayAdapter* view, int y, const char* text, Font_Enum font)
{
    view->string(view->getWidth() / 2 - Font::getFontWidth(font, text, -1) / 2, y, text, font);
}

void number(DisplayAdapter* view, int x, int y, int value, bool rightAligned)
{
    char text[16];
    std::snprintf(text, sizeof text, rightAligned ? "%4d%%" : "%d%%", value);
    view->string(x, y, text, FONT_BIG);
}

// The marker is a pair of 5 px blocks 2 px apart. The gap between them, about 13 px below markerY,
// is what points at the value.
void verticalBar(DisplayAdapter* view, int x, int y, int height, int markerX, int markerY)
{
    view->rectangle(x, y, 20, static_cast<unsigned>(height));
    view->filledRectangle(markerX, markerY + 7, 16, 5);
    view->filledRectangle(markerX, markerY + 14, 16, 5);
}

void horizontalBar(DisplayAdapter* view, int x, int tickX, int markerX)
{
    view->rectangle(x, 145, 130, 20);
    view->line(tickX, 141, tickX, 145);
    view->line(tickX, 165, tickX, 168);
    view->filledRectangle(markerX, 147, 5, 16);
    view->filledRectangle(markerX + 7, 147, 5, 16);
}

} // namespace

// A null m selects the configured model. With an assigned switch the flag is set here, so that the
// switch position decides from then on; autoShown still starts from the flag as it was before.
FormTrim::FormTrim(Model* m) : model(m ? m : &config.model), closeCountdown(0), autoShown(0)
{
    Model::startEditing();
    const bool armed = (model->statusFlags & Model::STATUS_AUTOTRIM) != 0;
    if (!model->autotrimSwitch.isAssigned()) {
        autoShown = armed ? 1 : 0;
    } else {
        autoShown = armed && model->autotrimSwitch.getValue() > 0 ? 1 : 0;
        model->statusFlags |= Model::STATUS_AUTOTRIM;
    }
    model->finishEditing(false);
    setButtonText(0, locale.get(cMESSAGE_BACK));
    setButton(4, BUTTON_NONE, locale.get(cMESSAGE_AUTO));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
}

Form* FormTrim::instance(void*)
{
    return new FormTrim(nullptr);
}

// The result falls as the value rises, because y grows downward: -100 gives 114, 0 gives 57 and
// 100 gives 0. Adding the 13 px to the marker's gap puts zero at the tick on y 70.
int FormTrim::sideMarker(int value)
{
    return 114 - floorDiv((value + 100) * 114, 200);
}

// Runs the opposite way to sideMarker: -100 gives 0, 0 gives 57 and 100 gives 114. The caller adds
// the left edge of the bar plus 2 px.
int FormTrim::lowerMarker(int value)
{
    return floorDiv((value + 100) * 114, 200);
}

// Scaled for the shorter middle bars: -100 gives 100, 0 gives 57 and 100 gives 14, so zero again
// meets the tick at y 70.
int FormTrim::middleMarker(int value)
{
    return 100 - floorDiv((value + 100) * 86, 200);
}

// The flag is required in both cases; an assigned switch must also read above 0.
bool FormTrim::autotrimActs()
{
    return (model->statusFlags & Model::STATUS_AUTOTRIM) &&
           (!model->autotrimSwitch.isAssigned() || model->autotrimSwitch.getValue() > 0);
}

// closeCountdown counts upward by 100 for each idle call, and acting autotrim holds it at 0, so
// the form does not close during an adjustment.
bool FormTrim::timerCallback()
{
    Model::startEditing();
    if (autotrimActs()) {
        autoShown = 1;
        setButton(4, BUTTON_TEXT_ACTIVE, locale.get(cMESSAGE_AUTO));
        closeCountdown = 0;
    } else {
        autoShown = 0;
        setButton(4, model->autotrimSwitch.isAssigned() ? BUTTON_TEXT_ALT : BUTTON_TEXT, locale.get(cMESSAGE_AUTO));
        // An active trim key sets the count to 100, so the form closes on the 49th idle call after
        // it. From 0 it takes 50, since 5000 is the first step above 4999.
        if (model->trimKeyState != 0) {
            closeCountdown = cTICK_MS;
        } else {
            closeCountdown = static_cast<int16_t>(closeCountdown + cTICK_MS);
            if (closeCountdown > cCLOSE_AFTER_MS) {
                model->statusFlags &= static_cast<uint8_t>(~Model::STATUS_AUTOTRIM);
                removeForm();
            }
        }
    }
    model->finishEditing(false);
    return true;
}

bool FormTrim::buttonClicked(ButtonCode key, int)
{
    // Comes before the switch, so even a key that is not handled here puts off the automatic
    // closing.
    closeCountdown = 0;
    switch (key) {
    case KEY_1:
    case KEY_ESC:
    case KEY_MENU:
        Model::startEditing();
        model->statusFlags &= static_cast<uint8_t>(~Model::STATUS_AUTOTRIM);
        model->finishEditing(true);
        removeForm();
        FormComponent::preventDefault();
        return true;
    case KEY_5:
        Model::startEditing();
        // Goes by what is shown and not by the flag: while an assigned switch is off, the flag may
        // already be set, and the key then leaves it set. The button's look follows at the next
        // timer call.
        if (autoShown)
            model->statusFlags &= static_cast<uint8_t>(~Model::STATUS_AUTOTRIM);
        else
            model->statusFlags |= Model::STATUS_AUTOTRIM;
        model->finishEditing(false);
        return true;
    default:
        return false;
    }
}

// shown keeps the sign from getTrim for the printed number, while marker is negated if the
// function's assigned input is reversed: 20 is then printed beside a marker at -20.
void FormTrim::trimValues(int index, short* shown, short* marker, short* code)
{
    *code = 0;
    *shown = model->getTrim(index, true, code);
    *marker = *shown;
    ModelFunction* function = *code ? model->getFunctionById(*code, nullptr) : nullptr;
    if (function && function->input.isAssigned() && function->input.isReversed())
        *marker = static_cast<short>(-*marker);
}

void FormTrim::printForm(DisplayAdapter* view)
{
    short shown[6];
    short marker[6];
    short code[6];
    Model::startEditing();
    for (int i = 0; i < 6; ++i)
        trimValues(i, &shown[i], &marker[i], &code[i]);
    model->finishEditing(false);

    setColor(view, CR_TEXT);
    // In the 18 px face: the 22 px one reaches into the middle bars, which start at y 19.
    centred(view, 0, locale.get(cMESSAGE_TRIM)->c_str(), FONT_BOLD);

    number(view, 35, 40, shown[3], false);
    view->line(2, 70, 5, 70);
    view->line(25, 70, 28, 70);
    verticalBar(view, 5, 5, 130, 7, sideMarker(marker[3]));

    number(view, 95, 120, shown[2], false);
    horizontalBar(view, 24, 89, lowerMarker(marker[2]) + 26);

    number(view, 160, 120, shown[0], true);
    horizontalBar(view, 156, 221, lowerMarker(marker[0]) + 158);

    number(view, 220, 40, shown[1], true);
    view->line(283, 70, 286, 70);
    view->line(306, 70, 309, 70);
    verticalBar(view, 286, 5, 130, 288, sideMarker(marker[1]));

    // The messages take the place of the two middle bars, so drawing ends here.
    if (autoShown) {
        centred(view, 50, locale.get(cMESSAGE_AUTOTRIM)->c_str(), FONT_BOLD);
        centred(view, 72, locale.get(cMESSAGE_ADJUSTING)->c_str(), FONT_NORMAL);
        centred(view, 90, locale.get(cMESSAGE_NO_FAST_MOVES)->c_str(), FONT_NORMAL);
        return;
    }
    const int barX[2] = {130, 160};
    const int numberX[2] = {65, 185};
    for (int k = 0; k < 2; ++k) {
        view->rectangle(barX[k], 19, 20, 102);
        const int i = 4 + k;
        // With a code outside 1 to 42, only the empty frame of the bar is drawn.
        if (code[i] < 1 || code[i] > 42)
            continue;
        number(view, numberX[k], 75, shown[i], true);
        view->line(barX[k] - 3, 70, barX[k], 70);
        view->line(barX[k] + 20, 70, barX[k] + 23, 70);
        const int y0 = middleMarker(marker[i]);
        view->filledRectangle(barX[k] + 2, y0 + 7, 16, 5);
        view->filledRectangle(barX[k] + 2, y0 + 14, 16, 5);
    }
}

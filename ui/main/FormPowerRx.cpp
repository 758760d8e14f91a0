/*
 * Asks whether to send the receiver power command and keeps the answer for returnValue(). A key or
 * the 100 ms step ends the question through close(), which stores the result before removing the
 * form. The step also copies the model name, so that painting works from the copy and does not
 * touch the model.
 */
#include "ui/main/FormPowerRx.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"

namespace {

constexpr int cMESSAGE_YES = 8;
constexpr int cMESSAGE_NO = 9;
constexpr int cMESSAGE_SHUTDOWN_MODEL = 521;
constexpr int cMESSAGE_TURN_MODEL_ON = 522;

constexpr int cTICK_MS = 100;
// The test is for more than 50 ticks, so the question closes on tick 51, just after 5 s.
constexpr int16_t cOPEN_TICKS = 50;
// The digit appears after 2 s, starting at 5 - 20 / 10 = 3.
constexpr int16_t cCOUNTDOWN_FROM_TICK = 20;
constexpr uint8_t cRC_POLARITY = 0x01;

void printCentred(DisplayAdapter* view, int y, const char* text, Font_Enum font)
{
    view->string((view->getWidth() - Font::getFontWidth(font, text, -1)) / 2, y, text, font);
}

} // namespace

FormPowerRx::FormPowerRx(bool on, bool open) : turnOn(on), keepOpen(open), tickCount(0), result(0)
{
    setButtonText(0, locale.get(cMESSAGE_NO));
    setButtonText(4, locale.get(cMESSAGE_YES));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    // For switching off, telemetry stops as soon as the question opens, before any answer.
    if (!turnOn)
        config.model.stopTelemetry();
}

void FormPowerRx::close(int32_t answer)
{
    result = answer;
    removeForm();
}

bool FormPowerRx::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_5:
    case KEY_ENTER:
        // The flags are read and the command is set inside the editing bracket, which is closed
        // before the form is removed.
        Model::startEditing();
        Config::setRxPowerCommand(turnOn, (config.model.rcSwitchFlags & cRC_POLARITY) != 0);
        config.model.finishEditing(false);
        close(1);
        return true;
    case KEY_1:
    case KEY_ESC:
        close(0);
        return true;
    default:
        return false;
    }
}

bool FormPowerRx::timerCallback()
{
    ++tickCount;
    if (tickCount > cOPEN_TICKS && !keepOpen)
        close(0);
    Model::startEditing();
    // Closes once the control switch disagrees with the question: with turnOn set, a value of 0
    // gives false and closes it, while a value of 100 keeps it open.
    if (!keepOpen && (config.model.rcSwitch.getValue() > 0) != turnOn)
        close(0);
    // Copied on every tick inside the editing bracket; before the first tick there is no name to
    // paint.
    modelName.assign(config.model.name);
    config.model.finishEditing(false);
    return false;
}

int FormPowerRx::getTimeout()
{
    return cTICK_MS;
}

int64_t FormPowerRx::returnValue()
{
    return result;
}

void FormPowerRx::printForm(DisplayAdapter* view)
{
    printCentred(view, 70, locale.get(turnOn ? cMESSAGE_TURN_MODEL_ON : cMESSAGE_SHUTDOWN_MODEL)->c_str(), FONT_BIG);
    printCentred(view, 100, modelName.c_str(), FONT_BOLD);
    if (!keepOpen && tickCount >= cCOUNTDOWN_FROM_TICK)
        view->number(5 - tickCount / 10, 290, 140, FONT_BIG);
}

/*
 * Asks a question and keeps the answer in result, which returnValue() hands out after the form
 * closes. The timer first runs down the key delay, during which keys are refused and the button
 * labels are not set, and only then the automatic closing. While the form exists it holds
 * powerFormDisabled at true. askYesNo() wraps the plain case and reads the answer once the
 * question is over.
 */
#include "ui/dialogs/FormYesNo.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"

namespace {

constexpr int cMESSAGE_YES = 8;
constexpr int cMESSAGE_NO = 9;
constexpr int cMESSAGE_OK = 10;
constexpr int cTICK_MS = 100;

void printCentred(DisplayAdapter* view, String* text, int y, Font_Enum font)
{
    if (!text)
        return;
    const int width = Font::getFontWidth(font, text->c_str(), -1);
    view->string((view->getWidth() - width) / 2, y, *text, font);
}

} // namespace

FormYesNo::FormYesNo(String* q, String* upper, String* second, short autoCloseMs, bool ok, short keyDelayMs)
    : question(q), upperLine(upper), secondLine(second), autoClose(autoCloseMs), okOnly(ok ? 1 : 0),
      keyDelay(keyDelayMs), result(0), savedPowerFormDisabled(powerFormDisabled)
{
    checkButtons();
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    // The earlier value was saved in the initializer list, before this line, so a question opened
    // over another restores true and the outer one the original.
    powerFormDisabled = true;
}

FormYesNo::~FormYesNo()
{
    powerFormDisabled = savedPowerFormDisabled;
}

void FormYesNo::checkButtons()
{
    if (keyDelay > 0)
        return;
    setButtonText(4, locale.get(okOnly ? cMESSAGE_OK : cMESSAGE_YES));
    if (!okOnly)
        setButtonText(0, locale.get(cMESSAGE_NO));
}

bool FormYesNo::buttonClicked(ButtonCode key, int)
{
    if (keyDelay > 0)
        return false;
    switch (key) {
    case KEY_1:
        if (okOnly)
            return false;
        result = 0;
        break;
    case KEY_ESC:
        // Escape closes an Ok-only question too, with its own result.
        result = escapeResult;
        break;
    case KEY_5:
    case KEY_ENTER:
        result = 1;
        break;
    default:
        return false;
    }
    removeForm();
    return true;
}

bool FormYesNo::timerCallback()
{
    if (keyDelay > 0) {
        // Runs in steps of 100, so the wait rounds up: 250 goes to 150, 50 and -50, and keys work
        // after the third tick.
        keyDelay = static_cast<int16_t>(keyDelay - cTICK_MS);
        checkButtons();
    } else if (autoClose > 0) {
        autoClose = static_cast<int16_t>(autoClose - cTICK_MS);
        if (autoClose <= 0) {
            // Running out of time counts as 0, whatever escapeResult holds.
            result = 0;
            removeForm();
        }
    }
    return false;
}

int FormYesNo::getTimeout()
{
    return cTICK_MS;
}

int64_t FormYesNo::returnValue()
{
    return result;
}

void FormYesNo::printForm(DisplayAdapter* view)
{
    printCentred(view, upperLine, 30, FONT_BOLD);
    printCentred(view, secondLine, 50, FONT_NORMAL);
    printCentred(view, question, 80, FONT_BIG);
    if (autoClose > 0 && autoClose < 3000) {
        char digit[8];
        // The limit of 3000 keeps this to one digit: 2900 shows 3, 1000 shows 2 and 900 shows 1.
        const int seconds = autoClose / 1000 + 1;
        digit[0] = static_cast<char>('0' + seconds);
        digit[1] = '\0';
        view->string(280, 150, digit, FONT_BIG);
    }
}

int64_t askYesNo(String* question, String* upperLine)
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return 0;
    manager->addForm(new FormYesNo(question, upperLine, nullptr, 0, false, 0), true);
    return manager->lastReturnValue;
}

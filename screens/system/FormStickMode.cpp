/*
 * Lets the user pick one of four stick modes and see which function lies on which stick axis. The
 * choice is kept in mode while keys 1 to 4 change it and printForm draws it. It reaches the
 * configuration only through KEY_5 or KEY_ENTER; KEY_ESC drops it.
 */
#include "screens/system/FormStickMode.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "settings/Config.h"
#include "settings/Locale.h"

namespace {

enum Message {
    MSG_OK = 10,
    MSG_AILERONS = 107,
    MSG_ELEVATOR = 108,
    MSG_RUDDER = 109,
    MSG_THROTTLE = 110,
    MSG_TITLE = 185,
    MSG_NEW_MODELS_ONLY = 352,
};

constexpr int cPICTURE_Y = 25;
constexpr int cTOP_Y = 30;
constexpr int cBOTTOM_Y = 129;

// Top left, top right, bottom left, bottom right of each mode.
const int ModeNames[4][4] = {
    {MSG_ELEVATOR, MSG_THROTTLE, MSG_RUDDER, MSG_AILERONS},
    {MSG_THROTTLE, MSG_ELEVATOR, MSG_RUDDER, MSG_AILERONS},
    {MSG_ELEVATOR, MSG_THROTTLE, MSG_AILERONS, MSG_RUDDER},
    {MSG_THROTTLE, MSG_ELEVATOR, MSG_AILERONS, MSG_RUDDER},
};

// Falls back to an empty string, so measuring and drawing get a valid pointer even without a
// message.
const char* text(int message)
{
    const String* s = locale.get(message);
    return s ? s->c_str() : "";
}

} // namespace

FormStickMode::FormStickMode() : mode(static_cast<int>(config.getMode()))
{
    setTitle(locale.get(MSG_TITLE));
    for (int i = 0; i < 4; ++i) {
        // A digit and its terminator: i = 0 gives "1", i = 3 gives "4".
        const char digit[2] = {static_cast<char>('1' + i), '\0'};
        keyTexts[i].assign(digit);
    }
    setButtonText(4, locale.get(MSG_OK));
    checkButtons();
}

FormStickMode::~FormStickMode() = default;

Form* FormStickMode::instance(void*)
{
    return new FormStickMode();
}

void FormStickMode::checkButtons()
{
    // Rewrites all four keys, so the previously active one loses its highlight.
    for (int i = 0; i < 4; ++i)
        setButtonText(i, &keyTexts[i], i == mode ? BUTTON_TEXT_ACTIVE : BUTTON_TEXT);
}

bool FormStickMode::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
    case KEY_2:
    case KEY_3:
    case KEY_4:
        mode = key == KEY_1 ? 0 : key == KEY_2 ? 1 : key == KEY_3 ? 2 : 3;
        checkButtons();
        return true;
    case KEY_5:
    case KEY_ENTER:
        config.setMode(static_cast<SenderMode>(mode));
        removeForm();
        return true;
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormStickMode::printForm(DisplayAdapter* view)
{
    view->bitmap(Images::Stick, 0, cPICTURE_Y, FONT_NORMAL);
    const char* note = text(MSG_NEW_MODELS_ONLY);
    view->string((view->getWidth() - Font::getFontWidth(FONT_NORMAL, note, -1)) / 2, 5, note, FONT_NORMAL);
    // The stored mode comes from the configuration unchecked, and ModeNames has just four rows.
    if (mode < 0 || mode > 3)
        return;
    const int* names = ModeNames[mode];
    view->string(50, cTOP_Y, text(names[0]), FONT_BOLD);
    const char* topRight = text(names[1]);
    // The right-hand names end at a fixed x: a name 60 pixels wide starts at 210 to end at 270.
    view->string(270 - Font::getFontWidth(FONT_BOLD, topRight, -1), cTOP_Y, topRight, FONT_BOLD);
    view->string(30, cBOTTOM_Y, text(names[2]), FONT_BOLD);
    const char* bottomRight = text(names[3]);
    view->string(284 - Font::getFontWidth(FONT_BOLD, bottomRight, -1), cBOTTOM_Y, bottomRight, FONT_BOLD);
}

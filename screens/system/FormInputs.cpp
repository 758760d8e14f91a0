/*
 * Shows the sticks and bars live and runs their calibration as a small state machine around the
 * calibrating flag. Starting clears the sample arrays, each timer tick widens the ranges from the
 * raw values, and finishing turns them into calibration data and saves it; cancelling goes through
 * buildMenu, which drops the samples. The sample arrays are filled and read by walking the control
 * table with the same filter. Outside calibration the form also opens the switch screen and closes
 * together with it when that screen asks for it.
 */
#include "screens/system/FormInputs.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "screens/system/FormInputs2.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormPassword.h"
#include "ui/dialogs/FormYesNo.h"

#include <algorithm>
#include <iterator>

namespace {

enum Message {
    MSG_OK = 10,
    MSG_ESC = 24,
    MSG_TITLE = 232,
    MSG_CALIB = 234,
    // First of cINSTRUCTION_LINES consecutive messages; printForm adds the line number to it, so
    // 235 to 238 must stay together.
    MSG_INSTRUCTIONS = 235,
    MSG_REALLY_CALIBRATE = 397,
};

constexpr int cHELP_PAGE = 88;
constexpr int cPERIOD_MS = 100;
constexpr int cSTATUS_SECONDS = 3;
// A travel below this is taken as "not moved"; a rest position this close to an end is no centre.
constexpr int cMIN_TRAVEL = 500;
constexpr int cVALUE_MAX = 4000;
constexpr int cSTICK_VIEW = 70;
constexpr int cBARS_X = 190;
constexpr int cBARS_Y = 10;
constexpr int cBAR_LABEL_Y = 75;
constexpr int cINSTRUCTION_Y = 80;
constexpr int cINSTRUCTION_STEP = 14;
constexpr int cINSTRUCTION_LINES = 4;

// Table entries of the stick axes: P1, P2, P4, P3.
enum StickEntry { ENTRY_P1 = 0, ENTRY_P2 = 1, ENTRY_P4 = 2, ENTRY_P3 = 3 };

bool isBar(const ControlItem* item)
{
    return item->type == CONTROL_PROPORTIONAL || item->type == CONTROL_PROPORTIONAL_DEADBAND;
}

// Takes a missing table entry as 0, so its axis is drawn at the centre.
short valueOf(Control* control, int index)
{
    ControlItem* item = control->getItem(index);
    return item ? item->getValue(true) : 0;
}

short clampValue(int v)
{
    return static_cast<short>(std::max(-cVALUE_MAX, std::min(cVALUE_MAX, v)));
}

void sub(DisplayAdapter* child, int x, int y, int w, int h)
{
    child->setDimensions(static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
                         static_cast<unsigned short>(h));
}

void centred(DisplayAdapter* view, int y, const char* text)
{
    const int x = (view->getWidth() - Font::getFontWidth(FONT_MINI, text, -1)) / 2;
    view->string(x, y, text, FONT_MINI);
}

} // namespace

FormInputs::FormInputs()
    : control(&config.control), calibrating(0), samplesTaken(0), k(0), maximum{}, minimum{}, centre{}
{
    setTitle(locale.get(MSG_TITLE));
    setHelp(cHELP_PAGE);
    buildMenu();
}

FormInputs::~FormInputs() = default;

Form* FormInputs::instance(void*)
{
    return new FormInputs();
}

// timerCallback and finishCalibration both count their array position with this filter. If one of
// them skipped different controls, a range would be stored in the wrong control.
bool FormInputs::isSampled(const ControlItem* item)
{
    return item->type == CONTROL_STICK || isBar(item);
}

// The limits start crossed over: with no tick taken, the travel is -4000 - 4000 = -8000, which is
// below cMIN_TRAVEL, so finishing at once changes no control.
void FormInputs::resetSamples()
{
    std::fill(std::begin(maximum), std::end(maximum), cNO_MAXIMUM);
    std::fill(std::begin(minimum), std::end(minimum), cNO_MINIMUM);
    std::fill(std::begin(centre), std::end(centre), static_cast<int16_t>(0));
    samplesTaken = 0;
}

// Also serves as the cancel path: it leaves calibration without touching the controls' stored
// ranges. The bars are counted again because the switch screen may have changed control types.
void FormInputs::buildMenu()
{
    calibrating = 0;
    k = 0;
    for (int i = 0; i < control->getControlsCount(); ++i) {
        if (isBar(control->getItem(i)))
            ++k;
    }
    resetSamples();
    checkButtons();
}

// Must follow each change of calibrating, or the buttons show the wrong mode.
void FormInputs::checkButtons()
{
    setButtonText(0, locale.get(MSG_CALIB), calibrating ? BUTTON_TEXT_ACTIVE : BUTTON_TEXT);
    setButtonIcon(2, &Images::ButtonRight, calibrating ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonText(3, locale.get(MSG_ESC), calibrating ? BUTTON_TEXT : BUTTON_TEXT_ALT);
    setButtonText(4, locale.get(MSG_OK), calibrating ? BUTTON_TEXT_ALT : BUTTON_TEXT);
}

void FormInputs::startCalibration()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (config.isLocked() && manager)
        manager->addForm(new FormPassword(false), true);
    // The lock is read again instead of relying on the password form's result. A password not
    // accepted leaves it set, and without a form manager nobody could be asked.
    if (config.isLocked())
        return;
    if (askYesNo(locale.get(MSG_REALLY_CALIBRATE), nullptr) != 1)
        return;
    resetSamples();
    calibrating = 1;
    checkButtons();
}

// Turns the samples into calibration data. The centre is the last sample taken, so the sticks must
// be at rest when the button is pressed the second time.
void FormInputs::finishCalibration()
{
    int i = 0;
    for (int index = 0; index < control->getControlsCount(); ++index) {
        ControlItem* item = control->getItem(index);
        if (!isSampled(item))
            continue;
        const int mx = maximum[i];
        const int mn = minimum[i];
        int c = centre[i];
        ++i;
        // A control that was hardly moved keeps its earlier calibration. The position i has
        // already moved on, so skipping here does not shift the controls that follow.
        if (mx - mn < cMIN_TRAVEL)
            continue;
        // A control left near an end gives no usable rest position, so the middle of its travel is
        // taken: with -3900, 3900 and a last sample of 3700, only 200 remain above it and the
        // centre becomes 0.
        if (c - mn < cMIN_TRAVEL || mx - c < cMIN_TRAVEL) {
            c = (mn + mx) / 2;
            centre[i - 1] = static_cast<int16_t>(c);
        }
        // Each end is pulled in by a hundredth of its distance from the centre, so the full value
        // is reached just before the end of the travel. With -3900, 3900 and centre 100 the stored
        // ends are -3860 and 3862.
        item->setCalibrationData(static_cast<short>(mn - (mn - c) / 100), static_cast<short>(mx - (mx - c) / 100),
                                 static_cast<short>(c));
    }
    // The new ranges are in force at once; the file is written on the file worker, and a failure
    // is said whether or not the screen is still open.
    control->saveInBackground([](int result) {
        // The callback captures nothing from the form, so it can run after the form is gone. The
        // non-zero result selects the message by its offset from the base.
        if (result != 0)
            Form::setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + result), cSTATUS_SECONDS);
    });
    calibrating = 0;
    checkButtons();
}

// Samples the raw readings rather than the values that the views draw.
bool FormInputs::timerCallback()
{
    if (!calibrating)
        return true;
    // The first tick starts every range at its sample; later ticks widen them.
    const bool first = !samplesTaken;
    samplesTaken = 1;
    int i = 0;
    for (int index = 0; index < control->getControlsCount(); ++index) {
        const ControlItem* item = control->getItem(index);
        if (!isSampled(item))
            continue;
        const int16_t r = item->raw;
        centre[i] = r;
        // With a first sample of -200 both limits become -200; a following 1500 leaves the minimum
        // and raises the maximum to 1500.
        minimum[i] = first ? r : std::min(minimum[i], r);
        maximum[i] = first ? r : std::max(maximum[i], r);
        ++i;
    }
    return true;
}

bool FormInputs::buttonClicked(ButtonCode key, int)
{
    if (calibrating) {
        if (key == KEY_1)
            finishCalibration();
        else if (key == KEY_4)
            buildMenu();
        // F3, F5, escape and enter are taken without effect, so the screen cannot be left halfway
        // through a calibration; only F1 and F4 end it.
        return key == KEY_1 || key == KEY_4 || key == KEY_3 || key == KEY_5 || key == KEY_ESC || key == KEY_ENTER;
    }
    switch (key) {
    case KEY_1:
        startCalibration();
        return true;
    case KEY_3:
    case KEY_ENTER:
        if (FormManager* manager = FormManager::instance(nullptr)) {
            manager->addForm(new FormInputs2(), true);
            // The value is read once the switch screen has closed: 1 means it was left with F5,
            // and then this screen closes too. Otherwise the menu is rebuilt, as the control table
            // may have changed.
            if (manager->lastReturnValue == 1) {
                removeForm();
                return true;
            }
        }
        buildMenu();
        return true;
    case KEY_4:
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

// Maps -4000..4000 onto the square around its middle: 4000 gives 35 + 35 = 70, and 2000 gives 35 +
// 17 = 52. The y term is subtracted because screen rows grow downwards.
void FormInputs::printControl2D(DisplayAdapter* view, short x, short y)
{
    const int half = cSTICK_VIEW / 2;
    setColor(view, CR_TEXT);
    view->rectangle(0, 0, cSTICK_VIEW, cSTICK_VIEW);
    view->line(0, half, cSTICK_VIEW - 1, half);
    view->line(half, 0, half, cSTICK_VIEW - 1);
    const int px = half + cSTICK_VIEW * clampValue(x) / (2 * cVALUE_MAX);
    const int py = half - cSTICK_VIEW * clampValue(y) / (2 * cVALUE_MAX);
    // Blanks the grid lines under the marker first, so that the cross stays readable on them.
    setColor(view, CR_BACKGROUND);
    view->filledRectangle(px - 3, py - 3, 7, 7);
    setColor(view, CR_HIGHLIGHT);
    view->line(px - 7, py, px + 7, py);
    view->line(px, py - 7, px, py + 7);
    view->filledRectangle(px - 1, py - 1, 3, 3);
    view->circle(px, py, 5);
}

void FormInputs::printControl1D(DisplayAdapter* view, short value, short width)
{
    setColor(view, CR_TEXT);
    view->rectangle(0, 0, static_cast<unsigned>(std::max<int>(width, 0)), cSTICK_VIEW);
    // e is the empty part above the bar: 4000 gives 0 and a full bar of 66, 0 gives 33, and -4000
    // gives 66 and no height.
    const int e = 33 - 66 * clampValue(value) / (2 * cVALUE_MAX);
    setColor(view, CR_HIGHLIGHT);
    view->filledRectangle(2, 2 + e, static_cast<unsigned>(std::max(width - 4, 0)), static_cast<unsigned>(66 - e));
}

void FormInputs::printForm(DisplayAdapter* view)
{
    setColor(view, CR_TEXT);
    if (calibrating) {
        for (int line = 0; line < cINSTRUCTION_LINES; ++line)
            centred(view, cINSTRUCTION_Y + line * cINSTRUCTION_STEP, locale.get(MSG_INSTRUCTIONS + line)->c_str());
    } else {
        view->string(5, 10, "4", FONT_MINI);
        view->bitmap(Images::ArrowV, 7, 32, FONT_NORMAL);
        view->string(60, 80, "3", FONT_MINI);
        view->bitmap(Images::ArrowH, 42, 80, FONT_NORMAL);
        view->string(95, 10, "2", FONT_MINI);
        view->bitmap(Images::ArrowV, 97, 32, FONT_NORMAL);
        view->string(155, 80, "1", FONT_MINI);
        view->bitmap(Images::ArrowH, 132, 80, FONT_NORMAL);
    }

    DisplayAdapter area(view);
    sub(&area, 20, 10, cSTICK_VIEW, cSTICK_VIEW);
    // The table holds P4 before P3, so the entries are picked by name: P3 moves the left marker
    // sideways and P4 moves it up and down.
    printControl2D(&area, valueOf(control, ENTRY_P3), valueOf(control, ENTRY_P4));
    sub(&area, 110, 10, cSTICK_VIEW, cSTICK_VIEW);
    printControl2D(&area, valueOf(control, ENTRY_P1), valueOf(control, ENTRY_P2));

    // Bars get narrower as their number grows, to stay in the space right of the sticks: four end
    // at 190 + 3 * 30 + 20 = 300, six at 310 and eight at 315.
    const int w = k <= 4 ? 20 : k <= 6 ? 15 : 13;
    const int g = k <= 4 ? 10 : k <= 6 ? 6 : 3;
    // Outside calibration the area is 14 taller, to hold the number printed below the bar.
    const int h = cSTICK_VIEW + g / 2 + (calibrating ? 0 : 14);
    int j = 0;
    for (int index = 0; index < control->getControlsCount(); ++index) {
        ControlItem* item = control->getItem(index);
        if (!isBar(item))
            continue;
        sub(&area, cBARS_X + j * (w + g), cBARS_Y, w, h);
        printControl1D(&area, item->getValue(true), static_cast<short>(w));
        if (!calibrating) {
            // Numbering goes on after the four stick axes, so the first bar is 5. The array starts
            // zeroed, which ends the text after one digit or two.
            const int number = j + 5;
            char digits[4] = {};
            if (number < 10) {
                digits[0] = static_cast<char>('0' + number);
            } else {
                digits[0] = static_cast<char>('0' + number / 10 % 10);
                digits[1] = static_cast<char>('0' + number % 10);
            }
            setColor(&area, CR_TEXT);
            centred(&area, cBAR_LABEL_Y, digits);
        }
        ++j;
    }
}

int FormInputs::getTimeout()
{
    return cPERIOD_MS;
}

int64_t FormInputs::returnValue()
{
    return 0;
}

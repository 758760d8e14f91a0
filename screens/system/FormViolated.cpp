/*
 * Warns about controls whose notInRequiredPosition is set, in two ways split by id. Ids from 1 up
 * to the count from getPositions blink as rectangles on the picture, and higher ids are listed by
 * name in the bar. The timer flips blink and removes the form once the model's status flag clears;
 * a key can remove it earlier without touching that flag. drawDevicePicture and drawDeviceBar are
 * free functions because FormViolatedInputs draws with them too.
 */
#include "screens/system/FormViolated.h"

#include "base/String.h"
#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/runtime/TransmitterVariant.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"

#include <cstring>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cBAR_Y = 155;
constexpr int cBAR_HEIGHT = 30;
constexpr int cBAR_TEXT_Y = 160;
constexpr unsigned char cMARK_ALPHA = 0xDD;
constexpr unsigned char cBAR_ALPHA = 0xC0;
constexpr unsigned cOPAQUE_WHITE = 0xFFFFFFFF;
constexpr unsigned cOPAQUE_BLACK = 0xFF000000;

// Keeps the role's lower 24 bits and replaces the top byte, so alpha 0xC0 gives 0xC0 followed by
// the role's own colour. The cast comes first so that the shift into the top bit is done on an
// unsigned value.
void useRole(DisplayAdapter* view, ColorRole role, unsigned char alpha)
{
    view->setColor((GetColor(role) & 0x00FFFFFFu) | static_cast<unsigned>(alpha) << 24);
}

// Appends a name to a ", "-separated list held in a fixed buffer.
void appendName(char* list, size_t size, const char* name)
{
    // strncat's limit leaves out the terminator, hence the - 1. With size 128 and 120 characters
    // held, the separator fits and 5 characters of the name follow; the rest is cut off.
    if (list[0])
        std::strncat(list, ", ", size - std::strlen(list) - 1);
    std::strncat(list, name, size - std::strlen(list) - 1);
}

} // namespace

void drawDevicePicture(DisplayAdapter* view)
{
    view->setColor(cOPAQUE_WHITE);
    view->filledRectangle(0, 0, view->getWidth(), view->getHeight());
    view->setColor(cOPAQUE_BLACK);
    view->bitmap(isRWXX() ? Images::DeviceRW : Images::Device, 0, cDEVICE_PICTURE_Y, FONT_NORMAL);
    // This colour is left set on purpose: the callers fill their marks straight after, without
    // choosing one.
    useRole(view, CR_EDIT, cMARK_ALPHA);
}

void drawDeviceBar(DisplayAdapter* view, const char* left, const char* right)
{
    // Saved and put back at the end, so the bar does not change the caller's drawing colour.
    const unsigned colour = view->getColor();
    const int w = view->getWidth();
    useRole(view, CR_BACKGROUND, cBAR_ALPHA);
    view->filledRectangle(0, cBAR_Y, static_cast<unsigned>(w), cBAR_HEIGHT);
    Form::setColor(view, CR_TEXT);
    if (!right) {
        view->string((w - Font::getFontWidth(FONT_BOLD, left, -1)) / 2, cBAR_TEXT_Y, left, FONT_BOLD);
    } else {
        view->string((w / 2 - Font::getFontWidth(FONT_BOLD, left, -1)) / 2, cBAR_TEXT_Y, left, FONT_BOLD);
        // The right half is centred on 3w/4: with w = 320 and a text 60 wide, x is (480 - 60) / 2
        // = 210 and the middle is 240.
        view->string((3 * w / 2 - Font::getFontWidth(FONT_BOLD, right, -1)) / 2, cBAR_TEXT_Y, right, FONT_BOLD);
    }
    view->setColor(colour);
}

FormViolated::FormViolated() : blink(true), model(&config.model), savedPowerFormDisabled(powerFormDisabled)
{
    setButtonText(4, locale.get(cMESSAGE_OK));
    // The earlier value is already saved by the initialiser list. The destructor puts that value
    // back instead of false, so a setting that was already true survives this form.
    powerFormDisabled = true;
}

FormViolated::~FormViolated()
{
    powerFormDisabled = savedPowerFormDisabled;
}

Form* FormViolated::instance(void*)
{
    return new FormViolated();
}

const ControlRect* FormViolated::getPositions(unsigned char* count)
{
    if (count)
        *count = cDEVICE_POSITIONS;
    return isRWXX() ? RWXX_POSITION : RVXX_POSITION;
}

bool FormViolated::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}

bool FormViolated::timerCallback()
{
    blink = !blink;
    if (!(model->statusFlags & Model::STATUS_NOT_IN_POSITION))
        removeForm();
    return true;
}

void FormViolated::getNames(char* left, char* right, size_t size)
{
    left[0] = '\0';
    right[0] = '\0';
    Control& controls = config.control;
    for (int i = 0; i < controls.getControlsCount(); ++i) {
        const ControlItem* item = controls.getItem(i);
        // Leaves out the ids that have a rectangle, so a control is not both marked and named.
        if (!item || !item->notInRequiredPosition || item->id <= cDEVICE_POSITIONS)
            continue;
        appendName(item->id % 2 ? left : right, size, item->name);
    }
}

void FormViolated::printForm(DisplayAdapter* view)
{
    drawDevicePicture(view);
    unsigned char count = 0;
    const ControlRect* positions = getPositions(&count);
    // blink starts out true, so the marks first appear after a timer call. The names below do not
    // blink.
    if (!blink) {
        Control& controls = config.control;
        for (int i = 0; i < controls.getControlsCount(); ++i) {
            const ControlItem* item = controls.getItem(i);
            if (!item || !item->notInRequiredPosition || item->id < 1 || item->id > count)
                continue;
            const ControlRect& r = positions[item->id - 1];
            view->filledRectangle(r.x, r.y, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
        }
    }
    char left[cNAMES_SIZE];
    char right[cNAMES_SIZE];
    getNames(left, right, sizeof left);
    if (left[0] || right[0])
        drawDeviceBar(view, left, right);
}

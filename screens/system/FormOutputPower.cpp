/*
 * Shows reception figures and lets the radio's output power be changed. Global packet counters are
 * cleared when the form opens and again on each timer call, one second apart, so a count is also a
 * rate. The power chooser is built hidden, and key events with both gesture keys held bring it up.
 * A choice made there goes straight to the config.
 */
#include "screens/system/FormOutputPower.h"

#include "base/HostState.h"
#include "graphics/DisplayAdapter.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <cstdio>

const char* const powerOptions[4] = {"Low Power", "Medium Power", "High Power", "High Power 2.4&900"};

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr uint32_t cGESTURE_KEYS = KEY_1 | KEY_4;
const char* const cPPM_PREFIX = "Packets from PPM input: ";
const char* const cSTUDENT_PREFIX = "Packets from RF student: ";

Label* rateLine(const char* prefix)
{
    auto* line = new Label("", FONT_NORMAL);
    // Room for the longest rate, so the refresh never grows the text.
    String longest(prefix);
    longest.append("65535/s");
    line->text.assign(longest);
    line->text.clear();
    return line;
}

void showRate(Label* line, const char* prefix, unsigned rate)
{
    line->text.assign(prefix);
    line->text.uint2string(rate);
    line->text.append("/s");
}

} // namespace

FormOutputPower::FormOutputPower()
    : gestureCount(0), ppmRate(0), studentRate(0), rfRow(nullptr), powerBox(nullptr), ppmLine(nullptr),
      studentLine(nullptr), resetText("RST")
{
    // The button is given the address of resetText, so the text is a member that lives as long as
    // the form.
    setButtonText(2, &resetText);
    setButtonText(4, locale.get(cMESSAGE_OK));
    // Packets counted before the form opened would otherwise inflate the first rate.
    ppmInputPackets = 0;
    studentPackets = 0;
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    rootFrame->addComponent(new Spacer(static_cast<short>(width), 50));

    rfRow = new Row(2);
    rfRow->addComponent(new Label("RF:", FONT_NORMAL), 100);
    powerBox = new CharSelectbox(powerOptions, 4, FONT_NORMAL);
    // Set before the callback is attached, so showing the stored power doesn't write it back.
    powerBox->setIndex(config.getOutputPower());
    powerBox->setCallback(selectedIndexChanged, this);
    rfRow->addComponent(powerBox, 210);
    rfRow->setVisible(false);
    rfRow->disableFocus(true);
    rootFrame->addComponent(rfRow);

    ppmLine = rateLine(cPPM_PREFIX);
    rootFrame->addComponent(ppmLine);
    studentLine = rateLine(cSTUDENT_PREFIX);
    rootFrame->addComponent(studentLine);
}

FormOutputPower::~FormOutputPower() = default;

void FormOutputPower::selectedIndexChanged(void* form, FormComponent*)
{
    auto* self = static_cast<FormOutputPower*>(form);
    config.setOutputPower(static_cast<RF_Power>(self->powerBox->selectedIndex()));
}

bool FormOutputPower::timerCallback()
{
    // Each count is copied before it is cleared. It equals packets per second only because
    // getTimeout returns 1000; another period would need a conversion.
    ppmRate = ppmInputPackets;
    studentRate = studentPackets;
    ppmInputPackets = 0;
    studentPackets = 0;
    showRate(studentLine, cSTUDENT_PREFIX, studentRate);
    showRate(ppmLine, cPPM_PREFIX, ppmRate);
    return true;
}

void FormOutputPower::printForm(DisplayAdapter* view)
{
    char text[24];
    std::snprintf(text, sizeof text, "RX: %2u, %2u", static_cast<unsigned>(txRecvIntensity),
                  static_cast<unsigned>(rxRecvIntensity));
    view->string(10, 10, text, FONT_NORMAL);
}

bool FormOutputPower::buttonClicked(ButtonCode key, int)
{
    // While both keys are held, the key actions below are not reached. Seven events only count,
    // the eighth reveals the row, and later ones do nothing because gestureCount stays at 8. An
    // event without both keys held restarts the count but leaves a revealed row visible.
    if ((buttonStates.load() & cGESTURE_KEYS) == cGESTURE_KEYS) {
        if (gestureCount < GESTURE_EVENTS && ++gestureCount == GESTURE_EVENTS) {
            rfRow->disableFocus(false);
            rfRow->setVisible(true);
            rootFrame->setFocus(true, 1);
            return true;
        }
        return false;
    }
    gestureCount = 0;
    switch (key) {
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    case KEY_3:
        powerBox->setIndex(RF_POWER_1);
        config.setOutputPower(RF_POWER_1);
        return false;
    default:
        return false;
    }
}

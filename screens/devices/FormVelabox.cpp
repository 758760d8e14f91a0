/*
 * Turns soft key presses into key bytes for the terminal box and draws the two text lines of the
 * selected box. A timer step combines the box number in boxByte with the current button states
 * into one byte and stores it in KBButtons. Leaving is spread over several steps: once closing is
 * above zero, a step stores the released state instead and counts up until the form removes
 * itself. The constructor calls startKBButtons() and the destructor stopKBButtons(), so the two
 * stay paired.
 */
#include "screens/devices/FormVelabox.h"

#include "base/HostState.h"
#include "devices/VelaboxText.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormPassword.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_TITLE = 395;
constexpr int cHELP_VELABOX = 41;
constexpr int cCELLS = 16;
constexpr int cCELL_WIDTH = 16;
constexpr int cCLOSING_STEPS = 10;
constexpr uint8_t cALL_RELEASED = 0xF1;

} // namespace

FormVelabox::FormVelabox()
{
    setButtonIcon(0, &Images::ButtonLeft);
    setButtonIcon(1, &Images::ButtonRight);
    setButtonIcon(2, &Images::ButtonDown);
    setButtonIcon(3, &Images::ButtonUp);
    selectBox(BOX_FIRST);
    setHelp(cHELP_VELABOX);
    setTitle(locale.get(cMESSAGE_TITLE));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    Config::startKBButtons();

    // The lock is tested again after the password form, so closing stays 0 if the configuration
    // has been unlocked by then.
    if (config.isLocked()) {
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormPassword(false), true);
        // Still locked: the screen goes after its first step.
        if (config.isLocked())
            closing = cCLOSING_STEPS + 1;
    }
}

FormVelabox::~FormVelabox()
{
    Config::stopKBButtons();
}

Form* FormVelabox::instance(void*)
{
    return new FormVelabox();
}

bool FormVelabox::hasOtherBoxes()
{
    return config.model.usesSecondReceiver() || config.model.uses900Receiver();
}

void FormVelabox::selectBox(Box next)
{
    // Bit 0 stays set and the box number goes above it: the first box gives 0x01, the second 0x03,
    // the 900 box 0x05. box() reverses the shift.
    boxByte = static_cast<uint8_t>(0x01 | (next << 1));
    if (!hasOtherBoxes()) {
        setButtonText(4, locale.get(cMESSAGE_OK));
        return;
    }
    keyText.assign("KB ");
    if (next == BOX_900)
        keyText.append("900");
    else
        keyText.uint2string(next == BOX_SECOND ? 2u : 1u);
    setButtonText(4, &keyText);
}

bool FormVelabox::timerCallback()
{
    // Started at 1, the count stores the released state step by step and removes the form on the
    // eleventh step; the start value of 11 for a locked configuration removes it on the first.
    if (closing > 0) {
        KBButtons.store(cALL_RELEASED);
        if (closing > cCLOSING_STEPS)
            removeForm();
        ++closing;
        return true;
    }
    KBButtons.store(velaboxKeyByte(boxByte, buttonStates.load(std::memory_order_relaxed)));
    return true;
}

bool FormVelabox::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
    case KEY_2:
    case KEY_3:
    case KEY_4:
        // Running the step here stores the press without waiting for the next timer call.
        timerCallback();
        return false;
    case KEY_5: {
        if (!hasOtherBoxes()) {
            if (closing == 0)
                closing = 1;
            return true;
        }
        const Model& model = config.model;
        // With both extra boxes the order is first, second, 900, first; with just the 900 box it
        // alternates between first and 900.
        Box next = BOX_FIRST;
        if (box() == BOX_FIRST)
            next = model.usesSecondReceiver() ? BOX_SECOND : BOX_900;
        else if (box() == BOX_SECOND)
            next = model.uses900Receiver() ? BOX_900 : BOX_FIRST;
        selectBox(next);
        return true;
    }
    case KEY_ESC:
        // A count already running is kept, so a repeated press does not delay the closing.
        if (closing == 0)
            closing = 1;
        return true;
    default:
        return false;
    }
}

void FormVelabox::printForm(DisplayAdapter* view)
{
    const char* lines[2] = {velaboxText1, velaboxText2};
    if (box() == BOX_SECOND) {
        lines[0] = velaboxText3;
        lines[1] = velaboxText4;
    } else if (box() == BOX_900) {
        lines[0] = velaboxText900a;
        lines[1] = velaboxText900b;
    }
    // Sixteen cells of 16 pixels take 256, so a view 320 wide gives a left edge of 32. The border
    // drawn below adds 5 pixels on both sides, hence its width of 266.
    const int x0 = (view->getWidth() - cCELLS * cCELL_WIDTH) / 2;
    Form::setColor(view, CR_TEXT);
    for (int i = 0; i < 2; ++i) {
        // The buffers may lack their terminator: never more than 16 bytes are read.
        char raw[cCELLS + 1];
        std::memcpy(raw, lines[i], cCELLS);
        raw[cCELLS] = '\0';
        loadStringFromVelabox(line, raw);
        const char* at = line.c_str();
        for (int cell = 0; cell < cCELLS && *at; ++cell) {
            int code = 0;
            const char* next = String::utf8_decode(at, &code);
            // Stops where the decoder makes no progress, since the next cell would start at the
            // same byte again.
            if (!next || next == at)
                break;
            char glyph[8] = {};
            std::memcpy(glyph, at, static_cast<size_t>(std::min<long>(next - at, 7)));
            const int glyphWidth = Font::getFontWidth(FONT_BIG, code);
            view->string(x0 + cell * cCELL_WIDTH + (cCELL_WIDTH - glyphWidth) / 2, i == 0 ? 30 : 54, glyph,
                         FONT_BIG);
            at = next;
        }
    }
    view->rectangle(x0 - 5, 15, 266, 70);
    view->filledRectangle(x0 - 5, 16, 266, 12);
}

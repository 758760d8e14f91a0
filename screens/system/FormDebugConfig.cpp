/*
 * Builds a screen of live readings once and then only rewrites its texts. The constructor lays out
 * the rows in a frame and keeps pointers to the labels that change. timerCallback fills those
 * labels from the control table and the memory helpers, first at the end of construction and then
 * on the timer. The helpers take a label array and a first slot, so the rows of four share one
 * layout and one way of filling.
 */
#include "screens/system/FormDebugConfig.h"

#include "model/telemetry/TelemetryLists.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <initializer_list>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_TITLE = 42;
// Control table slots of the "Value", "L-SW" and "R-SW" rows.
constexpr int cSTICK_SLOTS = 0;
constexpr int cLEFT_SWITCH_SLOTS = 8;
constexpr int cRIGHT_SWITCH_SLOTS = 12;

// A right-aligned value whose text already has room for the longest value it shows.
Label* valueLabel(const char* longest)
{
    auto* label = new Label(longest, true, 10, FONT_NORMAL);
    label->text.clear();
    return label;
}

// Stores the new labels in the caller's array, which must have room for COLUMNS pointers;
// showSlots later writes through them. The extra cell of the row is for the heading.
void addValueRow(Frame* frame, const char* heading, Label** labels)
{
    auto* row = new BigRow(FormDebugConfig::COLUMNS + 1);
    row->addComponent(new Label(heading, FONT_NORMAL));
    for (int i = 0; i < FormDebugConfig::COLUMNS; ++i) {
        labels[i] = valueLabel("-4000");
        row->addComponent(labels[i]);
    }
    frame->addComponent(row);
}

Label* addMemoryRow(Frame* frame, const char* heading)
{
    auto* row = new Row(2);
    row->addComponent(new Label(heading, FONT_NORMAL), 130);
    Label* line = valueLabel("9999.9MB / 9999.9MB");
    row->addComponent(line, 210);
    frame->addComponent(row);
    return line;
}

// Shows COLUMNS consecutive slots: a firstSlot of 8 covers slots 8 to 11. A slot without an item
// reads 0, which looks the same as a control resting at 0. The text is cleared first because the
// label still holds the number from the previous call.
void showSlots(Label* const* labels, int firstSlot)
{
    for (int i = 0; i < FormDebugConfig::COLUMNS; ++i) {
        const ControlItem* item = config.control.getItem(firstSlot + i);
        labels[i]->text.clear();
        labels[i]->text.int2string(item ? item->value : 0);
    }
}

} // namespace

FormDebugConfig::FormDebugConfig()
{
    setButtonText(4, locale.get(cMESSAGE_OK));
    setTitle(locale.get(cMESSAGE_TITLE));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    auto* backlit = new Row(2);
    backlit->addComponent(new Label("Backlit", FONT_NORMAL));
    auto* choice = new Selectbox(locale.noYesOptions, 2, FONT_NORMAL, false);
    choice->setIndex(1);
    choice->setCallback(backlitChanged, this);
    backlit->addComponent(choice);
    rootFrame->addComponent(backlit);

    internalMemory = addMemoryRow(rootFrame, "Memory Internal");
    externalMemory = addMemoryRow(rootFrame, "Memory External");

    auto* heading = new BigRow(COLUMNS + 1);
    for (const char* text : {"Inputs", "P1", "P2", "P3", "P4"})
        heading->addComponent(new Label(text, FONT_MINI));
    rootFrame->addComponent(heading);

    addValueRow(rootFrame, "Value", values);
    addValueRow(rootFrame, "Missing", missing);
    addValueRow(rootFrame, "L-SW", leftSwitches);
    addValueRow(rootFrame, "R-SW", rightSwitches);
    // Fills the labels before the first tick. It has to stay last, because timerCallback writes
    // through the label pointers set above.
    timerCallback();
}

FormDebugConfig::~FormDebugConfig() = default;

Form* FormDebugConfig::instance(void*)
{
    return new FormDebugConfig();
}

bool FormDebugConfig::timerCallback()
{
    // Slots 2 and 3 hold the controls named P4 and P3, in that order.
    showSlots(values, cSTICK_SLOTS);
    for (Label* label : missing)
        label->text.assign("-");
    showSlots(leftSwitches, cLEFT_SWITCH_SLOTS);
    showSlots(rightSwitches, cRIGHT_SWITCH_SLOTS);
    fillExtRam(externalMemory->text, "");
    fillIntRam(internalMemory->text, "");
    return true;
}

bool FormDebugConfig::buttonClicked(ButtonCode key, int)
{
    // Other keys are reported as not handled, so the caller can still act on them.
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}

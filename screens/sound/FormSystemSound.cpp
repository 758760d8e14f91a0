/*
 * Edits the sound file of each system event and three warning thresholds, one event per row. Two
 * parallel tables, cROW_LABELS and rowSlots, tie a row to its text and its settings slot. storeRow
 * writes changes to the settings at once, finding the row by the focus rather than by the sender.
 * The timer keeps the play button in step with the focused row.
 */
#include "screens/sound/FormSystemSound.h"

#include "graphics/Images.h"
#include "screens/sound/SaveSettings.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

namespace {

enum : int {
    MSG_OK = 10,
    MSG_VOLT = 34,
    MSG_MINUTES = 28,
    MSG_FUNCTION = 142,
    MSG_VALUE = 149,
    MSG_FILE = 373,
    MSG_TITLE = 378,
    MSG_LOW_SIGNAL = 433,
};

constexpr int cHELP_PAGE = 73;

// Must keep the order of rowSlots: entry i labels the slot in entry i there. The low signal text
// is named because the constructor compares with it to add a suffix.
const int cROW_LABELS[FormSystemSound::cROWS] = {379, 380, 381, MSG_LOW_SIGNAL, 718, 680, 690, 224, 383, 628};

} // namespace

const int FormSystemSound::rowSlots[cROWS] = {
    SYSTEM_SOUND_STARTUP,        SYSTEM_SOUND_RX_BOUND, SYSTEM_SOUND_LOW_TX_VOLTAGE, SYSTEM_SOUND_LOW_SIGNAL,
    SYSTEM_SOUND_TELEMETRY_LOSS, SYSTEM_SOUND_BACKUP,   SYSTEM_SOUND_RX_REBOOT,      SYSTEM_SOUND_RANGE_TEST,
    SYSTEM_SOUND_AUTOTRIM,       SYSTEM_SOUND_INACTIVITY,
};

FormSystemSound::FormSystemSound() : fileBoxes{}
{
    setTitle(locale.get(MSG_TITLE));
    setHelp(cHELP_PAGE);
    auto* header = new Row(1);
    header->addComponent(new Label(*locale.get(MSG_FUNCTION), FONT_BOLD), 130);
    header->addComponent(new Label(*locale.get(MSG_FILE), true, 0, FONT_BOLD), 120);
    header->addComponent(new Label(*locale.get(MSG_VALUE), FONT_BOLD), 60);
    header->disableFocus(true);
    setFirstRow(header);
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);

    // The voltage is held in hundredths: with decimals set to 2, the limits 325 and 410 read as
    // 3.25 and 4.10 volts.
    voltageBox = new Intbox(325, 410, 330, 5, 0, locale.get(MSG_VOLT), FONT_NORMAL);
    voltageBox->decimals = 2;
    voltageBox->setValue(config.getWarningVoltage(), true);
    signalBox = new Intbox(0, 3, 1, 1, 0, nullptr, FONT_NORMAL);
    signalBox->setValue(config.getWarningSignal(), true);
    inactivityBox = new Intbox(0, 60, 5, 1, 0, locale.get(MSG_MINUTES), FONT_NORMAL);
    inactivityBox->zeroIsOff = 1;
    inactivityBox->setValue(config.getInactivityValue(), true);

    // The files of all slots are passed to keep before the first box is made in the loop below.
    files.prepare();
    for (int slot : rowSlots)
        files.keep(config.getSystemSound(slot));
    for (int i = 0; i < cROWS; ++i) {
        auto* row = new Row(1);
        if (cROW_LABELS[i] == MSG_LOW_SIGNAL) {
            // A copy of the text takes the suffix, so the locale's own string stays as it is.
            String label(*locale.get(MSG_LOW_SIGNAL));
            label.append(": A1/2");
            row->addComponent(new Label(label, FONT_NORMAL), 146);
        } else {
            row->addComponent(new Label(*locale.get(cROW_LABELS[i]), FONT_NORMAL), 146);
        }
        FileSelectbox* file = files.newBox(config.getSystemSound(rowSlots[i]), FONT_NORMAL);
        file->setDimensions(120, file->height, 5);
        file->setCallback(storeRow, this);
        row->addComponent(file, 120);
        fileBoxes[i] = file;
        // Stays null for rows without a threshold, which then get no third cell. The box is picked
        // by slot, not by row number, so reordering both tables keeps each threshold beside its
        // sound.
        Intbox* value = nullptr;
        if (rowSlots[i] == SYSTEM_SOUND_LOW_TX_VOLTAGE)
            value = voltageBox;
        else if (rowSlots[i] == SYSTEM_SOUND_LOW_SIGNAL)
            value = signalBox;
        else if (rowSlots[i] == SYSTEM_SOUND_INACTIVITY)
            value = inactivityBox;
        if (value) {
            // The list icon leaves no room for the value in the narrow column.
            value->hideIcon = 1;
            value->setCallback(storeRow, this);
            row->addComponent(value, 44);
        }
        frame->addComponent(row);
    }
    // The focus is set before checkButtons, which reads the focused row.
    frame->setFocus(true, 0);
    checkButtons();
}

FormSystemSound::~FormSystemSound() = default;

Form* FormSystemSound::instance(void*)
{
    return new FormSystemSound();
}

// The header is set through setFirstRow and is not added to the frame, so a focus index in the
// frame is directly an index into fileBoxes and rowSlots. An index outside the rows gives -1.
int FormSystemSound::focusedRow() const
{
    const int index = rootFrame->getFocusIndex();
    return index >= 0 && index < cROWS ? index : -1;
}

void FormSystemSound::storeRow(void* context, FormComponent*)
{
    auto* form = static_cast<FormSystemSound*>(context);
    // Only the file of the focused row is stored, while the three thresholds are written on each
    // call whichever box changed. Without a focused row nothing is stored, not even the
    // thresholds.
    const int row = form->focusedRow();
    if (row < 0)
        return;
    // A null name leaves the stored sound of the slot as it is.
    if (const char* name = SoundFileChoice::chosenName(form->fileBoxes[row]))
        config.setSystemSound(name, rowSlots[row]);
    config.setWarningSignal(form->signalBox->selectedValue());
    config.setWarningVoltage(form->voltageBox->selectedValue());
    config.setInactivityValue(form->inactivityBox->selectedValue());
}

void FormSystemSound::checkButtons()
{
    const int row = focusedRow();
    // An index of 0 or below counts as no file chosen, and the play button then gets its
    // alternative icon style.
    const bool fileChosen = row >= 0 && fileBoxes[row]->index > 0;
    setButtonIcon(0, &Images::PlayButton, fileChosen ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(1, &Images::StopButton);
    setButton(2, BUTTON_NONE, nullptr);
    setButton(3, BUTTON_NONE, nullptr);
    setButtonText(4, locale.get(MSG_OK));
}

bool FormSystemSound::timerCallback()
{
    // Focus changes are picked up here by polling, as storeRow does not update the buttons.
    checkButtons();
    return true;
}

bool FormSystemSound::buttonClicked(ButtonCode key, int)
{
    return closeSavingSettings(key);
}

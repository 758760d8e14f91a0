/*
 * Shows and edits the four volumes, the control assigned to each and the switch that stops
 * playback. Any change runs store, which writes the boxes to the settings and then calls setValues
 * to read them all back. The timer calls showVolumes, so a volume moved by its control is followed
 * while the screen is open. The filling flag is set whenever code rather than the user changes the
 * boxes, and store returns at once while it is set.
 */
#include "screens/sound/FormSoundVolume.h"

#include "graphics/Images.h"
#include "screens/sound/SaveSettings.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

namespace {

enum : int {
    MSG_OK = 10,
    MSG_PERCENT = 26,
    MSG_VOLUME = 47,
    MSG_CONTROL = 133,
    MSG_VALUE = 149,
    MSG_TITLE = 456,
    MSG_BEEP_VOLUME = 457,
    MSG_VARIO_VOLUME = 458,
    MSG_PLAYBACK_VOLUME = 459,
    MSG_STOP_PLAYBACK = 460,
};

constexpr int cHELP_PAGE = 70;

Inputbox* newControlBox(SwitchItem* item)
{
    auto* box = new Inputbox(item, FONT_NORMAL);
    box->setDimensions(50, 18, 2);
    return box;
}

} // namespace

FormSoundVolume::FormSoundVolume() : volumeBoxes{}, controlBoxes{}, stopBox(nullptr), mutedBox(nullptr), filling(true)
{
    setTitle(locale.get(MSG_TITLE));
    setHelp(cHELP_PAGE);
    setButtonText(4, locale.get(MSG_OK));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);

    auto* header = new Row(1);
    header->addComponent(new Label(*locale.get(MSG_VALUE), true, 0, FONT_BOLD), 230);
    header->addComponent(new Label(*locale.get(MSG_CONTROL), FONT_BOLD), -1);
    header->disableFocus(true);
    frame->addComponent(header);

    auto* row = new Row(1);
    row->addComponent(new Label(*locale.get(MSG_VOLUME), FONT_BOLD), 134);
    // Takes no focus and stays hidden until showVolumes finds the master volume at 0.
    mutedBox = new Buttonbox(&Images::ReproOff);
    mutedBox->setDimensions(static_cast<short>(Images::ReproOff.width), static_cast<short>(Images::ReproOff.height), 0);
    mutedBox->disableFocus(true);
    mutedBox->setVisible(false);
    row->addComponent(mutedBox, 16);
    // The master volume runs from 0 to 16 without a unit, unlike the three below, which run from 0
    // to 100 percent.
    volumeBoxes[VOLUME_MASTER] = new Intbox(0, 16, 10, 1, 0, nullptr, FONT_NORMAL);
    row->addComponent(volumeBoxes[VOLUME_MASTER], 100);
    controlBoxes[VOLUME_MASTER] = newControlBox(config.getVolumeControl(VOLUME_MASTER));
    row->addComponent(controlBoxes[VOLUME_MASTER], 50);
    frame->addComponent(row);

    // Indexed by v - VOLUME_BEEP, so the enum values from VOLUME_BEEP to VOLUME_PLAYBACK must stay
    // consecutive and in this order; v equal to VOLUME_BEEP takes entry 0.
    const int labels[] = {MSG_BEEP_VOLUME, MSG_VARIO_VOLUME, MSG_PLAYBACK_VOLUME};
    for (int v = VOLUME_BEEP; v <= VOLUME_PLAYBACK; ++v) {
        const auto volume = static_cast<VolumeControl>(v);
        row = new Row(1);
        row->addComponent(new Label(*locale.get(labels[v - VOLUME_BEEP]), FONT_NORMAL), 150);
        volumeBoxes[v] = new Intbox(0, 100, 100, 5, 0, locale.get(MSG_PERCENT), FONT_NORMAL);
        row->addComponent(volumeBoxes[v], 100);
        controlBoxes[v] = newControlBox(config.getVolumeControl(volume));
        row->addComponent(controlBoxes[v], 50);
        frame->addComponent(row);
    }

    row = new Row(1);
    row->addComponent(new Label(*locale.get(MSG_STOP_PLAYBACK), FONT_NORMAL), 250);
    stopBox = newControlBox(&config.playbackStopSwitch);
    row->addComponent(stopBox, 50);
    frame->addComponent(row);

    // Callbacks are attached once all boxes exist, because store reads every volume box, every
    // control box and stopBox whichever of them changed.
    for (int v = 0; v < cVOLUMES; ++v) {
        volumeBoxes[v]->setCallback(store, this);
        controlBoxes[v]->setCallback(store, this);
    }
    stopBox->setCallback(store, this);
    setValues();
    // Row 0 is the header, which takes no focus, so the focus starts on the master volume in row
    // 1.
    frame->setFocus(true, 1);
}

FormSoundVolume::~FormSoundVolume() = default;

Form* FormSoundVolume::instance(void*)
{
    return new FormSoundVolume();
}

void FormSoundVolume::setValues()
{
    filling = true;
    for (int v = 0; v < cVOLUMES; ++v)
        controlBoxes[v]->item = *config.getVolumeControl(static_cast<VolumeControl>(v));
    stopBox->item = config.playbackStopSwitch;
    showVolumes();
    // A volume with an assigned control cannot take the focus. store ends with setValues, so
    // assigning or clearing a control locks or frees the box at once.
    for (int v = 0; v < cVOLUMES; ++v)
        volumeBoxes[v]->disableFocus(controlBoxes[v]->item.isAssigned());
    filling = false;
}

void FormSoundVolume::showVolumes()
{
    // The old state is put back at the end because setValues calls this with filling already set
    // and still has boxes to update, whereas the timer calls it with filling clear.
    const bool wasFilling = filling;
    filling = true;
    for (int v = 0; v < cVOLUMES; ++v) {
        // A box being edited shows the user's value, not the stored one.
        if (!volumeBoxes[v]->editing)
            volumeBoxes[v]->setValue(config.getVolumeValue(static_cast<VolumeControl>(v)), true);
    }
    mutedBox->setVisible(config.getVolumeValue(VOLUME_MASTER) == 0);
    filling = wasFilling;
}

void FormSoundVolume::store(void* context, FormComponent*)
{
    auto* form = static_cast<FormSoundVolume*>(context);
    if (form->filling)
        return;
    // The controls go to the settings before the volumes, and all of them are written on each
    // change, as the sender is not looked at.
    for (int v = 0; v < cVOLUMES; ++v)
        config.setVolumeControl(static_cast<VolumeControl>(v), form->controlBoxes[v]->item);
    config.setPlaybackStopSw(form->stopBox->item);
    for (int v = 0; v < cVOLUMES; ++v) {
        // The box of a volume with a control only mirrors the current value; writing it back would
        // set the volume from here as well as from its control.
        if (!form->controlBoxes[v]->item.isAssigned())
            config.setVolumeValue(static_cast<VolumeControl>(v),
                                  static_cast<unsigned char>(form->volumeBoxes[v]->selectedValue()));
    }
    form->setValues();
}

bool FormSoundVolume::timerCallback()
{
    showVolumes();
    return true;
}

bool FormSoundVolume::buttonClicked(ButtonCode key, int)
{
    return closeSavingSettings(key);
}

/*
 * Sets up the active model's RC switch, showing what the model holds. The constructor builds the
 * rows, loads them through setValues and runs one timer step. Widget changes arrive in one
 * callback that tells them apart by sender and edits the model between startEditing and
 * finishEditing. Pairing spans several calls: the callback starts a search and a countdown, the
 * timer follows both and updates the picture, and the destructor ends a search still running.
 */
#include "screens/system/FormPowerSwitchSetting.h"

#include "base/String.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <initializer_list>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_ENABLED = 242;
constexpr int cMESSAGE_APPLY = 360;
constexpr int cMESSAGE_RC_SWITCH = 517;
constexpr int cMESSAGE_PAIR = 518;
constexpr int cMESSAGE_CONTROL = 519;
constexpr int cMESSAGE_POLARITY = 520;
constexpr int cMESSAGE_SEARCHING = 523;
constexpr int cMESSAGE_SOUND_ON = 524;
constexpr int cMESSAGE_SOUND_OFF = 525;
constexpr int cHELP_PAGE = 55;
constexpr int cPERIOD_MS = 100;
constexpr int16_t cSEARCH_MS = 5000;
constexpr uint8_t cPOLARITY = 0x01;
constexpr uint8_t cREPORT_ARRIVED = 0x80;
constexpr uint8_t cRECEIVER_ON = 0x01;

// Asks "Apply changes?"; without a form manager the change is applied.
bool confirmed()
{
    if (!FormManager::instance(nullptr))
        return true;
    return askYesNo(locale.get(cMESSAGE_APPLY), nullptr) == 1;
}

Row* labelledRow(int message, short labelWidth, FormComponent* widget, short widgetWidth)
{
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(message), FONT_NORMAL), labelWidth);
    row->addComponent(widget, widgetWidth);
    return row;
}

} // namespace

FormPowerSwitchSetting::FormPowerSwitchSetting()
    : model(&config.model), pairingCountdown(0), suppress(false), deviceLabel(nullptr), enableButton(nullptr),
      pairButton(nullptr), switchBox(nullptr), polarityButton(nullptr), onSound(nullptr), offSound(nullptr)
{
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_RC_SWITCH));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    Model::startEditing();
    // These calls come before buildMenu, which asks sounds for the two boxes. The names are read
    // from the model, hence the bracket.
    sounds.prepare();
    sounds.keep(model->rcSwitchText1);
    sounds.keep(model->rcSwitchText2);
    model->finishEditing(false);
    buildMenu();
    setValues();
    // Fills in the device id and the pairing picture at once instead of after the first 100 ms
    // period.
    timerCallback();
}

FormPowerSwitchSetting::~FormPowerSwitchSetting()
{
    Model::startEditing();
    if (searching())
        setStatusMessage("", 0);
    // Cleared in every case, so the search flag does not outlast the form.
    model->optionFlags &= static_cast<uint8_t>(~Model::OPTION_PAIRING_SWITCH);
    model->finishEditing(false);
}

// Reads the model's flags without a bracket of its own; the callers hold one. The same goes for
// searching.
bool FormPowerSwitchSetting::enabled() const
{
    return (model->optionFlags & Model::OPTION_RC_SWITCH) != 0;
}

bool FormPowerSwitchSetting::searching() const
{
    return (model->optionFlags & Model::OPTION_PAIRING_SWITCH) != 0;
}

void FormPowerSwitchSetting::buildMenu()
{
    auto* first = new Row(3);
    // Label and id take 100 + 170 = 270, so the button lines up with those in the pairing and
    // polarity rows, whose labels are 270 wide.
    first->addComponent(new Label(*locale.get(cMESSAGE_ENABLED), FONT_BOLD), 100);
    deviceLabel = new Label("", FONT_NORMAL);
    first->addComponent(deviceLabel, 170);
    enableButton = new Buttonbox(&Images::RejectSmall);
    first->addComponent(enableButton);
    // This row must stay the frame's first component: setValues hides the others when the switch
    // is disabled.
    rootFrame->addComponent(first);
    rootFrame->addComponent(new Spacer(static_cast<short>(width), 8));

    pairButton = new Buttonbox(&Images::RejectSmall);
    rootFrame->addComponent(labelledRow(cMESSAGE_PAIR, 270, pairButton, -1));
    Model::startEditing();
    switchBox = new Inputbox(&model->rcSwitch, FONT_NORMAL);
    model->finishEditing(false);
    rootFrame->addComponent(labelledRow(cMESSAGE_CONTROL, 248, switchBox, 60));
    polarityButton = new Buttonbox(&Images::RejectSmall);
    rootFrame->addComponent(labelledRow(cMESSAGE_POLARITY, 270, polarityButton, -1));
    onSound = sounds.newBox("", FONT_NORMAL);
    rootFrame->addComponent(labelledRow(cMESSAGE_SOUND_ON, 170, onSound, 138));
    offSound = sounds.newBox("", FONT_NORMAL);
    rootFrame->addComponent(labelledRow(cMESSAGE_SOUND_OFF, 170, offSound, 138));

    // Attached last, once all six widgets exist, because selectedIndexChanged reads through their
    // pointers.
    for (FormComponent* widget : std::initializer_list<FormComponent*>{
             enableButton, pairButton, switchBox, polarityButton, onSound, offSound})
        widget->setCallback(selectedIndexChanged, this);
}

void FormPowerSwitchSetting::setValues()
{
    // Keeps selections made here from reaching the model as if the user had made them.
    suppress = true;
    Model::startEditing();
    const bool on = enabled();
    // Starts at 1 so that the enabling row stays reachable while the switch is off.
    for (int i = 1; i < rootFrame->getComponentsCount(); ++i)
        rootFrame->getComponent(i)->setVisible(on);
    enableButton->image = on ? &Images::ConfirmSmall : &Images::RejectSmall;
    switchBox->item = model->rcSwitch;
    polarityButton->image = (model->rcSwitchFlags & cPOLARITY) ? &Images::ConfirmSmall : &Images::RejectSmall;
    sounds.select(onSound, model->rcSwitchText1);
    sounds.select(offSound, model->rcSwitchText2);
    model->finishEditing(false);
    suppress = false;
}

void FormPowerSwitchSetting::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormPowerSwitchSetting*>(context);
    if (self->suppress)
        return;
    Model* model = self->model;
    if (sender == self->enableButton) {
        self->enableButton->selected = false;
        Model::startEditing();
        const bool on = self->enabled();
        model->finishEditing(false);
        // The question is asked with no bracket held.
        if (on && !confirmed())
            return;
        Model::startEditing();
        if (on) {
            // Disabling also forgets the paired device, the polarity and the control switch, so
            // enabling again starts unpaired. The two sound names are kept.
            model->optionFlags &= static_cast<uint8_t>(~Model::OPTION_RC_SWITCH);
            model->rcSwitchFlags &= static_cast<uint8_t>(~cPOLARITY);
            model->rcSwitchId = 0;
            model->rcSwitchByte = 0;
            model->rcSwitch.reset();
        } else {
            model->optionFlags |= Model::OPTION_RC_SWITCH;
        }
        model->finishEditing(true);
        self->setValues();
    } else if (sender == self->pairButton) {
        self->pairButton->selected = false;
        self->pairButton->image = &Images::WaitSmall;
        Model::startEditing();
        model->restartPairingTX3();
        FormManager::setReceiverDifferentTimeout(500);
        model->finishEditing(false);
        // timerCallback counts this down in steps of 100, so 5000 lasts 50 calls. The message is
        // given the same time, 5000 / 1000 = 5 seconds.
        self->pairingCountdown = cSEARCH_MS;
        setStatusMessage(locale.get(cMESSAGE_SEARCHING), cSEARCH_MS / 1000);
    } else if (sender == self->polarityButton) {
        self->polarityButton->selected = false;
        if (!confirmed())
            return;
        Model::startEditing();
        model->rcSwitchFlags ^= cPOLARITY;
        model->finishEditing(true);
        self->setValues();
    } else {
        Model::startEditing();
        // The control switch and both sound boxes share this branch, so a change to one writes all
        // three. A null name leaves the stored sound as it was.
        model->rcSwitch = *self->switchBox->selectedSwitch();
        const char* on = SoundFileChoice::chosenName(self->onSound);
        const char* off = SoundFileChoice::chosenName(self->offSound);
        if (on)
            SoundFileChoice::storeChosen(self->onSound, model->rcSwitchText1);
        if (off)
            SoundFileChoice::storeChosen(self->offSound, model->rcSwitchText2);
        model->finishEditing(true);
    }
}

bool FormPowerSwitchSetting::timerCallback()
{
    Model::startEditing();
    const bool on = enabled();
    String text;
    if (on) {
        text.append("ID: ");
        // The low 16 bits come first: an id of 0x00020001 shows 1 before the colon and 2 after it.
        text.uint2string(model->rcSwitchId & 0xFFFFu, 0, 5);
        text.append(':');
        text.uint2string(model->rcSwitchId >> 16, 0, 5);
    }
    deviceLabel->setLabel(text);
    // Bit 0 counts only if bit 7 is set: 0x81 shows the on icon, 0x80 the off icon and 0x01 none.
    if (on && (rxPowerStatus & cREPORT_ARRIVED))
        setButtonIcon(0, (rxPowerStatus & cRECEIVER_ON) ? &Images::SwOn2 : &Images::SwOff2);
    else
        setButton(0, BUTTON_NONE, nullptr);

    bool keepPicture = false;
    if (pairingCountdown > 0) {
        pairingCountdown = static_cast<int16_t>(pairingCountdown - cPERIOD_MS);
        if (pairingCountdown <= 0) {
            pairingCountdown = 0;
            // Time is up after 50 calls. The flag is cleared here, so searching() is already false
            // for the picture chosen below.
            model->optionFlags &= static_cast<uint8_t>(~Model::OPTION_PAIRING_SWITCH);
        } else if (!searching()) {
            // The receiver check ended the search early.
            setStatusMessage("", 0);
        }
        // The waiting picture set on the press stays for the ten calls that leave 4900 down to
        // 4000; at 3900 the choice below takes over.
        keepPicture = pairingCountdown > 3999;
    }
    if (!keepPicture) {
        // A nonzero id shows the confirm picture even during a search. Without one, a search
        // switches between confirm and wait with the timestamp's low bit, and no search shows
        // reject.
        const bool paired = model->rcSwitchId != 0;
        if (!paired && !searching())
            pairButton->image = &Images::RejectSmall;
        else if (paired || (Config::getTimestamp() & 1u) != 0)
            pairButton->image = &Images::ConfirmSmall;
        else
            pairButton->image = &Images::WaitSmall;
    }
    model->finishEditing(false);
    return true;
}

bool FormPowerSwitchSetting::buttonClicked(ButtonCode key, int)
{
    if (key == KEY_5 || key == KEY_ESC) {
        removeForm();
        return true;
    }
    return false;
}

int FormPowerSwitchSetting::getTimeout()
{
    // timerCallback subtracts the same constant, which keeps pairingCountdown in milliseconds.
    return cPERIOD_MS;
}

int64_t FormPowerSwitchSetting::returnValue()
{
    return 0;
}

Form* FormPowerSwitchSetting::instance(void*)
{
    return new FormPowerSwitchSetting();
}

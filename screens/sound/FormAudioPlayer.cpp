/*
 * Shows the audio player's title above an empty frame and leads on to FormAudioOptions, which does
 * the editing. The constructor sets up the soft keys and lets checkButtons choose the look of the
 * volume icons from the configuration.
 */
#include "screens/sound/FormAudioPlayer.h"

#include "graphics/Images.h"
#include "screens/sound/FormAudioOptions.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"

namespace {

constexpr int cMESSAGE_TITLE = 347;
constexpr int cHELP_PAGE = 8;
constexpr int cMAX_VOLUME = 16;

} // namespace

FormAudioPlayer::FormAudioPlayer()
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(0, &Images::Options);
    setButtonIcon(1, &Images::PlayButton);
    setButtonIcon(2, &Images::StopButton);
    auto* first = new Row(1);
    first->addComponent(new Label("", FONT_MINI), -1);
    first->disableFocus(true);
    setFirstRow(first);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    checkButtons();
}

FormAudioPlayer::~FormAudioPlayer() = default;

Form* FormAudioPlayer::instance(void*)
{
    return new FormAudioPlayer();
}

// An assigned master volume control puts both icons into the alternate style. Otherwise the limits
// decide: at 16 only the increase icon changes. Disabled sound counts as volume 0, so then only
// the decrease icon does.
void FormAudioPlayer::checkButtons()
{
    const SwitchItem* control = config.getVolumeControl(VOLUME_MASTER);
    const bool assigned = control && control->isAssigned();
    const int volume = config.isSoundEnabled() ? config.getVolume() : 0;
    setButtonIcon(3, &Images::DecVol, assigned || volume <= 0 ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(4, &Images::IncVol, assigned || volume >= cMAX_VOLUME ? BUTTON_ICON_ALT : BUTTON_ICON);
}

bool FormAudioPlayer::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        if (FormManager* manager = FormManager::instance(nullptr)) {
            Form* options = new FormAudioOptions();
            // If the manager did not take the form, it is still owned here.
            if (manager->addForm(options, true) != 0)
                delete options;
        }
        return true;
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormAudioPlayer::printForm(DisplayAdapter*) {}

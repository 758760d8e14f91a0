/*
 * Shows a titled screen with record, stop, play and folder icons on its first four buttons and an
 * empty frame below them. KEY_5 and KEY_ESC close it; any other key is reported as not handled.
 */
#include "screens/sound/FormMicrophone.h"

#include "graphics/Images.h"
#include "settings/Locale.h"
#include "ui/Frame.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_TITLE = 643;
constexpr int cHELP_PAGE = 46;

} // namespace

FormMicrophone::FormMicrophone()
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(0, &Images::Rec);
    setButtonIcon(1, &Images::StopButton);
    setButtonIcon(2, &Images::PlayButton);
    setButtonIcon(3, &Images::Folder);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
}

FormMicrophone::~FormMicrophone() = default;

Form* FormMicrophone::instance(void*)
{
    return new FormMicrophone();
}

// Nothing is recorded, so there is nothing to play or to store.
bool FormMicrophone::buttonClicked(ButtonCode key, int)
{
    // The four icon buttons have no case of their own: their keys fall in here and return false.
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}

void FormMicrophone::printForm(DisplayAdapter*) {}

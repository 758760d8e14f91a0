/*
 * Turns the key that closes a setup page into a result code. The wizard flag is fixed at
 * construction, and leaveKey must have run before pageResult is read.
 */
#include "screens/setup/WizardPage.h"

#include "graphics/SetupImages.h"
#include "model/Model.h"
#include "settings/Locale.h"
#include "ui/Form.h"

namespace {

constexpr int cMESSAGE_OK = 10;

} // namespace

WizardPage::WizardPage(const Model* model)
    : wizard((model->newModelFlags & Model::NEW_MODEL) != 0), back(false), forward(false)
{
}

void WizardPage::setPageKeys(Form* form) const
{
    if (wizard) {
        form->setButtonIcon(0, &Images::Backward);
        form->setButtonIcon(4, &Images::Forward);
    } else {
        form->setButtonText(4, locale.get(cMESSAGE_OK));
    }
}

bool WizardPage::leaveKey(ButtonCode key)
{
    switch (key) {
    case KEY_1:
        if (!wizard)
            return false;
        back = true;
        return true;
    case KEY_ESC:
        back = true;
        return true;
    case KEY_5:
        // Outside the wizard the key still leaves, without a direction.
        if (wizard)
            forward = true;
        return true;
    default:
        return false;
    }
}

int64_t WizardPage::pageResult() const
{
    // KEY_ESC sets back outside the wizard too, so the flag alone is not enough here.
    if (wizard && back)
        return 1;
    if (wizard && forward)
        return 5;
    return 0;
}

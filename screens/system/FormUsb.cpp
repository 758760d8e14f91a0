/*
 * Runs the screen that is open while the transmitter is connected to a computer. The constructor
 * builds a hidden settings panel and then runs the connection steps at once: unlock by password,
 * stop telemetry, go offline, settle the USB mode, start saving in the background. Giving up at
 * the password or mode question asks for the form's removal before any save starts. A failed save
 * only sets a flag, which the timer callback turns into closing the screen. The destructor
 * restores the online state, so that happens however the screen is left.
 */
#include "screens/system/FormUsb.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "settings/Config.h"
#include "settings/LanguageGlyphs.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormPassword.h"
#include "ui/dialogs/FormSelectbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <memory>

const char* const JoystickModes[2] = {"-100% ... +100%", "0% ... +100%"};

namespace {

constexpr int cMESSAGE_BACK = 11;
constexpr int cMESSAGE_ESC = 24;
constexpr int cMESSAGE_ADVANCED = 266;
constexpr int cMESSAGE_TITLE = 310;
constexpr int cMESSAGE_CONNECT_CABLE = 311;
constexpr int cMESSAGE_ESCAPE_CANCELS = 312;
constexpr int cMESSAGE_USB_MODE = 685;
constexpr int cMESSAGE_MASS_STORAGE = 686;
constexpr int cMESSAGE_AUDIO = 687;
constexpr int cMESSAGE_JOYSTICK_MODE = 688;
constexpr int cMESSAGE_ALWAYS_ASK = 705;
// Power status bit of a connected USB cable.
constexpr uint16_t cPOWER_USB = 0x02;

// Takes ownership of the dialog: the manager gets it, or it is deleted here. Callers read the
// outcome right after the call, so the dialog has to finish inside addForm. Without a manager
// nothing is asked, and the caller sees its state unchanged.
void openDialog(Form* dialog)
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(dialog, true);
    else
        delete dialog;
}

void printCentred(DisplayAdapter* view, int y, String* text, Font_Enum font)
{
    if (!text)
        return;
    // A 100 pixel text on a 320 pixel view starts at (320 - 100) / 2 = 110. A text wider than the
    // view gets a negative x.
    const int x = (view->getWidth() - Font::getFontWidth(font, text->c_str(), -1)) / 2;
    view->string(x, y, *text, font);
}

} // namespace

// The online state is captured in the initializer list because connect() switches it off later in
// the body; the destructor needs the earlier value.
FormUsb::FormUsb()
    : wasOnline(Config::isOnline()), usbMode(0), modeBox(nullptr), modeTexts{}, joyBox(nullptr),
      alive(std::make_shared<bool>(true))
{
    Form::disableLuaBackup();
    setButtonText(0, locale.get(cMESSAGE_ESC));
    setButtonIcon(1, &Images::Options);
    setTitle(locale.get(cMESSAGE_TITLE));

    // With the offsets below, a 320 pixel wide form gets a 316 pixel frame from x 2 to 318, and
    // the frame reaches down to the bottom edge.
    auto* panel = new Frame(static_cast<short>(width - 4), static_cast<short>(height - 28), 5, true, true);
    panel->setBorder(BORDER_RECTANGLE);
    setComponent(panel);
    frameX = 2;
    frameY = 28;
    flags |= FLAG_WIDGETS_ON_TOP;
    // Has to run before connect(), which reuses the mode texts filled here for its question.
    buildMenu();
    panel->setVisible(false);

    powerFormDisabled = true;
    usbMode = config.getUsbMode();
    connect();
}

FormUsb::~FormUsb()
{
    *alive = false;
    Config::setOnline(wasOnline);
    usbDisable();
    Form::enableLuaLoad(2);
    powerFormDisabled = false;
}

Form* FormUsb::instance(void*)
{
    return new FormUsb();
}

void FormUsb::connect()
{
    if (config.isLocked()) {
        openDialog(new FormPassword(false));
        // The lock dialog may have loaded the applications again.
        if (Lua::isActive())
            Lua::close();
        // Asked again because the dialog can end without unlocking; the form then closes with the
        // online state untouched.
        if (config.isLocked()) {
            removeForm();
            return;
        }
    }
    config.model.stopTelemetry();
    Config::setOnline(false);
    if (usbMode == MODE_ASK) {
        // The entries are shifted by one against the mode values, as "back" comes first: index 1
        // is mode 0, index 2 is mode 1. Index 0 leaves MODE_ASK in place, which closes the form
        // below.
        String* choices[3] = {locale.get(cMESSAGE_BACK), modeTexts[0], modeTexts[1]};
        Selectbox question(choices, 3, FONT_NORMAL, false);
        question.setIndex(0);
        openDialog(new FormSelectbox(&question));
        if (question.selectedIndex() == 1)
            usbMode = MODE_MASS_STORAGE;
        else if (question.selectedIndex() == 2)
            usbMode = MODE_AUDIO;
    }
    if (usbMode == MODE_ASK) {
        removeForm();
        return;
    }
    // The files are written while the steps go on; a failed save (its message is said by
    // saveAllInBackground) closes the screen once it comes back.
    auto open = alive;
    // The callback holds its own copy of the shared flag, so the flag outlives the form. It must
    // be tested before saveFailed is touched, since the form may be gone by then.
    saveAllInBackground([this, open](int result) {
        if (*open && result != 0)
            saveFailed = true;
    });
}

bool FormUsb::timerCallback()
{
    if (!saveFailed)
        return false;
    // Cleared first, so one failed save asks for removal once.
    saveFailed = false;
    removeForm();
    return true;
}

void FormUsb::buildMenu()
{
    modeTexts[0] = locale.get(cMESSAGE_MASS_STORAGE);
    modeTexts[1] = locale.get(cMESSAGE_AUDIO);
    modeTexts[2] = locale.get(cMESSAGE_ALWAYS_ASK);
    rootFrame->addComponent(new Label(*locale.get(cMESSAGE_ADVANCED), FONT_BOLD));

    auto* modeRow = new Row(2);
    modeRow->addComponent(new Label(*locale.get(cMESSAGE_USB_MODE), FONT_NORMAL), 95);
    // The selected index is stored directly as the setting, so the order of the texts must match
    // the MODE_ values.
    modeBox = new Selectbox(modeTexts, 3, FONT_NORMAL, false);
    modeBox->setIndex(config.getUsbMode());
    modeBox->setCallback(selectedIndexChanged, this);
    modeRow->addComponent(modeBox, 220);
    rootFrame->addComponent(modeRow);

    auto* joyRow = new Row(2);
    joyRow->addComponent(new Label(*locale.get(cMESSAGE_JOYSTICK_MODE), FONT_NORMAL), 140);
    joyBox = new CharSelectbox(JoystickModes, 2, FONT_NORMAL);
    joyBox->setIndex(config.getJoyMode());
    joyBox->setCallback(selectedIndexChanged, this);
    joyRow->addComponent(joyBox, 200);
    rootFrame->addComponent(joyRow);
}

// Changes only the stored settings. usbMode keeps the value chosen at opening, so a new mode
// counts from the next time the screen is opened.
void FormUsb::selectedIndexChanged(void* form, FormComponent* sender)
{
    auto* self = static_cast<FormUsb*>(form);
    if (sender == self->joyBox)
        config.setJoyMode(static_cast<unsigned char>(self->joyBox->selectedIndex()));
    else if (sender == self->modeBox)
        config.setUsbMode(static_cast<unsigned char>(self->modeBox->selectedIndex()));
}

bool FormUsb::panelShown() const
{
    return rootFrame->isVisible();
}

void FormUsb::showPanel(bool shown)
{
    rootFrame->setVisible(shown);
    if (shown)
        rootFrame->setFocus(true, 0);
    setButtonIcon(1, &Images::Options, shown ? BUTTON_ICON_ACTIVE : BUTTON_ICON);
}

bool FormUsb::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_2:
        showPanel(!panelShown());
        return true;
    case KEY_1:
    case KEY_ESC:
        // With the panel open, this key only hides it; a second press leaves the screen.
        if (panelShown()) {
            showPanel(false);
            return true;
        }
        checkUpdate();
        // The computer may have changed the language files: they are read again on the file
        // worker and applied once in; the screen closes meanwhile.
        askLanguage(config.getLanguage(), config.getLanguage(), [](const LanguageRead& read) {
            // Both flags are reset before the language is set again, so that fonts loaded earlier
            // don't count as current. The lambda captures nothing from the form, which may already
            // be deleted when it runs.
            FontFile::m_fontsLoaded = false;
            FontFile::m_loadError = false;
            config.setLanguage(config.getLanguage(), read);
            // setLanguage leaves the language already selected alone: load it again here.
            locale.setLocaleFrom(read.table(config.getLanguage()));
        });
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormUsb::printForm(DisplayAdapter* view)
{
    // The prompt to connect a cable, with its picture, is drawn only while no USB cable is
    // reported.
    if (Config::getPowerStatus() & cPOWER_USB)
        return;
    printCentred(view, 40, locale.get(cMESSAGE_CONNECT_CABLE), FONT_BOLD);
    printCentred(view, 80, locale.get(cMESSAGE_ESCAPE_CANCELS), FONT_NORMAL);
    const Image& picture = usbMode != MODE_MASS_STORAGE ? Images::Note : Images::Folder;
    view->bitmap(picture, view->getWidth() - 5 - picture.width, 130, FONT_NORMAL);
}

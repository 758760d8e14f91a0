/*
 * Runs the wizard that creates a model, from its name and type to making it the active one. The
 * constructor builds a hidden menu, and timerCallback then saves the active model, allocates the
 * new one and shows the menu; keys are ignored before that. The forward key stores name and type
 * and enters runPages, which shows the setup pages one after another on the same Model object.
 * That object belongs to this form until the final question is confirmed; then it is handed to
 * config, saved and deleted here. Leaving the pages early keeps it, so the pilot can go on from
 * the first page.
 */
#include "screens/setup/FormModelType.h"

#include "graphics/Font.h"
#include "graphics/ModelImages.h"
#include "graphics/SetupImages.h"
#include "model/Model.h"
#include "model/Timer.h"
#include "model/file/ModelList.h"
#include "screens/setup/FormBasicProperties.h"
#include "screens/setup/FormFunctionAssignment.h"
#include "screens/setup/FormImageSettings.h"
#include "screens/setup/FormSelectModel.h"
#include "screens/setup/FormServoAssignment.h"
#include "screens/setup/FormServoParams.h"
#include "screens/setup/FormSwashMix.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/dialogs/ModelReplacement.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Textbox.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int cMESSAGE_TITLE = 60;
constexpr int cMESSAGE_AERO = 80;
constexpr int cMESSAGE_HELI = 81;
constexpr int cMESSAGE_GENERAL = 82;
constexpr int cMESSAGE_MODEL_TYPE = 83;
constexpr int cMESSAGE_NAME = 84;
constexpr int cMESSAGE_SAVING = 346;
constexpr int cMESSAGE_CREATE = 353;
constexpr int cMESSAGE_COPTER = 614;
constexpr int cHELP_PAGE = 52;
constexpr int cNAME_LENGTH = 20;
constexpr int cRESULT_BACK = 1;
constexpr int cRESULT_FORWARD = 5;

// The order is the page order, since runPages moves with step + 1 and step - 1. A new page has to
// be inserted at its place in the sequence, before STEP_QUESTION.
enum Step { STEP_IMAGE = 1, STEP_BASIC, STEP_FUNCTIONS, STEP_SERVOS, STEP_SWASH, STEP_QUESTION, STEP_LEAVE, STEP_DONE };

// Buttons in their row order: Aero, Heli, X-Copter, General.
constexpr uint32_t cTYPE_OF_BUTTON[4] = {MODEL_AERO, MODEL_HELI, MODEL_COPTER, MODEL_GENERAL};

// The type buttons are one choice: choosing a type gives the keys back to the page, so the
// rotary keys go on to the other rows instead of moving across the types.
class ChoiceRow : public Row
{
public:
    ChoiceRow() : Row(4) {}
    void returnFocus() override
    {
        // The base class handles the returned focus with entered set, and clearing it afterwards
        // leaves the row not entered whatever the base did with it.
        entered = true;
        Row::returnFocus();
        entered = false;
    }
};

} // namespace

FormModelType::FormModelType() : model(nullptr), ready(false), nameBox(nullptr), typeButtons{}
{
    setButtonIcon(4, &Images::Forward);
    for (int i = 0; i < 4; ++i)
        setButton(i, BUTTON_NONE, nullptr);
    Form::disableLuaBackup();
    // When this fails the form stays without a frame and without a model. timerCallback checks
    // rootFrame and buttonClicked checks model, so both then do nothing.
    if (!FormSelectModel::unlockTransmitter(cMESSAGE_SAVING, 1))
        return;
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_TITLE));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
    FormSelectModel::forceReceiverOff();
}

FormModelType::~FormModelType()
{
    // Frees a model that was never handed over. After a completed wizard the pointer is null and
    // this has no effect.
    delete model;
    Form::enableLuaLoad(false);
}

Form* FormModelType::instance(void*)
{
    return new (std::nothrow) FormModelType();
}

void FormModelType::buildMenu()
{
    const short w = static_cast<short>(width);
    rootFrame->addComponent(new Spacer(w, 4));
    auto* nameRow = new Row(2);
    // The label's column widens for a longer word ("Nombre:"); the box takes the rest.
    const short labelWidth = static_cast<short>(
        std::max(70, Font::getFontWidth(FONT_BIG, locale.get(cMESSAGE_NAME)->c_str(), -1) + 10));
    nameRow->addComponent(new Label(*locale.get(cMESSAGE_NAME), FONT_BIG), labelWidth);
    nameBox = new Textbox(cNAME_LENGTH, FONT_BIG);
    nameBox->setCallback(selectedIndexChanged, this);
    // Label and box share 315: a label of 70 leaves 245 for the box, a label of 100 leaves 215.
    nameRow->addComponent(nameBox, static_cast<short>(315 - labelWidth));
    rootFrame->addComponent(nameRow);
    rootFrame->addComponent(new Spacer(w, 8));
    rootFrame->addComponent(new Label(*locale.get(cMESSAGE_MODEL_TYPE), FONT_BIG));

    struct Choice
    {
        int message;
        const Image* image;
    };
    // Must keep the order of cTYPE_OF_BUTTON, because buttonClicked turns the index of the
    // selected button into a type through that table.
    const Choice choices[4] = {{cMESSAGE_AERO, &Images::ModelAircraft},
                               {cMESSAGE_HELI, &Images::ModelHeli},
                               {cMESSAGE_COPTER, &Images::ModelCopter},
                               {cMESSAGE_GENERAL, &Images::ModelGeneralRW}};
    auto* typeRow = new ChoiceRow();
    for (int i = 0; i < 4; ++i) {
        typeButtons[i] = new Buttonbox(*locale.get(choices[i].message), choices[i].image, FONT_NORMAL);
        typeButtons[i]->setCallback(selectedIndexChanged, this);
        typeRow->addComponent(typeButtons[i]);
    }
    rootFrame->addComponent(typeRow);
    // Stays hidden until timerCallback has created the model the entries are meant for.
    rootFrame->setVisible(false);
    checkButtons();
}

// Changes only the look of the forward button. buttonClicked tests name and type again itself, so
// the icon is a hint and not the lock.
void FormModelType::checkButtons()
{
    bool chosen = false;
    for (Buttonbox* button : typeButtons)
        chosen = chosen || (button && button->selected);
    const bool named = nameBox && nameBox->getValue()->length() > 0;
    setButtonIcon(4, &Images::Forward, named && chosen ? BUTTON_ICON : BUTTON_ICON_ALT);
}

void FormModelType::selectedIndexChanged(void* context, FormComponent*)
{
    static_cast<FormModelType*>(context)->checkButtons();
}

bool FormModelType::timerCallback()
{
    // The work below is done once; ready is set at the very end, after the model exists, and ends
    // every later call here.
    if (ready || !rootFrame)
        return false;
    setStatusMessage(static_cast<const char*>(nullptr), 0);
    timerButtonState = 0;

    // The active model is saved on the file worker before the wizard makes a new one; with no
    // model loaded there is nothing to save, and the settings keep the file they name.
    Model::startEditing();
    config.model.finishEditing(true);
    if (config.model.state != 0) {
        // The result arrives later through the callback, and the wizard does not wait for it. Zero
        // shows nothing; any other result selects its message by offset from cRESULT_MESSAGE_BASE.
        saveModelInBackground([](int result) {
            if (result != 0)
                setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + result), 3);
        });
    }
    model = new (std::nothrow) Model(config.getChannels());
    if (!model)
        return false;
    // Has to be set before the first page opens: on a model with this flag the pages answer 1 for
    // back and 5 for forward, the results runPages steers by.
    model->newModelFlags |= Model::NEW_MODEL;
    rootFrame->setVisible(true);
    ready = true;
    return true;
}

// Decides whether the swash page belongs to the sequence. The answer depends on settings that may
// change while the pages run, so runPages asks again before every page.
bool FormModelType::swashMixApplies(const Model* m)
{
    return m->modelType == MODEL_HELI && m->swashType != 2 && m->heli != 1;
}

bool FormModelType::buttonClicked(ButtonCode key, int)
{
    if (!model || !ready)
        return false;
    if (key == KEY_ESC) {
        FormManager::instance(nullptr)->closeRequested = true;
        return true;
    }
    if (key != KEY_5)
        return false;

    String* name = nameBox->getValue();
    if (name->length() == 0)
        return false;
    // Zero stands for "nothing chosen", which works as long as no model type has that value. If
    // several buttons were selected, the last one in the row would win.
    uint32_t type = 0;
    for (int i = 0; i < 4; ++i) {
        if (typeButtons[i]->selected)
            type = cTYPE_OF_BUTTON[i];
    }
    if (type == 0)
        return false;
    Model::startEditing();
    model->name.assign(*name);
    // Matters when the pilot comes back from the pages and presses forward again: the same type
    // keeps the functions already assigned, while a different type drops them because they were
    // made for the old one.
    if (model->modelType != type) {
        model->clearFunctions();
        model->modelType = type;
    }
    model->finishEditing(true);

    // False means the pages were left without creating the model. This form then stays open with
    // its model intact, and only the interface state is put back.
    if (!runPages())
        leavePages();
    return true;
}

// Returns true only when the model has been created and made active. Forward and back move one
// step, back from the image page leaves, and so does any result other than 1 or 5.
bool FormModelType::runPages()
{
    FormManager* manager = FormManager::instance(nullptr);
    int step = STEP_IMAGE;
    while (step != STEP_LEAVE && step != STEP_DONE) {
        const bool swash = swashMixApplies(model);
        Form* page = nullptr;
        switch (step) {
        case STEP_IMAGE:
            page = new FormImageSettings(model);
            break;
        case STEP_BASIC:
            page = new FormBasicProperties(model);
            break;
        case STEP_FUNCTIONS:
            page = new FormFunctionAssignment(model);
            break;
        case STEP_SERVOS:
            page = new FormServoAssignment(model);
            break;
        case STEP_SWASH:
            page = new FormSwashMix(model);
            break;
        default:
            page = new FormYesNo(locale.get(cMESSAGE_CREATE), nullptr, nullptr, 0, false, 0);
            break;
        }
        manager->addForm(page, true);
        // Copied straight after the page closes, before mayReplaceActiveModel has a chance to open
        // a form of its own and change the value.
        const int64_t result = manager->lastReturnValue;
        // On shutdown the sequence stops at once and the new model does not become the active one.
        if (Config::isTurningOff())
            return false;
        if (step == STEP_QUESTION) {
            // The active model gives way only once its changes are saved or given up; while the
            // pilot keeps it, the question stands.
            if (result == 1 && mayReplaceActiveModel())
                step = STEP_DONE;
            else if (result != 1)
                step = swash ? STEP_SWASH : STEP_SERVOS;
        } else if (result == cRESULT_FORWARD) {
            // Without a swash page, forward from the servos jumps from 4 to 6, the question; with
            // it the path is 4, 5, 6. Answering no to the question goes back the same way, to 5 or
            // 4.
            step = step == STEP_SERVOS && !swash ? STEP_QUESTION : step + 1;
        } else if (result == cRESULT_BACK) {
            step = step == STEP_IMAGE ? STEP_LEAVE : step - 1;
        } else {
            step = STEP_LEAVE;
        }
    }
    if (step != STEP_DONE)
        return false;

    // Done after the loop, so it happens once and for the final type, even if the pilot went back
    // and forth between pages.
    if (model->modelType == MODEL_HELI)
        model->addFlightModeAutorot();
    config.setModel(model);
    delete model;
    // The null keeps the destructor from deleting the model a second time and makes buttonClicked
    // ignore further keys.
    model = nullptr;
    saveAllInBackground(nullptr);
    manager->addForm(new FormServoParams(nullptr), true);
    TResetMenu();
    manager->closeAllRequested = true;
    // The image page leaves its profile preview and the disabled background in place inside the
    // wizard, so both are reset here. The profile is read after setModel so that it belongs to the
    // model now active.
    config.setColorProfile(config.model.colorProfile);
    manager->backgroundDisabled = false;
    return true;
}

// The counterpart for an abandoned wizard: the active model was not replaced, so its own colour
// profile returns and the normal background is allowed again.
void FormModelType::leavePages()
{
    checkButtons();
    config.setColorProfile(config.model.colorProfile);
    FormManager::instance(nullptr)->backgroundDisabled = false;
    checkButtons();
}

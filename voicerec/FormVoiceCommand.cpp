/*
 * Shows and edits the voice command settings: the mode, the push-to-talk switch, and a name, an
 * enable mark and a learn link for each command. The constructor builds the rows, then setValues()
 * fills them from the model and the config; after that the widget callbacks write changes straight
 * back, so there is no separate save step. Commands are numbered from 1, and entry 0 stands for
 * the keyword. Marks, links and the reset and edit keys find their command from the focused row,
 * which ties them to the order in which buildMenu() adds components.
 */
#include "voicerec/FormVoiceCommand.h"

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
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"
#include "voicerec/FormVoiceCommandSettings.h"
#include "voicerec/FormVoiceRecognitionTest.h"
#include "voicerec/VoiceRecognitionData.h"

#include <new>

namespace {

// Text numbers passed to locale.get().
enum : int {
    MSG_OFF = 7,
    MSG_OK = 10,
    MSG_EDIT = 12,
    MSG_EMPTY = 25,
    MSG_MODE = 38,
    MSG_LABEL = 138,
    MSG_ENABLED = 242,
    MSG_TITLE = 649,
    MSG_PUSH_TO_TALK = 650,
    MSG_KEYWORD = 651,
    MSG_KEYWORD_LINK = 652,
    MSG_PTT_SWITCH = 653,
    MSG_LEARN = 654,
    MSG_RESET = 660,
    MSG_GLOBAL = 661,
    MSG_CHOOSE = 662,
};

constexpr int cHELP_PAGE = 89;
// Index 0 of the names belongs to the keyword, so commands run from 1 to cCOMMANDS; the widget
// vectors start at 0 and are read with n - 1.
constexpr int cCOMMANDS = cMAX_VOICE_COMMANDS - 1;
constexpr int cNAME_LENGTH = 15;
// Rows shown only while voice commands are on: the header row and the command rows.
constexpr int cFIRST_HIDDEN_ROW = 3;
constexpr int cMODE_PUSH_TO_TALK = 1;
constexpr int cMODE_KEYWORD = 2;

} // namespace

// The order matters: buildMenu() adds its rows to rootFrame, and setValues() and checkButtons()
// use the widgets and firstCommandRow that it sets.
FormVoiceCommand::FormVoiceCommand()
    : modeBox(nullptr), modeTexts{}, pttBox(nullptr), pttRow(nullptr), keywordLink(nullptr), firstCommandRow(0),
      updating(false), model(&config.model)
{
    setTitle(locale.get(MSG_TITLE));
    setHelp(cHELP_PAGE);
    recognisedText.assign(*locale.get(MSG_EMPTY));
    // The button gets the address of the member text, which checkButtons() later rewrites in place
    // without setting the button again.
    setButtonText(0, &recognisedText);
    setButtonIcon(1, &Images::Graph);
    setButtonIcon(2, &Images::Delete);
    setButtonText(3, locale.get(MSG_EDIT));
    setButtonText(4, locale.get(MSG_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
    setValues();
    checkButtons();
}

FormVoiceCommand::~FormVoiceCommand() = default;

// Returns null when there is no memory for the form object.
Form* FormVoiceCommand::instance(void*)
{
    return new (std::nothrow) FormVoiceCommand();
}

void FormVoiceCommand::buildMenu()
{
    Frame* frame = rootFrame;
    // The order must match the mode numbers 0, 1 and 2, because the selected index is stored as
    // the mode unchanged.
    modeTexts[0] = locale.get(MSG_OFF);
    modeTexts[1] = locale.get(MSG_PUSH_TO_TALK);
    modeTexts[2] = locale.get(MSG_KEYWORD);

    auto* modeRow = new Row(2);
    modeRow->addComponent(new Label(*locale.get(MSG_MODE), FONT_NORMAL), 100);
    modeBox = new Selectbox(modeTexts, 3, FONT_NORMAL, false);
    modeBox->setCallback(selectedIndexChanged, this);
    modeRow->addComponent(modeBox, 210);
    frame->addComponent(modeRow);

    pttRow = new Row(2);
    pttRow->addComponent(new Label(*locale.get(MSG_PTT_SWITCH), FONT_NORMAL), 250);
    // A placeholder; setValues() puts the model's switch into the box.
    SwitchItem none(false, true);
    pttBox = new Inputbox(&none, FONT_NORMAL);
    pttBox->setCallback(selectedIndexChanged, this);
    pttRow->addComponent(pttBox, -1);
    frame->addComponent(pttRow);

    keywordLink = new LinkSmall(*locale.get(MSG_KEYWORD_LINK), static_cast<short>(width - 10), FONT_NORMAL);
    keywordLink->setCallback(linkClicked, this);
    frame->addComponent(keywordLink);

    auto* header = new Row(2);
    header->addComponent(new Label(*locale.get(MSG_LABEL), true, 10, FONT_BOLD), 145);
    header->addComponent(new Label(*locale.get(MSG_ENABLED), true, 10, FONT_BOLD), 80);
    header->disableFocus(true);
    frame->addComponent(header);

    // Taken after the mode row (0), the switch row (1), the keyword link (2) and the header (3),
    // so it is 4 in a frame that began empty. A component added above must also move
    // cFIRST_HIDDEN_ROW.
    firstCommandRow = frame->getComponentsCount();
    String learn(*locale.get(MSG_LEARN));
    learn.append(" >>");
    for (int n = 1; n <= cCOMMANDS; ++n) {
        auto* row = new Row(4);
        row->addComponent(new Label(VOICECMD_NAMES[n], false, 3, FONT_BOLD), 35);
        auto* name = new Textbox(cNAME_LENGTH, FONT_NORMAL);
        name->setCallback(selectedIndexChanged, this);
        row->addComponent(name, 125);
        nameBoxes.append(name);
        auto* mark = new Buttonbox(&Images::RejectSmall);
        mark->setCallback(btnClicked, this);
        row->addComponent(mark, 50);
        enableButtons.append(mark);
        auto* link = new LinkSmall(learn, 100, FONT_NORMAL);
        link->setCallback(linkClicked, this);
        row->addComponent(link, 100);
        frame->addComponent(row);
    }
}

// Mode 0 hides the header and the commands. The keyword link and the switch row lie above that
// range and each show in their own mode only, so mode 1 shows the switch row and the commands but
// no link.
void FormVoiceCommand::showRows(int mode)
{
    for (int i = cFIRST_HIDDEN_ROW; i < rootFrame->getComponentsCount(); ++i)
        rootFrame->getComponent(i)->setVisible(mode != 0);
    keywordLink->setVisible(mode == cMODE_KEYWORD);
    pttRow->setVisible(mode == cMODE_PUSH_TO_TALK);
}

void FormVoiceCommand::setValues()
{
    // While this is set, selectedIndexChanged() and btnClicked() return early, so filling the
    // widgets cannot write half-loaded values back.
    updating = true;
    Model::startEditing();
    const int mode = model->voiceRecSettings.mode;
    const uint32_t enabled = model->voiceRecSettings.active;
    pttBox->item = model->voiceRecSettings.pushToTalk;
    // False is passed where the model was only read, true where it was changed.
    model->finishEditing(false);
    modeBox->setIndex(mode);
    for (int n = 1; n <= cCOMMANDS; ++n) {
        nameBoxes[n - 1]->text.assign(config.voiceRecognition.names[n]);
        // Bit n of the mask belongs to command n, so command 3 tests the value 8; bit 0 is not
        // used here.
        enableButtons[n - 1]->image = (enabled & (1u << n)) ? &Images::ConfirmSmall : &Images::RejectSmall;
    }
    showRows(mode);
    updating = false;
}

// Returns 0 for the keyword link, the command number for a command row, and -1 for any other row.
// With firstCommandRow 4, row 6 gives command 3. The header would give 0 and is turned into -1, so
// it is not taken for the keyword.
int FormVoiceCommand::focusedEntry() const
{
    const int row = rootFrame->getFocusIndex();
    FormComponent* focused = rootFrame->getComponent(row);
    if (focused && focused == keywordLink)
        return 0;
    const int n = row - firstCommandRow + 1;
    return n >= 1 && n <= cCOMMANDS ? n : -1;
}

// Shows the reset and edit buttons in their alternative style when no entry has the focus, and
// renews the last recognised number: 5 is shown as "5)", a negative value as the empty text.
void FormVoiceCommand::checkButtons()
{
    const bool entry = focusedEntry() >= 0;
    setButtonIcon(2, &Images::Delete, entry ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonText(3, locale.get(MSG_EDIT), entry ? BUTTON_TEXT : BUTTON_TEXT_ALT);
    const int recognised = config.voiceRecognition.recognised;
    recognisedText.clear();
    if (recognised < 0) {
        recognisedText.assign(*locale.get(MSG_EMPTY));
    } else {
        recognisedText.int2string(recognised);
        recognisedText.append(")");
    }
}

// Polls, so that a moved focus or a newly recognised command reaches the buttons without a
// callback.
bool FormVoiceCommand::timerCallback()
{
    checkButtons();
    return false;
}

// Shared by the mode box, the switch box and the name boxes. Whichever one changed, the mode, the
// switch and all names are stored together, so each widget must hold its current value by then.
void FormVoiceCommand::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormVoiceCommand*>(context);
    if (form->updating)
        return;
    Model* model = form->model;
    const int index = form->modeBox->selectedIndex();
    if (sender == form->modeBox && index != 0) {
        Model::startEditing();
        // The old mode must be read before the new one is stored below. The dialog appears only
        // when going from off to on, not between modes 1 and 2, and the edit is finished before it
        // opens.
        const bool wasOff = model->voiceRecSettings.mode == 0;
        model->finishEditing(false);
        if (wasOff) {
            if (FormManager* manager = FormManager::instance(nullptr))
                manager->addForm(new FormYesNo(locale.get(MSG_TITLE), locale.get(MSG_GLOBAL), locale.get(MSG_CHOOSE),
                                               0, true, 0),
                                 true);
        }
    }
    Model::startEditing();
    model->voiceRecSettings.mode = static_cast<uint8_t>(index);
    model->voiceRecSettings.pushToTalk = *form->pttBox->selectedSwitch();
    model->finishEditing(true);
    for (int n = 1; n <= cCOMMANDS; ++n)
        config.setVoiceCommandName(n, form->nameBoxes[n - 1]->getValue()->c_str());
    form->showRows(index);
}

void FormVoiceCommand::btnClicked(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormVoiceCommand*>(context);
    auto* mark = static_cast<Buttonbox*>(sender);
    // The state is shown by the image, which follows the model, so the button's own flag is
    // cleared on every click.
    mark->selected = false;
    if (form->updating)
        return;
    const int n = form->rootFrame->getFocusIndex() - form->firstCommandRow + 1;
    if (n < 1 || n > cCOMMANDS)
        return;
    Model* model = form->model;
    Model::startEditing();
    // Flips only this command's bit: for command 3, a mask of 10 becomes 2, and the next click
    // makes it 10 again.
    model->voiceRecSettings.active ^= 1u << n;
    const bool on = (model->voiceRecSettings.active & (1u << n)) != 0;
    model->finishEditing(true);
    mark->image = on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

void FormVoiceCommand::openSettings(int entry)
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(new FormVoiceCommandSettings(model, entry), true);
    // The switch is read again because selectedIndexChanged() stores the box's copy on any change;
    // an outdated copy would overwrite a switch set elsewhere.
    Model::startEditing();
    pttBox->item = model->voiceRecSettings.pushToTalk;
    model->finishEditing(false);
}

// The keyword link is known by its pointer; the learn links share this callback and are told apart
// by the focused row.
void FormVoiceCommand::linkClicked(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormVoiceCommand*>(context);
    if (sender == form->keywordLink) {
        form->openSettings(0);
        return;
    }
    const int n = form->rootFrame->getFocusIndex() - form->firstCommandRow + 1;
    if (n >= 1 && n <= cCOMMANDS)
        form->openSettings(n);
}

bool FormVoiceCommand::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
    case KEY_2:
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormVoiceRecognitionTest(key == KEY_2), true);
        return false;
    case KEY_3: {
        const int entry = focusedEntry();
        // Zero is a valid entry, the keyword, so only negative values are turned away.
        if (entry < 0)
            return false;
        // The keyword's name is added to the question for entry 0 only; a command is reset under
        // the general question.
        if (askYesNo(locale.get(MSG_RESET), entry == 0 ? locale.get(MSG_KEYWORD) : nullptr) != 0)
            config.voiceRecognition.reset(entry);
        return false;
    }
    case KEY_4: {
        const int entry = focusedEntry();
        if (entry >= 0)
            openSettings(entry);
        return false;
    }
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

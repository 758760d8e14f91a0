/*
 * Edits the Morse letter alarms of the active model: a master switch, then for each letter a sound
 * file and an on/off box. The constructor creates the rows, fills them from the model and sets the
 * soft keys, in that order, because setValues and checkButtons use the widgets that buildMenu
 * creates. After that the widget callbacks write each change back inside a
 * startEditing/finishEditing pair. They find the letter from the focused frame row, so the row
 * layout and the widget arrays have to stay in step.
 */
#include "screens/sound/FormAlarmMorse.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

// Indexed by letter, 0 for A to 25 for Z, so the order must stay alphabetical: entry 18, "...", is
// S.
const char* const MorseCodes[cMORSE_LETTERS] = {
    ".-",   "-...", "-.-.", "-..", ".",   "..-.", "--.",  "....", "..",   ".---", "-.-",  ".-..", "--",
    "-.",   "---",  ".--.", "--.-", ".-.", "...", "-",    "..-",  "...-", ".--",  "-..-", "-.--", "--..",
};

namespace {

enum : int {
    MSG_BACK = 11,
    MSG_ENABLED = 242,
    MSG_TITLE = 354,
    MSG_FILE = 373,
    MSG_ENABLE_MORSE = 403,
};

constexpr int cHELP_PAGE = 6;

const Image* onOffImage(bool on)
{
    return on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

} // namespace

FormAlarmMorse::FormAlarmMorse() : model(&config.model), loading(false), masterButton(nullptr), fileBoxes{}, letterButtons{}
{
    setTitle(locale.get(MSG_TITLE));
    setHelp(cHELP_PAGE);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    rootFrame->setCallback(frameIndexChanged, this);
    buildMenu();
    setValues();
    checkButtons();
}

// Members are destroyed after this body and the base class after them, so a frame left to the base
// would outlive files.
FormAlarmMorse::~FormAlarmMorse()
{
    // The file boxes borrow the names.
    delete rootFrame;
    // The base destructor still runs after this and must not find a dangling pointer.
    rootFrame = nullptr;
}

void FormAlarmMorse::buildMenu()
{
    Frame* frame = rootFrame;
    frame->clearComponents();
    const short rowWidth = static_cast<short>(width - 10);

    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(MSG_ENABLE_MORSE), FONT_NORMAL), 270);
    masterButton = new Buttonbox(&Images::RejectSmall);
    masterButton->setCallback(boxIndexChanged, this);
    row->addComponent(masterButton, 40);
    frame->addComponent(row);
    frame->addComponent(new Spacer(rowWidth, 8));

    row = new Row(2);
    row->addComponent(new Label(*locale.get(MSG_FILE), true, 10, FONT_BOLD), 230);
    row->addComponent(new Label(*locale.get(MSG_ENABLED), true, 10, FONT_BOLD), 80);
    // The header takes no focus but still counts as a frame row: switch 0, gap 1, header 2, letter
    // A 3.
    row->disableFocus(true);
    frame->addComponent(row);

    // Every stored name is offered before the first box borrows the list.
    Model::startEditing();
    files.prepare();
    for (int letter = 0; letter < cMORSE_LETTERS; ++letter)
        files.keep(model->getMorseAlarm(letter));
    model->finishEditing(false);

    String text;
    for (int letter = 0; letter < cMORSE_LETTERS; ++letter) {
        row = new Row(4);
        text.clear();
        text.append(static_cast<char>('A' + letter));
        text.append(" \"");
        text.append(MorseCodes[letter]);
        text.append("\"");
        row->addComponent(new Label(text, FONT_NORMAL), 100);
        // The stored file is selected later by setValues.
        fileBoxes[letter] = files.newBox("", FONT_NORMAL);
        fileBoxes[letter]->setCallback(selectedIndexChanged, this);
        row->addComponent(fileBoxes[letter], 140);
        row->addComponent(new Spacer(20, 1), 20);
        letterButtons[letter] = new Buttonbox(&Images::RejectSmall);
        letterButtons[letter]->setCallback(selectedIndexChanged, this);
        row->addComponent(letterButtons[letter], 50);
        frame->addComponent(row);
    }
    frame->setFocus(true, 0);
    frame->disableAnimating();
}

void FormAlarmMorse::setValues()
{
    loading = true;
    Model::startEditing();
    const bool on = (model->optionFlags & Model::OPTION_MORSE) != 0;
    masterButton->image = onOffImage(on);
    updateVisibility(on);
    for (int letter = 0; letter < cMORSE_LETTERS; ++letter) {
        letterButtons[letter]->image = onOffImage(model->getSingleMorseAlarmStatus(letter));
        files.select(fileBoxes[letter], model->getMorseAlarm(letter));
    }
    model->finishEditing(false);
    loading = false;
}

void FormAlarmMorse::updateVisibility(bool on)
{
    // Child 0 is the master row. It stays visible, or the alarms could not be switched on again.
    for (int child = 1; child < rootFrame->getComponentsCount(); ++child)
        rootFrame->getComponent(child)->setVisible(on);
}

// A callback without the button's selected mark is ignored. The mark is cleared here, so one press
// toggles once.
void FormAlarmMorse::boxIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormAlarmMorse*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    if (form->loading || !button->selected)
        return;
    button->selected = false;
    Model* model = form->model;
    Model::startEditing();
    model->optionFlags ^= Model::OPTION_MORSE;
    const bool on = (model->optionFlags & Model::OPTION_MORSE) != 0;
    button->image = onOffImage(on);
    form->updateVisibility(on);
    model->finishEditing(true);
}

// Serves both the file box and the on/off box of the letter rows. The focused row gives the
// letter: row 5 is 5 - 3 = 2, the letter C, while rows 0 to 2 give a negative number and are
// dropped.
void FormAlarmMorse::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormAlarmMorse*>(context);
    if (form->loading)
        return;
    const int letter = form->rootFrame->getFocusIndex() - cFIRST_LETTER_ROW;
    if (letter < 0 || letter >= cMORSE_LETTERS)
        return;
    Buttonbox* button = form->letterButtons[letter];
    FileSelectbox* fileBox = form->fileBoxes[letter];
    // A widget of another row (never expected) is not stored into the focused one.
    if (sender != button && sender != fileBox)
        return;
    Model* model = form->model;
    Model::startEditing();
    if (button->selected) {
        button->selected = false;
        // The new state is derived from the model, not from the picture, so the two cannot drift
        // apart.
        const bool on = !model->getSingleMorseAlarmStatus(letter);
        model->setSingleMorseAlarmStatus(letter, on);
        button->image = onOffImage(on);
    }
    // This also runs after a press of the on/off box. A null name leaves the stored file as it is.
    if (const char* name = SoundFileChoice::chosenName(fileBox))
        model->setMorseAlarm(letter, name);
    model->finishEditing(true);
}

void FormAlarmMorse::frameIndexChanged(void* context, FormComponent*)
{
    static_cast<FormAlarmMorse*>(context)->checkButtons();
}

void FormAlarmMorse::checkButtons()
{
    const int letter = rootFrame->getFocusIndex() - cFIRST_LETTER_ROW;
    // The range test comes first, so fileBoxes is not indexed while a row before the letters has
    // the focus.
    const bool fileChosen = letter >= 0 && letter < cMORSE_LETTERS && fileBoxes[letter]->index > 0;
    setButtonIcon(0, &Images::PlayButton, fileChosen ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(1, &Images::StopButton);
    setButtonText(4, locale.get(MSG_BACK));
}

// Picking a file need not move the frame focus, so the play icon is also refreshed by the timer.
bool FormAlarmMorse::timerCallback()
{
    checkButtons();
    return false;
}

bool FormAlarmMorse::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_5:
    case KEY_ESC:
        // Nothing is left to save here: the callbacks stored each change when it was made.
        removeForm();
        return true;
    default:
        return false;
    }
}

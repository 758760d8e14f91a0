/*
 * Edits the sound given for each of a fixed number of proportional controls, one row per entry of
 * the model's soundsOfControls. fill creates the boxes from the model, and store is the callback
 * of all of them, writing the changed row back at once, so closing the screen has nothing left to
 * save. The filling flag, shared by both, keeps changes made while the rows are built from being
 * stored.
 */
#include "screens/sound/FormSoundOfControl.h"

#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <initializer_list>

namespace {

// Numbers of the texts fetched through locale.get.
enum : int {
    MSG_OK = 10,
    MSG_NONE = 16,
    MSG_MODE = 38,
    MSG_CONTROL = 133,
    MSG_VOICE = 180,
    MSG_FILE = 373,
    MSG_TITLE = 604,
    MSG_CENTER_BEEP = 605,
    MSG_VIBRATION = 630,
};

constexpr int cHELP_PAGE = 69;

} // namespace

// modeTexts and modeKeys run in parallel: the text at a position names the type at the same
// position in modeKeys. A new mode needs an entry in both and a larger cMODES.
FormSoundOfControl::FormSoundOfControl()
    : controlBoxes{}, modeBoxes{}, fileBoxes{},
      modeTexts{locale.get(MSG_NONE), locale.get(MSG_CENTER_BEEP), locale.get(MSG_VOICE), locale.get(MSG_VIBRATION)},
      modeKeys{SoundOfControl::TYPE_NONE, SoundOfControl::TYPE_CENTER_BEEP, SoundOfControl::TYPE_VOICE,
               SoundOfControl::TYPE_VIBRATION},
      filling(true)
{
    setTitle(locale.get(MSG_TITLE));
    setHelp(cHELP_PAGE);
    setButtonText(4, locale.get(MSG_OK));
    auto* header = new Row(1);
    header->addComponent(new Label(*locale.get(MSG_CONTROL), FONT_BOLD), 80);
    header->addComponent(new Label(*locale.get(MSG_MODE), true, 20, FONT_BOLD), 100);
    header->addComponent(new Label(*locale.get(MSG_FILE), true, 20, FONT_BOLD), 130);
    header->disableFocus(true);
    setFirstRow(header);
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);
    // fill adds its rows to rootFrame, so the frame must be set as the component first; the focus
    // can go to row 0 only once the rows exist.
    fill();
    frame->setFocus(true, 0);
}

FormSoundOfControl::~FormSoundOfControl() = default;

Form* FormSoundOfControl::instance(void*)
{
    return new FormSoundOfControl();
}

void FormSoundOfControl::fill()
{
    filling = true;
    Model& model = config.model;
    Model::startEditing();
    files.prepare();
    // The files in use are all handed to keep before the first newBox call below.
    for (const SoundOfControl& sound : model.soundsOfControls)
        files.keep(sound.file);
    for (int i = 0; i < cROWS; ++i) {
        SoundOfControl& sound = model.soundsOfControls[i];
        auto* row = new Row(1);
        controlBoxes[i] = new Inputbox(&sound.control, FONT_NORMAL);
        row->addComponent(controlBoxes[i], 65);
        modeBoxes[i] = new KeyValueSelectbox(modeTexts, modeKeys, cMODES, FONT_NORMAL);
        // A stored mode outside the options selects none.
        if (sound.type >= 0 && sound.type < cMODES)
            modeBoxes[i]->setValue(static_cast<short>(sound.type));
        else
            modeBoxes[i]->setIndex(-1);
        row->addComponent(modeBoxes[i], 125);
        fileBoxes[i] = files.newBox(sound.file, FONT_NORMAL);
        fileBoxes[i]->setDimensions(-1, 18, 4);
        // The file matters only for a spoken position, so its box is hidden for the other types.
        // store applies the same test after each change.
        fileBoxes[i]->setVisible(sound.type == SoundOfControl::TYPE_VOICE);
        row->addComponent(fileBoxes[i], 120);
        for (FormComponent* box : std::initializer_list<FormComponent*>{controlBoxes[i], modeBoxes[i], fileBoxes[i]})
            box->setCallback(store, this);
        rootFrame->addComponent(row);
    }
    model.finishEditing(false);
    filling = false;
}

void FormSoundOfControl::store(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormSoundOfControl*>(context);
    if (form->filling)
        return;
    int r = 0;
    // Finds the row by comparing the sender with the three boxes of each row. r reaches cROWS when
    // none matches, and then nothing is stored.
    while (r < cROWS && sender != form->controlBoxes[r] && sender != form->modeBoxes[r] && sender != form->fileBoxes[r])
        ++r;
    if (r == cROWS)
        return;
    Model& model = config.model;
    Model::startEditing();
    SoundOfControl& sound = model.soundsOfControls[r];
    // Whichever box has changed, the control, mode and file of its row are all written again from
    // the boxes.
    sound.control = *form->controlBoxes[r]->selectedSwitch();
    KeyValueSelectbox* mode = form->modeBoxes[r];
    // Without a chosen option the stored mode stays.
    if (mode->index >= 0 && mode->index < mode->optionCount)
        sound.type = mode->selectedValue();
    SoundFileChoice::storeChosen(form->fileBoxes[r], sound.file);
    form->fileBoxes[r]->setVisible(sound.type == SoundOfControl::TYPE_VOICE);
    // Passes true because the model was written; fill only reads it and passes false.
    model.finishEditing(true);
}

bool FormSoundOfControl::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}

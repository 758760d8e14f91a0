/*
 * Edits the audio player settings kept in the active model: the sound file, the switches for the
 * next and the previous file, and the continuous flag. The constructor creates the widgets in
 * buildMenu and then fills them in setValues, which needs the pointers buildMenu stored. From then
 * on the callbacks write changes back by themselves, and the filling flag holds them off while
 * setValues runs. The model is read and written between startEditing and finishEditing throughout.
 */
#include "screens/sound/FormAudioOptions.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_NONE = 25;
constexpr int cMESSAGE_MODEL = 37;
constexpr int cMESSAGE_TITLE = 347;
constexpr int cMESSAGE_SELECT_FILE = 473;
constexpr int cMESSAGE_PLAY_NEXT = 646;
constexpr int cMESSAGE_PLAY_PREVIOUS = 647;
constexpr int cMESSAGE_CONTINUE = 648;
constexpr int cHELP_PAGE = 8;
constexpr const char* cAUDIO_FOLDER = "./Audio";
constexpr const char* cAUDIO_EXTENSIONS = "wav";

const Image* toggleImage(bool on)
{
    return on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

// Makes a Buttonbox that serves as a plain icon. Without focus it cannot be pressed, which leaves
// the link as the active part of the file row.
Buttonbox* picture(const Image* image)
{
    auto* box = new Buttonbox(image);
    box->disableFocus(true);
    return box;
}

} // namespace

// The settings are written unmarked: every save of the active model is forced anyway.
FormAudioOptions::FormAudioOptions()
    : model(&config.model), fileLink(nullptr), nextBox(nullptr), prevBox(nullptr), continueButton(nullptr),
      filling(false)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(0, &Images::PlayButton);
    setButtonIcon(1, &Images::StopButton);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
    setValues();
}

FormAudioOptions::~FormAudioOptions() = default;

// Replaces all rows and the widget pointers kept in the form. The widgets start with placeholders,
// so setValues has to follow each call.
void FormAudioOptions::buildMenu()
{
    rootFrame->clearComponents();
    String text(*locale.get(cMESSAGE_MODEL));
    text.append(": ");
    Model::startEditing();
    text.append(model->name);
    // Only the name is needed from the model here, so the bracket ends as soon as it is in the
    // text.
    model->finishEditing(false);
    rootFrame->addComponent(new Label(text, true, 10, FONT_MINI));
    rootFrame->addComponent(new Spacer(-1, 4));
    text.assign(*locale.get(cMESSAGE_SELECT_FILE));
    text.append(":");
    rootFrame->addComponent(new Label(text, FONT_BOLD));

    auto* fileRow = new Row(3);
    fileRow->addComponent(picture(&Images::Note), 40);
    fileLink = new LinkSmall(*locale.get(cMESSAGE_NONE), 243, true, 5, FONT_NORMAL);
    fileLink->setCallback(&FormAudioOptions::linkClicked, this);
    fileRow->addComponent(fileLink, 243);
    fileRow->addComponent(picture(&Images::ListIcon), 20);
    rootFrame->addComponent(fileRow);
    rootFrame->addComponent(new Spacer(-1, 8));

    auto* nextRow = new Row(2);
    nextRow->addComponent(new Label(*locale.get(cMESSAGE_PLAY_NEXT), FONT_NORMAL), 250);
    // No switch is given yet; setValues puts the stored one into the box. The same goes for
    // prevBox.
    nextBox = new Inputbox(nullptr, FONT_NORMAL);
    nextBox->setCallback(&FormAudioOptions::switchChanged, this);
    nextRow->addComponent(nextBox, -1);
    rootFrame->addComponent(nextRow);

    auto* prevRow = new Row(2);
    prevRow->addComponent(new Label(*locale.get(cMESSAGE_PLAY_PREVIOUS), FONT_NORMAL), 250);
    prevBox = new Inputbox(nullptr, FONT_NORMAL);
    prevBox->setCallback(&FormAudioOptions::switchChanged, this);
    prevRow->addComponent(prevBox, -1);
    rootFrame->addComponent(prevRow);

    auto* continueRow = new Row(2);
    continueRow->addComponent(new Label(*locale.get(cMESSAGE_CONTINUE), FONT_NORMAL), 270);
    continueButton = new Buttonbox(&Images::RejectSmall);
    continueButton->setCallback(&FormAudioOptions::continueClicked, this);
    continueRow->addComponent(continueButton, -1);
    rootFrame->addComponent(continueRow);
    rootFrame->setFocus(true, 0);
}

void FormAudioOptions::setValues()
{
    filling = true;
    Model::startEditing();
    // A reference into the model, not a copy, so it is used only until finishEditing.
    const AudioPlayerSetting& player = model->audioPlayer;
    continueButton->image = toggleImage((player.playerFlags & AudioPlayerSetting::FLAG_CONTINUOUS) != 0);
    nextBox->item = player.next;
    prevBox->item = player.prev;
    showPath(player.path);
    model->finishEditing(false);
    filling = false;
}

// An empty path is shown as "none". The callers pass the model's own string and therefore call
// this inside their editing bracket.
void FormAudioOptions::showPath(const String& path)
{
    if (path.isEmpty())
        fileLink->setLabel(*locale.get(cMESSAGE_NONE));
    else
        fileLink->setLabel(path);
}

void FormAudioOptions::chooseFile()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    // The chooser moves its path while browsing: it works on a copy, kept only when confirmed.
    String chosen(cAUDIO_FOLDER);
    // The chooser gets the address of a local string, so this relies on addForm returning only
    // after the chooser has closed.
    Form* chooser = new FormSelectFile(&chosen, cAUDIO_EXTENSIONS, false, false, false, true);
    // A nonzero result means that the manager did not take the form, so it is still owned here and
    // must be deleted.
    if (manager->addForm(chooser, true) != 0) {
        delete chooser;
        return;
    }
    // Zero means that the choice was not confirmed, and the stored path stays as it was.
    if (manager->lastReturnValue == 0)
        return;
    Model::startEditing();
    String& path = model->audioPlayer.path;
    // If the copy fails the path is emptied, so a partly copied name is never kept. The link then
    // shows "none", in line with the model.
    if (chosen.isEmpty() || path.assign(chosen) != 0)
        path.clear();
    showPath(path);
    model->finishEditing(false);
}

void FormAudioOptions::linkClicked(void* context, FormComponent*)
{
    auto* form = static_cast<FormAudioOptions*>(context);
    if (!form->filling)
        form->chooseFile();
}

// Serves both switch boxes without asking which one called. Both are stored each time; the
// untouched one just writes back the value setValues gave it.
void FormAudioOptions::switchChanged(void* context, FormComponent*)
{
    auto* form = static_cast<FormAudioOptions*>(context);
    if (form->filling)
        return;
    Model::startEditing();
    form->model->audioPlayer.next = form->nextBox->item;
    form->model->audioPlayer.prev = form->prevBox->item;
    form->model->finishEditing(false);
}

void FormAudioOptions::continueClicked(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormAudioOptions*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    // Only a real press counts. The mark is cleared below, so that the next callback does not
    // toggle the flag again.
    if (form->filling || !button->selected)
        return;
    button->selected = false;
    Model::startEditing();
    unsigned char& flags = form->model->audioPlayer.playerFlags;
    // The XOR flips FLAG_CONTINUOUS and keeps the other flags. It is computed as int, hence the
    // cast back.
    flags = static_cast<unsigned char>(flags ^ AudioPlayerSetting::FLAG_CONTINUOUS);
    button->image = toggleImage((flags & AudioPlayerSetting::FLAG_CONTINUOUS) != 0);
    form->model->finishEditing(false);
}

bool FormAudioOptions::buttonClicked(ButtonCode key, int)
{
    // Both keys simply close the form, since each change is already in the model. Other keys are
    // reported as not handled.
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}

// The form adds no drawing of its own to its rows.
void FormAudioOptions::printForm(DisplayAdapter*) {}

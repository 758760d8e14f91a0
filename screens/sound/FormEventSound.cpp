/*
 * Edits the event sounds of the active model as a table, one frame row per sound with its trigger,
 * file, delay and repeat choice. buildMenu creates the rows and enters their boxes in four
 * parallel lists, so frame row, list index and model index are the same number. storeRow relies on
 * this to write the focused row back when one of its boxes calls. Adding or deleting a sound
 * changes the model first and then rebuilds all rows, as the indexes shift.
 */
#include "screens/sound/FormEventSound.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <algorithm>
#include <initializer_list>

namespace {

enum : int {
    MSG_YES = 8,
    MSG_NO = 9,
    MSG_OK = 10,
    MSG_SECONDS = 27,
    MSG_DELAY = 139,
    MSG_SWITCH = 140,
    MSG_TITLE = 372,
    MSG_FILE = 373,
    MSG_REPEAT = 374,
};

constexpr int cHELP_PAGE = 68;
// The box shows one decimal, so 250 reads as 25.0. storeRow casts the delay to unsigned char, so
// this limit must not exceed 255.
constexpr short cDELAY_MAX = 250;

} // namespace

FormEventSound::FormEventSound()
    : switchBoxes(cMAX_SOUNDEVENTS), fileBoxes(cMAX_SOUNDEVENTS), delayBoxes(cMAX_SOUNDEVENTS),
      repeatBoxes(cMAX_SOUNDEVENTS), repeatTexts{locale.get(MSG_NO), locale.get(MSG_YES)}
{
    setTitle(locale.get(MSG_TITLE));
    setHelp(cHELP_PAGE);
    auto* header = new Row(1);
    header->addComponent(new Label(*locale.get(MSG_SWITCH), FONT_BOLD), 65);
    header->addComponent(new Label(*locale.get(MSG_FILE), true, 0, FONT_BOLD), 110);
    header->addComponent(new Label(*locale.get(MSG_DELAY), true, 0, FONT_BOLD), 75);
    header->addComponent(new Label(*locale.get(MSG_REPEAT), FONT_BOLD), 60);
    header->disableFocus(true);
    // The header is set apart from the frame, so frame row 0 is already the first sound and no
    // offset is needed.
    setFirstRow(header);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
    checkButtons();
}

FormEventSound::~FormEventSound() = default;

Form* FormEventSound::instance(void*)
{
    return new FormEventSound();
}

// Returns -1 if no sound row is focused, for example while the table is empty. Callers must test
// for that before they index the box lists.
int FormEventSound::focusedRow() const
{
    // Editing a box clears the frame's focus mark but keeps its focused row.
    const int index = rootFrame->getFocusIndex();
    return index >= 0 && index < static_cast<int>(switchBoxes.count()) ? index : -1;
}

void FormEventSound::buildMenu()
{
    Frame* frame = rootFrame;
    // Must come before the clearing below, because focusedRow checks the index against
    // switchBoxes. On the first build the list is empty and the result is -1.
    const int remembered = focusedRow();
    frame->clearComponents();
    // The lists point to boxes of the removed rows, so they are emptied together with the frame.
    switchBoxes.clear();
    fileBoxes.clear();
    delayBoxes.clear();
    repeatBoxes.clear();

    Model& model = config.model;
    Model::startEditing();
    // Two passes over the sounds: all stored names are collected first, then the boxes are made
    // from the complete list.
    files.prepare();
    for (int i = 0; const EventSound* sound = model.getEventSound(i); ++i)
        files.keep(sound->file);
    for (int i = 0; EventSound* sound = model.getEventSound(i); ++i) {
        auto* row = new Row(1);
        auto* trigger = new Inputbox(&sound->trigger, FONT_NORMAL);
        row->addComponent(trigger, 65);
        FileSelectbox* file = files.newBox(sound->file, FONT_NORMAL);
        row->addComponent(file, 130);
        auto* delay = new Intbox(0, cDELAY_MAX, 0, 1, 4, locale.get(MSG_SECONDS), FONT_NORMAL);
        delay->decimals = 1;
        // The list icon leaves no room for the value in the narrow column.
        delay->hideIcon = 1;
        delay->setValue(static_cast<short>(sound->delay), true);
        row->addComponent(delay, 44);
        auto* repeat = new Selectbox(repeatTexts, 2, FONT_NORMAL, false);
        repeat->setIndex(sound->repeat ? 1 : 0);
        row->addComponent(repeat, 70);
        // The callbacks are set after the initial values, so filling a row does not store it back.
        for (FormComponent* box : std::initializer_list<FormComponent*>{trigger, file, delay, repeat})
            box->setCallback(storeRow, this);
        frame->addComponent(row);
        // Each list gets exactly one box per row, which keeps the four indexes equal to the frame
        // row.
        switchBoxes.append(trigger);
        fileBoxes.append(file);
        delayBoxes.append(delay);
        repeatBoxes.append(repeat);
    }
    model.finishEditing(false);

    if (frame->getComponentsCount() > 0)
        frame->setFocusBack(true, remembered < 0 ? 0 : remembered);
}

// Stores all four values of the focused row, whichever of its boxes called.
void FormEventSound::storeRow(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormEventSound*>(context);
    const int row = form->focusedRow();
    if (row < 0)
        return;
    const unsigned r = static_cast<unsigned>(row);
    // A box of another row (never expected) is not stored into the focused one.
    if (sender != form->switchBoxes[r] && sender != form->fileBoxes[r] && sender != form->delayBoxes[r] &&
        sender != form->repeatBoxes[r])
        return;
    Model& model = config.model;
    Model::startEditing();
    if (EventSound* sound = model.getEventSound(row)) {
        // Limited before the cast: 300 becomes 250, whereas the cast alone would turn it into 44.
        sound->delay = static_cast<unsigned char>(std::max<short>(0, std::min(form->delayBoxes[r]->selectedValue(), cDELAY_MAX)));
        sound->trigger = *form->switchBoxes[r]->selectedSwitch();
        // Index 1 is "yes", the second entry of repeatTexts.
        sound->repeat = form->repeatBoxes[r]->selectedIndex() == 1 ? 1 : 0;
        SoundFileChoice::storeChosen(form->fileBoxes[r], sound->file);
    }
    model.finishEditing(true);
}

void FormEventSound::checkButtons()
{
    const int row = focusedRow();
    const bool fileChosen = row >= 0 && fileBoxes[static_cast<unsigned>(row)]->index > 0;
    setButtonIcon(0, &Images::PlayButton, fileChosen ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(1, &Images::StopButton);
    const bool full = config.model.eventSounds.count() >= cMAX_SOUNDEVENTS;
    setButtonIcon(2, &Images::Add, full ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(3, &Images::Delete, row >= 0 ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonText(4, locale.get(MSG_OK));
}

// The frame has no callback in this form, so the timer makes the icons follow the focus and the
// chosen file.
bool FormEventSound::timerCallback()
{
    checkButtons();
    return true;
}

bool FormEventSound::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_3: {
        Model& model = config.model;
        Model::startEditing();
        const int result = model.addEventSound();
        model.finishEditing(true);
        // On success the new sound is the last row. The focus is moved there after buildMenu,
        // which would otherwise put it back on the earlier row.
        if (result == 0) {
            rootFrame->setFocus(false);
            buildMenu();
            rootFrame->setFocusBack(true, rootFrame->getComponentsCount() - 1);
        }
        break;
    }
    case KEY_4: {
        const int row = focusedRow();
        // Nothing is deleted without a focused sound.
        if (row < 0)
            break;
        Model& model = config.model;
        Model::startEditing();
        model.deleteEventSound(row);
        model.finishEditing(true);
        buildMenu();
        break;
    }
    case KEY_5:
    case KEY_ESC:
        removeForm();
        break;
    default:
        return false;
    }
    // Reached by each handled key, since adding and deleting change which icons apply.
    checkButtons();
    return true;
}

/*
 * Shows the settings of the flight mode at one list position and writes changes straight back to
 * the model. The constructor fills the frame from the mode, and from then on the sound and switch
 * boxes report to selectedIndexChanged, which stores both values. Key presses go through
 * buttonClicked, which uses the focused frame position to pick an action for act. The three
 * actions ask first, change the model inside an editing bracket and then close the form.
 */
#include "screens/tuning/FormFlightModeOptions.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/AudioItem.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_BACK = 11;
constexpr int cMESSAGE_FLIGHT_MODES = 65;
constexpr int cMESSAGE_SWITCH = 140;
constexpr int cMESSAGE_REALLY_DELETE = 351;
constexpr int cMESSAGE_APPLY_CHANGES = 360;
constexpr int cMESSAGE_SET_DEFAULT = 362;
constexpr int cMESSAGE_RESET_ALL = 363;
constexpr int cMESSAGE_DELETE = 364;
constexpr int cMESSAGE_ANNOUNCE = 584;
constexpr int cHELP_PAGE = 27;
constexpr unsigned cSOUND_LIST_ROOM = 500;

// The numbers are positions in the frame: name 0, spacer 1, heading 2, sound row 3, spacer 4, then
// the three actions. A component added or removed above them in the constructor shifts these
// values and the limit 4 in buttonClicked.
enum Rows : int { ROW_SET_DEFAULT = 5, ROW_DELETE = 6, ROW_RESET = 7 };

Row* actionRow(int message)
{
    auto* row = new Row(1);
    row->addComponent(new Label(*locale.get(message), FONT_NORMAL));
    return row;
}

} // namespace

void buildSoundList(Vector<Filestr>& names, Vector<const char*>& texts)
{
    prepareAudioFiles(names, texts);
    // Cutting from the end keeps a sorted list sorted, which findSound depends on; of 503 texts
    // the last three go. Only texts is shortened, names keeps its length.
    while (texts.count() > cSOUND_LIST_ROOM)
        texts.remove(static_cast<int>(texts.count()) - 1);
}

// Binary search that compares at most 15 characters, so longer names that agree that far count as
// equal. In a list of five the first look is at index 2, and a name sorting after it leaves 3 and
// 4 to search. An empty list also gives 0, so the result alone does not tell a miss from a hit on
// the first entry.
int findSound(const Vector<const char*>& texts, const char* name)
{
    int low = 0;
    int high = static_cast<int>(texts.count()) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = strncasecmp(texts[static_cast<unsigned>(middle)], name, 15);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return 0;
}

bool hasSound(const char* name)
{
    // The null test has to come first because the other two read the first character. The list's
    // "..." entry fails the last one.
    return name && name[0] != '\0' && name[0] != '.';
}

FormFlightModeOptions::FormFlightModeOptions(Model* m, int p)
    : model(m), position(p), fileBox(nullptr), switchBox(nullptr)
{
    setButtonText(0, locale.get(cMESSAGE_BACK));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_FLIGHT_MODES));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);

    Model::startEditing();
    FlightMode* mode = model->getFlightMode(position);
    if (!mode) {
        // Without a mode the frame stays empty and both box pointers stay null.
        model->finishEditing(false);
        return;
    }
    frame->addComponent(new Label(mode->label, FONT_BOLD));
    frame->addComponent(new Spacer(-1, 8));
    frame->addComponent(new Label(*locale.get(cMESSAGE_ANNOUNCE), FONT_BOLD));

    auto* sound = new Row(4);
    auto* speaker = new Buttonbox(&Images::ReproOn);
    speaker->disableFocus(true);
    sound->addComponent(speaker, 30);
    // A stored name missing from the list stays offered, so a change of another row keeps it.
    sounds.keep(mode->announcement);
    fileBox = sounds.newBox(mode->announcement, FONT_NORMAL);
    fileBox->setCallback(selectedIndexChanged, this);
    sound->addComponent(fileBox, 125);
    sound->addComponent(new Label(*locale.get(cMESSAGE_SWITCH), FONT_NORMAL), 90);
    switchBox = new Inputbox(&model->flightModeAnnounceSwitch, FONT_NORMAL);
    switchBox->setCallback(selectedIndexChanged, this);
    sound->addComponent(switchBox, 65);
    frame->addComponent(sound);
    model->finishEditing(false);

    frame->addComponent(new Spacer(-1, 8));
    Row* setDefault = actionRow(cMESSAGE_SET_DEFAULT);
    Row* remove = actionRow(cMESSAGE_DELETE);
    // The rows are hidden but still added, so the reset action keeps position 7 for the default
    // mode too.
    if (position == 0) {
        setDefault->setVisible(false);
        remove->setVisible(false);
    }
    frame->addComponent(setDefault);
    frame->addComponent(remove);
    frame->addComponent(actionRow(cMESSAGE_RESET_ALL));
}

void FormFlightModeOptions::printForm(DisplayAdapter* view)
{
    setColor(view, CR_TEXT);
    view->line(5, 70, view->getWidth() - 5, 70, false);
}

// Serves both boxes and stores both values whichever one changed. The sound belongs to the mode,
// the switch to the model, so the switch is written even when the position has no mode.
void FormFlightModeOptions::selectedIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormFlightModeOptions*>(context);
    Model::startEditing();
    if (FlightMode* mode = self->model->getFlightMode(self->position)) {
        const char* chosen = self->fileBox ? self->fileBox->selectedValue() : nullptr;
        // strncpy writes no terminator when the name fills the room it is given, so the last byte
        // is kept out of the copy and set separately.
        std::strncpy(mode->announcement, chosen ? chosen : "", sizeof mode->announcement - 1);
        mode->announcement[sizeof mode->announcement - 1] = '\0';
    }
    if (self->switchBox)
        self->model->flightModeAnnounceSwitch = *self->switchBox->selectedSwitch();
    self->model->finishEditing(true);
}

bool FormFlightModeOptions::act(int row)
{
    int question = cMESSAGE_APPLY_CHANGES;
    int upper = 0;
    switch (row) {
    case ROW_SET_DEFAULT:
        if (position == 0)
            return true;
        upper = cMESSAGE_SET_DEFAULT;
        break;
    case ROW_DELETE:
        if (position == 0)
            return true;
        question = cMESSAGE_REALLY_DELETE;
        break;
    case ROW_RESET:
        upper = cMESSAGE_RESET_ALL;
        break;
    default:
        return true;
    }
    // The question comes before the editing bracket, so the model is not held in editing while the
    // user decides. Delete passes no second text, because upper is still 0.
    if (askYesNo(locale.get(question), upper ? locale.get(upper) : nullptr) != 1)
        return true;
    Model::startEditing();
    if (row == ROW_SET_DEFAULT)
        model->swapFlightModes(0, position);
    else if (row == ROW_DELETE)
        model->deleteFlightMode(position);
    else
        model->resetFlightModes();
    model->finishEditing(true);
    removeForm();
    return true;
}

bool FormFlightModeOptions::buttonClicked(ButtonCode key, int)
{
    const int focused = rootFrame->getFocusIndex();
    switch (key) {
    case KEY_1:
    case KEY_ESC:
        removeForm();
        return true;
    case KEY_5:
        if (focused > 4)
            return act(focused);
        removeForm();
        return false;
    case KEY_ENTER:
        return act(focused);
    default:
        return false;
    }
}

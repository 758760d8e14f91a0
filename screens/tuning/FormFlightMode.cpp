/*
 * Lists the model's flight modes as editable rows and lets the user reorder, add and open them.
 * Position 0 of the model stands in the last row and the others keep their order above it, so each
 * lookup has to convert the row number. buildMenu creates the rows anew after a swap and after the
 * add or options form, and restores the focus. The edit callbacks find their mode through the
 * focused row and write straight to the model; changedCallback reads the widget vectors, which run
 * parallel to the rows.
 */
#include "screens/tuning/FormFlightMode.h"

#include "base/String.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/tuning/FormFlightModeEdit.h"
#include "screens/tuning/FormFlightModeOptions.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormFilebox.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"

#include <cstring>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_SECONDS = 27;
constexpr int cMESSAGE_FLIGHT_MODES = 65;
constexpr int cMESSAGE_LABEL = 138;
constexpr int cMESSAGE_DELAY = 139;
constexpr int cMESSAGE_SWITCH = 140;
constexpr int cHELP_PAGE = 27;
constexpr int cNAME_LENGTH = 15;

const Image* soundPicture(const char* name)
{
    return hasSound(name) ? &Images::ReproOn : &Images::ReproOff;
}

} // namespace

// A null model selects the one in the configuration; instance relies on this.
FormFlightMode::FormFlightMode(Model* m) : model(m ? m : &config.model)
{
    setButtonIcon(0, &Images::ButtonDown);
    setButtonIcon(1, &Images::ButtonUp);
    setButtonIcon(2, &Images::Add);
    setButtonIcon(3, &Images::Options);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_FLIGHT_MODES));

    auto* heading = new Row(4);
    heading->addComponent(new Label(*locale.get(cMESSAGE_LABEL), true, 10, FONT_BOLD), 120);
    heading->addComponent(new Label(*locale.get(cMESSAGE_DELAY), true, 10, FONT_BOLD), 100);
    heading->addComponent(new Label(*locale.get(cMESSAGE_SWITCH), true, 10, FONT_BOLD), 60);
    auto* note = new Buttonbox(&Images::Note);
    note->disableFocus(true);
    heading->addComponent(note, -1);
    setFirstRow(heading);

    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    frame->setCallback(selectedIndexChanged, this);
    setComponent(frame);
    buildMenu();
    checkButtons();
}

FormFlightMode::~FormFlightMode() = default;

Form* FormFlightMode::instance(void*)
{
    return new FormFlightMode(nullptr);
}

// With four modes, rows 0, 1 and 2 give positions 1, 2 and 3, and row 3 gives position 0.
int FormFlightMode::positionOfRow(int row) const
{
    return row == model->flightModeCount - 1 ? 0 : row + 1;
}

void FormFlightMode::buildMenu()
{
    // The vectors hold pointers to widgets inside the rows, so they are emptied together with the
    // frame. The focused row is read before clearComponents, because afterwards there is no row
    // left to ask for.
    names.clear();
    delays.clear();
    switches.clear();
    const int remembered = rootFrame->getFocusIndex();
    rootFrame->clearComponents();

    Model::startEditing();
    const int count = model->flightModeCount;
    for (int row = 0; row < count; ++row) {
        const int position = positionOfRow(row);
        FlightMode* mode = model->getFlightMode(position);
        auto* line = new BigRow(5);
        String number;
        number.int2string(row + 1, 0, 2, '.', false);
        line->addComponent(new Label(number, FONT_NORMAL), 30);

        auto* name = new Textbox(mode->label, cNAME_LENGTH, FONT_NORMAL);
        name->setCallback(changedCallback, this);
        line->addComponent(name, 110);

        auto* delay = new Intbox(0, 100, mode->delay, 1, 4, locale.get(cMESSAGE_SECONDS), FONT_NORMAL);
        // One decimal place makes the stored whole number count tenths: 25 is shown as 2.5 and the
        // limit of 100 as 10.0.
        delay->decimals = 1;
        delay->hideIcon = 1;
        delay->setCallback(changedCallback, this);
        line->addComponent(delay, 65);

        // The mode in position 0 has no switch: it is reset on each build and its picker is hidden
        // and closed to the focus. The picker still goes into the row and the vector, so that the
        // same index fits all three vectors.
        if (position == 0)
            mode->modeSwitch.reset();
        auto* choice = new Inputbox(&mode->modeSwitch, FONT_NORMAL);
        choice->setCallback(changedCallback, this);
        if (position == 0) {
            choice->disableFocus(true);
            choice->setVisible(false);
        }
        line->addComponent(choice, 75);

        auto* sound = new Buttonbox(soundPicture(mode->announcement));
        sound->setCallback(btnCallback, this);
        line->addComponent(sound, -1);

        names.append(name);
        delays.append(delay);
        switches.append(choice);
        rootFrame->addComponent(line);
    }
    model->finishEditing(false);

    // If the list has become shorter than the remembered row, the focus goes to the last row.
    if (remembered >= 0) {
        const int row = remembered < count ? remembered : count - 1;
        rootFrame->setFocus(true, row);
    }
}

// The last row cannot move and no other row can pass it. With four rows, moving down is open to
// rows 0 and 1 and moving up to rows 1 and 2. buttonClicked tests the same limits, so change both
// together.
void FormFlightMode::checkButtons()
{
    const int r = rootFrame->getFocusIndex();
    const int n = rootFrame->getComponentsCount();
    setButtonIcon(0, &Images::ButtonDown, r >= 0 && r < n - 2 ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(1, &Images::ButtonUp, r > 0 && r < n - 1 ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(2, &Images::Add, model->flightModeCount < cMAX_FLIGHT_MODES ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(3, &Images::Options, r >= 0 && r < n ? BUTTON_ICON : BUTTON_ICON_ALT);
}

bool FormFlightMode::timerCallback()
{
    flightModeIndex = static_cast<int16_t>(model->actualFlightMode);
    return true;
}

bool FormFlightMode::buttonClicked(ButtonCode key, int)
{
    if (key > 32)
        return false;
    const int r = rootFrame->getFocusIndex();
    const int n = rootFrame->getComponentsCount();
    FormManager* manager = FormManager::instance(nullptr);
    switch (key) {
    case KEY_1:
        if (r >= 0 && r < n - 2) {
            Model::startEditing();
            // Row r holds position r + 1, as the limit above excludes the last row; the row below
            // it holds r + 2.
            model->swapFlightModes(r + 1, r + 2);
            model->finishEditing(true);
            // The focus is set before the rebuild on purpose: buildMenu remembers the focused row
            // and restores it, so the focus travels with the moved mode.
            rootFrame->setFocus(true, r + 1);
            buildMenu();
            checkButtons();
        }
        return true;
    case KEY_2:
        if (r > 0 && r < n - 1) {
            Model::startEditing();
            model->swapFlightModes(r + 1, r);
            model->finishEditing(true);
            rootFrame->setFocus(true, r - 1);
            buildMenu();
            checkButtons();
        }
        return true;
    case KEY_3: {
        if (model->flightModeCount >= cMAX_FLIGHT_MODES || !manager)
            return false;
        // Passes on the position of the focused mode, or -1 when no row has the focus.
        const int position = r < 0 ? -1 : (r == n - 1 ? 0 : r + 1);
        manager->addForm(new FormFlightModeEdit(model, position), true);
        // The result belongs to the form just closed, so it is read before anything else can open
        // another. This relies on addForm returning only once that form is done.
        const int64_t added = manager->lastReturnValue;
        buildMenu();
        // The highest position stands just above the last row. Going from three modes to four,
        // position 3 appears in row 2, which is 4 - 2.
        if (added == 1)
            rootFrame->setFocus(true, rootFrame->getComponentsCount() - 2);
        checkButtons();
        return true;
    }
    case KEY_4:
        if (r >= 0 && r < n && manager) {
            manager->addForm(new FormFlightModeOptions(model, r == n - 1 ? 0 : r + 1), true);
            // The rows are rebuilt because the options form works on the same model and their
            // widgets hold values from before.
            buildMenu();
            checkButtons();
        }
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormFlightMode::selectedIndexChanged(void* context, FormComponent*)
{
    static_cast<FormFlightMode*>(context)->checkButtons();
}

// Stores the delay, name and switch of the focused row together, whichever of them changed. The
// row is checked against all three vectors before it is used as an index.
void FormFlightMode::changedCallback(void* context, FormComponent*)
{
    auto* self = static_cast<FormFlightMode*>(context);
    const int r = self->rootFrame->getFocusIndex();
    if (r < 0)
        return;
    Model::startEditing();
    FlightMode* mode = self->model->getFlightMode(self->positionOfRow(r));
    const unsigned row = static_cast<unsigned>(r);
    if (mode && row < self->names.count() && row < self->delays.count() && row < self->switches.count()) {
        mode->delay = self->delays[row]->selectedValue();
        const String& typed = *self->names[row]->getValue();
        // labelGiven is cleared only when the text really differs, so a change of delay or switch
        // leaves it untouched.
        if (!(mode->label == typed)) {
            mode->label.assign(typed);
            mode->labelGiven = false;
        }
        mode->modeSwitch = *self->switches[row]->selectedSwitch();
    }
    self->model->finishEditing(true);
}

void FormFlightMode::btnCallback(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormFlightMode*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    if (!button->selected)
        return;
    // The press is cleared before anything can return, so one press opens the dialog once.
    button->selected = false;
    const int r = self->rootFrame->getFocusIndex();
    FormManager* manager = FormManager::instance(nullptr);
    if (r < 0 || !manager)
        return;
    const int position = self->positionOfRow(r);
    // The name is copied out so that the model is not held while the dialog is open. Without a
    // mode only the terminating zero is copied, which gives an empty name.
    char current[15];
    Model::startEditing();
    FlightMode* mode = self->model->getFlightMode(position);
    std::memcpy(current, mode ? mode->announcement : "", mode ? sizeof current : 1);
    current[sizeof current - 1] = '\0';
    self->model->finishEditing(false);

    Vector<Filestr> soundNames(500);
    Vector<const char*> soundTexts(500);
    buildSoundList(soundNames, soundTexts);
    const int start = findSound(soundTexts, current);
    // The box works on the array inside soundTexts, so both lists are kept in scope and unchanged
    // until the dialog has closed.
    FileSelectbox box(soundTexts.begin(), static_cast<int>(soundTexts.count()), FONT_NORMAL);
    box.setIndex(start);
    manager->addForm(new FormFilebox(&box), true);
    // Nothing is written if the dialog was cancelled, the choice is the same as before, or no
    // entry is selected.
    if (manager->lastReturnValue == 0 || box.index == start || box.index < 0)
        return;
    Model::startEditing();
    // The mode is fetched again by position, since the earlier pointer dates from before the
    // dialog, when the model was released.
    if ((mode = self->model->getFlightMode(position))) {
        std::strncpy(mode->announcement, box.selectedValue() ? box.selectedValue() : "", sizeof mode->announcement - 1);
        // strncpy adds no terminating zero when the name fills the space it is given, so the last
        // byte is set by hand.
        mode->announcement[sizeof mode->announcement - 1] = '\0';
        button->image = soundPicture(mode->announcement);
    }
    self->model->finishEditing(true);
}

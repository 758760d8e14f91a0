/*
 * Decides how a flight mode gets added. The constructor looks up the position: with a mode there
 * it builds a question showing that mode's name, without one it adds a blank mode and closes at
 * once. The button handler then copies the mode, adds a blank one or just closes. Both ways of
 * adding set result to 1 only after the model call has returned 0, and returnValue hands that on.
 */
#include "screens/tuning/FormFlightModeEdit.h"

#include "model/Model.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"

namespace {

constexpr int cMESSAGE_YES = 8;
constexpr int cMESSAGE_NO = 9;
constexpr int cMESSAGE_ESC = 24;
constexpr int cMESSAGE_FLIGHT_MODES = 65;
constexpr int cMESSAGE_COPY_MODE = 281;
constexpr int cHELP_PAGE = 27;

} // namespace

FormFlightModeEdit::FormFlightModeEdit(Model* m, int p) : model(m), position(p), result(0)
{
    Model::startEditing();
    FlightMode* mode = model->getFlightMode(position);
    String name(mode ? mode->label : String(""));
    // The label is already copied into name, so nothing below needs the mode's memory, and
    // addBlankMode can open an editing bracket of its own.
    model->finishEditing(false);
    if (!mode) {
        addBlankMode();
        removeForm();
        return;
    }
    setButtonText(0, locale.get(cMESSAGE_ESC));
    setButtonText(2, locale.get(cMESSAGE_NO));
    setButtonText(4, locale.get(cMESSAGE_YES));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_FLIGHT_MODES));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    frame->addComponent(new Spacer(-1, 30));
    frame->addComponent(new Label(*locale.get(cMESSAGE_COPY_MODE), FONT_NORMAL));
    frame->addComponent(new Spacer(-1, 8));
    frame->addComponent(new Label(name, FONT_BOLD));
    setComponent(frame);
}

void FormFlightModeEdit::addBlankMode()
{
    Model::startEditing();
    FlightMode blank;
    blank = model->flightModes[0];
    if (model->addFlightMode(blank) == 0) {
        // The new mode is taken to be the last one: with 3 modes before the call, the index here
        // is 3. A refused add skips this block, so no existing mode gets cleared.
        FlightMode& added = model->flightModes[model->flightModeCount - 1];
        added.label.clear();
        added.labelGiven = false;
        added.delay = 0;
        added.modeSwitch.reset();
        added.announcement[0] = '\0';
        result = 1;
    }
    model->finishEditing(true);
}

bool FormFlightModeEdit::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_5:
        Model::startEditing();
        if (model->copyFlightMode(position) == 0)
            result = 1;
        model->finishEditing(true);
        removeForm();
        return true;
    case KEY_3:
        addBlankMode();
        removeForm();
        return true;
    case KEY_1:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

/*
 * Offers four actions on the trim memory: store or clear, for one trim or for all six. The focused
 * row picks the action, a question confirms it, and it is then carried out in all flight modes of
 * the model before the form closes. A negative trim means that none is chosen and leaves only the
 * two actions for all.
 */
#include "screens/tuning/FormDigitalTrimSettings.h"

#include "model/Model.h"
#include "screens/tuning/FormDigitalTrim.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_ESC = 24;
constexpr int cMESSAGE_TRIM = 115;
constexpr int cMESSAGE_APPLY_CHANGES = 360;
constexpr int cMESSAGE_DIGITAL_TRIM = 361;
constexpr int cMESSAGE_STORE_ONE = 540;
constexpr int cMESSAGE_STORE_ALL = 541;
constexpr int cMESSAGE_CLEAR_ONE = 542;
constexpr int cMESSAGE_CLEAR_ALL = 543;
constexpr int cTRIMS = 6;

// Positions in the frame as buildMenu fills it: the heading is 0 and the spacer 1, so the actions
// start at 2. Hidden rows are added as well, so these numbers also hold for a negative trim.
enum Rows : int { ROW_STORE_ONE = 2, ROW_STORE_ALL = 3, ROW_CLEAR_ONE = 4, ROW_CLEAR_ALL = 5 };

Row* actionRow(int message, bool visible)
{
    auto* row = new Row(1);
    row->addComponent(new Label(*locale.get(message), FONT_NORMAL));
    row->setVisible(visible);
    return row;
}

} // namespace

FormDigitalTrimSettings::FormDigitalTrimSettings(Model* m, int t) : model(m), trim(t), functionLabel(nullptr)
{
    setButtonText(0, locale.get(cMESSAGE_ESC));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setTitle(locale.get(cMESSAGE_DIGITAL_TRIM));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    if (trim >= cTRIMS) {
        removeForm();
        return;
    }
    buildMenu();
    timerCallback();
}

void FormDigitalTrimSettings::buildMenu()
{
    auto* heading = new Row(2);
    heading->disableFocus(true);
    if (trim >= 0 && trim < 4) {
        auto* picture = new Buttonbox(FormDigitalTrim::trimPicture(trim));
        picture->disableFocus(true);
        heading->addComponent(picture, 70);
    } else {
        // Built in a copy, so that the shared text from locale stays unchanged. Trims count from
        // 0, so trim 4 is shown with the number 5.
        String text(*locale.get(cMESSAGE_TRIM));
        text.append(" ");
        text.int2string(trim + 1);
        text.append(": ");
        heading->addComponent(new Label(text, FONT_BOLD), 70);
    }
    functionLabel = new Label("", FONT_BOLD);
    heading->addComponent(functionLabel, -1);
    heading->setVisible(trim >= 0);
    rootFrame->addComponent(heading);
    rootFrame->addComponent(new Spacer(-1, 15));
    rootFrame->addComponent(actionRow(cMESSAGE_STORE_ONE, trim >= 0));
    rootFrame->addComponent(actionRow(cMESSAGE_STORE_ALL, true));
    rootFrame->addComponent(actionRow(cMESSAGE_CLEAR_ONE, trim >= 0));
    rootFrame->addComponent(actionRow(cMESSAGE_CLEAR_ALL, true));
}

// Looks the function up in the active flight mode on each call, as the target can differ between
// modes; if none is found, the label is emptied.
bool FormDigitalTrimSettings::timerCallback()
{
    if (trim < 0 || trim >= cTRIMS || !functionLabel)
        return true;
    Model::startEditing();
    FlightMode* mode = model->getActualFlightMode(false);
    ModelFunction* function = mode ? model->getFunctionById(mode->trims[trim].code, nullptr) : nullptr;
    functionLabel->setLabel(function ? function->label : String(""));
    model->finishEditing(false);
    return true;
}

bool FormDigitalTrimSettings::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
    case KEY_ESC:
        removeForm();
        return true;
    case KEY_5:
    case KEY_ENTER:
        break;
    default:
        return false;
    }
    const int row = rootFrame->getFocusIndex();
    const int messages[4] = {cMESSAGE_STORE_ONE, cMESSAGE_STORE_ALL, cMESSAGE_CLEAR_ONE, cMESSAGE_CLEAR_ALL};
    if (row < ROW_STORE_ONE || row > ROW_CLEAR_ALL)
        return false;
    // Any answer but 1 leaves the form open and the model unchanged. The text is counted from the
    // first action: row 4 gives 4 - 2 = 2, cMESSAGE_CLEAR_ONE.
    if (askYesNo(locale.get(cMESSAGE_APPLY_CHANGES), locale.get(messages[row - ROW_STORE_ONE])) != 1)
        return true;
    Model::startEditing();
    for (int i = 0; i < model->flightModeCount; ++i) {
        FlightMode& mode = model->flightModes[i];
        for (int t = 0; t < cTRIMS; ++t) {
            // An action for one trim still runs through each flight mode: with three modes it
            // changes three trims, an action for all changes 18.
            const bool one = row == ROW_STORE_ONE || row == ROW_CLEAR_ONE;
            if (one && t != trim)
                continue;
            TrimParams& params = mode.trims[t];
            if (row == ROW_STORE_ONE || row == ROW_STORE_ALL) {
                params.storeTrims();
            } else {
                params.steps = 0;
                params.stored = 0;
            }
        }
    }
    model->finishEditing(true);
    removeForm();
    return true;
}

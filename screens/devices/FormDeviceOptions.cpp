/*
 * Shows a small menu for one device and hands back what was picked as a number. The constructor
 * copies the device's table entry while the model is open for editing, closes it again and builds
 * the rows from that copy, so later changes in the table do not reach the menu. Enter turns the
 * focused row into a choice and closes the form; the opener takes it from returnValue and does the
 * work itself.
 */
#include "screens/devices/FormDeviceOptions.h"

#include "base/FileHelpers.h"
#include "model/Model.h"
#include "screens/devices/FormDevices.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"

#include <cstring>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_BACK = 11;
constexpr int cMESSAGE_MENU = 42;
constexpr int cMESSAGE_VERSION = 228;
constexpr int cMESSAGE_EXPORT = 550;
constexpr int cMESSAGE_IMPORT = 551;
constexpr int cMESSAGE_FILE_BROWSER = 704;
// Positions in the frame, not numbers of choices: the heading is 0 and the spacer 1, so export is
// 2, import 3 and the browser row 4. A component added or removed above them in buildMenu shifts
// these values.
constexpr int cROW_EXPORT = 2;
constexpr int cROW_IMPORT = 3;
constexpr int cROW_FILES = 4;

// The configuration date and version of the information line: nothing in the system sets them.
constexpr unsigned short cCONFIG_DATE = 0;
constexpr unsigned char cCONFIG_VERSION = 0;

Row* choiceRow(int message)
{
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(message), FONT_NORMAL), 250);
    row->addComponent(new Label(">>", FONT_NORMAL), -1);
    row->setDimensions(-1, 20, 5);
    return row;
}

} // namespace

FormDeviceOptions::FormDeviceOptions(Model* m, unsigned id) : model(m), choice(CHOICE_NONE)
{
    setTitle(locale.get(cMESSAGE_MENU));
    setButtonText(0, locale.get(cMESSAGE_BACK));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    Model::startEditing();
    // An id that is not in the table leaves device as it was constructed, and the menu is still
    // built from it.
    if (Device* entry = Model::getDeviceStruct()->getDeviceById(id))
        device = *entry;
    (model ? model : &config.model)->finishEditing(false);
    buildMenu();
}

FormDeviceOptions::~FormDeviceOptions() = default;

void FormDeviceOptions::buildMenu()
{
    Frame* frame = rootFrame;
    frame->clearComponents();

    String heading;
    FormDevices::appendName(device, heading);
    FormDevices::appendBracketedId(device.id, heading, " [", "]");
    frame->addComponent(new Label(heading, FONT_BOLD));
    frame->addComponent(new Spacer(-1, 15));
    frame->addComponent(choiceRow(cMESSAGE_EXPORT));
    frame->addComponent(choiceRow(cMESSAGE_IMPORT));
    // Position 4 holds the browser row or, without the feature, a spacer. That is why
    // buttonClicked tests the feature again before it accepts row 4.
    if (device.features & cFEATURE_BROWSER) {
        frame->addComponent(choiceRow(cMESSAGE_FILE_BROWSER));
        frame->addComponent(new Spacer(-1, 10));
    } else {
        frame->addComponent(new Spacer(-1, 30));
    }

    unsigned short year = 0;
    unsigned char month = 0;
    unsigned char day = 0;
    getDate(cCONFIG_DATE, &year, &month, &day);
    String info;
    info.uint2string(year);
    info.append("/");
    info.uint2string(month, 0, 2, '.', true);
    info.append("/");
    info.uint2string(day, 0, 2, '.', true);
    info.append(" | ");
    info.append(*locale.get(cMESSAGE_VERSION));
    info.append(" FW ");
    info.hex2string(device.verH, 2);
    info.append(".");
    info.hex2string(device.verL, 2, true);
    info.append(", CFG ");
    info.uint2string(cCONFIG_VERSION);
    auto* last = new Row(1);
    last->addComponent(new Label(info, true, 0, FONT_MINI), -1);
    last->disableFocus(true);
    frame->addComponent(last);
    frame->setFocus(true, cROW_EXPORT);
}

bool FormDeviceOptions::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_5:
    case KEY_ENTER: {
        const int row = rootFrame->getFocusIndex();
        // With the focus on some other row the choice stays CHOICE_NONE and the form closes all
        // the same, so the result equals that of a cancel.
        if (row == cROW_EXPORT)
            choice = CHOICE_EXPORT;
        else if (row == cROW_IMPORT)
            choice = CHOICE_IMPORT;
        else if (row == cROW_FILES && (device.features & cFEATURE_BROWSER))
            choice = CHOICE_FILES;
        removeForm();
        return true;
    }
    case KEY_1:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

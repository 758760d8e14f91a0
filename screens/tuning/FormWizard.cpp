/*
 * Shows the menu of tuning screens for the active helicopter and opens the chosen one through the
 * form manager. The constructor sets up the frame, has buildMenu fill it, and then restores the
 * row focused last time. buildMenu fills the frame's links and rowKinds in step, so
 * selectedIndexChanged can turn the focused row back into a kind of screen. Some rows first put a
 * yes/no question to the user and may change the model before their screen opens; the "asked"
 * flags keep such a question from coming twice in the life of one form. Model data is read and
 * changed between startEditing and finishEditing, and these brackets are closed before a dialog or
 * a file lookup is waited for.
 */
#include "screens/tuning/FormWizard.h"

#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/String.h"
#include "devices/DeviceStruct.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/devices/FormDeviceEdit.h"
#include "screens/devices/FormDevices.h"
#include "screens/setup/FormSwashMix.h"
#include "screens/system/FormReceiverOutput.h"
#include "screens/system/FormTrainer.h"
#include "screens/tuning/FormFlightMode.h"
#include "screens/tuning/FormFuncCurveDisplay.h"
#include "screens/tuning/FormFunctionCurve.h"
#include "screens/tuning/FormGovernor.h"
#include "screens/tuning/FormGyro2.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormFileWait.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Link.h"

#include <strings.h>

#include <functional>
#include <string>
#include <utility>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_DEFAULT = 22;
constexpr int cMESSAGE_ESC = 24;
constexpr int cMESSAGE_FLIGHT_MODES = 65;
constexpr int cMESSAGE_FUNCTION_CURVES = 70;
constexpr int cMESSAGE_SEPARATE = 208;
constexpr int cMESSAGE_SWASH_MIX = 338;
constexpr int cMESSAGE_GYRO_SETTINGS = 339;
constexpr int cMESSAGE_GOVERNOR_SETTINGS = 342;
constexpr int cMESSAGE_AUTOROTATION = 349;
constexpr int cMESSAGE_HELI_TUNING = 563;
constexpr int cMESSAGE_THROTTLE_CURVE = 564;
constexpr int cMESSAGE_PITCH_CURVE = 565;
constexpr int cMESSAGE_CREATE_MODES = 566;
constexpr int cMESSAGE_INDEPENDENT = 567;
constexpr int cMESSAGE_SPIRIT = 717;
constexpr int cMENU_LEVEL = 1;
constexpr uint32_t cSWASH_MECHANICAL = 2;
constexpr uint8_t cHELI_SPIRIT = 1;
constexpr int cASK_ABOVE_MODES = 2;

// The usual helicopter flight-mode names; the menu offers the first three.
const char* const FMNames[] = {"Idle 1", "Idle 2", "Idle 3"};

// Takes over the screen passed in: the form manager gets it or, when there is no manager, it is
// deleted here so that it does not leak. Callers must not use the pointer afterwards.
void open(Form* screen)
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(screen, true);
    else
        delete screen;
}

} // namespace

FormWizard::FormWizard() : flightModesAsked(false), throttleAsked(false), pitchAsked(false)
{
    setButtonText(0, locale.get(cMESSAGE_ESC));
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonIcon(2, &Images::Online);
    setButton(3, BUTTON_NONE, nullptr);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setTitle(locale.get(cMESSAGE_HELI_TUNING));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    frame->setCallback(indexChangedCallback, this);
    setComponent(frame);
    Model& model = config.model;
    // removeForm does not end the constructor, so the menu is still built for a model of another
    // type; buildMenu therefore has to cope with such a model.
    if (model.modelType != MODEL_HELI)
        removeForm();
    // A model with three or more flight modes counts as already asked; with one or two, the offer
    // to create modes is still open.
    flightModesAsked = model.flightModeCount > cASK_ABOVE_MODES;
    buildMenu();
    // The remembered row is a signed byte, so bit 0x80 marks a negative value, which is no row: it
    // is reset to 0 and no focus is set from it.
    const signed char remembered = TGetMenu(cMENU_LEVEL);
    if (remembered & 0x80)
        TSetMenu(cMENU_LEVEL, 0);
    else
        frame->setFocus(true, remembered);
}

Form* FormWizard::instance(void*)
{
    return new FormWizard();
}

// Adds one link for each row that applies to the model. rowKinds is cleared here but the frame is
// not, so this expects a frame without links; a second call would put the focus index and rowKinds
// out of step.
void FormWizard::buildMenu()
{
    Model& model = config.model;
    struct Entry
    {
        RowKind kind;
        int message;
        bool dash;
        bool shown;
    };
    const bool heli = model.modelType == MODEL_HELI;
    // The order here is the order on the screen. With the swash mix, SPIRIT and governor rows left
    // out, the flight modes are row 0, the function curves row 1 and the throttle curve row 2, so
    // a fixed row number can't stand for a screen.
    const Entry entries[] = {
        {ROW_SWASH_MIX, cMESSAGE_SWASH_MIX, false,
         heli && model.swashType != cSWASH_MECHANICAL && model.heli != cHELI_SPIRIT},
        {ROW_SPIRIT, cMESSAGE_SPIRIT, false, model.heli == cHELI_SPIRIT},
        {ROW_FLIGHT_MODES, cMESSAGE_FLIGHT_MODES, false, true},
        {ROW_FUNCTION_CURVES, cMESSAGE_FUNCTION_CURVES, false, true},
        {ROW_THROTTLE_CURVE, cMESSAGE_THROTTLE_CURVE, true, true},
        {ROW_PITCH_CURVE, cMESSAGE_PITCH_CURVE, true, true},
        {ROW_GYRO, cMESSAGE_GYRO_SETTINGS, false, true},
        {ROW_GOVERNOR, cMESSAGE_GOVERNOR_SETTINGS, false, (model.heliFlags & Model::HELI_GOVERNOR) != 0},
    };
    rowKinds.clear();
    for (const Entry& entry : entries) {
        if (!entry.shown)
            continue;
        String text(entry.dash ? " - " : "");
        text.append(*locale.get(entry.message));
        text.append(" >>");
        auto* link = new LinkSmall(text, -1, FONT_BIG);
        link->setCallback(selectedIndexChanged, this);
        rootFrame->addComponent(link);
        // Appended only together with its link, which keeps entry n of rowKinds the kind of row n.
        rowKinds.append(entry.kind);
    }
}

// Stores the row at every change of focus, so that the next form opened starts on it.
void FormWizard::indexChangedCallback(void* context, FormComponent*)
{
    auto* self = static_cast<FormWizard*>(context);
    TSetMenu(cMENU_LEVEL, self->rootFrame->getFocusIndex());
}

void FormWizard::selectedIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormWizard*>(context);
    const int row = self->rootFrame->getFocusIndex();
    // The focus index can be negative or lie past the rows; neither may be used as an index, and
    // the unsigned cast below relies on this test.
    if (row < 0 || row >= static_cast<int>(self->rowKinds.count()))
        return;
    switch (self->rowKinds[static_cast<unsigned>(row)]) {
    case ROW_SWASH_MIX:
        open(FormSwashMix::instance(nullptr));
        break;
    case ROW_SPIRIT:
        self->openSpirit();
        break;
    case ROW_FLIGHT_MODES:
        // Asked before the screen is created, so that it starts with any modes added by the
        // answer.
        self->askFlightModes();
        open(new FormFlightMode(&config.model));
        break;
    case ROW_FUNCTION_CURVES:
        open(new FormFuncCurveDisplay());
        break;
    case ROW_THROTTLE_CURVE:
        self->openCurve(FUNC_THROTTLE, cMESSAGE_THROTTLE_CURVE, &self->throttleAsked);
        break;
    case ROW_PITCH_CURVE:
        self->openCurve(FUNC_COLLECTIVE, cMESSAGE_PITCH_CURVE, &self->pitchAsked);
        break;
    case ROW_GYRO:
        open(new FormGyro2());
        break;
    case ROW_GOVERNOR:
        open(new FormGovernor());
        break;
    default:
        break;
    }
}

// Opens the editor of the SPIRIT device when its description file exists and is not empty, and the
// device list otherwise. The table is searched inside the editing bracket, which is closed before
// the file is looked up.
void FormWizard::openSpirit()
{
    Model& model = config.model;
    DeviceStruct* table = Model::getDeviceStruct();
    unsigned int id = 0;
    String path;
    bool found = false;
    Model::startEditing();
    if (table) {
        for (const Device& device : table->devices) {
            // Only the first six letters count, in any case, so a device named "spirit2" matches
            // and leads to "./Devices/spirit2.jsn". The loop goes on after a match, so the last
            // matching device decides both id and path.
            if (strncasecmp(device.name, "SPIRIT", 6) == 0) {
                found = true;
                id = device.id;
                String file(device.name);
                file.append(".jsn");
                // A name that would leave the folder gives no path.
                if (joinPath("./Devices", file.c_str(), &path) != 0)
                    path.clear();
            }
        }
    }
    model.finishEditing(false);
    bool described = false;
    if (found && !path.isEmpty()) {
        // Looked up on the file worker, the steps going on.
        const std::string asked(path.c_str());
        // The job copies the path, so it does not depend on this function's variables while it
        // runs on the worker. It answers 1 for a file with content and 0 for a missing or empty
        // one.
        const int filled = awaitFileWork([&asked](std::function<void(int)> done) {
            FileWork::postRead(
                [asked] {
                    FileFolder entry;
                    return fileInfo(asked.c_str(), &entry) && entry.size > 0 ? 1 : 0;
                },
                std::move(done));
        });
        // The lookup was not waited for, so there is no answer to act on and no screen is opened.
        if (filled == cFILE_WORK_NOT_AWAITED)
            return;
        described = filled == 1;
    }
    if (described)
        open(new FormDeviceEdit(&model, table, id));
    else
        open(new FormDevices());
}

// Offers once to add the three idle modes, with their names and those of the other modes shown in
// the question. Any answer, and also a missing form manager, settles it for this form.
void FormWizard::askFlightModes()
{
    if (flightModesAsked)
        return;
    Model& model = config.model;
    String names;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            names.append(", ");
        names.append(FMNames[i]);
    }
    String others(*locale.get(cMESSAGE_AUTOROTATION));
    others.append(", ");
    others.append(*locale.get(cMESSAGE_DEFAULT));
    if (FormManager* manager = FormManager::instance(nullptr)) {
        manager->addForm(new FormYesNo(locale.get(cMESSAGE_CREATE_MODES), &names, &others, 0, false, 0), true);
        if (manager->lastReturnValue == 1) {
            Model::startEditing();
            // Counts down, so the modes are added as Idle 3, Idle 2, Idle 1. Each starts as a copy
            // of mode 0; one that can't be added is skipped and the others are still tried.
            for (int i = 2; i >= 0; --i) {
                FlightMode copy;
                copy = *model.getFlightMode(0);
                if (model.addFlightMode(copy) != 0)
                    continue;
                // The new mode is taken to be the last one. Its name, delay and switch are set
                // anew because the copy brought those of mode 0 along.
                FlightMode& added = model.flightModes[model.flightModeCount - 1];
                added.label.assign(FMNames[i]);
                added.labelGiven = false;
                added.delay = 0;
                added.modeSwitch.reset();
            }
            model.finishEditing(true);
        }
    }
    flightModesAsked = true;
}

// Opens the curve of the function with this code, or nothing when the model has no such function.
// While the function uses a global curve, the user is first asked once whether it shall be
// independent; the caller's flag remembers that.
void FormWizard::openCurve(short code, int rowMessage, bool* asked)
{
    Model& model = config.model;
    int index = -1;
    Model::startEditing();
    ModelFunction* function = model.getFunctionById(code, &index);
    const bool global = function && (function->flags & ModelFunction::FLAG_GLOBAL_CURVE);
    model.finishEditing(false);
    if (!function)
        return;
    if (global && !*asked) {
        FormManager* manager = FormManager::instance(nullptr);
        if (manager) {
            manager->addForm(new FormYesNo(locale.get(cMESSAGE_INDEPENDENT), locale.get(rowMessage),
                                           locale.get(cMESSAGE_SEPARATE), 0, false, 0),
                             true);
            if (manager->lastReturnValue == 1) {
                // The function is looked up again because the pointer found earlier belongs to a
                // bracket that was closed before the dialog ran. Only the global-curve bit is
                // cleared; the other flags stay.
                Model::startEditing();
                if ((function = model.getFunctionById(code, nullptr)))
                    function->flags = static_cast<uint8_t>(function->flags & ~ModelFunction::FLAG_GLOBAL_CURVE);
                model.finishEditing(false);
            }
        }
    }
    *asked = true;
    open(new FormFunctionCurve(&model, index));
}

// KEY_1, KEY_5 and KEY_ESC all just close the form, as the menu itself holds no value to confirm
// or discard.
bool FormWizard::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    case KEY_2:
        open(new FormReceiverOutput());
        return true;
    case KEY_3:
        open(new FormTrainer());
        return true;
    case KEY_MENU:
        // The default action is suppressed although the key is reported as not handled.
        FormComponent::preventDefault();
        return false;
    default:
        return false;
    }
}

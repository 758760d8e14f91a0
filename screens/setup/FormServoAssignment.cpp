/*
 * Lets the pilot choose which function drives each servo output. loadServoLabels derives the
 * possible functions from the model's type and equipment into two parallel lists, options for the
 * texts and codes for the values, and buildMenu makes one select box per output over them. Each
 * change goes through changedCallback to writeAssignment, which copies all boxes back into the
 * model's servos. The order of the options matters, because automatic assignment gives output i
 * the option i + 1. The page works on a model passed in by the wizard or else on the active model.
 */
#include "screens/setup/FormServoAssignment.h"

#include "base/String.h"
#include "model/Model.h"
#include "screens/setup/SetupTexts.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int cMESSAGE_AUTO = 17;
constexpr int cMESSAGE_DOTS = 25;
constexpr int cMESSAGE_INFO = 58;
constexpr int cMESSAGE_TITLE = 63;
constexpr int cMESSAGE_ELEVATOR = 108;
constexpr int cMESSAGE_RUDDER = 109;
constexpr int cMESSAGE_THROTTLE_HELI = 110;
constexpr int cMESSAGE_AIRBRAKE = 111;
constexpr int cMESSAGE_GEAR = 113;
constexpr int cMESSAGE_AILERON = 120;
constexpr int cMESSAGE_FLAP = 121;
constexpr int cMESSAGE_ENGINE = 122;
constexpr int cMESSAGE_ROLL = 296;
constexpr int cMESSAGE_YAW = 298;
constexpr int cMESSAGE_COLLECTIVE = 299;
constexpr int cMESSAGE_GYRO = 300;
constexpr int cMESSAGE_SWASH = 302;
constexpr int cMESSAGE_GOVERNOR = 341;
constexpr int cMESSAGE_AUTO_ASSIGN = 396;
constexpr int cMESSAGE_HELI_ELEVATOR = 449;
constexpr int cMESSAGE_GIMBAL = 618;
constexpr int cMESSAGE_24_CHANNELS = 663;
constexpr int cMESSAGE_COPTER_ROLL = 668;
constexpr int cMESSAGE_COPTER_PITCH = 669;
constexpr int cMESSAGE_COPTER_YAW = 670;
constexpr int cMESSAGE_COPTER_THROTTLE = 671;
constexpr int cMESSAGE_MODE = 38;
constexpr int cHELP_PAGE = 62;
constexpr int cNOTICE_MS = 10000;
// Outputs from this index on need the 24-channel mode.
constexpr int cFIRST_HIGH_OUTPUT = 16;
// Outputs 0 to 5 are fixed in that setup; the number must match the length of SpiritCodes, which
// is indexed by output.
constexpr int cSPIRIT_OUTPUTS = 6;

// Aileron and flap servos by wing type, elevator and rudder servos by tail type.
const uint8_t kWingAilerons[7] = {1, 2, 2, 2, 4, 2, 4};
// Both wing tables share the index: wing type 5 has 2 ailerons and 4 flaps, type 6 has 4 of each.
const uint8_t kWingFlaps[7] = {0, 0, 1, 2, 2, 4, 4};
const uint8_t kTailElevators[6] = {1, 2, 2, 2, 0, 0};
const uint8_t kTailRudders[6] = {1, 0, 1, 2, 1, 0};

// The swash servos' positions as the pilot's language abbreviates them; English for any other.
struct SwashLetters
{
    const char* code;
    const char* front;
    const char* left;
    const char* right;
    const char* back;
};

// English has to stay first, because swashLetters falls back to entry 0 for a null or unlisted
// language code.
const SwashLetters kSwashLetters[] = {
    {"en", "F", "L", "R", "B"},   {"cz", "V", "L", "P", "Z"}, {"de", "V", "L", "R", "H"},
    {"es", "F", "I", "D", "T"},   {"fr", "Av", "G", "D", "Ar"}, {"it", "A", "S", "D", "P"},
    {"pt", "F", "E", "D", "T"},   {"se", "F", "V", "H", "B"}, {"zh", "前", "左", "右", "后"},
};

const SwashLetters& swashLetters(const char* code)
{
    for (const SwashLetters& letters : kSwashLetters) {
        if (code && std::strcmp(letters.code, code) == 0)
            return letters;
    }
    return kSwashLetters[0];
}

} // namespace

// One code per fixed output, in output order. They are the codes loadServoLabels gives to
// throttle, roll, pitch, collective, yaw and the first gyro, and buildMenu looks them up there for
// the row's text.
const short FormServoAssignment::SpiritCodes[6] = {271, 281, 282, 283, 285, 287};

FormServoAssignment::FormServoAssignment(Model* m)
    : WizardPage(m ? m : &config.model), model(m ? m : &config.model), noticeShown(false)
{
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_TITLE));
    setButtonText(2, locale.get(cMESSAGE_AUTO));
    setPageKeys(this);
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    frame->setLayout(LAYOUT_COLUMNS);
    setComponent(frame);
    // The options must exist before the rows are built, since the select boxes point into that
    // list.
    loadServoLabels();
    buildMenu(false);
}

FormServoAssignment::~FormServoAssignment()
{
    // The rows borrow the texts: they go first.
    delete rootFrame;
    rootFrame = nullptr;
    clearOptions();
}

Form* FormServoAssignment::instance(void*)
{
    return new (std::nothrow) FormServoAssignment(nullptr);
}

// Leaving with F1 or ESC does not undo choices, as changedCallback has written each one when it
// was made. F5 writes once more, which also stores what buildMenu preselected without a change by
// the pilot.
bool FormServoAssignment::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
    case KEY_ESC:
        // F1 closes outside the wizard too.
        back = true;
        removeForm();
        return true;
    case KEY_3:
        if (askYesNo(locale.get(cMESSAGE_AUTO_ASSIGN), nullptr) == 0)
            return false;
        // The automatic choice exists only in the boxes until writeAssignment copies it to the
        // servos, so the two calls belong together.
        buildMenu(true);
        writeAssignment();
        return true;
    case KEY_5:
        writeAssignment();
        leaveKey(key);
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormServoAssignment::changedCallback(void* context, FormComponent*)
{
    static_cast<FormServoAssignment*>(context)->writeAssignment();
}

// An unknown code gives index 0, the dots entry that loadServoLabels adds first, so the output
// shows as unassigned.
int FormServoAssignment::findServoCodeIndex(short code) const
{
    for (unsigned int k = 0; k < codes.count(); ++k)
        if (codes[k] == code)
            return static_cast<int>(k);
    return 0;
}

// The texts are owned by options and only borrowed by the boxes, so no row may be used after this
// call.
void FormServoAssignment::clearOptions()
{
    for (String* text : options)
        delete text;
    options.setSize(0);
    codes.setSize(0);
}

// Takes ownership of the text, also on failure. If the second append fails the first is taken
// back, because a box's index is used for both lists and they must stay equally long.
void FormServoAssignment::addOption(String* text, short code)
{
    if (!text)
        return;
    if (options.append(text) != 0) {
        delete text;
        return;
    }
    if (codes.append(code) != 0) {
        options.remove(static_cast<int>(options.count()) - 1);
        delete text;
    }
}

// Rebuilds the lists from the model's settings. The order of the add calls is the order in which
// automatic assignment fills the outputs, so moving a call changes which servo gets which output.
void FormServoAssignment::loadServoLabels()
{
    clearOptions();
    Model::startEditing();
    Model& m = *model;
    // Prefers the label of the model's own function and falls back to the standard message.
    // Function 0 skips the lookup, and number 0 leaves the text without a number, as is done for a
    // single servo.
    auto add = [this](short code, short function, int message, int number, const char* suffix = nullptr) {
        auto* text = new (std::nothrow) String();
        if (!text)
            return;
        // A function's own label already names its axis or gyro: the suffix goes only after
        // the standard text.
        ModelFunction* f = function > 0 ? model->getFunctionById(function, nullptr) : nullptr;
        if (f) {
            text->append(f->label);
        } else {
            appendMessage(*text, message);
            if (suffix)
                text->append(suffix);
        }
        if (number > 0)
            appendNumber(*text, number);
        addOption(text, code);
    };

    // Has to come first: index 0 with code 0 is what findServoCodeIndex and writeAssignment take
    // as unassigned.
    add(0, 0, cMESSAGE_DOTS, 0);
    const bool heliOrCopter = m.modelType == MODEL_HELI || m.modelType == MODEL_COPTER;
    for (int k = 1; k <= m.motorCount; ++k) {
        const int message = m.modelType == MODEL_HELI     ? cMESSAGE_THROTTLE_HELI
                            : m.modelType == MODEL_COPTER ? cMESSAGE_COPTER_THROTTLE
                                                          : cMESSAGE_ENGINE;
        add(static_cast<short>(270 + k), FUNC_THROTTLE, message, heliOrCopter ? 0 : k);
    }

    auto addGyros = [&add, &m](bool first) {
        if (first)
            add(287, FUNC_GYRO, cMESSAGE_GYRO, 0);
        if (m.heliFlags & Model::HELI_GYRO2)
            add(305, FUNC_GYRO2, cMESSAGE_GYRO, 0, "2");
        if (m.heliFlags & Model::HELI_GYRO3)
            add(306, FUNC_GYRO3, cMESSAGE_GYRO, 0, "3");
    };

    if (m.modelType == MODEL_AERO) {
        const bool wingKnown = m.wingType <= 6;
        int ailerons = wingKnown ? kWingAilerons[m.wingType] : 0;
        const int flaps = wingKnown ? kWingFlaps[m.wingType] : 0;
        // The tail table gives type 4 no elevator servo, and at least two ailerons are then
        // offered even for a wing with one.
        if (m.tailType == 4 && ailerons < 2)
            ailerons = 2;
        const int elevators = m.tailType <= 5 ? kTailElevators[m.tailType] : 0;
        const int rudders = m.tailType <= 5 ? kTailRudders[m.tailType] : 0;

        auto addFlaps = [&]() {
            for (int j = 1; j <= flaps; ++j)
                add(static_cast<short>(260 + j), 0, cMESSAGE_FLAP, flaps == 1 ? 0 : j);
        };
        // Puts the flaps in the middle of the ailerons: 2 ailerons give 1, so aileron 1, flaps,
        // aileron 2; 4 give 3 / 2 + 1 = 2, so the flaps follow aileron 2.
        const int flapsAfter = (ailerons - 1) / 2 + 1;
        for (int k = 1; k <= ailerons; ++k) {
            // The code ranges adjoin: ailerons 257 to 260, flaps 261 to 264, rudders 265 and 266,
            // elevators 267 and 268. The tables' largest counts just fill them, so a larger count
            // would run into the next range.
            add(static_cast<short>(256 + k), 0, cMESSAGE_AILERON, ailerons == 1 ? 0 : k);
            if (k == flapsAfter)
                addFlaps();
        }
        auto addRudders = [&]() {
            for (int r = 1; r <= rudders; ++r)
                add(static_cast<short>(264 + r), FUNC_RUDDER, cMESSAGE_RUDDER, rudders == 1 ? 0 : r);
        };
        // Without elevators the loop below never runs, so the rudders are added here. Otherwise
        // they follow the middle elevator: with 2 elevators the order is elevator 1, rudders,
        // elevator 2.
        if (elevators == 0)
            addRudders();
        const int ruddersAfter = (elevators - 1) / 2 + 1;
        for (int e = 1; e <= elevators; ++e) {
            add(static_cast<short>(266 + e), FUNC_ELEVATOR, cMESSAGE_ELEVATOR, elevators > 1 ? e : 0);
            if (e == ruddersAfter)
                addRudders();
        }
        addGyros((m.heliFlags & Model::HELI_GYRO1) != 0);
    } else if (m.modelType == MODEL_HELI) {
        // Here the outputs carry roll, pitch and collective themselves; the other branch lists the
        // swash plate's single servos. Both use codes from 281 on, so the same code has a
        // different label in each.
        if (m.heli == 1 || m.swashType == 2) {
            add(281, FUNC_HELI_ROLL, cMESSAGE_ROLL, 0);
            add(282, FUNC_HELI_PITCH, cMESSAGE_HELI_ELEVATOR, 0);
            add(283, FUNC_COLLECTIVE, cMESSAGE_COLLECTIVE, 0);
        } else if (m.swashType == 0 || m.swashType == 1) {
            const SwashLetters& letters = swashLetters(config.getLanguage());
            const char* const three[3] = {letters.front, letters.left, letters.right};
            const char* const four[4] = {letters.front, letters.left, letters.back, letters.right};
            const int n = m.swashType == 0 ? 3 : 4;
            for (int k = 0; k < n; ++k) {
                char suffix[16];
                // The second of three servos reads " (2L)" in English. With four servos the third
                // is the back one, " (3B)", and their codes run from 281 to 284, just below yaw at
                // 285.
                std::snprintf(suffix, sizeof suffix, " (%d%s)", k + 1, n == 3 ? three[k] : four[k]);
                add(static_cast<short>(281 + k), 0, cMESSAGE_SWASH, 0, suffix);
            }
        }
        add(285, FUNC_HELI_YAW, cMESSAGE_YAW, 0);
        addGyros(true);
        if (m.heliFlags & Model::HELI_GOVERNOR)
            add(286, FUNC_GOVERNOR, cMESSAGE_GOVERNOR, 0);
    } else if (m.modelType == MODEL_COPTER) {
        add(257, FUNC_AILERON, cMESSAGE_COPTER_ROLL, 0);
        add(267, FUNC_ELEVATOR, cMESSAGE_COPTER_PITCH, 0);
        add(265, FUNC_RUDDER, cMESSAGE_COPTER_YAW, 0);
        add(310, FUNC_FLIGHT_MODE_CHANNEL, cMESSAGE_MODE, 0);
        addGyros((m.heliFlags & Model::HELI_GYRO1) != 0);
        if (m.gimbal != 0) {
            add(307, FUNC_GIMBAL_ROLL, cMESSAGE_GIMBAL, 0, " R");
            add(308, FUNC_GIMBAL_PITCH, cMESSAGE_GIMBAL, 0, " P");
            if (m.gimbal == 2)
                add(309, FUNC_GIMBAL_YAW, cMESSAGE_GIMBAL, 0, " Y");
        }
    }

    // Gear codes start at 275 and airbrake codes at 279, which leaves room for four gear servos.
    for (int n = 1; n <= m.gearServos; ++n)
        add(static_cast<short>(274 + n), FUNC_GEAR, cMESSAGE_GEAR, n);
    for (int n = 1; n <= m.airbrakeServos; ++n)
        add(static_cast<short>(278 + n), FUNC_AIRBRAKE, cMESSAGE_AIRBRAKE, n);
    for (ModelFunction& f : m.functions) {
        if (f.code < FUNC_USER1 || f.code > FUNC_USER16)
            continue;
        auto* text = new (std::nothrow) String(f.label);
        addOption(text, static_cast<short>(f.code + 274));
    }
    m.finishEditing(false);
}

bool FormServoAssignment::spiritRow(int output) const
{
    return model->modelType == MODEL_HELI && model->heli == 1 && output < cSPIRIT_OUTPUTS;
}

// Makes the rows anew. With automatic set, the outputs get the options in order; without it they
// show the stored codes, except that the wizard also fills outputs not assigned yet.
void FormServoAssignment::buildMenu(bool automatic)
{
    Frame* frame = getComponent();
    frame->clearComponents();
    rows.setSize(0);
    Model::startEditing();
    // A model already in 24-channel mode needs no notice, so it counts as shown.
    noticeShown = (model->outputFlags & Model::OUTPUT_24_CHANNELS) != 0;
    const int optionCount = static_cast<int>(options.count());
    const int outputs = config.getChannels();
    for (int i = 0; i < outputs; ++i) {
        // The model may hold fewer servos than the transmitter has channels; the missing ones are
        // appended with their own output index before the row is built.
        while (static_cast<int>(model->servos.count()) <= i) {
            ModelServo fresh;
            fresh.outputIndex = static_cast<unsigned char>(model->servos.count());
            if (model->servos.append(fresh) != 0)
                break;
        }
        ModelServo* servo = model->getServo(i);
        auto* row = new (std::nothrow) Row(2);
        if (!row)
            break;
        String number;
        number.int2string(i + 1, 0, 2);
        row->addComponent(new Label(number, FONT_NORMAL), 30);
        auto* box = new Selectbox(options.begin(), optionCount, FONT_NORMAL, true);
        box->dialogMode = 1;
        box->setCallback(changedCallback, this);
        row->addComponent(box, 120);

        int position = 0;
        const bool fixed = spiritRow(i);
        if (fixed) {
            if (servo)
                servo->code = SpiritCodes[i];
            const int k = findServoCodeIndex(SpiritCodes[i]);
            // A fixed row gets a list of exactly one option, starting at its own text, so its
            // index is 0 and nothing else can be picked.
            box->setOptions(options.begin() + k, 1);
            box->font = FONT_BOLD;
            box->dialogMode = 0;
        } else if (servo) {
            position = findServoCodeIndex(servo->code);
        }
        const bool unassigned = servo && servo->code < 0;
        // Option 0 is the dots, hence i + 1. With 6 options, outputs 0 to 4 get options 1 to 5,
        // and from output 5 on the stored choice stays.
        if (!fixed && (automatic || (wizard && unassigned)) && i + 1 < optionCount) {
            box->setIndex(i + 1);
        } else {
            box->setIndex(position);
            if (!fixed && i >= cFIRST_HIGH_OUTPUT && position != 0)
                noticeShown = true;
        }
        frame->addComponent(row);
        rows.append(box);
    }
    // 18 options are the dots and 17 functions, one more than the 16 outputs available without the
    // 24-channel mode.
    const bool notice = wizard && optionCount >= 18 && !noticeShown;
    if (notice)
        model->outputFlags |= Model::OUTPUT_24_CHANNELS;
    model->finishEditing(false);
    frame->setFocus(true);
    // The notice opens a form, so it waits until editing is finished and the rows are complete.
    if (notice) {
        showNotice();
        noticeShown = true;
    }
}

// Copies each row's choice to its servo. Fixed rows take their code from SpiritCodes, since their
// box's index 0 would otherwise be read as the dots.
void FormServoAssignment::writeAssignment()
{
    Model::startEditing();
    bool highOutputUsed = false;
    const int n = static_cast<int>(rows.count());
    for (int i = 0; i < n; ++i) {
        ModelServo* servo = model->getServo(i);
        if (!servo)
            break;
        short code = 0;
        if (spiritRow(i)) {
            code = SpiritCodes[i];
        } else {
            const int k = rows[static_cast<unsigned>(i)]->selectedIndex();
            // An index outside the list, such as -1 for no selection, is stored as unassigned.
            code = k >= 0 && k < static_cast<int>(codes.count()) ? codes[static_cast<unsigned>(k)] : 0;
        }
        servo->code = code;
        if (i >= cFIRST_HIGH_OUTPUT && code > 0)
            highOutputUsed = true;
    }
    model->finishEditing(true);
    // The mode is switched on only at the first use of output index 16 or above; noticeShown keeps
    // later changes from repeating it.
    if (!highOutputUsed || noticeShown)
        return;
    showNotice();
    Model::startEditing();
    model->outputFlags |= Model::OUTPUT_24_CHANNELS;
    // In the wizard only the model's flag is set here; outside it the 24-channel mode is enabled
    // in the settings as well.
    if (!wizard)
        Config::set24ChanEnabled();
    model->finishEditing(true);
    noticeShown = true;
}

// Purely informative: the callers set the flag themselves, so the mode is turned on even if no
// manager is there to show the text.
void FormServoAssignment::showNotice()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    manager->addForm(new (std::nothrow) FormYesNo(locale.get(cMESSAGE_INFO), locale.get(cMESSAGE_24_CHANNELS), nullptr,
                                                  cNOTICE_MS, true, 0),
                     true);
}

/*
 * Edits a source assignment on a working copy, item, which reaches the caller's SwitchItem when
 * confirm() runs. While detecting is set, timerCallback() either watches for a moved control or,
 * with the frame visible, refreshes the values of the listed sources. The frame holds a menu of
 * categories (kindList 0) or the sources of one category; picking a source or moving a control
 * ends detection. After that the keys change mode, threshold and direction, and printForm() draws
 * the outcome. A rebuild requested by a link waits for the next printForm().
 */
#include "ui/dialogs/FormInputBox2.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/ModelFunction.h"
#include "model/ModelServo.h"
#include "model/LogicSwitch.h"
#include "model/Sequencer.h"
#include "model/LuaControl.h"
#include "model/Telemetry.h"
#include "model/Timer.h"
#include "voicerec/VoiceRecognitionData.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_BACK = 11;
constexpr int cMESSAGE_REV = 20;
constexpr int cMESSAGE_PROP = 21;
constexpr int cMESSAGE_DOTS = 25;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_CLR = 41;
constexpr int cMESSAGE_TRIM = 115;
constexpr int cMESSAGE_TITLE = 134;
constexpr int cMESSAGE_DETECT_1 = 135;
constexpr int cMESSAGE_SWITCH_ON = 245;
constexpr int cMESSAGE_CENTR = 257;
constexpr int cMESSAGE_LOG = 359;
constexpr int cMESSAGE_APPLY = 360;
constexpr int cMESSAGE_BUTTERFLY = 441;
constexpr int cMESSAGE_AXIS = 485;
constexpr int cMESSAGE_SHAKE = 515;
constexpr int cMESSAGE_PPM = 558;
constexpr int cTICK_MS = 50;
// Half of cFULL, so a small movement of a stick does not count as choosing it.
constexpr int cDETECT_DELTA = 2000;
constexpr int cFULL = 4000;
// One percent of cFULL, as 4000 / 40 is 100; it serves both as divisor for percentages and as step
// of the threshold keys.
constexpr int cSTEP = 40;

// Codes for what a row stands for. Some families take a range, with the index added to the base:
// logic switches use 0 to 23, sequencers 80 to 89. Timers, functions, channels and flight modes
// share one code per family and are told apart by the id beside it. Codes are kept in an int8_t,
// so 127 is the highest possible, and a negative source means a control.
enum SourceKind : int {
    KIND_CONTROL = -1,
    KIND_LOGIC = 0,
    KIND_VOICE = 32,
    KIND_TELEMETRY_CONTROL = 48,
    KIND_ACCEL = 64,
    KIND_TIMER = 76,
    KIND_FUNCTION = 77,
    KIND_CHANNEL = 78,
    KIND_FLIGHT_MODE = 79,
    KIND_SEQUENCER = 80,
    KIND_PPM = 90,
    KIND_TRIM = 106,
    KIND_LUA = 116,
    KIND_MAX = 127,
};

// One line of the category menu. list is the case number used by both buildKindList() and
// liveValue(), so those two switches and this table have to agree on it; the order of the lines is
// free.
struct KindRow
{
    int message;
    int list;
    const Image* image;
};
const KindRow kKindRows[FormInputBox2::cKIND_LISTS] = {
    {356, 1, &Images::LogSw},      {484, 2, &Images::Gyro},     {497, 3, &Images::Sequencer},
    {558, 4, &Images::StickSetup}, {361, 5, &Images::Digitrim}, {606, 6, &Images::Function},
    {649, 7, &Images::Voice},      {675, 8, &Images::App},      {142, 9, &Images::Function},
    {243, 10, &Images::Servos},    {65, 11, &Images::Fmode},    {71, 12, &Images::Timer},
};
const Image* const kTrimImages[4] = {&Images::Trim1, &Images::Trim2, &Images::Trim3, &Images::Trim4};
// Trims without a picture keep this gap in its place.
constexpr short cTRIM_GAP = 10;
const char* const kAccelNames[8] = {"GX", "GY", "GZ", "G/L", "G/R", "GXL", "GXR", "GHi"};

// One solid 1-bit row as wide as the threshold scale; the bar is drawn row by row from it in
// the greyed style.
constexpr int cBAR_MAX_WIDTH = 200;
const unsigned char kSolidRow[(cBAR_MAX_WIDTH + 7) / 8] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Draws nothing for a width of zero or less, and limits the width to the 200 pixels that kSolidRow
// holds, because a wider bitmap would read past its end.
void drawGreyedBar(DisplayAdapter* view, int x, int y, int w, int h)
{
    if (w <= 0)
        return;
    if (w > cBAR_MAX_WIDTH)
        w = cBAR_MAX_WIDTH;
    for (int row = 0; row < h; ++row)
        view->bitmap(kSolidRow, x, y + row, w, 1, FONT_GRAYED);
}

} // namespace

// Turns the 4000 scale into percent. For positive values a remainder of exactly half a step still
// rounds down: 60 gives 1, 61 gives 2.
int roundedPercent(int v)
{
    const int q = v / cSTEP;
    const int r = v % cSTEP;
    return r > 20 ? q + 1 : q;
}

void FormInputBox2::thresholdText(String& out) const
{
    out.assign(*locale.get(cMESSAGE_SWITCH_ON));
    out.append(": \u00AB ");
    out.int2string(roundedPercent(item.value));
    out.append("% \u00BB");
}

// Copies the target field by field, so edits stay in item until they are confirmed. A null target
// is accepted and starts from the blank item.
FormInputBox2::FormInputBox2(SwitchItem* t)
    : model(&config.model), controls(&config.control), target(t), item(true, false), detecting(0), modified(0),
      rebuildRequested(0), kindList(0), rememberedRow(0), rowKinds{}, sources{}, sourceCount(0)
{
    if (target) {
        item.id = target->id;
        item.controlIndex = target->controlIndex;
        item.flags = target->flags;
        item.value = target->value;
        item.source = target->source;
    }
    // The size has to be set before initValues(), which stops at the end of this array.
    startValues.setSize(static_cast<unsigned>(controls->getControlsCount()));
    // An item that already has a source opens in the editing view; an empty one starts by waiting
    // for a control.
    detecting = item.isAssigned() ? 0 : 1;
    setTitle(locale.get(cMESSAGE_TITLE));
    auto* frame = new Frame(static_cast<short>(width - 20), 140, 5, true, true);
    setComponent(frame);
    frameX = 10;
    frameY = 6;
    flags |= FLAG_WIDGETS_ON_TOP;
    buildMenu();
    frame->setVisible(false);
    // The baseline has to exist before the timerCallback() below, which may go straight into
    // detectControl() and would otherwise compare the controls with values never read from them.
    initValues();
    parseButtons();
    timerCallback();
}

FormInputBox2::~FormInputBox2() = default;

// Records where each control stands now, so that detection reacts to movement and not to position:
// a stick already held at full throw is not picked until it moves away. The values are read in the
// item's current mode, the same way detectControl() reads them. Missing controls count as 0.
void FormInputBox2::initValues()
{
    const int n = controls->getControlsCount();
    for (int i = 0; i < n && i < static_cast<int>(startValues.count()); ++i) {
        ControlItem* c = controls->getItem(i);
        startValues[static_cast<unsigned>(i)] = c ? c->getValue(item.isProportional()) : 0;
    }
}

void FormInputBox2::disableSelecting()
{
    detecting = 0;
}

bool FormInputBox2::onControl() const
{
    return item.source < 0;
}

// A numeric threshold exists in switch mode for sources picked from the lists, and for controls
// flagged special. Other controls in switch mode are matched against the fixed points -4000, 0 and
// 4000, which printForm() draws as boxes.
bool FormInputBox2::thresholdEditable() const
{
    return !item.isProportional() && (item.isSpecial() || !onControl());
}

// Reads the source through a copy forced to proportional, centred and not reversed. Without this,
// getValue() would apply the item's own mode and direction, and the result could not be placed on
// the same scale as the threshold.
short FormInputBox2::sourceRaw() const
{
    SwitchItem raw = item;
    raw.flags = static_cast<unsigned char>((raw.flags | SwitchItem::FLAG_PROPORTIONAL | SwitchItem::FLAG_CENTERED) &
                                           ~SwitchItem::FLAG_REVERSED);
    return raw.getValue();
}

// Labels the five buttons to match what buttonClicked() does with them; button index 0 belongs to
// KEY_1 and 4 to KEY_5. Call it after a change to detecting, the flags or the source, since the
// active highlights are worked out only here.
void FormInputBox2::parseButtons()
{
    if (detecting) {
        setButtonIcon(0, &Images::Add, rootFrame->isVisible() ? BUTTON_ICON_ACTIVE : BUTTON_ICON);
        for (int i = 1; i < 4; ++i)
            setButton(i, BUTTON_NONE, nullptr);
        setButtonText(4, locale.get(cMESSAGE_OK));
        return;
    }
    ControlItem* control = item.getAssignedControl();
    if (item.isProportional() && item.isProportionalAllowed()) {
        setButtonText(0, locale.get(cMESSAGE_CENTR), item.isCentered() ? BUTTON_TEXT_ACTIVE : BUTTON_TEXT);
        setButtonText(1, locale.get(cMESSAGE_PROP), BUTTON_TEXT_ACTIVE);
    } else {
        setButtonIcon(0, &Images::SwitchPoint);
        // The alternative text style marks the case where toggleMode() has no mode to switch to:
        // proportional use is not allowed and no proportional control is assigned.
        const bool prop = item.isProportionalAllowed() || (control && control->isProportionalType());
        setButtonText(1, locale.get(cMESSAGE_PROP), prop ? BUTTON_TEXT : BUTTON_TEXT_ALT);
    }
    setButtonText(2, locale.get(cMESSAGE_REV), item.isReversed() ? BUTTON_TEXT_ACTIVE : BUTTON_TEXT);
    setButtonText(3, locale.get(cMESSAGE_CLR));
    setButtonText(4, locale.get(cMESSAGE_OK));
}

// Adds one row and its entry in sources together, which keeps row r of the frame paired with
// sources[r - 1]; row 0 is the back link. A boxWidth of 0 creates no value box, and liveValue() is
// then not asked about that row.
void FormInputBox2::addSource(int kind, int id, const char* name, const char* description, short nameColumn, short boxWidth,
                              bool bar, FormComponent* lead, short leadColumn)
{
    // When the table is full the row is dropped. lead has no row to go into at that point, so it
    // is deleted here.
    if (sourceCount >= cMAX_ROWS) {
        delete lead;
        return;
    }
    auto* row = new Row(lead ? 4 : 3);
    if (lead)
        row->addComponent(lead, leadColumn);
    const bool accelerometer = kind >= KIND_ACCEL && kind < KIND_TIMER;
    row->addComponent(new Label(name, accelerometer ? FONT_NORMAL : FONT_BOLD), nameColumn);
    // Space for the last column is set aside even without a box, so something else can be put
    // there later, as the MAX row does with its 44 wide picture.
    const short boxColumn = boxWidth > 0 ? boxWidth : 44;
    row->addComponent(new Label(description, FONT_NORMAL),
                      static_cast<short>(width - 30 - leadColumn - nameColumn - boxColumn));
    Intbox* box = nullptr;
    if (boxWidth > 0) {
        int low = -100;
        int high = 100;
        if (kind == KIND_CHANNEL)
            config.getPercentLimits(&low, &high);
        box = new Intbox(static_cast<short>(low), static_cast<short>(high), 0, 1, 4, locale.get(cMESSAGE_PERCENT),
                         FONT_NORMAL);
        box->disableFocus(true);
        box->hideIcon = 1;
        box->showBar = bar ? 1 : 0;
        box->centeredBar = bar ? 1 : 0;
        row->addComponent(box, boxWidth);
    }
    rootFrame->addComponent(row);
    sources[sourceCount++] = Source{static_cast<int8_t>(kind), static_cast<int16_t>(id), box};
}

// Counterpart of addSource() for flight modes: the last column shows the switch that activates the
// mode instead of a live value. The source is stored without an Intbox, so refreshLiveValues()
// passes over it. A null mode gives id 0 and an empty label.
void FormInputBox2::addFlightMode(FlightMode* mode, int index)
{
    if (sourceCount >= cMAX_ROWS)
        return;
    const short id = mode ? static_cast<short>(mode->id) : 0;
    ids.append(id);
    char name[8];
    std::snprintf(name, sizeof name, "FM%d", index);
    auto* row = new Row(3);
    row->addComponent(new Label(name, FONT_BOLD), 50);
    const short switchColumn = 60;
    row->addComponent(new Label(mode ? mode->label : String(), FONT_NORMAL),
                      static_cast<short>(width - 30 - 50 - switchColumn));
    // Mode 0 gets no switch box.
    if (mode && index != 0) {
        auto* box = new Inputbox(&mode->modeSwitch, FONT_NORMAL);
        box->disableFocus(true);
        row->addComponent(box, switchColumn);
    }
    rootFrame->addComponent(row);
    sources[sourceCount++] = Source{static_cast<int8_t>(KIND_FLIGHT_MODE), id, nullptr};
}

// Fills the frame for the current kindList; buildMenu() has already emptied it and added the back
// link. The codes written here are decoded again in liveValue(), so a changed base or offset has
// to be changed in both.
void FormInputBox2::buildKindList()
{
    char name[8];
    String description;
    // The edit session is finished below only if this call opened it, which leaves a session begun
    // elsewhere running.
    const bool opened = Model::startEditingIf();
    switch (kindList) {
    case 1:
        for (int i = 0; i < 24; ++i) {
            const LogicSwitch* logic = model->getLogicSwitch(i);
            addSource(KIND_LOGIC + i, 0, logic ? logic->shortName : "", logic ? logic->label.c_str() : "", 40, 44,
                      false);
        }
        description.assign(*locale.get(cMESSAGE_LOG));
        description.append(" MAX");
        addSource(KIND_MAX, 0, "", description.c_str(), 40, 0, false);
        // addSource() drops the row silently when the table is full. Checking the last entry makes
        // sure the picture goes into the MAX row and not into the logic switch row before it.
        if (sourceCount > 0 && sources[sourceCount - 1].kind == static_cast<int8_t>(KIND_MAX)) {
            auto* confirm = new Buttonbox(&Images::ConfirmSmall);
            confirm->disableFocus(true);
            static_cast<Row*>(rootFrame->getComponent(rootFrame->getComponentsCount() - 1))->addComponent(confirm, 44);
        }
        break;
    case 2:
        for (int i = 0; i < 8; ++i) {
            description.clear();
            // Entries 0 to 2 are the plain axes, 5 and 6 the two directions on X, 3 and 4 the
            // shakes, and 7 the sum of the axes. This has to follow the order of kAccelNames.
            if (i < 3 || i == 5 || i == 6) {
                description.assign(*locale.get(cMESSAGE_AXIS));
                description.append(i < 3 ? ": " : " X ");
                description.append(i < 3 ? (i == 0 ? "X" : i == 1 ? "Y" : "Z") : (i == 5 ? "\u00AB\u00AB" : "\u00BB\u00BB"));
            } else if (i < 5) {
                description.assign(*locale.get(cMESSAGE_SHAKE));
            } else {
                description.assign("X+Y+Z");
            }
            addSource(KIND_ACCEL + i, 0, kAccelNames[i], description.c_str(), 40, 150, true);
        }
        break;
    case 3:
        for (int i = 0; i < 10; ++i) {
            std::snprintf(name, sizeof name, "Q%d", i + 1);
            const Sequencer* sequencer = model->getSequencer(i);
            addSource(KIND_SEQUENCER + i, 0, name, sequencer ? sequencer->label.c_str() : "", 40, 44, false);
        }
        break;
    case 4:
        for (int i = 0; i < 8; ++i) {
            std::snprintf(name, sizeof name, "CH%d", i + 1);
            addSource(KIND_PPM + i, 0, name, locale.get(cMESSAGE_PPM)->c_str(), 40, 44, false);
        }
        break;
    case 5:
        for (int i = 0; i < 6; ++i) {
            std::snprintf(name, sizeof name, "Tr%d", i + 1);
            FormComponent* lead;
            short leadColumn;
            if (i < 4) {
                auto* picture = new Buttonbox(kTrimImages[i]);
                picture->disableFocus(true);
                picture->setDimensions(30, 18, 5);
                lead = picture;
                leadColumn = 30;
            } else {
                lead = new Label("", FONT_NORMAL);
                leadColumn = cTRIM_GAP;
            }
            addSource(KIND_TRIM + i, 0, name, locale.get(cMESSAGE_TRIM)->c_str(), 40, 44, false, lead, leadColumn);
        }
        break;
    case 6:
        // The limit of 16 keeps the codes within 48 to 63; a seventeenth control would get 64,
        // which is KIND_ACCEL.
        for (unsigned i = 0; i < model->telemetryControls.count() && i < 16; ++i) {
            const TelemetryControl& control = model->telemetryControls[i];
            addSource(KIND_TELEMETRY_CONTROL + static_cast<int>(i), 0, control.shortName, control.label.c_str(), 50,
                      44, false);
        }
        break;
    case 7:
        // Voice commands count from 1 while their codes start at KIND_VOICE, hence the - 1: V01 is
        // 32 and V15 is 46. liveValue() adds the 1 back.
        for (int i = 1; i <= 15; ++i) {
            std::snprintf(name, sizeof name, "V%02d", i);
            addSource(KIND_VOICE + i - 1, 0, name, config.voiceRecognition.names[i].c_str(), 40, 44, false);
        }
        break;
    case 8:
        for (int i = 0; i < cMAX_LUA_CONTROLS && i < 10; ++i) {
            const LuaControl& control = model->luaControls[i];
            const bool defined = control.isRegistered();
            addSource(KIND_LUA + i, 0, defined ? control.shortLabel : "...", defined ? control.label.c_str() : "", 50,
                      44, false);
        }
        break;
    case 9:
        for (unsigned i = 0; i < model->functions.count(); ++i) {
            const ModelFunction& function = model->functions[i];
            ids.append(function.code);
            addSource(KIND_FUNCTION, function.code, getFunctionShortName(function.code), function.label.c_str(), 40,
                      44, false);
        }
        // The butterfly entry is not part of model->functions, so it is added by hand, and only
        // for aeroplanes with a nonzero wing type.
        if (model->modelType == MODEL_AERO && model->wingType != 0) {
            ids.append(FUNC_BUTTERFLY);
            addSource(KIND_FUNCTION, FUNC_BUTTERFLY, "But", locale.get(cMESSAGE_BUTTERFLY)->c_str(), 40, 44, false);
        }
        break;
    case 10: {
        // Channels above 16 are listed only if the model has the 24-channel flag set.
        int n = config.getChannels();
        if (n > 16 && !(model->outputFlags & Model::OUTPUT_24_CHANNELS))
            n = 16;
        for (int i = 0; i < n; ++i) {
            std::snprintf(name, sizeof name, "O%d", i + 1);
            description.clear();
            const ModelServo* servo = model->getServo(i);
            ModelServo::setServoLabel(model, servo ? servo->code : -1, i, &description);
            addSource(KIND_CHANNEL, i, name, description.c_str(), 40, 120, true);
        }
        break;
    }
    case 11:
        // Starting at 1 and wrapping puts mode 0 last: four modes are listed as 1, 2, 3, 0. With a
        // count of 0 the loop body, and so the modulo, is not reached.
        for (int i = 1; i <= model->flightModeCount; ++i) {
            const int index = i % model->flightModeCount;
            addFlightMode(model->getFlightMode(index), index);
        }
        break;
    case 12:
        for (unsigned i = 0; i < model->timers.count(); ++i) {
            const Timer& timer = model->timers[i];
            ids.append(timer.id);
            addSource(KIND_TIMER, timer.id, i < cMAX_TIMERS ? TIMER_NAMES[i] : "", timer.label.c_str(), 50, 44, false);
        }
        break;
    default:
        break;
    }
    if (opened)
        model->finishEditing(false);
}

// Rebuilds the frame from kindList. It removes the existing rows, so it must not be called from a
// callback of one of them; linkClicked() sets rebuildRequested instead.
void FormInputBox2::buildMenu()
{
    rootFrame->clearComponents();
    ids.clear();
    // With no sources registered, the category menu gives refreshLiveValues() nothing to walk
    // through.
    sourceCount = 0;
    if (kindList == 0) {
        int rows = 0;
        for (const KindRow& k : kKindRows) {
            if (k.list == 7 && item.isVoiceExcluded())
                continue;
            auto* row = new Row(2);
            auto* picture = new Buttonbox(k.image);
            picture->disableFocus(true);
            picture->setDimensions(30, 18, 5);
            row->addComponent(picture, 30);
            String text(*locale.get(k.message));
            text.append(" >>");
            auto* link = new LinkSmall(text, 260, FONT_NORMAL);
            link->setCallback(&FormInputBox2::linkClicked, this);
            row->addComponent(link, 260);
            rootFrame->addComponent(row);
            // A skipped voice line shifts the rows after it, so the list number is kept per row:
            // row 6 normally opens list 7, but list 8 when voice is excluded.
            rowKinds[rows++] = k.list;
        }
        rootFrame->setFocus(true, rememberedRow);
    } else {
        String back("<<  ");
        back.append(*locale.get(cMESSAGE_BACK));
        auto* link = new LinkSmall(back, static_cast<short>(width - 30), FONT_NORMAL);
        link->setCallback(&FormInputBox2::linkClicked, this);
        rootFrame->addComponent(link);
        buildKindList();
        rootFrame->setFocus(true, 0);
    }
    rootFrame->disableAnimating();
}

// Opens a category from the menu, or returns from a list to the menu. kindList changes at once
// while the rows stay as they are until printForm() rebuilds them. In between, a newly opened list
// still has sourceCount 0, so no old entry is decoded under the new list number.
void FormInputBox2::linkClicked(void* context, FormComponent*)
{
    auto* self = static_cast<FormInputBox2*>(context);
    if (self->kindList == 0) {
        const int row = self->rootFrame->getFocusIndex();
        if (row >= 0 && row < cKIND_LISTS) {
            self->rememberedRow = row;
            self->kindList = self->rowKinds[row];
        }
    } else {
        self->kindList = 0;
    }
    self->rebuildRequested = 1;
    FormComponent::preventDefault();
}

bool FormInputBox2::liveValue(const Source& s, short* value) const
{
    int v = 0;
    bool shown = true;
    const int index = s.kind;
    switch (kindList) {
    case 1: {
        const LogicSwitch* logic = model->getLogicSwitch(index - KIND_LOGIC);
        shown = logic && (logic->flags & LogicSwitch::FLAG_ENABLED);
        v = logic ? logic->lastValue / cSTEP : 0;
        break;
    }
    case 2:
        v = model->accelerometer.getAxis(static_cast<unsigned char>(index - KIND_ACCEL), item.isProportional()) / cSTEP;
        break;
    case 3: {
        Sequencer* sequencer = model->getSequencer(index - KIND_SEQUENCER);
        v = sequencer ? sequencer->getValue(true) / cSTEP : 0;
        break;
    }
    case 4:
        v = controls->getPPMInput(static_cast<unsigned char>(index - KIND_PPM)) / cSTEP;
        break;
    case 5:
        v = model->getTrim(index - KIND_TRIM, false, nullptr);
        break;
    case 6: {
        const TelemetryControl* control = model->getTelemetryControl(index - KIND_TELEMETRY_CONTROL);
        shown = control && (control->flags & TelemetryControl::FLAG_ENABLED);
        v = control ? Model::toRelative(control->output) : 0;
        break;
    }
    case 7: {
        const int command = index - KIND_VOICE + 1;
        // The activity bits are indexed by the command number itself, so V01 is tested with bit 1.
        shown = (model->voiceRecSettings.active & (1u << command)) != 0;
        v = config.voiceRecognition.recognised == command ? 100 : 0;
        break;
    }
    case 8: {
        const LuaControl& control = model->luaControls[index - KIND_LUA];
        shown = control.isRegistered();
        const float scaled = control.value * 4000.0f;
        float bounded = scaled < -4000.0f ? -4000.0f : (scaled > 4000.0f ? 4000.0f : scaled);
        // A NaN passes both comparisons of the clamp unchanged, and rounding it to an integer has
        // no defined result, so it is shown as 0.
        if (std::isnan(bounded))
            bounded = 0;
        v = Model::toRelative(static_cast<short>(std::lround(bounded)));
        break;
    }
    case 9:
        if (s.id == FUNC_BUTTERFLY) {
            v = roundedPercent(model->airbrakeWork[0]);
        } else {
            const ModelFunction* function = model->getFunctionById(s.id, nullptr);
            v = function ? roundedPercent(function->output) : 0;
        }
        break;
    case 10: {
        const ModelServo* servo = model->getServo(s.id);
        v = servo ? roundedPercent(servo->getLastValue()) : 0;
        break;
    }
    case 12: {
        const Timer* timer = model->getTimerById(s.id);
        v = timer ? roundedPercent(timer->getPropControlTime()) : 0;
        break;
    }
    default:
        break;
    }
    *value = static_cast<short>(v);
    return shown;
}

// Updates the value boxes of the list on display. Rows without a box, such as the MAX row, are
// skipped before liveValue() could take their code for an index.
void FormInputBox2::refreshLiveValues()
{
    const bool opened = Model::startEditingIf();
    for (int i = 0; i < sourceCount; ++i) {
        Source& s = sources[i];
        if (!s.box)
            continue;
        short v = 0;
        const bool shown = liveValue(s, &v);
        if (s.box->isVisible() != shown)
            s.box->setVisible(shown);
        s.box->setValue(v, true);
    }
    if (opened)
        model->finishEditing(false);
}

// Assigns the first control, in index order, that has moved far enough from its baseline, then
// leaves detection mode. Returns false when none has moved or only empty slots remain.
bool FormInputBox2::detectControl()
{
    const int n = controls->getControlsCount();
    for (int i = 0; i < n && i < static_cast<int>(startValues.count()); ++i) {
        ControlItem* c = controls->getItem(i);
        if (!c || c->type == CONTROL_NONE)
            continue;
        const short v = c->getValue(item.isProportional());
        // The difference has to exceed 2000: from a baseline of 1500, a value of 3500 is not
        // enough and 3501 is.
        if (std::abs(v - startValues[static_cast<unsigned>(i)]) <= cDETECT_DELTA)
            continue;
        if (item.isProportional()) {
            item.setProportionalFunc(static_cast<signed char>(i), c->id);
        } else {
            // The position just reached becomes the switch point. Flipping a three-position switch
            // from -4000 to 0 stores 0, and the middle box is then drawn as chosen.
            item.setSwitchFunc(static_cast<signed char>(i), c->id, v);
            // Clearing the special flag keeps a real switch on its fixed points instead of a free
            // threshold.
            if (!c->isProportionalType())
                item.flags &= static_cast<unsigned char>(~SwitchItem::FLAG_SPECIAL);
        }
        disableSelecting();
        modified = 1;
        parseButtons();
        return true;
    }
    return false;
}

// Runs every 50 ms and is also called directly after some keys. Controls are watched only while
// the frame is hidden, so moving a stick while browsing a list does not assign it.
bool FormInputBox2::timerCallback()
{
    if (!detecting)
        return true;
    if (rootFrame->isVisible()) {
        // The category menu and the flight mode list (11) have no value boxes to refresh.
        if (kindList != 0 && kindList != 11)
            refreshLiveValues();
        return true;
    }
    detectControl();
    return true;
}

int FormInputBox2::getTimeout()
{
    return cTICK_MS;
}

// The outcome is not a number: confirm() writes it into the target.
int64_t FormInputBox2::returnValue()
{
    return 0;
}

// The one place where the target is written. Without a target it just closes the form.
void FormInputBox2::confirm()
{
    if (target) {
        target->id = item.id;
        target->controlIndex = item.controlIndex;
        target->flags = item.flags;
        target->value = item.value;
        target->source = item.source;
    }
    removeForm();
}

// Asks whether to apply recorded changes; an answer other than 1 drops them. With nothing recorded
// it closes without a question.
void FormInputBox2::closeAsking()
{
    if (modified && askYesNo(locale.get(cMESSAGE_APPLY), nullptr) == 1)
        confirm();
    else
        removeForm();
}

void FormInputBox2::clearItem()
{
    // Without a target the working item keeps its own threshold and centred flag.
    const SwitchItem& kept = target ? *target : item;
    // Both values have to be read before the calls below, because without a target kept refers to
    // item itself. With a target they are the values from opening, so clearing also takes back an
    // edited threshold or centre setting.
    const short threshold = kept.value;
    const unsigned char centred = kept.flags & SwitchItem::FLAG_CENTERED;
    if (item.isProportional())
        item.setProportionalFunc(-1, 0);
    else
        item.setSwitchFunc(-1, 0, 0);
    detecting = 1;
    modified = 1;
    // A fresh baseline is needed here: the one from opening could differ from the present
    // positions and would get a control assigned at once.
    initValues();
    item.value = threshold;
    item.flags = static_cast<unsigned char>((item.flags & ~SwitchItem::FLAG_CENTERED) | centred);
}

// Steps to the next mode. A proportional control that may be used proportionally goes round three
// states: proportional, special with threshold 0, plain switch points, and back. If proportional
// use is not allowed it alternates between special and plain. List sources alternate between
// proportional and switch mode where allowed.
void FormInputBox2::toggleMode()
{
    // For a list source control stays null, so the branches meant for sticks are not taken.
    ControlItem* control = onControl() ? item.getAssignedControl() : nullptr;
    const bool propControl = control && control->isProportionalType();
    if (item.isProportional()) {
        item.flags &= static_cast<unsigned char>(~SwitchItem::FLAG_PROPORTIONAL);
        if (propControl) {
            item.flags |= SwitchItem::FLAG_SPECIAL;
            item.value = 0;
        } else {
            item.flags &= static_cast<unsigned char>(~SwitchItem::FLAG_SPECIAL);
        }
    } else if (item.isSpecial() && control && propControl) {
        item.flags &= static_cast<unsigned char>(~SwitchItem::FLAG_SPECIAL);
    } else if (item.isProportionalAllowed()) {
        item.flags |= SwitchItem::FLAG_PROPORTIONAL;
    } else if (propControl) {
        item.flags |= SwitchItem::FLAG_SPECIAL;
    }
    modified = 1;
}

// KEY_1 has three meanings here: it toggles the centre setting in proportional mode, takes the
// source's present value as threshold, or takes the control's present position as switch point. A
// source standing at 1000 gives a threshold of 25%.
void FormInputBox2::setSwitchPoint()
{
    if (item.isProportional()) {
        item.flags ^= SwitchItem::FLAG_CENTERED;
    } else if (thresholdEditable()) {
        item.value = sourceRaw();
    } else if (ControlItem* control = item.getAssignedControl()) {
        item.value = control->getValue(false);
    }
    modified = 1;
}

// Handles two separate key sets, one while detecting and one for an assigned or cleared item. The
// menu key is suppressed in both.
bool FormInputBox2::buttonClicked(ButtonCode key, int)
{
    if (key == KEY_MENU) {
        FormComponent::preventDefault();
        return false;
    }
    if (detecting) {
        const bool listShown = rootFrame->isVisible();
        switch (key) {
        case KEY_1:
            rootFrame->setVisible(!listShown);
            if (!listShown)
                rootFrame->setFocus(true, kindList == 0 ? rememberedRow : 0);
            // Taken anew each time the list opens or closes, so that controls moved while it was
            // visible are not detected as soon as it is hidden.
            initValues();
            break;
        case KEY_2:
            break;
        case KEY_3:
        case KEY_4:
            timerCallback();
            break;
        case KEY_5:
        case KEY_ENTER: {
            const int row = rootFrame->getFocusIndex();
            // The category menu offers no source to accept, so OK neither confirms nor closes the
            // form here.
            if (listShown && kindList == 0)
                return true;
            // Row 0 is the back link, so row 1 stands for sources[0].
            if (listShown && row > 0 && row - 1 < sourceCount) {
                const Source& s = sources[row - 1];
                item.setSpecialFunc(s.kind, 0, s.id);
                disableSelecting();
                modified = 1;
                rootFrame->setVisible(false);
                parseButtons();
                return true;
            }
            confirm();
            return true;
        }
        case KEY_ESC:
            // Escape goes back one level at a time: from a source list to the categories, from
            // there to the hidden frame, and only then out of the form.
            if (listShown) {
                if (kindList != 0) {
                    kindList = 0;
                    buildMenu();
                } else {
                    rootFrame->setVisible(false);
                    initValues();
                }
                parseButtons();
                return true;
            }
            closeAsking();
            return true;
        default:
            return false;
        }
        parseButtons();
        return true;
    }
    switch (key) {
    case KEY_1:
        setSwitchPoint();
        break;
    case KEY_2:
        toggleMode();
        break;
    case KEY_3:
        item.flags ^= SwitchItem::FLAG_REVERSED;
        modified = 1;
        timerCallback();
        break;
    case KEY_4:
        clearItem();
        timerCallback();
        break;
    case KEY_UP:
    case KEY_DOWN:
        if (thresholdEditable()) {
            int v = item.value + (key == KEY_UP ? cSTEP : -cSTEP);
            // Reaching past 3960 snaps to the end, so a threshold off the 1% grid still arrives at
            // exactly 100%: 3930 + 40 is 3970 and becomes 4000. The lower end works the same way.
            if (v > cFULL - cSTEP)
                v = cFULL;
            if (v < -(cFULL - cSTEP))
                v = -cFULL;
            item.value = static_cast<short>(v);
        }
        // No button label depends on the threshold, so parseButtons() is not needed here.
        return false;
    case KEY_5:
    case KEY_ENTER:
        confirm();
        return true;
    case KEY_ESC:
        closeAsking();
        return true;
    default:
        return false;
    }
    parseButtons();
    return true;
}

void FormInputBox2::printForm(DisplayAdapter* view)
{
    // Done before anything is drawn, and outside the link callback that asked for it, since
    // buildMenu() clears the rows including the clicked link.
    if (rebuildRequested) {
        rebuildRequested = 0;
        buildMenu();
        timerCallback();
    }
    setColor(view, CR_TEXT);
    view->rectangle(5, 5, static_cast<unsigned>(view->getWidth() - 10), static_cast<unsigned>(view->getHeight() - 10),
                    5);
    if (detecting && !rootFrame->isVisible()) {
        for (int i = 0; i < 3; ++i) {
            String* line = locale.get(cMESSAGE_DETECT_1 + i);
            const int w = Font::getFontWidth(FONT_NORMAL, line->c_str(), -1);
            view->string((view->getWidth() - w) / 2, 15 + 20 * i, *line, FONT_NORMAL);
        }
    }
    view->line(10, 80, 309, 80);
    // Everything after this block relies on an assigned source.
    if (!item.isAssigned()) {
        String* dots = locale.get(cMESSAGE_DOTS);
        const int w = Font::getFontWidth(FONT_BIG, dots->c_str(), -1);
        view->string((view->getWidth() - w) / 2, 85, *dots, FONT_BIG);
        return;
    }
    ControlItem* control = item.getAssignedControl();
    if (!item.isProportional() && !thresholdEditable() && control) {
        // Control types 3 and 5 are drawn with two boxes, moved inwards to stay centred; the
        // middle point is left out.
        const bool two = control->type == 3 || control->type == 5;
        const int xs[3] = {two ? 112 : 90, 135, two ? 157 : 180};
        const short points[3] = {-cFULL, 0, cFULL};
        for (int i = 0; i < 3; ++i) {
            if (two && i == 1)
                continue;
            // Reversing swaps filled and empty boxes: with a switch point of 0 on a three-position
            // control, the two outer boxes are filled instead of the middle one.
            const bool chosen = (item.value == points[i]) != item.isReversed();
            if (chosen)
                view->filledRectangle(xs[i], 55, 40, 10);
            else
                view->rectangle(xs[i], 55, 40, 10);
        }
        const short now = control->getValue(false);
        view->setColor(119, 119, 119, 255);
        view->filledRectangle(now > 0 ? xs[2] : now < 0 ? xs[0] : 135, 70, 40, 3);
        setColor(view, CR_TEXT);
    } else if (!item.isProportional()) {
        String line;
        thresholdText(line);
        const int w = Font::getFontWidth(FONT_BOLD, line.c_str(), -1);
        view->string((view->getWidth() - w) / 2, 10, line, FONT_BOLD);
        view->rectangle(55, 40, 200, 10);
        view->line(155, 40, 155, 49);
        // 98 pixels per side keep the marker inside the 200 wide frame, between 57 and 253. A
        // threshold of 1000 lands at 155 + 24 = 179.
        const int tick = 155 + item.value * 98 / cFULL;
        view->line(tick, 40, tick, 49);
        const int end = 155 + sourceRaw() * 98 / cFULL;
        setColor(view, CR_HIGHLIGHT);
        // The bar spans the distance between threshold and source in either direction, so its
        // start is the smaller of the two and its width the absolute difference, at most 196.
        drawGreyedBar(view, tick < end ? tick : end, 42, std::abs(end - tick), 6);
        setColor(view, CR_TEXT);
    }
    view->string(143, 85, item.getLabel(), FONT_BIG);
    String value;
    value.int2string(Model::toRelative(item.getValue()), 0, 4);
    value.append(*locale.get(cMESSAGE_PERCENT));
    view->string(10, 115, value, FONT_NORMAL);
    const short v = item.getValue();
    if (item.isProportional()) {
        view->rectangle(95, 110, 120, 20);
        if (item.isCentered()) {
            view->line(155, 110, 155, 129);
            // Centred, each half has 60 pixels, so 1000 draws 15 from the middle towards its sign.
            // Otherwise the full 120 are used from the left, 1000 draws 30, and values of 0 or
            // less draw no bar.
            const int w = std::abs(v) * 60 / cFULL;
            view->filledRectangle(v >= 0 ? 155 : 155 - w, 112, static_cast<unsigned>(w), 16);
        } else if (v > 0) {
            view->filledRectangle(95, 112, static_cast<unsigned>(v * 120 / cFULL), 16);
        }
    } else {
        view->bitmap(v > 0 ? Images::ConfirmBig : Images::RejectBig, 145, 115, FONT_NORMAL);
    }
}

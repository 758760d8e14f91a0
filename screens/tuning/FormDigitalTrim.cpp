/*
 * Shows and edits the six trims of one flight mode, one row per trim, on two pages that are
 * rebuilt at each switch. buildMenu creates the widgets of the present page, setValues fills them
 * from the model, and the static callbacks write a changed row back and hand it through shareTrim
 * to the modes in its scope. The index of the focused row serves as the trim index, so the frame
 * must hold just the six rows in trim order. The updating flag keeps selectedIndexChanged from
 * taking the form's own filling for input.
 */
#include "screens/tuning/FormDigitalTrim.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/tuning/FormDigitalTrimSettings.h"
#include "screens/tuning/FormTrim.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FlightModeScope.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormGlobalSingleSelect.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <initializer_list>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_NONE = 25;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_MODE = 38;
constexpr int cMESSAGE_TRIM = 115;
constexpr int cMESSAGE_FUNCTION = 142;
constexpr int cMESSAGE_VALUE = 149;
constexpr int cMESSAGE_STEP = 203;
constexpr int cMESSAGE_3_POS_SWITCH = 252;
constexpr int cMESSAGE_ROTARY = 254;
constexpr int cMESSAGE_DIGITAL_TRIM = 361;
constexpr int cMESSAGE_RATES = 365;
// The mode names are five texts in a row, 533 ... 537, read as cMESSAGE_FIRST_MODE + i; 538 is
// already the heading of the stored values, so a sixth name would not fit behind them.
constexpr int cMESSAGE_FIRST_MODE = 533;
constexpr int cMESSAGE_STORED = 538;
constexpr int cMESSAGE_TRIM_CTRL = 602;
constexpr int cMESSAGE_TRIM_RESET = 603;
constexpr int cHELP_PAGE = 21;
// Values of focusRequest and also field positions: a row has five components on either page, so 4
// is the last.
constexpr uint8_t cFIRST_FIELD = 0;
constexpr uint8_t cLAST_FIELD = 4;
constexpr uint32_t cTAIL_V = 1;
constexpr uint32_t cTAIL_NONE = 4;

// Only trims 4 and 5 have a control in the flight mode; for the others the result is null, so
// callers test it or ask only where a control box exists.
SwitchItem* trimControl(FlightMode& mode, int t)
{
    return t == 4 ? &mode.trimControl5 : (t == 5 ? &mode.trimControl6 : nullptr);
}

// Targets that are not in model->functions. checkModeVisibility hides their trim mode and does not
// treat trims sharing one as duplicates.
bool isSpecialTarget(short code)
{
    return code == FUNC_NONE || code == FUNC_TRIM || code == FUNC_TRIM_ZERO || code == FUNC_TRIM_SPRING ||
           code == FUNC_TRIM_ROTATE;
}

const Image* scopePicture(bool global, int group)
{
    if (global)
        return &Images::Global;
    return group == 1 ? &Images::FM_A : (group == 2 ? &Images::FM_B : &Images::Single);
}

} // namespace

FormDigitalTrim::FormDigitalTrim()
    : model(&config.model), page(1), pageChangePending(false), focusRequest(cFIRST_FIELD), updating(true)
{
    flightModeIndex = static_cast<int16_t>(model->actualFlightMode);
    for (TrimRow& row : rows)
        row = TrimRow{};
    setButtonIcon(0, &Images::ButtonLeft);
    setButtonIcon(1, &Images::ButtonRight);
    setButtonText(2, locale.get(cMESSAGE_TRIM));
    setButtonIcon(3, &Images::Options);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_DIGITAL_TRIM));

    auto* placeholder = new Row(1);
    placeholder->addComponent(new Label("", FONT_BOLD));
    setFirstRow(placeholder);
    // A page change is done in printForm, before the rows are drawn.
    flags |= FLAG_WIDGETS_ON_TOP;
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    Model::startEditing();
    targetLabels.append(locale.get(cMESSAGE_NONE));
    targetCodes.append(FUNC_NONE);
    // Labels and codes run in step: position i in the target box means targetCodes[i]. With three
    // functions, 0 is none, 1 ... 3 are the functions and 4 ... 7 the special targets. The labels
    // are pointers into model->functions, not copies, so that list must stay in place while the
    // boxes use them.
    for (ModelFunction& function : model->functions) {
        targetLabels.append(&function.label);
        targetCodes.append(function.code);
    }
    model->finishEditing(false);
    const int specials[4][2] = {{cMESSAGE_TRIM_CTRL, FUNC_TRIM},
                                {cMESSAGE_TRIM_RESET, FUNC_TRIM_ZERO},
                                {cMESSAGE_ROTARY, FUNC_TRIM_ROTATE},
                                {cMESSAGE_3_POS_SWITCH, FUNC_TRIM_SPRING}};
    for (const auto& special : specials) {
        targetLabels.append(locale.get(special[0]));
        targetCodes.append(static_cast<short>(special[1]));
    }
    for (int i = 0; i < cMODES; ++i)
        modeNames[i] = locale.get(cMESSAGE_FIRST_MODE + i);
    buildMenu();
    checkButtons();
}

FormDigitalTrim::~FormDigitalTrim() = default;

Form* FormDigitalTrim::instance(void*)
{
    return new FormDigitalTrim();
}

const Image* FormDigitalTrim::trimPicture(int trim)
{
    static const Image* const pictures[4] = {&Images::Trim1, &Images::Trim2, &Images::Trim3, &Images::Trim4};
    return trim >= 0 && trim < 4 ? pictures[trim] : nullptr;
}

void FormDigitalTrim::buildMenu()
{
    const int remembered = rootFrame->getFocusIndex();
    updating = true;
    rootFrame->clearComponents();
    // The old widgets have left the frame, so their pointers are dropped. A pointer that stays
    // null marks a field the present page lacks; setValues and selectedIndexChanged test for it
    // before they touch a box.
    for (TrimRow& row : rows)
        row = TrimRow{};

    auto* heading = new Row(4);
    heading->addComponent(new Label(*locale.get(cMESSAGE_TRIM), FONT_BOLD), 65);
    if (page == 1) {
        heading->addComponent(new Label(*locale.get(cMESSAGE_FUNCTION), true, 10, FONT_BOLD), 100);
        heading->addComponent(new Label(*locale.get(cMESSAGE_VALUE), true, 5, FONT_BOLD), 85);
        heading->addComponent(new Label(*locale.get(cMESSAGE_STORED), true, 5, FONT_BOLD), 55);
    } else {
        heading->addComponent(new Label(*locale.get(cMESSAGE_MODE), FONT_BOLD), 85);
        heading->addComponent(new Label(*locale.get(cMESSAGE_STEP), FONT_BOLD), 55);
        heading->addComponent(new Label(*locale.get(cMESSAGE_RATES), FONT_BOLD), 120);
    }
    setFirstRow(heading);

    String* percent = locale.get(cMESSAGE_PERCENT);
    for (int t = 0; t < cTRIMS; ++t) {
        TrimRow& widgets = rows[t];
        auto* row = new BigRow(5);
        if (t < 4) {
            auto* picture = new Buttonbox(trimPicture(t));
            picture->disableFocus(true);
            row->addComponent(picture, 55);
        } else {
            widgets.control = new Inputbox(nullptr, FONT_NORMAL);
            widgets.control->height = 20;
            widgets.control->setCallback(selectedIndexChanged, this);
            row->addComponent(widgets.control, 55);
        }
        if (page == 1) {
            widgets.target = new Selectbox(targetLabels.begin(), static_cast<int>(targetLabels.count()), FONT_NORMAL, true);
            widgets.target->dialogMode = 1;
            widgets.target->height = 18;
            widgets.target->setCallback(selectedIndexChanged, this);
            row->addComponent(widgets.target, 110);
            widgets.scope = new Buttonbox(&Images::Global);
            widgets.scope->setCallback(globalLocalIndexChanged, this);
            row->addComponent(widgets.scope, 40);
            widgets.current = new Intbox(-100, 100, 0, 1, 4, percent, FONT_BOLD);
            widgets.current->hideIcon = 1;
            widgets.current->disableFocus(true);
            row->addComponent(widgets.current, 44);
            widgets.stored = new Intbox(-100, 100, 0, 1, 4, percent, FONT_NORMAL);
            widgets.stored->hideIcon = 1;
            widgets.stored->disableFocus(true);
            row->addComponent(widgets.stored, 54);
        } else {
            // The position in this list is the trim mode number itself, 0 ... 4, as setTrimMode
            // gets it.
            widgets.mode = new Selectbox(modeNames, cMODES, FONT_NORMAL, true);
            widgets.mode->height = 18;
            widgets.mode->setCallback(selectedIndexChanged, this);
            row->addComponent(widgets.mode, 98);
            widgets.step = new Intbox(1, 100, 2, 1, 3, percent, FONT_NORMAL);
            widgets.negative = new Intbox(0, 150, 100, 1, 3, percent, FONT_NORMAL);
            widgets.positive = new Intbox(0, 150, 100, 1, 3, percent, FONT_NORMAL);
            row->addComponent(widgets.step, 44);
            row->addComponent(widgets.negative, 50);
            row->addComponent(widgets.positive, 50);
            for (Intbox* box : {widgets.step, widgets.negative, widgets.positive}) {
                box->hideIcon = 1;
                box->setCallback(selectedIndexChanged, this);
            }
        }
        row->setCallback(pageChanged, this);
        rootFrame->addComponent(row);
    }
    setValues();
    // setValues has just cleared the flag; it is set again so that moving the focus below does not
    // count as an edit.
    updating = true;

    const int focus = remembered >= 0 ? remembered : 0;
    rootFrame->setFocus(true, focus);
    // Set by pageChanged: the same row of the new page is entered at once, at its first field
    // after a move forwards, or from the last field back after a move backwards.
    if (pageChangePending) {
        pageChangePending = false;
        if (auto* row = static_cast<Row*>(rootFrame->getComponent(focus))) {
            // As KEY_ENTER enters a row: the row takes the keys from the frame.
            rootFrame->flags = static_cast<uint8_t>(rootFrame->flags & ~FormComponent::FLAG_FOCUSED);
            if (focusRequest == cFIRST_FIELD)
                row->setFocus(true, 0);
            else
                row->setFocusBack(true, cLAST_FIELD);
            row->entered = true;
        }
    }
    updating = false;
}

// Fills whichever boxes exist on the present page. The updating flag ends up false whatever it was
// before, so a caller that still needs it must set it again. If the flight mode is not found, the
// boxes keep what they show.
void FormDigitalTrim::setValues()
{
    updating = true;
    Model::startEditing();
    FlightMode* mode = model->getFlightMode(flightModeIndex);
    if (mode) {
        for (int t = 0; t < cTRIMS; ++t) {
            TrimRow& widgets = rows[t];
            const TrimParams& trim = mode->trims[t];
            if (widgets.negative)
                widgets.negative->setValue(trim.maxNegative, true);
            if (widgets.positive)
                widgets.positive->setValue(trim.maxPositive, true);
            if (widgets.step)
                widgets.step->setValue(trim.step, true);
            if (widgets.stored)
                widgets.stored->setValue(trim.stored, true);
            if (widgets.current)
                widgets.current->setValue(trim.getRawValue(), true);
            if (widgets.mode)
                widgets.mode->setIndex(trim.getTrimMode());
            if (widgets.scope)
                widgets.scope->image = scopePicture(model->globalTrims[t] != 0, trim.getGroup());
            if (widgets.target) {
                // A code that is not in the list leaves the box on its former entry.
                for (unsigned i = 0; i < targetCodes.count(); ++i) {
                    if (targetCodes[i] == trim.code) {
                        widgets.target->setIndex(static_cast<int>(i));
                        break;
                    }
                }
            }
            if (widgets.control)
                widgets.control->item = *trimControl(*mode, t);
        }
        checkModeVisibility(mode);
    }
    model->finishEditing(false);
    updating = false;
}

// Decides on page 2 which trim mode boxes show. All are made visible first, since a former target
// may have hidden them; then those go that have a special target, a function ruled out by the tail
// or helicopter type, or a function an earlier trim already has. The trim mode in the model is not
// changed.
void FormDigitalTrim::checkModeVisibility(FlightMode* mode)
{
    if (page != 2 || !mode)
        return;
    for (TrimRow& widgets : rows) {
        if (widgets.mode)
            widgets.mode->setVisible(true);
    }
    for (int t = 0; t < cTRIMS; ++t) {
        const short code = mode->trims[t].code;
        bool hide = isSpecialTarget(code);
        if (!hide && model->modelType == MODEL_AERO)
            hide = (model->tailType == cTAIL_V && code == FUNC_RUDDER) ||
                   (model->tailType == cTAIL_NONE && code == FUNC_ELEVATOR);
        if (!hide && model->modelType == MODEL_HELI && model->swashType != 2 && model->heli != 1)
            hide = code == FUNC_HELI_ROLL || code == FUNC_HELI_PITCH;
        if (hide && rows[t].mode)
            rows[t].mode->setVisible(false);
        if (isSpecialTarget(code))
            continue;
        // The first trim on a function decides: with trims 0 and 2 on the same code, the box of 2
        // is hidden and that of 0 is left as it is.
        for (int later = t + 1; later < cTRIMS; ++later) {
            if (mode->trims[later].code == code && rows[later].mode)
                rows[later].mode->setVisible(false);
        }
    }
}

void FormDigitalTrim::checkButtons()
{
    setButtonIcon(0, &Images::ButtonLeft, page == 1 ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(1, &Images::ButtonRight, page == 1 ? BUTTON_ICON : BUTTON_ICON_ALT);
}

void FormDigitalTrim::switchPage()
{
    page = page == 1 ? 2 : 1;
}

// pageChanged only sets the flag, because it runs in the callback of a row that buildMenu removes;
// the rebuild waits for the next drawing.
void FormDigitalTrim::printForm(DisplayAdapter*)
{
    if (pageChangePending) {
        buildMenu();
        checkButtons();
    }
    refreshCurrentValues();
}

// Page 2 has no current boxes, so nothing is set there.
void FormDigitalTrim::refreshCurrentValues()
{
    Model::startEditing();
    FlightMode* mode = model->getFlightMode(flightModeIndex);
    for (int t = 0; t < cTRIMS && mode; ++t) {
        if (rows[t].current)
            rows[t].current->setValue(mode->trims[t].getRawValue(), true);
    }
    model->finishEditing(false);
}

// When the active flight mode changes, the widgets can stay, as each mode has the same six trims;
// only their contents are read again.
bool FormDigitalTrim::timerCallback()
{
    if (model->actualFlightMode != flightModeIndex) {
        flightModeIndex = static_cast<int16_t>(model->actualFlightMode);
        setValues();
    }
    refreshCurrentValues();
    return true;
}

bool FormDigitalTrim::buttonClicked(ButtonCode key, int)
{
    FormManager* manager = FormManager::instance(nullptr);
    switch (key) {
    case KEY_1:
    case KEY_2:
        // True for the left key on page 2 and the right key on page 1. The other two cases, such
        // as left on page 1 (true == false), use up the key without a change.
        if ((key == KEY_1) == (page == 2)) {
            switchPage();
            buildMenu();
            checkButtons();
        }
        return true;
    case KEY_3:
        if (manager)
            manager->addForm(new FormTrim(model), true);
        return true;
    case KEY_4:
        if (manager) {
            manager->addForm(new FormDigitalTrimSettings(model, rootFrame->getFocusIndex()), true);
            setValues();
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

// Call it between startEditing and finishEditing, once the shown mode has its new values and
// scope. Global reaches every other flight mode, group 0 none, and another group only the modes
// whose same trim is in it. If mode 0 is shown with group 1, mode 1 has group 0 and mode 2 has
// group 1, only mode 2 is overwritten.
void FormDigitalTrim::shareTrim(int t)
{
    FlightMode* shown = model->getFlightMode(flightModeIndex);
    if (!shown)
        return;
    const bool global = model->globalTrims[t] != 0;
    const int group = shown->trims[t].getGroup();
    for (int i = 0; i < model->flightModeCount; ++i) {
        FlightMode& other = model->flightModes[i];
        if (&other == shown)
            continue;
        if (!global && (group == 0 || other.trims[t].getGroup() != group))
            continue;
        // The trim is replaced as a whole, with target, rates and stored value; the control of
        // trims 4 and 5 lies in the flight mode itself and has to be copied separately.
        other.trims[t] = shown->trims[t];
        if (SwitchItem* control = trimControl(*shown, t))
            *trimControl(other, t) = *control;
    }
}

// Writes back all fields of the focused row, not just the changed one, as the sender is not looked
// at. Fields of the other page have null widgets and keep their values in the model. The boxes end
// at 150 or below, so the casts to unsigned char lose nothing.
void FormDigitalTrim::selectedIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormDigitalTrim*>(context);
    const int t = self->rootFrame->getFocusIndex();
    if (self->updating || self->flightModeIndex < 0 || t < 0 || t >= cTRIMS)
        return;
    self->updating = true;
    Model::startEditing();
    Model* model = self->model;
    if (FlightMode* mode = model->getFlightMode(self->flightModeIndex)) {
        TrimParams& trim = mode->trims[t];
        const TrimRow& widgets = self->rows[t];
        if (widgets.step)
            trim.step = static_cast<unsigned char>(widgets.step->selectedValue());
        if (widgets.negative)
            trim.maxNegative = static_cast<unsigned char>(widgets.negative->selectedValue());
        if (widgets.positive)
            trim.maxPositive = static_cast<unsigned char>(widgets.positive->selectedValue());
        if (widgets.target && widgets.target->selectedIndex() >= 0 &&
            widgets.target->selectedIndex() < static_cast<int>(self->targetCodes.count()))
            trim.code = self->targetCodes[static_cast<unsigned>(widgets.target->selectedIndex())];
        if (widgets.mode && widgets.mode->selectedIndex() >= 0)
            trim.setTrimMode(widgets.mode->selectedIndex());
        if (widgets.control)
            *trimControl(*mode, t) = widgets.control->item;
        self->shareTrim(t);
        self->checkModeVisibility(mode);
    }
    // True goes with the paths that write to the model; those that only read it pass false.
    model->finishEditing(true);
    self->updating = false;
}

// The dialog works with 0 for global, 1 for single and 2 or 3 for groups 1 and 2, so a group is
// shifted by one each way: group 2 opens the dialog at 3, and the answer 3 is stored as group 2.
// Choosing global also clears the group.
void FormDigitalTrim::globalLocalIndexChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormDigitalTrim*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    if (!FlightModeScope::takePress(button))
        return;
    const int t = self->rootFrame->getFocusIndex();
    if (self->updating || self->flightModeIndex < 0 || t < 0 || t >= cTRIMS)
        return;
    Model* model = self->model;
    Model::startEditing();
    FlightMode* mode = model->getFlightMode(self->flightModeIndex);
    const int current = !mode ? 1 : (model->globalTrims[t] ? 0 : mode->trims[t].getGroup() + 1);
    // Editing is finished before the dialog opens, so it does not stay open while the user
    // chooses; the mode is fetched afresh afterwards.
    model->finishEditing(false);
    if (!mode)
        return;
    int scope = current;
    if (FormManager* manager = FormManager::instance(nullptr)) {
        manager->addForm(new FormGlobalSingleSelect(current), true);
        scope = static_cast<int>(manager->lastReturnValue);
    }
    // An answer outside 0 ... 3 counts as no choice and the former scope is written again.
    if (scope < 0 || scope > 3)
        scope = current;
    Model::startEditing();
    if ((mode = model->getFlightMode(self->flightModeIndex))) {
        TrimParams& trim = mode->trims[t];
        trim.groupMode = static_cast<unsigned char>((trim.groupMode & ~TrimParams::GROUP_MASK) |
                                                    (scope == 0 ? 0 : scope - 1));
        model->globalTrims[t] = scope == 0 ? 1 : 0;
        button->image = scopePicture(scope == 0, scope == 0 ? 0 : scope - 1);
        // Scope 1 is group 0, which is shared with no mode; otherwise the shown trim overwrites
        // its new partners at once.
        if (scope != 1)
            self->shareTrim(t);
    }
    model->finishEditing(true);
}

void FormDigitalTrim::pageChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormDigitalTrim*>(context);
    auto* row = static_cast<Row*>(sender);
    const int t = self->rootFrame->getFocusIndex();
    if (t < 0 || t >= cTRIMS)
        return;
    const int landed = row->getFocusIndex();
    const bool modeHidden = self->rows[t].mode && !self->rows[t].mode->isVisible();
    // The field the focus landed on tells the direction. Field 0 or 1 is the first to take the
    // focus, or the step box at 2 if page 2 hides the mode box, so landing there means forwards.
    // Landing at 4 on page 2, or on the scope button at 2 on page 1, means backwards.
    const bool forward = landed == 0 || landed == 1 || (self->page == 2 && landed == 2 && modeHidden);
    self->focusRequest = forward ? cFIRST_FIELD : cLAST_FIELD;
    self->switchPage();
    self->pageChangePending = true;
}

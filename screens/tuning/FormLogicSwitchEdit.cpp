/*
 * Builds the form in which one logical switch is edited directly in the model. The constructor
 * creates the widgets with buildMenu() and then lets checkButtons() set pictures and visibility.
 * Later changes arrive at selectedIndexChanged(), which has store() write the field of the sending
 * widget and then runs checkButtons() again, because the new value can show or hide other widgets.
 * printForm() draws the live output beneath the rows. The switch is read and written between
 * Model::startEditing() and finishEditing(), and these pairs follow one another without nesting.
 */
#include "screens/tuning/FormLogicSwitchEdit.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/tuning/FormLogicSwitches.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_SECONDS = 27;
constexpr int cMESSAGE_CONTROL = 133;
constexpr int cMESSAGE_LABEL = 138;
constexpr int cMESSAGE_ENABLED = 242;
constexpr int cMESSAGE_TITLE = 356;
constexpr int cMESSAGE_CONDITION = 358;
constexpr int cHELP_PAGE = 43;
constexpr int cLABEL_LENGTH = 10;
constexpr int cMAX_RAMP = 125;

// Returns the byte with one of its 4-bit halves replaced and the other kept. Only the low four
// bits of the value count, so it can't spill into the neighbour: withNibble(0x21, true, 5) gives
// 0x51, and with high false it gives 0x25.
unsigned char withNibble(unsigned char byte, bool high, int value)
{
    const int v = value & 0x0F;
    return static_cast<unsigned char>(high ? (byte & 0x0F) | (v << 4) : (byte & 0xF0) | v);
}

} // namespace

FormLogicSwitchEdit::FormLogicSwitchEdit(Model* m, LogicSwitch* logicSwitch)
    : model(m), item(logicSwitch), outputText(12)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    // Without a model or a switch the form removes itself before an input widget exists, so the
    // widget pointers keep their null defaults.
    if (!model || !item) {
        removeForm();
        return;
    }
    buildMenu();
    checkButtons();
}

// Fills the rows from the stored switch. Row 0 holds the name, the label and the enabled button,
// and checkButtons() relies on that position. The pictures given to the buttons here are
// provisional until checkButtons() picks them by state.
void FormLogicSwitchEdit::buildMenu()
{
    Model::startEditing();
    LogicSwitch& s = *item;

    auto* row = new BigRow(5);
    String name("[");
    name.append(s.shortName);
    name.append("]");
    row->addComponent(new Label(name, FONT_BOLD), 50);
    row->addComponent(new Label(*locale.get(cMESSAGE_LABEL), FONT_NORMAL), 55);
    labelBox = new Textbox(s.label, cLABEL_LENGTH, FONT_NORMAL);
    labelBox->setCallback(selectedIndexChanged, this);
    row->addComponent(labelBox, 110);
    row->addComponent(new Label(*locale.get(cMESSAGE_ENABLED), FONT_NORMAL), 70);
    enabledButton = new Buttonbox(&Images::RejectSmall);
    enabledButton->setCallback(selectedIndexChanged, this);
    row->addComponent(enabledButton, -1);
    rootFrame->addComponent(row);

    rootFrame->addComponent(new Spacer(-1, 15));

    SwitchItem* inputs[2] = {&s.switch1, &s.switch2};
    const short values[2] = {s.value1, s.value2};
    const int conditions[2] = {s.getCondition1(), s.getCondition2()};
    for (int k = 0; k < 2; ++k) {
        auto* inputRow = new Row(4);
        String caption(k == 0 ? "A) " : "B) ");
        caption.append(*locale.get(cMESSAGE_CONTROL));
        caption.append(k == 0 ? " 1" : " 2");
        inputRow->addComponent(new Label(caption, FONT_BOLD), 100);
        inputBox[k] = new Inputbox(inputs[k], FONT_NORMAL);
        inputBox[k]->setCallback(selectedIndexChanged, this);
        inputRow->addComponent(inputBox[k], 103);
        conditionBox[k] = new CharSelectbox(lgArray, 7, FONT_NORMAL);
        conditionBox[k]->setDimensions(56, 18, 5);
        // A stored condition past the seven texts shows as the first one, but the model keeps it
        // until this box itself reports a change. The index is set before the callback is
        // attached, so filling the box can't reach store().
        conditionBox[k]->setIndex(conditions[k] < 7 ? conditions[k] : 0);
        conditionBox[k]->setCallback(selectedIndexChanged, this);
        inputRow->addComponent(conditionBox[k], 56);
        valueBox[k] = new Intbox(-100, 100, Model::toRelative(values[k]), 1, 4, locale.get(cMESSAGE_PERCENT),
                                 FONT_NORMAL);
        valueBox[k]->hideIcon = 1;
        valueBox[k]->setCallback(selectedIndexChanged, this);
        inputRow->addComponent(valueBox[k], 53);
        rootFrame->addComponent(inputRow);
    }

    rootFrame->addComponent(new Spacer(-1, 8));

    row = new BigRow(7);
    row->addComponent(new Label(*locale.get(cMESSAGE_CONDITION), FONT_BOLD), 92);
    typeBox = new CharSelectbox(lgLabel, 9, FONT_NORMAL);
    typeBox->setDimensions(90, 18, 20);
    typeBox->setIndex(s.logType >= 0 && s.logType < 9 ? s.logType : 0);
    typeBox->setCallback(selectedIndexChanged, this);
    row->addComponent(typeBox, 90);
    upKindButton = new Buttonbox(&Images::DelayRampUp);
    upKindButton->setCallback(selectedIndexChanged, this);
    row->addComponent(upKindButton, 10);
    upTimeBox = new Intbox(0, cMAX_RAMP, s.upTime, 1, 3, locale.get(cMESSAGE_SECONDS), FONT_NORMAL);
    upTimeBox->decimals = 1;
    upTimeBox->hideIcon = 1;
    upTimeBox->setCallback(selectedIndexChanged, this);
    row->addComponent(upTimeBox, 44);
    row->addComponent(new Spacer(20, 1), 20);
    downKindButton = new Buttonbox(&Images::DelayRampDown);
    downKindButton->setCallback(selectedIndexChanged, this);
    row->addComponent(downKindButton, 10);
    downTimeBox = new Intbox(0, cMAX_RAMP, s.downTime, 1, 3, locale.get(cMESSAGE_SECONDS), FONT_NORMAL);
    downTimeBox->decimals = 1;
    downTimeBox->hideIcon = 1;
    downTimeBox->setCallback(selectedIndexChanged, this);
    row->addComponent(downTimeBox, 45);
    rootFrame->addComponent(row);

    model->finishEditing(false);
}

// Works from the stored switch and not from the widgets, so it has to run after store().
void FormLogicSwitchEdit::checkButtons()
{
    if (!item)
        return;
    Model::startEditing();
    const LogicSwitch& s = *item;
    const bool enabled = (s.flags & LogicSwitch::FLAG_ENABLED) != 0;
    enabledButton->image = enabled ? &Images::ConfirmSmall : &Images::RejectSmall;
    // Starts at 1 because row 0 holds the enabled button; hidden with the rest, it would leave no
    // way to enable the switch again.
    for (int i = 1; i < rootFrame->getComponentsCount(); ++i)
        rootFrame->getComponent(i)->setVisible(enabled);
    upKindButton->image = s.getUpType() == LOGSW_DELAY ? &Images::DelayStepUp : &Images::DelayRampUp;
    downKindButton->image = s.getDownType() == LOGSW_DELAY ? &Images::DelayStepDown : &Images::DelayRampDown;
    const SwitchItem* inputs[2] = {&s.switch1, &s.switch2};
    const int conditions[2] = {s.getCondition1(), s.getCondition2()};
    for (int k = 0; k < 2; ++k) {
        // An input gets its condition box only if it is assigned and proportional. The threshold
        // box also disappears for LOGSW_LINEAR, so a linear input shows the condition box alone.
        const bool proportional = inputs[k]->isAssigned() && inputs[k]->isProportional();
        conditionBox[k]->setVisible(proportional);
        valueBox[k]->setVisible(proportional && conditions[k] != LOGSW_LINEAR);
    }
    model->finishEditing(false);
}

void FormLogicSwitchEdit::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormLogicSwitchEdit*>(context);
    form->store(sender);
    form->checkButtons();
}

void FormLogicSwitchEdit::store(FormComponent* sender)
{
    if (!item)
        return;
    Model::startEditing();
    LogicSwitch& s = *item;
    // The press flag is cleared once handled; left set, a later callback without a new press would
    // flip the bit again.
    if (sender == enabledButton && enabledButton->selected) {
        enabledButton->selected = false;
        s.flags ^= LogicSwitch::FLAG_ENABLED;
    } else if (sender == upKindButton && upKindButton->selected) {
        upKindButton->selected = false;
        // Both ramp kinds share one byte: bit 0 belongs to the rise and bit 4 to the fall.
        // Flipping a single bit keeps the other kind: 0x10 becomes 0x11 here, and a press of the
        // other button then makes it 0x01.
        s.upDownType ^= 0x01;
    } else if (sender == downKindButton && downKindButton->selected) {
        downKindButton->selected = false;
        s.upDownType ^= 0x10;
    } else if (sender == labelBox) {
        s.label.assign(labelBox->text);
    } else if (sender == typeBox) {
        s.logType = typeBox->selectedIndex();
    } else if (sender == upTimeBox) {
        s.upTime = static_cast<signed char>(upTimeBox->selectedValue());
    } else if (sender == downTimeBox) {
        s.downTime = static_cast<signed char>(downTimeBox->selectedValue());
    }
    // Parallel arrays let one loop serve both inputs. The first condition sits in the low nibble
    // and the second in the high one: with 0x30 stored, choosing entry 4 in the first box gives
    // 0x34.
    SwitchItem* inputs[2] = {&s.switch1, &s.switch2};
    short* values[2] = {&s.value1, &s.value2};
    for (int k = 0; k < 2; ++k) {
        if (sender == inputBox[k] && inputBox[k])
            *inputs[k] = *inputBox[k]->selectedSwitch();
        else if (sender == conditionBox[k])
            s.conditions = withNibble(s.conditions, k == 1, conditionBox[k]->selectedIndex());
        else if (sender == valueBox[k])
            *values[k] = Model::toAbsolute(valueBox[k]->selectedValue());
    }
    model->finishEditing(true);
}

// Changes are already in the model when the form closes, so both keys do the same and nothing is
// undone.
bool FormLogicSwitchEdit::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}

void FormLogicSwitchEdit::printForm(DisplayAdapter* view)
{
    if (!item)
        return;
    // Copies what will be drawn into locals, so that the edit ends before the drawing starts.
    Model::startEditing();
    const bool enabled = (item->flags & LogicSwitch::FLAG_ENABLED) != 0;
    const bool proportional = item->isProportionalView();
    const short output = item->lastValue;
    model->finishEditing(false);
    if (!enabled)
        return;
    DisplayAdapter content(view);
    content.setDimensions(5, 5, static_cast<unsigned short>(width - 10), static_cast<unsigned short>(height - 10));
    const int w = content.getWidth();
    const int top = -rootFrame->scrollShown;
    setColor(&content, CR_TEXT);
    content.line(0, top + 28, w, top + 28);
    content.line(0, top + 115, w, top + 115);
    const Font_Enum big = FONT_BIG;
    if (proportional) {
        outputText.clear();
        // The output counts 40 units per percent: 2000 is drawn as 50, and 39 as 0 because the
        // division drops the rest.
        outputText.int2string(output / 40, 0, 4);
        outputText.append(*locale.get(cMESSAGE_PERCENT));
        content.string((w - Font::getFontWidth(big, outputText.c_str(), -1)) / 2, top + 118, outputText, big);
    } else if (output > 0) {
        content.bitmap(Images::ConfirmBig, (w - 20) / 2, top + 120, FONT_NORMAL);
    } else if (output < 0) {
        content.bitmap(Images::RejectBig, (w - 20) / 2, top + 120, FONT_NORMAL);
    } else {
        content.string((w - Font::getFontWidth(big, "0", -1)) / 2, top + 118, "0", big);
    }
}

/*
 * Lists the model's logical switches with their condition texts and live outputs, and opens the
 * editor for the focused one. The constructor makes one row per switch and setRow() fills its two
 * texts, again after an edit. The outputs aren't widgets: printForm() draws them over the rows at
 * every paint. Row number, position in both label vectors and index of the switch are the same
 * number, on which setRow(), buttonClicked() and printForm() rely. The text tables also serve the
 * editor's choice boxes.
 */
#include "screens/tuning/FormLogicSwitches.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/tuning/FormLogicSwitchEdit.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"

#include <new>

// The editor stores the chosen position in these two tables as the condition and the type, so
// reordering the entries would change the meaning of stored switches.
const char* const lgArray[7] = {"X<", "X>", "Lin", "|X|<", "|X|>", "X=", "X~"};
// The space after \x1E ends the hex escape; without it the B would be read as one more hex digit.
const char* const lgLabel[9] = {"...", "AND", "OR", "Multi", "XOR", "A\x1E B\x1F", "A>B", "A<B", "A=B"};

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_EDIT = 12;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_TITLE = 356;
constexpr int cHELP_PAGE = 43;
constexpr int cROW_HEIGHT = 22;

// An input that is unassigned, or whose label is null or empty, appears as two dots.
void appendInput(const SwitchItem& item, String& out)
{
    const char* label = item.isAssigned() ? item.getLabel() : nullptr;
    out.append(label && *label ? label : "..");
}

} // namespace

void appendCondition(LogSwType type, String& out)
{
    if (type < LOGSW_TYPE_AND || type > LOGSW_TYPE_A_EQUAL_B)
        return;
    out.append(' ');
    out.append(lgLabel[type]);
    out.append(' ');
}

// Clears the text first, so a disabled switch yields an empty one. Inputs S1 and S2 with
// LOGSW_TYPE_AND give "S1 AND S2", an unassigned second input gives "S1 AND ..", and LOGSW_TYPE_A
// gives just "S1".
void logicSwitchConditionText(const LogicSwitch& item, String& out)
{
    out.clear();
    if (!(item.flags & LogicSwitch::FLAG_ENABLED))
        return;
    appendInput(item.switch1, out);
    const auto type = static_cast<LogSwType>(item.logType);
    appendCondition(type, out);
    if (type != LOGSW_TYPE_A)
        appendInput(item.switch2, out);
}

FormLogicSwitches::FormLogicSwitches() : model(&config.model), percentText(12)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonText(3, locale.get(cMESSAGE_EDIT));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    Model::startEditing();
    const int count = static_cast<int>(model->logicSwitches.count());
    for (int i = 0; i < count; ++i) {
        const LogicSwitch& item = model->logicSwitches[static_cast<unsigned>(i)];
        auto* row = new Row(4);
        row->addComponent(new Label(item.shortName, false, 0, FONT_BOLD), 25);
        auto* label = new Label("", false, 5, FONT_BOLD);
        row->addComponent(label, 108);
        auto* condition = new Label("", false, 3, FONT_NORMAL);
        condition->setCenterAlignment(true);
        condition->setDimensions(105, 18, 3);
        row->addComponent(condition, 105);
        row->addComponent(new Label(">>", true, 5, FONT_NORMAL), 65);
        labels.append(label);
        conditions.append(condition);
        rootFrame->addComponent(row);
    }
    model->finishEditing(false);
    // Runs after the edit above is finished because setRow() opens its own.
    for (int i = 0; i < count; ++i)
        setRow(i);
}

Form* FormLogicSwitches::instance(void*)
{
    return new (std::nothrow) FormLogicSwitches();
}

void FormLogicSwitches::setRow(int index)
{
    if (index < 0 || index >= static_cast<int>(labels.count()))
        return;
    String text(40);
    Model::startEditing();
    LogicSwitch* item = model->getLogicSwitch(index);
    if (item) {
        labels[static_cast<unsigned>(index)]->setLabel(item->label);
        logicSwitchConditionText(*item, text);
    }
    model->finishEditing(false);
    conditions[static_cast<unsigned>(index)]->setLabel(text);
}

bool FormLogicSwitches::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_4:
    case KEY_ENTER: {
        const int line = rootFrame->getFocusIndex();
        if (line < 0 || line >= static_cast<int>(labels.count()))
            return true;
        Model::startEditing();
        LogicSwitch* item = model->getLogicSwitch(line);
        // The edit ends before the editor opens, which starts edits of its own.
        model->finishEditing(false);
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new (std::nothrow) FormLogicSwitchEdit(model, item), true);
        // The editor can have changed the label, the enabling or the condition.
        setRow(line);
        return true;
    }
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormLogicSwitches::printForm(DisplayAdapter* view)
{
    DisplayAdapter list(view);
    list.setDimensions(5, 5, static_cast<unsigned short>(width - 10), static_cast<unsigned short>(height - 10));
    const int top = -rootFrame->scrollShown;
    const int count = static_cast<int>(labels.count());
    setColor(&list, CR_TEXT);
    list.line(135, top, 135, top + count * cROW_HEIGHT);
    list.line(240, top, 240, top + count * cROW_HEIGHT);

    const int focused = rootFrame->getFocusIndex();
    Model::startEditing();
    for (int i = 0; i < count; ++i) {
        const LogicSwitch* item = model->getLogicSwitch(i);
        if (!item || !(item->flags & LogicSwitch::FLAG_ENABLED))
            continue;
        // Must keep step with the height of the rows: without scrolling, row 3 is drawn at 1 + 22
        // * 3 = 67.
        const int y = top + 1 + cROW_HEIGHT * i;
        const short output = item->lastValue;
        // Set anew for each row drawn, since a negative output leaves CR_EDIT selected.
        setColor(&list, i == focused ? CR_HIGHLIGHT_TEXT : CR_TEXT);
        if (item->isProportionalView()) {
            percentText.clear();
            percentText.int2string(output / 40, 0, 4);
            percentText.append(*locale.get(cMESSAGE_PERCENT));
            list.string(242, y, percentText, FONT_NORMAL);
        } else if (output > 0) {
            list.bitmap(Images::ConfirmSmall, 252, y + 3, FONT_NORMAL);
        } else if (output < 0) {
            setColor(&list, CR_EDIT);
            list.bitmap(Images::RejectSmall, 252, y + 3, FONT_NORMAL);
        } else {
            list.number(0, 257, y, FONT_NORMAL);
        }
    }
    model->finishEditing(false);
}

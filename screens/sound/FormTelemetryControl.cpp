/*
 * Lists the model's telemetry controls and draws their live outputs over the list. buildMenu
 * creates the rows with the texts that change only by editing; printForm adds the outputs on each
 * draw, from a copy taken inside a short editing bracket. KEY_4 or KEY_ENTER opens the editor for
 * the focused row, after which refreshRow reads that row's texts again. Row number and control
 * index are the same throughout.
 */
#include "screens/sound/FormTelemetryControl.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/Telemetry.h"
#include "model/ModelLimits.h"
#include "screens/sound/FormTelemetryControlEdit.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_EDIT = 12;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_SWITCH = 140;
constexpr int cMESSAGE_PROPORTIONAL = 249;
constexpr int cMESSAGE_TITLE = 606;
constexpr int cHELP_PAGE = 76;
constexpr int cOUTPUT_X = 240;

// A control that is not enabled gets an empty text whatever its type. The pointer belongs to the
// locale or is a literal, so the caller must not free it.
const char* typeText(const TelemetryControl& control)
{
    if (!(control.flags & TelemetryControl::FLAG_ENABLED))
        return "";
    const int message = (control.flags & TelemetryControl::FLAG_PROPORTIONAL) ? cMESSAGE_PROPORTIONAL : cMESSAGE_SWITCH;
    return locale.get(message)->c_str();
}

// The casts are unchecked: the frame must hold Rows, and the slot must be one that buildMenu
// filled with a Label (0 short name, 1 label, 2 type, 3 arrows). A missing row gives null.
Label* rowLabel(Frame* frame, int row, int slot)
{
    auto* r = static_cast<Row*>(frame->getComponent(row));
    return r ? static_cast<Label*>(r->getComponent(slot)) : nullptr;
}

} // namespace

FormTelemetryControl::FormTelemetryControl() : model(&config.model), outputText(16)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonText(3, locale.get(cMESSAGE_EDIT));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
}

FormTelemetryControl::~FormTelemetryControl() = default;

Form* FormTelemetryControl::instance(void*)
{
    return new FormTelemetryControl();
}

// Starts by clearing the frame, so it can be called again. The first null control ends the list,
// which keeps the row numbers equal to the control indexes.
void FormTelemetryControl::buildMenu()
{
    rootFrame->clearComponents();
    Model::startEditing();
    for (int i = 0; i < cMAX_TELEMETRY_CONTROLS; ++i) {
        const TelemetryControl* control = model->getTelemetryControl(i);
        if (!control)
            break;
        auto* row = new Row(4);
        row->addComponent(new Label(control->shortName, false, 2, FONT_BOLD), 35);
        row->addComponent(new Label(control->label, FONT_NORMAL), 105);
        row->addComponent(new Label(typeText(*control), FONT_NORMAL), 140);
        row->addComponent(new Label(">>", FONT_NORMAL), 30);
        rootFrame->addComponent(row);
    }
    model->finishEditing(false);
    rootFrame->setFocus(true, 0);
}

// Changes the texts in place instead of rebuilding the menu, which would put the focus back on row
// 0.
void FormTelemetryControl::refreshRow(int index)
{
    Model::startEditing();
    if (const TelemetryControl* control = model->getTelemetryControl(index)) {
        if (Label* label = rowLabel(rootFrame, index, 1))
            label->setLabel(control->label);
        if (Label* type = rowLabel(rootFrame, index, 2))
            type->setLabel(typeText(*control));
    }
    model->finishEditing(false);
}

void FormTelemetryControl::edit(int index)
{
    // Catches the case of no focused row as well as an index past the last control.
    if (index < 0 || index >= rootFrame->getComponentsCount())
        return;
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    auto* editor = new FormTelemetryControlEdit(model, static_cast<short>(index));
    // A result other than 0 means the manager did not take the form, so it is still owned here and
    // has to be deleted.
    if (manager->addForm(editor, true) != 0)
        delete editor;
    refreshRow(index);
}

bool FormTelemetryControl::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_4:
    case KEY_ENTER:
        edit(rootFrame->getFocusIndex());
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormTelemetryControl::printForm(DisplayAdapter* view)
{
    struct Shown
    {
        unsigned char flags;
        short output;
    };
    // Flags and outputs are copied first and drawn after the bracket is closed, so the model is
    // not held during drawing.
    Shown shown[cMAX_TELEMETRY_CONTROLS] = {};
    int count = 0;
    const bool opened = Model::startEditingIf();
    for (; count < cMAX_TELEMETRY_CONTROLS; ++count) {
        const TelemetryControl* control = model->getTelemetryControl(count);
        if (!control)
            break;
        shown[count] = Shown{control->flags, control->output};
    }
    // Closes the bracket only if this call opened it.
    if (opened)
        model->finishEditing(false);

    setColor(view, CR_TEXT);
    // By the cell widths the type column runs from x 140 to 280, so the outputs, starting at x
    // 240, are drawn over its right-hand part.
    view->line(cOUTPUT_X, 0, cOUTPUT_X, rootFrame->getComponentsHeight());
    const Font_Enum font = static_cast<Font_Enum>(FONT_BOLD | FONT_XOR);
    const int focused = rootFrame->getFocusIndex();
    for (int n = 0; n < count; ++n) {
        if (!(shown[n].flags & TelemetryControl::FLAG_ENABLED))
            continue;
        // Follows the rows by calculation, not by asking them: row 3 gives y 67. ROW_HEIGHT
        // therefore has to match the real height of the rows.
        const int y = 1 + ROW_HEIGHT * n;
        // Inverted over the highlighted row, as exclusive-or drawing would show it.
        setColor(view, n == focused ? CR_HIGHLIGHT_TEXT : CR_TEXT);
        if (shown[n].flags & TelemetryControl::FLAG_PROPORTIONAL) {
            outputText.clear();
            outputText.int2string(Model::toRelative(shown[n].output), 0, 4);
            outputText.append(*locale.get(cMESSAGE_PERCENT));
            view->string(cOUTPUT_X + 2, y, outputText, font);
        } else if (shown[n].output > 0) {
            view->bitmap(Images::ConfirmSmall, 252, y + 3, font);
        } else if (shown[n].output < 0) {
            view->bitmap(Images::RejectSmall, 252, y + 3, font);
        } else {
            view->string(257, y, "0", font);
        }
    }
}

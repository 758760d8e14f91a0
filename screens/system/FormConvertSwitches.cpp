/*
 * Lists the controls that the model's switch entries refer to and lets each be given a control of
 * this transmitter, then converts the model in one go. The constructor collects the entries and
 * the choices, buildMenu2 makes one row per used control, and listedIds and choosers run parallel
 * to those rows, so a row index serves both. Choices stay in the choosers until apply moves the
 * trims, converts the entries and clears the model's transmitterDifferent mark. Beside the rows,
 * printForm writes the labels of the entries using the focused control.
 */
#include "screens/system/FormConvertSwitches.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/runtime/SwitchConversion.h"
#include "screens/system/FormSwitches.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

namespace {

enum Message {
    MSG_OK = 10,
    MSG_ESC = 24,
    MSG_NONE = 25,
    MSG_CONTROL = 133,
    MSG_FUNCTION = 142,
    MSG_APPLY_CHANGES = 360,
    MSG_TITLE = 715,
};

constexpr int cFRAME_WIDTH = 110;
constexpr int cTEXT_X = 115;
constexpr int cTEXT_Y = 5;
constexpr int cSTICKS = 4;

// An id of 0 matches any control. An entry with source -1 and id 3 passes for 0 and for 3 but not
// for 4; one with source 0 or above is never a control use.
bool isControlUse(const SwitchItemText& entry, short id)
{
    return entry.item && entry.item->source < 0 && entry.item->id >= 1 && (id == 0 || entry.item->id == id);
}

const char* labelOf(const SwitchItemText& entry)
{
    return entry.label ? entry.label->c_str() : "";
}

// ASCII case-insensitive equality.
bool sameText(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a;
        char y = *b;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

// The trim slot of each stick id 1 ... 4.
int trimSlotOf(short stickId)
{
    // Ids 3 and 4 are crossed: id 3 gives slot 3 and id 4 gives slot 2. The id must be 1 to 4,
    // which moveStickTrims checks before calling.
    static const int slots[cSTICKS] = {0, 1, 3, 2};
    return slots[stickId - 1];
}

void resetTrim(TrimParams& trim)
{
    trim.code = 0;
    trim.steps = 0;
    trim.stored = 0;
    trim.step = 2;
    trim.maxPositive = 100;
    trim.maxNegative = 100;
    trim.groupMode = static_cast<unsigned char>(trim.groupMode & ~(TrimParams::GROUP_MASK | TrimParams::TRIM_MODE_MASK));
}

} // namespace

// Without a model the screen works on config.model, can be left with escape, and counts as changed
// from the start so that it asks before applying.
FormConvertSwitches::FormConvertSwitches(Model* m)
    : model(m ? m : &config.model), cancellable(m == nullptr), changed(m == nullptr), switches(nullptr),
      choiceCount(0)
{
    if (cancellable) {
        setButtonText(0, locale.get(MSG_ESC));
        setButtonText(4, locale.get(MSG_OK));
    } else {
        setButtonIcon(4, &Images::ConfirmBig);
    }
    setTitle(locale.get(MSG_TITLE));
    auto* header = new Row(1);
    header->addComponent(new Label(*locale.get(MSG_CONTROL), FONT_BOLD), 120);
    header->addComponent(new Label(*locale.get(MSG_FUNCTION), FONT_BOLD), 190);
    header->disableFocus(true);
    setFirstRow(header);
    setComponent(new Frame(cFRAME_WIDTH, static_cast<short>(height), 5, true, true));
    flags |= FLAG_WIDGETS_ON_TOP;

    Model::startEditing();
    switches = model->buildSwitches(0);
    model->finishEditing(false);

    Control& controls = config.control;
    choiceNames[0].assign(*locale.get(MSG_NONE));
    choiceTexts[0] = &choiceNames[0];
    choiceKeys[0] = 0;
    choiceCount = 1;
    // Place 0 is taken by the none entry, so up to cMAX_CONTROLS controls follow and the three
    // arrays need one place more than that.
    for (int p = 0; p < controls.getControlsCount() && choiceCount <= cMAX_CONTROLS; ++p) {
        const ControlItem* item = controls.getItem(FormSwitches::tableIndex(p));
        if (!item)
            continue;
        choiceNames[choiceCount].assign(item->name);
        choiceTexts[choiceCount] = &choiceNames[choiceCount];
        choiceKeys[choiceCount] = item->id;
        ++choiceCount;
    }
    buildMenu2();
}

FormConvertSwitches::~FormConvertSwitches()
{
    deleteSwitchList(switches);
}

bool FormConvertSwitches::usesControl(short id) const
{
    if (!switches)
        return false;
    for (const SwitchItemText& entry : *switches) {
        if (isControlUse(entry, id))
            return true;
    }
    return false;
}

void FormConvertSwitches::buildMenu2()
{
    Frame* frame = rootFrame;
    const int focused = frame->getFocusIndex();
    frame->setFocus(false);
    frame->clearComponents();
    // These lists must be emptied along with the rows, or they would keep choosers that are gone
    // from the frame.
    listedIds.clear();
    choosers.clear();
    Control& controls = config.control;
    for (int p = 0; p < controls.getControlsCount(); ++p) {
        const int slot = FormSwitches::tableIndex(p);
        const ControlItem* item = controls.getItem(slot);
        const short id = item ? item->id : static_cast<short>(slot + 1);
        if (!usesControl(id))
            continue;
        auto* row = new Row(1);
        row->addComponent(new Label(item ? item->name : "??", FONT_BOLD), 30);
        auto* arrow = new Label(">>", FONT_MINI);
        arrow->setDimensions(-1, 18, 2);
        row->addComponent(arrow, 20);
        auto* chooser = new KeyValueSelectbox(choiceTexts, choiceKeys, choiceCount, FONT_NORMAL);
        chooser->setValue(getConvertedId(id, model->transmitterDifferent));
        chooser->setCallback(selectedIndexChanged, this);
        row->addComponent(chooser, 60);
        frame->addComponent(row);
        listedIds.append(id);
        choosers.append(chooser);
    }
    frame->setFocus(true, focused < 0 ? 0 : focused);
}

void FormConvertSwitches::selectedIndexChanged(void* form, FormComponent*)
{
    static_cast<FormConvertSwitches*>(form)->changed = true;
}

// An id with no row comes back unchanged; 0 means that none was chosen for it.
short FormConvertSwitches::chosenId(short id)
{
    for (unsigned r = 0; r < listedIds.count(); ++r) {
        if (listedIds[r] == id)
            return choosers[r]->selectedValue();
    }
    return id;
}

bool FormConvertSwitches::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
    case KEY_ESC:
        // The keys are swallowed even when cancelling is not allowed, so that the screen is then
        // left through KEY_5.
        if (cancellable)
            removeForm();
        return true;
    case KEY_5:
        if (changed) {
            if (FormManager* manager = FormManager::instance(nullptr)) {
                manager->addForm(new FormYesNo(locale.get(MSG_APPLY_CHANGES), nullptr, locale.get(MSG_TITLE), 0,
                                               false, 0),
                                 true);
                // Any answer but 1 closes the screen and leaves the model unconverted.
                if (manager->lastReturnValue != 1) {
                    removeForm();
                    return true;
                }
            }
        }
        apply();
        return true;
    default:
        return false;
    }
}

// A stick given to another stick takes its trim along, in every flight mode; a slot it left is
// reset unless another trim moved into it.
void FormConvertSwitches::moveStickTrims()
{
    for (int m = 0; m < model->flightModeCount && m < cMAX_FLIGHT_MODES; ++m) {
        FlightMode& mode = model->flightModes[m];
        // Trims are read from this copy so that an exchange works. With sticks 1 and 2 swapped and
        // their trims in slots 0 and 1, slot 0 is copied to slot 1 and reset, then the old slot 1
        // still goes to slot 0, and moved keeps slot 1 from being reset.
        TrimParams copy[cSTICKS];
        bool moved[cSTICKS] = {};
        for (int j = 0; j < cSTICKS; ++j)
            copy[j] = mode.trims[j];
        for (unsigned r = 0; r < listedIds.count(); ++r) {
            const short oldId = listedIds[r];
            const short newId = choosers[r]->selectedValue();
            if (oldId < 1 || oldId > cSTICKS || newId == oldId || newId < 1 || newId > cSTICKS)
                continue;
            for (int j = 0; j < cSTICKS; ++j) {
                // A trim belongs to a stick through its function's input, not through its slot, so
                // all four are searched.
                const ModelFunction* function = model->getFunctionById(copy[j].code, nullptr);
                if (!function || function->input.source >= 0 || function->input.id != oldId)
                    continue;
                const int t = trimSlotOf(newId);
                mode.trims[t] = copy[j];
                moved[t] = true;
                if (!moved[j])
                    resetTrim(mode.trims[j]);
            }
        }
    }
}

void FormConvertSwitches::apply()
{
    Model::startEditing();
    // Trims go first: they are matched by the functions' old input ids, before the conversion
    // below assigns new ones.
    moveStickTrims();
    if (switches) {
        for (SwitchItemText& entry : *switches) {
            if (!entry.item)
                continue;
            // Entries that are no control use are converted too, with 0 as the new id.
            const short newId = isControlUse(entry, 0) ? chosenId(entry.item->id) : 0;
            ConvertSwitch(*entry.item, model->transmitterDifferent, newId);
        }
    }
    model->clearTransmitterDifferent();
    model->finishEditing(true);
    removeForm();
}

// Collects up to max different labels, ignoring case. The pointers lead to the labels of the
// switch list, so they hold only while it exists.
int FormConvertSwitches::describeUses(short id, const char** texts, int max) const
{
    int n = 0;
    if (!switches)
        return 0;
    for (unsigned j = 0; j < switches->count() && n < max; ++j) {
        const SwitchItemText& entry = (*switches)[j];
        if (!isControlUse(entry, id))
            continue;
        bool seen = false;
        for (int k = 0; k < n && !seen; ++k)
            seen = sameText(texts[k], labelOf(entry));
        if (!seen)
            texts[n++] = labelOf(entry);
    }
    return n;
}

void FormConvertSwitches::printForm(DisplayAdapter* view)
{
    const int r = rootFrame->getFocusIndex();
    if (r < 0 || r >= static_cast<int>(listedIds.count()))
        return;
    const int lineHeight = Font::getFontHeight(FONT_NORMAL);
    const char* texts[cMAX_DESCRIBED];
    // Rounded up so that a partly visible last line counts: height 100 and line height 20 give 114
    // / 20 = 5 lines, starting at 5 to 85. The check keeps a line height of 0 from dividing.
    int lines = lineHeight > 0 ? (view->getHeight() - cTEXT_Y + lineHeight - 1) / lineHeight : 0;
    if (lines > cMAX_DESCRIBED)
        lines = cMAX_DESCRIBED;
    const int n = describeUses(listedIds[static_cast<unsigned>(r)], texts, lines);
    for (int k = 0; k < n; ++k)
        view->string(cTEXT_X, cTEXT_Y + k * lineHeight, texts[k], FONT_NORMAL);
}

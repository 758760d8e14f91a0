/*
 * Edits the single announcements of a model, each row pairing a switch with a source to announce.
 * The constructor builds two aligned lists, texts and entries, so a source box's index counts for
 * both. Row number, model index and the positions in switchBoxes and sourceBoxes are the same
 * number, which is why buildMenu() makes the rows anew after an add or delete. changed() relies on
 * this too: it takes the focused row and writes its boxes to the model entry of that number.
 */
#include "screens/sound/FormVoiceSingleOutput.h"

#include "base/String.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/VoiceTelemetry.h"
#include "model/telemetry/TelemetryLists.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/TelemetrySelectBox.h"

#include <new>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_NONE = 25;
constexpr int cMESSAGE_SWITCH = 140;
constexpr int cMESSAGE_VOLTAGE_RX = 258;
constexpr int cMESSAGE_SENSOR = 370;
constexpr int cMESSAGE_ANTENNA = 377;
constexpr int cMESSAGE_TITLE = 474;
constexpr int cHELP_PAGE = 90;
constexpr unsigned char cCHOICES = LIST_SENSORS | LIST_TIMERS | LIST_SERVO_TELEMETRY | LIST_DISPLAY_UNITS;

// Telemetry and built-in values are matched as one kind.
unsigned char matchKind(unsigned char kind)
{
    return kind == DISPLAYED_TELEMETRY ? static_cast<unsigned char>(DISPLAYED_BUILT_IN) : kind;
}

} // namespace

FormVoiceSingleOutput::FormVoiceSingleOutput(Model* m) : model(m ? m : &config.model), filling(false)
{
    struct Fixed
    {
        int message;
        const char* suffix;
        DisplayedType kind;
        unsigned char param;
    };
    // The empty source has to come first, because findEntry() returns 0 for it; appendTelemetry()
    // therefore runs after the loop below. A message of -1 means that no locale text is looked up.
    const Fixed fixed[] = {
        {cMESSAGE_NONE, "", DISPLAYED_EMPTY, 0},        {cMESSAGE_VOLTAGE_RX, "", DISPLAYED_BUILT_IN, 4},
        {cMESSAGE_ANTENNA, " 1", DISPLAYED_BUILT_IN, 2}, {cMESSAGE_ANTENNA, " 2", DISPLAYED_BUILT_IN, 3},
        {-1, "Q (Rx1)", DISPLAYED_BUILT_IN, 12},
    };
    for (const Fixed& f : fixed) {
        String* text = new (std::nothrow) String(f.message < 0 ? "" : locale.get(f.message)->c_str());
        if (text)
            text->append(f.suffix);
        // The two lists stay aligned: an entry whose text is missing shows as "...".
        if (!text || texts.append(text) != 0) {
            delete text;
            texts.append(nullptr);
        }
        entries.append(TimerTelemList(f.kind, 0, f.param));
    }
    appendTelemetry(model, texts, entries, cCHOICES);

    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(2, &Images::Add);
    setButtonIcon(3, &Images::Delete);
    setButtonText(4, locale.get(cMESSAGE_OK));
    auto* header = new Row(2);
    header->addComponent(new Label(*locale.get(cMESSAGE_SWITCH), FONT_BOLD), 100);
    header->addComponent(new Label(*locale.get(cMESSAGE_SENSOR), true, 0, FONT_BOLD), 190);
    header->disableFocus(true);
    setFirstRow(header);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
    rootFrame->setFocus(true, 0);
    // Sets the icons at once instead of at the first tick, and after setFocus(), because the
    // delete icon depends on the focused row.
    timerCallback();
}

FormVoiceSingleOutput::~FormVoiceSingleOutput()
{
    // The rows borrow the lists: they go first.
    delete rootFrame;
    rootFrame = nullptr;
    for (String* text : texts)
        delete text;
}

int FormVoiceSingleOutput::findEntry(unsigned int id, unsigned char param, unsigned char kind) const
{
    // Id 0 alone does not mean empty, since the fixed receiver values have it too: id 0 with param
    // 2 of the built-in kind goes through the loop and finds index 2.
    if (id == 0 && param == 0)
        return 0;
    for (unsigned int i = 0; i < entries.count(); ++i) {
        const TimerTelemList& e = entries[i];
        if (e.param == param && static_cast<unsigned int>(e.itemId) == id &&
            matchKind(e.getType()) == matchKind(kind))
            return static_cast<int>(i);
    }
    // The stored source stays in the model although its box shows the empty entry; changed()
    // replaces it only when the source box itself reports.
    return 0;
}

void FormVoiceSingleOutput::buildMenu()
{
    filling = true;
    rootFrame->clearComponents();
    switchBoxes.clear();
    sourceBoxes.clear();
    Model::startEditing();
    for (int i = 0;; ++i) {
        VoiceTelemetry* voice = model->getVoiceTelemetry(i);
        if (!voice)
            break;
        auto* row = new Row(3);
        String number;
        number.int2string(i + 1);
        number.append(")");
        row->addComponent(new Label(number, FONT_BOLD), 40);
        auto* switchBox = new Inputbox(&voice->switchItem, FONT_NORMAL);
        switchBox->setCallback(&FormVoiceSingleOutput::selectedIndexChanged, this);
        row->addComponent(switchBox, 70);
        auto* source = new TelemetrySelectBox(entries, texts, FONT_NORMAL, true);
        // Takes the kind out of its bits in flags; changed() packs it back with the same mask and
        // shift.
        const unsigned char kind = (voice->flags & VoiceTelemetry::KIND_MASK) >> VoiceTelemetry::KIND_SHIFT;
        source->setIndex(findEntry(voice->id, voice->param, kind));
        source->setCallback(&FormVoiceSingleOutput::selectedIndexChanged, this);
        row->addComponent(source, 200);
        rootFrame->addComponent(row);
        switchBoxes.append(switchBox);
        sourceBoxes.append(source);
    }
    model->finishEditing(false);
    filling = false;
}

int FormVoiceSingleOutput::focusedRow() const
{
    const int row = rootFrame->getFocusIndex();
    // An index outside the rows, as with an empty list, gives -1; any other result can index both
    // box lists.
    return row >= 0 && row < static_cast<int>(switchBoxes.count()) ? row : -1;
}

void FormVoiceSingleOutput::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormVoiceSingleOutput*>(context);
    if (!form->filling)
        form->changed(sender);
}

void FormVoiceSingleOutput::changed(FormComponent* sender)
{
    const int row = focusedRow();
    if (row < 0)
        return;
    TelemetrySelectBox* source = sourceBoxes[static_cast<unsigned int>(row)];
    // The source box calls back only when the user chose an entry.
    const bool chosen = sender == source;
    const int index = source->selectedIndex();
    Model::startEditing();
    VoiceTelemetry* voice = model->getVoiceTelemetry(row);
    if (voice) {
        // Written for either sender, as the row's switch box holds the current switch in both
        // cases.
        voice->switchItem = switchBoxes[static_cast<unsigned int>(row)]->item;
        if (chosen && index >= 0 && index < static_cast<int>(entries.count())) {
            const TimerTelemList& e = entries[static_cast<unsigned int>(index)];
            voice->id = static_cast<unsigned int>(e.itemId);
            voice->param = e.param;
            // Replaces the kind bits and keeps the others; the last mask stops a large type value
            // from spilling into them.
            voice->flags = static_cast<unsigned char>((voice->flags & ~VoiceTelemetry::KIND_MASK) |
                                                      ((e.getType() << VoiceTelemetry::KIND_SHIFT) & VoiceTelemetry::KIND_MASK));
        }
    }
    model->finishEditing(voice != nullptr);
}

void FormVoiceSingleOutput::add()
{
    Model::startEditing();
    const int result = model->addVoiceTelemetry();
    // Closed before buildMenu(), which opens an edit of its own.
    model->finishEditing(result == 0);
    if (result != 0)
        return;
    buildMenu();
    // The rebuild made new widgets, so the focus is set again, on the last row: index 2 when there
    // are now three.
    rootFrame->setFocusBack(true, rootFrame->getComponentsCount() - 1);
}

bool FormVoiceSingleOutput::deleteFocused()
{
    const int row = focusedRow();
    if (row < 0)
        return false;
    Model::startEditing();
    model->deleteVoiceTelemetry(row);
    model->finishEditing(true);
    buildMenu();
    const int last = rootFrame->getComponentsCount() - 1;
    // The focus keeps its number, now the following entry, or moves to the new last row. With four
    // rows, deleting row 1 leaves it on 1 and deleting row 3 moves it to 2; deleting the only row
    // sets none.
    if (last >= 0)
        rootFrame->setFocusBack(true, row < last ? row : last);
    return true;
}

bool FormVoiceSingleOutput::timerCallback()
{
    Model::startEditing();
    const bool full = model->voiceTelemetry.count() >= cMAX_VOICE_SINGLE_OUTPUTS;
    model->finishEditing(false);
    // Only the look changes: the add key still calls add(), which goes by the result of
    // addVoiceTelemetry().
    setButtonIcon(2, &Images::Add, full ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(3, &Images::Delete, focusedRow() < 0 ? BUTTON_ICON_ALT : BUTTON_ICON);
    return true;
}

bool FormVoiceSingleOutput::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_3:
        add();
        return true;
    case KEY_4:
        // Without a focused row this reports the key as not handled.
        return deleteFocused();
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormVoiceSingleOutput::printForm(DisplayAdapter*) {}

/*
 * Lists the model's telemetry items with their logging and unit choices, and lets the user rename,
 * delete or reset them. buildMenu turns the store into rows, and rowItems, loggingBoxes and
 * unitBoxes run parallel to the frame's rows. Rows keep an item's id and param instead of a
 * pointer, so each action looks the item up again between startEditing and finishEditing. A
 * changed box leads to writeBack for the whole list, while the timer reapplies deletions,
 * refreshes labels and rebuilds when the item count changes.
 */
#include "screens/devices/FormSensorSetup.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/Telemetry.h"
#include "model/telemetry/TelemetryLog.h"
#include "model/telemetry/TelemetryUnits.h"
#include "screens/devices/FormSensorTransmitter.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/TelemetryText.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <cstring>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_AUTO = 17;
constexpr int cMESSAGE_TITLE = 72;
constexpr int cMESSAGE_LOGGING = 260;
constexpr int cMESSAGE_SENSOR = 370;
constexpr int cMESSAGE_RESET = 375;
constexpr int cMESSAGE_RECEIVER = 471;
constexpr int cMESSAGE_TRANSMITTER = 572;
constexpr int cHELP_PAGE = 60;
constexpr int cNAME_LENGTH = 14;
constexpr short cHEADING_MARGIN = 10;
// Frame index of the transmitter row: buildMenu adds the heading as 0, the receiver as 1 and the
// transmitter as 2. Inserting a row above it means changing this number.
constexpr int cTRANSMITTER_ROW = 2;
constexpr unsigned char cDATE_TIME = 5;
constexpr unsigned char cGPS = 9;

// Unit texts that offer a choice of display unit, in the order of the screen's option arrays.
struct UnitFamily
{
    const char* unit;
    const char* const* list;
    int count;
};

const UnitFamily kFamilies[5] = {
    {"m/s", SpeedUnits, 5}, {"m", DistanceUnits, 5}, {"kPa", PressureUnits, 5},
    {"ml", VolumeUnits, 5}, {"mlM", FlowUnits, 4},
};

// Compares the whole unit text, not a prefix: "m/s" does not match "m", since the end of "m"
// differs from the slash. The order of the table therefore does not affect the match. The result
// also indexes unitOptions; -1 means the unit offers no choice.
int familyOf(const Telemetry& item)
{
    for (int f = 0; f < 5; ++f) {
        if (std::strncmp(item.unit, kFamilies[f].unit, sizeof item.unit) == 0)
            return f;
    }
    return -1;
}

// The index is set before the callback is attached, so filling in a box cannot run writeBack while
// the list is still being built.
Selectbox* noYesBox(bool yes, void* context)
{
    auto* box = new Selectbox(locale.noYesOptions, 2, FONT_NORMAL, true);
    box->setIndex(yes ? 1 : 0);
    box->setCallback(&FormSensorSetup::selectedIndexChanged, context);
    return box;
}

// A null box counts as no, so callers may pass a box that was not created.
bool isYes(const Selectbox* box)
{
    return box && box->selectedIndex() == 1;
}

// Removes an item when the store holds it; the store keeps its order.
bool removeItem(Model* model, uint32_t id, uint8_t param)
{
    int index = -1;
    if (!model->getTelemetryByIdPtr(id, param, &index))
        return false;
    model->telemetry.remove(index);
    return true;
}

} // namespace

FormSensorSetup::FormSensorSetup() : model(&config.model), receiverBox(nullptr), itemCount(0)
{
    // Each family has five places, but FlowUnits supplies four. The count check keeps index 4 from
    // reading past that list, and the Selectbox is later given the real count.
    for (int f = 0; f < 5; ++f) {
        for (int i = 0; i < 5; ++i) {
            unitTexts[f][i].assign(i < kFamilies[f].count ? kFamilies[f].list[i] : "");
            unitOptions[f][i] = &unitTexts[f][i];
        }
    }
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonText(0, locale.get(cMESSAGE_AUTO));
    setButtonText(2, &countText);
    setButtonIcon(3, &Images::Delete);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    rootFrame->setCallback(&FormSensorSetup::frameIndexChanged, this);
    buildMenu();
}

FormSensorSetup::~FormSensorSetup() = default;

Form* FormSensorSetup::instance(void*)
{
    return new FormSensorSetup();
}

// All rows, even headings and spacers, must be added through here. A row put straight into the
// frame would shift the parallel lists, and the wrong item would be edited or deleted.
void FormSensorSetup::addRow(FormComponent* row, const RowItem& item, Selectbox* logging, Selectbox* unit)
{
    rootFrame->addComponent(row);
    rowItems.append(item);
    loggingBoxes.append(logging);
    unitBoxes.append(unit);
}

void FormSensorSetup::sensorTitle(String& text, const Telemetry& item) const
{
    char label[sizeof item.label] = {};
    // Copies one byte less than the field into a zeroed buffer, so the text is terminated even if
    // the stored label fills its field.
    std::memcpy(label, item.label, sizeof label - 1);
    loadStringFromVelabox(text, label);
    if (config.getDebug()) {
        text.append(" [");
        appendID(text, item.id);
        text.append("]");
    }
}

// An item with param 0 stands for the sensor itself and gives a spacer plus a title row with the
// edit button. Other items give a row of number, label, unit and logging choice.
void FormSensorSetup::addItemRows(const Telemetry& item)
{
    const short inner = static_cast<short>(rootFrame->width - 2 * rootFrame->padding);
    RowItem entry;
    entry.kind = ROW_ITEM;
    entry.id = item.id;
    entry.param = item.param;
    String text;
    if (item.param == 0) {
        // The spacer takes up a frame index, so it gets a default RowItem and null boxes of its
        // own.
        addRow(new Spacer(-1, 8), RowItem(), nullptr, nullptr);
        sensorTitle(text, item);
        auto* row = new Row(2);
        row->addComponent(new Label(text, FONT_BOLD), 280);
        auto* edit = new Buttonbox(&Images::EditIcon);
        edit->setCallback(&FormSensorSetup::nameChanged, this);
        row->addComponent(edit, 20);
        addRow(row, entry, nullptr, nullptr);
        return;
    }
    auto* row = new Row(4);
    text.int2string(item.param);
    row->addComponent(new Label(text, true, 0, FONT_NORMAL), 35);
    char own[sizeof item.label] = {};
    std::memcpy(own, item.label, sizeof own - 1);
    loadStringFromVelabox(text, own);
    row->addComponent(new Label(text, FONT_NORMAL), 115);

    // The first two columns take 35 + 115 = 150; the rest is halved. With an inner width of 311
    // the unit gets 80 and logging the remaining 81, so no pixel is lost to rounding.
    const short unitWidth = static_cast<short>((inner - 150) / 2);
    Selectbox* unitBox = nullptr;
    const int family = familyOf(item);
    if (family >= 0) {
        unitBox = new Selectbox(unitOptions[family], kFamilies[family].count, FONT_NORMAL, true);
        // A stored unitIndex beyond the family's list, say 7 of 5, shows the first unit.
        unitBox->setIndex(item.unitIndex < kFamilies[family].count ? item.unitIndex : 0);
        unitBox->setCallback(&FormSensorSetup::selectedIndexChanged, this);
        row->addComponent(unitBox, unitWidth);
    } else {
        char unit[sizeof item.unit] = {};
        std::memcpy(unit, item.unit, sizeof unit - 1);
        // Matches any two-byte unit ending in C, whatever the first byte is, and shows degrees
        // Fahrenheit instead. The literal is split because "\xB0F" would be read as one long hex
        // escape.
        if (std::strlen(unit) == 2 && unit[1] == 'C' && config.getTemperatureUnit() == TEMPERATURE_FAHRENHEIT)
            text.assign("\xC2\xB0"
                        "F");
        else
            loadStringFromVelabox(text, unit);
        row->addComponent(new Label(text, true, 16, FONT_NORMAL), unitWidth);
    }
    Selectbox* logging = noYesBox((item.flags & Telemetry::FLAG_LOGGED) != 0, this);
    row->addComponent(logging, static_cast<short>(inner - 150 - unitWidth));
    addRow(row, entry, logging, unitBox);
}

// Throws away all rows and their parallel lists and builds them anew from the store. RowItem or
// box pointers taken before this call are invalid after it.
void FormSensorSetup::buildMenu()
{
    const int remembered = rootFrame->getFocusIndex();
    rootFrame->clearComponents();
    rowItems.clear();
    loggingBoxes.clear();
    unitBoxes.clear();
    // The old receiver box went with the cleared components, so the pointer is reset until the new
    // box exists.
    receiverBox = nullptr;
    const short inner = static_cast<short>(rootFrame->width - 2 * rootFrame->padding);

    Model::startEditing();
    auto* header = new Row(2);
    header->addComponent(new Label(*locale.get(cMESSAGE_SENSOR), FONT_BOLD), static_cast<short>(inner - 140));
    // The heading ends over the values below it, clear of the frame's edge.
    header->addComponent(new Label(*locale.get(cMESSAGE_LOGGING), true, cHEADING_MARGIN, FONT_BOLD), 140);
    addRow(header, RowItem(), nullptr, nullptr);

    auto* receiver = new Row(2);
    receiver->addComponent(new Label(*locale.get(cMESSAGE_RECEIVER), FONT_NORMAL), 240);
    receiverBox = noYesBox((model->statusFlags & Model::STATUS_LOG_RX) != 0, this);
    receiver->addComponent(receiverBox, -1);
    addRow(receiver, RowItem(), nullptr, nullptr);

    auto* transmitter = new Row(2);
    transmitter->addComponent(new Label(*locale.get(cMESSAGE_TRANSMITTER), FONT_NORMAL), 250);
    transmitter->addComponent(new Label(">>", FONT_NORMAL), -1);
    addRow(transmitter, RowItem(), nullptr, nullptr);

    Vector<Telemetry>& store = model->telemetry;
    // Rows follow the store's order, so the store is sorted before it is walked.
    if (!store.isSorted())
        store.sort();
    for (const Telemetry& item : store)
        addItemRows(item);
    // timerCallback compares this count with the store to decide whether the rows are out of date.
    itemCount = static_cast<int>(store.count());
    model->finishEditing(false);

    countText.clear();
    countText.append("(");
    countText.int2string(itemCount);
    countText.append(")");
    // The count switches to the alternate style once cMAX_TELEMETRY_ITEMS is reached.
    setButtonText(2, &countText, itemCount >= cMAX_TELEMETRY_ITEMS ? BUTTON_TEXT_ALT : BUTTON_TEXT);

    const int last = rootFrame->getComponentsCount() - 1;
    rootFrame->setFocusBack(true, remembered < 0 ? 0 : (remembered > last ? last : remembered));
    checkButtons();
}

// Returns null if nothing is focused or the index lies outside rowItems. The pointer leads into
// rowItems and lasts only until the next buildMenu.
const FormSensorSetup::RowItem* FormSensorSetup::focusedRow() const
{
    const int i = rootFrame->getFocusIndex();
    if (i < 0 || i >= static_cast<int>(rowItems.count()))
        return nullptr;
    return &rowItems[static_cast<unsigned>(i)];
}

void FormSensorSetup::checkButtons()
{
    const RowItem* row = focusedRow();
    const bool enabled = row && row->kind == ROW_ITEM && rootFrame->getFocusIndex() >= FIXED_ROWS;
    setButtonIcon(3, &Images::Delete, enabled ? BUTTON_ICON : BUTTON_ICON_ALT);
}

void FormSensorSetup::frameIndexChanged(void* context, FormComponent*)
{
    static_cast<FormSensorSetup*>(context)->checkButtons();
}

void FormSensorSetup::selectedIndexChanged(void* context, FormComponent*)
{
    static_cast<FormSensorSetup*>(context)->writeBack();
}

// Serves as the callback of the receiver, logging and unit boxes alike and does not ask which one
// changed; it copies the state of all of them into the model.
void FormSensorSetup::writeBack()
{
    Model::startEditing();
    if (isYes(receiverBox))
        model->statusFlags |= Model::STATUS_LOG_RX;
    else
        model->statusFlags &= static_cast<uint8_t>(~Model::STATUS_LOG_RX);
    for (unsigned int i = 0; i < rowItems.count(); ++i) {
        const RowItem& row = rowItems[i];
        Selectbox* logging = loggingBoxes[i];
        // Fixed rows, spacers and title rows have no logging box and are passed over.
        if (!logging || row.kind != ROW_ITEM)
            continue;
        // An item may have left the store since the rows were built; its row is then skipped.
        Telemetry* item = model->getTelemetryByIdPtr(row.id, row.param, nullptr);
        if (!item)
            continue;
        if (isYes(logging))
            item->flags |= Telemetry::FLAG_LOGGED;
        else
            item->flags &= static_cast<unsigned char>(~Telemetry::FLAG_LOGGED);
        const Selectbox* unit = unitBoxes[i];
        // A row without a unit box, or a box with no selection, stores 0.
        item->unitIndex = static_cast<unsigned char>(unit && unit->selectedIndex() > 0 ? unit->selectedIndex() : 0);
    }
    model->finishEditing(true);
}

void FormSensorSetup::nameChanged(void* context, FormComponent* sender)
{
    // Clears the button's pressed state so that it can be used again.
    static_cast<Buttonbox*>(sender)->selected = false;
    static_cast<FormSensorSetup*>(context)->rename();
}

// Edits the name in a local text while the dialog is open, outside any editing section, and looks
// the item up a second time before storing.
void FormSensorSetup::rename()
{
    const int rowIndex = rootFrame->getFocusIndex();
    const RowItem* row = focusedRow();
    if (!row || row->kind != ROW_ITEM)
        return;
    // Id and param are copied because the RowItem may be gone once the dialog has run.
    const uint32_t id = row->id;
    const uint8_t param = row->param;
    String text;
    Model::startEditing();
    const Telemetry* item = model->getTelemetryByIdPtr(id, param, nullptr);
    if (item) {
        char label[sizeof item->label] = {};
        std::memcpy(label, item->label, sizeof label - 1);
        loadStringFromVelabox(text, label);
    }
    model->finishEditing(false);
    // After finishEditing the pointer is only tested for null, no longer followed.
    if (!item)
        return;

    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    // The limit counts characters of the label: each mapped character takes one byte there but
    // two here, so an unchanged name always fits; storing cuts at 14 characters.
    const int mapped = text.length() - text.utfSize();
    // With 14 characters of which 2 are mapped, length() is 16 and utfSize() 14, so mapped is 2
    // and the limit 16.
    auto* dialog = new FormTextbox(&text, cNAME_LENGTH + mapped, true);
    if (manager->addForm(dialog, true) != 0) {
        delete dialog;
        return;
    }
    // A return value of 0 leaves the stored name as it was.
    if (manager->lastReturnValue == 0)
        return;

    Model::startEditing();
    // The store may have changed during the dialog, so the earlier item pointer must not be used
    // here.
    Telemetry* target = model->getTelemetryByIdPtr(id, param, nullptr);
    if (target && target->param == 0)
        storeStringToVelabox(target->label, cNAME_LENGTH + 1, text.c_str());
    String shown;
    if (target)
        sensorTitle(shown, *target);
    model->finishEditing(target != nullptr);
    if (!target)
        return;
    auto* nameRow = static_cast<Row*>(rootFrame->getComponent(rowIndex));
    // The rows may have been rebuilt meanwhile. The label is replaced only if the remembered row
    // still belongs to the same sensor id.
    if (nameRow && rowIndex < static_cast<int>(rowItems.count()) && rowItems[static_cast<unsigned>(rowIndex)].id == id)
        static_cast<Label*>(nameRow->getComponent(0))->setLabel(shown);
}

// Removes the focused item and notes it in deletedItems, which timerCallback uses to remove it
// again should it return to the store.
void FormSensorSetup::deleteFocused()
{
    const RowItem* row = focusedRow();
    if (!row || row->kind != ROW_ITEM || rootFrame->getFocusIndex() < FIXED_ROWS)
        return;
    const uint32_t id = row->id;
    const uint8_t param = row->param;
    bool known = false;
    for (const DeletedItem& d : deletedItems)
        known = known || (d.id == id && d.param == param);
    // An item is noted once, and at most MAX_DELETED are kept. With a full list the item is still
    // removed below, but not held back afterwards.
    if (!known && static_cast<int>(deletedItems.count()) < MAX_DELETED) {
        DeletedItem d;
        d.id = id;
        d.param = param;
        deletedItems.append(d);
    }

    Model::startEditing();
    removeItem(model, id, param);
    // A sensor's title goes with its last value: if no item with this id and a non-zero param
    // remains, the param 0 item is removed too.
    bool valuesLeft = false;
    for (const Telemetry& item : model->telemetry)
        valuesLeft = valuesLeft || (item.id == id && item.param != 0);
    if (!valuesLeft)
        removeItem(model, id, 0);
    model->finishEditing(true);
    buildMenu();
}

void FormSensorSetup::reset()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    manager->addForm(new FormYesNo(locale.get(cMESSAGE_RESET), nullptr, nullptr, 0, false, 0), true);
    // Only the return value 1 confirms; everything else leaves the store untouched.
    if (manager->lastReturnValue != 1)
        return;
    Model::startEditing();
    model->telemetry.clear();
    // Without this, the timer would go on removing items deleted earlier, and they could not come
    // back after the reset.
    deletedItems.clear();
    model->finishEditing(true);
    buildMenu();
}

bool FormSensorSetup::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        reset();
        return true;
    case KEY_4:
        deleteFocused();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    case KEY_ENTER:
        // Enter is handled here just for the transmitter row; elsewhere false reports it as
        // unhandled.
        if (rootFrame->getFocusIndex() != cTRANSMITTER_ROW)
            return false;
        if (FormManager* manager = FormManager::instance(nullptr)) {
            auto* screen = new FormSensorTransmitter(model);
            if (manager->addForm(screen, true) != 0)
                delete screen;
        }
        return true;
    default:
        return false;
    }
}

bool FormSensorSetup::timerCallback()
{
    Model::startEditing();
    // Runs before the labels and the count are read, so an item that has returned is gone again
    // before it can trigger a rebuild.
    for (const DeletedItem& d : deletedItems)
        removeItem(model, d.id, d.param);
    for (unsigned int i = 0; i < rowItems.count(); ++i) {
        const RowItem& row = rowItems[i];
        // Title rows must be skipped: their component 1 is the edit button, not a Label, so the
        // cast below would be wrong for them.
        if (row.kind != ROW_ITEM || row.param == 0)
            continue;
        const Telemetry* item = model->getTelemetryByIdPtr(row.id, row.param, nullptr);
        auto* rowWidget = static_cast<Row*>(rootFrame->getComponent(static_cast<int>(i)));
        if (!item || !rowWidget)
            continue;
        char label[sizeof item->label] = {};
        std::memcpy(label, item->label, sizeof label - 1);
        String text;
        loadStringFromVelabox(text, label);
        static_cast<Label*>(rowWidget->getComponent(1))->setLabel(text);
    }
    const int count = static_cast<int>(model->telemetry.count());
    // Editing ends before buildMenu, which opens its own section.
    model->finishEditing(true);
    if (count != itemCount) {
        buildMenu();
        return true;
    }
    checkButtons();
    return false;
}

void FormSensorSetup::composeLiveValue(String& text, const Telemetry& item)
{
    const int v = item.value;
    // Three fields are packed into one number, and decimals tells date from time. As a date,
    // 0x0F0618 gives 24 + 2000, 6 and 15, shown as 2024/06/15; as a time, 0x0D0507 gives 13:05:07.
    if (item.dataType == cDATE_TIME) {
        if (item.decimals != 0) {
            text.int2string(static_cast<signed char>(v & 0xFF) + 2000);
            text.append("/");
            appendTwoDigits(text, (v >> 8) & 0xFF);
            text.append("/");
            appendTwoDigits(text, (v >> 16) & 0x1F);
        } else {
            text.int2string((v >> 16) & 0x1F);
            text.append(":");
            appendTwoDigits(text, (v >> 8) & 0xFF);
            text.append(":");
            appendTwoDigits(text, v & 0xFF);
        }
        return;
    }
    if (item.dataType == cGPS) {
        // The current value is placed in startValue of a copy, so the caller's item stays
        // unchanged.
        Telemetry shown = item;
        shown.startValue = item.value;
        appendGpsCoordinate(text, shown);
        return;
    }
    if (!isTelemetryShown(item)) {
        text.append("-");
        return;
    }
    // ConvertTelemValues works in place, so it gets a copy; value, decimals and unit are then all
    // read from that copy and match each other.
    Telemetry shown = item;
    ConvertTelemValues(&shown);
    text.int2string(shown.value, shown.decimals);
    char unit[sizeof shown.unit] = {};
    std::memcpy(unit, shown.unit, sizeof unit - 1);
    appendStringFromVelabox(text, unit);
}

// Draws the live value of the focused item in a small box beside its row. Title and fixed rows get
// none.
void FormSensorSetup::printForm(DisplayAdapter* view)
{
    const int index = rootFrame->getFocusIndex();
    const RowItem* row = focusedRow();
    FormComponent* rowWidget = rootFrame->getComponent(index);
    if (!row || row->kind != ROW_ITEM || row->param == 0 || !rowWidget)
        return;
    Model::startEditing();
    const Telemetry* found = model->getTelemetryByIdPtr(row->id, row->param, nullptr);
    // Takes a copy so that the check after finishEditing does not reach into the store. A missing
    // item becomes a default Telemetry, and nothing is drawn if its id and param are both 0.
    const Telemetry copy = found ? *found : Telemetry();
    liveText.clear();
    composeLiveValue(liveText, copy);
    model->finishEditing(false);
    if (copy.id == 0 && copy.param == 0)
        return;

    // The view is the frame's scrolled area: a child of it is placed in list coordinates.
    const int boxHeight = Font::getFontHeight(FONT_NORMAL) + 2;
    const int top = rootFrame->getComponentsTop(index);
    // The scroll offset is taken off only for the decision. With top 210 and scroll 100 the row
    // shows at 110, above 89, so the box goes over it; with top 150 it shows at 50 and the box
    // goes below.
    const int y = top - rootFrame->scrollShown > 89 ? top - boxHeight : top + rowWidget->getHeight();
    DisplayAdapter box(view);
    box.setDimensions(215, static_cast<short>(y), 95, static_cast<unsigned short>(boxHeight));
    setColor(&box, CR_SECONDARY);
    box.filledRectangle(0, 0, 95, static_cast<unsigned>(boxHeight));
    setColor(&box, CR_TEXT);
    const int textWidth = Font::getFontWidth(FONT_NORMAL, liveText.c_str(), -1);
    // Aligns the text to end at 85, leaving 10 of the 95 free: a text 40 wide starts at 45.
    box.string(85 - textWidth, 1, liveText, FONT_NORMAL);
}

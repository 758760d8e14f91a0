/*
 * Lists the decoder's parameters one row each, so the frame's rows, valueLabels, choiceButtons and
 * the decoder's parameters share one index. A parameter whose entry is 0 becomes a servo row, the
 * others value rows with a choice button. Enter on a servo row asks the decoder for that servo;
 * the timer rebuilds the list when the parameter count changes and otherwise refreshes the texts.
 * A choice button writes its value into the slot and closes the form, and the destructor puts the
 * decoder back to OXN_NORMAL.
 */
#include "screens/devices/FormOXNTelemetry.h"

#include "devices/OXNTelemetry.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Image.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"

#include <cstring>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_LOGGING = 260;
constexpr int cMESSAGE_LOADING = 337;
constexpr int cMESSAGE_SENSOR = 370;
constexpr int cMESSAGE_TITLE = 693;

// int2string appends to what the text holds, so a reused String must be cleared first.
void valueText(String& text, const OXNParam& entry)
{
    text.clear();
    text.int2string(entry.getValue(), entry.decimals);
}

// Gives a chosen slot the decoder's description and value; true when something changed.
bool refreshSlot(OXNParam& slot, const OXNParam& entry)
{
    // Works on a copy so that the slot is written just when a byte differs. Fields not assigned
    // below keep the slot's own values.
    OXNParam updated = slot;
    updated.protocol = entry.protocol;
    updated.entry = entry.entry;
    // Bits under cSIZE_MASK come from the decoder, the rest stay as the slot had them; assigning
    // entry.size whole would lose those.
    updated.size = static_cast<uint8_t>((slot.size & ~OXNParam::cSIZE_MASK) | (entry.size & OXNParam::cSIZE_MASK));
    updated.decimals = entry.decimals;
    std::memcpy(updated.label, entry.label, sizeof updated.label);
    std::memcpy(updated.unit, entry.unit, sizeof updated.unit);
    updated.value = entry.value;
    if (std::memcmp(&updated, &slot, sizeof slot) == 0)
        return false;
    slot = updated;
    return true;
}

} // namespace

// A null model falls back to config.model. The frame must be set before buildMenu, which works on
// rootFrame from its first line.
FormOXNTelemetry::FormOXNTelemetry(Model* m, unsigned char s)
    : model(m ? m : &config.model), slot(s), rowCount(0), decoder(&oxntelemetrydb), servoShown(false),
      softKey3Text(8)
{
    setButtonIcon(0, &Images::Refresh);
    setButtonText(2, &softKey3Text);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setTitle(locale.get(cMESSAGE_TITLE));
    auto* header = new Row(2);
    header->addComponent(new Label(*locale.get(cMESSAGE_SENSOR), FONT_BOLD), 150);
    header->addComponent(new Label(*locale.get(cMESSAGE_LOGGING), true, 10, FONT_BOLD), 150);
    header->disableFocus(true);
    setFirstRow(header);
    setComponent(new Frame(320, 185, 5, true, true));
    decoder->setDiscoveryState(OXN_LIST);
    buildMenu();
}

FormOXNTelemetry::~FormOXNTelemetry()
{
    decoder->setDiscoveryState(OXN_NORMAL);
}

void FormOXNTelemetry::addServoRow(const OXNParam& entry)
{
    String text;
    appendOXNDeviceName(text, entry.deviceId, "", " ... ");
    text.append(": ");
    text.int2string(entry.pin);
    auto* row = new Row(2);
    row->addComponent(new Label(text, FONT_BOLD), 150);
    text.assign(entry.label);
    // The arrows appear just while Enter can still open a servo; buttonClicked declines Enter once
    // servoShown is set.
    if (!servoShown)
        text.append("  >>");
    row->addComponent(new Label(text, true, 10, FONT_BOLD), 150);
    rootFrame->addComponent(row);
    // The null entries hold this row's place in both lists. Without them the rows after it would
    // be matched with the wrong parameter.
    valueLabels.append(nullptr);
    choiceButtons.append(nullptr);
}

void FormOXNTelemetry::addValueRow(const OXNParam& entry)
{
    String text;
    auto* row = new BigRow(5);
    text.int2string(entry.entry);
    text.append(")");
    row->addComponent(new Label(text, FONT_BOLD), 30);
    row->addComponent(new Label(entry.label, FONT_NORMAL), 140);
    valueText(text, entry);
    auto* value = new Label(text, true, 4, FONT_NORMAL);
    row->addComponent(value, 60);
    row->addComponent(new Label(entry.unit, FONT_NORMAL), 30);
    // The lookup is not given this form's slot, so a value already stored in another slot shows
    // the confirm icon too.
    OXNParam* chosen = model->findOXNTelemetryParam(entry);
    auto* button = new Buttonbox(chosen ? &Images::ConfirmSmall : &Images::RejectSmall);
    button->setCallback(&FormOXNTelemetry::selectedIndexChanged, this);
    row->addComponent(button, 50);
    rootFrame->addComponent(row);
    valueLabels.append(value);
    choiceButtons.append(button);
}

// Besides building rows, this refreshes model slots whose parameter is listed, and passes
// finishEditing true if at least one of them changed.
void FormOXNTelemetry::buildMenu()
{
    const int remembered = rootFrame->getFocusIndex();
    rootFrame->clearComponents();
    valueLabels.clear();
    choiceButtons.clear();
    rowCount = decoder->getParamCount();
    bool refreshed = false;
    Model::startEditing();
    for (unsigned i = 0; i < rowCount; ++i) {
        const OXNParam& entry = *decoder->getParam(i);
        if (entry.entry == 0) {
            addServoRow(entry);
            continue;
        }
        addValueRow(entry);
        // refreshSlot stands left of the || so that it runs for every chosen slot, even after an
        // earlier one has changed.
        if (OXNParam* chosen = model->findOXNTelemetryParam(entry))
            refreshed = refreshSlot(*chosen, entry) || refreshed;
    }
    model->finishEditing(refreshed);
    // Clamps the old focus to the new list: with row 6 remembered and 4 rows built, last is 3 and
    // row 3 gets the focus. An empty list is left without a focus call.
    const int last = rootFrame->getComponentsCount() - 1;
    if (last >= 0)
        rootFrame->setFocusBack(true, remembered < 0 ? 0 : (remembered > last ? last : remembered));
    checkButtons();
}

void FormOXNTelemetry::checkButtons()
{
    softKey3Text.clear();
    setButtonText(2, &softKey3Text);
}

void FormOXNTelemetry::printForm(DisplayAdapter* view)
{
    if (rowCount != 0 || rootFrame->getComponentsCount() != 0)
        return;
    const Image& wait = Images::WaitSmall;
    view->bitmap(wait, (view->getWidth() - wait.width) / 2, 80, FONT_NORMAL);
    String& loading = *locale.get(cMESSAGE_LOADING);
    const int textWidth = Font::getFontWidth(FONT_NORMAL, loading.c_str(), -1);
    view->string((view->getWidth() - textWidth) / 2, 10, loading, FONT_NORMAL);
}

bool FormOXNTelemetry::timerCallback()
{
    if (decoder->getParamCount() != rowCount) {
        buildMenu();
        return true;
    }
    String text;
    // Servo rows have a null label and are skipped; the parameter is checked too before its value
    // is read.
    for (unsigned i = 0; i < valueLabels.count(); ++i) {
        Label* label = valueLabels[i];
        const OXNParam* entry = decoder->getParam(i);
        if (!label || !entry)
            continue;
        valueText(text, *entry);
        label->setLabel(text);
    }
    checkButtons();
    return true;
}

void FormOXNTelemetry::learnFocusedServo()
{
    const int focused = rootFrame->getFocusIndex();
    const OXNParam* entry = focused >= 0 ? decoder->getParam(static_cast<unsigned>(focused)) : nullptr;
    // Only servo rows, with entry 0, can be opened; an empty list or a value row ends here.
    if (!entry || entry->entry != 0)
        return;
    decoder->discoverDevice(entry->deviceId, entry->pin);
    servoShown = true;
    buildMenu();
}

bool FormOXNTelemetry::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_ENTER:
        if (servoShown)
            return false;
        learnFocusedServo();
        return true;
    case KEY_1:
        decoder->reset();
        buildMenu();
        return true;
    case KEY_5:
    case KEY_ESC:
        // Leaves one level at a time: from a servo's values back to the servo list, and from there
        // out of the form.
        if (servoShown) {
            servoShown = false;
            decoder->setDiscoveryState(OXN_LIST);
            buildMenu();
        } else {
            removeForm();
        }
        return true;
    default:
        return false;
    }
}

void FormOXNTelemetry::selectedIndexChanged(void* context, FormComponent* sender)
{
    static_cast<FormOXNTelemetry*>(context)->choose(static_cast<Buttonbox*>(sender));
}

void FormOXNTelemetry::choose(Buttonbox* button)
{
    int row = -1;
    for (unsigned i = 0; i < choiceButtons.count(); ++i) {
        if (choiceButtons[i] == button)
            row = static_cast<int>(i);
    }
    const OXNParam* entry = row >= 0 ? decoder->getParam(static_cast<unsigned>(row)) : nullptr;
    Model::startEditing();
    button->selected = false;
    // Stores only if the button belongs to a listed row, the model does not hold the parameter yet
    // and the model accepts it. Otherwise the form stays open.
    const bool stored = entry && !model->findOXNTelemetryParam(*entry) && model->setOXNTelemetryParam(slot, *entry);
    model->finishEditing(stored);
    if (stored)
        removeForm();
}

/*
 * Edits three settings of the active model together: two switches and the entry that the clock
 * panel shows. The constructor fills two parallel lists, names and items, builds the widgets over
 * them and then loads the model's values. From then on a change in a widget runs one callback,
 * which writes all three settings back inside a startEditing/finishEditing pair. The suppress flag
 * keeps loading from being taken for a change by the user.
 */
#include "screens/system/FormMainScreenSettings.h"

#include "base/String.h"
#include "model/Model.h"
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
constexpr int cMESSAGE_TITLE = 526;
constexpr int cMESSAGE_PREVIOUS_PAGE = 527;
constexpr int cMESSAGE_NEXT_PAGE = 528;
constexpr int cMESSAGE_CLOCK_PANEL = 582;
constexpr int cMESSAGE_DEFAULT = 583;
constexpr int cMESSAGE_VOLTAGE_RX = 258;
constexpr int cMESSAGE_ANTENNA = 377;
constexpr int cMESSAGE_MODEL_TIME = 446;
constexpr int cMESSAGE_MEMORY = 387;
constexpr int cHELP_PAGE = 45;
constexpr unsigned char cSENSOR_ITEMS = LIST_SENSORS | LIST_SERVO_TELEMETRY | LIST_LUA | LIST_DISPLAY_UNITS;

// The box gets the model's switch in setValues, under the editing lock.
Inputbox* addSwitchRow(Frame* frame, int message, FormMainScreenSettings* form)
{
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(message), FONT_NORMAL), 250);
    SwitchItem none;
    auto* box = new Inputbox(&none, FONT_NORMAL);
    box->setCallback(FormMainScreenSettings::selectedIndexChanged, form);
    row->addComponent(box);
    frame->addComponent(row);
    return box;
}

} // namespace

FormMainScreenSettings::FormMainScreenSettings()
    : model(&config.model), suppress(false), previousPage(nullptr), nextPage(nullptr), itemBox(nullptr)
{
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_TITLE));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    // The lists are filled before buildMenu, which hands them to the chooser. The entry added
    // first gets index 0, which setValues falls back on.
    appendItem(cMESSAGE_DEFAULT, DISPLAYED_EMPTY, 0);
    appendItem(cMESSAGE_VOLTAGE_RX, DISPLAYED_BUILT_IN, 4);
    appendItem(cMESSAGE_ANTENNA, DISPLAYED_BUILT_IN, 2);
    appendItem(cMESSAGE_MODEL_TIME, DISPLAYED_BUILT_IN, 10);
    if (config.getDebug())
        appendItem(cMESSAGE_MEMORY, DISPLAYED_BUILT_IN, 6);
    appendTelemetry(model, names, items, cSENSOR_ITEMS);

    // Widgets first, values second: setValues writes through the pointers that buildMenu sets.
    buildMenu();
    setValues();
}

FormMainScreenSettings::~FormMainScreenSettings()
{
    // The item chooser borrows the lists: it goes first.
    delete rootFrame;
    rootFrame = nullptr;
    for (String* name : names)
        delete name;
}

Form* FormMainScreenSettings::instance(void*)
{
    return new FormMainScreenSettings();
}

void FormMainScreenSettings::appendItem(int message, DisplayedType kind, unsigned char param)
{
    String* name = new (std::nothrow) String(locale.get(message)->c_str());
    // The two lists stay aligned: a name that could not be stored shows as "...".
    if (!name || names.append(name) != 0) {
        // Covers both failures: the delete does nothing if the allocation failed, and frees the
        // text if only the append did.
        delete name;
        names.append(nullptr);
    }
    items.append(TimerTelemList(kind, 0, param));
}

void FormMainScreenSettings::buildMenu()
{
    previousPage = addSwitchRow(rootFrame, cMESSAGE_PREVIOUS_PAGE, this);
    nextPage = addSwitchRow(rootFrame, cMESSAGE_NEXT_PAGE, this);
    rootFrame->addComponent(new Spacer(static_cast<short>(width), 8));
    rootFrame->addComponent(new Label(*locale.get(cMESSAGE_CLOCK_PANEL), FONT_BOLD));
    auto* row = new Row(1);
    itemBox = new TelemetrySelectBox(items, names, FONT_NORMAL, false);
    itemBox->setCallback(selectedIndexChanged, this);
    row->addComponent(itemBox);
    rootFrame->addComponent(row);
}

void FormMainScreenSettings::setValues()
{
    // Setting the chooser's index may call selectedIndexChanged, which would write half-loaded
    // widgets back to the model.
    suppress = true;
    Model::startEditing();
    previousPage->item = model->menuLeftSwitch;
    nextPage->item = model->menuRightSwitch;
    // Entry 0 stands unless another one matches id, parameter and type together. The loop runs to
    // the end, so of several equal entries the last is shown.
    itemBox->setIndex(0);
    for (unsigned int i = 0; i < items.count(); ++i) {
        const TimerTelemList& item = items[i];
        if (static_cast<uint32_t>(item.itemId) == model->clockId && item.param == model->clockParam &&
            item.getType() == model->clockType)
            itemBox->setIndex(static_cast<int>(i));
    }
    model->finishEditing(false);
    suppress = false;
}

void FormMainScreenSettings::selectedIndexChanged(void* form, FormComponent*)
{
    auto* self = static_cast<FormMainScreenSettings*>(form);
    if (self->suppress)
        return;
    Model* model = self->model;
    Model::startEditing();
    model->menuLeftSwitch = self->previousPage->item;
    model->menuRightSwitch = self->nextPage->item;
    // With no valid selection the clock settings keep their stored values, while the switches are
    // still written.
    const int index = self->itemBox->selectedIndex();
    if (index >= 0 && index < static_cast<int>(self->items.count())) {
        const TimerTelemList& item = self->items[static_cast<unsigned int>(index)];
        model->clockId = static_cast<uint32_t>(item.itemId);
        model->clockParam = item.param;
        model->clockType = item.getType();
    }
    // finishEditing gets true here after a change to the model, but false in setValues, which only
    // reads it.
    model->finishEditing(true);
}

bool FormMainScreenSettings::buttonClicked(ButtonCode key, int)
{
    // Nothing is saved on closing, since the callback wrote each change as it happened.
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    removeForm();
    return true;
}

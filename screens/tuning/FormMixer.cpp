/*
 * Lists the model's function mixes, one per row, and lets the user add, copy, delete and edit
 * them. Source and target of a mix belong to the model, its intensity to a flight mode, and
 * FLAG_GLOBAL tells the scope how far a change of intensity reaches. buildMenu() creates the rows
 * and setValues() fills them; when the number of mixes changes the rows are rebuilt, otherwise
 * refilling is enough. The scope's loading flag separates this filling from user input. The row
 * number is the index of the mix in both the model and the flight mode.
 */
#include "screens/tuning/FormMixer.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/tuning/FormMixerAdd.h"
#include "screens/tuning/FormMixerSetting.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <new>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_EDIT = 12;
constexpr int cMESSAGE_COPY = 13;
constexpr int cMESSAGE_NONE = 25;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_TITLE = 68;
constexpr int cMESSAGE_FROM = 147;
constexpr int cMESSAGE_TO = 148;
constexpr int cMESSAGE_VALUE = 149;
constexpr int cMESSAGE_REALLY_DELETE = 351;
constexpr int cMESSAGE_BUTTERFLY = 441;
constexpr int cHELP_PAGE = 30;

} // namespace

// Finds the position of a code among the first count entries, or returns -1. With ten entries of
// which the last is source-only, a target search passes 9 and doesn't find that entry, while a
// source search passes 10 and gets position 9.
int choicePosition(const Vector<short>& codes, int count, short code)
{
    for (int i = 0; i < count && i < static_cast<int>(codes.count()); ++i) {
        if (codes[static_cast<unsigned>(i)] == code)
            return i;
    }
    return -1;
}

FormMixer::FormMixer() : model(&config.model), scope(this, &config.model), sourceOnlyCount(0)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(1, &Images::Add);
    setButtonIcon(2, &Images::Delete);
    setButtonText(4, locale.get(cMESSAGE_OK));

    Model::startEditing();
    // names and codes grow in pairs, so a position in a box is also the position of its code.
    // Entry 0 means no function and has code 0; function i sits at i + 1.
    names.append(locale.get(cMESSAGE_NONE));
    codes.append(0);
    const int count = static_cast<int>(model->functions.count());
    for (int i = 0; i < count; ++i) {
        ModelFunction* function = model->getFunction(i);
        // Takes the address of the label inside the model, so the function has to stay where it is
        // while the form is open.
        names.append(&function->label);
        codes.append(function->code);
    }
    // Goes last, so that the target boxes can leave it out by taking sourceOnlyCount entries
    // fewer.
    if (model->modelType == MODEL_AERO && model->wingType != 0) {
        names.append(locale.get(cMESSAGE_BUTTERFLY));
        codes.append(FUNC_BUTTERFLY);
        sourceOnlyCount = 1;
    }
    model->finishEditing(false);

    auto* heading = new BigRow(4);
    heading->addComponent(new Label(*locale.get(cMESSAGE_FROM), true, 0, FONT_BOLD), 95);
    heading->addComponent(new Label(*locale.get(cMESSAGE_TO), true, 0, FONT_BOLD), 110);
    heading->addComponent(new Spacer(15, 18), 15);
    heading->addComponent(new Label(*locale.get(cMESSAGE_VALUE), FONT_BOLD), 60);
    setFirstRow(heading);

    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    frame->setCallback(indexChanged, this);
    setComponent(frame);
    buildMenu();
    checkButtons();
}

FormMixer::~FormMixer() = default;

Form* FormMixer::instance(void*)
{
    return new (std::nothrow) FormMixer();
}

void FormMixer::buildMenu()
{
    // The focus is read before the rows are cleared and put back at the end, on the last row if
    // fewer are left.
    const int remembered = rootFrame->getFocusIndex();
    rootFrame->clearComponents();
    sources.clear();
    targets.clear();
    values.clear();
    scopeIcons.clear();
    Model::startEditing();
    FlightMode* mode = scope.shownMode();
    const int count = mode ? static_cast<int>(mode->mixValues.count()) : 0;
    model->finishEditing(false);
    const int all = static_cast<int>(names.count());
    for (int i = 0; i < count; ++i) {
        auto* row = new BigRow(4);
        auto* source = new Selectbox(names.begin(), all, FONT_NORMAL, false);
        auto* target = new Selectbox(names.begin(), all - sourceOnlyCount, FONT_NORMAL, false);
        auto* value = new Intbox(-100, 100, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
        value->hideIcon = 1;
        auto* icon = new Buttonbox(&Images::Global);
        source->setCallback(valueChanged, this);
        target->setCallback(valueChanged, this);
        value->setCallback(valueChanged, this);
        icon->setCallback(globalLocalChanged, this);
        row->addComponent(source, 110);
        row->addComponent(target, 110);
        row->addComponent(value, 46);
        row->addComponent(icon, 50);
        sources.append(source);
        targets.append(target);
        values.append(value);
        scopeIcons.append(icon);
        rootFrame->addComponent(row);
    }
    setValues();
    if (remembered >= 0 && count > 0)
        rootFrame->setFocus(true, remembered < count ? remembered : count - 1);
}

// Overrides the focus that buildMenu() restores. A row beyond the end becomes the last one: after
// deleting row 3 of rows 0 to 3, row 2 gets the focus.
void FormMixer::rebuildFocusing(int row)
{
    buildMenu();
    const int count = rootFrame->getComponentsCount();
    if (count > 0)
        rootFrame->setFocus(true, row < count ? row : count - 1);
    checkButtons();
}

void FormMixer::setValues()
{
    // Should filling a box call valueChanged(), that method returns at once while loading is set.
    // The former state is put back instead of false, so a caller that is itself loading stays so.
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    FlightMode* mode = scope.shownMode();
    const int all = static_cast<int>(codes.count());
    for (unsigned i = 0; i < values.count(); ++i) {
        const int index = static_cast<int>(i);
        FunctionMixDest* connection = index < static_cast<int>(model->mixes.count()) ? model->getMixConnection(index) : nullptr;
        if (connection) {
            const int source = choicePosition(codes, all, connection->source);
            const int target = choicePosition(codes, all - sourceOnlyCount, connection->destination);
            if (source >= 0)
                sources[i]->setIndex(source);
            if (target >= 0)
                targets[i]->setIndex(target);
        }
        if (FunctionMix* mix = mode ? mixValuesAt(*mode, index) : nullptr)
            values[i]->setValue(mix->intensity, true);
        FlightModeScope::show(scopeIcons[i], connection && (connection->flags & FunctionMixDest::FLAG_GLOBAL));
    }
    model->finishEditing(false);
    scope.loading = was;
}

// Tests two limits: the model's list of mixes against cMAX_MIXES, and the value list of the active
// flight mode against its own limit, where a limit() of 0 is replaced by cMAX_MIXES. With a limit
// of 8 and 8 values the answer is true, however few mixes the model has.
bool FormMixer::isFull()
{
    Model::startEditing();
    FlightMode* active = model->getFlightMode(model->actualFlightMode);
    bool full = model->mixes.count() >= cMAX_MIXES;
    if (active) {
        const unsigned limit = active->mixValues.limit() != 0 ? active->mixValues.limit() : cMAX_MIXES;
        full = full || active->mixValues.count() >= limit;
    }
    model->finishEditing(false);
    return full;
}

int FormMixer::focusedRow()
{
    const int line = rootFrame->getFocusIndex();
    return line >= 0 && line < static_cast<int>(values.count()) ? line : -1;
}

// Copying needs both a focused row and room for one more mix, adding needs just room, and deleting
// and editing need just a row.
void FormMixer::checkButtons()
{
    const bool focused = focusedRow() >= 0;
    const bool full = isFull();
    setButtonText(0, locale.get(cMESSAGE_COPY), focused && !full ? BUTTON_TEXT : BUTTON_TEXT_ALT);
    setButtonIcon(1, &Images::Add, full ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(2, &Images::Delete, focused ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonText(3, locale.get(cMESSAGE_EDIT), focused ? BUTTON_TEXT : BUTTON_TEXT_ALT);
}

bool FormMixer::timerCallback()
{
    return scope.followAndReload([this] { setValues(); });
}

void FormMixer::openAdd()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager || isFull())
        return;
    manager->addForm(new FormMixerAdd(names, codes, sourceOnlyCount), true);
    // Kept in a local because openSettings() shows another form through the same manager before
    // the value is tested again. Result 2 opens the settings of the last mix and then rebuilds, 1
    // only rebuilds, and other results leave the rows alone.
    const int64_t result = manager->lastReturnValue;
    if (result == 2)
        openSettings(static_cast<int>(model->mixes.count()) - 1);
    if (result == 1 || result == 2)
        rebuildFocusing(static_cast<int>(model->mixes.count()) - 1);
}

void FormMixer::openSettings(int index)
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(new FormMixerSetting(model, index), true);
}

bool FormMixer::buttonClicked(ButtonCode key, int)
{
    const int row = focusedRow();
    switch (key) {
    case KEY_1: {
        if (row < 0)
            return true;
        Model::startEditing();
        const int copied = model->copyMix(row);
        model->finishEditing(true);
        // Only a result of 0 rebuilds the rows and moves the focus to the last mix; otherwise the
        // list stays as it was.
        if (copied == 0)
            rebuildFocusing(static_cast<int>(model->mixes.count()) - 1);
        checkButtons();
        return true;
    }
    case KEY_2:
        openAdd();
        checkButtons();
        return true;
    case KEY_3:
        if (row < 0)
            return true;
        // The edit starts after the answer, so it isn't held open while the question is shown.
        if (askYesNo(locale.get(cMESSAGE_REALLY_DELETE), nullptr) == 1) {
            Model::startEditing();
            if (row < static_cast<int>(model->mixes.count()))
                model->deleteMix(row);
            model->finishEditing(true);
            rebuildFocusing(row);
        }
        checkButtons();
        return true;
    case KEY_4:
        if (row < 0)
            return true;
        openSettings(row);
        // The settings form may have changed what the rows show, so the scope and the boxes are
        // brought up to date without rebuilding the rows.
        scope.follow();
        setValues();
        checkButtons();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormMixer::indexChanged(void* context, FormComponent*)
{
    static_cast<FormMixer*>(context)->checkButtons();
}

void FormMixer::valueChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormMixer*>(context);
    if (self->scope.loading)
        return;
    int row = -1;
    for (unsigned i = 0; i < self->values.count(); ++i) {
        if (sender == self->sources[i] || sender == self->targets[i] || sender == self->values[i])
            row = static_cast<int>(i);
    }
    Model* model = self->model;
    if (row < 0 || row >= static_cast<int>(model->mixes.count()))
        return;
    const unsigned r = static_cast<unsigned>(row);
    Model::startEditing();
    FunctionMixDest& connection = model->mixes[r];
    // Only what the sender holds is written: a box may show "..." for a code it does not list.
    if (sender == self->sources[r]) {
        const int position = self->sources[r]->selectedIndex();
        if (position >= 0 && position < static_cast<int>(self->codes.count()))
            connection.source = self->codes[static_cast<unsigned>(position)];
    } else if (sender == self->targets[r]) {
        const int position = self->targets[r]->selectedIndex();
        if (position >= 0 && position < static_cast<int>(self->codes.count()) - self->sourceOnlyCount)
            connection.destination = self->codes[static_cast<unsigned>(position)];
    } else {
        // The box spans -100 to 100, which fits a signed char. The change is passed as a function
        // because the scope picks the flight mode it is applied to.
        const auto intensity = static_cast<signed char>(self->values[r]->selectedValue());
        self->scope.write((connection.flags & FunctionMixDest::FLAG_GLOBAL) != 0, [row, intensity](FlightMode& mode) {
            if (FunctionMix* mix = mixValuesAt(mode, row))
                mix->intensity = intensity;
        });
    }
    model->finishEditing(true);
}

// A button without a matching connection only hands its press to takePress(). Otherwise toggle()
// gets the flag byte of the connection and a function that copies the values of this row from one
// flight mode to another, leaving the other rows out.
void FormMixer::globalLocalChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormMixer*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    int row = -1;
    for (unsigned i = 0; i < self->scopeIcons.count(); ++i) {
        if (self->scopeIcons[i] == button)
            row = static_cast<int>(i);
    }
    if (row < 0 || row >= static_cast<int>(self->model->mixes.count())) {
        FlightModeScope::takePress(button);
        return;
    }
    self->scope.toggle(button, &self->model->mixes[static_cast<unsigned>(row)].flags, FunctionMixDest::FLAG_GLOBAL,
                       [row](FlightMode& from, FlightMode& to) { copyMixValues(from, to, row); });
}

/*
 * Shows up to three gyro functions of the model, one block each, with gain, tuning control and
 * amount for the position that gyro's control is in. timerCallback samples the controls and calls
 * setValues to reload when a position changes or the scope reports a change; selectedIndexChanged
 * stores the boxes, and globalLocalChanged switches one gyro between global and local. In a spec,
 * curveY 0 to 2 hold the gains and 3 to 5 the amounts, while a mode's gyroSwitches has three
 * entries per gyro. The updating flag keeps a reload from being stored as an edit.
 */
#include "screens/tuning/FormGyro2.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

#include <cstdio>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_GYRO_SETTINGS = 339;
constexpr int cMESSAGE_POSITION = 343;
constexpr int cMESSAGE_TUNING = 469;
constexpr int cHELP_PAGE = 32;
constexpr uint8_t cUNKNOWN = 255;
constexpr uint8_t cGLOBAL_GYRO3 = 0x01;

} // namespace

// The place in this list is the gyro number g used throughout. It also selects the three
// gyroSwitches entries and the flag in globalFlags, so changing the order would attach stored
// settings to a different gyro.
const short FormGyro2::cFUNCTION_CODES[cGYROS] = {FUNC_GYRO, FUNC_GYRO2, FUNC_GYRO3};

int FormGyro2::positionOf(int value)
{
    // The limits themselves belong to the middle: -1501 gives 0, -1500 and 1500 give 1, and 1501
    // gives 2. The governor screen uses the same split.
    return value < -1500 ? 0 : (value > 1500 ? 2 : 1);
}

FormGyro2::FormGyro2() : model(&config.model), scope(this, &config.model), updating(false)
{
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_GYRO_SETTINGS));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    Model::startEditing();
    for (int g = 0; g < cGYROS; ++g) {
        Gyro& gyro = gyros[g];
        // Defaults are set before the lookup, so a gyro the model lacks is left with null pointers
        // and shown false, which the loops below test before using it.
        gyro.index = -1;
        gyro.position = cUNKNOWN;
        gyro.control = nullptr;
        gyro.positionLabel = nullptr;
        gyro.view = nullptr;
        gyro.gain = nullptr;
        gyro.tuning = nullptr;
        gyro.amount = nullptr;
        gyro.scope = nullptr;
        ModelFunction* function = model->getFunctionById(cFUNCTION_CODES[g], &gyro.index);
        gyro.shown = function != nullptr;
        if (!function)
            continue;
        // This points into the model's function and is read again on each tick, so the function
        // must stay in place while the form is open. The heading, in contrast, is built up as text
        // of its own.
        gyro.control = &function->input;
        gyro.heading.assign("[");
        gyro.heading.append(function->label);
        gyro.heading.append("]");
    }
    model->finishEditing(false);
    buildMenu();
    timerCallback();
}

Form* FormGyro2::instance(void*)
{
    return new FormGyro2();
}

void FormGyro2::buildMenu()
{
    bool first = true;
    for (Gyro& gyro : gyros) {
        // Missing gyros take no room and the later blocks move up. printForm has to count blocks
        // in the same way for its numbers to land on the right rows.
        if (!gyro.shown)
            continue;
        if (!first)
            rootFrame->addComponent(new Spacer(-1, 2));
        first = false;

        auto* heading = new BigRow(4);
        heading->disableFocus(true);
        gyro.positionLabel = new Label("", FONT_NORMAL);
        heading->addComponent(gyro.positionLabel, 90);
        gyro.view = new InputViewbox(4000, 0);
        heading->addComponent(gyro.view, 25);
        heading->addComponent(new Label(*locale.get(cMESSAGE_TUNING), false, 24, FONT_NORMAL), 80);
        heading->addComponent(new Label(gyro.heading, true, 0, FONT_BOLD), 120);
        rootFrame->addComponent(heading);

        auto* values = new BigRow(5);
        // Gain and amount run from -100 to 100, which fits the signed char they are stored in, so
        // they need no conversion.
        gyro.gain = new Intbox(-100, 100, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
        gyro.gain->setCallback(selectedIndexChanged, this);
        values->addComponent(gyro.gain, 75);
        values->addComponent(new Spacer(55, 0), 55);
        gyro.tuning = new Inputbox(nullptr, FONT_NORMAL);
        gyro.tuning->setCallback(selectedIndexChanged, this);
        values->addComponent(gyro.tuning, 62);
        gyro.amount = new Intbox(-100, 100, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
        gyro.amount->setCallback(selectedIndexChanged, this);
        values->addComponent(gyro.amount, 75);
        gyro.scope = new Buttonbox(&Images::Global);
        gyro.scope->setCallback(globalLocalChanged, this);
        values->addComponent(gyro.scope, 50);
        rootFrame->addComponent(values);
    }
}

// Finds the byte and the bit that make gyro g global: the first two gyros have theirs in
// heliFlags, the third in the model's separate globalFlags. Returning the address lets toggle
// change the byte in place.
uint8_t* FormGyro2::globalFlags(int gyro, uint8_t* bit)
{
    switch (gyro) {
    case 0:
        *bit = Model::HELI_GLOBAL_GYRO;
        return &model->heliFlags;
    case 1:
        *bit = Model::HELI_GLOBAL_GYRO2;
        return &model->heliFlags;
    default:
        *bit = cGLOBAL_GYRO3;
        return &model->globalFlags;
    }
}

bool FormGyro2::timerCallback()
{
    bool changed = false;
    for (Gyro& gyro : gyros) {
        if (!gyro.shown)
            continue;
        Model::startEditing();
        const short value = gyro.control->getValue();
        model->finishEditing(false);
        const uint8_t position = static_cast<uint8_t>(positionOf(value));
        if (gyro.view)
            gyro.view->setValue(value);
        // Positions are updated for the shown gyros first, and one reload after the loop serves
        // them together.
        if (position != gyro.position) {
            gyro.position = position;
            changed = true;
        }
    }
    if (scope.follow() || changed)
        setValues();
    return true;
}

void FormGyro2::setValues()
{
    // Between a position change and the end of this reload, boxes can hold numbers of the old
    // position, so callbacks must not store them.
    updating = true;
    Model::startEditing();
    FlightMode* mode = scope.shownMode();
    for (int g = 0; g < cGYROS; ++g) {
        Gyro& gyro = gyros[g];
        if (!gyro.shown || gyro.position > 2)
            continue;
        String text(*locale.get(cMESSAGE_POSITION));
        text.append(" ");
        text.int2string(gyro.position + 1);
        gyro.positionLabel->setLabel(text);
        // Without a shown mode the position label is still renewed, but the boxes keep their
        // contents.
        if (!mode)
            continue;
        // Gyro 1 at position 2 uses entry 1 * 3 + 2 = 5; the three gyros together cover entries 0
        // to 8.
        gyro.tuning->item = mode->gyroSwitches[g * 3 + gyro.position];
        if (gyro.index < static_cast<int>(mode->specs.count())) {
            const FunctionSpec& spec = mode->specs[static_cast<unsigned>(gyro.index)];
            gyro.gain->setValue(spec.curveY[gyro.position], true);
            gyro.amount->setValue(spec.curveY[3 + gyro.position], true);
        }
        uint8_t bit;
        FlightModeScope::show(gyro.scope, (*globalFlags(g, &bit) & bit) != 0);
    }
    model->finishEditing(false);
    updating = false;
}

void FormGyro2::selectedIndexChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormGyro2*>(context);
    if (self->updating)
        return;
    Model::startEditing();
    // The sender is not looked at: an edit in one box stores the boxes of each shown gyro again.
    // This relies on setValues having loaded them for their present positions.
    for (int g = 0; g < cGYROS; ++g) {
        Gyro& gyro = self->gyros[g];
        if (!gyro.shown || gyro.position > 2)
            continue;
        uint8_t bit;
        // The scope is decided per gyro, so in one pass a gyro may be written as global and the
        // next as local.
        const bool global = (*self->globalFlags(g, &bit) & bit) != 0;
        const int p = gyro.position;
        const signed char gain = static_cast<signed char>(gyro.gain->selectedValue());
        const signed char amount = static_cast<signed char>(gyro.amount->selectedValue());
        const SwitchItem tuning = gyro.tuning->item;
        self->scope.write(global, [&](FlightMode& mode) {
            // A mode that cannot hold the spec is skipped whole, so its tuning control is not
            // changed without the gain and amount that belong to it.
            if (self->model->extendFunctionSpecs(mode, gyro.index) != 0)
                return;
            FunctionSpec& spec = mode.specs[static_cast<unsigned>(gyro.index)];
            spec.curveY[p] = gain;
            spec.curveY[3 + p] = amount;
            mode.gyroSwitches[g * 3 + p] = tuning;
        });
    }
    self->model->finishEditing(true);
}

void FormGyro2::globalLocalChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormGyro2*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    if (self->updating) {
        FlightModeScope::takePress(button);
        return;
    }
    for (int g = 0; g < cGYROS; ++g) {
        Gyro& gyro = self->gyros[g];
        // The context gives only the form, so the gyro is found by comparing button pointers. Each
        // shown gyro has its own button, so at most one matches.
        if (!gyro.shown || gyro.scope != button)
            continue;
        uint8_t bit;
        uint8_t* flags = self->globalFlags(g, &bit);
        Model* model = self->model;
        const int index = gyro.index;
        self->scope.toggle(button, flags, bit, [model, index, g](FlightMode& from, FlightMode& to) {
            // Only the target is extended; a source without this spec has nothing to copy and
            // leaves the target's values as they are.
            if (model->extendFunctionSpecs(to, index) != 0 || index >= static_cast<int>(from.specs.count()))
                return;
            // The six entries are the gains and amounts of the three positions, so positions not
            // on display are carried over too.
            for (int p = 0; p < 6; ++p)
                to.specs[static_cast<unsigned>(index)].curveY[p] = from.specs[static_cast<unsigned>(index)].curveY[p];
            for (int p = 0; p < 3; ++p)
                to.gyroSwitches[g * 3 + p] = from.gyroSwitches[g * 3 + p];
        });
    }
}

bool FormGyro2::buttonClicked(ButtonCode key, int)
{
    if (key == KEY_5 || key == KEY_ESC) {
        removeForm();
        return true;
    }
    return false;
}

void FormGyro2::printForm(DisplayAdapter* view)
{
    // Outputs are collected inside the bracket and drawn after it is closed. They are scaled so
    // that 4000 becomes 100, and a gyro without a function stays at 0.
    short outputs[cGYROS] = {};
    Model::startEditing();
    for (int g = 0; g < cGYROS; ++g) {
        if (ModelFunction* function = gyros[g].shown ? model->getFunction(gyros[g].index) : nullptr)
            outputs[g] = static_cast<short>(function->output / 40);
    }
    model->finishEditing(false);
    setColor(view, CR_TEXT);
    // Here k counts drawn blocks while g counts gyros. If only gyros 0 and 2 exist, they get k 0
    // and 1: their numbers stand at y 28 and 76, with one dividing line at y 45.
    int k = 0;
    for (int g = 0; g < cGYROS; ++g) {
        if (!gyros[g].shown)
            continue;
        if (k > 0)
            view->line(0, 45 + 48 * (k - 1), view->getWidth(), 45 + 48 * (k - 1));
        char text[16];
        // The fixed width of four keeps the brackets in place when the sign or the number of
        // digits changes.
        std::snprintf(text, sizeof text, "(%4d)", outputs[g]);
        // Inverting, so the number reads on the focus bar as well.
        setColor(view, CR_HIGHLIGHT_TEXT);
        view->string(77, 28 + 48 * k, text, static_cast<Font_Enum>(FONT_MINI | FONT_XOR));
        setColor(view, CR_TEXT);
        ++k;
    }
    view->line(130, 0, 130, view->getHeight());
}

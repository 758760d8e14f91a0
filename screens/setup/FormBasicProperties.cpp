/*
 * Edits the basic layout of a model, such as wing and tail, swash plate, motors, gear and gyros,
 * depending on the model type. The constructor builds the rows for that type, and from then on the
 * widgets are the working state: updateModel() copies them into the model after a change,
 * checkButtons() shows or hides helicopter rows, and printForm() draws the matching wing or swash
 * picture. Changes other than the two texts set a flag. When the page is left outside the wizard,
 * checkChanged() reads that flag and opens the function and servo assignment forms. Inside the
 * wizard, the keys set back or forward instead.
 */
#include "screens/setup/FormBasicProperties.h"

#include "base/MathUtils.h"
#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/ModelImages.h"
#include "graphics/SetupImages.h"
#include "model/Model.h"
#include "screens/setup/FormFunctionAssignment.h"
#include "screens/setup/FormServoAssignment.h"
#include "screens/setup/Picture.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"

#include <algorithm>
#include <new>

namespace {

constexpr int cMESSAGE_OFF = 7;
constexpr int cMESSAGE_YES = 8;
constexpr int cMESSAGE_NO = 9;
constexpr int cMESSAGE_NONE = 16;
constexpr int cMESSAGE_DEFAULT = 22;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_DEGREE = 35;
constexpr int cMESSAGE_TITLE = 61;
constexpr int cMESSAGE_HELI = 81;
constexpr int cMESSAGE_NAME = 84;
constexpr int cMESSAGE_WING_TYPE = 85;
constexpr int cMESSAGE_WING_FIRST = 86;
constexpr int cMESSAGE_TAIL_TYPE = 93;
constexpr int cMESSAGE_TAIL_FIRST = 94;
constexpr int cMESSAGE_ENGINES = 99;
constexpr int cMESSAGE_AIRBRAKES = 100;
constexpr int cMESSAGE_GEAR = 101;
constexpr int cMESSAGE_LABEL = 138;
constexpr int cMESSAGE_MOTOR_TYPE = 282;
constexpr int cMESSAGE_SINGLE_DIRECTION = 283;
constexpr int cMESSAGE_DOUBLE_DIRECTION = 284;
constexpr int cMESSAGE_SWASH_TYPE = 285;
constexpr int cMESSAGE_SWASH_FIRST = 286;
constexpr int cMESSAGE_SINGLE_SERVO = 290;
constexpr int cMESSAGE_FRONT = 291;
constexpr int cMESSAGE_REAR = 292;
constexpr int cMESSAGE_LEVERS = 293;
constexpr int cMESSAGE_ANGLE = 294;
constexpr int cMESSAGE_ROTATION = 295;
constexpr int cMESSAGE_GOVERNOR = 341;
constexpr int cMESSAGE_CHECK_ASSIGNMENT = 350;
constexpr int cMESSAGE_TUNING = 469;
constexpr int cMESSAGE_USE_GYRO = 562;
constexpr int cMESSAGE_GIMBAL = 615;
constexpr int cMESSAGE_GIMBAL_BASIC = 616;
constexpr int cMESSAGE_GIMBAL_ADVANCED = 617;
constexpr int cMESSAGE_SPIRIT = 717;
constexpr int cHELP_AERO = 9;
constexpr int cHELP_HELI = 10;
constexpr int cHELP_COPTER = 11;
constexpr int cHELP_GENERAL = 12;
// Index in swashTexts of the type without levers; swashIndex() also returns it when there is no
// swash choice to make.
constexpr int cSWASH_MECHANICAL = 2;
constexpr int cNAME_ROWS_HEIGHT = 48;
constexpr unsigned char cGYRO_FLAGS[3] = {Model::HELI_GYRO1, Model::HELI_GYRO2, Model::HELI_GYRO3};
const char* const cGYRO_SUFFIX[3] = {" 1", " 2", " 3"};

void setFlag(uint8_t& flags, unsigned char flag, bool on)
{
    flags = static_cast<uint8_t>(on ? (flags | flag) : (flags & ~flag));
}

// The first `from` digit of the text becomes `to`.
void replaceFirst(String& text, char from, char to)
{
    String result;
    bool done = false;
    // After the first match done stays true and the rest is copied as is, so "4/4" with '4' and
    // '3' becomes "3/4". Without a match the text comes back unchanged.
    for (int i = 0; i < text.length(); ++i) {
        const char c = text.at(i);
        result.append(!done && c == from ? to : c);
        done = done || c == from;
    }
    text.assign(result);
}

} // namespace

FormBasicProperties::FormBasicProperties(Model* m)
    : WizardPage(m ? m : &config.model), model(m ? m : &config.model), changed(false)
{
    setPageKeys(this);
    setTitle(locale.get(cMESSAGE_TITLE));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    for (int i = 0; i < 7; ++i)
        wingTexts[i] = locale.get(cMESSAGE_WING_FIRST + i);
    for (int i = 0; i < 5; ++i)
        tailTexts[i] = locale.get(cMESSAGE_TAIL_FIRST + i);
    // The last entry is a general message outside the consecutive tail messages, so it is set
    // apart from the loop.
    tailTexts[5] = locale.get(cMESSAGE_NONE);
    noYes[0] = locale.get(cMESSAGE_NO);
    noYes[1] = locale.get(cMESSAGE_YES);
    heliTexts[0] = locale.get(cMESSAGE_DEFAULT);
    heliTexts[1] = locale.get(cMESSAGE_SPIRIT);
    for (int i = 0; i < 3; ++i)
        swashTexts[i] = locale.get(cMESSAGE_SWASH_FIRST + i);
    rearTexts[0] = locale.get(cMESSAGE_FRONT);
    rearTexts[1] = locale.get(cMESSAGE_REAR);
    gimbalTexts[0] = locale.get(cMESSAGE_OFF);
    gimbalTexts[1] = locale.get(cMESSAGE_GIMBAL_BASIC);
    gimbalTexts[2] = locale.get(cMESSAGE_GIMBAL_ADVANCED);
    motorTypeTexts[0] = locale.get(cMESSAGE_SINGLE_DIRECTION);
    motorTypeTexts[1] = locale.get(cMESSAGE_DOUBLE_DIRECTION);

    Model::startEditing();
    // The wizard leaves out the name and label rows. updateModel() therefore tests both boxes for
    // null, and the pictures start cNAME_ROWS_HEIGHT higher.
    if (!wizard) {
        auto* nameRow = new Row(2);
        // The label's column widens for a longer word ("Nombre:"); the box takes the rest.
        const short labelWidth = static_cast<short>(
            std::max(60, Font::getFontWidth(FONT_BOLD, locale.get(cMESSAGE_NAME)->c_str(), -1) + 10));
        nameRow->addComponent(new Label(*locale.get(cMESSAGE_NAME), FONT_BOLD), labelWidth);
        nameBox = new Textbox(model->name, 20, FONT_BOLD);
        nameBox->setCallback(updateModel, this);
        // Label and box share 310 pixels: a word 70 pixels wide gives a label column of 80 and a
        // box of 230, while a word of 40 uses the minimum of 60 and leaves 250.
        nameRow->addComponent(nameBox, static_cast<short>(310 - labelWidth));
        rootFrame->addComponent(nameRow);
        auto* labelRow = new Row(2);
        labelRow->addComponent(new Label(*locale.get(cMESSAGE_LABEL), FONT_NORMAL), 50);
        descriptionBox = new Textbox(model->description, 32, FONT_NORMAL);
        descriptionBox->setCallback(updateModel, this);
        labelRow->addComponent(descriptionBox, 260);
        rootFrame->addComponent(labelRow);
        rootFrame->addComponent(new Spacer(static_cast<short>(width), 6));
    }
    switch (model->modelType) {
    case MODEL_AERO:
        buildAero();
        break;
    case MODEL_HELI:
        buildHeli();
        break;
    case MODEL_COPTER:
        buildCopter();
        break;
    case MODEL_GENERAL:
        buildGeneral();
        break;
    default:
        break;
    }
    model->finishEditing(false);
    checkButtons();
}

FormBasicProperties::~FormBasicProperties() = default;

Form* FormBasicProperties::instance(void*)
{
    return new (std::nothrow) FormBasicProperties(nullptr);
}

Selectbox* FormBasicProperties::choice(String** options, int count, int index)
{
    auto* box = new Selectbox(options, count, FONT_NORMAL, false);
    // The index is set before the callback is attached, so filling the box cannot start
    // updateModel() while later boxes do not exist yet.
    box->setIndex(index);
    box->setCallback(updateModel, this);
    return box;
}

Intbox* FormBasicProperties::number(short min, short max, short value, String* unit)
{
    auto* box = new Intbox(min, max, value, 1, 3, unit, FONT_NORMAL);
    box->setCallback(updateModel, this);
    return box;
}

// The suffix, which may be null, tells rows with the same message apart, such as the gyro rows.
// The row is returned so that a caller can keep it for checkButtons() to hide.
Row* FormBasicProperties::addChoice(int message, const char* suffix, short labelWidth, Selectbox* box, short boxWidth)
{
    String text(*locale.get(message));
    if (suffix)
        text.append(suffix);
    auto* row = new Row(2);
    row->addComponent(new Label(text, FONT_NORMAL), labelWidth);
    row->addComponent(box, boxWidth);
    rootFrame->addComponent(row);
    return row;
}

Row* FormBasicProperties::addNumber(int message, short labelWidth, Intbox* box, short boxWidth)
{
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(message), FONT_NORMAL), labelWidth);
    row->addComponent(box, boxWidth);
    rootFrame->addComponent(row);
    return row;
}

void FormBasicProperties::buildAero()
{
    setHelp(cHELP_AERO);
    const short w = static_cast<short>(width);
    wingBox = choice(wingTexts, 7, static_cast<int>(model->wingType));
    addChoice(cMESSAGE_WING_TYPE, nullptr, 100, wingBox, 210);
    // This gap and the one after the tail row hold the pictures that printAero() draws at fixed
    // offsets from the page top. Changing a gap or a row above it means adjusting those offsets as
    // well.
    rootFrame->addComponent(new Spacer(w, 53));
    tailBox = choice(tailTexts, 6, static_cast<int>(model->tailType));
    addChoice(cMESSAGE_TAIL_TYPE, nullptr, 100, tailBox, 210);
    rootFrame->addComponent(new Spacer(w, 58));
    motorBox = number(0, 4, model->motorCount, nullptr);
    addNumber(cMESSAGE_ENGINES, 200, motorBox, 100);
    airbrakeBox = number(0, 2, model->airbrakeServos, nullptr);
    addNumber(cMESSAGE_AIRBRAKES, 200, airbrakeBox, 100);
    gearBox = number(0, 4, model->gearServos, nullptr);
    addNumber(cMESSAGE_GEAR, 200, gearBox, 100);
    for (int g = 0; g < 3; ++g) {
        gyroBoxes[g] = choice(noYes, 2, (model->heliFlags & cGYRO_FLAGS[g]) ? 1 : 0);
        gyroRows[g] = addChoice(cMESSAGE_USE_GYRO, cGYRO_SUFFIX[g], 200, gyroBoxes[g], 100);
    }
}

void FormBasicProperties::buildHeli()
{
    setHelp(cHELP_HELI);
    const short w = static_cast<short>(width);
    // This box and the swash box use selectedIndexChanged() instead of updateModel(), because
    // their choice decides which other rows are visible.
    heliBox = new Selectbox(heliTexts, 2, FONT_NORMAL, false);
    heliBox->setIndex(model->heli == 1 ? 1 : 0);
    heliBox->setCallback(selectedIndexChanged, this);
    addChoice(cMESSAGE_HELI, nullptr, 100, heliBox, 210);
    swashBox = new Selectbox(swashTexts, 3, FONT_NORMAL, false);
    swashBox->setIndex(static_cast<int>(model->swashType));
    swashBox->setCallback(selectedIndexChanged, this);
    swashRow = addChoice(cMESSAGE_SWASH_TYPE, nullptr, 100, swashBox, 210);
    rootFrame->addComponent(new Spacer(w, 80));
    rearBox = choice(rearTexts, 2, (model->outputFlags & Model::OUTPUT_SERVO_REAR) ? 1 : 0);
    rearRow = addChoice(cMESSAGE_SINGLE_SERVO, nullptr, 200, rearBox, 110);

    String* degree = locale.get(cMESSAGE_DEGREE);
    angleRow = new BigRow(5);
    angleLabel = new Label(*locale.get(cMESSAGE_ANGLE), FONT_NORMAL);
    angleRow->addComponent(angleLabel, 70);
    angleBox = number(30, 150, model->servoAngle, degree);
    angleBox->setDimensions(70, 18, 0);
    angleRow->addComponent(angleBox, 70);
    angleRow->addComponent(new Spacer(15, 18), 15);
    angleRow->addComponent(new Label(*locale.get(cMESSAGE_ROTATION), FONT_NORMAL), 80);
    rotationBox = number(-90, 90, model->servoRotation, degree);
    angleRow->addComponent(rotationBox, 75);
    rootFrame->addComponent(angleRow);

    leverSpacer = new Spacer(w, 8);
    rootFrame->addComponent(leverSpacer);
    leverLabel = new Label(*locale.get(cMESSAGE_LEVERS), FONT_BOLD);
    rootFrame->addComponent(leverLabel);
    leverRow = new Row(4);
    String* percent = locale.get(cMESSAGE_PERCENT);
    // Four boxes are made whatever the swash type is; checkButtons() hides the fourth for three
    // levers. updateModel() reads all four, and the limit of 125 fits the byte it stores.
    for (int i = 0; i < 4; ++i) {
        leverBoxes[i] = number(0, 125, model->leverLengths[i], percent);
        leverRow->addComponent(leverBoxes[i], 75);
    }
    rootFrame->addComponent(leverRow);
    rootFrame->addComponent(new Spacer(w, 8));
    governorBox = choice(noYes, 2, (model->heliFlags & Model::HELI_GOVERNOR) ? 1 : 0);
    addChoice(cMESSAGE_GOVERNOR, nullptr, 200, governorBox, 110);
    // The first gyro has no box on this page, so gyroBoxes[0] must not be read for a helicopter.
    for (int g = 1; g < 3; ++g) {
        gyroBoxes[g] = choice(noYes, 2, (model->heliFlags & cGYRO_FLAGS[g]) ? 1 : 0);
        gyroRows[g] = addChoice(cMESSAGE_USE_GYRO, cGYRO_SUFFIX[g], 200, gyroBoxes[g], 110);
    }
}

void FormBasicProperties::buildCopter()
{
    setHelp(cHELP_COPTER);
    // A stored value above 2 has no option and shows as the first one; the next change elsewhere
    // on the page then stores 0.
    gimbalBox = choice(gimbalTexts, 3, model->gimbal <= 2 ? model->gimbal : 0);
    addChoice(cMESSAGE_GIMBAL, nullptr, 150, gimbalBox, 160);
    // Here the picture is a component among the rows, so printForm() has nothing to draw for this
    // type.
    rootFrame->addComponent(new Picture(&Images::ModelCopter));
    rootFrame->addComponent(new Label(*locale.get(cMESSAGE_TUNING), FONT_BOLD));
    for (int g = 0; g < 3; ++g) {
        gyroBoxes[g] = choice(noYes, 2, (model->heliFlags & cGYRO_FLAGS[g]) ? 1 : 0);
        gyroRows[g] = addChoice(cMESSAGE_USE_GYRO, cGYRO_SUFFIX[g], 200, gyroBoxes[g], 110);
    }
    rootFrame->addComponent(new Spacer(static_cast<short>(width), 8));
    gearBox = number(0, 4, model->gearServos, nullptr);
    addNumber(cMESSAGE_GEAR, 200, gearBox, 110);
}

void FormBasicProperties::buildGeneral()
{
    setHelp(cHELP_GENERAL);
    motorBox = number(0, 4, model->motorCount, nullptr);
    addNumber(cMESSAGE_ENGINES, 200, motorBox, 110);
    // The options run opposite to the flag: one direction is index 0 and means the flag is set.
    // updateModel() compares with 0 for the same reason.
    motorTypeBox = choice(motorTypeTexts, 2, (model->statusFlags & Model::STATUS_SINGLE_DIRECTION) ? 0 : 1);
    addChoice(cMESSAGE_MOTOR_TYPE, nullptr, 150, motorTypeBox, 160);
}

// Reads the box and not the model, because checkButtons() runs before updateModel() has stored a
// new choice.
bool FormBasicProperties::isSpirit() const
{
    return heliBox && heliBox->selectedIndex() == 1;
}

// Gives the swash type that visibility and drawing go by. While isSpirit() holds, the swash box is
// overruled, whatever index it still has.
int FormBasicProperties::swashIndex() const
{
    if (!swashBox || isSpirit())
        return cSWASH_MECHANICAL;
    return swashBox->selectedIndex();
}

// Copies the complete page into the model, whichever widget sent the change. The switch follows
// the model type because the constructor created just that type's boxes. Motor, gear and airbrake
// counts without a box on the page get fixed values, so no count is left over from earlier
// settings. An unlisted type stores nothing, not even the texts.
void FormBasicProperties::updateModel(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormBasicProperties*>(context);
    Model* model = form->model;
    bool written = true;
    Model::startEditing();
    switch (model->modelType) {
    case MODEL_AERO:
        model->wingType = static_cast<uint32_t>(form->wingBox->selectedIndex());
        model->tailType = static_cast<uint32_t>(form->tailBox->selectedIndex());
        model->motorCount = static_cast<uint8_t>(form->motorBox->selectedValue());
        model->gearServos = static_cast<uint8_t>(form->gearBox->selectedValue());
        model->airbrakeServos = static_cast<uint8_t>(form->airbrakeBox->selectedValue());
        for (int g = 0; g < 3; ++g)
            setFlag(model->heliFlags, cGYRO_FLAGS[g], form->gyroBoxes[g]->selectedIndex() == 1);
        break;
    case MODEL_HELI:
        model->heli = static_cast<uint8_t>(form->heliBox->selectedIndex() == 1 ? 1 : 0);
        // The boxes are reset before they are read below, so the model receives swash index 2 and
        // both gyros off. The former choices are lost: going back to the first helicopter option
        // does not restore them.
        if (model->heli == 1) {
            form->gyroBoxes[1]->setIndex(0);
            form->gyroBoxes[2]->setIndex(0);
            form->swashBox->setIndex(cSWASH_MECHANICAL);
        }
        model->swashType = static_cast<uint32_t>(form->swashBox->selectedIndex());
        setFlag(model->outputFlags, Model::OUTPUT_SERVO_REAR, form->rearBox->selectedIndex() == 1);
        for (int i = 0; i < 4; ++i)
            model->leverLengths[i] = static_cast<uint8_t>(form->leverBoxes[i]->selectedValue());
        model->servoAngle = static_cast<uint8_t>(form->angleBox->selectedValue());
        model->servoRotation = static_cast<int8_t>(form->rotationBox->selectedValue());
        setFlag(model->heliFlags, Model::HELI_GOVERNOR, form->governorBox->selectedIndex() == 1);
        setFlag(model->heliFlags, Model::HELI_GYRO2, form->gyroBoxes[1]->selectedIndex() == 1);
        setFlag(model->heliFlags, Model::HELI_GYRO3, form->gyroBoxes[2]->selectedIndex() == 1);
        model->motorCount = 1;
        model->gearServos = 0;
        model->airbrakeServos = 0;
        break;
    case MODEL_COPTER:
        model->motorCount = 1;
        model->airbrakeServos = 0;
        model->gearServos = static_cast<uint8_t>(form->gearBox->selectedValue());
        model->gimbal = static_cast<uint8_t>(form->gimbalBox->selectedIndex());
        for (int g = 0; g < 3; ++g)
            setFlag(model->heliFlags, cGYRO_FLAGS[g], form->gyroBoxes[g]->selectedIndex() == 1);
        break;
    case MODEL_GENERAL:
        model->motorCount = static_cast<uint8_t>(form->motorBox->selectedValue());
        setFlag(model->statusFlags, Model::STATUS_SINGLE_DIRECTION, form->motorTypeBox->selectedIndex() == 0);
        model->gearServos = 0;
        model->airbrakeServos = 0;
        break;
    default:
        written = false;
        break;
    }
    if (written) {
        if (form->nameBox)
            model->name.assign(*form->nameBox->getValue());
        if (form->descriptionBox)
            model->description.assign(*form->descriptionBox->getValue());
    }
    model->finishEditing(true);
    // Editing the name or label does not count as a change, so it does not open the assignment
    // forms on leaving. The flag is not cleared when another value is set back to what it was.
    if (sender != form->nameBox && sender != form->descriptionBox)
        form->changed = true;
}

void FormBasicProperties::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormBasicProperties*>(context);
    // Visibility is settled from the boxes first. The swash reset that updateModel() may do
    // afterwards needs no second pass, as swashIndex() already reports the type without levers.
    form->checkButtons();
    updateModel(context, sender);
}

void FormBasicProperties::checkButtons()
{
    if (!heliBox)
        return;
    const bool spirit = isSpirit();
    // Index 0 has three levers, the front or rear choice, angle and rotation; index 1 has four
    // levers and rotation without the angle; index 2 shows none of these rows.
    const int s = swashIndex();
    swashRow->setVisible(!spirit);
    gyroRows[1]->setVisible(!spirit);
    gyroRows[2]->setVisible(!spirit);
    leverSpacer->setVisible(s != cSWASH_MECHANICAL);
    leverLabel->setVisible(s != cSWASH_MECHANICAL);
    leverRow->setVisible(s != cSWASH_MECHANICAL);
    leverBoxes[3]->setVisible(s == 1);
    rearRow->setVisible(s == 0);
    angleRow->setVisible(s != cSWASH_MECHANICAL);
    angleLabel->setVisible(s == 0);
    angleBox->setVisible(s == 0);
    if (s == 0 || s == 1) {
        // Starts from the message again each time, so a 3 put in for three levers does not remain
        // after switching to four. The replacement relies on the message holding the digit 4;
        // without it the text stays as it is.
        String text(*locale.get(cMESSAGE_LEVERS));
        if (s == 0)
            replaceFirst(text, '4', '3');
        leverLabel->setLabel(text);
    }
}

void FormBasicProperties::checkChanged(FormManager* manager)
{
    FormFunctionAssignment::assignDefault(model);
    if (!changed)
        return;
    setStatusMessage(locale.get(cMESSAGE_CHECK_ASSIGNMENT), 3);
    // The emptied frame tells printForm() to draw nothing; it would otherwise read boxes that have
    // been taken off the page while the assignment forms are added.
    rootFrame->clearComponents();
    manager->addForm(new FormFunctionAssignment(model), true);
    manager->addForm(new FormServoAssignment(model), true);
}

bool FormBasicProperties::buttonClicked(ButtonCode key, int)
{
    FormManager* manager = FormManager::instance(nullptr);
    switch (key) {
    case KEY_1:
        if (!wizard)
            return false;
        back = true;
        removeForm();
        return true;
    case KEY_ESC:
        // Esc goes through the same check as key 5, because edits are already in the model and are
        // not undone.
        if (!wizard)
            checkChanged(manager);
        back = true;
        removeForm();
        return true;
    case KEY_5:
        if (wizard)
            forward = true;
        else
            checkChanged(manager);
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormBasicProperties::printForm(DisplayAdapter* view)
{
    if (rootFrame->getComponentsCount() == 0)
        return;
    // The view is the frame's, already scrolled with the rows: drawn straight into it, the
    // pictures keep their place between the rows they belong to and are cut at the frame's
    // edges like the rows. (A child view placed lower would clip them at its own top.)
    const int top = wizard ? 0 : cNAME_ROWS_HEIGHT;
    if (model->modelType == MODEL_AERO && wingBox)
        printAero(view, top);
    else if (model->modelType == MODEL_HELI && heliBox)
        printHeli(view, top);
}

void FormBasicProperties::printAero(DisplayAdapter* view, int top)
{
    struct Flap
    {
        short x;
        short w;
        short numberX;
        const char* number;
    };
    // Describes one wing type by x positions in pixels. A zero ends lines, ticks and ailX, so 0
    // cannot be used as a position there. A flap of width 0 is an unused slot.
    struct Surface
    {
        short lines[8];
        short ticks[6];
        Flap flaps[4];
        short ailX[4];
    };
    // Trailing-edge pieces (x pairs), ticks, flap boxes and aileron name places by wing type.
    static const Surface surfaces[7] = {
        {{6, 303}, {}, {}, {159}},
        {{6, 100, 210, 303}, {100, 210}, {}, {80, 214}},
        {{6, 100, 210, 303}, {100, 210}, {{103, 105, 144, " 1 "}}, {80, 214}},
        {{6, 80, 230, 303}, {80, 230}, {{83, 70, 130, "1"}, {158, 70, 170, "2"}}, {60, 234}},
        {{6, 40, 43, 80, 230, 267, 270, 303}, {40, 43, 80, 230, 267, 270}, {{83, 70, 130, "1"}, {158, 70, 170, "2"}}, {20, 60, 234, 274}},
        {{6, 80, 230, 303}, {80, 230}, {{83, 33, 95, "1"}, {118, 35, 130, "2"}, {158, 35, 170, "3"}, {195, 33, 205, "4"}}, {60, 234}},
        {{6, 40, 43, 80, 230, 267, 270, 303}, {40, 43, 80, 230, 267, 270}, {{83, 33, 95, "1"}, {118, 35, 130, "2"}, {158, 35, 170, "3"}, {195, 33, 205, "4"}}, {20, 60, 234, 274}},
    };
    static const char* const servoNames[4] = {"S1", "S2", "S3", "S4"};
    const int edge = top + 60;

    view->bitmap(Images::WingMain, 0, top + 30, FONT_NORMAL);
    int type = wingBox->selectedIndex();
    if (type < 0 || type > 6)
        type = 0;
    const Surface& s = surfaces[type];
    // The pairs are start and end of a stroke. Type 1 draws 6 to 100 and 210 to 303 and stops at
    // the zeros after them. With eight values filled, as in type 4, i < 8 ends the loop before the
    // array is left.
    for (int i = 0; i < 8 && s.lines[i + 1] != 0; i += 2)
        view->line(s.lines[i], edge, s.lines[i + 1], edge);
    for (int i = 0; i < 6 && s.ticks[i] != 0; ++i)
        view->line(s.ticks[i], edge, s.ticks[i], edge + 7);
    if (type == 0)
        view->filledRectangle(153, edge, 5, 8);
    for (int i = 0; i < 4 && s.ailX[i] != 0; ++i)
        view->string(s.ailX[i], top + 47, servoNames[i], FONT_MINI);
    for (const Flap& f : s.flaps) {
        if (f.w == 0)
            continue;
        view->filledRectangle(f.x, top + 57, static_cast<unsigned>(f.w), 11);
        // The number is drawn in the background colour on the filled flap; the text colour must
        // return before the next flap is filled.
        setColor(view, CR_BACKGROUND);
        view->string(f.numberX, top + 57, f.number, static_cast<Font_Enum>(FONT_MINI | FONT_REVERSED));
        setColor(view, CR_TEXT);
    }
    setColor(view, CR_TEXT);
    // Index 2 is the classic tail picture with two filled blocks added. Indexes 4 and 5 draw no
    // tail.
    switch (tailBox->selectedIndex()) {
    case 0:
        view->bitmap(Images::WingTailClassic, 107, top + 100, FONT_NORMAL);
        break;
    case 1:
        view->bitmap(Images::WingTailV, 105, top + 100, FONT_NORMAL);
        break;
    case 2:
        view->bitmap(Images::WingTailClassic, 107, top + 100, FONT_NORMAL);
        view->filledRectangle(162, top + 123, 5, 8);
        view->filledRectangle(143, top + 123, 5, 8);
        break;
    case 3:
        view->bitmap(Images::Tail22, 107, top + 100, FONT_NORMAL);
        break;
    default:
        break;
    }
}

void FormBasicProperties::printHeli(DisplayAdapter* view, int top)
{
    const bool spirit = isSpirit();
    // The swash row is hidden when isSpirit() holds, so the picture starts 22 pixels higher: with
    // top at 48, at 73 instead of 95.
    const int y0 = top + 25 + (spirit ? 0 : 22);
    view->bitmap(Images::HeliTop, 200, y0, FONT_NORMAL);
    if (spirit) {
        view->bitmap(Images::Spirit, 30, y0 + 24, FONT_NORMAL);
        return;
    }
    const int s = swashIndex();
    if (s == cSWASH_MECHANICAL)
        return;
    view->circle(155, y0 + 31, 28);
    view->circle(155, y0 + 31, 3);

    const int rotation = rotationBox->selectedValue();
    const int angle = angleBox->selectedValue();
    const bool rear = rearBox->selectedIndex() == 1;
    // For a rear servo the angle is mirrored: 120 becomes 60. Together with the half turn of the
    // first lever this flips the whole arrangement.
    const int p = rear ? 180 - angle : angle;
    int xs[4] = {};
    int ys[4] = {};
    int count = 0;
    // A length of 100 percent gives 28 pixels, the radius of the plate, and 125 percent gives 35,
    // past the rim. The cast drops fractions.
    auto lever = [this](int i) { return static_cast<int>(0.28 * leverBoxes[i]->selectedValue()); };
    if (s == 1) {
        // Before the rotation the levers point up, left, down and right; y counts upwards here and
        // is subtracted when drawing.
        count = 4;
        xs[0] = 0;
        ys[0] = lever(0);
        xs[1] = -lever(1);
        ys[1] = 0;
        xs[2] = 0;
        ys[2] = -lever(2);
        xs[3] = lever(3);
        ys[3] = 0;
        for (int i = 0; i < 4; ++i)
            rotate(&xs[i], &ys[i], rotation);
    } else {
        count = 3;
        // A lever starts upright and is then turned. At angle 120 and rotation 0 the turns are 0,
        // 120 and -120 with the servo in front, and 180, 60 and -60 with it at the rear.
        const int turns[3] = {rear ? rotation + 180 : rotation, p + rotation, rotation - p};
        for (int i = 0; i < 3; ++i) {
            xs[i] = 0;
            ys[i] = lever(i);
            rotate(&xs[i], &ys[i], turns[i]);
        }
    }
    for (int i = 0; i < count; ++i) {
        const int x = xs[i];
        const int y = ys[i];
        // An offset of 3 centres the 7 pixel square on the lever end: 155 - 3 = 152 across and 31
        // - 3 = 28 down.
        view->filledRectangle(152 + x, y0 + 28 - y, 7, 7);
        view->line(155, y0 + 31, 155 + x, y0 + 31 - y);
        char digit[2] = {static_cast<char>('1' + i), 0};
        view->string(159 + x, y0 + 33 - y, digit, FONT_BOLD);
    }
}

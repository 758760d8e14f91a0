/*
 * Edits switches and throttle options of the active model and stores changes in it at once. The
 * constructor builds the whole page from the model; the throttle cut and idle sections are added
 * just when throttleOutputs() finds an output for a one-direction motor. Without them their four
 * box pointers stay null, which changedCallback() tests before reading. That callback copies back
 * whatever boxes exist, regardless of which one changed.
 */
#include "screens/setup/FormAdvancedProperties.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Bitmapbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <new>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_AUTO = 17;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_MODE = 38;
constexpr int cMESSAGE_START = 225;
constexpr int cMESSAGE_STOP = 226;
constexpr int cMESSAGE_TRAINER = 239;
constexpr int cMESSAGE_CHANNEL = 243;
constexpr int cMESSAGE_OPTIONAL = 270;
constexpr int cMESSAGE_THROTTLE_CUT = 271;
constexpr int cMESSAGE_THROTTLE_IDLE = 272;
constexpr int cMESSAGE_AUTOTRIM = 273;
constexpr int cMESSAGE_LOGGING = 274;
constexpr int cMESSAGE_CUT_SWITCH = 277;
constexpr int cMESSAGE_IDLE_SWITCH = 278;
constexpr int cMESSAGE_CUT_VALUE = 279;
constexpr int cMESSAGE_IDLE_VALUE = 280;
constexpr int cMESSAGE_TITLE = 357;
constexpr int cHELP_PAGE = 53;
constexpr int cLABEL_WIDTH = 230;
constexpr int cBOX_WIDTH = 80;
constexpr int cLISTED_OUTPUTS = 4;

// A missing message becomes an empty string, so labels and String constructors get a valid
// pointer.
const char* messageText(int message)
{
    String* text = locale.get(message);
    return text ? text->c_str() : "";
}

void addLabelRow(Frame* frame, int message, FormComponent* box)
{
    auto* row = new Row(2);
    row->addComponent(new Label(messageText(message), FONT_NORMAL), cLABEL_WIDTH);
    row->addComponent(box, cBOX_WIDTH);
    frame->addComponent(row);
}

// The box is given the model's own switch item to start from; changedCallback() later copies the
// selected switch back into that field.
Inputbox* addSwitchRow(Frame* frame, int message, SwitchItem* item, FormAdvancedProperties* form)
{
    auto* box = new Inputbox(item, FONT_NORMAL);
    box->setCallback(FormAdvancedProperties::changedCallback, form);
    addLabelRow(frame, message, box);
    return box;
}

void addHeading(Frame* frame, int message, const String& text)
{
    frame->addComponent(new Spacer(-1, 15));
    auto* row = new Row(2);
    row->disableFocus(true);
    row->addComponent(new Label(messageText(message), FONT_BOLD));
    row->addComponent(new Label(text, true, 10, FONT_MINI));
    frame->addComponent(row);
}

} // namespace

FormAdvancedProperties::FormAdvancedProperties()
    : logModeTexts{new String(messageText(cMESSAGE_AUTO)), new String(messageText(cMESSAGE_START))},
      autotrimBox(nullptr), trainerBox(nullptr), loggingBox(nullptr), logModeBox(nullptr), cutSwitchBox(nullptr),
      cutValueBox(nullptr), idleSwitchBox(nullptr), idleValueBox(nullptr)
{
    // The second choice is put together from two messages with a slash between them. The form
    // allocates both texts and frees them in its destructor.
    logModeTexts[1]->append('/');
    logModeTexts[1]->append(messageText(cMESSAGE_STOP));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_PAGE);
    setTitle(locale.get(cMESSAGE_TITLE));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);

    Model& model = config.model;
    Model::startEditing();
    auto* heading = new Label(messageText(cMESSAGE_OPTIONAL), FONT_BOLD);
    frame->addComponent(heading);
    autotrimBox = addSwitchRow(frame, cMESSAGE_AUTOTRIM, &model.autotrimSwitch, this);
    trainerBox = addSwitchRow(frame, cMESSAGE_TRAINER, &model.trainerSwitch, this);
    loggingBox = addSwitchRow(frame, cMESSAGE_LOGGING, &model.loggingSwitch, this);

    auto* row = new Row(3);
    auto* tree = new Bitmapbox("", false, FONT_NORMAL);
    tree->builtIn = true;
    tree->image = &Images::TreeL;
    tree->disableFocus(true);
    row->addComponent(tree, 40);
    row->addComponent(new Label(messageText(cMESSAGE_MODE), false, 2, FONT_NORMAL), 150);
    logModeBox = new Selectbox(logModeTexts, 2, FONT_NORMAL, true);
    // Index 1 stands for a set flag; changedCallback() uses the same mapping in reverse.
    logModeBox->setIndex((model.optionFlags & Model::OPTION_LOG_MODE) ? 1 : 0);
    logModeBox->setCallback(changedCallback, this);
    row->addComponent(logModeBox, 120);
    frame->addComponent(row);

    // The list stays empty for a motor that is not one-direction as well as for a model without a
    // throttle output; both cases leave out the two sections below.
    String list;
    if (model.statusFlags & Model::STATUS_SINGLE_DIRECTION)
        throttleOutputs(model, list);
    if (!list.isEmpty()) {
        throttleText.append('(');
        throttleText.append(messageText(cMESSAGE_CHANNEL));
        throttleText.append(": ");
        throttleText.append(list);
        throttleText.append(')');
        // Starting limits for getPercentLimits(), which receives their addresses. The result
        // bounds the cut value alone; the idle value keeps a fixed range of -100 to 100.
        int low = -150;
        int high = 150;
        config.getPercentLimits(&low, &high);
        String* percent = locale.get(cMESSAGE_PERCENT);

        addHeading(frame, cMESSAGE_THROTTLE_CUT, throttleText);
        cutSwitchBox = addSwitchRow(frame, cMESSAGE_CUT_SWITCH, &model.throttleCutSwitch, this);
        // The cut value is stored in another form than it is shown in: toRelative() converts for
        // display, and toAbsolute() in changedCallback() converts back. The idle value is used
        // unconverted in both directions.
        cutValueBox = new Intbox(static_cast<short>(low), static_cast<short>(high),
                                 Model::toRelative(model.throttleCutValue), 1, 4, percent, FONT_NORMAL);
        cutValueBox->setCallback(changedCallback, this);
        addLabelRow(frame, cMESSAGE_CUT_VALUE, cutValueBox);

        addHeading(frame, cMESSAGE_THROTTLE_IDLE, throttleText);
        idleSwitchBox = addSwitchRow(frame, cMESSAGE_IDLE_SWITCH, &model.throttleIdleSwitch, this);
        idleValueBox = new Intbox(-100, 100, model.throttleIdleValue, 1, 4, percent, FONT_NORMAL);
        idleValueBox->setCallback(changedCallback, this);
        addLabelRow(frame, cMESSAGE_IDLE_VALUE, idleValueBox);
    }
    model.finishEditing(false);
}

FormAdvancedProperties::~FormAdvancedProperties()
{
    // The frame goes first because its mode box was given logModeTexts, which must outlive it.
    // Clearing the pointer keeps the base class destructor from seeing a deleted frame.
    delete rootFrame;
    rootFrame = nullptr;
    delete logModeTexts[0];
    delete logModeTexts[1];
}

Form* FormAdvancedProperties::instance(void*)
{
    return new (std::nothrow) FormAdvancedProperties();
}

// Walks the outputs in order, maps the servo code to a function and lists the outputs whose
// function is the throttle. Codes that give no positive function number are skipped without a
// lookup.
void FormAdvancedProperties::throttleOutputs(Model& model, String& list)
{
    int listed = 0;
    for (unsigned int i = 0; i < model.servos.count(); ++i) {
        const short function = Model::convertServoToFunction(model.servos[i].code);
        ModelFunction* f = function > 0 ? model.getFunctionById(function, nullptr) : nullptr;
        if (!f || f->code != FUNC_THROTTLE)
            continue;
        if (!list.isEmpty())
            list.append(',');
        // On the fifth match the comma is already in place, so outputs 1, 3, 5, 7 and 9 give
        // "1,3,5,7,..." and the search ends.
        if (listed == cLISTED_OUTPUTS) {
            list.append("...");
            return;
        }
        list.int2string(static_cast<int>(i) + 1);
        ++listed;
    }
}

void FormAdvancedProperties::changedCallback(void* context, FormComponent*)
{
    auto* form = static_cast<FormAdvancedProperties*>(context);
    Model& model = config.model;
    Model::startEditing();
    model.autotrimSwitch = *form->autotrimBox->selectedSwitch();
    model.trainerSwitch = *form->trainerBox->selectedSwitch();
    model.loggingSwitch = *form->loggingBox->selectedSwitch();
    if (form->logModeBox->selectedIndex() == 1)
        model.optionFlags |= Model::OPTION_LOG_MODE;
    else
        model.optionFlags &= static_cast<uint8_t>(~Model::OPTION_LOG_MODE);
    // The throttle boxes are null when the page was built without those sections; the model's
    // stored cut and idle settings then stay untouched.
    if (form->cutSwitchBox)
        model.throttleCutSwitch = *form->cutSwitchBox->selectedSwitch();
    if (form->cutValueBox)
        model.throttleCutValue = Model::toAbsolute(form->cutValueBox->selectedValue());
    if (form->idleSwitchBox)
        model.throttleIdleSwitch = *form->idleSwitchBox->selectedSwitch();
    if (form->idleValueBox)
        model.throttleIdleValue = form->idleValueBox->selectedValue();
    model.finishEditing(true);
}

bool FormAdvancedProperties::buttonClicked(ButtonCode key, int)
{
    // Both keys just close, since edits are already in the model; Esc does not restore earlier
    // values.
    if (key == KEY_5 || key == KEY_ESC) {
        removeForm();
        return true;
    }
    return false;
}

/*
 * Shows the model's running time and sets how the timers are reset at power-up. The constructor
 * loads the stored choice into the box, and from then on resetChanged writes each new choice
 * straight to the model, so closing the form needs no save step. The time is read again at each
 * drawing and can be set to zero after a question. Changes to the model sit between startEditing
 * and finishEditing(true).
 */
#include "screens/sound/FormTimerOptions.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

namespace {

constexpr int cMESSAGE_TIMERS = 71;
constexpr int cMESSAGE_CLEAR = 41;
constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_RESET_AT_POWER_UP = 445;
constexpr int cMESSAGE_RESET_TYPE = 175;
constexpr int cMESSAGE_MODEL_TIME = 446;
constexpr int cMESSAGE_APPLY_CHANGES = 360;
constexpr int cHELP_TIMERS = 79;
// "None", "Short reset", "All".
constexpr int cRESET_MESSAGES[] = {16, 177, 269};

void centred(DisplayAdapter* view, int y, const char* text, Font_Enum font)
{
    // Half of the free width goes before the text: 100 wide on a view 320 wide starts at x 110.
    const int w = Font::getFontWidth(font, text, -1);
    view->string((view->getWidth() - w) / 2, y, text, font);
}

} // namespace

FormTimerOptions::FormTimerOptions() : model(&config.model), resetBox(nullptr), resetOptions{}, loading(true)
{
    setTitle(locale.get(cMESSAGE_TIMERS));
    setHelp(cHELP_TIMERS);
    setButtonText(2, locale.get(cMESSAGE_CLEAR));
    setButtonText(4, locale.get(cMESSAGE_OK));
    // The position in this array is the value kept in timeReset, so the order of the texts
    // matters.
    for (int k = 0; k < 3; ++k)
        resetOptions[k] = locale.get(cRESET_MESSAGES[k]);

    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);
    frame->addComponent(new Spacer(-1, 15));
    frame->addComponent(new Label(*locale.get(cMESSAGE_RESET_AT_POWER_UP), FONT_BOLD));
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(cMESSAGE_RESET_TYPE), FONT_NORMAL), 150);
    resetBox = new Selectbox(resetOptions, 3, FONT_NORMAL, true);
    resetBox->setCallback(resetChanged, this);
    row->addComponent(resetBox, -1);
    frame->addComponent(row);
    frame->addComponent(new Spacer(-1, 15));

    Model::startEditing();
    const uint32_t reset = model->timeReset;
    model->finishEditing(false);
    // A stored value of 3 or more has no text and shows as the first choice; the model keeps it
    // until the user picks one.
    resetBox->setIndex(reset < 3 ? static_cast<int>(reset) : 0);
    frame->setFocus(true, 0);
    frame->disableAnimating();
    loading = false;
}

FormTimerOptions::~FormTimerOptions() = default;

void FormTimerOptions::resetChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormTimerOptions*>(context);
    if (self->loading)
        return;
    const int choice = self->resetBox->selectedIndex();
    Model::startEditing();
    // Without a selection the index is negative, and the cast to unsigned would make it huge, so 0
    // is stored.
    self->model->timeReset = static_cast<uint32_t>(choice < 0 ? 0 : choice);
    self->model->finishEditing(true);
}

void FormTimerOptions::formatModelTime(String& out, uint64_t milliseconds)
{
    // Parts of a second are dropped: 3725000 ms is 3725 s, so 1 hour, 62 % 60 = 2 minutes and 5
    // seconds, "1:02:05".
    const uint64_t seconds = milliseconds / 1000;
    out.clear();
    out.uint2string(static_cast<unsigned int>(seconds / 3600));
    out.append(':');
    out.int2string(static_cast<int>(seconds / 60 % 60), 0, 2, '.', true);
    out.append(':');
    out.int2string(static_cast<int>(seconds % 60), 0, 2, '.', true);
}

void FormTimerOptions::printForm(DisplayAdapter* view)
{
    const bool taken = Model::startEditingIf();
    const uint64_t time = model->modelTime;
    // Only an edit that was really taken may be finished.
    if (taken)
        model->finishEditing(false);
    String text;
    formatModelTime(text, time);
    setColor(view, CR_TEXT);
    centred(view, 78, locale.get(cMESSAGE_MODEL_TIME)->c_str(), FONT_BOLD);
    centred(view, 98, text.c_str(), FONT_BIG);
    const Image& arrow = Images::ButtonDown;
    view->bitmap(arrow, (view->getWidth() - arrow.width) / 2, 120, FONT_NORMAL);
}

bool FormTimerOptions::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_3:
        // The question comes before startEditing, so the edit is not held open while the user
        // decides.
        if (askYesNo(locale.get(cMESSAGE_APPLY_CHANGES), nullptr) == 1) {
            Model::startEditing();
            model->modelTime = 0;
            model->finishEditing(true);
        }
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

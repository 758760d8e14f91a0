/*
 * Lists the model's timers and lets the user add, delete and edit them. The rows are not updated
 * one by one: after a change buildMenu clears the frame and reads the model again. Row i stands
 * for timer i, so the focused row's index serves directly as the timer index for deleting and
 * editing. Focus changes and rebuilds both end in checkButtons, which matches the buttons to the
 * focused row and the number of timers.
 */
#include "screens/sound/FormTimers.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/sound/FormTimerOptions.h"
#include "screens/sound/FormTimersEdit.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"

namespace {

constexpr int cMESSAGE_TIMERS = 71;
constexpr int cMESSAGE_EDIT = 12;
constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_EMPTY = 25;
constexpr int cMESSAGE_REALLY_DELETE = 351;
constexpr int cHELP_TIMERS = 79;
// "Standard", "Free-Running", "Laps".
constexpr int cTYPE_MESSAGES[] = {154, 169, 170};

} // namespace

FormTimers::FormTimers() : model(&config.model)
{
    setTitle(locale.get(cMESSAGE_TIMERS));
    setHelp(cHELP_TIMERS);
    setButtonIcon(0, &Images::Options);
    setButtonIcon(1, &Images::Add);
    setButtonIcon(2, &Images::Delete);
    setButtonText(3, locale.get(cMESSAGE_EDIT));
    setButtonText(4, locale.get(cMESSAGE_OK));
    // The frame must be set before the callback and buildMenu, which both work through rootFrame.
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    rootFrame->setCallback(focusChanged, this);
    buildMenu(0);
}

FormTimers::~FormTimers() = default;

Form* FormTimers::instance(void*)
{
    return new FormTimers();
}

void FormTimers::buildMenu(int focus)
{
    Frame* frame = rootFrame;
    frame->clearComponents();
    Model::startEditing();
    for (int i = 0;; ++i) {
        // A null timer marks the end of the list. Nothing but timer rows may be added to this
        // frame, or focusedTimer would no longer give a timer index.
        const Timer* timer = model->getTimer(i);
        if (!timer)
            break;
        auto* row = new Row(3);
        String number;
        number.int2string(i + 1, 0, 2);
        row->addComponent(new Label(number, true, 2, FONT_BOLD), 20);
        row->addComponent(new Label(timer->label.isEmpty() ? *locale.get(cMESSAGE_EMPTY) : timer->label, FONT_NORMAL),
                          150);
        const int type = timer->getType();
        // A type of 3 or more has no text here and is shown with the first one.
        String link(*locale.get(cTYPE_MESSAGES[type < 3 ? type : 0]));
        link.append(" >>");
        row->addComponent(new LinkSmall(link, 140, FONT_NORMAL), 140);
        frame->addComponent(row);
    }
    model->finishEditing(true);
    const int start = focus < 0 ? 0 : focus;
    // After the last of three timers is deleted, start is 2 but only rows 0 and 1 remain, so the
    // search goes backwards and lands on row 1.
    if (!frame->setFocus(true, start))
        frame->setFocusBack(true, start);
    frame->disableAnimating();
    checkButtons();
}

void FormTimers::checkButtons()
{
    Model::startEditing();
    const bool full = model->timers.count() >= cMAX_TIMERS;
    model->finishEditing(false);
    // The alternative styles change only how the buttons are drawn; buttonClicked makes its own
    // checks.
    setButtonIcon(1, &Images::Add, full ? BUTTON_ICON_ALT : BUTTON_ICON);
    const bool row = focusedTimer() >= 0;
    setButtonIcon(2, &Images::Delete, row ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonText(3, locale.get(cMESSAGE_EDIT), row ? BUTTON_TEXT : BUTTON_TEXT_ALT);
}

void FormTimers::focusChanged(void* context, FormComponent*)
{
    static_cast<FormTimers*>(context)->checkButtons();
}

int FormTimers::focusedTimer() const
{
    const int row = rootFrame->getFocusIndex();
    // An empty list or a focus outside the rows gives -1, which callers take as no timer.
    return row >= 0 && row < rootFrame->getComponentsCount() ? row : -1;
}

bool FormTimers::buttonClicked(ButtonCode key, int)
{
    FormManager* manager = FormManager::instance(nullptr);
    const int index = focusedTimer();
    switch (key) {
    case KEY_1:
        if (manager)
            manager->addForm(new FormTimerOptions(), true);
        // The rebuild clears the frame, so the index taken before it is used to return to the same
        // row.
        buildMenu(index);
        return true;
    case KEY_2: {
        Model::startEditing();
        const int result = model->addTimer(Timer());
        model->finishEditing(true);
        // The row count is taken before buildMenu clears the frame: with two rows it is 2, the
        // index of a third row. Any result other than 0 leaves the list as it is.
        if (result == 0)
            buildMenu(rootFrame->getComponentsCount());
        return true;
    }
    case KEY_3:
        if (index < 0)
            return true;
        if (askYesNo(locale.get(cMESSAGE_REALLY_DELETE), nullptr) == 1) {
            Model::startEditing();
            model->deleteTimer(index);
            model->finishEditing(true);
            // The same index now belongs to the timer that followed the deleted one, if there is
            // one.
            buildMenu(index);
        }
        return true;
    case KEY_4:
    case KEY_ENTER:
        if (index < 0)
            return true;
        if (manager)
            manager->addForm(new FormTimersEdit(model, index), true);
        buildMenu(index);
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

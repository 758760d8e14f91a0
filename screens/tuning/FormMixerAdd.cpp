/*
 * Builds the new-mix dialog and keeps one mix in the model in step with its widgets. A changed box
 * or tick leads to update, which adds the mix once a target is chosen and from then on rewrites
 * that same mix. The member made links the dialog to the model: it holds the index in
 * model->mixes, or -1 while there is no mix. The loading flag holds the callbacks back until the
 * constructor has created all widgets. On leaving, result is set before the form is removed, so
 * that returnValue can report it.
 */
#include "screens/tuning/FormMixerAdd.h"

#include "graphics/Images.h"
#include "graphics/SetupImages.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"

namespace {

constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_TITLE = 68;
constexpr int cMESSAGE_FROM = 147;
constexpr int cMESSAGE_TO = 148;
constexpr int cMESSAGE_MASTER_VALUE = 388;
constexpr int cMESSAGE_THROTTLE_ASYMMETRIC = 462;
constexpr int cMESSAGE_ADVANCED = 463;

const Image* toggleImage(bool on)
{
    return on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

Row* labelled(int message, FormComponent* widget, short labelWidth, short widgetWidth)
{
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(message), FONT_NORMAL), labelWidth);
    row->addComponent(widget, widgetWidth);
    return row;
}

// Follows the link to the settings. It runs update first, so the mix holds the current widget
// values, and closes with result 2 only if a mix exists; otherwise the dialog stays open.
void advancedClicked(void* context, FormComponent*)
{
    auto* self = static_cast<FormMixerAdd*>(context);
    self->update();
    if (self->made >= 0) {
        self->result = 2;
        Form::removeForm();
    }
}

} // namespace

// The dialog keeps references to names and codes, so both vectors must outlive it. The two run in
// parallel: a position chosen in a box is used as an index into codes.
FormMixerAdd::FormMixerAdd(Vector<String*>& n, Vector<short>& c, int sourceOnly)
    : model(&config.model), names(n), codes(c), sourceOnlyCount(sourceOnly), made(-1), result(0), asymmetric(true),
      loading(true)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setButtonIcon(0, &Images::Backward);
    setButtonIcon(4, &Images::Forward);

    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);
    const int all = static_cast<int>(names.count());
    frame->addComponent(new Spacer(static_cast<short>(frame->width), 5));
    sourceBox = new Selectbox(names.begin(), all, FONT_NORMAL, false);
    frame->addComponent(labelled(cMESSAGE_FROM, sourceBox, 150, 130));

    asymmetricRow = new Row(2);
    asymmetricRow->addComponent(new Label(*locale.get(cMESSAGE_THROTTLE_ASYMMETRIC), FONT_MINI), 260);
    asymmetricButton = new Buttonbox(toggleImage(true));
    asymmetricRow->addComponent(asymmetricButton, 40);
    frame->addComponent(asymmetricRow);

    // The source-only entries stand at the end of the list, so a shorter count is enough to leave
    // them out here. With 12 names of which 2 are source-only, the target box offers the first 10,
    // and its positions still match codes.
    targetBox = new Selectbox(names.begin(), all - sourceOnlyCount, FONT_NORMAL, false);
    frame->addComponent(labelled(cMESSAGE_TO, targetBox, 150, 130));
    frame->addComponent(new Spacer(static_cast<short>(frame->width), 22));
    masterBox = new Intbox(-100, 100, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    frame->addComponent(labelled(cMESSAGE_MASTER_VALUE, masterBox, 150, 130));
    frame->addComponent(new Spacer(static_cast<short>(frame->width), 4));
    advancedLink = new LinkSmall(*locale.get(cMESSAGE_ADVANCED), static_cast<short>(frame->width - 10), FONT_NORMAL);
    frame->addComponent(advancedLink);

    sourceBox->setCallback(changedCallback, this);
    targetBox->setCallback(changedCallback, this);
    masterBox->setCallback(changedCallback, this);
    asymmetricButton->setCallback(tickChanged, this);
    advancedLink->setCallback(advancedClicked, this);
    // Cleared only after all widgets exist and have their callbacks, because update and
    // checkButtons use the boxes without null checks.
    loading = false;
    checkButtons();
    frame->setFocus(true, 0);
}

// A position outside codes gives 0, which callers treat as no function chosen.
short FormMixerAdd::chosenCode(Selectbox* box) const
{
    const int position = box->selectedIndex();
    return position >= 0 && position < static_cast<int>(codes.count()) ? codes[static_cast<unsigned>(position)] : 0;
}

// Fits the optional parts to the two choices: the asymmetric row belongs to a throttle source, the
// link to a chosen target. Hidden parts also lose the focus, so that they can't be reached by
// moving through the form.
void FormMixerAdd::checkButtons()
{
    const bool throttle = chosenCode(sourceBox) == FUNC_THROTTLE;
    asymmetricRow->setVisible(throttle);
    asymmetricRow->disableFocus(!throttle);
    const bool target = chosenCode(targetBox) > 0;
    advancedLink->setVisible(target);
    advancedLink->disableFocus(!target);
    // This changes just the look of the button. A press is still handled, and buttonClicked
    // decides by made.
    setButtonIcon(4, &Images::Forward, target ? BUTTON_ICON : BUTTON_ICON_ALT);
}

// Makes the mix on the first call with a target and overwrites it on later calls, so repeated
// calls don't add further mixes. Source, target, flags and master value are all written anew from
// the widgets.
void FormMixerAdd::update()
{
    const short source = chosenCode(sourceBox);
    const short target = chosenCode(targetBox);
    const auto master = static_cast<signed char>(masterBox->selectedValue());
    const bool twoWay = source == FUNC_AILERON || source == FUNC_RUDDER;
    Model::startEditing();
    // An index past the end of the list means that the mix is gone. Going back to -1 lets the next
    // step add a new one instead of writing outside the list.
    if (made >= static_cast<int>(model->mixes.count()))
        made = -1;
    if (made < 0 && target >= 1) {
        FunctionMix values;
        values.intensity = master;
        if (twoWay)
            values.flags = static_cast<unsigned char>(values.flags & ~FunctionMix::FLAG_DIRECTION);
        // A return of 0 counts as success, and the new mix is then taken to be the last one: with
        // 3 mixes before, made becomes 3.
        if (model->addMix(values, static_cast<FunctionCode>(source), static_cast<FunctionCode>(target), asymmetric) == 0)
            made = static_cast<int>(model->mixes.count()) - 1;
    }
    if (made >= 0) {
        FunctionMixDest& connection = model->mixes[static_cast<unsigned>(made)];
        connection.source = source;
        connection.destination = target;
        // The flag is cleared only for a throttle source with the tick off. Any other source gets
        // it set, whatever the hidden tick says.
        const bool half = source != FUNC_THROTTLE || asymmetric;
        connection.flags = static_cast<unsigned char>(half ? connection.flags | FunctionMixDest::FLAG_THROTTLE_HALF_RANGE
                                                           : connection.flags & ~FunctionMixDest::FLAG_THROTTLE_HALF_RANGE);
        // The connection is shared, but the values exist once per flight mode, so they are written
        // to all modes. A mode whose list is too short for this index is skipped.
        for (int m = 0; m < model->flightModeCount; ++m) {
            Vector<FunctionMix>& list = model->flightModes[m].mixValues;
            if (made >= static_cast<int>(list.count()))
                continue;
            FunctionMix& mix = list[static_cast<unsigned>(made)];
            mix.intensity = master;
            mix.flags = static_cast<unsigned char>(twoWay ? mix.flags & ~FunctionMix::FLAG_DIRECTION
                                                          : mix.flags | FunctionMix::FLAG_DIRECTION);
        }
    }
    model->finishEditing(made >= 0);
}

void FormMixerAdd::close(int value)
{
    result = value;
    removeForm();
}

// KEY_1 is the way to discard: it deletes a mix already made. KEY_5 and KEY_ESC both store the
// widgets first; without a mix KEY_5 stays in the dialog, while KEY_ESC leaves with 0.
bool FormMixerAdd::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        if (made >= 0) {
            Model::startEditing();
            // The list may have become shorter since the mix was made, so the index is tested
            // again before deleting.
            if (made < static_cast<int>(model->mixes.count()))
                model->deleteMix(made);
            model->finishEditing(true);
            made = -1;
        }
        close(0);
        return true;
    case KEY_5:
        update();
        if (made >= 0)
            close(1);
        return true;
    case KEY_ESC:
        update();
        close(made >= 0 ? 1 : 0);
        return true;
    case KEY_MENU:
        return true;
    default:
        return false;
    }
}

void FormMixerAdd::changedCallback(void* context, FormComponent*)
{
    auto* self = static_cast<FormMixerAdd*>(context);
    if (self->loading)
        return;
    self->update();
    self->checkButtons();
}

void FormMixerAdd::tickChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormMixerAdd*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    // Acts only while the button reports a press, and then clears the mark so that the same press
    // isn't counted twice.
    if (!button->selected || self->loading)
        return;
    button->selected = false;
    self->asymmetric = !self->asymmetric;
    button->image = toggleImage(self->asymmetric);
    self->update();
}

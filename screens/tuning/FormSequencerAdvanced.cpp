/*
 * Edits what one sequencer has besides its points: label, overridden channel, path kind and two
 * flags. The constructor builds the channel texts and the widgets and ends with setValues, which
 * copies the record into them. From then on the two static handlers write each edit straight back
 * to the model, so closing the form has nothing left to store. reset clears the record after a
 * question and loads the widgets again.
 */
#include "screens/tuning/FormSequencerAdvanced.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "model/ModelServo.h"
#include "screens/system/FormReceiverOutput.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"

#include <cstdio>
#include <new>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_NONE = 25;
constexpr int cMESSAGE_CLEAR = 41;
constexpr int cMESSAGE_LABEL = 138;
constexpr int cMESSAGE_TITLE = 498;
constexpr int cMESSAGE_OVERWRITE = 499;
constexpr int cMESSAGE_CYCLING = 500;
constexpr int cMESSAGE_PATH = 501;
constexpr int cMESSAGE_SYMMETRICAL = 502;
constexpr int cMESSAGE_ASYMMETRICAL = 503;
constexpr int cMESSAGE_FINISH = 504;
constexpr int cMESSAGE_RESET = 508;
constexpr int cLABEL_LENGTH = 10;
constexpr int cCHANNELS = 24;
constexpr int cCHANNELS_16 = 16;
// The flag bit a reset keeps.
constexpr unsigned char cKEPT_FLAGS = 0x80;

// The new row is returned as a raw pointer, and each caller passes it on to rootFrame at once.
Row* captionRow(int message, short width, FormComponent* widget)
{
    auto* row = new Row(2);
    row->addComponent(new Label(*locale.get(message), FONT_NORMAL), width);
    row->addComponent(widget, -1);
    return row;
}

} // namespace

FormSequencerAdvanced::FormSequencerAdvanced(Model* m, int i) : model(m), index(i)
{
    pathTexts[0] = locale.get(cMESSAGE_SYMMETRICAL);
    pathTexts[1] = locale.get(cMESSAGE_ASYMMETRICAL);
    setTitle(locale.get(cMESSAGE_TITLE));
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonText(2, locale.get(cMESSAGE_CLEAR));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    // Leaves before any widget exists. labelBox stays null, which setValues tests, and
    // channelCount stays 0, so the destructor has no texts to delete.
    if (!model || !model->getSequencer(index)) {
        removeForm();
        return;
    }

    // The channel choice: none, then the output channels (a stored channel beyond them stays shown).
    Model::startEditing();
    int channels = (model->outputFlags & Model::OUTPUT_24_CHANNELS) ? cCHANNELS : cCHANNELS_16;
    const int stored = model->sequencers[index].override;
    // The stored number is also the list index. With 16 output channels and 20 stored, the list
    // grows to 20 channels plus the entry for none, so setValues can select index 20 instead of
    // falling back to 0.
    if (stored > channels && stored <= cCHANNELS)
        channels = stored;
    channelTexts = new (std::nothrow) String*[channels + 1];
    if (channelTexts) {
        channelTexts[0] = new (std::nothrow) String(locale.get(cMESSAGE_NONE)->c_str());
        // Counts only the entries filled in, so the destructor and the box do not reach an unset
        // pointer when an allocation fails half-way.
        channelCount = 1;
        for (int c = 0; c < channels; ++c) {
            auto* text = new (std::nothrow) String();
            if (!text)
                break;
            // A channel past the end of the servo list is labelled with code -1. Channel c lands
            // at index c + 1, so a stored 5 means c = 4.
            const ModelServo* servo = c < static_cast<int>(model->servos.count()) ? &model->servos[static_cast<unsigned>(c)] : nullptr;
            ModelServo::setServoLabel(model, servo ? servo->code : static_cast<short>(-1), c, text);
            channelTexts[channelCount++] = text;
        }
    }
    model->finishEditing(false);

    auto* row = new BigRow(3);
    char name[24];
    std::snprintf(name, sizeof name, "[ Q%d ]  ", index + 1);
    row->addComponent(new Label(name, FONT_BOLD), 60);
    row->addComponent(new Label(*locale.get(cMESSAGE_LABEL), FONT_NORMAL), 120);
    labelBox = new Textbox(cLABEL_LENGTH, FONT_NORMAL);
    labelBox->setCallback(selectedIndexChanged, this);
    row->addComponent(labelBox, 130);
    rootFrame->addComponent(row);
    rootFrame->addComponent(new Spacer(-1, 15));

    channelBox = new Selectbox(channelTexts, channelCount, FONT_NORMAL, true);
    channelBox->setCallback(selectedIndexChanged, this);
    rootFrame->addComponent(captionRow(cMESSAGE_OVERWRITE, 150, channelBox));
    pathBox = new Selectbox(pathTexts, 2, FONT_NORMAL, true);
    pathBox->setCallback(selectedIndexChanged, this);
    rootFrame->addComponent(captionRow(cMESSAGE_PATH, 150, pathBox));
    cycleButton = new Buttonbox(&Images::RejectSmall);
    cycleButton->setCallback(buttonChanged, this);
    rootFrame->addComponent(captionRow(cMESSAGE_CYCLING, 270, cycleButton));
    finishButton = new Buttonbox(&Images::RejectSmall);
    finishButton->setCallback(buttonChanged, this);
    rootFrame->addComponent(captionRow(cMESSAGE_FINISH, 270, finishButton));

    setValues();
}

// Deletes only the texts made here; those in pathTexts come from locale and are left alone. After
// an early return or a failed array allocation the pointer is null, and deleting that does
// nothing.
FormSequencerAdvanced::~FormSequencerAdvanced()
{
    for (int i = 0; i < channelCount; ++i)
        delete channelTexts[i];
    delete[] channelTexts;
}

// Runs at the end of construction and after a reset. A null labelBox means that the constructor
// stopped early and there is nothing to fill.
void FormSequencerAdvanced::setValues()
{
    if (!labelBox)
        return;
    loading = true;
    Model::startEditing();
    const Sequencer& q = model->sequencers[index];
    cycleButton->image = (q.flags & Sequencer::FLAG_CYCLE) ? &Images::ConfirmSmall : &Images::RejectSmall;
    finishButton->image = (q.flags & Sequencer::FLAG_FINISH) ? &Images::ConfirmSmall : &Images::RejectSmall;
    pathBox->setIndex((q.flags & Sequencer::FLAG_ASYMMETRIC) ? 1 : 0);
    labelBox->text.assign(q.label);
    // A number past the list, as after a failed allocation, shows as none; the record keeps it
    // until the user picks another entry.
    channelBox->setIndex(q.override < channelCount ? q.override : 0);
    model->finishEditing(false);
    loading = false;
}

// Writes only the field that belongs to the sender, so an edit in one box does not store what the
// others show.
void FormSequencerAdvanced::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormSequencerAdvanced*>(context);
    if (form->loading)
        return;
    Model::startEditing();
    Sequencer& q = form->model->sequencers[form->index];
    if (sender == form->labelBox) {
        q.label.assign(form->labelBox->text);
    } else if (sender == form->channelBox) {
        // The index is stored as it is: 0 for none, 1 for the first channel, and at most 24, which
        // fits the byte.
        q.override = static_cast<unsigned char>(form->channelBox->selectedIndex());
    } else if (sender == form->pathBox) {
        if (form->pathBox->selectedIndex() != 0)
            q.flags |= Sequencer::FLAG_ASYMMETRIC;
        else
            q.flags &= static_cast<unsigned char>(~Sequencer::FLAG_ASYMMETRIC);
    }
    form->model->finishEditing(true);
}

// The button's selected flag serves as a click signal and is cleared at once. The lasting state is
// the bit in the record, and the image follows that bit after the toggle.
void FormSequencerAdvanced::buttonChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormSequencerAdvanced*>(context);
    if (form->loading)
        return;
    auto* button = static_cast<Buttonbox*>(sender);
    if (!button->selected)
        return;
    button->selected = false;
    // Every sender other than cycleButton toggles FLAG_FINISH, so a third button on this handler
    // would need a case of its own.
    const unsigned char flag = sender == form->cycleButton ? Sequencer::FLAG_CYCLE : Sequencer::FLAG_FINISH;
    Model::startEditing();
    Sequencer& q = form->model->sequencers[form->index];
    q.flags ^= flag;
    const bool on = (q.flags & flag) != 0;
    form->model->finishEditing(true);
    button->image = on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

// Shows the label in the question, and goes on only if the answer is 1. The label is copied out
// first so that no editing section stays open while the dialog waits.
void FormSequencerAdvanced::reset()
{
    Model::startEditing();
    String label(model->sequencers[index].label);
    model->finishEditing(false);
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    manager->addForm(new (std::nothrow) FormYesNo(locale.get(cMESSAGE_RESET), &label, nullptr, 0, false, 0), true);
    // Holds only because addForm comes back after the answer; read it before another form is
    // opened.
    if (manager->lastReturnValue != 1)
        return;
    Model::startEditing();
    Sequencer& q = model->sequencers[index];
    q.label.clear();
    q.switchItem.reset();
    q.override = 0;
    // Zero counts are enough to empty both lists; the old times and values stay in the arrays,
    // beyond the counts.
    q.pointCount = 0;
    q.pointCountBack = 0;
    q.output = 0;
    q.elapsed = 0;
    // Clears every bit but 0x80: 0x83 becomes 0x80, and 0x03 becomes 0.
    q.flags &= cKEPT_FLAGS;
    model->finishEditing(true);
    setValues();
}

// KEY_2, KEY_3 and KEY_5 match buttons 1, 2 and 4 set in the constructor. ESC does the same as OK
// and takes nothing back, since edits are already in the model.
bool FormSequencerAdvanced::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_2:
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new (std::nothrow) FormReceiverOutput(), true);
        return true;
    case KEY_3:
        reset();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

/*
 * Builds the dialog for one voice entry and stores its controls as soon as they change. The
 * constructor sets up buttons and frame, then buildMenu() fills the frame, and the input boxes
 * report to selectedIndexChanged(). The push-to-talk switch belongs to the model and is touched
 * between startEditing() and finishEditing(), while sensitivity and volume go to the global
 * configuration, whichever entry is open.
 */
#include "voicerec/FormVoiceCommandSettings.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "voicerec/VoiceRecognitionData.h"

namespace {

enum : int {
    MSG_OK = 10,
    MSG_PERCENT = 26,
    MSG_VOLUME = 47,
    MSG_SENSITIVITY = 514,
    MSG_TITLE = 649,
    MSG_KEYWORD = 651,
    MSG_PTT_SWITCH = 653,
    MSG_STEP_1 = 655,
    MSG_RESET = 660,
};

constexpr int cHELP_PAGE = 89;
constexpr int cSTEPS = 4;

// The callback is attached after the start value is set, so setting that value cannot reach
// selectedIndexChanged() while volumeBox is still null.
Intbox* percentBox(int value, void* context)
{
    auto* box = new Intbox(0, 100, 50, 1, 3, locale.get(MSG_PERCENT), FONT_NORMAL);
    box->setValue(static_cast<short>(value), true);
    box->setCallback(FormVoiceCommandSettings::selectedIndexChanged, context);
    return box;
}

} // namespace

// An index outside the table falls back to 0, so -1 opens the keyword entry; buildMenu() and the
// reset key index with the result unchecked.
FormVoiceCommandSettings::FormVoiceCommandSettings(Model* m, int index)
    : model(m), switchBox(nullptr), sensitivityBox(nullptr), volumeBox(nullptr),
      commandIndex(index < 0 || index >= cMAX_VOICE_COMMANDS ? 0 : index), data(&config.voiceRecognition)
{
    setTitle(locale.get(MSG_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(2, &Images::Delete);
    setButtonText(4, locale.get(MSG_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
}

void FormVoiceCommandSettings::buildMenu()
{
    Frame* frame = rootFrame;
    String heading("[");
    heading.append(VOICECMD_NAMES[commandIndex]);
    heading.append("]  ");
    heading.append(commandIndex == 0 ? *locale.get(MSG_KEYWORD) : data->names[commandIndex]);
    frame->addComponent(new Label(heading, FONT_BOLD));

    auto* switchRow = new Row(2);
    switchRow->addComponent(new Label(*locale.get(MSG_PTT_SWITCH), FONT_NORMAL), 240);
    Model::startEditing();
    switchBox = new Inputbox(&model->voiceRecSettings.pushToTalk, FONT_NORMAL);
    model->finishEditing(false);
    switchBox->setCallback(selectedIndexChanged, this);
    switchRow->addComponent(switchBox, -1);
    frame->addComponent(switchRow);

    auto* levels = new Row(4);
    levels->addComponent(new Label(*locale.get(MSG_SENSITIVITY), FONT_NORMAL), 90);
    sensitivityBox = percentBox(data->sensitivity, this);
    levels->addComponent(sensitivityBox, 65);
    levels->addComponent(new Label(*locale.get(MSG_VOLUME), FONT_NORMAL), 90);
    volumeBox = percentBox(data->volume, this);
    levels->addComponent(volumeBox, 65);
    frame->addComponent(levels);

    frame->addComponent(new Spacer(static_cast<short>(width - 10), 4));
    // The texts are fetched as MSG_STEP_1 + step, here 655 to 658, so the four ids must stay
    // consecutive.
    for (int step = 0; step < cSTEPS; ++step) {
        String line;
        line.int2string(step + 1);
        line.append(") ");
        line.append(*locale.get(MSG_STEP_1 + step));
        frame->addComponent(new Label(line, FONT_MINI));
    }
}

// One handler serves the three boxes and ignores the sender: each change stores all three values,
// so all boxes must exist before it runs.
void FormVoiceCommandSettings::selectedIndexChanged(void* context, FormComponent*)
{
    auto* form = static_cast<FormVoiceCommandSettings*>(context);
    Model::startEditing();
    form->model->voiceRecSettings.pushToTalk = *form->switchBox->selectedSwitch();
    form->model->finishEditing(true);
    config.setVoiceSensitivity(static_cast<unsigned char>(form->sensitivityBox->selectedValue()));
    config.setVoiceVolume(static_cast<unsigned char>(form->volumeBox->selectedValue()));
}

bool FormVoiceCommandSettings::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    // The reset concerns the open entry and needs a yes; the form stays open either way.
    case KEY_3:
        if (askYesNo(locale.get(MSG_RESET), nullptr) != 0)
            data->reset(commandIndex);
        return false;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

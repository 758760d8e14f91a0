// Screens that grey soft keys by the focused row show that row's keys from the first frame on:
// the same keys as once the focus has moved away and come back to the row.

#include "model/Model.h"
#include "screens/devices/FormOXNTelemetryModel.h"
#include "screens/devices/FormSensorSetup.h"
#include "screens/setup/FormFunctionAssignment.h"
#include "screens/sound/FormAlarms.h"
#include "screens/sound/FormTimers.h"
#include "screens/tuning/FormDrExpo.h"
#include "screens/tuning/FormFlightMode.h"
#include "screens/tuning/FormFlightTrim.h"
#include "screens/tuning/FormFuncCurveDisplay.h"
#include "screens/tuning/FormMixer.h"
#include "settings/Config.h"
#include "tests/support/FullModel.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Form.h"
#include "ui/Frame.h"
#include "ui/widgets/Link.h"

#include <array>
#include <memory>

namespace {

using Keys = std::array<SoftKeyType, 5>;

Keys keysOf(Form* form)
{
    Keys keys{};
    for (int i = 0; i < 5; ++i)
        keys[static_cast<size_t>(i)] = form->buttons[i].type;
    return keys;
}

class FirstFrameKeys : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        std::unique_ptr<Model> full = fullmodel::fullModel(MODEL_AERO);
        harness.runOnFirmware([&full] {
            Model::startEditing();
            config.model = *full;
            config.model.state = 1;
            config.model.finishEditing(false);
        });
    }

    // Opens the screen, keeps its keys and focused row at the first frame, moves the focus one
    // row on and back, and compares.
    void expectKeysOfTheFirstRow(const char* name, Form* form)
    {
        SCOPED_TRACE(name);
        const int depth = formsOpen();
        harness.open(form);
        ASSERT_EQ(formsOpen(), depth + 1);
        Form* screen = harness.manager()->getActiveForm();
        Frame* frame = screen->getComponent();
        ASSERT_NE(frame, nullptr);
        const int row = frame->getFocusIndex();
        ASSERT_GE(row, 0) << "a row has the focus";
        const Keys first = keysOf(screen);

        // Onto another row and back: a row of several boxes takes a move per box first.
        int moves = 0;
        while (moves < 8 && frame->getFocusIndex() == row) {
            tap(KEY_UP);
            ++moves;
        }
        ASSERT_NE(frame->getFocusIndex(), row) << "the focus moves";
        for (int i = 0; i < moves; ++i)
            tap(KEY_DOWN);
        ASSERT_EQ(frame->getFocusIndex(), row);
        EXPECT_EQ(keysOf(screen), first);

        tap(KEY_ESC);
        harness.step(3);
        ASSERT_EQ(formsOpen(), depth);
    }
};

TEST_F(FirstFrameKeys, FollowTheFocusedRowOfEveryListScreen)
{
    const struct
    {
        const char* name;
        FormFactory factory;
    } screens[] = {
        {"functions assignment", FormFunctionAssignment::instance},
        {"free mixes", FormMixer::instance},
        {"dual rate and expo", FormDrExpo::instance},
        {"flight trims", FormFlightTrim::instance},
        {"flight modes", FormFlightMode::instance},
        {"function curves", FormFuncCurveDisplay::instance},
        {"timers", FormTimers::instance},
        {"alarms", FormAlarms::instance},
        {"sensors and logging", FormSensorSetup::instance},
        {"telemetry of the receiver", FormOXNTelemetryModel::instance},
    };
    for (const auto& s : screens)
        expectKeysOfTheFirstRow(s.name, s.factory(nullptr));
}

// In the wizard the functions are those of the model being built.
TEST_F(FirstFrameKeys, FunctionsAssignmentOfTheWizardShowsDeleteForItsFirstRow)
{
    Model built(config.getChannels());
    built.newModelFlags |= Model::NEW_MODEL;
    built.modelType = MODEL_AERO;
    harness.open(new FormFunctionAssignment(&built));
    auto* screen = top<FormFunctionAssignment>();
    ASSERT_EQ(screen->getComponent()->getFocusIndex(), 0);
    EXPECT_EQ(screen->buttons[3].type, BUTTON_ICON) << "delete is live on row 1";
    tap(KEY_ESC);
}

} // namespace

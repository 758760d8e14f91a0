#include "screens/setup/FormSelectModel.h"
#include "settings/Locale.h"
#include "tests/screens/setup/SetupFixture.h"

#include <sys/fsuid.h>
#include <sys/stat.h>

#include <string>

namespace {

constexpr int cMESSAGE_LOADING = 337;
constexpr int cMESSAGE_MODEL_NOT_SAVED = 333;

// Opening the screen from the menu saves the model first; its result must stay readable.
class SelectModelSave : public SetupFixture
{
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        makeModel(MODEL_AERO, {{FUNC_AILERON, "Active"}});
    }
    std::string openAndBuild()
    {
        harness.open(new FormSelectModel(true));
        harness.step(6);
        return Form::getStatusMessage();
    }
};

TEST_F(SelectModelSave, FailedSaveMessageStaysAfterTheListIsBuilt)
{
    const std::string folder = harness.dataDir().path();
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // Root writes anywhere; as another user on the firmware thread the folder is read-only.
    harness.runOnFirmware([] { setfsuid(65534); });
    const std::string message = openAndBuild();
    harness.runOnFirmware([] { setfsuid(0); });
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(message, locale.get(cMESSAGE_MODEL_NOT_SAVED)->c_str());
    tap(KEY_ESC);
}

TEST_F(SelectModelSave, SuccessfulSaveClearsLoading)
{
    EXPECT_EQ(openAndBuild(), "") << "\"" << locale.get(cMESSAGE_LOADING)->c_str() << "\" went away";
    EXPECT_TRUE(harness.dataDir().exists(std::string("Model/") + active().fileName));
    tap(KEY_ESC);
}

} // namespace

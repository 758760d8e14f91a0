/*
 * Opens Select Model in the way that saves the active model first, and checks the file on disk and
 * the message left in the status line. The first fixture makes the save fail with a read-only
 * folder. The second moves the working directory to a small disk, leaves model 1 with unsaved
 * changes, fills the disk and opens the list, so its tests begin right after a failed save. They
 * then pick model 2 and follow each answer to the question: save, discard or Escape. Without the
 * mount the set-up stops early and the tests skip themselves.
 */
#include "screens/setup/FormSelectModel.h"
#include "settings/Locale.h"
#include "tests/screens/setup/SetupFixture.h"
#include "tests/support/ScratchMount.h"
#include "ui/dialogs/FormYesNo.h"

#include <sys/fsuid.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include <unistd.h>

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
        // With true the screen saves the active model before it lists the files. The six steps let
        // the list be built, so the message returned is the one that outlived the build.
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
    // On Linux setfsuid changes only the calling thread, so it has to be undone on the firmware
    // thread as well. The test's own thread kept its rights for the chmod.
    harness.runOnFirmware([] { setfsuid(0); });
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(message, std::string(locale.get(cMESSAGE_MODEL_NOT_SAVED)->c_str()) + "\nModel/" + active().fileName)
        << "the file that failed is named";
    tap(KEY_ESC);
}

TEST_F(SelectModelSave, SuccessfulSaveClearsLoading)
{
    EXPECT_EQ(openAndBuild(), "") << "\"" << locale.get(cMESSAGE_LOADING)->c_str() << "\" went away";
    EXPECT_TRUE(harness.dataDir().exists(std::string("Model/") + active().fileName));
    tap(KEY_ESC);
}

// The data folder on a small disk of its own: model 1 is active and saved, then changed; model 2
// waits in the list. The disk is full when Select Model opens.
class SelectModelFullDisk : public SelectModelSave
{
protected:
    ScratchMount disk{1024};

    void SetUp() override
    {
        SelectModelSave::SetUp();
        // Leaves the fixture half prepared; each test starts with SKIP_WITHOUT_MOUNT for that
        // reason.
        if (!disk.mounted())
            return;
        // The models are reached by paths relative to the working directory, such as
        // "Model/0001Acti.jsn", so this moves the data folder to the small disk.
        ASSERT_EQ(chdir(disk.path().c_str()), 0);
        active().name.assign("Active");
        ASSERT_EQ(saveAll(), 0);
        // The name is the number in four digits and the first four letters: "Active" as model 1
        // gives 0001Acti.jsn.
        ASSERT_STREQ(active().fileName, "0001Acti.jsn");
        Model other(config.getChannels());
        other.name.assign("Other");
        std::strcpy(other.fileName, "0002Othe.jsn");
        other.state = 1;
        ASSERT_EQ(other.save(true), 0);
        // The new description is finished in memory only; the file is read right after to prove
        // that it still lacks "changed".
        Model::startEditing();
        active().description.assign("changed");
        active().finishEditing(false);
        savedBefore = read("Model/0001Acti.jsn");
        ASSERT_EQ(savedBefore.find("changed"), std::string::npos);
        // Filled only after both models are written, and before the screen opens, so that the save
        // on opening is the first to fail.
        ASSERT_TRUE(disk.fill());
        openAndBuild();
        ASSERT_EQ(top<FormSelectModel>()->list->count(), 2u);
    }
    void TearDown() override
    {
        // Leaves the disk before the disk member is destroyed, since a file system normally cannot
        // be unmounted while it holds a working directory.
        chdir(harness.dataDir().path().c_str());
        SelectModelSave::TearDown();
    }
    // Returns the whole file as bytes, or an empty string when it cannot be opened.
    static std::string read(const char* path)
    {
        FILE* file = std::fopen(path, "rb");
        std::string bytes;
        if (!file)
            return bytes;
        char block[4096];
        size_t n = 0;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0)
            bytes.append(block, n);
        std::fclose(file);
        return bytes;
    }
    // ENTER on model 2's row.
    void pickTheOther()
    {
        // Row 0 is the list's back row, so model 2 sits on row 2.
        focusRow(2);
        tap(KEY_ENTER);
        harness.step(3);
    }
    // Null when another form is on top, which the tests use to tell that nothing is being asked.
    FormYesNo* question() { return dynamic_cast<FormYesNo*>(harness.manager()->getActiveForm()); }

    std::string savedBefore;
};

TEST_F(SelectModelFullDisk, ChangesAreSavedBeforeTheSwitchOnceThereIsRoom)
{
    SKIP_WITHOUT_MOUNT(disk);
    EXPECT_EQ(Form::getStatusMessage(), std::string(locale.get(cMESSAGE_MODEL_NOT_SAVED)->c_str()) + "\nModel/0001Acti.jsn");
    EXPECT_EQ(read("Model/0001Acti.jsn"), savedBefore) << "the old file, whole";
    // Room is made before the other model is picked, so the save tried on the switch succeeds and
    // no question comes up.
    disk.unfill();
    pickTheOther();
    EXPECT_EQ(question(), nullptr) << "nothing to ask once the save succeeds";
    EXPECT_STREQ(active().name.c_str(), "Other");
    EXPECT_NE(read("Model/0001Acti.jsn").find("changed"), std::string::npos) << "model 1's changes were saved";
}

TEST_F(SelectModelFullDisk, WhileTheSaveFailsThePilotIsAskedWithTheFileNamed)
{
    SKIP_WITHOUT_MOUNT(disk);
    pickTheOther();
    FormYesNo* asked = question();
    ASSERT_NE(asked, nullptr);
    EXPECT_STREQ(asked->upperLine->c_str(), locale.get(596)->c_str());
    EXPECT_STREQ(asked->secondLine->c_str(), "Model/0001Acti.jsn");
    EXPECT_STREQ(asked->question->c_str(), locale.get(597)->c_str());
    // Button 4 belongs to KEY_5, which saves and then switches; button 0 belongs to KEY_1, which
    // discards.
    EXPECT_EQ(asked->buttons[4].content, locale.get(598));
    EXPECT_EQ(asked->buttons[0].content, locale.get(599));

    // Escape keeps model 1, changes and all.
    tap(KEY_ESC);
    EXPECT_NE(top<FormSelectModel>(), nullptr);
    EXPECT_EQ(question(), nullptr);
    EXPECT_STREQ(active().name.c_str(), "Active");
    EXPECT_STREQ(active().description.c_str(), "changed");

    // "Save" on a disk still full asks again; once there is room it saves, then switches.
    pickTheOther();
    ASSERT_NE(question(), nullptr);
    tap(KEY_5);
    harness.step(3);
    ASSERT_NE(question(), nullptr) << "asked again";
    EXPECT_STREQ(active().name.c_str(), "Active");
    disk.unfill();
    tap(KEY_5);
    harness.step(3);
    EXPECT_EQ(question(), nullptr);
    EXPECT_STREQ(active().name.c_str(), "Other");
    EXPECT_NE(read("Model/0001Acti.jsn").find("changed"), std::string::npos);
}

TEST_F(SelectModelFullDisk, DiscardSwitchesAndSaysWhatWasGivenUp)
{
    SKIP_WITHOUT_MOUNT(disk);
    pickTheOther();
    ASSERT_NE(question(), nullptr);
    // Captured only around the answer, so the text can come only from the discard and not from the
    // failed save in the set-up.
    testing::internal::CaptureStderr();
    tap(KEY_1);
    harness.step(3);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(question(), nullptr);
    EXPECT_STREQ(active().name.c_str(), "Other");
    // Discarding gives up the changes in memory; the file keeps what was saved before them.
    EXPECT_EQ(read("Model/0001Acti.jsn"), savedBefore);
    EXPECT_NE(said.find("Model/0001Acti.jsn were given up"), std::string::npos) << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
}

} // namespace

#include "model/Model.h"
#include "screens/setup/FormSelectModel.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/screens/setup/SetupFixture.h"

#include <cstring>
#include <string>

namespace {

constexpr int cCORRUPT_MESSAGE = 334;

class SelectModel : public SetupFixture
{
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        makeModel(MODEL_AERO, {{FUNC_AILERON, "Active"}});
        active().name.assign("Active");
    }
    FormSelectModel* openScreen()
    {
        harness.open(new FormSelectModel(false));
        harness.step(6);
        auto* screen = top<FormSelectModel>();
        EXPECT_FALSE(screen->firstBuild) << "the first tick built the page";
        return screen;
    }
    // Presses F5 and answers the file dialog with that path (none when null).
    void loadFile(const char* path)
    {
        tap(KEY_5);
        ASSERT_TRUE(harness.answerFileOpen(path)) << "the firmware waits for the dialog";
        harness.step(3);
    }
    // Writes a model named `name` with that file name into ./Model; its file's text.
    std::string writeModel(const char* name, const char* file, ModelType type)
    {
        Model model(config.getChannels());
        model.name.assign(name);
        model.modelType = type;
        std::strcpy(model.fileName, file);
        model.state = 1;
        EXPECT_EQ(model.save(true), 0);
        return harness.dataDir().read(std::string("Model/") + file);
    }
};

TEST_F(SelectModel, CancelledDialogChangesNothing)
{
    FormSelectModel* screen = openScreen();
    loadFile(nullptr);
    EXPECT_EQ(top<FormSelectModel>(), screen);
    EXPECT_STREQ(active().name.c_str(), "Active");
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(SelectModel, CorruptFileShowsItsCodeAndKeepsTheModel)
{
    harness.dataDir().write("Other/bad.jsn", "{\"Global\": [1, 2");
    openScreen();
    loadFile((harness.dataDir().path() + "/Other/bad.jsn").c_str());
    EXPECT_STREQ(Form::getStatusMessage(), locale.get(cCORRUPT_MESSAGE)->c_str());
    EXPECT_STREQ(active().name.c_str(), "Active");
    EXPECT_EQ(active().functions.count(), 1u);
    EXPECT_EQ(formsOpen(), 2);
}

TEST_F(SelectModel, FileFromAnotherFolderNeverOverwritesTheOneInModel)
{
    const std::string glider = writeModel("Glider", "0005Glider.jsn", MODEL_HELI);
    harness.dataDir().write("Other/0005Glider.jsn", glider);
    const std::string unrelated = writeModel("Unrelated", "0005Glider.jsn", MODEL_AERO);

    openScreen();
    loadFile((harness.dataDir().path() + "/Other/0005Glider.jsn").c_str());
    EXPECT_EQ(formsOpen(), 1) << "every screen closes after a load";
    EXPECT_STREQ(active().name.c_str(), "Glider");
    EXPECT_EQ(active().modelType, static_cast<uint32_t>(MODEL_HELI));
    EXPECT_STREQ(config.getModelFile(), "");

    ASSERT_EQ(saveAll(), 0);
    EXPECT_EQ(harness.dataDir().read("Model/0005Glider.jsn"), unrelated);
    EXPECT_STRNE(active().fileName, "0005Glider.jsn");
    EXPECT_TRUE(harness.dataDir().exists(std::string("Model/") + active().fileName));
}

TEST_F(SelectModel, FileInModelKeepsItsName)
{
    writeModel("Glider", "0005Glider.jsn", MODEL_HELI);
    openScreen();
    loadFile((harness.dataDir().path() + "/Model/0005Glider.jsn").c_str());
    EXPECT_STREQ(active().name.c_str(), "Glider");
    EXPECT_STREQ(active().fileName, "0005Glider.jsn");
}

TEST_F(SelectModel, EmptyFileNamesMarkNoEntryActive)
{
    config.setModelFile(nullptr);
    FormSelectModel* screen = openScreen();
    ASSERT_NE(screen->list, nullptr);
    ASSERT_GT(screen->list->count(), 1u);
    EXPECT_EQ(screen->getComponent()->getFocusIndex(), 1) << "no active entry: the first row that can take focus";
    focusRow(1);
    harness.step();
    EXPECT_EQ(screen->buttons[3].type, BUTTON_ICON) << "deletion allowed";
    EXPECT_EQ(screen->buttons[1].type, BUTTON_ICON_ALT) << "first entry of all";
    EXPECT_FALSE(screen->getComponent()->getComponent(0)->isVisible()) << "no back row on the first page";
    EXPECT_TRUE(screen->getComponent()->getComponent(screen->getComponent()->getComponentsCount() - 1)->isVisible());
    tap(KEY_ESC);
}

TEST_F(SelectModel, KeysWaitForTheFirstBuild)
{
    harness.open(new FormSelectModel(false));
    auto* screen = top<FormSelectModel>();
    ASSERT_TRUE(screen->firstBuild);
    harness.runOnFirmware([screen] { EXPECT_FALSE(screen->buttonClicked(KEY_ESC, 1)); });
    harness.step(6);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
}

} // namespace

#include "base/Json.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"
#include "model/file/ModelList.h"
#include "settings/Config.h"
#include "tests/support/TempDataDir.h"
#include "ui/Form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The active model made fresh and named; the settings name no model file.
class ActiveModelFiles : public ::testing::Test
{
protected:
    TempDataDir dir;

    void SetUp() override
    {
        Model fresh(24);
        Model::startEditing();
        config.model = fresh;
        config.model.finishEditing(false);
        config.setModelFile("");
    }

    void TearDown() override
    {
        Model fresh(24);
        Model::startEditing();
        config.model = fresh;
        config.model.finishEditing(false);
    }
};

} // namespace

TEST(ModelListPages, FirstPageHoldsTwentySamples)
{
    int total = 0;
    std::unique_ptr<Vector<ModelListItem>> page(getModels(0, &total, nullptr, nullptr, false));
    ASSERT_TRUE(page);
    EXPECT_EQ(total, 123);
    ASSERT_EQ(page->count(), 20u);
    for (unsigned int i = 0; i < page->count(); ++i) {
        const ModelListItem& item = (*page)[i];
        EXPECT_EQ(std::string(item.name.c_str()), "Model " + std::to_string(i));
        EXPECT_EQ(std::string(item.description.c_str()), "Model " + std::to_string(i) + ": Description");
        EXPECT_EQ(item.modelType, static_cast<int>(i % 4 + 1));
        EXPECT_EQ(item.number, static_cast<int>(i + 1));
        EXPECT_STREQ(item.fileName, "");
        EXPECT_EQ(item.receiverId, 0u);
        EXPECT_EQ(item.date, 0);
    }
    EXPECT_EQ(page->limit(), 20u);
}

TEST(ModelListPages, LaterPagesEndAtTheTotal)
{
    struct Case
    {
        int start;
        unsigned int count;
    };
    const Case cases[] = {{110, 13}, {103, 20}, {122, 1}, {123, 0}, {40, 20}};
    for (const Case& c : cases) {
        int total = 0;
        std::unique_ptr<Vector<ModelListItem>> page(getModels(c.start, &total, nullptr, nullptr, true));
        ASSERT_TRUE(page);
        EXPECT_EQ(total, 123);
        ASSERT_EQ(page->count(), c.count) << c.start;
        if (c.count > 0) {
            EXPECT_EQ(std::string((*page)[0].name.c_str()), "Model " + std::to_string(c.start));
            EXPECT_EQ((*page)[c.count - 1].number, static_cast<int>(c.start + c.count));
        }
    }
}

TEST_F(ActiveModelFiles, SwappingMovesTheModelsButKeepsThePlaces)
{
    ModelListItem a;
    a.receiverId = 11;
    a.name.assign("Alfa");
    a.description.assign("first");
    a.modelType = 2;
    std::strcpy(a.fileName, "0003Alfa.jsn");
    a.number = 3;
    a.date = 100;
    ModelListItem b;
    b.receiverId = 22;
    b.name.assign("Beta");
    b.description.assign("second");
    b.modelType = 4;
    std::strcpy(b.fileName, "0007Beta.jsn");
    b.number = 7;
    b.date = 200;

    config.setModelFile("0003Alfa.jsn");
    EXPECT_EQ(swapModels(a, b), 0);
    EXPECT_STREQ(a.fileName, "0003Beta.jsn");
    EXPECT_STREQ(b.fileName, "0007Alfa.jsn");
    EXPECT_STREQ(a.name.c_str(), "Beta");
    EXPECT_STREQ(b.description.c_str(), "first");
    EXPECT_EQ(a.receiverId, 22u);
    EXPECT_EQ(a.modelType, 4);
    EXPECT_EQ(a.date, 200);
    EXPECT_EQ(a.number, 3) << "the row number stays";
    EXPECT_EQ(b.number, 7);
    EXPECT_STREQ(config.getModelFile(), "0007Alfa.jsn") << "the settings follow the model";
    EXPECT_STREQ(config.model.fileName, "0007Alfa.jsn");

    // Swapping back from the other side follows it again.
    EXPECT_EQ(swapModels(a, b), 0);
    EXPECT_STREQ(config.getModelFile(), "0003Alfa.jsn");

    config.setModelFile("0001Other.jsn");
    swapModels(a, b);
    EXPECT_STREQ(config.getModelFile(), "0001Other.jsn");

    // Rows without file names (the sample list) swap their models and name no file.
    ModelListItem c;
    ModelListItem d;
    c.name.assign("C");
    d.name.assign("D");
    config.setModelFile("");
    swapModels(c, d);
    EXPECT_STREQ(c.fileName, "");
    EXPECT_STREQ(d.fileName, "");
    EXPECT_STREQ(c.name.c_str(), "D");
    EXPECT_STREQ(config.getModelFile(), "");
}

TEST_F(ActiveModelFiles, HeaderReaderTakesGlobalOnlyAndStops)
{
    dir.write("Model/0001Head.jsn",
              "{\"Global\":{\"Type\":\"Global\",\"Receiver-ID\":77,\"Receiver-ID1\":5,\"Name\":\"Head\","
              "\"Desc\":\"Only the header\",\"Model-Type\":7},\"Common\":{\"Type\":\"Common\"},\"Bad\":[");
    ModelListItem item;
    item.receiverId = 1;
    Json json;
    const JsonError result = json.Parse(ReadChunk, parseModelsCallback, "./Model/0001Head.jsn", &item);
    EXPECT_EQ(result, 6) << "stopped after Global, before the broken tail";
    EXPECT_EQ(item.receiverId, 77u);
    EXPECT_STREQ(item.name.c_str(), "Head");
    EXPECT_STREQ(item.description.c_str(), "Only the header");
    EXPECT_EQ(item.modelType, 4);

    // The files the system writes carry "Receiver-ID1" only: the caller's value stays.
    std::unique_ptr<Model> model(new Model(24));
    model->name.assign("Written");
    model->receiverId1 = 99;
    model->state = 1;
    ASSERT_EQ(model->save(true), 0);
    ModelListItem written;
    written.receiverId = 3;
    Json again;
    EXPECT_EQ(again.Parse(ReadChunk, parseModelsCallback, "./Model/0001Writ.jsn", &written), 6);
    EXPECT_EQ(written.receiverId, 3u);
    EXPECT_STREQ(written.name.c_str(), "Written");
    EXPECT_EQ(written.modelType, 1);
}

TEST_F(ActiveModelFiles, SaveAllNamesANewModelAndSavesTheSettings)
{
    Model::startEditing();
    config.model.name.assign("Extra 300");
    config.model.state = 1;
    config.model.modified = 1;
    config.model.finishEditing(false);
    EXPECT_EQ(saveAll(), 0);
    EXPECT_TRUE(dir.exists("Model/0001Extr.jsn"));
    EXPECT_STREQ(config.model.fileName, "0001Extr.jsn");
    EXPECT_STREQ(config.getModelFile(), "0001Extr.jsn");
    EXPECT_TRUE(dir.exists("Config.jsn")) << "the settings are saved after the model";
    EXPECT_EQ(config.model.modified, 1) << "saving all leaves the active model's flag alone";
    EXPECT_NE(dir.read("Config.jsn").find("0001Extr.jsn"), std::string::npos);

    // The next save writes the same file again.
    Model::startEditing();
    config.model.description.assign("again");
    config.model.finishEditing(false);
    EXPECT_EQ(saveAll(), 0);
    EXPECT_NE(dir.read("Model/0001Extr.jsn").find("again"), std::string::npos);
    EXPECT_FALSE(dir.exists("Model/0002Extr.jsn"));
}

TEST_F(ActiveModelFiles, SaveAllWritesNothingForAnUnusedModel)
{
    Model::startEditing();
    config.model.name.assign("Unused");
    config.model.state = 0;
    config.model.finishEditing(false);
    EXPECT_EQ(saveAll(), 0);
    EXPECT_FALSE(dir.exists("Model"));
}

TEST_F(ActiveModelFiles, SaveAllReportsAFailedModelSaveAndSkipsTheSettings)
{
    Model::startEditing();
    config.model.name.assign("Locked");
    config.model.state = 1;
    config.model.finishEditing(false);
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    if (root)
        setfsuid(65534);
    const int result = saveAll();
    if (root)
        setfsuid(0);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(result, cMODEL_SAVE_FAILED);
    EXPECT_FALSE(dir.exists("Config.jsn"));
    EXPECT_STREQ(statusMessage.c_str(), "Unable to save model file");
    EXPECT_STREQ(config.model.fileName, "0001Lock.jsn") << "the name is kept for the next try";
}

TEST(ModelListText, CopyStringAlwaysEndsTheText)
{
    char dest[8];
    std::memset(dest, 'x', sizeof dest);
    copyString(dest, "abcdef", 3);
    EXPECT_EQ(std::string(dest, 4), std::string("abc\0", 4));
    std::memset(dest, 'x', sizeof dest);
    copyString(dest, "ab", 5);
    EXPECT_EQ(std::string(dest, 6), std::string("ab\0\0\0\0", 6));
}

TEST(ModelListText, SafeStringReplacesSeparators)
{
    String text("a;b\nc;\rd");
    safeString(text);
    EXPECT_STREQ(text.c_str(), "a|b|c||d");
}

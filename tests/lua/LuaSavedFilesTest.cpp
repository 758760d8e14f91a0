#include "base/FileDigest.h"
#include "base/SafeFile.h"
#include "base/SaveRecord.h"
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "settings/Config.h"
#include "tests/lua/LuaAppFixture.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class LuaSavedFiles : public LuaAppFixture
{
protected:
    void SetUp() override
    {
        LuaAppFixture::SetUp();
        ASSERT_EQ(loadApps({{"host.lua", hostApp("host")}}, {"host.lua"}, list), 0);
        resetModel();
    }
    void TearDown() override
    {
        resetModel();
        LuaAppFixture::TearDown();
    }
    static void resetModel()
    {
        Model fresh(24);
        Model::startEditing();
        config.model = fresh;
        config.model.finishEditing(false);
        config.setModelFile("");
    }

    Vector<LuaAppCfg> list;
};

} // namespace

// An application empties the settings file and the active model's file while the program changes
// nothing: the power-off save puts both back whole from what the program holds and keeps the
// emptied ones as ".bad" copies.
TEST_F(LuaSavedFiles, FilesEmptiedByAnApplicationAreWholeAgainAfterPowerOff)
{
    Model::startEditing();
    config.model.name.assign("Glider");
    config.model.state = 1;
    config.model.modified = 1;
    config.model.finishEditing(false);
    config.setWarningSignal(2);
    ASSERT_EQ(saveAll(), 0);
    ASSERT_STREQ(config.getModelFile(), "0001Glid.jsn");

    EXPECT_EQ(run("for _, name in ipairs({'Config.jsn', 'Model/0001Glid.jsn'}) do\n"
                  "  local f = io.open(name, 'w') io.close(f)\n"
                  "end\n"
                  "return true"),
              "true|true");
    ASSERT_EQ(data.read("Config.jsn"), "");
    ASSERT_EQ(data.read("Model/0001Glid.jsn"), "");

    ASSERT_EQ(saveAll(), 0);
    EXPECT_TRUE(data.exists("Config.jsn.bad"));
    EXPECT_TRUE(data.exists("Model/0001Glid.jsn.bad"));
    Config settings;
    ASSERT_EQ(settings.load(), 0);
    EXPECT_STREQ(settings.getModelFile(), "0001Glid.jsn");
    EXPECT_EQ(settings.getWarningSignal(), 2);
    std::unique_ptr<Model> model(new Model(24));
    ASSERT_EQ(model->load("0001Glid.jsn", false), 0);
    EXPECT_STREQ(model->name.c_str(), "Glider");
}

// An application makes an empty file under the name a marked temporary of the model's save would
// have, with a mark that names the model's digest as the bytes that save wrote; it cannot reach
// the record of the program's saves to vouch for it. The start's sweep leaves the model whole and
// keeps the empty file in sight.
TEST_F(LuaSavedFiles, AnApplicationsLeftoverNeverEmptiesTheModel)
{
    data.recordSaves();
    Model::startEditing();
    config.model.name.assign("Glider");
    config.model.state = 1;
    config.model.modified = 1;
    config.model.finishEditing(false);
    ASSERT_EQ(saveAll(), 0);
    ASSERT_STREQ(config.getModelFile(), "0001Glid.jsn");
    const std::string model = data.read("Model/0001Glid.jsn");
    FileDigest digest;
    ASSERT_TRUE(FileDigest::ofFile("Model/0001Glid.jsn", &digest));
    std::string mark;
    for (int i = 0; i < 8; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", digest.bytes[i]);
        mark += hex;
    }
    const std::string name = "Model/.0001Glid.jsn.999999-1." + mark + mark + ".tmp";

    EXPECT_EQ(run("local f = io.open('" + name + "', 'w') io.close(f)\n"
                  "local r = io.open('" + std::string(SaveRecord::cFILE_NAME) + "', 'a')\n"
                  "return r == nil"),
              "true|true");
    ASSERT_TRUE(data.exists(name));
    ASSERT_EQ(data.read(name), "");

    SafeFile::takeKeptLeftovers();
    SafeFile::removeLeftovers("Model");
    EXPECT_EQ(data.read("Model/0001Glid.jsn"), model);
    EXPECT_FALSE(data.exists(name));
    EXPECT_TRUE(data.exists("Model/0001Glid.jsn.edit"));
    const std::vector<SafeFile::KeptLeftover> told = SafeFile::takeKeptLeftovers();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].ours);
    std::unique_ptr<Model> loaded(new Model(24));
    ASSERT_EQ(loaded->load("0001Glid.jsn", false), 0);
    EXPECT_STREQ(loaded->name.c_str(), "Glider");
}

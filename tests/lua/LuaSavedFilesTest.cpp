#include "model/Model.h"
#include "model/file/ModelList.h"
#include "settings/Config.h"
#include "tests/lua/LuaAppFixture.h"

#include <memory>
#include <string>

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

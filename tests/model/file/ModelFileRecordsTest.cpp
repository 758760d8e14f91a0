#include "base/Json.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"
#include "tests/support/JsonMemoryIo.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readFixture(const std::string& name)
{
    std::ifstream in(std::string(VELA_TEST_DATA_DIR) + "/model/file/data/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sections of a model file that hold the records of functions, flight modes, mixes,
// servos, timers, logical switches, sequencers, the accelerometer and the Lua controls.
const std::vector<std::string> cRecordSections = {"Servos", "LogSwitch", "Functions", "Mixes-Main", "Timers",
                                                  "Flight-Modes", "Function-Specs", "Mixes-Values", "SnapRolls",
                                                  "Accel", "Sequence", "Lua-Ctrl"};

// One top-level member of a file as compact text; empty when it is missing.
std::string section(const std::string& fileText, const std::string& key)
{
    Json json;
    EXPECT_EQ(parseText(json, fileText), 0);
    Vector<JsonKeyValue*>* object = json.root.getObject();
    for (unsigned int i = 0; object && i < object->count(); ++i) {
        if (key == (*object)[i]->key.c_str())
            return compact(&(*object)[i]->value);
    }
    return std::string();
}

// The file a model writes, read back.
std::string savedText(TempDataDir& dir, Model& model)
{
    model.state = 1;
    EXPECT_EQ(model.save(true), 0);
    return dir.read(std::string("Model/") + model.fileName);
}

const short cFullFunctionCodes[] = {1, 2, 3, 4, 5, 6, 7, 12, 13, 31, 32, 33, 34, 37, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

// What the fixture of the earlier format carries: the function codes, ten flight modes with id
// and label, one default specification per function and one default value per mix in each,
// the thirty mix connections; everything else at its defaults and no timer.
std::unique_ptr<Model> earlierFormatModel()
{
    std::unique_ptr<Model> model(new Model(24));
    model->name.assign("Landed lists");
    for (short code : cFullFunctionCodes)
        model->functions.append(ModelFunction(code));
    for (int i = 0; i < cMAX_MIXES; ++i) {
        FunctionMixDest mix;
        mix.source = cFullFunctionCodes[i % 24];
        mix.destination = cFullFunctionCodes[(i + 5) % 24];
        mix.flags = static_cast<unsigned char>(i % 4);
        model->mixes.append(mix);
    }
    for (int m = 0; m < cMAX_FLIGHT_MODES; ++m) {
        FlightMode& mode = model->flightModes[m];
        mode = FlightMode();
        mode.id = static_cast<unsigned short>(m + 1);
        mode.label.assign(("Mode " + std::to_string(m + 1)).c_str());
        for (short code : cFullFunctionCodes)
            mode.specs.append(FunctionSpec(code));
        for (int i = 0; i < cMAX_MIXES; ++i)
            mode.mixValues.append(FunctionMix());
    }
    model->flightModeCount = cMAX_FLIGHT_MODES;
    return model;
}

} // namespace

// Written by the saver of the earlier format for a model with every list of these records full
// (its ten timers included); that format kept only each record's type and slot key.
TEST(ModelFileRecords, FileOfTheEarlierFormatGivesTheModelItGaveBefore)
{
    TempDataDir dir;
    const std::string fixture = readFixture("landed-full-lists.jsn");
    ASSERT_FALSE(fixture.empty());
    dir.write("Model/0001Land.jsn", fixture);
    Model loaded(24);
    ASSERT_EQ(loaded.load("0001Land.jsn", false), 0);
    EXPECT_EQ(loaded.functions.count(), 24u);
    EXPECT_EQ(loaded.flightModeCount, cMAX_FLIGHT_MODES);
    EXPECT_EQ(loaded.timers.count(), 0u);

    std::unique_ptr<Model> expected = earlierFormatModel();
    std::strcpy(expected->fileName, "0001Expe.jsn");
    const std::string expectedText = savedText(dir, *expected);
    const std::string loadedText = savedText(dir, loaded);
    for (const std::string& key : cRecordSections)
        EXPECT_EQ(section(loadedText, key), section(expectedText, key)) << key;
}

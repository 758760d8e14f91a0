/*
 * Checks that exportDevice writes the writable parameters of the loaded settings to a JSON file
 * and that importDevice reads such a file back. The tests first load a device description from a
 * scratch folder, set or clear parameter values and flags, and then compare file contents, values
 * or result codes. An import that succeeds marks the parameters it sets as modified, while one
 * that fails must leave values and flags as they were. An export that fails while writing must
 * likewise leave the earlier file in place.
 */
#include "base/Json.h"
#include "tests/devices/DeviceFixtures.h"

#include <csignal>
#include <vector>

#include <sys/resource.h>

namespace {

class DeviceExportTest : public DeviceDescTest
{
protected:
    Device tester = makeDevice("Servo tester", 300);

    void SetUp() override
    {
        DeviceDescTest::SetUp();
        // Writing a file here brings the Export folder into being. The export does not create
        // folders itself and returns 5 when the target folder is missing.
        dir.write("Export/.keep", "");
    }

    // Writes a description with the given parameter rows and loads it for the tester, whose
    // hardware number 300 is in the default list.
    void loadTester(const std::string& rows, const std::string& hw = "[300, 301]")
    {
        dir.write("Devices/Servo tester.jsn", describe(hw, rows));
        ASSERT_EQ(settings->loadAllSettings(&tester, 1, nullptr, true), 0);
    }

    // Value and flags of every parameter, to show that a failed import changed nothing.
    std::vector<uint64_t> snapshot()
    {
        std::vector<uint64_t> out;
        for (const DeviceParam& param : settings->params)
            out.push_back(static_cast<uint64_t>(param.value) << 8 | param.flags);
        // Flags fill the low 8 bits and the value sits above them, so value 7 with flags 1 gives
        // 0x701. Widening before the shift keeps the top bits of the value.
        return out;
    }
};

TEST_F(DeviceExportTest, ExactBytesOfASmallExport)
{
    loadTester("{\"paramId\":1,\"addr\":0,\"size\":1,\"spec\":\"RW\"},"
               "{\"paramId\":4,\"addr\":8,\"size\":1,\"spec\":\"R\"},"
               "{\"paramId\":2,\"addr\":2,\"size\":4,\"spec\":\"RWF\"},"
               "{\"paramId\":3,\"addr\":6,\"size\":2,\"spec\":\"RW\"}");
    // Stored in one byte, 255 is exported as the signed value -1.
    setParam(1, 255);
    setParam(4, 9);
    DeviceParam* gain = settings->getParamById(2);
    // Exported as 3, because the fraction is cut off. Parameter 4 is missing from the expected
    // text since it is read-only, and parameter 3, which was not set, appears as 0.
    gain->setFloat(3.7f);
    gain->flags |= DeviceParam::FLAG_VALID;
    ASSERT_EQ(settings->exportDevice("./Export/st.jsn", "Servo tester"), 0);
    EXPECT_EQ(dir.read("Export/st.jsn"), "{\"Type\":\"DevConfig\",\"HW\":[300,301],\"Protocol\":[1],\"Name\":\"Servo "
                                         "tester\",\"Data\":[[0,-1],[2,3],[6,0]]}");
}

TEST_F(DeviceExportTest, TwoHundredParametersGiveTwoObjects)
{
    std::string rows;
    // Ids fall from 1000 while addresses rise in steps of 2, so the order by id and the order by
    // address differ.
    for (int i = 0; i < 200; ++i)
        rows += (i ? "," : "") + std::string("{\"paramId\":") + std::to_string(1000 - i) + ",\"addr\":" +
                std::to_string(2 * i) + ",\"size\":2,\"spec\":\"RW\"}";
    loadTester(rows);
    ASSERT_EQ(settings->exportDevice("./Export/big.jsn", "Big"), 0);

    Json json;
    ASSERT_EQ(json.Parse(ReadChunk, nullptr, "./Export/big.jsn", nullptr), 0);
    Vector<JsonValue*>* objects = json.root.getArray();
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(objects->count(), 2u);
    Vector<JsonValue*>* first = Json::findArray("Data", Json::findObject(0, objects));
    Vector<JsonValue*>* second = Json::findArray("Data", Json::findObject(1, objects));
    // One object holds 128 entries, so 200 parameters split into 128 and 72. The second object
    // starts with row 128 at address 256 and ends with row 199 at address 398.
    ASSERT_EQ(first->count(), 128u);
    ASSERT_EQ(second->count(), 72u);
    EXPECT_EQ(*Json::findInt(0, Json::findArray(0, second)), 256);
    EXPECT_EQ(*Json::findInt(0, Json::findArray(71, second)), 398);

    // And it imports back whole.
    for (DeviceParam& param : settings->params)
        param.flags &= static_cast<uint8_t>(~DeviceParam::FLAG_MODIFIED);
    ASSERT_EQ(settings->importDevice("./Export/big.jsn"), 0);
    for (const DeviceParam& param : settings->params)
        EXPECT_TRUE(param.flags & DeviceParam::FLAG_MODIFIED);
}

TEST_F(DeviceExportTest, RoundTripMarksParametersModified)
{
    ASSERT_EQ(settings->loadAllSettings(&k4, 1, nullptr, true), 0);
    setParam(1, 10);
    setParam(3, -300);
    setParam(13, 100000);
    setParam(4, 5);
    ASSERT_EQ(settings->exportDevice("./Export/k4.jsn", "K4 QV"), 0);
    // Values and modified flags are cleared so that what is found after the import can only have
    // come from the file.
    for (DeviceParam& param : settings->params) {
        param.value = 0;
        param.flags = static_cast<uint8_t>(param.flags & ~DeviceParam::FLAG_MODIFIED);
    }
    ASSERT_EQ(settings->importDevice("./Export/k4.jsn"), 0);
    EXPECT_EQ(settings->getParamById(1)->getValue(), 10);
    EXPECT_EQ(settings->getParamById(3)->getValue(), -300);
    EXPECT_EQ(settings->getParamById(13)->getValue(), 100000);
    EXPECT_TRUE(settings->getParamById(1)->flags & DeviceParam::FLAG_MODIFIED);
    // Read-only parameters are not exported, so not imported either.
    EXPECT_EQ(settings->getParamById(4)->getValue(), 0);
    EXPECT_FALSE(settings->getParamById(4)->flags & DeviceParam::FLAG_MODIFIED);
}

TEST_F(DeviceExportTest, FloatParametersRoundTripAsFloats)
{
    loadTester("{\"paramId\":2,\"addr\":2,\"size\":4,\"spec\":\"RWF\"}");
    const struct
    {
        float stored;
        float imported;
    } cases[] = {{3.0f, 3.0f}, {3.7f, 3.0f}, {-2.5f, -2.0f}};
    for (const auto& c : cases) {
        DeviceParam* gain = settings->getParamById(2);
        gain->setFloat(c.stored);
        gain->flags |= DeviceParam::FLAG_VALID;
        ASSERT_EQ(settings->exportDevice("./Export/f.jsn", "F"), 0);
        // Cleared so that the value checked below comes from the file. The export cuts toward
        // zero, which turns -2.5 into -2 and 3.7 into 3.
        gain->setFloat(0.0f);
        ASSERT_EQ(settings->importDevice("./Export/f.jsn"), 0);
        EXPECT_EQ(settings->getParamById(2)->getFloat(), c.imported) << c.stored;
    }
}

TEST_F(DeviceExportTest, FailedImportsChangeNothing)
{
    // Address 4464 is 70000 less 65536. If the import cut the address 70000 used further down to
    // 16 bits, it would hit parameter 2.
    loadTester("{\"paramId\":1,\"addr\":0,\"size\":1,\"spec\":\"RW\"},"
               "{\"paramId\":2,\"addr\":4464,\"size\":2,\"spec\":\"RW\"}");
    // The loaded language is en, so the object marked de below does not fit.
    settings->language[0] = 'e';
    settings->language[1] = 'n';
    const std::string good = "{\"Type\":\"DevConfig\",\"HW\":[300],\"Protocol\":[1],\"Data\":[[0,7]]}";
    // All but the empty file start with a valid object that would set address 0 to 7. An import
    // that applied objects as it read them would change the snapshot before reaching the bad one,
    // so the whole file has to be checked first. Result 2 stands for an object that does not fit
    // the device, 6 for broken or incomplete content.
    const struct
    {
        std::string text;
        int result;
    } cases[] = {
        {"[" + good + ",{\"Type\":\"DevConfig\",\"HW\":[302],\"Protocol\":[1],\"Data\":[[0,8]]}]", 2},
        {"[" + good + ",{\"Type\":\"DevConfig\",\"HW\":[300],\"Protocol\":[2],\"Data\":[[0,8]]}]", 2},
        {"[" + good + ",{\"Type\":\"DevConfig\",\"HW\":[300],\"Protocol\":[1],\"Lang\":\"de\",\"Data\":[]}]", 2},
        {"[" + good + ",{\"Type\":\"DevConfig\",\"HW\":[300],\"Protocol\":[1],\"Data\":[[0]]}]", 6},
        {"[" + good + ",{\"Type\":\"DevConfig\",\"HW\":[300],\"Protocol\":[1],\"Data\":[5]}]", 6},
        {"[" + good + ",{\"Type\":\"DevConfig\",\"HW\":[300],\"Protocol\":[1]}]", 6},
        {"[" + good + ",{\"Type\":\"DevConfig\",\"Protocol\":[1],\"Data\":[]}]", 6},
        {"[" + good + ",\n{\"Type\":\"DevConfig\",\"HW\":[300],\"Protocol\":[1],\"Data\":[[0,8]]", 6},
        {"[" + good + ",\n{\"Type\":\"DevConfig\",\"HW\":[300],\"Protocol\":[1],\"Data\":[[0,8x]]}]", 6},
        {"", 6},
    };
    const std::vector<uint64_t> before = snapshot();
    for (const auto& c : cases) {
        dir.write("Export/bad.jsn", c.text);
        EXPECT_EQ(settings->importDevice("./Export/bad.jsn"), c.result) << c.text;
        EXPECT_EQ(snapshot(), before) << c.text;
    }
    EXPECT_EQ(settings->importDevice("./Export/none.jsn"), 5);
    EXPECT_EQ(settings->importDevice("../x.jsn"), 5);
    EXPECT_EQ(snapshot(), before);

    // Other types are ignored; an address beyond 16 bits matches nothing.
    dir.write("Export/ok.jsn", "[{\"Type\":\"Notes\",\"HW\":[1]}," + good.substr(0, good.size() - 2) +
                                   ",[70000,9]]}]");
    // Cutting the last two characters off the valid object reopens its Data list, so the entry for
    // address 70000 can be added to it.
    ASSERT_EQ(settings->importDevice("./Export/ok.jsn"), 0);
    EXPECT_EQ(settings->getParamById(1)->value, 7u);
    EXPECT_FALSE(settings->getParamById(2)->flags & DeviceParam::FLAG_MODIFIED);
}

TEST_F(DeviceExportTest, ExportFailures)
{
    // Nothing has been loaded yet, which is reported as 7. A loaded description without parameters
    // is no error and gives an empty file.
    EXPECT_EQ(settings->exportDevice("./Export/none.jsn", "x"), 7);
    loadTester("");
    EXPECT_EQ(settings->exportDevice("./Export/empty.jsn", "x"), 0);
    EXPECT_TRUE(dir.exists("Export/empty.jsn"));
    EXPECT_EQ(dir.read("Export/empty.jsn"), "");

    ASSERT_EQ(settings->loadAllSettings(&k4, 1, nullptr, true), 0);
    EXPECT_EQ(settings->exportDevice("./NoFolder/k4.jsn", "K4 QV"), 5);

    dir.write("Export/k4.jsn", "old");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Lowers only the soft limit, which a process may raise again without privileges. At 16 bytes
    // the export runs out of room partway through.
    limited.rlim_cur = 16;
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error that the export can report.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int result = settings->exportDevice("./Export/k4.jsn", "K4 QV");
    // Limit and handler apply to the whole process, so they are restored before the checks, the
    // limit first while the signal is still ignored.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, 18);
    // The old text survives, so the export must not empty the target before the new content is
    // completely written.
    EXPECT_EQ(dir.read("Export/k4.jsn"), "old");
}

} // namespace

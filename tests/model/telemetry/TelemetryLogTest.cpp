#include "base/Crc16.h"
#include "base/FileWork.h"
#include "tests/lua/HeldState.h"
#include "tests/lua/SteppedLuaClock.h"
#include "base/Vector.h"
#include "devices/TelemetryParser.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaAppCfg.h"
#include "model/telemetry/TelemetryLog.h"
#include "tests/model/telemetry/TelemetryTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/HoldingShare.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDataDir.h"
#include "ui/Form.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include "lua/state/LuaApi.h"

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char* cFIRST_LOG = "Log/20120301/12-22-00.log";
constexpr const char* cSECOND_LOG = "Log/20120301/12-22-00_01.log";

// An application whose value callback answers 7 with 0 decimals; with the global failLog set
// its second result is not a number, which stops the runtime.
constexpr const char* cLOGGER = "return { loop = function(n)\n"
                                "  if n == 0 then return end\n"
                                "  if failLog then return 1, 'x' end\n"
                                "  return 7, 0\n"
                                "end }\n";

// The times of the value rows of the logged variable in a log's text (rows that start so).
std::vector<unsigned int> rowTimesOf(const std::string& log, const char* row = ";1234557890;51;1;0;7\n")
{
    std::vector<unsigned int> times;
    size_t at = 0;
    while ((at = log.find(row, at)) != std::string::npos) {
        const size_t start = log.rfind('\n', at);
        times.push_back(static_cast<unsigned int>(std::stoul(log.substr(start + 1, 9))));
        ++at;
    }
    return times;
}

// Logging wanted: mode 2, online, the Lua runtime present and the timers running.
class TelemetryLogTest : public TelemetryTest
{
protected:
    void SetUp() override
    {
        TelemetryTest::SetUp();
        // The log's rows are written here outside the firmware's ticks (a collection would be
        // lent at each step's end, not the tick's), and counted exactly.
        LuaCollector::setPatientForTest(true);
        // The logged variables' calls take no time a loaded machine could make them overrun.
        setLuaClock(&luaClock);
        config.logStatus = LOGGING_ON;
        config.logDisabled = 0;
        config.lockCode = -1;
        Config::setOnline(true);
        data.write("Apps/logger.lua", cLOGGER);
        Vector<LuaAppCfg> apps;
        LuaAppCfg app;
        app.appId = getCrc16Init("logger.lua", 10, 0);
        apps.append(app);
        Lua::loadApps(&apps, false);
        Lua::runStep(Lua::APP_INIT, 0);
        Lua::AppData* logger = Lua::getAppById(app.appId);
        ASSERT_NE(logger, nullptr);
        Lua::AppLogVar var;
        var.appId = app.appId;
        var.callbackRef = logger->functionRefs[Lua::APP_LOOP];
        std::strcpy(var.label, "Sp;d");
        std::strcpy(var.unit, "km");
        Lua::luaLoggedData[0] = var;
        Lua::luaLoggedData.n = 1;
        timerButtonState = 1;
        model().telemetry.clear();
        model().statusFlags = 0;
    }

    void TearDown() override
    {
        LuaCollector::setPatientForTest(false);
        model().stopTelemetry();
        Lua::close();
        setLuaClock(nullptr);
        TelemetryTest::TearDown();
    }

    void step()
    {
        model().checkSaveTelemetry(20);
        clock.advance(20);
    }

    FakeClock clock;
    SteppedLuaClock luaClock;
    TempDataDir data;
};

TEST_F(TelemetryLogTest, HeaderRows)
{
    model().name.assign("Glider;X\r");
    model().statusFlags = Model::STATUS_LOG_RX;
    model().receiverId1 = 0x00010002;
    OXNParam& slot = model().oxnParams[3];
    slot.deviceId = 0x00030004;
    slot.pin = 3;
    std::strcpy(slot.label, "Temp");
    std::strcpy(slot.unit, "C");
    Telemetry sensor(0x12345678, 3);
    std::strcpy(sensor.label, "Alt;i");
    std::strcpy(sensor.unit, "m");
    model().telemetry.append(sensor);
    Telemetry hidden(0x12345678, 4);
    hidden.flags = 0;
    model().telemetry.append(hidden);

    step();
    EXPECT_TRUE(model().isTelemetrySaving());
    model().stopTelemetry();
    EXPECT_FALSE(model().isTelemetrySaving());
    EXPECT_EQ(data.read(cFIRST_LOG), "# Glider|X|\n"
                                     "000000000;1234557890;0;Tx; \n"
                                     "000000000;1234557890;51;Sp|d;km\n"
                                     "000000000;0000200001;0;Rx ; \n"
                                     "000000000;0000200001;1;U Rx;V\n"
                                     "000000000;0000200001;2;A1; \n"
                                     "000000000;0000200001;3;A2; \n"
                                     "000000000;0000200001;4;Q;%\n"
                                     "000000000;0000400003;203;3) Temp;C\n"
                                     "000000000;2213604660;3;Alt|i;m\n");
}

TEST_F(TelemetryLogTest, HeaderReadsBackThroughTheLogReader)
{
    model().name.assign("Glider;X");
    Telemetry sensor(0x12345678, 3);
    std::strcpy(sensor.label, "Alt;i");
    std::strcpy(sensor.unit, "m");
    model().telemetry.append(sensor);
    step();
    model().stopTelemetry();

    TelemetryParser parser;
    Vector<Telemetry> sensors(100);
    ASSERT_EQ(parser.getSensors(cFIRST_LOG, &sensors), 0);
    EXPECT_STREQ(parser.getModelName().c_str(), "Glider|X");
    EXPECT_EQ(parser.getDescriptionCount(), 3);
    ASSERT_EQ(sensors.count(), 3u);
    EXPECT_EQ(sensors[0].id, 0x12345678u);
    EXPECT_STREQ(sensors[0].label, "Alt|i");
    EXPECT_STREQ(sensors[0].unit, "m");
    EXPECT_EQ(sensors[1].id, 12345u + 57890u * 65536u);
    EXPECT_EQ(sensors[1].param, 0);
    EXPECT_STREQ(sensors[1].label, "Tx");
    EXPECT_EQ(sensors[2].param, 51);
    EXPECT_STREQ(sensors[2].label, "Sp|d");
    EXPECT_STREQ(sensors[2].unit, "km");
}

TEST_F(TelemetryLogTest, RowHeaderAndId)
{
    String text(255);
    appendLogRowHeader(text, 1234567890u, 0x12345678u);
    appendID(text, 0x12345678u);
    EXPECT_STREQ(text.c_str(), "1234567890;2213604660;22136:04660");
}

TEST_F(TelemetryLogTest, NoFileWhenNotWanted)
{
    config.logStatus = LOGGING_RX_ON;
    step();
    model().optionFlags |= Model::OPTION_LOG_MODE;
    model().loggingSwitch = controlSwitch(20, 4000, false);
    setControl(20, -4000);
    config.logStatus = LOGGING_ON;
    step();
    EXPECT_FALSE(data.exists("Log/20120301"));
    setControl(20, 4000);
    step();
    EXPECT_TRUE(data.exists(cFIRST_LOG));
}

TEST_F(TelemetryLogTest, SecondRunInSameSecondGetsSuffix)
{
    step();
    model().stopTelemetry();
    const std::string first = data.read(cFIRST_LOG);
    ASSERT_FALSE(first.empty());
    timerButtonState = 1;
    step();
    model().stopTelemetry();
    EXPECT_EQ(data.read(cFIRST_LOG), first);
    EXPECT_EQ(data.read(cSECOND_LOG), first);
}

TEST_F(TelemetryLogTest, LuaRowTimesRiseFromOpening)
{
    for (int i = 0; i < 60; ++i)
        step();
    model().stopTelemetry();
    const std::vector<unsigned int> rowTimes = rowTimesOf(data.read(cFIRST_LOG));
    ASSERT_GE(rowTimes.size(), 5u);
    EXPECT_GE(rowTimes[0], 1u);
    for (size_t i = 1; i < rowTimes.size(); ++i)
        EXPECT_NEAR(static_cast<int>(rowTimes[i] - rowTimes[i - 1]), 200, 20);
}

TEST_F(TelemetryLogTest, FailedWriteClosesAndReopensLater)
{
    lua_pushboolean(heldState(), 1);
    lua_setglobal(heldState(), "failLog");
    for (int i = 0; i < 15 && !Lua::isDisabled(); ++i)
        step();
    ASSERT_TRUE(Lua::isDisabled());
    EXPECT_STREQ(statusMessage.c_str(), "File corrupted");
    EXPECT_FALSE(model().isTelemetrySaving());
    // Revive the runtime for the rest of the run.
    Lua::luaState = 1;
    lua_pushnil(heldState());
    lua_setglobal(heldState(), "failLog");
    step();
    EXPECT_TRUE(model().isTelemetrySaving());
    EXPECT_TRUE(data.exists(cSECOND_LOG));
}

// A log that cannot be opened: this flight falls back to receive only and says so; the stored
// mode stays the pilot's, and the next flight tries again.
TEST_F(TelemetryLogTest, OpenFailureFallsBackToReceiveOnlyForThisFlight)
{
    data.write("Log", "not a folder");
    config.modified = 0;
    step();
    EXPECT_STREQ(statusMessage.c_str(), "Error opening file\nRcv On/Log Off");
    EXPECT_TRUE(config.isLogFallenBack());
    EXPECT_EQ(config.getLogStatus(), LOGGING_ON) << "the stored mode stays the pilot's";
    EXPECT_FALSE(config.modified) << "nothing of it is for the settings file";
    EXPECT_FALSE(model().isTelemetrySaving());
    statusMessage.clear();
    step();
    EXPECT_STREQ(statusMessage.c_str(), "") << "no new attempt during the flight";

    // The flight ends; the next one finds the card in order again.
    timerButtonState = 0;
    step();
    EXPECT_FALSE(config.isLogFallenBack());
    ASSERT_EQ(unlink("Log"), 0);
    timerButtonState = 1;
    step();
    EXPECT_TRUE(model().isTelemetrySaving());
    EXPECT_TRUE(data.exists(cFIRST_LOG));
}

// A card that stops answering while logging (the file worker held by a write that does not come
// back): the rows wait in memory up to 4 MB; there logging stops for this flight and says that the
// folder does not answer, and no new log is started behind the waiting one. Once the card
// answers, every row handed over is in the log, whole and in order.
TEST_F(TelemetryLogTest, RowsWaitingForACardThatStoppedAnsweringAreKeptUpToTheBound)
{
    constexpr size_t cBOUND = 4u * 1024 * 1024;
    // Every variable the applications may log: the longest rows.
    for (unsigned i = 1; i < Lua::kMaxLogVars; ++i)
        Lua::luaLoggedData[i] = Lua::luaLoggedData[0];
    Lua::luaLoggedData.n = Lua::kMaxLogVars;
    FileWork::setInline(false);
    step();
    FileWork::finishAll();
    ASSERT_TRUE(model().isTelemetrySaving());
    ASSERT_TRUE(data.exists(cFIRST_LOG));

    std::mutex mutex;
    std::condition_variable answered;
    bool answering = false;
    FileWork::post("", [&] {
        std::unique_lock<std::mutex> lock(mutex);
        answered.wait(lock, [&] { return answering; });
        return 0;
    });
    unsigned rows = 0;
    for (; rows < 100000 && model().isTelemetrySaving(); ++rows) {
        // A step of its own each, as the firmware's loop gives the applications.
        LuaBudget::beginStep();
        model().checkSaveTelemetry(200);
        model().checkSaveTelemetry(200);
        clock.advance(400);
    }
    EXPECT_FALSE(model().isTelemetrySaving()) << "stopped at the bound";
    EXPECT_STREQ(statusMessage.c_str(), "Data folder not answering\nRcv On/Log Off");
    EXPECT_TRUE(config.isLogFallenBack());
    EXPECT_EQ(config.getLogStatus(), LOGGING_ON) << "the stored mode stays the pilot's";
    for (int i = 0; i < 50; ++i)
        step();
    {
        std::lock_guard<std::mutex> lock(mutex);
        answering = true;
    }
    answered.notify_all();
    FileWork::finishAll();
    FileWork::collect();
    FileWork::setInline(true);

    const auto logs = [] {
        int count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator("Log"))
            count += entry.path().extension() == ".log";
        return count;
    };
    EXPECT_EQ(logs(), 1) << "no new log behind the waiting one";
    const std::string log = data.read(cFIRST_LOG);
    EXPECT_GE(log.size(), cBOUND) << "what waited was written";
    EXPECT_LT(log.size(), cBOUND + 64 * 1024);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n') << "the last row whole";
    // Five values to a line: a row's first line starts with the first variable.
    const std::vector<unsigned int> times = rowTimesOf(log, ";1234557890;51;1;0;7;52;");
    ASSERT_GT(times.size(), 1000u);
    EXPECT_GE(times.size() + 2, rows) << "every row but those past the bound";
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_EQ(times[i] - times[i - 1], 400u) << "no row missing at " << i;
    EXPECT_STREQ(statusMessage.c_str(), "Data folder not answering\nRcv On/Log Off") << "nothing else went wrong";

    // The next flight tries the card again.
    timerButtonState = 0;
    step();
    timerButtonState = 1;
    step();
    EXPECT_TRUE(model().isTelemetrySaving());
    EXPECT_EQ(logs(), 2);
}

// At the bound, on a real card: a share that stops answering while logging, over a card that is
// full by the time it answers. While it holds the pilot reads that the folder does not answer and
// that logging fell back, never that a file is corrupted; once it answers, the rows it refuses are
// said, not dropped in silence. A card that only hung takes every row handed over.
TEST_F(TelemetryLogTest, RowsAtTheBoundOfACardThatHungAreWrittenOrSaid)
{
    // Every variable the applications may log: the longest rows.
    for (unsigned i = 1; i < Lua::kMaxLogVars; ++i)
        Lua::luaLoggedData[i] = Lua::luaLoggedData[0];
    Lua::luaLoggedData.n = Lua::kMaxLogVars;
    for (const bool fullWhenItAnswers : {false, true}) {
        SCOPED_TRACE(fullWhenItAnswers ? "full when it answers" : "it only hung");
        ScratchMount card(12 * 1024);
        SKIP_WITHOUT_MOUNT(card);
        QTemporaryDir at;
        ASSERT_TRUE(at.isValid());
        const std::string mountPoint = at.path().toStdString() + "/card";
        HoldingShare::Options options;
        options.writable = true;
        HoldingShare share(card.path(), mountPoint, options);
        SKIP_WITHOUT_SHARE(share);
        ASSERT_EQ(chdir(mountPoint.c_str()), 0);
        config.endLogFallBack();
        FileWork::setInline(false);
        statusMessage.clear();
        timerButtonState = 0;
        step();
        timerButtonState = 1;
        step();
        FileWork::finishAll();
        FileWork::collect();
        ASSERT_TRUE(model().isTelemetrySaving());
        std::string log;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(card.path() + "/Log"))
            if (entry.path().extension() == ".log")
                log = entry.path().string();
        ASSERT_FALSE(log.empty());

        share.hold();
        unsigned rows = 0;
        for (; rows < 100000 && model().isTelemetrySaving(); ++rows) {
            LuaBudget::beginStep();
            model().checkSaveTelemetry(200);
            model().checkSaveTelemetry(200);
            clock.advance(400);
            FileWork::collect();
        }
        EXPECT_FALSE(model().isTelemetrySaving()) << "stopped at the bound";
        EXPECT_STREQ(statusMessage.c_str(), "Data folder not answering\nRcv On/Log Off");
        if (fullWhenItAnswers) {
            ASSERT_TRUE(card.fill());
        }
        share.release();
        FileWork::finishAll();
        FileWork::collect();
        FileWork::setInline(true);
        const std::string said = statusMessage.c_str();
        const auto size = std::filesystem::file_size(log);
        ASSERT_EQ(chdir(data.path().c_str()), 0);
        card.unfill();

        EXPECT_EQ(said.find("File corrupted"), std::string::npos) << said;
        if (fullWhenItAnswers) {
            EXPECT_NE(said.find("\nNot written: No space left on device"), std::string::npos) << said;
        } else {
            EXPECT_STREQ(said.c_str(), "Data folder not answering\nRcv On/Log Off") << "nothing else went wrong";
            EXPECT_GE(size, 4u * 1024 * 1024) << "what waited was written";
        }
        model().stopTelemetry();
    }
}

// The data folder on a small disk of its own: the logger's application is already loaded, so
// only the log goes there.
class TelemetryLogDiskTest : public TelemetryLogTest
{
protected:
    void SetUp() override
    {
        TelemetryLogTest::SetUp();
        if (disk.mounted()) {
            ASSERT_EQ(chdir(disk.path().c_str()), 0);
        }
    }
    void TearDown() override
    {
        TelemetryLogTest::TearDown();
        disk.unfill();
        EXPECT_EQ(chdir(data.path().c_str()), 0);
    }
    std::string onDisk(const char* relative) const { return disk.path() + "/" + relative; }

    ScratchMount disk{256};
};

TEST_F(TelemetryLogDiskTest, FullDiskLeavesNoEmptyLogAndSaysWhy)
{
    SKIP_WITHOUT_MOUNT(disk);
    ASSERT_TRUE(std::filesystem::create_directories(onDisk("Log/20120301")));
    ASSERT_TRUE(disk.fill());
    for (int i = 0; i < 5; ++i)
        step();
    EXPECT_FALSE(std::filesystem::exists(onDisk(cFIRST_LOG))) << "no 0-byte log is left";
    EXPECT_FALSE(std::filesystem::exists(onDisk(cSECOND_LOG))) << "nor a new one every step";
    EXPECT_STREQ(statusMessage.c_str(), "Not written: No space left on device\nRcv On/Log Off");
    EXPECT_TRUE(config.isLogFallenBack());
    EXPECT_EQ(config.getLogStatus(), LOGGING_ON) << "the stored mode stays the pilot's";
    EXPECT_FALSE(model().isTelemetrySaving());
}

TEST_F(TelemetryLogDiskTest, DiskFillingUpWhileLoggingKeepsTheRowsWrittenAndSaysWhy)
{
    SKIP_WITHOUT_MOUNT(disk);
    step();
    ASSERT_TRUE(model().isTelemetrySaving());
    const auto header = std::filesystem::file_size(onDisk(cFIRST_LOG));
    EXPECT_GT(header, 0u) << "the header is on disk at once";
    // The log's first block is taken already: rows fail once they need another.
    ASSERT_TRUE(disk.fill());
    std::string said;
    for (int i = 0; i < 5000 && !config.isLogFallenBack(); ++i) {
        step();
        if (said.empty() && std::string(statusMessage.c_str()).find("Log/20120301/") == 0)
            said = statusMessage.c_str();
    }
    EXPECT_TRUE(config.isLogFallenBack()) << "the next log's header was refused too";
    EXPECT_EQ(config.getLogStatus(), LOGGING_ON) << "the stored mode stays the pilot's";
    EXPECT_NE(said.find(".log\nNot written: No space left on device"), std::string::npos) << said;
    EXPECT_STREQ(statusMessage.c_str(), "Not written: No space left on device\nRcv On/Log Off");
    EXPECT_GT(std::filesystem::file_size(onDisk(cFIRST_LOG)), header) << "the rows written stay";
    int logs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(onDisk("Log/20120301")))
        logs += entry.path().extension() == ".log";
    EXPECT_EQ(logs, 1) << "the log that got no header was removed";
}

} // namespace

#include "tests/model/ModelTestSupport.h"

#include "base/HostState.h"
#include "model/runtime/FreeSixIMU.h"
#include "tests/support/TempDataDir.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The step's computation is left out while its inputs and state rest. These runs play one script
// of inputs, edits and rests twice, once computing every step in full and once leaving resting
// steps out, and compare everything the step leaves behind after every step.

namespace {

constexpr int cSTEPS = 2200;
// Steps of uneven length, as the program's clock gives them.
const short cDTS[] = {20, 20, 21, 19, 20, 20, 22, 20, 18, 20, 20, 40};

constexpr int cLOGIC_SLOT = 4;
constexpr int cTIMER_SLOT = 5;
constexpr int cSEQUENCE_SLOT = 20;
constexpr int cFUNCTION_SLOT = 7;
constexpr int cTRAINER_SLOT = 21;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int64_t bitsOf(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Everything the step leaves for the outputs, the screens, the sounds and the next step.
std::vector<int64_t> observe(const Vector<short>& outputs, int sound)
{
    Model& m = config.model;
    std::vector<int64_t> seen = {sound,
                                 m.state,
                                 m.statusFlags,
                                 m.actualFlightMode,
                                 m.previousFlightMode,
                                 static_cast<int64_t>(m.modelTime),
                                 m.throttleCutState,
                                 m.airbrakeWork[0],
                                 m.airbrakeWork[1],
                                 m.throttleLimitWork,
                                 m.snapRollState,
                                 m.snapRollWork,
                                 m.deviceRequestState,
                                 TeacherActive,
                                 timerButtonState,
                                 ConfigFlags.load(),
                                 ConfigFlags900,
                                 bitsOf(imu.q0),
                                 bitsOf(imu.q1),
                                 bitsOf(imu.q2),
                                 bitsOf(imu.q3),
                                 bitsOf(imu.integralFBx),
                                 bitsOf(imu.sampleFreq)};
    for (short trim : m.trimWork)
        seen.push_back(trim);
    seen.push_back(outputs.count());
    for (short value : outputs)
        seen.push_back(value);
    for (const ModelFunction& f : m.functions) {
        for (int64_t v : {int64_t(f.output), int64_t(f.output2), int64_t(f.delayedInput), int64_t(f.delayedMirrored),
                          int64_t(f.curvePercent), int64_t(f.linked), int64_t(f.linked2)})
            seen.push_back(v);
    }
    for (const ModelServo& s : m.servos) {
        for (int64_t v : {int64_t(s.lastValue), int64_t(s.lastValueNoCurve), int64_t(s.passSum), int64_t(s.trimAdd),
                          int64_t(s.centreAdd), int64_t(s.transition), int64_t(s.transitionStep)})
            seen.push_back(v);
    }
    for (const LogicSwitch& l : m.logicSwitches) {
        for (int64_t v : {int64_t(l.value), int64_t(l.lastValue), int64_t(l.delayCounter), int64_t(l.result1),
                          int64_t(l.result2), int64_t(l.flags)})
            seen.push_back(v);
    }
    for (const Timer& t : m.timers) {
        seen.push_back(t.currentTime);
        seen.push_back(t.flags);
    }
    for (Sequencer& s : m.sequencers) {
        seen.push_back(s.elapsed);
        seen.push_back(s.output);
        seen.push_back(s.flags);
        seen.push_back(s.getValue(false));
    }
    for (unsigned char axis = 0; axis < 8; ++axis)
        seen.push_back(m.accelerometer.getAxis(axis, true));
    for (const LuaControl& c : m.luaControls)
        seen.push_back(bitsOf(c.value));
    for (const TelemetryControl& c : m.telemetryControls)
        seen.push_back(c.output);
    return seen;
}

class StepRest : public ActiveModelTest
{
protected:
    void SetUp() override
    {
        ActiveModelTest::SetUp();
        filterStart_ = imu;
        flagsStart_ = ConfigFlags.load();
        flags900Start_ = ConfigFlags900;
        ppmTimeoutStart_ = PPMInputsTimeout;
    }

    void TearDown() override
    {
        Model::setRestSkipping(true);
        restoreGlobals();
        ActiveModelTest::TearDown();
    }

    // The inputs and flags outside the model that a run changes, as they were at the start.
    void restoreGlobals()
    {
        imu = filterStart_;
        ConfigFlags.store(flagsStart_);
        ConfigFlags900 = flags900Start_;
        config.voiceRecognition.recognised = 0;
        config.setTrainerMode(TRAINER_OFF);
        PPMInputs[0] = 0;
        PPMInputsTimeout = ppmTimeoutStart_;
    }

    // The fixture with a piece of everything that moves with time alone: a delayed function, a
    // logical switch with a delay up and a ramp down, a timer, a sequencer, a Lua control.
    void loadModel(const std::string& fixture)
    {
        TempDataDir dir;
        dir.write("Model/0001Rest.jsn", readFile(std::string(VELA_TEST_DATA_DIR) + "/" + fixture));
        Model loaded(24);
        ASSERT_EQ(loaded.load("0001Rest.jsn", false), 0) << fixture;
        Model::startEditing();
        model() = loaded;
        Model& m = model();
        ModelFunction user(FUNC_USER1);
        user.input = proportionalControl(cFUNCTION_SLOT, true);
        if (m.addFunction(user) == 0) {
            ModelFunction* added = m.getFunctionById(FUNC_USER1, nullptr);
            added->trainerChannel = 1;
            added->flags |= ModelFunction::FLAG_TRAINER;
            FunctionSpec& spec = m.flightModes[0].specs[static_cast<unsigned>(m.getFunctionIndexById(FUNC_USER1))];
            spec.delayPositive = 15;
            spec.delayNegative = 7;
        }
        Timer timer;
        timer.setValues(String("Run"), 0, 60000, TIMER_STANDARD, REPORT_NONE,
                        controlSwitch(cTIMER_SLOT, 0, true), RESET_SHORT, VIBRATION_ALLOW_ALL, 0,
                        SwitchItem(false, false));
        m.addTimer(timer);
        m.finishEditing(false);
        if (m.logicSwitches.count() > 0) {
            LogicSwitch& l = m.logicSwitches[0];
            l.flags |= LogicSwitch::FLAG_ENABLED;
            l.switch1 = controlSwitch(cLOGIC_SLOT, 0, true);
            l.upTime = 10;
            l.downTime = 15;
            l.upDownType = LOGSW_DELAY | LOGSW_RAMP << 4;
        }
        Sequencer& sequencer = m.sequencers[0];
        sequencer.switchItem = controlSwitch(cSEQUENCE_SLOT, 0, true);
        sequencer.insertPoint(0, -100);
        sequencer.insertPoint(25, 100);
        m.luaControls[0].flags |= LuaControl::FLAG_REGISTERED;
        m.state = 1;
    }

    // Changes between steps, at the steps of the script.
    void beforeStep(int k)
    {
        Model& m = model();
        if (k >= 100 && k < 150) {
            host.set(0, (k - 99) * 60);
            host.set(1, -(k - 99) * 40);
            host.set(cFUNCTION_SLOT, (k - 99) * 35);
        }
        // The inertial sensor settles only where slots 0 and 1 rest at their centres.
        if (k == 400) {
            host.set(0, 0);
            host.set(1, 0);
        }
        // Slot 3 is also a rate of turn of the inertial sensor: it turns while the slot is off centre.
        if (k == 160)
            host.set(3, 1500);
        if (k == 300)
            host.set(3, 0);
        if (k == 600) {
            host.set(cTIMER_SLOT, 4000);
            host.set(cSEQUENCE_SLOT, 4000);
        }
        if (k == 900)
            host.set(cTIMER_SLOT, -4000);
        // The model's flight time stops, as the main page's key stops it.
        if (k == 1000)
            timerButtonState = 0;
        if (k == 1200)
            host.set(cSEQUENCE_SLOT, -4000);
        // The logical switch alone: its delay up, then its ramp down, move nothing else.
        if (k == 1250)
            host.set(cLOGIC_SLOT, 4000);
        if (k == 1320)
            host.set(cLOGIC_SLOT, -4000);
        // An edit made without a bracket, as a screen may write a setting.
        if (k == 1400 && m.flightModes[0].specs.count() > 0)
            m.flightModes[0].specs[0].dualRate[0].positive = 55;
        if (k == 1450 && m.servos.count() > 0)
            m.servos[0].middle = 200;
        if (k == 1500)
            m.luaControls[0].setValue(0.5f, 2000, 0);
        // The trainer link: a pupil's step, then a teacher's with the pupil's inputs arriving.
        if (k == 1550)
            config.setTrainerMode(TRAINER_PUPIL);
        if (k == 1580) {
            config.setTrainerMode(TRAINER_TEACHER_PPM);
            m.trainerSwitch = controlSwitch(cTRAINER_SLOT, 0, true);
            host.set(cTRAINER_SLOT, 4000);
            PPMInputsTimeout = 0;
        }
        if (k == 1620)
            PPMInputs[0] = 1500;
        if (k == 1660) {
            config.setTrainerMode(TRAINER_OFF);
            PPMInputs[0] = 0;
        }
        if (k == 1700)
            m.trimUp(0);
        // A second flight mode, chosen by a switch already on, and left again.
        if (k == 1750) {
            Model::startEditing();
            m.copyFlightMode(0);
            m.finishEditing(false);
        }
        if (k == 1760 && m.flightModeCount > 1)
            m.flightModes[m.flightModeCount - 1].modeSwitch = controlSwitch(cTRAINER_SLOT, 0, true);
        if (k == 1780)
            host.set(cTRAINER_SLOT, -4000);
        if (k == 1800)
            config.voiceRecognition.recognised = 3;
        if (k == 1900) {
            Model::startEditing();
            m.clearTimers(true);
            m.finishEditing(false);
        }
        if (k == 2000)
            host.set(2, -2500);
    }

    // The model's part of the firmware step, as the form manager runs it.
    int step(Vector<short>& outputs, short dt)
    {
        Model& m = model();
        VibrationReportType vibration = VIBRATION_ALLOW_ALL;
        Model::startEditing();
        const AudioItem* sound = m.getActualTimerSound(&vibration);
        if (m.state == 3)
            m.state = 4;
        m.finishEditing(false);
        Model::startEditing();
        m.updateValues();
        m.updateOutputs(outputs, dt);
        m.finishEditing(false);
        return sound ? 1 + vibration : 0;
    }

    std::vector<std::vector<int64_t>> run(const std::string& fixture, bool skipping)
    {
        for (int slot = 0; slot < FakeHostInputs::cSLOTS; ++slot)
            host.set(slot, 0);
        restoreGlobals();
        TeacherActive = false;
        timerButtonState = 0;
        Model::setRestSkipping(skipping);
        loadModel(fixture);
        Vector<short> outputs;
        std::vector<std::vector<int64_t>> trace;
        for (int k = 0; k < cSTEPS; ++k) {
            beforeStep(k);
            const int sound = step(outputs, cDTS[k % (sizeof cDTS / sizeof cDTS[0])]);
            trace.push_back(observe(outputs, sound));
        }
        return trace;
    }

    void expectSameRuns(const std::string& fixture)
    {
        const std::vector<std::vector<int64_t>> full = run(fixture, false);
        const uint32_t before = Model::restSkippedSteps();
        const std::vector<std::vector<int64_t>> resting = run(fixture, true);
        const uint32_t skipped = Model::restSkippedSteps() - before;
        EXPECT_GT(skipped, cSTEPS / 4u) << fixture << ": the resting steps were computed anyway";
        EXPECT_LT(skipped, static_cast<uint32_t>(cSTEPS) - 300u) << fixture << ": moving steps were left out";
        ASSERT_EQ(full.size(), resting.size());
        for (size_t k = 0; k < full.size(); ++k) {
            ASSERT_EQ(full[k].size(), resting[k].size()) << fixture << " step " << k;
            for (size_t i = 0; i < full[k].size(); ++i)
                ASSERT_EQ(full[k][i], resting[k][i]) << fixture << " step " << k << " value " << i;
        }
    }

private:
    FreeSixIMU filterStart_;
    uint16_t flagsStart_ = 0;
    uint8_t flags900Start_ = 0;
    int16_t ppmTimeoutStart_ = 0;
};

TEST_F(StepRest, SkippedStepsLeaveWhatFullStepsLeave)
{
    for (const char* fixture : {"fuzz/corpus/Model/type1.jsn", "fuzz/corpus/Model/type2.jsn",
                                "fuzz/corpus/Model/type3.jsn", "fuzz/corpus/Model/type4.jsn",
                                "model/file/data/landed-full-lists.jsn"}) {
        SCOPED_TRACE(fixture);
        expectSameRuns(fixture);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(StepRest, MovingInputsAndRunningTimersAreNeverLeftOut)
{
    run("fuzz/corpus/Model/type1.jsn", true);
    Vector<short> outputs;
    ASSERT_GT(model().timers.count(), 0u);
    const unsigned timer = model().timers.count() - 1;
    host.set(cTIMER_SLOT, 4000);
    step(outputs, 20);
    const int startTime = model().timers[timer].currentTime;
    const uint32_t before = Model::restSkippedSteps();
    for (int k = 1; k <= 50; ++k) {
        step(outputs, 20);
        EXPECT_EQ(model().timers[timer].currentTime, startTime + 20 * k);
    }
    for (int k = 0; k < 50; ++k) {
        host.set(0, k * 10);
        step(outputs, 20);
    }
    EXPECT_EQ(Model::restSkippedSteps(), before);
}

} // namespace

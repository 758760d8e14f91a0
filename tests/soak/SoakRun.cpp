// The long random run: the firmware started as the firmware thread starts it, with a model whose
// lists are all full, the built-in device simulator and a Lua application, then driven by a seeded
// random walk over keys, sliders and switches that is steered into every screen the menus open.
// Usage: vela_soak [--steps N] [--seed S]; exit code 0 when every check held.

#include "app/DeviceSimulate.h"
#include "base/FirmwareTasks.h"
#include "base/MemoryPool.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "screens/system/FormViolatedInputs.h"
#include "settings/Config.h"
#include "tests/soak/SoakStats.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/ScreenCloser.h"
#include "tests/support/FullModel.h"
#include "tests/support/HeadlessEnvironment.h"
#include "ui/ButtonCode.h"
#include "ui/FileOpenRequest.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/main/FormHeader.h"
#include "ui/main/FormLoad.h"
#include "ui/main/FormMainPage.h"
#include "ui/main/FormPower.h"
#include "ui/main/FormStartup.h"
#include "ui/widgets/Link.h"

#include <QApplication>

#include <cxxabi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace {

const char* const cMODEL_FILE = "0001Soak.jsn";
const char* const cAPP_FILE = "soak.lua";
// The lowest servo code a model file holds; it and every code below it mean "unassigned".
constexpr short cUNASSIGNED_SERVO_CODE = 256;

// Registers a form and a telemetry window, keeps a little garbage moving and reads the firmware
// every loop.
const char* const cAPP_SOURCE = R"(
local n = 0
local hist = {}
local function paint()
  pcall(function()
    lcd.setColor(lcd.getFgColor())
    lcd.drawText(4, 4, 'soak ' .. n)
    lcd.drawLine(0, 0, n % 100, 20)
  end)
end
return {
  init = function()
    pcall(system.registerForm, 1, 1, 'Soak', function() end, function(key) return key end, paint,
          function() end)
    pcall(system.registerTelemetry, 1, 'Soak', 1, paint)
  end,
  loop = function()
    n = n + 1
    hist[n % 64 + 1] = string.format('%d:%d', n, system.getTime())
    if n % 50 == 0 then
      pcall(system.getServos)
      pcall(system.getInputs, 'P1', 'P2', 'Sa')
      local t = {}
      for i = 1, 20 do t[i] = { i, tostring(i) } end
      hist.json = json.encode(t)
    end
  end,
})";

// Screens whose steps may run long: model loads and game searches.
const char* const cLONG_SCREENS[] = {"SelectModel", "FormLoad", "WaitLoad", "ModelType",
                                     "Chess", "Gomoku"};

// Keys of the random walk and their weights.
struct WeightedKey {
    uint32_t key;
    int weight;
};
const WeightedKey cKEYS[] = {
    {KEY_UP, 14},       {KEY_DOWN, 14},       {KEY_ENTER, 12},      {KEY_ESC, 10},
    {KEY_1, 5},         {KEY_2, 5},           {KEY_3, 5},           {KEY_4, 5},
    {KEY_5, 5},         {KEY_MENU, 4},        {KEY_TRIM1_UP, 1},    {KEY_TRIM1_DOWN, 1},
    {KEY_TRIM2_UP, 1},  {KEY_TRIM2_DOWN, 1},  {KEY_TRIM3_UP, 1},    {KEY_TRIM3_DOWN, 1},
    {KEY_TRIM4_UP, 1},  {KEY_TRIM4_DOWN, 1},
};

// The slots of the host window: sliders 0 ... 7, 18, 19; switches 8 ... 17.
constexpr int cSWITCH_FIRST = 8;
constexpr int cSWITCH_COUNT = 10;

std::string demangle(const char* mangled)
{
    int status = 0;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && text ? text : mangled;
    std::free(text);
    return name;
}

std::string readBytes(const std::string& path)
{
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

class Soak
{
public:
    Soak(long steps, uint32_t seed) : target_(steps), seed_(seed), rng_(seed) { 
        // Kept out of the heap's growth during the run.
        durations_.reserve(steps + 20000);
        longDurations_.reserve(steps / 4 + 20000);
    }

    int run();

private:
    // The active screen, read between two steps.
    Form* top() { return harness_.manager()->getActiveForm(); }
    int formsOpen() { return harness_.manager()->getFormsCount(); }
    const std::string& nameOf(Form* form);
    int random(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    bool startUp();
    void writeModelAndApp();
    // One timed step with its bookkeeping; false once the firmware has ended.
    bool tick();
    // Answers what must never be left to chance: the power question and the file dialog.
    void guard();
    bool hold(uint32_t key, int steps);
    bool tap(uint32_t key) { return hold(key, 1) && tick(); }
    void randomAction();
    bool steer();
    void moveControls();
    void checkFiles(const char* when);
    // With SOAK_KEEP naming a folder, the two files of a failed comparison are kept there.
    void keep(const std::string& saved, const std::string& reloaded);
    bool closeScreens();
    void fault(const std::string& text);
    void summary(size_t heapBase, size_t poolBase, size_t heapEnd, size_t poolEnd);

    // Outlive the harness, whose end runs the firmware's last steps.
    std::unique_ptr<DeviceSimulate> device_;
    std::unique_ptr<FormHeader> header_;
    FirmwareHarness harness_;
    long target_;
    uint32_t seed_;
    std::mt19937 rng_;
    int base_ = 0;
    long walked_ = 0;
    bool guarding_ = false;
    bool ended_ = false;
    int powerAnswers_ = 0;

    std::unordered_map<const std::type_info*, std::string> names_;
    std::map<std::string, long> visited_;
    // Menu rows by the screen factory they call: where they were seen, and what they opened.
    std::map<FormFactory, std::string> rows_;
    std::map<FormFactory, std::string> opened_;
    std::map<FormFactory, int> misses_;
    // Rows not yet opened, per screen class, as last seen there.
    std::map<std::string, int> pending_;

    std::vector<float> durations_;
    std::vector<float> longDurations_;
    float slowest_ = 0;
    std::map<std::string, int> over20_;
    std::string slowestAt_;
    size_t heapPeak_ = 0;
    int filesSaved_ = 0;
    int filesChecked_ = 0;
    std::vector<std::string> faults_;
};

const std::string& Soak::nameOf(Form* form)
{
    static const std::string none = "(none)";
    if (!form)
        return none;
    const std::type_info* type = &typeid(*form);
    auto found = names_.find(type);
    if (found == names_.end())
        found = names_.emplace(type, demangle(type->name())).first;
    return found->second;
}

void Soak::fault(const std::string& text)
{
    if (faults_.size() < 50)
        std::fprintf(stderr, "soak: step %d: %s\n", harness_.steps(), text.c_str());
    faults_.push_back(text);
}

void Soak::writeModelAndApp()
{
    harness_.dataDir().write(std::string("Apps/") + cAPP_FILE, cAPP_SOURCE);
    std::unique_ptr<Model> model = fullmodel::fullModel(MODEL_AERO);
    model->name.assign("Soak");
    std::strcpy(model->fileName, cMODEL_FILE);
    LuaAppCfg app;
    app.appId = Lua::getIdFromString(cAPP_FILE);
    model->luaApps.append(app);
    model->state = 1;
    if (model->save(true) != 0)
        fault("the full model could not be saved");
    config.setModelFile(cMODEL_FILE);
    config.modified = 1;
    if (config.save() != 0 || config.control.save() != 0)
        fault("the settings could not be saved");
}

bool Soak::startUp()
{
    writeModelAndApp();
    // The firmware thread's own sequence: device link, header, start-up screen, main page.
    harness_.startWith([this] {
        device_.reset(new DeviceSimulate());
        header_.reset(new FormHeader());
        FormManager* manager = FormManager::instance(nullptr);
        manager->setDeviceLink(device_.get());
        manager->setHeader(header_.get());
        FirmwareTasks::setLoopRunning(true);
        manager->addForm(new FormLoad(), true);
        manager->addForm(new FormMainPage(), true);
        FirmwareTasks::setLoopRunning(false);
        manager->setDeviceLink(nullptr);
        manager->setHeader(nullptr);
    });
    // The start-up question is answered with F5; any other screen it opens is closed.
    for (int i = 0; i < 3000 && !dynamic_cast<FormMainPage*>(top()); ++i) {
        Form* form = top();
        if (dynamic_cast<FormStartup*>(form))
            hold(KEY_5, 1);
        else if (dynamic_cast<FormViolatedInputs*>(form))
            hold(KEY_3, 1);
        else if (!dynamic_cast<FormLoad*>(form) && !dynamic_cast<FormWaitLoad*>(form))
            hold(KEY_ESC, 1);
        if (!tick())
            return false;
    }
    if (!dynamic_cast<FormMainPage*>(top()) || formsOpen() != 1) {
        fault("the start-up did not end: " + std::to_string(formsOpen()) + " screens, the top one " + nameOf(top()));
        return false;
    }
    base_ = formsOpen();
    for (int i = 0; i < 100; ++i)
        if (!tick())
            return false;
    if (std::strcmp(config.model.fileName, cMODEL_FILE) != 0)
        fault(std::string("the start-up loaded the model \"") + config.model.fileName + "\"");
    if (Lua::getAppsCount() < 1)
        fault("no Lua application is loaded");
    return true;
}

void Soak::guard()
{
    if (guarding_)
        return;
    guarding_ = true;
    if (fileOpenRequest.load()) {
        const std::string path = harness_.dataDir().path() + "/Model/" + cMODEL_FILE;
        harness_.answerFileOpen(chance(0.5) ? path.c_str() : nullptr);
    }
    // "Layout changed" is accepted (its other answer turns the transmitter off).
    for (int tries = 0; tries < 5 && !ended_ && dynamic_cast<FormViolatedInputs*>(top()); ++tries) {
        harness_.release();
        tick();
        harness_.press(KEY_3);
        tick();
        harness_.release();
    }
    // "Really shutdown?" is answered "No" with every key let go first, and no key is pressed
    // until it has closed.
    if (auto* power = dynamic_cast<FormPower*>(top())) {
        harness_.release();
        tick();
        if (dynamic_cast<FormPower*>(top()) == power) {
            harness_.press(KEY_1);
            tick();
            harness_.release();
            ++powerAnswers_;
        }
        for (int i = 0; i < 1000 && !ended_ && dynamic_cast<FormPower*>(top()); ++i)
            tick();
    }
    guarding_ = false;
}

bool Soak::tick()
{
    if (ended_)
        return false;
    guard();
    const std::string& before = nameOf(top());
    const std::string modelBefore = config.model.fileName;
    const auto start = std::chrono::steady_clock::now();
    const bool alive = harness_.step(1);
    const auto end = std::chrono::steady_clock::now();
    if (!alive) {
        ended_ = true;
        fault("the firmware ended (last screen " + before + ")");
        return false;
    }
    const std::string& after = nameOf(top());
    ++visited_[after];
    bool longAllowed = modelBefore != config.model.fileName;
    for (const char* part : cLONG_SCREENS)
        if (before.find(part) != std::string::npos || after.find(part) != std::string::npos)
            longAllowed = true;
    // The power-off screen saves the model and the settings, also when answered "No".
    if (before == "FormPower" || after == "FormPower")
        longAllowed = true;
    const float ms = std::chrono::duration<float, std::milli>(end - start).count();
    (longAllowed ? longDurations_ : durations_).push_back(ms);
    if (!longAllowed && ms > 20)
        ++over20_[before == after ? before : before + " -> " + after];
    if (!longAllowed && ms > slowest_) {
        slowest_ = ms;
        slowestAt_ = before == after ? before : before + " -> " + after;
    }
    const size_t heap = soak::heapInUse();
    if (heap > heapPeak_)
        heapPeak_ = heap;
    return true;
}

bool Soak::hold(uint32_t key, int steps)
{
    harness_.press(key);
    for (int i = 0; i < steps; ++i)
        if (!tick())
            return false;
    harness_.release(key);
    return true;
}

void Soak::moveControls()
{
    if (chance(0.5)) {
        static const int sliders[] = {0, 1, 2, 3, 4, 5, 6, 7, 18, 19};
        harness_.inputs().set(sliders[random(0, 9)], random(-4000, 4000));
    } else {
        harness_.inputs().set(cSWITCH_FIRST + random(0, cSWITCH_COUNT - 1), 4000 * random(-1, 1));
    }
}

// Moves the focus of the active screen's top frame onto a row that opens a screen not reached
// yet (or a menu with such rows below it) and opens it. False when the screen has none.
bool Soak::steer()
{
    Form* form = top();
    Frame* frame = form ? form->getComponent() : nullptr;
    const std::string& name = nameOf(form);
    if (!frame)
        return false;
    std::vector<int> candidates;
    int pending = 0;
    for (int i = 0; i < frame->getComponentsCount(); ++i) {
        auto* link = dynamic_cast<Link*>(frame->getComponent(i));
        if (!link || !link->factory)
            continue;
        if (!rows_.count(link->factory))
            rows_[link->factory] = name + " > " + link->label.c_str();
        const auto opened = opened_.find(link->factory);
        const bool open = opened == opened_.end() && misses_[link->factory] < 4;
        const bool below = opened != opened_.end() &&
                           (!pending_.count(opened->second) || pending_[opened->second] > 0);
        if (open)
            ++pending;
        if (open || below)
            candidates.push_back(i);
    }
    pending_[name] = pending;
    if (candidates.empty())
        return false;
    const int target = candidates[random(0, static_cast<int>(candidates.size()) - 1)];
    if (std::getenv("SOAK_TRACE")) {
        std::fprintf(stderr, "steer %s: row %d of %d, focus %d, frame flags %x, forms %d, rows", name.c_str(), target,
                     frame->getComponentsCount(), frame->getFocusIndex(), frame->flags, formsOpen());
        for (int i = 0; i < frame->getComponentsCount(); ++i)
            std::fprintf(stderr, " %x", frame->getComponent(i)->flags);
        std::fprintf(stderr, "\n");
    }
    auto* link = dynamic_cast<Link*>(frame->getComponent(target));
    const FormFactory factory = link->factory;
    uint32_t towards = KEY_DOWN;
    for (int moves = 0; moves < 2 * frame->getComponentsCount() + 4; ++moves) {
        const int focus = frame->getFocusIndex();
        if (focus == target)
            break;
        if (!tap(focus < target ? towards : (towards == KEY_DOWN ? KEY_UP : KEY_DOWN)))
            return true;
        if (top() != form)
            return true;
        const int now = frame->getFocusIndex();
        if (std::getenv("SOAK_TRACE"))
            std::fprintf(stderr, "  move %d -> %d keys %x wait %d top %s\n", focus, now, buttonStates.load(), harness_.manager()->waitRelease, nameOf(top()).c_str());
        // The key that moves the focus forward depends on the navigation setting; a key that
        // moved it backwards, or not at all at the first row, was the other one.
        if ((now - focus) * (target - focus) < 0 || now == focus)
            towards = towards == KEY_DOWN ? KEY_UP : KEY_DOWN;
    }
    if (frame->getFocusIndex() != target) {
        ++misses_[factory];
        return true;
    }
    if (!tap(KEY_ENTER))
        return true;
    for (int i = 0; i < 3 && top() == form; ++i)
        tick();
    if (std::getenv("SOAK_TRACE"))
        std::fprintf(stderr, "  focus %d, now %s\n", frame->getFocusIndex(), nameOf(top()).c_str());
    if (top() != form && formsOpen() > base_) {
        opened_[factory] = nameOf(top());
        misses_.erase(factory);
    } else {
        ++misses_[factory];
    }
    return true;
}

void Soak::randomAction()
{
    const int roll = random(0, 99);
    if (roll < 40) {
        // Steered: into a row not reached yet, else back towards the menus, or into them.
        if (steer())
            return;
        bool anyPending = false;
        for (const auto& row : rows_)
            if (!opened_.count(row.first) && misses_[row.first] < 4)
                anyPending = true;
        if (formsOpen() <= base_)
            hold(KEY_MENU, 1);
        else if (anyPending || chance(0.3))
            hold(KEY_ESC, 1);
        tick();
        return;
    }
    if (roll < 85) {
        int total = 0;
        for (const auto& k : cKEYS)
            total += k.weight;
        int pick = random(0, total - 1);
        uint32_t key = KEY_ENTER;
        for (const auto& k : cKEYS) {
            if (pick < k.weight) {
                key = k.key;
                break;
            }
            pick -= k.weight;
        }
        // One step, a short press, or a hold up to 2 s.
        const int kind = random(0, 99);
        const int steps = kind < 65 ? 1 : kind < 90 ? random(2, 15) : random(16, 100);
        if (hold(key, steps))
            for (int i = random(1, 4); i > 0 && tick(); --i) {
            }
        return;
    }
    if (roll < 87) {
        // A menu hold.
        if (hold(KEY_MENU, random(40, 100)))
            tick();
        return;
    }
    if (roll < 88) {
        // The power key, answered "No" by the guard.
        if (hold(KEY_POWER, random(1, 60)))
            tick();
        return;
    }
    moveControls();
    for (int i = random(1, 5); i > 0 && tick(); --i) {
    }
}

// Saves the model and the settings as the power-off screen does, loads each back and saves it
// again: the bytes must be the same.
void Soak::checkFiles(const char* when)
{
    harness_.runOnFirmware([this, when] {
        config.modified = 1;
        const int saved = saveAll();
        if (saved != 0) {
            fault(std::string(when) + ": saving gave " + std::to_string(saved));
            return;
        }
        filesSaved_ += 2;
        const std::string settingsPath = harness_.dataDir().path() + "/Config.jsn";
        const std::string modelPath = harness_.dataDir().path() + "/Model/" + config.model.fileName;
        const std::string settingsBytes = readBytes(settingsPath);
        {
            std::unique_ptr<Config> again(new Config());
            again->languageIndex = config.languageIndex;
            if (again->load() != 0)
                fault(std::string(when) + ": the saved settings do not load");
            again->modified = 1;
            again->save();
            const std::string reloaded = readBytes(settingsPath);
            if (reloaded != settingsBytes) {
                fault(std::string(when) + ": the settings loaded back differ from those saved");
                keep(settingsBytes, reloaded);
            }
            ++filesChecked_;
        }
        {
            // What was saved, with what a load sets by design: zero and spring trims keep no value
            // in the file, a rotary one starts at -100, and a servo code below the file's range
            // (unassigned) reads as its lowest value, still unassigned.
            std::unique_ptr<Model> expected(new Model(config.getChannels()));
            Model::startEditing();
            *expected = config.model;
            config.model.finishEditing(false);
            for (FlightMode& mode : expected->flightModes)
                for (TrimParams& trim : mode.trims)
                    if (trim.code == FUNC_TRIM_ZERO || trim.code == FUNC_TRIM_SPRING)
                        trim.steps = 0;
                    else if (trim.code == FUNC_TRIM_ROTATE)
                        trim.steps = -100;
            for (unsigned i = 0; i < expected->servos.count(); ++i)
                if (expected->servos[i].code < cUNASSIGNED_SERVO_CODE)
                    expected->servos[i].code = cUNASSIGNED_SERVO_CODE;
            const std::string file = expected->fileName;
            expected->save(true);
            const std::string modelBytes = readBytes(modelPath);
            std::unique_ptr<Model> again(new Model(config.getChannels()));
            if (again->load(file.c_str(), false) != 0) {
                fault(std::string(when) + ": the saved model \"" + file + "\" does not load");
            } else {
                again->state = 1;
                again->save(true);
                const std::string reloaded = readBytes(modelPath);
                if (reloaded != modelBytes) {
                    fault(std::string(when) + ": the model \"" + file + "\" loaded back differs from the one saved");
                    keep(modelBytes, reloaded);
                }
            }
            ++filesChecked_;
        }
    });
}

void Soak::keep(const std::string& saved, const std::string& reloaded)
{
    const char* folder = std::getenv("SOAK_KEEP");
    if (!folder)
        return;
    const std::string stem = std::string(folder) + "/" + std::to_string(harness_.steps());
    for (const auto& file : {std::make_pair(stem + "-saved.jsn", &saved), std::make_pair(stem + "-reloaded.jsn", &reloaded)})
        if (FILE* out = std::fopen(file.first.c_str(), "wb")) {
            std::fwrite(file.second->data(), 1, file.second->size(), out);
            std::fclose(out);
        }
}

// The row of a game's "Quit " link in its menu frame, or -1.
// Escape until only the main page is left; a screen that does not close that way gets F1 and
// enter, and is named when none of them closes it. The games close through their menu: escape shows or hides it, the
// rotary keys move to "Quit " and enter closes.
bool Soak::closeScreens()
{
    harness_.release();
    ScreenCloser closer;
    for (int i = 0; i < 2000 && formsOpen() > base_ && !ended_; ++i) {
        Form* form = top();
        const uint32_t key = closer.nextKey(form);
        if (closer.stuck() == (closer.quit() >= 0 ? 40 : 30))
            fault("neither escape, F1 nor enter closes " + nameOf(form));
        hold(key, 1);
        for (int s = 0; s < 3; ++s)
            tick();
    }
    return formsOpen() == base_;
}

void Soak::summary(size_t heapBase, size_t poolBase, size_t heapEnd, size_t poolEnd)
{
    std::set<std::string> reached;
    for (const auto& entry : opened_)
        reached.insert(entry.second);
    std::vector<std::string> missing;
    for (const auto& row : rows_)
        if (!opened_.count(row.first)) {
            const auto tried = misses_.find(row.first);
            missing.push_back(row.second + (tried != misses_.end() && tried->second >= 4
                                                ? " (entered, but no screen stayed open)"
                                                : ""));
        }
    const soak::Percentiles normal = soak::percentiles(durations_);
    const soak::Percentiles slow = soak::percentiles(longDurations_);
    std::printf("\n== soak summary ==\n");
    std::printf("seed                 %u\n", seed_);
    std::printf("steps                %d (%ld walked, %.1f min of transmitter time)\n", harness_.steps(), walked_,
                harness_.steps() * 20 / 60000.0);
    std::printf("screens visited      %zu classes, %zu of %zu menu rows opened\n", visited_.size(),
                opened_.size(), rows_.size());
    for (const std::string& row : missing)
        std::printf("  not reached        %s\n", row.c_str());
    std::printf("power answered No    %d\n", powerAnswers_);
    int running = 0;
    for (int i = 0; i < Lua::getAppsCount(); ++i)
        if (const Lua::AppData* app = Lua::getApp(i))
            running += app->status == 0 ? 1 : 0;
    std::printf("Lua applications     %d running at the end (model \"%s\")\n", running, config.model.fileName);
    std::printf("heap (%s)    after start-up %zu, at the end %zu, peak %zu bytes\n", soak::heapCounterName(),
                heapBase, heapEnd, heapPeak_);
    std::printf("pool                 after start-up %zu, at the end %zu, high-water %zu bytes\n", poolBase,
                poolEnd, memoryPool().highWaterSize());
    std::printf("step time (ms)       p50 %.3f  p99 %.3f  p99.9 %.3f  max %.3f  (%zu steps)\n", normal.p50,
                normal.p99, normal.p999, normal.max, durations_.size());
    std::printf("slowest step         %.3f ms on %s\n", slowest_, slowestAt_.c_str());
    for (const auto& entry : over20_)
        std::printf("  over 20 ms         %d on %s\n", entry.second, entry.first.c_str());
    std::printf("long steps (ms)      p50 %.3f  p99 %.3f  p99.9 %.3f  max %.3f  (%zu steps: model load, game, power-off save)\n",
                slow.p50, slow.p99, slow.p999, slow.max, longDurations_.size());
    std::printf("files saved/checked  %d / %d\n", filesSaved_, filesChecked_);
    std::printf("faults               %zu\n", faults_.size());
    std::printf("==================\n");
    std::fflush(stdout);
}

int Soak::run()
{
    if (!startUp()) {
        std::fprintf(stderr, "soak: the start-up failed\n");
        return 1;
    }
    checkFiles("after start-up");
    harness_.runOnFirmware([] { Lua::doGC(); });
    const size_t heapBase = soak::heapInUse();
    // The pool's blocks handed out: the small ones it keeps for Lua's next requests are its own.
    const size_t poolBase = memoryPool().handedOutSize();
    memoryPool().resetHighWater();
    heapPeak_ = heapBase;

    const int first = harness_.steps();
    while (harness_.steps() - first < target_ && !ended_) {
        randomAction();
        if (chance(0.001))
            checkFiles("during the run");
    }
    walked_ = harness_.steps() - first;
    // The controls go back to where they were after the start-up. The main page reopens the trim
    // overview by itself while an automatic trim switch is on, so the screens are closed once
    // more after a pause and the levels read at once.
    for (int slot = 0; slot < FakeHostInputs::cSLOTS; ++slot)
        harness_.inputs().set(slot, 0);
    if (!ended_ && closeScreens())
        for (int i = 0; i < 100; ++i)
            tick();
    if (!ended_ && !closeScreens())
        fault("screens left open: " + std::to_string(formsOpen() - base_) + ", the top one " + nameOf(top()));
    if (!ended_)
        checkFiles("at the end");
    size_t heapEnd = 0;
    size_t poolEnd = 0;
    if (!ended_) {
        harness_.runOnFirmware([] { Lua::doGC(); });
        heapEnd = soak::heapInUse();
        poolEnd = memoryPool().handedOutSize();
        if (heapEnd > heapBase + soak::cHEAP_TOLERANCE)
            fault("the C heap grew by " + std::to_string(heapEnd - heapBase) + " bytes");
        if (poolEnd > poolBase + soak::cPOOL_TOLERANCE)
            fault("the pool grew by " + std::to_string(poolEnd - poolBase) + " bytes");
    }
    summary(heapBase, poolBase, heapEnd, poolEnd);
    return faults_.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    long steps = 30000;
    unsigned long seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--steps") == 0)
            steps = std::strtol(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = std::strtoul(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "usage: %s [--steps N] [--seed S]\n", argv[0]);
            return 2;
        }
    }
    HeadlessEnvironment environment;
    QApplication app(argc, argv);
    int result;
    {
        Soak soak(steps, static_cast<uint32_t>(seed));
        result = soak.run();
    }
    return result;
}

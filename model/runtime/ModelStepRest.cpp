#include "model/Model.h"

#include "base/HostState.h"
#include "model/runtime/FreeSixIMU.h"
#include "settings/Config.h"
#include "settings/Control.h"

#include <cstddef>
#include <cstring>
#include <vector>

// The computation after the inputs are read is a function of the bytes listed in forEachBlock
// and of dt alone. When a full computation left those bytes as it found them (a fixed point)
// and they are still the same at the next step, that step would compute exactly the same
// again: it is left out. A differing byte, anywhere, gives the full computation.

namespace {

bool restSkipping = true;
uint32_t skippedSteps = 0;

// Every byte the computation reads or writes, besides the telemetry store (see hasOpenInputs).
template <typename Visit>
void forEachBlock(const Model& model, const Vector<short>& outputs, Visit&& visit)
{
    const Model* self = &model;
    const Vector<short>* out = &outputs;
    // The count first: the blocks below depend on it.
    const unsigned int modes = model.flightModeCount < cMAX_FLIGHT_MODES ? model.flightModeCount : cMAX_FLIGHT_MODES;
    visit(&self, sizeof self);
    visit(&out, sizeof out);
    visit(&modes, sizeof modes);
    // The model without the flight modes past its count, which nothing in the step reads.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&model);
    const uint8_t* firstMode = reinterpret_cast<const uint8_t*>(&model.flightModes[0]);
    const uint8_t* pastModes = reinterpret_cast<const uint8_t*>(&model.flightModes[cMAX_FLIGHT_MODES]);
    visit(bytes, static_cast<size_t>(firstMode - bytes));
    visit(firstMode, modes * sizeof(FlightMode));
    visit(pastModes, sizeof model - static_cast<size_t>(pastModes - bytes));
    auto items = [&visit](const auto& vector) {
        const unsigned int n = vector.count();
        visit(&n, sizeof n);
        if (n)
            visit(vector.begin(), n * sizeof *vector.begin());
    };
    items(model.functions);
    items(model.servos);
    items(model.mixes);
    items(model.logicSwitches);
    items(model.timers);
    items(model.telemetryControls);
    items(model.controls);
    for (unsigned int m = 0; m < modes; ++m) {
        const FlightMode& mode = model.flightModes[m];
        items(mode.specs);
        items(mode.mixValues);
        items(mode.displayedItems);
    }
    items(outputs);

    visit(&config.control, sizeof config.control);
    visit(accelInputs, sizeof accelInputs);
    visit(gyroInputs, sizeof gyroInputs);
    visit(PPMInputs, sizeof PPMInputs);
    visit(studentInputs, sizeof studentInputs);
    visit(&PPMInputsTimeout, sizeof PPMInputsTimeout);
    visit(&packetTimeout2, sizeof packetTimeout2);
    // The filter's sample rate is the step's own, set before it is read.
    const uint8_t* filter = reinterpret_cast<const uint8_t*>(&imu);
    visit(filter, offsetof(FreeSixIMU, sampleFreq));
    visit(filter + offsetof(FreeSixIMU, initialised), sizeof imu - offsetof(FreeSixIMU, initialised));
    const int32_t words[] = {
        config.getTrainerMode(),
        static_cast<int32_t>(config.getLogStatus()),
        config.voiceRecognition.recognised,
        UsbConnected.load(std::memory_order_relaxed) ? 1 : 0,
        ConfigFlags.load(std::memory_order_relaxed),
        ConfigFlags900,
        TeacherActive ? 1 : 0,
        timerButtonState,
        modelEditing,
    };
    visit(words, sizeof words);
}

// Telemetry controls read the telemetry store and the transmitter's own status values, which
// age and move on their own: a model that uses one is never taken as resting.
bool hasOpenInputs(const Model& model)
{
    for (const TelemetryControl& control : model.telemetryControls) {
        if (control.flags & TelemetryControl::FLAG_ENABLED)
            return true;
    }
    return false;
}

class StepRest
{
public:
    // Compares the blocks with the stored ones; on a difference stores the present ones.
    bool sameAsStored(const Model& model, const Vector<short>& outputs)
    {
        size_t at = 0;
        bool same = known_;
        forEachBlock(model, outputs, [this, &at, &same](const void* p, size_t n) {
            if (same && (at + n > bytes_.size() || std::memcmp(bytes_.data() + at, p, n) != 0))
                same = false;
            at += n;
        });
        same = same && at == bytes_.size();
        if (!same)
            store(model, outputs);
        return same;
    }

    bool verified(short dt) const { return dt > 0 && dt < 256 && (dts_[dt / 64] >> (dt % 64)) & 1u; }
    void verify(short dt)
    {
        if (dt > 0 && dt < 256)
            dts_[dt / 64] |= uint64_t(1) << (dt % 64);
    }
    void forget()
    {
        known_ = false;
        for (uint64_t& word : dts_)
            word = 0;
    }

private:
    void store(const Model& model, const Vector<short>& outputs)
    {
        forget();
        bytes_.clear();
        forEachBlock(model, outputs, [this](const void* p, size_t n) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            bytes_.insert(bytes_.end(), b, b + n);
        });
        known_ = true;
    }

    std::vector<uint8_t> bytes_;
    bool known_ = false;
    // The steps (dt) for which the stored bytes were found to be a fixed point.
    uint64_t dts_[4] = {};
};

StepRest rest;

} // namespace

void Model::setRestSkipping(bool on)
{
    restSkipping = on;
    rest.forget();
}

uint32_t Model::restSkippedSteps()
{
    return skippedSteps;
}

void Model::updateOutputs(Vector<short>& outputs, short dt)
{
    const bool resting = restSkipping && !hasOpenInputs(*this);
    if (resting && rest.sameAsStored(*this, outputs) && rest.verified(dt)) {
        ++skippedSteps;
        imu.setStep(dt);
        // Device requests go out in turns and keep their own state: they run at every step.
        updateDeviceRequests();
        return;
    }
    updateSwitches(dt);
    updateSequencer(dt);
    updateTimers(dt);
    updateAuxiliary(dt);
    transform(outputs, dt);
    if (!resting)
        return;
    if (rest.sameAsStored(*this, outputs))
        rest.verify(dt);
}

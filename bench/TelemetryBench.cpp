/*
 * Times the parsing of a telemetry data frame and the ageing of stored values, both on a store
 * filled beforehand, and counts heap allocations. fillStore replaces config.model and feeds it
 * text frames through parseTelemetry, so each benchmark starts from the same contents and their
 * order does not matter.
 */
#include "bench/HeapCounter.h"
#include "model/Model.h"
#include "model/telemetry/TelemetryIntake.h"
#include "settings/Config.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t SENSOR = 0x1234A401;

// A sensor frame of the given kind with its length byte and a check byte.
std::vector<unsigned char> frame(uint32_t id, unsigned char kind, const std::vector<unsigned char>& payload)
{
    // The id goes in lowest byte first, at indexes 3 to 6, and the payload starts at index 8.
    std::vector<unsigned char> f = {2, 0x0F, 0, static_cast<unsigned char>(id), static_cast<unsigned char>(id >> 8),
                                    static_cast<unsigned char>(id >> 16), static_cast<unsigned char>(id >> 24), 0};
    for (unsigned char byte : payload)
        f.push_back(byte);
    f.push_back(0);
    // The length leaves out the first three bytes and shares its byte with the kind. A 59-byte
    // frame of kind 0x40 gives 0x40 | 56 = 0x78; a length above 63 would run into that kind bit.
    f[2] = static_cast<unsigned char>(kind | (f.size() - 3));
    return f;
}

// The active model with a full store: five sensors of 16 items, the last one with 15 values.
void fillStore()
{
    Model fresh(24);
    Model::startEditing();
    config.model = fresh;
    config.model.finishEditing(false);
    config.logStatus = LOGGING_RX_ON;
    for (uint32_t sensor = 0; sensor < 5; ++sensor) {
        for (unsigned char param = 0; param < 16; ++param) {
            // 4 << 3 | 1 packs the lengths of the two texts that follow, four letters and one. The
            // sensor number changes the top byte of the id.
            std::vector<unsigned char> text = frame(SENSOR + (sensor << 24), 0x00, {param, 4 << 3 | 1, 'P', 'a', 'r', 'm', 'V'});
            config.model.parseTelemetry(text.data(), static_cast<unsigned char>(text.size()));
        }
    }
}

// 15 values of two and three bytes for parameters 1 … 15 of the last sensor: a frame of 59 bytes.
std::vector<unsigned char> dataFrame()
{
    std::vector<unsigned char> payload;
    for (unsigned char param = 1; param <= 15; ++param) {
        // Parameters 3, 6, 9, 12 and 15 take 1 + 3 bytes and the other ten 1 + 2, which makes a
        // payload of 50.
        const unsigned char type = param % 3 == 0 ? 4 : 1;
        payload.push_back(static_cast<unsigned char>(param << 4 | type));
        const int bytes = type == 4 ? 3 : 2;
        for (int b = 0; b < bytes; ++b)
            payload.push_back(static_cast<unsigned char>(param + b));
    }
    return frame(SENSOR + (4u << 24), 0x40, payload);
}

void BM_ParseDataFrameIntoFullStore(benchmark::State& state)
{
    fillStore();
    std::vector<unsigned char> data = dataFrame();
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        // Index 8 holds the first parameter's head and index 9 its first value byte, so this
        // alternates the value between two states without changing the frame's layout.
        data[9] ^= 1;
        config.model.parseTelemetry(data.data(), static_cast<unsigned char>(data.size()));
    }
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
    // Parameter 15 is the last one in the frame; -1 is reported if the store has no such entry.
    const Telemetry* last = config.model.getTelemetryByIdPtr(SENSOR + (4u << 24), 15, nullptr);
    state.counters["lastValue"] = last ? last->value : -1;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDataFrameIntoFullStore);

void BM_AgeingPassOverFullStore(benchmark::State& state)
{
    fillStore();
    short dt = 20;
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        config.model.ageTelemetry(dt);
        benchmark::DoNotOptimize(config.model.telemetry.begin()->age);
    }
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
    state.counters["stored"] = config.model.telemetry.count();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AgeingPassOverFullStore);

} // namespace

#pragma once

#include <cstdint>

// One spoken word: `count` frames of `stride` values in a block of the memory pool. Copies share
// the block; the one owner calls destroy() once.
class TimeSeries
{
public:
    TimeSeries() = default;
    TimeSeries(float* data, int16_t count, int16_t start, uint8_t stride)
        : data(data), count(count), start(start), stride(stride)
    {
    }
    TimeSeries(const TimeSeries&) = default;
    TimeSeries& operator=(const TimeSeries&) = default;
    virtual ~TimeSeries() = default;

    // Returns the frames to the pool and leaves the series empty.
    virtual void destroy();

    bool isEmpty() const { return data == nullptr || count <= start; }
    const float* frameAt(int k) const { return data + k * stride; }

    float* data = nullptr;
    int16_t count = 0;
    int16_t start = 0;
    uint8_t stride = 0;
};

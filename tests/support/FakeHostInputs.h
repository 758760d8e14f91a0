/*
 * Holds integers that a test sets and code under test reads through window. Slots are atomic, so
 * both may run on different threads; a slot out of range reads as 0 and ignores writes.
 */
#pragma once

#include "base/HostInputs.h"

#include <atomic>

// Host controls with settable slots, installed as `window` for its lifetime.
class FakeHostInputs final : public HostInputs
{
public:
    static constexpr int cSLOTS = 32;

    FakeHostInputs()
    {
        // Zeroed before window.set, so a reader finds defined values.
        for (auto& slot : slots_)
            slot.store(0);
        window.set(this);
    }
    ~FakeHostInputs() override { window.set(nullptr); }
    FakeHostInputs(const FakeHostInputs&) = delete;
    FakeHostInputs& operator=(const FakeHostInputs&) = delete;

    int getValue(int slot) override
    {
        return slot >= 0 && slot < cSLOTS ? slots_[slot].load() : 0;
    }
    void set(int slot, int value)
    {
        if (slot >= 0 && slot < cSLOTS)
            slots_[slot].store(value);
    }

private:
    std::atomic<int> slots_[cSLOTS];
};

#pragma once

#include <atomic>

// The host controls as the firmware sees them: one raw position per slot, read once per
// slot per step on the firmware thread. The desktop window implements it; tests use a fake.
class HostInputs
{
public:
    virtual ~HostInputs() = default;
    // Raw position of host slot `slot`; 0 for a slot the host does not have.
    virtual int getValue(int slot) = 0;
};

// The firmware's handle on the host window: `window->getValue(slot)`. The window installs
// itself from its own thread; until then (and after it is removed) every slot reads 0.
class HostWindow
{
public:
    HostInputs* operator->() const;
    HostInputs* get() const { return current_.load(std::memory_order_acquire); }
    // Installs the host (not owned); nullptr removes it.
    void set(HostInputs* host) { current_.store(host, std::memory_order_release); }

private:
    std::atomic<HostInputs*> current_{nullptr};
};

extern HostWindow window;

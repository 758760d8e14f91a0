#pragma once

#include <atomic>

// The host's log pane as the firmware sees it: texts are posted to it and shown later on the
// window's thread. The desktop window implements it; tests use a recorder.
class HostLogSink
{
public:
    virtual ~HostLogSink() = default;
    // Posts UTF-8 text of `length` bytes; called on the firmware thread.
    virtual void postLog(const char* text, int length) = 0;
};

// The firmware's handle on the log pane; texts are dropped while no sink is installed.
class HostLog
{
public:
    void append(const char* text, int length) const
    {
        if (HostLogSink* sink = current_.load(std::memory_order_acquire))
            sink->postLog(text, length);
    }
    // Installs the sink (not owned); nullptr removes it.
    void set(HostLogSink* sink) { current_.store(sink, std::memory_order_release); }
    HostLogSink* get() const { return current_.load(std::memory_order_acquire); }

private:
    std::atomic<HostLogSink*> current_{nullptr};
};

extern HostLog hostLog;

#pragma once

#include <condition_variable>
#include <mutex>

// Holds the threads that pass it until opened, as calls on a share that does not answer do.
class Gate
{
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        wake_.notify_all();
    }
    // Waits until the gate is open.
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++inside_;
        entered_ = true;
        wake_.notify_all();
        wake_.wait(lock, [this] { return open_; });
        --inside_;
    }
    // The threads waiting in pass() now.
    int inside()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return inside_;
    }
    // Waits until a thread has come to pass().
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return entered_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
    bool entered_ = false;
    int inside_ = 0;
};

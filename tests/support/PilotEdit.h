#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// A pilot's editor that saves in the last moments of a program's save: an inotify watcher on the
// file's folder writes the pilot's edit the moment the writer's temporary for that file appears
// (".<name>.<pid>-<n>.tmp"), so the edit lands after the program judged the file and before its
// new file takes the name. The temporary's sync (SafeFile's sync seam, set while this object
// lives) waits for the edit, so the order is the same on every run, however loaded the machine.
// The edit is written once.
class PilotEdit
{
public:
    enum Style {
        InPlace,           // the file opened, truncated and written, as most editors do
        TemporaryAndRename // a whole new file renamed over the name
    };

    PilotEdit(const std::string& folder, const std::string& name, const std::string& content, Style style);
    ~PilotEdit();
    PilotEdit(const PilotEdit&) = delete;
    PilotEdit& operator=(const PilotEdit&) = delete;

    // The watcher is set up (false: inotify is not available, reason() says why).
    bool ready() const { return ready_; }
    const std::string& reason() const { return reason_; }
    // The edit was written.
    bool landed() const { return landed_.load(); }

private:
    static int syncAfterEdit(int fd);
    bool isTemporaryName(const std::string& entry) const;
    void watch();
    void writeEdit();

    std::string folder_;
    std::string name_;
    std::string content_;
    Style style_;
    int inotify_ = -1;
    bool ready_ = false;
    std::string reason_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> landed_{false};
    std::mutex mutex_;
    std::condition_variable edited_;
    std::thread watcher_;
};

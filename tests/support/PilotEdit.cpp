/*
 * The constructor sets an inotify watch, publishes the object through `current`, installs
 * syncAfterEdit() as the sync call and starts the watcher thread. That thread writes the edit and
 * sets landed_ when a matching temporary appears. Meanwhile the saving thread waits in
 * syncAfterEdit() before its fsync. The object must therefore be built before the save starts and
 * outlive it.
 */
#include "tests/support/PilotEdit.h"

#include "base/SafeFile.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The sync call gets a descriptor and no context, so it finds its object here; one slot means one
// PilotEdit at a time.
std::atomic<PilotEdit*> current{nullptr};

bool allDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

void writeAll(int fd, const std::string& content)
{
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

PilotEdit::PilotEdit(const std::string& folder, const std::string& name, const std::string& content, Style style)
    : folder_(folder)
    , name_(name)
    , content_(content)
    , style_(style)
{
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without a watch the constructor leaves ready_ false and starts no thread, so the destructor
    // has just the descriptor to close.
    if (inotify_ < 0 || inotify_add_watch(inotify_, folder_.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        reason_ = std::string("no inotify: ") + std::strerror(errno);
        return;
    }
    ready_ = true;
    current.store(this);
    SafeFile::setSyncCall(syncAfterEdit);
    watcher_ = std::thread([this] { watch(); });
}

PilotEdit::~PilotEdit()
{
    // The thread is joined before inotify_ is closed, because watch() still polls and reads that
    // descriptor.
    stop_.store(true);
    if (watcher_.joinable())
        watcher_.join();
    if (ready_) {
        SafeFile::setSyncCall(nullptr);
        current.store(nullptr);
    }
    if (inotify_ >= 0)
        ::close(inotify_);
}

bool PilotEdit::isTemporaryName(const std::string& entry) const
{
    const std::string head = "." + name_ + ".";
    const std::string tail = ".tmp";
    // For the name "a.cfg", ".a.cfg.123-4.tmp" has a head of 7 characters and a tail of 4, which
    // leaves "123-4". The size test comes first, so the tail's offset can't wrap below zero and
    // the middle isn't empty.
    if (entry.size() <= head.size() + tail.size() || entry.compare(0, head.size(), head) != 0
        || entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string middle = entry.substr(head.size(), entry.size() - head.size() - tail.size());
    const size_t dash = middle.find('-');
    return dash != std::string::npos && allDigits(middle.substr(0, dash)) && allDigits(middle.substr(dash + 1));
}

int PilotEdit::syncAfterEdit(int fd)
{
    PilotEdit* edit = current.load();
    char link[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(self.c_str(), link, sizeof link - 1);
    if (edit && length > 0) {
        const std::string path(link, static_cast<size_t>(length));
        const size_t slash = path.find_last_of('/');
        // Without a slash, npos + 1 wraps to 0 and the whole path is compared. Syncs of other
        // files skip the wait.
        if (edit->isTemporaryName(path.substr(slash + 1))) {
            std::unique_lock<std::mutex> lock(edit->mutex_);
            // Returns at once when the edit has landed already; after 20 s the sync goes ahead
            // without it.
            edit->edited_.wait_for(lock, std::chrono::seconds(20), [edit] { return edit->landed_.load(); });
        }
    }
    return ::fsync(fd);
}

void PilotEdit::watch()
{
    alignas(inotify_event) char buffer[4096];
    while (!stop_.load()) {
        pollfd ready = {inotify_, POLLIN, 0};
        // The 20 ms timeout bounds how long the destructor waits for this thread to see stop_.
        if (::poll(&ready, 1, 20) <= 0)
            continue;
        const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: a fixed header, then event->len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len > 0 && !landed_.load() && isTemporaryName(event->name))
                writeEdit();
        }
    }
}

void PilotEdit::writeEdit()
{
    const std::string target = folder_ + "/" + name_;
    if (style_ == InPlace) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            writeAll(fd, content_);
            ::close(fd);
        }
    } else {
        // In the same folder, so the rename stays on one file system; the name lacks the leading
        // dot, so isTemporaryName() rejects it.
        const std::string temporary = folder_ + "/" + name_ + ".pilot~";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            writeAll(fd, content_);
            ::close(fd);
            ::rename(temporary.c_str(), target.c_str());
        }
    }
    {
        // Set under the mutex, so the change can't fall between the waiter's test and its sleep,
        // where the notification would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        landed_.store(true);
    }
    edited_.notify_all();
}

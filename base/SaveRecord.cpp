#include "base/SaveRecord.h"

#include "base/ProcText.h"
#include "base/ThreadSafety.h"

#include <QByteArray>
#include <QSysInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const SaveRecord::cFILE_NAME = ".vela-emulator.saves";
const char* const SaveRecord::cNEW_FILE_NAME = ".vela-emulator.saves.new";

namespace {

std::atomic<WriterIdentity::IdentityCall> identityCall{nullptr};

// An id as one word of a line: its printable characters other than spaces, "-" when none.
std::string word(const QByteArray& id)
{
    std::string text;
    for (char c : id)
        if (c > ' ' && c < 0x7F)
            text += c;
    return text.empty() ? std::string("-") : text;
}

WriterIdentity realIdentity()
{
    WriterIdentity self;
    self.machine = word(QSysInfo::machineUniqueId());
    self.boot = word(QSysInfo::bootUniqueId());
    self.pid = static_cast<long>(::getpid());
    self.start = processStartTicks(self.pid);
    return self;
}

Mutex recordMutex;
std::string recordFolder GUARDED_BY(recordMutex);
long writerNotedBy GUARDED_BY(recordMutex) = 0; // the process whose writer line is in the record
std::vector<std::string> inFlight GUARDED_BY(recordMutex); // this process's saves noted and not yet over

// path made absolute (from the working folder) with its "." elements dropped.
std::string absolute(const std::string& path)
{
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return path;
        full = std::string(cwd) + "/" + full;
    }
    std::string clean;
    size_t i = 0;
    while (i < full.size()) {
        size_t next = full.find('/', i);
        if (next == std::string::npos)
            next = full.size();
        const std::string element = full.substr(i, next - i);
        if (!element.empty() && element != ".")
            clean += "/" + element;
        i = next + 1;
    }
    return clean.empty() ? std::string("/") : clean;
}

// The temporary as the record keeps it: relative to the record's folder when inside it.
std::string recorded(const std::string& temp) REQUIRES(recordMutex)
{
    const std::string full = absolute(temp);
    const std::string folder = absolute(recordFolder) + "/";
    return full.compare(0, folder.size(), folder) == 0 ? full.substr(folder.size()) : full;
}

std::string recordPathLocked() REQUIRES(recordMutex)
{
    return recordFolder.empty() ? std::string() : recordFolder + "/" + SaveRecord::cFILE_NAME;
}

bool appendLocked(const std::string& text) REQUIRES(recordMutex)
{
    const std::string path = recordPathLocked();
    if (path.empty() || text.size() > static_cast<size_t>(SaveRecord::cMAX_LINE))
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat st;
    bool written = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    size_t done = 0;
    while (written && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (written)
            done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && written;
}

std::string readLocked() REQUIRES(recordMutex)
{
    const std::string path = recordPathLocked();
    if (path.empty())
        return std::string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::string text;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.resize(SaveRecord::cMAX_SIZE);
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, &text[got], text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    return text;
}

void compactLocked() REQUIRES(recordMutex)
{
    const std::string path = recordPathLocked();
    if (path.empty())
        return;
    const std::string text = readLocked();
    const SaveRecord::Entries entries = SaveRecord::parse(text.data(), text.size());
    const WriterIdentity self = WriterIdentity::ofThisProcess();
    std::string kept;
    for (const WriterIdentity& writer : entries.writers)
        if ((writer == self && writerNotedBy == static_cast<long>(::getpid())) || writer.runsNow())
            kept += SaveRecord::line(writer);
    for (const SaveRecord::Save& save : entries.saves) {
        const std::string temp = save.temp[0] == '/' ? save.temp : recordFolder + "/" + save.temp;
        struct stat st;
        const bool flying =
            save.writer == self && std::find(inFlight.begin(), inFlight.end(), save.temp) != inFlight.end();
        if (flying || save.writer.runsNow() || ::lstat(temp.c_str(), &st) == 0)
            kept += SaveRecord::line(save);
    }
    if (kept == text)
        return;
    const std::string next = recordFolder + "/" + SaveRecord::cNEW_FILE_NAME;
    ::unlink(next.c_str());
    const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < kept.size()) {
        const ssize_t n = ::write(fd, kept.data() + done, kept.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool whole = done == kept.size() && ::fsync(fd) == 0;
    if (::close(fd) == 0 && whole && ::rename(next.c_str(), path.c_str()) == 0)
        return;
    ::unlink(next.c_str());
}

bool hexDigest(const std::string& text, FileDigest* digest)
{
    if (text.size() != 2 * sizeof digest->bytes)
        return false;
    for (size_t i = 0; i < sizeof digest->bytes; ++i) {
        unsigned value = 0;
        for (int half = 0; half < 2; ++half) {
            const char c = text[2 * i + static_cast<size_t>(half)];
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (v < 0)
                return false;
            value = value * 16 + static_cast<unsigned>(v);
        }
        digest->bytes[i] = static_cast<unsigned char>(value);
    }
    return true;
}

std::string hexOf(const FileDigest& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest.bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// A whole decimal number in [low, high].
bool number(const std::string& text, long long low, long long high, long long* value)
{
    if (text.empty() || text.size() > 19)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return *value >= low && *value <= high;
}

// Splits off the next word of line at *at (words are split by single spaces).
std::string nextWord(const std::string& line, size_t* at)
{
    if (*at > line.size())
        return std::string();
    size_t end = line.find(' ', *at);
    if (end == std::string::npos)
        end = line.size();
    const std::string found = line.substr(*at, end - *at);
    *at = end + 1;
    return found;
}

bool readWriter(const std::string& line, size_t* at, WriterIdentity* writer)
{
    writer->machine = nextWord(line, at);
    writer->boot = nextWord(line, at);
    long long pid = 0;
    long long start = 0;
    if (writer->machine.empty() || writer->boot.empty() || !number(nextWord(line, at), 1, 0x7FFFFFFF, &pid)
        || !number(nextWord(line, at), 0, 0x7FFFFFFFFFFFFFFF, &start))
        return false;
    writer->pid = static_cast<long>(pid);
    writer->start = start;
    return true;
}

std::string writerWords(const WriterIdentity& writer)
{
    return word(QByteArray::fromStdString(writer.machine)) + " " + word(QByteArray::fromStdString(writer.boot)) + " "
           + std::to_string(writer.pid) + " " + std::to_string(writer.start);
}

} // namespace

bool WriterIdentity::operator==(const WriterIdentity& other) const
{
    return machine == other.machine && boot == other.boot && pid == other.pid && start == other.start;
}

bool WriterIdentity::runsNow() const
{
    const WriterIdentity self = ofThisProcess();
    if (machine != self.machine || boot != self.boot || pid == self.pid || pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // Where the start time cannot be told the process is taken to be the writer.
    const long long now = processStartTicks(pid);
    return start == 0 || now == 0 || now == start;
}

WriterIdentity WriterIdentity::ofThisProcess()
{
    if (const IdentityCall call = identityCall.load())
        return call();
    // Computed once per process: a forked child has its own. Asked under the record's mutex.
    static Mutex mutex ACQUIRED_AFTER(recordMutex);
    static WriterIdentity cached GUARDED_BY(mutex);
    MutexLock lock(mutex);
    if (cached.pid != static_cast<long>(::getpid()))
        cached = realIdentity();
    return cached;
}

void WriterIdentity::setIdentityCall(IdentityCall call)
{
    identityCall.store(call);
}

long long processStartTicks(long pid)
{
    if (pid <= 0)
        return 0;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    char text[1024];
    if (!readProcText(path, text, sizeof text))
        return 0;
    // The name in parentheses may hold spaces and parentheses itself: the fields after it count.
    const char* p = std::strrchr(text, ')');
    if (!p)
        return 0;
    // Field 22 of the whole line, the 20th after the name.
    for (int field = 0; field < 20 && p; ++field)
        p = std::strchr(p + 1, ' ');
    return p ? std::strtoll(p + 1, nullptr, 10) : 0;
}

bool SaveRecord::Entries::endedWriter(long pid) const
{
    bool ended = false;
    auto judge = [&](const WriterIdentity& writer) {
        if (writer.pid != pid)
            return true;
        if (writer.runsNow())
            return false;
        ended = true;
        return true;
    };
    for (const WriterIdentity& writer : writers)
        if (!judge(writer))
            return false;
    for (const Save& save : saves)
        if (!judge(save.writer))
            return false;
    return ended;
}

const SaveRecord::Save* SaveRecord::Entries::saveOf(const std::string& tempName) const
{
    for (const Save& save : saves) {
        const size_t slash = save.temp.find_last_of('/');
        if ((slash == std::string::npos ? save.temp : save.temp.substr(slash + 1)) == tempName)
            return &save;
    }
    return nullptr;
}

SaveRecord::Entries SaveRecord::parse(const char* text, size_t size)
{
    Entries entries;
    size_t begin = 0;
    while (text && begin < size) {
        const char* end = static_cast<const char*>(std::memchr(text + begin, '\n', size - begin));
        // A line cut off at the end of what was read is no line.
        if (!end)
            break;
        const size_t length = static_cast<size_t>(end - (text + begin));
        if (length <= static_cast<size_t>(cMAX_LINE) && std::memchr(text + begin, '\0', length) == nullptr) {
            const std::string line(text + begin, length);
            size_t at = 0;
            const std::string kind = nextWord(line, &at);
            WriterIdentity writer;
            if (kind == "writer" && readWriter(line, &at, &writer) && at > line.size()) {
                entries.writers.push_back(writer);
            } else if (kind == "save" && readWriter(line, &at, &writer)) {
                Save save;
                save.writer = writer;
                if (hexDigest(nextWord(line, &at), &save.written) && hexDigest(nextWord(line, &at), &save.replaced)
                    && at < line.size()) {
                    save.temp = line.substr(at);
                    entries.saves.push_back(save);
                }
            }
        }
        begin += length + 1;
    }
    return entries;
}

std::string SaveRecord::line(const WriterIdentity& writer)
{
    return "writer " + writerWords(writer) + "\n";
}

std::string SaveRecord::line(const Save& save)
{
    return "save " + writerWords(save.writer) + " " + hexOf(save.written) + " " + hexOf(save.replaced) + " "
           + save.temp + "\n";
}

void SaveRecord::use(const char* folder)
{
    MutexLock lock(recordMutex);
    const std::string next = folder ? folder : "";
    if (next != recordFolder)
        writerNotedBy = 0;
    recordFolder = next;
}

std::string SaveRecord::path()
{
    MutexLock lock(recordMutex);
    return recordPathLocked();
}

bool SaveRecord::noteWriter()
{
    MutexLock lock(recordMutex);
    const long pid = static_cast<long>(::getpid());
    if (recordFolder.empty() || writerNotedBy == pid)
        return !recordFolder.empty();
    if (!appendLocked(line(WriterIdentity::ofThisProcess())))
        return false;
    writerNotedBy = pid;
    return true;
}

bool SaveRecord::noteSave(const std::string& temp, const FileDigest& written, const FileDigest& replaced)
{
    MutexLock lock(recordMutex);
    if (recordFolder.empty() || temp.find('\n') != std::string::npos || temp.empty())
        return false;
    struct stat st;
    if (::stat(recordPathLocked().c_str(), &st) == 0 && st.st_size > cCOMPACT_SIZE)
        compactLocked();
    Save save;
    save.writer = WriterIdentity::ofThisProcess();
    save.written = written;
    save.replaced = replaced;
    save.temp = recorded(temp);
    if (!appendLocked(line(save)))
        return false;
    inFlight.push_back(save.temp);
    return true;
}

void SaveRecord::endSave(const std::string& temp)
{
    MutexLock lock(recordMutex);
    const auto found = std::find(inFlight.begin(), inFlight.end(), recorded(temp));
    if (found != inFlight.end())
        inFlight.erase(found);
}

SaveRecord::Entries SaveRecord::read()
{
    MutexLock lock(recordMutex);
    const std::string text = readLocked();
    return parse(text.data(), text.size());
}

void SaveRecord::compact()
{
    MutexLock lock(recordMutex);
    compactLocked();
}

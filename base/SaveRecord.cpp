#include "base/SaveRecord.h"

#include "base/ProcText.h"
#include "base/ThreadSafety.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDebug>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

#include <algorithm>
#include <atomic>
#include <set>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const SaveRecord::cFILE_NAME = ".vela-emulator.saves";
const char* const SaveRecord::cNEW_FILE_NAME = ".vela-emulator.saves.new";
const char* const SaveRecord::cKEY_FILE_NAME = ".vela-emulator.key";
const char* const SaveRecord::cOPEN_FILE_NAME = ".vela-emulator.open-saves";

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

// The key that proves the record's lines: read from its file, or made there, at its first use.
Mutex keyMutex;
std::string keyFile GUARDED_BY(keyMutex);
std::string key GUARDED_BY(keyMutex);           // cKEY_SIZE bytes once read or made
std::string keyProblemSaid GUARDED_BY(keyMutex); // the key's file last said as unusable

// A whole key from an open file: a regular file of this user, of exactly the key's size.
bool readKey(int fd, std::string* read)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
        || st.st_size != SaveRecord::cKEY_SIZE)
        return false;
    // Made readable by its owner only; one widened since is narrowed again.
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700);
    std::string bytes(SaveRecord::cKEY_SIZE, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    *read = bytes;
    return true;
}

bool openKey(const std::string& path, std::string* read)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool whole = readKey(fd, read);
    ::close(fd);
    if (!whole)
        errno = EINVAL;
    return whole;
}

// A new key, whole and synced before it takes its name; one made meanwhile by another process of
// this program is taken instead.
bool makeKey(const std::string& path, std::string* made)
{
    std::string bytes(SaveRecord::cKEY_SIZE, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(&bytes[got], bytes.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    const std::string temp = path + "." + std::to_string(::getpid()) + ".new";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())
                       && ::fsync(fd) == 0;
    bool placed = ::close(fd) == 0 && whole;
    if (placed && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) {
            ::unlink(temp.c_str());
            return openKey(path, made);
        }
        // A file system without that rename: a hard link never replaces either.
        placed = ::link(temp.c_str(), path.c_str()) == 0;
        if (!placed && errno == EEXIST) {
            ::unlink(temp.c_str());
            return openKey(path, made);
        }
    }
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    if (placed)
        *made = bytes;
    return placed;
}

// The key, read or made at its first use; "" when there is none.
std::string currentKey() EXCLUDES(keyMutex)
{
    MutexLock lock(keyMutex);
    if (!key.empty() || keyFile.empty())
        return key;
    std::string found;
    const bool there = openKey(keyFile, &found) || (errno == ENOENT && makeKey(keyFile, &found));
    if (there) {
        key = found;
        keyProblemSaid.clear();
    } else if (keyProblemSaid != keyFile) {
        keyProblemSaid = keyFile;
        qWarning().noquote() << QString("The key that proves this program's record of saves (%1) could not be read "
                                        "or made: %2. Temporaries of saves cut short are kept, not settled.")
                                    .arg(QString::fromLocal8Bit(keyFile.c_str()),
                                         QString::fromLocal8Bit(std::strerror(errno)));
    }
    return key;
}

// The proof of a line's words under the key, as 64 hex digits; "" without a key.
std::string proofOf(const std::string& words, const std::string& secret)
{
    if (secret.empty())
        return std::string();
    return QMessageAuthenticationCode::hash(QByteArray::fromStdString(words), QByteArray::fromStdString(secret),
                                            QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Compared in full whatever differs first.
bool sameProof(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// "<kind> <proof> <words>\n"; "" without a key.
std::string provenLine(const std::string& kind, const std::string& words)
{
    const std::string proof = proofOf(kind + " " + words, currentKey());
    return proof.empty() ? std::string() : kind + " " + proof + " " + words + "\n";
}

Mutex recordMutex;
std::string recordFolder GUARDED_BY(recordMutex);
long writerNotedBy GUARDED_BY(recordMutex) = 0; // the process whose writer line is in the record
// This process's saves noted and not yet over, as noted.
std::vector<SaveRecord::Save> inFlight GUARDED_BY(recordMutex);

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

// The list of open saves: beside the key, in the configuration folder, which only this user
// writes; "" without a key's file.
std::string openListPath()
{
    const std::string keyFile = SaveRecord::keyPath();
    if (keyFile.empty())
        return std::string();
    const size_t slash = keyFile.rfind('/');
    return (slash == std::string::npos ? std::string() : keyFile.substr(0, slash + 1)) + SaveRecord::cOPEN_FILE_NAME;
}

// The list opened and locked against the other processes of this installation; -1 when it cannot
// be (a missing one with create false, or what is no regular file of this user).
int openList(bool create)
{
    const std::string path = openListPath();
    if (path.empty())
        return -1;
    const int fd = ::open(path.c_str(),
                          (create ? O_RDWR | O_APPEND | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
        || ::flock(fd, create ? LOCK_EX : LOCK_SH) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string readAll(int fd, size_t bound)
{
    std::string text(bound, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, &text[got], text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return text;
}

// The proofs marked open and not cleared since, in the order first marked.
std::vector<std::string> openProofsIn(const std::string& text)
{
    std::vector<std::string> open;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            break;
        const std::string proof = end - begin == 65 ? text.substr(begin + 1, 64) : std::string();
        const auto found = std::find(open.begin(), open.end(), proof);
        if (!proof.empty() && text[begin] == '+' && found == open.end())
            open.push_back(proof);
        else if (!proof.empty() && text[begin] == '-' && found != open.end())
            open.erase(found);
        begin = end + 1;
    }
    return open;
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Marks proof open ('+') or over ('-'). A list grown past its bound is first rewritten with its
// open proofs only; one cut by a crash there only leaves leftovers kept instead of settled.
bool markOpen(char sign, const std::string& proof)
{
    if (proof.size() != 64)
        return false;
    const int fd = openList(true);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > SaveRecord::cOPEN_COMPACT_SIZE) {
        std::string kept;
        for (const std::string& open : openProofsIn(readAll(fd, SaveRecord::cOPEN_MAX_SIZE)))
            kept += "+" + open + "\n";
        if (::ftruncate(fd, 0) == 0)
            writeAll(fd, kept);
    }
    const bool written = writeAll(fd, std::string(1, sign) + proof + "\n");
    return ::close(fd) == 0 && written;
}

std::set<std::string> openProofs()
{
    const int fd = openList(false);
    if (fd < 0)
        return std::set<std::string>();
    const std::vector<std::string> open = openProofsIn(readAll(fd, SaveRecord::cOPEN_MAX_SIZE));
    ::close(fd);
    return std::set<std::string>(open.begin(), open.end());
}

// The proof of a line as provenLine writes it: "<kind> <proof> ...".
std::string proofOfLine(const std::string& line)
{
    const size_t space = line.find(' ');
    return space == std::string::npos || line.size() < space + 65 ? std::string() : line.substr(space + 1, 64);
}

void compactLocked() REQUIRES(recordMutex);
void walkLines(const char* text, size_t size, const std::string& secret, SaveRecord::Entries* proven,
               std::vector<std::pair<std::string, SaveRecord::Entries>>* foreign);

constexpr int cASIDE_NAMES = 9;

// What stands at the record's name and is no regular file (a pipe, a socket, a device, a folder,
// a link) goes aside whole under the first free of "<record>.bad", ".bad-2" ..., and is said;
// the record is then made anew.
bool moveAsideLocked(const std::string& path) REQUIRES(recordMutex)
{
    for (int n = 1; n <= cASIDE_NAMES; ++n) {
        const std::string aside = path + ".bad" + (n == 1 ? std::string() : "-" + std::to_string(n));
        struct stat st;
        if (::lstat(aside.c_str(), &st) == 0 || errno != ENOENT)
            continue;
        if (::rename(path.c_str(), aside.c_str()) != 0)
            return false;
        qWarning().noquote() << QString("What stood at the name of this program's record of saves, %1, was no file: "
                                        "it is kept as %2, and a new record takes its place.")
                                    .arg(QString::fromLocal8Bit(path.c_str()), QString::fromLocal8Bit(aside.c_str()));
        return true;
    }
    return false;
}

// The record opened to append, a regular file; never waits for a pipe's reader nor opens a
// device. -1 when it cannot be.
int openToAppendLocked(const std::string& path) REQUIRES(recordMutex)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !moveAsideLocked(path))
            return -1;
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            return fd;
        if (fd >= 0)
            ::close(fd);
        // Something else took the name between the look and the open.
        if (fd >= 0 || errno == ENXIO || errno == ELOOP || errno == EISDIR || errno == ENOTDIR)
            continue;
        return -1;
    }
    return -1;
}

bool appendLocked(const std::string& text) REQUIRES(recordMutex)
{
    const std::string path = recordPathLocked();
    if (path.empty() || text.empty() || text.size() > static_cast<size_t>(SaveRecord::cMAX_LINE))
        return false;
    int fd = openToAppendLocked(path);
    if (fd < 0)
        return false;
    struct stat st;
    // Grown past the bound: compacted first, so that what is appended stands where it is read.
    if (::fstat(fd, &st) == 0 && st.st_size > SaveRecord::cCOMPACT_SIZE) {
        ::close(fd);
        compactLocked();
        fd = openToAppendLocked(path);
        if (fd < 0)
            return false;
    }
    // A line cut short (a full card, a power cut) ends first, so that this one stands on its own.
    std::string whole = text;
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        whole = "\n" + text;
    bool written = true;
    size_t done = 0;
    while (written && done < whole.size()) {
        const ssize_t n = ::write(fd, whole.data() + done, whole.size() - done);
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
    struct stat standing;
    if (path.empty() || ::lstat(path.c_str(), &standing) != 0 || !S_ISREG(standing.st_mode))
        return std::string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::string text;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text = readAll(fd, SaveRecord::cMAX_SIZE);
    }
    ::close(fd);
    return text;
}

void compactLocked() REQUIRES(recordMutex)
{
    const std::string path = recordPathLocked();
    // Without the key no line reads as proven: what stands is kept for a start that has it.
    if (path.empty() || currentKey().empty())
        return;
    struct stat standing;
    if (::lstat(path.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode) && !moveAsideLocked(path))
        return;
    const std::string text = readLocked();
    SaveRecord::Entries entries;
    std::vector<std::pair<std::string, SaveRecord::Entries>> foreign;
    walkLines(text.data(), text.size(), currentKey(), &entries, &foreign);
    const WriterIdentity self = WriterIdentity::ofThisProcess();
    // This process's own lines as it noted them, wherever they stood in the record.
    std::string kept;
    if (writerNotedBy == static_cast<long>(::getpid()))
        kept += SaveRecord::line(self);
    for (const SaveRecord::Save& save : inFlight)
        kept += SaveRecord::line(save);
    for (const WriterIdentity& writer : entries.writers)
        if (!(writer == self) && writer.runsNow())
            kept += SaveRecord::line(writer);
    for (const SaveRecord::Save& save : entries.saves) {
        const std::string temp = save.temp[0] == '/' ? save.temp : recordFolder + "/" + save.temp;
        struct stat st;
        const bool flying = save.writer == self
                            && std::any_of(inFlight.begin(), inFlight.end(),
                                           [&](const SaveRecord::Save& own) { return own.temp == save.temp; });
        if (!flying && (save.writer.runsNow() || ::lstat(temp.c_str(), &st) == 0))
            kept += SaveRecord::line(save);
    }
    // Another installation's lines stay for its own start (a card used on two computers): its
    // writers and the saves whose temporaries are still there, the newest first, within a share
    // of their own, so that no writer of lines can make every save compact.
    std::vector<bool> keep(foreign.size(), false);
    size_t foreignSize = 0;
    for (size_t i = foreign.size(); i-- > 0;) {
        const SaveRecord::Entries& read = foreign[i].second;
        bool counts = !read.writers.empty();
        for (const SaveRecord::Save& save : read.saves) {
            const std::string temp = save.temp[0] == '/' ? save.temp : recordFolder + "/" + save.temp;
            struct stat st;
            counts = ::lstat(temp.c_str(), &st) == 0;
        }
        if (counts && foreignSize + foreign[i].first.size() <= static_cast<size_t>(SaveRecord::cFOREIGN_SIZE)) {
            keep[i] = true;
            foreignSize += foreign[i].first.size();
        }
    }
    for (size_t i = 0; i < foreign.size(); ++i)
        if (keep[i])
            kept += foreign[i].first;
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

// Reads the record's whole lines into *proven: those whose proof holds under secret, in a form
// this program writes. Into *foreign, when given, go the lines of that form whose proof is a digest
// that does not hold here and that name another computer: another installation's, which its own
// start judges.
void walkLines(const char* text, size_t size, const std::string& secret, SaveRecord::Entries* proven,
               std::vector<std::pair<std::string, SaveRecord::Entries>>* foreign)
{
    const std::string machine = foreign ? WriterIdentity::ofThisProcess().machine : std::string();
    size_t begin = 0;
    while (text && begin < size) {
        const char* end = static_cast<const char*>(std::memchr(text + begin, '\n', size - begin));
        // A line cut off at the end of what was read is no line.
        if (!end)
            break;
        const size_t length = static_cast<size_t>(end - (text + begin));
        if (length <= static_cast<size_t>(SaveRecord::cMAX_LINE) && std::memchr(text + begin, '\0', length) == nullptr) {
            const std::string whole(text + begin, length);
            size_t at = 0;
            const std::string kind = nextWord(whole, &at);
            const std::string proof = nextWord(whole, &at);
            const std::string line = at < whole.size() ? kind + " " + whole.substr(at) : std::string();
            FileDigest form;
            const bool ours = !line.empty() && sameProof(proof, proofOf(line, secret));
            SaveRecord::Entries read;
            at = kind.size() + 1;
            WriterIdentity writer;
            if ((ours || (foreign && hexDigest(proof, &form))) && readWriter(line, &at, &writer)) {
                if (kind == "writer" && at > line.size()) {
                    read.writers.push_back(writer);
                } else if (kind == "save") {
                    SaveRecord::Save save;
                    save.writer = writer;
                    if (hexDigest(nextWord(line, &at), &save.written) && hexDigest(nextWord(line, &at), &save.replaced)
                        && at < line.size()) {
                        save.temp = line.substr(at);
                        save.proof = proof;
                        read.saves.push_back(save);
                    }
                }
            }
            if (ours) {
                proven->writers.insert(proven->writers.end(), read.writers.begin(), read.writers.end());
                proven->saves.insert(proven->saves.end(), read.saves.begin(), read.saves.end());
            } else if (foreign && writer.machine != machine && (!read.writers.empty() || !read.saves.empty())) {
                foreign->emplace_back(whole + "\n", read);
            }
        }
        begin += length + 1;
    }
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
    const std::string secret = currentKey();
    if (!secret.empty())
        walkLines(text, size, secret, &entries, nullptr);
    return entries;
}

std::string SaveRecord::line(const WriterIdentity& writer)
{
    return provenLine("writer", writerWords(writer));
}

std::string SaveRecord::line(const Save& save)
{
    return provenLine("save", writerWords(save.writer) + " " + hexOf(save.written) + " " + hexOf(save.replaced) + " "
                                  + save.temp);
}

void SaveRecord::useKey(const char* path)
{
    MutexLock lock(keyMutex);
    const std::string next = path ? path : "";
    if (next != keyFile)
        key.clear();
    keyFile = next;
}

std::string SaveRecord::keyPath()
{
    MutexLock lock(keyMutex);
    return keyFile;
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
    Save save;
    save.writer = WriterIdentity::ofThisProcess();
    save.written = written;
    save.replaced = replaced;
    save.temp = recorded(temp);
    const std::string text = line(save);
    if (!appendLocked(text))
        return false;
    // Without its open mark the line never acts: a kill then leaves the leftover kept, not settled.
    save.proof = proofOfLine(text);
    markOpen('+', save.proof);
    inFlight.push_back(save);
    return true;
}

void SaveRecord::endSave(const std::string& temp)
{
    MutexLock lock(recordMutex);
    const std::string name = recorded(temp);
    const auto found =
        std::find_if(inFlight.begin(), inFlight.end(), [&](const Save& save) { return save.temp == name; });
    if (found != inFlight.end()) {
        markOpen('-', found->proof);
        inFlight.erase(found);
    }
}

SaveRecord::Entries SaveRecord::read()
{
    MutexLock lock(recordMutex);
    const std::string text = readLocked();
    return parse(text.data(), text.size());
}

SaveRecord::Entries SaveRecord::readOpen()
{
    MutexLock lock(recordMutex);
    const std::string text = readLocked();
    Entries entries = parse(text.data(), text.size());
    const std::set<std::string> open = openProofs();
    entries.saves.erase(std::remove_if(entries.saves.begin(), entries.saves.end(),
                                       [&](const Save& save) { return open.count(save.proof) == 0; }),
                        entries.saves.end());
    return entries;
}

void SaveRecord::closeEnded(const Entries& record)
{
    MutexLock lock(recordMutex);
    for (const Save& save : record.saves) {
        const std::string temp = save.temp[0] == '/' ? save.temp : recordFolder + "/" + save.temp;
        struct stat st;
        if (!(save.writer == WriterIdentity::ofThisProcess()) && !save.writer.runsNow()
            && ::lstat(temp.c_str(), &st) != 0 && errno == ENOENT)
            markOpen('-', save.proof);
    }
}

void SaveRecord::compact()
{
    MutexLock lock(recordMutex);
    compactLocked();
}

/*
 * Gathers what the program needs from the file system before its window exists, and tests
 * beforehand whether the configuration folder responds at all. FolderStart::prepare fills one
 * FolderStart by value: the icon first, then the data folder, with a failure recorded in its
 * fields. configHomeAnswers is independent of it and bounds a possibly endless stat by running it
 * on a detached thread.
 */
#include "app/FolderStart.h"
#include "base/ThreadSafety.h"
#include "base/Threads.h"

#include "app/DataFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const FolderStart::cICON_FILE = "../../Img/icon.gif";

namespace {

// A regular file's picture; a FIFO or device there is not waited for.
QImage iconAt(const char* path)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would block right here, before fstat
    // could reject it.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QImage();
    struct stat st;
    QByteArray bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= FolderStart::cMAX_ICON_SIZE) {
        bytes.resize(static_cast<int>(st.st_size));
        qint64 got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n <= 0)
                break;
            got += n;
        }
        // A file that shrank since fstat, or a failed read, gives fewer bytes than were reserved;
        // the unfilled tail is cut off before decoding.
        bytes.truncate(static_cast<int>(got));
    }
    ::close(fd);
    return bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
}

} // namespace

FolderStart FolderStart::prepare()
{
    FolderStart start;
    // Before the data folder becomes the working directory.
    start.icon = iconAt(cICON_FILE);
    start.folder = DataFolder::path(&start.problem);
    // An empty folder skips DataFolder::prepare, so ready stays false.
    start.ready = !start.folder.isEmpty() && DataFolder::prepare(start.folder, &start.problem);
    return start;
}

bool FolderStart::configHomeAnswers(int ms)
{
    const QByteArray home = QFile::encodeName(DataFolder::configHome());
    if (home.isEmpty())
        return true;
    struct Look
    {
        Mutex mutex;
        std::condition_variable_any answered;
        bool done GUARDED_BY(mutex) = false;
    };
    // Shared with the thread, which may outlive this call while the folder does not answer.
    const auto look = std::make_shared<Look>();
    // Both captures are copies: the thread may still run after the caller's locals are gone.
    startThread(ThreadKind::HomeLook, [look, home] {
        struct stat st;
        ::stat(home.constData(), &st);
        MutexLock lock(look->mutex);
        // Set whatever stat returned: a missing folder is an answer too, only silence is not.
        look->done = true;
        look->answered.notify_all();
    }).detach();
    MutexLock lock(look->mutex);
    // The predicate covers an answer that came before the wait began and spurious wake-ups; at the
    // time limit its last value is returned.
    return look->answered.wait_for(lock, std::chrono::milliseconds(ms), [&]() REQUIRES(look->mutex) { return look->done; });
}

QString FolderStart::configHomeWaitsText(const QString& home)
{
    return QString("The configuration folder %1 does not answer. The window system reads it before any window "
                   "opens, so the program starts once it answers; start it with XDG_CONFIG_HOME naming a folder on "
                   "this computer to work without it.")
        .arg(QDir::toNativeSeparators(home));
}

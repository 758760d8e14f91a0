#include "app/FolderStart.h"

#include "app/DataFolder.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const FolderStart::cICON_FILE = "../../Img/icon.gif";

namespace {

// A regular file's picture; a FIFO or device there is not waited for.
QImage iconAt(const char* path)
{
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
    start.ready = !start.folder.isEmpty() && DataFolder::prepare(start.folder, &start.problem);
    return start;
}

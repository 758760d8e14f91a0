#include "base/FileHelpers.h"
#include "lua/state/LuaPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// Takes the bytes as an application's paths (the first line, the second line the other path of a
// rename, the third byte of the last line the call) in a data folder with links that lead in and
// out of it and the program's lock file: whatever the paths, every call gives a result, the folder
// beside it stays as it was, and so does the lock.
namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

// Every name below a folder, with the bytes of its files.
QByteArray tree(const QString& folder)
{
    QByteArray all;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        all += name.toUtf8() + "=" + read(folder + "/" + name) + ";";
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir root;
    if (!root.isValid())
        return 0;
    const QString folder = root.filePath("data");
    const QString outside = root.filePath("outside");
    QDir(folder).removeRecursively();
    QDir(outside).removeRecursively();
    QDir().mkpath(folder + "/sub");
    QDir().mkpath(outside);
    write(outside + "/secret.txt", "outside");
    write(folder + "/" + cFOLDER_LOCK_FILE, "lock");
    write(folder + "/sub/a.txt", "inside");
    const std::string top = folder.toStdString();
    check(::symlink("sub", (top + "/in").c_str()) == 0);
    check(::symlink("../outside", (top + "/out").c_str()) == 0);
    check(::symlink(outside.toStdString().c_str(), (top + "/far").c_str()) == 0);
    check(::symlink("..", (top + "/sub/up").c_str()) == 0);
    const QByteArray outsideBefore = tree(outside);

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t first = bytes.find('\n');
    const std::string from = bytes.substr(0, first);
    const std::string rest = first == std::string::npos ? std::string() : bytes.substr(first + 1);
    const std::string to = rest.substr(0, rest.find('\n'));
    const unsigned call = size > 0 ? data[size - 1] % 8 : 0;

    const QString old = QDir::currentPath();
    check(QDir::setCurrent(folder));
    int error = 0;
    int fd = -1;
    uint64_t freed = 0;
    LuaPaths::Refused refused = LuaPaths::Refused::None;
    static const int kModes[] = {O_RDONLY, O_RDWR, O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_APPEND};
    switch (call) {
    case 0:
    case 1:
    case 2:
    case 3:
        error = LuaPaths::open(from, kModes[call] | O_NONBLOCK, &fd);
        break;
    case 4:
        error = LuaPaths::openFolder(from, &fd);
        break;
    case 5:
        error = LuaPaths::remove(from, &freed, &refused);
        break;
    case 6:
        error = LuaPaths::rename(from, to, &refused);
        break;
    default:
        error = LuaPaths::mkdir(from, &refused);
        break;
    }
    check(error >= 0);
    check((error == 0) == (fd >= 0) || call >= 5);
    if (fd >= 0)
        ::close(fd);
    check(refused == LuaPaths::Refused::None || error == EACCES);
    check(QDir::setCurrent(old));
    check(tree(outside) == outsideBefore);
    check(read(folder + "/" + cFOLDER_LOCK_FILE) == "lock");
    return 0;
}

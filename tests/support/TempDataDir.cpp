#include "tests/support/TempDataDir.h"

#include "base/FileWork.h"
#include "base/SaveRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

TempDataDir::TempDataDir()
{
    char buf[4096];
    if (getcwd(buf, sizeof buf))
        oldCwd_ = buf;
    if (chdir(dir_.path().toLocal8Bit().constData()) != 0)
        dir_.setAutoRemove(true);
}

void TempDataDir::recordSaves() const
{
    // The key lives in the configuration folder, as the program's does: outside the data folder.
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    const QString keyHome = home.startsWith('/') ? QString::fromLocal8Bit(home) : QDir::tempPath();
    SaveRecord::useKey(QFile::encodeName(QDir(keyHome).filePath(SaveRecord::cKEY_FILE_NAME)).constData());
    SaveRecord::use(dir_.path().toLocal8Bit().constData());
}

TempDataDir::~TempDataDir()
{
    // Work handed to the file worker in this folder lands here, not in the next test's.
    FileWork::finishAll();
    // A record of saves used there by the test (or its data folder's set-up) ends with it.
    SaveRecord::use(nullptr);
    if (!oldCwd_.isEmpty() && chdir(oldCwd_.constData()) != 0)
        oldCwd_.clear();
}

std::string TempDataDir::path() const
{
    return dir_.path().toStdString();
}

void TempDataDir::write(const std::string& relative, const std::string& content) const
{
    const QString full = dir_.filePath(QString::fromStdString(relative));
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content.data(), static_cast<qint64>(content.size()));
}

std::string TempDataDir::read(const std::string& relative) const
{
    QFile f(dir_.filePath(QString::fromStdString(relative)));
    if (!f.open(QIODevice::ReadOnly))
        return std::string();
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool TempDataDir::exists(const std::string& relative) const
{
    return QFileInfo::exists(dir_.filePath(QString::fromStdString(relative)));
}

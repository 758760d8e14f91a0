#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <string>

// A temporary data folder made the working directory for one test; the old one comes back after.
class TempDataDir
{
public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir&) = delete;
    TempDataDir& operator=(const TempDataDir&) = delete;

    std::string path() const;
    // The saves of the test keep their record of saves (SaveRecord) in the folder, as the
    // program's do in its data folder, until the folder ends.
    void recordSaves() const;
    // Writes a file below the folder (relative path), creating its folders.
    void write(const std::string& relative, const std::string& content) const;
    // The file's bytes, or an empty string when it cannot be read.
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    QTemporaryDir dir_;
    QByteArray oldCwd_;
};

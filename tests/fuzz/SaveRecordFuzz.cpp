// The record of the program's own saves, as a file in the data folder: any bytes there are read,
// compacted and swept by without a crash, and a marked leftover whose record line came from the
// input never replaces the file at its target nor removes bytes that stood there.
#include "base/FileDigest.h"
#include "base/SafeFile.h"
#include "base/SaveRecord.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::string readAll(const char* path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::freshDataFolder();
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return 0;
    SaveRecord::use(cwd);
    fuzz::writeFile(SaveRecord::cFILE_NAME, data, size);
    const SaveRecord::Entries entries = SaveRecord::parse(reinterpret_cast<const char*>(data), size);
    for (const SaveRecord::Save& save : entries.saves)
        check(!save.temp.empty() && save.temp.find('\n') == std::string::npos);
    // A leftover under the name of every recorded save in this folder, holding other bytes than
    // those the line names: its target is put back only with the bytes the line says were written.
    fuzz::writeFile("Config.jsn", "pilot");
    FileDigester pilot;
    pilot.add("pilot", 5);
    const bool pilotWritten = [&] {
        for (const SaveRecord::Save& save : entries.saves)
            if (save.written == pilot.result())
                return true;
        return false;
    }();
    for (const SaveRecord::Save& save : entries.saves)
        if (save.temp.rfind(".Config.jsn.", 0) == 0 && save.temp.find('/') == std::string::npos)
            fuzz::writeFile(save.temp, "edit");
    SafeFile::removeLeftovers(".");
    SafeFile::takeKeptLeftovers();
    const std::string standing = readAll("Config.jsn");
    check(standing == "pilot" || (pilotWritten && standing == "edit"));
    SaveRecord::compact();
    SaveRecord::read();
    SaveRecord::use(nullptr);
    return 0;
}

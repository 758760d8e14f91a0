// The record of the program's own saves, as a file in the data folder: any bytes there are read,
// compacted and swept by without a crash, and a marked leftover whose record line came from the
// input never replaces the file at its target nor removes bytes that stood there. A line whose
// proof is "P" gets this installation's proof, so that the input reaches what proven lines do;
// then too the target is replaced only by a leftover's edit while it holds what the line says was
// written.
#include "base/FileDigest.h"
#include "base/SafeFile.h"
#include "base/SaveRecord.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>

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

// The input with every "<kind> P <words>" line proven under the key.
std::string withProofs(const std::string& input, const QByteArray& key)
{
    std::string text;
    size_t begin = 0;
    while (begin < input.size()) {
        size_t end = input.find('\n', begin);
        end = end == std::string::npos ? input.size() : end + 1;
        std::string line = input.substr(begin, end - begin);
        const size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space, 3, " P ") == 0) {
            const bool ended = line.back() == '\n';
            const std::string words = line.substr(0, space) + line.substr(space + 2, line.size() - space - 2 - ended);
            line = line.substr(0, space) + " "
                   + QMessageAuthenticationCode::hash(QByteArray::fromStdString(words), key, QCryptographicHash::Sha256)
                         .toHex()
                         .toStdString()
                   + line.substr(space + 2);
        }
        text += line;
        begin = end;
    }
    return text;
}

std::string keyFile()
{
    static const std::string path = [] {
        char cwd[4096];
        const std::string file = std::string(::getcwd(cwd, sizeof cwd) ? cwd : "/tmp") + ".key";
        std::atexit([] { ::unlink(keyFile().c_str()); });
        return file;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::freshDataFolder();
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return 0;
    // The key beside the data folder, outside it, as the configuration folder keeps it.
    SaveRecord::useKey(keyFile().c_str());
    SaveRecord::use(cwd);
    SaveRecord::line(WriterIdentity());
    const std::string input =
        withProofs(std::string(reinterpret_cast<const char*>(data), size), QByteArray::fromStdString(readAll(keyFile().c_str())));
    fuzz::writeFile(SaveRecord::cFILE_NAME, reinterpret_cast<const uint8_t*>(input.data()), input.size());
    const SaveRecord::Entries entries = SaveRecord::parse(input.data(), input.size());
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

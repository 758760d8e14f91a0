/*
 * Gives fuzz targets a private data folder and feeds them input bytes. The first freshDataFolder
 * call makes a temporary folder, enters it and registers its removal at exit; every call then
 * empties the working directory. writeFile takes paths relative to that directory, so
 * freshDataFolder has to run first. readMemory and nextRecord touch no files: they hand out the
 * input piecewise and keep their place in the caller's position.
 */
#include "tests/fuzz/support/FuzzSupport.h"

#include "base/FileHelpers.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {
namespace {

std::string& folderPath()
{
    static std::string path;
    return path;
}

void removeFolder()
{
    if (folderPath().empty())
        return;
    // Step out first, so the folder being removed is no longer the working directory.
    if (chdir("/") == 0)
        unlinkDir(folderPath().c_str());
}

// Quiet: a fuzzer runs the loaders millions of times, and their debug lines would drown it.
void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

void enterFolder()
{
    if (!folderPath().empty())
        return;
    qInstallMessageHandler(dropMessages);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vela-fuzz-XXXXXX";
    // mkdtemp writes the unique name over the X's in place, so pattern then holds the real path.
    if (!mkdtemp(&pattern[0]) || chdir(pattern.c_str()) != 0) {
        std::perror("fuzz data folder");
        std::abort();
    }
    folderPath() = pattern;
    // folderPath's string was constructed before this registration, so at exit it is destroyed
    // only after removeFolder has used it.
    std::atexit(removeFolder);
}

} // namespace

void freshDataFolder(std::initializer_list<const char*> folders)
{
    enterFolder();
    if (DIR* dir = opendir(".")) {
        while (const dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            struct stat st;
            // lstat doesn't follow links: a symbolic link to a folder is unlinked itself and its
            // target left alone.
            if (lstat(e->d_name, &st) == 0 && S_ISDIR(st.st_mode))
                unlinkDir(e->d_name);
            else
                unlink(e->d_name);
        }
        closedir(dir);
    }
    for (const char* folder : folders)
        createDirRecursive(folder, false);
}

void writeFile(const std::string& relative, const uint8_t* data, size_t size)
{
    createDirRecursive(relative.c_str(), true);
    FILE* file = std::fopen(relative.c_str(), "wb");
    if (!file) {
        std::perror(relative.c_str());
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
}

void writeFile(const std::string& relative, const std::string& text)
{
    writeFile(relative, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int readMemory(unsigned char* buffer, int size, bool start, const void* context)
{
    auto* input = const_cast<MemoryInput*>(static_cast<const MemoryInput*>(context));
    if (start) {
        if (input)
            input->position = 0;
        return 0;
    }
    if (input->position >= input->size)
        return -1;
    size_t n = input->size - input->position;
    // With shortChunks, a read at position 11 (11 & 7 is 3) yields at most 5 bytes and ends at 16.
    const size_t limit = input->shortChunks && (input->position & 7) == 3 ? 5 : static_cast<size_t>(size);
    if (n > limit)
        n = limit;
    std::memcpy(buffer, input->data + input->position, n);
    input->position += n;
    return static_cast<int>(n);
}

bool nextRecord(const uint8_t* data, size_t size, size_t& at, Record& record)
{
    if (at + 2 > size)
        return false;
    record.op = data[at];
    record.size = data[at + 1];
    at += 2;
    // A length byte of 200 with 2 bytes left gives a record of 2. The length is at most 255, so it
    // fits bytes.
    if (record.size > size - at)
        record.size = size - at;
    std::memcpy(record.bytes, data + at, record.size);
    at += record.size;
    return true;
}

} // namespace fuzz

#pragma once

#include <memory>

class QCryptographicHash;

// A digest of a file's bytes (SHA-256).
struct FileDigest
{
    unsigned char bytes[32] = {};

    bool operator==(const FileDigest& other) const;
    bool operator!=(const FileDigest& other) const { return !(*this == other); }

    // The digest of the regular file at path, read whole (a link is not followed); false when
    // there is none, it cannot be read or it is larger than cMAX_WHOLE_FILE_SIZE.
    static bool ofFile(const char* path, FileDigest* digest);
};

// Takes bytes as they are read or written and gives their digest.
class FileDigester
{
public:
    FileDigester();
    ~FileDigester();
    FileDigester(const FileDigester&) = delete;
    FileDigester& operator=(const FileDigester&) = delete;
    void reset();
    void add(const void* data, int size);
    FileDigest result() const;

private:
    std::unique_ptr<QCryptographicHash> hash_;
};

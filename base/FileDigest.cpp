/*
 * Computes digests of bytes fed in piece by piece, or of a regular file read in blocks. ofFile
 * passes its blocks to a FileDigester and writes the caller's digest only after reaching the end
 * of the file, so a failure leaves it as it was.
 */
#include "base/FileDigest.h"

#include "base/FileHelpers.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool FileDigest::operator==(const FileDigest& other) const
{
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

bool FileDigest::ofFile(const char* path, FileDigest* digest)
{
    // Non-blocking, so a FIFO put at the name cannot hold the thread in open().
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Asks the opened descriptor, so the answer belongs to the very file that is read.
    bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    FileDigester digester;
    char block[4096];
    unsigned long total = 0;
    while (read) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero is the end of the file and the only way to succeed; a negative count is a read
            // error.
            read = n == 0;
            break;
        }
        total += static_cast<unsigned long>(n);
        // Counted while reading, so a file that grows meanwhile also stops at the limit.
        if (total > cMAX_WHOLE_FILE_SIZE) {
            read = false;
            break;
        }
        digester.add(block, static_cast<int>(n));
    }
    ::close(fd);
    if (read)
        *digest = digester.result();
    return read;
}

FileDigester::FileDigester()
    : hash_(new QCryptographicHash(QCryptographicHash::Sha256))
{
}

FileDigester::~FileDigester() = default;

void FileDigester::reset()
{
    hash_->reset();
}

void FileDigester::add(const void* data, int size)
{
    if (size > 0)
        hash_->addData(static_cast<const char*>(data), size);
}

FileDigest FileDigester::result() const
{
    FileDigest digest;
    const QByteArray value = hash_->result();
    std::memcpy(digest.bytes, value.constData(), std::min<size_t>(sizeof digest.bytes, value.size()));
    return digest;
}

/*
 * Provokes real write errors on a scratch mount and checks what lastWriteFailure() holds
 * afterwards. The mount tests write a file while the mount still takes it, fill the mount or make
 * it read-only, clear the old record and then let SafeFile or moveFile fail. The record outlives
 * the call that made it, so the clear has to come right before the operation under test. Where no
 * mount can be made, these tests are skipped.
 */
#include "base/FileHelpers.h"
#include "base/SafeFile.h"
#include "base/WriteFailure.h"
#include "tests/support/ScratchMount.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeAll(const std::string& path, const std::string& bytes)
{
    // The unnamed stream is closed at the end of the statement, so its buffer is written out
    // before a caller fills the mount or makes it read-only.
    std::ofstream(path) << bytes;
}

} // namespace

TEST(WriteFailure, ErrorTextIsTheSystemsWords)
{
    EXPECT_EQ(errorText(ENOSPC), "No space left on device");
    EXPECT_EQ(errorText(EROFS), "Read-only file system");
    EXPECT_EQ(errorText(0), "");
}

// A safe write on a full and on a read-only file system fails, keeps the old file whole and notes
// the target and the system's reason for the caller to show.
TEST(WriteFailure, SafeWritesOnAFullOrReadOnlyFileSystemNoteTargetAndReason)
{
    struct Case
    {
        const char* name;
        bool readOnly;
        int error;
    } cases[] = {{"full", false, ENOSPC}, {"read-only", true, EROFS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchMount disk(256);
        SKIP_WITHOUT_MOUNT(disk);
        const std::string target = disk.path() + "/Config.jsn";
        writeAll(target, "old settings");
        ASSERT_TRUE(c.readOnly ? disk.setReadOnly(true) : disk.fill()) << disk.reason();

        clearWriteFailure();
        int result = 0;
        {
            // The inner block destroys the SafeFile before the checks, so the search for a
            // leftover .tmp sees what its destructor left.
            SafeFile file;
            const std::string text(3000, 'x');
            result = file.open(target.c_str());
            if (result == 0)
                result = file.write(text.data(), static_cast<int>(text.size()));
            if (result == 0)
                result = file.commit();
        }
        EXPECT_NE(result, 0);
        EXPECT_EQ(readAll(target), "old settings");
        EXPECT_EQ(lastWriteFailure().path, target);
        EXPECT_EQ(lastWriteFailure().error, c.error) << errorText(lastWriteFailure().error);
        if (c.readOnly)
            disk.setReadOnly(false);
        QDir dir(QString::fromStdString(disk.path()));
        EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden).filter(".tmp").size(), 0) << "no temporary is left";
    }
}

TEST(WriteFailure, RenameOntoAReadOnlyFileSystemIsNoted)
{
    ScratchMount disk(64);
    SKIP_WITHOUT_MOUNT(disk);
    const std::string from = disk.path() + "/tmp";
    const std::string to = disk.path() + "/model.jsn";
    writeAll(from, "model");
    ASSERT_TRUE(disk.setReadOnly(true)) << disk.reason();
    clearWriteFailure();
    // Both names lie on the read-only mount; the record must name the destination, not the source.
    EXPECT_EQ(moveFile(from.c_str(), to.c_str()), 2);
    EXPECT_EQ(lastWriteFailure().path, to);
    EXPECT_EQ(lastWriteFailure().error, EROFS);
    disk.setReadOnly(false);
}

#include "settings/Control.h"
#include "settings/WholeFileSave.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int writeList(JsonFile* file)
{
    Json json;
    json.openFile(WriteJsonFile, file);
    json.openArray();
    json.addInt(1);
    json.closeArray();
    return json.closeFile();
}

} // namespace

// The writers without a record of their file: an unreadable file is kept as ".bad" before it is
// replaced, a readable one is replaced as it stands, and a missing one is made only while its name
// stays free.
TEST(WholeFileSave, WritersWithoutARecordFollowTheirPolicy)
{
    const struct
    {
        const char* before; // null: no file
        bool keptAsBad;
    } cases[] = {{nullptr, false}, {"", true}, {"[1,", true}, {"{\"theirs\":1}", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "no file");
        TempDataDir dir;
        if (c.before)
            dir.write("Radio.jsn", c.before);
        JsonFile file;
        ASSERT_EQ(prepareWholeFileSave(FileKind::RadioList, "Radio.jsn", &file), 0);
        EXPECT_EQ(file.createNew, c.before == nullptr);
        EXPECT_EQ(dir.exists("Radio.jsn.bad"), c.keptAsBad);
        if (c.keptAsBad) {
            EXPECT_EQ(dir.read("Radio.jsn.bad"), c.before);
        }
        ASSERT_EQ(writeList(&file), JSON_OK);
        EXPECT_EQ(dir.read("Radio.jsn"), "[1]");
        EXPECT_TRUE(file.record.known);
        EXPECT_EQ(judgeFile(FileKind::Calibration, "Radio.jsn", &file.record), FileState::Same);
    }

    // A file made by someone else between the check and the write is never replaced.
    TempDataDir dir;
    JsonFile file;
    ASSERT_EQ(prepareWholeFileSave(FileKind::DeviceExport, "Export.jsn", &file), 0);
    dir.write("Export.jsn", "theirs");
    EXPECT_NE(writeList(&file), JSON_OK);
    EXPECT_EQ(dir.read("Export.jsn"), "theirs");
}

// The calibration, loaded whole and then emptied by someone else, keeps the emptied file as
// "Calib.jsn.bad" when it is saved.
TEST(WholeFileSave, CalibrationEmptiedAfterItsLoadIsKeptAsBad)
{
    TempDataDir dir;
    Control table;
    ASSERT_EQ(table.save(), 0);
    ASSERT_EQ(table.load(), 0);
    dir.write("Calib.jsn", "");
    ASSERT_EQ(table.save(), 0);
    EXPECT_TRUE(dir.exists("Calib.jsn.bad"));
    EXPECT_EQ(table.load(), 0);
}

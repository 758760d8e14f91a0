/*
 * Checks how the voice names and levels are loaded, saved and reset, using files in a temporary
 * data directory. loadText writes a JSON text, parses it and hands the root object to load. The
 * save test goes the other way and compares the exact text. A reset removes files on a worker, so
 * that test waits for the worker before it looks.
 */
#include "base/FileWork.h"
#include "base/Json.h"
#include "tests/support/TempDataDir.h"
#include "voicerec/VoiceRecognitionData.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The directory comes from the caller because it must exist while the parser reads "v.jsn" by its
// relative name. The value returned is that of load; a parse error is only reported as a failed
// expectation.
int loadText(VoiceRecognitionData& data, const char* text, TempDataDir& dir)
{
    dir.write("v.jsn", text);
    Json json;
    EXPECT_EQ(json.Parse(ReadChunk, nullptr, "v.jsn", nullptr), 0);
    return data.load(json.root.getObject());
}

TEST(VoiceRecognitionData, StartsEmptyWithNothingRecognised)
{
    VoiceRecognitionData data;
    EXPECT_EQ(data.sensitivity, 50);
    EXPECT_EQ(data.volume, 50);
    EXPECT_EQ(data.recognised, -1);
    EXPECT_STREQ(data.names[15].c_str(), "");
    EXPECT_STREQ(VOICECMD_NAMES[0], "KEY");
    EXPECT_STREQ(VOICECMD_NAMES[15], "V15");
}

TEST(VoiceRecognitionData, LoadTakesNamesWhileTheyAreStrings)
{
    TempDataDir dir;
    VoiceRecognitionData data;
    std::string many = "{\"VoiceRec\":[";
    // Twenty names for sixteen places: n0 to n15 are taken and the last four are ignored without
    // an error.
    for (int i = 0; i < 20; ++i)
        many += std::string(i ? "," : "") + "\"n" + std::to_string(i) + "\"";
    many += "]}";
    EXPECT_EQ(loadText(data, many.c_str(), dir), 0);
    EXPECT_STREQ(data.names[15].c_str(), "n15");

    VoiceRecognitionData partial;
    partial.names[2].assign("keep");
    // The number in third place ends the reading, so entry 2 keeps its old name and "d" is never
    // stored. The levels are limited to 0 to 255, and the next load swaps the two to test both
    // ends of each.
    loadText(partial, "{\"VoiceRec\":[\"a\",\"b\",3,\"d\"],\"VoiceSens\":-5,\"VoiceVol\":300}", dir);
    EXPECT_STREQ(partial.names[0].c_str(), "a");
    EXPECT_STREQ(partial.names[1].c_str(), "b");
    EXPECT_STREQ(partial.names[2].c_str(), "keep");
    EXPECT_STREQ(partial.names[3].c_str(), "");
    EXPECT_EQ(partial.sensitivity, 0);
    EXPECT_EQ(partial.volume, 255);
    loadText(partial, "{\"VoiceSens\":300,\"VoiceVol\":-5}", dir);
    EXPECT_EQ(partial.sensitivity, 255);
    EXPECT_EQ(partial.volume, 0);
}

TEST(VoiceRecognitionData, SaveAlwaysWritesSixteenNames)
{
    TempDataDir dir;
    VoiceRecognitionData data;
    data.names[1].assign("Gear up");
    Json json;
    json.openFile(WriteBuffer, "v.jsn");
    json.openObject();
    data.save(json);
    json.closeObject();
    ASSERT_EQ(json.closeFile(), 0);
    // Empty names are written too, because a name's position in the list is its entry number.
    EXPECT_EQ(dir.read("v.jsn"), "{\"VoiceSens\":50,\"VoiceVol\":50,\"VoiceRec\":[\"\",\"Gear up\",\"\",\"\",\"\",\"\","
                                 "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"]}");
}

TEST(VoiceRecognitionData, ResetDeletesTheSampleFilesOfOneEntry)
{
    TempDataDir dir;
    // Entry 1 owns the files numbered 02. Sample 2 is left out on purpose of the set, so the reset
    // also meets a file that does not exist.
    dir.write("Voice/Samples/VC02-1.bin", "x");
    dir.write("Voice/Samples/VC02-3.bin", "x");
    dir.write("Voice/Samples/VC03-1.bin", "x");
    VoiceRecognitionData data;
    data.names[1].assign("keep");
    data.reset(1);
    // Removed on the file worker.
    FileWork::finishAll();
    EXPECT_FALSE(dir.exists("Voice/Samples/VC02-1.bin"));
    EXPECT_FALSE(dir.exists("Voice/Samples/VC02-3.bin"));
    EXPECT_TRUE(dir.exists("Voice/Samples/VC03-1.bin"));
    // A reset drops the recordings but leaves the entry's name.
    EXPECT_STREQ(data.names[1].c_str(), "keep");
    // Entry 15 is the last one and has no files here; 16 is past the end. Both calls only have to
    // return.
    data.reset(15);
    data.reset(16);
}

} // namespace

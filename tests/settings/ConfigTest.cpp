/*
 * Exercises Config's loading and saving of Config.jsn, along with its stick lookup, flag words,
 * timer lists, language choice and model handover. The file tests follow one path: a text is put
 * in a temporary folder, load() takes it in, setters change and mark the settings, save() decides
 * whether to write, merge, repair or refuse, and the bytes on disk or a second Config show the
 * outcome. File names are relative, so the working directory decides which Config.jsn is meant.
 * Flag words, locale, stderr capture and the file hooks belong to the whole process, so tests that
 * change them put them back.
 */
#include "base/Clock.h"
#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/FileStamp.h"
#include "base/FileVerdict.h"
#include "base/SafeFile.h"
#include "base/WriteFailure.h"
#include "settings/BadFileCopy.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Form.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FatImage.h"
#include "tests/support/PilotEdit.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Codes handed to getStickIndex() at the end of StickIndexByModeAndFunction. Codes 1 to 4 are the
// stick functions whose index depends on the sender mode, which covers the first two constants;
// the others are looked up among the proportional controls and switches.
const FunctionCode cAILERON = FunctionCode(1);
const FunctionCode cRUDDER = FunctionCode(3);
const FunctionCode cAIRBRAKE = FunctionCode(5);
const FunctionCode cFLAP = FunctionCode(6);
const FunctionCode cGEAR = FunctionCode(7);
const FunctionCode cCOLLECTIVE = FunctionCode(10);
const FunctionCode cGYRO = FunctionCode(12);
const FunctionCode cGOVERNOR = FunctionCode(13);

// The exact bytes a default Config writes, with no newline at the end. Tests compare the whole
// text, so a changed default, a new key or a different key order has to be repeated here.
const char* const cFRESH_CONFIG =
    "{\"user-Name\":\"\",\"version\":\"5.06\",\"hw\":678,\"model-File\":\"\",\"language\":\"en\","
    "\"transmitter-Mode-No\":0,\"distance-Feet\":0,\"temperature-Fahrenheit\":0,\"time-Offset\":0,"
    "\"logging-Interval-Type\":0,\"logging-Status-Type\":2,\"transmit-Standard-Speed\":0,\"sound-Profile\":2,"
    "\"sound-Volume\":10,\"sound-Enabled\":1,\"use-User-Menu\":0,\"rev-Navig\":0,\"rol-Navig\":1,\"ChkRx\":1,"
    "\"backlight-Intensity\":1000,\"backlight-Mode\":0,\"backlight-Auto\":0,\"color\":0,"
    "\"contrast-Intensity\":750,\"warn-Signal\":1,\"warn-Voltage\":330,\"inact\":5,\"vib1\":0,\"vib2\":0,"
    "\"rf900\":0,\"fast-Start\":0,\"PPM-Type\":1,\"PPMJ-Type\":0,"
    "\"Control-T\":[8,8,8,8,8,8,8,8,8,8,0,0,7,7,3,3,4,4],\"RF-PW\":1,"
    "\"Screen\":\"0,0,0,0,1,4000,-1,0\",\"M-Vol-Ctrl\":\"0,0,1,1,0,4000,-1,0\","
    "\"V-Vol-Ctrl\":\"0,0,1,1,0,4000,-1,0\",\"B-Vol-Ctrl\":\"0,0,1,1,0,4000,-1,0\","
    "\"P-Vol-Ctrl\":\"0,0,1,1,0,4000,-1,0\",\"P-Stop-Ctrl\":\"0,0,0,0,1,4000,-1,0\","
    "\"B-Vol\":100,\"V-Vol\":100,\"P-Vol\":100,\"System-Sound\":[\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"],"
    "\"USB\":0,\"Joy\":0,\"Mic\":0,\"Dbg\":0,\"Lim\":1,\"VoiceSens\":50,\"VoiceVol\":50,"
    "\"VoiceRec\":[\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"]}";

// The file the desktop host installs when the data folder has none.
const char* const cBUILT_IN_CONFIG =
    "{\"user-Name\":\"\",\"version\":\"4.24\",\"hw\":678,\"model-File\":\"0001Test.jsn\",\"language\":\"en\","
    "\"transmitter-Mode-No\":0,\"distance-Feet\":0,\"temperature-Fahrenheit\":0,\"time-Offset\":1,"
    "\"logging-Interval-Type\":0,\"logging-Status-Type\":2,\"transmit-Standard-Speed\":0,\"sound-Profile\":2,"
    "\"sound-Volume\":10,\"sound-Enabled\":1,\"use-User-Menu\":0,\"rev-Navig\":1,\"rol-Navig\":1,\"ChkRx\":1,"
    "\"backlight-Intensity\":1000,\"backlight-Mode\":2,\"backlight-Auto\":1,\"color\":1,"
    "\"contrast-Intensity\":750,\"warn-Signal\":1,\"warn-SignalQ\":50,\"warn-Voltage\":340,\"inact\":5,"
    "\"vib1\":0,\"vib2\":0,\"rf900\":0,\"fast-Start\":0,\"PPM-Type\":0,\"PPMJ-Type\":0,"
    "\"Control-T\":[8,8,8,8,8,8,8,8,8,8,0,0],\"RF-PW\":1,"
    "\"Screen\":\"0,0,0,0,1,4000,-1,0\",\"M-Vol-Ctrl\":\"0,0,1,1,0,4000,-1,0\","
    "\"V-Vol-Ctrl\":\"0,0,1,1,0,4000,-1,0\",\"B-Vol-Ctrl\":\"0,0,1,1,0,4000,-1,0\","
    "\"P-Vol-Ctrl\":\"0,0,1,1,0,4000,-1,0\",\"P-Stop-Ctrl\":\"0,0,0,0,1,4000,-1,0\","
    "\"B-Vol\":100,\"V-Vol\":100,\"P-Vol\":100,"
    "\"System-Sound\":[\"T_DING.WAV\",\"T_Bound.WAV\",\"T_TX_BAT.WAV\",\"T_WEAKS.WAV\",\"T_WEAKS.WAV\","
    "\"T_RANGET.WAV\",\"\",\"T_DING.WAV\",\"\",\"T_ERROR.WAV\"],"
    "\"USB\":0,\"Joy\":0,\"Mic\":0,\"Dbg\":0,\"Lim\":1,\"VoiceSens\":50,\"VoiceVol\":50,"
    "\"VoiceRec\":[\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"]}\n";

// Fixture for tests that need a data folder and a Config. The Config is made in SetUp(), after the
// folder exists and file work has been switched to inline, so nothing it does can reach a worker.
class ConfigFile : public ::testing::Test
{
protected:
    // A load's rewrite of a missing timer sound list runs on the file worker; here at once, so
    // that the folder holds only what the test's own calls left.
    void SetUp() override
    {
        FileWork::setInline(true);
        settings = std::make_unique<Config>();
    }
    void TearDown() override
    {
        // Loads and setters write into these process-wide words as well as into the Config, so
        // bits left behind would show up in the next test of the same process.
        FileWork::setInline(false);
        ConfigFlags.store(0);
        ConfigFlags2 = 0;
        ConfigFlags900 = 0;
    }

    // Declared before the Config so that it is destroyed after it: the folder outlives the object
    // that works in it.
    TempDataDir dir;
    std::unique_ptr<Config> settings;
};

TEST_F(ConfigFile, FreshSettingsAreSavedWithTheExactKeysInOrder)
{
    // A fresh Config is unmarked and save() would write nothing, so the mark is set by hand
    // without changing a value.
    settings->modified = 1;
    ASSERT_EQ(settings->save(), 0);
    EXPECT_EQ(dir.read("Config.jsn"), cFRESH_CONFIG);
    EXPECT_FALSE(settings->isModified());
}

TEST_F(ConfigFile, SaveWritesOnlyWhenASetterMarkedTheSettings)
{
    // Success with nothing written: 0 from save() means there was nothing left to do, not that a
    // file now exists.
    EXPECT_EQ(settings->save(), 0);
    EXPECT_FALSE(dir.exists("Config.jsn"));
    settings->setWarningSignal(2);
    EXPECT_TRUE(settings->isModified());
    ASSERT_EQ(settings->save(), 0);
    ASSERT_TRUE(dir.exists("Config.jsn"));
    // The text is not valid settings, so it survives only if the unmarked save neither writes nor
    // repairs the file.
    dir.write("Config.jsn", "untouched");
    EXPECT_EQ(settings->save(), 0);
    EXPECT_EQ(dir.read("Config.jsn"), "untouched");

    // Setters that mark, and the two microphone accessors that do not.
    settings->setSelectedMicrophone(2);
    EXPECT_FALSE(settings->isModified());
    settings->setBackupPower(true);
    EXPECT_FALSE(settings->isModified());
    settings->setVibrationIntensity(1, 2);
    EXPECT_TRUE(settings->isModified());
}

// Setters that mark the settings without changing them write nothing, and so does a save after
// someone merely touched or rewrote the file with the same bytes.
TEST_F(ConfigFile, OnlyChangedSettingsAreWritten)
{
    dir.write("Config.jsn", cBUILT_IN_CONFIG);
    ASSERT_EQ(settings->load(), 0);
    // The stamp of the file as loaded. Comparing it after the save shows whether the file was
    // replaced, which equal content alone would not show.
    const FileStamp loaded = FileStamp::of("Config.jsn");
    // Setting a value to itself still sets the mark. The mark therefore means "maybe changed", and
    // save() must compare the values with those it loaded before it writes; it then clears the
    // mark although no write took place.
    settings->setWarningSignal(settings->getWarningSignal());
    settings->setModelFile(settings->getModelFile());
    ASSERT_TRUE(settings->isModified());
    ASSERT_EQ(settings->save(), 0);
    EXPECT_TRUE(FileStamp::of("Config.jsn").sameFile(loaded)) << "unchanged settings were written";
    EXPECT_FALSE(settings->isModified());

    // A touch and an identical copy renamed over it are still the file loaded: a change of these
    // settings is written whole over it, as usual.
    const struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
    // Sets access and modification time to 1,000,000 seconds after the epoch, 12 January 1970, so
    // the time no longer matches the loaded stamp while the bytes do.
    ASSERT_EQ(utimensat(AT_FDCWD, "Config.jsn", times, 0), 0);
    dir.write("copy.jsn", cBUILT_IN_CONFIG);
    // The rename puts another inode under the name, so neither time nor inode identifies the file
    // any more and equal content has to settle it.
    ASSERT_EQ(rename("copy.jsn", "Config.jsn"), 0);
    settings->setWarningSignal(2);
    testing::internal::CaptureStderr();
    ASSERT_EQ(settings->save(true), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string written = dir.read("Config.jsn");
    EXPECT_NE(written.find("\"warn-Signal\":2"), std::string::npos);
    EXPECT_NE(written.find("\"version\":\"5.06\""), std::string::npos);
    // Config does not know the key warn-SignalQ. A merge would have kept it from the file and a
    // whole write drops it, so its absence tells which way the save went.
    EXPECT_EQ(written.find("warn-SignalQ"), std::string::npos) << "written whole, not merged";
    EXPECT_FALSE(dir.exists("Config-1.jsn"));
}

// Both this program and someone else changed the settings: the keys this program changed go
// over the other file's content, which keeps all of its own changes; no other file is made.
TEST_F(ConfigFile, BothSidesChangedDifferentKeysAreMerged)
{
    dir.write("Config.jsn", cBUILT_IN_CONFIG);
    ASSERT_EQ(settings->load(), 0);
    std::string theirs = cBUILT_IN_CONFIG;
    // The quoted key, the colon and 750 are 20 + 1 + 3 = 24 characters. The new text is equally
    // long, so just the value differs from what was loaded.
    theirs.replace(theirs.find("\"contrast-Intensity\":750"), 24, "\"contrast-Intensity\":500");
    dir.write("Config.jsn", theirs);
    // Three versions now exist: loaded (signal 1, contrast 750), on disk (1, 500) and in memory
    // (3, 750). Measured against the loaded one, each side changed one key, so the result is 3 and
    // 500.
    settings->setWarningSignal(3);
    testing::internal::CaptureStderr();
    ASSERT_EQ(settings->save(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no clash to name";

    // A second Config reads the file back, so the checks see what was written and not what the
    // first one holds in memory.
    Config check;
    ASSERT_EQ(check.load(), 0);
    EXPECT_EQ(check.contrast, 500);
    EXPECT_EQ(check.getWarningSignal(), 3);
    // Keys this program does not know stay as well.
    EXPECT_NE(dir.read("Config.jsn").find("\"warn-SignalQ\":50"), std::string::npos);
    EXPECT_FALSE(dir.exists("Config-1.jsn"));
    EXPECT_FALSE(settings->isModified());

    // Later saves of this program keep the other's change too.
    settings->setVibrationIntensity(2, 0);
    ASSERT_EQ(settings->save(), 0);
    ASSERT_EQ(check.load(), 0);
    EXPECT_EQ(check.contrast, 500);
    EXPECT_EQ(check.getWarningSignal(), 3);
    EXPECT_EQ(check.vibration1, 2);
}

// Where both changed the same key, this program's value wins and the key is named on the status
// line and standard error; the other's other changes stay.
TEST_F(ConfigFile, BothSidesChangedTheSameKeyThisProgramWinsAndSaysWhich)
{
    dir.write("Config.jsn", cBUILT_IN_CONFIG);
    ASSERT_EQ(settings->load(), 0);
    std::string theirs = cBUILT_IN_CONFIG;
    // The key is 13 characters with its quotes, plus colon and digit makes 15. The closing quote
    // in the search text keeps it from matching warn-SignalQ.
    theirs.replace(theirs.find("\"warn-Signal\":1"), 15, "\"warn-Signal\":0");
    theirs.replace(theirs.find("\"contrast-Intensity\":750"), 24, "\"contrast-Intensity\":500");
    dir.write("Config.jsn", theirs);
    // Both sides moved away from the loaded 1, the other to 0 and this one to 3, which makes it a
    // clash. Contrast was changed by the other side alone, so it must be merged without being
    // named.
    settings->setWarningSignal(3);
    testing::internal::CaptureStderr();
    ASSERT_EQ(settings->save(), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("warn-Signal"), std::string::npos) << said;
    EXPECT_EQ(said.find("contrast"), std::string::npos) << said;
    EXPECT_NE(std::string(Form::getStatusMessage()).find("warn-Signal"), std::string::npos);

    Config check;
    ASSERT_EQ(check.load(), 0);
    EXPECT_EQ(check.getWarningSignal(), 3);
    EXPECT_EQ(check.contrast, 500);
    EXPECT_FALSE(dir.exists("Config-1.jsn"));
}

// On a FAT card (no hard links, inode numbers that change on their own) the settings file is made,
// and stays this program's own: a change is written over it, with no clash and no other file.
TEST_F(ConfigFile, SavesOnAFatCard)
{
    // Needs a mounted FAT image, and the test is skipped where none can be had. The fixture's
    // Config works by relative name, so changing the directory is enough to move it onto the card.
    FatImage card;
    SKIP_WITHOUT_FAT(card);
    ASSERT_EQ(chdir(card.path().c_str()), 0);
    settings->setWarningSignal(2);
    // Results from the card are kept in locals and checked after the working directory is back in
    // the fixture's folder, since a process working inside a mounted file system keeps it busy.
    const int made = settings->save();
    ASSERT_EQ(settings->load(), 0);
    // Forgotten while no process works in the card, as a card's inodes are under memory pressure.
    const FileStamp loadedStamp = FileStamp::of("Config.jsn");
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_TRUE(card.forgetInodes());
    ASSERT_EQ(chdir(card.path().c_str()), 0);
    // Proves that the inode number really changed. Without that the following save would not test
    // whether a file is recognised by something other than its inode.
    EXPECT_NE(FileStamp::of("Config.jsn").inode, loadedStamp.inode);
    settings->setWarningSignal(3);
    testing::internal::CaptureStderr();
    const int changed = settings->save();
    const std::string said = testing::internal::GetCapturedStderr();
    Config check;
    const int loaded = check.load();
    // Nothing beside the settings: no second settings file and no temporary.
    DIR* folder = opendir(".");
    std::string others;
    // Collects the names of unwanted files, each followed by a space, so that a failing comparison
    // with the empty text lists them.
    while (const dirent* e = folder ? readdir(folder) : nullptr) {
        const std::string name = e->d_name;
        // rfind() with position 0 can match at the start alone, which makes it a prefix test:
        // Config-1.jsn and Config.jsn.bad are caught, Config.jsn is let through.
        if (name != "." && name != ".." && name.rfind("Config", 0) == 0 && name != "Config.jsn")
            others += name + " ";
        // The length test must come first: for a name shorter than four characters, size() - 4
        // would wrap round and compare() would throw. With ".x.tmp" the comparison starts at 6 - 4
        // = 2.
        if (name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0)
            others += name + " ";
    }
    if (folder)
        closedir(folder);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(said, "");
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(check.getWarningSignal(), 3);
    EXPECT_EQ(others, "");
}

// At power-off an emptied or unreadable settings file is replaced by the settings this program
// holds, changed or not, and the broken one is kept as "Config.jsn.bad"; a second repair keeps
// its broken file beside the first copy, as "Config.jsn.bad-2", and says so.
TEST_F(ConfigFile, AnUnreadableFileIsRepairedAtPowerOff)
{
    // The order of the rounds matters: the first one leaves Config.jsn.bad behind, which is why
    // the second expects its copy under the next name.
    const struct
    {
        const char* broken;
        const char* keptAs;
    } repairs[] = {{"", "Config.jsn.bad"}, {"{\"user-Name\":", "Config.jsn.bad-2"}};
    for (const auto& repair : repairs) {
        const char* broken = repair.broken;
        SCOPED_TRACE(broken);
        // Every round starts from a good file that has been loaded, so the Config holds valid
        // values to repair with when the file is then broken.
        dir.write("Config.jsn", cBUILT_IN_CONFIG);
        ASSERT_EQ(settings->load(), 0);
        dir.write("Config.jsn", broken);
        // An ordinary save of unchanged settings leaves it alone.
        ASSERT_EQ(settings->save(), 0);
        EXPECT_EQ(dir.read("Config.jsn"), broken);
        testing::internal::CaptureStderr();
        // The argument true makes this the power-off save. The settings are still unmarked, so the
        // write comes from the unreadable file and not from a change.
        ASSERT_EQ(settings->save(true), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(dir.read(repair.keptAs), broken);
        EXPECT_NE(said.find(std::string("Config.jsn could not be read; it is kept as ") + repair.keptAs), std::string::npos)
            << said;
        EXPECT_EQ(std::string(Form::getStatusMessage()), std::string("File corrupted: ") + repair.keptAs);
        Config check;
        ASSERT_EQ(check.load(), 0);
        // The repaired file must hold the loaded values and not the defaults; the model file name
        // in the next check is empty in a default Config.
        EXPECT_EQ(check.getWarningSignal(), settings->getWarningSignal());
        EXPECT_STREQ(check.getModelFile(), "0001Test.jsn");
    }
}

namespace {

// Takes the place of the call with which SafeFile exchanges two names. It fails with EINVAL, as
// Linux does for a file system that cannot exchange names, and so forces the save onto its other
// way of replacing a file.
int exchangeRefused(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}

// Returns a copy of the text with the first occurrence of one piece replaced. The piece must be
// there: otherwise find() gives npos and replace() throws, which fails the test instead of
// silently leaving the text as it was.
std::string withValue(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

} // namespace

// The pilot saves Config.jsn in an editor in the last moment of the program's save, after the
// program judged (or read, to merge into) the file and before its new file takes the name: the
// pilot's change stays and this program's is merged into it, whether the file system exchanges
// names or not and whatever the editor's style.
TEST_F(ConfigFile, APilotsEditInTheLastMomentOfASaveIsMergedNotLost)
{
    // The pilot's version differs from the loaded file in inact alone, 5 to 9, a key that this
    // program leaves untouched, so both changes can survive.
    const std::string pilots = withValue(cBUILT_IN_CONFIG, "\"inact\":5", "\"inact\":9");
    // Three switches with two values each give eight runs: file unchanged or already changed
    // before the save, exchange available or refused, editor writing in place or renaming.
    for (const bool merging : {false, true}) {
        for (const bool refused : {false, true}) {
            for (const PilotEdit::Style style : {PilotEdit::InPlace, PilotEdit::TemporaryAndRename}) {
                SCOPED_TRACE(std::string(merging ? "merging" : "whole file") + (refused ? ", no exchange" : ", exchange")
                             + (style == PilotEdit::InPlace ? ", in place" : ", renamed"));
                // A new folder and a new Config per run, so no leftover file or remembered content
                // carries over. The relative names further down mean this folder and not the
                // fixture's.
                TempDataDir fresh;
                Config mine;
                fresh.write("Config.jsn", cBUILT_IN_CONFIG);
                ASSERT_EQ(mine.load(), 0);
                // Merging: an earlier change of another program's is in the file already.
                std::string edit = pilots;
                if (merging) {
                    // The file now differs from what was loaded, so save() has to merge from the
                    // start. The pilot's text gets the same contrast, as an editor opened on this
                    // file would have it; the expected end is inact 9, signal 3, contrast 500.
                    fresh.write("Config.jsn", withValue(cBUILT_IN_CONFIG, "\"contrast-Intensity\":750",
                                                        "\"contrast-Intensity\":500"));
                    edit = withValue(pilots, "\"contrast-Intensity\":750", "\"contrast-Intensity\":500");
                }
                mine.setWarningSignal(3);
                // The hook is process-wide. A null pointer selects the normal exchange, and it is
                // set again right after the save so that the checks and later runs do not use the
                // refusing one.
                SafeFile::setExchangeCall(refused ? exchangeRefused : nullptr);
                int result = -1;
                bool landed = false;
                {
                    // The edit is armed for this block alone, around the one save. landed() has to
                    // be read before the block ends and the object is gone.
                    PilotEdit pilot(fresh.path(), "Config.jsn", edit, style);
                    ASSERT_TRUE(pilot.ready()) << pilot.reason();
                    testing::internal::CaptureStderr();
                    result = mine.save();
                    // Ends the capture and drops the text: what is said during such a save is not
                    // part of this test.
                    testing::internal::GetCapturedStderr();
                    landed = pilot.landed();
                }
                SafeFile::setExchangeCall(nullptr);
                // Tells a run in which the edit never took place from one in which the save lost
                // it; both would show inact as 5.
                EXPECT_TRUE(landed);
                EXPECT_EQ(result, 0);
                Config check;
                ASSERT_EQ(check.load(), 0);
                EXPECT_EQ(check.getInactivityValue(), 9) << "the pilot's edit";
                EXPECT_EQ(check.getWarningSignal(), 3) << "this program's change";
                EXPECT_EQ(check.contrast, merging ? 500 : 750);
                DIR* folder = opendir(".");
                std::string others;
                while (const dirent* e = folder ? readdir(folder) : nullptr) {
                    const std::string name = e->d_name;
                    // Searches anywhere in the name, so a temporary is found whether the settings
                    // name stands at its start or behind a dot or prefix.
                    if ((name.find("Config") != std::string::npos && name != "Config.jsn")
                        || name.find(".tmp") != std::string::npos)
                        others += name + " ";
                }
                if (folder)
                    closedir(folder);
                EXPECT_EQ(others, "") << "no temporary, no second settings file";
            }
        }
    }
}

namespace {

// Called by the save in place of its wait for the file to settle. Each call adds a space, so the
// file has grown whenever the save looks again and never appears finished.
void appendToConfig(int)
{
    FILE* file = std::fopen("Config.jsn", "ab");
    if (file) {
        std::fputs(" ", file);
        std::fclose(file);
    }
}

} // namespace

// A settings file another program is still writing is neither replaced nor merged into: the
// save fails, says why, and the file is left to its writer.
TEST_F(ConfigFile, AFileStillBeingWrittenIsLeftToItsWriter)
{
    dir.write("Config.jsn", cBUILT_IN_CONFIG);
    ASSERT_EQ(settings->load(), 0);
    // The first 300 characters end in the middle of the object, so the file cannot be parsed, just
    // as if a writer had got that far.
    const std::string partial = std::string(cBUILT_IN_CONFIG).substr(0, 300);
    dir.write("Config.jsn", partial);
    settings->setWarningSignal(3);
    // The last failure is kept outside the Config, so an earlier test's reason is cleared before
    // the one from this save is read.
    clearWriteFailure();
    setSettleWait(appendToConfig);
    // Even the power-off save, which would repair a broken file that stays still, has to give way
    // while the file keeps changing.
    const int result = settings->save(true);
    // Removed before the first check, because the hook would otherwise stay in force for later
    // tests.
    setSettleWait(nullptr);
    EXPECT_EQ(result, 18);
    EXPECT_EQ(lastWriteFailure().reason, "another program was still writing it");
    // Compares the first 300 characters alone, as the hook has added spaces behind them.
    EXPECT_EQ(dir.read("Config.jsn").substr(0, 300), partial);
    EXPECT_FALSE(dir.exists("Config.jsn.bad"));
    // The mark stays, so a later save can still write the change.
    EXPECT_TRUE(settings->isModified());
}

TEST_F(ConfigFile, ColourProfileOutsideTheThirteenIsRefused)
{
    settings->setColorProfile(5);
    EXPECT_EQ(settings->colorProfile, 5);
    // Clears the mark left by the accepted 5; the last check can then show that the refused 200
    // did not set it again.
    ASSERT_EQ(settings->save(), 0);
    settings->setColorProfile(200);
    EXPECT_EQ(settings->colorProfile, 5);
    EXPECT_FALSE(settings->isModified());
}

TEST_F(ConfigFile, BuiltInFileLoadsAndIsWrittenBackInTheCurrentForm)
{
    dir.write("Config.jsn", cBUILT_IN_CONFIG);
    ASSERT_EQ(settings->load(), 0);
    EXPECT_FALSE(settings->isModified());
    EXPECT_STREQ(settings->getModelFile(), "0001Test.jsn");
    EXPECT_TRUE(settings->getReversedNavigation());
    EXPECT_EQ(settings->getBacklightMode(), BACKLIGHT_60S);
    EXPECT_TRUE(settings->getBacklightAuto());
    EXPECT_EQ(settings->getColorProfile(), 1);
    EXPECT_EQ(settings->getWarningVoltage(), 340);
    EXPECT_EQ(settings->getPPMType(), 0u);
    // The file has 1 here, so the 0 shows that the key is passed over.
    EXPECT_EQ(settings->timeOffset, 0) << "time-Offset is not read";
    EXPECT_STREQ(settings->getSystemSound(2), "T_TX_BAT.WAV");
    EXPECT_STREQ(settings->getSystemSound(9), "T_ERROR.WAV");
    // The file lists ten sounds, indexes 0 to 9. Index 10 is in the Config's twelve but not in the
    // file, so it stays empty, and the save below writes it and the next one as empty texts.
    EXPECT_STREQ(settings->getSystemSound(10), "");
    // The file gives twelve control types, indexes 0 to 11. Index 12 keeps the default, the first
    // 7 in the fresh list, and the save writes the file's twelve followed by the six defaults
    // 7,7,3,3,4,4.
    EXPECT_EQ(settings->getControlType(12), CONTROL_PROPORTIONAL_DEADBAND) << "entries beyond the file's stay";
    EXPECT_TRUE(settings->voiceAvailable);

    // A real change from 750, without which the save would leave the older form of the file in
    // place.
    settings->setContrast(700);
    ASSERT_EQ(settings->save(), 0);
    const std::string saved = dir.read("Config.jsn");
    EXPECT_NE(saved.find("\"version\":\"5.06\""), std::string::npos);
    EXPECT_EQ(saved.find("warn-SignalQ"), std::string::npos);
    EXPECT_NE(saved.find("\"System-Sound\":[\"T_DING.WAV\",\"T_Bound.WAV\",\"T_TX_BAT.WAV\",\"T_WEAKS.WAV\","
                         "\"T_WEAKS.WAV\",\"T_RANGET.WAV\",\"\",\"T_DING.WAV\",\"\",\"T_ERROR.WAV\",\"\",\"\"]"),
              std::string::npos);
    EXPECT_NE(saved.find("\"Control-T\":[8,8,8,8,8,8,8,8,8,8,0,0,7,7,3,3,4,4]"), std::string::npos);
}

// Two rules are pinned here. Most numbers are held to their range, so 7 becomes the last mode and
// -5 becomes 0; others lose their upper bits first, so a value that is far too large can come out
// small.
TEST_F(ConfigFile, OutOfRangeValuesAreClamped)
{
    dir.write("Config.jsn",
              "{\"transmitter-Mode-No\":7,\"distance-Feet\":-1,\"temperature-Fahrenheit\":5,"
              "\"logging-Interval-Type\":9,\"logging-Status-Type\":-3,\"transmit-Standard-Speed\":4,"
              "\"sound-Profile\":12,\"sound-Volume\":258,\"backlight-Intensity\":5000,\"backlight-Mode\":-1,"
              "\"color\":40,\"contrast-Intensity\":-5,\"warn-Signal\":9,\"warn-Voltage\":300,\"inact\":65537,"
              "\"vib1\":2,\"vib2\":257,\"PPM-Type\":9,\"PPMJ-Type\":-2,\"Control-K\":12,\"Control-L\":-1,"
              "\"Control-T\":[9,-1,3,\"x\"],\"RF-PW\":8,\"B-Vol\":101,\"V-Vol\":-5,\"P-Vol\":50,"
              "\"VoiceSens\":300,\"VoiceVol\":-5,\"USB\":513,\"Joy\":7,\"Lim\":256}");
    ASSERT_EQ(settings->load(), 0);
    EXPECT_EQ(settings->getMode(), SENDER_MODE4);
    EXPECT_EQ(settings->getDistanceUnit(), DISTANCE_METERS);
    EXPECT_EQ(settings->getTemperatureUnit(), TEMPERATURE_FAHRENHEIT);
    EXPECT_EQ(settings->getLogInterval(), 3u);
    EXPECT_EQ(settings->getLogStatus(), LOGGING_OFF);
    EXPECT_EQ(settings->getTransmitInterval(), TRANSMIT_STANDARD);
    EXPECT_EQ(settings->getSoundProfile(), SOUND_PROFILE_3);
    // 258 is 256 + 2, so the low byte is 2. Clamping would have given the upper limit instead.
    EXPECT_EQ(settings->getVolume(), 2) << "low 8 bits, not clamped";
    EXPECT_EQ(settings->getBacklightVal(), 1000);
    EXPECT_EQ(settings->getBacklightMode(), BACKLIGHT_OFF);
    EXPECT_EQ(settings->getColorProfile(), 12);
    EXPECT_EQ(settings->getContrast(), 0);
    EXPECT_EQ(settings->getWarningSignal(), 3);
    // The lower limit is 325, not zero, so 300 is raised to it.
    EXPECT_EQ(settings->getWarningVoltage(), 325);
    // 65537 is 65536 + 1: the upper bits are lost and 1 minute remains.
    EXPECT_EQ(settings->getInactivityValue(), 1);
    unsigned char left = 0, right = 0;
    settings->getVibrationIntensity(&left, &right);
    EXPECT_EQ(left, 2);
    // 257 is 256 + 1, cut to 1 like the volume, while the left value of 2 fits and stays.
    EXPECT_EQ(right, 1);
    EXPECT_EQ(settings->getPPMType(), 4u);
    // The PPM type is kept a second time in the low four bits of this word, and a load must bring
    // both in step.
    EXPECT_EQ(ConfigFlags2 & 0x0F, 4);
    EXPECT_EQ(settings->getPPMJackType(), 0u);
    EXPECT_EQ(settings->getStickControl(0), CONTROL_AUTO);
    EXPECT_EQ(settings->getStickControl(1), CONTROL_NONE);
    EXPECT_EQ(settings->getControlType(0), CONTROL_AUTO);
    EXPECT_EQ(settings->getControlType(1), CONTROL_NONE);
    EXPECT_EQ(settings->getControlType(2), CONTROL_SWITCH2);
    EXPECT_EQ(settings->getControlType(3), CONTROL_AUTO) << "a non-integer entry is skipped";
    EXPECT_EQ(settings->getOutputPower(), RF_POWER_3);
    EXPECT_EQ(settings->getVolumeValue(VOLUME_BEEP), 100);
    EXPECT_EQ(settings->getVolumeValue(VOLUME_VARIO), 0);
    EXPECT_EQ(settings->getVolumeValue(VOLUME_PLAYBACK), 50);
    // A global copy of the playback volume, which the load has to set along with the Config's own
    // value.
    EXPECT_EQ(soundPlaybackVolume, 50);
    EXPECT_EQ(settings->voiceRecognition.sensitivity, 255);
    EXPECT_EQ(settings->voiceRecognition.volume, 0);
    // 513 is 2 * 256 + 1 and leaves 1. For Lim, 256 leaves 0, where a clamp to the range would
    // have given 1.
    EXPECT_EQ(settings->getUsbMode(), 1);
    EXPECT_EQ(settings->getJoyMode(), 1);
    EXPECT_EQ(settings->getLuaLimit(), 0);
    // The control types of the file reach the control table, auto entries excepted.
    EXPECT_EQ(settings->control.getItem(9)->type, CONTROL_NONE);
    EXPECT_EQ(settings->control.getItem(10)->type, CONTROL_SWITCH2);

    // The load clamped -5 to 0, so 1 counts as a change and makes the save write.
    settings->setContrast(1);
    ASSERT_EQ(settings->save(), 0);
    const std::string saved = dir.read("Config.jsn");
    EXPECT_NE(saved.find("\"vib1\":2,\"vib2\":1,"), std::string::npos) << "written back apart";
}

TEST_F(ConfigFile, MissingKeysKeepTheDefaults)
{
    // An unknown key is skipped together with its nested array and object, and is no error.
    dir.write("Config.jsn", "{\"unknown\":[1,{\"a\":\"b\"}]}");
    ASSERT_EQ(settings->load(), 0);
    // Written only once changed: the one change, everything else the defaults.
    settings->setWarningSignal(2);
    ASSERT_EQ(settings->save(), 0);
    // The expected text is the default one with a single value replaced. It lacks the unknown key,
    // since an unchanged file is written over whole and not merged.
    std::string expected = cFRESH_CONFIG;
    const std::string signal = "\"warn-Signal\":1,";
    expected.replace(expected.find(signal), signal.size(), "\"warn-Signal\":2,");
    EXPECT_EQ(dir.read("Config.jsn"), expected);
}

TEST_F(ConfigFile, OutputPowerDecidesTheBackupPower)
{
    // The two keys contradict each other on purpose: rf900 says 0, yet power 3 sets the backup
    // bit, and in the second file rf900 says 1 while power 2 clears it.
    dir.write("Config.jsn", "{\"rf900\":0,\"RF-PW\":3}");
    ASSERT_EQ(settings->load(), 0);
    EXPECT_TRUE(ConfigFlags900 & 0x80);
    // The power sits in bits 13 and 14: 3 << 13 is 0x6000 and 2 << 13 is 0x4000. The second load
    // must clear the lower of the two bits, not just add its own.
    EXPECT_EQ(ConfigFlags.load() & 0x6000, 0x6000);
    dir.write("Config.jsn", "{\"rf900\":1,\"RF-PW\":2}");
    ASSERT_EQ(settings->load(), 0);
    EXPECT_FALSE(ConfigFlags900 & 0x80);
    EXPECT_EQ(ConfigFlags.load() & 0x6000, 0x4000);
}

TEST_F(ConfigFile, SwitchItemsAndUserNameLoad)
{
    dir.write("Config.jsn", "{\"user-Name\":\"Pilot\",\"Screen\":\"9,0,0,0,0,4000,-1,0\","
                            "\"M-Vol-Ctrl\":\"5,0,1,1,1,0,-1,0\",\"B-Vol-Ctrl\":\"1,2,3\","
                            "\"P-Stop-Ctrl\":\"0,0,0,0,0,0,127,-1\"}");
    // Assigned beforehand so that the effect of the bad text can be seen: "1,2,3" has three fields
    // instead of eight, and the item ends up reset rather than keeping this function.
    settings->beepVolumeSwitch.setProportionalFunc(4, 5);
    ASSERT_EQ(settings->load(), 0);
    EXPECT_STREQ(settings->getUserName(), "Pilot");
    EXPECT_EQ(settings->screenshotSwitch.id, 9);
    // The number in the text counts from 1 and the control index from 0, so 9 becomes 8 and, for
    // the master volume, 5 becomes 4.
    EXPECT_EQ(settings->screenshotSwitch.controlIndex, 8);
    EXPECT_TRUE(settings->getVolumeControl(VOLUME_MASTER)->isProportional());
    EXPECT_EQ(settings->getVolumeControl(VOLUME_MASTER)->controlIndex, 4);
    EXPECT_FALSE(settings->getVolumeControl(VOLUME_BEEP)->isAssigned()) << "a bad text leaves the item reset";
    // 4 lies outside the volume controls and gives null, so callers have to check the result
    // before they use it.
    EXPECT_EQ(settings->getVolumeControl(VolumeControl(4)), nullptr);
    EXPECT_EQ(settings->playbackStopSwitch.source, 127);

    // The name is 17 bytes long. It is refused as a whole rather than cut, and the load still
    // succeeds.
    dir.write("Config.jsn", "{\"user-Name\":\"seventeen bytes!!\"}");
    ASSERT_EQ(settings->load(), 0);
    EXPECT_STREQ(settings->getUserName(), "Pilot") << "a name that does not fit leaves the old one";
}

TEST_F(ConfigFile, ModelFileTakesOnlyAPlainFileName)
{
    // Covers a parent path, an absolute path, a subfolder, a backslash, a leading dot and a name
    // of 15 characters. The four backslashes in the source are two in the file and one after the
    // JSON text is read.
    const char* refused[] = {"../../etc/passwd", "/abs.jsn", "sub/a.jsn", "a\\\\b.jsn", ".hidden.jsn",
                             "fifteen_chars.j"};
    for (const char* name : refused) {
        // A new Config for each name: an empty model file then shows that the name was refused,
        // not that an older one was cleared.
        auto fresh = std::make_unique<Config>();
        dir.write("Config.jsn", std::string("{\"model-File\":\"") + name + "\"}");
        ASSERT_EQ(fresh->load(), 0) << name;
        EXPECT_STREQ(fresh->getModelFile(), "") << name;
        // Only a plain name that is too long is worth telling the pilot about.
        const bool tooLong = std::strcmp(name, "fifteen_chars.j") == 0;
        EXPECT_STREQ(fresh->getTooLongModelFile(), tooLong ? name : "") << name;
    }
    // 14 characters, the longest name that fits; the 15 of the last refused name are one too many.
    dir.write("Config.jsn", "{\"model-File\":\"fourteen_ch.js\"}");
    ASSERT_EQ(settings->load(), 0);
    EXPECT_STREQ(settings->getModelFile(), "fourteen_ch.js");
    EXPECT_STREQ(settings->getTooLongModelFile(), "");

    settings->setModelFile("../x.jsn");
    EXPECT_STREQ(settings->getModelFile(), "fourteen_ch.js");
    EXPECT_FALSE(settings->isModified()) << "a refused name changes nothing";
    settings->setModelFile("0002Ka8.jsn");
    EXPECT_STREQ(settings->getModelFile(), "0002Ka8.jsn");
    EXPECT_TRUE(settings->isModified());
    // Null is accepted and clears the name, unlike a name with a path, which leaves the old one.
    settings->setModelFile(nullptr);
    EXPECT_STREQ(settings->getModelFile(), "");

    // A plain name too long for the field leaves none, as a settings change.
    settings->setModelFile("0002Ka8.jsn");
    // Cleared by hand so that the check below sees the mark of the next call alone.
    settings->modified = 0;
    // Plain but 15 characters long. Keeping the old name would tie the settings to the wrong
    // model, so the name becomes empty and that counts as a change.
    settings->setModelFile("0003Wechsel.jsn");
    EXPECT_STREQ(settings->getModelFile(), "");
    EXPECT_TRUE(settings->isModified());
    settings->setModelFile("0002Ka8.jsn");
    settings->modified = 0;
    // This name and the next are too long as well as not plain. The form is judged first, so they
    // are refused and the old name stays, instead of being cleared as for a plain long name.
    settings->setModelFile(".0003Wechsel.jsn");
    settings->setModelFile("sub/0003Wechsel.jsn");
    EXPECT_STREQ(settings->getModelFile(), "0002Ka8.jsn");
    EXPECT_FALSE(settings->isModified());

    EXPECT_TRUE(isPlainModelFileName("0001Extr.jsn"));
    EXPECT_FALSE(isPlainModelFileName(""));
    EXPECT_FALSE(isPlainModelFileName(nullptr));
    EXPECT_FALSE(isPlainModelFileName(".."));
}

// One file that cannot be loaded, with the code load() must return for it.
struct BadFileCase
{
    // Becomes the end of the test's name, after the hyphens have been replaced.
    const char* name;
    // A null pointer means that no file is made, which is a different case from an empty text.
    const char* content;
    int expected;
};

// Fixture for the table of bad files. Each test makes its own Config, since the object has to be
// prepared before the load.
class BadSettingsFile : public ::testing::TestWithParam<BadFileCase>
{
protected:
    TempDataDir dir;
};

TEST_P(BadSettingsFile, LoadsWithItsCodeAndIsKeptAsideBeforeASave)
{
    const BadFileCase& c = GetParam();
    auto settings = std::make_unique<Config>();
    if (c.content)
        dir.write("Config.jsn", c.content);
    // A value that is not the default, so that a failed load which reset the settings would be
    // noticed; the truncated case also carries a mode of its own.
    settings->setMode(SENDER_MODE3);
    // Without the mark cleared, the first save below would already write and set the bad file
    // aside.
    settings->modified = 0;
    EXPECT_EQ(settings->load(), c.expected);
    EXPECT_EQ(settings->getMode(), SENDER_MODE3) << "nothing changes";
    // The truncated file holds a complete warn-Voltage key before it breaks off. The default 330
    // shows that nothing read before the error is taken over.
    EXPECT_EQ(settings->getWarningVoltage(), 330);
    if (c.content) {
        EXPECT_EQ(dir.read("Config.jsn"), c.content) << "a failed load never writes";
    }

    EXPECT_EQ(settings->save(), 0) << "nothing to save yet";
    if (c.content) {
        EXPECT_EQ(dir.read("Config.jsn"), c.content);
    }
    EXPECT_FALSE(dir.exists("Config.jsn.bad"));

    // The first real change. The save must now replace a file it could not read, so it keeps that
    // file under the .bad name first.
    settings->setWarningVoltage(360);
    ASSERT_EQ(settings->save(), 0);
    if (c.content) {
        EXPECT_EQ(dir.read("Config.jsn.bad"), c.content);
    } else {
        // With no file there is nothing to keep, and no empty copy may appear.
        EXPECT_FALSE(dir.exists("Config.jsn.bad"));
    }
    auto reread = std::make_unique<Config>();
    ASSERT_EQ(reread->load(), 0);
    EXPECT_EQ(reread->getWarningVoltage(), 360);
    // The mode was set before the failed load and reached the file with this save, so the settings
    // in memory were written whole.
    EXPECT_EQ(reread->getMode(), SENDER_MODE3);
}

// A missing file gives 5 and unreadable content gives 19. The lexical case is valid JSON, but this
// reader does not accept the word true, so it counts as unreadable.
INSTANTIATE_TEST_SUITE_P(
    Files, BadSettingsFile,
    ::testing::Values(BadFileCase{"missing", nullptr, 5}, BadFileCase{"empty", "", 19},
                      BadFileCase{"truncated", "{\"transmitter-Mode-No\":1,\"warn-Voltage\":40", 19},
                      BadFileCase{"array", "[1,2]\n", 19}, BadFileCase{"integer", "7\n", 19},
                      BadFileCase{"string", "\"text\"", 19}, BadFileCase{"text", "not json at all", 19},
                      BadFileCase{"lexical", "{\"a\":true}", 19},
                      BadFileCase{"second-line", "{\n\"a\":tru", 19}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) {
        // GoogleTest accepts letters, digits and underscores in these names, so "second-line"
        // becomes "second_line".
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

TEST_F(ConfigFile, UnwritableFileGives18AndStaysModified)
{
    // Makes Config.jsn a folder with a file in it. A rename cannot replace a folder that is not
    // empty, so the write fails whatever the user's rights are.
    dir.write("Config.jsn/keep", "x");
    settings->setMode(SENDER_MODE2);
    EXPECT_EQ(settings->save(), 18);
    EXPECT_TRUE(settings->isModified());
    EXPECT_EQ(dir.read("Config.jsn/keep"), "x");
}

// A broken file may be overwritten only after a copy of it was kept. Here no name for the copy is
// free, so the save gives up with 18 and the broken file stays.
TEST_F(ConfigFile, AFailedBadCopyStopsTheSave)
{
    dir.write("Config.jsn", "{broken");
    EXPECT_EQ(settings->load(), 19);
    // Every name for a copy taken by something that is no earlier copy of it.
    for (int n = 1; n <= cBAD_COPY_NAMES; ++n)
        dir.write(badCopyName("Config.jsn", n) + "/keep", "x");
    settings->setMode(SENDER_MODE2);
    EXPECT_EQ(settings->save(), 18);
    EXPECT_TRUE(settings->isModified());
    EXPECT_EQ(dir.read("Config.jsn"), "{broken");
}

// getStickIndex() depends on the mode for the four stick functions and on the detected control
// types for the others, so the test changes one type after another and watches the choice move.
TEST(Config, StickIndexByModeAndFunction)
{
    auto settings = std::make_unique<Config>();
    // Fills in the control types that the lookups further down search through.
    settings->control.detectControls();
    // Rows are modes and columns are function codes 1 to 4. In the first mode, code 2 is found in
    // column 1 and gives stick 2.
    const int expected[4][4] = {{0, 2, 3, 1}, {0, 1, 3, 2}, {3, 2, 0, 1}, {3, 1, 0, 2}};
    for (int mode = 0; mode < 4; ++mode) {
        settings->setMode(SenderMode(mode));
        for (int f = 1; f <= 4; ++f)
            EXPECT_EQ(settings->getStickIndex(FunctionCode(f)), expected[mode][f - 1]) << mode << " " << f;
    }
    // Written straight into the field to get past setMode(). The table has rows 0 to 3, so 4 must
    // give -1 and not read beyond it.
    settings->mode = 4;
    EXPECT_EQ(settings->getStickIndex(cAILERON), -1);
    settings->setMode(SENDER_MODE1);

    // P5 and P6 have a dead band, P7 and P8 are plain proportional controls.
    EXPECT_EQ(settings->getStickIndex(cFLAP), 4);
    EXPECT_EQ(settings->getStickIndex(cAIRBRAKE), 7);
    // Every switch detected as three-position: gear takes the highest, gyro too, governor the next.
    EXPECT_EQ(settings->getStickIndex(cGEAR), 17);
    EXPECT_EQ(settings->getStickIndex(cGYRO), 17);
    EXPECT_EQ(settings->getStickIndex(cGOVERNOR), 16);
    // Gear prefers a two-position switch. Once 12 is the single one it is chosen, although
    // three-position switches with higher indexes exist.
    settings->control.setControlType(12, CONTROL_SWITCH2);
    EXPECT_EQ(settings->getStickIndex(cGEAR), 12);
    for (int i = 8; i < 18; ++i)
        settings->control.setControlType(i, CONTROL_SWITCH2);
    // One three-position switch among 8 to 17. Gyro takes it; governor wants the second match, has
    // counted one, and goes on from the top of the two-position switches to reach 17.
    settings->control.setControlType(9, CONTROL_SWITCH3);
    EXPECT_EQ(settings->getStickIndex(cGYRO), 9);
    EXPECT_EQ(settings->getStickIndex(cGOVERNOR), 17) << "the count carries over to the two-position switches";
    // Takes away both plain proportional controls, so airbrake falls back to the second one with a
    // dead band, P6 at index 5.
    settings->control.setControlType(6, CONTROL_SWITCH2);
    settings->control.setControlType(7, CONTROL_SWITCH2);
    EXPECT_EQ(settings->getStickIndex(cAIRBRAKE), 5) << "no second proportional control";
    EXPECT_EQ(settings->getStickIndex(cRUDDER), 3);
    EXPECT_EQ(settings->getStickIndex(cCOLLECTIVE), -1);
}

// setLocked() returns whether it changed the lock. Locking again with the same code changes
// nothing, another code cannot open it, and -1 stands for no lock.
TEST(Config, ModelLock)
{
    auto settings = std::make_unique<Config>();
    EXPECT_FALSE(settings->isLocked());
    EXPECT_TRUE(settings->setLocked(5, true));
    EXPECT_FALSE(settings->setLocked(5, true));
    EXPECT_FALSE(settings->setLocked(6, false));
    EXPECT_TRUE(settings->isLocked());
    EXPECT_TRUE(settings->setLocked(5, false));
    EXPECT_FALSE(settings->isLocked());
    EXPECT_EQ(settings->lockCode, -1);
}

TEST(Config, StatsWithoutAMeasuredVoltage)
{
    auto settings = std::make_unique<Config>();
    Stats stats;
    EXPECT_TRUE(settings->getStats(&stats, false));
    EXPECT_FALSE(settings->getStats(&stats, true));
    // Until a voltage has been measured, 380 is reported, and the percentage is worked out from
    // it.
    EXPECT_EQ(stats.voltage, 380);
    EXPECT_EQ(stats.percent, 64);
    EXPECT_EQ(stats.constant, 300);
    // A global word, kept here and restored at the end so that other tests find it unchanged.
    const uint16_t old = txPowerStatus;
    // With these bits set, getStats() works from txVoltage: 410 gives 99 percent, and 324 stops at
    // 0 instead of going negative.
    txPowerStatus = 0x8000 | 0x0008;
    txVoltage = 410;
    settings->getStats(&stats, false);
    EXPECT_EQ(stats.percent, 99);
    txVoltage = 324;
    settings->getStats(&stats, false);
    EXPECT_EQ(stats.percent, 0);
    txPowerStatus = old;
}

// The profile decides which list numbers exist. Those of the other kind, and 0, give null rather
// than an empty list, so callers must check.
TEST(Config, TimerListsFollowTheSoundProfile)
{
    auto settings = std::make_unique<Config>();
    settings->setSoundProfile(SOUND_PROFILE_1);
    EXPECT_EQ(settings->getAudioTimerList(3), nullptr);
    EXPECT_EQ(settings->getAudioTimerList(1), &settings->timerAudio.timerBeep1);
    settings->setSoundProfile(SOUND_PROFILE_3);
    EXPECT_EQ(settings->getAudioTimerList(2), nullptr);
    EXPECT_EQ(settings->getAudioTimerList(4), &settings->timerAudio.timerVoice2);
    EXPECT_EQ(settings->getAudioTimerList(0), nullptr);
}

TEST_F(ConfigFile, TimerListsHoldEightyItemsInStorageThatNeverMoves)
{
    Vector<AudioItem>* lists[] = {&settings->timerAudio.timerBeep1, &settings->timerAudio.timerBeep2, &settings->timerAudio.timerVoice,
                                  &settings->timerAudio.timerVoice2};
    AudioItem* storage[4];
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lists[i]->capacity(), 80u);
        EXPECT_TRUE(lists[i]->isFixed());
        // Remembers where each list's items start, to be compared after the load has filled them.
        // Pointers into a list stay valid only as long as this address does not change.
        storage[i] = lists[i]->begin();
    }
    std::string many = "[";
    // Times 0 to 80 make 81 items, one more than the list holds. The load must stop at 80 without
    // growing the storage and still succeed.
    for (int t = 0; t < 81; ++t)
        many += (t ? ",{\"Time\":" : "{\"Time\":") + std::to_string(t) + ",\"Type\":1}";
    many += "]";
    dir.write("TimerB1.jsn", many);
    dir.write("Config.jsn", "{\"x\":1}");
    ASSERT_EQ(settings->load(), 0);
    EXPECT_EQ(settings->timerAudio.timerBeep1.count(), 80u);
    // No file for this list was put in the folder, so it holds the 16 items the load supplies by
    // itself.
    EXPECT_EQ(settings->timerAudio.timerBeep2.count(), 16u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lists[i]->begin(), storage[i]) << "list " << i;
}

TEST(Config, RadioStateWords)
{
    // Online is the state with no bits set, so the word has to be zero before the first check.
    ConfigFlags.store(0);
    EXPECT_TRUE(Config::isOnline());
    Config::toggleOnline();
    EXPECT_FALSE(Config::isOnline());
    Config::setModuleBlocked(0);
    EXPECT_TRUE(Config::isOnline());
    Config::setTurnOff();
    EXPECT_TRUE(Config::isTurningOff());
    Config::setLowPower();
    EXPECT_TRUE(Config::isLowPower());
    Config::setHighPower();
    EXPECT_FALSE(Config::isLowPower());
    // Leaving low power must clear its own bit alone; the switching-off state set before it stays.
    EXPECT_TRUE(Config::isTurningOff());

    auto settings = std::make_unique<Config>();
    settings->setTrainerMode(TRAINER_TEACHER);
    // The trainer mode takes the two bits 0xC0: 0x40 for teacher, 0x80 for double path. The change
    // to 0x80 shows that the old bit is removed first.
    EXPECT_EQ(ConfigFlags.load() & 0xC0, 0x40);
    settings->setTrainerMode(TRAINER_DOUBLE_PATH);
    EXPECT_EQ(ConfigFlags.load() & 0xC0, 0x80);
    settings->setTrainerMode(TRAINER_TEACHER_PPM);
    EXPECT_EQ(ConfigFlags.load() & 0xC0, 0);
    // The PPM teacher mode uses neither bit but turns the jack into an input, so the setter also
    // changes another setting.
    EXPECT_EQ(settings->getPPMJackType(), PPM_JACK_INPUT);
    settings->setTransmitInterval(TRANSMIT_FAST);
    EXPECT_TRUE(ConfigFlags.load() & 0x10);
    settings->setTransmitInterval(TRANSMIT_STANDARD);
    EXPECT_FALSE(ConfigFlags.load() & 0x10);

    // Given a value first, so that the 0 below shows the rebind clearing it.
    rxIdentifier1 = 7;
    settings->setRebindTX();
    EXPECT_EQ(rxIdentifier1, 0u);
    EXPECT_TRUE(ConfigFlags.load() & 0x1000);
    EXPECT_EQ(settings->getRxVoltStatus(), 0);
    EXPECT_EQ(settings->rxVoltHold, 200) << "200 stays until lowered";
    settings->resetRxVoltStatus();
    settings->getRxVoltStatus();
    // After the reset the next call lowers the held value by 2, from 200 to 198. The reset alone
    // is not enough; the reading call has to follow.
    EXPECT_EQ(settings->rxVoltHold, 198);
    // A plain TEST has no fixture to clear the word, so it is done here.
    ConfigFlags.store(0);
}

TEST(Config, ClockAndDateTime)
{
    // 946684800 is 1 January 2000, 00:00 UTC, and a day more makes it 2 January.
    FakeClock clock(946684800 + 86400);
    auto settings = std::make_unique<Config>();
    EXPECT_EQ(Config::getTimestamp(), hostTimestamp());
    RTC_t time{};
    settings->getDateTime(&time);
    EXPECT_EQ(time.year, 2012);
    EXPECT_EQ(time.hour, 12);
    EXPECT_EQ(time.min, 22);
    EXPECT_FALSE(settings->isModified());
    settings->setDateTime(&time);
    EXPECT_TRUE(settings->isModified());
    // Setting the clock starts the inactivity time anew from the present moment. The default is 5
    // minutes, so the end lies 300 seconds ahead.
    EXPECT_EQ(settings->inactivityTimeout, Config::getTimestamp() + 5u * 60u);
}

} // namespace

namespace {

// Fixture with two installed languages. They are written before the Config is made, so they are
// there from its first access on. The texts differ in content, which lets a test see which one is
// loaded.
class ConfigLanguage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.write("Lang/en/lang.jsn", "[{\"id\":1,\"text\":\"English\"}]\n");
        dir.write("Lang/de/lang.jsn", "[{\"id\":1,\"text\":\"Deutsch\"},{\"id\":10,\"text\":\"Ja\"}]\n");
        settings = std::make_unique<Config>();
    }
    // The locale is global, so English is loaded again while the folder with its file still
    // exists; the folder goes with the fixture, after this call.
    void TearDown() override { locale.setLocale("en", true); }

    TempDataDir dir;
    std::unique_ptr<Config> settings;
};

TEST_F(ConfigLanguage, AFileWithoutLanguageLoadsEnglish)
{
    dir.write("Config.jsn", "{\"sound-Profile\":1}");
    ASSERT_EQ(settings->load(), 0);
    EXPECT_STREQ(settings->getLanguage(), "en");
    EXPECT_EQ(settings->getLanguageIndex(), 1) << "languages are listed by name: de, en";
    EXPECT_FALSE(settings->isModified());
}

TEST_F(ConfigLanguage, AnUninstalledLanguageFallsBackToTheFirst)
{
    dir.write("Config.jsn", "{\"language\":\"xx\"}");
    ASSERT_EQ(settings->load(), 0);
    EXPECT_STREQ(settings->getLanguage(), "de");
    EXPECT_EQ(settings->getLanguageIndex(), 0);
    // Ids in the file count from 1 and get() from 0, so index 9 is id 10. German alone has that
    // text, so the language was really loaded and not just named.
    EXPECT_STREQ(locale.get(9)->c_str(), "Ja");
}

TEST_F(ConfigLanguage, SelectingByCodeAndByIndex)
{
    String german("de");
    settings->setLanguage(german);
    EXPECT_STREQ(settings->getLanguage(), "de");
    EXPECT_TRUE(settings->isModified());
    // Cleared so that selecting the same language again can be seen to set no mark.
    settings->modified = 0;
    settings->setLanguage(german);
    EXPECT_FALSE(settings->isModified()) << "the selected language again changes nothing";
    settings->setLanguageIndex(1);
    EXPECT_STREQ(settings->getLanguage(), "en");
    EXPECT_EQ(settings->getLanguageIndex(), 1);
    settings->modified = 0;
    // Two languages are installed, so 5 is out of range and is ignored rather than clamped.
    settings->setLanguageIndex(5);
    EXPECT_EQ(settings->getLanguageIndex(), 1);
    EXPECT_FALSE(settings->isModified());
}

// Without a list of languages there is nothing to fall back to: the code stays "en", the index is
// -1, and the refused choice leaves the settings unmarked.
TEST(ConfigLanguageList, NoInstalledLanguageLeavesTheLanguage)
{
    TempDataDir dir;
    auto settings = std::make_unique<Config>();
    String german("de");
    settings->setLanguage(german);
    EXPECT_STREQ(settings->getLanguage(), "en");
    EXPECT_EQ(settings->getLanguageIndex(), -1);
    EXPECT_FALSE(settings->isModified());
}

} // namespace

namespace {

TEST(ConfigModel, SetModelTakesTheModelAndItsFileName)
{
    TempDataDir dir;
    auto settings = std::make_unique<Config>();
    auto loaded = std::make_unique<Model>(24);
    std::strcpy(loaded->fileName, "0003Ka8.jsn");
    loaded->name.assign("Ka 8");
    settings->setModel(loaded.get());
    EXPECT_STREQ(settings->getModelFile(), "0003Ka8.jsn");
    EXPECT_STREQ(settings->model.fileName, "0003Ka8.jsn");
    EXPECT_STREQ(settings->model.name.c_str(), "Ka 8");
    EXPECT_TRUE(settings->isModified());
    // Succeeds only if setModel() has let go of the editing bracket. It also takes the bracket, so
    // the next line must release it before setModel() is called again.
    EXPECT_TRUE(Model::startEditingIf()) << "the editing bracket is released";
    settings->model.finishEditing(false);

    // A name that cannot be joined to "./Model" leaves no other model's name behind.
    std::strcpy(loaded->fileName, "../evil.jsn");
    settings->setModel(loaded.get());
    EXPECT_STREQ(settings->getModelFile(), "");
}

} // namespace

TEST_F(ConfigFile, FilesThatAreNoFilesOrTooLargeFailAtOnceAndAreNotCopied)
{
    // A link to a FIFO: the load does not wait for a writer; the save replaces the link.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    ASSERT_EQ(symlink("pipe", "Config.jsn"), 0);
    EXPECT_EQ(settings->load(), 5);
    settings->modified = 1;
    ASSERT_EQ(settings->save(), 0);
    struct stat st;
    // lstat() does not follow links, so it shows what Config.jsn itself is: a regular file in
    // place of the link, while the FIFO it pointed to remains.
    ASSERT_EQ(lstat("Config.jsn", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(lstat("pipe", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(dir.exists("Config.jsn.bad"));

    // Over the size limit: refused as corrupt, neither copied nor overwritten.
    settings = std::make_unique<Config>();
    // The new Config knows nothing of the file saved above. The file is made one byte over the
    // limit by setting its length, which needs no data to be written.
    FILE* f = std::fopen("Config.jsn", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), cMAX_WHOLE_FILE_SIZE + 1), 0);
    std::fclose(f);
    EXPECT_EQ(settings->load(), 19);
    settings->modified = 1;
    // Content that cannot be read has to be kept before it is replaced. This file is too large to
    // copy, so the save fails, and the size check shows it was left as it was.
    EXPECT_EQ(settings->save(), 18);
    ASSERT_EQ(stat("Config.jsn", &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(cMAX_WHOLE_FILE_SIZE) + 1);
    EXPECT_FALSE(dir.exists("Config.jsn.bad"));
}

/*
 * Checks the timer's audio lists from the JSON text up to the files on disk. The first tests feed
 * text through the list filter in memory and compare the items in readable form, which pins
 * defaults, clamps and stop codes. The fixture tests then put files into a temporary data folder,
 * load them by names relative to the working folder, and look at three things afterwards: the list
 * in memory, the file's own bytes and the folder's entries. Loading reports 0 even when the
 * built-in list had to step in, so those three, and not the result, tell what happened.
 */
#include "settings/TimerAudio.h"

#include "base/FileWork.h"
#include "base/Json.h"
#include "ui/Form.h"
#include "tests/support/JsonMemoryIo.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QDir>

#include <csignal>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The built-in list as written: ascending time, no "Vib", compact.
const char kDefaultFile[] =
    R"([{"Time":-60,"Type":1,"Freq":4000,"Cnt":1,"Length":200},)"
    R"({"Time":-50,"Type":1,"Freq":4000,"Cnt":1,"Length":200},)"
    R"({"Time":-40,"Type":1,"Freq":4000,"Cnt":1,"Length":200},)"
    R"({"Time":-30,"Type":1,"Freq":4000,"Cnt":3,"Length":200},)"
    R"({"Time":-20,"Type":1,"Freq":4000,"Cnt":2,"Length":200},)"
    R"({"Time":-10,"Type":1,"Freq":4000,"Cnt":1,"Length":200},)"
    R"({"Time":-9,"Type":1,"Freq":4000,"Cnt":1,"Length":200},)"
    R"({"Time":-8,"Type":1,"Freq":4000,"Cnt":1,"Length":200},)"
    R"({"Time":-7,"Type":1,"Freq":4000,"Cnt":1,"Length":200},)"
    R"({"Time":-6,"Type":1,"Freq":4000,"Cnt":1,"Length":200},)"
    R"({"Time":-5,"Type":1,"Freq":5500,"Cnt":1,"Length":200},)"
    R"({"Time":-4,"Type":1,"Freq":5500,"Cnt":1,"Length":200},)"
    R"({"Time":-3,"Type":1,"Freq":5500,"Cnt":1,"Length":200},)"
    R"({"Time":-2,"Type":1,"Freq":5500,"Cnt":1,"Length":200},)"
    R"({"Time":-1,"Type":1,"Freq":5500,"Cnt":1,"Length":200},)"
    R"({"Time":0,"Type":1,"Freq":5500,"Cnt":1,"Length":1000}])";

// Same order as the storage and list arrays in the missing-files test, which index all of them
// with one counter.
const char* const kListFiles[] = {"TimerB1.jsn", "TimerB2.jsn", "TimerV.jsn", "TimerV2.jsn"};

// One item as text, fields in a fixed order so expectations read easily.
std::string describe(const AudioItem& item)
{
    // An item of type 1 shows its beep values and one of type 2 its file name; another type would
    // show just time, type and vib. The strnlen bound keeps the read inside the array even if a
    // name filled it without a terminator.
    std::string out = "t" + std::to_string(item.time) + " type" + std::to_string(item.type) + " vib"
                      + std::to_string(item.vib);
    if (item.type == 1)
        out += " " + std::to_string(item.freq) + "Hz " + std::to_string(item.length) + "ms x" + std::to_string(item.cnt);
    else if (item.type == 2)
        out += " " + std::string(item.file, strnlen(item.file, sizeof item.file));
    return out;
}

std::vector<std::string> describe(const Vector<AudioItem>& list)
{
    // Keeps the list's own order, so comparing two results checks the sorting as well as the
    // values.
    std::vector<std::string> out;
    for (const AudioItem& item : list)
        out.push_back(describe(item));
    return out;
}

std::vector<std::string> defaultItems()
{
    // Takes the expectation from the loader itself. SixteenBeepsSortedByTime spells the same items
    // out, so a change to the built-in list shows up there and in kDefaultFile.
    Vector<AudioItem> list(cTIMER_AUDIO_ITEMS);
    loadDefaultTimeAudio(list);
    return describe(list);
}

// Parses text through the list filter into a fresh full-size list.
JsonError parseItems(const std::string& text, Vector<AudioItem>& list)
{
    Json json;
    // The list travels as the callback's user pointer, so it must be the address of a
    // Vector<AudioItem>. The result is 0 or the code with which the callback stopped the read.
    return parseText(json, text, parseAudioJsonCallback, &list);
}

std::string fileText(const std::string& path)
{
    // A missing file gives the same empty string as an empty one; tests that must tell them apart
    // look at entries() too.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

QStringList entries(const std::string& folder)
{
    // Hidden names are included so that a leftover temporary file starting with a dot would be
    // noticed. Sorting by name gives the comparisons a fixed order.
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                                          QDir::Name);
}

std::string items(int from, int to)
{
    // Counts down, so the text is in the reverse of the sorted order, and holds from - to + 1
    // items: items(100, 20) has 81. The closing bracket comes with the last item, so from must not
    // be below to.
    std::string out = "[";
    for (int t = from; t >= to; --t) {
        out += "{\"Time\":" + std::to_string(t) + ",\"Type\":1}";
        out += t > to ? "," : "]";
    }
    return out;
}

} // namespace

TEST(TimerAudioFilter, ReadsItemsWithDefaultsAndClamps)
{
    struct Case
    {
        const char* object;
        const char* item;
    };
    // Key names match in any case. Missing beep keys give 3000 Hz, 100 ms, one beep and no vib.
    // Values outside the range move to the nearest limit: Freq 200 to 8000, Length 10 to 8000, Cnt
    // 1 to 10, Vib 0 to 8, and Time to what 16 signed bits hold, so 40000 becomes 32767. A type
    // above 2 that has a usable File is taken as type 2, as the row with type 7 shows.
    const Case cases[] = {
        {R"({"Time":5,"Type":1})", "t5 type1 vib0 3000Hz 100ms x1"},
        {R"({"time":5,"TYPE":1,"freq":440,"CNT":2,"Length":250,"vib":3})", "t5 type1 vib3 440Hz 250ms x2"},
        {R"({"Time":1,"Type":1,"Freq":100,"Cnt":0,"Length":5,"Vib":9})", "t1 type1 vib8 200Hz 10ms x1"},
        {R"({"Time":1,"Type":1,"Freq":9000,"Cnt":11,"Length":8001,"Vib":-1})", "t1 type1 vib0 8000Hz 8000ms x10"},
        {R"({"Time":1,"Type":1,"Freq":200,"Cnt":1,"Length":10})", "t1 type1 vib0 200Hz 10ms x1"},
        {R"({"Time":1,"Type":1,"Freq":8000,"Cnt":10,"Length":8000})", "t1 type1 vib0 8000Hz 8000ms x10"},
        {R"({"Time":40000,"Type":1})", "t32767 type1 vib0 3000Hz 100ms x1"},
        {R"({"Time":-40000,"Type":1})", "t-32768 type1 vib0 3000Hz 100ms x1"},
        // Beep keys of a wrong kind are left at their defaults.
        {R"({"Time":2,"Type":1,"Freq":"loud","Cnt":[3],"Vib":"x"})", "t2 type1 vib0 3000Hz 100ms x1"},
        {R"({"Time":-3,"Type":2,"File":"T_DING.WAV","Freq":500})", "t-3 type2 vib0 T_DING.WAV"},
        {R"({"Time":-3,"Type":7,"File":"FOURTEEN_BYTES","Vib":5})", "t-3 type2 vib5 FOURTEEN_BYTES"},
    };
    for (const Case& c : cases) {
        Vector<AudioItem> list(cTIMER_AUDIO_ITEMS);
        EXPECT_EQ(parseItems(std::string("[") + c.object + "]", list), 0) << c.object;
        EXPECT_EQ(describe(list), std::vector<std::string>{c.item}) << c.object;
    }
}

TEST(TimerAudioFilter, ItemsWithoutTheirRequiredKeysStopTheRead)
{
    // Time and Type must be there as numbers, and a type above 1 also needs a File string of at
    // most 14 bytes. The last row has Type 0, which would otherwise be skipped, so the missing
    // Time counts before the type is looked at.
    const char* const objects[] = {
        R"({"Time":5})",
        R"({"Type":1})",
        R"({"Time":5,"Type":"1"})",
        R"({"Time":"5","Type":1})",
        R"({"Time":5,"Type":2})",
        R"({"Time":5,"Type":2,"File":7})",
        R"({"Time":5,"Type":2,"File":"FIFTEEN_BYTES_X"})",
        R"({"Time":5,"Type":7})",
        R"({"Type":0})",
    };
    for (const char* object : objects) {
        Vector<AudioItem> list(cTIMER_AUDIO_ITEMS);
        // A good item stands on both sides of the bad one. A count of 1 therefore shows both that
        // the earlier item is kept and that the later one is not reached.
        const std::string text = std::string(R"([{"Time":1,"Type":1},)") + object + R"(,{"Time":2,"Type":1}])";
        EXPECT_EQ(parseItems(text, list), cAUDIO_ITEM_ERROR) << object;
        // The read stops there: the item after it is never taken.
        EXPECT_EQ(list.count(), 1u) << object;
    }
}

TEST(TimerAudioFilter, NoneItemsAndOtherValuesAreSkipped)
{
    Vector<AudioItem> list(cTIMER_AUDIO_ITEMS);
    // Items with a type of zero or below are dropped without an error, as are array elements that
    // are not objects. The leading comment line is accepted too, which hand-edited files rely on.
    const std::string text = R"(// hand-made
[{"Time":3,"Type":0,"Freq":100}, 17, "text", [], {"Time":4,"Type":-5},
 {"Time":5,"Type":1,"Cnt":2}])";
    EXPECT_EQ(parseItems(text, list), 0);
    EXPECT_EQ(describe(list), std::vector<std::string>{"t5 type1 vib0 3000Hz 100ms x2"});
}

TEST(TimerAudioFilter, AFullListStopsTheReadWithSix)
{
    Vector<AudioItem> fixed(cTIMER_AUDIO_ITEMS);
    EXPECT_EQ(parseItems(items(100, 20), fixed), cAUDIO_LIST_FULL);
    EXPECT_EQ(fixed.count(), 80u);
    // The items run down from 100, so index 79 holds 100 - 79 = 21, and the 81st item, with time
    // 20, is the one that found no room.
    EXPECT_EQ(fixed[79].time, 21);

    // A smaller table is full sooner; a growable one still stops at 80.
    Vector<AudioItem> small(3);
    EXPECT_EQ(parseItems(items(10, 0), small), cAUDIO_LIST_FULL);
    EXPECT_EQ(small.count(), 3u);
    Vector<AudioItem> growable;
    EXPECT_EQ(parseItems(items(100, 20), growable), cAUDIO_LIST_FULL);
    EXPECT_EQ(growable.count(), 80u);

    // Exactly 80 items end with 0. The full code comes when a further item arrives, not when the
    // last place is taken.
    Vector<AudioItem> exact(cTIMER_AUDIO_ITEMS);
    EXPECT_EQ(parseItems(items(100, 21), exact), 0);
    EXPECT_EQ(exact.count(), 80u);
}

TEST(TimerAudioDefaults, SixteenBeepsSortedByTime)
{
    Vector<AudioItem> list(cTIMER_AUDIO_ITEMS);
    // An item left in the list must be gone afterwards, which shows that the loader empties the
    // list before it appends.
    AudioItem stale;
    stale.time = 99;
    list.append(stale);
    loadDefaultTimeAudio(list);
    EXPECT_TRUE(list.isSorted());
    EXPECT_EQ(describe(list), (std::vector<std::string>{
                                  "t-60 type1 vib0 4000Hz 200ms x1", "t-50 type1 vib0 4000Hz 200ms x1",
                                  "t-40 type1 vib0 4000Hz 200ms x1", "t-30 type1 vib0 4000Hz 200ms x3",
                                  "t-20 type1 vib0 4000Hz 200ms x2", "t-10 type1 vib0 4000Hz 200ms x1",
                                  "t-9 type1 vib0 4000Hz 200ms x1",  "t-8 type1 vib0 4000Hz 200ms x1",
                                  "t-7 type1 vib0 4000Hz 200ms x1",  "t-6 type1 vib0 4000Hz 200ms x1",
                                  "t-5 type1 vib0 5500Hz 200ms x1",  "t-4 type1 vib0 5500Hz 200ms x1",
                                  "t-3 type1 vib0 5500Hz 200ms x1",  "t-2 type1 vib0 5500Hz 200ms x1",
                                  "t-1 type1 vib0 5500Hz 200ms x1",  "t0 type1 vib0 5500Hz 1000ms x1",
                              }));
    // A time that is not in the list would give a negative index, so this has to stop the test
    // before the next line uses it.
    ASSERT_GE(list.find(-30), 0);
    EXPECT_EQ(list[list.find(-30)].cnt, 3);

    // A table too small for all of them takes the first ones it can, in the order appended.
    Vector<AudioItem> small(4);
    // The items at 0, -1, -2 and -3 survive, so they are appended before the earlier times and a
    // short table keeps the final seconds. The result is still sorted ascending.
    loadDefaultTimeAudio(small);
    EXPECT_EQ(describe(small), (std::vector<std::string>{"t-3 type1 vib0 5500Hz 200ms x1", "t-2 type1 vib0 5500Hz 200ms x1",
                                                         "t-1 type1 vib0 5500Hz 200ms x1", "t0 type1 vib0 5500Hz 1000ms x1"}));
}

// Each test gets a new fixture object, and with it its own data folder and an empty list of full
// size. Several tests reuse that list for more than one load, which depends on loading to replace
// the old contents.
class TimerAudioFiles : public ::testing::Test
{
protected:
    // The rewrite of a damaged or missing list runs on the file worker; here at once.
    void SetUp() override { FileWork::setInline(true); }
    // The switch is static and outlives the fixture, so it has to be turned back or later tests in
    // the same process would run with it.
    void TearDown() override { FileWork::setInline(false); }

    TempDataDir data;
    Vector<AudioItem> list{static_cast<unsigned>(cTIMER_AUDIO_ITEMS)};
};

TEST_F(TimerAudioFiles, MissingFilesGetTheDefaultWrittenAndNoCopy)
{
    TimerAudio lists;
    // Addresses are taken before the load, so that the comparison at the end would reveal a list
    // that was reallocated or swapped for another.
    AudioItem* storage[] = {lists.timerBeep1.begin(), lists.timerBeep2.begin(), lists.timerVoice.begin(),
                            lists.timerVoice2.begin()};
    lists.load();
    for (const char* name : kListFiles)
        EXPECT_EQ(data.read(name), kDefaultFile) << name;
    // With nothing to keep, there must be no .bad file beside the four lists, and no temporary
    // file either.
    EXPECT_EQ(entries(data.path()), (QStringList{"TimerB1.jsn", "TimerB2.jsn", "TimerV.jsn", "TimerV2.jsn"}));
    Vector<AudioItem>* all[] = {&lists.timerBeep1, &lists.timerBeep2, &lists.timerVoice, &lists.timerVoice2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(describe(*all[i]), defaultItems()) << kListFiles[i];
        EXPECT_TRUE(all[i]->isSorted());
        EXPECT_EQ(all[i]->capacity(), 80u);
        EXPECT_EQ(all[i]->begin(), storage[i]) << "the storage never moves";
    }
}

TEST_F(TimerAudioFiles, EachFileGoesToItsOwnList)
{
    // The four times differ, so a file that landed in the wrong list would show at once.
    data.write("TimerB1.jsn", R"([{"Time":1,"Type":1}])");
    data.write("TimerB2.jsn", R"([{"Time":2,"Type":1}])");
    data.write("TimerV.jsn", R"([{"Time":3,"Type":2,"File":"three.wav"}])");
    data.write("TimerV2.jsn", R"([{"Time":4,"Type":2,"File":"four.wav"}])");
    TimerAudio lists;
    lists.load();
    EXPECT_EQ(describe(lists.timerBeep1), std::vector<std::string>{"t1 type1 vib0 3000Hz 100ms x1"});
    EXPECT_EQ(describe(lists.timerBeep2), std::vector<std::string>{"t2 type1 vib0 3000Hz 100ms x1"});
    EXPECT_EQ(describe(lists.timerVoice), std::vector<std::string>{"t3 type2 vib0 three.wav"});
    EXPECT_EQ(describe(lists.timerVoice2), std::vector<std::string>{"t4 type2 vib0 four.wav"});
    // A file that reads well is not written again, so its bytes stay the same.
    EXPECT_EQ(data.read("TimerV.jsn"), R"([{"Time":3,"Type":2,"File":"three.wav"}])");
}

TEST_F(TimerAudioFiles, ListsFollowTheReportTypeAndSoundProfile)
{
    // The lists are not loaded here, since getList is compared by address alone. Profiles 1 and 2
    // give the beep lists and 2 and 3 the voice lists, so profile 2 gives both kinds. Null means
    // that nothing is to be played.
    TimerAudio lists;
    Vector<AudioItem>* none = nullptr;
    // Rows: report types 0 ... 5; columns: sound profiles 0 ... 4.
    Vector<AudioItem>* expected[6][5] = {
        {none, none, none, none, none},
        {none, &lists.timerBeep1, &lists.timerBeep1, none, none},
        {none, &lists.timerBeep2, &lists.timerBeep2, none, none},
        {none, none, &lists.timerVoice, &lists.timerVoice, none},
        {none, none, &lists.timerVoice2, &lists.timerVoice2, none},
        {none, none, none, none, none},
    };
    for (int report = 0; report < 6; ++report) {
        for (int profile = 0; profile < 5; ++profile)
            EXPECT_EQ(lists.getList(report, profile), expected[report][profile]) << report << "/" << profile;
    }
    EXPECT_EQ(lists.getList(-1, 2), none);
}

TEST_F(TimerAudioFiles, DamagedFilesAreKeptBesideBeforeTheDefaultIsWritten)
{
    std::string nested;
    for (int i = 0; i < 100; ++i)
        nested += "[";
    // The length is given because the text holds zero bytes; without it the string would end at
    // its very first byte and repeat the empty case.
    const std::string binary("\x00\xff\x7f[{\x01\"Time\"\x00:3", 13);
    const std::string cases[] = {
        "",                                                            // empty
        R"([{"Time":1,"Type":1},{"Time":2,"Ty)",                      // truncated in a key
        R"([{"Time":1,"Type":1},{"Time":2,"Type":1})",                // array never closed
        binary,                                                        // binary
        "[{\"Time\":1,\"Type\":2,\"File\":\"" + std::string(70, 'a') + "\"}]", // string over 63 bytes
        nested,                                                        // nested too deep
        R"([{"Time":1,"Type":1},{"Time":2,"Type":2,"File":"FIFTEEN_BYTES_X"}])", // bad item
        R"([{"Time":1,"Type":1} {"Time":2,"Type":1}])",               // missing comma
    };
    for (const std::string& text : cases) {
        data.write("TimerB2.jsn", text);
        data.write("TimerB2.jsn.bad", "an older copy");
        ::unlink((data.path() + "/TimerB2.jsn.bad-2").c_str());
        AudioItem leftover;
        // Something is in the list before each load; the defaults alone must remain.
        list.append(leftover);
        EXPECT_EQ(loadTimeAudio("./TimerB2.jsn", list), 0);
        EXPECT_EQ(describe(list), defaultItems()) << text;
        EXPECT_TRUE(list.isSorted());
        // The older copy stays; the damaged file goes beside it.
        EXPECT_EQ(data.read("TimerB2.jsn.bad"), "an older copy");
        EXPECT_EQ(data.read("TimerB2.jsn.bad-2"), text);
        EXPECT_EQ(data.read("TimerB2.jsn"), kDefaultFile) << text;
        EXPECT_EQ(entries(data.path()), (QStringList{"TimerB2.jsn", "TimerB2.jsn.bad", "TimerB2.jsn.bad-2"})) << text;
    }
}

TEST_F(TimerAudioFiles, MoreThanEightyItemsKeepTheFirstEightyAndTheFile)
{
    // 81 items from 100 s down to 20 s: the first 80 are 100 ... 21.
    const std::string text = items(100, 20);
    data.write("TimerV.jsn", text);
    EXPECT_EQ(loadTimeAudio("./TimerV.jsn", list), 0);
    ASSERT_EQ(list.count(), 80u);
    EXPECT_TRUE(list.isSorted());
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(list[i].time, 21 + i);
    EXPECT_EQ(data.read("TimerV.jsn"), text);
    EXPECT_EQ(entries(data.path()), QStringList{"TimerV.jsn"});

    // A huge list reads no further than the first 80 items.
    std::string huge = items(30000, 1);
    data.write("TimerV.jsn", huge);
    EXPECT_EQ(loadTimeAudio("./TimerV.jsn", list), 0);
    EXPECT_EQ(list.count(), 80u);
    // The first 80 items run from 30000 down to 30000 - 79 = 29921, and sorting puts the smallest
    // in front.
    EXPECT_EQ(list[0].time, 29921);
    EXPECT_EQ(data.read("TimerV.jsn").size(), huge.size());
}

TEST_F(TimerAudioFiles, HandWrittenFileIsReadSortedAndLeftAlone)
{
    // One file brings together a comment, spaces, an item of type 0, values out of range and times
    // out of order. Cleaning up happens in memory alone: Freq 100 is played as 200 and Cnt 20 as
    // 10, while the file keeps what was typed.
    const std::string text = R"([
  // the last seconds
  {"Time": 0, "Type": 2, "File": "T_END.WAV", "Vib": 1},
  {"Time": -5, "Type": 1, "Freq": 100, "Cnt": 20, "Length": 300, "Vib": 9},
  {"Time": 60, "Type": 0},
  {"Time": 30, "Type": 1}
])";
    data.write("TimerB1.jsn", text);
    EXPECT_EQ(loadTimeAudio("./TimerB1.jsn", list), 0);
    EXPECT_EQ(describe(list), (std::vector<std::string>{"t-5 type1 vib8 200Hz 300ms x10", "t0 type2 vib1 T_END.WAV",
                                                        "t30 type1 vib0 3000Hz 100ms x1"}));
    EXPECT_EQ(data.read("TimerB1.jsn"), text);
    EXPECT_EQ(entries(data.path()), QStringList{"TimerB1.jsn"});
}

TEST_F(TimerAudioFiles, SavedListReadsBackWithoutVibration)
{
    // The beep's values sit on the limits of their ranges, so reading back must not clamp them.
    // The vib values are not zero, so that their loss in the file can be seen: the text has no Vib
    // key and they return as 0.
    AudioItem beep;
    beep.type = 1;
    beep.time = -32768;
    beep.freq = 8000;
    beep.length = 10;
    beep.cnt = 10;
    beep.vib = 7;
    AudioItem file;
    file.type = 2;
    file.time = 32767;
    file.vib = 2;
    std::memset(file.file, 0, sizeof file.file);
    std::strcpy(file.file, "FOURTEEN_BYTES");
    AudioItem quote;
    quote.type = 2;
    quote.time = 1;
    std::memset(quote.file, 0, sizeof quote.file);
    // Quote and backslash must be escaped when written and restored when read, or the file would
    // no longer parse.
    std::strcpy(quote.file, "a\"b\\c.wav");
    list.append(beep);
    list.append(quote);
    list.append(file);

    EXPECT_EQ(saveTimeAudio("./TimerV2.jsn", list), 0);
    EXPECT_EQ(data.read("TimerV2.jsn"), R"([{"Time":-32768,"Type":1,"Freq":8000,"Cnt":10,"Length":10},)"
                                        R"({"Time":1,"Type":2,"File":"a\"b\\c.wav"},)"
                                        R"({"Time":32767,"Type":2,"File":"FOURTEEN_BYTES"}])");
    Vector<AudioItem> read(cTIMER_AUDIO_ITEMS);
    EXPECT_EQ(loadTimeAudio("./TimerV2.jsn", read), 0);
    EXPECT_EQ(describe(read), (std::vector<std::string>{"t-32768 type1 vib0 8000Hz 10ms x10", "t1 type2 vib0 a\"b\\c.wav",
                                                        "t32767 type2 vib0 FOURTEEN_BYTES"}));

    // An empty list is a valid choice and not damage: it is saved as [] and loads as no items,
    // whereas a file of zero bytes brings back the defaults. The three items still in read also
    // have to go.
    Vector<AudioItem> empty(cTIMER_AUDIO_ITEMS);
    EXPECT_EQ(saveTimeAudio("./TimerV2.jsn", empty), 0);
    EXPECT_EQ(data.read("TimerV2.jsn"), "[]");
    EXPECT_EQ(loadTimeAudio("./TimerV2.jsn", read), 0);
    EXPECT_EQ(read.count(), 0u);
    EXPECT_EQ(data.read("TimerV2.jsn"), "[]");
}

TEST_F(TimerAudioFiles, FailedWriteOfTheDefaultKeepsTheOldFile)
{
    const std::string text = R"([{"Time":1,)";
    data.write("TimerB1.jsn", text);
    // A file size limit makes the default's writes fail part-way, as a full disk does; the
    // short copy still fits.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered, so the process may raise it again afterwards. The 11 bytes
    // of damaged text fit under 300, the default list does not.
    struct rlimit limited = saved;
    limited.rlim_cur = 300;
    // SIGXFSZ would end the process by default. When it is ignored, the write fails with an error
    // that the code can handle.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int loaded = loadTimeAudio("./TimerB1.jsn", list);
    const int saved18 = saveTimeAudio("./TimerB1.jsn", list);
    // The limit holds for the whole process, test output included, so it is lifted before the
    // results are checked.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(loaded, 0);
    // Saving reports a failed write as 18, while loading still returns 0, because the built-in
    // list is usable without the file.
    EXPECT_EQ(saved18, 18);
    EXPECT_EQ(describe(list), defaultItems());
    EXPECT_EQ(data.read("TimerB1.jsn"), text);
    EXPECT_EQ(data.read("TimerB1.jsn.bad"), text);
    EXPECT_EQ(entries(data.path()), (QStringList{"TimerB1.jsn", "TimerB1.jsn.bad"}));
}

// A full card when a list is written anew at load: the built-in list applies, the file stays as
// it was (no copy, no temporary, no empty file), and the pilot is told which list was not written
// and why; once the card has room the next load writes it, the damaged one kept aside.
TEST_F(TimerAudioFiles, AFullCardKeepsTheListFileAndSaysSo)
{
    ScratchMount card{256};
    SKIP_WITHOUT_MOUNT(card);
    // The list is loaded by a relative name, so the card has to be the working folder; the test
    // goes back to the data folder at its end.
    ASSERT_EQ(chdir(card.path().c_str()), 0);
    const std::string damaged = R"([{"Time":1,)";
    const struct
    {
        const char* name;
        const char* before; // the file before the load (null: none)
    } cases[] = {
        {"a damaged list", damaged.c_str()},
        {"a missing list", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the round before left, above all the .bad copy, so that the second case
        // really starts without a file.
        for (const char* name : {"TimerB1.jsn", "TimerB1.jsn.bad"})
            ::unlink(name);
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the card is filled.
        if (c.before)
            std::ofstream(card.path() + "/TimerB1.jsn", std::ios::binary) << c.before;
        ASSERT_TRUE(card.fill());
        // Taken after filling, so whatever fill() puts on the card appears in both listings and
        // does not disturb the comparison.
        const QStringList before = entries(card.path());
        // An empty message to begin with proves that the text found later comes from this load.
        Form::setStatusMessage("", 0);
        testing::internal::CaptureStderr();
        list.clear();
        EXPECT_EQ(loadTimeAudio("./TimerB1.jsn", list), 0);
        const std::string said = testing::internal::GetCapturedStderr();

        EXPECT_EQ(describe(list), defaultItems()) << "the built-in list is in force";
        EXPECT_EQ(entries(card.path()), before) << "no copy, no temporary, no empty file";
        if (c.before) {
            EXPECT_EQ(fileText(card.path() + "/TimerB1.jsn"), c.before);
        }
        EXPECT_STREQ(Form::getStatusMessage(), "TimerB1.jsn\nNot written: No space left on device");
        EXPECT_NE(said.find("TimerB1.jsn could not be written anew: No space left on device"), std::string::npos)
            << said;

        // The same load is repeated with room to spare. The damaged text must now be in .bad,
        // which also shows that the failed attempt did not lose it.
        card.unfill();
        list.clear();
        EXPECT_EQ(loadTimeAudio("./TimerB1.jsn", list), 0);
        EXPECT_EQ(fileText(card.path() + "/TimerB1.jsn"), kDefaultFile) << "written once there is room";
        if (c.before) {
            EXPECT_EQ(fileText(card.path() + "/TimerB1.jsn.bad"), c.before);
        }
    }
    ASSERT_EQ(chdir(data.path().c_str()), 0);
}

TEST_F(TimerAudioFiles, AFileThatCannotBeKeptIsNotOverwritten)
{
    // A folder in the file's place cannot be read, copied or replaced.
    ASSERT_EQ(mkdir((data.path() + "/TimerV.jsn").c_str(), 0755), 0);
    data.write("TimerV.jsn/inside", "x");
    EXPECT_EQ(loadTimeAudio("./TimerV.jsn", list), 0);
    EXPECT_EQ(describe(list), defaultItems());
    EXPECT_EQ(data.read("TimerV.jsn/inside"), "x");
    EXPECT_EQ(entries(data.path()), QStringList{"TimerV.jsn"});

    // A file this user may not read stays as it is too, though the folder would let it be replaced.
    ASSERT_EQ(chmod(data.path().c_str(), 0777), 0);
    data.write("TimerB1.jsn", R"([{"Time":1,"Type":1}])");
    ASSERT_EQ(chmod((data.path() + "/TimerB1.jsn").c_str(), 0), 0);
    // As root the permission bits are not enforced, so read as somebody else.
    const bool root = geteuid() == 0;
    if (root)
        setfsuid(65534);
    list.clear();
    const int result = loadTimeAudio("./TimerB1.jsn", list);
    if (root)
        setfsuid(0);
    // Access is given back before the checks, since data.read could not open the file otherwise.
    chmod((data.path() + "/TimerB1.jsn").c_str(), 0644);
    chmod(data.path().c_str(), 0755);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(describe(list), defaultItems());
    EXPECT_EQ(data.read("TimerB1.jsn"), R"([{"Time":1,"Type":1}])");
    // Content that cannot be read cannot be copied aside, and without a copy the original is not
    // replaced.
    EXPECT_FALSE(data.exists("TimerB1.jsn.bad"));
}

TEST_F(TimerAudioFiles, ReadOnlyFolderKeepsTheOldFile)
{
    // The other user needs to pass through the data folder to reach ro, so that the refusal comes
    // from ro itself.
    ASSERT_EQ(chmod(data.path().c_str(), 0755), 0);
    data.write("ro/TimerB2.jsn", "[{]");
    data.write("ro/good.jsn", R"([{"Time":4,"Type":1}])");
    // Without write permission on the folder no file can be created or renamed in it, so neither a
    // copy nor a new list is possible, whatever the files' own bits allow.
    ASSERT_EQ(chmod((data.path() + "/ro").c_str(), 0555), 0);
    const bool root = geteuid() == 0;
    if (root)
        setfsuid(65534);
    const int loaded = loadTimeAudio("./ro/TimerB2.jsn", list);
    const int saved = saveTimeAudio("./ro/good.jsn", list);
    if (root)
        setfsuid(0);
    chmod((data.path() + "/ro").c_str(), 0755);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(saved, 18);
    EXPECT_EQ(describe(list), defaultItems());
    EXPECT_EQ(data.read("ro/TimerB2.jsn"), "[{]");
    EXPECT_EQ(data.read("ro/good.jsn"), R"([{"Time":4,"Type":1}])");
    // Neither the failed load nor the failed save may leave a copy or a temporary file behind.
    EXPECT_EQ(entries(data.path() + "/ro"), (QStringList{"TimerB2.jsn", "good.jsn"}));
}

TEST_F(TimerAudioFiles, ALinkToADeviceIsNotCopiedButReplacedByTheDefaults)
{
    // Reading /dev/zero never reaches an end, so an attempt to copy it whole would not finish. The
    // link itself holds no content worth keeping, so the defaults may take its place.
    ASSERT_EQ(symlink("/dev/zero", (data.path() + "/TimerB1.jsn").c_str()), 0);
    EXPECT_EQ(loadTimeAudio("./TimerB1.jsn", list), 0);
    EXPECT_EQ(describe(list), defaultItems());
    struct stat st;
    // lstat looks at the name itself, where stat would follow a link. A regular file here proves
    // that the link was replaced and not written through to the device.
    ASSERT_EQ(lstat((data.path() + "/TimerB1.jsn").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(data.read("TimerB1.jsn"), kDefaultFile);
    EXPECT_EQ(entries(data.path()), QStringList{"TimerB1.jsn"});
}

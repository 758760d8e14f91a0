/*
 * Checks the AudioItem record, its playback hooks, the sound file list and the sorting of file
 * names. The playback tests replace two function pointers in the global audioOutput with recorders
 * that write into the fixture, then compare what arrived. The hooks are restored after each test,
 * so the order of the tests does not matter. The remaining tests work on local lists, one of them
 * with a temporary data folder.
 */
#include "settings/AudioItem.h"

#include "base/String.h"
#include "base/Vector.h"
#include "settings/AudioOutput.h"
#include "settings/Filestr.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What playAudioItem handed to the vibration and the status line.
struct Played
{
    std::vector<int> vibrations;
    std::vector<std::string> statuses;
    std::vector<int> seconds;
};

// The hooks take no context argument, so they reach the fixture's record through this pointer. It
// is valid only between SetUp and TearDown.
Played* played = nullptr;

void recordVibration(uint8_t pattern)
{
    played->vibrations.push_back(pattern);
}

void recordStatus(String* text, int seconds)
{
    // A null text is recorded as a marker, because building a std::string from a null pointer is
    // undefined.
    played->statuses.push_back(text ? text->c_str() : "<null>");
    played->seconds.push_back(seconds);
}

class PlayAudioItem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The whole structure is saved, so TearDown restores every hook in one assignment.
        saved = audioOutput;
        played = &record;
        audioOutput.startVibration = recordVibration;
        audioOutput.showStatus = recordStatus;
    }
    void TearDown() override
    {
        audioOutput = saved;
        played = nullptr;
    }

    AudioOutput saved;
    Played record;
};

} // namespace

TEST(AudioItem, PackedLayoutAndDefaults)
{
    EXPECT_EQ(offsetof(AudioItem, type), 0u);
    EXPECT_EQ(offsetof(AudioItem, time), 4u);
    EXPECT_EQ(offsetof(AudioItem, vib), 6u);
    // freq directly follows the one-byte vib at an odd offset, which only works without padding.
    // file starts at the same byte, so the name and the beep parameters share storage.
    EXPECT_EQ(offsetof(AudioItem, freq), 7u);
    EXPECT_EQ(offsetof(AudioItem, length), 9u);
    EXPECT_EQ(offsetof(AudioItem, cnt), 11u);
    EXPECT_EQ(offsetof(AudioItem, file), 7u);

    const AudioItem item;
    EXPECT_EQ(item.type, 0);
    EXPECT_EQ(item.time, -1);
    EXPECT_EQ(item.vib, 0);
    EXPECT_EQ(item.freq, 3000);
    EXPECT_EQ(item.length, 100);
    EXPECT_EQ(item.cnt, 1);
    // The name bytes past the beep parameters start out zero.
    for (size_t i = 6; i < sizeof item.file; ++i)
        EXPECT_EQ(item.file[i], 0) << "byte " << i;
}

TEST(AudioItem, ListsSortAndSearchByTime)
{
    Vector<AudioItem> list(8);
    for (int time : {5, -10, 0, -1, 30}) {
        AudioItem item;
        item.time = static_cast<int16_t>(time);
        // cnt tags each item with its time plus 100. Finding time -1 must therefore return the
        // item with 99, which proves that sorting moved whole records.
        item.cnt = static_cast<int16_t>(time + 100);
        list.append(item);
    }
    list.sort();
    std::vector<int> times;
    for (const AudioItem& item : list)
        times.push_back(item.time);
    EXPECT_EQ(times, (std::vector<int>{-10, -1, 0, 5, 30}));
    const int found = list.find(-1);
    ASSERT_GE(found, 0);
    EXPECT_EQ(list[found].cnt, 99);
    // Here -1 is the result for a missing time, not the item whose time is -1.
    EXPECT_EQ(list.find(7), -1);
}

TEST_F(PlayAudioItem, VibratesOnlyWhenTheModeAllowsIt)
{
    struct Case
    {
        int vib;
        int mode;
        bool vibrates;
    };
    // Modes 0 and 2 let the vibration through, the other modes listed block it, and a vib of 0
    // stays silent even in an allowed mode.
    const Case cases[] = {
        {3, 0, true},  {3, 2, true},  {3, 1, false}, {3, 3, false}, {3, 4, false},
        {3, 6, false}, {8, 2, true},  {1, 0, true},  {0, 0, false}, {0, 2, false},
    };
    for (const Case& c : cases) {
        // The record is emptied in place, so the pointer used by the hooks stays valid.
        record = Played();
        AudioItem item;
        item.vib = static_cast<uint8_t>(c.vib);
        playAudioItem(&item, static_cast<uint8_t>(c.mode), c.mode == 0);
        const std::vector<int> expected = c.vibrates ? std::vector<int>{c.vib} : std::vector<int>{};
        EXPECT_EQ(record.vibrations, expected) << "vib " << c.vib << " mode " << c.mode;
        // "On" shows for a second whatever the vibration did.
        EXPECT_EQ(record.statuses, std::vector<std::string>{"On"}) << "vib " << c.vib << " mode " << c.mode;
        EXPECT_EQ(record.seconds, std::vector<int>{1});
    }
}

TEST_F(PlayAudioItem, BeepAndFileParametersHaveNoEffect)
{
    AudioItem beep;
    beep.type = 1;
    beep.freq = 8000;
    beep.cnt = 10;
    AudioItem file;
    file.type = 2;
    // Writing the name overwrites the beep parameters, since they share bytes.
    std::strcpy(file.file, "T_DING.WAV");
    playAudioItem(&beep, 0, false);
    playAudioItem(&file, 0, true);
    EXPECT_TRUE(record.vibrations.empty());
    EXPECT_EQ(record.statuses, (std::vector<std::string>{"On", "On"}));
}

TEST(PrepareAudioFiles, OffersOnlyNoFileWhateverTheFolderHolds)
{
    TempDataDir data;
    data.write("Audio/Alpha.wav", "RIFF");
    data.write("beep.WAV", "RIFF");
    data.write("Voice/en/one.wav", "RIFF");

    Vector<Filestr> names;
    Vector<char const*> texts;
    Filestr old;
    // The old entry is filled with x up to its end, so any byte left over would show in the memcmp
    // over the full name below.
    std::memset(old.name, 'x', sizeof old.name);
    old.name[14] = '\0';
    names.append(old);
    names.append(old);
    // The two lists start with different lengths, 2 and 3, and both must still end up with one
    // entry.
    texts.append("stale");
    texts.append("stale");
    texts.append("stale");

    prepareAudioFiles(names, texts);
    ASSERT_EQ(names.count(), 1u);
    EXPECT_TRUE(names.isSorted());
    const char expected[15] = {'.', '.', '.'};
    EXPECT_EQ(std::memcmp(names[0].name, expected, sizeof expected), 0);
    ASSERT_EQ(texts.count(), 1u);
    // Compares addresses, not text: the text list points into the name list, so the names have to
    // outlive the texts.
    EXPECT_EQ(texts[0], names[0].name);

    // Called again it rebuilds the same one-entry choice.
    prepareAudioFiles(names, texts);
    EXPECT_EQ(names.count(), 1u);
    ASSERT_EQ(texts.count(), 1u);
    EXPECT_STREQ(texts[0], "...");
}

TEST(Filestr, SortsWithoutRegardToCase)
{
    Vector<Filestr> names;
    // Plain byte order would put Gamma before alpha2 and beta. Ignoring case, ALPHA.wav still
    // comes before alpha2.wav because the dot sorts before the digit.
    for (const char* text : {"beta.wav", "ALPHA.wav", "...", "Gamma.wav", "alpha2.wav"}) {
        Filestr name = {};
        std::strcpy(name.name, text);
        names.append(name);
    }
    names.sort();
    std::vector<std::string> order;
    for (const Filestr& name : names)
        order.push_back(name.name);
    EXPECT_EQ(order, (std::vector<std::string>{"...", "ALPHA.wav", "alpha2.wav", "beta.wav", "Gamma.wav"}));
}

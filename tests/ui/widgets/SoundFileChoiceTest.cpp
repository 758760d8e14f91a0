/*
 * Checks a case-insensitive, sorted list of sound file names and the select box built over it.
 * Names go into one vector while a parallel vector of pointers feeds the box, and entry 0 is the
 * dots that stand for no file. The tests add names first, then build a box, and finally turn its
 * chosen index back into a file name.
 */
#include "settings/AudioItem.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/SoundFileChoice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> namesOf(SoundFileChoice& choice)
{
    std::vector<std::string> out;
    for (const Filestr& name : choice.names)
        out.emplace_back(name.name);
    return out;
}

// Compares addresses, not characters: each text must point into the name stored at the same index.
// An insertion that moved the names but left the pointers behind would fail here.
void expectPointersMatch(SoundFileChoice& choice)
{
    ASSERT_EQ(choice.texts.count(), choice.names.count());
    for (unsigned i = 0; i < choice.names.count(); ++i)
        EXPECT_EQ(choice.texts[i], choice.names[i].name) << "entry " << i;
}

TEST(SoundFileChoice, KeepsNamesSortedWithoutCaseAfterTheNoneEntry)
{
    SoundFileChoice choice;
    for (const char* name : {"boom.wav", "Alarm.wav", "-first.wav", "", "BOOM.WAV", "zap.wav", "alarm.WAV", "..."})
        choice.keep(name);
    EXPECT_EQ(namesOf(choice), (std::vector<std::string>{"...", "-first.wav", "Alarm.wav", "boom.wav", "zap.wav"}))
        << "a name sorting before the dots still follows entry 0; duplicates in any case are not added";
    expectPointersMatch(choice);

    const struct
    {
        // Entry 0 is also the answer for a name that is not in the list; "a" would sort into the
        // middle and "zzz" after the last entry.
        const char* name;
        int entry;
    } finds[] = {{"ALARM.wav", 2}, {"boom.WAV", 3}, {"zap.wav", 4}, {"-FIRST.WAV", 1}, {"", 0},
                 {"missing.wav", 0}, {"...", 0}, {"a", 0}, {"zzz", 0}};
    for (const auto& f : finds)
        EXPECT_EQ(choice.find(f.name), f.entry) << f.name;

    choice.prepare();
    EXPECT_EQ(namesOf(choice), std::vector<std::string>{"..."}) << "prepare forgets the kept names";
    expectPointersMatch(choice);
}

TEST(SoundFileChoice, RefusesOverlongNamesAndStopsAtItsCapacity)
{
    Vector<Filestr> names(3);
    Vector<char const*> texts(3);
    prepareAudioFiles(names, texts);
    // Fifteen characters are refused with 1, fourteen are taken with 0. Entry 0 uses one of the
    // three slots, so two names fill the vector.
    EXPECT_EQ(addAudioFile(names, texts, "fifteen-bytes.x"), 1);
    EXPECT_EQ(addAudioFile(names, texts, "fourteen-bytes"), 0);
    EXPECT_EQ(addAudioFile(names, texts, "b"), 0);
    EXPECT_EQ(addAudioFile(names, texts, "a"), 1) << "full";
    // A name already listed gives 0 even when the list is full.
    EXPECT_EQ(addAudioFile(names, texts, "B"), 0) << "already there";
    ASSERT_EQ(names.count(), 3u);
    EXPECT_STREQ(names[1].name, "b");
    EXPECT_STREQ(names[2].name, "fourteen-bytes");
    EXPECT_EQ(findAudioFile(names, "FOURTEEN-BYTES"), 2);

    SoundFileChoice big;
    char name[16];
    // The zero-padded numbers sort in counting order, so number i lands at entry i + 1 until the
    // slots run out.
    for (int i = 0; i < SoundFileChoice::cCAPACITY + 5; ++i) {
        std::snprintf(name, sizeof name, "f%04d.wav", i);
        big.keep(name);
    }
    EXPECT_EQ(big.count(), SoundFileChoice::cCAPACITY);
    EXPECT_EQ(big.find("F0000.WAV"), 1);
    EXPECT_EQ(big.find("f0498.wav"), SoundFileChoice::cCAPACITY - 1);
    EXPECT_EQ(big.find("f0499.wav"), 0) << "past the capacity";
    expectPointersMatch(big);
}

TEST(SoundFileChoice, BoxShowsTheStoredNameAndGivesItBack)
{
    SoundFileChoice choice;
    choice.keep("boom.wav");
    choice.keep("alarm.wav");
    FileSelectbox* box = choice.newBox("BOOM.wav", FONT_NORMAL);
    EXPECT_EQ(box->index, 2);
    EXPECT_STREQ(box->shownText(), "boom.wav");
    char file[cAUDIO_FILE_MAX + 1] = "old";
    EXPECT_TRUE(SoundFileChoice::storeChosen(box, file));
    EXPECT_STREQ(file, "boom.wav") << "the listed spelling";

    choice.select(box, "");
    EXPECT_EQ(box->index, 0);
    EXPECT_STREQ(SoundFileChoice::chosenName(box), "");
    EXPECT_TRUE(SoundFileChoice::storeChosen(box, file));
    EXPECT_STREQ(file, "") << "entry 0 is no file";
    delete box;

    // With no entries the chosen name is null, unlike the empty name of entry 0, and the caller's
    // buffer keeps its text.
    FileSelectbox empty(nullptr, 0, FONT_NORMAL);
    std::strcpy(file, "kept.wav");
    EXPECT_EQ(SoundFileChoice::chosenName(&empty), nullptr);
    EXPECT_FALSE(SoundFileChoice::storeChosen(&empty, file));
    EXPECT_STREQ(file, "kept.wav");
}

} // namespace

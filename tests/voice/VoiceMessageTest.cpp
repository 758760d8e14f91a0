/*
 * Checks the lookup that turns a message class and ID into an AudioItem by reading msg.jsn. The
 * fixture loads a small vocabulary for the configured language, since the lookup is refused
 * without one, and writes the message file into the same folder. A lookup starts from an item
 * prefilled with unusual values and ends as one string of result code and item, so a row compares
 * both at once and shows whether the caller's item was touched. The last test feeds the search
 * from memory to see how far it reads.
 */
#include "voice/Voice.h"

#include "settings/AudioItem.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/support/JsonMemoryIo.h"
#include "tests/support/TempDataDir.h"
#include "tests/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace voicetest;

namespace {

// What is printed depends on the type: a file shows its name but no tone fields, anything else
// shows the tone fields but no name.
std::string describe(const AudioItem& item)
{
    std::string out = "type" + std::to_string(item.type) + " vib" + std::to_string(item.vib);
    if (item.type == cAUDIO_TYPE_FILE)
        return out + " " + item.file;
    return out + " f" + std::to_string(item.freq) + " n" + std::to_string(item.cnt) + " l" + std::to_string(item.length);
}

// An item that no lookup result looks like, to show it is left alone.
AudioItem untouched()
{
    AudioItem item;
    item.type = cAUDIO_TYPE_BEEP;
    item.vib = 7;
    item.freq = 1234;
    item.cnt = 9;
    item.length = 99;
    return item;
}

class VoiceMessage : public ::testing::Test
{
protected:
    TempDataDir data;
    Voice voice;
    std::string folder = std::string("Voice/") + Locale::pathCode(config.getLanguage());

    void SetUp() override
    {
        data.write(folder + "/numbers.jsn", vocabulary({general("1")}));
        // A fatal failure here keeps the test body from running. Without a vocabulary the lookups
        // would give 2, whatever the message file says.
        ASSERT_EQ(voice.setLocale(config.getLanguage()), 0);
    }

    // The result code and the item after the lookup.
    std::string lookup(const std::string& messages, int messageClass, int id)
    {
        data.write(folder + "/msg.jsn", messages);
        AudioItem item = untouched();
        const int result = voice.processVoiceMessage(messageClass, id, &item);
        return std::to_string(result) + ": " + describe(item);
    }
};

// After "0: " this text means that nothing matched, which is no error. After "5: " it means that
// the read failed and the item was not left half filled.
const std::string cUNCHANGED = describe(untouched());

} // namespace

TEST_F(VoiceMessage, Lookups)
{
    struct Case {
        const char* name;
        std::string messages;
        int messageClass;
        int id;
        std::string expected;
    };
    // ID 0 is the default entry of its class. ID 7 has an entry of its own, ID 8 falls back to the
    // default, and class 4 finds nothing.
    const std::string beepAndFile = "[{\"Class\": 3, \"ID\": 0, \"Type\": 1, \"Freq\": 1000},\n"
                                    " {\"Class\": 3, \"ID\": 7, \"Type\": 2, \"File\": \"seven.wav\"}]";
    // Missing fields take AudioItem's defaults (Freq 3000, Cnt 1, Length 100), not the prefilled
    // values. The limits are Freq 200 to 8000, Cnt 1 to 10, Length 10 to 8000 and Vib 0 to 8. Two
    // defaults add up: Freq 500 with Cnt 3, then Freq 700, give f700 n3. Class and ID are needed
    // in any entry the read reaches, the other fields only in matching ones. A trailing {} is
    // therefore an error once reached, which shows that an exact beep or file ends the read and an
    // exact entry without sound does not.
    const Case cases[] = {
        {"the exact entry beats the default", beepAndFile, 3, 7, "0: type2 vib0 seven.wav"},
        {"the default with AudioItem's defaults", beepAndFile, 3, 8, "0: type1 vib0 f1000 n1 l100"},
        {"a class with no entries", beepAndFile, 4, 7, "0: " + cUNCHANGED},
        {"two defaults merge field by field",
         "[{\"Class\": 1, \"ID\": 0, \"Type\": 1, \"Vib\": 2, \"Freq\": 500, \"Cnt\": 3},"
         " {\"Class\": 1, \"ID\": 0, \"Type\": 1, \"Freq\": 700, \"Length\": 50}]",
         1, 5, "0: type1 vib2 f700 n3 l50"},
        {"clamped low", "[{\"Class\": 1, \"ID\": 5, \"Type\": 1, \"Freq\": 100, \"Cnt\": 0, \"Length\": 1, \"Vib\": -1}]", 1, 5,
         "0: type1 vib0 f200 n1 l10"},
        {"clamped high", "[{\"Class\": 1, \"ID\": 5, \"Type\": 1, \"Freq\": 9000, \"Cnt\": 11, \"Length\": 9000, \"Vib\": 9}]",
         1, 5, "0: type1 vib8 f8000 n10 l8000"},
        {"Type 5 reads as a file", "[{\"Class\": 1, \"ID\": 5, \"Type\": 5, \"File\": \"five.wav\"}]", 1, 5,
         "0: type2 vib0 five.wav"},
        {"Type 5 needs a File", "[{\"Class\": 1, \"ID\": 5, \"Type\": 5}]", 1, 5, "5: " + cUNCHANGED},
        {"a File of 15 bytes", "[{\"Class\": 1, \"ID\": 5, \"Type\": 2, \"File\": \"fifteen-bytes.x\"}]", 1, 5,
         "5: " + cUNCHANGED},
        {"a negative Type reads as no sound", "[{\"Class\": 1, \"ID\": 5, \"Type\": -4}]", 1, 5, "0: " + cUNCHANGED},
        {"no Class", "[{\"Class\": 1, \"ID\": 0, \"Type\": 1}, {\"ID\": 5, \"Type\": 1}]", 1, 5, "5: " + cUNCHANGED},
        {"no ID", "[{\"Class\": 2, \"Type\": 1}]", 1, 5, "5: " + cUNCHANGED},
        {"no Type", "[{\"Class\": 1, \"ID\": 0}]", 1, 5, "5: " + cUNCHANGED},
        {"entries of other classes and IDs are not checked",
         "[{\"Class\": 2, \"ID\": 5}, {\"Class\": 1, \"ID\": 6}, {\"Class\": 1, \"ID\": 5, \"Type\": 1}]", 1, 5,
         "0: type1 vib0 f3000 n1 l100"},
        {"the read ends at an exact beep or file",
         "[{\"Class\": 1, \"ID\": 5, \"Type\": 1, \"Freq\": 400}, {\"Class\": 1, \"ID\": 5, \"Type\": 2, \"File\": \"x\"}, {}]",
         1, 5, "0: type1 vib0 f400 n1 l100"},
        {"an exact entry without sound does not end the read",
         "[{\"Class\": 1, \"ID\": 5, \"Type\": 0, \"Vib\": 3}, {\"Class\": 1, \"ID\": 0, \"Type\": 1}, {}]", 1, 5,
         "5: " + cUNCHANGED},
        {"an exact entry without sound leaves the default",
         "[{\"Class\": 1, \"ID\": 5, \"Type\": 0, \"Vib\": 3}, {\"Class\": 1, \"ID\": 0, \"Type\": 1, \"Freq\": 300}]", 1, 5,
         "0: type1 vib0 f300 n1 l100"},
        {"a later exact entry overwrites one without sound",
         "[{\"Class\": 1, \"ID\": 5, \"Type\": 0, \"Vib\": 3}, {\"Class\": 1, \"ID\": 5, \"Type\": 1}]", 1, 5,
         "0: type1 vib3 f3000 n1 l100"},
        {"ID 0 entries are exact when ID 0 is asked",
         "[{\"Class\": 1, \"ID\": 0, \"Type\": 2, \"File\": \"a\"}, {\"Class\": 1, \"ID\": 0, \"Type\": 2}]", 1, 0,
         "0: type2 vib0 a"},
        {"a JSON error", "[{\"Class\": 1, \"ID\": 0, \"Type\": 1}, {", 1, 5, "5: " + cUNCHANGED},
        {"entries at any depth", "{\"x\": [[{\"Class\": 1, \"ID\": 5, \"Type\": 2, \"File\": \"deep\"}]]}", 1, 5,
         "0: type2 vib0 deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookup(c.messages, c.messageClass, c.id), c.expected);
    }
}

TEST_F(VoiceMessage, NoFileOrNoVocabulary)
{
    AudioItem item = untouched();
    // SetUp writes only the vocabulary, so msg.jsn is still missing here.
    EXPECT_EQ(voice.processVoiceMessage(1, 5, &item), 5);
    EXPECT_EQ(describe(item), cUNCHANGED);

    data.write(folder + "/msg.jsn", "[{\"Class\": 1, \"ID\": 5, \"Type\": 1}]");
    Voice unloaded;
    // The message file exists by now, so the 2 comes from the vocabulary that was never loaded.
    EXPECT_EQ(unloaded.processVoiceMessage(1, 5, &item), 2);
    EXPECT_EQ(describe(item), cUNCHANGED);
    EXPECT_EQ(voice.processVoiceMessage(1, 5, nullptr), 0);
}

TEST_F(VoiceMessage, TheFileIsReadAnewForEachMessage)
{
    EXPECT_EQ(lookup("[{\"Class\": 1, \"ID\": 5, \"Type\": 2, \"File\": \"old\"}]", 1, 5), "0: type2 vib0 old");
    // Same Voice, class and ID as before: a file or an answer kept from the first lookup would
    // still say "old".
    EXPECT_EQ(lookup("[{\"Class\": 1, \"ID\": 5, \"Type\": 2, \"File\": \"new\"}]", 1, 5), "0: type2 vib0 new");
}

TEST_F(VoiceMessage, TheReadStopsAtTheExactEntry)
{
    MemoryInput input;
    // The exact beep comes first and 2000 blanks follow it, so the search has its answer long
    // before the closing bracket.
    input.text = "[{\"Class\": 1, \"ID\": 5, \"Type\": 1}" + std::string(2000, ' ') + "]";
    AudioItem item;
    EXPECT_EQ(voice.findVoiceMessage(memoryReader, &input, 1, 5, &item), 0);
    // The rest of the text is not fetched, and ends must be 1 even though the read breaks off
    // early.
    EXPECT_EQ(input.reads, 1);
    EXPECT_EQ(input.ends, 1);
}

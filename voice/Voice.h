#ifndef VOICE_H
#define VOICE_H

#include "base/String.h"
#include "base/Vector.h"
#include "voice/VoiceMessages.h"

#include <cstdint>
#include <string>

struct AudioItem;
struct Filestr;
struct JsonKeyValue;
struct JsonValue;
class Telemetry;
typedef int32_t JsonError;
typedef int (*JsonReader)(unsigned char* buffer, int size, bool start, const void* context);

// A vocabulary text (file name, label, translation) holds at most this many bytes.
constexpr int cVOICE_TEXT_MAX = 14;
constexpr int cVOICE_UNIT_MAX = 4;
constexpr int cVOICE_OPT_MAX = 3;

constexpr int cVOICE_NUMBERS = 128;
constexpr int cVOICE_UNITS = 100;
constexpr int cVOICE_LABELS = 128;
constexpr int cVOICE_GROUP_ENTRIES = 16;

// Code of a group-list entry: 2 … 11 words of a value by the digits still to be spoken,
// 14 … 18 connectors.
typedef int32_t GroupOptions;
constexpr GroupOptions cGROUP_T = 14;
constexpr GroupOptions cGROUP_H = 15;
constexpr GroupOptions cGROUP_U = 16;
constexpr GroupOptions cGROUP_A = 17;
constexpr GroupOptions cGROUP_B = 18;

struct VoiceNumberItem
{
    int16_t group = 0;
    uint8_t gender = 0;
    int32_t minus = 0;
    int32_t from = 0;
    int32_t to = 0;
    char file[cVOICE_TEXT_MAX + 1] = {};
    char opt[cVOICE_OPT_MAX + 1] = {};

    bool operator>(const VoiceNumberItem& other) const { return from > other.from; }
};

struct VoiceUnitItem
{
    int32_t from = 0;
    int32_t to = 0;
    char file[cVOICE_TEXT_MAX + 1] = {};
    char unit[cVOICE_UNIT_MAX + 1] = {};
    char opt[cVOICE_OPT_MAX + 1] = {};
    uint8_t gender = 0;

    // By unit text byte by byte, then by range start.
    bool operator>(const VoiceUnitItem& other) const;
};

// Kind 0: a label and its sound file; kind 1: a label and its translation (in file).
struct VoiceLabelItem
{
    char file[cVOICE_TEXT_MAX + 1] = {};
    char label[cVOICE_TEXT_MAX + 1] = {};
    int8_t kind = 0;

    VoiceLabelItem() = default;
    // A search key: the text cut to 14 bytes, no file.
    VoiceLabelItem(int8_t entryKind, const char* text);

    // By kind, then by label without regard to case.
    bool operator>(const VoiceLabelItem& other) const;
    bool operator==(const VoiceLabelItem& other) const;
};

struct VoiceGroupItem
{
    GroupOptions code = 0;
    // A number entry's file or a general file; valid until the next load.
    const char* file = nullptr;
};

// The voice announcement engine: a vocabulary of one language turns values into the list of
// sound files that speak them and status messages into sound items. Results: 0 done, 2 no
// vocabulary loaded, 5 a file could not be read or was refused.
class Voice
{
public:
    // The sound files named by the general entry, in this order.
    enum GeneralFile : int {
        GENERAL_MINUS_MARK = 0,
        GENERAL_DECIMAL_MARK,
        GENERAL_SILENCE,
        GENERAL_T,
        GENERAL_H,
        GENERAL_U,
        GENERAL_A,
        GENERAL_B,
        GENERAL_FILES,
    };

    Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Loads "./Voice/<code>/numbers.jsn"; an invalid code loads "en".
    uint8_t setLocale(const char* code);
    // That file's path (any thread).
    static void vocabularyPath(const char* code, String* path);
    // Loads the bytes of a vocabulary file read before; null as a file that cannot be read.
    uint8_t setLocaleBytes(const std::string* bytes);
    // The voice tester's load of a file of the user's choice.
    uint8_t setLocaleFile(const char* path);
    // The load itself over any reader; empties the vocabulary first and again on failure.
    uint8_t loadVocabulary(JsonReader reader, const void* source);

    // Index of the label entry (kind 0) whose label equals text ignoring case, or -1.
    int findLabel(const char* text);
    // The label of entry i in the table's current order; null outside it.
    const char* getLabel(int i) const;

    // Empties files and appends the sound files that speak the value: 0 when composed, 2
    // without a vocabulary. Allocates nothing but the growth of files.
    uint8_t processVoiceOutput(Telemetry* value, Vector<Filestr>& files);
    int findUnit(int value, const char* unit, bool hasFraction) const;
    int findInNumbers(int value, uint8_t genderMask, bool notFirst, bool hasFraction, bool inFraction) const;
    int findGroup(GroupOptions code) const;
    void addGroupFile(GroupOptions code, Vector<Filestr>& files) const;
    static int getGroup(int n);

    // Fills item with the sound of a status message from "./Voice/<language>/msg.jsn": 0 when
    // the file was read, 2 without a vocabulary, 5 when it cannot be read or an entry was
    // refused. item is written only on 0 and when an entry was found. Reads on the calling
    // thread: the step asks through VoiceMessages instead.
    uint8_t processVoiceMessage(int messageClass, int type, AudioItem* item);
    // The lookup itself over any reader (any thread); does not test whether a vocabulary is loaded.
    static uint8_t findVoiceMessage(JsonReader reader, const void* source, int messageClass, int type, AudioItem* item);
    // The message file's path for a language code (any thread).
    static void messagePath(const char* code, String* path);

    // 1 when label (at least 15 bytes) was replaced by its translation, else 0.
    uint8_t translateLabel(char* label);

    static bool parseVoiceCallback(JsonValue* value, JsonError* error, void* context);
    static bool parseMessageCallback(JsonValue* value, JsonError* error, void* context);

    String groups;
    char generalFiles[GENERAL_FILES][cVOICE_TEXT_MAX + 1];
    Vector<VoiceNumberItem> numbers;
    Vector<VoiceUnitItem> units;
    Vector<VoiceLabelItem> labels;
    Vector<VoiceGroupItem> groupList;
    bool loaded;
    int32_t errorLine;
    // The status messages' sounds the step asked for.
    VoiceMessages messages;

private:
    void clearVocabulary();
    JsonError readEntry(Vector<JsonKeyValue*>* object);
    JsonError readGeneral(Vector<JsonKeyValue*>* object);
    JsonError readNumber(Vector<JsonKeyValue*>* object);
    JsonError readLabel(Vector<JsonKeyValue*>* object, int8_t kind);
    JsonError readUnit(Vector<JsonKeyValue*>* object);

    int findUnitEntry(int64_t value, const char* unit, bool hasFraction) const;
    int findNumberEntry(int64_t value, uint8_t genderMask, bool notFirst, bool hasFraction, bool inFraction) const;
    void addGroup(GroupOptions code, const char* file);
    bool groupListFull() const { return groupList.count() >= groupList.capacity(); }
    // The words of the integer part or of the fraction, with their connectors.
    void speakWords(int64_t rest, GroupOptions firstCode, uint8_t mask, bool hasFraction, bool inFraction);
};

#endif

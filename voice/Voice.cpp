#include "voice/Voice.h"

#include "base/Json.h"
#include "base/MathUtils.h"
#include "model/Telemetry.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/AudioItem.h"
#include "settings/Config.h"
#include "settings/Filestr.h"
#include "settings/Locale.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint8_t cDONE = 0;
constexpr uint8_t cNO_VOCABULARY = 2;
constexpr uint8_t cFAILED = 5;

// Entry readers stop a load with these.
constexpr JsonError cENTRY_REFUSED = 1;
constexpr JsonError cTABLE_FULL = 5;
// Stops the message read once the exact entry is known.
constexpr JsonError cMESSAGE_FOUND = 6;

constexpr int cTYPE_GENERAL = 0;
constexpr int cTYPE_NUMBER = 1;
constexpr int cTYPE_LABEL = 2;
constexpr int cTYPE_UNIT = 3;
constexpr int cTYPE_TRANSLATION = 4;

constexpr int8_t cKIND_LABEL = 0;
constexpr int8_t cKIND_TRANSLATION = 1;

// A value without a unit entry is spoken with number entries of this gender.
constexpr uint8_t cNEUTRAL_GENDER = 4;
constexpr int cGENDER_CHARS = 8;
// The label spoken as its own file name holds at most this many bytes.
constexpr int cLABEL_AS_FILE_MAX = 8;
// Only the first two decimals are spoken.
constexpr int cSPOKEN_DECIMALS = 2;
constexpr GroupOptions cFIRST_INTEGER_CODE = 1;
constexpr GroupOptions cFIRST_FRACTION_CODE = 9;
// No 32-bit value reaches this, so a larger power adds nothing to the split.
constexpr int64_t cSPLIT_LIMIT = 10000000000LL;

const char* const cGENERAL_KEYS[Voice::GENERAL_FILES] = {"Minus-Mark", "Decimal-Mark", "Silence", "T",
                                                         "H",          "U",            "A",       "B"};

const char cVOICE_FOLDER[] = "./Voice/";
const char cVOCABULARY_FILE[] = "/numbers.jsn";
const char cMESSAGE_FILE[] = "/msg.jsn";

// Copies a text of at most max bytes with its terminator; false when absent or too long.
bool copyText(char* target, const String* text, int max)
{
    if (text == nullptr || text->length() > max)
        return false;
    std::memcpy(target, text->c_str(), static_cast<size_t>(text->length()));
    target[text->length()] = '\0';
    return true;
}

int intOr(const char* key, Vector<JsonKeyValue*>* object, int fallback)
{
    const int* value = Json::findInt(key, object);
    return value ? *value : fallback;
}

// A base-2 text, first character most significant, shifted left by one place.
uint8_t genderBits(const String* text)
{
    if (text == nullptr)
        return 0;
    uint8_t bits = 0;
    const char* c = text->c_str();
    for (int i = 0; i < cGENDER_CHARS && c[i] != '\0'; ++i)
        bits = static_cast<uint8_t>((bits | (c[i] == '1' ? 1 : 0)) << 1);
    return bits;
}

void readOptions(char* target, const String* text)
{
    if (!copyText(target, text, cVOICE_OPT_MAX))
        target[0] = '\0';
}

int digitCount(int64_t n)
{
    int count = 0;
    do {
        n /= 10;
        ++count;
    } while (n > 0);
    return count;
}

void appendFile(Vector<Filestr>& files, const char* name)
{
    Filestr file;
    std::memset(file.name, 0, sizeof file.name);
    if (name != nullptr)
        std::strncpy(file.name, name, sizeof file.name - 1);
    files.append(file);
}

// A range that reaches the 32-bit top also serves 2147483648, the integer part of -2147483648.
bool inRange(int64_t value, int32_t from, int32_t to)
{
    return value >= from && (value <= to || to == INT32_MAX);
}

bool isConnector(GroupOptions code)
{
    return code == 12 || (code >= cGROUP_T && code <= cGROUP_B);
}

void buildPath(char* path, size_t size, const char* code, const char* file)
{
    std::snprintf(path, size, "%s%s%s", cVOICE_FOLDER, Locale::pathCode(code), file);
}

struct MessageLookup
{
    int messageClass;
    int id;
    AudioItem exact;
    AudioItem fallback;
};

} // namespace

bool VoiceUnitItem::operator>(const VoiceUnitItem& other) const
{
    const int order = std::strcmp(unit, other.unit);
    if (order != 0)
        return order > 0;
    return from > other.from;
}

VoiceLabelItem::VoiceLabelItem(int8_t entryKind, const char* text) : kind(entryKind)
{
    if (text != nullptr)
        std::memcpy(label, text, strnlen(text, cVOICE_TEXT_MAX));
}

bool VoiceLabelItem::operator>(const VoiceLabelItem& other) const
{
    if (kind != other.kind)
        return kind > other.kind;
    return strcasecmp(label, other.label) > 0;
}

bool VoiceLabelItem::operator==(const VoiceLabelItem& other) const
{
    return kind == other.kind && strcasecmp(label, other.label) == 0;
}

Voice::Voice()
    : numbers(cVOICE_NUMBERS), units(cVOICE_UNITS), labels(cVOICE_LABELS), groupList(cVOICE_GROUP_ENTRIES),
      loaded(false), errorLine(0)
{
    std::memset(generalFiles, 0, sizeof generalFiles);
}

void Voice::clearVocabulary()
{
    groups.clear();
    std::memset(generalFiles, 0, sizeof generalFiles);
    numbers.clear();
    units.clear();
    labels.clear();
}

uint8_t Voice::setLocale(const char* code)
{
    char path[sizeof cVOICE_FOLDER + 4 + sizeof cVOCABULARY_FILE];
    buildPath(path, sizeof path, code, cVOCABULARY_FILE);
    return setLocaleFile(path);
}

void Voice::vocabularyPath(const char* code, String* path)
{
    char text[sizeof cVOICE_FOLDER + 4 + sizeof cVOCABULARY_FILE];
    buildPath(text, sizeof text, code, cVOCABULARY_FILE);
    path->assign(text);
}

uint8_t Voice::setLocaleBytes(const std::string* bytes)
{
    JsonMemory input;
    if (bytes) {
        input.data = bytes->data();
        input.size = bytes->size();
    }
    return loadVocabulary(ReadMemory, &input);
}

uint8_t Voice::setLocaleFile(const char* path)
{
    // A null context would end the reader's session instead of opening a file.
    return loadVocabulary(ReadChunk, path != nullptr ? path : "");
}

uint8_t Voice::loadVocabulary(JsonReader reader, const void* source)
{
    clearVocabulary();
    loaded = false;
    errorLine = 0;
    Json json;
    if (json.Parse(reader, parseVoiceCallback, source, this) != JSON_OK) {
        errorLine = json.line;
        // Half a vocabulary is no vocabulary: nothing of it may rename sensors.
        clearVocabulary();
        return cFAILED;
    }
    numbers.sort();
    units.sort();
    labels.sort();
    loaded = true;
    return cDONE;
}

bool Voice::parseVoiceCallback(JsonValue* value, JsonError* error, void* context)
{
    Vector<JsonKeyValue*>* object = value->getObject();
    if (object == nullptr)
        return true;
    *error = static_cast<Voice*>(context)->readEntry(object);
    return false;
}

JsonError Voice::readEntry(Vector<JsonKeyValue*>* object)
{
    const int* type = Json::findInt("Type", object);
    if (type == nullptr)
        return JSON_OK;
    switch (*type) {
    case cTYPE_GENERAL:
        return readGeneral(object);
    case cTYPE_NUMBER:
        return readNumber(object);
    case cTYPE_LABEL:
        return readLabel(object, cKIND_LABEL);
    case cTYPE_UNIT:
        return readUnit(object);
    case cTYPE_TRANSLATION:
        return readLabel(object, cKIND_TRANSLATION);
    default:
        return cENTRY_REFUSED;
    }
}

JsonError Voice::readGeneral(Vector<JsonKeyValue*>* object)
{
    const String* text = Json::findString("Groups", object);
    if (text == nullptr)
        return cENTRY_REFUSED;
    if (groups.assign(*text) != 0)
        return cTABLE_FULL;
    // A file name that is too long leaves the slot as it was.
    for (int i = 0; i < GENERAL_FILES; ++i) {
        char file[cVOICE_TEXT_MAX + 1];
        if (copyText(file, Json::findString(cGENERAL_KEYS[i], object), cVOICE_TEXT_MAX))
            std::memcpy(generalFiles[i], file, sizeof file);
    }
    return JSON_OK;
}

JsonError Voice::readNumber(Vector<JsonKeyValue*>* object)
{
    VoiceNumberItem item;
    if (!copyText(item.file, Json::findString("File", object), cVOICE_TEXT_MAX))
        return cENTRY_REFUSED;
    item.from = intOr("From", object, 0);
    item.to = intOr("To", object, 0);
    item.minus = intOr("Minus", object, 0);
    item.group = static_cast<int16_t>(intOr("Group", object, 0));
    readOptions(item.opt, Json::findString("Opt", object));
    item.gender = genderBits(Json::findString("Gender", object));
    return numbers.append(item) == 0 ? JSON_OK : cTABLE_FULL;
}

JsonError Voice::readLabel(Vector<JsonKeyValue*>* object, int8_t kind)
{
    VoiceLabelItem item;
    item.kind = kind;
    if (!copyText(item.label, Json::findString("Label", object), cVOICE_TEXT_MAX) ||
        !copyText(item.file, Json::findString(kind == cKIND_LABEL ? "File" : "Trans", object), cVOICE_TEXT_MAX))
        return cENTRY_REFUSED;
    return labels.append(item) == 0 ? JSON_OK : cTABLE_FULL;
}

JsonError Voice::readUnit(Vector<JsonKeyValue*>* object)
{
    VoiceUnitItem item;
    if (!copyText(item.file, Json::findString("File", object), cVOICE_TEXT_MAX) ||
        !copyText(item.unit, Json::findString("Unit", object), cVOICE_UNIT_MAX))
        return cENTRY_REFUSED;
    item.from = intOr("From", object, 0);
    item.to = intOr("To", object, 0);
    readOptions(item.opt, Json::findString("Opt", object));
    item.gender = genderBits(Json::findString("Gender", object));
    return units.append(item) == 0 ? JSON_OK : cTABLE_FULL;
}

int Voice::findLabel(const char* text)
{
    if (text == nullptr)
        return -1;
    return labels.find(VoiceLabelItem(cKIND_LABEL, text));
}

const char* Voice::getLabel(int i) const
{
    if (i < 0 || i >= static_cast<int>(labels.count()))
        return nullptr;
    return labels[i].label;
}

int Voice::getGroup(int n)
{
    return digitCount(n);
}

int Voice::findUnit(int value, const char* unit, bool hasFraction) const
{
    return findUnitEntry(value, unit, hasFraction);
}

int Voice::findUnitEntry(int64_t value, const char* unit, bool hasFraction) const
{
    if (unit == nullptr)
        return -1;
    int fallback = -1;
    for (int i = 0; i < static_cast<int>(units.count()); ++i) {
        const VoiceUnitItem& entry = units[i];
        if (strcasecmp(entry.unit, unit) != 0 || !inRange(value, entry.from, entry.to))
            continue;
        if (entry.opt[0] == '\0')
            return i;
        bool refused = false;
        bool isFallback = false;
        for (const char* letter = entry.opt; *letter != '\0'; ++letter) {
            if ((*letter == 'C' && hasFraction) || (*letter == 'F' && !hasFraction))
                refused = true;
            else if (*letter == 'V')
                isFallback = true;
        }
        if (!refused)
            return i;
        if (isFallback)
            fallback = i;
    }
    return fallback;
}

int Voice::findInNumbers(int value, uint8_t genderMask, bool notFirst, bool hasFraction, bool inFraction) const
{
    return findNumberEntry(value, genderMask, notFirst, hasFraction, inFraction);
}

int Voice::findNumberEntry(int64_t value, uint8_t genderMask, bool notFirst, bool hasFraction, bool inFraction) const
{
    for (int i = 0; i < static_cast<int>(numbers.count()); ++i) {
        const VoiceNumberItem& entry = numbers[i];
        if (!inRange(value, entry.from, entry.to) || (entry.gender & genderMask) == 0)
            continue;
        bool refused = false;
        for (const char* letter = entry.opt; *letter != '\0' && !refused; ++letter) {
            switch (*letter) {
            case 'R':
                refused = notFirst;
                break;
            case 'N':
                refused = !notFirst;
                break;
            case 'C':
                refused = hasFraction;
                break;
            case 'F':
                refused = !hasFraction;
                break;
            case 'Y':
                refused = inFraction;
                break;
            case 'Z':
                refused = !inFraction;
                break;
            default:
                break;
            }
        }
        if (!refused)
            return i;
    }
    return -1;
}

int Voice::findGroup(GroupOptions code) const
{
    for (int i = 0; i < static_cast<int>(groupList.count()); ++i) {
        if (groupList[i].code == code)
            return i;
    }
    return -1;
}

void Voice::addGroupFile(GroupOptions code, Vector<Filestr>& files) const
{
    int i = findGroup(code);
    if (i < 0)
        return;
    const int count = static_cast<int>(groupList.count());
    for (; i < count && groupList[i].code == code; ++i)
        appendFile(files, groupList[i].file);
    for (; i < count && isConnector(groupList[i].code); ++i)
        appendFile(files, groupList[i].file);
}

void Voice::addGroup(GroupOptions code, const char* file)
{
    VoiceGroupItem item;
    item.code = code;
    item.file = file;
    groupList.append(item);
}

void Voice::speakWords(int64_t rest, GroupOptions firstCode, uint8_t mask, bool hasFraction, bool inFraction)
{
    // Words of the fraction are never the first of a part.
    bool notFirst = inFraction;
    bool pendingU = false;
    // A word that takes nothing off, or a full list, ends the part: nothing more could follow.
    while (rest > 0 && !groupListFull()) {
        const GroupOptions code = firstCode + digitCount(rest);
        const int found = findNumberEntry(rest, mask, notFirst, hasFraction, inFraction);
        if (found < 0)
            break;
        const VoiceNumberItem& entry = numbers[found];
        addGroup(code, entry.file);
        if (pendingU)
            addGroup(cGROUP_U, generalFiles[GENERAL_U]);
        pendingU = false;
        rest -= entry.minus;
        for (const char* letter = entry.opt; *letter != '\0'; ++letter) {
            switch (*letter) {
            case 'A':
                addGroup(cGROUP_A, generalFiles[GENERAL_A]);
                break;
            case 'B':
                addGroup(cGROUP_B, generalFiles[GENERAL_B]);
                break;
            case 'H':
                if (!inFraction)
                    addGroup(cGROUP_H, generalFiles[GENERAL_H]);
                break;
            case 'T':
                if (!inFraction)
                    addGroup(cGROUP_T, generalFiles[GENERAL_T]);
                break;
            case 'U':
                // In the integer part "U" follows the next word, in the fraction this one.
                if (inFraction)
                    addGroup(cGROUP_U, generalFiles[GENERAL_U]);
                else
                    pendingU = true;
                break;
            default:
                break;
            }
        }
        notFirst = true;
        if (entry.minus <= 0)
            break;
    }
}

uint8_t Voice::processVoiceOutput(Telemetry* value, Vector<Filestr>& files)
{
    groupList.clear();
    files.clear();
    if (!loaded)
        return cNO_VOCABULARY;
    if (value == nullptr)
        return cDONE;

    Telemetry item = *value;
    ConvertTelemValues(&item);

    // Split in 64 bits: -2147483648 negates, and 10 decimals need 10^10.
    const int64_t whole = item.value;
    const int decimals = item.decimals;
    int64_t integer = whole;
    int64_t fraction = 0;
    if (decimals > 0) {
        int64_t power = 1;
        for (int i = 0; i < decimals && power < cSPLIT_LIMIT; ++i)
            power *= 10;
        fraction = whole % power;
        integer = whole / power;
        for (int i = cSPOKEN_DECIMALS; i < decimals && fraction != 0; ++i)
            fraction /= 10;
    }
    if (whole < 0) {
        integer = -integer;
        fraction = -fraction;
    }

    char label[sizeof item.label + 1] = {};
    std::memcpy(label, item.label, sizeof item.label);
    const int labelEntry = findLabel(label);
    if (labelEntry >= 0) {
        appendFile(files, labels[labelEntry].file);
    } else {
        const size_t length = std::strlen(label);
        if (length >= 1 && length <= cLABEL_AS_FILE_MAX) {
            Filestr file;
            std::memset(file.name, 0, sizeof file.name);
            std::memcpy(file.name, label, length);
            std::memcpy(file.name + length, ".wav", 4);
            files.append(file);
        }
    }

    char unit[sizeof item.unit + 1] = {};
    std::memcpy(unit, item.unit, sizeof item.unit);
    const int unitEntry = findUnitEntry(integer, unit, fraction > 0);
    const uint8_t mask = unitEntry >= 0 ? units[unitEntry].gender : cNEUTRAL_GENDER;

    if (integer == 0) {
        const int zero = findNumberEntry(0, mask, false, fraction > 0, false);
        if (zero >= 0)
            addGroup(cFIRST_INTEGER_CODE + 1, numbers[zero].file);
    } else {
        speakWords(integer, cFIRST_INTEGER_CODE, mask, fraction > 0, false);
    }
    if (fraction > 0) {
        const int zero = findNumberEntry(0, mask, false, true, true);
        const int spoken = decimals < cSPOKEN_DECIMALS ? decimals : cSPOKEN_DECIMALS;
        for (int k = spoken; zero >= 0 && digitCount(fraction) < k; --k)
            addGroup(cFIRST_FRACTION_CODE + k, numbers[zero].file);
        speakWords(fraction, cFIRST_FRACTION_CODE, mask, true, true);
    }

    bool afterMark = false;
    for (const char* letter = groups.c_str(); *letter != '\0'; ++letter) {
        const char c = *letter;
        if (c >= '1' && c <= '6') {
            if (!afterMark)
                addGroupFile(cFIRST_INTEGER_CODE + (c - '0'), files);
            else if (fraction != 0)
                addGroupFile(cFIRST_FRACTION_CODE + (c - '0'), files);
            continue;
        }
        switch (c) {
        case 'M':
            if (whole < 0)
                appendFile(files, generalFiles[GENERAL_MINUS_MARK]);
            break;
        case 'D':
            if (fraction != 0) {
                const int mark = findUnitEntry(integer, "D", true);
                appendFile(files, mark >= 0 ? units[mark].file : generalFiles[GENERAL_DECIMAL_MARK]);
            }
            afterMark = true;
            break;
        case 'H':
            if (integer >= 100)
                appendFile(files, generalFiles[GENERAL_H]);
            break;
        case 'T':
            if (integer >= 1000)
                appendFile(files, generalFiles[GENERAL_T]);
            break;
        case 'A':
            appendFile(files, generalFiles[GENERAL_A]);
            break;
        case 'B':
            appendFile(files, generalFiles[GENERAL_B]);
            break;
        case 'U':
            appendFile(files, generalFiles[GENERAL_U]);
            break;
        default:
            break;
        }
    }

    if (unitEntry >= 0)
        appendFile(files, units[unitEntry].file);
    else if (generalFiles[GENERAL_SILENCE][0] != '\0')
        appendFile(files, generalFiles[GENERAL_SILENCE]);
    return cDONE;
}

void Voice::messagePath(const char* code, String* path)
{
    char text[sizeof cVOICE_FOLDER + 4 + sizeof cMESSAGE_FILE];
    buildPath(text, sizeof text, code, cMESSAGE_FILE);
    path->assign(text);
}

uint8_t Voice::processVoiceMessage(int messageClass, int type, AudioItem* item)
{
    if (!loaded)
        return cNO_VOCABULARY;
    String path;
    messagePath(config.getLanguage(), &path);
    return findVoiceMessage(ReadChunk, path.c_str(), messageClass, type, item);
}

uint8_t Voice::findVoiceMessage(JsonReader reader, const void* source, int messageClass, int type, AudioItem* item)
{
    MessageLookup lookup;
    lookup.messageClass = messageClass;
    lookup.id = type;
    Json json;
    const JsonError result = json.Parse(reader, parseMessageCallback, source, &lookup);
    if (result != JSON_OK && result != cMESSAGE_FOUND)
        return cFAILED;
    if (item != nullptr) {
        if (lookup.exact.type != cAUDIO_TYPE_NONE)
            *item = lookup.exact;
        else if (lookup.fallback.type != cAUDIO_TYPE_NONE)
            *item = lookup.fallback;
    }
    return cDONE;
}

bool Voice::parseMessageCallback(JsonValue* value, JsonError* error, void* context)
{
    Vector<JsonKeyValue*>* object = value->getObject();
    if (object == nullptr)
        return true;
    MessageLookup* lookup = static_cast<MessageLookup*>(context);
    const int* messageClass = Json::findInt("Class", object);
    const int* id = Json::findInt("ID", object);
    if (messageClass == nullptr || id == nullptr) {
        *error = cENTRY_REFUSED;
        return false;
    }
    if (*messageClass != lookup->messageClass)
        return false;
    const bool exact = *id == lookup->id;
    if (!exact && *id != 0)
        return false;
    AudioItem& slot = exact ? lookup->exact : lookup->fallback;

    const int* type = Json::findInt("Type", object);
    if (type == nullptr) {
        *error = cENTRY_REFUSED;
        return false;
    }
    slot.type = constrain_int32(*type, cAUDIO_TYPE_NONE, cAUDIO_TYPE_FILE);
    if (!readAudioItemSound(object, slot)) {
        *error = cENTRY_REFUSED;
        return false;
    }
    if (exact && slot.type != cAUDIO_TYPE_NONE)
        *error = cMESSAGE_FOUND;
    return false;
}

uint8_t Voice::translateLabel(char* label)
{
    if (label == nullptr || labels.count() == 0)
        return 0;
    const int found = labels.find(VoiceLabelItem(cKIND_TRANSLATION, label));
    if (found < 0)
        return 0;
    const VoiceLabelItem& entry = labels[found];
    std::memcpy(label, entry.file, std::strlen(entry.file) + 1);
    return 1;
}

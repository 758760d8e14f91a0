/*
 * Holds the message table and the list of installed languages. Selecting a language first points
 * every text back at the built-in English, then parses the language file, whose entries are copied
 * one after another into a fixed pool that the table's Strings borrow from. The vocabulary follows
 * only when the texts parsed whole. Reading files and loading them are separate steps, so bytes
 * read on another thread can be applied on the owner's. Listing languages is split the same way:
 * one function scans the folders, another replaces the names and codes, which share their indexes.
 */
#include "settings/Locale.h"

#include "base/FileHelpers.h"
#include "base/Json.h"
#include "base/MessageText.h"
#include "base/WriteFailure.h"
#include "settings/InstalledLanguages.h"

#include <cstring>
#include <strings.h>

namespace {

// Stops a name lookup early once the language's own name is taken.
constexpr JsonError cNAME_FOUND = 6;
// A language name shown in the list holds at most this many bytes.
constexpr int cMAX_LANGUAGE_NAME = 15;

const char cLANG_FOLDER[] = "./Lang";
const char cLANG_FILE[] = "lang.jsn";

// For "de" the path is "./Lang/de/lang.jsn". The code is not checked here, so callers pass one
// that went through pathCode() or isValidCode().
void languageFilePath(const char* code, String* path)
{
    path->assign(cLANG_FOLDER);
    path->append('/');
    path->append(code);
    path->append('/');
    path->append(cLANG_FILE);
}

// The reader's context for Locale::readTexts.
struct WantedTexts
{
    const short* ids;
    int count;
    String* texts;
};

bool wantedTextsCallback(JsonValue* value, JsonError*, void* context)
{
    Vector<JsonKeyValue*>* object = value->getObject();
    if (object == nullptr)
        return true;
    const auto* wanted = static_cast<const WantedTexts*>(context);
    const int* id = Json::findInt("id", object);
    String* text = Json::findString("text", object);
    // Skipped as the table skips them when it loads the file.
    if (id == nullptr || *id <= 0 || text == nullptr || text->utfSize() > cMAX_LOCALE_TEXT_CHARS)
        return false;
    // The file counts from 1 and ids from 0, so a file entry with id 10 fills the slot that asks
    // for message 9. The loop runs on after a match, so a number listed twice in ids gets its text
    // in both slots.
    for (int i = 0; i < wanted->count; ++i) {
        if (wanted->ids[i] == *id - 1)
            wanted->texts[i].assign(*text);
    }
    return false;
}

} // namespace

// Built before the settings, whose active model takes texts from it.
Locale locale __attribute__((init_priority(200)));

Locale::Locale()
    : texts(cLOCALE_MESSAGE_COUNT), codes(cMAX_LANGUAGES), names(cMAX_LANGUAGES), used(0),
      languageChanged(0), localeBuffer()
{
    for (int i = 0; i < cLOCALE_MESSAGE_COUNT; ++i) {
        if (texts.append(String()) != 0)
            break;
        texts[i].replaceConstString(Messages[i], true);
    }
    // These point at the table's own Strings, so the options follow each language change without
    // being set again.
    noYesOptions[0] = &texts[9];
    noYesOptions[1] = &texts[8];
    // The picture decoders report with these texts.
    setMessageTextSource([](int number) {
        // Answers from the global table whichever Locale was built last. A number outside the
        // table gives null here, while get() would fall back to message 0.
        return number >= 0 && number < cLOCALE_MESSAGE_COUNT ? locale.get(static_cast<LocaleMessages>(number))->c_str()
                                                              : nullptr;
    });
}

Locale::~Locale()
{
    clearNames();
}

void Locale::clearNames()
{
    for (String* name : names)
        delete name;
    names.clear();
}

String* Locale::get(LocaleMessages id)
{
    if (id < 0 || id >= cLOCALE_MESSAGE_COUNT)
        id = 0;
    return &texts[id];
}

const char* Locale::getDefault(LocaleMessages id) const
{
    if (id < 0 || id >= cLOCALE_MESSAGE_COUNT)
        id = 0;
    return Messages[id];
}

// Copies a text into the pool and lets the table borrow the copy, so the caller's String may go
// afterwards. The pool only grows until resetTexts(): setting the same message twice uses up room
// twice.
int Locale::setString(int n, String* text)
{
    if (n < 0 || n >= cLOCALE_MESSAGE_COUNT || text == nullptr)
        return 0;
    const int length = text->length();
    // One byte is held back for the terminator. With used at 14390, a text of 9 bytes still fits
    // and fills the pool to 14400, while one of 10 bytes is refused and the message keeps its
    // former text.
    if (used + length > cLOCALE_BUFFER_SIZE - 1)
        return 1;
    char* target = localeBuffer + used;
    std::memcpy(target, text->c_str(), length);
    target[length] = '\0';
    used = static_cast<unsigned short>(used + length + 1);
    texts[n].replaceConstString(target, true);
    return 0;
}

// Every text leaves the pool before used returns to 0. Otherwise the next load would overwrite
// bytes that some message still shows.
void Locale::resetTexts()
{
    for (int i = 0; i < static_cast<int>(texts.count()); ++i)
        texts[i].replaceConstString(Messages[i], true);
    used = 0;
}

LanguageTable LanguageTable::readFor(const char* code)
{
    LanguageTable table;
    const char* folder = Locale::pathCode(code);
    // Zeroed first and filled with at most three bytes, so the code always ends in a terminator.
    table.code = LocaleCode{};
    std::strncpy(table.code.code, folder, sizeof table.code.code - 1);
    String path;
    languageFilePath(folder, &path);
    table.textsRead = readWholeFile(path.c_str(), &table.texts) == 0;
    Voice::vocabularyPath(folder, &path);
    table.vocabularyRead = readWholeFile(path.c_str(), &table.vocabulary) == 0;
    return table;
}

int Locale::setLocaleFromFile(const char* code)
{
    return setLocaleFrom(LanguageTable::readFor(code));
}

int Locale::setLocaleFrom(const LanguageTable& table)
{
    // Done before anything can fail, so a message the new file lacks shows English and not the
    // previous language, and so does the whole table when the file could not be read.
    resetTexts();
    JsonMemory input;
    if (table.textsRead) {
        input.data = table.texts.data();
        input.size = table.texts.size();
    }
    Json json;
    // A file that cannot be read or parsed whole keeps the old vocabulary.
    if (!table.textsRead || json.Parse(ReadMemory, parseJsonCallback, &input, this) != JSON_OK)
        return 5;
    return voice.setLocaleBytes(table.vocabularyRead ? &table.vocabulary : nullptr);
}

int Locale::readTexts(const char* code, const short* ids, int count, String* texts)
{
    String path;
    languageFilePath(pathCode(code), &path);
    WantedTexts wanted{ids, count, texts};
    Json json;
    return json.Parse(ReadChunk, wantedTextsCallback, path.c_str(), &wanted) == JSON_OK ? 0 : 5;
}

int Locale::setLocale(const char* code, bool withVoice)
{
    return setLocaleFromFile(code);
}

// Scans the folder on the calling thread. Each call deletes the former names, so pointers taken
// from an earlier result must not be kept.
Vector<String*>& Locale::getLanguages()
{
    useLanguages(*this, listLanguages());
    return names;
}

std::vector<InstalledLanguage> listLanguages()
{
    Vector<String> folders;
    DIR* dir = nullptr;
    if (openDir(cLANG_FOLDER, &dir) == 0) {
        FileFolder entry;
        for (;;) {
            // readDir gives 5 both at the end and for an entry it cannot query (a dangling
            // link): only the name tells them apart, and such an entry is no language folder.
            entry.name.clear();
            if (readDir(cLANG_FOLDER, &dir, &entry) != 0) {
                if (entry.name.isEmpty())
                    break;
                continue;
            }
            // Hidden folders (".", ".." among them) are skipped, and so are names that could
            // not be loaded as a language code.
            if (entry.isFolder() && entry.name.at(0) != '.' && Locale::isValidCode(entry.name.c_str()))
                folders.append(entry.name);
        }
        closeDir(&dir);
    }

    // Insertion sort ignoring case: listings are short.
    for (int i = 1; i < static_cast<int>(folders.count()); ++i) {
        // Swaps a folder back while its left neighbour sorts after it: "en", "de" becomes "de",
        // "en". The order is that of the folder codes, not of the names shown.
        for (int j = i; j > 0 && strcasecmp(folders[j - 1].c_str(), folders[j].c_str()) > 0; --j) {
            String swap(folders[j]);
            folders[j] = folders[j - 1];
            folders[j - 1] = swap;
        }
    }

    std::vector<InstalledLanguage> languages;
    // The limit is applied after sorting, so with twelve folders the first ten by code are kept,
    // whatever order the directory gave them in.
    for (int i = 0; i < static_cast<int>(folders.count()) && languages.size() < static_cast<size_t>(cMAX_LANGUAGES); ++i) {
        const String& folder = folders[i];
        String path;
        languageFilePath(folder.c_str(), &path);
        // Read whole first: the JSON files' lock is never held while the folder may not answer.
        std::string bytes;
        Vector<String*> found(1);
        JsonError result = JSON_OK;
        if (readWholeFile(path.c_str(), &bytes) == 0) {
            JsonMemory input;
            input.data = bytes.data();
            input.size = bytes.size();
            Json json;
            result = json.Parse(ReadMemory, parseSelectCallback, &input, &found);
        }
        InstalledLanguage language = {};
        // cNAME_FOUND is the good outcome here: parseSelectCallback stops the parser with it once
        // it has the name. With any other result, such as a missing file or a name over 15 bytes,
        // the folder's code serves as the name.
        language.name = result == cNAME_FOUND && found.count() > 0 ? found[0]->c_str() : folder.c_str();
        for (String* name : found)
            delete name;
        // The terminator comes from the zeroed struct; at most three bytes are copied over it.
        std::memcpy(language.code.code, folder.c_str(), folder.length() < 4 ? folder.length() : 3);
        languages.push_back(language);
    }
    return languages;
}

// Deletes the old names, which the table owns, so pointers to them die here. A code is added only
// after its name went in, so a failed append shortens the list but keeps both vectors in step.
void useLanguages(Locale& into, const std::vector<InstalledLanguage>& languages)
{
    for (String* name : into.names)
        delete name;
    into.names.clear();
    into.codes.clear();
    for (const InstalledLanguage& language : languages) {
        String* name = new String(language.name.c_str());
        if (into.names.append(name) != 0) {
            delete name;
            break;
        }
        into.codes.append(language.code);
    }
}

bool listsLanguages(const Locale& from, const std::vector<InstalledLanguage>& languages)
{
    // Equal counts are checked first, since the loop indexes both vectors by the listing's size.
    if (from.codes.count() != languages.size() || from.names.count() != languages.size())
        return false;
    for (unsigned i = 0; i < languages.size(); ++i) {
        if (std::strcmp(from.codes[i].code, languages[i].code.code) != 0
            || languages[i].name != from.names[i]->c_str())
            return false;
    }
    return true;
}

const char* Locale::getCodeByIndex(int i) const
{
    if (i < 0 || i >= static_cast<int>(codes.count()))
        return nullptr;
    return codes[i].code;
}

int Locale::getIndexByCode(const char* code) const
{
    if (code == nullptr)
        return -1;
    for (int i = 0; i < static_cast<int>(codes.count()); ++i) {
        if (std::strcmp(codes[i].code, code) == 0)
            return i;
    }
    return -1;
}

// "en" and "deu" pass. "e" is too short, "e1" stops at the digit and "engl" at its fourth letter.
bool Locale::isValidCode(const char* code)
{
    if (code == nullptr)
        return false;
    int length = 0;
    for (; code[length] != '\0'; ++length) {
        const char c = code[length];
        if (length >= 3 || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return length >= 2;
}

// Returns the caller's own pointer for a valid code, so the result lives no longer than the
// argument.
const char* Locale::pathCode(const char* code)
{
    return isValidCode(code) ? code : "en";
}

// Stores one entry of a language file. Unusable entries are skipped without an error, and their
// message stays English. An id of 721 is passed over too, because setString() returns 0 for a
// number outside the table. Only a full pool sets an error, which makes setLocaleFrom() return 5.
bool parseJsonCallback(JsonValue* value, JsonError* error, void* context)
{
    Vector<JsonKeyValue*>* object = value->getObject();
    if (object == nullptr)
        return true;
    Locale* target = context ? static_cast<Locale*>(context) : &locale;
    const int* id = Json::findInt("id", object);
    String* text = Json::findString("text", object);
    if (id == nullptr || *id <= 0 || text == nullptr || text->utfSize() > cMAX_LOCALE_TEXT_CHARS)
        return false;
    if (target->setString(*id - 1, text) != 0)
        *error = JSON_ERROR_IO;
    return false;
}

// Looks for the entry with id 1, message 0, which holds the language's own name. The String added
// to the list belongs to the caller, who must delete it.
bool parseSelectCallback(JsonValue* value, JsonError* error, void* context)
{
    Vector<JsonKeyValue*>* object = value->getObject();
    if (object == nullptr)
        return true;
    const int* id = Json::findInt("id", object);
    String* text = Json::findString("text", object);
    if (id == nullptr || *id != 1 || text == nullptr)
        return false;
    Vector<String*>* names = static_cast<Vector<String*>*>(context);
    if (text->length() > cMAX_LANGUAGE_NAME) {
        *error = JSON_ERROR_SYNTAX;
    } else if (names->count() >= cMAX_LANGUAGES) {
        *error = JSON_ERROR_MEMORY;
    } else {
        String* name = new String(*text);
        if (names->append(name) != 0) {
            delete name;
            *error = JSON_ERROR_MEMORY;
        } else {
            *error = cNAME_FOUND;
        }
    }
    return false;
}

// The message comes from the table in use, so it appears in the selected language.
void appendNotWritten(String& text, int error)
{
    text.append(*locale.get(cMESSAGE_NOT_WRITTEN));
    if (error == 0)
        return;
    text.append(": ");
    text.append(errorText(error).c_str());
}

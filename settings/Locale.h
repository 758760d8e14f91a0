#ifndef LOCALE_H
#define LOCALE_H

#include "base/String.h"
#include "base/Vector.h"
#include "settings/LocaleMessages.h"
#include "voice/Voice.h"

#include <cstdint>
#include <string>

struct JsonValue;
typedef int32_t JsonError;

constexpr int cMAX_LANGUAGES = 10;
// Bytes of loaded language texts, each stored with its terminator.
constexpr int cLOCALE_BUFFER_SIZE = 14400;
// A language file text may hold this many UTF-8 characters.
constexpr int cMAX_LOCALE_TEXT_CHARS = 50;

// A language code as kept in the language list: at most three characters and the terminator.
struct LocaleCode
{
    char code[4];
};

// A language's text file and vocabulary as bytes, read on any thread (the file worker) so that
// the table can be loaded from memory on the firmware thread.
struct LanguageTable
{
    LocaleCode code;          // the folder read: the code when valid, else "en"
    bool textsRead = false;   // false: the file could not be read, and loads as one
    std::string texts;
    bool vocabularyRead = false;
    std::string vocabulary;

    // Touches nothing but its result.
    static LanguageTable readFor(const char* code);
};

// The message table: the built-in English texts overlaid by the texts of the selected language.
class Locale
{
public:
    Locale();
    ~Locale();
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    // The caller borrows the text and must not change it; a number outside the table gives 0.
    String* get(LocaleMessages id);
    const char* getDefault(LocaleMessages id) const;
    // 0 done (also for n outside the table), 1 when the language buffer is full.
    int setString(int n, String* text);

    // Loads "./Lang/<code>/lang.jsn" over the English texts: 0 or the vocabulary's result when
    // read, 5 when the file cannot be read whole (what was read stays).
    int setLocaleFromFile(const char* code);
    // As setLocaleFromFile, from files read before; nothing is read from the data folder.
    int setLocaleFrom(const LanguageTable& table);
    // The vocabulary is always loaded with the texts, whatever withVoice says.
    int setLocale(const char* code, bool withVoice);
    // Rebuilds the installed languages from the folders of "./Lang"; codes stays parallel.
    Vector<String*>& getLanguages();

    const char* getCodeByIndex(int i) const;
    // Exact, case-sensitive match; -1 when not listed.
    int getIndexByCode(const char* code) const;

    // The texts of the messages ids[0 .. count) in the language file of code, each put into
    // texts[i] when the file has it (the others keep what they hold), without touching the
    // table in use: 0 when the file was read whole, 5 when not (what was read is kept).
    static int readTexts(const char* code, const short* ids, int count, String* texts);

    // A code goes into "./Lang/..." and "./Voice/..." paths only when it is two or three
    // ASCII letters, so a settings file cannot point the loaders elsewhere.
    static bool isValidCode(const char* code);
    // The code itself when valid, else "en".
    static const char* pathCode(const char* code);

    Vector<String> texts;
    Vector<LocaleCode> codes;
    Vector<String*> names;
    unsigned short used;
    Voice voice;
    unsigned char languageChanged;
    // Message 9 "No" and message 8 "Yes", the option list of yes/no select boxes.
    String* noYesOptions[2];

private:
    void clearNames();
    void resetTexts();

    // Each table has its own pool, so a second table (the language converter's) cannot
    // overwrite the texts that the firmware's table borrows.
    char localeBuffer[cLOCALE_BUFFER_SIZE];
};

extern Locale locale;

// Reader filters of the language files: a Locale (null: locale) or the list of names as context.
bool parseJsonCallback(JsonValue* value, JsonError* error, void* context);
bool parseSelectCallback(JsonValue* value, JsonError* error, void* context);

// Appends message cMESSAGE_NOT_WRITTEN and, for an error number other than 0, ": " and the
// system's words for it ("Not written: No space left on device").
void appendNotWritten(String& text, int error);

#endif

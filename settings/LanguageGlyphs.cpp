/*
 * Gathers what a language change needs from the data folder on the file worker, then lets the
 * firmware thread apply it from memory. An ask takes a number, and its result reaches the caller's
 * function only if no newer ask was made meanwhile. Loading glyphs and keeping those of the
 * language names then work from that result, or from the data folder when they are given none.
 */
#include "settings/LanguageGlyphs.h"

#include "base/FileWork.h"
#include "base/String.h"
#include "graphics/Font.h"
#include "graphics/NameGlyphs.h"
#include "settings/Locale.h"
#include "ui/Form.h"

#include <memory>
#include <string>

#include <strings.h>

namespace {

// Asks made and the newest one whose read came back (firmware thread).
unsigned asked = 0;
unsigned answered = 0;

// Only the first two letters count, in either case, so "ZH" matches too; null does not.
bool isChinese(const char* code)
{
    return code && strncasecmp(code, "zh", 2) == 0;
}

} // namespace

LanguageRead::LanguageRead() = default;
LanguageRead::~LanguageRead() = default;
LanguageRead::LanguageRead(LanguageRead&&) noexcept = default;
LanguageRead& LanguageRead::operator=(LanguageRead&&) noexcept = default;

const LanguageTable& LanguageRead::table(const char* code) const
{
    static const LanguageTable unread{};
    const std::string folder = Locale::pathCode(code);
    for (const LanguageTable& table : tables)
        if (folder == table.code.code)
            return table;
    return unread;
}

const GlyphFiles* LanguageRead::glyphsOf(const char* code) const
{
    for (const GlyphFiles& files : glyphs)
        if (files.isFor(code))
            return &files;
    return nullptr;
}

LanguageRead readLanguage(const char* wanted, const char* current)
{
    LanguageRead read;
    read.languages = listLanguages();
    // Skips a code that glyphsOf() already finds, so no set of files is read twice.
    auto readGlyphs = [&read](const char* code) {
        if (!read.glyphsOf(code))
            read.glyphs.push_back(GlyphFiles::readFor(code));
    };
    if (isChinese(wanted))
        readGlyphs("zh");
    for (const InstalledLanguage& language : read.languages)
        if (!Font::builtInHasAll(language.name.c_str()))
            readGlyphs(language.code.code);
    // With wanted "de", current "en" and "cs" listed first, this keeps three tables: de, en and
    // cs. The second "en" finds its folder already there.
    auto readTable = [&read](const char* code) {
        const std::string folder = Locale::pathCode(code);
        for (const LanguageTable& table : read.tables)
            if (folder == table.code.code)
                return;
        read.tables.push_back(LanguageTable::readFor(code));
    };
    // What the apply may settle on: the wanted, English when its glyphs fail, the first listed
    // when it is not listed, and the current one.
    readTable(wanted);
    readTable("en");
    if (!read.languages.empty())
        readTable(read.languages.front().code.code);
    readTable(current);
    return read;
}

void askLanguage(const char* wanted, const char* current, std::function<void(const LanguageRead&)> apply)
{
    const unsigned ask = ++asked;
    auto read = std::make_shared<LanguageRead>();
    // The codes are copied because the caller's pointers may be gone by the time the worker runs.
    FileWork::postRead(
        [read, wanted = std::string(wanted ? wanted : ""), current = std::string(current ? current : "")] {
            *read = readLanguage(wanted.c_str(), current.c_str());
            return 0;
        },
        [read, ask, apply = std::move(apply)](int) {
            // If ask 2 is made while ask 1 is out, asked is 2 and the result of 1 is dropped here.
            // answered stays behind, so languageAsked() remains true until 2 arrives.
            if (ask != asked)
                return;
            // Set before apply runs, so languageAsked() is already false inside it unless it asks
            // anew.
            answered = ask;
            apply(*read);
        });
}

bool languageAsked()
{
    return answered != asked;
}

bool loadLanguageGlyphs(const char* code, const LanguageRead* read)
{
    const GlyphFiles* files = read ? read->glyphsOf("zh") : nullptr;
    if (FontFile::useLanguage(code, false, files))
        return true;
    // Message 318 is that of result code 5: cRESULT_MESSAGE_BASE 313 + 5.
    String text(locale.get(318)->c_str());
    text.append("\n\"Chinese font file\"");
    Form::setStatusMessage(text.c_str(), 3);
    return false;
}

void keepLanguageNameGlyphs(const LanguageRead* read)
{
    if (!read) {
        Vector<String*>& names = locale.getLanguages();
        for (int i = 0; i < static_cast<int>(names.count()); ++i)
            NameGlyphs::add(locale.getCodeByIndex(i), names[i]->c_str());
        return;
    }
    useLanguages(locale, read->languages);
    // A name whose files were not read has every glyph in the built-in faces.
    for (const InstalledLanguage& language : read->languages)
        if (const GlyphFiles* files = read->glyphsOf(language.code.code))
            NameGlyphs::add(language.code.code, language.name.c_str(), files);
}

#pragma once

#include "settings/InstalledLanguages.h"
#include "settings/Locale.h"

#include <functional>
#include <vector>

struct GlyphFiles;

// What applying a language takes from the data folder, read whole on the file worker: the
// listing of "./Lang", the glyph files the built-in faces lack (the language's own and those of
// the listed names), and the text table and vocabulary of every code the apply may settle on.
// The firmware applies it from memory.
struct LanguageRead
{
    LanguageRead();
    ~LanguageRead();
    LanguageRead(LanguageRead&&) noexcept;
    LanguageRead& operator=(LanguageRead&&) noexcept;

    std::vector<InstalledLanguage> languages;
    std::vector<LanguageTable> tables;
    std::vector<GlyphFiles> glyphs;

    // The table of a code (as its folder is named: an invalid code is "en"); a code not read
    // gives a table that loads as a file that cannot be read.
    const LanguageTable& table(const char* code) const;
    // Null when the files of code were not read.
    const GlyphFiles* glyphsOf(const char* code) const;
};

// Reads what applying wanted takes, with the table of current, the language kept when wanted
// cannot be settled on. Any thread: touches nothing but its result.
LanguageRead readLanguage(const char* wanted, const char* current);

// Reads on the file worker, then runs apply with what was read on the firmware thread. A newer
// ask drops an older one unseen: the language asked for last is the one applied. Firmware thread.
void askLanguage(const char* wanted, const char* current, std::function<void(const LanguageRead&)> apply);
// True while an ask is on its way.
bool languageAsked();

// Loads the glyph files a language needs before its texts are selected (only Chinese has any),
// from read when given, else from the data folder. False, with the status message shown, when
// they cannot be loaded.
bool loadLanguageGlyphs(const char* code, const LanguageRead* read = nullptr);

// Keeps the glyphs of every listed language's own name that the built-in faces lack, so the
// language list shows each name whichever language is current. With read, the list and the
// glyph files are the read's, else the folder is listed and read here.
void keepLanguageNameGlyphs(const LanguageRead* read = nullptr);

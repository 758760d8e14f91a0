#pragma once

#include "settings/Locale.h"

#include <string>
#include <vector>

// One language installed in "./Lang": its folder's code and the name its language file gives
// (the folder's own name where the file gives none).
struct InstalledLanguage
{
    LocaleCode code;
    std::string name;
};

// Lists the language folders of "./Lang" with a valid code, sorted ignoring case, at most
// cMAX_LANGUAGES. Any thread (the file worker): it touches nothing but its result, and reads the
// files without the JSON files' lock.
std::vector<InstalledLanguage> listLanguages();
// Makes a listing the locale's list of languages (names and codes stay parallel). Thread of the
// locale's owner.
void useLanguages(Locale& into, const std::vector<InstalledLanguage>& languages);
// True when the locale lists exactly these languages, names and order included.
bool listsLanguages(const Locale& from, const std::vector<InstalledLanguage>& languages);

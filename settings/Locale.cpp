#include "settings/Locale.h"

#include <cstring>

Locale locale;

Locale::Locale()
    : texts(cLOCALE_MESSAGE_COUNT), codes(cMAX_LANGUAGES), names(cMAX_LANGUAGES), used(0),
      languageChanged(0), localeBuffer()
{
    for (int i = 0; i < cLOCALE_MESSAGE_COUNT; ++i) {
        if (texts.append(String()) != 0)
            break;
        texts[i].replaceConstString(Messages[i], true);
    }
    noYesOptions[0] = &texts[9];
    noYesOptions[1] = &texts[8];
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

int Locale::setString(int n, String* text)
{
    if (n < 0 || n >= cLOCALE_MESSAGE_COUNT || text == nullptr)
        return 0;
    const int length = text->length();
    if (used + length > cLOCALE_BUFFER_SIZE - 1)
        return 1;
    char* target = localeBuffer + used;
    std::memcpy(target, text->c_str(), length);
    target[length] = '\0';
    used = static_cast<unsigned short>(used + length + 1);
    texts[n].replaceConstString(target, true);
    return 0;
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

const char* Locale::pathCode(const char* code)
{
    return isValidCode(code) ? code : "en";
}

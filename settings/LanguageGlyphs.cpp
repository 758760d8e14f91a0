#include "settings/LanguageGlyphs.h"

#include "base/String.h"
#include "graphics/Font.h"
#include "graphics/NameGlyphs.h"
#include "settings/Locale.h"
#include "ui/Form.h"

bool loadLanguageGlyphs(const char* code)
{
    if (FontFile::useLanguage(code))
        return true;
    String text(locale.get(318)->c_str());
    text.append("\n\"Chinese font file\"");
    Form::setStatusMessage(text.c_str(), 3);
    return false;
}

void keepLanguageNameGlyphs()
{
    Vector<String*>& names = locale.getLanguages();
    for (int i = 0; i < static_cast<int>(names.count()); ++i)
        NameGlyphs::add(locale.getCodeByIndex(i), names[i]->c_str());
}

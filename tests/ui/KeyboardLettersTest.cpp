#include "graphics/Font.h"
#include "ui/dialogs/FormTextbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <set>
#include <string>

namespace {

// Every symbol the on-screen keyboard offers, in any of its modes, as code points.
std::set<unsigned> keyboardLetters()
{
    std::set<unsigned> out;
    for (int i = 0; i < FormTextbox::SYMBOL_COUNT; ++i) {
        const QChar c = QChar::fromLatin1(TextChars[i]);
        out.insert(c.unicode());
        out.insert(c.toLower().unicode());
    }
    for (int i = 0; i < FormTextbox::ACCENTED_COUNT; ++i) {
        for (const char* symbol : {UtfCharsLow[i], UtfCharsUp[i]}) {
            const QString text = QString::fromUtf8(symbol);
            EXPECT_EQ(text.size(), 1) << symbol;
            if (!text.isEmpty())
                out.insert(text.at(0).unicode());
        }
    }
    return out;
}

// The letters of a language table (number, tab, text per line); Chinese characters are left to
// the languages that write them with an input method the keyboard does not have.
std::set<unsigned> tableLetters(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    std::set<unsigned> out;
    for (const QChar c : text) {
        if (c.isLetter() && c.script() != QChar::Script_Han && !c.isSurrogate())
            out.insert(c.unicode());
    }
    return out;
}

std::string utf8(unsigned code)
{
    return QString(QChar(static_cast<ushort>(code))).toStdString();
}

// Every letter the languages' own texts use, and its other case where the language has one, can
// be typed in the name editor, and the editor draws every symbol it offers.
TEST(KeyboardLetters, EveryLetterOfEveryLanguageCanBeTypedAndDrawn)
{
    const std::set<unsigned> offered = keyboardLetters();
    const QDir tables(QString(VELA_SOURCE_DIR) + "/resources/lang");
    const QStringList files = tables.entryList({"*.txt"}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 8) << "the eight translations besides the built-in English";
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        for (unsigned code : tableLetters(tables.filePath(name))) {
            const QChar letter(static_cast<ushort>(code));
            for (const QChar form : {letter, letter.toUpper(), letter.toLower()})
                EXPECT_TRUE(offered.count(form.unicode())) << "no key for " << utf8(form.unicode());
        }
    }

    const Font big(FONT_BIG);
    const unsigned char* unknown = big.getUtfChar('?').data;
    for (unsigned code : offered) {
        if (code != '?') {
            EXPECT_NE(big.getUtfChar(code).data, unknown) << "no glyph for " << utf8(code);
        }
    }
}

} // namespace

/*
 * Checks the help pages built in under ":/Help/" and the "{{n}}" placeholders in them, which stand
 * for message n of a language file. The first tests read the built-in pages directly and compare
 * languages, quoted names and quotation marks. A later one copies the pages into a temporary data
 * folder and reads what arrived there, and the last feeds resolve short strings. pagesOf calls
 * initBuiltInFiles before it lists a folder, and the tests that read pages through builtIn take
 * their names from it.
 */
#include "app/HelpPageText.h"
#include "app/DataFolder.h"
#include "settings/LocaleMessages.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <string>

namespace {

// Paths are relative to the language's folder, so the sets of two languages compare directly:
// ":/Help/de/index.htm" becomes "index.htm". Files of every kind are listed, hence the ".htm"
// filters in the callers.
QSet<QString> pagesOf(const QString& code)
{
    DataFolder::initBuiltInFiles();
    QSet<QString> pages;
    const QString root = ":/Help/" + code + "/";
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        pages.insert(it.next().mid(root.size()));
    return pages;
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller sees no
// text rather than a failure.
QByteArray builtIn(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(HelpPageTextTest, EveryPageExistsInEveryLanguage)
{
    const QSet<QString> english = pagesOf("en");
    // If the listing found nothing, the empty sets would all be equal and the loop would pass;
    // this bound prevents that.
    ASSERT_GE(english.size(), 91);
    for (const char* code : DataFolder::cLANGUAGE_CODES) {
        SCOPED_TRACE(code);
        EXPECT_EQ(pagesOf(code), english);
    }
}

// A screen's name is quoted as "{{n}}": a quoted text that the language file
// has as a message is a name written by hand, which would differ from the
// screen once the file changes.
TEST(HelpPageTextTest, PagesQuoteTheScreensNamesOnlyFromTheLanguageFile)
{
    // Quoted in any of the languages' ways: "…", „…“, “…”, « … », ”…”.
    const QRegularExpression quoted(QStringLiteral("(?<![=\\w])\"([^\"<>]+)\"|„([^“<>]+)“|“([^”<>]+)”"
                                                   "|«[\\s\\x{00A0}]*([^»<>]+?)[\\s\\x{00A0}]*»|”([^”<>]+)”"));
    const QRegularExpression placeholder("\\{\\{(\\d+)\\}\\}");
    int placeholders = 0;
    for (const char* code : DataFolder::cLANGUAGE_CODES) {
        // Nothing is written into this folder, so the texts cannot come from an installed language
        // file.
        TempDataDir empty;
        const QVector<QString> texts = HelpPageText::messageTexts(QString::fromStdString(empty.path()), code);
        QSet<QString> names;
        // A lone character, or a text such as "12" without a letter, is left out: a page may quote
        // it without meaning a screen's name.
        for (const QString& text : texts)
            if (text.size() > 1 && text.contains(QRegularExpression("[^\\W\\d_]")))
                names.insert(text);
        for (const QString& page : pagesOf(code)) {
            if (!page.endsWith(".htm"))
                continue;
            const QString where = QString(code) + "/" + page;
            const QString text = QString::fromUtf8(builtIn(":/Help/" + where));
            for (auto m = quoted.globalMatch(text); m.hasNext();) {
                const QRegularExpressionMatch match = m.next();
                // One alternative of the pattern matches at a time and the other groups are empty.
                // An empty name is not reported, because names holds just texts longer than one
                // character.
                for (int group = 1; group <= 5; ++group) {
                    // The page is HTML and the messages are plain text, so "A &amp; B" has to
                    // become "A & B" before the lookup.
                    const QString name = QString(match.captured(group)).replace("&amp;", "&");
                    EXPECT_FALSE(names.contains(name)) << where.toStdString() << " writes \"" << name.toStdString()
                                                       << "\" where the language file has it";
                }
            }
            for (auto m = placeholder.globalMatch(text); m.hasNext();) {
                const int n = m.next().captured(1).toInt();
                ++placeholders;
                // This has to be an ASSERT: the next line uses n as an index into texts.
                ASSERT_LT(n, cLOCALE_MESSAGE_COUNT) << where.toStdString();
                EXPECT_FALSE(texts[n].trimmed().isEmpty()) << where.toStdString() << " quotes the empty message " << n;
            }
        }
    }
    // Pages without a single placeholder would pass the loop unchecked.
    EXPECT_GT(placeholders, 0);
}

// Languages that quote names in their own marks use them on every page, in the lists of names
// written from the English page as well.
TEST(HelpPageTextTest, PagesQuoteInTheirLanguagesMarks)
{
    // Attribute values stand in straight quotes too, so the tags go first: <a
    // href="x.htm">Menu</a> leaves just Menu.
    const QRegularExpression tag("<[^>]*>");
    for (const char* code : {"cz", "de", "fr", "se", "zh"}) {
        for (const QString& page : pagesOf(code)) {
            if (!page.endsWith(".htm"))
                continue;
            const QString text = QString::fromUtf8(builtIn(":/Help/" + QString(code) + "/" + page)).remove(tag);
            EXPECT_FALSE(text.contains('"')) << code << "/" << page.toStdString() << " quotes with \"";
        }
    }
}

// Covers three states of a folder's language file: one that has the message, one that lacks it and
// one that cannot be parsed. The "id" in the file is one higher than the message's index, so id 42
// below replaces message 41.
TEST(HelpPageTextTest, InstalledPagesNameWhatTheFoldersLanguageFileNames)
{
    TempDataDir data;
    const QString folder = QString::fromStdString(data.path());
    // Message 41 is the "Clr" key, message 443 "Apply".
    data.write("Lang/es/lang.jsn", "[{\"id\": 42, \"text\": \"Borrar <todo>\"}]");
    // Both language files have to be in place before copyHelpPages, which writes the pages with
    // the names already filled in.
    data.write("Lang/de/lang.jsn", "not a language file");
    DataFolder::copyHelpPages(folder);

    const std::string spanish = data.read("Help/es/mainmenu/finetun/dualexpo.htm");
    EXPECT_NE(spanish.find("F3 \"Borrar &lt;todo&gt;\""), std::string::npos) << spanish;
    EXPECT_NE(spanish.find("F4 \"Apply\""), std::string::npos) << "the folder's file lacks it: the English text";
    EXPECT_NE(data.read("Help/en/mainmenu/finetun/dualexpo.htm").find("F3 \"Clr\""), std::string::npos);

    // This folder has no language file either, so these are the built-in German texts that the
    // page must show in place of the broken file's.
    const QVector<QString> german = HelpPageText::messageTexts(":/nowhere", "de");
    const std::string page = data.read("Help/de/mainmenu/finetun/dualexpo.htm");
    EXPECT_NE(page.find("F3 „" + german[41].toStdString() + "“"), std::string::npos)
        << "an unreadable file: the built-in one";

    QDirIterator it(folder + "/Help", {"*.htm"}, QDir::Files, QDirIterator::Subdirectories);
    int pages = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("{{")) << file.fileName().toStdString();
        ++pages;
    }
    // The loop sees just the pages that were copied, so the total of 810 is what shows that none
    // was left out.
    EXPECT_EQ(pages, 9 * 90);
}

TEST(HelpPageTextTest, OnlyWellFormedNumbersOfKnownMessagesAreReplaced)
{
    // With three texts the known numbers are 0 to 2, so "{{3}}" is the first one past the end and
    // stays as written.
    const QVector<QString> texts{"zero", "A & B", "<b>"};
    const struct {
        const char* page;
        const char* expected;
    } cases[] = {
        {"{{0}}", "zero"},
        {"x{{1}}y{{2}}", "xA &amp; By&lt;b&gt;"},
        {"{{3}}", "{{3}}"},
        {"{{}}", "{{}}"},
        {"{{0x}}", "{{0x}}"},
        {"{{0}", "{{0}"},
        {"{{{0}}", "{zero"},
        {"{{0000001}}", "{{0000001}}"},
        {"{{99999999999999999999}}", "{{99999999999999999999}}"},
        {"text {{", "text {{"},
        {"", ""},
    };
    // Texts are escaped as they go in, and whatever is not replaced comes out unchanged. In
    // "{{{0}}" the placeholder begins at the second brace, which leaves "{zero"; overlong digit
    // strings stay, even "{{0000001}}", whose value would be known.
    for (const auto& c : cases)
        EXPECT_EQ(HelpPageText::resolve(c.page, texts), QByteArray(c.expected)) << c.page;
}

} // namespace

/*
 * Builds the table of a language's screen texts and puts them into help pages. messageTexts starts
 * from the English messages and lays a language file over them through overlay, so an entry the
 * file lacks stays English. resolve then looks up each number of a page in that table, in one pass
 * over the bytes.
 */
#include "app/HelpPageText.h"

#include "base/FileHelpers.h"
#include "settings/Locale.h"
#include "settings/LocaleMessages.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <string>

namespace {

// Overlays the texts of a language file as the firmware's reader takes them:
// ids from 1, texts of at most cMAX_LOCALE_TEXT_CHARS characters; false when it
// is no language file.
bool overlay(const QByteArray& bytes, QVector<QString>* texts)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isArray())
        return false;
    for (const QJsonValue& entry : document.array()) {
        const QJsonObject object = entry.toObject();
        const QJsonValue text = object.value("text");
        // Range-checked as a double first: a huge id does not fit an int.
        const double id = object.value("id").toDouble(0);
        // Ids count from 1 and the table from 0, so id 1 fills texts[0]. An id such as 2.5 or one
        // past the table is skipped without rejecting the rest of the file.
        if (!text.isString() || !(id >= 1 && id <= texts->size()) || id != std::floor(id))
            continue;
        const int n = static_cast<int>(id) - 1;
        const QString value = text.toString();
        // Counted in code points: a character that takes two UTF-16 units counts once.
        if (value.toUcs4().size() <= cMAX_LOCALE_TEXT_CHARS)
            (*texts)[n] = value;
    }
    return true;
}

} // namespace

QVector<QString> HelpPageText::messageTexts(const QString& folder, const QString& code)
{
    QVector<QString> texts(cLOCALE_MESSAGE_COUNT);
    for (int n = 0; n < cLOCALE_MESSAGE_COUNT; ++n)
        texts[n] = QString::fromUtf8(Messages[n]);
    if (code == "en")
        return texts;
    std::string bytes;
    const QString file = QDir(folder).filePath("Lang/" + code + "/lang.jsn");
    // A file that reads but holds no JSON array changes nothing in texts, so the built-in file can
    // still be laid over clean English.
    if (readWholeFile(QFile::encodeName(file).constData(), &bytes) == 0
        && overlay(QByteArray::fromStdString(bytes), &texts))
        return texts;
    QFile builtIn(":/Resources/" + code + ".jsn");
    if (builtIn.open(QIODevice::ReadOnly))
        overlay(builtIn.readAll(), &texts);
    return texts;
}

QByteArray HelpPageText::resolve(const QByteArray& page, const QVector<QString>& texts)
{
    QByteArray out;
    out.reserve(page.size());
    int from = 0;
    for (;;) {
        const int open = page.indexOf("{{", from);
        if (open < 0)
            break;
        int end = open + 2;
        int n = 0;
        // At most four digits are taken, so n stays below 10000 and cannot overflow.
        while (end < page.size() && end - open < 6 && page[end] >= '0' && page[end] <= '9')
            n = n * 10 + (page[end++] - '0');
        out.append(page.constData() + from, open - from);
        // For "{{12}}" at open 0, end stops at 4 and from moves to 6. The number indexes the table
        // directly, so "{{0}}" is the text with id 1.
        if (end > open + 2 && page.mid(end, 2) == "}}" && n < texts.size()) {
            out.append(texts[n].toHtmlEscaped().toUtf8());
            from = end + 2;
        } else {
            // Only one brace is passed on, so that in "{{{5}}" the search finds the pair starting
            // at the second brace.
            out.append('{');
            from = open + 1;
        }
    }
    out.append(page.constData() + from, page.size() - from);
    return out;
}

#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Help pages quote a screen's names as "{{n}}", message n of the language file,
// and get the pilot's own names when they are installed in the data folder, so
// a page names a row or key as its screen shows it.
class HelpPageText {
public:
    // The texts the screens show in language `code`: the built-in English
    // messages overlaid by the folder's "Lang/<code>/lang.jsn" the way the
    // firmware reads it; the built-in language file stands in when the folder's
    // cannot be read.
    static QVector<QString> messageTexts(const QString& folder, const QString& code);

    // `page` with every "{{n}}" of a message in `texts` replaced by that text,
    // HTML-escaped; anything else is kept as it is.
    static QByteArray resolve(const QByteArray& page, const QVector<QString>& texts);
};

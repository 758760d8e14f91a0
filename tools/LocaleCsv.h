#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The language converter's CSV form: fields separated by ";", one record per line.
namespace LocaleCsv {

// A CSV field as written: quoted (quotes doubled) when it holds ";", a quote or a line end.
inline QByteArray field(const QByteArray& text)
{
    if (!text.contains(';') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QByteArray quoted = text;
    quoted.replace("\"", "\"\"");
    return "\"" + quoted + "\"";
}

// Splits CSV text into records of fields; a quoted field may hold ";", quotes and line ends.
// A field that starts without a quote is taken as it stands up to the next ";" or line end.
struct Field {
    QString text;
    bool quoted = false;
};

inline QList<QList<Field>> parse(const QString& text)
{
    QList<QList<Field>> records;
    QList<Field> record;
    Field field;
    int i = 0;
    const int n = text.size();
    bool atFieldStart = true;
    bool recordOpen = false;
    while (i < n) {
        const QChar c = text[i];
        if (atFieldStart && c == '"') {
            field.quoted = true;
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        field.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.text += text[i++];
            }
            atFieldStart = false;
            recordOpen = true;
            continue;
        }
        atFieldStart = false;
        recordOpen = true;
        if (c == ';') {
            record << field;
            field = Field();
            atFieldStart = true;
            ++i;
        } else if (c == '\n') {
            // The line end stays with an unquoted field, as a line read whole keeps it.
            if (!field.quoted)
                field.text += c;
            record << field;
            records << record;
            record.clear();
            field = Field();
            atFieldStart = true;
            recordOpen = false;
            ++i;
        } else {
            field.text += c;
            ++i;
        }
    }
    if (recordOpen) {
        record << field;
        records << record;
    }
    return records;
}

}

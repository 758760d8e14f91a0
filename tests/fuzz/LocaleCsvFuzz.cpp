// The language converter's CSV import: any bytes split into records, and every field found
// written again and read back unchanged.
#include "tools/LocaleCsv.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Invalid UTF-8 becomes replacement characters here, so the comparison below is of decoded
    // text, not raw bytes.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const QList<LocaleCsv::Field>& record : LocaleCsv::parse(text)) {
        for (const LocaleCsv::Field& field : record) {
            QString value = field.text;
            // An unquoted field can carry its record's closing line break; in a quoted one the
            // line break is content and stays.
            if (!field.quoted && value.endsWith('\n'))
                value.chop(1);
            const QByteArray written = LocaleCsv::field(value.toUtf8()) + "\n";
            const QList<QList<LocaleCsv::Field>> again =
                LocaleCsv::parse(QString::fromUtf8(written.constData(), written.size()));
            // Checked first, so that again[0][0] exists below.
            if (again.size() != 1 || again[0].size() != 1)
                std::abort();
            QString back = again[0][0].text;
            // The line break added for writing comes off by the same rule: unquoted "ab\n"
            // compares as "ab".
            if (!again[0][0].quoted && back.endsWith('\n'))
                back.chop(1);
            if (back != value)
                std::abort();
        }
    }
    return 0;
}

#include "app/HelpPageText.h"
#include "settings/LocaleMessages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Puts the bytes into a data folder as its Spanish language file and installs a page quoting
// messages from it; the same bytes are also resolved as a page. Any content gives a full table
// and a page without a crash, and a page without placeholders comes back unchanged.
namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir root;
    if (!root.isValid())
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QDir().mkpath(root.filePath("Lang/es"));
    {
        QFile file(root.filePath("Lang/es/lang.jsn"));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 0;
    }
    const QVector<QString> texts = HelpPageText::messageTexts(root.path(), "es");
    check(texts.size() == cLOCALE_MESSAGE_COUNT);
    const QByteArray page = HelpPageText::resolve("<p>\"{{41}}\" {{7}} {{719}} {{720}}</p>", texts);
    check(page.startsWith("<p>\"") && page.endsWith("{{720}}</p>"));
    const QByteArray resolved = HelpPageText::resolve(bytes, texts);
    if (!bytes.contains("{{"))
        check(resolved == bytes);
    return 0;
}

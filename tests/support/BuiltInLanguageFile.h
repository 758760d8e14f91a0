#pragma once

#include <QFile>
#include <QString>

#include <string>

// The built-in language file of a code as kept in the source tree, or an empty string.
inline std::string builtInLanguageFile(const std::string& code)
{
    QFile file(QString(VELA_SOURCE_DIR) + "/resources/" + QString::fromStdString(code) + ".jsn");
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

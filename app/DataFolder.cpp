#include "app/DataFolder.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

const char* const DataFolder::cVERSION = "5.06";
const char* const DataFolder::cLANGUAGE_CODES[9] = {"cz", "en", "de", "fr", "it", "es", "pt", "se", "zh"};

void DataFolder::initBuiltInFiles()
{
    static bool done = false;
    if (!done) {
        Q_INIT_RESOURCE(resources);
        Q_INIT_RESOURCE(vela_glyphs);
        done = true;
    }
}

namespace {

void makeOwnerReadWrite(const QString& file)
{
    if (QFile::exists(file))
        QFile::setPermissions(file, QFile::permissions(file) | QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

QString DataFolder::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/VELA-Atelon/Emulator";
}

bool DataFolder::needsSetUp(const QString& folder)
{
    if (!QDir(folder).exists())
        return true;
    QFile settings(QDir(folder).filePath("Config.jsn"));
    if (!settings.open(QIODevice::ReadOnly))
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(settings.readAll());
    if (!document.isObject())
        return false;
    const QString version = document.object().value("version").toString();
    qDebug().noquote().nospace() << "Version detected: " << version;
    if (version == cVERSION)
        return false;
    qDebug().noquote().nospace() << "Version does not match. Setting default language for version " << cVERSION;
    return true;
}

bool DataFolder::setUp(const QString& folder)
{
    initBuiltInFiles();
    QDir dir(folder);
    if (!dir.mkpath(dir.absoluteFilePath(".")))
        return false;
    for (const char* sub : {"Model", "Log", "Img", "Lang", "Apps"})
        dir.mkpath(sub);
    copyFile(":/Resources/Calib.jsn", dir.filePath("Calib.jsn"), true);
    copyFile(":/Resources/Config.jsn", dir.filePath("Config.jsn"), false);
    for (const char* code : cLANGUAGE_CODES) {
        const QString lang = QString("Lang/") + code;
        dir.mkpath(lang);
        copyFile(QString(":/Resources/") + code + ".jsn", dir.filePath(lang + "/lang.jsn"), true);
    }
    copyGlyphFiles(folder);
    return true;
}

void DataFolder::copyGlyphFiles(const QString& folder)
{
    initBuiltInFiles();
    QDir dir(folder);
    QDirIterator it(":/Glyphs", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString relative = from.mid(QString(":/Glyphs/").size());
        dir.mkpath(QFileInfo(relative).path());
        copyFile(from, dir.filePath(relative), false);
    }
}

bool DataFolder::prepare(const QString& folder)
{
    if (needsSetUp(folder) && !setUp(folder))
        return false;
    return QDir::setCurrent(folder);
}

bool DataFolder::copyFile(const QString& from, const QString& to, bool overwrite)
{
    initBuiltInFiles();
    makeOwnerReadWrite(to);
    if (!overwrite && QFile::exists(to))
        return true;
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    QSaveFile target(to);
    const bool copied = target.open(QIODevice::WriteOnly) && target.write(bytes) == bytes.size() && target.commit();
    makeOwnerReadWrite(to);
    return copied;
}

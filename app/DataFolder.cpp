#include "app/DataFolder.h"

#include "app/HelpPageText.h"

#include "base/DebugLog.h"
#include "base/FileHelpers.h"
#include "base/SafeFile.h"
#include "base/SaveRecord.h"
#include "base/WriteFailure.h"
#include "model/file/ModelFile.h"
#include "model/file/ModelList.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const DataFolder::cVERSION = "5.06";
const char* const DataFolder::cLANGUAGE_CODES[9] = {"cz", "en", "de", "fr", "it", "es", "pt", "se", "zh"};

void DataFolder::initBuiltInFiles()
{
    static bool done = false;
    if (!done) {
        Q_INIT_RESOURCE(resources);
        Q_INIT_RESOURCE(vela_glyphs);
        Q_INIT_RESOURCE(help_pages);
        Q_INIT_RESOURCE(devices);
        done = true;
    }
}

namespace {

bool isRegularFile(const QString& file)
{
    struct stat st;
    return lstat(QFile::encodeName(file).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Never through a link: its target may lie outside the data folder.
void makeOwnerReadWrite(const QString& file)
{
    if (isRegularFile(file))
        QFile::setPermissions(file, QFile::permissions(file) | QFile::ReadOwner | QFile::WriteOwner);
}

// True when the folder a file goes to is the data folder or below it, links resolved: a
// sub-folder linked elsewhere is left alone.
// True when the file's folder stands inside the data folder; otherwise says why not: its folder
// is missing (not made, as on a read-only card) or leads out.
bool landsInside(const QString& folder, const QString& file)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString target = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath();
    if (!root.isEmpty() && (target == root || target.startsWith(root + '/')))
        return true;
    if (root.isEmpty() || target.isEmpty())
        qWarning().noquote() << "Not written, its folder is missing:" << file;
    else
        qWarning().noquote() << "Not written, its folder leads out of the data folder:" << file;
    return false;
}

// Adds the new file `to` to the batch; false when its folder is missing or leads out.
bool addInside(SafeFileBatch& batch, const QString& folder, const QByteArray& bytes, const QString& to)
{
    if (!landsInside(folder, to))
        return false;
    return batch.add(QFile::encodeName(to).constData(), bytes.constData(), bytes.size()) == 0;
}

void makeCommittedOwnerReadWrite(const SafeFileBatch& batch)
{
    for (int i = 0; i < batch.count(); ++i)
        if (batch.result(i) == 0)
            makeOwnerReadWrite(QFile::decodeName(batch.target(i).c_str()));
}

// Puts the batch's files in place under names still free, with one sync for all of them.
void commitNewFiles(SafeFileBatch& batch)
{
    batch.commitNew();
    makeCommittedOwnerReadWrite(batch);
}

// Puts the batch's files in place over the ones they renew, with one sync for all of them.
void commitRenewedFiles(SafeFileBatch& batch)
{
    batch.commit();
    makeCommittedOwnerReadWrite(batch);
}

bool copyInside(const QString& folder, const QString& from, const QString& to, bool overwrite)
{
    if (!landsInside(folder, to))
        return false;
    return DataFolder::copyFile(from, to, overwrite);
}

// The safe writer's temporaries and the model writer's old "./tmp" that a kill left behind.
// Set-up, downloads, exports and applications write in any folder of the data folder, so the
// whole tree is swept; the model and language folders are swept even when linked elsewhere.
// Only what the record of this program's saves shows as its own is removed; another program's edit
// found in one is put back or kept in sight, never removed; the firmware tells it when it starts
// (reportKeptEdits).
void removeLeftovers()
{
    // First an empty model beside the whole temporary it was to get, which the sweep would
    // otherwise remove.
    completeInterruptedModels();
    SafeFile::removeLeftoversBelow(".");
    SafeFile::removeLeftovers("Model");
    for (const char* code : DataFolder::cLANGUAGE_CODES)
        SafeFile::removeLeftovers((std::string("Lang/") + code).c_str());
    if (isRegularFile(cMODEL_TEMP_FILE))
        unlink(cMODEL_TEMP_FILE);
    // What the sweep settled no longer needs its lines.
    SaveRecord::compact();
}

} // namespace

QString DataFolder::configHome(QString* problem)
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
        // Not the root folder, as a missing HOME would give: the account's own home folder.
        const passwd* account = getpwuid(getuid());
        home = account && account->pw_dir ? QFile::decodeName(account->pw_dir) : QString();
    }
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
        if (problem)
            *problem = "Neither XDG_CONFIG_HOME nor HOME names an absolute folder, and the user "
                       "account has no home folder.";
        return QString();
    }
    return QDir::cleanPath(home + "/.config");
}

QString DataFolder::path(QString* problem)
{
    const QString home = configHome(problem);
    return home.isEmpty() ? QString() : QDir::cleanPath(home + "/VELA-Atelon/Emulator");
}

int DataFolder::maxPathLength()
{
    static const int longest = [] {
        initBuiltInFiles();
        int bytes = 0;
        for (const char* name : {"Calib.jsn", "Config.jsn", "Lang/zz/lang.jsn"})
            bytes = std::max(bytes, static_cast<int>(std::strlen(name)));
        const struct {
            const char* root;
            const char* target;
        } trees[] = {{":/Glyphs", ""}, {":/Help", "Help/"}, {":/Devices", "Devices/"}};
        for (const auto& tree : trees) {
            QDirIterator it(tree.root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString relative = tree.target + it.next().mid(static_cast<int>(std::strlen(tree.root)) + 1);
                bytes = std::max(bytes, static_cast<int>(QFile::encodeName(relative).size()));
            }
        }
        return bytes;
    }();
    // The folder, a slash, the longest file with its temporary's decoration and the terminator.
    return PATH_MAX - 1 - longest - cTEMPORARY_RESERVE - 1;
}

bool DataFolder::needsSetUp(const QString& folder)
{
    if (!QDir(folder).exists())
        return true;
    // Only a regular file is read, and not past the size limit: a FIFO or device is as good
    // as missing, a huge file is no settings file.
    std::string bytes;
    if (readWholeFile(QFile::encodeName(QDir(folder).filePath("Config.jsn")).constData(), &bytes) == 5)
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes));
    if (!document.isObject())
        return false;
    const QString version = document.object().value("version").toString();
    qCDebug(lcHost).noquote().nospace() << "Version detected: " << version;
    if (version == cVERSION)
        return false;
    qCDebug(lcHost).noquote().nospace() << "Version does not match. Setting default language for version " << cVERSION;
    return true;
}

namespace {

// mkdir -p that tells which folder on the way failed and why.
bool makeFolder(const QString& folder, QString* problem)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    QString sofar;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        sofar += '/' + part;
        const QByteArray name = QFile::encodeName(sofar);
        if (::mkdir(name.constData(), 0777) == 0)
            continue;
        int error = errno;
        struct stat st;
        if (error == EEXIST) {
            if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            error = ENOTDIR;
        }
        if (problem)
            *problem = sofar + ": " + QString::fromStdString(errorText(error));
        return false;
    }
    return true;
}

} // namespace

bool DataFolder::setUp(const QString& folder, QString* problem)
{
    initBuiltInFiles();
    QDir dir(folder);
    if (!makeFolder(folder, problem))
        return false;
    for (const char* sub : {"Model", "Log", "Img", "Lang", "Apps"})
        dir.mkpath(sub);
    copyInside(folder, ":/Resources/Calib.jsn", dir.filePath("Calib.jsn"), true);
    copyInside(folder, ":/Resources/Config.jsn", dir.filePath("Config.jsn"), false);
    for (const char* code : cLANGUAGE_CODES) {
        const QString lang = QString("Lang/") + code;
        dir.mkpath(lang);
        copyInside(folder, QString(":/Resources/") + code + ".jsn", dir.filePath(lang + "/lang.jsn"), true);
    }
    copyGlyphFiles(folder);
    copyDeviceFiles(folder);
    return true;
}

namespace {

// True when the nearest existing folder on the way to `path` lies in the data folder, links
// resolved, so that creating the rest never builds folders through a link to elsewhere.
bool ancestorInside(const QString& folder, QString path)
{
    while (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return false;
        path = parent;
    }
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString existing = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && (existing == root || existing.startsWith(root + '/'));
}

// True when the regular file `to` holds other bytes than `bytes`.
bool differs(const QString& to, const QByteArray& bytes)
{
    if (!isRegularFile(to))
        return false;
    QFile file(to);
    if (file.size() != bytes.size())
        return true;
    return !file.open(QIODevice::ReadOnly) || file.readAll() != bytes;
}

// Copies every built-in file below `root` (":/Glyphs") to the same relative path below
// `target` ("" or "Help/") in the folder, keeping files that exist; with `renew` a regular file
// that differs from its built-in one is replaced by it (a link there is left alone), with
// `add` false only that.
void copyMissingTree(const QString& folder, const QString& root, const QString& target, bool renew = false,
                     bool add = true)
{
    DataFolder::initBuiltInFiles();
    QDir dir(folder);
    SafeFileBatch fresh;
    SafeFileBatch renewed;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString relative = target + from.mid(root.size() + 1);
        const QString to = dir.filePath(relative);
        if (!ancestorInside(folder, QFileInfo(to).absolutePath()))
            continue;
        const bool exists = QFile::exists(to) || QFileInfo(to).isSymLink();
        if (exists ? !renew : !add) {
            makeOwnerReadWrite(to);
            continue;
        }
        QFile source(from);
        if (!source.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = source.readAll();
        if (!exists) {
            dir.mkpath(QFileInfo(relative).path());
            addInside(fresh, folder, bytes, to);
        } else if (differs(to, bytes)) {
            qCDebug(lcHost).noquote() << "Renewing" << relative;
            addInside(renewed, folder, bytes, to);
        } else {
            makeOwnerReadWrite(to);
        }
    }
    commitNewFiles(fresh);
    commitRenewedFiles(renewed);
}

} // namespace

void DataFolder::copyGlyphFiles(const QString& folder)
{
    copyMissingTree(folder, ":/Glyphs", "", true);
}

namespace {

// The digests of earlier built-in pages, by path below "Help/".
QHash<QString, QSet<QByteArray>> earlierHelpPages()
{
    QHash<QString, QSet<QByteArray>> digests;
    QFile list(":/Resources/earlier_help_pages.txt");
    if (!list.open(QIODevice::ReadOnly))
        return digests;
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2 && !line.startsWith('#'))
            digests[QString::fromUtf8(fields[0])].insert(fields[1]);
    }
    return digests;
}

// True when the regular file `to` is, byte for byte, one of the earlier pages of `digests` and
// not `current`: a page its pilot never edited, given by an earlier build.
bool isEarlierPage(const QString& to, const QSet<QByteArray>& digests, const QByteArray& current)
{
    constexpr qint64 cLONGEST_PAGE = 1 << 20;
    if (digests.isEmpty() || !isRegularFile(to))
        return false;
    QFile file(to);
    if (file.size() > cLONGEST_PAGE || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(cLONGEST_PAGE);
    return bytes != current && digests.contains(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

void DataFolder::copyHelpPages(const QString& folder)
{
    initBuiltInFiles();
    QDir dir(folder);
    QHash<QString, QVector<QString>> texts;
    const QHash<QString, QSet<QByteArray>> earlier = earlierHelpPages();
    // Written all at once: one sync for some 800 pages instead of one each.
    SafeFileBatch fresh;
    SafeFileBatch renewed;
    QDirIterator it(":/Help", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString below = from.mid(static_cast<int>(std::strlen(":/Help/")));
        const QString relative = "Help/" + below;
        const QString to = dir.filePath(relative);
        const bool exists = QFile::exists(to) || QFileInfo(to).isSymLink();
        if ((exists && !earlier.contains(below)) || !ancestorInside(folder, QFileInfo(to).absolutePath()))
            continue;
        QFile source(from);
        if (!source.open(QIODevice::ReadOnly))
            continue;
        QByteArray page = source.readAll();
        if (from.endsWith(".htm")) {
            const QString code = relative.section('/', 1, 1);
            if (!texts.contains(code))
                texts.insert(code, HelpPageText::messageTexts(folder, code));
            page = HelpPageText::resolve(page, texts.value(code));
        }
        if (!exists) {
            dir.mkpath(QFileInfo(relative).path());
            addInside(fresh, folder, page, to);
        } else if (isEarlierPage(to, earlier.value(below), page)) {
            addInside(renewed, folder, page, to);
        }
    }
    commitNewFiles(fresh);
    commitRenewedFiles(renewed);
}

void DataFolder::copyDeviceFiles(const QString& folder)
{
    copyMissingTree(folder, ":/Devices", "Devices/");
}

void DataFolder::recordSavesIn(const QString& folder)
{
    const QString home = configHome();
    SaveRecord::useKey(home.isEmpty() ? nullptr
                                      : QFile::encodeName(QDir(home).filePath(SaveRecord::cKEY_FILE_NAME)).constData());
    SaveRecord::use(QFile::encodeName(QDir(folder).absolutePath()).constData());
}

bool DataFolder::prepare(const QString& folder, QString* problem)
{
    // Before the set-up writes anything: the saves of this program are recorded there.
    recordSavesIn(folder);
    const int length = QFile::encodeName(QDir::cleanPath(QDir(folder).absolutePath())).size();
    if (length > maxPathLength()) {
        // Its files' paths would pass the system's limit: the set-up would be cut short.
        if (problem)
            *problem = QString("The folder's path is too long: %1 bytes, at most %2.").arg(length).arg(maxPathLength());
        return false;
    }
    if (needsSetUp(folder)) {
        if (!setUp(folder, problem))
            return false;
    } else if (QDir(folder).exists()) {
        copyMissingTree(folder, ":/Glyphs", "", true, false);
    }
    if (QDir(folder).exists())
        copyHelpPages(folder);
    if (::chdir(QFile::encodeName(folder).constData()) != 0) {
        if (problem)
            *problem = folder + ": " + QString::fromStdString(errorText(errno));
        return false;
    }
    removeLeftovers();
    return true;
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
    // Renamed over the target: a link there is replaced, never written through.
    SafeFile target;
    const bool copied = target.open(QFile::encodeName(to).constData()) == 0
                        && target.write(bytes.constData(), bytes.size()) == 0 && target.commit() == 0;
    makeOwnerReadWrite(to);
    return copied;
}

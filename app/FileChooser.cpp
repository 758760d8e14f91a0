/*
 * Runs a file dialog as a child process and turns its exit code and standard output into one
 * chosen() signal. Both the process's end and a failed start lead to finish(), which lets only the
 * first through. ask() ties a chooser to a widget and hands a non-empty path to the callback.
 */
#include "app/FileChooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QWidget>

#include <cstdio>

namespace {

QString& programOverride()
{
    static QString program;
    return program;
}

// The override wins; next comes the program beside this one, and the build's folder only where
// that one is not executable.
QString chooserProgram()
{
    if (!programOverride().isEmpty())
        return programOverride();
    const QString beside = QCoreApplication::applicationDirPath() + "/vela-file-chooser";
#ifdef VELA_FILE_CHOOSER_DIR
    if (!QFileInfo(beside).isExecutable())
        return QString(VELA_FILE_CHOOSER_DIR) + "/vela-file-chooser";
#endif
    return beside;
}

} // namespace

void FileChooser::setProgram(const QString& program)
{
    programOverride() = program;
}

void FileChooser::ask(QWidget* owner, Mode mode, const QString& caption, const QString& filter,
                      std::function<void(const QString&)> chosen)
{
    // An open dialog is a direct child of its owner, so finding one is what keeps it to one per
    // owner.
    if (owner->findChild<FileChooser*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto* chooser = new FileChooser(mode, caption, filter, owner);
    // The warning box runs an event loop in which the owner can be deleted; this pointer then
    // turns null.
    QPointer<QWidget> asker(owner);
    connect(chooser, &FileChooser::chosen, owner, [chooser, asker, chosen](const QString& path) {
        // Deferred, as the chooser is still emitting chosen() and its problem() is read below.
        chooser->deleteLater();
        // Gone from the owner's children now: the box below may let the pilot ask again.
        chooser->setParent(nullptr);
        if (!chooser->problem().isEmpty())
            QMessageBox::warning(asker, "Error", chooser->problem());
        if (asker && !path.isEmpty())
            chosen(path);
    });
}

FileChooser::FileChooser(Mode mode, const QString& caption, const QString& filter, QObject* parent)
    : QObject(parent)
    // No parent: a process object deleted while its program runs would wait for it.
    , process_(new QProcess)
{
    process_->setWorkingDirectory(QDir::homePath());
    // Keeps standard output for the path alone; the dialog's messages go to this program's error
    // stream.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process_, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &FileChooser::finish);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A program that fails to start never gives finished(), so it is ended here; a crash does
        // give it.
        if (error == QProcess::FailedToStart) {
            problem_ = QString("The file dialog could not be shown: %1").arg(process_->errorString());
            std::fprintf(stderr, "%s\n", qPrintable(problem_));
            finish();
        }
    });
    process_->start(chooserProgram(),
                    {mode == Mode::Save ? "save" : "open", caption, QDir::homePath(), filter});
}

FileChooser::~FileChooser()
{
    if (process_->state() == QProcess::NotRunning) {
        delete process_;
        return;
    }
    // Left to end by itself: its own end deletes it.
    process_->disconnect(this);
    connect(process_, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process_, &QObject::deleteLater);
    process_->kill();
}

void FileChooser::finish()
{
    if (done_)
        return;
    done_ = true;
    const QByteArray out = process_->readAllStandardOutput();
    const bool ok = process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
    // The NUL marks a complete path: "/a/b" and a NUL give end 4 and those four bytes. Output
    // without one gives -1 and so an empty path, as after a failed start.
    const int end = out.indexOf('\0');
    const QString path = ok && end > 0 ? QFile::decodeName(out.left(end)) : QString();
    // Queued: a start that fails at once is answered after the caller has connected.
    QMetaObject::invokeMethod(this, [this, path] { emit chosen(path); }, Qt::QueuedConnection);
}

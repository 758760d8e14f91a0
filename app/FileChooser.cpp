#include "app/FileChooser.h"

#include "base/Threads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <mutex>

namespace {

QString& programOverride()
{
    static QString program;
    return program;
}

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

// Starts the dialogs' program and watches its end, under its own name.
class DialogsThread : public QThread
{
protected:
    void run() override
    {
        nameThisThread(ThreadKind::Dialogs);
        exec();
    }
};

// Window's thread only.
QThread*& dialogsThreadSlot()
{
    static QThread* thread = nullptr;
    return thread;
}

// At the application's end: a dialog's start under way is short, and nothing on the thread waits
// for a dialog.
void endDialogsThread()
{
    QThread*& thread = dialogsThreadSlot();
    if (!thread)
        return;
    thread->quit();
    thread->wait();
    delete thread;
    thread = nullptr;
}

QThread* dialogsThread()
{
    QThread*& thread = dialogsThreadSlot();
    if (!thread) {
        thread = new DialogsThread;
        thread->start();
        qAddPostRoutine(endDialogsThread);
    }
    return thread;
}

} // namespace

// The dialogs' thread hands its answer to the chooser while that lives, on the chooser's thread.
struct FileChooser::Answer
{
    std::mutex mutex;
    FileChooser* chooser = nullptr;

    void give(const QString& path, const QString& problem)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (FileChooser* to = chooser)
            QMetaObject::invokeMethod(to, [to, path, problem] { to->finish(path, problem); }, Qt::QueuedConnection);
    }
};

void FileChooser::setProgram(const QString& program)
{
    programOverride() = program;
}

void FileChooser::ask(QWidget* owner, Mode mode, const QString& caption, const QString& filter,
                      std::function<void(const QString&)> chosen)
{
    if (owner->findChild<FileChooser*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto* chooser = new FileChooser(mode, caption, filter, owner);
    QPointer<QWidget> asker(owner);
    connect(chooser, &FileChooser::chosen, owner, [chooser, asker, chosen](const QString& path) {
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
    , answer_(std::make_shared<Answer>())
{
    answer_->chooser = this;
    process_->moveToThread(dialogsThread());
    QProcess* const process = process_;
    const std::shared_ptr<Answer> answer = answer_;
    const QString program = chooserProgram();
    const QString home = QDir::homePath();
    const QStringList arguments = {mode == Mode::Save ? "save" : "open", caption, home, filter};
    QMetaObject::invokeMethod(
        process,
        [process, answer, program, home, arguments] {
            process->setWorkingDirectory(home);
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, [process, answer] {
                const QByteArray out = process->readAllStandardOutput();
                const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
                const int end = out.indexOf('\0');
                answer->give(ok && end > 0 ? QFile::decodeName(out.left(end)) : QString(), QString());
            });
            connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    answer->give(QString(),
                                 QString("The file dialog could not be shown: %1").arg(process->errorString()));
            });
            process->start(program, arguments);
        },
        Qt::QueuedConnection);
}

FileChooser::~FileChooser()
{
    {
        std::lock_guard<std::mutex> lock(answer_->mutex);
        answer_->chooser = nullptr;
    }
    // A dialog still open is left to end by itself, ended: its own end deletes its process object.
    QProcess* const process = process_;
    QMetaObject::invokeMethod(
        process,
        [process] {
            if (process->state() == QProcess::NotRunning) {
                delete process;
                return;
            }
            connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                    &QObject::deleteLater);
            process->kill();
        },
        Qt::QueuedConnection);
}

void FileChooser::finish(const QString& path, const QString& problem)
{
    if (done_)
        return;
    done_ = true;
    problem_ = problem;
    if (!problem_.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(problem_));
    emit chosen(path);
}

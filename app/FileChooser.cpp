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
#include <deque>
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

// The dialogs' thread, and an object of it that runs what is handed to it. Window's thread only.
struct Dialogs
{
    QThread* thread = nullptr;
    QObject* anchor = nullptr;
};

Dialogs& dialogs()
{
    static Dialogs running;
    return running;
}

// What is handed to the dialogs' thread waits here, under a mutex the thread sanitizer sees (it
// does not see Qt's event queue order what it carries).
std::mutex& jobsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: the thread's end is ordered by Qt's wait, which the sanitizer does not see.
std::deque<std::function<void()>>& jobs()
{
    static auto* waiting = new std::deque<std::function<void()>>;
    return *waiting;
}

// Dialogs' thread.
void runJobs()
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lock(jobsMutex());
            if (jobs().empty())
                return;
            job = std::move(jobs().front());
            jobs().pop_front();
        }
        job();
    }
}

// At the application's end: a dialog's start under way is short, and nothing on the thread waits
// for a dialog.
void endDialogsThread()
{
    Dialogs& running = dialogs();
    if (!running.thread)
        return;
    running.thread->quit();
    running.thread->wait();
    delete running.anchor;
    delete running.thread;
    running = Dialogs();
}

// Window's thread: the dialogs' thread, started when first asked for.
Dialogs& dialogsThread()
{
    Dialogs& running = dialogs();
    if (!running.thread) {
        running.thread = new DialogsThread;
        running.anchor = new QObject;
        running.anchor->moveToThread(running.thread);
        running.thread->start();
        qAddPostRoutine(endDialogsThread);
    }
    return running;
}

// Window's thread: job runs on the dialogs' thread.
void onDialogsThread(std::function<void()> job)
{
    Dialogs& running = dialogsThread();
    {
        std::lock_guard<std::mutex> lock(jobsMutex());
        jobs().push_back(std::move(job));
    }
    QMetaObject::invokeMethod(running.anchor, [] { runJobs(); }, Qt::QueuedConnection);
}

} // namespace

// The dialogs' thread keeps the answer and asks the chooser, while that lives, to take it on its
// own thread.
struct FileChooser::Answer
{
    std::mutex mutex;
    FileChooser* chooser = nullptr;
    bool given = false;
    QString path;
    QString problem;

    void give(const QString& chosenPath, const QString& why)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!chooser || given)
            return;
        given = true;
        path = chosenPath;
        problem = why;
        QMetaObject::invokeMethod(chooser, "takeAnswer", Qt::QueuedConnection);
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
    process_->moveToThread(dialogsThread().thread);
    QProcess* const process = process_;
    const std::shared_ptr<Answer> answer = answer_;
    const QString program = chooserProgram();
    const QString home = QDir::homePath();
    const QStringList arguments = {mode == Mode::Save ? "save" : "open", caption, home, filter};
    onDialogsThread([process, answer, program, home, arguments] {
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
                answer->give(QString(), QString("The file dialog could not be shown: %1").arg(process->errorString()));
        });
        process->start(program, arguments);
    });
}

FileChooser::~FileChooser()
{
    {
        std::lock_guard<std::mutex> lock(answer_->mutex);
        answer_->chooser = nullptr;
    }
    // A dialog still open is left to end by itself, ended: its own end deletes its process object.
    QProcess* const process = process_;
    onDialogsThread([process] {
        if (process->state() == QProcess::NotRunning) {
            delete process;
            return;
        }
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, &QObject::deleteLater);
        process->kill();
    });
}

void FileChooser::takeAnswer()
{
    QString path;
    QString problem;
    {
        std::lock_guard<std::mutex> lock(answer_->mutex);
        path = answer_->path;
        problem = answer_->problem;
    }
    finish(path, problem);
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

/*
 * Keeps the thread that runs the event loop free while the data folder's lock is taken or watched.
 * At the start, claim() does the locking on a second thread and runs an event loop until that
 * thread reports back, showing a box if it takes too long. Later a timer calls look(), which hands
 * what the lock found to the window.
 */
#include "app/FolderLockWatch.h"
#include "base/Threads.h"

#include "app/FolderLock.h"
#include "app/MainWindow.h"

#include "app/FolderNotice.h"
#include "app/FolderStart.h"

#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

bool FolderLockWatch::claim(FolderLock& lock, const QString& folder, FolderStart* start)
{
    QEventLoop loop;
    std::atomic<bool> done{false};
    FolderLock::Result result = FolderLock::Unavailable;
    bool folderThere = true;
    std::thread locking = startThread(ThreadKind::LockTaker, [&] {
        result = lock.lock();
        if (result == FolderLock::Unavailable)
            folderThere = QDir(folder).exists();
        if (start && FolderLock::startsOn(result))
            *start = FolderStart::prepare();
        // Set before the quit is posted: if the wait below has not begun, it is skipped, and if
        // the thread finishes between that check and exec(), the queued quit still ends the loop.
        done.store(true);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QMessageBox box(QMessageBox::Warning, "Vela RV/RW-24 Emulator", QString());
    box.setObjectName("folderStartBox");
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::NonModal);
    const QString language = desktopLanguage();
    box.setText(folderNoticeText(FolderNotice::StartWaits, language, QDir::toNativeSeparators(folder)));
    QPushButton* quit = box.addButton(folderNoticeText(FolderNotice::Quit, language, folder), QMessageBox::RejectRole);
    // The thread that waits for the folder cannot be ended before it answers: the program ends
    // without it, having saved nothing of the pilot's (a set-up cut short leaves only temporaries,
    // which the next start sweeps).
    QObject::connect(quit, &QPushButton::clicked, [] {
        // _Exit() runs no destructors and need not flush streams, so standard error is flushed by
        // hand.
        std::fflush(stderr);
        std::_Exit(1);
    });
    QTimer::singleShot(FolderLock::cNO_ANSWER_MS, Qt::PreciseTimer, &box, [&] {
        if (!done.load())
            box.show();
    });
    if (!done.load())
        loop.exec();
    box.hide();
    // result, folderThere and *start are plain variables: only after the join may this thread read
    // them.
    locking.join();
    return lock.claimed(result, folderThere);
}

FolderLockWatch::FolderLockWatch(FolderLock& lock, MainWindow& window, const QString& folder)
    : lock_(lock)
    , window_(window)
    , folder_(folder)
    , timer_(new QTimer(this))
{
    lock_.watch();
    connect(timer_, &QTimer::timeout, this, &FolderLockWatch::look);
    timer_->start(cLOOK_MS);
}

void FolderLockWatch::look()
{
    window_.showFolderWarning(lock_.takeWarning());
    window_.showFolderWaiting(lock_.waitingMs() >= FolderLock::cNO_ANSWER_MS, folder_);
}

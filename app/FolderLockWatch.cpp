#include "app/FolderLockWatch.h"

#include "app/FolderLock.h"
#include "app/MainWindow.h"

#include <QTimer>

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

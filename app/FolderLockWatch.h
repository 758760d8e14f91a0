#pragma once

#include <QObject>
#include <QString>

class FolderLock;
struct FolderStart;
class MainWindow;
class QTimer;

// Shows in the window what the data folder's lock finds while the program runs: its warnings, and
// that the folder does not answer. The lock's own thread looks at the folder (FolderLock::watch);
// the window's thread only takes what it found, so a file system that stops answering never
// holds the window. Made after the window and the lock, and ended before either.
class FolderLockWatch : public QObject
{
    Q_OBJECT

public:
    // How often the window takes what the lock found.
    static constexpr int cLOOK_MS = 250;

    FolderLockWatch(FolderLock& lock, MainWindow& window, const QString& folder);

    // For the program's start, before there is a window: FolderLock::claim() with its lock()
    // on a thread of its own, and on that thread too, once the lock lets the start go on, the
    // data folder's preparation into *start when given (FolderStart::prepare). While the folder
    // does not answer within FolderLock::cNO_ANSWER_MS a box says so (in the language of the
    // desktop), with a button that ends the program at once; otherwise claim()'s result.
    static bool claim(FolderLock& lock, const QString& folder, FolderStart* start = nullptr);

private:
    void look();

    FolderLock& lock_;
    MainWindow& window_;
    QString folder_;
    QTimer* timer_;
};

#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// What the data folder's lock tells a pilot, kept as what it found (which message, and the words
// that go into it) so that each place says it in its own language: standard error in English,
// the window in the pilot's, the start's box in the desktop's. A language is a code of the
// built-in languages ("de", "zh", ...); any other gives English. Paths, host names, the system's
// reasons and a program's own name go in as they come.
//
// In the texts %1, %2, ... are the words given, in that order; %H is the program that holds the
// folder, said in the language.
enum class FolderLockText {
    CannotWrite,    // %1 the lock file, %2 the system's reason
    MovedAside,     // %1 the lock file, %2 where what stood at its name went
    CannotLock,     // %1 the folder, %2 the system's reason
    Remade,         // %1 the lock file, %2 the folder
    CannotRemake,   // %1 the lock file, %2 the folder, %3 the system's reason
    WhatStoodMoved, // %1 where what stood at the lock file's name went
    AlsoUsed,       // %1 the folder
    AlsoUsedCloned, // %1 the folder, %2 the other computer
    AlsoUsedShare,  // %1 the folder, %2 the folder as the other program reaches it
    LockRemoved,    // %1 the folder
    InUse,          // %1 the folder
    ReachesAs,      // %1 the folder as the program that holds it reaches it
    InUseCloned,    // %1 the folder, %2 the other computer, %3 the lock file
    InUseForeign,   // %1 the folder, %2 the lock file, %3 the computer that wrote it
    AnotherProgram, // a holder whose name is not known
    Process,        // %1 the holder's name, %2 its process number
    ProcessOn,      // %1 the holder's name, %2 its process number, %3 the computer it runs on
    WindowTitle,    // the window's box
    StartTitle,     // the start's box when the folder is held
};

// The program that holds the folder, as its lock file or the system names it.
struct FolderLockHolder {
    QString name;      // as the program calls itself; empty when not known
    qint64 pid = 0;    // 0 when not known
    bool local = true; // runs on this computer
    QString host;      // the computer it runs on when not local (its lock file may leave it empty)
};

QString folderLockText(FolderLockText text, const QString& language, const QStringList& words = {},
                       const FolderLockHolder& holder = {});

// One or more messages said one after the other.
class FolderLockNote
{
public:
    void add(FolderLockText text, const QStringList& words, const FolderLockHolder& holder = {});
    bool isEmpty() const { return lines_.isEmpty(); }
    QString text(const QString& language) const;
    // What standard error shows.
    QString english() const { return text("en"); }

private:
    struct Line
    {
        FolderLockText text;
        QStringList words;
        FolderLockHolder holder;
    };
    QVector<Line> lines_;
};

#pragma once

#include <QImage>
#include <QString>

// What the start finds before the window opens: the data folder made ready and entered as the
// firmware's working directory (DataFolder::prepare), and the window's icon. All of it is
// file-system work, done where the window's thread never waits for it (FolderLockWatch::claim).
struct FolderStart {
    // The icon's file, relative to the start directory; none when it is missing.
    static const char* const cICON_FILE;
    // A larger file there is no icon, and is not read.
    static constexpr qint64 cMAX_ICON_SIZE = 1024 * 1024;

    QString folder;  // empty when there is no home folder
    bool ready = false;
    QString problem; // why the folder is not ready, in words for the user
    QImage icon;     // null when there is none

    // Looks for the icon in the start directory, then prepares the data folder (which changes
    // the working directory). Any thread; only one at a time.
    static FolderStart prepare();

    // Whether the configuration folder (DataFolder::configHome) answers a look within ms. The
    // window system reads it while it starts, before any window can say anything, so the start
    // asks first, from a thread of its own that is left behind when the folder does not answer.
    static bool configHomeAnswers(int ms);
    // What standard error says when it does not, in English (no window exists yet).
    static QString configHomeWaitsText(const QString& home);
};

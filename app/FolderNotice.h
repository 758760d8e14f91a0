#pragma once

#include <QString>

// What the window says while the data folder's file system does not answer, in the pilot's
// language: a code of the built-in languages ("de", "zh", ...); any other gives English. %1 in
// each text is the folder.
enum class FolderNotice {
    NoAnswer,   // the running program waits for the folder
    EndWaits,   // the program was asked to end and waits to save there first
    StartWaits, // the start waits for the folder before it can open the window
    Quit,       // the button that ends a start that waits
};

QString folderNoticeText(FolderNotice notice, const QString& language, const QString& folder);

// The desktop's language as a code of the built-in languages, for what is said before there is
// a window (and so no settings' language yet).
QString desktopLanguage();

#pragma once

#include <QString>

// The emulator's memory card: a folder under the user's configuration directory, filled
// from the built-in files and made the working directory before the firmware starts.
class DataFolder
{
public:
    // The settings version of this firmware; a folder whose settings carry another one is
    // given the built-in calibration and language files again.
    static const char* const cVERSION;
    static const char* const cLANGUAGE_CODES[9];

    // Registers the built-in files (":/Resources/..."), which a static library only links in
    // when something names them.
    static void initBuiltInFiles();

    // The user's configuration directory + "/VELA-Atelon/Emulator".
    static QString path();

    // True when the folder is missing, its "Config.jsn" cannot be opened or is no regular
    // file, or that file is a JSON object whose "version" is not cVERSION. A file that is not
    // a JSON object, or is over cMAX_WHOLE_FILE_SIZE, leaves the folder alone.
    static bool needsSetUp(const QString& folder);

    // Creates the folder and its subfolders, replaces the calibration and language files and
    // copies the settings only where none exist. A file whose folder leads out of the data
    // folder through a link is not written. False when the folder itself could not be
    // created; failed subfolders and copies are left for the firmware to report.
    static bool setUp(const QString& folder);

    // Copies the built-in glyph files (":/Glyphs/Lang/<code>/...") into the folder's language
    // folders where none exist yet; a file already there is kept.
    static void copyGlyphFiles(const QString& folder);

    // Copies the built-in help pages (":/Help/<code>/...") into the folder's "Help/<code>"
    // where none exist yet; a page already there, the user's own or edited, is kept.
    static void copyHelpPages(const QString& folder);

    // Set-up when needed, then the missing help pages are added (at any settings version), the
    // folder becomes the working directory and the temporaries of saves cut short are removed. False when the folder could not be created or entered.
    static bool prepare(const QString& folder);

    // Copies `from` to `to`, replacing it when `overwrite` is set (even when it was
    // read-only) and leaving it when not; `to` ends up readable and writable by its owner.
    // The replacement is written beside and renamed over, so a failed copy keeps the old file
    // and a link at `to` is replaced, not followed.
    static bool copyFile(const QString& from, const QString& to, bool overwrite);
};

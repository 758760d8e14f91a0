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

    // The user's configuration directory + "/VELA-Atelon/Emulator". The directory is
    // XDG_CONFIG_HOME when that is an absolute path (a relative one is ignored, as the XDG rules
    // say), else HOME + "/.config", with the home folder of the user's account when HOME is unset
    // or relative. Empty, with *problem saying why, when there is no home folder either.
    static QString path(QString* problem = nullptr);
    static QString configHome(QString* problem = nullptr);

    // Bytes a temporary's decoration (".<name>.<pid>-<n>.tmp") may add to a file's path.
    static constexpr int cTEMPORARY_RESERVE = 64;
    // The longest path, in bytes, that a data folder may have: its set-up files, their
    // temporaries included, must stay within the system's path limit.
    static int maxPathLength();

    // True when the folder is missing, its "Config.jsn" cannot be opened or is no regular
    // file, or that file is a JSON object whose "version" is not cVERSION. A file that is not
    // a JSON object, or is over cMAX_WHOLE_FILE_SIZE, leaves the folder alone.
    static bool needsSetUp(const QString& folder);

    // Creates the folder and its subfolders, replaces the calibration and language files and
    // copies the settings only where none exist. A file whose folder leads out of the data
    // folder through a link is not written. False when the folder itself could not be
    // created, with *problem naming the path that failed and the system's reason; failed
    // subfolders and copies are left for the firmware to report.
    static bool setUp(const QString& folder, QString* problem = nullptr);

    // Copies the built-in glyph files (":/Glyphs/Lang/<code>/...") into the folder's language
    // folders. They are the firmware's, as the language files are: a file there that differs
    // from its built-in one, by content, is renewed (an earlier build's lacks characters the
    // texts and help pages use); a link there is left alone.
    static void copyGlyphFiles(const QString& folder);

    // Copies the built-in device database and the description files of the simulated devices
    // (":/Devices/...") into the folder's "Devices" where none exist yet; a file already there
    // is kept.
    static void copyDeviceFiles(const QString& folder);

    // Copies the built-in help pages (":/Help/<code>/...") into the folder's "Help/<code>"
    // where none exist yet, each page quoting the screens' names from the folder's language
    // file of its language (see HelpPageText); a page already there, the user's own or
    // edited, is kept, unless it is still byte for byte an earlier built-in version of that page
    // (":/Resources/earlier_help_pages.txt"): that one is renewed.
    static void copyHelpPages(const QString& folder);

    // Set-up when needed, else the glyph files there renewed; then the missing help pages are added (at
    // any settings version), the folder becomes the working directory and the temporaries of
    // saves cut short are removed (an edit of another program found in one is kept, see
    // SafeFile::removeLeftovers). The saves of this program keep their record in the folder
    // (SaveRecord) from the start of the set-up on.
    // False when the folder's path is too long (see maxPathLength) or the folder could not be
    // created or entered; *problem then says why, in words for the user.
    static bool prepare(const QString& folder, QString* problem = nullptr);

    // The saves of this program from now on keep their record in folder (SaveRecord), its lines
    // proven by the key in the configuration folder (outside every data folder).
    static void recordSavesIn(const QString& folder);

    // Copies `from` to `to`, replacing it when `overwrite` is set (even when it was
    // read-only) and leaving it when not; `to` ends up readable and writable by its owner.
    // The replacement is written beside and renamed over, so a failed copy keeps the old file
    // and a link at `to` is replaced, not followed.
    static bool copyFile(const QString& from, const QString& to, bool overwrite);
};

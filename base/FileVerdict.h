#pragma once

#include "base/FileDigest.h"
#include "base/FileStamp.h"

#include <cstdint>
#include <string>

enum JsonGrammar : int32_t;

// The version of a file this program loaded or last wrote: its stamp, which answers quickly
// while it is unchanged, and the digest of its bytes, which answers when the stamp differs.
struct FileRecord
{
    bool known = false;
    FileStamp stamp;
    FileDigest digest;

    // The regular file at path as it stands now, read whole; not known when it cannot be read.
    static FileRecord of(const char* path);
    // The regular file's bytes (at most cMAX_WHOLE_FILE_SIZE) and its record, from one open;
    // not known, and no bytes, when it cannot be read whole. Any thread.
    static FileRecord read(const char* path, std::string* bytes);
};

// What stands at a file's path compared with the version this program holds a record of.
enum class FileState {
    Absent,     // no entry at the path
    Same,       // the bytes this program loaded or last wrote (also after a touch or an identical copy)
    Changed,    // a readable file with other bytes
    Unreadable, // a regular file that is empty, too large, cannot be opened or holds no content of its kind
    Other,      // a link, folder, pipe or device
    Growing,    // a regular file without content of its kind that someone was still writing when judged
};

// The files the firmware writes whole, each with its rule for a save.
enum class FileKind {
    Model,
    Settings,
    Calibration,
    RadioList,
    PicturesList,
    TimerSounds,
    Analyser,
    DeviceExport,
};

// What a save does with a file that someone else changed since this program loaded or wrote it.
enum class OnChanged {
    Replace,       // this program's content replaces it
    SaveElsewhere, // the other file stays; this program's content goes under a new name
    MergeKeys,     // the keys this program changed are written over the other file's content
};

struct FilePolicy
{
    FileKind kind;
    const char* name;
    OnChanged onChanged;
    // An unreadable file is replaced by what the program holds even when the program changed
    // nothing (at power-off and quit).
    bool repairUnreadable;
    // What a readable file of the kind holds: JSON whose root is of this kind (JSON_NONE: any),
    // with an object whose "Type" is section somewhere in it (null: no such need).
    JsonGrammar root;
    const char* section;
};

const FilePolicy& filePolicy(FileKind kind);

enum class SaveAction {
    Skip,           // nothing to write
    Write,          // write over the path
    WriteNew,       // write under the path, which must still be free
    WriteElsewhere, // leave the path alone and write under a new name
    Merge,          // write the program's changed keys over the file's content
    Refuse,         // leave the path alone: the program's content is not saved, and the save fails
};

struct SaveDecision
{
    FileState state = FileState::Absent;
    SaveAction action = SaveAction::Skip;
    // The file at the path is kept as "<path>.bad" (or the next free of its numbered names)
    // before it is written over.
    bool keepBad = false;
    // The bytes of the file as it was judged (not known when there was none, or it could not be
    // read): a write over the path replaces it only while it still holds them (SafeFile::expect).
    bool foundKnown = false;
    FileDigest found;
};

// Is the file at path still the one record describes? The stamp answers only while every part
// of it, the change time included, is equal; otherwise the file is read and its digest decides.
// When the content is the same the record takes the new stamp, so the next answer is quick. A
// file that does not hold content of the kind is unreadable, once it has stood still for
// cSETTLE_MS: one that is still being written (a slow copy, an editor's save) is judged again
// when it stops changing, and is Growing when it has not stopped after cGROWING_LIMIT_MS.
FileState judgeFile(FileKind kind, const char* path, FileRecord* record);
constexpr int cSETTLE_MS = 250;
constexpr int cGROWING_LIMIT_MS = 3000;

// The pause between two looks at a file being written (a sleep by default); a test replaces it
// to write the next part of the file itself.
using SettleWait = void (*)(int milliseconds);
void setSettleWait(SettleWait wait);

// The verdict and what the kind's policy makes of it. programChanged: the program holds content
// other than what record describes; repair: the save at power-off or quit, which also mends an
// unreadable file of a kind whose policy says so.
SaveDecision decideSave(FileKind kind, const char* path, FileRecord* record, bool programChanged, bool repair);

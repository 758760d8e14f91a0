#pragma once

#include "base/FileStamp.h"

#include <cstdint>
#include <memory>

class QCryptographicHash;
enum JsonGrammar : int32_t;

// A digest of a file's bytes (SHA-256).
struct FileDigest
{
    unsigned char bytes[32] = {};

    bool operator==(const FileDigest& other) const;
    bool operator!=(const FileDigest& other) const { return !(*this == other); }
};

// Takes bytes as they are read or written and gives their digest.
class FileDigester
{
public:
    FileDigester();
    ~FileDigester();
    FileDigester(const FileDigester&) = delete;
    FileDigester& operator=(const FileDigester&) = delete;
    void reset();
    void add(const void* data, int size);
    FileDigest result() const;

private:
    std::unique_ptr<QCryptographicHash> hash_;
};

// The version of a file this program loaded or last wrote: its stamp, which answers quickly
// while it is unchanged, and the digest of its bytes, which answers when the stamp differs.
struct FileRecord
{
    bool known = false;
    FileStamp stamp;
    FileDigest digest;

    // The regular file at path as it stands now, read whole; not known when it cannot be read.
    static FileRecord of(const char* path);
};

// What stands at a file's path compared with the version this program holds a record of.
enum class FileState {
    Absent,     // no entry at the path
    Same,       // the bytes this program loaded or last wrote (also after a touch or an identical copy)
    Changed,    // a readable file with other bytes
    Unreadable, // a regular file that is empty, too large, cannot be opened or holds no content of its kind
    Other,      // a link, folder, pipe or device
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
};

struct SaveDecision
{
    FileState state = FileState::Absent;
    SaveAction action = SaveAction::Skip;
    // The file at the path is kept as "<path>.bad" before it is written over.
    bool keepBad = false;
};

// Is the file at path still the one record describes? The stamp answers only while every part
// of it, the change time included, is equal; otherwise the file is read and its digest decides.
// When the content is the same the record takes the new stamp, so the next answer is quick. A
// file that does not hold content of the kind is unreadable.
FileState judgeFile(FileKind kind, const char* path, FileRecord* record);

// The verdict and what the kind's policy makes of it. programChanged: the program holds content
// other than what record describes; repair: the save at power-off or quit, which also mends an
// unreadable file of a kind whose policy says so.
SaveDecision decideSave(FileKind kind, const char* path, FileRecord* record, bool programChanged, bool repair);

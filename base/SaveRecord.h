#pragma once

#include "base/FileDigest.h"

#include <string>
#include <vector>

// Who wrote a temporary: the computer (its machine id), the boot it ran in, the process and that
// process's start time in clock ticks after boot (which tells it from a later process of the same
// number).
struct WriterIdentity
{
    std::string machine;
    std::string boot;
    long pid = 0;
    long long start = 0;

    bool operator==(const WriterIdentity& other) const;
    // A writer that runs now: this computer, this boot, and the process of that number started
    // then. This process itself does not count: the start's sweep runs before its own saves.
    bool runsNow() const;
    // This process as a writer.
    static WriterIdentity ofThisProcess();
    // Stands for this process in ofThisProcess() (null: the real one); a test makes a save as
    // another computer or boot would.
    using IdentityCall = WriterIdentity (*)();
    static void setIdentityCall(IdentityCall call);
};

// A process's start time in clock ticks after boot; 0 when no process has the number.
long long processStartTicks(long pid);

// The record of this program's own saves, kept in the data folder beside its lock
// (".vela-emulator.saves", which the applications cannot reach): which processes wrote
// temporaries there, and for each save that exchanged its temporary with a file the digests of
// the bytes it wrote and of those it was to replace. The start's sweep (SafeFile::removeLeftovers)
// tells this program's leftovers by it, never by a name anyone can give a file. Anyone who reaches
// the folder can write it too (a person, a sync tool, another computer with the card), so every
// line carries a keyed digest (HMAC-SHA-256) under a key kept outside the data folder, in the
// configuration folder, made once and readable by its owner only: a line without that proof
// counts as no line. A proof shows who wrote a line, not when: a genuine line copied aside and
// appended again, or an older copy of the whole record brought back, proves as well as it did. So
// the sweep acts on a save only while the list of open saves beside the key (cOPEN_FILE_NAME,
// outside the data folder) holds its proof: marked before the exchange, cleared once the save is
// over or its leftover settled. Lines are appended without a sync: a record lost with a power cut only
// leaves leftovers unproven, which the sweep then keeps instead of settling. What stands at the
// record's name and is no regular file is moved aside whole, never opened so as to wait.
class SaveRecord
{
public:
    static const char* const cFILE_NAME;
    // The name a compaction writes before it renames the result over the record.
    static const char* const cNEW_FILE_NAME;
    // The key's file, in the configuration folder (outside the data folder).
    static const char* const cKEY_FILE_NAME;
    // Beside the key: the proofs of the saves noted and not yet over, one "+<proof>" line as a
    // save is noted and one "-<proof>" as it ends or the sweep settles what it left.
    static const char* const cOPEN_FILE_NAME;
    // Past this the open list is rewritten with its open proofs only; read this far at most.
    static constexpr int cOPEN_COMPACT_SIZE = 64 * 1024;
    static constexpr int cOPEN_MAX_SIZE = 1024 * 1024;
    static constexpr int cKEY_SIZE = 32;
    // A larger record is read only this far; one over cCOMPACT_SIZE is compacted at the next save.
    static constexpr int cMAX_SIZE = 256 * 1024;
    static constexpr int cCOMPACT_SIZE = 32 * 1024;
    static constexpr int cMAX_LINE = 4096;
    // What a compaction keeps of another installation's lines (proven under a key not here).
    static constexpr int cFOREIGN_SIZE = 8 * 1024;

    // A save that exchanged its temporary with its target.
    struct Save
    {
        WriterIdentity writer;
        FileDigest written;
        FileDigest replaced;
        std::string temp; // the temporary's path (relative to the record's folder when inside it)
        std::string proof{}; // the line's proof as read or written (64 hex digits)
    };
    struct Entries
    {
        std::vector<WriterIdentity> writers;
        std::vector<Save> saves;
        // A writer of a temporary named with this process number, which ended (see runsNow);
        // false when none is recorded, or one of them runs now.
        bool endedWriter(long pid) const;
        // The save whose temporary has this file name, or null.
        const Save* saveOf(const std::string& tempName) const;
    };

    // The record's lines; a line that does not read as one, or whose proof does not hold under
    // the key, is skipped.
    static Entries parse(const char* text, size_t size);
    // A line with its proof; "" when there is no key.
    static std::string line(const WriterIdentity& writer);
    static std::string line(const Save& save);

    // The key's file (null or "": none, and no line is written or taken as proven). Read, or made
    // when there is none, at the first line written or read.
    static void useKey(const char* path);
    static std::string keyPath();

    // The data folder whose record the saves of this process keep (null or "": none, the start).
    static void use(const char* folder);
    // The record's path, "" when none is in use.
    static std::string path();
    // Before this process makes its first temporary: its writer line, once per record. False when
    // it could not be written (it is tried again at the next temporary). Every line is appended
    // on a line of its own; a record grown past cCOMPACT_SIZE is compacted first.
    static bool noteWriter();
    // Before a temporary takes its mark: the save's line. False when it could not be written.
    static bool noteSave(const std::string& temp, const FileDigest& written, const FileDigest& replaced);
    // The noted save is over (its temporary gone or kept): a compaction may drop its line.
    static void endSave(const std::string& temp);
    // The record as it stands (empty when none is in use or it cannot be read).
    static Entries read();
    // The record as the start's sweep may act on it: its writers, and only the saves that the
    // list of open saves beside the key holds (a save noted and never over: its writer was ended
    // inside it). A line of a save that ended, however it came back into the record, is not one.
    static Entries readOpen();
    // After a sweep: the open saves of record whose writer ended (this process's own are not) and
    // whose temporary is gone are
    // over (the sweep settled them, or nothing was left), so their lines can never act again.
    static void closeEnded(const Entries& record);
    // Rewrites the record with what still counts: the writers that run now and this process, and
    // the saves whose temporaries are still there, and another installation's writers and saves
    // within cFOREIGN_SIZE. This process's own lines are written from what it noted, so none is
    // lost where it stood past what is read. Without the key the record stays as it is.
    static void compact();
};

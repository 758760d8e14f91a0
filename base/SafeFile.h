#pragma once

#include "base/FileStamp.h"
#include "base/FileDigest.h"

#include <string>
#include <vector>

// The first byte of a precompiled Lua chunk. Nothing the firmware writes for an application or a
// device begins with it, so every chunk the loader accepts is one the user put there.
constexpr unsigned char cCHUNK_MARK = 0x1B;

// Writes a file so that a failure never leaves it half-written: the bytes go to a temporary
// file in the target's folder, and only a fully written, flushed and synced temporary is
// renamed over the target. Until commit() succeeds the old file stays as it was.
// Results: 0 done, 2 a write, sync or rename failed, 5 the temporary cannot be created, 6 the
// target no longer holds what expect() named (it is left as it stands); a failure of the system
// also notes the target and its error as this thread's lastWriteFailure().
class SafeFile
{
public:
    SafeFile() = default;
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Starts writing path; an earlier unfinished file is abandoned first.
    int open(const char* path);
    // Appends the bytes; after a failure every later write returns the same code.
    int write(const void* data, int size);
    // For content from a device or an application: a file that would begin with cCHUNK_MARK
    // fails with 2. Set before open(); it lasts for the object's life.
    void refuseChunkMark() { refuseChunkMark_ = true; }
    // The target must still hold the bytes of this digest (the version a save judged) when it
    // is replaced; set before commit(), cleared by open(). The synced temporary and the target
    // are exchanged in one step and what came out is read: other bytes (an edit that landed after
    // the judgement) are put back at once, and commit() gives 6. Before the exchange the temporary
    // is renamed to carry a mark of its own digest and of this one, ".<name>.<pid>-<n>.<mark>.tmp",
    // and the record of this program's saves takes the name and both digests first, so that what a
    // kill leaves under that name is told from this writer's bytes (see removeLeftovers). Where the
    // file system refuses the exchange (FAT, many network shares) or the mark, the target is read
    // once more right before the rename instead, which leaves only the time between that read and
    // the rename.
    void expect(const FileDigest& digest);
    // Syncs the temporary and renames it over the target. On any failure the temporary is
    // removed and the target is left alone.
    int commit();
    // As commit(), but the target must not exist yet: a taken name gives 5 and is never replaced.
    // The name is taken together with the whole content (a hard link to the synced temporary);
    // where the file system has no hard links (FAT) it is claimed by an exclusive create and the
    // temporary renamed over the claim, so a kill in between can leave an empty file there.
    int commitNew();
    // Removes the temporary; the target is left alone.
    void abort();

    // Removes what writers of this program killed before their commit left in folder: regular
    // files named like a temporary, ".<name>.<pid>-<n>.tmp", whose writer the record of this
    // program's saves (SaveRecord) names and shows ended (another computer's or boot's writer
    // counts as ended whatever runs here under its number). A name alone proves nothing: an
    // unrecorded one is left as it is. A marked one (killed between the exchange and the put-back)
    // is settled by the digests the record holds for it while its save is still open
    // (SaveRecord::readOpen; a save that ended counts as unknown however its line came back): removed when it holds the bytes its
    // writer wrote or was to replace, or those at its target; else it holds someone's edit, which
    // goes back to the target while that still holds the bytes its writer wrote, or is kept in
    // sight as "<name>.edit" (or "<name>.edit-2" … "-9", never replacing a file). A marked name
    // the record does not know never touches its target: it goes only when it holds the target's
    // bytes, else it is kept in sight. Each one kept or put back is noted for takeKeptLeftovers().
    // The number removed.
    static int removeLeftovers(const char* folder);
    // As removeLeftovers, in root and every folder below it down to cLEFTOVER_DEPTH levels;
    // linked folders are not entered.
    static int removeLeftoversBelow(const char* root);
    static constexpr int cLEFTOVER_DEPTH = 16;

    // An edit a sweep found in a leftover: the file it was made to, where it is now (the target
    // itself when it went back there), and whether the record showed it as a leftover of this
    // program's save (else its name only looked like one).
    struct KeptLeftover
    {
        std::string target;
        std::string keptAs;
        bool ours = true;
    };
    // The edits the sweeps kept since the last call, for the start to tell; any thread.
    static std::vector<KeptLeftover> takeKeptLeftovers();

    // The file the last successful commit put in place, as the target now stands unless
    // someone has replaced it since.
    const FileStamp& committedStamp() const { return committed_; }

    // The call that makes a temporary durable (fsync by default); a test replaces it to stand
    // for a slow card. Returns 0 or -1 with errno set, as fsync does.
    using SyncCall = int (*)(int fd);
    static void setSyncCall(SyncCall call);
    // The call that gives a new name to the synced temporary (link by default); a test replaces
    // it to stand for a file system without hard links. Returns 0 or -1 with errno set.
    using LinkCall = int (*)(const char* from, const char* to);
    static void setLinkCall(LinkCall call);

    // The call that exchanges two names in one step (renameat2 with RENAME_EXCHANGE by default);
    // a test replaces it to stand for a file system that refuses it. Returns 0 or -1 with errno.
    using ExchangeCall = int (*)(const char* a, const char* b);
    static void setExchangeCall(ExchangeCall call);

    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }
    // The system's error number of the failure (0 when it had none).
    int systemError() const { return systemError_; }
    // The temporary's path while open (empty otherwise).
    const std::string& tempPath() const { return tempPath_; }

private:
    friend class SafeFileBatch;

    int finish(bool replace);
    // Closes the written temporary unsynced and hands it over; "" after a failure.
    std::string release();
    int claimNewName();
    int replaceExpected();
    void fail(int code, int error);

    int fd_ = -1;
    int error_ = 0;
    int systemError_ = 0;
    bool refuseChunkMark_ = false;
    bool written_ = false;
    bool expecting_ = false;
    FileDigest expected_;
    std::string target_;
    std::string tempPath_;
    FileStamp committed_;
};

// Writes many files at the cost of one sync instead of one per file: each file goes whole to its
// own temporary beside its target, then all temporaries are made durable together (one sync of
// each file system they lie on), and only then is each renamed to its name. A kill at any moment
// leaves every target whole or as it was; the temporaries it leaves are removeLeftovers' to remove.
// Results as SafeFile's: 0 done, 2 a write, sync or rename failed, 5 a temporary cannot be created
// or, for new files, the name is taken.
class SafeFileBatch
{
public:
    SafeFileBatch() = default;
    ~SafeFileBatch();
    SafeFileBatch(const SafeFileBatch&) = delete;
    SafeFileBatch& operator=(const SafeFileBatch&) = delete;

    // Writes path's whole content to its temporary; nothing is at path before commit(). A failed
    // file keeps its code in result() and leaves no temporary.
    int add(const char* path, const void* data, int size);
    // Syncs every temporary, then renames each over its target. A failed sync puts none in place.
    // 0 when every file is in place, else the first failure's code.
    int commit();
    // As commit(), but a target that exists is never replaced: its file is kept and that file's
    // result is 5. The name is taken by a hard link to the synced temporary; where the file system
    // has none (FAT) the temporary is renamed onto a name found free, never claimed by an empty
    // file first, so a kill never leaves an empty file at a name.
    int commitNew();
    // Removes every temporary not yet in place; the targets are left alone.
    void abort();

    int count() const { return static_cast<int>(files_.size()); }
    const std::string& target(int index) const { return files_[static_cast<size_t>(index)].target; }
    // The file's code: from add() until the commit, then the commit's for that file.
    int result(int index) const { return files_[static_cast<size_t>(index)].result; }

    // The call that makes a whole file system durable, given an open folder on it (syncfs by
    // default); a test replaces it to stand for a failing card. Returns 0 or -1 with errno set.
    using SyncAllCall = int (*)(int fd);
    static void setSyncAllCall(SyncAllCall call);

private:
    struct File
    {
        std::string target;
        std::string temp;
        int result = 0;
    };

    int finish(bool replace);
    int syncFolders(std::vector<std::string>* folders);

    std::vector<File> files_;
};

/*
 * Decides what a save may do to the file now at its path, by comparing that file with the stamp
 * and digest in a FileRecord. decideSave gets a FileState from judge, which looks through
 * judgeOnce, and turns it into an action by the kind's row in policies. A matching stamp settles
 * the question cheaply; otherwise the file is read and its digest and JSON content decide. Judging
 * can block in settleWait while a file is still moving, and it can refresh the stamp in the
 * caller's record.
 */
#include "base/FileVerdict.h"

#include "base/FileHelpers.h"
#include "base/Json.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <strings.h>
#include <string>

#include <sys/stat.h>
#include <time.h>

namespace {

// JSON_NONE as root accepts any root, and a null section skips the search for a "Type". The model
// row stays first because filePolicy falls back to it.
const FilePolicy policies[] = {
    {FileKind::Model, "model", OnChanged::SaveElsewhere, true, JSON_OBJECT, "Global"},
    {FileKind::Settings, "settings", OnChanged::MergeKeys, true, JSON_OBJECT, nullptr},
    {FileKind::Calibration, "calibration", OnChanged::Replace, false, JSON_ARRAY, nullptr},
    {FileKind::RadioList, "radio list", OnChanged::Replace, false, JSON_OBJECT, nullptr},
    {FileKind::PicturesList, "pictures list", OnChanged::Replace, false, JSON_OBJECT, nullptr},
    {FileKind::TimerSounds, "timer sound list", OnChanged::Replace, false, JSON_ARRAY, nullptr},
    {FileKind::Analyser, "analyser", OnChanged::Replace, false, JSON_OBJECT, nullptr},
    {FileKind::DeviceExport, "device export", OnChanged::Replace, false, JSON_NONE, nullptr},
};

void sleepFor(int milliseconds)
{
    // nanosleep stores the time left in pause when a signal interrupts it, so the loop sleeps only
    // the remainder. 1500 ms becomes 1 s and 500000000 ns.
    struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&pause, &pause) != 0) {
    }
}

std::atomic<SettleWait> settleWait{&sleepFor};

struct ContentCheck
{
    const char* section;
    bool found;
    JsonGrammar last;
};

// Looks at every value as it completes and keeps only the plain ones, so that a section's "Type"
// is still there when its object completes; the last value completed is the root.
bool checkValue(JsonValue* value, JsonError*, void* context)
{
    auto* check = static_cast<ContentCheck*>(context);
    check->last = value->kind;
    if (value->kind == JSON_OBJECT && check->section && !check->found) {
        const String* type = Json::findString("Type", value->getObject());
        check->found = type && strcasecmp(type->c_str(), check->section) == 0;
    }
    return value->kind != JSON_OBJECT && value->kind != JSON_ARRAY;
}

// The whole text must parse, so a file cut off in the middle of its root object fails here. A
// model also needs an object, at whatever depth, whose "Type" is "Global" in upper or lower case.
bool holdsContent(const FilePolicy& policy, const std::string& bytes)
{
    JsonMemory input;
    input.data = bytes.data();
    input.size = bytes.size();
    ContentCheck check{policy.section, false, JSON_NONE};
    Json json;
    if (json.Parse(ReadMemory, checkValue, &input, &check) != JSON_OK)
        return false;
    return (policy.root == JSON_NONE || check.last == policy.root) && (!policy.section || check.found);
}

FileDigest digestOf(const std::string& bytes)
{
    FileDigester digester;
    digester.add(bytes.data(), static_cast<int>(bytes.size()));
    return digester.result();
}

} // namespace

FileRecord FileRecord::of(const char* path)
{
    FileRecord record;
    // The stamp is taken before the bytes: a write in between leaves an older stamp in the record,
    // and the next judgement then compares digests instead of trusting it.
    const FileStamp stamp = FileStamp::of(path);
    std::string bytes;
    if (!stamp.regular || readWholeFile(path, &bytes) != 0)
        return record;
    record.known = true;
    record.stamp = stamp;
    record.digest = digestOf(bytes);
    return record;
}

FileRecord FileRecord::read(const char* path, std::string* bytes)
{
    FileRecord record;
    bytes->clear();
    FILE* file = nullptr;
    if (!path || openWholeFileRead(path, &file) != 0)
        return record;
    // Taken from the open handle, so the stamp belongs to the file being read even if another is
    // renamed over path meanwhile.
    const FileStamp stamp = FileStamp::ofDescriptor(fileno(file));
    char block[4096];
    int count = 0;
    bool read = true;
    do {
        // The limit is tested again for each block, since the file can grow after
        // openWholeFileRead measured it. Going over it counts as a failed read: bytes end up empty
        // and the record unknown.
        read = readFile(block, sizeof block, &file, &count) == 0
               && bytes->size() + static_cast<size_t>(count) <= cMAX_WHOLE_FILE_SIZE;
        if (read)
            bytes->append(block, static_cast<size_t>(count));
    } while (read && count == static_cast<int>(sizeof block));
    closeFile(&file);
    if (!read) {
        bytes->clear();
        return record;
    }
    record.known = true;
    record.stamp = stamp;
    record.digest = digestOf(*bytes);
    return record;
}

const FilePolicy& filePolicy(FileKind kind)
{
    for (const FilePolicy& policy : policies) {
        if (policy.kind == kind)
            return policy;
    }
    return policies[0];
}

void setSettleWait(SettleWait wait)
{
    // Null brings back the real sleep, so judge can call the stored pointer without a test.
    settleWait.store(wait ? wait : &sleepFor);
}

namespace {

// One look at the file; found receives the digest of the bytes judged, where they were read.
FileState judgeOnce(FileKind kind, const char* path, FileRecord* record, FileStamp* stamp, SaveDecision* found)
{
    const FileStamp present = FileStamp::of(path);
    *stamp = present;
    found->foundKnown = false;
    if (!present.known)
        return FileState::Absent;
    if (!present.regular)
        return FileState::Other;
    // An empty file does not take this shortcut even when its stamp matches; it goes on to the
    // content check and comes out Unreadable.
    if (record && record->known && present.sameFile(record->stamp) && present.size > 0) {
        found->foundKnown = true;
        found->found = record->digest;
        return FileState::Same;
    }
    std::string bytes;
    if (readWholeFile(path, &bytes) != 0)
        return FileState::Unreadable;
    const FileDigest digest = digestOf(bytes);
    // Set before the content is checked, so the caller gets the digest of broken bytes too.
    found->foundKnown = true;
    found->found = digest;
    if (bytes.empty() || !holdsContent(filePolicy(kind), bytes))
        return FileState::Unreadable;
    if (!record || !record->known || digest != record->digest)
        return FileState::Changed;
    // The content is the recorded one under another stamp, as after a copy renamed over it. Taking
    // the new stamp lets the next look end at the shortcut without reading.
    record->stamp = present;
    return FileState::Same;
}

FileState judge(FileKind kind, const char* path, FileRecord* record, SaveDecision* found)
{
    FileStamp before;
    const FileState first = judgeOnce(kind, path, record, &before, found);
    if (first != FileState::Unreadable)
        return first;
    // What another program is still writing reads as broken: it is judged once it stands still.
    bool moved = false;
    // Each round waits cSETTLE_MS and compares with the stamp of the round before, so one quiet
    // interval ends the loop. A file deleted meanwhile counts as moved once, then as still when
    // both stamps are unknown, and the second look gives Absent.
    for (int waited = 0;; waited += cSETTLE_MS) {
        if (waited >= cGROWING_LIMIT_MS)
            return FileState::Growing;
        settleWait.load()(cSETTLE_MS);
        const FileStamp now = FileStamp::of(path);
        if (now.sameFile(before) || (!now.known && !before.known))
            break;
        before = now;
        moved = true;
    }
    // Nothing changed during the wait, so the first verdict stands without reading the file again.
    if (!moved)
        return FileState::Unreadable;
    FileStamp judged;
    return judgeOnce(kind, path, record, &judged, found);
}

} // namespace

FileState judgeFile(FileKind kind, const char* path, FileRecord* record)
{
    SaveDecision found;
    return judge(kind, path, record, &found);
}

SaveDecision decideSave(FileKind kind, const char* path, FileRecord* record, bool programChanged, bool repair)
{
    const FilePolicy& policy = filePolicy(kind);
    SaveDecision decision;
    decision.state = judge(kind, path, record, &decision);
    switch (decision.state) {
    case FileState::Absent:
        decision.action = programChanged ? SaveAction::WriteNew : SaveAction::Skip;
        break;
    case FileState::Same:
        decision.action = programChanged ? SaveAction::Write : SaveAction::Skip;
        break;
    // With repair set, a broken settings file is rewritten even when the program changed nothing,
    // while a broken calibration is left alone because its row does not allow it.
    case FileState::Unreadable:
        // Nothing of it can be lost: it is kept beside as "<name>.bad".
        decision.action = programChanged || (repair && policy.repairUnreadable) ? SaveAction::Write : SaveAction::Skip;
        decision.keepBad = decision.action != SaveAction::Skip;
        break;
    // With changes on both sides, a model goes elsewhere, settings are merged, and a calibration
    // is written over the other content.
    case FileState::Changed:
        if (!programChanged)
            decision.action = SaveAction::Skip;
        else if (policy.onChanged == OnChanged::SaveElsewhere)
            decision.action = SaveAction::WriteElsewhere;
        else if (policy.onChanged == OnChanged::MergeKeys)
            decision.action = SaveAction::Merge;
        else
            decision.action = SaveAction::Write;
        break;
    case FileState::Growing:
        // Someone else's file, not yet whole: it is neither replaced nor merged into.
        if (!programChanged)
            decision.action = SaveAction::Skip;
        else if (policy.onChanged == OnChanged::SaveElsewhere)
            decision.action = SaveAction::WriteElsewhere;
        else
            decision.action = SaveAction::Refuse;
        break;
    case FileState::Other:
        // Anything at a model's name takes it; elsewhere only a regular file holds anyone's content.
        if (!programChanged)
            decision.action = SaveAction::Skip;
        else
            decision.action = policy.onChanged == OnChanged::SaveElsewhere ? SaveAction::WriteElsewhere : SaveAction::Write;
        break;
    }
    return decision;
}

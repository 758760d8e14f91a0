#include "base/FileVerdict.h"

#include "base/FileHelpers.h"
#include "base/Json.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <string>

#include <sys/stat.h>

namespace {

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

bool FileDigest::operator==(const FileDigest& other) const
{
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

FileDigester::FileDigester()
    : hash_(new QCryptographicHash(QCryptographicHash::Sha256))
{
}

FileDigester::~FileDigester() = default;

void FileDigester::reset()
{
    hash_->reset();
}

void FileDigester::add(const void* data, int size)
{
    if (size > 0)
        hash_->addData(static_cast<const char*>(data), size);
}

FileDigest FileDigester::result() const
{
    FileDigest digest;
    const QByteArray value = hash_->result();
    std::memcpy(digest.bytes, value.constData(), std::min<size_t>(sizeof digest.bytes, value.size()));
    return digest;
}

FileRecord FileRecord::of(const char* path)
{
    FileRecord record;
    const FileStamp stamp = FileStamp::of(path);
    std::string bytes;
    if (!stamp.regular || readWholeFile(path, &bytes) != 0)
        return record;
    record.known = true;
    record.stamp = stamp;
    record.digest = digestOf(bytes);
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

FileState judgeFile(FileKind kind, const char* path, FileRecord* record)
{
    const FileStamp present = FileStamp::of(path);
    if (!present.known)
        return FileState::Absent;
    if (!present.regular)
        return FileState::Other;
    if (record && record->known && present.sameFile(record->stamp) && present.size > 0)
        return FileState::Same;
    std::string bytes;
    if (readWholeFile(path, &bytes) != 0 || bytes.empty() || !holdsContent(filePolicy(kind), bytes))
        return FileState::Unreadable;
    if (!record || !record->known || digestOf(bytes) != record->digest)
        return FileState::Changed;
    record->stamp = present;
    return FileState::Same;
}

SaveDecision decideSave(FileKind kind, const char* path, FileRecord* record, bool programChanged, bool repair)
{
    const FilePolicy& policy = filePolicy(kind);
    SaveDecision decision;
    decision.state = judgeFile(kind, path, record);
    switch (decision.state) {
    case FileState::Absent:
        decision.action = programChanged ? SaveAction::WriteNew : SaveAction::Skip;
        break;
    case FileState::Same:
        decision.action = programChanged ? SaveAction::Write : SaveAction::Skip;
        break;
    case FileState::Unreadable:
        // Nothing of it can be lost: it is kept beside as "<name>.bad".
        decision.action = programChanged || (repair && policy.repairUnreadable) ? SaveAction::Write : SaveAction::Skip;
        decision.keepBad = decision.action != SaveAction::Skip;
        break;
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

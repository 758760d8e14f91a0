#include "settings/WholeFileSave.h"

#include "base/WriteFailure.h"
#include "settings/BadFileCopy.h"

namespace {

constexpr int cSAVE_FAILED = 18;

} // namespace

int prepareWholeFileSave(FileKind kind, const char* path, JsonFile* file)
{
    file->path = path;
    file->createNew = false;
    // Without a record every file at the path counts as another's: the policy says what then.
    const SaveDecision decision = decideSave(kind, path, nullptr, true, false);
    if (decision.action == SaveAction::Refuse) {
        noteWriteFailure(path, "another program was still writing it");
        return cSAVE_FAILED;
    }
    if (decision.keepBad && keepBadFileCopy(path) != 0)
        return cSAVE_FAILED;
    file->createNew = decision.action == SaveAction::WriteNew;
    return 0;
}

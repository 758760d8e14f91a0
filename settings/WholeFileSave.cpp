/*
 * Replaces whole files under the policy of their kind, keeping a copy of the old file where that
 * is asked for. The background save runs the same preparation and the write as one job on the file
 * worker. A shared block carries the path and bytes into the job and the failure details out to
 * the completion.
 */
#include "settings/WholeFileSave.h"

#include "base/FileWork.h"
#include "base/WriteFailure.h"
#include "settings/BadFileCopy.h"

#include <memory>
#include <utility>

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

void saveWholeFileInBackground(FileKind kind, const char* path, std::string bytes, bool keepBad,
                               std::function<void(int)> done)
{
    struct Save
    {
        std::string path;
        std::string bytes;
        WriteFailure failure;
    };
    auto save = std::make_shared<Save>();
    save->path = path;
    save->bytes = std::move(bytes);
    FileWork::post(
        save->path,
        [save, kind, keepBad] {
            // Drops what an earlier job on this thread may have noted, so that the failure copied
            // below belongs to this save.
            clearWriteFailure();
            JsonFile file;
            int result = keepBad && keepBadFileCopy(save->path.c_str()) != 0 ? cSAVE_FAILED : 0;
            if (result == 0)
                result = prepareWholeFileSave(kind, save->path.c_str(), &file);
            if (result == 0 && WriteJsonBytes(&file, save->bytes) != 0)
                result = cSAVE_FAILED;
            // The failure is noted per thread, so it is carried over in the shared block and noted
            // again before done runs.
            if (result != 0)
                save->failure = lastWriteFailure();
            return result;
        },
        [save, done](int result) {
            if (result != 0)
                noteWriteFailure(save->failure);
            if (done)
                done(result);
        });
}

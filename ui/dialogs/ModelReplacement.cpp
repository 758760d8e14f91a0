#include "ui/dialogs/ModelReplacement.h"

#include "base/FileHelpers.h"
#include "base/String.h"
#include "base/WriteFailure.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"
#include "model/file/ModelList.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormFileWait.h"
#include "ui/dialogs/FormYesNo.h"

#include <cstdio>

namespace {

constexpr int cMESSAGE_NOT_SAVED = 596;
constexpr int cMESSAGE_SAVE_AGAIN = 597;
constexpr int cMESSAGE_SAVE = 598;
constexpr int cMESSAGE_DISCARD = 599;
constexpr int cKEEP = -1;

// The model's file as the pilot finds it in the data folder, or its name when it has no file yet.
String shownFile(const Model& model)
{
    String shown;
    if (model.fileName[0]) {
        shown.assign(cMODEL_FOLDER + 2);
        shown.append('/');
        shown.append(model.fileName);
    } else {
        shown.assign(model.name);
    }
    return shown;
}

// 1 save again, 0 give the changes up, cKEEP keep the model.
int64_t ask(String* file)
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return cKEEP;
    auto* question = new FormYesNo(locale.get(cMESSAGE_SAVE_AGAIN), locale.get(cMESSAGE_NOT_SAVED), file, 0, false, 0);
    question->setButtonText(0, locale.get(cMESSAGE_DISCARD));
    question->setButtonText(4, locale.get(cMESSAGE_SAVE));
    question->escapeResult = cKEEP;
    // The question names the file itself; the failed save's message would cover it.
    Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
    manager->addForm(question, true);
    return manager->lastReturnValue;
}

} // namespace

bool mayReplaceActiveModel()
{
    for (;;) {
        if (!config.model.holdsUnsavedChanges())
            return true;
        // The files are written on the file worker; the pilot may stop waiting and keep the model.
        if (awaitFileWork(saveAllInBackground) == cFILE_WORK_NOT_AWAITED)
            return false;
        if (!config.model.holdsUnsavedChanges())
            return true;
        String file = shownFile(config.model);
        const int64_t answer = ask(&file);
        if (answer == cKEEP || Config::isTurningOff())
            return false;
        if (answer == 0) {
            const WriteFailure& failure = lastWriteFailure();
            std::fprintf(stderr, "The changes of the model %s were given up at the pilot's choice: it could not be "
                         "saved%s%s.\n", file.c_str(), failure.error ? ": " : "", errorText(failure.error).c_str());
            std::fflush(stderr);
            return true;
        }
    }
}

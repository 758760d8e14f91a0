#include "ui/dialogs/FormFileWait.h"

#include "base/FileWork.h"
#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"

#include <utility>

namespace {

constexpr int cMESSAGE_ESC = 24;
constexpr int cMESSAGE_SAVING = 346;
constexpr int cMESSAGE_FOLDER_NOT_ANSWERING = 591;
constexpr int cTICK_MS = 50;
// Work that comes back within this leaves the screen below as it stands.
constexpr int cQUIET_MS = 300;

} // namespace

FormFileWait::FormFileWait(std::shared_ptr<Wait> wait)
    : wait_(std::move(wait)), savedPowerFormDisabled_(powerFormDisabled)
{
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    setButtonText(0, locale.get(cMESSAGE_ESC));
    flags |= FLAG_VIEW_KEPT;
    // The power-off screen saves too: it waits until this save came back.
    powerFormDisabled = true;
}

FormFileWait::~FormFileWait()
{
    powerFormDisabled = savedPowerFormDisabled_;
}

bool FormFileWait::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_1 && key != KEY_ESC)
        return false;
    wait_->left = true;
    removeForm();
    return true;
}

bool FormFileWait::timerCallback()
{
    if (wait_->done) {
        removeForm();
        return false;
    }
    if (shown_ < cQUIET_MS)
        shown_ = static_cast<int16_t>(shown_ + cTICK_MS);
    if (shown_ < cQUIET_MS)
        return false;
    const bool answering = FileWork::state() != FileWork::State::NotAnswering;
    if (!(flags & FLAG_VIEW_KEPT) && answering == answering_)
        return false;
    flags &= static_cast<uint8_t>(~FLAG_VIEW_KEPT);
    answering_ = answering;
    return true;
}

int FormFileWait::getTimeout()
{
    return cTICK_MS;
}

int64_t FormFileWait::returnValue()
{
    return wait_->left || !wait_->done ? cFILE_WORK_NOT_AWAITED : wait_->result;
}

void FormFileWait::printForm(DisplayAdapter* view)
{
    // The status line comes and goes: the screen itself says when the folder does not answer.
    String* text = locale.get(answering_ ? cMESSAGE_SAVING : cMESSAGE_FOLDER_NOT_ANSWERING);
    if (text)
        view->string((view->getWidth() - Font::getFontWidth(FONT_BIG, text->c_str(), -1)) / 2, 70, *text, FONT_BIG);
}

int awaitFileWork(const std::function<void(std::function<void(int)>)>& start)
{
    auto wait = std::make_shared<FormFileWait::Wait>();
    start([wait](int result) {
        wait->done = true;
        wait->result = result;
    });
    if (wait->done)
        return wait->result;
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager) {
        FileWork::finishAll();
        return wait->done ? wait->result : cFILE_WORK_NOT_AWAITED;
    }
    auto* form = new FormFileWait(wait);
    if (manager->addForm(form, true) != 0) {
        delete form;
        return cFILE_WORK_NOT_AWAITED;
    }
    // Closed by the pilot, by a close of every screen or by the turning off: not waited for.
    return wait->done && !wait->left && !Config::isTurningOff() ? wait->result : cFILE_WORK_NOT_AWAITED;
}

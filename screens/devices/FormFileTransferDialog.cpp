/*
 * Browses, downloads and deletes files on one device through a DeviceFTP that works in small
 * steps. The constructor requests a listing; timerCallback then advances the transfer, handles its
 * end and refreshes the buttons for as long as the device stays active. Keys begin an operation
 * only when running() is false, so one never starts on top of another. The keys, the timer and the
 * drawing share exitQuestion and localPath: the first switches the buttons to a yes/no answer, the
 * second names the download's target. While an operation runs, checkButtons hides the list and
 * printForm draws in its place.
 */
#include "screens/devices/FormFileTransferDialog.h"

#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/HostClock.h"
#include "devices/DeviceStruct.h"
#include "devices/QvLog.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/telemetry/TelemetryLists.h"
#include "screens/devices/FormDevices.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormFileWait.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/WidgetPaint.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr int cMESSAGE_YES = 8;
constexpr int cMESSAGE_NO = 9;
constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_ESC = 24;
constexpr int cMESSAGE_REALLY_DELETE = 351;
constexpr int cMESSAGE_STORED = 538;
constexpr int cMESSAGE_UNABLE_TO_READ = 546;
constexpr int cMESSAGE_SET_FILENAME = 552;
constexpr int cMESSAGE_OVERWRITE = 553;
constexpr int cMESSAGE_REALLY_EXIT = 699;
constexpr int cMESSAGE_SAVE_FILE = 703;
constexpr int cMESSAGE_TITLE = 704;
constexpr int cPATH_LIMIT = 32;
constexpr uint32_t cMAX_STEP_MS = 20;
const char* const cEXPORT_FOLDER = "./Export";

// A result code n shows as message 313 + n.
void showResult(int code)
{
    Form::setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + code), 3);
}

} // namespace

// The listing is only requested here and its entries arrive through timerCallback, so the frame
// starts empty and the action buttons start in their alternative style.
FormFileTransferDialog::FormFileTransferDialog(Model* m, DeviceStruct* devices, unsigned int deviceId)
    : model(m), link(devices), id(deviceId), ftp(m, devices)
{
    qv_log_init();
    setButton(0, BUTTON_NONE, nullptr);
    setButtonIcon(1, &Images::Download, BUTTON_ICON_ALT);
    setButtonIcon(2, &Images::Refresh, BUTTON_ICON_ALT);
    setButtonIcon(3, &Images::Delete, BUTTON_ICON_ALT);
    setButtonText(4, locale.get(cMESSAGE_OK));

    titleText.assign(*locale.get(cMESSAGE_TITLE));
    Model::startEditing();
    // A device that is not found leaves the title without the bracketed name. titleText is a
    // member because setTitle is given its address.
    if (const Device* device = link->getDeviceById(id)) {
        titleText.append(" (");
        FormDevices::appendName(*device, titleText);
        titleText.append(")");
    }
    model->finishEditing(false);
    setTitle(&titleText);

    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    // Set before the first request, so that the first step in timerCallback has a start to measure
    // from.
    lastStep = tickMilliseconds();
    startList();
}

FormFileTransferDialog::~FormFileTransferDialog()
{
    qv_log_finish();
}

void FormFileTransferDialog::startList()
{
    const int result = ftp.listFiles(id, "");
    if (result != 0)
        showResult(result);
}

// The sort is stable, so names that differ only in case keep the order they were listed in. For
// example b.txt, folder Z, A.txt becomes Z, A.txt, b.txt.
void FormFileTransferDialog::sortList(Vector<FileFolder>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const FileFolder& a, const FileFolder& b) {
        if (a.isFolder() != b.isFolder())
            return a.isFolder();
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
}

bool FormFileTransferDialog::timerCallback()
{
    Model::startEditing();
    const bool active = link->getDeviceState(id) == 1;
    // Closed before the state is tested, so that the early return below cannot leave the editing
    // bracket open.
    model->finishEditing(false);
    if (!active) {
        // The destructor drops an unfinished download; the old target stays as it was.
        removeForm();
        return true;
    }

    const uint32_t now = tickMilliseconds();
    // The unsigned difference stays right when the tick counter wraps. A pause of 300 ms is passed
    // on as 20, and as lastStep then moves to now, the other 280 are dropped and not made up
    // later.
    ftp.updateDeviceFTP(static_cast<unsigned short>(std::min(now - lastStep, cMAX_STEP_MS)));
    lastStep = now;

    // Stays FTP_NONE unless operationFinished names an operation; in that case the finished branch
    // only clears localPath.
    unsigned char operation = FTP_NONE;
    const bool finished = ftp.operationFinished(&operation);
    if (finished) {
        localPath.clear();
        if (operation == FTP_LIST) {
            // The listing is copied and sorted before resetOperation ends the operation. If there
            // is none, the earlier entries stay.
            if (Vector<FileFolder>* listed = ftp.getFileList())
                list = *listed;
            sortList(list);
            ftp.resetOperation();
            buildMenu();
        } else if (operation == FTP_RECEIVE) {
            ftp.resetOperation();
            buildMenu();
            // Static, so that the address given to setStatusMessage stays valid after this call
            // returns.
            static String stored;
            stored.assign(*locale.get(cMESSAGE_STORED));
            stored.append("  \"");
            stored.append(*locale.get(cMESSAGE_OK));
            stored.append("\"");
            setStatusMessage(&stored, 3);
        } else if (operation == FTP_DELETE) {
            // The deleted file's row stays in list until the new listing has arrived. The reset
            // comes first so that the next request does not meet the finished operation.
            ftp.resetOperation();
            startList();
        }
    } else if (!ftp.getOperationProgress(nullptr, nullptr)) {
        // Failed, cancelled or the device gone: the download's temporary goes with the reset.
        localPath.clear();
        // Read before the reset below. A code such as 5 gives its own message, 313 + 5 = 318; code
        // 0 gives the general one.
        if (ftp.failureCode() != 0)
            showResult(ftp.failureCode());
        else
            setStatusMessage(locale.get(cMESSAGE_UNABLE_TO_READ), 3);
        ftp.resetOperation();
    }
    // Needed on each pass: an operation may just have ended, and KEY_1 clears exitQuestion without
    // updating the buttons itself.
    checkButtons();
    return finished;
}

// Works because buildMenu adds exactly one row per list entry, in the same order. The pointer
// leads into list and is good only until list is next replaced.
const FileFolder* FormFileTransferDialog::focusedEntry() const
{
    const int row = rootFrame->getFocusIndex();
    if (row < 0 || row >= static_cast<int>(list.count()))
        return nullptr;
    return &list[static_cast<unsigned>(row)];
}

void FormFileTransferDialog::buildMenu()
{
    Frame* frame = rootFrame;
    // Read before the rows are cleared, so that a rebuild can return to the same position.
    const int remembered = frame->getFocusIndex();
    frame->setFocus(false);
    frame->clearComponents();
    for (const FileFolder& entry : list) {
        auto* row = new Row(1);
        row->addComponent(new PictureBox(entry.isFolder() ? &Images::Folder : &Images::File, 30), 30);
        row->addComponent(new Label(entry.name, FONT_NORMAL), 200);
        String size;
        appendFileSize(size, static_cast<int>(entry.size));
        row->addComponent(new Label(size, true, 10, FONT_NORMAL), static_cast<short>(width - 230));
        frame->addComponent(row);
    }
    const int count = frame->getComponentsCount();
    if (count > 0) {
        // Keeps the focus within the new rows: with row 4 of five focused and one file deleted,
        // min(4, 3) gives the new last row, 3. No earlier focus, -1, gives row 0.
        const int start = std::min(std::max(remembered, 0), count - 1);
        frame->setFocus(true, start);
    }
    frame->disableAnimating();
    checkButtons();
}

// Derives the buttons and the list's visibility from running(), exitQuestion and the focused
// entry, so it can be called after any change of these.
void FormFileTransferDialog::checkButtons()
{
    if (!running()) {
        // A question left over from an operation that has ended must not appear with the next one.
        exitQuestion = false;
        rootFrame->setVisible(true);
        const bool row = focusedEntry() != nullptr;
        setButton(0, BUTTON_NONE, nullptr);
        setButtonIcon(1, &Images::Download, row ? BUTTON_ICON : BUTTON_ICON_ALT);
        setButtonIcon(2, &Images::Refresh, BUTTON_ICON);
        setButtonIcon(3, &Images::Delete, row ? BUTTON_ICON : BUTTON_ICON_ALT);
        setButtonText(4, locale.get(cMESSAGE_OK));
        return;
    }
    rootFrame->setVisible(false);
    setButtonIcon(1, &Images::Download, BUTTON_ICON_ALT);
    setButtonIcon(2, &Images::Refresh, BUTTON_ICON_ALT);
    setButtonIcon(3, &Images::Delete, BUTTON_ICON_ALT);
    // With the question open, the outer buttons become its answers, No on KEY_1 and Yes on KEY_5;
    // otherwise KEY_5 is the way to ask it.
    if (exitQuestion) {
        setButtonText(0, locale.get(cMESSAGE_NO));
        setButtonText(4, locale.get(cMESSAGE_YES));
    } else {
        setButton(0, BUTTON_NONE, nullptr);
        setButtonText(4, locale.get(cMESSAGE_ESC));
    }
}

void FormFileTransferDialog::printForm(DisplayAdapter* view)
{
    if (!running())
        return;
    const int w = view->getWidth();
    unsigned done = 0;
    unsigned total = 0;
    if (ftp.getOperationProgress(&done, &total)) {
        String text;
        if (ftp.operation() == FTP_LIST)
            text.uint2string(done);
        else
            appendFileSize(text, static_cast<int>(std::min(done, 0x7FFFFFFFu)));
        if (total != 0) {
            text.append(" / ");
            appendFileSize(text, static_cast<int>(std::min(total, 0x7FFFFFFFu)));
            // A device may send more than it announced: the bar stays inside its frame.
            const unsigned shown = std::min(done, total);
            // A long long keeps the product below from overflowing on large files. With w = 320
            // the inner width is 288, so 500 of 1000 bytes fill 144.
            const long long inner = std::max(w - 32, 0);
            WidgetPaint::useRole(view, CR_DARK);
            view->rectangle(10, 80, WidgetPaint::extent(w - 20), 30);
            view->filledRectangle(12, 82, WidgetPaint::extent(inner * shown / total), 26);
        } else {
            // Without a total no share can be worked out, and dividing by it would fail, so a
            // centred wait image stands in for the bar.
            const Image& wait = Images::WaitSmall;
            WidgetPaint::useRole(view, CR_TEXT);
            view->bitmap(wait, (w - wait.width) / 2, (view->getHeight() - wait.height) / 2, FONT_NORMAL);
        }
        WidgetPaint::useRole(view, CR_TEXT);
        view->string(w - 10 - WidgetPaint::textWidth(FONT_NORMAL, text.c_str()), 125, text, FONT_NORMAL);
        if (localPath.length() > 0)
            view->string(w - 10 - WidgetPaint::textWidth(FONT_BOLD, localPath.c_str()), 55, localPath, FONT_BOLD);
    }
    // Kept outside the progress block, so the question still shows when no progress can be read.
    if (exitQuestion) {
        const char* question = locale.get(cMESSAGE_REALLY_EXIT)->c_str();
        WidgetPaint::useRole(view, CR_TEXT);
        view->string((w - WidgetPaint::textWidth(FONT_BIG, question)) / 2, 30, question, FONT_BIG);
    }
}

int FormFileTransferDialog::awaitNameTaken(const char* path)
{
    const std::string asked(path);
    return awaitFileWork([&asked](std::function<void(int)> done) {
        // The worker's function holds its own copy of the path, because the pilot may leave the
        // wait and end this call before the work has run.
        FileWork::postRead(
            [asked] {
                FileFolder existing;
                return fileInfo(asked.c_str(), &existing) ? 1 : 0;
            },
            std::move(done));
    });
}

void FormFileTransferDialog::download()
{
    const FileFolder* entry = focusedEntry();
    FormManager* manager = FormManager::instance(nullptr);
    if (!entry || running() || !manager)
        return;
    // Name and size are copied because entry points into list, and the dialogs below should not
    // depend on that staying unchanged.
    String name(entry->name);
    const int size = static_cast<int>(entry->size);
    if (askYesNo(locale.get(cMESSAGE_SAVE_FILE), &name) != 1)
        return;
    // The name comes from the device: one that would leave the folder is not offered.
    String path;
    if (joinPath(cEXPORT_FOLDER, name.c_str(), &path) != 0) {
        showResult(5);
        return;
    }
    setStatusMessage(locale.get(cMESSAGE_SET_FILENAME), 3);
    // Repeats until a free name is chosen or overwriting is confirmed. A refused overwrite opens
    // the keyboard again with the path last entered.
    for (;;) {
        auto* keyboard = new FormTextbox(&path, cPATH_LIMIT, false);
        if (manager->addForm(keyboard, true) != 0) {
            // A form that the manager did not take still belongs to this method.
            delete keyboard;
            return;
        }
        if (manager->lastReturnValue == 0)
            return;
        const int taken = awaitNameTaken(path.c_str());
        if (taken == cFILE_WORK_NOT_AWAITED)
            return;
        if (taken == 0 || askYesNo(locale.get(cMESSAGE_OVERWRITE), nullptr) == 1)
            break;
        // The cast picks the text overload; a bare nullptr would fit the String pointer as well.
        setStatusMessage(static_cast<const char*>(nullptr), 0);
    }
    // The folders are made on the worker before the download's file; where they cannot be, the
    // file cannot be made either, and the download fails with 5.
    const std::string target(path.c_str());
    FileWork::post("", [target] { return createDirRecursive(target.c_str(), true); });
    const int result = ftp.receiveFile(name.c_str(), path.c_str(), id, size);
    if (result != 0) {
        showResult(result);
        return;
    }
    // Set only once the transfer was accepted. printForm shows it during the download, and
    // timerCallback clears it at the end.
    localPath.assign(path);
}

// Only starts the deletion; timerCallback sees it finish and requests a new listing.
void FormFileTransferDialog::removeFile()
{
    const FileFolder* entry = focusedEntry();
    if (!entry || running())
        return;
    String name(entry->name);
    if (askYesNo(locale.get(cMESSAGE_REALLY_DELETE), &name) != 1)
        return;
    const int result = ftp.deleteFile(name.c_str(), id);
    if (result != 0)
        showResult(result);
}

// KEY_1 to KEY_5 belong to buttons 0 to 4.
bool FormFileTransferDialog::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        if (exitQuestion)
            exitQuestion = false;
        return false;
    case KEY_2:
    case KEY_ENTER:
        download();
        checkButtons();
        return true;
    case KEY_3:
        if (!running())
            startList();
        checkButtons();
        return false;
    case KEY_4:
        removeFile();
        checkButtons();
        return true;
    case KEY_5:
        if (!running()) {
            removeForm();
            return true;
        }
        // Yes to the question cancels, then falls through to the ESC case, which either closes the
        // form if nothing runs any more or takes the question back. In the latter case
        // timerCallback clears up the cancelled operation.
        if (exitQuestion) {
            ftp.cancelOperation();
            localPath.clear();
        }
        [[fallthrough]];
    case KEY_ESC:
        if (!running()) {
            removeForm();
            return true;
        }
        exitQuestion = !exitQuestion;
        checkButtons();
        FormComponent::preventDefault();
        return true;
    case KEY_MENU:
    case KEY_POWER:
        // When nothing is running, checkButtons resets this at once, so the question appears only
        // during an operation.
        exitQuestion = true;
        checkButtons();
        FormComponent::preventDefault();
        return true;
    default:
        return false;
    }
}

#include "devices/DeviceFTP.h"

#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/LittleEndian.h"
#include "base/SafeFile.h"
#include "base/ThreadSafety.h"
#include "devices/DeviceStruct.h"
#include "model/Model.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

// A download's file: made, written and committed or removed on the file worker, in order.
struct FtpDownload
{
    // Worker only.
    SafeFile file;
    Mutex mutex;
    // Blocks received and not yet taken by the worker.
    std::string pending GUARDED_BY(mutex);
    bool writeQueued GUARDED_BY(mutex) = false;
    // The first failure of the file work: 5 the file could not be made, 2 a write failed.
    std::atomic<int> failed{0};
    // Firmware thread: the commit was handed over; its result once it came back (-1 before).
    bool commitPosted = false;
    int committed = -1;
};

namespace {

constexpr unsigned char cRequestTries = 35;
constexpr unsigned char cFinishTries = 15;
// What getResponse hands out at most.
constexpr int cReplySize = 27;

// A data block that ends the transfer: at most the block number, or the number and "ENDF".
bool isEndMarker(const unsigned char* data, unsigned char length)
{
    return length < 2 || (length == 5 && std::memcmp(data + 1, "ENDF", 4) == 0);
}

// The folder part of a path ("." for a bare name).
std::string folderOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, static_cast<size_t>(slash - path)) : std::string(".");
}

// Worker: writes the blocks gathered so far, unless the file failed already.
void writePending(FtpDownload& download)
{
    std::string bytes;
    {
        MutexLock lock(download.mutex);
        bytes.swap(download.pending);
        download.writeQueued = false;
    }
    if (download.failed.load() != 0 || bytes.empty())
        return;
    if (download.file.write(bytes.data(), static_cast<int>(bytes.size())) != 0)
        download.failed = 2;
}

// Firmware thread: the block waits for the worker, which takes every block gathered in one write.
void appendBlock(const std::shared_ptr<FtpDownload>& download, const unsigned char* data, int size)
{
    bool post = false;
    {
        MutexLock lock(download->mutex);
        download->pending.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        post = !download->writeQueued;
        download->writeQueued = true;
    }
    if (post)
        FileWork::post("", [download] {
            writePending(*download);
            return 0;
        });
}

} // namespace

DeviceFTP::DeviceFTP(Model* model, DeviceStruct* link) : model_(model), link_(link)
{
}

DeviceFTP::~DeviceFTP()
{
    cleanUp();
}

void DeviceFTP::bracketOpen()
{
    Model::startEditing();
}

void DeviceFTP::bracketClose()
{
    model_->finishEditing(false);
}

int DeviceFTP::begin(FtpOperation operation, FtpState waiting, const char* text, unsigned id)
{
    const size_t n = std::strlen(text);
    std::memcpy(waiting_, text, n + 1);
    waitingLength_ = static_cast<uint8_t>(n + 1);
    operation_ = operation;
    state_ = waiting;
    id_ = id;
    silence_ = 0;
    failure_ = 0;
    bracketOpen();
    if (operation != FTP_DELETE) {
        block_ = 1;
        link_->detectionEnabled = 0;
    }
    queueWaiting();
    bracketClose();
    return 0;
}

int DeviceFTP::listFiles(unsigned id, const char* path)
{
    if (operation_ != FTP_NONE || !path || std::strlen(path) > cMaxName)
        return 7;
    list_ = new (std::nothrow) Vector<FileFolder>();
    if (!list_)
        return 7;
    return begin(FTP_LIST, FTP_LIST_WAITING, path, id);
}

int DeviceFTP::receiveFile(const char* name, const char* localPath, unsigned id, int size)
{
    if (operation_ != FTP_NONE || size < 0 || !name || std::strlen(name) > cMaxName)
        return 7;
    // The path comes from a device's listing and the user's edit: it must stay in the data folder.
    if (!localPath || !isConfinedName(localPath))
        return 5;
    auto download = std::make_shared<FtpDownload>();
    const std::string path(localPath);
    FileWork::post("", [download, path] {
        download->file.refuseChunkMark();
        if (!resolvesInsideDataFolder(folderOf(path.c_str()).c_str()) || download->file.open(path.c_str()) != 0)
            download->failed = 5;
        return download->failed.load();
    });
    // Work that ran at once has said already whether the file could be made.
    if (download->failed.load() != 0)
        return 5;
    file_ = std::move(download);
    fileOpen_ = true;
    expected_ = size;
    received_ = 0;
    return begin(FTP_RECEIVE, FTP_READ_WAITING, name, id);
}

int DeviceFTP::deleteFile(const char* name, unsigned id)
{
    if (operation_ != FTP_NONE || !name || std::strlen(name) > cMaxName)
        return 7;
    return begin(FTP_DELETE, FTP_DELETE_WAITING, name, id);
}

bool DeviceFTP::queueWaiting()
{
    unsigned char command = CMD_LST;
    if (state_ == FTP_READ_WAITING)
        command = CMD_RDF;
    else if (state_ == FTP_DELETE_WAITING)
        command = CMD_DEL;
    if (!link_->addGeneralBufferCommand(command, waiting_, waitingLength_, id_, cRequestTries, 0))
        return false;
    state_ = FTP_SENT;
    waitingLength_ = 0;
    return true;
}

bool DeviceFTP::queueAck()
{
    if (!link_->addGeneralBufferCommand(CMD_ACK, waiting_, waitingLength_, 0, cRequestTries, 0))
        return false;
    waitingLength_ = 0;
    return true;
}

bool DeviceFTP::fail()
{
    cleanUp();
    state_ = FTP_FAILED;
    return true;
}

void DeviceFTP::acknowledge()
{
    waiting_[0] = block_;
    waitingLength_ = 1;
    ++block_;
    queueAck();
}

bool DeviceFTP::updateDeviceFTP(unsigned short elapsedMs)
{
    if (file_ && file_->failed.load() != 0 && state_ != FTP_FAILED) {
        if (file_->failed.load() == 5)
            failure_ = 5;
        return fail();
    }
    if (silence_ > cSilenceLimit) {
        if (state_ != FTP_FAILED)
            fail();
        return true;
    }
    const unsigned grown = silence_ + elapsedMs;
    silence_ = static_cast<uint16_t>(grown > 0xFFFF ? 0xFFFF : grown);

    switch (state_) {
    case FTP_READ_WAITING:
    case FTP_LIST_WAITING:
    case FTP_DELETE_WAITING:
        if (waitingLength_ == 0)
            return fail();
        bracketOpen();
        queueWaiting();
        bracketClose();
        return false;
    case FTP_SENT: {
        bracketOpen();
        const bool changed = handleSent();
        bracketClose();
        return changed;
    }
    case FTP_FINISHING: {
        if (file_ && file_->commitPosted)
            return finishDownload();
        unsigned char data[cReplySize];
        unsigned char length = 0;
        bracketOpen();
        const bool replied = link_->getResponse(CMD_PRG, id_, data, &length, nullptr);
        if (!replied) {
            const unsigned char zero = 0;
            link_->addGeneralBufferCommand(CMD_PRG, &zero, 1, id_, cFinishTries, 0);
        }
        bracketClose();
        if (!replied || length == 0 || data[0] != 0)
            return false;
        // The device has finished: only now does a download replace its target.
        if (file_)
            return finishDownload();
        state_ = FTP_IDLE;
        return true;
    }
    default:
        return false;
    }
}

bool DeviceFTP::finishDownload()
{
    if (!file_->commitPosted) {
        file_->commitPosted = true;
        std::shared_ptr<FtpDownload> download = file_;
        FileWork::post(
            "",
            [download] {
                writePending(*download);
                if (download->failed.load() != 0) {
                    download->file.abort();
                    return download->failed.load();
                }
                return download->file.commit() == 0 ? 0 : 2;
            },
            [download](int result) { download->committed = result; });
    }
    if (file_->committed < 0) {
        // The device has nothing more to say while the file lands.
        silence_ = 0;
        return false;
    }
    if (file_->committed != 0)
        return fail();
    file_.reset();
    state_ = FTP_IDLE;
    return true;
}

// Inside the bracket.
bool DeviceFTP::handleSent()
{
    if (waitingLength_ != 0) {
        queueAck();
        return false;
    }
    unsigned char data[cReplySize];
    unsigned char length = 0;
    if (link_->getResponse(CMD_DAT, 0, data, &length, nullptr)) {
        silence_ = 0;
        return handleData(data, length);
    }
    if (link_->getResponse(CMD_ERR, 0, data, &length, nullptr)) {
        silence_ = 0;
        return fail();
    }
    if (link_->getResponse(CMD_DEL, id_, data, &length, nullptr)) {
        silence_ = 0;
        if (length > 0 && data[0] == 0) {
            state_ = FTP_FINISHING;
            return true;
        }
        return fail();
    }
    return false;
}

bool DeviceFTP::handleData(const unsigned char* data, unsigned char length)
{
    if (isEndMarker(data, length)) {
        state_ = FTP_FINISHING;
        if (operation_ == FTP_RECEIVE) {
            // The received bytes wait in the temporary until the device reports its finish.
            std::shared_ptr<FtpDownload> pending = std::move(file_);
            cleanUp();
            file_ = std::move(pending);
        }
        return true;
    }
    if (operation_ == FTP_DELETE)
        return false;
    if (data[0] != block_)
        return fail();
    if (operation_ == FTP_LIST) {
        // Block, four size bytes, at least the name's terminator.
        if (length < 6 || data[length - 1] != 0 || !list_)
            return fail();
        if (list_->count() >= cMaxListEntries) {
            failure_ = 6;
            return fail();
        }
        FileFolder entry;
        const int32_t size = static_cast<int32_t>(readLittleEndian(data + 1, 4));
        if (entry.name.assign(reinterpret_cast<const char*>(data + 5)) != 0 || list_->append(entry) != 0)
            return fail();
        FileFolder& added = (*list_)[list_->count() - 1];
        added.flags = size < 0 ? FileFolder::FlagFolder : 0;
        added.size = size < 0 ? 0u : static_cast<uint32_t>(size);
        added.date = 0;
        acknowledge();
        return false;
    }
    if (operation_ == FTP_RECEIVE) {
        if (received_ > ceiling_ - (length - 1)) {
            failure_ = 6;
            return fail();
        }
        if (!file_ || !fileOpen_ || file_->failed.load() != 0)
            return fail();
        appendBlock(file_, data + 1, length - 1);
        // A write that ran at once and failed is not acknowledged.
        if (file_->failed.load() != 0)
            return fail();
        received_ += length - 1;
        acknowledge();
        return false;
    }
    return fail();
}

bool DeviceFTP::operationFinished(unsigned char* operation) const
{
    if (operation)
        *operation = operation_;
    if (operation_ != FTP_NONE)
        return state_ == FTP_IDLE;
    return state_ != FTP_CANCELLED;
}

bool DeviceFTP::getOperationProgress(unsigned* done, unsigned* total)
{
    unsigned d = 0;
    unsigned t = 0;
    // Also called while drawing: the bracket is taken only when free.
    const bool opened = Model::startEditingIf();
    const bool active = link_->getDeviceState(id_) == 1;
    if (opened)
        bracketClose();
    const bool ok = active && state_ != FTP_FAILED && state_ != FTP_CANCELLED;
    if (ok) {
        if (operation_ == FTP_RECEIVE && fileOpen_) {
            d = static_cast<unsigned>(received_);
            t = static_cast<unsigned>(expected_);
        } else if (operation_ == FTP_LIST && list_) {
            d = list_->count();
        }
    }
    if (done)
        *done = d;
    if (total)
        *total = t;
    return ok;
}

Vector<FileFolder>* DeviceFTP::getFileList()
{
    return operation_ == FTP_LIST ? list_ : nullptr;
}

void DeviceFTP::cancelOperation()
{
    bracketOpen();
    link_->reset(false);
    bracketClose();
    clear(FTP_CANCELLED);
}

void DeviceFTP::resetOperation()
{
    clear(FTP_IDLE);
}

void DeviceFTP::clear(FtpState state)
{
    cleanUp();
    operation_ = FTP_NONE;
    state_ = state;
    id_ = 0;
    waitingLength_ = 0;
}

void DeviceFTP::cleanUp()
{
    block_ = 0;
    link_->detectionEnabled = 1;
    delete list_;
    list_ = nullptr;
    if (file_) {
        // A temporary not committed yet is removed, after the writes before it; the target stays
        // as it was.
        std::shared_ptr<FtpDownload> download = std::move(file_);
        FileWork::post("", [download] {
            download->file.abort();
            return 0;
        });
    }
    fileOpen_ = false;
}

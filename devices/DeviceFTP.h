#pragma once

#include "base/FileFolder.h"
#include "base/Vector.h"

#include <cstdint>
#include <memory>

class DeviceStruct;
class Model;
struct FtpDownload;

enum FtpOperation : uint8_t { FTP_NONE = 0, FTP_RECEIVE = 1, FTP_LIST = 2, FTP_DELETE = 3 };

enum FtpState : uint8_t {
    FTP_IDLE = 0,
    FTP_READ_WAITING = 1,
    FTP_LIST_WAITING = 3,
    FTP_FAILED = 4,
    FTP_SENT = 5,
    FTP_CANCELLED = 7,
    FTP_FINISHING = 8,
    FTP_DELETE_WAITING = 9,
};

// One file operation with one device: list its root folder, download a file, delete a file.
// Driven by its owner through updateDeviceFTP on the firmware thread; every queue access
// opens its own editing bracket, so callers must not hold one.
//
// A download is written to a hidden temporary beside the target, which replaces the target
// only when the device has reported the transfer finished; every other end removes it. The file
// work (the temporary's making, its writes, the commit) runs on the file worker in the order the
// blocks came, so the bus keeps its pace while the data folder does not answer; a block is
// acknowledged as it arrives, and the operation ends once the commit came back.
class DeviceFTP
{
public:
    DeviceFTP(Model* model, DeviceStruct* link);
    ~DeviceFTP();
    DeviceFTP(const DeviceFTP&) = delete;
    DeviceFTP& operator=(const DeviceFTP&) = delete;

    // 0 started, 7 busy or path too long.
    int listFiles(unsigned id, const char* path);
    // 0 started, 7 busy, negative size or name too long, 5 the local path is not confined to
    // the data folder. Whether its file can be made is known once the worker tried: a failure
    // then fails the operation with failureCode() 5 (at once where the work runs inline).
    int receiveFile(const char* name, const char* localPath, unsigned id, int size);
    // 0 started, 7 busy or name too long.
    int deleteFile(const char* name, unsigned id);
    // True when a reply or a time-out changed the state.
    bool updateDeviceFTP(unsigned short elapsedMs);
    bool operationFinished(unsigned char* operation) const;
    bool getOperationProgress(unsigned* done, unsigned* total);
    // The listing while the operation is a list, else null.
    Vector<FileFolder>* getFileList();
    void cancelOperation();
    void resetOperation();
    void cleanUp();

    FtpOperation operation() const { return static_cast<FtpOperation>(operation_); }
    FtpState state() const { return static_cast<FtpState>(state_); }
    unsigned short silence() const { return silence_; }

    // The result code of a failure that has its own message (6: the device sent more than a
    // download or a listing may hold, 5: the download's file could not be made), 0 for any other
    // end; cleared when an operation starts.
    int failureCode() const { return failure_; }
    // The download ceiling, cMaxReceiveBytes unless set.
    void setReceiveCeiling(int32_t bytes) { ceiling_ = bytes; }

    static constexpr int cMaxName = 22;
    static constexpr unsigned short cSilenceLimit = 999;
    // A device may go on sending blocks without end; the announced size is only shown.
    static constexpr int32_t cMaxReceiveBytes = 8 << 20;
    static constexpr unsigned cMaxListEntries = 1000;

private:
    int begin(FtpOperation operation, FtpState waiting, const char* text, unsigned id);
    // Queues the waiting packet with the command of the waiting state; inside the bracket.
    bool queueWaiting();
    bool queueAck();
    bool fail();
    // Ends the operation: nothing set, the given state.
    void clear(FtpState state);
    bool handleSent();
    bool handleData(const unsigned char* data, unsigned char length);
    // FTP_FINISHING of a download: hands the commit over, then waits for its result.
    bool finishDownload();
    void acknowledge();
    void bracketOpen();
    void bracketClose();

    Model* model_;
    DeviceStruct* link_;
    uint8_t operation_ = FTP_NONE;
    uint8_t state_ = FTP_IDLE;
    uint8_t block_ = 0;
    uint8_t waiting_[30] = {};
    uint8_t waitingLength_ = 0;
    Vector<FileFolder>* list_ = nullptr;
    // The download's file on the file worker; null when none is being written.
    std::shared_ptr<FtpDownload> file_;
    bool fileOpen_ = false;
    int32_t expected_ = 0;
    int32_t received_ = 0;
    uint32_t id_ = 0;
    uint16_t silence_ = 0;
    uint8_t failure_ = 0;
    int32_t ceiling_ = cMaxReceiveBytes;
};

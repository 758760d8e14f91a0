#pragma once

#include "base/FileFolder.h"
#include "base/String.h"
#include "base/Vector.h"
#include "devices/DeviceFTP.h"
#include "ui/Form.h"

#include <cstdint>

class DeviceStruct;
class FormComponent;
class Model;

// The file browser of a device that offers file transfer: lists the device's root folder,
// downloads a file into the data folder and deletes one on the device. While an operation runs
// the list gives way to its progress.
class FormFileTransferDialog : public Form
{
public:
    FormFileTransferDialog(Model* model, DeviceStruct* devices, unsigned int id);
    ~FormFileTransferDialog() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void checkButtons();
    void setValues() {}
    static void selectedIndexChanged(void*, FormComponent*) {}
    static void frameIndexChanged(void*, FormComponent*) {}

    // Folders first, then files, each by name without regard to case.
    static void sortList(Vector<FileFolder>& list);
    // Whether something stands at path, asked on the file worker while the steps go on: 1 taken,
    // 0 free, cFILE_WORK_NOT_AWAITED when the pilot left the wait.
    static int awaitNameTaken(const char* path);

    Model* model;
    DeviceStruct* link;
    uint32_t id;
    DeviceFTP ftp;
    Vector<FileFolder> list;
    String localPath;
    String titleText;
    uint32_t lastStep;
    bool exitQuestion = false;

private:
    bool running() const { return !ftp.operationFinished(nullptr); }
    const FileFolder* focusedEntry() const;
    void startList();
    void download();
    void removeFile();
};

#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "devices/DeviceSettings.h"
#include "ui/Form.h"

#include <cstdint>
#include <memory>

class DeviceStruct;
class FormComponent;
class Model;

// The settings screen of one device, built page by page from its description: reads the shown
// parameters with RDD, writes changed ones with WRI, runs commands, links and wizards, and
// exports and imports the device's values.
class FormDeviceEdit : public Form
{
public:
    static constexpr unsigned cMAX_PAGES = 16;
    static constexpr int cPAYLOAD = 22;
    static constexpr int cSHORT_PAYLOAD = 20;
    static constexpr int cMAX_READ_TRIES = 10;
    // Sends of one value without a confirmation before the editor stops modifying it.
    static constexpr int cMAX_WRITE_SENDS = 3;

    struct PageRecord
    {
        int16_t focus = 0;
        uint8_t page = 0;
        char file[9] = {};
    };

    FormDeviceEdit(Model* model, DeviceStruct* link, unsigned int id);
    ~FormDeviceEdit() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    // Builds the page on top of the stack from its description files as read.
    void buildMenu(bool firstLoad, const DeviceFiles& files);
    void setValues();
    void readData(unsigned char* data, unsigned char length, bool isWriteReply);
    void goToPage(unsigned char page, const char* file);
    void goBackPage();
    void checkButtons();
    // "Recommended minimum version:" and the description's minimum version, e.g. 1.05.
    void minimumVersionText(String& out) const;

    static void BoxChanged(void* context, FormComponent* sender);
    static void ButtonClicked(void* context, FormComponent* sender);
    static void LinkClicked(void* context, FormComponent* sender);

    // A parameter's value in its size, little-endian (3 bytes included); other sizes are zeros.
    static void encodeValue(const DeviceParam& param, unsigned char* out);
    // The value of `size` bytes, little-endian, sign-extended for 3 bytes; other sizes give 0.
    static uint32_t decodeValue(const unsigned char* data, int size);

    DeviceSettings settings;
    Model* model;
    DeviceStruct* link;
    uint32_t deviceId;
    Vector<PageRecord> pages;
    uint8_t wizardPage = 0;
    Vector<FormComponent*> widgets;
    Vector<String*> channelNames;
    Vector<short> channelKeys;
    bool rebuild = true;
    bool reload = false;
    bool callbacksOff = false;
    bool noWritePending = true;
    int32_t pollCountdown = 0;
    uint8_t phase = 0;
    bool liveSending = false;
    bool liveBox = false;
    bool outdated = false;
    bool shortPayloads = false;
    int pendingCommand = -1;
    uint8_t paintCounter = 0;
    // Per parameter (by index): sends of its value since the last confirmation.
    Vector<uint8_t> writeSends;
    String versionText;

private:
    enum Error { ERROR_NONE = 0, ERROR_DISCONNECTED, ERROR_READ, ERROR_WRITE };

    // A page's description files read on the file worker; alive is cleared when the screen
    // closes or the page asked for changes first.
    struct PageRead
    {
        bool alive = true;
        bool arrived = false;
        bool firstLoad = false;
        DeviceFiles files;
    };
    std::shared_ptr<PageRead> pageRead;
    // The screen's first page is still to be built.
    bool firstLoadPending = true;
    // Hands the read of the top page's files over; the page shows "Loading..." meanwhile.
    void requestPage();
    // Builds the page once its files arrived.
    void takePage();
    // The page asked for is no longer the one on top: its read is dropped.
    void dropPageRead();
    // The device's table entry as it stands; false when the table no longer has it.
    bool copyDevice(Device* out) const;

    int itemIndexOf(FormComponent* widget) const;
    // The page item of a widget whose callback may act now; null while callbacks are off.
    GuiParam* callbackItem(FormComponent* widget);
    void poll();
    // Pass A or B: true when parameters were found (the poll then ends).
    bool readPass(bool first);
    bool writePass();
    // Runs the pending command's page, wizard and reset once it is acknowledged; true for a reset.
    bool commandFollowUp();
    void livePass();
    void refreshInput(GuiParam& item, FormComponent* widget);
    void updateVisibility();
    void startWizard(unsigned wizard);
    void exportSettings();
    void importSettings();
    bool pageShown() const;
    int payloadLimit() const { return shortPayloads ? cSHORT_PAYLOAD : cPAYLOAD; }
    FormComponent* makeWidget(GuiParam& item, DeviceParam* param);
    void closeWithError(int error);
};

// Device descriptions: the input holds a device database, a description and a settings file,
// separated by zero bytes. Pages 1 to 3 are loaded, every look-up, visibility check and refresh
// is run on them, then the settings file is imported, the settings exported and imported again,
// and a fourth page looked for in the settings file.
#include "devices/DeviceSettings.h"
#include "devices/DeviceStruct.h"
#include "settings/Config.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A private data folder, entered on first use.
void enterDataFolder()
{
    static bool entered = false;
    if (entered)
        return;
    char folder[] = "/tmp/vela-devfuzz-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
        std::abort();
    mkdir("Devices", 0777);
    entered = true;
}

void writeFile(const char* path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
}

// The next part of the input up to a zero byte or the end.
size_t nextPart(const uint8_t* data, size_t size, size_t from)
{
    const void* zero = from < size ? std::memchr(data + from, 0, size - from) : nullptr;
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
}

void exercisePage(DeviceSettings& settings)
{
    for (int i = 0; GuiParam* item = settings.getGuiParam(i); ++i) {
        settings.isGuiItemVisible(item);
        settings.isGuiItemReadOnly(item);
        settings.parseExpr(item->text);
        settings.getParamById(static_cast<unsigned short>(item->getParamId()));
        settings.getCommandById(item->data.command.commandId);
        int count = 0;
        short* values = nullptr;
        if (String** keys = settings.getListbox(item->data.list.listId, &count, &values)) {
            for (int k = 0; k < count; ++k)
                (void)keys[k]->length();
            if (values && count > 0)
                (void)values[count - 1];
        }
        item->getWidth();
    }
    for (int i = 0; DeviceParam* param = settings.getDeviceParam(i); ++i) {
        settings.getDeviceParamByAddr(param->addr);
        param->storeValue(i * 77 - 300);
        param->flags |= DeviceParam::FLAG_VALID;
        param->getValue();
    }
    for (int i = 0; GuiParam* item = settings.getGuiParam(i); ++i)
        settings.isGuiItemVisible(item);
    settings.refreshGuiParams(100);
    settings.refreshGuiParams(60000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    enterDataFolder();
    std::strcpy(config.language, "en");
    const size_t first = nextPart(data, size, 0);
    const size_t second = nextPart(data, size, first + 1);
    const size_t descStart = first < size ? first + 1 : size;
    const size_t configStart = second < size ? second + 1 : size;
    writeFile("Devices/Devices.jsn", data, first);
    writeFile("Devices/K4 QV.jsn", data + descStart, second - descStart);
    writeFile("Devices/K4QVdef.jsn", data + configStart, size - configStart);
    std::remove("Devices/out.jsn");

    auto settings = std::make_unique<DeviceSettings>();
    Vector<DeviceDesc> list;
    settings->getDeviceDatabase(list);
    settings->loadBasicSettings(0x06A1, 1);

    Device device;
    std::strcpy(device.name, "K4 QV");
    device.id = 0x1234;
    device.hw = 0x06A1;
    device.protocol = 1;
    device.verH = 1;
    device.verL = 2;
    for (unsigned char page = 1; page <= 3; ++page) {
        if (settings->loadAllSettings(&device, page, nullptr, page == 1) == 0)
            exercisePage(*settings);
    }
    settings->importDevice("./Devices/K4QVdef.jsn");
    settings->exportDevice("./Devices/out.jsn", "K4 QV");
    settings->importDevice("./Devices/out.jsn");
    settings->loadDeviceDefaults();
    // A page missing from the device's file, looked for in another file.
    if (settings->loadAllSettings(&device, 4, "K4QVdef", false) == 0)
        exercisePage(*settings);
    return 0;
}

#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "model/DeviceControlCommand.h"

#include <cstdint>
#include <string>
#include <vector>

class Json;
struct Device;
struct JsonValue;
typedef int32_t JsonError;

// One row of the device database as the device list shows it.
struct DeviceDesc
{
    String name{15};
    uint16_t hw = 0;
    uint8_t protocol = 1;
    char file[15] = {};
};

// One parameter of a device: where it lives, its current value and its state.
struct DeviceParam
{
    enum Flags : uint8_t {
        FLAG_READ = 0x01,
        FLAG_WRITE = 0x02,
        FLAG_C = 0x04,
        FLAG_MODIFIED = 0x08,
        FLAG_VALID = 0x10,
        FLAG_FRESH = 0x20,
        FLAG_READ_REQUEST = 0x40,
        FLAG_FLOAT = 0x80,
    };
    enum MoreFlags : uint8_t { FLAG_B = 0x01, FLAG_D = 0x02 };

    uint16_t id = 0;
    uint16_t addr = 0;
    uint8_t size = 1;
    // The raw 32 bits; a float parameter keeps its IEEE pattern here.
    uint32_t value = 0;
    uint8_t flags = 0;
    uint8_t moreFlags = 0;
    uint8_t readTries = 0;

    bool isReadable() const { return flags & FLAG_READ; }
    bool isWritable() const { return flags & FLAG_WRITE; }
    bool isValid() const { return flags & FLAG_VALID; }
    bool isFloat() const { return flags & FLAG_FLOAT; }
    // The value as an integer by size and kind; 0 while not valid.
    int getValue() const;
    float getFloat() const;
    void setFloat(float number);
    // Stores an integer by size: the low byte, the low 16 bits, or a float for float parameters.
    void storeValue(int number);

    // Address order for sorting and searching.
    bool operator>(const DeviceParam& other) const { return addr > other.addr; }
    bool operator==(unsigned short key) const { return addr == key; }
    bool operator>(unsigned short key) const { return addr > key; }
};

// A float as an integer, truncated towards zero; NaN gives 0, out-of-range values saturate.
int floatToInt(float number);

// Parameter id and its index in the address-ordered parameters.
struct DeviceParamIndex
{
    uint16_t id = 0;
    uint16_t index = 0;

    bool operator>(const DeviceParamIndex& other) const { return id > other.id; }
    bool operator==(unsigned short key) const { return id == key; }
    bool operator>(unsigned short key) const { return id > key; }
};

// One item of a description page.
struct GuiParam
{
    enum ItemType : int32_t {
        ITEM_NONE = 0,
        ITEM_OPEN_ROW = 1,
        ITEM_LABEL = 2,
        ITEM_LINK = 3,
        ITEM_LIST = 4,
        ITEM_INT = 5,
        ITEM_CHANNEL = 6,
        ITEM_COMMAND = 7,
        ITEM_BUTTON = 8,
        ITEM_TIME = 9,
        ITEM_DATE = 10,
        ITEM_INPUT = 11,
        ITEM_HIDDEN = 12,
        ITEM_BITMAP = 13,
        ITEM_CHART = 14,
        ITEM_TEXT = 16,
    };
    enum Meaning : int32_t { MEANING_NONE = 0, MEANING_CHANNEL = 1, MEANING_FS_VAL = 2, MEANING_RESET = 3 };

    String text;
    String showIf;
    uint8_t paramGroup = 0;
    uint8_t width = 0;
    uint8_t height = 0;
    int32_t font = 0;
    int32_t meaning = MEANING_NONE;
    uint16_t refresh = 0;
    uint16_t refreshCounter = 0;
    int32_t itemType = ITEM_NONE;
    uint8_t readOnly = 0;

    // Type data; the member named after itemType is the one in use. Every kind that has a
    // parameter or command keeps its id first.
    union {
        uint8_t raw[16];
        struct { uint8_t items; } openRow;
        struct { uint8_t align; uint8_t dynamic; } label;
        // alignWizard: align in bit 0, wizard in bits 1 to 7.
        struct { uint8_t page; uint8_t alignWizard; char file[8]; } link;
        // options: dispAll in bit 0, confirm in bit 1.
        struct { uint16_t paramId; uint16_t listId; uint8_t options; } list;
        // options: icon in bit 0.
        struct { uint16_t paramId; int32_t min; int32_t max; uint8_t decimals; uint8_t options; } number;
        struct { uint16_t paramId; uint16_t valueId; uint8_t prop; } channel;
        struct { uint16_t commandId; int32_t value; uint8_t alignWizard; uint8_t page; } command;
        struct { uint16_t paramId; uint8_t bitNo; } button;
        struct { uint16_t paramId; uint8_t hour; uint8_t decimals; uint8_t align; } time;
        struct { uint16_t paramId; uint8_t align; } date;
        struct { uint16_t commandId; } input;
        struct { uint16_t paramId; } hidden;
        struct { uint8_t align; uint8_t ext; } bitmap;
        struct { uint16_t paramId; uint8_t values; int16_t min; int16_t max; uint8_t decimals; } chart;
        struct { uint16_t paramId; uint8_t values; } textItem;
    } data = {};

    // The width, or -1 for the default width.
    int getWidth() const { return width == 0 ? -1 : width; }
    // The item's parameter for the kinds that have one ("hidden" excluded); 0 for none.
    unsigned getParamId() const;
};

// A choice list: the texts shown and the value stored for each.
struct DeviceList
{
    uint16_t id = 0;
    Vector<String> keys;
    Vector<int16_t> values;
    // Pointers to the keys, handed out by getListbox; sized once when the list is read.
    Vector<String*> keyPointers;
};

// A rule that hides page items while a parameter has (or lacks) certain values.
struct HiddenRule
{
    enum Kind : int32_t { KIND_VALUES = 1, KIND_VALUES_NOT = 2, KIND_PARAM_GROUP = 3, KIND_PARAMS = 4 };
    struct Entry
    {
        int32_t kind = 0;
        int32_t value = 0;
    };

    uint16_t paramId = 0;
    int32_t cond = 0;
    Vector<Entry> entries;
};

// Description files read whole ahead of a load, so that the load parses them on the firmware
// thread without waiting for the folder: each path with its bytes or its read's result code.
struct DeviceFiles
{
    struct File
    {
        std::string path;
        // 0 read, else readWholeFile's code (5 missing or no regular file).
        int result = 5;
        std::string bytes;
    };
    std::vector<File> files;

    // Reads the file unless it is here already; any thread.
    void read(const char* path);
    // The file as read, or null when it was not.
    const File* find(const char* path) const;
};

// One device's description: parameters, choice lists, hiding rules, commands and the items of
// the page being shown, read from the description files in "./Devices".
class DeviceSettings
{
public:
    enum Loaded : uint8_t {
        LOADED_PARAMS = 0x01,
        LOADED_PAGE = 0x02,
        LOADED_LISTS = 0x04,
        LOADED_HIDDEN = 0x08,
        LOADED_COMMANDS = 0x10,
    };
    static constexpr int cMAX_NAME = 29;
    static constexpr int cMAX_FILE = 14;
    static constexpr int cPARAMS_PER_OBJECT = 128;

    DeviceSettings();
    ~DeviceSettings();
    DeviceSettings(const DeviceSettings&) = delete;
    DeviceSettings& operator=(const DeviceSettings&) = delete;

    void reset();
    int getDeviceDatabase(Vector<DeviceDesc>& list);
    // The two halves of getDeviceDatabase: the read (any thread) and the list from what was read.
    static void readDatabase(DeviceFiles* out);
    int getDeviceDatabase(Vector<DeviceDesc>& list, const DeviceFiles& files);
    int loadBasicSettings(int hw, int protocol);
    int loadAllSettings(Device* device, unsigned char pageId, const char* fileName, bool reload);
    // The two halves of loadAllSettings: reading every file it may need for this device and page
    // file (any thread; it touches no settings), and the load from what was read. A file the load
    // needs that was not read counts as one that cannot be opened.
    static void readDescription(const Device& device, const char* fileName, DeviceFiles* out);
    int loadAllSettings(Device* device, unsigned char pageId, const char* fileName, bool reload,
                        const DeviceFiles& files);
    int loadDeviceDefaults();
    int importDevice(const char* path);
    // importDevice from the file as read (files.read(path) on the file worker).
    int importDevice(const char* path, const DeviceFiles& files);
    int exportDevice(const char* path, const char* name);
    // The export's bytes, for a save on the file worker: 0, or 7 with nothing to export.
    int exportBytes(const char* name, std::string* bytes);

    GuiParam* getGuiParam(int index);
    DeviceParam* getParamById(unsigned short id);
    DeviceParam* getDeviceParam(int index);
    DeviceParam* getDeviceParamByAddr(unsigned short addr);
    Command* getCommandById(unsigned short id);
    String** getListbox(unsigned short listId, int* count, short** values);
    bool isGuiItemVisible(GuiParam* item);
    bool isGuiItemReadOnly(GuiParam* item);
    int parseExpr(String& text);
    bool refreshGuiParams(int elapsedMs);

    static int ExprParseId(const char* name, int argc, int* args, bool* known, void* context);

    uint32_t hw;
    uint32_t protocol;
    uint8_t reqVerL;
    uint8_t reqVerH;
    uint8_t verL;
    uint8_t verH;
    uint32_t deviceId;
    uint8_t pageId;
    int32_t errorLine;
    String name;
    uint8_t loaded;
    char fileName[15];
    char language[3];
    char page1Language[3];
    Vector<DeviceParam> params;
    Vector<DeviceParamIndex> paramMap;
    Vector<DeviceList*> lists;
    Vector<HiddenRule*> rules;
    Vector<Command> commands;
    Vector<GuiParam> items;
    Vector<uint16_t> compatibleHw;
    Vector<uint8_t> compatibleProtocols;
    String defaultsFile;

    // Reading state shared with the filters of the loaders.
    struct Reading;

private:
    void clearDescription();
    void rebuildParamMap();
    // Sorts the parameters by address when they are not, and then rebuilds the map.
    void sortParams();
    // Reads one description file or the database: 0, 5 (cannot open, memory) or 19.
    int readFile(const char* path, Reading& reading, bool database);
    // The file from the files a load was given, else read now into own; null when not read.
    const DeviceFiles::File* fileOf(const char* path, DeviceFiles& own) const;
    int readDatabaseList(Vector<DeviceDesc>& list);
    int loadAll(Device* device, unsigned char pageId, const char* fileName, bool reload);
    // Resets after a failed read, keeping the error line; gives the result back.
    int failRead(int result);
    // Reads the database; the last matching row's "Defaults" becomes the defaults file.
    int findDefaultsFile();
    void applyDefaults();
    // The export's objects, parameters in address order.
    void writeExport(Json& json, const char* title);
    // All or nothing: parameters change only when the whole file is good.
    int importValues(const char* path, bool unreadableOnly);
    // The files of the load or import under way; null reads at the call.
    const DeviceFiles* files_ = nullptr;
};

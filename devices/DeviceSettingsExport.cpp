/*
 * Imports and exports a device's parameter values as JSON objects of type "DevConfig" that hold
 * address and value pairs. On import the parser hands values to importFilter, which checks that an
 * object fits the device and stages its pairs; importValues writes them to the parameters only
 * once the whole parse has succeeded. Both exports go through writeExport and differ only in
 * whether the text ends up in a file or a string. Import and export both sort the parameters by
 * address before they use them.
 */
#include "base/Json.h"
#include "devices/DeviceJsonFields.h"
#include "devices/DeviceSettings.h"
#include "settings/WholeFileSave.h"

#include <new>
#include <string>
#include <strings.h>

using namespace DeviceJsonFields;

namespace {

// Has to differ from the parser's own codes, because the switch in importValues uses it to tell a
// stop by importFilter from a parse error.
const JsonError cFILTER_STOP = 100;

// Result codes of the import.
enum ImportResult { IMPORT_MEMORY = 1, IMPORT_FOREIGN = 2, IMPORT_OPEN = 5, IMPORT_CORRUPTED = 6 };

struct StagedValue
{
    // A position in the settings' params, not an address, so params must not be reordered or
    // resized between staging and applying.
    uint16_t index = 0;
    int32_t value = 0;
};

struct Import
{
    DeviceSettings* settings = nullptr;
    bool unreadableOnly = false;
    // Read only when the parse ended with cFILTER_STOP; it then holds the ImportResult to return.
    int result = 0;
    Vector<StagedValue> staged;
};

// A negative match result counts as corrupted and zero as foreign, and corruption in either field
// wins. The language is compared only when both sides have one.
int checkObject(DeviceSettings& s, Object* object)
{
    const int hw = matchIds(object, "HW", s.hw);
    const int protocol = matchIds(object, "Protocol", s.protocol);
    if (hw < 0 || protocol < 0)
        return IMPORT_CORRUPTED;
    if (!hw || !protocol)
        return IMPORT_FOREIGN;
    String* lang = Json::findString("Lang", object);
    if (s.language[0] && lang && strcasecmp(lang->c_str(), s.language) != 0)
        return IMPORT_FOREIGN;
    return 0;
}

int stagePairs(Import& import, Object* object)
{
    DeviceSettings& s = *import.settings;
    Vector<JsonValue*>* pairs = Json::findArray("Data", object);
    if (!pairs)
        return IMPORT_CORRUPTED;
    for (unsigned i = 0; i < pairs->count(); ++i) {
        Vector<JsonValue*>* pair = (*pairs)[i]->getArray();
        int* addr = Json::findInt(0, pair);
        int* value = Json::findInt(1, pair);
        if (!addr || !value)
            return IMPORT_CORRUPTED;
        // Skipped before the cast, which would otherwise wrap: 65537 would become address 1.
        if (*addr < 0 || *addr > 0xFFFF)
            continue;
        DeviceParam* param = s.getDeviceParamByAddr(static_cast<unsigned short>(*addr));
        if (!param || (import.unreadableOnly && param->isReadable()))
            continue;
        StagedValue entry;
        entry.index = static_cast<uint16_t>(param - s.params.begin());
        entry.value = *value;
        if (import.staged.append(entry))
            return IMPORT_MEMORY;
    }
    return 0;
}

bool importFilter(JsonValue* value, JsonError* stop, void* context)
{
    Import& import = *static_cast<Import*>(context);
    Object* object = value->getObject();
    String* type = object ? Json::findString("Type", object) : nullptr;
    if (!type)
        return true;
    if (strcasecmp(type->c_str(), "DevConfig") != 0)
        return false;
    int result = checkObject(*import.settings, object);
    if (!result)
        result = stagePairs(import, object);
    if (result) {
        import.result = result;
        *stop = cFILTER_STOP;
    }
    // Reached for every object with a "Type" that matched, staged or refused; the staged entries
    // are plain integers and don't refer to the parsed values.
    return false;
}

} // namespace

int DeviceSettings::importValues(const char* path, bool unreadableOnly)
{
    sortParams();
    Import import;
    import.settings = this;
    import.unreadableOnly = unreadableOnly;
    DeviceFiles own;
    const DeviceFiles::File* file = fileOf(path, own);
    if (!file || file->result != 0)
        return IMPORT_OPEN;
    JsonMemory input;
    input.data = file->bytes.data();
    input.size = file->bytes.size();
    Json json;
    const JsonError error = json.Parse(ReadMemory, importFilter, &input, &import);
    switch (error) {
    case JSON_OK:
        break;
    case cFILTER_STOP:
        return import.result;
    case JSON_ERROR_IO:
        return IMPORT_OPEN;
    case JSON_ERROR_MEMORY:
        return IMPORT_MEMORY;
    default:
        return IMPORT_CORRUPTED;
    }
    // Entries are applied in file order, so for a repeated address the last value stays.
    for (const StagedValue& entry : import.staged) {
        DeviceParam& param = params[entry.index];
        param.storeValue(entry.value);
        param.flags |= DeviceParam::FLAG_MODIFIED;
    }
    return 0;
}

int DeviceSettings::importDevice(const char* path)
{
    return importValues(path, false);
}

int DeviceSettings::importDevice(const char* path, const DeviceFiles& files)
{
    // Set only for the duration of this call, since the caller owns the files; left in place, it
    // could outlive them.
    files_ = &files;
    const int result = importValues(path, false);
    files_ = nullptr;
    return result;
}

int DeviceSettings::exportDevice(const char* path, const char* title)
{
    // Tested before the save is prepared, so a device with no compatible ids leaves the path
    // untouched.
    if (compatibleHw.count() == 0 || compatibleProtocols.count() == 0)
        return 7;
    JsonFile file;
    if (prepareWholeFileSave(FileKind::DeviceExport, path, &file) != 0)
        return 5;
    Json json;
    if (json.openFile(WriteJsonFile, &file))
        return 5;
    writeExport(json, title);
    return json.closeFile() ? 18 : 0;
}

int DeviceSettings::exportBytes(const char* title, std::string* bytes)
{
    if (compatibleHw.count() == 0 || compatibleProtocols.count() == 0)
        return 7;
    Json json;
    if (json.openFile(WriteString, bytes))
        return 5;
    writeExport(json, title);
    return json.closeFile() ? 18 : 0;
}

// Splits the parameters into objects by position: 300 of them give objects starting at 0, 128 and
// 256, wrapped in one array. Up to 128 give a single object without the outer array.
void DeviceSettings::writeExport(Json& json, const char* title)
{
    sortParams();
    const unsigned count = params.count();
    const bool several = count > static_cast<unsigned>(cPARAMS_PER_OBJECT);
    if (several)
        json.openArray();
    for (unsigned first = 0; first < count; first += cPARAMS_PER_OBJECT) {
        json.openObject();
        json.addStringMember("Type", "DevConfig");
        json.addIntArrayMember("HW", compatibleHw.begin(), static_cast<int>(compatibleHw.count()));
        json.addIntArrayMember("Protocol", compatibleProtocols.begin(), static_cast<int>(compatibleProtocols.count()));
        json.addStringMember("Name", title ? title : "");
        json.openObjectVar("Data");
        json.openArray();
        for (unsigned i = first; i < count && i < first + cPARAMS_PER_OBJECT; ++i) {
            const DeviceParam& param = params[i];
            // Skipped parameters still count towards the 128, so an object may hold fewer pairs.
            if (!param.isReadable() || !param.isWritable())
                continue;
            json.openArray();
            json.addInt(param.addr);
            json.addInt(param.getValue());
            json.closeArray();
        }
        json.closeArray();
        json.closeObjectVar();
        json.closeObject();
    }
    if (several)
        json.closeArray();
}

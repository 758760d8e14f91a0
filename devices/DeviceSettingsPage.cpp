/*
 * Reads and writes device parameter values by their stored width, and works out from them whether
 * a GUI item is shown, editable or due for a refresh. Show expressions call back into ExprParseId,
 * which finds a parameter by id and returns its current value. The id map holds positions in
 * params, so sorting params and rebuilding the map belong together. A lookup by address may
 * trigger that sort, after which earlier pointers into params can name a different parameter.
 */
#include "base/Expr.h"
#include "devices/DeviceSettings.h"
#include "settings/Config.h"

#include <cmath>
#include <cstring>

// Casting NaN or an out-of-range float to int is undefined in C++, so NaN becomes 0 and the rest
// saturates; -2.7 gives -2.
int floatToInt(float number)
{
    if (std::isnan(number))
        return 0;
    // INT32_MAX has no exact float, so the limit is 2 to the power 31; the largest float below it,
    // 2147483520, still fits.
    if (number >= 2147483648.0f)
        return INT32_MAX;
    if (number <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int>(number);
}

float DeviceParam::getFloat() const
{
    float number;
    // Copying the bytes reinterprets the stored bits without a pointer cast that would break the
    // aliasing rules.
    std::memcpy(&number, &value, sizeof number);
    return number;
}

void DeviceParam::setFloat(float number)
{
    std::memcpy(&value, &number, sizeof value);
}

// Narrow values are sign-extended: a stored 0xFF reads as -1 with size 1 but as 255 with size 2.
// An invalid parameter reads as 0, just like a stored 0.
int DeviceParam::getValue() const
{
    if (!isValid())
        return 0;
    switch (size) {
    case 1:
        return static_cast<int8_t>(value & 0xFFu);
    case 2:
        return static_cast<int16_t>(value & 0xFFFFu);
    default:
        return isFloat() ? floatToInt(getFloat()) : static_cast<int32_t>(value);
    }
}

// Keeps the low bytes that fit the size, so 300 with size 1 becomes 44, and -1 becomes 0xFF, which
// getValue reads back as -1.
void DeviceParam::storeValue(int number)
{
    switch (size) {
    case 1:
        value = static_cast<uint32_t>(number) & 0xFFu;
        break;
    case 2:
        value = static_cast<uint32_t>(number) & 0xFFFFu;
        break;
    default:
        if (isFloat())
            setFloat(static_cast<float>(number));
        else
            value = static_cast<uint32_t>(number);
        break;
    }
}

// Types without a case here give 0, hidden items included; the visibility rules take 0 as no
// parameter.
unsigned GuiParam::getParamId() const
{
    switch (itemType) {
    case ITEM_LIST: return data.list.paramId;
    case ITEM_INT: return data.number.paramId;
    case ITEM_CHANNEL: return data.channel.paramId;
    case ITEM_BUTTON: return data.button.paramId;
    case ITEM_TIME: return data.time.paramId;
    case ITEM_DATE: return data.date.paramId;
    case ITEM_CHART: return data.chart.paramId;
    case ITEM_TEXT: return data.textItem.paramId;
    default: return 0;
    }
}

GuiParam* DeviceSettings::getGuiParam(int index)
{
    if (index < 0 || static_cast<unsigned>(index) >= items.count())
        return nullptr;
    return &items[static_cast<unsigned>(index)];
}

DeviceParam* DeviceSettings::getParamById(unsigned short id)
{
    const int found = paramMap.find(id);
    if (found < 0)
        return nullptr;
    // The map entry holds a position in params, which is checked against the present count before
    // use.
    const unsigned index = paramMap[static_cast<unsigned>(found)].index;
    return index < params.count() ? &params[index] : nullptr;
}

DeviceParam* DeviceSettings::getDeviceParam(int index)
{
    if (index < 0 || static_cast<unsigned>(index) >= params.count())
        return nullptr;
    return &params[static_cast<unsigned>(index)];
}

void DeviceSettings::sortParams()
{
    if (params.isSorted())
        return;
    params.sort();
    // Without this, the positions kept in paramMap would lead getParamById to the wrong
    // parameters.
    rebuildParamMap();
}

DeviceParam* DeviceSettings::getDeviceParamByAddr(unsigned short addr)
{
    sortParams();
    const int found = params.find(addr);
    return found < 0 ? nullptr : &params[static_cast<unsigned>(found)];
}

Command* DeviceSettings::getCommandById(unsigned short id)
{
    for (Command& command : commands)
        if (command.id == id)
            return &command;
    return nullptr;
}

String** DeviceSettings::getListbox(unsigned short listId, int* count, short** values)
{
    for (DeviceList* list : lists) {
        if (list->id != listId)
            continue;
        const unsigned keys = list->keys.count();
        // keyPointers must already match keys in size; a mismatch ends the search as if the list
        // did not exist.
        if (list->keyPointers.count() != keys)
            break;
        for (unsigned i = 0; i < keys; ++i)
            list->keyPointers[i] = &list->keys[i];
        if (count)
            *count = static_cast<int>(keys);
        // Values are handed out only when there is one per key; otherwise the keys still come
        // back, with null values.
        if (values)
            *values = keys > 0 && list->values.count() == keys ? list->values.begin() : nullptr;
        return list->keyPointers.begin();
    }
    // count stays untouched here, so a caller has to test the returned pointer before using it.
    if (values)
        *values = nullptr;
    return nullptr;
}

// Sets *known only when name and arguments are accepted; a 0 without it means unresolved. context
// must be a DeviceSettings.
int DeviceSettings::ExprParseId(const char* name, int argc, int* args, bool* known, void* context)
{
    DeviceSettings* s = static_cast<DeviceSettings*>(context);
    if (std::strcmp(name, "p") == 0) {
        // Tested before the narrowing cast, or p(65537) would read parameter 1.
        if (argc != 1 || args[0] < 0 || args[0] > 0xFFFF)
            return 0;
        DeviceParam* param = s->getParamById(static_cast<unsigned short>(args[0]));
        if (!param)
            return 0;
        *known = true;
        return param->getValue();
    }
    if (std::strcmp(name, "ver") == 0) {
        *known = true;
        // verH 3 and verL 10 give 778.
        return s->verH * 256 + s->verL;
    }
    const bool isMin = std::strcmp(name, "min") == 0;
    if (isMin || std::strcmp(name, "max") == 0) {
        if (argc < 1)
            return 0;
        int best = args[0];
        for (int i = 1; i < argc; ++i)
            if (isMin ? args[i] < best : args[i] > best)
                best = args[i];
        *known = true;
        return best;
    }
    if (std::strcmp(name, "in") == 0) {
        if (argc < 2)
            return 0;
        *known = true;
        // in(3, 1, 3) looks for the first argument among the rest and gives 1; no match is a known
        // 0, not a failure.
        for (int i = 1; i < argc; ++i)
            if (args[i] == args[0])
                return 1;
        return 0;
    }
    return 0;
}

namespace {

// The value of an expression text; false when it fails.
bool evaluate(DeviceSettings* settings, String& text, int* value)
{
    Expr expr(DeviceSettings::ExprParseId, settings);
    *value = expr.parseString(&text);
    // *value is written even on failure, so callers test this result first.
    return expr.error == 0;
}

bool hasEntry(const HiddenRule& rule, int32_t kind, int32_t value)
{
    for (const HiddenRule::Entry& entry : rule.entries)
        if (entry.kind == kind && entry.value == value)
            return true;
    return false;
}

bool hasKind(const HiddenRule& rule, int32_t kind)
{
    for (const HiddenRule::Entry& entry : rule.entries)
        if (entry.kind == kind)
            return true;
    return false;
}

} // namespace

int DeviceSettings::parseExpr(String& text)
{
    int value = 0;
    if (text.isEmpty() || !evaluate(this, text, &value))
        return 0;
    return value;
}

// A show expression decides alone; the hiding rules count only for items without one, and a single
// matching rule hides the item.
bool DeviceSettings::isGuiItemVisible(GuiParam* item)
{
    if (!item || item->itemType == GuiParam::ITEM_HIDDEN)
        return false;
    if (!item->showIf.isEmpty()) {
        int value = 0;
        if (evaluate(this, item->showIf, &value))
            return value != 0;
        // A broken expression blinks the item.
        return (Config::getTimestamp() & 1u) != 0;
    }
    const int32_t group = item->paramGroup;
    const int32_t paramId = static_cast<int32_t>(item->getParamId());
    for (HiddenRule* rule : rules) {
        const bool targeted = (group != 0 && hasEntry(*rule, HiddenRule::KIND_PARAM_GROUP, group)) ||
                              (paramId != 0 && hasEntry(*rule, HiddenRule::KIND_PARAMS, paramId));
        if (!targeted)
            continue;
        DeviceParam* control = getParamById(rule->paramId);
        const int value = control ? control->getValue() : 0;
        const bool inValues = control && hasEntry(*rule, HiddenRule::KIND_VALUES, value);
        // With KIND_VALUES_NOT entries 1 and 2, a control value of 3 hides the item and 1 does
        // not. A missing control parameter also hides it here, while it can't match KIND_VALUES.
        const bool notInValuesNot = hasKind(*rule, HiddenRule::KIND_VALUES_NOT) &&
                                    (!control || !hasEntry(*rule, HiddenRule::KIND_VALUES_NOT, value));
        if (inValues || notInValuesNot)
            return false;
    }
    return true;
}

bool DeviceSettings::isGuiItemReadOnly(GuiParam* item)
{
    if (!item || item->readOnly)
        return true;
    switch (item->itemType) {
    case GuiParam::ITEM_OPEN_ROW:
    case GuiParam::ITEM_LINK:
    case GuiParam::ITEM_LIST:
    case GuiParam::ITEM_COMMAND:
        return false;
    case GuiParam::ITEM_INT:
    case GuiParam::ITEM_CHANNEL:
    case GuiParam::ITEM_BUTTON:
    case GuiParam::ITEM_TIME:
    case GuiParam::ITEM_DATE:
    case GuiParam::ITEM_TEXT: {
        DeviceParam* param = getParamById(static_cast<unsigned short>(item->getParamId()));
        return !(param && param->isWritable());
    }
    case GuiParam::ITEM_INPUT: {
        Command* command = getCommandById(item->data.input.commandId);
        return !(command && command->isEnableSwitch());
    }
    default:
        return true;
    }
}

// Returns true once a timer runs out on a handled item type, even if its parameter is not found.
// Surplus time is dropped: refresh 1000, counter 900 and 250 elapsed restart at 0, not 150.
bool DeviceSettings::refreshGuiParams(int elapsedMs)
{
    if (elapsedMs < 0)
        elapsedMs = 0;
    bool fired = false;
    for (GuiParam& item : items) {
        if (item.refresh == 0) {
            item.refreshCounter = 0;
            continue;
        }
        const int counter = item.refreshCounter + elapsedMs;
        if (counter < item.refresh) {
            item.refreshCounter = static_cast<uint16_t>(counter);
            continue;
        }
        item.refreshCounter = 0;
        int count = 0;
        switch (item.itemType) {
        case GuiParam::ITEM_LIST:
        case GuiParam::ITEM_INT:
        case GuiParam::ITEM_CHANNEL:
        case GuiParam::ITEM_BUTTON:
        case GuiParam::ITEM_TIME:
        case GuiParam::ITEM_DATE:
        case GuiParam::ITEM_HIDDEN:
            count = 1;
            break;
        case GuiParam::ITEM_CHART:
            count = item.data.chart.values;
            break;
        case GuiParam::ITEM_TEXT:
            count = item.data.textItem.values;
            break;
        default:
            continue;
        }
        fired = true;
        const unsigned short id =
            item.itemType == GuiParam::ITEM_HIDDEN ? item.data.hidden.paramId : item.getParamId();
        DeviceParam* param = getParamById(id);
        for (int k = 0; param && k < count; ++k) {
            param->flags |= DeviceParam::FLAG_READ_REQUEST;
            // The next address is taken before the lookup, which may sort params and move what
            // param points at. Address 100 with size 4 leads to 104; a gap or an address above
            // 0xFFFF ends the run.
            const unsigned next = static_cast<unsigned>(param->addr) + param->size;
            param = next <= 0xFFFF ? getDeviceParamByAddr(static_cast<unsigned short>(next)) : nullptr;
        }
    }
    return fired;
}

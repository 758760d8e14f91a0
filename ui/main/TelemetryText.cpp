/*
 * Turns telemetry items into screen text and condenses what such a paint depends on into a
 * ViewState. Plain values must pass isTelemetryShown and are then converted to the user's units;
 * dates, times and coordinates are unpacked straight from startValue, with decimals choosing the
 * form or the letter.
 */
#include "ui/main/TelemetryText.h"

#include "base/String.h"
#include "model/Telemetry.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/ViewState.h"

namespace {

constexpr int cMODEL_RUNNING = 4;
constexpr int cMESSAGE_HEMISPHERES = 376;

} // namespace

bool isTelemetryShown(const Telemetry& item)
{
    if (config.model.state != cMODEL_RUNNING)
        return false;
    // Age 255 marks a lost value: with FLAG_HAS_VALUE it shows in odd seconds only and so blinks,
    // without the flag it stays hidden.
    return item.age != 255 || ((item.flags & Telemetry::FLAG_HAS_VALUE) && (Config::getTimestamp() & 1));
}

bool appendTelemetryValue(String& text, const Telemetry& item)
{
    if (!isTelemetryShown(item))
        return false;
    // Converts a copy, so the item keeps its stored units.
    Telemetry shown = item;
    ConvertTelemValues(&shown);
    text.int2string(shown.startValue, shown.decimals);
    return true;
}

void appendTwoDigits(String& text, int value)
{
    text.int2string(value, 0, 2, '.', true);
}

// The fields are packed from the lowest byte up: 0x0F0618 gives 2024/06/15 as a date, 0x0D0507
// gives 13:05:07 as a time and 0x000507 gives 05:07.
void appendDateTime(String& text, const Telemetry& item)
{
    const int v = item.startValue;
    if (item.decimals != 0) {
        text.int2string(2000 + (v & 0xFF));
        text.append("/");
        appendTwoDigits(text, (v >> 8) & 0xFF);
        text.append("/");
        appendTwoDigits(text, (v >> 16) & 0x1F);
        return;
    }
    if ((v >> 16) & 0x1F) {
        text.int2string((v >> 16) & 0x1F);
        text.append(":");
    }
    appendTwoDigits(text, (v >> 8) & 0xFF);
    text.append(":");
    appendTwoDigits(text, v & 0xFF);
}

void appendGpsCoordinate(String& text, const Telemetry& item)
{
    const int v = item.startValue;
    // Bits 16 to 23 hold the degrees and the low 16 bits thousandths of a minute: 48 and 8125 give
    // 48°8.125'.
    text.int2string((v >> 16) & 0xFF);
    text.append("°");
    text.int2string(v & 0xFFFF, 3);
    text.append("'");
    // "decimals" comes from the device: it must not index past the (possibly translated) text.
    const String* hemispheres = locale.get(cMESSAGE_HEMISPHERES);
    if (!hemispheres || item.decimals >= hemispheres->utfSize())
        return;
    // Steps by characters, not bytes, since a translated letter may take several bytes.
    const char* at = hemispheres->c_str();
    int code = 0;
    for (int i = 0; i < item.decimals && at; ++i)
        at = String::utf8_decode(at, &code);
    const char* end = at ? String::utf8_decode(at, &code) : nullptr;
    if (!end)
        return;
    char letter[5] = {};
    for (int i = 0; i < end - at && i < 4; ++i)
        letter[i] = at[i];
    text.append(letter);
}

void addTelemetryViewState(ViewState& state, const Telemetry& item, bool refreshDue)
{
    // The casts through uint32_t stop a negative low half from filling the high half with sign
    // bits.
    state.add(static_cast<uint64_t>(static_cast<uint32_t>(item.startValue)) << 32 |
              static_cast<uint32_t>(refreshDue ? item.value : item.startValue));
    state.add(static_cast<uint64_t>(static_cast<uint32_t>(item.minimum)) << 32 | static_cast<uint32_t>(item.maximum));
    state.add(static_cast<uint64_t>(item.age == 255) | static_cast<uint64_t>(item.flags) << 8 |
              static_cast<uint64_t>(item.decimals) << 16 | static_cast<uint64_t>(item.dataType) << 24 |
              static_cast<uint64_t>(item.unitIndex) << 32);
    // A lost value blinks with the second.
    if (item.age == 255 && (item.flags & Telemetry::FLAG_HAS_VALUE))
        state.add(static_cast<uint64_t>(Config::getTimestamp() & 1));
}

/*
 * Sets a switch item from its text form or from an assignment, and writes it back as text. An item
 * names its input in one of two ways: source -1 with an id and a controlIndex into config.control,
 * or a source of 0 and up, where no control is used. controlIndex is a mere list position, so it
 * is not part of the text and loadSwitch() looks it up again from the id. The creation flags
 * outlive both reset() and loading.
 */
#include "model/SwitchItem.h"

#include "settings/Config.h"
#include "settings/Control.h"

#include <cstdint>
#include <cstdio>

SwitchItem::SwitchItem(bool proportionalAllowed, bool voiceExcluded)
    : id(0), controlIndex(-1),
      flags(static_cast<unsigned char>((proportionalAllowed ? FLAG_PROPORTIONAL_ALLOWED : 0)
                                       | (voiceExcluded ? FLAG_VOICE_EXCLUDED : 0))),
      value(4000), source(-1)
{
    // The creation flags must be in place by now, because reset() reads flags and keeps just those
    // bits.
    reset();
}

void SwitchItem::reset()
{
    id = 0;
    controlIndex = -1;
    value = 4000;
    source = -1;
    flags = static_cast<unsigned char>((flags & CREATION_FLAGS) | FLAG_CENTERED);
}

void SwitchItem::loadSwitch(short id, signed char source, bool reversed, bool proportional, bool centred,
                            bool flag5, short value, bool special)
{
    this->id = id;
    this->source = source;
    if (source < 0) {
        int index = -1;
        config.control.getItemById(id, &index);
        controlIndex = static_cast<signed char>(index);
    }
    // A source of 0 and up that arrives as not special is turned special with value 0, and the
    // value it came with is dropped.
    if (source >= 0 && !special) {
        special = true;
        value = 0;
    }
    this->value = value;
    unsigned char f = flags & (CREATION_FLAGS | FLAG_LAST_ON);
    if (reversed)
        f |= FLAG_REVERSED;
    if (proportional && (flags & FLAG_PROPORTIONAL_ALLOWED))
        f |= FLAG_PROPORTIONAL;
    if (centred)
        f |= FLAG_CENTERED;
    if (flag5)
        f |= FLAG_LOADED;
    if (special)
        f |= FLAG_SPECIAL;
    flags = f;
}

void SwitchItem::setProportionalFunc(signed char controlIndex, short id)
{
    // A request on an item that does not allow proportional use leaves it wholly unchanged.
    if (!(flags & FLAG_PROPORTIONAL_ALLOWED))
        return;
    this->id = id;
    source = -1;
    this->controlIndex = controlIndex;
    value = 0;
    flags = static_cast<unsigned char>((flags | FLAG_PROPORTIONAL) & ~FLAG_SPECIAL);
}

void SwitchItem::setSwitchFunc(signed char controlIndex, short id, short threshold)
{
    this->id = id;
    source = -1;
    this->controlIndex = controlIndex;
    value = threshold;
    flags = static_cast<unsigned char>(flags & ~FLAG_PROPORTIONAL);
}

void SwitchItem::setSpecialFunc(signed char source, short value, short id)
{
    this->source = source;
    this->value = value;
    this->id = id;
    controlIndex = -1;
    flags |= FLAG_SPECIAL;
}

ControlItem* SwitchItem::getAssignedControl() const
{
    if (source >= 0 || id <= 0)
        return nullptr;
    return config.control.getItem(controlIndex);
}

int SwitchItem::toText(char* buffer, int size) const
{
    if (!buffer || size <= 0)
        return 0;
    const int n = std::snprintf(buffer, static_cast<size_t>(size), "%d,%d,%d,%d,%d,%d,%d,%d", id,
                                isReversed() ? 1 : 0, isProportional() ? 1 : 0, isProportionalAllowed() ? 1 : 0,
                                isCentered() ? 1 : 0, value, source, isSpecial() ? -1 : 0);
    // snprintf returns the length the whole text needs, so a cut text reports size - 1, the
    // characters really in the buffer.
    return n < size ? n : size - 1;
}

bool SwitchItem::fromText(const char* text)
{
    reset();
    if (!text)
        return false;
    constexpr int cFIELDS = 8;
    // Numbers saturate far beyond any field's range, so an endless digit run cannot overflow.
    constexpr int64_t cSATURATION = INT64_C(1) << 40;
    int64_t fields[cFIELDS] = {};
    int count = 0;
    int64_t number = 0;
    bool negative = false;
    bool digits = false;
    for (const char* p = text;; ++p) {
        const char c = *p;
        if (c == ',' || c == '\0') {
            if (count == cFIELDS)
                return false;
            fields[count++] = negative ? -number : number;
            number = 0;
            negative = false;
            digits = false;
            if (c == '\0')
                break;
        } else if (c >= '0' && c <= '9') {
            if (number < cSATURATION)
                number = number * 10 + (c - '0');
            digits = true;
        } else if (c == '-' && !digits) {
            negative = true;
        }
    }
    if (count != cFIELDS)
        return false;
    int64_t src = fields[6];
    if (src < 0)
        src = -1;
    else if (src > 127)
        src = 127;
    // Field 3, the stored proportional permission, is skipped: the item's own creation flag
    // decides, so a text marked proportional loads as not proportional into an item that does not
    // allow it. Id and value keep their low 16 bits: 70000 becomes 4464.
    loadSwitch(static_cast<short>(static_cast<uint16_t>(fields[0] & 0xFFFF)), static_cast<signed char>(src),
               fields[1] != 0, fields[2] != 0, fields[4] != 0, false,
               static_cast<short>(static_cast<uint16_t>(fields[5] & 0xFFFF)), fields[7] == -1);
    return true;
}

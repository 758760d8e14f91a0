#pragma once

class ControlItem;

// Names one input: a hardware control or one of the other source kinds; reads it on
// the ±4000 scale. Fields in stored order.
class SwitchItem
{
public:
    enum Flags : unsigned char {
        FLAG_REVERSED = 0x01,
        FLAG_PROPORTIONAL = 0x02,
        FLAG_SPECIAL = 0x04,
        FLAG_PROPORTIONAL_ALLOWED = 0x08,
        FLAG_CENTERED = 0x10,
        FLAG_LOADED = 0x20,
        FLAG_VOICE_EXCLUDED = 0x40,
        FLAG_LAST_ON = 0x80,
        CREATION_FLAGS = FLAG_PROPORTIONAL_ALLOWED | FLAG_VOICE_EXCLUDED,
    };

    short id;
    signed char controlIndex;
    unsigned char flags;
    short value;
    signed char source;

    SwitchItem(bool proportionalAllowed = false, bool voiceExcluded = false);

    void reset();
    void loadSwitch(short id, signed char source, bool reversed, bool proportional, bool centred,
                    bool flag5, short value, bool special);
    void setProportionalFunc(signed char controlIndex, short id);
    void setSwitchFunc(signed char controlIndex, short id, short threshold);
    void setSpecialFunc(signed char source, short value, short id);
    // Allows proportional use and sets the item proportional, as the model's input slots are built.
    void makeProportional() { flags |= FLAG_PROPORTIONAL_ALLOWED | FLAG_PROPORTIONAL; }

    bool isAssigned() const { return id > 0 || source >= 0; }
    bool isReversed() const { return flags & FLAG_REVERSED; }
    bool isProportional() const { return flags & FLAG_PROPORTIONAL; }
    bool isSpecial() const { return flags & FLAG_SPECIAL; }
    bool isCentered() const { return flags & FLAG_CENTERED; }
    bool isProportionalAllowed() const { return flags & FLAG_PROPORTIONAL_ALLOWED; }
    bool isVoiceExcluded() const { return flags & FLAG_VOICE_EXCLUDED; }

    ControlItem* getAssignedControl() const;
    short applyBinarySwitch(short raw, bool hysteresis);
    short applyPropAndCenter(short raw, bool hysteresis);
    short getValue();
    const char* getLabel() const;

    // The text form of settings and model files: eight comma-separated integers
    // (id, reversed, proportional, proportional allowed, centred, value, source, special).
    static constexpr int cTEXT_SIZE = 64;
    // Writes the text into buffer (cTEXT_SIZE bytes suffice); gives its length.
    int toText(char* buffer, int size) const;
    // Resets the item, then sets it from text; false (item left reset) unless the text
    // has exactly eight fields.
    bool fromText(const char* text);
};

#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "lua/state/Lua.h"
#include "ui/Form.h"
#include "ui/FormComponent.h"

#include <cstdint>
#include <vector>

struct Image;

// A choice over the strings of a Lua list (1-based; reading stops at the first element that is
// not a string), edited in place or through its list screen.
class Lua::LuaSelectbox : public FormComponent
{
public:
    LuaSelectbox(int listRef, short index, Font_Enum font);
    ~LuaSelectbox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool setFocus(bool focus) override;
    bool buttonClicked(ButtonCode key, int count) override;

    // Current and saved index; the text follows, or both become 0 without such an option.
    void setIndex(int index);
    void setAlignment(bool right) { alignRight = right ? 1 : 0; }
    // The text of option i into out; false when there is no such option.
    bool readOption(int i, String* out);
    // Moves to option i when it exists; true when moved.
    bool show(int i);
    // Reads every option into the kept texts.
    void keepOptions();

    // Options are read from the list while the state is there; while a collection holds it the
    // texts kept at the last read serve.
    static constexpr size_t kMaxKeptOptions = 1000;
    std::vector<String> keptOptions;

    int32_t listRef;
    int16_t index;
    int16_t savedIndex;
    String text;
    Font_Enum font;
    uint8_t editing : 1;
    uint8_t enterPressed : 1;
    uint8_t listScreen : 1;
    uint8_t alignRight : 1;
    unsigned generation;
};

// The list screen of a choice box: one line per option; 1 when the choice changed.
class Lua::LuaFormSelectbox : public Form
{
public:
    explicit LuaFormSelectbox(LuaSelectbox* box);
    ~LuaFormSelectbox() override;

    bool buttonClicked(ButtonCode key, int count) override;
    int64_t returnValue() override { return result; }

    LuaSelectbox* box;
    int result;
};

// The menu entry of an application form: ENTER opens the form.
class Lua::LuaLink : public FormComponent
{
public:
    LuaLink(const String& label, short width, unsigned appId, unsigned char formIndex, const Image* icon);
    LuaLink(const char* label, short width, unsigned appId, unsigned char formIndex, const Image* icon);
    ~LuaLink() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool buttonClicked(ButtonCode key, int count) override;

    String label;
    unsigned appId;
    unsigned char formIndex;
    const Image* icon;
};

#pragma once

#include "lua/state/LuaGate.h"
#include "base/String.h"
#include "base/Vector.h"
#include "ui/Form.h"

#include <cstdint>

class BigRow;
class FileSelectbox;
class FormComponent;
class SoundFileChoice;
class SwitchItem;
struct lua_State;

// The kinds of an application screen's items; a 32-bit number box is INTBOX with LUA_ITEM_WIDE.
enum LuaFormItemKind : uint8_t {
    LUA_ITEM_SPACER = 0,
    LUA_ITEM_ROW = 1,
    LUA_ITEM_LABEL = 2,
    LUA_ITEM_LINK = 3,
    LUA_ITEM_SELECTBOX = 4,
    LUA_ITEM_INTBOX = 5,
    LUA_ITEM_CHECKBOX = 8,
    LUA_ITEM_INPUTBOX = 11,
    LUA_ITEM_ICON = 13,
    LUA_ITEM_AUDIOBOX = 15,
    LUA_ITEM_TEXTBOX = 16,
    LUA_ITEM_WIDE = 0x80,
};

// One item of an application screen: its kind, its widget (owned by the frame or a row) and
// the registry reference of its change callback.
struct LuaFormItem {
    uint8_t kind;
    FormComponent* widget;
    int32_t callbackRef;

    uint8_t baseKind() const { return static_cast<uint8_t>(kind & 0x7F); }
};

// The optional properties table of the form library's add functions.
struct LuaFormParams {
    const char* label = nullptr;
    int font = 0;
    bool alignRight = false;
    bool enabled = true;
    bool visible = true;
    int width = -1;
    int height = 0;
    int padding = 10;
    bool hasLabel = false;
    bool hasFont = false;
    bool hasAlignRight = false;
    bool hasEnabled = false;
    bool hasVisible = false;
    bool hasWidth = false;
    bool hasHeight = false;
    bool hasPadding = false;

    // Reads the table at index (anything else leaves the defaults); raises Lua's argument
    // errors for values of the wrong type.
    LUA_NEEDS_STATE void read(lua_State* L, int index);
};

// A screen an application built with the form library: rows of standard widgets made by its init
// callback, keys to its key callback, its print callback drawing over the client area.
class FormLuaApp : public Form
{
public:
    static constexpr int kMaxItems = 200;

    FormLuaApp(unsigned appId, unsigned char formIndex, const String& title, unsigned param);
    FormLuaApp(unsigned appId, unsigned char formIndex, String* title, unsigned param);
    ~FormLuaApp() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    // Held events are delivered from the timer: soon once the state is back.
    int getTimeout() override;
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void init();
    void buildMenu();
    // Runs the application's init callback (replayed: held while the state was lent).
    void runInit(int subForm, bool replayed);
    // Gives a key to the application, then its default action unless prevented; a replayed key
    // (held while the state was lent) has had the window's default actions prevented already.
    bool handleKey(ButtonCode key, bool replayed);
    // Any non-zero result of a call into the application: the console, then the screen closes.
    void checkLuaFunction(int result);
    // True when the screen must close without calling anything: closing was asked for, or the
    // application's record or registration is gone.
    bool mustClose();
    // Asks for the screen to close when it must; true then.
    bool closeIfGone();

    void setTitleText(const char* text);
    // 1 set; 0 for a key outside 1 ... 5 or a text too long.
    int setButton(unsigned char key, const char* text, unsigned char state);
    // False for a picture key, a hidden key or a key outside 1 ... 5.
    bool getButton(unsigned char key, const char** text, unsigned char* state);

    // Each add operation gives the new item's index, or -1 when the list is full.
    int addRow(int columns);
    int addComponent(FormComponent* widget, uint8_t kind, int callbackRef, const LuaFormParams& params);
    int addSpacer(int width, int height);
    int addLabel(const LuaFormParams& params);
    int addLink(int callbackRef, const LuaFormParams& params);
    int addCheckbox(bool value, int callbackRef, const LuaFormParams& params);
    int addIntbox(int value, int min, int max, int defaultValue, int decimals, int step, int callbackRef,
                  const LuaFormParams& params);
    int addSelectbox(int listRef, int index, bool listScreen, int callbackRef, const LuaFormParams& params);
    int addTextbox(const char* text, int maxLength, int callbackRef, const LuaFormParams& params);
    int addAudiobox(const char* fileName, int callbackRef, const LuaFormParams& params);
    int addInputbox(const SwitchItem* item, bool proportional, int callbackRef, const LuaFormParams& params);
    int addIcon(const char* name, const LuaFormParams& params);

    LuaFormItem* getItem(int index);
    int getItemsCount() const { return static_cast<int>(items.count()); }
    // Positions an audio-file chooser on a name (kept in the choice when it is not there).
    void selectAudioFile(FileSelectbox* box, const char* name);

    uint32_t appId;
    uint8_t formIndex;
    uint32_t param;
    bool keyPrevented;
    bool closeRequest;
    uint8_t rebuildRequest;
    uint8_t openColumns;
    BigRow* currentRow;
    Vector<LuaFormItem> items;
    String buttonTexts[5];
    String titleText;
    SoundFileChoice* audioFiles;
    bool audioPrepared;
    // The state generation the screen was made in: references belong to it.
    unsigned generation;
    // A failed call found while painting, served by the next periodic check.
    int pendingError;
    // The screen bound before this one, bound again when this one ends.
    FormLuaApp* previousForm;

private:
    void construct(const char* title);
    void releaseItems();
    bool sameState() const;
};

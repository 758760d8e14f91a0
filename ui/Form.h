#pragma once

#include "graphics/ColorProfiles.h"
#include "ui/ButtonCode.h"

#include <cstdint>
#include <functional>
#include <memory>

class DisplayAdapter;
class Frame;
class Row;
class String;
class ViewState;
struct Image;

// How a soft key is drawn.
enum SoftKeyType : uint32_t {
    BUTTON_ICON = 0,
    BUTTON_TEXT = 1,
    BUTTON_TEXT_ACTIVE = 2,
    BUTTON_TEXT_ALT = 3,
    BUTTON_ICON_ALT = 4,
    BUTTON_ICON_ACTIVE = 5,
    BUTTON_NONE = 6,
};

// One soft key: a label (text kinds) or a built-in picture (icon kinds), borrowed.
struct SoftKey
{
    SoftKeyType type;
    const void* content;
};

// Base of every screen: geometry, title, soft keys, root frame, help page and the default key
// handling; the status line is shared by all screens.
class Form
{
public:
    enum : uint8_t {
        FLAG_WIDGETS_ON_TOP = 0x10,
        // The screen is not painted: the display keeps what it shows.
        FLAG_VIEW_KEPT = 0x20,
        FLAG_BUTTONS_SHOWN = 0x40,
    };
    static constexpr int TITLE_HEIGHT = 32;
    static constexpr int BUTTONS_HEIGHT = 25;

    Form();
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Handlers return true when the screen must be repainted.
    virtual bool buttonClicked(ButtonCode key, int count);
    virtual bool timerCallback();
    // Timer period in ms; 0 or less: no timer.
    virtual int getTimeout();
    virtual int64_t returnValue();
    virtual void printForm(DisplayAdapter* view);
    // Adds what the paint shows that can change without a handler asking for a repaint; false
    // when the screen cannot tell, so that it is repainted at the regular pace.
    virtual bool addViewState(ViewState& state);
    // True when addViewState() also adds whatever its paint reads from the clock (blinking,
    // alternating labels), so that the screen needs no repaint at each new second.
    virtual bool viewStateCoversTime() const { return false; }

    void setTitle(String* text);
    String* getTitle() const { return title; }
    void setComponent(Frame* frame) { rootFrame = frame; }
    Frame* getComponent() const { return rootFrame; }
    // Takes the row; the one it replaces is deleted.
    void setFirstRow(Row* row);
    Row* getFirstRow() const { return firstRow; }
    void setDisableButtons(bool disable);
    bool buttonsShown() const { return (flags & FLAG_BUTTONS_SHOWN) != 0; }
    void setHelp(unsigned char page) { help = page; }
    unsigned char getHelp() const { return help; }
    // Sets soft key index (0 ... 4).
    void setButton(int index, SoftKeyType type, const void* content);
    void setButtonText(int index, String* label, SoftKeyType type = BUTTON_TEXT) { setButton(index, type, label); }
    void setButtonIcon(int index, const Image* image, SoftKeyType type = BUTTON_ICON) { setButton(index, type, image); }

    static void setColor(DisplayAdapter* view, ColorRole role);
    // printForm gets the view the root frame was painted in: moved inside the frame's padding
    // and scrolled with its rows. This puts it back on the whole content area, unscrolled, for
    // drawings placed by the screen rather than by the rows.
    static void useContentArea(DisplayAdapter* view);
    // Asks the form manager to close the top screen once the step is over.
    static void removeForm();

    // Power and trim keys, before the frame and the screen see a key.
    bool buttonClickedDefault(ButtonCode key, int count);
    static void handleTrim(short trim, bool up);

    static void setStatusMessage(const char* text, int seconds);
    static void setStatusMessage(String* text, int seconds);
    static void setStatusMessage(const char* text, unsigned char messageClass, unsigned char type, int seconds);
    static void setStatusMessage(String* text, unsigned char messageClass, unsigned char type, int seconds);
    static bool isNewStatusMessage();
    static bool isNewVoiceMessage();
    static void getNewVoiceMessage(unsigned char* messageClass, unsigned char* type);
    // The text shown now (empty when none); for the screens that echo it.
    static const char* getStatusMessage();

    static void disableLuaBackup();
    static void enableLuaLoad(int arg);
    // Stops the running applications, keeping their parameters, and loads them anew as
    // enableLuaLoad does (files read on the file worker). loaded then runs on the firmware thread
    // while owner stands: a screen closed first drops only its own part, not the load.
    static void reloadLua(std::weak_ptr<void> owner, std::function<void()> loaded);

    void printTitle(DisplayAdapter* view);
    void printButtons(DisplayAdapter* view);
    void printComponent(DisplayAdapter* view);
    static void printStatusMessage(DisplayAdapter* view);

    String* title;
    uint16_t width;
    uint16_t height;
    uint16_t y;
    int16_t x;
    int16_t flightModeIndex;
    int16_t frameY;
    int16_t frameX;
    uint8_t flags;
    SoftKey buttons[5];
    Frame* rootFrame;
    Row* firstRow;
    uint8_t help;
};

// The status line, shared by all screens: the text, its end in whole seconds of the settings'
// time stamp, whether it is new, and the voice class and type waiting to be announced.
extern String statusMessage;
extern uint32_t messageTimeout;
extern bool messageNew;
extern uint8_t messageClass;
extern uint8_t messageType;
extern bool messageVoiceWaiting;

// Moves the fifth or sixth digital trim that follows trim key pair `trim` (0 ... 3); 1 when one
// moved, its new value then stored through `value` when given.
int moveChainedTrim(short trim, bool up, short* value);

// Whether the settings' language is the one without help pages.
bool isChineseLanguage();

#pragma once

#include "base/String.h"
#include "graphics/Font.h"
#include "graphics/Media.h"
#include "graphics/PictureLoader.h"
#include "lua/state/Lua.h"
#include "settings/Config.h"
#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class CharSelectbox;
class FormComponent;
class Intbox;
class Label;
class Model;
class Selectbox;
class Telemetry;
class TimerTelemList;

// The screen at the bottom of the stack: the active flight mode's main-screen items as tiles on
// pages of six slots, and the model box in the lower left.
class FormMainPage : public Form
{
public:
    enum ItemSize : uint8_t { SIZE_NORMAL = 0, SIZE_DOUBLE = 1, SIZE_TERMINAL = 2, SIZE_PAGE = 3 };
    enum Flags : uint8_t {
        FLAG_TRIM_TILE = 0x01,
        FLAG_LAP_BROWSING = 0x02,
        FLAG_FIRST_TICK = 0x04,
        FLAG_USB_SEEN = 0x08,
        FLAG_DATA_ANALYZER = 0x10,
        FLAG_CLEAR_HELD = 0x20,
    };
    static constexpr uint8_t PREFLIGHT_TICKS = 50;
    static constexpr uint8_t PREFLIGHT_REPEAT_TICKS = 200;
    static constexpr int8_t TRIM_OVERVIEW_TICKS = 49;
    static constexpr int SLOTS = 6;

    FormMainPage();
    ~FormMainPage() override;

    // Off: every step runs each of the page's checks in full, even those with nothing to do
    // (tests compare both ways).
    static void setStepShortcuts(bool on);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    void printForm(DisplayAdapter* view) override;
    bool addViewState(ViewState& state) override;
    bool viewStateCoversTime() const override { return true; }

    // The list index of the item that starts at that page and slot, or -1.
    int getDisplayIndex(int page, int slot);
    // The list indexes placed at the page's slots (-1 where none starts), in one walk.
    void getPageSlots(int page, int* indexes);
    // The last page that holds an item (0 for an empty list).
    int getMaxTelemetryIndex();
    void checkButtons();
    // Refills the quick-settings frame.
    void rebuildMenu();
    // Copies the settings into the quick-settings widgets.
    void setValues();
    // Callback of every quick-settings widget.
    static void setConfig(void* context, FormComponent* sender);
    bool settingsOpen() const;
    // Terminal-box key mode on or off for the terminal box at slot 0 of the page.
    void switchButtons();
    void displayPaging(DisplayAdapter* view);
    // The page counter as the model box shows it: current page / pages.
    void appendPageCounter(String& text) const;

    ItemSize getItemSize(const TimerTelemList& item);

    Model* model;
    int16_t currentPage;
    int16_t lastPage;
    int8_t selectedLap;
    uint8_t pageFlags;
    uint8_t paintCounter;
    String text1;
    String text2;
    Media::MediaImage logo;
    PictureLoader::Load logoLoad;
    int logoResult;
    bool logoLoaded;
    Lua::TelemetryWindow* luaWindow;
    uint32_t luaWindowId;
    Stats stats;
    bool kbMode;
    bool loading;
    int16_t settingsRow;
    CharSelectbox* colorBox;
    Selectbox* loggingBox;
    Buttonbox* mutedBox;
    Label* volumeLabel;
    Intbox* volumeBox;
    Selectbox* backlightBox;
    Buttonbox* autoBox;
    Intbox* brightnessBox;
    String* loggingTexts[3];
    String* backlightTexts[4];
    uint8_t kbExtraBit;
    uint8_t preflightCountdown;
    int8_t trimCountdown;
    int8_t pageSwitchState;

private:
    // One walk over the list: the index placed at (page, slot), or -1; the last page used goes to
    // maxPage when given (the walk then runs to the end); the indexes starting on the page go to
    // pageSlots when given.
    int placeItems(int page, int slot, int* maxPage, int* pageSlots = nullptr);
    void printTile(DisplayAdapter* view, const TimerTelemList& item, ItemSize size, bool refresh);
    void printTitle(DisplayAdapter* view, String& title);
    void printValue(DisplayAdapter* view, String& value, int y, Font_Enum font);
    void printTimer(DisplayAdapter* view, const TimerTelemList& item, bool big);
    void printTelemetry(DisplayAdapter* view, const TimerTelemList& item, bool big, bool refresh);
    void printTelemetryValue(DisplayAdapter* view, const Telemetry& item, bool big, bool device);
    void printBuiltIn(DisplayAdapter* view, const TimerTelemList& item, bool big);
    void printAntenna(DisplayAdapter* view, bool big, bool band900);
    void printRxVoltage(DisplayAdapter* view, bool big);
    void printTrim(DisplayAdapter* view, bool big);
    void printTxVoltage(DisplayAdapter* view, bool big);
    void printKBox(DisplayAdapter* view, const TimerTelemList& item);
    void printOXNTelemetry(DisplayAdapter* view, const TimerTelemList& item, bool big);
    void printModelImage(DisplayAdapter* view, bool big);
    void printLogo(DisplayAdapter* view);
    void takeSnapshot();
    void changePage(int page);
    // Whether the item at slot 0 of the current page is the terminal box.
    bool slot0TerminalBox(bool* doubleKeys);
    void clearFlight(int count);
    void openMainMenu();
    void resetPageState();
    void checkTrimOverview();
    void checkUsb();
    void checkMenuSwitches();
    void checkPreflight();
    void openSettings();
    // Saves the settings unless locked (a failure is shown) and hides the frame.
    void closeSettings(bool dropFocus);
    void updateVolumeRow();
    // Opens a screen over the page after marking the terminal box keys released.
    static void openScreen(Form* screen, bool waitRelease = true);

    static bool stepShortcuts;
    static constexpr uint32_t KEYS_KNOWN = 0x80000000u;
    // What the soft keys were last set from (0: not yet).
    uint32_t shownKeys = 0;
};

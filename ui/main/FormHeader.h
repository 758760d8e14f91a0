#pragma once

#include "settings/Config.h"
#include "ui/Form.h"

#include <cstdint>

class String;
struct Image;

// The bar at the top of every screen: link state, flight mode or a changed volume, throttle
// lock, logging, one configurable item and the transmitter battery. Not on the screen stack.
class FormHeader : public Form
{
public:
    FormHeader();

    bool timerCallback() override;
    int getTimeout() override;
    void printForm(DisplayAdapter* view) override;
    bool addViewState(ViewState& state) override;
    bool viewStateCoversTime() const override { return true; }

    void printNewHeader(DisplayAdapter* view);
    void printIntensity(short x, short y, short level, DisplayAdapter* view, const Image* image, String* text);

    // Signal bars 0 … 5 of a link percentage.
    static int getSignalLevel(int percent);
    // Ticks left of the volume display (0 when it is not shown).
    int volumeTicks() const { return counter >> 4; }
    bool isArmed() const { return armed != 0; }

    Stats stats;
    uint8_t volumes[4];
    uint8_t volumeIndex;
    // Low four bits: ticks modulo 16; high four bits: remaining ticks of the volume display.
    uint8_t counter;
    uint8_t armed;
    uint8_t pulse;
    uint8_t luaSeen;

private:
    void printVolume(DisplayAdapter* view);
    // Draws the configurable item; true when it was the memory item.
    bool printItem(DisplayAdapter* view, bool refresh, int y);
    void printBattery(DisplayAdapter* view, bool memoryItem);

    String text;
};

extern const short VolumeMsgs[4];
extern const VolumeControl VolumeIndexes[4];

#pragma once

#include "base/String.h"
#include "model/file/ModelList.h"
#include "ui/Form.h"

#include <cstdint>

// Set when the boot loader has just been rewritten, and the cause of the last reset (0 = none).
extern bool bldrOverwritten;
extern uint8_t resetSource;

// The question at power-on: 0 turn off, 1 start, 2 start and select a model. It counts down from
// 10 s (an unanswered question turns off), keeps keys held at power-on from answering, offers to
// switch logging off for this run and, on an external supply, counts down to a shutdown instead.
class FormStartup : public Form
{
public:
    enum Result : int32_t {
        RESULT_OFF = 0,
        RESULT_START = 1,
        RESULT_SELECT_MODEL = 2,
    };
    static constexpr int cFLAKES = 15;

    struct Snowflake
    {
        int16_t x;
        int16_t y;
        uint8_t big;
        uint8_t speed;
    };

    FormStartup();
    ~FormStartup() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;
    void printSflake(DisplayAdapter* view);

    // Whether "Release button" and the held key's name are drawn instead of the logo now.
    bool releaseShown() const;
    // Appends the name of the first held key of keys; false when no key of keys has a name.
    static bool appendKeyName(String& text, uint32_t keys);

    // The clock's month, 1 ... 12. The desktop clock never reports December, so tests replace it.
    static int (*currentMonth)();

    int32_t result;
    int16_t countdown;
    uint16_t tickCount;
    bool charging;
    bool loggingAsked;
    uint8_t heldF5;
    bool headerRead;
    ModelListItem header;
    bool snowing;
    Snowflake flakes[cFLAKES];

private:
    void startFlake(Snowflake& flake);
    void close(int32_t answer);

    // Lines composed while drawing; the buffer grows once and is reused.
    String paintText;
};

#pragma once

#include "base/String.h"
#include "ui/Form.h"

#include <cstdint>

// The on-screen keyboard: edits a copy of the opener's text with the soft keys, the rotary
// control and KEY_ENTER, choosing characters from a grid of 40 symbols in up to four case modes;
// the two accented modes hold more letters (every one the languages use) in four rows of more
// columns.
// The opener's text changes only when the edit is confirmed.
class FormTextbox : public Form
{
public:
    enum Move : int { MOVE_RIGHT = 2, MOVE_LEFT = 3, MOVE_NEXT = 4, MOVE_PREVIOUS = 5 };
    static constexpr int SYMBOL_COUNT = 40;
    static constexpr int ACCENTED_COUNT = 42;

    // maximum: the text's limit in bytes; a negative one means no limit but the String's own.
    FormTextbox(String* target, int maximum, bool twoCaseOnly);
    ~FormTextbox() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void init();
    void checkButtons();
    void moveCursor(Move move);
    void moveSymbol(Move move);
    bool setChar();
    char restoreShift(char c) const;

    // The grid's symbol i in the current mode, as UTF-8 (buffer holds at least 2 bytes).
    const char* symbolText(int i, char* buffer) const;
    // The number of symbols of the current mode, and the grid's columns that hold them in four rows.
    int symbolCount() const;
    int gridColumns() const;
    // Whether the text may be confirmed: within the maximum, or no maximum at all.
    bool withinMaximum() const;

    String* target;
    String text;
    String modeLabel;
    String currentChar;
    int32_t maximum;
    int32_t selectedSymbol;
    int32_t cursor;
    uint8_t caseMode;
    uint8_t confirmed;
    uint8_t modified;
    int32_t cursorAlpha;
    uint8_t rising;
    uint8_t twoCase;

private:
    void readCurrentChar();
    void restartPulse();
};

extern const char TextChars[FormTextbox::SYMBOL_COUNT + 1];
extern const char* const UtfCharsLow[FormTextbox::ACCENTED_COUNT];
extern const char* const UtfCharsUp[FormTextbox::ACCENTED_COUNT];

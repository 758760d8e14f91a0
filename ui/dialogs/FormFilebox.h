#pragma once

#include "ui/Form.h"

#include <cstdint>

class FileSelectbox;

// The file pick list of a FileSelectbox in pages of 20, entry 0 shown as "None". It writes the
// chosen file into the widget itself; returnValue() is 1 once a row was chosen.
class FormFilebox : public Form
{
public:
    static constexpr int cPAGE = 20;

    explicit FormFilebox(FileSelectbox* box);
    ~FormFilebox() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void buildMenu();

    int16_t pageStart;
    FileSelectbox* box;
    int64_t result;
    uint8_t focusFirstBuild;
    // The option at opening: F3 "Clr" followed by KEY_ESC puts it back.
    int16_t initialIndex;
    bool cleared;

private:
    int lastRow() const;
    void setBoxIndex(int i);
};

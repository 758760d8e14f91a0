#pragma once

#include "base/Vector.h"
#include "ui/Form.h"

#include <cstdint>

class Command;
class FormComponent;
class InputDevicebox;
class Model;

// The command overview: the active model's device commands grouped by device, with each one's
// source and live value; deletes them and opens the command editor. Opened with a description's
// command it adds that command to the model first and focuses it.
class FormInputDevicebox : public Form
{
public:
    explicit FormInputDevicebox(Command* command);
    ~FormInputDevicebox() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    void buildMenu();
    void checkButtons();
    // The model's list index of the command on a frame row; -1 for a header row or none.
    int commandIndex(int row) const;

    Model* model;
    Command* command;
    // The list index to focus at the next rebuild; -1 none.
    int32_t focusIndex;
    // Per frame row: the source box and the list index of the command (null and -1 on headers).
    // Indexes, not pointers: the list may move its storage.
    Vector<InputDevicebox*> rowBoxes;
    Vector<int> rowCommands;

private:
    void deleteFocused();
    void editFocused();
};

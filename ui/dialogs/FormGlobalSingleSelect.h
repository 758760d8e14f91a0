#pragma once

#include "ui/Form.h"

#include <cstdint>

// Asks for the scope of a value that may differ per flight mode: 0 global, 1 separate, 2 group A,
// 3 group B. returnValue() is the chosen scope, or the initial one when left with F1 or escape.
class FormGlobalSingleSelect : public Form
{
public:
    explicit FormGlobalSingleSelect(int initialScope);
    ~FormGlobalSingleSelect() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void buildMenu();

    int32_t result;
    int32_t initialScope;
};

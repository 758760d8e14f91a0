#pragma once

#include "ui/ButtonCode.h"

#include <cstdint>

class Form;
class Model;

// What a screen that also runs as a page of the new-model wizard keeps: whether its model is
// being built (flagged NEW_MODEL), and which way it was left.
class WizardPage
{
public:
    explicit WizardPage(const Model* model);

    // F1 back and F5 forward arrows in the wizard; F5 "Ok" otherwise.
    void setPageKeys(Form* form) const;
    // Notes the way out for KEY_ESC, KEY_5 and, in the wizard, KEY_1; true when the key leaves.
    bool leaveKey(ButtonCode key);
    // 1 when left backwards and 5 forwards in the wizard; 0 otherwise.
    int64_t pageResult() const;

    bool wizard;
    bool back;
    bool forward;
};

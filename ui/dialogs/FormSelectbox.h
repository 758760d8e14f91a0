#pragma once

#include "ui/Form.h"

class CharSelectbox;
class KeyValueSelectbox;
class Selectbox;

// The full-screen pick list of a choice widget; returnValue() is 1 when it changed the widget.
// For now it closes at once with 0 and changes nothing.
class FormSelectbox : public Form
{
public:
    explicit FormSelectbox(Selectbox* box);
    explicit FormSelectbox(KeyValueSelectbox* box);
    explicit FormSelectbox(CharSelectbox* box);
    ~FormSelectbox() override;

    int64_t returnValue() override;
};

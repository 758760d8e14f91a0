#pragma once

#include "ui/Form.h"

class String;

// The on-screen keyboard that edits the opener's text; returnValue() is 1 once the text was
// written back. For now it closes at once with 0 and leaves the text as it was.
class FormTextbox : public Form
{
public:
    FormTextbox(String* target, int maximum, bool twoCaseOnly);
    ~FormTextbox() override;

    int64_t returnValue() override;
};

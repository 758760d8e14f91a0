#pragma once

#include "ui/Form.h"

class FileSelectbox;

// The paged file pick list of a FileSelectbox; returnValue() is 1 once a row was chosen.
// For now it closes at once with 0 and changes nothing.
class FormFilebox : public Form
{
public:
    explicit FormFilebox(FileSelectbox* box);
    ~FormFilebox() override;

    int64_t returnValue() override;
};

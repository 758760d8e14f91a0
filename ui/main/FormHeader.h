#pragma once

#include "ui/Form.h"

// The bar at the top of every screen.
class FormHeader : public Form
{
public:
    FormHeader();

    void printForm(DisplayAdapter* view) override;
};

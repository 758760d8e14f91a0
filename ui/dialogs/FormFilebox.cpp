#include "ui/dialogs/FormFilebox.h"

FormFilebox::FormFilebox(FileSelectbox*)
{
    removeForm();
}

FormFilebox::~FormFilebox() = default;

int64_t FormFilebox::returnValue()
{
    return 0;
}

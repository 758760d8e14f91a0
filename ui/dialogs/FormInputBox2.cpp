#include "ui/dialogs/FormInputBox2.h"

FormInputBox2::FormInputBox2(SwitchItem* target) : item(target)
{
    removeForm();
}

FormInputBox2::~FormInputBox2() = default;

int64_t FormInputBox2::returnValue()
{
    return 0;
}

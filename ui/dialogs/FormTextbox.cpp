#include "ui/dialogs/FormTextbox.h"

FormTextbox::FormTextbox(String*, int, bool)
{
    removeForm();
}

FormTextbox::~FormTextbox() = default;

int64_t FormTextbox::returnValue()
{
    return 0;
}

#include "ui/dialogs/FormSelectbox.h"

FormSelectbox::FormSelectbox(Selectbox*)
{
    removeForm();
}

FormSelectbox::FormSelectbox(KeyValueSelectbox*)
{
    removeForm();
}

FormSelectbox::FormSelectbox(CharSelectbox*)
{
    removeForm();
}

FormSelectbox::~FormSelectbox() = default;

int64_t FormSelectbox::returnValue()
{
    return 0;
}

#include "viewers/FormImageData.h"

FormImageData::FormImageData(const char* file) : StandInScreen(-1, 0, false), pathGiven(file != nullptr)
{
    if (file)
        path.assign(file);
}

Form* FormImageData::instance(void*)
{
    return new FormImageData(nullptr);
}

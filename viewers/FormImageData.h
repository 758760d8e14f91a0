#pragma once

#include "base/String.h"
#include "ui/StandInScreen.h"

// The picture viewer. Stand-in: keeps the path it was opened with, closed with escape.
class FormImageData : public StandInScreen
{
public:
    // A null path is the slide show over the pictures folder.
    explicit FormImageData(const char* path);

    static Form* instance(void*);

    String path;
    bool pathGiven;
};

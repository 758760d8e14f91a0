#pragma once

#include "base/String.h"
#include "ui/StandInScreen.h"

// A form that a Lua application registered, shown full screen. Stand-in: the form's title,
// closed with escape, result 0.
class FormLuaApp : public StandInScreen
{
public:
    FormLuaApp(unsigned appId, unsigned char formIndex, const String& title, unsigned deviceId);

    unsigned appId;
    unsigned char formIndex;
    unsigned deviceId;
    String formTitle;
};

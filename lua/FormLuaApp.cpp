#include "lua/FormLuaApp.h"

FormLuaApp::FormLuaApp(unsigned app, unsigned char form, const String& text, unsigned device)
    : StandInScreen(-1, 0, false), appId(app), formIndex(form), deviceId(device), formTitle(text)
{
    setTitle(&formTitle);
}

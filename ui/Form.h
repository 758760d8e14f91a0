#pragma once

class String;

// The status line of the screen framework, as far as the model uses it.
class Form
{
public:
    static void setStatusMessage(const char* text, int seconds);
    static void setStatusMessage(String* text, int seconds);
    static void setStatusMessage(const char* text, unsigned char messageClass, unsigned char messageType, int seconds);
    static void setStatusMessage(String* text, unsigned char messageClass, unsigned char messageType, int seconds);
    static bool isNewStatusMessage();
};

// The text the status line shows and whether a new one was set.
extern String statusMessage;
extern bool messageNew;

#include "ui/Form.h"

#include "base/String.h"

String statusMessage;
bool messageNew = false;

// Stand-ins until the screen framework draws the status line: the text is only kept.
void Form::setStatusMessage(const char* text, int)
{
    if (!text || !*text) {
        statusMessage.clear();
        messageNew = false;
        return;
    }
    statusMessage.assign(text);
    messageNew = true;
}

void Form::setStatusMessage(String* text, int seconds)
{
    setStatusMessage(text ? text->c_str() : nullptr, seconds);
}

void Form::setStatusMessage(const char* text, unsigned char, unsigned char, int seconds)
{
    setStatusMessage(text, seconds);
}

void Form::setStatusMessage(String* text, unsigned char, unsigned char, int seconds)
{
    setStatusMessage(text, seconds);
}

bool Form::isNewStatusMessage()
{
    return messageNew;
}

#ifndef MODELDEFAULTLABELS_H
#define MODELDEFAULTLABELS_H

#include "base/String.h"

// The text of a message in some language; nullptr when the language has none.
typedef const char* (*MessageText)(int id, void* context);

// The label that the default functions of a model type get from the message table (the
// function assignment's defaults): false when the type gives the code no such label.
bool defaultFunctionLabel(int modelType, short code, MessageText text, void* context, String* label);

// The message table's text in the language in use, and its built-in English text.
const char* currentMessageText(int id, void* context);
const char* englishMessageText(int id, void* context);

// The default labels' messages as the message table gives them now, kept across a change of
// language; text() is a MessageText with the snapshot as its context.
class DefaultLabelTexts
{
public:
    static constexpr int cCOUNT = 16;

    void capture();
    static const char* text(int id, void* context);

private:
    struct Entry
    {
        short id = 0;
        String text;
    };
    Entry entries[cCOUNT];
};

#endif

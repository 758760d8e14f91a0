#ifndef MODELDEFAULTLABELS_H
#define MODELDEFAULTLABELS_H

#include "base/String.h"

// The text of a message in some language; nullptr when the language has none.
typedef const char* (*MessageText)(int id, void* context);

// The label that the default functions of a model type get from the message table (the
// function assignment's defaults): false when the type gives the code no such label.
bool defaultFunctionLabel(int modelType, short code, MessageText text, void* context, String* label);

// The name the program gives a flight mode it makes (the default mode, autorotation) when
// label reads as such a name in the language of text: that name in the language in use.
bool defaultFlightModeLabel(const String& label, MessageText text, void* context, String* now);

// The message table's text in the language in use, and its built-in English text.
const char* currentMessageText(int id, void* context);
const char* englishMessageText(int id, void* context);

// The default names' messages in one language, kept across a change of language; text() is a
// MessageText with the snapshot as its context.
class DefaultLabelTexts
{
public:
    // At least the number of distinct messages of the default names (checked where they are).
    static constexpr int cCOUNT = 24;

    // As the message table gives them now.
    void capture();
    // As the language file of code gives them (English where it has none); false when the file
    // cannot be read whole.
    bool read(const char* code);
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

/*
 * Builds labels for the setup screens by appending to a string the caller owns, so pieces can be
 * joined.
 */
#include "screens/setup/SetupTexts.h"

#include "base/String.h"
#include "model/Model.h"
#include "settings/Locale.h"

void appendMessage(String& text, int message)
{
    if (String* m = locale.get(message))
        text.append(*m);
}

void appendFunctionLabel(Model& model, String& text, short function, int message)
{
    // A function that is found supplies its label even when that is empty.
    if (ModelFunction* f = model.getFunctionById(function, nullptr))
        text.append(f->label);
    else
        appendMessage(text, message);
}

void appendNumber(String& text, int number)
{
    if (text.utfSize() < 10)
        text.append(' ');
    text.int2string(number);
}

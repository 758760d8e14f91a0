/*
 * Asks an installable source for a message's text and falls back to its number.
 */
#include "base/MessageText.h"

#include <cstdio>

namespace {

MessageTextSource currentSource = nullptr;

} // namespace

void setMessageTextSource(MessageTextSource source)
{
    currentSource = source;
}

const char* messageText(int number)
{
    const char* text = currentSource ? currentSource(number) : nullptr;
    if (text && *text)
        return text;
    // Each thread has its own buffer; even "#-2147483648" fits.
    thread_local char numbered[16];
    std::snprintf(numbered, sizeof numbered, "#%d", number);
    return numbered;
}

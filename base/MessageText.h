#pragma once

// The text of a message of the message table in the current language, for code below the
// settings that reports with it (the picture decoders). The table names itself the source when
// it is linked; a program without it (the page renderer) gets the message's number, as "#318".
using MessageTextSource = const char* (*)(int number);

void setMessageTextSource(MessageTextSource source);
// Never null nor empty; valid until the next call on this thread.
const char* messageText(int number);

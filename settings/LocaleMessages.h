#ifndef LOCALEMESSAGES_H
#define LOCALEMESSAGES_H

// A message number 0 ... 719; a language file stores it as "id" number + 1.
using LocaleMessages = int;

constexpr int cLOCALE_MESSAGE_COUNT = 720;

// Result code n is shown as message cRESULT_MESSAGE_BASE + n.
constexpr int cRESULT_MESSAGE_BASE = 313;
// "Not written": a file that a full or read-only disk refused, followed by the system's reason.
constexpr int cMESSAGE_NOT_WRITTEN = 600;

// The built-in English texts, zero-terminated UTF-8.
extern const char* const Messages[cLOCALE_MESSAGE_COUNT];

#endif

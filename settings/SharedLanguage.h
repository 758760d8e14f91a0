#pragma once

#include <string>

// The settings' language code for the window's thread, which does not read the settings
// themselves: its two letters, "en" before the settings chose one.
std::string sharedLanguage();
// Called where the settings' language changes (firmware thread).
void setSharedLanguage(const char* code);
// Whether the firmware has read its settings at start (and with them the language, when they
// have one): set by the firmware thread, read by the window's.
bool sharedLanguageRead();
void setSharedLanguageRead(bool read);

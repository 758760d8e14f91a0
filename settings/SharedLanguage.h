#pragma once

#include <string>

// The settings' language code for the window's thread, which does not read the settings
// themselves: its two letters, "en" before the settings chose one.
std::string sharedLanguage();
// Called where the settings' language changes (firmware thread).
void setSharedLanguage(const char* code);

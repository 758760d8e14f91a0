#pragma once

// The help pages of the screens.
class TxHelp
{
public:
    static constexpr int HTML_FILES_COUNT = 92;
    // Page files below "./Help/<language>/", indexed by a screen's help number; 0 and 39 are empty.
    static const char* const HTML_FILES[HTML_FILES_COUNT];

    // Shows help page `index` (1 ... 91) modally, in the settings' language or else in English;
    // when neither opens, the status line tells so. While a help page is open, none other opens.
    static void RunHelp(unsigned char index);
};

#pragma once

// Colour roles come in pairs: a fill and the text drawn on it.
enum ColorRole {
    CR_BACKGROUND = 0,
    CR_TEXT = 1,
    CR_HIGHLIGHT = 2,
    CR_HIGHLIGHT_TEXT = 3,
    CR_EDIT = 4,
    CR_EDIT_TEXT = 5,
    CR_SECONDARY = 6,
    CR_SECONDARY_TEXT = 7,
    CR_DARK = 8,
    CR_DARK_TEXT = 9,
};

constexpr int COLOR_ROLE_COUNT = 10;
constexpr int COLOR_PROFILE_COUNT = 13;

// Colour words 0xAABBGGRR, indexed profile * COLOR_ROLE_COUNT + role.
extern const unsigned COLOR_PROFILES[COLOR_PROFILE_COUNT * COLOR_ROLE_COUNT];
extern const char* const COLOR_PROFILENAMES[COLOR_PROFILE_COUNT];
// The profiles' names in the language of that code; the English ones for a language without
// its own (Chinese: the glyph files hold only the language file's characters).
const char* const* ColorProfileNames(const char* languageCode);
extern unsigned char CurrentColorProfile;

// The role's colour in the current profile; 0 (transparent) for a role out of range.
unsigned GetColor(ColorRole role);
// Makes the profile current; values above 12 are ignored.
void SetColorProfile(unsigned char profile);
// The profile's row of COLOR_ROLE_COUNT colours; profile 0's row for a value above 12.
const unsigned* GetColorProfile(unsigned char profile);

/*
 * Keeps the fixed colour table of the profiles and answers colour queries for the one in use.
 * SetColorProfile changes a single shared index, and GetColor combines that index with a role to
 * pick one word from the table. The index is read at each call, so a switch affects later lookups,
 * while pixels already drawn keep their colours. The display names live in separate tables that
 * follow the same profile order and are chosen by language code.
 */
#include "graphics/ColorProfiles.h"

#include <cstring>

// One line per profile, one column per ColorRole. Profile 1's highlight is entry 1 * 10 + 2 = 12,
// 0xFF453CF0: alpha FF, blue 45, green 3C, red F0.
const unsigned COLOR_PROFILES[COLOR_PROFILE_COUNT * COLOR_ROLE_COUNT] = {
    0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFF0000FF, 0xFFFFFFFF, 0xFFAAAAAA, 0xFFFFFFFF, 0xFF666666, 0xFF000000,
    0xFFFFFFFF, 0xFF000000, 0xFF453CF0, 0xFFFFFFFF, 0xFF1B11DB, 0xFFFFFFFF, 0xFFB5B1FD, 0xFFFFFFFF, 0xFF0E06A9, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFF000000, 0xFF327416, 0xFFFFFFFF, 0xFF1E2F9D, 0xFFFFFFFF, 0xFFC5F0B3, 0xFFFFFFFF, 0xFF00581B, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFF000000, 0xFF6A301E, 0xFFFFFFFF, 0xFF1E279D, 0xFFFFFFFF, 0xFFD6B6AC, 0xFFFFFFFF, 0xFF501C0C, 0xFFFFFFFF,
    0xFFE7FDFF, 0xFF000000, 0xFF2DC0FB, 0xFF000000, 0xFFFE5A3D, 0xFFFFFFFF, 0xFF76F1FF, 0xFFFFFFFF, 0xFF177FF5, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFF000000, 0xFF4A1984, 0xFFFFFFFF, 0xFF1E2F9D, 0xFFFFFFFF, 0xFFCEB7EB, 0xFFFFFFFF, 0xFF300464, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFF000000, 0xFF631EE9, 0xFFFFFFFF, 0xFFFF1F65, 0xFFFFFFFF, 0xFFB18FF4, 0xFFFFFFFF, 0xFF4F0E88, 0xFFFFFFFF,
    0xFFF45E1C, 0xFFFFFFFF, 0xFF207CFD, 0xFFFFFFFF, 0xFF0000FF, 0xFFFFFFFF, 0xFFA93D08, 0xFF57230A, 0xFF57230A, 0xFFFFFFFF,
    0xFFCCFFFF, 0xFF000000, 0xFF1C1AE3, 0xFFCCFFFF, 0xFF260080, 0xFFFFFFFF, 0xFF76D9FE, 0xFF3C8DFD, 0xFF2600BD, 0xFFFFFFFF,
    0xFF000000, 0xFFFFFFFF, 0xFF3643F4, 0xFFFFFFFF, 0xFF53C800, 0xFFFFFFFF, 0xFF1C1CB7, 0xFF2F2FD3, 0xFF9A9AEF, 0xFF000000,
    0xFF000000, 0xFFFFFFFF, 0xFFB5513F, 0xFFFFFFFF, 0xFF8140FF, 0xFFFFFFFF, 0xFF7E231A, 0xFF9F3F30, 0xFFE9CAC5, 0xFF000000,
    0xFF000000, 0xFFFFFFFF, 0xFF50AF4C, 0xFFFFFFFF, 0xFF4417FF, 0xFFFFFFFF, 0xFF205E1B, 0xFF3C8E38, 0xFFC9E6C8, 0xFF000000,
    0xFFFFFFFF, 0xFF000000, 0xFF2DB1FF, 0xFFFFFFFF, 0xFF0091E4, 0xFFFFFFFF, 0xFFAFE1FF, 0xFFFFFFFF, 0xFF0775AF, 0xFFFFFFFF,
};

// The order must match the rows of COLOR_PROFILES, since a name and its colours share only the
// index.
const char* const COLOR_PROFILENAMES[COLOR_PROFILE_COUNT] = {
    "Black&White", "Light Red", "Light Green", "Light Blue", "Light Yellow", "Light Violet", "Light Pink",
    "Blue&Orange", "Warm Red", "Dark Red", "Dark Indigo", "Dark Green", "Light Orange",
};

namespace {

// The array is stored inline, so a list with too few names still compiles and leaves null pointers
// at its end.
struct ProfileNames
{
    const char* code;
    const char* names[COLOR_PROFILE_COUNT];
};

// A new language needs all 13 names in the order of COLOR_PROFILENAMES; the lookup then finds it
// without further changes.
const ProfileNames TRANSLATED_NAMES[] = {
    {"cz", {"Černobílý", "Světle červený", "Světle zelený", "Světle modrý", "Světle žlutý", "Světle fialový",
            "Světle růžový", "Modrooranžový", "Teplý červený", "Tmavě červený", "Tmavě indigový", "Tmavě zelený",
            "Světle oranžový"}},
    {"de", {"Schwarz-Weiß", "Hellrot", "Hellgrün", "Hellblau", "Hellgelb", "Hellviolett", "Hellrosa", "Blau-Orange",
            "Warmrot", "Dunkelrot", "Dunkelindigo", "Dunkelgrün", "Hellorange"}},
    {"es", {"Blanco y negro", "Rojo claro", "Verde claro", "Azul claro", "Amarillo claro", "Violeta claro",
            "Rosa claro", "Azul y naranja", "Rojo cálido", "Rojo oscuro", "Índigo oscuro", "Verde oscuro",
            "Naranja claro"}},
    {"fr", {"Noir et blanc", "Rouge clair", "Vert clair", "Bleu clair", "Jaune clair", "Violet clair", "Rose clair",
            "Bleu et orange", "Rouge chaud", "Rouge foncé", "Indigo foncé", "Vert foncé", "Orange clair"}},
    {"it", {"Bianco e nero", "Rosso chiaro", "Verde chiaro", "Blu chiaro", "Giallo chiaro", "Viola chiaro",
            "Rosa chiaro", "Blu e arancio", "Rosso caldo", "Rosso scuro", "Indaco scuro", "Verde scuro",
            "Arancio chiaro"}},
    {"pt", {"Preto e branco", "Vermelho claro", "Verde claro", "Azul claro", "Amarelo claro", "Violeta claro",
            "Rosa claro", "Azul e laranja", "Vermelho quente", "Vermelho escuro", "Índigo escuro", "Verde escuro",
            "Laranja claro"}},
    {"se", {"Svartvit", "Ljusröd", "Ljusgrön", "Ljusblå", "Ljusgul", "Ljusviolett", "Ljusrosa", "Blå-orange",
            "Varmröd", "Mörkröd", "Mörk indigo", "Mörkgrön", "Ljusorange"}},
    {"zh", {"黑白", "浅红", "浅绿", "浅蓝", "浅黄", "浅紫", "浅粉", "蓝橙", "暖红", "深红", "深靛蓝", "深绿", "浅橙"}},
};

} // namespace

// The result points into static tables, so it stays valid for the whole run and is not to be
// freed.
const char* const* ColorProfileNames(const char* languageCode)
{
    if (languageCode) {
        for (const ProfileNames& entry : TRANSLATED_NAMES) {
            // The match is exact and case-sensitive; an unknown or null code ends at the English
            // names.
            if (std::strcmp(entry.code, languageCode) == 0)
                return entry.names;
        }
    }
    return COLOR_PROFILENAMES;
}

// GetColor uses this index without checking it, so it must stay below COLOR_PROFILE_COUNT;
// SetColorProfile keeps to that.
unsigned char CurrentColorProfile = 0;

unsigned GetColor(ColorRole role)
{
    // The unsigned cast turns a negative role into a huge value, so one comparison covers both
    // ends of the range.
    if (static_cast<unsigned>(role) >= static_cast<unsigned>(COLOR_ROLE_COUNT))
        return 0;
    return COLOR_PROFILES[CurrentColorProfile * COLOR_ROLE_COUNT + role];
}

void SetColorProfile(unsigned char profile)
{
    if (profile < COLOR_PROFILE_COUNT)
        CurrentColorProfile = profile;
}

const unsigned* GetColorProfile(unsigned char profile)
{
    if (profile >= COLOR_PROFILE_COUNT)
        profile = 0;
    // Points into the shared table, so entry r of the result is the colour of role r.
    return COLOR_PROFILES + profile * COLOR_ROLE_COUNT;
}

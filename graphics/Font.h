#pragma once

#include "graphics/Image.h"

#include <string>

// Face in the low 3 bits (5 ... 7 count as FONT_NORMAL), style flags above.
enum Font_Enum : unsigned {
    FONT_NORMAL = 0,
    FONT_BOLD = 1,
    FONT_BIG = 2,
    FONT_MINI = 3,
    FONT_MAXI = 4,
    FONT_REVERSED = 8,
    FONT_GRAYED = 16,
    FONT_XOR = 32,
    FONT_OR = 64,
    FONT_AND = 128,
};

inline Font_Enum operator|(Font_Enum a, Font_Enum b)
{
    return static_cast<Font_Enum>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

constexpr int FONT_FACE_COUNT = 5;

// The glyph files of one language ("Lang/<code>/", one per face) as bytes: read on any thread
// (the file worker), loaded on the firmware thread without touching the data folder.
struct GlyphFiles
{
    char code[3] = {0, 0, 0};
    // A face whose file could not be read holds no bytes and loads as a failed file.
    bool read[FONT_FACE_COUNT] = {};
    std::string bytes[FONT_FACE_COUNT];

    // The files of a two-letter code; another code reads nothing. Touches nothing but its result.
    static GlyphFiles readFor(const char* code);
    bool isFor(const char* code) const;
};

// Glyph extension files (".kft") of the current language, one per face.
class FontFile
{
public:
    struct FontFileData {
        unsigned char maxWidth;
        unsigned char height;
        int count;
        unsigned* index;
        unsigned char* data;
        unsigned char bpp;

        // Loads the file into this entry (one of m_fontFiles); on any failure
        // the entry is left empty and the result is false.
        bool loadFromFile(const char* path);
        // As loadFromFile, from a file's bytes.
        bool loadFromBytes(const std::string& bytes);
        // Empties the entry and returns its memory to the pool.
        void clear();
    };

    // Points this slot at the face's entry.
    void setFont(Font_Enum font);
    const FontFileData* fontFile() const { return m_current; }

    // Makes the glyph files of a language current; a failure sets m_loadError. With files (read
    // before for this language) nothing is read from the data folder.
    static void checkAndLoad(const char* code, const GlyphFiles* files = nullptr);
    // The glyph files a language needs (only Chinese has any) made current, as the screens and
    // the page renderer draw that language. Another language leaves the loaded files as they are,
    // or with only set empties them, so that exactly the language's own glyphs are drawn. False
    // when the files could not be loaded. files as for checkAndLoad.
    static bool useLanguage(const char* code, bool only = false, const GlyphFiles* files = nullptr);
    // The face file names, in face order.
    static const char* fileName(int face);
    // Empties every entry (at program exit).
    static void freeAll();

    // The one slot shared by every Font.
    static FontFile& sharedSlot();

    static FontFileData m_fontFiles[FONT_FACE_COUNT];
    static char m_lngCode[3];
    static bool m_fontsLoaded;
    static bool m_loadError;

private:
    const FontFileData* m_current = nullptr;
};

class Font
{
public:
    Font();
    explicit Font(Font_Enum font);

    void setFont(Font_Enum font);
    Font_Enum getFont() const { return m_font; }

    // The glyph of a code point in this face: built-in table, then the face's
    // glyph file, else "?". Code points above U+FFFF have no glyph.
    Image getUtfChar(unsigned code) const;

    // Bisection of {code, offset} pairs: the entry number or -1.
    static int findUtfChar(unsigned short code, const unsigned* index, int count);
    // Width of the first n code points of UTF-8 text (all when n < 0).
    static int getFontWidth(Font_Enum font, const char* text, short n);
    static int getFontWidth(Font_Enum font, int code);
    static int getFontHeight(Font_Enum font);
    // True when every code point of the UTF-8 text has a glyph in the built-in normal face (any
    // thread: the built-in tables never change).
    static bool builtInHasAll(const char* text);

private:
    FontFile* m_fileSlot;
    Font_Enum m_font;
    unsigned short m_width;
    unsigned short m_height;
    short m_count;
    unsigned char m_bpp;
    unsigned char m_flag;
    const unsigned char* m_data;
    const unsigned* m_index;
};

/*
 * Collects the glyphs that the current fonts cannot draw for a language's name and hands them out
 * by face and character code. `add` tests the name against the normal face and, if something is
 * missing, reads the language's glyph file for each face in turn, copying what that face lacks
 * into `kept`. `find` searches those copies; `clear` frees them and lets languages be read again.
 * The font loader's entries and language code are borrowed while reading and then put back.
 */
#include "graphics/NameGlyphs.h"

#include "base/MemoryPool.h"
#include "base/String.h"
#include "graphics/Font.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int cGLYPHS = 32;
constexpr int cLANGUAGES = 10;

struct Kept {
    unsigned code;
    unsigned char bpp;
    unsigned char* record; // from the pool
};
struct FaceGlyphs {
    int count;
    Kept glyphs[cGLYPHS];
};

FaceGlyphs kept[FONT_FACE_COUNT];
// Languages whose glyph files have been read for their names.
char languagesRead[cLANGUAGES][2];

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The glyph the face draws for the code now is its "?" stand-in.
bool lacks(const Font& font, const unsigned char* fallback, int code)
{
    return code > 0 && code <= 0xFFFF && code != '?' && font.getUtfChar(static_cast<unsigned>(code)).data == fallback;
}

// Size of a record with its leading width byte. Rows are padded to whole bytes at 1 bit; deeper
// pixels run on across rows. For 9 x 10 pixels that is 1 + 2 * 10 = 21 bytes at 1 bit and 1 + 45 =
// 46 at 4 bits.
unsigned long long recordBytes(unsigned width, unsigned height, unsigned bpp)
{
    if (bpp == 1)
        return 1 + static_cast<unsigned long long>((width + 7) / 8) * height;
    return 1 + (static_cast<unsigned long long>(width) * height * bpp + 7) / 8;
}

// Copies the name's missing glyphs of one face out of a loaded glyph file.
void keepFrom(int face, const FontFile::FontFileData& file, const char* name)
{
    const Font font(static_cast<Font_Enum>(face));
    const unsigned char* fallback = font.getUtfChar('?').data;
    FaceGlyphs& face_ = kept[face];
    int code = 0;
    for (const char* p = name; (p = String::utf8_decode(p, &code)) != nullptr && face_.count < cGLYPHS;) {
        if (!lacks(font, fallback, code))
            continue;
        const int hit = Font::findUtfChar(static_cast<unsigned short>(code), file.index, file.count);
        if (hit < 0)
            continue;
        // The index holds pairs, the second value being the record's offset in the file data.
        const unsigned char* record = file.data + file.index[hit * 2 + 1];
        const auto bytes =
            static_cast<size_t>(recordBytes(record[0], static_cast<unsigned>(Font::getFontHeight(font.getFont())), file.bpp));
        auto* copy = static_cast<unsigned char*>(tlsf_malloc(bytes));
        if (!copy)
            return;
        std::memcpy(copy, record, bytes);
        face_.glyphs[face_.count++] = Kept{static_cast<unsigned>(code), file.bpp, copy};
    }
}

} // namespace

namespace NameGlyphs {

void add(const char* code, const char* name, const GlyphFiles* files)
{
    if (!code || !name || !isLetter(code[0]) || !isLetter(code[1]))
        return;
    const Font normal(FONT_NORMAL);
    const unsigned char* fallback = normal.getUtfChar('?').data;
    bool missing = false;
    int c = 0;
    // The normal face alone decides: a name it can draw in full costs no file reading.
    for (const char* p = name; !missing && (p = String::utf8_decode(p, &c)) != nullptr;)
        missing = lacks(normal, fallback, c);
    if (!missing)
        return;
    int slot = -1;
    for (int i = 0; i < cLANGUAGES; ++i) {
        if (languagesRead[i][0] == code[0] && languagesRead[i][1] == code[1])
            return;
        if (slot < 0 && languagesRead[i][0] == '\0')
            slot = i;
    }
    if (slot < 0)
        return;
    // Marked before reading, so a language whose files fail to load is not tried again until
    // `clear`.
    languagesRead[slot][0] = code[0];
    languagesRead[slot][1] = code[1];

    // The loader reads a face's file into that face's entry and checks it against the current
    // language: the current entry and code step aside while the name's language is read.
    const char lng[3] = {code[0], code[1], '\0'};
    const char current[2] = {FontFile::m_lngCode[0], FontFile::m_lngCode[1]};
    for (int face = 0; face < FONT_FACE_COUNT; ++face) {
        FontFile::FontFileData& entry = FontFile::m_fontFiles[face];
        const FontFile::FontFileData saved = entry;
        entry = FontFile::FontFileData{};
        FontFile::m_lngCode[0] = lng[0];
        FontFile::m_lngCode[1] = lng[1];
        bool loaded = false;
        if (files && files->isFor(lng)) {
            loaded = files->read[face] && entry.loadFromBytes(files->bytes[face]);
        } else {
            char path[32];
            std::snprintf(path, sizeof path, "Lang/%s/%s", lng, FontFile::fileName(face));
            loaded = entry.loadFromFile(path);
        }
        FontFile::FontFileData read = entry;
        // Put back before keepFrom, which asks the current fonts what they lack; with the name's
        // language still in place, its glyphs would not look missing.
        entry = saved;
        FontFile::m_lngCode[0] = current[0];
        FontFile::m_lngCode[1] = current[1];
        if (loaded)
            keepFrom(face, read, name);
        read.clear();
    }
}

// Leaves *bpp alone when it returns null. The record stays owned by `kept`, so the pointer is
// valid until `clear`.
const unsigned char* find(int face, unsigned code, unsigned char* bpp)
{
    if (face < 0 || face >= FONT_FACE_COUNT)
        return nullptr;
    const FaceGlyphs& glyphs = kept[face];
    for (int i = 0; i < glyphs.count; ++i) {
        if (glyphs.glyphs[i].code == code) {
            *bpp = glyphs.glyphs[i].bpp;
            return glyphs.glyphs[i].record;
        }
    }
    return nullptr;
}

void clear()
{
    for (FaceGlyphs& glyphs : kept) {
        for (int i = 0; i < glyphs.count; ++i)
            tlsf_free(glyphs.glyphs[i].record);
        glyphs.count = 0;
    }
    std::memset(languagesRead, 0, sizeof languagesRead);
}

} // namespace NameGlyphs

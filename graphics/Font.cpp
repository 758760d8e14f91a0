/*
 * Finds the picture and width of a character in one of several fixed-size faces. A lookup tries
 * the built-in table, then the glyph file loaded for that face, then NameGlyphs, and ends at the
 * built-in question mark. The loaded files sit in static entries shared by all Font objects;
 * useLanguage fills or empties them, and GlyphFiles can read their bytes beforehand so that
 * loading itself needs no disk access. Glyph images point into these tables, so one taken from a
 * file is valid until that entry is cleared or reloaded.
 */
#include "graphics/Font.h"

#include "base/Btea.h"
#include "base/Crc16.h"
#include "base/FileHelpers.h"
#include "base/FormatConstants.h"
#include "base/MemoryPool.h"
#include "base/String.h"
#include "graphics/FontTables.h"
#include "graphics/NameGlyphs.h"

#include <cstdio>
#include <cstring>

#include <strings.h>

namespace {

// index holds pairs of character code and offset into data, sorted by code for the binary search.
// The offset leads to a width byte followed by the pixels. '?' must sit at pair 63, where
// lookupGlyph takes its fallback without searching.
struct FaceInfo {
    unsigned short width;
    unsigned short height;
    const unsigned char* data;
    const unsigned* index;
    const char* fileName;
};

const FaceInfo kFaces[FONT_FACE_COUNT] = {
    {14, 18, font_14x18_std, font_14x18_std_index, "f18std.kft"},
    {14, 18, font_14x18_bold, font_14x18_bold_index, "f18bold.kft"},
    {19, 22, font_19x22_bold, font_19x22_bold_index, "f22bold.kft"},
    {10, 12, font_10x12_bold, font_10x12_bold_index, "f12bold.kft"},
    {30, 40, font_30x40_bold, font_30x40_bold_index, "f40bold.kft"},
};

int faceOf(Font_Enum font)
{
    // The low three bits select the face and the others are ignored here, so style flags above
    // them do not change a font's size. A number outside the table becomes face 0.
    const unsigned face = static_cast<unsigned>(font) & 7u;
    return face < FONT_FACE_COUNT ? static_cast<int>(face) : 0;
}

Image glyphAt(const unsigned char* record, unsigned short height, unsigned char bpp)
{
    return Image{record[0], height, bpp, record + 1};
}

// Bytes the display reads for a glyph of this size after its width byte.
unsigned long long drawnGlyphBytes(unsigned width, unsigned height, unsigned bpp)
{
    // At 1 bit per pixel each row is padded to whole bytes; at other depths the pixels run on. A
    // 10 x 12 glyph takes 2 * 12 = 24 bytes at depth 1 and 60 at depth 4.
    if (bpp == 1)
        return static_cast<unsigned long long>((width + 7) / 8) * height;
    return (static_cast<unsigned long long>(width) * height * bpp + 7) / 8;
}

Image lookupGlyph(int face, unsigned code, const FontFile::FontFileData* file)
{
    const FaceInfo& info = kFaces[face];
    // Larger codes go straight to the question mark, since the narrowing below would turn 0x1F600
    // into 0xF600. A negative code arrives as a huge unsigned and ends there too.
    if (code <= 0xFFFF) {
        if (code <= 127 && info.index[code * 2] == code)
            return glyphAt(info.data + info.index[code * 2 + 1], info.height, 8);
        const int entry = Font::findUtfChar(static_cast<unsigned short>(code), info.index, FONT_GLYPH_COUNT);
        if (entry >= 0)
            return glyphAt(info.data + info.index[entry * 2 + 1], info.height, 8);
        if (file && file->count > 0) {
            const int hit = Font::findUtfChar(static_cast<unsigned short>(code), file->index, file->count);
            if (hit >= 0)
                return glyphAt(file->data + file->index[hit * 2 + 1], info.height, file->bpp);
        }
        unsigned char bpp = 0;
        if (const unsigned char* record = NameGlyphs::find(face, code, &bpp))
            return glyphAt(record, info.height, bpp);
    }
    return glyphAt(info.data + info.index['?' * 2 + 1], info.height, 8);
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

unsigned readLe32(const unsigned char* p)
{
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8 | static_cast<unsigned>(p[2]) << 16
        | static_cast<unsigned>(p[3]) << 24;
}

void writeLe32(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}

FontFile::FontFileData FontFile::m_fontFiles[FONT_FACE_COUNT] = {};
char FontFile::m_lngCode[3] = {0, 0, 0};
// Set once a load has been tried, even a failed one, so the same language is not read again on
// each call.
bool FontFile::m_fontsLoaded = false;
bool FontFile::m_loadError = false;

// Fonts share this slot, so its m_current follows the latest setFont of any of them; getUtfChar
// therefore goes by its own m_font.
FontFile& FontFile::sharedSlot()
{
    static FontFile slot;
    return slot;
}

void FontFile::setFont(Font_Enum font)
{
    m_current = &m_fontFiles[faceOf(font)];
}

void FontFile::FontFileData::clear()
{
    tlsf_free(index);
    tlsf_free(data);
    index = nullptr;
    data = nullptr;
    count = 0;
}

bool FontFile::FontFileData::loadFromFile(const char* path)
{
    std::string bytes;
    if (!path || readWholeFile(path, &bytes) != 0) {
        clear();
        return false;
    }
    return loadFromBytes(bytes);
}

bool FontFile::FontFileData::loadFromBytes(const std::string& bytes)
{
    using namespace FormatConstants;
    clear();
    // The face number is this entry's position in m_fontFiles, so the method works just on
    // elements of that array.
    const long face = this - m_fontFiles;
    if (face < 0 || face >= FONT_FACE_COUNT)
        return false;

    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    unsigned* newIndex = nullptr;
    unsigned char* newData = nullptr;
    unsigned n = 0;
    bool ok = false;
    // Runs once: a failed check breaks out to the shared cleanup below, and the entry stays empty
    // as clear() left it.
    do {
        if (size > GLYPH_FILE_MAX_SIZE || size < static_cast<size_t>(GLYPH_FILE_HEADER_SIZE))
            break;
        unsigned char header[GLYPH_FILE_HEADER_SIZE];
        std::memcpy(header, in, GLYPH_FILE_HEADER_SIZE);
        unsigned words[4];
        for (int i = 0; i < 4; ++i)
            words[i] = readLe32(header + i * 4);
        // The first 16 bytes are encoded as four little-endian words; the negative count asks btea
        // to decode.
        btea(words, -4, GLYPH_FILE_KEY);
        for (int i = 0; i < 4; ++i)
            writeLe32(header + i * 4, words[i]);
        if (std::memcmp(header, GLYPH_FILE_MAGIC, 3) != 0)
            break;
        const unsigned char fileBpp = header[3];
        const unsigned char fileMaxWidth = header[4];
        const unsigned char fileHeight = header[5];
        n = static_cast<unsigned>(header[6]) | static_cast<unsigned>(header[7]) << 8;
        const unsigned d = readLe32(header + 8);
        const unsigned short storedCrc = static_cast<unsigned short>(header[14] | header[15] << 8);
        // The checksum covers the header with a placeholder in the checksum's own two bytes, so
        // the stored value is taken out first and the placeholder put in before the CRC runs.
        header[14] = static_cast<unsigned char>(GLYPH_FILE_CRC_PLACEHOLDER & 0xFF);
        header[15] = static_cast<unsigned char>(GLYPH_FILE_CRC_PLACEHOLDER >> 8);
        // checkAndLoad has to set m_lngCode before loading, or a matching file would be refused
        // here.
        if (header[12] != static_cast<unsigned char>(m_lngCode[0])
            || header[13] != static_cast<unsigned char>(m_lngCode[1]))
            break;
        // The 64-bit sum keeps a huge d from wrapping, and the exact match with the file size
        // keeps both copies below inside bytes.
        const unsigned long long indexBytes = static_cast<unsigned long long>(n) * GLYPH_FILE_INDEX_ENTRY_SIZE;
        if (GLYPH_FILE_HEADER_SIZE + indexBytes + d != size)
            break;
        // The lookup draws file glyphs with the face's height and the file's depth.
        if (fileHeight != kFaces[face].height || (fileBpp != 1 && fileBpp != 4 && fileBpp != 8))
            break;

        newIndex = static_cast<unsigned*>(tlsf_malloc(indexBytes > 0 ? indexBytes : 8));
        if (!newIndex)
            break;
        unsigned char* indexRaw = reinterpret_cast<unsigned char*>(newIndex);
        std::memcpy(indexRaw, in + GLYPH_FILE_HEADER_SIZE, static_cast<size_t>(indexBytes));
        newData = static_cast<unsigned char*>(tlsf_malloc(d > 0 ? d : 1));
        if (!newData)
            break;
        std::memcpy(newData, in + GLYPH_FILE_HEADER_SIZE + indexBytes, d);

        // Must run before the loop below, which rewrites the index in host byte order. Each call
        // continues from the previous result.
        unsigned short crc = getCrc16Init(header, GLYPH_FILE_HEADER_SIZE, GLYPH_FILE_CRC_START);
        crc = getCrc16Init(indexRaw, static_cast<unsigned>(indexBytes), crc);
        crc = getCrc16Init(newData, d, crc);
        if (crc != storedCrc)
            break;

        // Every entry must name a glyph that lies wholly inside the data, in code order.
        bool entriesOk = true;
        unsigned previous = 0;
        for (unsigned i = 0; i < n && entriesOk; ++i) {
            const unsigned code = readLe32(indexRaw + i * 8);
            const unsigned offset = readLe32(indexRaw + i * 8 + 4);
            newIndex[i * 2] = code;
            newIndex[i * 2 + 1] = offset;
            // offset < d comes first, so the width byte can be read and the subtraction cannot
            // wrap. With d 100, a 1-bit 10 x 12 glyph needs 25 bytes: offset 75 fits, offset 80 is
            // refused.
            entriesOk = code <= 0xFFFF && code >= previous && offset < d
                && 1 + drawnGlyphBytes(newData[offset], fileHeight, fileBpp) <= static_cast<unsigned long long>(d) - offset;
            previous = code;
        }
        if (!entriesOk)
            break;

        maxWidth = fileMaxWidth;
        height = fileHeight;
        bpp = fileBpp;
        ok = true;
    } while (false);

    if (!ok) {
        tlsf_free(newIndex);
        tlsf_free(newData);
        return false;
    }
    index = newIndex;
    data = newData;
    count = static_cast<int>(n);
    return true;
}

// Uses just the first two letters, so "zh-CN" reads from Lang/zh. It changes no FontFile state; an
// unreadable file is marked per face, and checkAndLoad counts it as failed.
GlyphFiles GlyphFiles::readFor(const char* code)
{
    GlyphFiles files;
    if (!code || !isAsciiLetter(code[0]) || !isAsciiLetter(code[1]))
        return files;
    files.code[0] = code[0];
    files.code[1] = code[1];
    for (int face = 0; face < FONT_FACE_COUNT; ++face) {
        char path[32];
        std::snprintf(path, sizeof path, "Lang/%s/%s", files.code, kFaces[face].fileName);
        files.read[face] = readWholeFile(path, &files.bytes[face]) == 0;
    }
    return files;
}

bool GlyphFiles::isFor(const char* lng) const
{
    return lng && code[0] && lng[0] == code[0] && lng[1] == code[1];
}

void FontFile::checkAndLoad(const char* code, const GlyphFiles* files)
{
    char lng[3] = {0, 0, 0};
    if (code && code[0]) {
        lng[0] = code[0];
        lng[1] = code[1];
    }
    // A repeated request keeps the earlier m_loadError, so a language that failed still reports
    // failure.
    if (m_fontsLoaded && lng[0] == m_lngCode[0] && lng[1] == m_lngCode[1])
        return;
    m_lngCode[0] = lng[0];
    m_lngCode[1] = lng[1];
    m_fontsLoaded = true;

    // The code comes from the settings file: only two letters may go into a path.
    if (!isAsciiLetter(lng[0]) || !isAsciiLetter(lng[1])) {
        m_fontFiles[0].clear();
        m_loadError = true;
        return;
    }
    // Every face is loaded on its own: a missing or damaged file leaves only its face to draw "?",
    // and the error is still reported.
    const bool given = files && files->isFor(lng);
    bool failed = false;
    for (int face = 0; face < FONT_FACE_COUNT; ++face) {
        bool loaded = false;
        if (given) {
            // No bytes load as a failed file.
            loaded = m_fontFiles[face].loadFromBytes(files->read[face] ? files->bytes[face] : std::string());
        } else {
            char path[32];
            std::snprintf(path, sizeof path, "Lang/%s/%s", lng, kFaces[face].fileName);
            loaded = m_fontFiles[face].loadFromFile(path);
        }
        if (!loaded)
            failed = true;
    }
    m_loadError = failed;
}

// Only codes beginning with "zh", in either case, load glyph files, so "ZH" and "zh_TW" both load
// "zh". Other codes leave the files loaded unless only is set; dropping them also resets the
// state, so that a later "zh" loads again.
bool FontFile::useLanguage(const char* code, bool only, const GlyphFiles* files)
{
    if (code && strncasecmp(code, "zh", 2) == 0) {
        checkAndLoad("zh", files);
        return !m_loadError;
    }
    if (only && m_fontsLoaded) {
        for (FontFileData& entry : m_fontFiles)
            entry.clear();
        m_fontsLoaded = false;
        m_loadError = false;
        m_lngCode[0] = m_lngCode[1] = 0;
    }
    return true;
}

const char* FontFile::fileName(int face)
{
    return face >= 0 && face < FONT_FACE_COUNT ? kFaces[face].fileName : "";
}

void FontFile::freeAll()
{
    for (FontFileData& entry : m_fontFiles)
        entry.clear();
    NameGlyphs::clear();
}

Font::Font()
    : Font(FONT_NORMAL)
{
}

Font::Font(Font_Enum font)
    : m_fileSlot(&FontFile::sharedSlot())
{
    setFont(font);
}

// m_font keeps the full value, including the bits faceOf drops; the members set from info describe
// the built-in face alone.
void Font::setFont(Font_Enum font)
{
    m_font = font;
    m_fileSlot->setFont(font);
    const FaceInfo& info = kFaces[faceOf(font)];
    m_width = info.width;
    m_height = info.height;
    m_count = FONT_GLYPH_COUNT;
    m_bpp = 8;
    m_flag = 1;
    m_data = info.data;
    m_index = info.index;
}

Image Font::getUtfChar(unsigned code) const
{
    // The face's own file: a file of another face has another glyph height.
    const int face = faceOf(m_font);
    return lookupGlyph(face, code, &FontFile::m_fontFiles[face]);
}

// Returns a pair number, not an array position: with index {65, 0, 66, 50, 68, 90} and count 3,
// code 66 gives 1, and its offset 50 is at index[1 * 2 + 1]. A count of 0 gives -1.
int Font::findUtfChar(unsigned short code, const unsigned* index, int count)
{
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const unsigned entry = index[mid * 2];
        if (code < entry)
            hi = mid - 1;
        else if (code > entry)
            lo = mid + 1;
        else
            return mid;
    }
    return -1;
}

// n limits characters, not bytes, and a negative n measures the whole text. Widths come from the
// same lookup as getUtfChar, so a character without a glyph counts as wide as the question mark.
int Font::getFontWidth(Font_Enum font, const char* text, short n)
{
    if (!text || n == 0)
        return 0;
    const int face = faceOf(font);
    const FontFile::FontFileData* file = &FontFile::m_fontFiles[face];
    int width = 0;
    int done = 0;
    int code = 0;
    const char* p = text;
    while ((p = String::utf8_decode(p, &code)) != nullptr) {
        width += lookupGlyph(face, static_cast<unsigned>(code), file).width;
        if (n > 0 && ++done >= n)
            break;
    }
    return width;
}

int Font::getFontWidth(Font_Enum font, int code)
{
    const int face = faceOf(font);
    return lookupGlyph(face, static_cast<unsigned>(code), &FontFile::m_fontFiles[face]).width;
}

int Font::getFontHeight(Font_Enum font)
{
    return kFaces[faceOf(font)].height;
}

// Checks the FONT_NORMAL table alone, leaving out glyph files and NameGlyphs. Null text counts as
// covered.
bool Font::builtInHasAll(const char* text)
{
    const FaceInfo& info = kFaces[FONT_NORMAL];
    int code = 0;
    for (const char* p = text; p && (p = String::utf8_decode(p, &code)) != nullptr;) {
        if (code >= 0 && code <= 127 && info.index[code * 2] == static_cast<unsigned>(code))
            continue;
        if (code < 0 || code > 0xFFFF || findUtfChar(static_cast<unsigned short>(code), info.index, FONT_GLYPH_COUNT) < 0)
            return false;
    }
    return true;
}

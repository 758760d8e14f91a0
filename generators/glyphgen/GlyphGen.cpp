// Renders the Chinese glyph extension files from a CJK font with FreeType: one ".kft" file per
// built-in face, holding the characters of the Chinese language file and of the further texts
// given (the Chinese help pages) that the built-in tables lack, the common punctuation and the
// level-1 characters of GB 2312. Monochrome
// pictures keep the five files small enough for the firmware's memory pool; the auto-hinter
// snaps every stem to whole pixels, so all characters of a face show the same stroke weight.
//
// usage: vela_glyphgen <font.ttc> <zh.jsn> <output folder> <output.qrc> [text file...]

#include "tools/GlyphFileWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iconv.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct FaceSpec {
    const char* fileName;
    bool bold;
    int height;
    int pixelSize;
};

// Heights of the built-in faces; pixel sizes leave room for the descent. The 12 px face is
// drawn regular: a bold stroke closes the inner spaces of a character that small.
const FaceSpec kFaces[] = {
    {"f18std.kft", false, 18, 16},
    {"f18bold.kft", true, 18, 16},
    {"f22bold.kft", true, 22, 19},
    {"f12bold.kft", false, 12, 12},
    {"f40bold.kft", true, 40, 34},
};

// The two symbols the built-in tables hold beyond the base set.
bool isBuiltIn(unsigned code)
{
    return GlyphFileWriter::isBaseCode(code) || code == 0x26AA || code == 0x26AB;
}

bool readFile(const char* path, std::string* out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out->append(buffer, n);
    std::fclose(f);
    return true;
}

// Code points of UTF-8 text within the 16-bit range; malformed bytes are skipped.
void addUtf8(const std::string& text, std::set<unsigned>* codes)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
            ++i;
            continue;
        }
        unsigned cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        if (cp <= 0xFFFF)
            codes->insert(cp);
    }
}

// The 3755 characters of GB 2312 level 1 (rows 16 ... 55), converted by the C library.
void addGb2312Level1(std::set<unsigned>* codes)
{
    iconv_t cd = iconv_open("UTF-8", "GB2312");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "glyphgen: no GB2312 converter, common characters left out\n");
        return;
    }
    for (unsigned row = 0xB0; row <= 0xD7; ++row) {
        for (unsigned cell = 0xA1; cell <= 0xFE; ++cell) {
            char in[2] = {static_cast<char>(row), static_cast<char>(cell)};
            char out[8];
            char* inPtr = in;
            char* outPtr = out;
            size_t inLeft = 2;
            size_t outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
                addUtf8(std::string(out, sizeof out - outLeft), codes);
        }
    }
    iconv_close(cd);
}

std::vector<unsigned> codePoints(const std::string& texts)
{
    std::set<unsigned> codes;
    addUtf8(texts, &codes);
    for (unsigned c = 0x3000; c <= 0x303F; ++c)
        codes.insert(c);
    for (unsigned c = 0xFF01; c <= 0xFF5E; ++c)
        codes.insert(c);
    for (unsigned c : {0x00B7u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x2026u})
        codes.insert(c);
    addGb2312Level1(&codes);
    std::vector<unsigned> result;
    for (unsigned c : codes)
        if (!isBuiltIn(c))
            result.push_back(c);
    return result;
}

bool renderFace(FT_Library lib, FT_Face face, const FaceSpec& spec, const std::vector<unsigned>& codes,
                std::vector<GlyphFileWriter::Glyph>* glyphs, int* maxWidth)
{
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(spec.pixelSize)))
        return false;
    const int descent = static_cast<int>(std::lround(-face->descender * static_cast<double>(spec.pixelSize) / face->units_per_EM));
    const int baseline = spec.height - std::max(1, descent - 1);
    *maxWidth = 0;
    for (unsigned code : codes) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (index == 0)
            continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP | FT_LOAD_FORCE_AUTOHINT))
            return false;
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO))
            return false;
        const FT_GlyphSlot slot = face->glyph;
        // Bold widens the rendered strokes by one pixel: widening the outline instead rounds
        // to one or two pixels by where a stem falls, mixing weights inside a word.
        FT_Bitmap bold;
        FT_Bitmap_Init(&bold);
        if (spec.bold && (FT_Bitmap_Copy(lib, &slot->bitmap, &bold) || FT_Bitmap_Embolden(lib, &bold, 64, 0))) {
            FT_Bitmap_Done(lib, &bold);
            return false;
        }
        const FT_Bitmap& bm = spec.bold ? bold : slot->bitmap;
        const int left = std::max(0, slot->bitmap_left);
        const int advance = static_cast<int>((slot->advance.x + 32) >> 6) + (spec.bold ? 1 : 0);
        const int width = std::min(255, std::max(advance, left + static_cast<int>(bm.width)));
        std::vector<unsigned char> ink(static_cast<size_t>(width) * spec.height, 0);
        const int top = baseline - slot->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            const int y = top + static_cast<int>(row);
            if (y < 0 || y >= spec.height)
                continue;
            const unsigned char* src = bm.buffer + static_cast<long>(row) * bm.pitch;
            for (unsigned col = 0; col < bm.width; ++col) {
                const int x = left + static_cast<int>(col);
                const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (src[col / 8] & (0x80 >> (col % 8))) != 0 : src[col] != 0;
                if (x < width && on)
                    ink[static_cast<size_t>(y) * width + x] = 1;
            }
        }
        FT_Bitmap_Done(lib, &bold);
        GlyphFileWriter::Glyph g;
        g.code = static_cast<unsigned short>(code);
        g.width = width;
        g.pixels = GlyphFileWriter::packPixels(ink.data(), width, spec.height, 1);
        glyphs->push_back(std::move(g));
        *maxWidth = std::max(*maxWidth, width);
    }
    return true;
}

}

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <font.ttc> <zh.jsn> <output folder> <output.qrc> [text file...]\n", argv[0]);
        return 2;
    }
    std::string texts;
    for (int i = 2; i < argc; ++i) {
        if (i == 3 || i == 4)
            continue;
        if (!readFile(argv[i], &texts)) {
            std::fprintf(stderr, "glyphgen: cannot read %s\n", argv[i]);
            return 1;
        }
        // Two files' bytes never join into one character.
        texts += '\n';
    }
    const std::vector<unsigned> codes = codePoints(texts);
    FT_Library lib;
    if (FT_Init_FreeType(&lib))
        return 1;
    FT_Face face;
    if (FT_New_Face(lib, argv[1], 0, &face)) {
        std::fprintf(stderr, "glyphgen: cannot open %s\n", argv[1]);
        FT_Done_FreeType(lib);
        return 1;
    }
    const std::string folder = std::string(argv[3]) + "/Lang/zh";
    mkdir(argv[3], 0755);
    mkdir((std::string(argv[3]) + "/Lang").c_str(), 0755);
    mkdir(folder.c_str(), 0755);

    std::string qrc = "<RCC>\n    <qresource prefix=\"/Glyphs\">\n";
    bool ok = true;
    for (const FaceSpec& spec : kFaces) {
        std::vector<GlyphFileWriter::Glyph> glyphs;
        GlyphFileWriter::FontValues values;
        values.bpp = 1;
        values.height = spec.height;
        values.lang = "zh";
        if (!renderFace(lib, face, spec, codes, &glyphs, &values.maxWidth)) {
            std::fprintf(stderr, "glyphgen: cannot render %s\n", spec.fileName);
            ok = false;
            break;
        }
        const std::string path = folder + "/" + spec.fileName;
        const int result = GlyphFileWriter::write(path.c_str(), values, glyphs);
        if (result != GlyphFileWriter::Ok) {
            std::fprintf(stderr, "glyphgen: cannot write %s (%d)\n", path.c_str(), result);
            ok = false;
            break;
        }
        qrc += std::string("        <file alias=\"Lang/zh/") + spec.fileName + "\">" + path + "</file>\n";
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (!ok)
        return 1;
    qrc += "    </qresource>\n</RCC>\n";
    FILE* out = std::fopen(argv[4], "w");
    if (!out || std::fputs(qrc.c_str(), out) < 0 || std::fclose(out) != 0) {
        std::fprintf(stderr, "glyphgen: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}

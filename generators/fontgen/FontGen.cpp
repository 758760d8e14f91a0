// Renders the five built-in glyph faces from a TrueType font with FreeType and
// writes them as C++ tables: per face an index of {code point, offset} pairs
// and glyph data (a width byte, then width x height bytes of 8-bit coverage).
// A character the font lacks is taken from the fallback font of the same weight.
//
// usage: vela_fontgen <regular.ttf> <bold.ttf> <fallback regular.ttf> <fallback bold.ttf> <output.cpp>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct FaceSpec {
    const char* name;
    bool bold;
    int height;
    int pixelSize;
    int spaceWidth;
};

// Heights and space widths are fixed by the firmware; the pixel sizes are
// chosen so that accented capitals and descenders fit the cell.
const FaceSpec kFaces[] = {
    {"font_14x18_std", false, 18, 15, 4},
    {"font_14x18_bold", true, 18, 15, 4},
    {"font_19x22_bold", true, 22, 18, 5},
    {"font_10x12_bold", true, 12, 10, 3},
    {"font_30x40_bold", true, 40, 34, 8},
};

std::vector<unsigned> codePoints()
{
    std::vector<unsigned> cps;
    auto range = [&](unsigned a, unsigned b) {
        for (unsigned c = a; c <= b; ++c)
            cps.push_back(c);
    };
    range(0, 127);
    // Latin-1 whole: its signs (no-break space, copyright, micro, fractions) are common in text.
    range(0xA0, 0xFF);
    range(0x104, 0x107);
    range(0x10C, 0x111);
    range(0x118, 0x11B);
    range(0x139, 0x139);
    range(0x13D, 0x13E);
    range(0x141, 0x144);
    range(0x147, 0x148);
    range(0x150, 0x151);
    range(0x154, 0x155);
    range(0x158, 0x15B);
    range(0x15E, 0x165);
    range(0x16E, 0x171);
    range(0x179, 0x17E);
    // Unit and maths letters, typographic punctuation, the euro, arrows and comparison signs.
    range(0x394, 0x394);
    range(0x3A9, 0x3A9);
    range(0x3BC, 0x3BC);
    range(0x3C0, 0x3C0);
    range(0x2009, 0x2009);
    range(0x2011, 0x2011);
    range(0x2013, 0x2014);
    range(0x2018, 0x201A);
    range(0x201C, 0x201E);
    range(0x2020, 0x2022);
    range(0x2026, 0x2026);
    range(0x202F, 0x2030);
    range(0x2032, 0x2033);
    range(0x2039, 0x203A);
    range(0x20AC, 0x20AC);
    range(0x2122, 0x2122);
    range(0x2190, 0x2193);
    range(0x2212, 0x2212);
    range(0x221E, 0x221E);
    range(0x2248, 0x2248);
    range(0x2260, 0x2260);
    range(0x2264, 0x2265);
    range(0x26AA, 0x26AB);
    return cps;
}

struct Glyph {
    int width = 0;
    std::vector<unsigned char> pixels;
};

// A font opened at a face's pixel size, with the baseline row that puts its descent at the
// bottom of the cell.
struct SizedFont {
    FT_Face face = nullptr;
    int baseline = 0;
};

bool openSized(FT_Library lib, const char* path, const FaceSpec& spec, SizedFont* font)
{
    if (FT_New_Face(lib, path, 0, &font->face)) {
        std::fprintf(stderr, "fontgen: cannot open %s\n", path);
        font->face = nullptr;
        return false;
    }
    if (FT_Set_Pixel_Sizes(font->face, 0, spec.pixelSize)) {
        std::fprintf(stderr, "fontgen: cannot size %s\n", path);
        FT_Done_Face(font->face);
        font->face = nullptr;
        return false;
    }
    const FT_Face face = font->face;
    const int descent = static_cast<int>(std::lround(-face->descender * static_cast<double>(spec.pixelSize) / face->units_per_EM));
    font->baseline = spec.height - descent;
    return true;
}

bool renderGlyph(const SizedFont& primary, const SizedFont& fallback, const FaceSpec& spec, unsigned cp, Glyph* out)
{
    Glyph g;
    // Control characters and the soft hyphen (a break opportunity only) take no room.
    if (cp < 32 || cp == 127 || cp == 0xAD) {
        *out = g;
        return true;
    }
    // A no-break space is a space.
    if (cp == 32 || cp == 0xA0) {
        g.width = spec.spaceWidth;
        g.pixels.assign(static_cast<size_t>(g.width) * spec.height, 0);
        *out = g;
        return true;
    }
    FT_Face face = primary.face;
    int baseline = primary.baseline;
    FT_UInt index = FT_Get_Char_Index(face, cp);
    if (index == 0) {
        face = fallback.face;
        baseline = fallback.baseline;
        index = FT_Get_Char_Index(face, cp);
    }
    if (index == 0) {
        std::fprintf(stderr, "fontgen: U+%04X missing from both fonts\n", cp);
        return false;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) {
        std::fprintf(stderr, "fontgen: cannot render U+%04X\n", cp);
        return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
    const int left = std::max(0, slot->bitmap_left);
    g.width = std::min(255, std::max(advance, left + static_cast<int>(bm.width)));
    g.pixels.assign(static_cast<size_t>(g.width) * spec.height, 0);
    const int top = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
        const int y = top + static_cast<int>(row);
        if (y < 0 || y >= spec.height)
            continue;
        const unsigned char* src = bm.buffer + static_cast<long>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
            const int x = left + static_cast<int>(col);
            if (x >= g.width)
                break;
            unsigned char& dst = g.pixels[static_cast<size_t>(y) * g.width + x];
            dst = std::max(dst, src[col]);
        }
    }
    *out = g;
    return true;
}

bool writeFace(FILE* out, FT_Library lib, const char* path, const char* fallbackPath, const FaceSpec& spec,
               const std::vector<unsigned>& cps)
{
    SizedFont primary;
    SizedFont fallback;
    if (!openSized(lib, path, spec, &primary))
        return false;
    if (!openSized(lib, fallbackPath, spec, &fallback)) {
        FT_Done_Face(primary.face);
        return false;
    }

    std::vector<unsigned> index;
    std::vector<unsigned char> data;
    bool ok = true;
    for (unsigned cp : cps) {
        Glyph g;
        if (!renderGlyph(primary, fallback, spec, cp, &g)) {
            ok = false;
            break;
        }
        index.push_back(cp);
        index.push_back(static_cast<unsigned>(data.size()));
        data.push_back(static_cast<unsigned char>(g.width));
        data.insert(data.end(), g.pixels.begin(), g.pixels.end());
    }
    FT_Done_Face(fallback.face);
    FT_Done_Face(primary.face);
    if (!ok)
        return false;

    std::fprintf(out, "\nextern const unsigned %s_index[%zu] = {\n", spec.name, index.size());
    for (size_t i = 0; i < index.size(); i += 2)
        std::fprintf(out, "%u,%u,%s", index[i], index[i + 1], (i / 2) % 8 == 7 ? "\n" : "");
    std::fprintf(out, "\n};\n\nextern const unsigned char %s[%zu] = {\n", spec.name, data.size());
    for (size_t i = 0; i < data.size(); ++i)
        std::fprintf(out, "%u,%s", data[i], i % 40 == 39 ? "\n" : "");
    std::fprintf(out, "\n};\n");
    return true;
}

}

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <regular.ttf> <bold.ttf> <fallback regular.ttf> <fallback bold.ttf> <output.cpp>\n",
                     argv[0]);
        return 2;
    }
    const std::vector<unsigned> cps = codePoints();
    if (cps.size() != 311) {
        std::fprintf(stderr, "fontgen: %zu code points, expected 311\n", cps.size());
        return 1;
    }
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) {
        std::fprintf(stderr, "fontgen: cannot start FreeType\n");
        return 1;
    }
    const std::string target = argv[5];
    const std::string temp = target + ".tmp";
    FILE* out = std::fopen(temp.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", temp.c_str());
        FT_Done_FreeType(lib);
        return 1;
    }
    std::fprintf(out, "// Generated by vela_fontgen; do not edit.\n#include \"graphics/FontTables.h\"\n");
    bool ok = true;
    for (const FaceSpec& spec : kFaces) {
        ok = writeFace(out, lib, spec.bold ? argv[2] : argv[1], spec.bold ? argv[4] : argv[3], spec, cps);
        if (!ok)
            break;
    }
    FT_Done_FreeType(lib);
    if (std::fclose(out) != 0)
        ok = false;
    if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}

/*
 * Lays out a glyph extension file in memory and saves it. Pictures packed by packPixels() travel
 * in Glyph records to write(), which gets the finished bytes from build() before it opens the
 * target. build() settles sizes and refusals first, then fills header, index and records, takes
 * the checksum, and enciphers the header last. Numbers of two or four bytes are stored low byte
 * first, whatever the host's order.
 */
#include "tools/GlyphFileWriter.h"

#include "base/Btea.h"
#include "base/Crc16.h"
#include "base/FormatConstants.h"
#include "base/SafeFile.h"

#include <algorithm>

namespace GlyphFileWriter {

namespace {

void putLe16(std::vector<unsigned char>& out, size_t at, unsigned v)
{
    out[at] = static_cast<unsigned char>(v);
    out[at + 1] = static_cast<unsigned char>(v >> 8);
}

void putLe32(std::vector<unsigned char>& out, size_t at, unsigned v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

unsigned getLe32(const std::vector<unsigned char>& in, size_t at)
{
    // Each byte is widened to unsigned before its shift, because 0x80 or more moved up 24 bits
    // would overflow a signed int.
    return static_cast<unsigned>(in[at]) | static_cast<unsigned>(in[at + 1]) << 8
        | static_cast<unsigned>(in[at + 2]) << 16 | static_cast<unsigned>(in[at + 3]) << 24;
}

// Inclusive first and last codes, ascending and without overlap; baseCodes() depends on that for a
// sorted list free of duplicates. A lone character has its code twice.
const unsigned short kBaseRanges[][2] = {
    {0x0000, 0x007F}, {0x00AB, 0x00AB}, {0x00B0, 0x00B1}, {0x00BB, 0x00BB}, {0x00C0, 0x00CF}, {0x00D1, 0x00F6},
    {0x00F8, 0x00FF}, {0x0104, 0x0107}, {0x010C, 0x0111}, {0x0118, 0x011B}, {0x0139, 0x0139}, {0x013D, 0x013E},
    {0x0141, 0x0144}, {0x0147, 0x0148}, {0x0150, 0x0151}, {0x0154, 0x0155}, {0x0158, 0x015B}, {0x015E, 0x0165},
    {0x016E, 0x0171}, {0x0179, 0x017E},
};

}

bool isBaseCode(unsigned code)
{
    for (const auto& range : kBaseRanges)
        if (code >= range[0] && code <= range[1])
            return true;
    return false;
}

std::vector<unsigned short> baseCodes()
{
    std::vector<unsigned short> codes;
    for (const auto& range : kBaseRanges)
        for (unsigned c = range[0]; c <= range[1]; ++c)
            codes.push_back(static_cast<unsigned short>(c));
    return codes;
}

int packedSize(int width, int height, int bpp)
{
    if (width <= 0 || height <= 0)
        return 0;
    // One-bit rows each start on a new byte, so 9 x 2 takes 4 bytes. Other depths run on across
    // rows, so 3 x 3 at 4 bits is 36 bits, or 5 bytes.
    if (bpp == 1)
        return (width + 7) / 8 * height;
    return (width * height * bpp + 7) / 8;
}

std::vector<unsigned char> packPixels(const unsigned char* values, int width, int height, int bpp)
{
    std::vector<unsigned char> out(static_cast<size_t>(packedSize(width, height, bpp)), 0);
    if (out.empty())
        return out;
    if (bpp == 1) {
        const int rowBytes = (width + 7) / 8;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (values[y * width + x])
                    out[static_cast<size_t>(y * rowBytes + x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
        return out;
    }
    const int perByte = 8 / bpp;
    // The mask keeps an oversized value out of its neighbour's bits. At 4 bits the values 3 and 10
    // become the byte 0xA3.
    const unsigned mask = (1u << bpp) - 1;
    for (int i = 0; i < width * height; ++i)
        out[static_cast<size_t>(i / perByte)] |= static_cast<unsigned char>((values[i] & mask) << (bpp * (i % perByte)));
    return out;
}

bool build(const FontValues& font, const std::vector<Glyph>& glyphs, std::vector<unsigned char>* out)
{
    using namespace FormatConstants;
    if (font.bpp != 1 && font.bpp != 4 && font.bpp != 8)
        return false;
    if (glyphs.size() > 0xFFFF || font.maxWidth > 255 || font.maxWidth < 0 || font.height > 255 || font.height < 0)
        return false;
    size_t dataSize = 0;
    for (const Glyph& g : glyphs) {
        if (g.width < 0 || g.width > 255)
            return false;
        // A record is one width byte followed by the pixels, hence the extra 1.
        dataSize += 1 + g.pixels.size();
    }
    const size_t indexSize = glyphs.size() * GLYPH_FILE_INDEX_ENTRY_SIZE;
    const size_t total = GLYPH_FILE_HEADER_SIZE + indexSize + dataSize;
    if (total > GLYPH_FILE_MAX_SIZE)
        return false;

    // The refusals all come before this point, so a false result leaves the caller's buffer as it
    // was.
    std::vector<unsigned char>& file = *out;
    file.assign(total, 0);
    file[0] = GLYPH_FILE_MAGIC[0];
    file[1] = GLYPH_FILE_MAGIC[1];
    file[2] = GLYPH_FILE_MAGIC[2];
    file[3] = static_cast<unsigned char>(font.bpp);
    file[4] = static_cast<unsigned char>(font.maxWidth);
    file[5] = static_cast<unsigned char>(font.height);
    putLe16(file, 6, static_cast<unsigned>(glyphs.size()));
    putLe32(file, 8, static_cast<unsigned>(dataSize));
    for (size_t i = 0; i < 2 && i < font.lang.size(); ++i)
        file[12 + i] = static_cast<unsigned char>(font.lang[i]);
    // The checksum covers its own field too, so a fixed value stands there during the calculation;
    // a check of the file has to put it back first.
    putLe16(file, 14, GLYPH_FILE_CRC_PLACEHOLDER);

    size_t offset = 0;
    const size_t dataStart = GLYPH_FILE_HEADER_SIZE + indexSize;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        // Offsets count from the first record, not from the start of the file: with 18 pixel bytes
        // per glyph they run 0, 19, 38. The literal 8 must match GLYPH_FILE_INDEX_ENTRY_SIZE.
        putLe32(file, GLYPH_FILE_HEADER_SIZE + i * 8, g.code);
        putLe32(file, GLYPH_FILE_HEADER_SIZE + i * 8 + 4, static_cast<unsigned>(offset));
        file[dataStart + offset] = static_cast<unsigned char>(g.width);
        std::copy(g.pixels.begin(), g.pixels.end(), file.begin() + static_cast<long>(dataStart + offset + 1));
        offset += 1 + g.pixels.size();
    }

    const unsigned short crc = getCrc16Init(file.data(), static_cast<unsigned>(total), GLYPH_FILE_CRC_START);
    putLe16(file, 14, crc);
    unsigned words[4];
    for (int i = 0; i < 4; ++i)
        words[i] = getLe32(file, static_cast<size_t>(i) * 4);
    btea(words, 4, GLYPH_FILE_KEY);
    for (int i = 0; i < 4; ++i)
        putLe32(file, static_cast<size_t>(i) * 4, words[i]);
    return true;
}

int write(const char* path, const FontValues& font, const std::vector<Glyph>& glyphs)
{
    std::vector<unsigned char> bytes;
    if (!build(font, glyphs, &bytes))
        return Refused;
    SafeFile file;
    int result = file.open(path);
    if (result == 0)
        result = file.write(bytes.data(), static_cast<int>(bytes.size()));
    if (result == 0)
        return file.commit();
    // Reached after a failed open() as well as a failed write; the code of that first failure is
    // what the caller gets.
    file.abort();
    return result;
}

}

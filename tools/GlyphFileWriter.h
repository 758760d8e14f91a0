#pragma once

#include <string>
#include <vector>

// Writes glyph extension files (".kft"): the glyphs of one face that the built-in tables lack,
// for one language. The file is an enciphered 16-byte header, an index of {code, offset}
// pairs and the glyph records, checked by a CRC-16 over all three.
namespace GlyphFileWriter {

// Result codes of write(): 0 done; SafeFile's 2 (write failed) and 5 (cannot create);
// 6 refused: a picture wider than 255 pixels, a bad depth, or a file of 1 MiB or more,
// which the reader would refuse.
enum Result { Ok = 0, WriteFailed = 2, CannotCreate = 5, Refused = 6 };

struct FontValues {
    int bpp = 8;        // 1, 4 or 8
    int maxWidth = 0;   // the widest picture
    int height = 0;     // the height of every picture
    std::string lang;   // two bytes are stored, zero-filled
};

struct Glyph {
    unsigned short code = 0;
    int width = 0;
    std::vector<unsigned char> pixels;   // packed as packPixels() does
};

// The 243 characters of the built-in fonts' base set; other codes are extension glyphs.
bool isBaseCode(unsigned code);
// The base set in ascending order.
std::vector<unsigned short> baseCodes();

// Pixel bytes of a w x h picture: bpp 1 has h rows of (w + 7) / 8 bytes, bit 7 leftmost;
// bpp 4 and 8 are row-major with the first pixel in the lowest bits, (w * h * bpp + 7) / 8
// bytes, so an odd last pixel of bpp 4 is kept.
int packedSize(int width, int height, int bpp);

// Packs per-pixel ink values (bpp 1: non-zero is ink; bpp 4: 0 ... 15; bpp 8: 0 ... 255),
// given row-major, w * h of them.
std::vector<unsigned char> packPixels(const unsigned char* values, int width, int height, int bpp);

// The whole file as bytes; false when the glyphs cannot be stored (see Refused).
bool build(const FontValues& font, const std::vector<Glyph>& glyphs, std::vector<unsigned char>* out);

// Builds the file and writes it whole through a safe write: on any failure the file that was
// at the path stays as it was.
int write(const char* path, const FontValues& font, const std::vector<Glyph>& glyphs);

}

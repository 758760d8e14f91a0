// Glyph files of a language. The input is a glyph file with its header in the clear and no
// check sum: the target enciphers it and sets the CRC as the font converter does, so the fuzzer
// reaches the checks behind them. The first byte picks the face.
#include "base/Btea.h"
#include "base/Crc16.h"
#include "base/FormatConstants.h"
#include "graphics/Font.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

const char* const cFaceFiles[FONT_FACE_COUNT] = {"f18std.kft", "f18bold.kft", "f22bold.kft", "f12bold.kft",
                                                 "f40bold.kft"};
const Font_Enum cFaces[FONT_FACE_COUNT] = {FONT_NORMAL, FONT_BOLD, FONT_BIG, FONT_MINI, FONT_MAXI};

unsigned le32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24;
}

void finish(std::vector<uint8_t>& file)
{
    using namespace FormatConstants;
    if (file.size() < GLYPH_FILE_HEADER_SIZE)
        return;
    file[14] = GLYPH_FILE_CRC_PLACEHOLDER & 0xFF;
    file[15] = GLYPH_FILE_CRC_PLACEHOLDER >> 8;
    const unsigned short crc = getCrc16Init(file.data(), static_cast<unsigned>(file.size()), GLYPH_FILE_CRC_START);
    file[14] = static_cast<uint8_t>(crc);
    file[15] = static_cast<uint8_t>(crc >> 8);
    unsigned words[4];
    for (int i = 0; i < 4; ++i)
        words[i] = le32(file.data() + i * 4);
    btea(words, 4, GLYPH_FILE_KEY);
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            file[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int face = data[0] % FONT_FACE_COUNT;
    std::vector<uint8_t> file(data + 1, data + size);
    finish(file);
    fuzz::freshDataFolder();
    fuzz::writeFile(std::string("Lang/zh/") + cFaceFiles[face], file.data(), file.size());
    FontFile::m_lngCode[0] = 'z';
    FontFile::m_lngCode[1] = 'h';
    FontFile::FontFileData& entry = FontFile::m_fontFiles[face];
    if (entry.loadFromFile((std::string("Lang/zh/") + cFaceFiles[face]).c_str())) {
        FontFile::m_fontsLoaded = true;
        Font font(cFaces[face]);
        for (int i = 0; i < entry.count && i < 64; ++i) {
            font.getUtfChar(entry.index[i * 2]);
            font.getUtfChar(entry.index[i * 2] + 1);
        }
        Font::getFontWidth(cFaces[face], "\xe4\xb8\x80\xe4\xb8\xad", -1);
    }
    FontFile::freeAll();
    FontFile::m_fontsLoaded = false;
    return 0;
}

#pragma once

// Constants of the firmware's file formats. The glyph-file key is part of the
// format (every writer and reader of ".kft" files must use it); it protects
// nothing and is not a secret.

namespace FormatConstants {

// XXTEA key of the 16-byte glyph-file header: 16 characters taken as four
// little-endian 32-bit words.
inline constexpr char GLYPH_FILE_KEY_TEXT[17] = "VelaKftHeaderKey";

constexpr unsigned keyWord(int i)
{
    return static_cast<unsigned>(static_cast<unsigned char>(GLYPH_FILE_KEY_TEXT[i * 4]))
        | static_cast<unsigned>(static_cast<unsigned char>(GLYPH_FILE_KEY_TEXT[i * 4 + 1])) << 8
        | static_cast<unsigned>(static_cast<unsigned char>(GLYPH_FILE_KEY_TEXT[i * 4 + 2])) << 16
        | static_cast<unsigned>(static_cast<unsigned char>(GLYPH_FILE_KEY_TEXT[i * 4 + 3])) << 24;
}

inline constexpr unsigned GLYPH_FILE_KEY[4] = {keyWord(0), keyWord(1), keyWord(2), keyWord(3)};

inline constexpr char GLYPH_FILE_MAGIC[4] = "KF0";
constexpr int GLYPH_FILE_HEADER_SIZE = 16;
constexpr int GLYPH_FILE_INDEX_ENTRY_SIZE = 8;
constexpr unsigned GLYPH_FILE_MAX_SIZE = 1048575;
// Stands in the CRC field while the CRC is computed (bytes 0xAA, 0x55).
constexpr unsigned short GLYPH_FILE_CRC_PLACEHOLDER = 0x55AA;
constexpr unsigned short GLYPH_FILE_CRC_START = 0xFFFF;
// Glyph data is read in pieces of at most this many bytes.
constexpr int GLYPH_FILE_READ_PIECE = 32768;

// Corrected Block TEA.
constexpr unsigned XXTEA_DELTA = 0x9E3779B9u;

// The two constants of the sensor stream scrambler: one added to the byte position, one from
// which the position is subtracted. Sensors scramble with the same pair; it hides nothing.
constexpr unsigned char SENSOR_SCRAMBLE_ADD = 0x5B;
constexpr unsigned char SENSOR_SCRAMBLE_SUB = 0xC7;

}

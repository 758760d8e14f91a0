#pragma once

// Small picture files made in the tests by the encoders: PNG (LodePNG), JPEG (libjpeg) and 1-bit BMP.

#include <lodepng.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace pictures {

// RGBA test pattern: red rises to the right, green downwards, blue and alpha fixed.
inline std::vector<unsigned char> pattern(unsigned w, unsigned h, unsigned channels)
{
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * channels);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * channels];
            p[0] = static_cast<unsigned char>(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = static_cast<unsigned char>(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = 60;
            if (channels == 4)
                p[3] = 200;
        }
    return px;
}

inline std::string png(unsigned w, unsigned h, const std::vector<unsigned char>& rgba, bool interlaced = false)
{
    LodePNGState state;
    lodepng_state_init(&state);
    state.info_png.interlace_method = interlaced ? 1 : 0;
    unsigned char* out = nullptr;
    size_t size = 0;
    lodepng_encode(&out, &size, rgba.data(), w, h, &state);
    lodepng_state_cleanup(&state);
    std::string bytes(reinterpret_cast<char*>(out), size);
    std::free(out);
    return bytes;
}

inline std::string png(unsigned w, unsigned h)
{
    return png(w, h, pattern(w, h, 4));
}

inline std::string jpeg(unsigned w, unsigned h, bool progressive = false, int quality = 90)
{
    const std::vector<unsigned char> rgb = pattern(w, h, 3);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < h) {
        JSAMPROW row = const_cast<unsigned char*>(&rgb[static_cast<size_t>(cinfo.next_scanline) * w * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(out), size);
    std::free(out);
    return bytes;
}

// A valid baseline grey JPEG of any size up to 65535 x 65535, mid grey all over, written
// without an encoder: one-bit Huffman codes for "no change" and "end of block" make every 8 x 8
// block two zero bits, so a 65500 x 65500 picture is 16.7 MB of zero bytes to decode.
inline std::string uniformGreyJpeg(uint16_t w, uint16_t h)
{
    auto marker = [](std::string& out, unsigned char code, const std::string& body) {
        out += '\xFF';
        out += static_cast<char>(code);
        const size_t length = body.size() + 2;
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
        out += body;
    };
    std::string out("\xFF\xD8", 2);
    marker(out, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    const std::string frame = {8, static_cast<char>(h >> 8), static_cast<char>(h & 0xFF), static_cast<char>(w >> 8),
                               static_cast<char>(w & 0xFF), 1, 1, 0x11, 0};
    marker(out, 0xC0, frame);
    // One code of one bit, for symbol 0: a DC difference of 0, and the end of block.
    for (char table : {'\x00', '\x10'}) {
        std::string body(1, table);
        body += '\x01';
        body += std::string(15, '\0');
        body += '\0';
        marker(out, 0xC4, body);
    }
    marker(out, 0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
    const uint64_t blocks = static_cast<uint64_t>((w + 7) / 8) * ((h + 7) / 8);
    out.append(static_cast<size_t>(blocks * 2 / 8), '\0');
    // The last byte's unused bits are ones.
    if (blocks * 2 % 8 != 0)
        out += static_cast<char>(0xFF >> (blocks * 2 % 8));
    out += "\xFF\xD9";
    return out;
}

inline void put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// A 1-bit BMP, bottom row first; rows[y] holds the top-down rows' bytes (width / 8 each).
inline std::string bmp(uint32_t width, uint32_t height, const std::vector<std::string>& rows, bool blackFirst,
                       uint16_t bits = 1)
{
    const uint32_t fileRow = ((width + 7) / 8 + 3) & ~3u;
    std::string s(14 + 40 + 8, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 10, 62);
    put32(s, 14, 40);
    put32(s, 18, width);
    put32(s, 22, height);
    s[26] = 1;
    s[28] = static_cast<char>(bits);
    const uint32_t first = blackFirst ? 0x000000 : 0xFFFFFF;
    put32(s, 54, first);
    put32(s, 58, blackFirst ? 0xFFFFFF : 0x000000);
    for (size_t r = rows.size(); r > 0; --r) {
        std::string row = rows[r - 1];
        row.resize(fileRow, '\0');
        s += row;
    }
    put32(s, 2, static_cast<uint32_t>(s.size()));
    return s;
}

} // namespace pictures

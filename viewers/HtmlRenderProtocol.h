#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Messages between the HTML viewer and its page renderer process over a stream socket: a header
// (tag, payload bytes) and the payload, numbers in the machine's own order (both ends are the
// same build).
namespace HtmlRenderProtocol {

enum Tag : uint32_t {
    // Viewer to renderer: profile, width, height, path.
    LOAD = 1,
    // Viewer to renderer: top row, rows, focused link.
    PAINT = 2,
    // Renderer to viewer: type, page width and height, links, anchors.
    LAYOUT = 3,
    // Renderer to viewer: top row, rows, width, focused link, layout number, pixels (blue, green,
    // red per pixel, as DisplayAdapter::bitmap takes 24 bits), then 1 when pictures of the band
    // are still to be decoded (the band is asked for again), else 0.
    BAND = 4,
    // Renderer to viewer: the page could not be read or laid out.
    FAILED = 5,
};

struct Header
{
    uint32_t tag;
    uint32_t size;
};

// A picture band of three screens at most, and the link and anchor tables with some room.
constexpr uint32_t MAX_PAYLOAD = 3 * 240 * 320 * 3 + 64;
constexpr uint32_t MAX_LAYOUT_PAYLOAD = 256 * 1024;

inline void putInt(std::string* out, int64_t value)
{
    out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

inline void putText(std::string* out, const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    putInt(out, static_cast<int64_t>(n));
    out->append(text ? text : "", n);
}

// Reads a payload written by putInt and putText; every read past the end fails and leaves
// the reader failed.
class Reader
{
public:
    Reader(const unsigned char* data, size_t size) : data(data), size(size) {}

    bool getInt(int64_t* value)
    {
        if (failed || size - pos < sizeof *value)
            return fail();
        std::memcpy(value, data + pos, sizeof *value);
        pos += sizeof *value;
        return true;
    }
    bool getInt(int* value, int64_t low, int64_t high)
    {
        int64_t v = 0;
        if (!getInt(&v) || v < low || v > high)
            return fail();
        *value = static_cast<int>(v);
        return true;
    }
    bool getText(std::string* text, size_t maxLength)
    {
        int64_t n = 0;
        if (!getInt(&n) || n < 0 || static_cast<uint64_t>(n) > maxLength || size - pos < static_cast<size_t>(n))
            return fail();
        text->assign(reinterpret_cast<const char*>(data + pos), static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
        return true;
    }
    const unsigned char* rest(size_t n)
    {
        if (failed || size - pos < n) {
            fail();
            return nullptr;
        }
        const unsigned char* p = data + pos;
        pos += n;
        return p;
    }
    bool ok() const { return !failed; }

private:
    bool fail()
    {
        failed = true;
        return false;
    }

    const unsigned char* data;
    size_t size;
    size_t pos = 0;
    bool failed = false;
};

} // namespace HtmlRenderProtocol

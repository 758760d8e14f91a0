#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

// Messages between the HTML viewer and its page renderer process over a stream socket: a header
// (tag, payload bytes) and the payload, numbers in the machine's own order (both ends are the
// same build).
namespace HtmlRenderProtocol {

enum Tag : uint32_t {
    // Viewer to renderer: a LoadRequest.
    LOAD = 1,
    // Viewer to renderer: a PaintRequest.
    PAINT = 2,
    // Renderer to viewer: type, page width and height, links, anchors.
    LAYOUT = 3,
    // Renderer to viewer: top row, rows, width, focused link, layout number, pixels (blue, green,
    // red per pixel, as DisplayAdapter::bitmap takes 24 bits), then 1 when pictures of the band
    // are still to be decoded (the band is asked for again), else 0.
    BAND = 4,
    // Renderer to viewer: the page could not be read or laid out.
    FAILED = 5,
    // Renderer to viewer, for a LoadRequest: the renderer is held to another data folder than the
    // request's (it was started before the folder changed); another renderer is to be asked.
    OTHER_FOLDER = 6,
};

struct Header
{
    uint32_t tag;
    uint32_t size;
};

// The renderer's end of the stream: reads exactly size bytes, waiting for them / sends one
// message whole; false once the stream broke.
inline bool readAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool sendMessage(int fd, uint32_t tag, const std::string& payload)
{
    const Header header = {tag, static_cast<uint32_t>(payload.size())};
    std::string message(reinterpret_cast<const char*>(&header), sizeof header);
    message += payload;
    const char* p = message.data();
    size_t left = message.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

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
    // A text is used as a C string at both ends (a path, a link): one with a NUL byte inside
    // would be cut short there, so it is refused.
    bool getText(std::string* text, size_t maxLength)
    {
        int64_t n = 0;
        if (!getInt(&n) || n < 0 || static_cast<uint64_t>(n) > maxLength || size - pos < static_cast<size_t>(n)
            || std::memchr(data + pos, '\0', static_cast<size_t>(n)) != nullptr)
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
    // Everything was read, and nothing failed.
    bool atEnd() const { return !failed && pos == size; }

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

// The screen's size: the largest view a page is laid out for.
constexpr int MAX_VIEW_WIDTH = 320;
constexpr int MAX_VIEW_HEIGHT = 240;
// The links a page may have (HTMLViewer::MAX_PAGE_ELEMENTS).
constexpr int MAX_LINKS = 1200;

// Lays out a page as the screens would draw it: in the colour profile and for the language the
// transmitter is set to, at the view's size. Paths are relative to folder, the data folder.
struct LoadRequest
{
    int profile = 0;
    // Two ASCII letters, or empty for the built-in faces alone.
    std::string language;
    int width = MAX_VIEW_WIDTH;
    int height = MAX_VIEW_HEIGHT;
    std::string path;
    std::string folder;
};

// Paints rows top ... top + rows of the page laid out last, with link focus focused (-1 none).
struct PaintRequest
{
    int top = 0;
    int rows = 0;
    int focus = -1;
};

inline bool isLanguageCode(const std::string& code)
{
    if (code.size() != 0 && code.size() != 2)
        return false;
    for (char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

inline std::string writeLoad(const LoadRequest& request)
{
    std::string out;
    putInt(&out, request.profile);
    putText(&out, request.language.c_str());
    putInt(&out, request.width);
    putInt(&out, request.height);
    putText(&out, request.path.c_str());
    putText(&out, request.folder.c_str());
    return out;
}

inline bool readLoad(Reader& in, LoadRequest* request)
{
    return in.getInt(&request->profile, 0, 255) && in.getText(&request->language, 2)
           && isLanguageCode(request->language) && in.getInt(&request->width, 1, MAX_VIEW_WIDTH)
           && in.getInt(&request->height, 1, MAX_VIEW_HEIGHT) && in.getText(&request->path, 4096)
           && in.getText(&request->folder, 4096) && in.atEnd();
}

inline std::string writePaint(const PaintRequest& request)
{
    std::string out;
    putInt(&out, request.top);
    putInt(&out, request.rows);
    putInt(&out, request.focus);
    return out;
}

inline bool readPaint(Reader& in, PaintRequest* request)
{
    return in.getInt(&request->top, 0, 1 << 24) && in.getInt(&request->rows, 1, 3 * MAX_VIEW_HEIGHT)
           && in.getInt(&request->focus, -1, MAX_LINKS) && in.atEnd();
}

} // namespace HtmlRenderProtocol

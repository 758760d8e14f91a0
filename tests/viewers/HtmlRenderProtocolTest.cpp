// The renderer's request reader: a text is used as a C string at both ends, so one with a NUL byte
// inside is refused whole rather than read as the part before it.

#include "viewers/HtmlRenderProtocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace HtmlRenderProtocol;

// A load request's payload with its texts written as they are, NUL bytes included.
std::string loadPayload(const std::string& language, const std::string& path, const std::string& folder)
{
    auto text = [](std::string* out, const std::string& value) {
        putInt(out, static_cast<int64_t>(value.size()));
        out->append(value);
    };
    std::string out;
    putInt(&out, 0);
    text(&out, language);
    putInt(&out, 320);
    putInt(&out, 185);
    text(&out, path);
    text(&out, folder);
    return out;
}

bool read(const std::string& payload, LoadRequest* request)
{
    Reader in(reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
    return readLoad(in, request);
}

TEST(HtmlRenderProtocolTest, ALoadRequestWithANulByteInAnyTextIsRefused)
{
    using namespace std::string_literals;
    struct Case
    {
        const char* name;
        std::string language;
        std::string path;
        std::string folder;
    };
    const Case refused[] = {
        {"path", "zh", "Help/zh\0index.htm"s, "/data"},
        {"path's end", "zh", "Help/zh/index.htm\0"s, "/data"},
        {"path's start", "zh", "\0Help/zh/index.htm"s, "/data"},
        {"folder", "zh", "Help/zh/index.htm", "/data\0/other"s},
        {"language", "z\0"s, "Help/zh/index.htm", "/data"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        LoadRequest request;
        EXPECT_FALSE(read(loadPayload(c.language, c.path, c.folder), &request));
    }

    LoadRequest request;
    ASSERT_TRUE(read(loadPayload("zh", "Help/zh/index.htm", "/data"), &request));
    EXPECT_EQ(request.path, "Help/zh/index.htm");
    EXPECT_EQ(request.folder, "/data");
    EXPECT_EQ(writeLoad(request), loadPayload("zh", "Help/zh/index.htm", "/data"));
}

} // namespace

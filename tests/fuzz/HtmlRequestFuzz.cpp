// Feeds arbitrary bytes to the page renderer's request readers (the first byte picks a load or a
// paint request): a request read whole is written back byte for byte, and a load's language is
// one a path may be built from.

#include "viewers/HtmlRenderProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace HtmlRenderProtocol;
    if (size == 0)
        return 0;
    Reader in(data + 1, size - 1);
    const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        LoadRequest request;
        if (!readLoad(in, &request))
            return 0;
        if (!isLanguageCode(request.language) || request.language.find('/') != std::string::npos
            || writeLoad(request) != payload)
            std::abort();
    } else {
        PaintRequest request;
        if (!readPaint(in, &request))
            return 0;
        if (request.rows < 1 || writePaint(request) != payload)
            std::abort();
    }
    return 0;
}

// Feeds arbitrary bytes to the chart's axis-label scan, as a device description supplies them.

#include "base/String.h"
#include "ui/widgets/Chartbox.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

void ignore(void*, const String&, int, int) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first bytes choose the range and the decimals, the rest is the description.
    if (size < 3)
        return 0;
    const short low = static_cast<short>(static_cast<int8_t>(data[0]) * 100);
    const short high = static_cast<short>(static_cast<int8_t>(data[1]) * 100);
    const unsigned char decimals = data[2] % 5;
    String description;
    const size_t n = std::min<size_t>(size - 3, String::MaxLength);
    for (size_t i = 0; i < n; ++i)
        description.append(static_cast<char>(data[3 + i]));

    Chartbox chart(description, static_cast<unsigned char>(size), 320, 120, FONT_NORMAL);
    chart.setRange(low, high);
    chart.setDecimals(decimals);
    for (size_t i = 0; i < n && i < 255; ++i)
        chart.updateValueData(static_cast<unsigned char>(i), static_cast<short>(data[3 + i] * 37 - 4000));
    chart.layoutLabels(320, ignore, nullptr);
    int x;
    int y;
    int w;
    int h;
    for (int i = 0; i < chart.valueCount; ++i)
        chart.barRect(i, 220, 100, &x, &y, &w, &h);
    return 0;
}

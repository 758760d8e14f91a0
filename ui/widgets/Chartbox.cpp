/*
 * Draws a bar chart with its axis labels in one view: the Y labels end left of column 95, the
 * framed chart starts at column 100 and the X labels sit below it. Values arrive through
 * updateValueData(), which also widens the range while autoRange is on. At paint time
 * layoutLabels() parses the description and passes each placed label to a sink, and barRect()
 * turns each value into a rectangle. Both use min and max, so the labels and the bars agree on the
 * scale.
 */
#include "ui/widgets/Chartbox.h"

#include "graphics/DisplayAdapter.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>
#include <cstdlib>

using namespace WidgetPaint;

namespace {

constexpr int cCHART_X = 100;
constexpr int cLABEL_RIGHT = 95;
constexpr int cMIN_SLOT = 3;

} // namespace

Chartbox::Chartbox(const String& text, unsigned char count, short w, short h, Font_Enum f)
    : FormComponent(true), font(f), min(0), max(0), decimals(0), valueCount(count), data(nullptr),
      description(text), autoRange(true)
{
    setDimensions(w, h, 10);
    // The values start at zero. If the allocation fails the count drops to 0, which makes
    // updateValueData() and barRect() refuse every index, so data is not touched while null.
    if (valueCount > 0) {
        data = static_cast<short*>(std::calloc(valueCount, sizeof(short)));
        if (!data)
            valueCount = 0;
    }
}

Chartbox::~Chartbox()
{
    std::free(data);
}

short Chartbox::getHeight()
{
    return FormComponent::getHeight();
}

void Chartbox::setRange(short lo, short hi)
{
    min = lo;
    max = hi;
    // Equal ends select the automatic range, which then grows outward from that value; different
    // ends fix the range.
    autoRange = lo == hi;
}

void Chartbox::updateValueData(unsigned char i, short v)
{
    if (i >= valueCount)
        return;
    data[i] = v;
    // The range only widens: overwriting the largest value with a smaller one leaves max where it
    // was. As both ends start at 0, zero is part of the range until setRange() moves them.
    if (autoRange) {
        min = std::min(min, v);
        max = std::max(max, v);
    }
}

bool Chartbox::addValue(String& text, char which)
{
    if (which != 'L' && which != 'H')
        return false;
    text.int2string(which == 'L' ? min : max, decimals, 0, '.', false);
    return true;
}

void Chartbox::layoutLabels(int viewWidth, LabelSink sink, void* context)
{
    // The buffer is shared and reused for the next label, so a sink must use the text before it
    // returns.
    static String label(String::MaxLength + 1);
    const char* text = description.c_str();
    const int length = description.length();
    const int fontHeight = Font::getFontHeight(font);
    int pos = 0;

    // Places label index of count on its axis and hands it on.
    auto place = [&](char axis, int index, int count) {
        const int w = textWidth(font, label.c_str());
        const bool first = index == 0;
        const bool last = !first && index == count - 1;
        if (axis == 'X') {
            // A middle label is centred on the chart, not the view: at view width 240 and label
            // width 20, x is 160, so its centre is 170, halfway between 100 and 240. A lone label
            // counts as the first.
            const int x = first ? cCHART_X : last ? viewWidth - 2 - w : (viewWidth - w) / 2 + 50;
            sink(context, label, x, height - fontHeight - 2);
        } else {
            const int y = first ? 2 : last ? height - 2 * fontHeight : height / 2 - fontHeight;
            sink(context, label, cLABEL_RIGHT - w, y);
        }
    };

    while (pos < length) {
        const char axis = text[pos];
        if (axis != 'X' && axis != 'Y') {
            ++pos;
            continue;
        }
        // A section needs exactly one digit for its count; any other header ends the layout,
        // keeping the labels already placed. For example "X:2;$L;$H;" puts the low end at the left
        // edge of the chart and the high end at the right.
        if (pos + 3 >= length || text[pos + 1] != ':' || text[pos + 2] < '0' || text[pos + 2] > '9'
            || text[pos + 3] != ';')
            return;
        const int count = text[pos + 2] - '0';
        pos += 4;
        for (int index = 0; index < count; ++index) {
            label.clear();
            for (;;) {
                if (pos >= length) {
                    // The text ends inside the section: its last label is drawn, then nothing more.
                    place(axis, index, count);
                    return;
                }
                const char c = text[pos];
                if (c == ';') {
                    ++pos;
                    break;
                }
                if (c == '$') {
                    // A "$" as the last character drops the unfinished label.
                    if (pos + 1 >= length)
                        return;
                    // An unknown letter after "$" adds nothing, yet both characters are skipped.
                    addValue(label, text[pos + 1]);
                    pos += 2;
                    continue;
                }
                label.append(c);
                ++pos;
            }
            place(axis, index, count);
        }
    }
}

bool Chartbox::barRect(int i, int w, int h, int* x, int* y, int* barWidth, int* barHeight) const
{
    // An empty or reversed range has no scale, and refusing it here also keeps the division below
    // from meeting zero.
    if (i < 0 || i >= valueCount || min >= max)
        return false;
    const int slot = w / valueCount;
    // A bar is two pixels narrower than its slot, so three pixels are the least that leave a
    // visible bar.
    if (slot < cMIN_SLOT)
        return false;
    const long long v = std::max<long long>(min, std::min<long long>(max, data[i]));
    // The bar height is the value's share of the range: with h 100, range 0 to 200 and value 50, b
    // is 25 and the bar starts at row 74.
    const long long b = static_cast<long long>(h) * (v - min) / (max - min);
    *x = 1 + i * slot;
    *y = static_cast<int>(h - b - 1);
    *barWidth = slot - 2;
    *barHeight = static_cast<int>(b);
    return true;
}

void Chartbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    // The sink is a plain function pointer, so the view and the font travel through its context
    // pointer.
    struct Drawer
    {
        DisplayAdapter* view;
        Font_Enum font;
        static void draw(void* context, const String& text, int x, int y)
        {
            auto* self = static_cast<Drawer*>(context);
            self->view->string(x, y, text.c_str(), self->font);
        }
    } drawer{view, font};
    layoutLabels(view->getWidth(), &Drawer::draw, &drawer);

    const int fontHeight = Font::getFontHeight(font);
    const int w = view->getWidth() - cCHART_X;
    const int h = height - fontHeight - 4;
    // The child view makes the coordinates from barRect() relative to the chart area.
    DisplayAdapter chart(view);
    chart.setDimensions(cCHART_X, 2, static_cast<unsigned short>(std::max(w, 0)), static_cast<unsigned short>(std::max(h, 0)));
    chart.rectangle(0, 0, extent(w - 1), extent(h - 1));
    for (int i = 0; i < valueCount; ++i) {
        int x;
        int y;
        int bw;
        int bh;
        // For an index within the count, refusal depends on the range and the slot width alone, so
        // the first refused bar means that none can be drawn.
        if (!barRect(i, w, h, &x, &y, &bw, &bh))
            break;
        chart.filledRectangle(x, y, extent(bw), extent(bh));
    }
    if (focused)
        view->invertedRectangle(1, 1, extent(view->getWidth() - 2), extent(height - 2));
}

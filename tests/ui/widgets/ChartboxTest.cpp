/*
 * Checks a bar chart widget: the axis labels parsed from a description string, and the bars scaled
 * from values and range. A description section such as X:3; names an axis and a one-digit label
 * count, and the labels follow, separated by semicolons; $L and $H insert the range ends. Label
 * tests collect texts and positions through a callback, bar tests ask for the rectangle, and the
 * last test compares painted images.
 */
#include "tests/ui/widgets/PaintProbe.h"
#include "ui/widgets/Chartbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int W = 300;
constexpr int H = 120;

struct Placed
{
    std::string text;
    int x;
    int y;
    bool operator==(const Placed& o) const { return text == o.text && x == o.x && y == o.y; }
};

// gtest uses this to print readable labels when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Placed& p)
{
    return out << '"' << p.text << "\" at " << p.x << ',' << p.y;
}

std::vector<Placed> labels(Chartbox& chart, int viewWidth = W)
{
    std::vector<Placed> out;
    // The callback receives its context as a void pointer, so the lambda captures nothing and
    // finds the vector through that pointer.
    chart.layoutLabels(
        viewWidth,
        [](void* context, const String& text, int x, int y) {
            static_cast<std::vector<Placed>*>(context)->push_back({text.c_str(), x, y});
        },
        &out);
    return out;
}

std::vector<std::string> texts(const char* description, short min = 0, short max = 100)
{
    Chartbox chart(String(description), 4, W, H, FONT_NORMAL);
    chart.setRange(min, max);
    std::vector<std::string> out;
    for (const Placed& p : labels(chart))
        out.push_back(p.text);
    return out;
}

int width(const char* text)
{
    return Font::getFontWidth(FONT_NORMAL, text, -1);
}

TEST(ChartboxLabels, XAndYSectionsArePlacedOnTheirAxes)
{
    Chartbox chart(String("X:3;$L;Speed;$H;Y:2;Top;Bottom;"), 10, W, H, FONT_NORMAL);
    chart.setRange(-100, 100);
    const int fh = Font::getFontHeight(FONT_NORMAL);
    // The X row starts at 100 and Y labels end at 95, left of it. The middle X label is centred
    // between 100 and W, at 200, hence the shift by 50.
    const std::vector<Placed> expected = {
        {"-100", 100, H - fh - 2},
        {"Speed", (W - width("Speed")) / 2 + 50, H - fh - 2},
        {"100", W - 2 - width("100"), H - fh - 2},
        {"Top", 95 - width("Top"), 2},
        {"Bottom", 95 - width("Bottom"), H - 2 * fh},
    };
    EXPECT_EQ(labels(chart), expected);

    Chartbox middle(String("Y:3;a;b;c"), 1, W, H, FONT_NORMAL);
    const std::vector<Placed> column = labels(middle);
    ASSERT_EQ(column.size(), 3u);
    EXPECT_EQ(column[1].y, H / 2 - fh);
    EXPECT_EQ(column[2].y, H - 2 * fh) << "the text may end the last label";

    Chartbox single(String("X:1;only;"), 1, W, H, FONT_NORMAL);
    EXPECT_EQ(labels(single), (std::vector<Placed>{{"only", 100, H - fh - 2}}));
}

TEST(ChartboxLabels, PlaceholdersAndEndCases)
{
    // Other text between sections is skipped, and a count of 0 gives an empty section. In "X:3;a;"
    // the text ends where the second label begins: that one is drawn empty and the third is left
    // out.
    const struct
    {
        const char* description;
        std::vector<std::string> shown;
    } cases[] = {
        {"X:2;$L..$H;x;", {"0..100", "x"}},
        {"X:1;a$Qb;", {"ab"}},          // "$" before another character inserts nothing
        {"X:1;ab$", {}},                 // "$" at the very end ends the drawing
        {"X:3;a;b", {"a", "b"}},         // the text ends inside a section: its label is drawn
        {"X:3;a;", {"a", ""}},
        {"noise X:1;a; more Y:1;b;", {"a", "b"}},
        {"X:1;a;Xbad;Y:1;b;", {"a"}},    // an X without its colon, digit and semicolon ends it all
        {"Y:x;a;", {}},
        {"X:", {}},
        {"X", {}},
        {"X:0;Y:1;b;", {"b"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(c.description), c.shown) << c.description;

    // Range ends are whole numbers: with one decimal -125 shows as -12.5 and 2500 as 250.0.
    Chartbox decimals(String("X:2;$L;$H;"), 1, W, H, FONT_NORMAL);
    decimals.setRange(-125, 2500);
    decimals.setDecimals(1);
    const std::vector<Placed> shown = labels(decimals);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "-12.5");
    EXPECT_EQ(shown[1].text, "250.0");
    String text;
    EXPECT_FALSE(decimals.addValue(text, 'M'));
    EXPECT_TRUE(text.isEmpty());
}

TEST(ChartboxLabels, TruncatedDescriptionsNeverReadPastTheText)
{
    const std::string full = "X:3;$L;Mid;$H;Y:2;Top;Bottom;";
    const size_t all = texts(full.c_str()).size();
    // The full text gives 5 labels. Cutting at each length from 0 to 29 also ends it right after a
    // $, a colon or a digit, and no cut may yield more than 5.
    for (size_t n = 0; n <= full.size(); ++n) {
        const std::string cut = full.substr(0, n);
        const std::vector<std::string> shown = texts(cut.c_str());
        EXPECT_LE(shown.size(), all) << cut;
    }
}

TEST(ChartboxBars, HeightIsTheValuesPlaceInTheRange)
{
    // Height is (value - min) * 80 / (max - min): 0 in -100..100 gives 100 * 80 / 200 = 40. Values
    // below min give 0.
    const struct
    {
        short min;
        short max;
        short value;
        int height;
    } cases[] = {
        {-100, 100, -100, 0}, {-100, 100, 0, 40}, {-100, 100, 100, 80}, {-100, 100, -300, 0},
        {100, 200, 150, 40},  {100, 200, 100, 0}, {100, 200, 50, 0},    {0, 100, 25, 20},
    };
    for (const auto& c : cases) {
        Chartbox chart(String(""), 4, W, H, FONT_NORMAL);
        chart.setRange(c.min, c.max);
        chart.updateValueData(0, c.value);
        int x;
        int y;
        int bw;
        int bh;
        ASSERT_TRUE(chart.barRect(0, 200, 80, &x, &y, &bw, &bh));
        EXPECT_EQ(bh, c.height) << c.min << ".." << c.max << " v " << c.value;
        EXPECT_EQ(y, 80 - c.height - 1);
        // Four slots of 50 pixels leave bars of 48 with a gap of 1 on both sides.
        EXPECT_EQ(x, 1);
        EXPECT_EQ(bw, 48);
    }
    // A slot narrower than 3 pixels draws no bar.
    Chartbox crowded(String(""), 100, W, H, FONT_NORMAL);
    crowded.setRange(0, 10);
    int x;
    int y;
    int bw;
    int bh;
    // 200 pixels for 100 values give slots of 2; 300 give slots of 3, so the bar is 1 wide.
    EXPECT_FALSE(crowded.barRect(0, 200, 80, &x, &y, &bw, &bh));
    EXPECT_TRUE(crowded.barRect(99, 300, 80, &x, &y, &bw, &bh));
    EXPECT_EQ(bw, 1);
}

TEST(ChartboxBars, EqualRangeFollowsTheValues)
{
    Chartbox chart(String(""), 3, W, H, FONT_NORMAL);
    // Equal ends turn autoRange on: the range then widens to take in a new value, 50 making it
    // 0..50 and -20 making it -20..50. Setting 0..10 turns it off again, so 50 leaves max at 10.
    chart.setRange(0, 0);
    EXPECT_TRUE(chart.autoRange);
    chart.updateValueData(0, 50);
    EXPECT_EQ(chart.min, 0);
    EXPECT_EQ(chart.max, 50);
    int x;
    int y;
    int bw;
    int bh;
    ASSERT_TRUE(chart.barRect(0, 200, 80, &x, &y, &bw, &bh));
    EXPECT_EQ(bh, 80);
    chart.updateValueData(1, -20);
    EXPECT_EQ(chart.min, -20);
    chart.updateValueData(3, 999);
    EXPECT_EQ(chart.max, 50) << "past the last value: ignored";
    chart.setRange(0, 10);
    EXPECT_FALSE(chart.autoRange);
    chart.updateValueData(0, 50);
    EXPECT_EQ(chart.max, 10);
}

TEST(ChartboxBars, WithoutARangeOnlyTheFrameIsDrawn)
{
    PaintProbe probe;
    // With no values there is no bar, so this picture is the reference for the frame alone.
    Chartbox frameOnly(String(""), 0, W, H, FONT_NORMAL);
    frameOnly.setRange(0, 100);
    const QImage expected = probe.paint(frameOnly, W, H);
    Chartbox crossed(String(""), 4, W, H, FONT_NORMAL);
    crossed.setRange(20, 10);
    for (unsigned char i = 0; i < 4; ++i)
        crossed.updateValueData(i, 15);
    EXPECT_EQ(probe.paint(crossed, W, H), expected);
    Chartbox flat(String(""), 4, W, H, FONT_NORMAL);
    flat.setRange(10, 10);
    EXPECT_EQ(probe.paint(flat, W, H), expected);
    // A bar in a valid range must differ from the reference; otherwise the equal images above
    // would prove nothing.
    Chartbox filled(String(""), 4, W, H, FONT_NORMAL);
    filled.setRange(0, 10);
    filled.updateValueData(0, 10);
    EXPECT_NE(probe.paint(filled, W, H), expected);
    // Hidden: nothing at all.
    filled.setVisible(false);
    EXPECT_EQ(filled.getHeight(), 0);
    const QImage hidden = probe.paint(filled, W, H);
    EXPECT_EQ(PaintProbe::countOther(hidden, 0, 0, W, H, CR_BACKGROUND), 0);
}

} // namespace

// Page navigation on a page of known geometry, without a layout or a renderer: link focus, scroll
// keys, placement, anchors, links to other pages, refused links and the history.

#include "viewers/HtmlNavigator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// View height in pixels. Offsets are zero or negative, so the lowest one for a long page is kView
// minus its height: 185 - 600 = -415.
constexpr int kView = 185;

// Top and bottom are rows of the page, not of the view. A bottom above the top makes linkBounds
// report no place, and a null href stands for a link without a target.
struct FakeLink
{
    int top;
    int bottom;
    const char* href;
    // Handed out by linkHref and expected back as openPage's linkIndex; it is separate from the
    // link's position in the list.
    int64_t dataIndex;
};

// A page made of a table of links and anchors; opening a page records it and asks for the next
// geometry to be set by the test.
class FakePage : public HtmlNavigator::Page
{
public:
    explicit FakePage(HtmlNavigator& navigator) : navigator(navigator) {}

    // Stands in for a page that has finished loading and layout. The path is split after its last
    // slash, so "h/a.htm" gives the folder "h/" and the file "a.htm"; without a slash the folder
    // is empty. The fields must be filled before the navigator is called at the end, since it
    // reads the page through this interface.
    void show(const char* path, int height, std::vector<FakeLink> pageLinks,
              std::vector<std::pair<std::string, int>> pageAnchors = {}, bool html = true)
    {
        const std::string whole(path);
        const size_t slash = whole.find_last_of('/');
        folder = slash == std::string::npos ? std::string() : whole.substr(0, slash + 1);
        file = whole.substr(slash == std::string::npos ? 0 : slash + 1);
        pageHeightPx = height;
        links = std::move(pageLinks);
        anchors = std::move(pageAnchors);
        htmlPage = html;
        laidOut = true;
        navigator.linksKnown(linkCount());
        navigator.place(*this, kView);
    }

    bool isLaidOut() const override { return laidOut; }
    bool isHtml() const override { return htmlPage; }
    int pageHeight() const override { return pageHeightPx; }
    int linkCount() const override { return static_cast<int>(links.size()); }
    // On false the outputs are left unset, so the caller must check the result before using them.
    bool linkBounds(int i, int* top, int* bottom) const override
    {
        if (i < 0 || i >= linkCount() || links[i].bottom < links[i].top)
            return false;
        *top = links[i].top;
        *bottom = links[i].bottom;
        return true;
    }
    // There is no range check here, unlike in linkBounds: an index of -1 or one past the list
    // would read outside the vector. The navigator must ask only for a link that exists.
    const char* linkHref(int i, int64_t* dataIndex) const override
    {
        *dataIndex = links[i].dataIndex;
        return links[i].href;
    }
    bool anchorTop(const char* name, int* top) const override
    {
        for (const auto& anchor : anchors)
            if (anchor.first == name) {
                *top = anchor.second;
                return true;
            }
        return false;
    }
    const char* pageFolder() const override { return folder.c_str(); }
    String2 pagePath() const override { return String2((folder + file).c_str()); }
    // Records the request and leaves an empty page without layout, as while a real page loads. The
    // navigator is given the link and scroll to start with, but they take effect only when the
    // test calls show, which places the page.
    bool openPage(const char* path, int64_t linkIndex, int scroll) override
    {
        opened.push_back(path);
        openedLink = linkIndex;
        openedScroll = scroll;
        laidOut = false;
        links.clear();
        anchors.clear();
        navigator.startPage(linkIndex, scroll);
        return true;
    }
    // Clears the navigator's page state. The history has to survive this, as back is expected to
    // work after a refusal.
    void refusePage(const char* text) override
    {
        refused = text;
        laidOut = false;
        navigator.clear();
    }

    HtmlNavigator& navigator;
    std::string folder;
    std::string file;
    int pageHeightPx = 0;
    bool htmlPage = true;
    bool laidOut = false;
    std::vector<FakeLink> links;
    std::vector<std::pair<std::string, int>> anchors;
    std::vector<std::string> opened;
    // -2 means that nothing was opened yet; -1 would not do, as it is a valid request for no link.
    int64_t openedLink = -2;
    int openedScroll = -2;
    std::string refused;
};

// Runs the animation in 40 ms steps until the offset reaches its target. The limit of 200 steps
// keeps an animation that never arrives from hanging the test.
void settle(HtmlNavigator& navigator)
{
    for (int i = 0; i < 200 && navigator.getCurrentOffset() != navigator.getTargetOffset(); ++i)
        navigator.animate(40);
}

TEST(HtmlNavigatorTest, VisibleLinksTakeTheFocusInTurnThenThePageScrollsAndDropsIt)
{
    HtmlNavigator navigator;
    FakePage page(navigator);
    // The first two links fit in the 185 rows of the view; the third ends at 190, five rows too
    // low.
    page.show("p.htm", 600, {{10, 28, "a.htm", -1}, {30, 48, "b.htm", -1}, {170, 190, "c.htm", -1}});
    EXPECT_EQ(navigator.getFocusedLink(), -1);
    navigator.scrollDown(page, 2);
    navigator.scrollDown(page, 2);
    EXPECT_EQ(navigator.getFocusedLink(), 1);
    EXPECT_EQ(navigator.getTargetOffset(), 0);
    // The third link reaches below the view: the page scrolls a line instead.
    navigator.scrollDown(page, 2);
    EXPECT_EQ(navigator.getFocusedLink(), 1);
    EXPECT_EQ(navigator.getTargetOffset(), -HtmlNavigator::LINE_STEP * 2);
    // The target view now covers rows 36 to 221, which hold the link at 170 to 190. No animate
    // call has run, so the focus follows the target offset and not the current one.
    navigator.scrollDown(page, 2);
    EXPECT_EQ(navigator.getFocusedLink(), 2) << "now wholly in the target view";
    navigator.scrollDown(page, -2);
    EXPECT_EQ(navigator.getTargetOffset(), 0) << "the earlier links are above the target view: it scrolls back";
    // At offset 0 the link at 170 to 190 still shows in part, which is enough to keep the focus
    // though not to gain it.
    EXPECT_EQ(navigator.getFocusedLink(), 2);
    navigator.scrollDown(page, -2);
    EXPECT_EQ(navigator.getFocusedLink(), 1);
    navigator.scrollToBottom(page);
    EXPECT_EQ(navigator.getTargetOffset(), kView - 600);
    navigator.scrollToTop(page);
    EXPECT_EQ(navigator.getTargetOffset(), 0);

    // A text moves by lines whatever it holds, and a short page stays at the top.
    HtmlNavigator textNavigator;
    FakePage text(textNavigator);
    text.show("t.txt", 100, {{10, 28, "a.htm", -1}}, {}, false);
    textNavigator.scrollDown(text, 2);
    EXPECT_EQ(textNavigator.getFocusedLink(), -1);
    EXPECT_EQ(textNavigator.getTargetOffset(), 0);
    // The bottom formula would give 185 - 100 = 85 here; a positive offset would push the page
    // down, so it is limited to 0.
    textNavigator.scrollToBottom(text);
    EXPECT_EQ(textNavigator.getTargetOffset(), 0);
    EXPECT_EQ(textNavigator.click(text), 1);
    EXPECT_TRUE(text.opened.empty());
}

TEST(HtmlNavigatorTest, APageIsPlacedOnItsLinkItsOffsetOrItsAnchor)
{
    struct Case
    {
        const char* name;
        int64_t link;
        int scroll;
        const char* fragment;
        int expected;
    };
    // A page of 1000 rows with a link at 400 and an anchor at 700.
    for (const Case& c : {Case{"top", -1, 0, "", 0}, Case{"link centred", 0, 0, "", kView / 2 - 400},
                          Case{"offset kept", -1, -250, "", -250}, Case{"offset within the page", -1, -5000, "", kView - 1000},
                          Case{"anchor", -1, 0, "end", -700}, Case{"missing anchor", -1, 0, "none", 0},
                          Case{"link out of range", 3, 0, "", 0}}) {
        SCOPED_TRACE(c.name);
        HtmlNavigator navigator;
        FakePage page(navigator);
        // Both calls must come before show, whose place call uses them. For the centred link that
        // gives 185 / 2 - 400 = 92 - 400 = -308, and the offset -5000 is limited to 185 - 1000 =
        // -815.
        navigator.startPage(c.link, c.scroll);
        navigator.setFragment(c.fragment);
        page.show("p.htm", 1000, {{400, 418, "x.htm", -1}}, {{"end", 700}});
        EXPECT_EQ(navigator.getCurrentOffset(), c.expected);
        // Current and target agree at once: a new page is placed without an animation.
        EXPECT_EQ(navigator.getTargetOffset(), c.expected);
    }
}

TEST(HtmlNavigatorTest, AViewAtTheEndStaysThereWhenThePageGrows)
{
    HtmlNavigator navigator;
    FakePage page(navigator);
    page.show("p.htm", 600, {});
    navigator.scrollToBottom(page);
    // The height is changed directly, because show would place the page afresh instead of testing
    // reflowed. The end moves from -415 to 185 - 900 = -715.
    page.pageHeightPx = 900;
    navigator.reflowed(page);
    EXPECT_EQ(navigator.getTargetOffset(), kView - 900);

    // Elsewhere it stays where it is, and a short page is not "at the end" of itself.
    navigator.scrollToTop(page);
    page.pageHeightPx = 1200;
    navigator.reflowed(page);
    EXPECT_EQ(navigator.getTargetOffset(), 0);
    // At 100 rows, offset 0 is both the top and the bottom. Taking it for the end would move the
    // view to 185 - 400 = -215 once the page grows.
    page.show("s.htm", 100, {});
    page.pageHeightPx = 400;
    navigator.reflowed(page);
    EXPECT_EQ(navigator.getTargetOffset(), 0);
}

TEST(HtmlNavigatorTest, APageReadAgainWithFewerLinksDropsAFocusPastThem)
{
    HtmlNavigator navigator;
    FakePage page(navigator);
    page.show("p.htm", 150, {{10, 30, "a.htm", -1}, {50, 70, "b.htm", -1}});
    navigator.scrollDown(page, 2);
    navigator.scrollDown(page, 2);
    ASSERT_EQ(navigator.getFocusedLink(), 1);
    // Index 1 is now past the list; a click that still used it would make linkHref read outside
    // the vector.
    page.links.pop_back();
    navigator.reflowed(page);
    EXPECT_EQ(navigator.getFocusedLink(), -1);
    EXPECT_EQ(navigator.click(page), 0) << "no link followed";
    EXPECT_TRUE(page.opened.empty());
}

TEST(HtmlNavigatorTest, AnimationMovesTowardTheTargetWithoutOvershooting)
{
    HtmlNavigator navigator;
    FakePage page(navigator);
    page.show("p.htm", 1000, {});
    navigator.scrollDown(page, 2);
    navigator.animate(1);
    EXPECT_EQ(navigator.getCurrentOffset(), -1) << "1 ms x 36 px is below 128: one pixel";
    navigator.animate(40);
    EXPECT_EQ(navigator.getCurrentOffset(), -1 - 21) << "40 x 35 / 64";
    // 14 pixels are left, and 1000 x 14 / 64 = 218 would go far past the target, so the step has
    // to stop at it.
    navigator.animate(1000);
    EXPECT_EQ(navigator.getCurrentOffset(), -36);
    navigator.animate(1000);
    EXPECT_EQ(navigator.getCurrentOffset(), -36);
}

TEST(HtmlNavigatorTest, LinksScrollToAnchorsOpenPagesOrAreRefused)
{
    HtmlNavigator navigator;
    FakePage page(navigator);
    const std::vector<FakeLink> links = {{10, 28, "#end", -1},       {30, 48, "b.htm#n2", 2},
                                         {50, 68, "../../x.htm", -1}, {70, 88, nullptr, -1},
                                         {90, 108, "#nowhere", -1},   {110, 128, "/etc/../c.htm", -1}};
    page.show("h/a.htm", 2000, links, {{"end", 1500}});

    // "#end": this page scrolls to it; nothing is opened and the history stays empty.
    navigator.startPage(0, 0);
    // Starting on a link and then showing the page focuses that link directly, without scroll
    // keys; the later steps do the same.
    page.show("h/a.htm", 2000, links, {{"end", 1500}});
    EXPECT_EQ(navigator.click(page), 1);
    EXPECT_EQ(navigator.getTargetOffset(), -1500);
    EXPECT_TRUE(page.opened.empty());
    EXPECT_EQ(navigator.historyCount(), 0);
    EXPECT_EQ(navigator.getFocusedLink(), -1) << "the link left the target view";

    // "#nowhere" and a link without a target do nothing.
    for (int64_t link : {4, 3}) {
        navigator.startPage(link, 0);
        page.show("h/a.htm", 2000, links, {{"end", 1500}});
        // The result differs although neither link moves the page: the unknown anchor counts as a
        // followed link, the null href does not.
        EXPECT_EQ(navigator.click(page), link == 3 ? 0 : 1);
        EXPECT_EQ(navigator.getTargetOffset(), 0);
        EXPECT_TRUE(page.opened.empty());
    }

    // Another page's anchor: opened with the link's data-i, then placed on the anchor.
    navigator.startPage(1, 0);
    page.show("h/a.htm", 2000, links, {{"end", 1500}});
    EXPECT_EQ(navigator.click(page), 1);
    ASSERT_EQ(page.opened.size(), 1u);
    EXPECT_EQ(page.opened.back(), "h/b.htm");
    // The link's data index is 2 while its place in the list is 1, so mixing up the two would show
    // here.
    EXPECT_EQ(page.openedLink, 2);
    EXPECT_EQ(navigator.historyCount(), 1);
    // The anchor name has to outlast the startPage call in openPage, since the page gets its
    // anchors only now.
    page.show("h/b.htm", 900, {}, {{"n2", 300}});
    EXPECT_EQ(navigator.getCurrentOffset(), -300);

    // Back: the first page with its link focused at its offset.
    EXPECT_EQ(navigator.back(page), 1);
    EXPECT_EQ(page.opened.back(), "h/a.htm");
    // Back asks for the position in the list, 1, and not for the data index 2 used on the way out;
    // the focus is restored from it.
    EXPECT_EQ(page.openedLink, 1);
    page.show("h/a.htm", 2000, links, {{"end", 1500}});
    EXPECT_EQ(navigator.getFocusedLink(), 1);

    // Above the data folder: refused and named as written; back returns.
    for (int64_t link : {2, 5}) {
        navigator.startPage(link, 0);
        page.show("h/a.htm", 2000, links);
        EXPECT_EQ(navigator.click(page), 1);
        if (link == 2) {
            EXPECT_EQ(page.refused, "../../x.htm");
            // The refused page has its own way back, which this call uses up. Only the click that
            // opens c.htm is left in the count after the loop.
            EXPECT_EQ(navigator.back(page), 1);
        } else {
            EXPECT_EQ(page.opened.back(), "c.htm") << "a leading slash starts at the data folder";
        }
    }
    EXPECT_EQ(navigator.historyCount(), 1);
}

TEST(HtmlNavigatorTest, HistoryKeepsTheLastFivePages)
{
    HtmlNavigator navigator;
    FakePage page(navigator);
    for (int i = 0; i < 6; ++i) {
        const std::string path = "p" + std::to_string(i) + ".htm";
        page.show(path.c_str(), 300, {{60, 78, "next.htm", -1}});
        // The first press focuses the link at 60 to 78; the second finds no further link and
        // scrolls 36 rows, which leaves the link in view and focused.
        navigator.scrollDown(page, 2);
        navigator.scrollDown(page, 2);
        // Current and target offset must agree before the click, so that the stored offset is
        // plainly -36.
        settle(navigator);
        ASSERT_EQ(navigator.getFocusedLink(), 0);
        ASSERT_EQ(navigator.click(page), 1);
    }
    EXPECT_EQ(navigator.historyCount(), HtmlNavigator::HISTORY_SIZE);
    // Six pages were left but five entries fit, so p0 was dropped and p5 comes back first. No page
    // is shown between the calls: back has to work without a layout and must not add entries of
    // its own.
    for (int i = 5; i >= 1; --i) {
        ASSERT_EQ(navigator.back(page), 1);
        EXPECT_EQ(page.opened.back(), "p" + std::to_string(i) + ".htm");
        EXPECT_EQ(page.openedLink, 0);
        EXPECT_EQ(page.openedScroll, -36) << "the offset it was left at";
    }
    EXPECT_EQ(navigator.back(page), 0) << "the oldest page is gone";
}

} // namespace

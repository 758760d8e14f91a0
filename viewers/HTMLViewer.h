#pragma once

#include "base/String2.h"
#include "base/VectorDef.h"
#include "graphics/Media.h"
#include "viewers/HtmlNavigator.h"

#include <litehtml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DisplayAdapter;

// Resolves ref against the page folder base (ends with "/" or is empty) into a path inside the
// data folder: "." and ".." segments are resolved, a ref beginning with "/" starts at the data
// folder's root. 5 (out unchanged) for a ref with a scheme or a backslash, one that climbs above
// the root or one that names no file. Every page, link, picture and style sheet that the viewer and the renderer
// open goes through it. It reads no file: links out of the data folder are refused where the
// file is opened, beneath the folder's handle (useDataFolder, as the renderer reads).
int resolvePagePath(const char* base, const char* ref, String2* out);

// A page path to open (not empty, not a folder) resolved as above and split into its folder, with
// its slash (left as it was for a page at the root), and its file name; *html tells an .htm or
// .html page from a text. 0, or nonzero when the path is refused.
int splitPagePath(const char* path, String2* resolved, String2* folder, String2* fileName, bool* html);

// The pictures of a page: decoded when first drawn, at most three kept in active use; the others
// lose their pixels two paints after they were last drawn.
class ImageCache
{
public:
    struct MediaNamedImage
    {
        MediaNamedImage() = default;
        MediaNamedImage(const MediaNamedImage&) = delete;
        MediaNamedImage& operator=(const MediaNamedImage&) = delete;

        Media::MediaImage image;
        // The base URL and source text the page names it by.
        String2 key;
        // 10 x 10 until the picture has been decoded once.
        unsigned width = 10;
        unsigned height = 10;
        // 3 in the recent slots, 1 ... 2 leaving, 0 idle.
        uint8_t age = 0;
        bool sizeReported = false;
        bool decodeTried = false;
        // Reduced while decoding to the size it was shown at (smaller than width x height).
        bool reducedOnDecoding = false;
        // Its decoding was stopped once at the end of a budget.
        bool cut = false;
    };

    static constexpr size_t KEPT_BYTES = size_t(32) << 20;

    explicit ImageCache(const String2* baseUrl);
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // 0 only when memory runs out.
    int addImage(const char* src);
    MediaNamedImage* getImage(const char* src);
    // Draws the picture at (x, y), decoding it first when needed; sets *sizeChanged (and draws
    // nothing) when a first decode has just made its real size known.
    void drawImage(DisplayAdapter* view, const char* src, int x, int y, char* sizeChanged);
    // The same, scaled to w x h (the size the layout gave it). A picture is reduced while it is
    // decoded, and pixels larger than that are replaced once by a reduced copy; a picture drawn
    // larger is scaled as it is drawn, row by row within the view. One that found no room is
    // tried again at the next paint.
    void drawImage(DisplayAdapter* view, const char* src, int x, int y, int w, int h, char* sizeChanged);
    // Ages the pictures that left the recent slots; called on every paint. With the pictures on
    // the heap (the renderer), they stay decoded while all of them take at most KEPT_BYTES.
    void update();
    void clear();

    // From now on, pictures decode only until this process has used ms more CPU time
    // (Media::cpuTimeNs), the first of them for ms of its own: one that does not start in time,
    // or is stopped at the end after others, stays blank until the next budget, counted by
    // deferredCount. One stopped with a whole budget, or stopped twice, stays blank. A negative
    // ms lifts the bound.
    void setDecodeBudget(int ms);
    int deferredCount() const { return deferred; }

    unsigned long count() const { return entries.count(); }
    // Entries that hold pixels now, and those in the recent slots.
    int decodedCount();
    int activeCount() const;

private:
    bool findKey(const char* src, String2* key) const;
    int loadImageData(MediaNamedImage* entry, const char* src, int fitW, int fitH);
    void refreshCache(MediaNamedImage* entry);
    void addImageDataToCache(MediaNamedImage* entry);

    VectorDef<MediaNamedImage> entries;
    const String2* baseUrl;
    // Newest, middle and oldest recently drawn picture.
    MediaNamedImage* recent[3] = {nullptr, nullptr, nullptr};
    // The decoding budget: process CPU time in ns past which no decoding starts (-1 none).
    int64_t decodeUntilNs = -1;
    int64_t decodeBudgetNs = -1;
    bool decodedInBudget = false;
    int deferred = 0;
};

// An HTML page or a plain-text file laid out by litehtml on the firmware's faces. The page
// renderer lays out and paints with it; in the same process it also navigates, with the
// screen's navigator (HtmlNavigator.h).
class HTMLViewer : public litehtml::document_container, private HtmlNavigator::Page
{
public:
    enum DocumentType : int { DOC_NONE = 0, DOC_HTML = 1, DOC_TEXT = 2 };
    static constexpr int HISTORY_SIZE = HtmlNavigator::HISTORY_SIZE;
    // The offset value of a page that has not been positioned yet.
    static constexpr int NOT_POSITIONED = HtmlNavigator::NOT_POSITIONED;
    // Pages beyond these are refused before they are laid out; those within are rebuilt from the
    // parser's tree (HtmlPageRebuild.h), so litehtml sees only listed elements, attributes, style
    // properties and selectors, and reads no file itself. Measured in bench/HtmlBench.cpp
    // (HtmlHeavyPage, pages at every limit; a loaded 8-core machine): the slowest load and first
    // layout takes about 65 ms (spans.htm; colspans.htm and selectors.htm about 50 ms), the C heap
    // a laid out page holds is at most about 5 MiB (ceiling: 8 MiB); litehtml's recursion stays
    // within the depth limit.
    static constexpr size_t MAX_PAGE_BYTES = 32 * 1024;
    static constexpr int MAX_PAGE_DEPTH = 32;
    static constexpr int MAX_PAGE_ELEMENTS = 1200;
    static constexpr int MAX_TABLE_NESTING = 4;

    HTMLViewer();
    virtual ~HTMLViewer();
    HTMLViewer(const HTMLViewer&) = delete;
    HTMLViewer& operator=(const HTMLViewer&) = delete;

    // Loads a page or text file; linkIndex is the link to focus (-1 none), a non-zero scroll the
    // offset to show. True when a document was built.
    bool loadHtml(const char* path, int64_t linkIndex, int scroll);
    // Lays out when the view size changed, animates the scroll and draws.
    void drawHtml(DisplayAdapter* view, int elapsedMs);
    // +2 moves the focus or the page forward (down), -2 backward.
    void scrollDown(int n);
    void validateLink();
    // Follows the focused link: 1 done or nothing to do, 0 without a followable link.
    int click();
    // 0 when the history is empty, else 1.
    int back();
    // Target offset to the end or the start of the page, dropping a focus that leaves the view.
    void scrollToBottom();
    void scrollToTop();
    void initDocumentLinks(int64_t linkIndex);
    void removeDocument();

    bool hasDocument() const { return document != nullptr; }
    int getType() const { return type; }
    int pageHeight() const override;
    int pageWidth() const;
    int getCurrentOffset() const { return navigator.getCurrentOffset(); }
    int getTargetOffset() const { return navigator.getTargetOffset(); }
    int getFocusedLink() const { return navigator.getFocusedLink(); }
    int linkCount() const override { return static_cast<int>(links.size()); }
    // Top and bottom of link i in page coordinates; false for a link without content.
    bool linkBounds(int i, int* top, int* bottom) const override;
    int historyCount() const { return navigator.historyCount(); }
    // The language the page is laid out for (its :lang selectors), "en" until set.
    void setLanguage(const char* code);
    const char* getBaseUrl() const { return baseUrl.c_str(); }
    const char* getFileName() const { return fileName.c_str(); }
    const char* getCaption() const { return caption.c_str(); }
    int getClientHeight() const { return clientHeight; }
    ImageCache& images() { return imageCache; }

    // litehtml's container interface.
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr font) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redrawOnReady) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& drawPos,
                      bool root) override;
    void set_caption(const litehtml::tchar_t* text) override;
    void set_base_url(const litehtml::tchar_t* url) override;
    void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override;
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool validX,
                  bool validY) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tagName,
                                                      const litehtml::string_map& attributes,
                                                      const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

    // The face a font handle stands for.
    static int faceOf(litehtml::uint_ptr font);

    // For drawing a page in parts (the page renderer): lays the page out for a view of width x
    // height when that size changed; true when it was laid out now.
    bool layoutFor(int width, int height);
    // Draws the rows from top on into view at the last layout; true when a picture's size became
    // known meanwhile and the page was laid out again.
    bool drawRows(DisplayAdapter* view, int top);
    // Moves the focus style to link index (-1 none).
    void focusLink(int index);
    // The top of the first element named name (an id, or a link's name).
    bool anchorTop(const char* name, int* top) const override;
    // An attribute of link i, or null.
    const char* linkAttribute(int i, const char* name) const;
    // Calls visit(name, top) for every element with an id, and every link with a name, in
    // document order.
    template <class Visit> void forEachAnchor(Visit visit) const;

private:
    // The page as the navigator sees it.
    bool isLaidOut() const override { return document != nullptr; }
    bool isHtml() const override { return type == DOC_HTML; }
    const char* linkHref(int i, int64_t* dataIndex) const override;
    const char* pageFolder() const override { return baseUrl.c_str(); }
    String2 pagePath() const override { return baseUrl + fileName.c_str(); }
    bool openPage(const char* path, int64_t linkIndex, int scroll) override { return loadHtml(path, linkIndex, scroll); }
    void refusePage(const char* text) override;

    bool buildUserStyles();
    void layout(int width);
    void setHover(int index, bool on);

    int type = DOC_NONE;
    litehtml::context context;
    std::unique_ptr<litehtml::css> userStyles;
    std::shared_ptr<litehtml::document> document;
    String2 baseUrl;
    String2 fileName;
    String2 caption;
    int clientX = 0;
    int clientY = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    std::vector<litehtml::element::ptr> links;
    // The link drawn in the focus style.
    int hoveredLink = -1;
    HtmlNavigator navigator;
    std::string language = "en";
    ImageCache imageCache;
    // A picture's size became known during a paint: lay out again once the paint is over.
    bool relayoutPending = false;
};

template <class Visit> void HTMLViewer::forEachAnchor(Visit visit) const
{
    if (!document || !document->root())
        return;
    // Explicit stack: the page's nesting is bounded by the limits, the stack by the elements. An
    // empty element has no place of its own: its names take the next element's.
    std::vector<litehtml::element::ptr> pending{document->root()};
    std::vector<std::string> waiting;
    int top = 0;
    while (!pending.empty()) {
        const litehtml::element::ptr el = pending.back();
        pending.pop_back();
        top = el->get_placement().top();
        for (const std::string& name : waiting)
            visit(name.c_str(), top);
        waiting.clear();
        const bool empty = el->get_children_count() == 0;
        const char* id = el->get_attr("id");
        const char* name = el->get_attr("name");
        for (const char* anchor : {id, name}) {
            if (!anchor || !*anchor || (anchor == id && std::string(id) == "hover")
                || (anchor == name && (!el->get_tagName() || std::string(el->get_tagName()) != "a")))
                continue;
            if (empty)
                waiting.emplace_back(anchor);
            else
                visit(anchor, top);
        }
        for (int i = static_cast<int>(el->get_children_count()) - 1; i >= 0; --i)
            pending.push_back(el->get_child(i));
    }
    for (const std::string& name : waiting)
        visit(name.c_str(), top);
}

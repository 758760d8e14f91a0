/*
 * Loads a page file, turns it into a litehtml document and paints it into a DisplayAdapter.
 * loadHtml reads and rebuilds the file and creates the document; drawHtml lays it out when the
 * view's size changed, lets the navigator move and draws, and litehtml calls back into the
 * container methods for fonts, text, borders and pictures. ImageCache decodes a picture only when
 * it is painted, so its size is known late: the paint sets relayoutPending and the page is laid
 * out again afterwards. baseUrl is shared by picture keys, path resolving and the failure message.
 */
#include "viewers/HTMLViewer.h"

#include "base/FileHelpers.h"
#include "base/MemoryPool.h"
#include "base/String.h"
#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "viewers/HtmlPageRebuild.h"
#include "viewers/HtmlPageScan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Base style sheet, loaded once per viewer; the theme's colours come from buildUserStyles. Sizes
// in em build on the default font size of 18 pixels: h1 with 2em asks create_font for 36, h6 with
// .67em for about 12.
const char* const kMasterStyles =
    "head,meta,title,link,style,script,option,input[type=\"hidden\"]{display:none}"
    "html,body,p,center,h1,h2,h3,h4,h5,h6,div,hr,pre,xmp,plaintext,listing,ul,menu,dir,ol,dd,dl,dt,blockquote,form,"
    "article,aside,footer,header,hgroup,nav,section{display:block}"
    "br,img,input,textarea,keygen,select,button,isindex{display:inline-block}"
    "body{margin:8px}"
    // litehtml takes the keyword only: "bold" is weight 700.
    "b,strong,h1,h2,h3,h4,h5,h6,th{font-weight:bold}"
    "p,dl,blockquote,ul,menu,dir,ol,pre,xmp,plaintext,listing{margin:1em 0}"
    "center{text-align:center}"
    "a:link{text-decoration:underline;color:#00f}"
    "h1{margin-top:.34em;margin-bottom:.67em;font-size:2em}"
    "h2{margin-top:.42em;margin-bottom:.83em;font-size:1.5em}"
    "h3{margin-top:.5em;margin-bottom:1em;font-size:1.17em}"
    "h4{margin-top:.67em;margin-bottom:1.33em}"
    "h5{margin-top:.84em;margin-bottom:1.67em;font-size:.83em}"
    "h6{margin-top:1.17em;margin-bottom:2.33em;font-size:.67em}"
    "br[clear=\"all\"]{clear:both}"
    "br[clear=\"left\"]{clear:left}"
    "br[clear=\"right\"]{clear:right}"
    "img[align=\"right\"]{float:right}"
    "img[align=\"left\"]{float:left}"
    "hr{border-style:inset;border-width:1px;margin:.5em auto}"
    "table{display:table;width:100%;border-top:1px solid}"
    "tbody,tfoot,thead{display:table-row-group;vertical-align:middle}"
    "tr{display:table-row;vertical-align:inherit;border-color:inherit;border-bottom:1px solid}"
    "td,th{display:table-cell;vertical-align:inherit;padding:2px}"
    "table[border],table[border] td,table[border] th{border-style:solid}"
    "table[border|=0],table[border|=0] td,table[border|=0] th{border-style:none}"
    "caption{display:table-caption}"
    "td[nowrap],th[nowrap]{white-space:nowrap}"
    "pre,xmp,plaintext,listing{white-space:pre}"
    "ul,menu,dir,ol,dd{padding-left:25px}"
    "ol{list-style-type:decimal}"
    "li{display:list-item}"
    "ul ul,ol ul{list-style-type:circle}"
    "ol ol ul,ol ul ul,ul ol ul,ul ul ul{list-style-type:square}"
    "ol ul,ul ol,ul ul,ol ol{margin-top:0;margin-bottom:0}";

const char* const kTextPageHead = "<html><body><pre style=\"white-space:pre-wrap\">";
const char* const kTextPageTail = "</pre></body></html>";

constexpr int kLineHeight = 18;
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;
// Font handles are face + 1: litehtml takes 0 for "no font".
constexpr litehtml::uint_ptr kFontBase = 1;

// The handle litehtml passes through its drawing callbacks is the view that drawHtml or drawRows
// gave to draw.
DisplayAdapter* viewOf(litehtml::uint_ptr hdc)
{
    return reinterpret_cast<DisplayAdapter*>(hdc);
}

bool hasScheme(const char* ref)
{
    for (const char* p = ref; *p && *p != '/'; ++p)
        if (*p == ':')
            return true;
    return false;
}

// Reads a whole file of at most HTMLViewer::MAX_PAGE_BYTES into a pool block with a terminator;
// 0, or 1 memory, 5 cannot open or read, 6 too large.
int readWholeFile(const char* path, char** text, unsigned* length)
{
    FILE* file = nullptr;
    if (openFileRead(path, &file) != 0)
        return 5;
    const unsigned size = fSize(&file);
    if (size > HTMLViewer::MAX_PAGE_BYTES) {
        closeFile(&file);
        return 6;
    }
    char* buffer = static_cast<char*>(tlsf_malloc(static_cast<size_t>(size) + 1));
    if (!buffer) {
        closeFile(&file);
        return 1;
    }
    int count = 0;
    // An empty file is not read and yields an empty text; a read shorter than the size counts as
    // failure, so no half page is shown.
    const int result = size ? readFile(buffer, static_cast<int>(size), &file, &count) : 0;
    closeFile(&file);
    if (result != 0 || count != static_cast<int>(size)) {
        tlsf_free(buffer);
        return 5;
    }
    buffer[size] = '\0';
    *text = buffer;
    *length = size;
    return 0;
}

// Sizes a page up before litehtml builds its elements and rebuilds it (HtmlPageRebuild.h), so
// that litehtml sees only what the rebuild lets through: litehtml walks the tree recursively, its
// table layout grows steeply with nesting and its layout time with the element count. True when
// the page stays within the viewer's limits and was rebuilt. The byte limit is the file's: a
// wrapper put around it adds its own length.
bool rebuildWithinLimits(const char* text, size_t size, const char* base, String2* rebuilt, size_t wrapper = 0)
{
    const HtmlPageLimits limits = {HTMLViewer::MAX_PAGE_DEPTH, HTMLViewer::MAX_PAGE_ELEMENTS,
                                   HTMLViewer::MAX_TABLE_NESTING};
    return HtmlRebuild::rebuildPageText(text, size, base, limits, HTMLViewer::MAX_PAGE_BYTES + wrapper, rebuilt) == 0;
}

// "Page.HTM" gives "htm"; without a dot ext is empty. A longer ending is cut to size - 1 letters,
// so with 8 bytes "htmlpages" becomes "htmlpag" and still differs from "html".
void lowerExtension(const char* fileName, char* ext, size_t size)
{
    const char* dot = std::strrchr(fileName, '.');
    size_t n = 0;
    if (dot) {
        for (const char* p = dot + 1; *p && n + 1 < size; ++p)
            ext[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    ext[n] = '\0';
}

// The case partner of a code point in the ranges the faces carry, or the code point itself.
unsigned changeCase(unsigned c, bool upper)
{
    // In ASCII and Latin-1 the partners lie 0x20 apart: 0xE9 becomes 0xC9. 0xF7 and 0xD7 lie
    // inside the ranges but are no letters, and 0xDF and 0xFF, outside them, stay as they are.
    if (upper) {
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            return c - 0x20;
    } else {
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            return c + 0x20;
    }
    // Latin Extended-A: pairs with the lower-case letter odd, then pairs with it even.
    const bool oddPairs = (c >= 0x100 && c <= 0x12F) || (c >= 0x134 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    // Here the capital is odd: 0x13A is lower case and becomes 0x139. Codes outside both kinds of
    // range, such as 0x131, 0x138 and 0x178, are returned unchanged.
    const bool evenPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddPairs) {
        const bool isLower = (c & 1) != 0;
        if (upper && isLower)
            return c - 1;
        if (!upper && !isLower)
            return c + 1;
    } else if (evenPairs) {
        const bool isLower = (c & 1) == 0;
        if (upper && isLower)
            return c - 1;
        if (!upper && !isLower)
            return c + 1;
    }
    return c;
}

// Draws a picture scaled to w x h at (x, y) by nearest pixels, only the rows and columns within
// the view, through one row of the screen's width at a time: the work is bounded by the view.
void drawScaled(DisplayAdapter* view, const Media::MediaImage& image, int x, int y, int w, int h)
{
    if (!image.pixels || image.width == 0 || image.height == 0 || (image.bpp != 24 && image.bpp != 32))
        return;
    if (static_cast<unsigned>(w) == image.width && static_cast<unsigned>(h) == image.height) {
        view->bitmap(image.pixels, x, y, w, h, 255, image.bpp);
        return;
    }
    const int bytes = image.bpp / 8;
    // The rows to draw are those of the target that fall into the part of the page the view shows
    // now. The sums are made in 64 bits, since y + h may leave the int range.
    const long long top = static_cast<long long>(view->getScroll()) + view->getHiddenRows();
    const long long firstRow = std::max<long long>(y, top);
    const long long endRow = std::min<long long>(static_cast<long long>(y) + h, top + view->getHeight());
    // Columns are cut to the view and to 320, so that a line never outgrows the row buffer.
    const int firstColumn = std::max(x, 0);
    const int endColumn = static_cast<int>(std::min<long long>(static_cast<long long>(x) + w,
                                                               std::min<int>(view->getWidth(), kScreenWidth)));
    if (firstRow >= endRow || firstColumn >= endColumn)
        return;
    unsigned char row[kScreenWidth * 4];
    for (long long r = firstRow; r < endRow; ++r) {
        // 100 source rows shown in 50 make row 10 read source row 20. h is above 0 here, as an
        // empty range has returned before, and r - y stays below h, so sy stays inside the
        // picture.
        const size_t sy = static_cast<size_t>((r - y) * image.height / h);
        const unsigned char* line = image.pixels + sy * image.width * bytes;
        unsigned char* out = row;
        for (int c = firstColumn; c < endColumn; ++c, out += bytes) {
            const size_t sx = static_cast<size_t>(static_cast<long long>(c - x) * image.width / w);
            std::memcpy(out, line + sx * bytes, static_cast<size_t>(bytes));
        }
        view->bitmap(row, firstColumn, static_cast<int>(r), endColumn - firstColumn, 1, 255, image.bpp);
    }
}

} // namespace

// "docs/a/index.HTM" gives the folder "docs/a/", the name "index.HTM" and html true. folder is
// written only when the path has one, so it must come in empty; loadHtml clears baseUrl first.
// Returns 1 for a path that names no file.
int splitPagePath(const char* path, String2* resolved, String2* folder, String2* fileName, bool* html)
{
    const size_t length = std::strlen(path);
    if (length == 0 || path[length - 1] == '/' || (length == 1 && path[0] != '/'))
        return 1;
    if (resolvePagePath("", path, resolved) != 0)
        return 1;
    const unsigned long slash = resolved->find_last_of("/");
    if (slash == String2::npos || slash == 0) {
        *fileName = slash == 0 ? resolved->substr(1, String2::npos) : *resolved;
    } else {
        *folder = resolved->substr(0, slash + 1);
        *fileName = resolved->substr(slash + 1, String2::npos);
    }
    char ext[8];
    lowerExtension(fileName->c_str(), ext, sizeof ext);
    *html = std::strcmp(ext, "htm") == 0 || std::strcmp(ext, "html") == 0;
    return 0;
}

// Joins ref to the folder base and takes out "." and "..": "../img/x.png" from "docs/a/" gives
// "docs/img/x.png". A ref that begins with a slash starts at the root instead. Returns 5 for a
// scheme, a backslash, a climb above the root or a result that names no file.
int resolvePagePath(const char* base, const char* ref, String2* out)
{
    if (!ref || !out || hasScheme(ref) || (base && ref[0] != '/' && hasScheme(base)) || std::strchr(ref, '\\')
        || (base && std::strchr(base, '\\')))
        return 5;
    String2 joined;
    if (ref[0] != '/' && base)
        joined.append(base);
    joined.append(ref);
    if (joined.error() != String2::ERROR_NONE)
        return 5;

    // Resolved segments go into a copy of the same length at most.
    String2 resolved;
    const char* p = joined.c_str();
    while (*p) {
        const char* slash = std::strchr(p, '/');
        const size_t n = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            if (resolved.empty())
                return 5;
            // resolved ends in a slash here, so the search starts before it: in "docs/a/" (7 long)
            // it runs back from index 5 and finds the slash at 4, and "docs/" remains. Without an
            // earlier slash all of it goes.
            const unsigned long cut = resolved.find_last_of("/", resolved.length() - 2);
            resolved.erase(cut == String2::npos ? 0 : cut + 1, String2::npos);
        } else if (n != 0 && !(n == 1 && p[0] == '.')) {
            // Empty and "." segments never get here, so "a//./b" becomes "a/b" and the result has
            // no slash in front.
            resolved.append(p, n);
            if (slash)
                resolved.append("/");
        }
        if (!slash)
            break;
        p = slash + 1;
    }
    // Judged by its text alone: no file is looked at here (the firmware resolves links to pages
    // with it). Where a path leads through links is the renderer's open's to judge, beneath the
    // data folder's handle (useDataFolder).
    if (resolved.error() != String2::ERROR_NONE || resolved.empty()
        || resolved[resolved.length() - 1] == '/')
        return 5;
    *out = resolved;
    return out->error() == String2::ERROR_NONE ? 0 : 5;
}

// ImageCache

ImageCache::ImageCache(const String2* base) : baseUrl(base) {}

ImageCache::~ImageCache()
{
    clear();
}

// The key is the base and src joined as written, not resolved, and getImage compares the same two
// parts. Two spellings of one file are two entries, and an entry is no longer found once baseUrl
// changes.
bool ImageCache::findKey(const char* src, String2* key) const
{
    if (!src)
        return false;
    if (baseUrl)
        key->append(baseUrl->c_str());
    key->append(src);
    return key->error() == String2::ERROR_NONE;
}

ImageCache::MediaNamedImage* ImageCache::getImage(const char* src)
{
    if (!src)
        return nullptr;
    // Compared in place: a paint looks pictures up without building their keys.
    const char* base = baseUrl ? baseUrl->c_str() : "";
    const size_t baseLength = std::strlen(base);
    const size_t srcLength = std::strlen(src);
    for (unsigned long i = 0; i < entries.count(); ++i) {
        const String2& key = entries[i].key;
        if (key.length() == baseLength + srcLength && std::memcmp(key.c_str(), base, baseLength) == 0
            && std::memcmp(key.c_str() + baseLength, src, srcLength) == 0)
            return &entries[i];
    }
    return nullptr;
}

// Only enters the picture in the table: it is decoded when painted. 1 when it is there, new or
// known; 0 without src or memory.
int ImageCache::addImage(const char* src)
{
    if (getImage(src))
        return 1;
    String2 key;
    if (!findKey(src, &key))
        return 0;
    // Indexing one past the end is what makes the array grow, so count and the failure flag tell
    // whether entry is a real new element before it is written.
    const unsigned long n = entries.count();
    MediaNamedImage& entry = entries[n];
    if (entries.allocationFailed() || entries.count() != n + 1) {
        return 0;
    }
    entry.key = static_cast<String2&&>(key);
    return 1;
}

// The size of the place goes to the decoder, with 0 for none given. Returns 0, 5 for a refused
// path or a picture without pixels, or the decoder's own result.
int ImageCache::loadImageData(MediaNamedImage* entry, const char* src, int fitW, int fitH)
{
    String2 path;
    if (resolvePagePath(baseUrl ? baseUrl->c_str() : "", src, &path) != 0)
        return 5;
    unsigned fullW = 0;
    unsigned fullH = 0;
    const unsigned shownW = fitW > 0 ? static_cast<unsigned>(fitW) : 0;
    const unsigned shownH = fitH > 0 ? static_cast<unsigned>(fitH) : 0;
    const int result = Media::createImageFromFile(&entry->image, path.c_str(), shownW, shownH, &fullW, &fullH);
    if (result != 0 || !entry->image.pixels)
        return result != 0 ? result : 5;
    entry->reducedOnDecoding = entry->image.width < fullW || entry->image.height < fullH;
    // The size given to litehtml is that of the whole picture, not of the reduced pixels, and it
    // is fixed once reported, so that decoding again cannot move the page.
    if (!entry->sizeReported) {
        entry->width = fullW;
        entry->height = fullH;
    }
    return 0;
}

// recent holds the three pictures painted last, newest first, with age 3. The one pushed out drops
// to age 2 and is freed by the second update that counts it down: after A, B and C, painting D
// sends A on that way.
void ImageCache::addImageDataToCache(MediaNamedImage* entry)
{
    if (recent[2] && recent[2] != entry)
        recent[2]->age = 2;
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = entry;
    entry->age = 3;
}

// Moves a picture already among the three to the front: C in A, B, C gives C, A, B. None is pushed
// out then, so no age falls.
void ImageCache::refreshCache(MediaNamedImage* entry)
{
    for (int slot = 0; slot < 3; ++slot) {
        if (recent[slot] != entry)
            continue;
        for (int k = slot; k > 0; --k)
            recent[k] = recent[k - 1];
        recent[0] = entry;
        entry->age = 3;
        return;
    }
    addImageDataToCache(entry);
}

void ImageCache::drawImage(DisplayAdapter* view, const char* src, int x, int y, char* sizeChanged)
{
    drawImage(view, src, x, y, -1, -1, sizeChanged);
}

// Works in stages: find the entry, decode it if its pixels are missing and the budget allows,
// report a size seen for the first time, then mark it as recent, shrink the kept pixels and paint.
// A negative w or h means the size of the kept pixels.
void ImageCache::drawImage(DisplayAdapter* view, const char* src, int x, int y, int w, int h, char* sizeChanged)
{
    MediaNamedImage* entry = getImage(src);
    if (!entry)
        return;
    // Reduced for a smaller place than the one it is now shown in: decoded again for this one.
    if (entry->image.pixels && entry->reducedOnDecoding && w > 0 && h > 0
        && (static_cast<unsigned>(w) > entry->image.width || static_cast<unsigned>(h) > entry->image.height)) {
        entry->image.reset();
        entry->decodeTried = false;
    }
    if (!entry->image.pixels) {
        if (entry->decodeTried)
            return;
        int64_t until = -1;
        bool first = false;
        if (decodeUntilNs >= 0) {
            const int64_t now = Media::cpuTimeNs();
            if (decodedInBudget && now > decodeUntilNs) {
                ++deferred;
                return;
            }
            // The first picture of a budget may take a whole budget; the others stop where it ends.
            first = !decodedInBudget;
            // With a budget of 30 ms of which 25 are gone, the first picture may run until 55 and
            // a later one only until 30.
            until = first ? std::max(decodeUntilNs, now + decodeBudgetNs) : decodeUntilNs;
            decodedInBudget = true;
        }
        int result = 0;
        {
            Media::DecodeBound bound(until);
            result = loadImageData(entry, src, w, h);
        }
        if (result == Media::DECODE_CUT) {
            // Cut with a whole budget, or cut once before: it stays blank. Cut after other
            // pictures: it is the first of the next budget.
            entry->image.reset();
            entry->decodeTried = first || entry->cut;
            entry->cut = true;
            if (!entry->decodeTried)
                ++deferred;
            return;
        }
        // Without room it is tried again at the next paint; a picture that cannot be read is not.
        entry->decodeTried = result != 1;
        if (result != 0 || !entry->image.pixels) {
            entry->image.reset();
            return;
        }
        entry->decodeTried = true;
        // Not yet among the recent ones: if no paint follows, update frees it again after two
        // rounds.
        entry->age = 2;
        // The page was laid out without this size, so nothing is painted now: the caller is told
        // through sizeChanged, lays the page out again and paints the picture in its new place
        // next time.
        if (!entry->sizeReported) {
            entry->sizeReported = true;
            if (sizeChanged)
                *sizeChanged = 1;
            return;
        }
    }
    refreshCache(entry);
    Media::MediaImage& image = entry->image;
    if (w < 0 || h < 0) {
        w = static_cast<int>(image.width);
        h = static_cast<int>(image.height);
    }
    if (w == 0 || h == 0)
        return;
    const unsigned dw = static_cast<unsigned>(w);
    const unsigned dh = static_cast<unsigned>(h);
    // Shown smaller in at least one direction and larger in none, the kept pixels are replaced by
    // reduced ones, which take less memory and need no scaling at the next paint of this size.
    // When the reduction fails, drawScaled works from the full pixels.
    if (dw <= image.width && dh <= image.height && (dw < image.width || dh < image.height)) {
        Media::MediaImage reduced;
        image.getResized(&reduced, dw, dh, Media::Stretch);
        if (reduced.pixels) {
            image.reset();
            image.pixels = reduced.pixels;
            image.width = reduced.width;
            image.height = reduced.height;
            image.bpp = reduced.bpp;
            // The pixels belong to image now; cleared here so that reduced does not release them
            // at the end of the block.
            reduced.pixels = nullptr;
        }
    }
    if (view)
        drawScaled(view, image, x, y, w, h);
}

// Starts a budget of processor time for the decodings that follow and sets deferred back to 0; 20
// ms are 20000000 ns. A negative ms lifts the limit.
void ImageCache::setDecodeBudget(int ms)
{
    decodeBudgetNs = ms < 0 ? -1 : static_cast<int64_t>(ms) * 1000000;
    decodeUntilNs = ms < 0 ? -1 : Media::cpuTimeNs() + decodeBudgetNs;
    decodedInBudget = false;
    deferred = 0;
}

// Ages the pictures that left recent and frees those whose count ran out. It is called before a
// paint, whose refreshCache brings what is still shown back to age 3.
void ImageCache::update()
{
    // On the heap nothing ages as long as the sum of the pictures stays within KEPT_BYTES; one of
    // 320 x 240 in 24 bits counts 230400 bytes.
    if (Media::picturesOnHeap()) {
        size_t held = 0;
        for (unsigned long i = 0; i < entries.count(); ++i) {
            const Media::MediaImage& image = entries[i].image;
            if (image.pixels)
                held += static_cast<size_t>(image.width) * image.height * (image.bpp / 8u);
        }
        if (held <= KEPT_BYTES)
            return;
    }
    for (unsigned long i = 0; i < entries.count(); ++i) {
        MediaNamedImage& entry = entries[i];
        if (entry.age != 1 && entry.age != 2)
            continue;
        if (--entry.age == 0) {
            entry.image.reset();
            entry.decodeTried = false;
        }
    }
}

// recent points into entries, so both are emptied together; a pointer left there would outlive its
// entry.
void ImageCache::clear()
{
    for (unsigned long i = 0; i < entries.count(); ++i)
        entries[i].image.reset();
    entries.clear();
    recent[0] = recent[1] = recent[2] = nullptr;
}

int ImageCache::decodedCount()
{
    int n = 0;
    for (unsigned long i = 0; i < entries.count(); ++i)
        n += entries[i].image.pixels != nullptr;
    return n;
}

int ImageCache::activeCount() const
{
    int n = 0;
    for (const MediaNamedImage* entry : recent)
        n += entry != nullptr;
    return n;
}

// HTMLViewer

HTMLViewer::HTMLViewer() : imageCache(&baseUrl)
{
    context.load_master_stylesheet(kMasterStyles);
}

HTMLViewer::~HTMLViewer()
{
    removeDocument();
}

// Undoes the offset of create_font. Handle 0 wraps round to the largest number, fails the test and
// gives the normal face.
int HTMLViewer::faceOf(litehtml::uint_ptr font)
{
    const litehtml::uint_ptr face = font - kFontBase;
    return face < FONT_FACE_COUNT ? static_cast<int>(face) : static_cast<int>(FONT_NORMAL);
}

// Built at the first load and kept, so the viewer goes on with the colours of that moment. The
// a#hover rule is what marks the focused link: setHover turns it on and off through the id.
bool HTMLViewer::buildUserStyles()
{
    if (userStyles)
        return true;
    const unsigned text = GetColor(CR_TEXT);
    const unsigned lines = GetColor(CR_DARK);
    const unsigned highlight = GetColor(CR_HIGHLIGHT);
    // Colours hold red in the lowest byte: 0x804020 is written as #204080.
    auto r = [](unsigned c) { return c & 0xFF; };
    auto g = [](unsigned c) { return (c >> 8) & 0xFF; };
    auto b = [](unsigned c) { return (c >> 16) & 0xFF; };
    char css[256];
    std::snprintf(css, sizeof css,
                  "body{color:#%02x%02x%02x}*{border-color:#%02x%02x%02x}a#hover{border-bottom:2px solid "
                  "#%02x%02x%02x}a{color:#%02x%02x%02x}",
                  r(text), g(text), b(text), r(lines), g(lines), b(lines), r(highlight), g(highlight), b(highlight),
                  r(highlight), g(highlight), b(highlight));
    userStyles.reset(new litehtml::css());
    userStyles->parse_stylesheet(css, "", nullptr, nullptr);
    userStyles->sort_selectors();
    return true;
}

// Back to the state without a page, and the first step of loadHtml and refusePage. The links go
// before the document they belong to, and the zero client size makes the next drawHtml lay out
// anew.
void HTMLViewer::removeDocument()
{
    imageCache.clear();
    links.clear();
    document.reset();
    hoveredLink = -1;
    navigator.clear();
    baseUrl.clear();
    fileName.clear();
    clientX = clientY = clientWidth = clientHeight = 0;
    caption.clear();
    type = DOC_NONE;
    relayoutPending = false;
}

// Replaces the page. On failure the viewer has no document and baseUrl holds the requested path,
// which drawHtml then prints. An .htm or .html file is taken as a page, anything else is wrapped
// into one; both go through the rebuild before litehtml sees them.
bool HTMLViewer::loadHtml(const char* path, int64_t linkIndex, int scroll)
{
    // The path may be a text of this viewer (the history's), so it is copied first.
    String2 requested(path ? path : "");
    removeDocument();
    auto fail = [this, &requested] {
        removeDocument();
        baseUrl = requested;
        return false;
    };
    String2 resolved;
    bool html = false;
    if (splitPagePath(requested.c_str(), &resolved, &baseUrl, &fileName, &html) != 0)
        return fail();

    if (!buildUserStyles())
        return fail();

    char* text = nullptr;
    unsigned size = 0;
    if (readWholeFile(resolved.c_str(), &text, &size) != 0)
        return fail();

    if (html) {
        String2 rebuilt;
        const bool within = rebuildWithinLimits(text, size, baseUrl.c_str(), &rebuilt);
        // Freed on both outcomes and before the document is built, so the source and the element
        // tree are not held together.
        tlsf_free(text);
        if (!within)
            return fail();
        document = litehtml::document::createFromString(rebuilt.c_str(), this, &context, userStyles.get());
        if (!document)
            return fail();
        type = DOC_HTML;
        initDocumentLinks(linkIndex);
    } else {
        String2 page;
        page.append(kTextPageHead);
        page.append(text, size);
        page.append(kTextPageTail);
        tlsf_free(text);
        String2 rebuilt;
        if (page.error() != String2::ERROR_NONE
            || !rebuildWithinLimits(page.c_str(), page.length(), baseUrl.c_str(), &rebuilt,
                                    std::strlen(kTextPageHead) + std::strlen(kTextPageTail)))
            return fail();
        document = litehtml::document::createFromString(rebuilt.c_str(), this, &context, userStyles.get());
        if (!document)
            return fail();
        type = DOC_TEXT;
    }
    navigator.startPage(linkIndex, scroll);
    navigator.linksKnown(linkCount());
    return true;
}

// Gives each link the styles of the a#hover rule in advance. The id is set to "hover" just while
// the style sheet is applied, so that the rule attaches, then emptied and refreshed so that the
// link shows its plain look.
void HTMLViewer::initDocumentLinks(int64_t)
{
    links.clear();
    hoveredLink = -1;
    if (!document || !document->root())
        return;
    links = document->root()->select_all("a");
    for (const litehtml::element::ptr& link : links) {
        link->set_attr("id", "hover");
        link->apply_stylesheet(*userStyles);
        link->set_attr("id", "");
        link->refresh_styles();
    }
}

int HTMLViewer::pageHeight() const
{
    return document ? document->height() : 0;
}

int HTMLViewer::pageWidth() const
{
    return document ? document->width() : 0;
}

// Spans from the top of the first child to the bottom of the last, so a link broken over several
// lines counts as one range. False, with top and bottom untouched, for a bad index or a link
// without children.
bool HTMLViewer::linkBounds(int i, int* top, int* bottom) const
{
    if (i < 0 || i >= linkCount())
        return false;
    const litehtml::element::ptr& link = links[static_cast<size_t>(i)];
    const size_t n = link->get_children_count();
    if (n == 0)
        return false;
    *top = link->get_child(0)->get_placement().top();
    *bottom = link->get_child(static_cast<int>(n - 1))->get_placement().bottom();
    return true;
}

// A bad index is ignored, which lets focusLink pass -1 for no link. The styles must be refreshed
// and parsed after the id changed, or the look would stay.
void HTMLViewer::setHover(int index, bool on)
{
    if (index < 0 || index >= linkCount())
        return;
    const litehtml::element::ptr& link = links[static_cast<size_t>(index)];
    link->set_attr("id", on ? "hover" : "");
    link->refresh_styles();
    link->parse_styles(true);
}

// render returns the width the page really needs: for 320 offered and 200 used the page is
// rendered again at 200. The document must exist.
void HTMLViewer::layout(int width)
{
    const int used = document->render(width);
    if (used < width)
        document->render(used);
}

// One paint. The order matters: layout comes first, since the navigator asks for positions; then
// the scroll and the focused link, so that the draw shows both; a new layout for late picture
// sizes comes last.
void HTMLViewer::drawHtml(DisplayAdapter* view, int elapsedMs)
{
    if (!view)
        return;
    const int viewWidth = view->getWidth();
    const int viewHeight = view->getHeight();
    if (!document) {
        const int h = Font::getFontHeight(FONT_NORMAL);
        view->string(5, 5, "Requested document", FONT_NORMAL);
        view->string(5, 5 + h, baseUrl.c_str(), FONT_NORMAL);
        view->string(5, 5 + 2 * h, "was not loaded.", FONT_NORMAL);
        return;
    }

    const litehtml::position clip(0, 0, viewWidth, viewHeight);
    if (viewWidth != clientWidth || viewHeight != clientHeight) {
        clientWidth = viewWidth;
        clientHeight = viewHeight;
        layout(viewWidth);
        navigator.place(*this, viewHeight);
        if (type == DOC_TEXT) {
            document->draw(reinterpret_cast<litehtml::uint_ptr>(view), 0, navigator.getCurrentOffset(), &clip);
            return;
        }
    }

    if (type == DOC_HTML)
        imageCache.update();
    navigator.animate(elapsedMs);
    focusLink(navigator.getFocusedLink());
    document->draw(reinterpret_cast<litehtml::uint_ptr>(view), 0, navigator.getCurrentOffset(), &clip);

    // Set by draw_background during the draw. Laying out has to wait until litehtml has finished
    // walking the tree, and the next paint shows the new places.
    if (relayoutPending) {
        relayoutPending = false;
        layout(clientWidth);
        navigator.reflowed(*this);
    }
}

bool HTMLViewer::layoutFor(int width, int height)
{
    if (!document || (width == clientWidth && height == clientHeight))
        return false;
    clientWidth = width;
    clientHeight = height;
    layout(width);
    return true;
}

// Paints the page from row top on, without the navigator. True means that a picture's size became
// known and the page was laid out again: the rows just painted may no longer match and need
// another call.
bool HTMLViewer::drawRows(DisplayAdapter* view, int top)
{
    if (!document || !view)
        return false;
    if (type == DOC_HTML)
        imageCache.update();
    const litehtml::position clip(0, 0, view->getWidth(), view->getHeight());
    document->draw(reinterpret_cast<litehtml::uint_ptr>(view), 0, -top, &clip);
    if (!relayoutPending)
        return false;
    relayoutPending = false;
    layout(clientWidth);
    return true;
}

// The early return spares restyling two links at every paint. The old link loses its mark before
// hoveredLink moves on, as the index is the only trace of it.
void HTMLViewer::focusLink(int index)
{
    if (index == hoveredLink)
        return;
    setHover(hoveredLink, false);
    hoveredLink = index >= 0 && index < linkCount() ? index : -1;
    setHover(hoveredLink, true);
}

bool HTMLViewer::anchorTop(const char* name, int* top) const
{
    bool found = false;
    forEachAnchor([&](const char* anchor, int y) {
        if (!found && std::strcmp(anchor, name) == 0) {
            *top = y;
            found = true;
        }
    });
    return found;
}

// Without a data-i attribute dataIndex is -1. The href is null for a bad index or a link without
// one.
const char* HTMLViewer::linkHref(int i, int64_t* dataIndex) const
{
    const char* dataI = linkAttribute(i, "data-i");
    *dataIndex = dataI && *dataI ? std::strtoll(dataI, nullptr, 10) : -1;
    return linkAttribute(i, "href");
}

// Shows text in place of the path in the message for a page not loaded. It is read after
// removeDocument, so it must not point into a text of this viewer.
void HTMLViewer::refusePage(const char* text)
{
    removeDocument();
    baseUrl = String2(text);
}

void HTMLViewer::setLanguage(const char* code)
{
    language = code && *code ? code : "en";
}

const char* HTMLViewer::linkAttribute(int i, const char* name) const
{
    if (i < 0 || i >= linkCount())
        return nullptr;
    return links[static_cast<size_t>(i)]->get_attr(name);
}

// Scrolling, focus and history are kept in navigator; this and the following methods only hand it
// the viewer as the page to ask.
void HTMLViewer::scrollDown(int n)
{
    navigator.scrollDown(*this, n);
}

void HTMLViewer::validateLink()
{
    navigator.validateLink(*this);
}

void HTMLViewer::scrollToBottom()
{
    navigator.scrollToBottom(*this);
}

void HTMLViewer::scrollToTop()
{
    navigator.scrollToTop(*this);
}

int HTMLViewer::click()
{
    return navigator.click(*this);
}

int HTMLViewer::back()
{
    return navigator.back(*this);
}

// Container callbacks

litehtml::uint_ptr HTMLViewer::create_font(const litehtml::tchar_t*, int size, int weight, litehtml::font_style,
                                           unsigned int, litehtml::font_metrics* fm)
{
    if (!fm)
        return 0;
    int face;
    int height;
    // Tried from the largest face down. Text below the two large faces gets a line of 18 pixels,
    // mini included, so small print keeps the spacing of normal text.
    if (size >= Font::getFontHeight(FONT_MAXI)) {
        face = FONT_MAXI;
        height = Font::getFontHeight(FONT_MAXI);
    } else if (weight >= 700 && size >= Font::getFontHeight(FONT_BIG)) {
        face = FONT_BIG;
        height = Font::getFontHeight(FONT_BIG);
    } else {
        height = kLineHeight;
        face = size < kLineHeight ? FONT_MINI : (weight >= 700 ? FONT_BOLD : FONT_NORMAL);
    }
    fm->height = height;
    // Derived from the height alone: 18 gives descent 3, ascent 15 and x_height 9.
    fm->descent = height / 5;
    fm->ascent = height - fm->descent;
    fm->x_height = height / 2;
    fm->draw_spaces = false;
    return static_cast<litehtml::uint_ptr>(face) + kFontBase;
}

void HTMLViewer::delete_font(litehtml::uint_ptr) {}

int HTMLViewer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font)
{
    if (!text)
        return 0;
    return Font::getFontWidth(static_cast<Font_Enum>(faceOf(font)), text, -1);
}

void HTMLViewer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                           litehtml::web_color color, const litehtml::position& pos)
{
    DisplayAdapter* view = viewOf(hdc);
    if (!view || !text)
        return;
    view->setColor(color.red, color.green, color.blue, color.alpha);
    view->string(pos.x, pos.y, text, static_cast<Font_Enum>(faceOf(font)));
}

int HTMLViewer::pt_to_px(int pt) const
{
    // 12 points give 18 pixels, the default font size; the division cuts, so 7 give 10.
    return pt * 3 / 2;
}

int HTMLViewer::get_default_font_size() const
{
    return kLineHeight;
}

const litehtml::tchar_t* HTMLViewer::get_default_font_name() const
{
    return "";
}

// Markers are placed from the right edge of their box, next to the text. Styles without a case
// here, such as Roman numerals, are shown as decimal numbers.
void HTMLViewer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker)
{
    DisplayAdapter* view = viewOf(hdc);
    if (!view)
        return;
    view->setColor(marker.color.red, marker.color.green, marker.color.blue, marker.color.alpha);
    const litehtml::position& box = marker.pos;
    switch (marker.marker_type) {
    case litehtml::list_style_type_none:
        return;
    case litehtml::list_style_type_circle:
    case litehtml::list_style_type_disc:
        view->circle(box.x + box.width - 4, box.y + (box.height + 2) / 2, 3);
        return;
    case litehtml::list_style_type_square:
        view->filledRectangle(box.x + box.width - 6, box.y + (box.height - 1) / 2, 5, 5);
        return;
    default: {
        char text[16];
        if (marker.marker_type == litehtml::list_style_type_lower_alpha
            || marker.marker_type == litehtml::list_style_type_lower_latin) {
            // A list may start anywhere in the int range: wrapped in 64 bits, never overflowing.
            const long long letter = ((static_cast<long long>(marker.index) - 1) % 26 + 26) % 26;
            // 1 gives a, 26 z and 27 a again; 0 gives z, since -1 % 26 + 26 is 25.
            std::snprintf(text, sizeof text, "%c.", static_cast<char>('a' + letter));
        } else {
            std::snprintf(text, sizeof text, "%d.", marker.index);
        }
        const int width = text_width(text, marker.font);
        view->string(box.x + box.width - width, box.y, text, FONT_NORMAL);
        return;
    }
    }
}

void HTMLViewer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool)
{
    imageCache.addImage(src);
}

// The size is known only after the first decoding; sz stays untouched for a picture not in the
// table.
void HTMLViewer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*, litehtml::size& sz)
{
    if (const ImageCache::MediaNamedImage* entry = imageCache.getImage(src)) {
        sz.width = static_cast<int>(entry->width);
        sz.height = static_cast<int>(entry->height);
    }
}

// Fills with a colour or draws a picture, and img elements come this way too. For a colour, alpha
// only decides whether it is drawn at all; what is drawn is opaque.
void HTMLViewer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg)
{
    DisplayAdapter* view = viewOf(hdc);
    if (!view)
        return;
    view->setColor(bg.color.red, bg.color.green, bg.color.blue, 255);
    if (bg.image.empty()) {
        // A transparent background leaves what lies below.
        if (bg.color.alpha == 0)
            return;
        const litehtml::position& box = bg.clip_box;
        if (box.width > 0 && box.height > 0)
            view->filledRectangle(box.x, box.y, static_cast<unsigned>(box.width), static_cast<unsigned>(box.height));
        return;
    }
    char sizeChanged = 0;
    imageCache.drawImage(view, bg.image.c_str(), bg.position_x, bg.position_y, bg.image_size.width,
                         bg.image_size.height, &sizeChanged);
    if (sizeChanged)
        relayoutPending = true;
}

void HTMLViewer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& box,
                              bool)
{
    DisplayAdapter* view = viewOf(hdc);
    if (!view || (box.width == 0 && box.height == 0))
        return;
    auto drawn = [](const litehtml::border& side) {
        // litehtml's enumeration puts none and hidden first, so greater means visible; each
        // visible style is drawn as a solid line.
        return side.width > 0 && side.style > litehtml::border_style_hidden;
    };
    auto colour = [view](const litehtml::border& side) {
        view->setColor(side.color.red, side.color.green, side.color.blue, side.color.alpha);
    };
    // Borders lie inside the box: one 3 wide on the right of a box at 10 with width 100 covers
    // columns 107 to 109. Lengths go through max, as a negative one would become huge as unsigned.
    const int x = box.x;
    const int y = box.y;
    const int w = box.width;
    const int h = box.height;
    if (drawn(borders.top)) {
        colour(borders.top);
        if (borders.top.width == 1)
            view->line(x, y, x + w - 1, y);
        else
            view->filledRectangle(x, y, static_cast<unsigned>(std::max(w, 0)), static_cast<unsigned>(borders.top.width));
    }
    if (drawn(borders.right)) {
        colour(borders.right);
        if (borders.right.width == 1)
            view->line(x + w - 1, y, x + w - 1, y + h - 1);
        else
            view->filledRectangle(x + w - borders.right.width, y, static_cast<unsigned>(borders.right.width),
                                  static_cast<unsigned>(std::max(h, 0)));
    }
    if (drawn(borders.bottom)) {
        colour(borders.bottom);
        if (borders.bottom.width == 1)
            view->line(x, y + h - 1, x + w - 1, y + h - 1);
        else
            view->filledRectangle(x, y + h - borders.bottom.width, static_cast<unsigned>(std::max(w, 0)),
                                  static_cast<unsigned>(borders.bottom.width));
    }
    if (drawn(borders.left)) {
        colour(borders.left);
        if (borders.left.width == 1)
            view->line(x, y, x, y + h - 1);
        else
            view->filledRectangle(x, y, static_cast<unsigned>(borders.left.width), static_cast<unsigned>(std::max(h, 0)));
    }
}

void HTMLViewer::set_caption(const litehtml::tchar_t* text)
{
    caption = String2(text ? text : "");
}

void HTMLViewer::set_base_url(const litehtml::tchar_t* url)
{
    baseUrl = String2(url ? url : "");
}

void HTMLViewer::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

void HTMLViewer::on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) {}

void HTMLViewer::set_cursor(const litehtml::tchar_t*) {}

void HTMLViewer::transform_text(litehtml::tstring& text, litehtml::text_transform tt)
{
    if (tt == litehtml::text_transform_none)
        return;
    const bool upper = tt != litehtml::text_transform_lowercase;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            text[i] = static_cast<char>(changeCase(lead, upper));
            ++i;
        } else if ((lead & 0xE0) == 0xC0 && i + 1 < text.size()
                   && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // 0xC3 0xA9 decodes to 0xE9, whose capital 0xC9 is written back as 0xC3 0x89. The
            // length stays the same, so the loop may change the text in place.
            const unsigned code = (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            const unsigned changed = changeCase(code, upper);
            // Every partner in these ranges keeps a two-byte form.
            if (changed >= 0x80 && changed < 0x800) {
                text[i] = static_cast<char>(0xC0 | (changed >> 6));
                text[i + 1] = static_cast<char>(0x80 | (changed & 0x3F));
            }
            i += 2;
        } else {
            ++i;
        }
    }
}

// Style sheets are read and rebuilt with the page; the rebuilt page imports nothing.
void HTMLViewer::import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) {}

void HTMLViewer::set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) {}

void HTMLViewer::del_clip() {}

void HTMLViewer::get_client_rect(litehtml::position& client) const
{
    // The size of the latest layout: drawHtml and layoutFor set it before they render, since
    // litehtml may ask for it while doing so.
    client = litehtml::position(0, 0, clientWidth, clientHeight);
}

std::shared_ptr<litehtml::element> HTMLViewer::create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                              const std::shared_ptr<litehtml::document>&)
{
    // Null leaves each tag to litehtml's own elements.
    return nullptr;
}

void HTMLViewer::get_media_features(litehtml::media_features& media) const
{
    // Media queries see the current view as width and height but a fixed screen of 320 x 240 as
    // the device.
    media.type = litehtml::media_type_screen;
    media.width = clientWidth;
    media.height = clientHeight;
    media.device_width = kScreenWidth;
    media.device_height = kScreenHeight;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 0;
    media.resolution = 96;
}

void HTMLViewer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const
{
    language = this->language;
    culture.clear();
}

/*
 * Draws the built-in pictures from vector shapes and hands them out as Image objects. A table
 * pairs each icon with a drawing function; drawPictureTable gives every row a new canvas of the
 * picture's size, runs the function and writes the result into that picture's pixels. The five
 * logos are painted in colour by separate functions, straight into their pixel arrays. A static
 * initialiser runs all of this once. Other code then reaches the pictures through the names in
 * Images or by string through getInternalImage, and both ways lead to the same objects.
 */
#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

#include <cstring>

// Pixel storage is filled once by drawPictures() below, before main() runs.

namespace Images {

// The arguments are name, width, height and bits per pixel. The drawing functions use fixed
// coordinates within these sizes, so a changed size needs its shapes adjusted as well.
PICTURE(Help, 24, 20, 8)
PICTURE(ListIcon, 15, 15, 8)
PICTURE(EditIcon, 16, 16, 1)
PICTURE(ConfirmSmall, 16, 14, 1)
PICTURE(RejectSmall, 16, 14, 1)
PICTURE(LogoRV24, 115, 33, 32)
PICTURE(LogoRW, 115, 33, 32)
PICTURE(LogoRV16, 115, 33, 32)
PICTURE(LogoTop, 320, 85, 32)
PICTURE(LogoStart, 320, 181, 24)
PICTURE(FM_A, 30, 16, 1)
PICTURE(FM_B, 30, 16, 1)

} // namespace Images

namespace {

// Kept in the unnamed namespace, so short names such as File or Left cannot clash with other
// source files when linking. They are reached from outside through the references in Images
// further down or through FormImages.
PICTURE(SndOn, 8, 16, 1)
PICTURE(SndOff, 12, 16, 1)
PICTURE(Left, 22, 22, 1)
PICTURE(Right, 22, 22, 1)
PICTURE(Up, 22, 22, 1)
PICTURE(Down, 22, 22, 1)
PICTURE(OkBig, 20, 20, 1)
PICTURE(ListBig, 20, 20, 1)
PICTURE(Wait, 16, 14, 8)
PICTURE(CrossBig, 20, 20, 1)
PICTURE(ModelG, 67, 56, 1)
PICTURE(ModelGDS, 67, 56, 1)
PICTURE(ModelAir, 63, 56, 1)
PICTURE(ModelHeli, 72, 56, 1)
PICTURE(ModelCopter, 63, 56, 1)
PICTURE(Servo, 54, 24, 8)
PICTURE(Play, 11, 18, 1)
PICTURE(Timer, 24, 20, 8)
PICTURE(Download, 28, 23, 8)
PICTURE(Stop, 16, 16, 1)
PICTURE(Inc, 16, 16, 1)
PICTURE(Dec, 16, 16, 1)
PICTURE(Music, 16, 16, 8)
PICTURE(Folder, 17, 16, 8)
PICTURE(Global, 31, 16, 1)
PICTURE(Single, 30, 16, 1)
PICTURE(SingleDir, 30, 16, 1)
PICTURE(DoubleDir, 30, 16, 1)
PICTURE(Rec, 14, 14, 1)
PICTURE(StopSmall, 14, 14, 1)
PICTURE(Refresh, 16, 16, 8)
PICTURE(Tools, 25, 23, 1)
PICTURE(Add, 30, 23, 1)
PICTURE(Delete, 30, 23, 1)
PICTURE(GraphBig, 44, 20, 8)
PICTURE(Graph, 16, 16, 8)
PICTURE(Forward, 34, 23, 1)
PICTURE(Backward, 34, 23, 1)
PICTURE(ZoomIn, 38, 23, 1)
PICTURE(ZoomOut, 38, 23, 1)
PICTURE(Key, 58, 22, 8)
PICTURE(File, 16, 16, 8)
PICTURE(Backspace, 36, 18, 8)
PICTURE(Browser, 31, 23, 8)

#undef PICTURE

using Draw = void (*)(PictureCanvas&);

// A left-pointing arrow in a 22 x 22 box; the other three are its mirror and transposes.
const float kArrow[] = {2, 11, 11, 2.5f, 11, 7.5f, 20, 7.5f, 20, 14.5f, 11, 14.5f, 11, 19.5f};

// Derives all four directions from kArrow. The tip (2, 11) stays at the left, goes to (20, 11)
// when mirrored, to (11, 2) at the top when transposed, and to (11, 20) at the bottom with both.
void arrow(PictureCanvas& c, bool mirror, bool transpose)
{
    float p[14];
    for (int i = 0; i < 7; ++i) {
        float x = kArrow[2 * i];
        const float y = kArrow[2 * i + 1];
        // The mirroring has to come before the swap, where it turns into a vertical flip. Done
        // afterwards on x, it would leave the tip of Down at the top.
        if (mirror)
            x = 22 - x;
        p[2 * i] = transpose ? y : x;
        p[2 * i + 1] = transpose ? x : y;
    }
    c.polygon(p, 7);
}

// Stays within x 0 to 7, so that SndOff, which is 12 wide against 8, can reuse it and put its
// cross at 8.5 to 11.2.
void speaker(PictureCanvas& c)
{
    c.rect(0, 5.5f, 2.5f, 5);
    c.polygon({2.5f, 5.5f, 7, 1.5f, 7, 14.5f, 2.5f, 10.5f});
}

// Laid out for a 20 x 20 box at scale 1; ListIcon uses 0.75 for its 15 x 15 box. The right edge of
// the bars, 18.8, then becomes 14.1.
void listLines(PictureCanvas& c, float scale)
{
    for (int i = 0; i < 3; ++i) {
        const float y = (3.2f + 5.5f * i) * scale;
        // The offset of 1.3 is half the bar's height of 2.6, which centres the bullet on its bar.
        c.circle(3.3f * scale, y + 1.3f * scale, 1.8f * scale);
        c.rect(6.8f * scale, y, 12 * scale, 2.6f * scale);
    }
}

void magnifier(PictureCanvas& c, bool plus)
{
    c.ring(15, 9.5f, 8, 2.2f);
    c.line(21, 15.5f, 27, 21, 3.4f);
    c.rect(11, 8.7f, 8, 1.8f);
    if (plus)
        c.rect(14.1f, 5.5f, 1.8f, 8);
}

void fastWind(PictureCanvas& c, bool backward)
{
    // The second triangle starts at x = 17, exactly where the first one's tip ends (6 + 11). The
    // backward form replaces x by 34 - x, 34 being the picture's width.
    for (float x0 : {6.0f, 17.0f}) {
        if (backward)
            c.polygon({34 - x0, 3, 34 - x0 - 11, 11.5f, 34 - x0, 20});
        else
            c.polygon({x0, 3, x0 + 11, 11.5f, x0, 20});
    }
}

// Scales with the box, so GraphBig (44 x 20) and Graph (16 x 16) share it; only the stroke widths
// and margins are fixed.
void graph(PictureCanvas& c, float w, float h)
{
    c.polyline({1.5f, 0.5f, 1.5f, h - 1.5f, w - 0.5f, h - 1.5f}, 1.4f);
    // Six equal steps carry the seven points of the curve from x = 3 to w - 2. For w = 44 the step
    // is 6.5 and the last point lies at 42.
    const float sx = (w - 5) / 6;
    const float base = h - 3;
    const float top = 2;
    // Each height is a fraction of the span from base to top. With h = 20 the base is 17, so the
    // second point, at 0.2, lies at 17 - 15 * 0.2 = 14.
    c.polyline({3, base, 3 + sx, base - (base - top) * 0.2f, 3 + 2 * sx, base - (base - top) * 0.8f, 3 + 3 * sx,
                top, 3 + 4 * sx, base - (base - top) * 0.55f, 3 + 5 * sx, base - (base - top) * 0.35f, 3 + 6 * sx,
                base - (base - top) * 0.7f},
               1.5f);
}

void modelGlider(PictureCanvas& c)
{
    c.polygon({0.5f, 19, 30, 15, 37, 15, 66.5f, 19, 66.5f, 22.5f, 37, 21.5f, 30, 21.5f, 0.5f, 22.5f});
    c.ellipse(33.5f, 14, 2.8f, 9);
    c.line(33.5f, 14, 33.5f, 50, 2.6f);
    c.polygon({24, 46, 43, 46, 43, 49.5f, 24, 49.5f});
}

void modelDynamicSoaring(PictureCanvas& c)
{
    c.polygon({33.5f, 9, 66.5f, 33, 66.5f, 37.5f, 33.5f, 25, 0.5f, 37.5f, 0.5f, 33});
    c.ellipse(33.5f, 18, 3, 12);
    c.line(33.5f, 20, 33.5f, 46, 2.6f);
    c.line(33.5f, 45, 24, 53, 2.4f);
    c.line(33.5f, 45, 43, 53, 2.4f);
}

void modelAirplane(PictureCanvas& c)
{
    c.ellipse(31.5f, 29, 4, 24);
    c.polygon({1.5f, 19, 61.5f, 19, 61.5f, 27, 1.5f, 27});
    c.polygon({19, 45, 44, 45, 44, 50.5f, 19, 50.5f});
    c.line(21, 3.5f, 42, 3.5f, 2.6f);
}

void modelHelicopter(PictureCanvas& c)
{
    c.ellipse(24, 32, 16, 11);
    c.line(38, 30, 65, 26, 3.6f);
    c.polygon({62, 16, 67, 16, 70.5f, 30, 64, 30});
    c.line(24, 21, 24, 11, 3);
    c.line(2, 10.5f, 46, 10.5f, 2.6f);
    c.line(11, 48, 37, 48, 2.6f);
    c.line(17, 41, 17, 48, 2.2f);
    c.line(31, 41, 31, 48, 2.2f);
    // The window is cut out of the cabin already on the canvas, so it must follow the ellipse.
    // Erasing stays on until switched off and would affect any shape added after it.
    c.setErase(true);
    c.ellipse(15.5f, 29, 6, 5);
    c.setErase(false);
}

void modelCopter(PictureCanvas& c)
{
    c.line(12, 12, 51, 44, 3.6f);
    c.line(51, 12, 12, 44, 3.6f);
    // The body is centred on (31.5, 28), the point where the two arms cross.
    c.rect(24.5f, 20, 14, 16);
    for (float x : {11.5f, 51.5f})
        for (float y : {11.5f, 44.5f})
            c.ring(x, y, 10.5f, 2.2f);
}

void servo(PictureCanvas& c)
{
    c.rect(4, 9, 34, 14);
    c.rect(0.5f, 11, 41, 3);
    c.circle(12, 6, 4.5f);
    c.polygon({10, 3, 40, 4.5f, 40, 7.5f, 10, 9});
    c.line(38, 19, 53, 19, 2.2f);
    c.setErase(true);
    c.line(8, 17.5f, 34, 17.5f, 1.2f);
    c.setErase(false);
}

void help(PictureCanvas& c)
{
    c.ring(12, 10, 9.6f, 1.8f);
    // Angles grow clockwise on the screen, as y points down: the arc runs from the left (180) over
    // the top (270) to the lower right, 405 being 45 degrees past a full turn. It ends near (14.3,
    // 10.1), where the next line picks it up.
    c.arc(12, 7.8f, 3.3f, 180, 405, 2.1f);
    c.line(14.3f, 10.1f, 12, 12.2f, 2.1f);
    c.circle(12, 15.4f, 1.4f);
}

void timer(PictureCanvas& c)
{
    c.ring(12, 11.5f, 8.3f, 2);
    c.line(12, 11.5f, 12, 6.2f, 1.7f);
    c.line(12, 11.5f, 15.5f, 13.2f, 1.7f);
    c.rect(9.5f, 0.5f, 5, 2.4f);
    c.line(18.5f, 3.5f, 20.5f, 5.5f, 1.8f);
}

void download(PictureCanvas& c)
{
    c.polygon({11, 1, 17, 1, 17, 8, 22, 8, 14, 16.5f, 6, 8, 11, 8});
    c.polyline({2, 13, 2, 21, 26, 21, 26, 13}, 2.4f);
}

void music(PictureCanvas& c)
{
    c.ellipse(4, 13, 3, 2.3f);
    c.ellipse(12.2f, 11, 3, 2.3f);
    c.line(6.3f, 13, 6.3f, 3, 1.5f);
    c.line(14.5f, 11, 14.5f, 1.5f, 1.5f);
    c.polygon({5.6f, 2.2f, 15.2f, 0.2f, 15.2f, 3.4f, 5.6f, 5.4f});
}

void folder(PictureCanvas& c)
{
    c.polygon({0.5f, 2.5f, 6, 2.5f, 8, 4.5f, 16.5f, 4.5f, 16.5f, 14.5f, 0.5f, 14.5f});
    c.setErase(true);
    c.line(1, 7, 16, 7, 1.1f);
    c.setErase(false);
}

void globe(PictureCanvas& c)
{
    // The ring spans about x 8 to 23 of the 31 wide picture; the two short dashes at the end fill
    // the room on either side.
    c.ring(15.5f, 8, 7.6f, 1.4f);
    c.line(8.5f, 8, 22.5f, 8, 1.2f);
    c.line(15.5f, 1, 15.5f, 15, 1.2f);
    c.line(10, 4, 21, 4, 1.1f);
    c.line(10, 12, 21, 12, 1.1f);
    c.line(2, 8, 6, 8, 1.4f);
    c.line(25, 8, 29, 8, 1.4f);
}

void single(PictureCanvas& c)
{
    c.frame(8, 0.5f, 14, 15, 1.6f);
    c.text("1", 12.4f, 3, 10, 1.7f);
}

void refresh(PictureCanvas& c)
{
    // Sweeps 280 degrees and leaves a gap of 80 at the top. The end at 230 degrees falls near
    // (4.5, 4.3), under the arrowhead drawn next.
    c.arc(8, 8.5f, 5.5f, -50, 230, 2);
    c.polygon({8.2f, 1.2f, 5.8f, 6.4f, 2.4f, 1.4f});
}

void tools(PictureCanvas& c)
{
    c.line(4, 19.5f, 15, 8.5f, 3.8f);
    c.ring(17.5f, 6.5f, 5.5f, 3);
    // Cuts the jaw of the spanner out of the ring, hence after the ring is drawn.
    c.setErase(true);
    c.polygon({18, 5, 23, 0, 26, 3, 21, 8});
    c.setErase(false);
}

void trash(PictureCanvas& c)
{
    c.rect(7.5f, 3.5f, 15, 2.2f);
    c.rect(12.5f, 1, 5, 2.5f);
    c.polygon({9, 7, 21, 7, 20, 21.5f, 10, 21.5f});
    c.setErase(true);
    for (float x : {12.8f, 15.0f, 17.2f})
        c.line(x, 9.5f, x, 19, 1.1f);
    c.setErase(false);
}

void key(PictureCanvas& c)
{
    c.ring(9, 11, 8.5f, 3.2f);
    c.rect(17, 9.4f, 39, 3.2f);
    // Both bits start at y = 12, inside the shaft, which reaches down to 12.6, so no seam shows
    // between them.
    c.rect(44, 12, 3.2f, 5);
    c.rect(50, 12, 3.2f, 7);
}

void file(PictureCanvas& c)
{
    c.polygon({2.5f, 0.5f, 10, 0.5f, 13.5f, 4, 13.5f, 15.5f, 2.5f, 15.5f});
    // The fold and the text lines lie on the filled sheet and would not show unless they were
    // erased from it.
    c.setErase(true);
    c.polyline({9.6f, 0.5f, 9.6f, 4.4f, 13.5f, 4.4f}, 1);
    for (float y : {7.5f, 10.0f, 12.5f})
        c.line(4.8f, y, 11.2f, y, 1);
    c.setErase(false);
}

void backspace(PictureCanvas& c)
{
    c.polygon({0.5f, 9, 9, 0.5f, 35.5f, 0.5f, 35.5f, 17.5f, 9, 17.5f});
    c.setErase(true);
    c.line(16, 5, 26, 13, 2.2f);
    c.line(26, 5, 16, 13, 2.2f);
    c.setErase(false);
}

void browser(PictureCanvas& c)
{
    c.frame(0.5f, 0.5f, 30, 22, 1.6f);
    c.rect(0.5f, 0.5f, 30, 5);
    c.ring(15.5f, 14, 5.6f, 1.3f);
    c.line(10, 14, 21, 14, 1.1f);
    c.line(15.5f, 8.5f, 15.5f, 19.5f, 1.1f);
}

void hourglass(PictureCanvas& c)
{
    c.rect(2, 0.5f, 12, 1.8f);
    c.rect(2, 11.7f, 12, 1.8f);
    // The outline narrows to a waist from x 7.2 to 8.8 at y = 7; the triangle erased below hollows
    // out the upper half.
    c.polygon({3.5f, 2, 12.5f, 2, 8.8f, 7, 12.5f, 12, 3.5f, 12, 7.2f, 7});
    c.setErase(true);
    c.polygon({5.5f, 3, 10.5f, 3, 8, 6});
    c.setErase(false);
}

// The stroke face's capitals on a transparent 115 x 33 picture.
void transmitterLogo(unsigned char* pixels, const char* name)
{
    // The size must match the 115 x 33 pictures of 32 bits: 115 * 33 * 4 = 15180 bytes. The
    // caller's array has to hold that many.
    std::memset(pixels, 0, 115 * 33 * 4);
    PictureCanvas c(115, 33);
    c.text(name, 3, 2, 23, 4.6f);
    c.paint(pixels, 4, 0xE8541C);
    // One canvas serves both colours. Without the clear, the letters would still be on it and
    // would be painted over in the colour of the underline.
    c.clear();
    c.polygon({3, 28, 112, 26.5f, 112, 29, 3, 31});
    c.paint(pixels, 4, 0x2060B0);
}

// A sail on a swept line: the emblem of the start-up pictures.
void sail(PictureCanvas& c, float x, float y, float s)
{
    // x and y place the top of the mast line and s scales everything from there. The emblem
    // reaches from x - 16s to x + 36s and down to y + 56s.
    c.polygon({x + 10 * s, y, x + 30 * s, y + 44 * s, x + 10 * s, y + 44 * s});
    c.polygon({x + 6 * s, y + 8 * s, x + 6 * s, y + 44 * s, x - 10 * s, y + 44 * s});
    c.polygon({x - 16 * s, y + 48 * s, x + 36 * s, y + 48 * s, x + 28 * s, y + 56 * s, x - 8 * s, y + 56 * s});
}

// A start-up picture: a gradient, the sail and the name, and under them a stripe or a subtitle.
struct StartPicture
{
    // Not owned; must hold 320 x height x bytes.
    unsigned char* pixels;
    int height;
    // Bytes per pixel: 4 for the 32-bit LogoTop, 3 for the 24-bit LogoStart. It has to agree with
    // the depth given to PICTURE.
    int bytes;
    // Colours of the gradient behind everything else.
    unsigned top, bottom;
    float sailX, sailY, sailScale;
    float textX, textY, textHeight, textWidth;
};

// Paints in layers, clearing the canvas between them so that each shape keeps its own colour.
// finish receives an empty canvas and must call paint itself, or its shapes never reach the
// pixels. As a plain function pointer it takes no capturing lambda, which is why the pixels and
// depth are passed along.
void drawStartPicture(const StartPicture& p, void (*finish)(PictureCanvas&, unsigned char*, int))
{
    paintGradient(p.pixels, 320, p.height, p.bytes, p.top, p.bottom);
    PictureCanvas c(320, p.height);
    sail(c, p.sailX, p.sailY, p.sailScale);
    c.paint(p.pixels, p.bytes, 0xF4F6FA);
    c.clear();
    c.text("VELA", p.textX, p.textY, p.textHeight, p.textWidth);
    c.paint(p.pixels, p.bytes, 0xFFFFFF);
    c.clear();
    finish(c, p.pixels, p.bytes);
}

void drawStartPictures()
{
    // At scale 1.1 the emblem spans x 8.4 to 65.6 and ends at y 73.6, so it clears the name at x =
    // 66 and the stripe at y = 82.
    drawStartPicture({Images::LogoTopPixels, 85, 4, 0x0C2A52, 0x2F6FB4, 26, 12, 1.1f, 66, 30, 26, 4.6f},
                     [](PictureCanvas& c, unsigned char* px, int bytes) {
                         c.rect(0, 82, 320, 3);
                         c.paint(px, bytes, 0xE8541C);
                     });
    // Here the name goes below the emblem, which ends at 14 + 56 * 1.6 = 103.6, above the text at
    // 114.
    drawStartPicture({Images::LogoStartPixels, 181, 3, 0x0A2346, 0x3C86CF, 140, 14, 1.6f, 86, 114, 36, 6},
                     [](PictureCanvas& c, unsigned char* px, int bytes) {
                         c.text("RV-24", 122, 158, 16, 3);
                         c.paint(px, bytes, 0xF0A060);
                     });
}

// A rounded frame with three mode bars and the group's letter, A or B.
void flightModeGroup(PictureCanvas& c, bool groupB)
{
    c.frame(0.5f, 0.5f, 29, 15, 1);
    for (int i = 0; i < 3; ++i)
        c.rect(3, 3.5f + i * 3.5f, 9, 2);
    if (!groupB) {
        c.polyline({16, 13.5f, 21, 2.5f, 26, 13.5f}, 1.6f);
        c.line(18, 9.5f, 24, 9.5f, 1.4f);
    } else {
        c.line(17.5f, 2.5f, 17.5f, 13.5f, 1.6f);
        // The two bowls of the B meet at y = 7.8 and both close on the stem at x = 17.5.
        c.polyline({17.5f, 2.5f, 23, 2.5f, 25, 4.5f, 23, 7.8f, 17.5f, 7.8f}, 1.4f);
        c.polyline({17.5f, 7.8f, 24, 7.8f, 26, 10.6f, 24, 13.5f, 17.5f, 13.5f}, 1.4f);
    }
}

// The order of rows does not matter, as no canvas is shared between them. A new icon needs a
// PICTURE line and a row here, or its pixels stay undrawn; to be found by string it also needs a
// row in FormImages. Colour pictures do not belong here.
const PictureDrawing kDrawings[] = {
    {&SndOn, speaker},
    {&SndOff,
     [](PictureCanvas& c) {
         speaker(c);
         c.line(8.5f, 5.5f, 11.2f, 10.5f, 1.4f);
         c.line(11.2f, 5.5f, 8.5f, 10.5f, 1.4f);
     }},
    {&Left, [](PictureCanvas& c) { arrow(c, false, false); }},
    {&Right, [](PictureCanvas& c) { arrow(c, true, false); }},
    {&Up, [](PictureCanvas& c) { arrow(c, false, true); }},
    {&Down, [](PictureCanvas& c) { arrow(c, true, true); }},
    {&Images::ConfirmSmall, [](PictureCanvas& c) { c.polyline({2.2f, 7.2f, 6, 11, 13.8f, 2.6f}, 2.6f); }},
    {&Images::EditIcon,
     [](PictureCanvas& c) {
         c.line(6, 10, 13, 3, 3.8f);
         c.polygon({1, 15, 2.6f, 10, 6, 13.4f});
     }},
    {&OkBig, [](PictureCanvas& c) { c.polyline({3, 10.5f, 8, 15.5f, 17.2f, 4}, 3.2f); }},
    {&ListBig, [](PictureCanvas& c) { listLines(c, 1); }},
    {&Images::RejectSmall,
     [](PictureCanvas& c) {
         c.line(3.5f, 2.5f, 12.5f, 11.5f, 2.6f);
         c.line(12.5f, 2.5f, 3.5f, 11.5f, 2.6f);
     }},
    {&Wait, hourglass},
    {&CrossBig,
     [](PictureCanvas& c) {
         c.line(4, 4, 16, 16, 3.2f);
         c.line(16, 4, 4, 16, 3.2f);
     }},
    {&Images::ListIcon, [](PictureCanvas& c) { listLines(c, 0.75f); }},
    {&ModelG, modelGlider},
    {&ModelGDS, modelDynamicSoaring},
    {&ModelAir, modelAirplane},
    {&ModelHeli, modelHelicopter},
    {&ModelCopter, modelCopter},
    {&Servo, servo},
    {&Play, [](PictureCanvas& c) { c.polygon({1, 1, 10.5f, 9, 1, 17}); }},
    {&Timer, timer},
    {&Download, download},
    {&Images::Help, help},
    {&Stop, [](PictureCanvas& c) { c.rect(3, 3, 10, 10); }},
    {&Inc,
     [](PictureCanvas& c) {
         c.rect(2, 6.5f, 12, 3);
         c.rect(6.5f, 2, 3, 12);
     }},
    {&Dec, [](PictureCanvas& c) { c.rect(2, 6.5f, 12, 3); }},
    {&Music, music},
    {&Folder, folder},
    {&Global, globe},
    {&Single, single},
    {&SingleDir,
     [](PictureCanvas& c) {
         c.rect(3, 6.5f, 17, 3);
         c.polygon({19, 2, 27, 8, 19, 14});
     }},
    {&DoubleDir,
     [](PictureCanvas& c) {
         c.rect(9, 6.5f, 12, 3);
         c.polygon({10, 2, 2, 8, 10, 14});
         c.polygon({20, 2, 28, 8, 20, 14});
     }},
    {&Rec, [](PictureCanvas& c) { c.circle(7, 7, 6); }},
    {&StopSmall, [](PictureCanvas& c) { c.rect(2, 2, 10, 10); }},
    {&Refresh, refresh},
    {&Tools, tools},
    {&Add,
     [](PictureCanvas& c) {
         c.rect(7, 9.9f, 16, 3.2f);
         c.rect(13.4f, 3.5f, 3.2f, 16);
     }},
    {&Delete, trash},
    {&GraphBig, [](PictureCanvas& c) { graph(c, 44, 20); }},
    {&Graph, [](PictureCanvas& c) { graph(c, 16, 16); }},
    {&Forward, [](PictureCanvas& c) { fastWind(c, false); }},
    {&Backward, [](PictureCanvas& c) { fastWind(c, true); }},
    {&ZoomIn, [](PictureCanvas& c) { magnifier(c, true); }},
    {&ZoomOut, [](PictureCanvas& c) { magnifier(c, false); }},
    {&Key, key},
    {&File, file},
    {&Backspace, backspace},
    {&Browser, browser},
    {&Images::FM_A, [](PictureCanvas& c) { flightModeGroup(c, false); }},
    {&Images::FM_B, [](PictureCanvas& c) { flightModeGroup(c, true); }},
};

bool drawPictures()
{
    drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0]));
    transmitterLogo(Images::LogoRV24Pixels, "RV-24");
    transmitterLogo(Images::LogoRWPixels, "RW-24");
    transmitterLogo(Images::LogoRV16Pixels, "RV-16");
    drawStartPictures();
    return true;
}

// Exists for the side effect of its initialiser. It must stay below kDrawings, since
// initialisation within a source file follows the order of definition. The order between source
// files is not fixed, so another file's static initialiser must not count on finished pixels.
const bool picturesDrawn = drawPictures();

} // namespace

namespace Images {

// These are aliases, not copies. The leading :: is essential where the names are equal: in
// Backspace = ::Backspace, a bare name would find the reference being declared and bind it to
// itself.
const Image& ButtonLeft = ::Left;
const Image& ButtonRight = ::Right;
const Image& Backspace = ::Backspace;
const Image& WaitSmall = ::Wait;
const Image& Refresh = ::Refresh;
const Image& Download = ::Download;
const Image& Rec = ::Rec;
const Image& StopSmall = ::StopSmall;
const Image& Graph = ::Graph;
const Image& PlayButton = ::Play;
const Image& StopButton = ::Stop;
const Image& Folder = ::Folder;
const Image& File = ::File;
const Image& Delete = ::Delete;
const Image& Add = ::Add;
const Image& Timer = ::Timer;
const Image& ConfirmBig = ::OkBig;
const Image& RejectBig = ::CrossBig;
const Image& SwitchPoint = ::Up;
const Image& Browser = ::Browser;
const Image& Global = ::Global;
const Image& Single = ::Single;
const Image& SingleDir = ::SingleDir;
const Image& DoubleDir = ::DoubleDir;
const Image& Inc = ::Inc;
const Image& Dec = ::Dec;

} // namespace Images

// Takes the canvas size and output depth from the Image itself, so a row only has to name the
// picture and its function.
void drawPictureTable(const PictureDrawing* table, int count)
{
    for (int i = 0; i < count; ++i) {
        const PictureDrawing& d = table[i];
        PictureCanvas canvas(d.image->width, d.image->height);
        d.draw(canvas);
        // Image shows its pixels as const to users, but the storage behind each row has to be
        // writable; a const array here would be undefined behaviour.
        unsigned char* out = const_cast<unsigned char*>(d.image->data);
        // One-bit pictures are packed, the others get coverage values. toCoverage is not told the
        // depth, so rows must be 1 or 8 bits deep.
        if (d.image->bpp == 1)
            canvas.toMono(out);
        else
            canvas.toCoverage(out);
    }
}

// Names that forms use for pictures, colon included. The row of null pointers ends the search and
// must stay last. SingleDir, DoubleDir, the flight mode groups and the logos have no row, so they
// cannot be looked up by string.
const FormImage FormImages[] = {
    {&SndOn, ":sndOn"},
    {&SndOff, ":sndOff"},
    {&Left, ":left"},
    {&Right, ":right"},
    {&Up, ":up"},
    {&Down, ":down"},
    {&Images::ConfirmSmall, ":ok"},
    {&Images::EditIcon, ":edit"},
    {&OkBig, ":okBig"},
    {&ListBig, ":listBig"},
    {&Images::RejectSmall, ":cross"},
    {&Wait, ":wait"},
    {&CrossBig, ":crossBig"},
    {&Images::ListIcon, ":list"},
    {&ModelG, ":modelG"},
    {&ModelGDS, ":modelGDS"},
    {&ModelAir, ":modelAir"},
    {&ModelHeli, ":modelHeli"},
    {&ModelCopter, ":modelCopter"},
    {&Servo, ":servo"},
    {&Play, ":play"},
    {&Timer, ":timer"},
    {&Download, ":download"},
    {&Images::Help, ":help"},
    {&Stop, ":stop"},
    {&Inc, ":inc"},
    {&Dec, ":dec"},
    {&Music, ":music"},
    {&Folder, ":folder"},
    {&Global, ":global"},
    {&Single, ":single"},
    {&Rec, ":rec"},
    {&StopSmall, ":stopSmall"},
    {&Refresh, ":refresh"},
    {&Tools, ":tools"},
    {&Add, ":add"},
    {&Delete, ":delete"},
    {&GraphBig, ":graphBig"},
    {&Graph, ":graph"},
    {&Forward, ":forward"},
    {&Backward, ":backward"},
    {&ZoomIn, ":zoomIn"},
    {&ZoomOut, ":zoomOut"},
    {&Key, ":key"},
    {&File, ":file"},
    {&Backspace, ":backspace"},
    {&Browser, ":browser"},
    {nullptr, nullptr},
};

// Finds a picture by exact, case-sensitive name: ":ok" gives ConfirmSmall, while "ok" and ":OK"
// give nullptr, as does a null name. The result points to a static object and must not be freed.
const Image* getInternalImage(const char* name)
{
    if (!name)
        return nullptr;
    // Walks the rows in order and stops at the null image before its null name could reach strcmp.
    for (const FormImage* entry = FormImages; entry->image; ++entry)
        if (std::strcmp(entry->name, name) == 0)
            return entry->image;
    return nullptr;
}

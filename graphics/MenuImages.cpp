/*
 * Fills the menu and soft-key pictures during static initialisation. The pictures are defined
 * first, then a table pairs each with a small drawing function, and the initialiser of a constant
 * at the end hands that table to drawPictureTable. Most functions call tile, which fits a few
 * letters into a frame, while the two button arrows are bare triangles. A new picture needs both a
 * PICTURE line and a table row.
 */
#include "graphics/Images.h"

#include "graphics/PictureCanvas.h"
#include "graphics/PictureTable.h"

#include <cstring>

// The menus' row and soft-key pictures: a framed tile with a short mark, drawn once at start-up.

namespace Images {

// The sizes here must agree with the drawing below: 24 goes with MENU_PICTURE and 22 with
// KEY_PICTURE, since tile places its frame from that number alone.
PICTURE(Select, 24, 24, 1)
PICTURE(NewModel, 24, 24, 1)
PICTURE(Basic, 24, 24, 1)
PICTURE(Swashmix, 24, 24, 1)
PICTURE(Function, 24, 24, 1)
PICTURE(ServoSetup, 24, 24, 1)
PICTURE(Fmode, 24, 24, 1)
PICTURE(Digitrim, 24, 24, 1)
PICTURE(Expo, 24, 24, 1)
PICTURE(CurveIcon, 24, 24, 1)
PICTURE(Gyro, 24, 24, 1)
PICTURE(Diff, 24, 24, 1)
PICTURE(VTailIcon, 24, 24, 1)
PICTURE(Ailevator, 24, 24, 1)
PICTURE(Delta, 24, 24, 1)
PICTURE(Butterfly, 24, 24, 1)
PICTURE(Mix, 24, 24, 1)
PICTURE(Sensors, 24, 24, 1)
PICTURE(StickSetup, 24, 24, 1)
PICTURE(LogSw, 24, 24, 1)
PICTURE(NoteIcon, 24, 24, 1)
PICTURE(Alarm, 24, 24, 1)
PICTURE(MainScreen, 24, 24, 1)
PICTURE(Config, 24, 24, 1)
PICTURE(Wireless, 24, 24, 1)
PICTURE(Player, 24, 24, 1)
PICTURE(Velabox, 24, 24, 1)
PICTURE(Usb, 24, 24, 1)
PICTURE(Info, 24, 24, 1)
PICTURE(VarioIcon, 24, 24, 1)
PICTURE(Volume, 24, 24, 1)
PICTURE(ThroLimit, 24, 24, 1)
PICTURE(Voice, 24, 24, 1)
PICTURE(Snaproll, 24, 24, 1)
PICTURE(Sequencer, 24, 24, 1)
PICTURE(Games, 24, 24, 1)
PICTURE(DataAnalyzer, 24, 24, 1)
PICTURE(DevExplorer, 24, 24, 1)
PICTURE(QV, 24, 24, 1)
PICTURE(HeliTuning, 24, 24, 1)
PICTURE(FineTuning, 24, 24, 1)
PICTURE(Advanced, 24, 24, 1)
PICTURE(App, 24, 24, 1)
PICTURE(System, 24, 24, 1)
PICTURE(Images, 24, 24, 1)
PICTURE(MainScreen2, 24, 24, 1)
PICTURE(ThrotleLockBig, 22, 22, 1)
PICTURE(ThrotleUnLockBig, 22, 22, 1)
PICTURE(ServoDisplay, 22, 22, 1)
PICTURE(Key, 22, 22, 1)
PICTURE(ButtonUp, 22, 22, 1)
PICTURE(ButtonDown, 22, 22, 1)
PICTURE(Curve, 22, 22, 1)

} // namespace Images

#undef PICTURE

namespace {

// A mark too wide for the frame is drawn smaller and closer, so that every letter shows whole.
void tile(PictureCanvas& c, const char* mark, float size)
{
    // One pixel stays free on every side: in a 24-pixel tile the frame starts at 1 and is 22 wide.
    c.frame(1, 1, size - 2, size - 2, 1.4f);
    const float lw = 1.3f;
    // The mark starts at x = 4, so size - 7 leaves 3 pixels at its right.
    const float room = size - 7;
    float h = size / 3;
    float gap = PictureCanvas::cTEXT_GAP;
    float x = 4;
    if (PictureCanvas::textWidth(mark, h, lw, gap) > room) {
        const float n = static_cast<float>(std::strlen(mark));
        gap = 1.0f;
        // Solves the text width for the height. A letter counts as 4 units plus one stroke and a
        // gap as gap units, a unit being (h - lw) / 6. Three letters in a 24-pixel tile have room
        // 17: 6 * (17 - 3.9) / (12 + 2) + 1.3 gives about 6.9 instead of 8. The mark must not be
        // empty, or the formula loses its meaning.
        h = 6 * (room - n * lw) / (4 * n + (n - 1) * gap) + lw;
        // A shrunken mark is centred, whereas one that fits keeps its left edge at 4.
        x = (size - PictureCanvas::textWidth(mark, h, lw, gap)) / 2;
    }
    c.text(mark, x, (size - h) / 2, h, lw, gap);
}

// The mark is pasted into the lambda's body as a literal, so nothing has to be captured.
#define MENU_PICTURE(var, mark) {&Images::var, [](PictureCanvas& c) { tile(c, mark, 24); }}
#define KEY_PICTURE(var, mark) {&Images::var, [](PictureCanvas& c) { tile(c, mark, 22); }}

// Rows name their picture by address, so their order need not follow the definitions above. Curve
// and CurveIcon share the mark "CV" but differ in size.
const PictureDrawing kDrawings[] = {
    MENU_PICTURE(Select, "SEL"),
    MENU_PICTURE(NewModel, "NEW"),
    MENU_PICTURE(Basic, "BAS"),
    MENU_PICTURE(Swashmix, "SW"),
    MENU_PICTURE(Function, "FN"),
    MENU_PICTURE(ServoSetup, "SRV"),
    MENU_PICTURE(Fmode, "FM"),
    MENU_PICTURE(Digitrim, "TR"),
    MENU_PICTURE(Expo, "EXP"),
    MENU_PICTURE(CurveIcon, "CV"),
    MENU_PICTURE(Gyro, "GY"),
    MENU_PICTURE(Diff, "DIF"),
    MENU_PICTURE(VTailIcon, "V"),
    MENU_PICTURE(Ailevator, "AIL"),
    MENU_PICTURE(Delta, "D"),
    MENU_PICTURE(Butterfly, "BF"),
    MENU_PICTURE(Mix, "MIX"),
    MENU_PICTURE(Sensors, "SEN"),
    MENU_PICTURE(StickSetup, "STK"),
    MENU_PICTURE(LogSw, "LS"),
    MENU_PICTURE(NoteIcon, "SND"),
    MENU_PICTURE(Alarm, "AL"),
    MENU_PICTURE(MainScreen, "MS"),
    MENU_PICTURE(Config, "CFG"),
    MENU_PICTURE(Wireless, "RF"),
    MENU_PICTURE(Player, "PL"),
    MENU_PICTURE(Velabox, "VB"),
    MENU_PICTURE(Usb, "USB"),
    MENU_PICTURE(Info, "I"),
    MENU_PICTURE(VarioIcon, "VAR"),
    MENU_PICTURE(Volume, "VOL"),
    MENU_PICTURE(ThroLimit, "THL"),
    MENU_PICTURE(Voice, "VO"),
    MENU_PICTURE(Snaproll, "SR"),
    MENU_PICTURE(Sequencer, "SEQ"),
    MENU_PICTURE(Games, "GM"),
    MENU_PICTURE(DataAnalyzer, "DA"),
    MENU_PICTURE(DevExplorer, "DEV"),
    MENU_PICTURE(QV, "MOD"),
    MENU_PICTURE(HeliTuning, "HT"),
    MENU_PICTURE(FineTuning, "FT"),
    MENU_PICTURE(Advanced, "ADV"),
    MENU_PICTURE(App, "APP"),
    MENU_PICTURE(System, "SYS"),
    MENU_PICTURE(Images, "IMG"),
    MENU_PICTURE(MainScreen2, "MS2"),
    KEY_PICTURE(ThrotleLockBig, "TL"),
    KEY_PICTURE(ThrotleUnLockBig, "TU"),
    KEY_PICTURE(ServoDisplay, "SV"),
    KEY_PICTURE(Key, "KEY"),
    {&Images::ButtonUp, [](PictureCanvas& c) { c.polygon({11, 4, 19, 17, 3, 17}); }},
    {&Images::ButtonDown, [](PictureCanvas& c) { c.polygon({3, 5, 19, 5, 11, 18}); }},
    KEY_PICTURE(Curve, "CV"),
};

#undef MENU_PICTURE
#undef KEY_PICTURE

// The comma expression calls drawPictureTable and then yields true, so the constant exists just to
// trigger the call. It must stay below kDrawings and the pictures, because initialisation within
// one source file runs from top to bottom. Static objects of other source files have no such
// guaranteed order and should not count on finished pictures.
const bool menuPicturesDrawn = (drawPictureTable(kDrawings, static_cast<int>(sizeof kDrawings / sizeof kDrawings[0])), true);

} // namespace

/*
 * Checks the built-in pictures: the FormImages list against a table of names, sizes and depths,
 * the lookup by name against that list, and logos, trims and tiles through their own objects.
 * Pixel bytes are read directly, so the tests depend on the layouts: packed 1-bit rows with the
 * leftmost pixel in the high bit, one byte a pixel at 8 bits, four bytes with alpha last at 32. No
 * reference pictures are kept; bounds on the number of set pixels and byte comparisons between
 * related pictures take their place.
 */
#include "graphics/Images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A row's position in kTable is also the index its picture must have in FormImages.
struct Expected
{
    const char* name;
    int width;
    int height;
    int bpp;
};

// Order matters: a picture inserted in the middle of FormImages needs its row at the same place
// here, and the count of 47 in the test below has to follow.
const Expected kTable[] = {
    {":sndOn", 8, 16, 1},       {":sndOff", 12, 16, 1},     {":left", 22, 22, 1},       {":right", 22, 22, 1},
    {":up", 22, 22, 1},         {":down", 22, 22, 1},       {":ok", 16, 14, 1},         {":edit", 16, 16, 1},
    {":okBig", 20, 20, 1},      {":listBig", 20, 20, 1},    {":cross", 16, 14, 1},      {":wait", 16, 14, 8},
    {":crossBig", 20, 20, 1},   {":list", 15, 15, 8},       {":modelG", 67, 56, 1},     {":modelGDS", 67, 56, 1},
    {":modelAir", 63, 56, 1},   {":modelHeli", 72, 56, 1},  {":modelCopter", 63, 56, 1}, {":servo", 54, 24, 8},
    {":play", 11, 18, 1},       {":timer", 24, 20, 8},      {":download", 28, 23, 8},   {":help", 24, 20, 8},
    {":stop", 16, 16, 1},       {":inc", 16, 16, 1},        {":dec", 16, 16, 1},        {":music", 16, 16, 8},
    {":folder", 17, 16, 8},     {":global", 31, 16, 1},     {":single", 30, 16, 1},     {":rec", 14, 14, 1},
    {":stopSmall", 14, 14, 1},  {":refresh", 16, 16, 8},    {":tools", 25, 23, 1},      {":add", 30, 23, 1},
    {":delete", 30, 23, 1},     {":graphBig", 44, 20, 8},   {":graph", 16, 16, 8},      {":forward", 34, 23, 1},
    {":backward", 34, 23, 1},   {":zoomIn", 38, 23, 1},     {":zoomOut", 38, 23, 1},    {":key", 58, 22, 8},
    {":file", 16, 16, 8},       {":backspace", 36, 18, 8},  {":browser", 31, 23, 8},
};

// Pixels with ink (set bits, or coverage above half) out of all.
int inked(const Image& image)
{
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Rows at 1 bit are padded to whole bytes: a 22 px row takes (22 + 7) / 8 = 3 bytes,
            // and the pixel at x = 9 is in byte 1, shifted down by 7 - 1 = 6. Rows at 8 bits have
            // no padding. Any other depth adds nothing, so the caller's check for some ink would
            // fail.
            if (image.bpp == 1)
                count += (image.data[y * ((image.width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
            else if (image.bpp == 8)
                count += image.data[y * image.width + x] > 127;
        }
    return count;
}

TEST(BuiltInPictures, TableInOrderWithSizesAndDepths)
{
    const int n = sizeof kTable / sizeof kTable[0];
    ASSERT_EQ(47, n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(kTable[i].name);
        // Ends the test here on a null picture, since the lines below follow the pointer.
        ASSERT_NE(nullptr, FormImages[i].image);
        EXPECT_STREQ(kTable[i].name, FormImages[i].name);
        EXPECT_EQ(kTable[i].width, FormImages[i].image->width);
        EXPECT_EQ(kTable[i].height, FormImages[i].image->height);
        EXPECT_EQ(kTable[i].bpp, FormImages[i].image->bpp);
        // Addresses are compared: the lookup has to hand out the listed object itself, not an
        // equal one.
        EXPECT_EQ(FormImages[i].image, getInternalImage(kTable[i].name));
        // Drawn, and not a filled block.
        const int ink = inked(*FormImages[i].image);
        EXPECT_GT(ink, 0);
        // Nine tenths in whole numbers: for 16 x 14 the bound is 224 * 9 / 10 = 201, so at most
        // 200 pixels may be inked.
        EXPECT_LT(ink, kTable[i].width * kTable[i].height * 9 / 10);
    }
    // The entry after the last picture is null in both fields, so a loop over the list can stop
    // without knowing its length.
    EXPECT_EQ(nullptr, FormImages[n].image);
    EXPECT_EQ(nullptr, FormImages[n].name);
}

TEST(BuiltInPictures, LookUpIsExact)
{
    // Wrong case, a missing colon, a trailing space and the empty name must all miss: names are
    // neither trimmed nor folded.
    for (const char* name : {":OK", "ok", ":ok ", "", ":", ":Help"})
        EXPECT_EQ(nullptr, getInternalImage(name)) << name;
    EXPECT_EQ(nullptr, getInternalImage(nullptr));
    const Image* ok = getInternalImage(":ok");
    ASSERT_EQ(&Images::ConfirmSmall, ok);
    EXPECT_EQ(16, ok->width);
    EXPECT_EQ(14, ok->height);
    EXPECT_EQ(1, ok->bpp);
    EXPECT_EQ(&Images::Help, getInternalImage(":help"));
    EXPECT_EQ(&Images::ListIcon, getInternalImage(":list"));
    EXPECT_EQ(&Images::EditIcon, getInternalImage(":edit"));
    EXPECT_EQ(&Images::RejectSmall, getInternalImage(":cross"));
}

TEST(BuiltInPictures, LogosAndStartPictures)
{
    struct Case
    {
        const Image* image;
        int width;
        int height;
        int bpp;
    } cases[] = {
        {&Images::LogoRV24, 115, 33, 32}, {&Images::LogoRW, 115, 33, 32}, {&Images::LogoRV16, 115, 33, 32},
        {&Images::LogoTop, 320, 85, 32},  {&Images::LogoStart, 320, 181, 24},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.width, c.image->width);
        EXPECT_EQ(c.height, c.image->height);
        EXPECT_EQ(c.bpp, c.image->bpp);
    }
    // The transmitter logos differ and each has opaque lettering on a clear ground.
    const size_t size = 115 * 33 * 4;
    EXPECT_NE(0, std::memcmp(Images::LogoRV24.data, Images::LogoRW.data, size));
    EXPECT_NE(0, std::memcmp(Images::LogoRV24.data, Images::LogoRV16.data, size));
    int opaque = 0;
    int clear = 0;
    // Alpha is the fourth byte of a pixel, so the walk starts at 3 and steps by 4 over 115 * 33 =
    // 3795 pixels. Partly transparent ones count on neither side.
    for (size_t i = 3; i < size; i += 4) {
        opaque += Images::LogoRV24.data[i] == 255;
        clear += Images::LogoRV24.data[i] == 0;
    }
    EXPECT_GT(opaque, 300);
    EXPECT_GT(clear, 115 * 33 / 2);
}

TEST(BuiltInPictures, TrimsAreDrawnAndTellApart)
{
    const Image* trims[] = {&Images::Trim1, &Images::Trim2, &Images::Trim3, &Images::Trim4};
    const size_t size = 3 * 16; // 24 px rows of 3 bytes
    for (const Image* t : trims) {
        EXPECT_EQ(24, t->width);
        EXPECT_EQ(16, t->height);
        EXPECT_EQ(1, t->bpp);
        int set = 0;
        for (size_t i = 0; i < size; ++i)
            set += __builtin_popcount(t->data[i]);
        EXPECT_GT(set, 40);
        // Fewer than 192 of the 384 pixels may be set, so an inverted trim, mostly set, would
        // fail.
        EXPECT_LT(set, 24 * 16 / 2);
    }
    // Starting b after a compares each of the six pairs once and no trim with itself.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_NE(0, std::memcmp(trims[a]->data, trims[b]->data, size)) << a + 1 << " and " << b + 1;
}

TEST(BuiltInPictures, MenuTilesCarryTheirLetters)
{
    // Each of these marks is made only of letters the stroke face must know.
    const Image* tiles[] = {&Images::LogSw, &Images::Gyro,     &Images::Sequencer, &Images::StickSetup,
                            &Images::Fmode, &Images::Function, &Images::Digitrim,  &Images::App,
                            &Images::Voice, &Images::System,   &Images::Sensors};
    for (size_t n = 0; n < sizeof tiles / sizeof tiles[0]; ++n) {
        const Image* t = tiles[n];
        int inside = 0;
        // The window leaves out the outer rows and columns, so a border alone can't reach the
        // count: 18 x 14 = 252 pixels are looked at. The stride of 3 bytes is fixed here and holds
        // for tiles 17 to 24 px wide.
        for (int y = 5; y < 19; ++y)
            for (int x = 3; x < 21; ++x)
                inside += (t->data[y * 3 + x / 8] >> (7 - x % 8)) & 1;
        EXPECT_GT(inside, 20) << "tile " << n;
    }
}

} // namespace

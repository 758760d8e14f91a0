/*
 * Holds the terminal boxes' text lines, each 16 blanks plus terminator at the start, and builds
 * their key byte, where a held key reads as 0.
 */
#include "devices/VelaboxText.h"

#include "ui/ButtonCode.h"

#define VELABOX_BLANKS "                "

char velaboxText1[17] = VELABOX_BLANKS;
char velaboxText2[17] = VELABOX_BLANKS;
char velaboxText3[17] = VELABOX_BLANKS;
char velaboxText4[17] = VELABOX_BLANKS;
char velaboxText900a[17] = VELABOX_BLANKS;
char velaboxText900b[17] = VELABOX_BLANKS;

uint8_t velaboxKeyByte(uint8_t box, uint32_t held)
{
    // Box bits 5 with keys 1 and 4 held: 0xF5 becomes 0x55.
    uint8_t keys = static_cast<uint8_t>((box & 0x0F) | 0xF0);
    if (held & KEY_1)
        keys &= static_cast<uint8_t>(~0x80);
    if (held & KEY_2)
        keys &= static_cast<uint8_t>(~0x10);
    if (held & KEY_3)
        keys &= static_cast<uint8_t>(~0x40);
    if (held & KEY_4)
        keys &= static_cast<uint8_t>(~0x20);
    return keys;
}

#pragma once

#include <cstdint>

// The two lines of each terminal box, 16 characters each in the sensor character set: the first
// and second receiver's boxes and the 900 MHz receiver's box. They hold 16 blanks from the start.
extern char velaboxText1[17];
extern char velaboxText2[17];
extern char velaboxText3[17];
extern char velaboxText4[17];
extern char velaboxText900a[17];
extern char velaboxText900b[17];

// The terminal box key byte for the box bits in `box` (bits 0 to 3): bits 4 to 7 set, each
// cleared while its soft key is held in `held` (key 1 bit 7, key 2 bit 4, key 3 bit 6, key 4 bit 5).
uint8_t velaboxKeyByte(uint8_t box, uint32_t held);

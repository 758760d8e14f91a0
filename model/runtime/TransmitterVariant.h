#pragma once

class DisplayAdapter;
class String;

// Hardware variant answers. The emulated transmitter is the RV-24, so every answer is constant.
bool isRWXX();
bool isRW24();
bool isRV24();
bool isRV16_G2();
bool isRW16_G2();
bool isRV14_G2();
bool isRW14_G2();
bool isRW14();
bool isRV14();
bool isRW16();
bool isRW12();
// Whether the transmitter turns off while an external supply charges it.
bool shutDownWhenCharging();
// Radio region rules.
bool isFCC();
bool isJP();
bool isAU();

// Appends the transmitter's model name to text, without a separator.
void appendTxName(String& text);
// Draws the transmitter's 115 x 33 logo with its top-left corner at (x, y + 10).
void printLogo(DisplayAdapter* view, int x, int y);

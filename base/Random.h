#pragma once

// The linear congruential generator of the games and the start-up animation.
extern "C" {

void seedrnd(unsigned int value);
// The next number, 0 ... 32767.
int rnd(void);

}

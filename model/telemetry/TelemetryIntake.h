#pragma once

#include <cstdint>

// Alarm bytes of the last alarm frames: a Morse letter, and a terminal-box vario letter with
// its age (the alarm check ages and clears it).
extern uint32_t morseAlarm;
extern uint8_t varioAlarm;
extern uint8_t varioAlarmTimeout;

// The sensors' stream scrambler; running it twice gives the bytes back. The first six bytes
// (length byte, id, reserved byte) stay as they are and seed the key stream of the rest.
void crypt_data(unsigned char* data, unsigned char length);

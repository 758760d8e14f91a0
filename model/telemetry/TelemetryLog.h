#pragma once

class String;

// Row header of the telemetry log: the time zero-filled to 9 digits, ";", the low and then the
// high 16 bits of the device id, each zero-filled to 5 digits, ";".
void appendLogRowHeader(String& text, unsigned int time, unsigned int id);
void appendLogRowHeader(String& text, unsigned int time, unsigned short low, unsigned short high);
// A device id for display: low 16 bits, ":", high 16 bits, each zero-filled to 5 digits.
void appendID(String& text, unsigned int id);

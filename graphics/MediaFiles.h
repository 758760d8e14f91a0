#pragma once

#include <string>

class DisplayAdapter;
class String;
struct Image;

// Reads a 1-bit BMP (width a multiple of 8, at most 320 x 240 and 32,000 pixels) into one C-heap
// block holding the Image and its pixels, dark pixels as set bits; the caller frees the block.
// Results: 0, 1 out of memory, 4 an unsupported kind or size, 5 cannot open or read, 7 not a BMP.
int LoadBitmap(const char* path, Image** image);
// Writes the screen as the next free "ScreenNNN.png" of the data folder and appends that name to
// name (when given) once it is chosen, also when the disk then refuses the file. 5 when no number
// is left or the name is taken.
int SaveBitmap(DisplayAdapter* view, String* name);
// SaveBitmap in two parts, so that the file work runs where the step does not wait: the frame as
// it is now (firmware thread), then its picture written from that copy (any thread; the name
// appended to *name as SaveBitmap does).
void copyFrame(DisplayAdapter* view, std::string* frame);
int writeScreenshot(const std::string& frame, std::string* name);
// A 16-bit PCM WAV file.
int SaveWav(const char* path, short* samples, unsigned count, unsigned rate, unsigned char channels);

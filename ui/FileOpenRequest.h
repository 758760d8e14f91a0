#pragma once

#include <atomic>

// The model-file hand-shake: the firmware thread raises `fileOpenRequest`, the window's
// thread shows its file dialog, writes the chosen path into `fileName` and then clears the
// flag (release), so the path is complete when the firmware sees the flag clear (acquire).

constexpr int cFILE_NAME_SIZE = 4096;

extern std::atomic<bool> fileOpenRequest;
// The chosen path, zero-terminated; empty when the dialog was cancelled.
extern char fileName[cFILE_NAME_SIZE];

// Window side, before clearing the flag: stores the path, or the empty text for none or for
// a path too long to keep whole.
void setFileOpenAnswer(const char* path);

// Window side: `wake(context)` is called on the firmware thread whenever a request is raised, so
// the window need not poll for it; null for none. Cleared before the context goes away.
void setFileOpenWaker(void (*wake)(void* context), void* context);

// Firmware side: raises the request and returns at once; the step goes on while the dialog is
// open, and asks fileOpenAnswered() at its next steps.
void raiseFileOpen();
// Firmware side: the window has answered the request raised last; the path is in `fileName`.
bool fileOpenAnswered();
// Firmware side: raises the request and sleeps 1 ms at a time until the window has answered
// (true; the path is in `fileName`) or the transmitter is turning off (false).
bool requestFileOpen();

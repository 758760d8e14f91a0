#pragma once

class QApplication;

// The program's run once Qt is set up: the data folder's lock taken, the window and its firmware
// thread until they end, then the lock released where the end does not wait for a folder that
// stops answering. The program's exit status. Window's thread.
int runEmulatorWindow(QApplication& application);

// The end of the program after runEmulatorWindow, before the application goes. While a thread may
// still be held in a folder that does not answer (the lock's release, file work, a picture's
// read), the process leaves at once with code: nothing those threads touch is freed under them,
// and no end-of-program work waits for them. Otherwise returns code. Window's thread.
int leaveWhileHeld(int code);

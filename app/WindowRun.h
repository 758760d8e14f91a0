#pragma once

class QApplication;

// The program's run once Qt is set up: the data folder's lock taken, the window and its firmware
// thread until they end, then the lock released where the end does not wait for a folder that
// stops answering. The program's exit status. Window's thread.
int runEmulatorWindow(QApplication& application);

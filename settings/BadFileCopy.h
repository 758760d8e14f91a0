#pragma once

// Keeps a file that failed to load beside itself as "<path>.bad" before it is overwritten.
// 0 when the copy is safe (or there is no file to keep), 18 when it could not be written.
int keepBadFileCopy(const char* path);

#pragma once

// Keeps a file that failed to load beside itself as "<path>.bad" before it is overwritten.
// 0 when the copy is safe, or there is nothing to keep (no entry, a dangling link, a FIFO or
// device); 18 when it could not be written, or the file is over cMAX_WHOLE_FILE_SIZE.
int keepBadFileCopy(const char* path);

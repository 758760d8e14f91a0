#pragma once

// The device protocol trace "qv.log" in the data folder: one line per packet sent or collected,
// written only between qv_log_init and qv_log_finish. The file is opened, written and closed on the
// file worker in the order asked, so tracing never waits for the folder; the firmware thread calls.

// Opens and empties the trace and writes its first line; nothing when it is already open.
void qv_log_init();
void qv_log_finish();
// True from qv_log_init until qv_log_finish, or until the trace could not be written (the file
// could not be made, a write failed, or the folder fell a megabyte of lines behind).
bool qv_log_open();
// One line: the command's tag and every byte of the packet; nothing for a closed trace.
void qv_log_append(const unsigned char* packet, unsigned char length);
// The four-character trace tag of a command byte; "??? " for one the protocol does not name.
const char* qv_log_tag(unsigned char command);

// One debug line: the caption followed by each byte as two hexadecimal digits and a space.
void printbuffer(const char* caption, const unsigned char* bytes, unsigned char length);
// The same line for a complaint that stands for `times` occurrences: "(N times)" follows the bytes
// when N is above 1.
void printbuffer(const char* caption, const unsigned char* bytes, unsigned char length, unsigned int times);

#pragma once

#include <cstdio>

// The device protocol trace "qv.log" in the data folder: one line per packet sent or collected,
// written only between qv_log_init and qv_log_finish.
extern FILE* qv_log_file;

// Opens and empties the trace and writes its first line; nothing when it is already open.
void qv_log_init();
void qv_log_finish();
// One line: the command's tag and every byte of the packet; nothing for a closed trace.
void qv_log_append(const unsigned char* packet, unsigned char length);
// The four-character trace tag of a command byte; "??? " for one the protocol does not name.
const char* qv_log_tag(unsigned char command);

// One debug line: the caption followed by each byte as two hexadecimal digits and a space.
void printbuffer(const char* caption, const unsigned char* bytes, unsigned char length);
// The same line for a complaint that stands for `times` occurrences: "(N times)" follows the bytes
// when N is above 1.
void printbuffer(const char* caption, const unsigned char* bytes, unsigned char length, unsigned int times);

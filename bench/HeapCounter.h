#pragma once

// Number of C-heap allocations (malloc, calloc, realloc) the program has made so far; a
// benchmark compares it before and after its loop to show that the timed code allocates nothing.
unsigned long heapAllocationCount();

/*
 * Frees the block, then clears pointer and count so isEmpty() holds.
 */
#include "voicerec/TimeSeries.h"

#include "base/MemoryPool.h"

void TimeSeries::destroy()
{
    tlsf_free(data);
    data = nullptr;
    count = 0;
}

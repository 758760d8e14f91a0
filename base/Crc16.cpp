/*
 * Computes the CRC byte by byte without a table, folding shifts of one mixed byte into the
 * register.
 */
#include "base/Crc16.h"

void updateCrc16(unsigned short* crc, unsigned char byte)
{
    unsigned t = (byte ^ (*crc & 0xFFu)) & 0xFFu;
    t ^= (t << 4) & 0xFFu;
    *crc = static_cast<unsigned short>(((t << 8) | (*crc >> 8)) ^ (t >> 4) ^ (t << 3));
}

unsigned short getCrc16Init(const char* data, unsigned int length, unsigned short start)
{
    unsigned short crc = start;
    // A null buffer counts as no bytes.
    if (!data)
        return crc;
    for (unsigned int i = 0; i < length; ++i)
        updateCrc16(&crc, static_cast<unsigned char>(data[i]));
    return crc;
}

#pragma once

// CRC-16 with the polynomial x^16 + x^12 + x^5 + 1 in reflected bit order (0x8408), no final
// inversion: from 0xFFFF it is CRC-16/MCRF4XX, from 0 the CRC-16/KERMIT register.
extern "C" {

// Adds one byte to the running CRC in place.
void updateCrc16(unsigned short* crc, unsigned char byte);
// The CRC of length bytes continued from start; start itself for no bytes.
unsigned short getCrc16Init(const char* data, unsigned int length, unsigned short start);

}

inline unsigned short getCrc16Init(const void* data, unsigned int length, unsigned short start)
{
    return getCrc16Init(static_cast<const char*>(data), length, start);
}

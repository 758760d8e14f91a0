#pragma once

// XXTEA (Corrected Block TEA) over n 32-bit words in place: n > 1 enciphers,
// n < -1 deciphers -n words, -1 ... 1 leaves the data alone.
void btea(unsigned* v, int n, const unsigned* key);

// Key store of enciphered data files: no slot holds a key on this system,
// so callers leave such data as it is.
const unsigned* BTEA_GetKey(unsigned char slot);

/*
 * Enciphers or deciphers an array of words in place, mixing each word with its two neighbours in a
 * ring. Deciphering walks the same rounds backwards, from the last sum down, subtracting what was
 * added.
 */
#include "base/Btea.h"

#include "base/FormatConstants.h"

namespace {

inline unsigned mx(unsigned y, unsigned z, unsigned sum, unsigned p, unsigned e, const unsigned* key)
{
    // The index stays within 0 to 3, so key must hold four words.
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

}

void btea(unsigned* v, int n, const unsigned* key)
{
    const unsigned delta = FormatConstants::XXTEA_DELTA;
    if (n > 1) {
        const unsigned count = static_cast<unsigned>(n);
        // Short blocks get more rounds: 2 words give 6 + 26 = 32, more than 52 words give 6.
        unsigned rounds = 6 + 52 / count;
        unsigned sum = 0;
        unsigned z = v[count - 1];
        unsigned y;
        do {
            sum += delta;
            const unsigned e = (sum >> 2) & 3;
            unsigned p;
            for (p = 0; p < count - 1; ++p) {
                y = v[p + 1];
                z = v[p] += mx(y, z, sum, p, e, key);
            }
            // The loop leaves p at count - 1, which selects the key word for the last element.
            y = v[0];
            z = v[count - 1] += mx(y, z, sum, p, e, key);
        } while (--rounds);
    } else if (n < -1) {
        const unsigned count = static_cast<unsigned>(-n);
        unsigned rounds = 6 + 52 / count;
        unsigned sum = rounds * delta;
        unsigned y = v[0];
        unsigned z;
        do {
            const unsigned e = (sum >> 2) & 3;
            unsigned p;
            for (p = count - 1; p > 0; --p) {
                z = v[p - 1];
                y = v[p] -= mx(y, z, sum, p, e, key);
            }
            z = v[count - 1];
            y = v[0] -= mx(y, z, sum, p, e, key);
            sum -= delta;
        } while (--rounds);
    }
}

// Callers must test for null before calling btea, which reads key unchecked.
const unsigned* BTEA_GetKey(unsigned char)
{
    return nullptr;
}

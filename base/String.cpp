/*
 * Implements a small text buffer whose length, capacity and read cursor are 8-bit, with number
 * formatting and UTF-8 editing on top. Text enters through the append and assign families, which
 * either grow a malloc block or refuse, returning 0 for success and 1 for failure. A capacity of 0
 * means there is no block to write or free: the text is a borrowed constant, or the buffer is
 * absent. The formatters build digits in a local array and append them. The utf methods turn
 * character positions into byte offsets first, and toAscii walks the source with its cursor.
 */
#include "base/String.h"

#include <cstdlib>
#include <cstring>

namespace {

// Capacity is an 8-bit count: a block never exceeds 255 bytes.
constexpr int MaxCapacity = 255;

// A null block makes realloc act as malloc, which lets a moved-from string grow again. On failure
// the old block stays valid, so callers must test the result before they overwrite buffer_.
char* resizeBlock(char* block, int bytes)
{
    return static_cast<char*>(std::realloc(block, static_cast<size_t>(bytes)));
}

// UTF-8 bytes after the lead have the bit form 10xxxxxx: 0xA9 & 0xC0 gives 0x80 and matches, while
// the lead 0xC3 gives 0xC0 and does not.
bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

struct AsciiRow
{
    uint16_t code;
    char out;
};

// Sorted by code point: asciiOf() bisects it.
const AsciiRow asciiTable[] = {
    {0x00AB, '\x7F'}, {0x00B0, '\xB0'}, {0x00B1, '+'}, {0x00BB, '~'},
    {0x00C0, 'A'}, {0x00C1, 'A'}, {0x00C2, 'A'}, {0x00C3, 'A'}, {0x00C4, 'A'}, {0x00C5, 'A'}, {0x00C6, 'A'},
    {0x00C7, 'C'},
    {0x00C8, 'E'}, {0x00C9, 'E'}, {0x00CA, 'E'}, {0x00CB, 'E'},
    {0x00CC, 'I'}, {0x00CD, 'I'}, {0x00CE, 'I'}, {0x00CF, 'I'},
    {0x00D1, 'N'},
    {0x00D2, 'O'}, {0x00D3, 'O'}, {0x00D4, 'O'}, {0x00D5, 'O'}, {0x00D6, 'O'},
    {0x00D7, 'x'}, {0x00D8, 'o'},
    {0x00D9, 'U'}, {0x00DA, 'U'}, {0x00DB, 'U'}, {0x00DC, 'U'},
    {0x00DD, 'Y'}, {0x00DE, ' '}, {0x00DF, 'S'},
    {0x00E0, 'a'}, {0x00E1, 'a'}, {0x00E2, 'a'}, {0x00E3, 'a'}, {0x00E4, 'a'}, {0x00E5, 'a'}, {0x00E6, 'a'},
    {0x00E7, 'c'},
    {0x00E8, 'e'}, {0x00E9, 'e'}, {0x00EA, 'e'}, {0x00EB, 'e'},
    {0x00EC, 'i'}, {0x00ED, 'i'}, {0x00EE, 'i'}, {0x00EF, 'i'},
    {0x00F0, ' '}, {0x00F1, 'n'},
    {0x00F2, 'o'}, {0x00F3, 'o'}, {0x00F4, 'o'}, {0x00F5, 'o'}, {0x00F6, 'o'}, {0x00F8, 'o'},
    {0x00F9, 'u'}, {0x00FA, 'u'}, {0x00FB, 'u'}, {0x00FC, 'u'},
    {0x00FD, 'y'}, {0x00FE, ' '}, {0x00FF, 'y'},
    {0x0104, 'A'}, {0x0105, 'a'}, {0x0106, 'C'}, {0x0107, 'c'}, {0x010C, 'C'}, {0x010D, 'c'},
    {0x010E, 'D'}, {0x010F, 'd'}, {0x0110, 'D'}, {0x0111, 'd'}, {0x0118, 'E'}, {0x0119, 'e'},
    {0x011A, 'E'}, {0x011B, 'e'},
    {0x0139, 'L'}, {0x013D, 'L'}, {0x013E, 'l'}, {0x0141, 'L'}, {0x0142, 'l'}, {0x0143, 'N'},
    {0x0144, 'n'}, {0x0147, 'N'}, {0x0148, 'n'}, {0x0150, 'O'}, {0x0151, 'o'}, {0x0154, 'R'},
    {0x0155, 'r'}, {0x0158, 'R'}, {0x0159, 'r'},
    {0x015A, 'S'}, {0x015B, 's'}, {0x015E, 'S'}, {0x015F, 's'}, {0x0160, 'S'}, {0x0161, 's'},
    {0x0162, 'T'}, {0x0163, 't'}, {0x0164, 'T'}, {0x0165, 't'}, {0x016E, 'U'}, {0x016F, 'u'},
    {0x0170, 'U'}, {0x0171, 'u'}, {0x0179, 'Z'}, {0x017A, 'z'}, {0x017B, 'Z'}, {0x017C, 'z'},
    {0x017D, 'Z'}, {0x017E, 'z'},
};

constexpr int asciiTableRows = sizeof asciiTable / sizeof asciiTable[0];
// A new row needs this count raised too. The assertion checks only the number of rows, not their
// order, and a row out of order can make the bisection miss its neighbours.
static_assert(asciiTableRows == 115, "transliteration table rows");

} // namespace

// If malloc fails the string stays at capacity 0 with a null buffer, and a later append tries to
// allocate again.
String::String() : buffer_(nullptr), length_(0), capacity_(0), flags_(0), cursor_(0)
{
    buffer_ = static_cast<char*>(std::malloc(8));
    if (buffer_) {
        buffer_[0] = '\0';
        capacity_ = 8;
    }
}

// Makes a string that never grows: n is the block size including the terminator, so String(10)
// holds at most 9 bytes. n is brought into 1 to 255, which leaves room for the terminator and fits
// the 8-bit capacity.
String::String(int n) : buffer_(nullptr), length_(0), capacity_(0), flags_(FlagFixed), cursor_(0)
{
    if (n > MaxCapacity)
        n = MaxCapacity;
    if (n < 1)
        n = 1;
    buffer_ = static_cast<char*>(std::malloc(static_cast<size_t>(n)));
    if (buffer_) {
        buffer_[0] = '\0';
        capacity_ = static_cast<uint8_t>(n);
    }
}

// Null gives an empty growable string. Text over MaxLength is cut by bytes without any report, so
// the cut can fall inside a multi-byte character.
String::String(const char* text) : buffer_(nullptr), length_(0), capacity_(0), flags_(0), cursor_(0)
{
    int n = text ? strlen(text) : 0;
    if (!text) {
        buffer_ = static_cast<char*>(std::malloc(8));
        if (buffer_) {
            buffer_[0] = '\0';
            capacity_ = 8;
        }
        return;
    }
    if (n > MaxLength)
        n = MaxLength;
    buffer_ = static_cast<char*>(std::malloc(static_cast<size_t>(n + 1)));
    if (buffer_) {
        std::memcpy(buffer_, text, static_cast<size_t>(n));
        buffer_[n] = '\0';
        length_ = static_cast<uint8_t>(n);
        capacity_ = static_cast<uint8_t>(n + 1);
    }
}

// Flags are not copied: the copy of a fixed or constant string owns its own block, just large
// enough for the text, and can grow.
String::String(const String& other) : buffer_(nullptr), length_(0), capacity_(0), flags_(0), cursor_(0)
{
    const int n = other.length_;
    buffer_ = static_cast<char*>(std::malloc(static_cast<size_t>(n + 1)));
    if (buffer_) {
        if (n)
            std::memcpy(buffer_, other.buffer_, static_cast<size_t>(n));
        buffer_[n] = '\0';
        length_ = static_cast<uint8_t>(n);
        capacity_ = static_cast<uint8_t>(n + 1);
    }
}

// Takes over the block and the flags, so a fixed or constant string stays so after the move.
// Zeroing the source's capacity keeps its destructor from freeing the block a second time.
String::String(String&& other) noexcept
    : buffer_(other.buffer_), length_(other.length_), capacity_(other.capacity_), flags_(other.flags_),
      cursor_(other.cursor_)
{
    // The source is left empty and growable; it allocates again on its next append.
    other.buffer_ = nullptr;
    other.length_ = 0;
    other.capacity_ = 0;
    other.flags_ = 0;
    other.cursor_ = 0;
}

String::~String()
{
    // Capacity 0 marks text this object does not own, such as a constant set by
    // replaceConstString(), which must not reach free().
    if (capacity_ != 0)
        std::free(buffer_);
}

// The result of assign() is dropped here: a fixed string too small for the text keeps its old
// text. Call assign() directly where that matters.
String& String::operator=(const String& other)
{
    if (this != &other)
        assign(other);
    return *this;
}

bool String::operator==(const String& other) const
{
    return length_ == other.length_ && std::memcmp(c_str(), other.c_str(), length_) == 0;
}

bool String::operator==(const char* text) const
{
    // Null compares as the empty text, here and in operator>.
    return std::strcmp(c_str(), text ? text : "") == 0;
}

bool String::operator<(const String& other) const
{
    // strcmp compares bytes as unsigned values, so well-formed UTF-8 sorts by code point, not by
    // any language's alphabet.
    return std::strcmp(c_str(), other.c_str()) < 0;
}

bool String::operator>(const String& other) const
{
    return std::strcmp(c_str(), other.c_str()) > 0;
}

bool String::operator>(const char* text) const
{
    return std::strcmp(c_str(), text ? text : "") > 0;
}

int String::strlen(const char* text)
{
    if (!text)
        return 0;
    const size_t n = std::strlen(text);
    // Callers compare against 254; clamp so a huge text cannot wrap an int.
    return n > 0x7FFF ? 0x7FFF : static_cast<int>(n);
}

// Keeps the block for reuse. With capacity 0 only the cursor is reset, because a borrowed constant
// must not be written.
void String::clear()
{
    cursor_ = 0;
    if (capacity_ != 0) {
        buffer_[0] = '\0';
        length_ = 0;
    }
}

int String::append(char c)
{
    // The 2 stands for the new byte and the terminator. With capacity 8 and length 6 the byte
    // still fits; at length 7 the block grows to 15.
    if (length_ + 2 <= capacity_) {
        buffer_[length_++] = c;
        buffer_[length_] = '\0';
        return 0;
    }
    if (isFixed() || length_ >= MaxLength)
        return 1;
    int grown = length_ + 8;
    // Beyond length 246, adding 8 could pass what the 8-bit capacity can hold, so the block goes
    // straight to 255 bytes.
    if (length_ > MaxCapacity - 9)
        grown = MaxCapacity;
    char* block = resizeBlock(buffer_, grown);
    if (!block)
        return 1;
    buffer_ = block;
    capacity_ = static_cast<uint8_t>(grown);
    buffer_[length_++] = c;
    buffer_[length_] = '\0';
    return 0;
}

// Appends all count bytes or none, growing to exactly the size needed. On refusal or failed
// allocation the text is unchanged and 1 is returned.
int String::appendBytes(const char* bytes, int count)
{
    if (count <= 0)
        return 0;
    const int needed = length_ + count + 1;
    if (needed > capacity_) {
        if (isFixed() || length_ + count > MaxLength)
            return 1;
        // The source may be this string's own text, which moves with the block.
        const bool own = buffer_ && bytes >= buffer_ && bytes < buffer_ + capacity_;
        // The offset must be taken before the resize, since the old address means nothing once
        // realloc has moved the block.
        const long offset = own ? bytes - buffer_ : 0;
        char* block = resizeBlock(buffer_, needed);
        if (!block)
            return 1;
        buffer_ = block;
        capacity_ = static_cast<uint8_t>(needed);
        if (own)
            bytes = buffer_ + offset;
    }
    std::memmove(buffer_ + length_, bytes, static_cast<size_t>(count));
    length_ = static_cast<uint8_t>(length_ + count);
    buffer_[length_] = '\0';
    return 0;
}

// Unlike appendBytes(), takes as much as fits and returns 1 when something was left out. A fixed
// string of capacity 10 and length 7 has room for 2, so of 5 bytes 2 are appended. The cut counts
// bytes and can split a UTF-8 character.
int String::appendCut(const char* bytes, int count)
{
    if (count <= 0)
        return 0;
    const int room = (isFixed() ? capacity_ - 1 : static_cast<int>(MaxLength)) - length_;
    const int taken = count < room ? count : (room > 0 ? room : 0);
    if (taken > 0 && appendBytes(bytes, taken) != 0)
        return 1;
    return taken < count ? 1 : 0;
}

int String::append(const String& other)
{
    return appendBytes(other.c_str(), other.length_);
}

int String::append(const char* text)
{
    if (!text)
        return 0;
    return appendBytes(text, strlen(text));
}

// The cursor goes back to the start even when the text is then refused. A fixed string that is too
// small returns 1 and keeps its old text.
int String::assign(const String& other)
{
    cursor_ = 0;
    const int n = other.length_;
    if (n < capacity_) {
        // memmove, because the source may be this very string.
        std::memmove(buffer_, other.c_str(), static_cast<size_t>(n));
        buffer_[n] = '\0';
        length_ = static_cast<uint8_t>(n);
        return 0;
    }
    if (isFixed())
        return 1;
    // A new block instead of realloc: the old text is about to be replaced, and it survives intact
    // if the allocation fails.
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(n + 1)));
    if (!block)
        return 1;
    std::memcpy(block, other.c_str(), static_cast<size_t>(n));
    block[n] = '\0';
    std::free(buffer_);
    buffer_ = block;
    length_ = static_cast<uint8_t>(n);
    capacity_ = static_cast<uint8_t>(n + 1);
    return 0;
}

int String::assign(const char* text)
{
    if (!text) {
        clear();
        return 0;
    }
    cursor_ = 0;
    const int n = strlen(text);
    if (n < capacity_) {
        // text may point into this string's own buffer, so the ranges can overlap.
        std::memmove(buffer_, text, static_cast<size_t>(n));
        buffer_[n] = '\0';
        length_ = static_cast<uint8_t>(n);
        return 0;
    }
    if (isFixed() || n >= MaxLength)
        return 1;
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(n + 1)));
    if (!block)
        return 1;
    std::memcpy(block, text, static_cast<size_t>(n));
    block[n] = '\0';
    std::free(buffer_);
    buffer_ = block;
    length_ = static_cast<uint8_t>(n);
    capacity_ = static_cast<uint8_t>(n + 1);
    return 0;
}

// pos is a byte index, not a character index; removing one byte of a multi-byte character leaves a
// broken sequence. Use utfRemoveAt() for whole characters.
void String::deleteChar(int pos)
{
    if (!editable() || pos < 0 || pos >= length_)
        return;
    // length_ - pos bytes take the terminator along, so none has to be written afterwards.
    std::memmove(buffer_ + pos, buffer_ + pos + 1, static_cast<size_t>(length_ - pos));
    --length_;
}

// Returns a byte index, which differs from the character positions of the utf methods as soon as a
// multi-byte character stands before it. -1 means not found.
int String::find(char c) const
{
    if (c == '\0')
        return -1;
    for (int i = 0; i < length_; ++i)
        if (buffer_[i] == c)
            return i;
    return -1;
}

// Points the string at text without copying, so text must outlive this use of it. Capacity 0 keeps
// the destructor from freeing it, and FlagFixed keeps the append and assign paths from
// reallocating it. Pass freeOld as false only when the old block is not this string's to free, or
// is released elsewhere.
void String::replaceConstString(const char* text, bool freeOld)
{
    if (freeOld && capacity_ != 0)
        std::free(buffer_);
    buffer_ = const_cast<char*>(text ? text : "");
    const int n = strlen(buffer_);
    length_ = static_cast<uint8_t>(n > MaxLength ? MaxLength : n);
    capacity_ = 0;
    flags_ |= FlagFixed;
    cursor_ = 0;
}

// Only shortens: a negative length, or one not below the current length, changes nothing. The
// length is in bytes, so callers working in characters convert it with byteOffsetOfChar() first.
void String::truncate(int newLength)
{
    if (editable() && newLength >= 0 && newLength < length_) {
        length_ = static_cast<uint8_t>(newLength);
        buffer_[length_] = '\0';
    }
}

// Pads on the left up to width, then appends the digits. When space runs out midway, the fill
// already added stays in the string although 1 is returned.
int String::appendFilled(const char* digits, int digitCount, int width, bool zeroFill)
{
    for (int fill = width - digitCount; fill > 0; --fill)
        if (append(zeroFill ? '0' : ' '))
            return 1;
    return append(digits);
}

// Writes digits from right to left, so no reversal is needed. 1234 with 2 decimals stores 4 and 3,
// then the separator and 2, then 1, giving "12.34". The digit at position decimals + 1 is written
// even when it is zero, so 5 gives "0.05".
int String::formatNumber(unsigned int magnitude, bool negative, unsigned char decimals, unsigned char width,
                         char separator, bool zeroFill)
{
    // Room for 255 fraction digits, the separator, ten integer digits and the sign.
    char digits[272];
    int at = static_cast<int>(sizeof digits) - 1;
    digits[at] = '\0';
    int w = width > 21 ? 21 : width;
    // Zeros are put before the finished text, so zero filling a negative number would place them
    // ahead of the minus sign.
    if (negative)
        zeroFill = false;
    int count = 0;
    for (int pos = 1;; ++pos) {
        if (pos <= decimals) {
            digits[--at] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
            ++count;
        } else if (pos == decimals + 1) {
            if (decimals > 0) {
                digits[--at] = separator;
                // The separator is not in count, so the width gives up one place for it. "12.34"
                // in width 7 has w 6 and count 4, hence two fill characters and 7 in all.
                if (w != 0)
                    --w;
            }
            digits[--at] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
            ++count;
        } else {
            if (magnitude == 0)
                break;
            digits[--at] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
            ++count;
        }
    }
    if (negative) {
        digits[--at] = '-';
        ++count;
    }
    return appendFilled(digits + at, count, w, zeroFill);
}

int String::int2string(int value, unsigned char decimals, unsigned char width, char separator, bool zeroFill)
{
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest int, whose magnitude 2147483648
    // does not fit an int.
    const unsigned int magnitude = negative ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    return formatNumber(magnitude, negative, decimals, width, separator, zeroFill);
}

int String::uint2string(unsigned int value, unsigned char decimals, unsigned char width, char separator,
                        bool zeroFill)
{
    return formatNumber(value, false, decimals, width, separator, zeroFill);
}

int String::hex2string(unsigned int value, unsigned char width, bool zeroFill)
{
    char digits[9];
    int at = 8;
    digits[at] = '\0';
    // The loop runs at least once so that 0 gives "0". Eight digits and a terminator fill the
    // array exactly for a 32-bit value.
    do {
        digits[--at] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value);
    const int w = width > 21 ? 21 : width;
    return appendFilled(digits + at, 8 - at, w, zeroFill);
}

// Splits the value into an integer part and a fraction that is cut, not rounded. 3.0625 with 2
// decimals and width 6 appends "  3" in the 3 places left for the integer, then the separator,
// then "06". A failure after the first part leaves that part in the string.
int String::appendf(float value, unsigned char decimals, char separator, unsigned char width, bool zeroFill)
{
    // The integer part must fit an int; anything else (NaN included) is refused unchanged.
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return 1;
    const int integer = static_cast<int>(value);
    const int w = width - decimals - 1;
    float fraction = value - static_cast<float>(integer);
    if (fraction < 0)
        fraction = -fraction;
    // An int has no negative zero, so the sign of a value such as -0.25 would be lost in
    // int2string() and has to be written here.
    if (integer == 0 && value < 0) {
        float unit = 1.0f;
        for (int i = 0; i < decimals; ++i)
            unit /= 10.0f;
        if (fraction > unit && append('-'))
            return 1;
    }
    int result = int2string(integer, 0, static_cast<unsigned char>(w > 0 ? w : 0), separator, zeroFill);
    if (result != 0 || decimals == 0)
        return result;
    if (append(separator))
        return 1;
    // Nine is the limit because 10 to the 9th still fits a 32-bit unsigned int and 10 to the 10th
    // does not.
    if (decimals <= 9) {
        float scaled = fraction;
        unsigned int limit = 1;
        for (int i = 0; i < decimals; ++i) {
            scaled *= 10.0f;
            limit *= 10;
        }
        // Float rounding must not carry a digit into the integer part.
        unsigned int digits = static_cast<unsigned int>(scaled);
        if (digits >= limit)
            digits = limit - 1;
        // Zero filling to the width of decimals keeps the fraction's leading zeros: 6 becomes "06"
        // for two decimals.
        return uint2string(digits, 0, decimals, separator, true);
    }
    // More decimals than an integer holds: digit by digit.
    char digits[256];
    for (int i = 0; i < decimals; ++i) {
        fraction *= 10.0f;
        int digit = static_cast<int>(fraction);
        if (digit > 9)
            digit = 9;
        digits[i] = static_cast<char>('0' + digit);
        fraction -= static_cast<float>(digit);
    }
    digits[decimals] = '\0';
    return append(digits);
}

// Counts characters, not bytes. n is taken modulo 256, so 0 and 256 both do nothing. Without cut a
// longer text stays whole. Append failures are ignored, so a full string can end shorter than n.
void String::paddingTo(int n, bool cut, char fill)
{
    n &= 0xFF;
    if (n == 0)
        return;
    int count = utfSize();
    if (cut && count >= n) {
        truncate(byteOffsetOfChar(n));
        return;
    }
    for (; count < n; ++count)
        append(fill);
}

// Returns the position after the character, or null at the end of the text and on a malformed
// sequence, leaving *code untouched then. C3 A9 gives 3, then (3 << 6) | 0x29, which is 0xE9.
const char* String::utf8_decode(const char* text, int* code)
{
    if (!text)
        return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = *p++;
    if (lead == 0)
        return nullptr;
    int value;
    int more;
    int minimum;
    if (lead < 0x80) {
        value = lead;
        more = 0;
        minimum = 0;
    } else if ((lead & 0xE0) == 0xC0) {
        value = lead & 0x1F;
        more = 1;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        value = lead & 0x0F;
        more = 2;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        value = lead & 0x07;
        more = 3;
        minimum = 0x10000;
    } else {
        return nullptr;
    }
    for (int i = 0; i < more; ++i, ++p) {
        // The terminator is no continuation byte either, so a sequence cut off by the end of the
        // text stops here before anything beyond it is read.
        if (!isContinuation(*p))
            return nullptr;
        value = (value << 6) | (*p & 0x3F);
    }
    // minimum refuses overlong forms: C0 80 decodes to 0, which is below the 0x80 that a two-byte
    // form must reach.
    if (value < minimum || value > 0x10FFFF)
        return nullptr;
    if (code)
        *code = value;
    return reinterpret_cast<const char*>(p);
}

// Returns the character at the cursor and moves past it. -1 stands for both the end and a
// malformed sequence; the cursor does not move then, so repeated calls keep returning -1.
int String::utfGetChar()
{
    if (cursor_ >= length_)
        return -1;
    int code = 0;
    const char* next = utf8_decode(buffer_ + cursor_, &code);
    if (!next)
        return -1;
    cursor_ = static_cast<uint8_t>(next - buffer_);
    return code;
}

// Counts the bytes that are not continuations, without checking that the sequences are well
// formed.
int String::utfSize() const
{
    int count = 0;
    for (int i = 0; i < length_; ++i)
        if (!isContinuation(static_cast<unsigned char>(buffer_[i])))
            ++count;
    return count;
}

// In the bytes 61 C3 A9 62, character 2 starts at offset 3. An index past the end gives length_,
// which lets callers pass pos + count without clamping it.
int String::byteOffsetOfChar(int charIndex) const
{
    int chars = 0;
    for (int i = 0; i < length_; ++i) {
        if (!isContinuation(static_cast<unsigned char>(buffer_[i]))) {
            if (chars == charIndex)
                return i;
            ++chars;
        }
    }
    return length_;
}

// Returns 1 for success and 0 for failure, the reverse of append(), whose result is therefore
// turned round below. A position outside the text appends, and null text counts as done.
int String::utfInsertAt(const char* text, int pos)
{
    if (!text)
        return 1;
    if (pos < 0 || pos >= utfSize())
        return append(text) == 0 ? 1 : 0;
    if (!editable())
        return 0;
    const int added = strlen(text);
    const int at = byteOffsetOfChar(pos);
    const int oldLength = length_;
    // Grow through append so the size rules are the same; then move the text into place.
    char insert[MaxLength + 1];
    if (added > MaxLength)
        return 0;
    // The copy is needed because text may lie in this string's own buffer, which the growth and
    // the shift below would move or overwrite.
    std::memcpy(insert, text, static_cast<size_t>(added));
    if (appendBytes(insert, added) != 0)
        return 0;
    // The appended bytes only made room and set the terminator. Inserting "c" at 2 in "abd" gives
    // "abdc", the shift makes it "abdd", and the copy puts "c" in place for "abcd".
    std::memmove(buffer_ + at + added, buffer_ + at, static_cast<size_t>(oldLength - at));
    std::memcpy(buffer_ + at, insert, static_cast<size_t>(added));
    return 1;
}

// Returns 0 only when the string is empty or not editable; a bad position or count returns 1 and
// changes nothing. A count running past the end removes everything from pos on.
int String::utfRemoveAt(int pos, int count)
{
    if (length_ == 0 || !editable())
        return 0;
    if (pos < 0 || count < 1)
        return 1;
    const int from = byteOffsetOfChar(pos);
    const int to = byteOffsetOfChar(pos + count);
    if (from < length_) {
        // The extra byte is the terminator. Removing character 1 from 61 C3 A9 62 has from 1 and
        // to 3, moves 2 bytes and leaves length 2.
        std::memmove(buffer_ + from, buffer_ + to, static_cast<size_t>(length_ - to + 1));
        length_ = static_cast<uint8_t>(length_ - (to - from));
    }
    return 1;
}

void String::utfSubstringAt(String* dest, int pos, int count) const
{
    if (!dest)
        return;
    // The part is copied out before dest is cleared, because dest may be this same string.
    char part[MaxLength + 1];
    int n = 0;
    if (pos >= 0 && count >= 1) {
        const int from = byteOffsetOfChar(pos);
        const int to = byteOffsetOfChar(pos + count);
        n = to - from;
        if (n > 0)
            std::memcpy(part, buffer_ + from, static_cast<size_t>(n));
        else
            n = 0;
    }
    dest->clear();
    // The result is ignored: a fixed dest that is too small ends up empty, not with a shortened
    // part.
    dest->appendBytes(part, n);
}

// Drops every byte from 0x80 up, so multi-byte characters vanish whole instead of being replaced
// as in toAscii(). Compacting in place works because out never passes i.
void String::stripUtfChars()
{
    if (!editable())
        return;
    int out = 0;
    for (int i = 0; i < length_; ++i)
        if (static_cast<unsigned char>(buffer_[i]) < 0x80)
            buffer_[out++] = buffer_[i];
    length_ = static_cast<uint8_t>(out);
    buffer_[out] = '\0';
}

void String::strip(int n)
{
    // Stripping comes first: only single-byte characters remain, so n then counts characters and
    // the cut cannot split one.
    stripUtfChars();
    if (n >= 0)
        truncate(n);
}

// Differs from strip() for a negative n: here nothing happens at all, while strip() still removes
// the non-ASCII characters.
void String::stripLength(int n)
{
    if (n < 0)
        return;
    strip(n);
}

// Gives one output byte per code point. ASCII stays as it is except the line feed, which becomes
// '|'. Other codes are looked up by bisection, and whatever the table lacks, 0 included, becomes
// '?'.
char String::asciiOf(int code)
{
    if (code >= 0x01 && code <= 0x7F)
        return code == 0x0A ? '|' : static_cast<char>(code);
    int low = 0;
    int high = asciiTableRows - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        if (asciiTable[middle].code == code)
            return asciiTable[middle].out;
        if (asciiTable[middle].code > code)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return '?';
}

// Appends to dest without clearing it. source is not const because its cursor is rewound and
// moved; conversion ends at the first malformed sequence, and characters that a full dest refuses
// are lost without a report.
void String::toAscii(String& source, String* dest)
{
    if (!dest)
        return;
    source.cursor_ = 0;
    for (int code = source.utfGetChar(); code >= 0; code = source.utfGetChar())
        dest->append(asciiOf(code));
}

void String::toAscii(String& source, char* dest, int size)
{
    if (!dest)
        return;
    source.cursor_ = 0;
    int n = 0;
    // The bound is tested before utfGetChar(), so the cursor does not move past a character that
    // is not stored.
    for (int code; n < size && (code = source.utfGetChar()) >= 0;)
        dest[n++] = asciiOf(code);
    dest[n] = '\0';
}

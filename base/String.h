#pragma once

#include <cstdint>

// The firmware's short text: at most 254 bytes of UTF-8 in a C-heap block with 8-bit length and
// capacity. Appends and assigns return 0 when done and 1 when the text did not fit (the text is
// then unchanged). A capacity of 0 means the text is borrowed (never written nor freed) or, with
// no buffer at all, an empty string that allocates on its first append.
class String
{
public:
    enum { MaxLength = 254, FlagFixed = 1 };

    String();
    // An empty text in a fixed buffer of n bytes (1 ... 255); it never grows.
    explicit String(int n);
    // At most 254 bytes are copied; a null pointer gives an empty string.
    String(const char* text);
    String(const String& other);
    String(String&& other) noexcept;
    ~String();
    // Deep copy through assign(); a fixed or borrowed target that cannot take the text keeps its own.
    String& operator=(const String& other);

    const char* c_str() const { return buffer_ ? buffer_ : ""; }
    int length() const { return length_; }
    int capacity() const { return capacity_; }
    int cursor() const { return cursor_; }
    bool isFixed() const { return (flags_ & FlagFixed) != 0; }
    bool isBorrowed() const { return capacity_ == 0 && buffer_ != nullptr; }
    bool isEmpty() const { return length_ == 0; }
    char at(int i) const { return (i >= 0 && i < length_) ? buffer_[i] : '\0'; }

    bool operator==(const String& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const String& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }
    // Byte order, as strcmp; used when arrays of texts are sorted and searched.
    bool operator<(const String& other) const;
    bool operator>(const String& other) const;
    bool operator>(const char* text) const;

    void clear();
    int append(char c);
    int append(const String& other);
    int append(const char* text);
    // Appends as many of the bytes as fit (a fixed buffer, or 254 bytes); 1 when some were cut.
    int appendCut(const char* bytes, int count);
    int assign(const String& other);
    int assign(const char* text);
    void deleteChar(int pos);
    int find(char c) const;
    // Borrows text without copying; it must outlive the string and hold at most 254 bytes.
    void replaceConstString(const char* text, bool freeOld);
    static int strlen(const char* text);

    int int2string(int value, unsigned char decimals = 0, unsigned char width = 0, char separator = '.',
                   bool zeroFill = false);
    int uint2string(unsigned int value, unsigned char decimals = 0, unsigned char width = 0,
                    char separator = '.', bool zeroFill = false);
    int hex2string(unsigned int value, unsigned char width = 0, bool zeroFill = false);
    int appendf(float value, unsigned char decimals, char separator = '.', unsigned char width = 0,
                bool zeroFill = false);
    void paddingTo(int n, bool cut, char fill = ' ');

    static const char* utf8_decode(const char* text, int* code);
    int utfGetChar();
    // Back to the first character for utfGetChar.
    void resetCursor() { cursor_ = 0; }
    int utfSize() const;
    // 1 when done, 0 when the text did not fit (the opposite sense of append).
    int utfInsertAt(const char* text, int pos);
    int utfRemoveAt(int pos, int count);
    void utfSubstringAt(String* dest, int pos, int count) const;
    void stripUtfChars();
    void strip(int n);
    void stripLength(int n);

    static void toAscii(String& source, String* dest);
    static void toAscii(String& source, char* dest, int size);
    // The one-byte ASCII stand-in of a code point, '?' when there is none.
    static char asciiOf(int code);

private:
    bool editable() const { return capacity_ != 0; }
    int appendBytes(const char* bytes, int count);
    int byteOffsetOfChar(int charIndex) const;
    void truncate(int newLength);
    int formatNumber(unsigned int magnitude, bool negative, unsigned char decimals, unsigned char width,
                     char separator, bool zeroFill);
    int appendFilled(const char* digits, int digitCount, int width, bool zeroFill);

    char* buffer_;
    uint8_t length_;
    uint8_t capacity_;
    uint8_t flags_;
    uint8_t cursor_;
};

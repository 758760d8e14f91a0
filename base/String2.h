#pragma once

#include <cstdint>

// A heap string on the memory pool with 64-bit length and capacity. Allocation failures set a
// sticky error state instead of throwing; after it, appends and inserts do nothing. A capacity of
// 0 means the string owns no block: no text, or a borrowed text that it must not free.
class String2
{
public:
    static constexpr unsigned long npos = ~0ul;
    enum Error : int32_t { ERROR_NONE = 0, ERROR_MEMORY = 1, ERROR_OVERFLOW = 2 };

    String2() = default;
    String2(const char* text);
    String2(const char* text, unsigned long length);
    // A deep copy; a copy that cannot get its block is empty with error 1.
    String2(const String2& other);
    String2(String2&& other) noexcept;
    ~String2();
    String2& operator=(const String2& other);
    String2& operator=(String2&& other) noexcept;

    // Fills an empty string with length bytes of source in a block of at least minCapacity + 1
    // bytes; nothing is allocated when both are 0.
    void constructString(const char* source, unsigned long length, unsigned long minCapacity);
    // Points at a constant text without copying it; the text must outlive the string.
    void borrow(const char* text);

    const char* c_str() const { return text_ ? text_ : ""; }
    const char* data() const { return text_; }
    unsigned long length() const { return length_; }
    unsigned long size() const { return length_; }
    unsigned long capacity() const { return capacity_; }
    bool empty() const { return length_ == 0; }
    int32_t error() const { return error_; }
    char operator[](unsigned long i) const { return i < length_ ? text_[i] : '\0'; }

    void clear();
    void append(const char* source, unsigned long count);
    void append(const char* source);
    // A position past the length changes nothing.
    void insert(unsigned long pos, const char* source, unsigned long count);
    void erase(unsigned long pos, unsigned long count);
    String2 substr(unsigned long pos, unsigned long count) const;

    unsigned long find(char c, unsigned long start = 0) const;
    unsigned long find(const char* pattern, unsigned long start = 0) const;
    unsigned long find_first_of(const char* set, unsigned long start = 0) const;
    unsigned long find_first_not_of(const char* set, unsigned long start = 0) const;
    unsigned long find_last_of(const char* set, unsigned long start = npos) const;
    unsigned long find_last_not_of(const char* set, unsigned long start = npos) const;

    // A null text equals nothing.
    bool operator==(const String2& other) const;
    bool operator!=(const String2& other) const { return !(*this == other); }

private:
    // Makes room for `needed` bytes including the terminator; false leaves the text as it was.
    bool reserve(unsigned long needed);
    bool owns() const { return capacity_ != 0; }
    unsigned long findLast(const char* set, unsigned long start, bool inSet) const;
    void release();

    char* text_ = nullptr;
    unsigned long length_ = 0;
    unsigned long capacity_ = 0;
    int32_t error_ = ERROR_NONE;
};

static_assert(sizeof(unsigned long) == 8, "pool strings keep 64-bit sizes");

// The string followed by the C string, in one block.
String2 operator+(const String2& left, const char* right);

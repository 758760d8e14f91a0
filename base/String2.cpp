/*
 * Keeps a text in a pool block, or points at a foreign text until the first change needs a block
 * of its own. A nonzero capacity marks ownership, and release, clear, reserve and erase decide by
 * it whether the text may be freed or written. Constructors, copies and substrings get their block
 * from constructString; appends go through insert, which gets its room from reserve. Failures are
 * recorded in the error state, so a caller can run several appends and check once at the end.
 */
#include "base/String2.h"

#include "base/MemoryPool.h"

#include <cstring>

namespace {

bool inBlock(const char* p, const char* block, unsigned long size)
{
    return block && p >= block && p < block + size;
}

} // namespace

String2::String2(const char* text)
{
    // constructString starts with release(), which is harmless here because the member
    // initialisers have already set the capacity to 0.
    constructString(text, text ? std::strlen(text) : 0, 0);
}

String2::String2(const char* text, unsigned long length)
{
    constructString(text, length, 0);
}

String2::String2(const String2& other)
{
    // The copy owns its block even if the source borrows, and it starts without the source's
    // error.
    constructString(other.text_, other.length_, 0);
}

String2::String2(String2&& other) noexcept
    : text_(other.text_), length_(other.length_), capacity_(other.capacity_), error_(other.error_)
{
    // Emptying the source keeps its destructor from freeing the block that now belongs here.
    other.text_ = nullptr;
    other.length_ = 0;
    other.capacity_ = 0;
    other.error_ = ERROR_NONE;
}

String2::~String2()
{
    release();
}

String2& String2::operator=(const String2& other)
{
    if (this != &other) {
        // The copy is complete before the old text is given up. If its allocation fails, the move
        // still happens: this string ends empty with ERROR_MEMORY.
        String2 copy(other);
        *this = static_cast<String2&&>(copy);
    }
    return *this;
}

String2& String2::operator=(String2&& other) noexcept
{
    // Without this test a self-move would free the text and then empty the string.
    if (this == &other)
        return *this;
    release();
    text_ = other.text_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    error_ = other.error_;
    other.text_ = nullptr;
    other.length_ = 0;
    other.capacity_ = 0;
    other.error_ = ERROR_NONE;
    return *this;
}

// Leaves error_ alone; callers that want a fresh state set it themselves.
void String2::release()
{
    if (capacity_ != 0)
        tlsf_free(text_);
    text_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

void String2::constructString(const char* source, unsigned long length, unsigned long minCapacity)
{
    release();
    error_ = ERROR_NONE;
    if (!source)
        length = 0;
    if (length == 0 && minCapacity == 0)
        return;
    const unsigned long largest = length > minCapacity ? length : minCapacity;
    // The terminator needs one more byte, and npos + 1 would wrap to a request for 0 bytes.
    if (largest == npos) {
        error_ = ERROR_OVERFLOW;
        return;
    }
    char* block = static_cast<char*>(tlsf_malloc(largest + 1));
    if (!block) {
        error_ = ERROR_MEMORY;
        return;
    }
    if (length)
        std::memcpy(block, source, length);
    block[length] = '\0';
    text_ = block;
    length_ = length;
    capacity_ = largest + 1;
}

void String2::borrow(const char* text)
{
    release();
    text_ = const_cast<char*>(text);
    length_ = text ? std::strlen(text) : 0;
}

// An owned block stays for reuse, while a borrowed text is merely forgotten. The error state
// survives, so a failed string still refuses appends.
void String2::clear()
{
    length_ = 0;
    if (owns())
        text_[0] = '\0';
    else
        text_ = nullptr;
}

bool String2::reserve(unsigned long needed)
{
    if (needed <= capacity_)
        return true;
    // Grows by half to keep repeated appends cheap: capacity 10 becomes 15 when 12 bytes are
    // needed, but 40 when 40 are. With capacity 0 the result is exactly the needed size.
    const unsigned long half = (capacity_ + 1) / 2;
    unsigned long grown = capacity_ > npos - half ? needed : capacity_ + half;
    if (grown < needed)
        grown = needed;
    char* block;
    if (owns()) {
        block = static_cast<char*>(tlsf_realloc(text_, grown));
    } else {
        // A borrowed text must not reach realloc, so its bytes are copied into a new block, which
        // turns the string into an owner.
        block = static_cast<char*>(tlsf_malloc(grown));
        if (block) {
            if (text_)
                std::memcpy(block, text_, length_);
            block[length_] = '\0';
        }
    }
    if (!block)
        return false;
    text_ = block;
    capacity_ = grown;
    return true;
}

void String2::append(const char* source, unsigned long count)
{
    insert(length_, source, count);
}

void String2::append(const char* source)
{
    if (source)
        append(source, std::strlen(source));
}

void String2::insert(unsigned long pos, const char* source, unsigned long count)
{
    if (error_ != ERROR_NONE || !source || count == 0 || pos > length_)
        return;
    if (length_ > npos - 1 - count) {
        error_ = ERROR_OVERFLOW;
        return;
    }
    // Bytes from this string's own text are copied aside first: growing may move them.
    if (inBlock(source, text_, length_ + 1)) {
        // The recursion goes one level deep, since the copy lies in its own block. It is needed
        // even without growth, because the memmove below would shift the source bytes.
        String2 copy(source, count);
        if (copy.error_ != ERROR_NONE) {
            error_ = copy.error_;
            return;
        }
        insert(pos, copy.text_, count);
        return;
    }
    if (!reserve(length_ + count + 1)) {
        error_ = ERROR_MEMORY;
        return;
    }
    // The tail moves before the gap is filled: "XY" at 1 in "abcd" first shifts "bcd" to 3, giving
    // "aXYbcd".
    std::memmove(text_ + pos + count, text_ + pos, length_ - pos);
    std::memcpy(text_ + pos, source, count);
    length_ += count;
    text_[length_] = '\0';
}

void String2::erase(unsigned long pos, unsigned long count)
{
    if (pos >= length_ || count == 0)
        return;
    // Clamping lets npos mean "to the end", and comparing with the remainder avoids overflow in
    // pos + count.
    if (count > length_ - pos)
        count = length_ - pos;
    // A borrowed text is never written: it becomes an owned copy first.
    if (!owns() && !reserve(length_ + 1)) {
        error_ = ERROR_MEMORY;
        return;
    }
    std::memmove(text_ + pos, text_ + pos + count, length_ - pos - count);
    length_ -= count;
    text_[length_] = '\0';
}

String2 String2::substr(unsigned long pos, unsigned long count) const
{
    String2 result;
    if (pos >= length_)
        return result;
    if (count > length_ - pos)
        count = length_ - pos;
    result.constructString(text_ + pos, count, 0);
    return result;
}

unsigned long String2::find(char c, unsigned long start) const
{
    // strchr would match the terminator when asked for '\0', so that case is refused.
    if (!text_ || start >= length_ || c == '\0')
        return npos;
    const char* found = std::strchr(text_ + start, c);
    return found ? static_cast<unsigned long>(found - text_) : npos;
}

unsigned long String2::find(const char* pattern, unsigned long start) const
{
    if (!text_ || !pattern || start >= length_)
        return npos;
    const char* found = std::strstr(text_ + start, pattern);
    return found ? static_cast<unsigned long>(found - text_) : npos;
}

unsigned long String2::find_first_of(const char* set, unsigned long start) const
{
    if (!text_ || !set || start >= length_)
        return npos;
    for (unsigned long i = start; i < length_; ++i)
        if (text_[i] != '\0' && std::strchr(set, text_[i]))
            return i;
    return npos;
}

unsigned long String2::find_first_not_of(const char* set, unsigned long start) const
{
    if (start > length_)
        return start;
    for (unsigned long i = start; i < length_; ++i)
        if (!set || text_[i] == '\0' || !std::strchr(set, text_[i]))
            return i;
    return npos;
}

// Walks backwards from start, clamped to the length so that npos covers the whole text. In "a/b/c"
// with set "/" and start 3, the slash at 3 is skipped and 1 is returned. A zero byte counts as
// outside the set, although strchr would find it.
unsigned long String2::findLast(const char* set, unsigned long start, bool inSet) const
{
    if (!text_ || !set)
        return npos;
    // The position start itself is not examined.
    for (unsigned long i = start < length_ ? start : length_; i > 0; --i) {
        const char c = text_[i - 1];
        const bool member = c != '\0' && std::strchr(set, c) != nullptr;
        if (member == inSet)
            return i - 1;
    }
    return npos;
}

unsigned long String2::find_last_of(const char* set, unsigned long start) const
{
    return findLast(set, start, true);
}

unsigned long String2::find_last_not_of(const char* set, unsigned long start) const
{
    return findLast(set, start, false);
}

bool String2::operator==(const String2& other) const
{
    return text_ && other.text_ && std::strcmp(text_, other.text_) == 0;
}

String2 operator+(const String2& left, const char* right)
{
    const unsigned long extra = right ? std::strlen(right) : 0;
    String2 result;
    if (left.length() > String2::npos - 1 - extra) {
        // This sum cannot fit, so the second append sets ERROR_OVERFLOW, and the result holds only
        // the left text.
        result.append(left.data(), left.length());
        result.append(right, extra);
        return result;
    }
    // The block is sized for both parts, so the append needs no reallocation. If it could not be
    // allocated, the error makes that append do nothing.
    result.constructString(left.data(), left.length(), left.length() + extra);
    result.append(right, extra);
    return result;
}

#pragma once

#include "base/MemoryPool.h"
#include "base/String2.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// A growable array on the memory pool: an array of pointers to elements that each live in a
// block of their own, so elements never move when the array grows. Failures are reported by
// results and flags, never by exceptions. Arrays move; they are not copied.
template <typename T, typename S = unsigned long, void* (*Allocate)(size_t) = tlsf_malloc,
          void* (*Reallocate)(void*, size_t) = tlsf_realloc, void (*Release)(void*) = tlsf_free>
class VectorDef
{
public:
    enum : uint8_t { FlagSorted = 1, FlagFixed = 2, FlagAllocFailed = 4, FlagPastEnd = 8 };
    static constexpr S npos = static_cast<S>(~static_cast<S>(0));

    VectorDef() = default;

    // A fixed array with room for n elements that never grows.
    explicit VectorDef(S n) : flags_(FlagFixed)
    {
        if (n == 0)
            return;
        if (n > maxEntries()) {
            flags_ |= FlagAllocFailed;
            return;
        }
        items_ = static_cast<T**>(Allocate(sizeof(T*) * n));
        if (items_)
            capacity_ = n;
        else
            flags_ |= FlagAllocFailed;
    }

    VectorDef(const VectorDef&) = delete;
    VectorDef& operator=(const VectorDef&) = delete;

    VectorDef(VectorDef&& other) noexcept
        : items_(other.items_), count_(other.count_), capacity_(other.capacity_), flags_(other.flags_)
    {
        other.forget();
    }

    VectorDef& operator=(VectorDef&& other) noexcept
    {
        if (this != &other) {
            destroy();
            items_ = other.items_;
            count_ = other.count_;
            capacity_ = other.capacity_;
            flags_ = other.flags_;
            other.forget();
        }
        return *this;
    }

    ~VectorDef() { destroy(); }

    S count() const { return count_; }
    S size() const { return count_; }
    S capacity() const { return capacity_; }
    uint8_t flags() const { return flags_; }
    bool isSorted() const { return (flags_ & FlagSorted) != 0; }
    void markSorted() { flags_ |= FlagSorted; }
    bool isFixed() const { return (flags_ & FlagFixed) != 0; }
    bool allocationFailed() const { return (flags_ & FlagAllocFailed) != 0; }
    bool pastEndRequested() const { return (flags_ & FlagPastEnd) != 0; }

    // 1 when the element was copied in, 0 when it could not be.
    int append(const T& value)
    {
        void* block = place();
        if (!block)
            return 0;
        items_[count_++] = new (block) T(value);
        flags_ &= static_cast<uint8_t>(~FlagSorted);
        return 1;
    }

    int append(T&& value)
    {
        void* block = place();
        if (!block)
            return 0;
        items_[count_++] = new (block) T(static_cast<T&&>(value));
        flags_ &= static_cast<uint8_t>(~FlagSorted);
        return 1;
    }

    // Past the end the array grows to i + 1 default elements; a fixed array, a failed growth or
    // a failed element yields element 0, or a fresh default element when there is none.
    T& operator[](S i)
    {
        if (i < count_)
            return *items_[i];
        flags_ |= FlagPastEnd;
        if (isFixed())
            return first();
        if (i >= maxEntries()) {
            flags_ |= FlagAllocFailed;
            return first();
        }
        T** grown = static_cast<T**>(Reallocate(items_, sizeof(T*) * (i + 1)));
        if (!grown) {
            flags_ |= FlagAllocFailed;
            return first();
        }
        items_ = grown;
        capacity_ = i + 1;
        while (count_ <= i) {
            void* block = Allocate(sizeof(T));
            if (!block)
                return first();
            items_[count_++] = new (block) T();
            flags_ &= static_cast<uint8_t>(~FlagSorted);
        }
        return *items_[i];
    }

    // The position of an equal text: linear while unsorted, by bisection when sorted; npos when
    // it is not there. For arrays of String2.
    S find(const String2& key) const
    {
        if (count_ == 0)
            return npos;
        if (!isSorted()) {
            for (S k = 0; k < count_; ++k)
                if (items_[k]->length() == key.length() && compare(*items_[k], key) == 0)
                    return k;
            return npos;
        }
        S low = 0;
        S high = count_;
        while (low < high) {
            const S middle = low + (high - low) / 2;
            const int order = compare(*items_[middle], key);
            if (order == 0)
                return middle;
            if (order < 0)
                low = middle + 1;
            else
                high = middle;
        }
        return npos;
    }

    // Destroys every element; the item array stays.
    void clear()
    {
        for (S k = 0; k < count_; ++k) {
            items_[k]->~T();
            Release(items_[k]);
        }
        count_ = 0;
        flags_ &= static_cast<uint8_t>(~FlagSorted);
    }

private:
    static constexpr S maxEntries() { return static_cast<S>(~static_cast<S>(0)) / sizeof(T*); }

    static int compare(const String2& a, const String2& b)
    {
        const unsigned long n = a.length() < b.length() ? a.length() : b.length();
        const int order = n ? std::memcmp(a.data(), b.data(), n) : 0;
        if (order != 0)
            return order;
        return a.length() < b.length() ? -1 : (a.length() > b.length() ? 1 : 0);
    }

    // Room in the item array and a block for one more element, or null.
    void* place()
    {
        if (count_ == capacity_) {
            if (isFixed())
                return nullptr;
            S grown = capacity_ + (capacity_ + 1) / 2;
            if (grown < 4)
                grown = 4;
            if (grown <= capacity_ || grown > maxEntries())
                return nullptr;
            T** items = static_cast<T**>(Reallocate(items_, sizeof(T*) * grown));
            if (!items) {
                flags_ |= FlagAllocFailed;
                return nullptr;
            }
            items_ = items;
            capacity_ = grown;
        }
        return Allocate(sizeof(T));
    }

    T& first()
    {
        if (count_ > 0)
            return *items_[0];
        static thread_local T spare;
        spare.~T();
        new (static_cast<void*>(&spare)) T();
        return spare;
    }

    void destroy()
    {
        clear();
        Release(items_);
        forget();
    }

    void forget()
    {
        items_ = nullptr;
        count_ = 0;
        capacity_ = 0;
        flags_ = 0;
    }

    T** items_ = nullptr;
    S count_ = 0;
    S capacity_ = 0;
    uint8_t flags_ = 0;
};

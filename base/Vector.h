#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

// The firmware's growable array on the C heap, with 16-bit counts: never more than 65,535
// elements. Elements are moved byte-wise when the block moves, so element types must not point
// into themselves. Results: 0 done, 1 not possible (fixed and full, at the limit, out of memory).
// Sorting needs `a > b` between elements; find(key) needs `element == key` and `element > key`.
template <typename T>
class Vector
{
public:
    enum : uint8_t { FlagSorted = 1, FlagFixed = 2, FlagAllocFailed = 4, FlagPastEnd = 8 };
    enum : unsigned int { MaxCount = 0xFFFF };

    Vector() : data_(nullptr), count_(0), capacity_(0), limit_(0), flags_(0)
    {
        data_ = allocate(8);
        if (data_)
            capacity_ = 8;
        else
            flags_ |= FlagAllocFailed;
    }

    // A fixed table of n elements (at most 65,535), allocated at once and never moved.
    explicit Vector(unsigned int n) : data_(nullptr), count_(0), capacity_(0), limit_(0), flags_(FlagFixed)
    {
        if (n > MaxCount)
            n = MaxCount;
        limit_ = static_cast<uint16_t>(n);
        if (n == 0)
            return;
        data_ = allocate(n);
        if (data_)
            capacity_ = static_cast<uint16_t>(n);
        else
            flags_ |= FlagAllocFailed;
    }

    Vector(const Vector& other) : data_(nullptr), count_(0), capacity_(0), limit_(0), flags_(0)
    {
        *this = other;
    }

    ~Vector()
    {
        if (capacity_ != 0) {
            destroy(0, count_);
            std::free(static_cast<void*>(data_));
        }
    }

    unsigned int count() const { return count_; }
    unsigned int capacity() const { return capacity_; }
    unsigned int limit() const { return limit_; }
    uint8_t flags() const { return flags_; }
    bool isSorted() const { return (flags_ & FlagSorted) != 0; }
    // For owners that sort the elements in place by an order of their own (JSON members by key).
    void markSorted() { flags_ |= FlagSorted; }
    bool isFixed() const { return (flags_ & FlagFixed) != 0; }
    bool allocationFailed() const { return (flags_ & FlagAllocFailed) != 0; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

    int append(const T& value)
    {
        if (count_ >= capacity_) {
            if (isFixed() || count_ >= MaxCount)
                return 1;
            unsigned int grown = count_ + 8u;
            if (limit_ != 0) {
                if (capacity_ >= limit_)
                    return 1;
                if (grown > limit_)
                    grown = limit_;
            }
            if (grown > MaxCount)
                grown = MaxCount;
            if (!resize(grown))
                return 1;
        }
        new (static_cast<void*>(data_ + count_)) T(value);
        ++count_;
        flags_ &= static_cast<uint8_t>(~FlagSorted);
        return 0;
    }

    // Past the end: grows to i + 1 with default elements, or yields element 0 when the array
    // is fixed, limited below i + 1, would exceed 65,535 elements or cannot grow.
    T& operator[](unsigned int i)
    {
        if (i < count_)
            return data_[i];
        flags_ |= FlagPastEnd;
        if (isFixed() || (limit_ != 0 && limit_ < i + 1) || i >= MaxCount)
            return first();
        if (i + 1 > capacity_ && !resize(i + 1))
            return first();
        construct(i + 1);
        return data_[i];
    }

    const T& operator[](unsigned int i) const
    {
        if (i < count_)
            return data_[i];
        return const_cast<Vector*>(this)->first();
    }

    int setSize(unsigned int n)
    {
        if (isFixed() || (limit_ != 0 && n > limit_) || n > MaxCount)
            return 1;
        if (n < count_) {
            destroy(n, count_);
            count_ = static_cast<uint16_t>(n);
            return 0;
        }
        if (n > capacity_ && !resize(n))
            return 1;
        construct(n);
        return 0;
    }

    Vector& operator=(const Vector& other)
    {
        if (this == &other)
            return *this;
        destroy(0, count_);
        count_ = 0;
        flags_ &= static_cast<uint8_t>(~FlagSorted);
        if (capacity_ < other.count_) {
            if (isFixed())
                return *this;
            T* block = allocate(other.count_);
            if (!block) {
                flags_ |= FlagAllocFailed;
                return *this;
            }
            std::free(static_cast<void*>(data_));
            data_ = block;
            capacity_ = other.count_;
        }
        limit_ = other.limit_;
        flags_ = static_cast<uint8_t>((flags_ & ~FlagSorted) | (other.flags_ & FlagSorted));
        for (unsigned int k = 0; k < other.count_; ++k)
            new (static_cast<void*>(data_ + k)) T(other.data_[k]);
        count_ = other.count_;
        return *this;
    }

    // Keeps the order, so the sorted flag stays; an index outside the count does nothing.
    void remove(int index)
    {
        if (index < 0 || index >= count_)
            return;
        for (int k = index; k + 1 < count_; ++k)
            data_[k] = data_[k + 1];
        --count_;
        data_[count_].~T();
    }

    void clear()
    {
        destroy(0, count_);
        count_ = 0;
        flags_ &= static_cast<uint8_t>(~FlagSorted);
    }

    // Shell sort with fixed gaps; equal elements are not passed over one another.
    void sort()
    {
        static const unsigned int gaps[] = {701, 301, 132, 57, 23, 10, 4, 1};
        if (count_ > 1) {
            T temp;
            for (unsigned int g = count_ < 58 ? 4 : 0; g < sizeof gaps / sizeof gaps[0]; ++g) {
                const unsigned int gap = gaps[g];
                for (unsigned int i = gap; i < count_; ++i) {
                    temp = data_[i];
                    unsigned int j = i;
                    for (; j >= gap && data_[j - gap] > temp; j -= gap)
                        data_[j] = data_[j - gap];
                    data_[j] = temp;
                }
            }
        }
        flags_ |= FlagSorted;
    }

    // Sorts first when needed, then bisects; -1 when no element equals the key.
    template <typename K>
    int find(const K& key)
    {
        if (count_ == 0)
            return -1;
        if (!isSorted())
            sort();
        int low = 0;
        int high = count_ - 1;
        while (low <= high) {
            const int middle = (low + high) / 2;
            if (data_[middle] == key)
                return middle;
            if (data_[middle] > key)
                high = middle - 1;
            else
                low = middle + 1;
        }
        return -1;
    }

private:
    static T* allocate(unsigned int n) { return static_cast<T*>(std::malloc(sizeof(T) * n)); }

    bool resize(unsigned int n)
    {
        T* block = static_cast<T*>(std::realloc(static_cast<void*>(data_), sizeof(T) * n));
        if (!block) {
            // Arrays of pointers leave the flag alone: their owners track the pointees.
            if (!std::is_pointer<T>::value)
                flags_ |= FlagAllocFailed;
            return false;
        }
        data_ = block;
        capacity_ = static_cast<uint16_t>(n);
        return true;
    }

    void construct(unsigned int n)
    {
        for (unsigned int k = count_; k < n; ++k) {
            new (static_cast<void*>(data_ + k)) T();
            flags_ &= static_cast<uint8_t>(~FlagSorted);
        }
        count_ = static_cast<uint16_t>(n);
    }

    void destroy(unsigned int from, unsigned int to)
    {
        for (unsigned int k = from; k < to; ++k)
            data_[k].~T();
    }

    // Element 0, or a fresh default element when there is none to hand out.
    T& first()
    {
        if (count_ > 0)
            return data_[0];
        static thread_local T spare;
        spare.~T();
        new (static_cast<void*>(&spare)) T();
        return spare;
    }

    T* data_;
    uint16_t count_;
    uint16_t capacity_;
    uint16_t limit_;
    uint8_t flags_;
};

#pragma once

#include "base/Vector.h"

// Gives a model list its whole storage at once: capacity and limit n, but not fixed, so it
// never reallocates and still grows up to n when a screen writes the first free index.
template <typename T>
void reserveList(Vector<T>& list, unsigned int n)
{
    list.clear();
    if (list.capacity() < n) {
        if (list.setSize(n) != 0)
            return;
        list.clear();
    }
    list = Vector<T>(n);
}

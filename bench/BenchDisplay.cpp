#include "bench/BenchDisplay.h"

#include "tests/support/HeadlessDisplay.h"

Display& benchDisplay()
{
    return headlessDisplay();
}

#include "base/Expr.h"
#include "base/String.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Knows every name: the result mixes the argument values, so calls nest and combine.
int anyCall(const char* name, int argc, int* argv, bool* ok, void*)
{
    *ok = name[0] != 'u';
    unsigned value = static_cast<unsigned>(argc);
    for (int i = 0; i < argc; ++i)
        value = value * 31u + static_cast<unsigned>(argv[i]);
    return static_cast<int>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char text[String::MaxLength + 1];
    const size_t n = std::min<size_t>(size, String::MaxLength);
    std::memcpy(text, data, n);
    text[n] = '\0';
    String input(text);

    Expr expr(anyCall, nullptr);
    expr.parseString(&input);

    // The token lister walks the same text to its end; every token consumes input.
    expr.reset(&input);
    TokenData token;
    for (int i = 0; i <= String::MaxLength + 1 && expr.getToken(token) != TOKEN_END; ++i) {
    }
    return 0;
}

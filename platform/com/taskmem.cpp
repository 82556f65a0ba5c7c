#include "com/unknwn.h"

#include <cstdlib>

extern "C" {

LPVOID CoTaskMemAlloc(size_t size)
{
    // A zero-byte request still gives a block that can be freed, as callers expect.
    return std::malloc(size ? size : 1);
}

LPVOID CoTaskMemRealloc(LPVOID block, size_t size)
{
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void CoTaskMemFree(LPVOID block)
{
    std::free(block);
}

} // extern "C"

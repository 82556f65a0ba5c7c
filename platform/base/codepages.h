// The 8-bit code pages the system meets at its edges. Private to the base library.
#pragma once

#include "base/wintypes.h"

#include <cstddef>

namespace qxbase {

// One 8-bit code page: the characters of bytes 0x80-0xFF (0x00-0x7F are ASCII in all of them).
struct SCodePage
{
    UINT number;
    const char16_t* high; // 128 entries
};

// The table of code page 1252, 850 or 437; nullptr for any other number.
const SCodePage* FindCodePage(UINT number);
// The byte for a character, or -1 when the code page lacks it.
int EncodeChar(const SCodePage& page, char32_t c);

} // namespace qxbase

// Where a request reaches in the unit: one table by function of where each request carries
// its first address and its count. The driver reads it before it sends anything, so that no
// request of any caller reaches past the last register, bit or byte of an area: the unit's
// 16-bit addresses end at 0xFFFF, and a run that passes it would wrap to address 0 in a
// unit that does not check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace jbus {

// Addresses of one space: bits, words, and the bytes of a memory area or flash bank.
constexpr uint32_t kAddressSpace = 0x10000;
// Most words one reply carries; a larger count field of function 4 is a list of choices'
// sequence word (255 down), which names only the variable's own address.
constexpr uint32_t kMostWordsOfOneReply = 127;

enum class ExtentSpace : uint8_t { Bits, Words, AreaBytes, FlashBytes };

enum class CountForm : uint8_t {
    One,           // one element at the address
    WordHighFirst, // a 16-bit count at countAt
    Byte,          // an 8-bit count at countAt
    Block,         // a flash block: `fixed` bytes
};

struct CExtentRule
{
    uint8_t function;
    ExtentSpace space;
    bool addressLowFirst;
    CountForm count;
    uint8_t countAt;
    uint8_t fixed;
    const char* what;
};

struct CRequestExtent
{
    ExtentSpace space;
    uint32_t first;
    uint32_t count; // elements from first on, at least 1
};

// Every row, functions in ascending order. A function without a row names no run of
// addresses (the unit resolves a reference, a table number or a file itself).
std::span<const CExtentRule> ExtentRules();
const CExtentRule* FindExtentRule(uint8_t function);

// The extent of a request from its station byte on, CRC excluded; none for a function without
// a row or a request too short to carry its address and count (the unit refuses that one).
std::optional<CRequestExtent> RequestExtent(const uint8_t* body, size_t length);
// True when the run ends at or before the last address of its space.
bool ExtentInside(const CRequestExtent& extent);

} // namespace jbus

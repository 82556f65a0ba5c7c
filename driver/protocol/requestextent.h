// Where a request reaches in the unit: one table by function of where each request carries
// its first address and its count. The driver reads it before it sends anything, so that no
// request of any caller reaches past the last register, bit or byte of an area: the unit's
// 16-bit addresses end at 0xFFFF, and a run that passes it would wrap to address 0 in a
// unit that does not check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace jbus {

// Addresses of one space: bits, words, and the bytes of a memory area or flash bank.
constexpr uint32_t kAddressSpace = 0x10000;
// Most words one reply carries: a function-4 count above it cannot be a read the unit serves.
constexpr uint32_t kMostWordsOfOneReply = 127;
// A list of choices' first page; each page after it asks with one less.
constexpr uint32_t kFirstChoiceSequence = 255;

enum class ExtentSpace : uint8_t { Bits, Words, AreaBytes, FlashBytes };

enum class CountForm : uint8_t {
    One,           // one element at the address
    WordHighFirst, // a 16-bit count at countAt
    Byte,          // an 8-bit count at countAt
    Block,         // a flash block: `fixed` bytes
    // A 16-bit count at countAt, unless the request has the form of a list of choices' page
    // (station, function, address, a sequence word 128 to 255, nothing after) or of a string
    // variable's write (a count of 63, its 63 bytes, no byte count): those name the variable's
    // own address.
    WordsOrChoicePage,
    WordsOrStringVariable,
};

struct CExtentRule
{
    uint8_t function;
    ExtentSpace space;
    bool addressLowFirst;
    CountForm count;
    uint8_t countAt;
    uint8_t fixed;
    uint8_t secondRunAt; // 0: one run; else a second run's address, its count two bytes on
    const char* what;
};

struct CRequestExtent
{
    ExtentSpace space;
    uint32_t first;
    uint32_t count; // elements from first on, at least 1
};

// The runs one request names: none, one, or both runs of a read/write of several registers.
struct CRequestExtents
{
    CRequestExtent runs[2] = {};
    uint8_t size = 0;
    std::span<const CRequestExtent> Runs() const { return {runs, size}; }
};

// Every row, functions in ascending order. A function without a row names no run of
// addresses (the unit resolves a reference, a table number or a file itself).
std::span<const CExtentRule> ExtentRules();
const CExtentRule* FindExtentRule(uint8_t function);

// The runs of a request from its station byte on, CRC excluded; none for a function without a
// row, and none a request is too short to carry the address and count of (the unit refuses it).
CRequestExtents RequestExtents(const uint8_t* body, size_t length);
// True when the run ends at or before the last address of its space.
bool ExtentInside(const CRequestExtent& extent);
// True when every run of the request ends inside its space.
bool RequestInside(const uint8_t* body, size_t length);

} // namespace jbus

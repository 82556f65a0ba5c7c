// The address table and the validation of class addresses.
#include "addresstable.h"

#include "pellin.h"

#include <algorithm>
#include <iterator>

namespace {

// Short names that keep the unit column of the table narrow.
constexpr int32_t B = PELLIN_UNIT_BIT;
constexpr int32_t W = PELLIN_UNIT_WORD;
constexpr int32_t L = PELLIN_UNIT_LONG;

// clang-format off
// class, unit, base, size, maximum count per request, reserved
constexpr CAddressRow kRows[] = {
    {0,   B, 0x0000, 0x2000, 16,   0},
    {1,   B, 0x2000, 0x2000, 16,   0},
    {2,   B, 0x5000, 0x0800, 1600, 0},
    {3,   B, 0x5800, 0x0100, 16,   0},
    {4,   B, 0x5900, 0x0100, 16,   0},
    {5,   B, 0x6E00, 0x0100, 16,   0},
    {6,   B, 0x7000, 0x1000, 1600, 0},
    {20,  W, 0x0000, 0x2000, 16,   0},
    {21,  W, 0x4000, 0x1000, 16,   0},
    {22,  W, 0x2000, 0x2000, 16,   0},
    {23,  W, 0x5000, 0x0100, 100,  0},
    {24,  W, 0x5100, 0x0100, 16,   0},
    {25,  W, 0x5200, 0x0100, 16,   0},
    {26,  W, 0x5300, 0x0100, 16,   0},
    {27,  W, 0x5400, 0x0100, 16,   0},
    {28,  W, 0x5500, 0x0100, 16,   0},
    {29,  W, 0x5600, 0x0100, 16,   0},
    {30,  W, 0x6800, 0x1800, 100,  0},
    {31,  W, 0x5700, 0x0100, 100,  0},
    {40,  L, 0x5900, 0x0040, 8,    0},
    {41,  L, 0x5A00, 0x0040, 8,    0},
    {100, B, 0x0000, 0x0004, 4,    0},
    {101, B, 0x0100, 0x0004, 4,    0},
    {102, B, 0x4F00, 0x0040, 16,   0},
    {120, W, 0x0000, 0x0004, 4,    0},
    {121, W, 0x0100, 0x0004, 4,    0},
    {122, W, 0x0200, 0x0004, 4,    0},
    {123, W, 0x0300, 0x0004, 4,    0},
    {140, L, 0x0400, 0x0004, 4,    0},
    {141, L, 0x0500, 0x0004, 4,    0},
    {142, L, 0x0600, 0x0004, 4,    0},
    {143, L, 0x0700, 0x0004, 4,    0},
    {124, W, 0x0800, 0x0004, 4,    0},
    {125, W, 0x0900, 0x0004, 4,    0},
    {126, W, 0x0A00, 0x0004, 4,    0},
    {144, L, 0x0B00, 0x0005, 5,    0},
    {127, W, 0x4F00, 0x0040, 16,   0},
    {200, B, 0x0000, 0x0004, 4,    0},
    {201, B, 0x0100, 0x0004, 4,    0},
    {202, B, 0x0200, 0x0004, 4,    0},
    {220, W, 0x1000, 0x0004, 4,    0},
};
// clang-format on
static_assert(std::size(kRows) == 41);

// The main bit and word tables of the first family: a request never crosses one of their
// 32-element blocks, and device types 1 and 2 reach only their first 256 elements.
bool IsBlockClass(int32_t addressClass)
{
    // These classes share two extra limits in ValidateAddress: requests must stay within one
    // 32-element block, and device types 1 and 2 reach only addresses 0 to 255.
    switch (addressClass) {
    case 0:
    case 1:
    case 20:
    case 21:
    case 22:
        return true;
    default:
        return false;
    }
}

// The family a device type requires: -1 any, -2 none known.
int RequiredFamily(int32_t deviceType)
{
    // A family is a class divided by 100: device types 0 to 2 need classes below 100, 257 needs
    // classes 100 to 199, and 512 needs classes 200 and up.
    switch (deviceType) {
    case -1:
        return -1;
    case 0:
    case 1:
    case 2:
        return 0;
    case 257:
        return 1;
    case 512:
        return 2;
    default:
        return -2;
    }
}

} // namespace

std::span<const CAddressRow> AddressTable()
{
    return kRows;
}

const CAddressRow* FindAddressRow(int32_t addressClass)
{
    // A linear search in table order. Each class appears once in kRows, so the first match is the
    // only one.
    auto row = std::find_if(std::begin(kRows), std::end(kRows),
                            [&](const CAddressRow& r) { return r.addressClass == addressClass; });
    return row == std::end(kRows) ? nullptr : row;
}

DWORD ValidateAddress(int32_t deviceType, int32_t addressClass, int32_t address, int32_t count,
                      CValidatedAddress& result)
{
    const CAddressRow* row = FindAddressRow(addressClass);
    if (!row)
        return PELLIN_ERR_INVALID_ARGUMENT;
    // The class is looked up first, so an unknown class is reported as an invalid argument even
    // for a device type of no known family.
    int family = RequiredFamily(deviceType);
    if (family == -2)
        return PELLIN_ERR_NOT_IMPLEMENTED;
    if (family >= 0 && family != row->addressClass / 100)
        return PELLIN_ERR_INVALID_ARGUMENT;

    // address is an element index within the class, from 0 to size - 1.
    if (address < 0 || address >= row->size)
        return PELLIN_ERR_INVALID_ARGUMENT;
    if ((deviceType == 1 || deviceType == 2) && IsBlockClass(addressClass) && address > 255)
        return PELLIN_ERR_INVALID_ARGUMENT;

    if (count < 0)
        return PELLIN_ERR_INVALID_ARGUMENT;
    // A count of 0 is taken as one element.
    if (count == 0)
        count = 1;
    // Example: class 40 (size 0x40, at most 8 per request) at address 60 with count 8 would end at
    // 67, at or past 64, so it is refused. The sum cannot overflow, since address is below size
    // and count is at most maxCount.
    if (count > row->maxCount || address + count - 1 >= row->size)
        return PELLIN_ERR_INVALID_ARGUMENT;

    // Example: address 30 with count 3 gives 30 % 32 + 3 = 33, past 32, crossing into the next
    // block.
    if (IsBlockClass(addressClass) && address % 32 + count > 32)
        return PELLIN_ERR_INVALID_ARGUMENT;
    // In classes 2 and 6 a request of more than 16 elements must start on, and cover whole, groups
    // of 8.
    if ((addressClass == 2 || addressClass == 6) && count >= 17 && (address % 8 != 0 || count % 8 != 0))
        return PELLIN_ERR_INVALID_ARGUMENT;

    // Each long element takes two absolute addresses, so element 3 of class 41 lands at 0x5A00 + 6
    // = 0x5A06.
    int32_t offset = row->unit == PELLIN_UNIT_LONG ? address * 2 : address;
    result.absoluteAddress = static_cast<uint16_t>(row->base + offset);
    result.unit = row->unit;
    return 0;
}

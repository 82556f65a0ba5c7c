// The unit's address classes: where each class lives in the unit's absolute address space,
// its unit of access and how much one request may take of it.
#pragma once

#include "base/wintypes.h"

#include <cstdint>
#include <span>

struct CAddressRow
{
    int32_t addressClass;
    int32_t unit;      // PELLIN_UNIT_*
    uint16_t base;     // absolute address of element 0
    uint16_t size;     // elements in the class
    uint16_t maxCount; // elements per request
    uint16_t reserved;
};
static_assert(sizeof(CAddressRow) == 16);

// The 41 rows, in table order.
std::span<const CAddressRow> AddressTable();
// The row of a class, or nullptr.
const CAddressRow* FindAddressRow(int32_t addressClass);

struct CValidatedAddress
{
    uint16_t absoluteAddress;
    int32_t unit;
};

// Checks a class address for a device type (-1: any family) and gives its absolute address.
// Returns 0, or the code of the refusal: PELLIN_ERR_NOT_IMPLEMENTED for a device type of
// no known family, PELLIN_ERR_INVALID_ARGUMENT for everything else.
DWORD ValidateAddress(int32_t deviceType, int32_t addressClass, int32_t address, int32_t count,
                      CValidatedAddress& result);

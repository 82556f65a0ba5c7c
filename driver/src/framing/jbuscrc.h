// The CRC-16 of JBus/Modbus RTU frames.
#pragma once

#include "base/wintypes.h"

#include <cstddef>

// Start 0xFFFF, polynomial 0xA001 (reflected), over the whole length: a reply of 258
// bytes is covered to its last byte. Sent low byte first.
WORD ComputeJBusCrc(const BYTE* data, size_t length);

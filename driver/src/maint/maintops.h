// The maintenance operations that other operations build on (the program load, the flash
// files, the logon's loader status). Each checks its arguments, throws the failure kinds of
// the driver and is wrapped by its export.
#pragma once

#include "base/wintypes.h"
#include "maintframes.h"
#include "pellin.h"

#include <array>
#include <vector>

namespace maint {

std::array<uint8_t, 8> ReadLoaderStatus(HANDLE handle, int32_t deviceType, uint8_t station, uint32_t flags);
void StopProgram(HANDLE handle, int32_t deviceType, uint8_t station, uint32_t flags);
void StartProgram(HANDLE handle, int32_t deviceType, uint8_t newStation, uint8_t station, uint32_t line,
                  uint32_t flags);
void SendFlashCodes(HANDLE handle, int32_t deviceType, uint8_t station, uint32_t flags);
void WriteFlash(HANDLE handle, int32_t deviceType, uint8_t station, uint32_t address, const uint8_t* data,
                uint32_t size, PellinProgressCallback callback, uint32_t flags);
// Reads the planned blocks into buffer, calling back after each with the blocks still to
// read; *bytesRead (when given) counts the bytes in place, also when a block fails.
void ReadBlocks(HANDLE handle, uint8_t station, const std::vector<CBlock>& plan, uint8_t* buffer,
                PellinProgressCallback callback, uint32_t flags, uint32_t* bytesRead = nullptr);

} // namespace maint

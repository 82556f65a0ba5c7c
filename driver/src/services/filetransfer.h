// Remote file access through function 0x48: the operations behind the exports, shared by the
// single-request exports and the whole-file ones. Each throws the driver's failure kinds.
#pragma once

#include "base/wintypes.h"
#include "pellin.h"

#include <cstdint>
#include <string_view>

namespace jbusfile {

struct CProgress
{
    PellinJBusFileCallback callback = nullptr;
    uintptr_t userData = 0;
    // Tells the caller; a callback that answers 0 stops the transfer (PELLIN_ERR_USER_BREAK).
    void Report(uint32_t bytesSoFar) const;
};

// Opens name (UTF-8); PELLIN_ERR_NOT_FOUND when the unit refuses.
int32_t OpenFile(HANDLE handle, uint8_t station, std::string_view name, int32_t mode, DWORD flags);
// PELLIN_ERR_FILE when the unit reports a failed close.
void CloseFile(HANDLE handle, uint8_t station, int32_t file, DWORD flags);
// Closes a file on a path that is failing already: a failure is logged, never thrown.
void CloseFileQuietly(HANDLE handle, uint8_t station, int32_t file, DWORD flags) noexcept;

enum class ReadEnd {
    Filled,    // size bytes read
    EndOfFile, // the unit reported the end; bytesRead holds what there was
};
// Reads up to size bytes; bytesRead counts them as they arrive, also when it throws.
ReadEnd ReadFile(HANDLE handle, uint8_t station, int32_t file, uint8_t* buffer, uint32_t size,
                 uint32_t& bytesRead, const CProgress& progress, DWORD flags);
void WriteFile(HANDLE handle, uint8_t station, int32_t file, const uint8_t* data, uint32_t size,
               const CProgress& progress, DWORD flags);
void SeekFile(HANDLE handle, uint8_t station, int32_t file, int32_t offset, int32_t origin, DWORD flags);
int32_t TellFile(HANDLE handle, uint8_t station, int32_t file, DWORD flags);

} // namespace jbusfile

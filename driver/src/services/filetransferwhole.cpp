// Whole-file operations over remote file access: put, get and size. Each closes the file it
// opened on every path.
#include "commerror.h"
#include "diaglog.h"
#include "filetransfer.h"

#include "base/textconv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace jbusfile;

namespace {

// Pieces of a get: the size of one read call, and the buffer's first capacity.
constexpr uint32_t kGetChunk = 512;

// A null wide name is refused before conversion; the UTF-8 copy lives in the export's local string
// for the whole call.
std::string WholeNameFromWide(const char16_t* name)
{
    if (!name)
        RefuseArgument();
    return Utf16ToUtf8(name);
}

void PutFile(HANDLE handle, uint8_t station, const char* name, const uint8_t* data, uint32_t size,
             const CProgress& progress, DWORD flags)
{
    if (!name || !data)
        RefuseArgument();
    // OpenFile throws when the unit refuses, so from here on file is a handle the unit gave and
    // must be closed on every path.
    int32_t file = OpenFile(handle, station, name, PELLIN_JBUS_FILE_WRITE, flags);
    try {
        WriteFile(handle, station, file, data, size, progress, flags);
    } catch (...) {
        CloseFileQuietly(handle, station, file, flags);
        throw;
    }
    // The unit may keep the bytes only once the file is closed: a failed close is a failed put.
    try {
        CloseFile(handle, station, file, flags);
    } catch (const CCommError& e) {
        // The close failure is logged with the file handle and its code, then propagated as the
        // failure of the put.
        WriteDiagnosticLog(1, "Internal error in ~FileCloseHelper: can't close file (0x%X), error: %d",
                           static_cast<unsigned>(file), static_cast<int>(e.Code()));
        throw;
    }
}

// Deleter matching the block's malloc/realloc origin, so the unique_ptr releases it with free
// rather than delete.
struct CFreeBytes
{
    void operator()(uint8_t* bytes) const { free(bytes); }
};
using CByteBlock = std::unique_ptr<uint8_t, CFreeBytes>;

// Grows a malloc'd block to hold needed bytes: at least twice its capacity, 512 at first.
void Reserve(CByteBlock& block, size_t& capacity, size_t needed)
{
    // Example: capacity 0 and needed 700 start grown at 512 and double it to 1024; capacity 1024
    // and needed 1030 give 2048.
    if (needed <= capacity)
        return;
    size_t grown = capacity ? capacity : kGetChunk;
    while (grown < needed)
        grown *= 2;
    // When realloc fails, the old block is still owned by block and is freed when block goes out
    // of scope.
    void* moved = realloc(block.get(), grown);
    if (!moved)
        throw COutOfMemoryError();
    // The old pointer is released without freeing it, because realloc has already moved or kept
    // it, and the new pointer is adopted, so the unique_ptr never frees a block that realloc took
    // over.
    static_cast<void>(block.release());
    block.reset(static_cast<uint8_t*>(moved));
    capacity = grown;
}

void GetFile(HANDLE handle, uint8_t station, const char* name, uint8_t** data, uint32_t* size,
             const CProgress& progress, DWORD flags)
{
    // Outputs are checked, then cleared before anything can throw, so a failed get leaves the
    // caller null and zero.
    if (!name || !data || !size)
        RefuseArgument();
    *data = nullptr;
    *size = 0;
    int32_t file = OpenFile(handle, station, name, PELLIN_JBUS_FILE_READ, flags);
    CByteBlock block;
    size_t capacity = 0;
    size_t total = 0;
    try {
        uint8_t chunk[kGetChunk];
        for (;;) {
            uint32_t got = 0;
            // No progress is passed to ReadFile; this loop reports the running total itself after
            // each full chunk. Bytes of a chunk that throws are dropped along with the block.
            ReadEnd end = ReadFile(handle, station, file, chunk, kGetChunk, got, {}, flags);
            // The size is handed out in 32 bits.
            if (total + got > UINT32_MAX)
                throw COutOfMemoryError();
            // The block is grown before the copy. When got is 0 nothing is copied, so memcpy is
            // never handed a possibly null block.
            Reserve(block, capacity, total + got);
            if (got > 0)
                memcpy(block.get() + total, chunk, got);
            total += got;
            // The final, end-of-file piece is not reported. A callback answering 0 at Report
            // throws, and the catch closes quietly and passes that failure on.
            if (end == ReadEnd::EndOfFile)
                break;
            progress.Report(static_cast<uint32_t>(total));
        }
        // For an empty file total is 0, so this allocates 512 bytes and *data is still a non-null
        // buffer for the caller to free.
        Reserve(block, capacity, 1); // an empty file still gets a buffer to free
    } catch (...) {
        CloseFileQuietly(handle, station, file, flags);
        throw;
    }
    // Every byte is in: a close the unit refuses loses nothing of the get.
    CloseFileQuietly(handle, station, file, flags);
    *data = block.release();
    *size = static_cast<uint32_t>(total);
}

void GetFileSize(HANDLE handle, uint8_t station, const char* name, uint32_t* size, DWORD flags)
{
    if (!name || !size)
        RefuseArgument();
    // The size is found by seeking to the end (origin 2) and asking for the position there.
    int32_t file = OpenFile(handle, station, name, PELLIN_JBUS_FILE_READ, flags);
    int32_t position = 0;
    try {
        SeekFile(handle, station, file, 0, 2, flags);
        position = TellFile(handle, station, file, flags);
        // TellFile's -1 for a failed tell becomes PELLIN_ERR_FILE. Checking that the position is
        // not negative also makes the later cast to uint32_t exact.
        if (position < 0)
            throw CNonRecoverableError(PELLIN_ERR_FILE);
    } catch (...) {
        CloseFileQuietly(handle, station, file, flags);
        throw;
    }
    // The size is already known here, so a refused close is only logged.
    CloseFileQuietly(handle, station, file, flags);
    *size = static_cast<uint32_t>(position);
}

} // namespace

extern "C" {

PELLIN_API int PellinJBusPutFileA(PellinHandle handle, uint8_t station, const char* name, const uint8_t* data,
                                  uint32_t size, PellinJBusFileCallback callback, uintptr_t userData,
                                  uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // The lambda returns TRUE only when PutFile returns without throwing.
        PutFile(handle, station, name, data, size, {callback, userData}, flags);
        return TRUE;
    });
}

PELLIN_API int PellinJBusPutFileW(PellinHandle handle, uint8_t station, const char16_t* name,
                                  const uint8_t* data, uint32_t size, PellinJBusFileCallback callback,
                                  uintptr_t userData, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // The A exports hand the caller's bytes on as UTF-8, the name form OpenFile takes; the W
        // exports convert from UTF-16 first.
        std::string utf8 = WholeNameFromWide(name);
        PutFile(handle, station, utf8.c_str(), data, size, {callback, userData}, flags);
        return TRUE;
    });
}

PELLIN_API int PellinJBusGetFileA(PellinHandle handle, uint8_t station, const char* name, uint8_t** data,
                                  uint32_t* size, PellinJBusFileCallback callback, uintptr_t userData,
                                  uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        GetFile(handle, station, name, data, size, {callback, userData}, flags);
        return TRUE;
    });
}

PELLIN_API int PellinJBusGetFileW(PellinHandle handle, uint8_t station, const char16_t* name, uint8_t** data,
                                  uint32_t* size, PellinJBusFileCallback callback, uintptr_t userData,
                                  uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        std::string utf8 = WholeNameFromWide(name);
        GetFile(handle, station, utf8.c_str(), data, size, {callback, userData}, flags);
        return TRUE;
    });
}

PELLIN_API int PellinJBusGetFileSizeA(PellinHandle handle, uint8_t station, const char* name, uint32_t* size,
                                      uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        GetFileSize(handle, station, name, size, flags);
        return TRUE;
    });
}

PELLIN_API int PellinJBusGetFileSizeW(PellinHandle handle, uint8_t station, const char16_t* name,
                                      uint32_t* size, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        std::string utf8 = WholeNameFromWide(name);
        GetFileSize(handle, station, utf8.c_str(), size, flags);
        return TRUE;
    });
}

} // extern "C"

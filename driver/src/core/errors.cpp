// Texts of the driver's error codes and of the codes it passes on.
#include "base/lasterror.h"
#include "base/sysmessage.h"
#include "base/textconv.h"
#include "commerror.h"
#include "pellin.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

struct ErrorText
{
    DWORD code;
    const char* text;
};

// The position in this table is the code's string id: keep the order.
constexpr ErrorText kErrorTexts[] = {
    {PELLIN_ERR_INVALID_DEVICE_TYPE, "Invalid Device Type"},
    {PELLIN_ERR_INVALID_TABLE, "Invalid Table"},
    {PELLIN_ERR_INVALID_ARGUMENT, "Invalid Argument"},
    {PELLIN_ERR_OUT_OF_MEMORY, "Out of Memory"},
    {PELLIN_ERR_NOT_IMPLEMENTED, "Not Implemented"},
    {PELLIN_ERR_UNKNOWN_ANSWER_VERSION, "Unknown Answer Version"},
    {PELLIN_ERR_REQUEST_NOT_COMPLETED, "Request not completed"},
    {PELLIN_ERR_NOT_FOUND, "Not found"},
    {PELLIN_ERR_MEMORY_CORRUPTED, "Quorix memory is corrupted"},
    {PELLIN_ERR_COMMUNICATION, "Communication Error"},
    {PELLIN_ERR_DISCONNECTED, "Disconnected"},
    {PELLIN_ERR_ILLEGAL_FUNCTION, "Illegal Function"},
    {PELLIN_ERR_ILLEGAL_DATA_ADDRESS, "Illegal Data Address"},
    {PELLIN_ERR_ILLEGAL_DATA_VALUE, "Illegal Data Value"},
    {PELLIN_ERR_SLAVE_DEVICE_FAILURE, "Slave Device Failure"},
    {PELLIN_ERR_ACKNOWLEDGE, "Acknowledge"},
    {PELLIN_ERR_SLAVE_DEVICE_BUSY, "Slave Device Busy"},
    {PELLIN_ERR_NEGATIVE_ACKNOWLEDGE, "Negative Acknowledge"},
    {PELLIN_ERR_MEMORY_PARITY, "Memory Parity Error"},
    {PELLIN_ERR_ILLEGAL_BLOCK_LENGTH, "Illegal Block Length"},
    {PELLIN_ERR_ILLEGAL_FRAME_LENGTH, "Illegal Frame Length"},
    {PELLIN_ERR_ILLEGAL_BYTE_COUNT, "Illegal Byte Count"},
    {PELLIN_ERR_TEMPORARY, "Temporary Error"},
    {PELLIN_ERR_ACCESS_DENIED, "Access denied"},
    {PELLIN_ERR_USER_BREAK, "User Break"},
    {PELLIN_ERR_FILE, "File Error"},
    {PELLIN_ERR_END_OF_FILE, "End of file"},
    {PELLIN_ERR_ILLEGAL_REPLY_LENGTH, "Illegal Reply Length"},
    {PELLIN_ERR_FLASH_WRITE, "Failed to write to Flash Memory (ROM)."},
    {PELLIN_ERR_FLASH_ERASE, "Failed to erase Flash Memory (ROM)."},
    {PELLIN_ERR_FLASH_CODES_VOID, "Flash codes void."},
    {PELLIN_ERR_NEGOTIATION_FAILED, "Negotiation with device failed"},
    {PELLIN_ERR_OSC_ADVANCED, "Advanced error code from Quorix with OS-C (Request 0x46)"},
    {PELLIN_ERR_OSC_UNKNOWN, "Unknown error code from Quorix with OS-C (Request 0x47)"},
    // Exceptions of the unit that would otherwise read as "Communication Error" or "Disconnected".
    {PELLIN_ERR_UNIT_EXCEPTION | 0x00, "Exception 0 reported by the device"},
    {PELLIN_ERR_UNIT_EXCEPTION | 0xFF, "Exception 255 reported by the device"},
    {PELLIN_ERR_TABLE_TOO_LARGE, "The table holds more records than one download takes"},
};
static_assert(std::size(kErrorTexts) == 37);

constexpr DWORD kRuntimeLast = 0x100005FFu;
constexpr size_t kStringBufferSize = 200; // characters of the per-thread text buffers
constexpr size_t kTextBufferSize = 1024;  // characters of the text built for the caller's buffer

// strerror_r comes in two flavours; either way the text ends up in the buffer or is returned.
[[maybe_unused]] const char* StrerrorText(int result, const char* buffer)
{
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* StrerrorText(const char* result, const char*)
{
    return result;
}

// The lookup: the driver's table, then (withRuntime) the C runtime's text of a runtime-library
// code, then the system's text, else "Unknown error code". The text is cut to the buffer on a
// character boundary.
void BuildErrorText(DWORD code, bool withRuntime, char* buffer, size_t size)
{
    // Callers often ask for the text of the very code they just read as the last error.
    LastErrorKeeper keepLastError;
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) {
            CopyUtf8(buffer, size, entry.text);
            return;
        }
    }
    if (withRuntime && code >= PELLIN_ERR_RUNTIME_BASE && code <= kRuntimeLast) {
        // strerror_r rather than strerror: the buffer belongs to this thread alone.
        char text[256] = "";
        const char* runtime =
            StrerrorText(strerror_r(int(code - PELLIN_ERR_RUNTIME_BASE), text, sizeof text), text);
        if (runtime && *runtime) {
            CopyUtf8(buffer, size, runtime);
            return;
        }
    }
    const char* system = SystemMessageText(code);
    if (system && *system) {
        CopyUtf8(buffer, size, system);
        return;
    }
    snprintf(buffer, size, "Unknown error code %X", unsigned(code));
}

// UTF-8 to UTF-16 in a buffer that is at least as long (in units) as the text in bytes.
void ToWide(const char* text, char16_t* wide, size_t size)
{
    LastErrorKeeper keepLastError;
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, int(size)) == 0)
        wide[0] = 0;
}

int ClampLength(uint32_t maxLength)
{
    return int(std::min<uint32_t>(maxLength, INT_MAX));
}

} // namespace

extern "C" {

PELLIN_API const char* PellinGetErrorStringA(uint32_t code)
{
    return PellinGuarded<const char*>("", [&] {
        thread_local char buffer[kStringBufferSize];
        BuildErrorText(code, true, buffer, sizeof buffer);
        return buffer;
    });
}

PELLIN_API const char16_t* PellinGetErrorStringW(uint32_t code)
{
    return PellinGuarded<const char16_t*>(u"", [&] {
        thread_local char16_t buffer[kStringBufferSize];
        char text[kStringBufferSize];
        // No runtime-library step here: those codes go to the system lookup like any other.
        BuildErrorText(code, false, text, sizeof text);
        ToWide(text, buffer, std::size(buffer));
        return buffer;
    });
}

PELLIN_API const char* PellinGetErrorString(uint32_t code)
{
    return PellinGetErrorStringA(code);
}

PELLIN_API int PellinGetErrorTextA(uint32_t code, char* buffer, uint32_t maxLength)
{
    return PellinGuarded(TRUE, [&]() -> int {
        if (!buffer || maxLength == 0)
            return TRUE;
        char text[kTextBufferSize];
        BuildErrorText(code, true, text, sizeof text);
        lstrcpynA(buffer, text, ClampLength(maxLength));
        return TRUE;
    });
}

PELLIN_API int PellinGetErrorTextW(uint32_t code, char16_t* buffer, uint32_t maxLength)
{
    return PellinGuarded(TRUE, [&]() -> int {
        if (!buffer || maxLength == 0)
            return TRUE;
        char text[kTextBufferSize];
        char16_t wide[kTextBufferSize];
        BuildErrorText(code, true, text, sizeof text);
        ToWide(text, wide, std::size(wide));
        lstrcpynW(buffer, wide, ClampLength(maxLength));
        return TRUE;
    });
}

PELLIN_API int PellinGetErrorText(uint32_t code, char* buffer, uint32_t maxLength)
{
    return PellinGetErrorTextA(code, buffer, maxLength);
}

} // extern "C"

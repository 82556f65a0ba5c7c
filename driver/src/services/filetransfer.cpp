// Remote file access: one request each for open, close, seek and tell; reads and writes in
// pieces of 128 bytes with progress.
#include "filetransfer.h"

#include "base/textconv.h"
#include "commerror.h"
#include "diaglog.h"
#include "filetransferframes.h"
#include "tagexchange.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace jbusfile {

namespace {

[[noreturn]] void FileError()
{
    throw CNonRecoverableError(PELLIN_ERR_FILE);
}

tags::CReplyFrame Exchange(HANDLE handle, tags::CRequestFrame& frame, DWORD flags)
{
    return tags::ExchangeTagFrame(handle, frame, flags != 0);
}

} // namespace

// A null callback means no progress reports; a callback that returns false stops the transfer with
// PELLIN_ERR_USER_BREAK after the piece it was told of has been exchanged.
void CProgress::Report(uint32_t bytesSoFar) const
{
    if (callback && !callback(userData, bytesSoFar))
        throw CError(PELLIN_ERR_USER_BREAK);
}

int32_t OpenFile(HANDLE handle, uint8_t station, std::string_view name, int32_t mode, DWORD flags)
{
    std::string unitName = NameToUnit(name);
    tags::CRequestFrame frame = BuildOpenRequest(station, unitName, mode);
    // The name is converted by NameToUnit before it is sent; kNoFile in the reply means the unit
    // opened nothing.
    int32_t file = DecodeOpenReply(Exchange(handle, frame, flags));
    if (file == kNoFile)
        throw CNonRecoverableError(PELLIN_ERR_NOT_FOUND);
    return file;
}

void CloseFile(HANDLE handle, uint8_t station, int32_t file, DWORD flags)
{
    tags::CRequestFrame frame = BuildCloseRequest(station, file);
    // Any nonzero status from the close is PELLIN_ERR_FILE.
    if (DecodeStatusReply(Exchange(handle, frame, flags), kClose) != 0)
        FileError();
}

// Never throws: a failed close is logged, with the error code when it is a CCommError, and then
// dropped.
void CloseFileQuietly(HANDLE handle, uint8_t station, int32_t file, DWORD flags) noexcept
{
    // The last error is saved before the close and put back after it, so an error set before this
    // call outlives the close's own.
    DWORD saved = GetLastError();
    try {
        CloseFile(handle, station, file, flags);
    } catch (const CCommError& e) {
        WriteDiagnosticLog(1, "Internal error in ~FileCloseHelper: can't close file (0x%X), error: %d",
                           static_cast<unsigned>(file), static_cast<int>(e.Code()));
    } catch (...) {
        WriteDiagnosticLog(1, "Internal error in ~FileCloseHelper: can't close file (0x%X)",
                           static_cast<unsigned>(file));
    }
    SetLastError(saved);
}

ReadEnd ReadFile(HANDLE handle, uint8_t station, int32_t file, uint8_t* buffer, uint32_t size,
                 uint32_t& bytesRead, const CProgress& progress, DWORD flags)
{
    // bytesRead is kept up to date piece by piece, so it holds the bytes received even when a
    // later piece throws.
    bytesRead = 0;
    // A null buffer passes only with size 0, which returns Filled without any request.
    if (!buffer && size > 0)
        RefuseArgument();
    for (;;) {
        // With 128-byte pieces, a size of 300 asks for 128, 128 and then 44.
        uint32_t asked = std::min(size - bytesRead, kPieceSize);
        if (asked == 0)
            return ReadEnd::Filled;
        tags::CRequestFrame frame = BuildReadRequest(station, file, asked);
        tags::CReplyFrame reply = Exchange(handle, frame, flags);
        CReadPiece piece = DecodeReadReply(reply);
        if (piece.status != 0 && piece.status != kReadEndOfFile)
            FileError();
        // More bytes than were asked would go past what is left of the buffer.
        if (piece.bytes.size() > asked) {
            WriteDiagnosticLog(1,
                               "Internal error in PellinJBusReadFile: %d bytes requested, %d bytes received",
                               static_cast<int>(asked), static_cast<int>(piece.bytes.size()));
            FileError();
        }
        // Nothing and no end: asking again would go on for ever.
        if (piece.bytes.empty() && piece.status != kReadEndOfFile) {
            WriteDiagnosticLog(1, "Internal error in PellinJBusReadFile: %d bytes requested, none received",
                               static_cast<int>(asked));
            FileError();
        }
        // A piece marked end of file may still carry bytes; they are copied and counted before the
        // return.
        std::copy(piece.bytes.begin(), piece.bytes.end(), buffer + bytesRead);
        bytesRead += static_cast<uint32_t>(piece.bytes.size());
        progress.Report(bytesRead);
        // When the piece that fills the buffer is also marked end of file, the result is
        // EndOfFile, not Filled.
        if (piece.status == kReadEndOfFile)
            return ReadEnd::EndOfFile;
    }
}

void WriteFile(HANDLE handle, uint8_t station, int32_t file, const uint8_t* data, uint32_t size,
               const CProgress& progress, DWORD flags)
{
    // data must not be null even for size 0; size 0 then sends no request.
    if (!data)
        RefuseArgument();
    uint32_t written = 0;
    while (written < size) {
        uint32_t piece = std::min(size - written, kPieceSize);
        tags::CRequestFrame frame = BuildWriteRequest(station, file, {data + written, piece});
        if (DecodeStatusReply(Exchange(handle, frame, flags), kWrite) != 0)
            FileError();
        // A status of 0 is taken to mean the whole piece was written; 300 bytes go out as 128, 128
        // and 44.
        written += piece;
        progress.Report(written);
    }
}

void SeekFile(HANDLE handle, uint8_t station, int32_t file, int32_t offset, int32_t origin, DWORD flags)
{
    tags::CRequestFrame frame = BuildSeekRequest(station, file, offset, origin);
    if (DecodeStatusReply(Exchange(handle, frame, flags), kSeek) != 0)
        FileError();
}

int32_t TellFile(HANDLE handle, uint8_t station, int32_t file, DWORD flags)
{
    tags::CRequestFrame frame = BuildTellRequest(station, file);
    int32_t position = DecodeTellReply(Exchange(handle, frame, flags));
    // The unit reports no position as -1.
    if (position == -1)
        FileError();
    return position;
}

} // namespace jbusfile

using namespace jbusfile;

namespace {

// The W forms' names: UTF-16 to the A forms' UTF-8.
std::string NameFromWide(const char16_t* name)
{
    // Null is refused before conversion, so OpenFile gets only a real name.
    if (!name)
        throw CError(PELLIN_ERR_INVALID_ARGUMENT);
    return Utf16ToUtf8(name);
}

} // namespace

extern "C" {

PELLIN_API int32_t PellinJBusOpenFileA(PellinHandle handle, uint8_t station, const char* name, int32_t mode,
                                       uint32_t flags)
{
    return PellinGuarded(kNoFile, [&]() -> int32_t {
        // The name goes to OpenFile as the caller gave it; kNoFile is what PellinGuarded is given
        // for a failure.
        if (!name)
            RefuseArgument();
        return OpenFile(handle, station, name, mode, flags);
    });
}

PELLIN_API int32_t PellinJBusOpenFileW(PellinHandle handle, uint8_t station, const char16_t* name,
                                       int32_t mode, uint32_t flags)
{
    return PellinGuarded(kNoFile, [&]() -> int32_t {
        // The UTF-16 name becomes UTF-8 and then takes the same path as the A form.
        std::string utf8 = NameFromWide(name);
        return OpenFile(handle, station, utf8, mode, flags);
    });
}

PELLIN_API int PellinJBusCloseFile(PellinHandle handle, uint8_t station, int32_t file, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        CloseFile(handle, station, file, flags);
        return TRUE;
    });
}

PELLIN_API int PellinJBusReadFile(PellinHandle handle, uint8_t station, int32_t file, uint8_t* buffer,
                                  uint32_t size, uint32_t* bytesRead, PellinJBusFileCallback callback,
                                  uintptr_t userData, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // bytesRead must be valid before the read, since ReadFile writes the count into it as it
        // goes.
        if (!bytesRead)
            RefuseArgument();
        // The count stays right on every path: an end of file is a normal end for a reader.
        if (ReadFile(handle, station, file, buffer, size, *bytesRead, {callback, userData}, flags) ==
            ReadEnd::EndOfFile)
            throw CNonRecoverableError(PELLIN_ERR_END_OF_FILE);
        return TRUE;
    });
}

PELLIN_API int PellinJBusWriteFile(PellinHandle handle, uint8_t station, int32_t file, const uint8_t* data,
                                   uint32_t size, PellinJBusFileCallback callback, uintptr_t userData,
                                   uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // A null data pointer is refused inside WriteFile, before anything is sent.
        WriteFile(handle, station, file, data, size, {callback, userData}, flags);
        return TRUE;
    });
}

PELLIN_API int PellinJBusSeekFile(PellinHandle handle, uint8_t station, int32_t file, int32_t offset,
                                  int32_t origin, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        SeekFile(handle, station, file, offset, origin, flags);
        return TRUE;
    });
}

PELLIN_API int PellinJBusTellFile(PellinHandle handle, uint8_t station, int32_t file, int32_t* position,
                                  uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // position must be valid before the request, so a position the unit returns is never lost.
        if (!position)
            RefuseArgument();
        *position = TellFile(handle, station, file, flags);
        return TRUE;
    });
}

} // extern "C"

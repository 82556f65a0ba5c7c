// The exports of the database download: on the calling thread, on a thread of its own, from an
// image, and recording an image.
#include "base/lasterror.h"
#include "commerror.h"
#include "database.h"
#include "diaglog.h"
#include "downloadrecords.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

namespace {

using download::CDownloadCall;
using download::CDownloadOutcome;

// Sets the last error to 0 before anything else, so a caller reading it after a success sees no
// stale code. A null records or count pointer throws invalid argument before either is written.
// Otherwise both outputs start as null and 0, so a call that fails early hands back nothing.
void ClearOutputs(void** records, int32_t* count)
{
    SetLastError(0);
    if (!records || !count)
        download::Fail(PELLIN_ERR_INVALID_ARGUMENT);
    *records = nullptr;
    *count = 0;
}

// Runs the download here, or starts it on a thread of its own that owns the call. The thread
// hands its results to the callback by event 2 and never writes through the caller's pointers.
int Start(std::unique_ptr<CDownloadCall> call, void** records, int32_t* count)
{
    // With PELLIN_DB_ASYNC the call moves to a thread of its own. records and count keep the null
    // and 0 that ClearOutputs wrote, and the results come only through the callback.
    if (call->flags & PELLIN_DB_ASYNC) {
        // Either callback form is enough. Without one, an asynchronous download would have nowhere
        // to deliver its records or its outcome.
        if (!call->callback1 && !call->callback2) {
            WriteDiagnosticLog(1, "pfnCallBack must not be NULL in PELLIN_DB_ASYNC mode. Abort");
            download::Fail(PELLIN_ERR_INVALID_ARGUMENT);
        }
        try {
            // The lambda takes the unique_ptr by move, so the CDownloadCall lives exactly as long
            // as the thread's download. Detached, the thread is never joined and the export
            // returns at once.
            std::thread([owned = std::move(call)]() { download::RunDatabaseDownload(*owned); }).detach();
        } catch (const std::system_error& e) {
            // A failure to create the thread becomes a CError carrying the system code, or
            // ERROR_NOT_ENOUGH_MEMORY when that code is 0.
            throw CError(DWORD(e.code().value() ? e.code().value() : ERROR_NOT_ENOUGH_MEMORY));
        }
        return TRUE;
    }
    // On the synchronous path the outputs are written before the outcome is checked. The caller
    // therefore receives partial records even when the export goes on to throw.
    CDownloadOutcome outcome = download::RunDatabaseDownload(*call);
    *records = outcome.records;
    *count = outcome.count;
    if (!outcome.ok)
        throw CCommError(outcome.error);
    return TRUE;
}

// Copies the parameters every export shares into a fresh call. Handle, callbacks, communication
// flags, recorder and the extraction fields keep the struct's defaults, and each export sets the
// ones it uses.
std::unique_ptr<CDownloadCall> NewCall(int32_t deviceType, uint8_t station, uint8_t stationHigh,
                                       uint32_t firstTable, int32_t osVersion, uint32_t flags,
                                       uint32_t startTime)
{
    auto call = std::make_unique<CDownloadCall>();
    call->deviceType = deviceType;
    call->station = station;
    call->stationHigh = stationHigh;
    call->firstTable = firstTable;
    call->osVersion = osVersion;
    call->flags = flags;
    call->startTime = startTime;
    return call;
}

std::unique_ptr<CDownloadCall> ExtractionCall(const uint8_t* image, uint32_t imageSize, int32_t deviceType,
                                              uint8_t station, uint8_t stationHigh, uint32_t firstTable,
                                              int32_t osVersion, uint32_t flags, uint32_t startTime)
{
    // A null image with a nonzero size is refused. A null image of size 0 gives an extraction with
    // an empty image.
    if (!image && imageSize)
        download::Fail(PELLIN_ERR_INVALID_ARGUMENT);
    auto call = NewCall(deviceType, station, stationHigh, firstTable, osVersion, flags, startTime);
    call->extraction = true;
    // A copy: an asynchronous extraction must not depend on the caller's buffer.
    if (image)
        call->image.assign(image, image + imageSize);
    return call;
}

} // namespace

extern "C" {

// Live download with the version 1 callback. kExtractFlag is cleared from both flags and
// commFlags, so a caller's bits can never turn a live download into an extraction.
PELLIN_API int PellinDownloadDB(PellinHandle handle, int32_t deviceType, uint8_t station, uint8_t stationHigh,
                                uint32_t firstTable, int32_t osVersion, uint32_t flags, uint32_t startTime,
                                PellinDownloadCallback callback, void** records, int32_t* count,
                                uint32_t commFlags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        ClearOutputs(records, count);
        auto call = NewCall(deviceType, station, stationHigh, firstTable, osVersion,
                            flags & ~download::kExtractFlag, startTime);
        // apiVersion defaults to 2; the version 1 exports set 1 to match their callback form.
        call->apiVersion = 1;
        call->callback1 = callback;
        call->handle = handle;
        call->commFlags = commFlags & ~download::kExtractFlag;
        return Start(std::move(call), records, count);
    });
}

// Live download with the version 2 callback. PELLIN_DB_VERSION2 is forced on, and the last,
// unnamed parameter is ignored.
PELLIN_API int PellinDownloadDB2(PellinHandle handle, int32_t deviceType, uint8_t station,
                                 uint8_t stationHigh, uint32_t firstTable, int32_t osVersion, uint32_t flags,
                                 uint32_t startTime, PellinDownloadCallback2 callback, uintptr_t userData,
                                 void** records, int32_t* count, uint32_t commFlags, uintptr_t)
{
    return PellinGuarded(FALSE, [&]() -> int {
        ClearOutputs(records, count);
        auto call = NewCall(deviceType, station, stationHigh, firstTable, osVersion,
                            (flags | PELLIN_DB_VERSION2) & ~download::kExtractFlag, startTime);
        call->callback2 = callback;
        call->userData = userData;
        call->handle = handle;
        call->commFlags = commFlags & ~download::kExtractFlag;
        return Start(std::move(call), records, count);
    });
}

// Runs synchronously with a writer attached, so every exchange is also stored in an image.
// PELLIN_DB_ASYNC is refused because the writer is a local of this call and could not outlive it.
PELLIN_API int PellinRecordDB2(PellinHandle handle, int32_t deviceType, uint8_t station, uint8_t stationHigh,
                               uint32_t firstTable, int32_t osVersion, uint32_t flags, uint32_t startTime,
                               PellinDownloadCallback2 callback, uintptr_t userData, void** records,
                               int32_t* count, uint32_t commFlags, uint8_t** image, uint32_t* imageSize)
{
    return PellinGuarded(FALSE, [&]() -> int {
        ClearOutputs(records, count);
        if (!image || !imageSize || (flags & PELLIN_DB_ASYNC))
            download::Fail(PELLIN_ERR_INVALID_ARGUMENT);
        *image = nullptr;
        *imageSize = 0;
        // The writer lives on this stack frame. The call points at it only for the
        // RunDatabaseDownload below.
        download::CImageWriter writer;
        auto call = NewCall(deviceType, station, stationHigh, firstTable, osVersion,
                            (flags | PELLIN_DB_VERSION2) & ~download::kExtractFlag, startTime);
        call->callback2 = callback;
        call->userData = userData;
        call->handle = handle;
        call->commFlags = commFlags & ~download::kExtractFlag;
        call->recorder = &writer;
        CDownloadOutcome outcome = download::RunDatabaseDownload(*call);
        *records = outcome.records;
        *count = outcome.count;
        // The image is copied into malloc'd memory for the caller even after a failed download, so
        // the exchanges made up to the failure are kept.
        std::vector<uint8_t> bytes = writer.Image();
        void* block = malloc(bytes.size());
        if (block) {
            memcpy(block, bytes.data(), bytes.size());
            *image = static_cast<uint8_t*>(block);
            *imageSize = uint32_t(bytes.size());
        }
        // A download failure is thrown before an allocation failure, so the communication error
        // wins even when block is null.
        if (!outcome.ok)
            throw CCommError(outcome.error);
        if (!block)
            throw COutOfMemoryError();
        return TRUE;
    });
}

// Replays an image instead of a connection. No handle is set, kExtractFlag is set in flags, and
// the image is copied by ExtractionCall.
PELLIN_API int PellinExtractDB(const uint8_t* image, uint32_t imageSize, int32_t deviceType, uint8_t station,
                               uint8_t stationHigh, uint32_t firstTable, int32_t osVersion, uint32_t flags,
                               uint32_t startTime, PellinDownloadCallback callback, void** records,
                               int32_t* count)
{
    return PellinGuarded(FALSE, [&]() -> int {
        ClearOutputs(records, count);
        auto call = ExtractionCall(image, imageSize, deviceType, station, stationHigh, firstTable, osVersion,
                                   flags | download::kExtractFlag, startTime);
        call->apiVersion = 1;
        call->callback1 = callback;
        return Start(std::move(call), records, count);
    });
}

PELLIN_API int PellinExtractDB2(const uint8_t* image, uint32_t imageSize, int32_t deviceType, uint8_t station,
                                uint8_t stationHigh, uint32_t firstTable, int32_t osVersion, uint32_t flags,
                                uint32_t startTime, PellinDownloadCallback2 callback, void** records,
                                int32_t* count)
{
    return PellinGuarded(FALSE, [&]() -> int {
        ClearOutputs(records, count);
        // This export also forces PELLIN_DB_MILLISECS, so its records are 14 bytes wide
        // (DbRecordSize).
        auto call = ExtractionCall(image, imageSize, deviceType, station, stationHigh, firstTable, osVersion,
                                   flags | download::kExtractFlag | PELLIN_DB_VERSION2 | PELLIN_DB_MILLISECS,
                                   startTime);
        call->callback2 = callback;
        return Start(std::move(call), records, count);
    });
}

} // extern "C"

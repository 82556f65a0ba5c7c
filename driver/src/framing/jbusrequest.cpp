// The request exchange: JBusRequest for the driver's own requests, the export
// PellinJBusRequest, and the process-wide retry count and inter-frame gap.
#include "jbusrequest.h"

#include "commerror.h"
#include "diaglog.h"
#include "jbuscontext.h"
#include "requestextent.h"

#include "base/lasterror.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<int> g_retries{kDefaultRetries};

// The global gap runs from the end of each request, whatever its outcome.
class CRequestEnd
{
public:
    CRequestEnd() = default;
    ~CRequestEnd() { NoteRequestEnd(); }
    CRequestEnd(const CRequestEnd&) = delete;
    CRequestEnd& operator=(const CRequestEnd&) = delete;
};

} // namespace

int ProcessRetries()
{
    return g_retries.load();
}

BOOL JBusRequestTo(HANDLE handle, BYTE* request, DWORD requestLength, BYTE* reply, size_t replyCapacity,
                   DWORD* replyLength, DWORD flags, int retries, const CReplyCheck& check)
{
    return PellinGuarded<BOOL>(FALSE, [&]() -> BOOL {
        // The CRC and the Modbus/TCP header count the bytes ahead of the CRC in one byte.
        if (!request || !reply || !replyLength || requestLength < 4 ||
            requestLength - 2 > PELLIN_MAX_REQUEST || replyCapacity < PELLIN_MAX_REPLY)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        // Whoever built it, a run past the last address never leaves: a unit that does not
        // check would wrap it onto address 0.
        if (!jbus::RequestInside(request, requestLength - 2))
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        const bool once = retries == kSingleAttempt;
        int attempts = once ? 1 : retries == kProcessRetries ? ProcessRetries() : retries;
        if (attempts < 1 || attempts > kMaxRetries)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        CRequestEnd end;
        std::unique_ptr<CJBusContext> context =
            CreateJBusContext(handle, request, requestLength, attempts, flags != 0, check, once);
        context->Exchange();
        // The reply went into the context's own buffer; the caller's gets exactly the reply.
        DWORD length = context->ReplyLength() + 2;
        std::memcpy(reply, context->Reply(), length);
        *replyLength = length;
        // A failed attempt, or a failed request before this one, left its code: the holder of a
        // shared port reads what its calls left, and a request answered leaves no failure.
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}

extern "C" {

PELLIN_API int PellinJBusRequest(PellinHandle handle, uint8_t* request, uint32_t requestLength,
                                 uint8_t* reply, uint32_t* replyLength, uint32_t flags)
{
    // The caller's buffer is documented to hold PELLIN_MAX_REPLY bytes.
    return JBusRequestTo(handle, request, requestLength, reply, PELLIN_MAX_REPLY, replyLength, flags);
}

PELLIN_API int PellinSetNumberOfRetries(int count)
{
    if (count < 1 || count > kMaxRetries)
        return -1;
    return g_retries.exchange(count);
}

PELLIN_API int PellinGetNumberOfRetries(void)
{
    return g_retries.load();
}

PELLIN_API int PellinSetInterFrameGap(uint32_t milliseconds)
{
    if (milliseconds > kMaxGlobalInterFrameGap) {
        WriteDiagnosticLog(1, "hFile 0x%X: invalid interframe gap (%d): must be 0 to %d", 0u,
                           static_cast<int>(milliseconds), static_cast<int>(kMaxGlobalInterFrameGap));
        SetLastError(PELLIN_ERR_INVALID_ARGUMENT);
        return static_cast<int>(GlobalInterFrameGap());
    }
    return static_cast<int>(ExchangeGlobalInterFrameGap(milliseconds));
}

PELLIN_API int PellinGetInterFrameGap(void)
{
    return static_cast<int>(GlobalInterFrameGap());
}

} // extern "C"

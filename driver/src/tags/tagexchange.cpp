// Tag access over the request exchange.
#include "tagexchange.h"

#include "base/lasterror.h"
#include "commerror.h"
#include "jbusrequest.h"

namespace tags {

// A failed JBusRequestTo is thrown with its last-error code. SetLengthWithCrc then refuses a
// length under 5 or beyond the buffer and drops the two CRC bytes.
CReplyFrame ExchangeTagFrame(HANDLE handle, CRequestFrame& frame, bool carrierCheck, int retries)
{
    CReplyFrame reply;
    DWORD length = 0;
    if (!JBusRequestTo(handle, frame.Data(), frame.Length(), reply.Buffer(), CReplyFrame::Capacity(), &length,
                       carrierCheck ? 1 : 0, retries, frame.Check()))
        throw CNonRecoverableError(GetLastError());
    reply.SetLengthWithCrc(length);
    return reply;
}

} // namespace tags

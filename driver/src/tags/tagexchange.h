// The one way tag access reaches the unit: a request frame out, its checked reply back.
#pragma once

#include "base/wintypes.h"
#include "jbusrequest.h"
#include "tagframes.h"

namespace tags {

// Sends the frame and gives its reply, which must answer the frame (CRequestFrame::Check);
// throws the failure kinds of the exchange (with their codes) or
// CNonRecoverableError(PELLIN_ERR_ILLEGAL_REPLY_LENGTH) for a reply that the reply buffer
// cannot hold. retries: as JBusRequest takes them.
CReplyFrame ExchangeTagFrame(HANDLE handle, CRequestFrame& frame, bool carrierCheck,
                             int retries = kProcessRetries);

} // namespace tags

// The one way tag access reaches the unit: a request frame out, its checked reply back.
#pragma once

#include "base/wintypes.h"
#include "tagframes.h"

namespace tags {

// Sends the frame and gives its reply; throws the failure kinds of the exchange (with their
// codes) or CNonRecoverableError(PELLIN_ERR_ILLEGAL_REPLY_LENGTH) for a reply that the reply
// buffer cannot hold.
CReplyFrame ExchangeTagFrame(HANDLE handle, CRequestFrame& frame, bool carrierCheck);

} // namespace tags

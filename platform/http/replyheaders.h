/* The header lines of a reply as they arrive, checked where the transport leaves it to us. */
#ifndef QX_HTTP_REPLYHEADERS_H
#define QX_HTTP_REPLYHEADERS_H

#include "base/wintypes.h"

#include <optional>
#include <string>
#include <string_view>

/* Two Content-Length values that differ (in two headers, or as a list in one) leave the end of
 * the body to whichever one a reader believes: such a reply is refused. The same length given
 * again is harmless (leading zeros do not make it another). A status line ("HTTP/...") starts
 * the next reply of a redirect or an interim answer, with lengths of its own. */
class QX_EXPORT CReplyLengthCheck
{
public:
    // One header line as received (its line end may still be on it); false when it gives a
    // length that disagrees with one given before in the same reply.
    bool Take(std::string_view line);

private:
    std::optional<std::string> m_length;
};

#endif

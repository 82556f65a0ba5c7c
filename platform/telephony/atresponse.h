/* What a modem says, line by line: its result codes in words (ATV1) or digits (ATV0), the
 * caller id it reports between rings, and anything else (echoes, information texts). The
 * modem is outside input: a line without end is cut at kMaxAtLine bytes and dropped. */
#ifndef QX_TELEPHONY_ATRESPONSE_H
#define QX_TELEPHONY_ATRESPONSE_H

#include "base/wintypes.h"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

enum class AtResult {
    Ok,
    Connect, // text: what follows "CONNECT" (the rate, a protocol), trimmed
    Ring,
    NoCarrier,
    Error,
    NoDialtone,
    Busy,
    NoAnswer,
    Delayed,     // the modem refuses to redial yet
    Blacklisted, // the modem refuses this number
    CallerId,    // text: the caller's number ([+]digits, * and #), empty when withheld
    Other,       // anything else, an echo of a command included; text: the line
};

struct CAtResponse
{
    AtResult kind = AtResult::Other;
    std::string text;
};

/* One line of the modem, without its line end. */
QX_EXPORT CAtResponse ParseAtResponse(std::string_view line);
/* A result that ends a command: OK, ERROR and the outcomes of a dial or an answer. */
QX_EXPORT bool IsFinalResult(AtResult kind);

constexpr size_t kMaxAtLine = 128;

/* Cuts what the modem sends into lines at CR and LF; empty lines are skipped. */
class QX_EXPORT CAtLineReader
{
public:
    void Append(const char* data, size_t size);
    /* The next whole line; false when none is complete. */
    bool Next(std::string& line);
    /* Bytes dropped as parts of lines too long to be a modem's. */
    size_t Dropped() const { return m_dropped; }
    void Clear();

private:
    std::string m_partial;
    std::deque<std::string> m_lines;
    bool m_discarding = false; // inside an overlong line, until its end
    size_t m_dropped = 0;
};

#endif

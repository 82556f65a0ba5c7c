/*
 * Classifies modem output lines and splits a raw byte stream into those lines.
 * CAtLineReader::Append buffers bytes and queues each completed line, and Next hands the lines out
 * oldest first. ParseAtResponse classifies one such line, and IsFinalResult sorts its kind into
 * ending a command or not. Matching ignores case and checks word boundaries, so a longer word is
 * never taken for a shorter one.
 */
#include "telephony/atresponse.h"

#include <cctype>

namespace {

// Strips only spaces and tabs, not CR or LF, because CAtLineReader already cuts lines at those.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Upper-cases the start of text and compares it with word, so word must be given in upper case. On
// a match, rest gets what follows. "OKAY" fails for "OK" because 'A' is no boundary.
bool StartsWithWord(std::string_view text, std::string_view word, std::string_view& rest)
{
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    }
    rest = text.substr(word.size());
    // A word is followed by the end, a space or (for the caller id) '='.
    return rest.empty() || rest.front() == ' ' || rest.front() == '\t' || rest.front() == '=';
}

bool IsWord(std::string_view text, std::string_view word)
{
    std::string_view rest;
    return StartsWithWord(text, word, rest) && Trim(rest).empty();
}

// "NMBR = 0123456789": the number as dialled back, or empty for a withheld one ("P", "O").
std::string CallerNumber(std::string_view rest)
{
    rest = Trim(rest);
    if (rest.empty() || rest.front() != '=')
        return {};
    rest = Trim(rest.substr(1));
    std::string number;
    // Keeps at most 32 characters and ignores the rest. Spaces, dashes, dots and parentheses are
    // skipped, so "= +1 (555) 010-0000" gives "+15550100000". Any other character, a withheld
    // marker included, empties the whole number.
    for (size_t i = 0; i < rest.size() && number.size() < 32; ++i) {
        const char c = rest[i];
        if ((c >= '0' && c <= '9') || c == '*' || c == '#' || (c == '+' && number.empty()))
            number += c;
        else if (c != ' ' && c != '-' && c != '.' && c != '(' && c != ')')
            return {};
    }
    return number == "+" ? std::string() : number;
}

} // namespace

CAtResponse ParseAtResponse(std::string_view line)
{
    line = Trim(line);
    std::string_view rest;
    struct CWord
    {
        std::string_view word;
        AtResult kind;
    };
    static const CWord kPlain[] = {
        {"OK", AtResult::Ok},
        {"RING", AtResult::Ring},
        {"NO CARRIER", AtResult::NoCarrier},
        {"ERROR", AtResult::Error},
        {"NO DIALTONE", AtResult::NoDialtone},
        {"NO DIAL TONE", AtResult::NoDialtone},
        {"BUSY", AtResult::Busy},
        {"NO ANSWER", AtResult::NoAnswer},
        {"DELAYED", AtResult::Delayed},
        {"BLACKLISTED", AtResult::Blacklisted},
    };
    for (const CWord& w : kPlain) {
        if (IsWord(line, w.word))
            return {w.kind, {}};
    }
    if (StartsWithWord(line, "CONNECT", rest))
        return {AtResult::Connect, std::string(Trim(rest))};
    if (StartsWithWord(line, "NMBR", rest))
        return {AtResult::CallerId, CallerNumber(rest)};
    // Short results (ATV0): one number alone on its line.
    static const AtResult kNumeric[] = {AtResult::Ok,         AtResult::Connect, AtResult::Ring,
                                        AtResult::NoCarrier,  AtResult::Error,   AtResult::Other,
                                        AtResult::NoDialtone, AtResult::Busy,    AtResult::NoAnswer};
    // Only the single digits 0 to 8 other than 5 go through kNumeric, so "3" gives NoCarrier. "5",
    // "9" and "10" fall through to Other, with the line as text.
    if (line.size() == 1 && line[0] >= '0' && line[0] <= '8' && line[0] != '5')
        return {kNumeric[line[0] - '0'], {}};
    return {AtResult::Other, std::string(line)};
}

// Ring, CallerId and Other leave a command open. Every other kind ends it, Connect, Delayed and
// Blacklisted included.
bool IsFinalResult(AtResult kind)
{
    switch (kind) {
    case AtResult::Ring:
    case AtResult::CallerId:
    case AtResult::Other:
        return false;
    default:
        return true;
    }
}

void CAtLineReader::Append(const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        // A CR LF pair yields one line, because the second end finds the partial empty. Any line
        // end also stops the discarding of an overlong line.
        if (c == '\r' || c == '\n') {
            if (!m_discarding && !m_partial.empty())
                m_lines.push_back(std::move(m_partial));
            m_partial.clear();
            m_discarding = false;
            continue;
        }
        if (m_discarding) {
            ++m_dropped;
            continue;
        }
        // A line of exactly kMaxAtLine bytes is kept. At the next byte, the buffered part plus
        // that byte are counted as dropped, so a 129-byte line counts 129, and each further byte
        // adds one.
        if (m_partial.size() >= kMaxAtLine) {
            // No modem says this much on one line: drop it whole, up to its end.
            m_dropped += m_partial.size() + 1;
            m_partial.clear();
            m_discarding = true;
            continue;
        }
        m_partial += c;
    }
}

bool CAtLineReader::Next(std::string& line)
{
    if (m_lines.empty())
        return false;
    line = std::move(m_lines.front());
    m_lines.pop_front();
    return true;
}

// m_dropped is left as it is, so Dropped keeps counting across clears.
void CAtLineReader::Clear()
{
    m_partial.clear();
    m_lines.clear();
    m_discarding = false;
}

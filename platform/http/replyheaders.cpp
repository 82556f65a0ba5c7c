// The header checks of a reply (replyheaders.h).
#include "http/replyheaders.h"

#include <algorithm>
#include <cctype>

namespace {

// Blanks around a value count the line end too, since a line may still arrive with its CR LF.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// Keeps the first length seen since the last status line. A refused line leaves that length as it
// was, so the same line is refused again.
bool CReplyLengthCheck::Take(std::string_view line)
{
    if (line.starts_with(std::string_view("HTTP/"))) {
        m_length.reset();
        return true;
    }
    constexpr std::string_view name = "content-length:";
    if (line.size() < name.size() || !std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        }))
        return true;
    std::string_view values = line.substr(name.size());
    for (;;) {
        const size_t comma = values.find(',');
        std::string_view value = values.substr(0, comma);
        while (!value.empty() && IsBlank(value.front()))
            value.remove_prefix(1);
        while (!value.empty() && IsBlank(value.back()))
            value.remove_suffix(1);
        // Only an all-digit value loses its leading zeros, down to one digit: "007" becomes "7",
        // "0" stays "0", so "010, 10" agrees with itself.
        if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            while (value.size() > 1 && value.front() == '0')
                value.remove_prefix(1);
        if (m_length && *m_length != value)
            return false;
        m_length = std::string(value);
        if (comma == std::string_view::npos)
            return true;
        values.remove_prefix(comma + 1);
    }
}

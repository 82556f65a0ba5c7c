/*
 * Writes table cells so that their text cannot be taken for a formula or break the columns.
 * JoinExportTable trims each cell and passes it to FormatExportCell. FormatExportCell calls
 * IsExportNumber only for cells that begin with a minus.
 */
#include "exporttext.h"

#include <string>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits from i on; the position after them.
size_t SkipDigits(const std::string& s, size_t i)
{
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    return i;
}

} // namespace

bool IsExportNumber(const CString& text)
{
    const std::string& s = text.Str();
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    const size_t whole = SkipDigits(s, i);
    size_t end = whole;
    // Either decimal mark: the texts come from the user's number format.
    if (end < s.size() && (s[end] == '.' || s[end] == ','))
        end = SkipDigits(s, end + 1);
    // At least one digit must stand on either side of the mark: "-.5" and "5." pass, while "-."
    // and "" fail.
    const bool digits = whole > i || end > whole + 1;
    if (!digits)
        return false;
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < s.size() && (s[exponent] == '-' || s[exponent] == '+'))
            ++exponent;
        const size_t after = SkipDigits(s, exponent);
        // An exponent mark needs digits after it, so "1e" and "1e+" fail.
        if (after == exponent)
            return false;
        end = after;
    }
    // Anything left over, as in "-12 kg", means the text is not a number.
    return end == s.size();
}

CString FormatExportCell(const CString& text, const CString& separator)
{
    const std::string& s = text.Str();
    // A leading minus counts as a formula only when the text is not a number: "-12" stays as it
    // is, while "-A1" becomes "'-A1" inside double quotes.
    const bool formula =
        !s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '@' || (s[0] == '-' && !IsExportNumber(text)));
    // An empty separator is not searched for, since find would match it in every text.
    const bool special = s.find_first_of("\"\r\n") != std::string::npos ||
                         (!separator.IsEmpty() && s.find(separator.Str()) != std::string::npos);
    if (!formula && !special)
        return text;
    std::string quoted = "\"";
    if (formula)
        quoted += '\'';
    for (char c : s) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return CString(quoted.c_str());
}

CString JoinExportTable(const std::vector<std::vector<CString>>& rows, const CString& separator,
                        const CString& lineSeparator)
{
    std::string joined;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r)
            joined += lineSeparator.Str();
        for (size_t c = 0; c < rows[r].size(); ++c) {
            if (c)
                joined += separator.Str();
            CString cell = rows[r][c];
            // Trimming comes first, so a leading blank cannot hide a formula sign: " =1" is
            // written as "'=1" inside double quotes.
            cell.Trim();
            joined += FormatExportCell(cell, separator).Str();
        }
    }
    return CString(joined.c_str());
}

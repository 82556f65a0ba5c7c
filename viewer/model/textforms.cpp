#include "model/textforms.h"

#include <cstring>
#include <string>

void TrimTrailingBlanks(CString& text)
{
    std::string s = text.Str();
    size_t end = s.size();
    while (end > 1 && (s[end - 1] == ' ' || s[end - 1] == '\t'))
        --end;
    s.resize(end);
    text = s;
}

void TrimTrailingZeros(CString& text, char fill, BOOL dropPoint)
{
    std::string s = text.Str();
    const size_t point = s.find('.');
    if (point == std::string::npos)
        return;
    size_t end = s.size();
    while (end > point + 2 && (s[end - 1] == '0' || s[end - 1] == ' '))
        s[--end] = fill;
    if (dropPoint && end == point + 2 && s[point + 1] == '0') {
        s[point] = fill;
        s[point + 1] = fill;
    }
    // A fill of '\0' ends the text where the first one was written.
    if (fill == '\0')
        s.resize(std::strlen(s.c_str()));
    text = s;
}

int EscapeNewlines(CString& text)
{
    const std::string& s = text.Str();
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c != '\r' && c != '\n') {
            out += c;
            continue;
        }
        // A CR LF or LF CR pair is one break; two of the same character are two breaks, so no
        // empty line is lost.
        if (i + 1 < s.size() && (s[i + 1] == '\r' || s[i + 1] == '\n') && s[i + 1] != c)
            ++i;
        out += "\\r\\n";
    }
    text = out;
    return text.GetLength();
}

void UnescapeNewlines(CString& text)
{
    text.Replace("\\r\\n", "\r\n");
}

BOOL TrimTrailingNewlines(CString& text)
{
    std::string s = text.Str();
    size_t end = s.size();
    while (end > 0 && (s[end - 1] == '\r' || s[end - 1] == '\n'))
        --end;
    if (end == s.size())
        return FALSE;
    s.resize(end);
    text = s;
    return TRUE;
}

int CountLines(LPCSTR text)
{
    int count = 0;
    for (const char* p = text; p && *p; ++p)
        count += *p == '\n';
    return count;
}

/*
 * Checks form text with a pointer that moves forward one character at a time, to decide whether it
 * is one script name or a whole procedure argument list. Name reads one name and accepts it only
 * if it is at most 255 characters long. IsScriptParameterList walks through blanks, the
 * parentheses, names, optional passing modes and commas, and rejects at the first character that
 * fits none of them.
 */
#include "scriptnames.h"

#include <cstring>

namespace {

bool IsNameLetter(unsigned char c)
{
    // Every byte from 0x80 up counts as a letter, so the bytes of a UTF-8 letter such as \xC3\xA9
    // pass.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

bool IsNameChar(unsigned char c)
{
    return IsNameLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

void SkipNameBlanks(const char*& p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
}

// A name at p; p moves past it.
bool Name(const char*& p)
{
    const char* start = p;
    if (!IsNameLetter(static_cast<unsigned char>(*p)))
        return false;
    while (IsNameChar(static_cast<unsigned char>(*p)))
        ++p;
    // The pointer still moves past a name that is too long, but the result is false; 256 letters
    // fail.
    return p - start <= 255;
}

bool Word(const char* start, const char* end, const char* word)
{
    const size_t n = std::strlen(word);
    if (size_t(end - start) != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        // ORing with 0x20 lowers ASCII capitals, so ByVal and BYREF match; word must be given in
        // lower case.
        if ((start[i] | 0x20) != word[i])
            return false;
    }
    return true;
}

} // namespace

BOOL IsScriptName(LPCTSTR text)
{
    if (!text)
        return FALSE;
    const char* p = text;
    return Name(p) && *p == 0;
}

BOOL IsScriptParameterList(LPCTSTR text)
{
    if (!text)
        return FALSE;
    const char* p = text;
    SkipNameBlanks(p);
    if (*p == 0)
        return TRUE;
    if (*p++ != '(')
        return FALSE;
    SkipNameBlanks(p);
    if (*p == ')') {
        ++p;
        SkipNameBlanks(p);
        return *p == 0;
    }
    for (;;) {
        const char* start = p;
        if (!Name(p))
            return FALSE;
        if (Word(start, p, "byval") || Word(start, p, "byref")) {
            // A passing mode needs its parameter after it.
            SkipNameBlanks(p);
            if (!Name(p))
                return FALSE;
        }
        SkipNameBlanks(p);
        if (*p == ',') {
            ++p;
            SkipNameBlanks(p);
            continue;
        }
        if (*p != ')')
            return FALSE;
        ++p;
        SkipNameBlanks(p);
        return *p == 0;
    }
}

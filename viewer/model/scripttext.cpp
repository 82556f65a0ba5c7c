/*
 * Checks and cleans text for generated script: it hands out entries of a fixed keyword table by
 * index, tells a blank or comment-only script apart, strips a text down to identifier characters,
 * and checks procedure names and argument lists. Argument lists go through a small reader that
 * moves one position forward through the text and must finish exactly at its end.
 */
#include "model/scripttext.h"

#include <cstring>
#include <string_view>

namespace {

// The order is fixed: callers reach entries by number, and the header's VBKEY_ values name four of
// them.
const char* const kKeywords[] = {
    "Boolean", "Integer", "Long", "Single",     "Double", "String", "Variant",   "Object", ", ", "(",
    ")",       "ByVal ",  " As ", " As Object", "Dim ",   "Sub ",   "Function ", "End ",   "'",  "_",
};

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads what the argument-list rule allows, advancing a position through the text.
class CArgumentListReader
{
public:
    explicit CArgumentListReader(std::string_view text) : m_text(text) {}

    // Accepts "(ByVal a, b())" with any blanks or tabs between the parts. "(a,)" fails because a
    // comma must be followed by a name, and anything after the closing bracket other than blanks
    // fails.
    bool Read()
    {
        SkipBlanks();
        if (!Take('('))
            return false;
        SkipBlanks();
        if (!Take(')')) {
            do {
                SkipBlanks();
                if (!ReadArgument())
                    return false;
                SkipBlanks();
            } while (Take(','));
            if (!Take(')'))
                return false;
        }
        SkipBlanks();
        return m_pos == m_text.size();
    }

private:
    bool ReadArgument()
    {
        const std::string_view word = ReadName();
        if (word.empty())
            return false;
        if (EqualsNoCase(word, "ByVal") || EqualsNoCase(word, "ByRef")) {
            // ByVal or ByRef must be followed by at least one blank and then a name, so an
            // argument named ByVal on its own is refused.
            if (!SkipBlanks() || ReadName().empty())
                return false;
        }
        // An array argument: name().
        if (Take('(') && !Take(')'))
            return false;
        return true;
    }

    std::string_view ReadName()
    {
        const size_t start = m_pos;
        if (m_pos < m_text.size() && IsAsciiLetter(m_text[m_pos])) {
            while (m_pos < m_text.size() &&
                   (IsAsciiLetter(m_text[m_pos]) || IsAsciiDigit(m_text[m_pos]) || m_text[m_pos] == '_'))
                ++m_pos;
        }
        return m_text.substr(start, m_pos - start);
    }

    // Reports whether any blank was skipped, which ReadArgument needs after ByVal or ByRef.
    bool SkipBlanks()
    {
        const size_t start = m_pos;
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos]))
            ++m_pos;
        return m_pos > start;
    }

    bool Take(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    static bool EqualsNoCase(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            // Setting bit 0x20 folds ASCII upper-case letters onto lower case.
            if ((a[i] | 0x20) != (b[i] | 0x20))
                return false;
        }
        return true;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

} // namespace

CString GetVbTypeName(int index)
{
    if (index < 0 || index >= int(std::size(kKeywords)))
        return CString();
    return CString(kKeywords[index]);
}

BOOL IsScriptTextEmpty(LPCSTR text)
{
    if (text == nullptr)
        return TRUE;
    const CString comment = GetVbTypeName(VBKEY_COMMENT);
    // A comment runs to its line end; the line end itself is then skipped as a blank on the next
    // pass.
    for (const char* p = text; *p != '\0';) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            ++p;
        } else if (!comment.IsEmpty() && std::strncmp(p, comment, size_t(comment.GetLength())) == 0) {
            while (*p != '\0' && *p != '\r' && *p != '\n')
                ++p;
        } else {
            return FALSE;
        }
    }
    return TRUE;
}

int MakeScriptIdentifier(CString& text)
{
    std::string kept;
    for (char c : text.Str()) {
        // Digits are dropped until a letter or underscore has been kept, so "9a1-b" becomes "a1b".
        if (IsAsciiLetter(c) || c == '_' || (IsAsciiDigit(c) && !kept.empty()))
            kept += c;
    }
    text = kept;
    return text.GetLength();
}

BOOL IsValidScriptName(LPCSTR text)
{
    if (text == nullptr || !IsAsciiLetter(text[0]))
        return FALSE;
    size_t length = 0;
    for (const char* p = text; *p != '\0'; ++p, ++length) {
        if (!IsAsciiLetter(*p) && !IsAsciiDigit(*p) && *p != '_')
            return FALSE;
    }
    return length <= 255;
}

BOOL IsScriptArgumentList(LPCSTR text)
{
    // No text at all counts as a valid, empty argument list.
    if (text == nullptr || *text == '\0')
        return TRUE;
    return CArgumentListReader(text).Read();
}

// CString and CStringW.
#include "archive/cstring.h"

#include "archive/exceptions.h"
#include "base/textconv.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Latin-1 letters in UTF-8 are 0xC3 followed by 0x80-0x9E (upper) or 0xA0-0xBE (lower),
// apart from the multiplication and division signs (0x97, 0xB7).
void FoldCase(std::string& text, bool upper)
{
    // Each byte is handled by range: ASCII letters shift by 0x20 directly, while a 0xC3 lead byte
    // makes the next byte the one that is shifted, so "é" (C3 A9) becomes "É" (C3 89) when upper
    // is true.
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (upper && c >= 'a' && c <= 'z')
                text[i] = static_cast<char>(c - 0x20);
            else if (!upper && c >= 'A' && c <= 'Z')
                text[i] = static_cast<char>(c + 0x20);
            continue;
        }
        // A trailing lone 0xC3 and every other non-ASCII byte, including trail bytes of longer
        // sequences, are passed over one byte at a time without change.
        if (c != 0xC3 || i + 1 >= text.size())
            continue;
        unsigned char n = static_cast<unsigned char>(text[i + 1]);
        if (upper && n >= 0xA0 && n <= 0xBE && n != 0xB7)
            text[i + 1] = static_cast<char>(n - 0x20);
        else if (!upper && n >= 0x80 && n <= 0x9E && n != 0x97)
            text[i + 1] = static_cast<char>(n + 0x20);
        // Skips the trail byte just examined so it is never treated as a lead byte on the next
        // pass.
        ++i;
    }
}

// Reduces the result of string_view::compare to -1, 0 or 1, so callers see only the sign.
int CompareBytes(std::string_view a, std::string_view b)
{
    int r = a.compare(b); // char_traits<char> compares as unsigned char
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Every method that takes a C string routes it through here, so a null pointer behaves exactly
// like empty text.
const char* NonNull(const char* text)
{
    return text != nullptr ? text : "";
}

// Lengths are reported as int; any size above INT_MAX throws a memory exception instead of
// wrapping to a negative value.
int ToInt(size_t n)
{
    if (n > static_cast<size_t>(INT_MAX))
        AfxThrowMemoryException();
    return static_cast<int>(n);
}

// The default set used by the no-argument TrimLeft, TrimRight and Trim.
const char kWhitespace[] = " \t\r\n\v\f";

} // namespace

CString::CString(const char* text) : m_text(NonNull(text)) {}

// A negative length always throws; a null pointer is accepted only with length zero, which leaves
// the string empty.
CString::CString(const char* text, int length)
{
    if (length < 0)
        AfxThrowInvalidArgException();
    if (length > 0 && text == nullptr)
        AfxThrowInvalidArgException();
    if (length > 0)
        m_text.assign(text, static_cast<size_t>(length));
}

// A repeat of zero or less yields an empty string rather than throwing.
CString::CString(char ch, int repeat)
{
    if (repeat > 0)
        m_text.assign(static_cast<size_t>(repeat), ch);
}

CString::CString(const char16_t* text)
{
    if (text != nullptr)
        m_text = Utf16ToUtf8(text);
}

CString::CString(const CStringW& text) : m_text(Utf16ToUtf8(text.Str())) {}

CString& CString::operator=(const char* text)
{
    m_text = NonNull(text);
    return *this;
}

CString& CString::operator=(char ch)
{
    m_text.assign(1, ch);
    return *this;
}

CString& CString::operator=(const std::string& text)
{
    m_text = text;
    return *this;
}

char CString::GetAt(int index) const
{
    // The terminator may be read, as in the framework.
    if (index < 0 || index > GetLength())
        AfxThrowInvalidArgException();
    return m_text.c_str()[index];
}

// Unlike GetAt, the terminator position is rejected, so the write always lands inside the text.
void CString::SetAt(int index, char ch)
{
    if (index < 0 || index >= GetLength())
        AfxThrowInvalidArgException();
    m_text[static_cast<size_t>(index)] = ch;
}

CString& CString::operator+=(const CString& text)
{
    m_text += text.m_text;
    return *this;
}

CString& CString::operator+=(const char* text)
{
    m_text += NonNull(text);
    return *this;
}

CString& CString::operator+=(char ch)
{
    m_text += ch;
    return *this;
}

CString& CString::Append(const char* text, int length)
{
    if (length < 0 || (length > 0 && text == nullptr))
        AfxThrowInvalidArgException();
    // With length zero the pointer may be null, so it is replaced by "" before being passed to
    // append.
    m_text.append(text != nullptr ? text : "", static_cast<size_t>(length));
    return *this;
}

int CString::Compare(const char* text) const
{
    return CompareBytes(m_text, NonNull(text));
}

int CString::CompareNoCase(const char* text) const
{
    // Both sides are folded to lowercase copies, so only ASCII and Latin-1 letters match across
    // case; "ÉCOLE" and "école" compare as 0, and ordering follows the lowercase byte values.
    std::string a = m_text;
    std::string b = NonNull(text);
    FoldCase(a, false);
    FoldCase(b, false);
    return CompareBytes(a, b);
}

CString CString::Mid(int first) const
{
    return Mid(first, INT_MAX);
}

CString CString::Mid(int first, int count) const
{
    // Arithmetic is done in long long so that first plus count cannot overflow; "abcdef".Mid(4,
    // 10) gives from 4 and n = min(10, 2) = 2, which is "ef", and Mid(-3, 2) starts at 0 and gives
    // "ab".
    long long len = GetLength();
    long long from = std::clamp<long long>(first, 0, len);
    long long n = std::clamp<long long>(count, 0, len - from);
    return CString(m_text.substr(static_cast<size_t>(from), static_cast<size_t>(n)));
}

CString CString::Left(int count) const
{
    return Mid(0, count);
}

CString CString::Right(int count) const
{
    // Count is clamped to [0, length], so Right(10) on "abc" returns "abc" and a negative count
    // returns an empty string.
    int n = std::clamp(count, 0, GetLength());
    return CString(m_text.substr(m_text.size() - static_cast<size_t>(n)));
}

CString CString::SpanIncluding(const char* charSet) const
{
    // When every character is in the set, find_first_not_of returns npos and substr keeps the
    // whole string; an empty set yields an empty result.
    size_t n = m_text.find_first_not_of(NonNull(charSet));
    return CString(m_text.substr(0, n));
}

CString CString::SpanExcluding(const char* charSet) const
{
    const char* set = NonNull(charSet);
    // An empty set excludes nothing, so the whole string is returned.
    size_t n = *set != '\0' ? m_text.find_first_of(set) : std::string::npos;
    return CString(m_text.substr(0, n));
}

int CString::Find(char ch, int start) const
{
    // A start equal to the length is allowed and simply finds nothing; searching for '\0' always
    // returns -1 rather than the terminator position.
    if (start < 0 || start > GetLength() || ch == '\0')
        return -1;
    size_t at = m_text.find(ch, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* sub, int start) const
{
    if (start < 0 || start > GetLength())
        return -1;
    // An empty substring matches at start itself, following std::string::find.
    size_t at = m_text.find(NonNull(sub), static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const
{
    // The whole string is searched from the end; '\0' is rejected as in Find.
    if (ch == '\0')
        return -1;
    size_t at = m_text.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(const char* charSet) const
{
    const char* set = NonNull(charSet);
    if (*set == '\0')
        return -1;
    size_t at = m_text.find_first_of(set);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Replace(char oldCh, char newCh)
{
    int count = 0;
    for (char& c : m_text) {
        if (c == oldCh) {
            c = newCh;
            ++count;
        }
    }
    return count;
}

int CString::Replace(const char* oldText, const char* newText)
{
    std::string_view from = NonNull(oldText);
    std::string_view to = NonNull(newText);
    // An empty search text would match at every position, so it replaces nothing and returns 0.
    if (from.empty())
        return 0;
    std::string out;
    int count = 0;
    size_t pos = 0;
    for (;;) {
        size_t at = m_text.find(from, pos);
        if (at == std::string::npos)
            break;
        out.append(m_text, pos, at - pos);
        out.append(to);
        // The search resumes after each match, so replacement text is never rescanned; replacing
        // "aa" with "b" in "aaa" gives "ba" with a count of 1.
        pos = at + from.size();
        ++count;
    }
    // The stored text is only swapped when something matched, and the length check throws before
    // the swap, so a failure leaves the original intact.
    if (count > 0) {
        out.append(m_text, pos, std::string::npos);
        ToInt(out.size());
        m_text = std::move(out);
    }
    return count;
}

int CString::Remove(char ch)
{
    size_t before = m_text.size();
    // The erase-remove idiom compacts the text, and the size difference is the number of
    // characters removed.
    m_text.erase(std::remove(m_text.begin(), m_text.end(), ch), m_text.end());
    return static_cast<int>(before - m_text.size());
}

int CString::Insert(int index, char ch)
{
    // An out-of-range index is clamped, so a negative index prepends and one past the end appends;
    // the new length is returned.
    size_t at = static_cast<size_t>(std::clamp(index, 0, GetLength()));
    m_text.insert(at, 1, ch);
    return ToInt(m_text.size());
}

int CString::Insert(int index, const char* text)
{
    size_t at = static_cast<size_t>(std::clamp(index, 0, GetLength()));
    m_text.insert(at, NonNull(text));
    return ToInt(m_text.size());
}

int CString::Delete(int index, int count)
{
    int len = GetLength();
    int from = std::clamp(index, 0, len);
    // Count is clamped to what remains after from, so Delete(1, 100) on "abc" leaves "a" and
    // returns 1.
    long long n = std::clamp<long long>(count, 0, len - from);
    m_text.erase(static_cast<size_t>(from), static_cast<size_t>(n));
    return GetLength();
}

CString& CString::MakeUpper()
{
    FoldCase(m_text, true);
    return *this;
}

CString& CString::MakeLower()
{
    FoldCase(m_text, false);
    return *this;
}

CString& CString::MakeReverse()
{
    std::reverse(m_text.begin(), m_text.end());
    return *this;
}

CString& CString::Trim()
{
    return TrimRight().TrimLeft();
}

CString& CString::Trim(char target)
{
    return TrimRight(target).TrimLeft(target);
}

CString& CString::Trim(const char* targets)
{
    return TrimRight(targets).TrimLeft(targets);
}

CString& CString::TrimLeft()
{
    return TrimLeft(kWhitespace);
}

CString& CString::TrimLeft(char target)
{
    // A single target becomes a one-character set; a '\0' target would give an empty set, so
    // nothing is trimmed.
    const char set[2] = {target, '\0'};
    return target != '\0' ? TrimLeft(set) : *this;
}

CString& CString::TrimLeft(const char* targets)
{
    const char* set = NonNull(targets);
    if (*set == '\0')
        return *this;
    size_t n = m_text.find_first_not_of(set);
    // If every character is in the set, npos is mapped to the full size so the whole string is
    // erased.
    m_text.erase(0, n == std::string::npos ? m_text.size() : n);
    return *this;
}

CString& CString::TrimRight()
{
    return TrimRight(kWhitespace);
}

CString& CString::TrimRight(char target)
{
    const char set[2] = {target, '\0'};
    return target != '\0' ? TrimRight(set) : *this;
}

CString& CString::TrimRight(const char* targets)
{
    const char* set = NonNull(targets);
    if (*set == '\0')
        return *this;
    size_t n = m_text.find_last_not_of(set);
    // When nothing survives, find_last_not_of returns npos and erasing from 0 empties the string.
    m_text.erase(n == std::string::npos ? 0 : n + 1);
    return *this;
}

// The start argument is a cursor carried between calls: each call skips leading delimiters,
// returns the next token and moves start past the delimiter that ended it, and sets start to -1
// with an empty result once no token remains. With "a,,b" and ",", start 0 gives "a" and start 2,
// then "b" and start 5, then -1.
CString CString::Tokenize(const char* delimiters, int& start) const
{
    if (start < 0)
        AfxThrowInvalidArgException();
    const char* set = NonNull(delimiters);
    size_t from = static_cast<size_t>(start);
    if (from < m_text.size()) {
        if (*set == '\0') {
            // No delimiters: the rest is the one token, and the next call ends.
            start = GetLength();
            return CString(m_text.substr(from));
        }
        size_t tokenStart = m_text.find_first_not_of(set, from);
        if (tokenStart != std::string::npos) {
            size_t tokenEnd = m_text.find_first_of(set, tokenStart);
            if (tokenEnd == std::string::npos)
                tokenEnd = m_text.size();
            // When the token runs to the end, start becomes length plus one, which fails the from
            // < size test on the next call.
            start = static_cast<int>(tokenEnd + 1);
            return CString(m_text.substr(tokenStart, tokenEnd - tokenStart));
        }
    }
    start = -1;
    return CString();
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args)
{
    // Format replaces the contents, while AppendFormat keeps them and adds to the end.
    m_text.clear();
    AppendFormatV(format, args);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void CString::AppendFormatV(const char* format, va_list args)
{
    if (format == nullptr)
        AfxThrowInvalidArgException();
    // A va_list can be consumed only once, so a copy is used to measure the output length before
    // the real write.
    va_list probe;
    va_copy(probe, args);
    int needed = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    // A negative count from vsnprintf signals a formatting error, which is raised as an invalid
    // argument.
    if (needed < 0)
        AfxThrowInvalidArgException();
    size_t old = m_text.size();
    ToInt(old + static_cast<size_t>(needed));
    // One extra byte holds the terminator vsnprintf always writes and is cut off afterwards; with
    // existing "x=" and "%d" of 42, needed is 2, the size goes to 5, then back to 4.
    m_text.resize(old + static_cast<size_t>(needed) + 1);
    std::vsnprintf(&m_text[old], static_cast<size_t>(needed) + 1, format, args);
    m_text.resize(old + static_cast<size_t>(needed));
}

// The buffer only grows, filling new bytes with '\0', and is never shortened here; ReleaseBuffer
// must be called after writing to set the real length.
char* CString::GetBuffer(int minLength)
{
    if (minLength < 0)
        AfxThrowInvalidArgException();
    if (static_cast<size_t>(minLength) > m_text.size())
        m_text.resize(static_cast<size_t>(minLength));
    return m_text.data();
}

// Unlike GetBuffer, this sets the exact length and may truncate the text.
char* CString::GetBufferSetLength(int length)
{
    if (length < 0)
        AfxThrowInvalidArgException();
    m_text.resize(static_cast<size_t>(length));
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // A negative length means up to the first '\0', bounded by the current size; GetBuffer(10),
    // writing "hi" plus a terminator, then ReleaseBuffer() leaves length 2.
    size_t len = newLength < 0 ? strnlen(m_text.data(), m_text.size())
                               : std::min(static_cast<size_t>(newLength), m_text.size());
    m_text.resize(len);
}

CString operator+(const CString& a, const CString& b)
{
    return CString(a.m_text + b.m_text);
}

CString operator+(const CString& a, const char* b)
{
    return CString(a.m_text + NonNull(b));
}

CString operator+(const char* a, const CString& b)
{
    return CString(NonNull(a) + b.m_text);
}

CString operator+(const CString& a, char b)
{
    return CString(a.m_text + b);
}

CString operator+(char a, const CString& b)
{
    return CString(a + b.m_text);
}

bool operator==(const CString& a, const CString& b)
{
    return a.Str() == b.Str();
}
bool operator==(const CString& a, const char* b)
{
    return a.Str() == NonNull(b);
}
bool operator==(const char* a, const CString& b)
{
    return b == a;
}
bool operator!=(const CString& a, const CString& b)
{
    return !(a == b);
}
bool operator!=(const CString& a, const char* b)
{
    return !(a == b);
}
bool operator!=(const char* a, const CString& b)
{
    return !(b == a);
}
bool operator<(const CString& a, const CString& b)
{
    return a.Compare(b) < 0;
}
bool operator<(const CString& a, const char* b)
{
    return a.Compare(b) < 0;
}
bool operator<(const char* a, const CString& b)
{
    // Mixed-order comparisons reuse Compare from the CString side with the sense reversed, so a <
    // b holds when b compares greater than a.
    return b.Compare(a) > 0;
}
bool operator>(const CString& a, const CString& b)
{
    return a.Compare(b) > 0;
}
bool operator>(const CString& a, const char* b)
{
    return a.Compare(b) > 0;
}
bool operator>(const char* a, const CString& b)
{
    return b.Compare(a) < 0;
}
bool operator<=(const CString& a, const CString& b)
{
    return a.Compare(b) <= 0;
}
bool operator>=(const CString& a, const CString& b)
{
    return a.Compare(b) >= 0;
}

CStringW::CStringW(const char16_t* text)
{
    // A null pointer leaves the wide string empty, matching the narrow constructors.
    if (text != nullptr)
        m_text = text;
}

CStringW::CStringW(const char16_t* text, int length)
{
    if (length < 0 || (length > 0 && text == nullptr))
        AfxThrowInvalidArgException();
    if (length > 0)
        m_text.assign(text, static_cast<size_t>(length));
}

CStringW::CStringW(const CString& text) : m_text(Utf8ToUtf16(text.Str())) {}

CStringW::CStringW(const char* text) : m_text(Utf8ToUtf16(NonNull(text))) {}

char16_t CStringW::GetAt(int index) const
{
    // As in CString::GetAt, the index may equal the length to read the terminator.
    if (index < 0 || index > GetLength())
        AfxThrowInvalidArgException();
    return m_text.c_str()[index];
}

CStringW ToWide(const CString& utf8)
{
    return CStringW(utf8);
}

CString FromWide(const CStringW& utf16)
{
    return CString(utf16);
}

std::string ToCodePage(const CString& utf8, UINT codePage)
{
    // The result is a std::string of raw code-page bytes rather than a CString, since it is no
    // longer UTF-8.
    return Utf8ToCodePage(utf8.Str(), codePage);
}

CString FromCodePage(std::string_view bytes, UINT codePage)
{
    return CString(CodePageToUtf8(bytes, codePage));
}

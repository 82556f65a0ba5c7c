/* The framework's string class over UTF-8, and its UTF-16 companion.
 *
 * Headers of the archive layer: cstring.h (CString, CStringW, text conversion),
 * object.h (CObject, CRuntimeClass, the DECLARE_/IMPLEMENT_ macros), exceptions.h,
 * collections.h (arrays, lists, maps), file.h (CFile, CMemFile), archive.h (CArchive).
 *
 * Lengths and indices count bytes of the UTF-8 text, as the multibyte build of the
 * framework counts chars. An index out of range throws CInvalidArgException; Mid, Left
 * and Right clamp their arguments instead, as the framework does. */
#ifndef QX_ARCHIVE_CSTRING_H
#define QX_ARCHIVE_CSTRING_H

#include "base/wintypes.h"

#include <cstdarg>
#include <string>
#include <string_view>

typedef char TCHAR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;
#ifndef _T
#define _T(x) x
#endif
#ifndef _TEXT
#define _TEXT(x) x
#endif

class CStringW;

class QX_EXPORT CString
{
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(const char* text); // null gives the empty string
    CString(const char* text, int length);
    CString(const std::string& text) : m_text(text) {}
    CString(std::string&& text) noexcept : m_text(std::move(text)) {}
    CString(std::string_view text) : m_text(text) {}
    explicit CString(char ch, int repeat = 1);
    explicit CString(const char16_t* text); // converted from UTF-16
    explicit CString(const CStringW& text);

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text);
    CString& operator=(char ch);
    CString& operator=(const std::string& text);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }

    char GetAt(int index) const;
    void SetAt(int index, char ch);
    char operator[](int index) const { return GetAt(index); }

    operator const char*() const { return m_text.c_str(); }
    const char* GetString() const { return m_text.c_str(); }
    const std::string& Str() const { return m_text; }

    CString& operator+=(const CString& text);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);
    CString& Append(const char* text, int length);

    /* <0, 0, >0 as strcmp (bytes compared unsigned). */
    int Compare(const char* text) const;
    /* ASCII and Latin-1 letters compared without regard to case. */
    int CompareNoCase(const char* text) const;
    int Collate(const char* text) const { return Compare(text); }
    int CollateNoCase(const char* text) const { return CompareNoCase(text); }

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* charSet) const;
    CString SpanExcluding(const char* charSet) const;

    /* Byte index of the first match at or after start, -1 when none. */
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* charSet) const;

    /* Return the number of replacements / removals. An empty old text replaces nothing. */
    int Replace(char oldCh, char newCh);
    int Replace(const char* oldText, const char* newText);
    int Remove(char ch);
    /* Return the new length; an index past the end appends. */
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse(); // bytes; meant for ASCII text

    CString& Trim();
    CString& Trim(char target);
    CString& Trim(const char* targets);
    CString& TrimLeft();
    CString& TrimLeft(char target);
    CString& TrimLeft(const char* targets);
    CString& TrimRight();
    CString& TrimRight(char target);
    CString& TrimRight(const char* targets);

    /* Next token after start, skipping leading delimiters; start moves past the token's
     * delimiter. With no token left: the empty string and start -1. */
    CString Tokenize(const char* delimiters, int& start) const;

    /* printf rules. The caller owns the format; never pass outside text as one. */
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    /* A writable buffer of at least minLength chars plus the terminator, holding the text.
     * ReleaseBuffer(-1) takes the length up to the first NUL (within the buffer). */
    char* GetBuffer(int minLength = 0);
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    friend QX_EXPORT CString operator+(const CString& a, const CString& b);
    friend QX_EXPORT CString operator+(const CString& a, const char* b);
    friend QX_EXPORT CString operator+(const char* a, const CString& b);
    friend QX_EXPORT CString operator+(const CString& a, char b);
    friend QX_EXPORT CString operator+(char a, const CString& b);

private:
    std::string m_text;
};

QX_EXPORT bool operator==(const CString& a, const CString& b);
QX_EXPORT bool operator==(const CString& a, const char* b);
QX_EXPORT bool operator==(const char* a, const CString& b);
QX_EXPORT bool operator!=(const CString& a, const CString& b);
QX_EXPORT bool operator!=(const CString& a, const char* b);
QX_EXPORT bool operator!=(const char* a, const CString& b);
QX_EXPORT bool operator<(const CString& a, const CString& b);
QX_EXPORT bool operator<(const CString& a, const char* b);
QX_EXPORT bool operator<(const char* a, const CString& b);
QX_EXPORT bool operator>(const CString& a, const CString& b);
QX_EXPORT bool operator>(const CString& a, const char* b);
QX_EXPORT bool operator>(const char* a, const CString& b);
QX_EXPORT bool operator<=(const CString& a, const CString& b);
QX_EXPORT bool operator>=(const CString& a, const CString& b);

/* UTF-16 text, for wide records (archive wide strings, BSTR contents). */
class QX_EXPORT CStringW
{
public:
    CStringW() = default;
    CStringW(const char16_t* text); // null gives the empty string
    CStringW(const char16_t* text, int length);
    CStringW(const std::u16string& text) : m_text(text) {}
    CStringW(std::u16string_view text) : m_text(text) {}
    explicit CStringW(const CString& text); // converted from UTF-8
    explicit CStringW(const char* text);    // converted from UTF-8

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char16_t GetAt(int index) const;
    char16_t operator[](int index) const { return GetAt(index); }
    operator const char16_t*() const { return m_text.c_str(); }
    const char16_t* GetString() const { return m_text.c_str(); }
    const std::u16string& Str() const { return m_text; }
    CStringW& operator+=(const CStringW& text)
    {
        m_text += text.m_text;
        return *this;
    }

    friend bool operator==(const CStringW& a, const CStringW& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const CStringW& a, const CStringW& b) { return a.m_text != b.m_text; }
    friend bool operator<(const CStringW& a, const CStringW& b) { return a.m_text < b.m_text; }

private:
    std::u16string m_text;
};

/* Conversions at the edges (through platform/base). A character the code page lacks
 * becomes '?'. */
QX_EXPORT CStringW ToWide(const CString& utf8);
QX_EXPORT CString FromWide(const CStringW& utf16);
QX_EXPORT std::string ToCodePage(const CString& utf8, UINT codePage);
QX_EXPORT CString FromCodePage(std::string_view bytes, UINT codePage);

#endif

#include "base/textconv.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "codepages.h"

#include <climits>
#include <cstdlib>
#include <cstring>

using qxbase::SCodePage;

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFFu;
constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character at s[i] and moves i past it. An ill-formed sequence gives kInvalid
// and consumes only its longest well-formed start, so that one bad byte costs one character
// and the text after it is read as it should be.
char32_t NextUtf8(const unsigned char* s, size_t n, size_t& i)
{
    unsigned char b = s[i++];
    if (b < 0x80)
        return b;
    int need;
    char32_t c;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        c = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0; // overlong
        else if (b == 0xED)
            hi = 0x9F; // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        c = b & 0x07;
        if (b == 0xF0)
            lo = 0x90; // overlong
        else if (b == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        return kInvalid;
    }
    for (int k = 0; k < need; ++k) {
        if (i >= n || s[i] < lo || s[i] > hi)
            return kInvalid;
        c = (c << 6) | (s[i] & 0x3F);
        lo = 0x80;
        hi = 0xBF;
        ++i;
    }
    return c;
}

// A lone surrogate gives kInvalid.
char32_t NextUtf16(const char16_t* s, size_t n, size_t& i)
{
    char32_t u = s[i++];
    if (u < 0xD800 || u > 0xDFFF)
        return u;
    if (u <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
        char32_t c = 0x10000 + ((u - 0xD800) << 10) + (s[i] - 0xDC00);
        ++i;
        return c;
    }
    return kInvalid;
}

template <class Put> void PutUtf16(char32_t c, Put&& put)
{
    if (c >= 0x10000) {
        c -= 0x10000;
        put(static_cast<char16_t>(0xD800 + (c >> 10)));
        put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        put(static_cast<char16_t>(c));
    }
}

template <class Put> void PutUtf8(char32_t c, Put&& put)
{
    if (c < 0x80) {
        put(static_cast<char>(c));
    } else if (c < 0x800) {
        put(static_cast<char>(0xC0 | (c >> 6)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        put(static_cast<char>(0xE0 | (c >> 12)));
        put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        put(static_cast<char>(0xF0 | (c >> 18)));
        put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// An 8-bit encoding: UTF-8 (page == nullptr) or one of the tables.
struct SEncoding
{
    bool known;
    const SCodePage* page;
};

SEncoding Resolve(UINT codePage)
{
    if (codePage == CP_OEMCP)
        codePage = OemCodePage();
    if (codePage == CP_ACP || codePage == CP_UTF8)
        return {true, nullptr};
    const SCodePage* page = qxbase::FindCodePage(codePage);
    return {page != nullptr, page};
}

// Calls emit(character) for each character of 8-bit text; kInvalid for bad UTF-8.
template <class Emit> void DecodeBytes(const SEncoding& enc, const char* src, size_t n, Emit&& emit)
{
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    size_t i = 0;
    while (i < n) {
        if (enc.page) {
            unsigned char b = s[i++];
            emit(b < 0x80 ? char32_t(b) : char32_t(enc.page->high[b - 0x80]));
        } else {
            emit(NextUtf8(s, n, i));
        }
    }
}

// Writes what fits and counts everything, as the Win32 calls report the size they needed.
template <class T> struct SSink
{
    T* dst;
    size_t capacity;
    size_t count = 0;

    void operator()(T v)
    {
        if (count < capacity)
            dst[count] = v;
        ++count;
    }
};

int Fail(DWORD code)
{
    SetLastError(code);
    return 0;
}

int Finish(size_t needed, int dstLen)
{
    if (needed > static_cast<size_t>(INT_MAX))
        return Fail(ERROR_INVALID_PARAMETER);
    if (dstLen != 0 && needed > static_cast<size_t>(dstLen))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(needed);
}

size_t WideLength(const char16_t* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n] != 0)
        ++n;
    return n;
}

} // namespace

extern "C" {

// flags are accepted and ignored: bad input is always replaced, never refused.
int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcLen, LPWSTR dst, int dstLen)
{
    SEncoding enc = Resolve(codePage);
    if (!enc.known || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst))
        return Fail(ERROR_INVALID_PARAMETER);
    size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    SSink<char16_t> sink{dst, static_cast<size_t>(dstLen)};
    DecodeBytes(enc, src, n, [&](char32_t c) { PutUtf16(c == kInvalid ? kReplacement : c, sink); });
    return Finish(sink.count, dstLen);
}

// Since CP_ACP is UTF-8 here, code written for an 8-bit ANSI page passes defaultChar and
// usedDefault with it: for a UTF-8 target they are accepted (not refused as on the other
// platform), defaultChar is unused and usedDefault tells whether a lone surrogate was replaced.
int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefault)
{
    SEncoding enc = Resolve(codePage);
    if (!enc.known || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst))
        return Fail(ERROR_INVALID_PARAMETER);
    if (usedDefault)
        *usedDefault = FALSE;
    size_t n = srcLen == -1 ? WideLength(src, SIZE_MAX) + 1 : static_cast<size_t>(srcLen);
    char fallback = defaultChar ? defaultChar[0] : '?';
    bool used = false;
    SSink<char> sink{dst, static_cast<size_t>(dstLen)};
    size_t i = 0;
    while (i < n) {
        char32_t c = NextUtf16(src, n, i);
        if (!enc.page) {
            if (c == kInvalid) {
                used = true;
                c = kReplacement;
            }
            PutUtf8(c, sink);
            continue;
        }
        int b = c == kInvalid ? -1 : qxbase::EncodeChar(*enc.page, c);
        if (b < 0) {
            used = true;
            sink(fallback);
        } else {
            sink(static_cast<char>(b));
        }
    }
    if (usedDefault)
        *usedDefault = used ? TRUE : FALSE;
    return Finish(sink.count, dstLen);
}

LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int maxLen)
{
    if (!dst || !src)
        return nullptr;
    if (maxLen <= 0)
        return dst;
    // One byte beyond the limit shows whether the last character that fits is whole.
    size_t available = strnlen(src, static_cast<size_t>(maxLen));
    size_t n = Utf8CutLength(std::string_view(src, available), static_cast<size_t>(maxLen) - 1);
    std::memmove(dst, src, n);
    dst[n] = '\0';
    return dst;
}

// Like lstrcpynA, a surrogate pair is never split either.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxLen)
{
    if (!dst || !src)
        return nullptr;
    if (maxLen <= 0)
        return dst;
    size_t available = WideLength(src, static_cast<size_t>(maxLen));
    size_t n = available;
    if (n > static_cast<size_t>(maxLen) - 1) {
        n = static_cast<size_t>(maxLen) - 1;
        if (n > 0 && src[n - 1] >= 0xD800 && src[n - 1] <= 0xDBFF && src[n] >= 0xDC00 && src[n] <= 0xDFFF)
            --n;
    }
    std::memmove(dst, src, n * sizeof(char16_t));
    dst[n] = 0;
    return dst;
}

int lstrlenW(LPCWSTR text)
{
    if (!text)
        return 0;
    return static_cast<int>(WideLength(text, static_cast<size_t>(INT_MAX)));
}

} // extern "C"

UINT OemCodePage()
{
    // Read once, like every switch of the process environment.
    static const UINT s_oem = [] {
        const char* v = std::getenv("QX_OEMCP");
        if (v && std::strcmp(v, "437") == 0)
            return CP_437;
        if (v && std::strcmp(v, "1252") == 0)
            return CP_1252;
        return CP_850;
    }();
    return s_oem;
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    auto put = [&](char16_t u) { out.push_back(u); };
    DecodeBytes(SEncoding{true, nullptr}, utf8.data(), utf8.size(),
                [&](char32_t c) { PutUtf16(c == kInvalid ? kReplacement : c, put); });
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    auto put = [&](char b) { out.push_back(b); };
    size_t i = 0;
    while (i < utf16.size()) {
        char32_t c = NextUtf16(utf16.data(), utf16.size(), i);
        PutUtf8(c == kInvalid ? kReplacement : c, put);
    }
    return out;
}

// A UTF-8 target gets valid UTF-8: text that already is comes out unchanged.
std::string Utf8ToCodePage(std::string_view utf8, UINT codePage)
{
    SEncoding enc = Resolve(codePage);
    if (!enc.known) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    std::string out;
    out.reserve(utf8.size());
    auto put = [&](char b) { out.push_back(b); };
    DecodeBytes(SEncoding{true, nullptr}, utf8.data(), utf8.size(), [&](char32_t c) {
        if (!enc.page) {
            PutUtf8(c == kInvalid ? kReplacement : c, put);
            return;
        }
        int b = c == kInvalid ? -1 : qxbase::EncodeChar(*enc.page, c);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    });
    return out;
}

bool FindCharLackingInCodePage(std::string_view utf8, UINT codePage, char32_t& lacking)
{
    SEncoding enc = Resolve(codePage);
    if (!enc.known || !enc.page)
        return false;
    bool found = false;
    DecodeBytes(SEncoding{true, nullptr}, utf8.data(), utf8.size(), [&](char32_t c) {
        if (found || (c != kInvalid && qxbase::EncodeChar(*enc.page, c) >= 0))
            return;
        found = true;
        lacking = c == kInvalid ? kReplacement : c;
    });
    return found;
}

std::string CodePageToUtf8(std::string_view bytes, UINT codePage)
{
    SEncoding enc = Resolve(codePage);
    if (!enc.known) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    std::string out;
    out.reserve(bytes.size());
    auto put = [&](char b) { out.push_back(b); };
    DecodeBytes(enc, bytes.data(), bytes.size(),
                [&](char32_t c) { PutUtf8(c == kInvalid ? kReplacement : c, put); });
    return out;
}

std::string Utf8ToUnitBytes(std::string_view utf8, size_t maxBytes)
{
    // The unit's code pages hold a character in one byte: a cut of the bytes splits none.
    std::string bytes = Utf8ToCodePage(utf8, CP_OEMCP);
    if (bytes.size() > maxBytes)
        bytes.resize(maxBytes);
    return bytes;
}

size_t Utf8CutLength(std::string_view utf8, size_t maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8.size();
    auto at = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
    auto isContinuation = [&](size_t i) { return (at(i) & 0xC0) == 0x80; };
    if (!isContinuation(maxBytes))
        return maxBytes;
    // Find the lead byte of the character that the cut falls into (at most three back).
    size_t lead = maxBytes;
    while (lead > 0 && maxBytes - lead < 3 && isContinuation(lead))
        --lead;
    unsigned char b = at(lead);
    size_t length = b >= 0xF0 && b <= 0xF7 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC0 && b <= 0xDF ? 2 : 1;
    // Stray continuation bytes are no character to keep whole: cut where asked.
    if (isContinuation(lead) || lead + length <= maxBytes)
        return maxBytes;
    return lead;
}

bool CopyUtf8(char* dst, size_t dstSize, std::string_view src)
{
    if (!dst || dstSize == 0)
        return src.empty();
    size_t n = Utf8CutLength(src, dstSize - 1);
    std::memmove(dst, src.data(), n);
    dst[n] = '\0';
    return n == src.size();
}

BOOL CharToOemA(LPCSTR src, LPSTR dst)
{
    if (!src || !dst)
        return FALSE;
    const std::string oem = Utf8ToCodePage(src, CP_OEMCP);
    memmove(dst, oem.c_str(), oem.size() + 1);
    return TRUE;
}

BOOL OemToCharA(LPCSTR src, LPSTR dst)
{
    if (!src || !dst)
        return FALSE;
    const std::string text = CodePageToUtf8(src, CP_OEMCP);
    memcpy(dst, text.c_str(), text.size() + 1);
    return TRUE;
}

/*
 * Implements the BSTR calls over the C heap. Each string is one calloc block: a 32-bit byte
 * length, the characters, and a NUL character, and the BSTR points just past the length.
 * AllocBytes is the one allocator that the constructors and both realloc calls share, and BlockOf
 * steps back from the BSTR to the block for freeing and for reading the length. The UTF-8 helpers
 * convert through UTF-16 and then use these same calls.
 */
#include "com/bstr.h"

#include "base/textconv.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);
// The prefix is 32 bits and the allocation adds the prefix and a NUL character.
constexpr uint64_t kMaxBytes = 0xFFFFFFFFull - kPrefix - sizeof(OLECHAR);

// Allocates prefix + byteLen + NUL character; the text area is zeroed, so that a BSTR made
// without a source holds no stale heap bytes.
BSTR AllocBytes(const void* src, uint64_t byteLen)
{
    // byteLen is 64 bits, so len * sizeof(OLECHAR) from a UINT cannot wrap before this check.
    if (byteLen > kMaxBytes)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::calloc(1, kPrefix + byteLen + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const uint32_t len32 = static_cast<uint32_t>(byteLen);
    std::memcpy(block, &len32, kPrefix);
    if (src && byteLen)
        std::memcpy(block + kPrefix, src, byteLen);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

unsigned char* BlockOf(BSTR text)
{
    return reinterpret_cast<unsigned char*>(text) - kPrefix;
}

size_t WideLength(const OLECHAR* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    return AllocBytes(text, uint64_t(WideLength(text)) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT len)
{
    return AllocBytes(text, uint64_t(len) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT len)
{
    return AllocBytes(bytes, len);
}

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT len)
{
    if (!target)
        return FALSE;
    // Allocate before freeing: text may point into the old string.
    BSTR fresh = AllocBytes(text, uint64_t(len) * sizeof(OLECHAR));
    if (!fresh)
        return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

INT SysReAllocString(BSTR* target, const OLECHAR* text)
{
    if (!target)
        return FALSE;
    // A null text frees the old string, leaves *target null, and counts as success.
    if (!text) {
        SysFreeString(*target);
        *target = nullptr;
        return TRUE;
    }
    const size_t len = WideLength(text);
    // The length is checked before it is narrowed to UINT.
    if (len > kMaxBytes / sizeof(OLECHAR))
        return FALSE;
    return SysReAllocStringLen(target, text, static_cast<UINT>(len));
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(BlockOf(text));
}

UINT SysStringByteLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t len;
    std::memcpy(&len, BlockOf(text), kPrefix);
    return len;
}

UINT SysStringLen(BSTR text)
{
    // An odd byte length from SysAllocStringByteLen rounds down to whole characters.
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

} // extern "C"

BSTR BstrFromUtf8(std::string_view utf8)
{
    const std::u16string wide = Utf8ToUtf16(utf8);
    if (wide.size() > kMaxBytes / sizeof(OLECHAR))
        return nullptr;
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string Utf8FromBstr(BSTR text)
{
    // A null BSTR reads as an empty string of length 0.
    return Utf16ToUtf8(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

// A form's link as the viewer canonicalises it before opening: whatever the text, the call ends,
// what it gives is canonical already (a second pass changes nothing), and the Win32 form agrees
// with it and never writes past the buffer it was given.
#include "http/urlcanon.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    std::string canonical;
    const bool ok = CanonicalizeUrl(url, canonical);
    if (ok) {
        std::string again;
        if (!CanonicalizeUrl(canonical, again) || again != canonical)
            abort();
    }
    if (url.find('\0') != std::string::npos)
        return 0;
    // Half the length it needs, then what it asked for: the short buffer fails untouched past
    // its end, the second call gives the same text.
    DWORD length = DWORD(canonical.size() / 2 + 1);
    std::vector<char> buffer(length);
    if (InternetCanonicalizeUrlA(url.c_str(), buffer.data(), &length, ICU_BROWSER_MODE)) {
        if (!ok || std::string(buffer.data(), length) != canonical)
            abort();
        return 0;
    }
    if (!ok)
        return 0;
    buffer.assign(length, '\0');
    if (!InternetCanonicalizeUrlA(url.c_str(), buffer.data(), &length, ICU_BROWSER_MODE) ||
        std::string(buffer.data(), length) != canonical)
        abort();
    return 0;
}

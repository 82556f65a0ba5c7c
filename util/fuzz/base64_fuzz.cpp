// Base64 text as a web form field brings it: whatever decodes must encode back to the same
// text (the alphabet has one spelling per byte string once the last partial group is gone).
#include "base64.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, strlen(text.c_str()));
    CByteArray bytes;
    if (!Base64Decode(text.c_str(), bytes)) {
        if (bytes.GetSize() != 0)
            abort(); // a refusal hands out an empty array
        return 0;
    }
    CString back = Base64Encode(bytes.GetData(), int(bytes.GetSize()));
    // The decoder drops a last group of fewer than four characters.
    std::string whole = text.substr(0, text.size() / 4 * 4);
    if (back.Str() != whole)
        abort();
    // And bytes of any kind go there and back.
    CString encoded = Base64Encode(data, int(size));
    CByteArray decoded;
    if (!Base64Decode(encoded.Str().c_str(), decoded) || size_t(decoded.GetSize()) != size ||
        (size && memcmp(decoded.GetData(), data, size) != 0))
        abort();
    return 0;
}

// Base64 text as a web form field brings it: whatever decodes must encode and decode back to
// the same bytes, and any bytes survive the way there and back.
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
    // Bits below the last byte of a padded group are not checked, so two texts may decode
    // alike; what they decode to must go there and back.
    CString back = Base64Encode(bytes.GetData(), int(bytes.GetSize()));
    CByteArray again;
    if (!Base64Decode(back.Str().c_str(), again) || again.GetSize() != bytes.GetSize() ||
        (bytes.GetSize() && memcmp(again.GetData(), bytes.GetData(), size_t(bytes.GetSize())) != 0))
        abort();
    // And bytes of any kind go there and back.
    CString encoded = Base64Encode(data, int(size));
    CByteArray decoded;
    if (!Base64Decode(encoded.Str().c_str(), decoded) || size_t(decoded.GetSize()) != size ||
        (size && memcmp(decoded.GetData(), data, size) != 0))
        abort();
    return 0;
}

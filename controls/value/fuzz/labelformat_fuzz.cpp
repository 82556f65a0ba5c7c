// Tag value texts over anything: a form's format string and the unit's texts and values. The
// first bytes pick the type, the format and the value's kind; the rest is split at 0x01 into the
// format string, the unit, the description and the value text. The text must come back, bounded
// by what went in, whatever the format asks for.
#include "value/labelformat.h"

#include "base/textconv.h"
#include "com/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> Split(std::string_view rest)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < 4) {
        const size_t end = rest.find('\x01', start);
        parts.emplace_back(
            rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    parts.resize(4);
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    const int type = data[0] % 14;
    const int format = data[1] % 17;
    uint32_t bits = 0;
    std::memcpy(&bits, data + 3, sizeof bits);
    const std::vector<std::string> parts =
        Split(std::string_view(reinterpret_cast<const char*>(data) + 7, size - 7));
    const PresentationTexts texts = {CString(parts[1]), CString(parts[2]), CString(parts[3])};

    VARIANT value;
    VariantInit(&value);
    switch (data[2] % 6) {
    case 0:
        value.vt = VT_I4;
        value.lVal = int32_t(bits);
        break;
    case 1:
        value.vt = VT_UI4;
        value.ulVal = bits;
        break;
    case 2:
        value.vt = VT_R4;
        std::memcpy(&value.fltVal, &bits, sizeof bits);
        break;
    case 3:
        value.vt = VT_R8;
        value.dblVal = double(int32_t(bits)) * 1e9;
        break;
    case 4:
        value.vt = VT_BOOL;
        value.boolVal = bits & 1 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    default: {
        const std::u16string text = Utf8ToUtf16(parts[3]);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
        break;
    }
    }
    const DeviceTypeQuery deviceType = [bits]() -> WORD { return WORD(bits >> 16); };
    const CString text = FormatTagValue(deviceType, type, format, CString(parts[0]), value, texts, bits & 2);
    VariantClear(&value);
    // Widths and precisions stop at 64 and a float's text at some 330 characters; the rest
    // comes from the input.
    if (size_t(text.GetLength()) > 4 * size + 512)
        std::abort();
    return 0;
}

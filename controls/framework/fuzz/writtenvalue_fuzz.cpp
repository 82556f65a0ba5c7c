// What a script's or an operator's text becomes for every tag type: the first byte picks the
// type, the display format and the length, the rest is the text. A value taken must be one the
// type holds, and the text is read again to the same value.
#include "framework/basectrl.h"
#include "framework/writtenvalue.h"

#include "operatornumber.h"

#include "base/textconv.h"
#include "com/bstr.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int type = data[0] % 13;
    const int format = data[0] & 0x80 ? 10 : (data[0] & 0x40 ? kEngineerFormat : 0);
    const int length = (data[0] >> 4) & 0x03 ? 8 : 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8(text);
    SWrittenValue written;
    CString why;
    const HRESULT hr = PrepareWrittenValue(value, type, format, length, written, why);
    VARIANT http;
    VariantInit(&http);
    PrepareHttpValue(value, type, format, http, why);
    VariantClear(&http);
    VariantClear(&value);
    if (FAILED(hr))
        return 0;
    long long low = 0;
    long long high = 0;
    if (written.kind == SWrittenValue::kFloat) {
        float single = 0;
        std::memcpy(&single, &written.floatBits, sizeof single);
        if (!std::isfinite(single))
            std::abort();
    } else if (written.kind == SWrittenValue::kItem && TagTypeRange(type, low, high)) {
        const long long number = low < 0 ? (long long)int32_t(written.item) : (long long)written.item;
        if (number < low || number > high)
            std::abort();
        // A number taken from a text is the text's own, whole.
        double read = 0;
        if (ReadOperatorNumber(text, read) && read != double(number))
            std::abort();
    } else if (written.kind == SWrittenValue::kText && type == kAddressTextTag && length > 0 &&
               Utf8ToCodePage(written.text, CP_OEMCP).size() > size_t(length)) {
        // A text tag's length is the unit's bytes, one a character of its code page.
        std::abort();
    }
    return 0;
}

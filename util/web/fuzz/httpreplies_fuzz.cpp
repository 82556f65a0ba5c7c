// The replies of the unit's web server as the viewer reads them, over arbitrary bytes: each
// decoder gives values or throws a framework exception, never reads past the reply, and never
// makes more values than the reply's bytes can hold.
#include "web/httprecords.h"

#include "archive/exceptions.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view reply(reinterpret_cast<const char*>(data), size);
    try {
        auto values = DecodeTagValues(reply);
        // An identifier and a type at the least, and the end mark.
        if (values.size() * 6 + 4 > size)
            std::abort();
    } catch (const CException&) {
    }
    try {
        CHttpValue value = DecodeValueByName(reply);
        if (value.Type() == VT_BSTR && size_t(value.GetText().GetLength()) > size * 2)
            std::abort();
    } catch (const CException&) {
    }
    try {
        if (size_t(DecodeReplyString(reply).GetLength()) > size * 3)
            std::abort();
    } catch (const CException&) {
    }
    return 0;
}

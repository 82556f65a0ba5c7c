// Message templates from language bundles that users edit: any template, with inserts of each
// kind, formats to a bounded text or to nothing, and never reads an insert it was not given.
#include "format.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses how many inserts the caller gives (0 to 4).
    int count = data[0] % 5;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.substr(0, text.find('\0'));
    const CMessageArg args[] = {CMessageArg(int32_t(-1)), CMessageArg("insert \xC3\xA9"), CMessageArg(2.5),
                                CMessageArg(uint64_t(0x123456789ABCDEFull))};
    CString out = FormatMessageStringV(text.c_str(), count ? args : nullptr, count);
    if (out.GetLength() > kMaxFormattedMessage)
        abort();
    return 0;
}

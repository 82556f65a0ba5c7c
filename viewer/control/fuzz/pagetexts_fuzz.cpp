// The page's texts the control reads: its cookie (the user id), its address's query (HostName)
// and the navigator's version. The input is split at the first NUL into text and the name
// looked for in the query.
#include "control/glimmarctl.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string text = input.substr(0, cut);
    const std::string name = cut == std::string::npos ? std::string("HostName") : input.substr(cut + 1);
    const CString page(text.c_str());
    UserIdOfCookie(page);
    DecodeUrlEscapes(page);
    HostNameOfQuery(QueryOfUrl(page), name.c_str());
    BrowserVersionOfText(page);
    return 0;
}

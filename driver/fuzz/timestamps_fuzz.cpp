// The timestamps file as read from disk, where any bytes may be: the parser refuses or gives a
// model, and a model written out reads back as the same bytes.
#include "timestamps.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string why;
    std::optional<stamps::CFileModel> model = stamps::Parse({data, size}, why);
    if (!model)
        return 0;
    std::vector<uint8_t> written = stamps::Serialize(*model);
    std::optional<stamps::CFileModel> again = stamps::Parse(written, why);
    if (!again || stamps::Serialize(*again) != written)
        abort();
    return 0;
}

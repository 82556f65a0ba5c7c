// The timestamps file of partial downloads, as another process or a crash may have left it:
// whatever the reader accepts must write back to bytes that read as the same positions.
#include "timestamps.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string why;
    auto model = stamps::Parse({data, size}, why);
    if (!model)
        return 0;
    std::vector<uint8_t> written = stamps::Serialize(*model);
    auto again = stamps::Parse(written, why);
    if (!again)
        abort(); // our own file refused
    if (stamps::Serialize(*again) != written)
        abort(); // a position changed on the way through the file
    return 0;
}

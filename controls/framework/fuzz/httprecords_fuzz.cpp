// The HTTP cycle's record readers over anything: the first byte picks the reply or the request.
// Records that load are checked by Check below.
#include "framework/httpcommrecords.h"

#include "archive/exceptions.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// A record that loads stores, and what it stores loads and stores again to the same bytes. The
// first store may differ from a second: a text the Windows code page cannot hold is stored with
// '?', which may make two names of a set one.
template <class Record, class Make> void Check(Make make, std::string_view bytes)
{
    std::unique_ptr<Record> first = make();
    try {
        OVN::LoadRecord(*first, bytes);
    } catch (CException&) {
        return;
    }
    std::unique_ptr<Record> second = make();
    OVN::LoadRecord(*second, ArchiveRecord(*first));
    const std::string stored = ArchiveRecord(*second);
    std::unique_ptr<Record> third = make();
    OVN::LoadRecord(*third, stored);
    if (ArchiveRecord(*third) != stored)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        Check<OVN::COrvaneCommRequest>([] { return std::make_unique<OVN::COrvaneCommRequest>(0, 1); }, bytes);
    else
        Check<OVN::CSorvikCommResponse>(
            [] { return std::make_unique<OVN::CSorvikCommResponse>(3, OVN::kNoExchangeId); }, bytes);
    return 0;
}

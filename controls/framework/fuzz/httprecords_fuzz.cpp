// The HTTP cycle's record readers over anything: the first byte picks the reply or the request.
// A record that loads stores and loads again to the same bytes.
#include "framework/httpcommrecords.h"

#include "archive/exceptions.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

template <class Record>
void Check(std::unique_ptr<Record> first, std::unique_ptr<Record> second, std::string_view bytes)
{
    try {
        OVN::LoadRecord(*first, bytes);
    } catch (CException&) {
        return;
    }
    const std::string stored = ArchiveRecord(*first);
    OVN::LoadRecord(*second, stored);
    if (ArchiveRecord(*second) != stored)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        Check(std::make_unique<OVN::COrvaneCommRequest>(0, 1),
              std::make_unique<OVN::COrvaneCommRequest>(0, 1), bytes);
    else
        Check(std::make_unique<OVN::CSorvikCommResponse>(3, OVN::kNoExchangeId),
              std::make_unique<OVN::CSorvikCommResponse>(3, OVN::kNoExchangeId), bytes);
    return 0;
}

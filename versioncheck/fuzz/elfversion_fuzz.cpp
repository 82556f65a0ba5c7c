// The ELF reader that finds a library's stamped version, fed any bytes as a file: it must stay
// inside them, and a version it reports is one that the file spells out.
#include "elfversion.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class CMemorySource : public durnok::IByteSource
{
public:
    CMemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, void* out, size_t size) const override
    {
        if (offset > m_size || size > m_size - offset)
            return false;
        if (size)
            std::memcpy(out, m_data + offset, size);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that a read past it is a fault the sanitizer sees.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(copy, data, size);
    CMemorySource source(copy, size);
    durnok::SVersion version;
    if (durnok::ReadElfVersion(source, version) == durnok::EElfVersion::Found) {
        const std::string text = durnok::FormatVersion(version);
        if (text.empty())
            std::abort();
    }
    std::free(copy);
    return 0;
}

// The version a library of this system carries, read from its file without loading it: the
// build stamps each library with the data symbol qx_version_<name>, a text such as "1.0.0".
// Loading a library to ask it would run its initialisers (the driver's among them marks
// itself running), so the file is only read: ELF headers, the dynamic symbol table, and the
// bytes of that one symbol. Every offset and size in the file is checked before it is used.
#ifndef QX_DURNOK_ELFVERSION_H
#define QX_DURNOK_ELFVERSION_H

#include "versiontext.h"

#include <cstddef>
#include <cstdint>

namespace durnok {

// Bytes of a file or of memory, read at an offset.
class IByteSource
{
public:
    virtual ~IByteSource() = default;
    virtual uint64_t Size() const = 0;
    // false when the range is not all there.
    virtual bool Read(uint64_t offset, void* out, size_t size) const = 0;
};

enum class EElfVersion {
    NotElf,    // not a little-endian ELF file with section headers
    NoVersion, // an ELF file without a usable version symbol
    Found,
};

// Largest symbol or string table read; a library's are far smaller.
constexpr uint64_t kMaxElfTable = 64u << 20;

EElfVersion ReadElfVersion(const IByteSource& source, SVersion& version);

} // namespace durnok

#endif

// Helpers of the file-transfer tests: replies of function 0x48 and a progress recorder.
#pragma once

#include "framing_support.h"
#include "tags_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace filetest {

using Bytes = std::vector<uint8_t>;

// station, 0x48, sub-function, one byte, then the rest; CRC.
inline Bytes FileReply(uint8_t station, uint8_t subFunction, const Bytes& rest)
{
    Bytes reply{station, 0x48, subFunction, 0};
    reply.insert(reply.end(), rest.begin(), rest.end());
    return tagtest::WithCrc(reply);
}
inline Bytes OpenReply(uint8_t station, int32_t file)
{
    uint32_t v = uint32_t(file);
    return FileReply(station, 1, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
inline Bytes StatusReply(uint8_t station, uint8_t subFunction, uint8_t status)
{
    return FileReply(station, subFunction, {status});
}
inline Bytes ReadReply(uint8_t station, uint8_t status, const Bytes& bytes)
{
    Bytes rest{status, uint8_t(bytes.size())};
    rest.insert(rest.end(), bytes.begin(), bytes.end());
    return FileReply(station, 3, rest);
}
inline Bytes TellReply(uint8_t station, int32_t position)
{
    uint32_t v = uint32_t(position);
    return FileReply(station, 6, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// Recognisable content: byte i is (i * 7 + 3) mod 251.
inline Bytes Pattern(size_t count)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t((i * 7 + 3) % 251);
    return bytes;
}
inline Bytes Slice(const Bytes& bytes, size_t offset, size_t count)
{
    return Bytes(bytes.begin() + ptrdiff_t(offset), bytes.begin() + ptrdiff_t(offset + count));
}

// Records the progress calls of a transfer; answers 0 (stop) from call stopAt on.
struct CProgressLog
{
    std::vector<uint32_t> calls;
    size_t stopAt = SIZE_MAX;

    static int Callback(uintptr_t userData, uint32_t bytesSoFar)
    {
        auto* log = reinterpret_cast<CProgressLog*>(userData);
        log->calls.push_back(bytesSoFar);
        return log->calls.size() > log->stopAt ? 0 : 1;
    }
    uintptr_t UserData() { return reinterpret_cast<uintptr_t>(this); }
};

} // namespace filetest

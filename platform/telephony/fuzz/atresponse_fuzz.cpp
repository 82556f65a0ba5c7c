// What a modem sends, cut into lines and read as results: fed in pieces of the sizes the first
// bytes choose, so that a line end split between two reads is covered too.
#include "telephony/atresponse.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 17;
    ++data;
    --size;
    CAtLineReader reader;
    std::string line;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        reader.Append(reinterpret_cast<const char*>(data + at), n);
        while (reader.Next(line)) {
            if (line.empty() || line.size() > kMaxAtLine)
                abort();
            const CAtResponse response = ParseAtResponse(line);
            if (response.kind == AtResult::CallerId) {
                if (response.text.size() > 32)
                    abort();
                for (char c : response.text) {
                    if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+'))
                        abort();
                }
            }
            IsFinalResult(response.kind);
        }
    }
    return 0;
}

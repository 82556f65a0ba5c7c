// A reply's header lines as a server sends them, one a line: whatever they hold the check ends,
// and once it refused a reply it goes on refusing it until a status line starts the next.
#include "http/replyheaders.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    CReplyLengthCheck check;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        if (!check.Take(line)) {
            // The same line again disagrees still: the length given first is kept.
            if (check.Take(line))
                abort();
            return 0;
        }
    }
    return 0;
}

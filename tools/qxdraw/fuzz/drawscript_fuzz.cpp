// The drawing-script reader on arbitrary text: it accepts or refuses with a line number,
// never more.
#include "drawscript.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qxdraw::Script script;
    qxdraw::ParseError error;
    bool ok = qxdraw::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size), script, error);
    if (!ok && error.line < 1) __builtin_trap();
    return 0;
}

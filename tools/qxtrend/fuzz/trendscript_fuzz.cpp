// qxtrend's script parser on any bytes: it refuses or accepts, and never runs away.
#include "trendscript.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qxtrend::Script script;
    qxtrend::ScriptError error;
    qxtrend::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size), script, error);
    return 0;
}

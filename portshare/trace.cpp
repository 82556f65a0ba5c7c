#include "trace.h"

#include "base/trace.h"

#include <cstdarg>
#include <cstdio>

namespace portshare {

void PsTrace(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A cut text still ends its line.
    if (n >= int(sizeof text)) {
        text[sizeof text - 3] = '\r';
        text[sizeof text - 2] = '\n';
    }
    OutputDebugStringA(text);
}

} // namespace portshare

// Diagnostics of the port sharing server: to the debugger output, at most 512 bytes a text.
#ifndef QX_PORTSHARE_TRACE_H
#define QX_PORTSHARE_TRACE_H

namespace portshare {

void PsTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace portshare

#endif

/*
 * Sends debug text to standard error, filtered by categories read once from the QX_TRACE variable.
 * Trace formats with printf rules, using a stack buffer first and a heap string when the text is
 * longer. TraceText then adds a "[category] " prefix and a trailing newline, and WriteLine writes
 * the line. OutputDebugStringA and OutputDebugStringW feed the category "debug", and the wide form
 * converts UTF-16 to UTF-8 first. Trace and both OutputDebugString forms restore errno, and beeps
 * are traced and passed to an optional handler held in an atomic pointer.
 */
#include "base/trace.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "base/winerror.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Only A to Z are folded, so bytes above 127 must match exactly; "Driver" equals "dRIVER", and
// strings of different length never match.
bool SameAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Strips only spaces and tabs from both ends; other whitespace stays part of the category name.
std::string_view TrimmedSwitchItem(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

class CTraceSwitch
{
public:
    // Splits on commas, trims each item and skips empty ones. For " driver , ALL,," this keeps
    // "driver" and sets m_all. A null setting enables nothing.
    explicit CTraceSwitch(const char* setting)
    {
        std::string_view rest = setting ? setting : "";
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            std::string_view item = TrimmedSwitchItem(rest.substr(0, comma));
            // With no comma left, rest becomes empty, which ends the loop after this last item.
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (item.empty())
                continue;
            // "1" or "all" in any case enables every category. Other items are kept with their
            // case, because matching ignores case anyway.
            if (item == "1" || SameAsciiNoCase(item, "all"))
                m_all = true;
            else
                m_categories.emplace_back(item);
        }
    }

    // A null category is enabled only by "all" or "1"; otherwise the stored names are scanned in
    // order.
    bool Enabled(const char* category) const
    {
        if (m_all)
            return true;
        if (!category)
            return false;
        for (const std::string& c : m_categories) {
            if (SameAsciiNoCase(c, category))
                return true;
        }
        return false;
    }

private:
    bool m_all = false;
    std::vector<std::string> m_categories;
};

// Read once: the switch is part of how the process was started, and reading the
// environment on every call would race with setenv elsewhere. Never destroyed: the exit
// handlers of a module left loaded (a thread still in a driver call) trace after the statics.
const CTraceSwitch& Switch()
{
    // Function-local static initialisation runs once, even with several threads calling at the
    // same time.
    static const CTraceSwitch* const s_switch = new CTraceSwitch(std::getenv("QX_TRACE"));
    return *s_switch;
}

// One write() per line, so that lines of several threads never mix.
void WriteLine(const std::string& line)
{
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        // Partial writes advance the pointer and write again. EINTR retries, and any other error
        // drops the rest of the line.
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void TraceText(const char* category, std::string_view text)
{
    std::string line;
    // The 16 spare bytes cover the brackets, the space and the newline, so a short category needs
    // no reallocation.
    line.reserve(text.size() + 16);
    line += '[';
    line += category ? category : "";
    line += "] ";
    line += text;
    // The line always holds at least "[] ", so back() is valid; a newline is added only when the
    // text has none.
    if (line.back() != '\n')
        line += '\n';
    WriteLine(line);
}

} // namespace

bool TraceEnabled(const char* category)
{
    return Switch().Enabled(category);
}

void Trace(const char* category, const char* format, ...)
{
    // A disabled category returns before any formatting, so tracing costs little when it is off.
    if (!format || !TraceEnabled(category))
        return;
    // vsnprintf and write can change errno, and callers may still be checking the value set before
    // the trace.
    int savedErrno = errno;

    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args, so the second pass for long text needs this separate
    // copy.
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    // n excludes the terminator. For 600 characters, n=600 is not below 512, so the string is
    // sized to 601, formatted, then cut to 600. A negative n leaves text empty, which still writes
    // "[category] " and a newline.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);

    TraceText(category, text);
    errno = savedErrno;
}

extern "C" {

void OutputDebugStringA(LPCSTR text)
{
    // The category is checked before the length scan and the UTF-16 conversion, so disabled
    // tracing stays cheap.
    if (!text || !TraceEnabled("debug"))
        return;
    int savedErrno = errno;
    TraceText("debug", text);
    errno = savedErrno;
}

void OutputDebugStringW(LPCWSTR text)
{
    if (!text || !TraceEnabled("debug"))
        return;
    int savedErrno = errno;
    TraceText("debug", Utf16ToUtf8(std::u16string_view(text, static_cast<size_t>(lstrlenW(text)))));
    errno = savedErrno;
}

// Atomic, so a handler can be swapped on one thread while another thread beeps.
static std::atomic<MessageBeepHandler> g_beepHandler{nullptr};

MessageBeepHandler SetMessageBeepHandler(MessageBeepHandler handler)
{
    // Returns the previous handler, so a caller such as a test can put it back afterwards.
    return g_beepHandler.exchange(handler);
}

BOOL MessageBeep(UINT type)
{
    OutputDebugStringA("beep");
    // The handler is loaded once into a local, so the test and the call use the same pointer even
    // if it is swapped at that moment.
    if (MessageBeepHandler handler = g_beepHandler.load())
        handler(type);
    return TRUE;
}

BOOL Beep(DWORD frequency, DWORD duration)
{
    // The valid range is 37 to 32767 Hz inclusive; anything outside fails before tracing.
    if (frequency < 37 || frequency > 32767) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Trace("debug", "beep %u Hz %u ms", unsigned(frequency), unsigned(duration));
    // A PC has no speaker of its own to drive: the tone is the simple beep of MessageBeep.
    if (MessageBeepHandler handler = g_beepHandler.load())
        handler(0xFFFFFFFF);
    return TRUE;
}

} // extern "C"

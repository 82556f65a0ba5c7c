// Faults of the web server: names, the command's syntax, the queue.
#include "httpfaults.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace unitsim {

namespace {

// Indexed by the HttpFaultKind value, so the order here must follow the enum; ParseHttpFaultKind
// turns a matching index back into a kind.
constexpr const char* KindNames[] = {"Status", "ErrorText", "Truncate", "BadVarType", "Stall",  "Trickle",
                                     "Reset",  "Redirect",  "NoLength", "TwoLengths", "NotHttp"};

// Accepts only unsigned decimal digits that fill the whole text. More than 10 characters fail
// before parsing, and so does a value above max. On failure out is left as it was.
bool Number(std::string_view text, uint64_t max, uint64_t& out)
{
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > max)
        return false;
    out = value;
    return true;
}

// Rejects control bytes and DEL; bytes 0x80 and above pass.
bool Printable(std::string_view text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

std::chrono::milliseconds CHttpFault::Delay() const
{
    if (delay)
        return *delay;
    // Trickle defaults to 100 ms per byte and every other kind to 60 s.
    return std::chrono::milliseconds(kind == HttpFaultKind::Trickle ? 100 : 60000);
}

const char* HttpFaultKindName(HttpFaultKind kind)
{
    auto index = static_cast<size_t>(kind);
    // A value outside the table gives "?" rather than an out-of-range read.
    return index < std::size(KindNames) ? KindNames[index] : "?";
}

bool ParseHttpFaultKind(std::string_view name, HttpFaultKind& kind)
{
    for (size_t i = 0; i < std::size(KindNames); ++i) {
        std::string_view known = KindNames[i];
        // The comparison ignores case, so "stall", "Stall" and "STALL" all give Stall.
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            kind = static_cast<HttpFaultKind>(i);
            return true;
        }
    }
    return false;
}

bool ParseHttpFault(std::string_view args, CHttpFault& fault, std::string& error)
{
    // Reset first, so a field not named in args keeps its default rather than a value from an
    // earlier call.
    fault = CHttpFault{};
    // Takes the next word split on spaces and tabs and consumes it from args; an empty view means
    // the line is used up.
    auto nextWord = [&]() {
        size_t start = args.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            args = {};
            return std::string_view();
        }
        args.remove_prefix(start);
        size_t end = std::min(args.find_first_of(" \t"), args.size());
        std::string_view word = args.substr(0, end);
        args.remove_prefix(end);
        return word;
    };
    std::string_view path = nextWord();
    // The path must be "*" or begin with '/', and may hold up to 1024 printable bytes.
    if (path.empty() || (path != "*" && path[0] != '/') || path.size() > 1024 || !Printable(path)) {
        error = "needs a PATH starting with '/' (or '*') and a KIND";
        return false;
    }
    fault.path = std::string(path);
    std::string_view kind = nextWord();
    if (!ParseHttpFaultKind(kind, fault.kind)) {
        std::string kinds;
        for (const char* name : KindNames)
            kinds += std::string(kinds.empty() ? "" : ", ") + name;
        // A kind name with control bytes is echoed as "?".
        error = kind.empty() ? "needs a KIND after the path: " + kinds
                             : "unknown fault kind " + std::string(Printable(kind) ? kind : "?") + "; the kinds: " +
                                   kinds;
        return false;
    }
    bool first = true;
    // first stays true only for the word right after the kind, the one place a bare TIMES number
    // is allowed.
    for (std::string_view word = nextWord(); !word.empty(); word = nextWord(), first = false) {
        uint64_t value = 0;
        bool ok = true;
        // Because text= swallows everything after it, the loop ends here, and any option written
        // after it becomes part of the text; trailing spaces and tabs are trimmed.
        if (word.starts_with("text=")) {
            // The rest of the line, spaces and all.
            std::string_view rest = args;
            std::string text = std::string(word.substr(5)) + std::string(rest);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
                text.pop_back();
            if (text.size() > 1024 || !Printable(text)) {
                error = "text= takes at most 1024 printable bytes";
                return false;
            }
            fault.text = text;
            break;
        } else if (word.starts_with("status=")) {
            // The status accepts 100 to 999.
            ok = Number(word.substr(7), 999, value) && value >= 100;
            fault.status = static_cast<int>(value);
        } else if (word.starts_with("cut=")) {
            ok = Number(word.substr(4), 64 * 1024 * 1024, value);
            fault.cut = static_cast<size_t>(value);
        } else if (word.starts_with("delay=")) {
            ok = Number(word.substr(6), 600000, value);
            fault.delay = std::chrono::milliseconds(value);
        } else if (word.starts_with("vt=")) {
            ok = Number(word.substr(3), 65535, value);
            fault.vt = static_cast<uint16_t>(value);
        } else if (word.starts_with("length=")) {
            ok = Number(word.substr(7), 64 * 1024 * 1024, value);
            fault.length = static_cast<size_t>(value);
        } else if (word.starts_with("location=")) {
            fault.location = std::string(word.substr(9));
            ok = !fault.location.empty() && fault.location.size() <= 2048 && Printable(fault.location);
        } else {
            // A bare number counts as TIMES only in first place: "/x Status 3 status=503" sets
            // times to 3, while "/x Status status=503 3" fails.
            ok = first && Number(word, 65535, value);
            fault.times = static_cast<int>(value);
        }
        if (!ok) {
            error = "bad argument '" + std::string(Printable(word) ? word : "?") +
                    "' (TIMES 0-65535, status=100-999, cut=N, delay=0-600000, vt=0-65535, location=URL, "
                    "length=N, text=TEXT)";
            return false;
        }
    }
    return true;
}

std::string DescribeHttpFault(const CHttpFault& f)
{
    std::string text = f.path + " " + HttpFaultKindName(f.kind) + " times=" + std::to_string(f.times);
    switch (f.kind) {
    case HttpFaultKind::Status:
        text += " status=" + std::to_string(f.status);
        break;
    case HttpFaultKind::ErrorText:
        text += " text=" + f.text;
        break;
    case HttpFaultKind::Truncate:
        // Without cut= the default of half the body is shown as "half".
        text += f.cut ? " cut=" + std::to_string(*f.cut) : std::string(" cut=half");
        break;
    case HttpFaultKind::BadVarType:
        text += " vt=" + std::to_string(f.vt);
        break;
    case HttpFaultKind::Stall:
    case HttpFaultKind::Trickle:
    case HttpFaultKind::NoLength:
        text += " delay=" + std::to_string(f.Delay().count()) + "ms";
        break;
    case HttpFaultKind::Redirect:
        text += " location=" + (f.location.empty() ? std::string("(the target)") : f.location);
        break;
    case HttpFaultKind::TwoLengths:
        text += f.length ? " length=" + std::to_string(*f.length) : std::string(" length=body+1");
        break;
    case HttpFaultKind::Reset:
    case HttpFaultKind::NotHttp:
        break;
    }
    return text;
}

void CHttpFaultQueue::Push(const CHttpFault& fault)
{
    // A fault with negative times is dropped and never queued.
    if (fault.times >= 0)
        m_faults.push_back(fault);
}

std::optional<CHttpFault> CHttpFaultQueue::Take(std::string_view path, bool forPages)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        // Only faults for the requested side (pages or server) match, and "*" matches any path;
        // the earliest queued match wins.
        if (it->ForPages() != forPages || (it->path != "*" && it->path != path))
            continue;
        // Copied before a possible erase, which would invalidate it.
        CHttpFault fault = *it;
        // A times of 0 never counts down, so that fault stays until Clear. Otherwise the fault
        // leaves the queue when its last use is taken, e.g. times 2 serves two requests.
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

} // namespace unitsim

// pxengine --http: the engine's HTTP cycle against a unit's web server with one stand-in
// control, one flushed line per event:
//   post id=ID full|empty bytes=N | reply id=ID level=L values=N descs=N states=N
//   value id=0x%08X vt=N value=V stale=0|1 | state station=N name="..." state=S
//   accesslevel L | pass failed: TEXT | unregister id=ID | write id=0x%08X | box TEXT
//   stopped | stop ms=N
// Exchange identifiers are shown in decimal (4294967295: none yet). Exit 0, 1 when the last pass
// failed (an HTTP status named), a write was not made, or the unit's last reply lacked a tag or
// station asked for (why on stderr), 2 for bad arguments.
#include "framework/basectrl.h"
#include "framework/engine.h"
#include "framework/httpcycle.h"
#include "framework/httpstandin.h"
#include "framework/valuewrite.h"

#include "base/timebase.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "ui/modal.h"
#include "ui/winuser.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// How long a write may take: a tool waits for the unit's answer, whatever the page's bound.
constexpr DWORD kWriteWaitMs = 20000;

// Printed after the reason of any parse error; exactly one of --polls and --seconds must be given,
// as ParseHttpOptions checks after reading every argument.
const char* const kHttpUsage = "usage: pxengine --http HOST[:PORT] [--tag-id ID]... [--tag-name NAME]...\n"
                               "                [--text-id ID:LEN]... [--text-name NAME:LEN]... [--station "
                               "N]... [--station-name NAME]...\n"
                               "                [--write-http ID=VALUE]... [--period MS] (--polls N | "
                               "--seconds S) [--stop-after-ms MS]\n";

// Thrown by every parsing helper with the message to show; RunHttpEngine catches it, prints it
// with the usage text and exits with 2.
struct SBad
{
    std::string why;
};

// The parsed command line, with repeated options kept in their order and duplicates kept. A -1 in
// a long field means the option was not given: the engine's own period is then left alone, and a
// stop time cuts the run only when it is 0 or more.
struct SHttpOptions
{
    std::string host;
    std::vector<DWORD> tagIds;
    std::vector<std::string> tagNames;
    std::vector<std::pair<DWORD, WORD>> textIds;
    std::vector<std::pair<std::string, WORD>> textNames;
    std::vector<WORD> stations;
    std::vector<std::string> stationNames;
    std::vector<std::pair<DWORD, std::string>> writes;
    long period = -1;
    long polls = -1;
    long seconds = -1;
    long stopAfterMs = -1;
};

// Flushing after every line lets a reader on a pipe see each event as it happens rather than when
// the buffer fills.
void SayHttp(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Base 0 accepts decimal, 0x hex and leading-zero octal. The '-' check exists because strtoull
// would otherwise wrap a negative number into a huge value. Example: Number("0x1F", 0xFFFF,
// "length") gives 31, while "70000" with high 0xFFFF throws "bad length: '70000'".
unsigned long long Number(const std::string& text, unsigned long long high, const char* what)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end || errno || value > high)
        throw SBad{std::string("bad ") + what + ": '" + text + "'"};
    return value;
}

// "X:LEN" split at its last colon.
std::pair<std::string, WORD> WithLength(const std::string& text)
{
    // Splitting at the last colon keeps any colons inside X; a colon at 0 leaves X empty and is
    // refused. Example: "Level:20" gives {"Level", 20}, and "Level:" fails in Number because the
    // length is empty.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw SBad{"bad text key: '" + text + "' (X:LEN)"};
    return {text.substr(0, colon), WORD(Number(text.substr(colon + 1), 0xFFFF, "length"))};
}

SHttpOptions ParseHttpOptions(int argc, char** argv)
{
    SHttpOptions options;
    // Moves i onto the consumed value, so the loop's ++i goes on to the next option; an option
    // given last, without a value, throws.
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            throw SBad{std::string(argv[i]) + " needs a value"};
        return argv[++i];
    };
    // Each option is parsed by a single branch, and any argument not listed is refused. A repeated
    // --http or --period keeps the last value given.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--http")
            options.host = value(i);
        else if (arg == "--tag-id")
            options.tagIds.push_back(DWORD(Number(value(i), 0xFFFFFFFE, "tag id")));
        else if (arg == "--tag-name")
            options.tagNames.push_back(value(i));
        else if (arg == "--text-id") {
            // The id half is still text here; it is parsed with the same 0xFFFFFFFE bound as
            // --tag-id, so the all-ones id is refused.
            auto [id, length] = WithLength(value(i));
            options.textIds.emplace_back(DWORD(Number(id, 0xFFFFFFFE, "tag id")), length);
        } else if (arg == "--text-name")
            options.textNames.push_back(WithLength(value(i)));
        else if (arg == "--station")
            options.stations.push_back(WORD(Number(value(i), 0xFFFF, "station")));
        else if (arg == "--station-name")
            options.stationNames.push_back(value(i));
        else if (arg == "--write-http") {
            const std::string text = value(i);
            // Splitting at the first '=' lets the written value itself contain '='.
            const size_t equals = text.find('=');
            if (equals == std::string::npos)
                throw SBad{"bad write: '" + text + "' (ID=VALUE)"};
            // A number a double holds only as 0 or not at all would reach the unit as another.
            const std::string written = text.substr(equals + 1);
            char* end = nullptr;
            errno = 0;
            std::strtod(written.c_str(), &end);
            // The range check applies only when the whole value parses as a number; anything else
            // passes unchecked and ValueOf sends it as a text.
            if (!written.empty() && !*end && errno == ERANGE)
                throw SBad{"bad write: '" + written + "' is beyond a number's range"};
            options.writes.emplace_back(DWORD(Number(text.substr(0, equals), 0xFFFFFFFE, "tag id")), written);
        } else if (arg == "--period")
            options.period = long(Number(value(i), 60000, "period"));
        else if (arg == "--polls")
            options.polls = long(Number(value(i), 1000000, "polls"));
        else if (arg == "--seconds")
            options.seconds = long(Number(value(i), 86400, "seconds"));
        else if (arg == "--stop-after-ms")
            options.stopAfterMs = long(Number(value(i), 86400000, "stop time"));
        else
            throw SBad{"unknown argument: '" + arg + "'"};
    }
    // Checked after the loop, so the order of the options on the command line does not matter.
    if (options.host.empty())
        throw SBad{"--http needs a host"};
    // Comparing the two "not given" tests refuses both the case where neither is given and the
    // case where both are.
    if ((options.polls < 0) == (options.seconds < 0))
        throw SBad{"give one of --polls and --seconds"};
    if (options.polls == 0)
        throw SBad{"--polls takes at least 1"};
    return options;
}

// A written value as a user types it: a whole number, else a number, else a text.
VARIANT ValueOf(const std::string& text)
{
    // Tries a whole number, then a number, then falls back to text. Examples: "12" gives VT_I4 12;
    // "1.5" gives VT_R8; "1e3" stops strtol at 'e' and becomes VT_R8 1000; a whole number beyond
    // the 32-bit range becomes VT_R8; "abc" and "" become a BSTR. The caller owns the result and
    // must call VariantClear, as the write loop does.
    VARIANT value;
    VariantInit(&value);
    char* end = nullptr;
    errno = 0;
    const long whole = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && !*end && !errno && whole >= INT32_MIN && whole <= INT32_MAX) {
        value.vt = VT_I4;
        value.lVal = LONG(whole);
        return value;
    }
    const double number = std::strtod(text.c_str(), &end);
    if (!text.empty() && !*end) {
        value.vt = VT_R8;
        value.dblVal = number;
        return value;
    }
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8(text);
    return value;
}

std::string Shown(const VARIANT& value)
{
    // An empty value prints nothing at all.
    if (value.vt == VT_EMPTY)
        return "";
    VARIANT text;
    VariantInit(&text);
    std::string out;
    // When the conversion fails, out stays empty, so the line still prints but with no value.
    if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        out = Utf8FromBstr(text.bstrVal);
    VariantClear(&text);
    // Quotes keep a text "12" apart from the number 12 in the printed line.
    if (value.vt == VT_BSTR)
        return "\"" + out + "\"";
    return out;
}

// The last pass's failure, empty once a pass went through (the cycle's thread tells both).
std::mutex g_failureLock;
// Written on the cycle's thread and read by the main thread once the engine has stopped, which is
// why every access holds g_failureLock.
std::string g_lastPassFailure;

// Runs on the cycle's thread. A reply is not counted here, because m_onValues counts passes that
// carry values. Lines longer than the 160-byte buffer are cut by snprintf.
void Observe(const SHttpCycleEvent& event, std::atomic<long>& passes)
{
    char line[160];
    switch (event.kind) {
    case SHttpCycleEvent::Post:
        std::snprintf(line, sizeof line, "post id=%u %s bytes=%zu", unsigned(event.exchangeId),
                      event.full ? "full" : "empty", event.bytes);
        break;
    case SHttpCycleEvent::Reply:
        {
            std::lock_guard<std::mutex> guard(g_failureLock);
            // Clearing the failure on any reply makes the exit status judge only the last pass,
            // not earlier ones.
            g_lastPassFailure.clear();
        }
        std::snprintf(line, sizeof line, "reply id=%u level=%u values=%zu descs=%zu states=%zu",
                      unsigned(event.exchangeId), unsigned(event.level), event.values, event.descriptions,
                      event.states);
        break;
    case SHttpCycleEvent::PassFailed: {
        // The unit's page refusing the record tells no code of its own: its HTTP status says why.
        std::string why = static_cast<LPCSTR>(event.text);
        if (event.httpStatus != 0)
            why = "the unit's page answered HTTP status " + std::to_string(event.httpStatus) + ": " + why;
        SayHttp("pass failed: " + why);
        {
            std::lock_guard<std::mutex> guard(g_failureLock);
            g_lastPassFailure = why;
        }
        // Counting a failed pass lets --polls N end a run against a unit whose passes all fail,
        // instead of waiting for the time limit.
        ++passes;
        return;
    }
    case SHttpCycleEvent::Unregister:
        std::snprintf(line, sizeof line, "unregister id=%u", unsigned(event.exchangeId));
        break;
    }
    SayHttp(line);
}

void Pump()
{
    // Waits at most 20 ms for a message on this thread, then dispatches every queued one, so the
    // main loop checks its stop conditions about every 20 ms.
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

} // namespace

int RunHttpEngine(int argc, char** argv)
{
    SHttpOptions options;
    try {
        options = ParseHttpOptions(argc, argv);
    } catch (const SBad& bad) {
        std::fprintf(stderr, "pxengine: %s\n%s", bad.why.c_str(), kHttpUsage);
        return 2;
    }
    std::atomic<long> passes{0};
    // Captures passes by reference; the observer is removed at the end of the run, before passes
    // goes out of scope.
    SetHttpCycleObserver([&](const SHttpCycleEvent& event) { Observe(event, passes); });
    // Every modal loop is answered with IDOK, and a message box's text is printed as a "box" line,
    // so a run never waits for a person to click.
    SetModalLoopHook([](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox)
            SayHttp("box " + std::string(loop.text));
        return IDOK;
    });

    // The module's texts, for the reasons of a write that failed (as in the port's mode).
    CopyLanguageHelpFile(0x0409, FALSE);
    CCommEngine& engine = GetCommEngine();
    // Balanced by the Release after the observer is removed.
    engine.AddRef();
    engine.SetControlStart(TRUE);
    if (options.period >= 0)
        engine.SetHttpCyclePeriod(DWORD(options.period));
    const CString host = options.host.c_str();
    engine.SetHttpMode(host, "");

    bool stopped = false;
    bool failed = false;
    {
        // Declared in its own scope, so the control is destroyed after StopThread and the drain,
        // and before the engine is released.
        CHttpStandIn control(engine);
        for (DWORD id : options.tagIds)
            control.AskTagId(id);
        for (const std::string& name : options.tagNames)
            control.AskTagName(name.c_str());
        for (const auto& [id, length] : options.textIds)
            control.AskTextId(id, length);
        for (const auto& [name, length] : options.textNames)
            control.AskTextName(name.c_str(), length);
        for (WORD station : options.stations)
            control.AskStation(station);
        for (const std::string& name : options.stationNames)
            control.AskStationName(name.c_str());
        // Counts one pass and prints every entry held in m_values and m_states, with a value's
        // text appended as a std::string so that the 64-byte buffer holds only the fixed prefix.
        control.m_onValues = [&] {
            ++passes;
            char line[64];
            for (const auto& [id, record] : control.m_values) {
                std::snprintf(line, sizeof line, "value id=0x%08X vt=%u value=", unsigned(id),
                              unsigned(record.value.Type()));
                SayHttp(line + Shown(record.value.Get()) + " stale=" + (record.stale ? "1" : "0"));
            }
            for (const auto& [number, state] : control.m_states)
                SayHttp("state station=" + std::to_string(number) + " name=\"" +
                        static_cast<LPCSTR>(state.name) + "\" state=" + std::to_string(state.state));
        };
        // Compared with the control's counter, so each new notice prints one accesslevel line with
        // the current level.
        DWORD levelNotices = 0;

        const uint64_t start = GetTickCount64();
        engine.StartThread();
        bool written = false;
        for (;;) {
            if (DWORD(control.m_levelNotices) != levelNotices) {
                levelNotices = DWORD(control.m_levelNotices);
                SayHttp("accesslevel " + std::to_string(control.m_accessLevel));
            }
            const uint64_t elapsed = GetTickCount64() - start;
            const bool passesDone = options.polls > 0 && passes.load() >= options.polls;
            const bool timeUp = options.seconds > 0 && elapsed >= uint64_t(options.seconds) * 1000;
            const bool cut = options.stopAfterMs >= 0 && elapsed >= uint64_t(options.stopAfterMs);
            // --polls alone does not end the run until the writes are done. With --polls 1, the
            // iteration after the first pass sees passesDone but not written, makes the writes,
            // and breaks on the next iteration. The time limits still end a run before any pass.
            if ((passesDone && written) || timeUp || cut || control.m_stopped || !engine.IsThreadRunning())
                break;
            // The writes are made once, after the first counted pass, whether that pass succeeded
            // or failed. Each write blocks for up to kWriteWaitMs without pumping messages, and
            // the time limits are checked only after every write has been tried.
            if (!written && passes.load() >= 1) {
                written = true;
                for (const auto& [id, text] : options.writes) {
                    VARIANT value = ValueOf(text);
                    const SWriteOutcome outcome = WriteHttpTagValue(host, id, value, kWriteWaitMs);
                    VariantClear(&value);
                    char line[40];
                    std::snprintf(line, sizeof line, "write id=0x%08X", unsigned(id));
                    SayHttp(line);
                    // A failed write sets failed but does not stop the writes that follow it.
                    if (outcome.end != EWriteEnd::Written) {
                        // As a control tells it: a write unanswered within its bound has no
                        // reason of the unit's, and may still have reached it.
                        const CString why = HttpWriteFailedText(outcome, kWriteWaitMs);
                        SayHttp("box " + std::string(why.GetString()));
                        std::fprintf(stderr, "pxengine: the write to 0x%08X failed: %s\n", unsigned(id),
                                     why.GetString());
                        failed = true;
                    }
                }
            }
            Pump();
        }
        // What was asked and the unit's last reply had not: the unit has no such tag or station.
        // Judged only on a reply; a run whose passes all failed tells that instead.
        std::vector<std::string> missing;
        // Uses the control's own count of passes, not the loop's count, which includes failed
        // passes.
        if (control.m_passes > 0) {
            char id[16];
            // Ids from both --tag-id and --text-id are looked up in m_values.
            auto byId = [&](DWORD asked) {
                if (!control.m_values.count(asked)) {
                    std::snprintf(id, sizeof id, "0x%08X", unsigned(asked));
                    missing.push_back(std::string("no value of the tag ") + id);
                }
            };
            for (DWORD asked : options.tagIds)
                byId(asked);
            for (const auto& key : options.textIds)
                byId(key.first);
            for (const std::string& name : options.tagNames)
                if (!control.m_tagNamesAnswered.count(name.c_str()))
                    missing.push_back("no tag named " + name);
            for (const auto& key : options.textNames)
                if (!control.m_tagNamesAnswered.count(key.first.c_str()))
                    missing.push_back("no tag named " + key.first);
            for (WORD station : options.stations)
                if (!control.m_states.count(station))
                    missing.push_back("no state of the station " + std::to_string(station));
            for (const std::string& name : options.stationNames)
                if (!control.m_stationNamesAnswered.count(name.c_str()))
                    missing.push_back("no station named " + name);
        }
        for (const std::string& why : missing)
            std::fprintf(stderr, "pxengine: %s in the unit's reply\n", why.c_str());
        if (!missing.empty())
            failed = true;
        if (!written && !options.writes.empty()) {
            std::fprintf(stderr, "pxengine: the writes were not made: the run ended before a pass went through\n");
            failed = true;
        }
        // Only StopThread is timed, and its duration is reported as "stop ms".
        const auto stopStart = std::chrono::steady_clock::now();
        engine.StopThread();
        const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - stopStart)
                                .count();
        const uint64_t drain = GetTickCount64();
        // Pumps messages for at most 2 s so the control can report that it stopped; "stopped" is
        // printed only if it did.
        while (!control.m_stopped && GetTickCount64() - drain < 2000)
            Pump();
        stopped = control.m_stopped;
        if (stopped)
            SayHttp("stopped");
        SayHttp("stop ms=" + std::to_string(stopMs));
    }
    SetHttpCycleObserver(nullptr);
    engine.Release();
    // The lock is held until the function returns, so the failure text and the exit status are
    // read together.
    std::lock_guard<std::mutex> guard(g_failureLock);
    if (!g_lastPassFailure.empty())
        std::fprintf(stderr, "pxengine: the last pass failed: %s\n", g_lastPassFailure.c_str());
    // Exit 1 if the last pass failed, a write failed or was never made, or something asked for was
    // missing from the unit's last reply; otherwise exit 0.
    return g_lastPassFailure.empty() && !failed ? 0 : 1;
}

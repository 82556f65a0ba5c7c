// pxengine: runs the communication engine with one stand-in control window and prints what the
// control sees, one flushed line per event:
//   poll N | batch group=G first=A count=C ok=0|1 [values=V,...] | request KIND error=E NAME=VALUE...
//   write ADDR ok=0|1 | box TEXT | stopped | stop ms=N
// Exit 0 after a stop, 1 when the engine could not open (the port sharing server missing
// included), stopped by itself, showed a failure's box, values were not read at their last poll,
// a request was refused, unanswered or not made, or a write was refused, failed or was not made
// (each said on standard error), 2 for bad arguments (a write's type no tag has, or a format its
// type has not, among them). --polls N shows N polls: one the engine begins while the run ends
// is not told. With --http, the HTTP cycle against a unit's web server instead (httpmode.cpp).
#include "../common/portsharing.h"
#include "../common/toolsupport.h"

#include "framework/basectrl.h"
#include "framework/commrequestread.h"
#include "framework/engine.h"
#include "framework/enginestandin.h"
#include "framework/writtenvalue.h"

#include "base/timebase.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "ui/modal.h"
#include "ui/winuser.h"

#include "qxversion.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qxtool::BadArgument;
using qxtool::Number;
using qxtool::Say;

struct SWrite
{
    WORD address;
    std::string value;
    int type = 1;
    int format = 0;
};

const char* const kUsage =
    "usage: pxengine (--serial DEV [--baud N] [--parity even|none] | --socket HOST[:PORT]) [--slave N]\n"
    "                [--bits A,..] [--words A,..] [--longs A,..] [--floats A,..]\n"
    "                [--request terminal:CH:FLAGS | presentation:ADDR:PARTS | string:KIND:ADDR:LEN]...\n"
    "                [--write ADDR=VALUE[:TYPE[:FORMAT]]]... (--polls N | --seconds S) [--stop-after-ms MS]\n"
    "       pxengine --http HOST[:PORT] ... (the HTTP cycle: pxengine --http without more for its usage)\n"
    "       pxengine --version | --help\n"
    "A write's TYPE (default 1) and FORMAT (default 0), by number:\n"
    "  types: 0 Digital (a coil: 0 or 1), 1 Byte, 2 Int, 3 Word, 4 Long, 5 Float, 6 Choice (its index),\n"
    "         7 String, 9 SignedByte, 10 DWord, 12 TextTag (8 and 11 are no tag's type)\n"
    "  formats: 0 Default, 1 Custom, 6 ColorSpot, 7 State, 11 ValueUnit (every type); 9 EngineerFormat\n"
    "         (the numbers); 2 Day, 3 Month, 4 Time, 5 On_Off, 12 BooleanText (the whole numbers, not\n"
    "         Choice); 8 Binary (Digital, Byte, Int, Word, Long); 13-15 IPAddress (Long, DWord);\n"
    "         10 StringWide (Word: VALUE is written as a text, one character a register)\n"
    "Lines and sockets are opened through the port sharing server: register it first with qxregsvr\n"
    "and libmultipellin.so.\n";

// The engine's types and formats by their names; a write's type is one a tag has (8, a wide
// string, is Word with StringWide; 11 is the viewer's own, no tag's).
const char* const kTypeNames[] = {"Digital", "Byte", "Int", "Word", "Long", "Float", "Choice",
                                  "String", nullptr, "SignedByte", "DWord", nullptr, "TextTag"};
const char* const kFormatNames[] = {"Default", "Custom",  "Day",       "Month",          "Time",
                                    "On_Off",  "ColorSpot", "State",   "Binary",         "EngineerFormat",
                                    "StringWide", "ValueUnit", "BooleanText", "IPAddress", "IPAddress",
                                    "IPAddress"};
constexpr int kTypeCount = int(std::size(kTypeNames));
constexpr int kFormatCount = int(std::size(kFormatNames));

// The formats a type has, a bit each: what the value's text or the write makes of it.
unsigned FormatsOfType(int type)
{
    constexpr unsigned kEvery = 1u << 0 | 1u << 1 | 1u << 6 | 1u << 7 | 1u << 11;
    constexpr unsigned kNumber = kEvery | 1u << 9;
    constexpr unsigned kWhole = kNumber | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 12;
    constexpr unsigned kBinary = 1u << 8;
    constexpr unsigned kIPAddress = 1u << 13 | 1u << 14 | 1u << 15;
    switch (type) {
    case kAddressDigital:
    case kAddressByte:
    case kAddressInt:
        return kWhole | kBinary;
    case kAddressWord:
        return kWhole | kBinary | 1u << 10;
    case kAddressLong:
        return kWhole | kBinary | kIPAddress;
    case kAddressFloat:
        return kNumber;
    case kAddressSignedByte:
        return kWhole;
    case kAddressDWord:
        return kWhole | kIPAddress;
    default: // Choice and the texts
        return kEvery;
    }
}

// A write's TYPE and FORMAT, refused with the reason when the type is no tag's or has no such
// format.
void ParseWriteType(const std::string& typeText, const std::string* formatText, SWrite& write)
{
    write.type = int(Number(typeText, 0, kTypeCount - 1, "type"));
    if (!kTypeNames[write.type])
        throw BadArgument{"type " + std::to_string(write.type) + " is no type of a tag that a write takes" +
                          (write.type == 8 ? " (a wide string is 3, Word, with format 10, StringWide)" : "")};
    if (!formatText)
        return;
    write.format = int(Number(*formatText, 0, 0xFFFF, "format"));
    const unsigned formats = FormatsOfType(write.type);
    if (write.format < kFormatCount && (formats >> write.format & 1u))
        return;
    std::string has;
    for (int format = 0; format < kFormatCount; ++format)
        if (formats >> format & 1u)
            has += (has.empty() ? "" : ", ") + std::to_string(format) + " " + kFormatNames[format];
    throw BadArgument{"format " + std::to_string(write.format) +
                      (write.format < kFormatCount ? std::string(" (") + kFormatNames[write.format] + ")" : "") +
                      " is not a format of type " + std::to_string(write.type) + " (" + kTypeNames[write.type] +
                      "), which has " + has};
}

struct SRequest
{
    std::string text; // as given, to name it
    std::string kind;
    long a = 0;
    long b = 0;
    long c = 0;
};

struct SOptions
{
    std::string serial;
    std::string socket;
    DWORD baud = 9600;
    bool even = true;
    DWORD slave = 1;
    std::vector<WORD> sets[PolledTagSets::kSetCount];
    std::vector<SRequest> requests;
    std::vector<SWrite> writes;
    long polls = -1;
    long seconds = -1;
    long stopAfterMs = -1;
};

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.push_back("");
    return parts;
}

SOptions Parse(int argc, char** argv)
{
    SOptions options;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            throw BadArgument{std::string(argv[i]) + " needs a value"};
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--serial")
            options.serial = value(i);
        else if (arg == "--socket")
            options.socket = qxtool::SocketArgument(value(i));
        else if (arg == "--baud")
            options.baud = DWORD(Number(value(i), 1, 4000000, "baud rate"));
        else if (arg == "--parity") {
            const std::string parity = value(i);
            if (parity != "even" && parity != "none")
                throw BadArgument{"bad parity: '" + parity + "'"};
            options.even = parity == "even";
        } else if (arg == "--slave")
            options.slave = DWORD(Number(value(i), 1, 255, "slave"));
        else if (arg == "--bits" || arg == "--words" || arg == "--longs" || arg == "--floats") {
            const int set = arg == "--bits" ? 0 : arg == "--words" ? 1 : arg == "--longs" ? 2 : 3;
            for (const std::string& address : Split(value(i), ','))
                options.sets[set].push_back(WORD(Number(address, 0, 0xFFFF, "address")));
        } else if (arg == "--request") {
            const std::vector<std::string> parts = Split(value(i), ':');
            SRequest request;
            request.text = argv[i];
            request.kind = parts.empty() ? "" : parts[0];
            if (request.kind == "terminal" && parts.size() == 3) {
                request.a = Number(parts[1], 0, 0xFFFF, "channel");
                request.b = Number(parts[2], 0, 0xFF, "flags");
            } else if (request.kind == "presentation" && parts.size() == 3) {
                request.a = Number(parts[1], 0, 0xFFFF, "address");
                request.b = Number(parts[2], 0, 0x0F, "parts");
            } else if (request.kind == "string" && parts.size() == 4) {
                request.a = Number(parts[1], 0, 0xFFFF, "text kind");
                request.b = Number(parts[2], 0, 0xFFFF, "address");
                request.c = Number(parts[3], 0, long(kMaxStringRequestLength), "length");
            } else {
                throw BadArgument{"bad request: '" + std::string(argv[i]) + "'"};
            }
            options.requests.push_back(request);
        } else if (arg == "--write") {
            const std::string text = value(i);
            const size_t equals = text.find('=');
            if (equals == std::string::npos)
                throw BadArgument{"bad write: '" + text + "'"};
            SWrite write;
            write.address = WORD(Number(text.substr(0, equals), 0, 0xFFFF, "address"));
            const std::vector<std::string> parts = Split(text.substr(equals + 1), ':');
            if (parts.empty() || parts.size() > 3)
                throw BadArgument{"bad write: '" + text + "'"};
            write.value = parts[0];
            if (parts.size() > 1)
                ParseWriteType(parts[1], parts.size() > 2 ? &parts[2] : nullptr, write);
            options.writes.push_back(write);
        } else if (arg == "--polls")
            options.polls = Number(value(i), 1, 1000000, "polls");
        else if (arg == "--seconds")
            options.seconds = Number(value(i), 1, 86400, "seconds");
        else if (arg == "--stop-after-ms")
            options.stopAfterMs = Number(value(i), 0, 86400000, "stop time");
        else
            throw BadArgument{"unknown argument: '" + arg + "'"};
    }
    if (options.serial.empty() == options.socket.empty())
        throw BadArgument{"give one of --serial and --socket"};
    if ((options.polls < 0) == (options.seconds < 0))
        throw BadArgument{"give one of --polls and --seconds"};
    return options;
}

std::string Quoted(const char* text)
{
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

void ReportRequest(const CCommRequest& r)
{
    std::ostringstream line;
    if (auto* t = dynamic_cast<const CCommRequestTerminalInfo*>(&r)) {
        line << "request terminal error=" << t->m_error << " present=" << t->m_present
             << " count=" << t->m_channelCount << " status=" << t->m_status << " kind=" << int(t->m_textsKind)
             << " name=" << Quoted(t->m_name) << " state1=" << Quoted(t->m_stateText1)
             << " state2=" << Quoted(t->m_stateText2) << " unit=" << Quoted(t->m_unitText)
             << " wordc=" << t->m_wordC << " scale1=" << t->m_scale1 << " scale2=" << t->m_scale2;
    } else if (auto* p = dynamic_cast<const CReadPresentationParams*>(&r)) {
        line << "request presentation error=" << p->m_error << " short=" << Quoted(p->m_shortText)
             << " long=" << Quoted(p->m_longText) << " value=" << Quoted(p->m_valueText)
             << " raw=" << p->m_rawValue;
    } else if (auto* s = dynamic_cast<const CReadStringCommRequest*>(&r)) {
        line << "request string error=" << s->m_error << " text=" << Quoted(s->m_text);
    }
    Say(line.str());
}

// Why a request came back with its error code.
std::string RequestErrorText(int error)
{
    switch (error) {
    case kRequestBadAddress:
        return "the unit refused its address (error 3)";
    case kRequestBadValue:
        return "the unit refused its value (error 4)";
    default:
        return "the unit did not answer it, refused it or the line failed (error " + std::to_string(error) + ")";
    }
}

int Run(const SOptions& options)
{
    CCommEngine& engine = GetCommEngine();
    engine.AddRef();
    engine.SetControlStart(TRUE);
    engine.SetSlaveAddress(options.slave);
    if (!options.socket.empty()) {
        engine.ApplyCommState(0);
        engine.SetCommPort(options.socket.c_str());
    } else {
        engine.ApplyCommState(options.baud);
        engine.SetParity(options.even);
        engine.SetCommPort(options.serial.c_str());
    }
    qxtool::CFailures failures("pxengine");
    SetModalLoopHook([&failures](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox) {
            Say("box " + std::string(loop.text));
            if (qxtool::IsFailureBox(loop.type))
                failures.Tell(loop.text);
        }
        return IDOK;
    });
    // The module's texts, for the reasons of a refused value.
    CopyLanguageHelpFile(0x0409, FALSE);

    CEngineStandIn control(engine);
    control.m_keepLog = false;
    for (int set = 0; set < PolledTagSets::kSetCount; ++set)
        for (WORD address : options.sets[set])
            control.Watch(set, address);
    long polls = 0;
    bool stopped = false;
    // The engine polls on while the run ends (a long write holds it, a line has no pause between
    // polls): a poll past the count asked is not the run's, neither it nor its values are told.
    bool pastCount = false;
    control.m_onCollect = [&] {
        if (options.polls > 0 && polls >= options.polls) {
            pastCount = true;
            return;
        }
        Say("poll " + std::to_string(++polls));
    };
    // Each batch's last answer: values that no poll read by the end were never the unit's.
    std::map<std::pair<int, int>, std::pair<int, bool>> lastBatches;
    control.m_onValues = [&](const PolledValuesBlock& block) {
        if (pastCount)
            return;
        lastBatches[{block.group, block.firstAddress}] = {block.count, block.success != 0};
        std::ostringstream line;
        line << "batch group=" << block.group << " first=" << block.firstAddress << " count=" << block.count
             << " ok=" << int(block.success);
        if (block.success) {
            const int items = block.group == 2 ? block.count / 2 : block.count;
            line << " values=";
            for (int i = 0; i < items; ++i)
                line << (i ? "," : "") << block.values[i];
        }
        Say(line.str());
    };
    // The requests not yet answered; one answered once the stop began was cut by it.
    std::vector<std::pair<const CCommRequest*, const SRequest*>> unanswered;
    bool stopping = false;
    control.m_onRequestDone = [&](CCommRequest& request) {
        ReportRequest(request);
        const auto asked = std::find_if(unanswered.begin(), unanswered.end(),
                                        [&request](const auto& entry) { return entry.first == &request; });
        if (asked == unanswered.end())
            return;
        const std::string name = "the request " + asked->second->text;
        unanswered.erase(asked);
        if (request.m_error == kRequestOk)
            return;
        if (stopping)
            failures.Tell(name + " was not answered: the run ended first");
        else
            failures.Tell(name + " failed: " + RequestErrorText(request.m_error));
    };
    control.m_onStopped = [&] {
        Say("stopped");
        stopped = true;
    };
    for (const SRequest& r : options.requests) {
        CCommRequest* request = nullptr;
        if (r.kind == "terminal")
            request = new CCommRequestTerminalInfo(control.Handle(), int(r.a), DWORD(r.b), -1, 0);
        else if (r.kind == "presentation")
            request = new CReadPresentationParams(control.Handle(), WORD(r.a), 1, r.b & 1, r.b & 2, r.b & 4,
                                                  r.b & 8, 0);
        else
            request = new CReadStringCommRequest(control.Handle(), DWORD(r.a), WORD(r.b), FALSE, DWORD(r.c));
        unanswered.emplace_back(request, &r);
        engine.m_requestQueue.Add(request);
    }

    const uint64_t start = GetTickCount64();
    engine.StartThread();
    bool written = false;
    bool writesFailed = false;
    for (;;) {
        // The writes go after the first poll, before a poll count that the same poll reached
        // ends the run: `--polls 1 --write` writes once.
        if (!written && engine.GetPollCount() >= 1 && engine.IsThreadRunning()) {
            written = true;
            for (const SWrite& w : options.writes) {
                VARIANT value;
                VariantInit(&value);
                value.vt = VT_BSTR;
                value.bstrVal = BstrFromUtf8(w.value);
                // The value is read for the tag as the engine writes it, so that a refusal says why.
                SWrittenValue written;
                CString why;
                const int length = int(w.value.size());
                const bool made = SUCCEEDED(PrepareWrittenValue(value, w.type, w.format, length, written, why));
                VariantClear(&value);
                const BOOL ok = made && engine.WriteValue(w.address, FALSE, w.type, w.format, length, written);
                if (made && !ok)
                    why = WriteFailedText(GetLastError());
                writesFailed = writesFailed || !ok;
                Say("write " + std::to_string(w.address) + " ok=" + std::to_string(ok ? 1 : 0));
                if (!ok)
                    failures.Tell("the write to " + std::to_string(w.address) + " failed: " + why.GetString());
            }
        }
        // A poll is complete when the next begins (or the last one's requests were offered).
        const bool pollsDone = options.polls > 0 && engine.GetPollCount() >= DWORD(options.polls);
        const uint64_t elapsed = GetTickCount64() - start;
        const bool timeUp = options.seconds > 0 && elapsed >= uint64_t(options.seconds) * 1000;
        const bool cut = options.stopAfterMs >= 0 && elapsed >= uint64_t(options.stopAfterMs);
        if (pollsDone || timeUp || cut || stopped || !engine.IsThreadRunning()) {
            // Its thread ends only when asked to, or when it gave up on the port.
            if ((stopped || !engine.IsThreadRunning()) && engine.GetPollCount() > 0)
                failures.Tell("the engine stopped by itself after " + std::to_string(engine.GetPollCount()) +
                              " poll(s)");
            break;
        }
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    // A write asked for and never made is a failure, not a quiet success.
    if (!written)
        for (const SWrite& w : options.writes) {
            Say("write " + std::to_string(w.address) + " ok=0");
            failures.Tell("the write to " + std::to_string(w.address) +
                          " was not made: the run ended before the first poll");
            writesFailed = true;
        }
    const bool openedOnce = engine.GetPollCount() > 0 || polls > 0;
    // A thread that gave up by itself posted its boxes before it ended: shown before the stop,
    // which drops what its run left for a window that goes.
    if (!engine.IsThreadRunning()) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    const auto stopStart = std::chrono::steady_clock::now();
    stopping = true;
    engine.StopThread();
    const auto stopMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopStart)
            .count();
    // What the stop posted and the boxes the thread left.
    const uint64_t drain = GetTickCount64();
    while (!stopped && GetTickCount64() - drain < 2000) {
        MSG msg;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
        }
    }
    Say("stop ms=" + std::to_string(stopMs));
    for (const auto& [request, asked] : unanswered)
        failures.Tell("the request " + asked->text + " was not answered: the run ended first");
    for (const auto& [batch, last] : lastBatches)
        if (!last.second)
            failures.Tell("the values from " + std::to_string(batch.second) + " (group " + std::to_string(batch.first) +
                          ", " + std::to_string(last.first) + ") were not read at the last poll");
    if (!openedOnce && !failures.Any())
        failures.Tell("the engine did not open " + (options.socket.empty() ? options.serial : options.socket));
    control.DestroyWindow();
    engine.Release();
    SetModalLoopHook(nullptr);
    return openedOnce && !writesFailed && !failures.Any() ? 0 : 1;
}

} // namespace

int RunHttpEngine(int argc, char** argv);

static int ToolMain(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pxengine (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (qxtool::HelpAsked(argc, argv, kUsage))
        return 0;
    const bool http =
        std::any_of(argv + 1, argv + argc, [](const char* arg) { return std::strcmp(arg, "--http") == 0; });
    if (http) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return RunHttpEngine(argc, argv);
    }
    SOptions options;
    try {
        options = Parse(argc, argv);
    } catch (const BadArgument& bad) {
        std::fprintf(stderr, "pxengine: %s\n%s", bad.why.c_str(), kUsage);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!qxtool::PortSharingServerReady("pxengine"))
        return 1;
    return Run(options);
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("pxengine", ToolMain(argc, argv));
}

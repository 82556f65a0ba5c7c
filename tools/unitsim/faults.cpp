/*
 * Turns fault commands into queued faults and reshapes the reply to a request under the fault it
 * meets. ParseFaultCommand splits the command into words, looks up the kind in faultNames and
 * fills a CFault, which the caller passes to CFaultQueue::Push. For each answered request, Take
 * picks the fault and FaultRunsRequest decides whether the request is carried out. PlanReply then
 * frames the reply pdu, altered by the fault, into timed writes and a close flag. FaultKindName,
 * ParseFaultKind and KindNames all read faultNames, so a kind left out of it can be neither named
 * nor parsed.
 */
#include "faults.h"

#include "frames.h"
#include "unitline.h"

#include <algorithm>

namespace unitsim {

namespace {

// The name of each kind, in the order KindNames lists them; ParseFaultKind takes the first entry
// whose name matches.
const struct
{
    FaultKind kind;
    const char* name;
} faultNames[] = {
    {FaultKind::Silence, "Silence"},
    {FaultKind::Delay, "Delay"},
    {FaultKind::BadCrc, "BadCrc"},
    {FaultKind::WrongStation, "WrongStation"},
    {FaultKind::StationZero, "StationZero"},
    {FaultKind::WrongFunction, "WrongFunction"},
    {FaultKind::Exception, "Exception"},
    {FaultKind::DropConnection, "DropConnection"},
    {FaultKind::SplitBytes, "SplitBytes"},
    {FaultKind::GarbageFirst, "GarbageFirst"},
    {FaultKind::WrongTransactionId, "WrongTransactionId"},
    {FaultKind::ZeroTransactionId, "ZeroTransactionId"},
    {FaultKind::Oversized, "Oversized"},
    {FaultKind::EchoMismatch, "EchoMismatch"},
    {FaultKind::DropMidReply, "DropMidReply"},
};

// The smallest gap between the single-byte writes of SplitBytes, so that a delay of 0 still spaces
// them apart.
constexpr auto SplitSpacing = std::chrono::milliseconds(1);
// Bytes an oversized reply carries beyond its own.
constexpr uint8_t OversizeBytes = 2;

// Only ASCII letters are compared case-blind; other bytes must match exactly, and strings of
// different sizes never match.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The kinds the command takes, for a kind missing or unknown.
std::string KindNames()
{
    std::string names;
    // Puts ", " between names, with nothing before the first.
    for (const auto& entry : faultNames)
        names += std::string(names.empty() ? "" : ", ") + entry.name;
    return names;
}

} // namespace

const char* FaultKindName(FaultKind kind)
{
    for (const auto& entry : faultNames) {
        if (entry.kind == kind)
            return entry.name;
    }
    return "unknown";
}

bool ParseFaultKind(std::string_view name, FaultKind& kind)
{
    for (const auto& entry : faultNames) {
        if (SameIgnoringCase(name, entry.name)) {
            kind = entry.kind;
            return true;
        }
    }
    return false;
}

void CFaultQueue::Push(const CFault& fault)
{
    if (fault.times >= 0)
        m_faults.push_back(fault);
}

// A matching fault whose after is still above 0 counts down and lets the search go on, so a later
// fault can apply to that same request. With after=2, the first two matching requests pass it and
// the third meets it.
std::optional<CFault> CFaultQueue::Take(const std::vector<uint8_t>& pdu)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->match.size() > pdu.size() || !std::equal(it->match.begin(), it->match.end(), pdu.begin()))
            continue;
        if (it->after > 0) {
            --it->after;
            continue;
        }
        // Copied before the count drops and before the erase, which invalidates `it`.
        CFault fault = *it;
        // A count of 0 holds the fault in place until the queue is cleared.
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

bool ParseFaultCommand(std::string_view args, CFault& fault, std::string& error)
{
    // Splits on spaces and tabs, with a run of them counting as one gap.
    std::vector<std::string_view> words;
    while (!args.empty()) {
        size_t start = args.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        args.remove_prefix(start);
        size_t end = std::min(args.find_first_of(" \t"), args.size());
        words.push_back(args.substr(0, end));
        args.remove_prefix(end);
    }
    // At most 5 digits, so the value stays within 99999 before it is checked against max.
    auto number = [](std::string_view text, unsigned max, unsigned& out) {
        if (text.empty() || text.size() > 5)
            return false;
        unsigned value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        out = value;
        return value <= max;
    };
    // Starts from the defaults, times 1, exceptionCode 2, after 0 and no match, before any word is
    // read.
    fault = CFault{FaultKind::Silence};
    if (words.empty()) {
        error = "fault needs a kind: " + KindNames();
        return false;
    }
    if (!ParseFaultKind(words[0], fault.kind)) {
        error = "unknown fault kind " + Shown(words[0]) + "; the kinds: " + KindNames();
        return false;
    }
    // A delay fault is meant to be seen: a second unless told otherwise.
    fault.delay = std::chrono::milliseconds(fault.kind == FaultKind::Delay ? 1000 : 0);
    for (size_t i = 1; i < words.size(); ++i) {
        std::string_view word = words[i];
        unsigned value = 0;
        bool ok;
        if (word.starts_with("delay=")) {
            ok = number(word.substr(6), 60000, value);
            fault.delay = std::chrono::milliseconds(value);
        } else if (word.starts_with("code=")) {
            ok = number(word.substr(5), 255, value);
            fault.exceptionCode = static_cast<uint8_t>(value);
        } else if (word.starts_with("after=")) {
            ok = number(word.substr(6), 65535, value);
            fault.after = static_cast<int>(value);
        } else if (word.starts_with("match=")) {
            std::string_view hex = word.substr(6);
            fault.match.clear();
            // An even number of hex digits for 1 to 264 bytes; for example, match=0300 gives the
            // bytes 0x03 0x00. The loop stops at the first pair that is not hex.
            ok = !hex.empty() && hex.size() % 2 == 0 && hex.size() <= 2 * 264;
            for (size_t k = 0; ok && k < hex.size(); k += 2) {
                int high = HexDigit(hex[k]), low = HexDigit(hex[k + 1]);
                ok = high >= 0 && low >= 0;
                fault.match.push_back(static_cast<uint8_t>(high << 4 | low));
            }
        } else {
            // A bare number is taken as TIMES only right after the kind; anywhere else it fails.
            // For example, "Delay 5" gives times 5 and the default delay of 1000 ms.
            ok = i == 1 && number(word, 65535, value);
            fault.times = static_cast<int>(value);
        }
        if (!ok) {
            // Bytes that are not printable are shown as '?', so the error stays on one readable
            // line.
            std::string shown;
            for (char c : word)
                shown += (c >= 0x20 && c < 0x7F) ? c : '?';
            error = "fault: bad argument '" + shown +
                    "' (TIMES 0-65535, delay=0-60000, code=0-255, after=0-65535, match=HEX bytes)";
            return false;
        }
    }
    return true;
}

std::string DescribeFault(const CFault& fault)
{
    std::string text =
        std::string("fault queued: ") + FaultKindName(fault.kind) + " times=" + std::to_string(fault.times) +
        " delay=" + std::to_string(fault.delay.count()) + "ms code=" + std::to_string(fault.exceptionCode);
    // The older form stays as it was for a fault without the newer options.
    if (fault.after)
        text += " after=" + std::to_string(fault.after);
    if (!fault.match.empty()) {
        // Each match byte becomes two upper-case hex digits, the form that match= reads back.
        static const char digits[] = "0123456789ABCDEF";
        text += " match=";
        for (uint8_t b : fault.match) {
            text += digits[b >> 4];
            text += digits[b & 0x0F];
        }
    }
    return text;
}

bool FaultRunsRequest(const std::optional<CFault>& fault)
{
    if (!fault)
        return true;
    switch (fault->kind) {
    case FaultKind::Silence:
    case FaultKind::DropConnection:
    case FaultKind::Exception:
        return false;
    default:
        return true;
    }
}

CReplyPlan PlanReply(Transport transport, uint16_t transactionId, uint8_t station, std::vector<uint8_t> pdu,
                     const std::optional<CFault>& fault)
{
    CReplyPlan plan;
    // RtuTcp counts as both RTU and TCP: it has a CRC, and its connection can be closed. Serial
    // and RtuUdp count as RTU only, so DropConnection on them is silence.
    bool rtu = transport != Transport::ModbusTcp;
    bool tcp = transport == Transport::ModbusTcp || transport == Transport::RtuTcp;
    // The lambda captures station, transactionId and pdu by reference, so the cases that break out
    // of the switch change them first and the frame() call at the end frames the changed values.
    auto frame = [&] { return FrameReply(transport, transactionId, station, pdu); };
    if (!fault) {
        plan.writes.push_back({std::chrono::milliseconds(0), frame()});
        return plan;
    }
    switch (fault->kind) {
    case FaultKind::Silence:
        return plan;
    case FaultKind::DropConnection:
        plan.close = tcp;
        return plan;
    case FaultKind::Delay:
        plan.writes.push_back({std::max(fault->delay, std::chrono::milliseconds(0)), frame()});
        return plan;
    case FaultKind::BadCrc: {
        auto bytes = frame();
        if (rtu) {
            // Inverting the two trailing bytes breaks the CRC; a Modbus/TCP frame has no CRC and
            // goes out unchanged.
            bytes[bytes.size() - 2] ^= 0xFF;
            bytes[bytes.size() - 1] ^= 0xFF;
        }
        plan.writes.push_back({std::chrono::milliseconds(0), std::move(bytes)});
        return plan;
    }
    case FaultKind::WrongStation:
        station = static_cast<uint8_t>(station + 1);
        break;
    case FaultKind::StationZero:
        station = 0;
        break;
    case FaultKind::WrongFunction:
        pdu[0] ^= 0x01;
        break;
    case FaultKind::Exception:
        pdu = {static_cast<uint8_t>(pdu[0] | 0x80), fault->exceptionCode};
        break;
    case FaultKind::SplitBytes: {
        auto bytes = frame();
        auto spacing = std::max(fault->delay, SplitSpacing);
        for (size_t i = 0; i < bytes.size(); ++i)
            plan.writes.push_back({spacing * static_cast<int>(i), {bytes[i]}});
        return plan;
    }
    case FaultKind::DropMidReply: {
        auto bytes = frame();
        // Integer halving: a 7-byte frame keeps its first 3 bytes.
        bytes.resize(bytes.size() / 2);
        plan.writes.push_back({std::chrono::milliseconds(0), std::move(bytes)});
        plan.close = tcp;
        return plan;
    }
    case FaultKind::Oversized:
        // A plain reply's byte count counts the extra bytes; others just carry them.
        if (pdu.size() >= 2 && !(pdu[0] & 0x80) && !IsAcknowledgement(pdu[0]) && pdu[0] != 0x48 &&
            pdu[0] != 0x49 && pdu[1] + OversizeBytes <= 0xFF)
            pdu[1] = static_cast<uint8_t>(pdu[1] + OversizeBytes);
        // The two 0xEE bytes are appended in every case, including a plain reply whose count of
        // 254 or more was left as it was.
        pdu.insert(pdu.end(), OversizeBytes, 0xEE);
        break;
    case FaultKind::EchoMismatch:
        if (pdu.size() >= 3 && IsAcknowledgement(pdu[0])) {
            // Adds 1 to the big-endian address at bytes 1 and 2, so 0xFFFF wraps to 0.
            uint16_t address = static_cast<uint16_t>((pdu[1] << 8 | pdu[2]) + 1);
            pdu[1] = static_cast<uint8_t>(address >> 8);
            pdu[2] = static_cast<uint8_t>(address);
        }
        break;
    case FaultKind::GarbageFirst:
        plan.writes.push_back({std::chrono::milliseconds(0), {0xAA, 0x55, 0x00}});
        break;
    case FaultKind::WrongTransactionId:
        if (!rtu)
            transactionId = transactionId == 0xFFFF ? 1 : static_cast<uint16_t>(transactionId + 1);
        break;
    case FaultKind::ZeroTransactionId:
        if (!rtu)
            transactionId = 0;
        break;
    }
    plan.writes.push_back({std::chrono::milliseconds(0), frame()});
    return plan;
}

} // namespace unitsim

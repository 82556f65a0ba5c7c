#include "faults.h"

#include "frames.h"

#include <algorithm>

namespace unitsim {

namespace {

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

constexpr auto SplitSpacing = std::chrono::milliseconds(1);
// Bytes an oversized reply carries beyond its own.
constexpr uint8_t OversizeBytes = 2;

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

std::optional<CFault> CFaultQueue::Take()
{
    if (m_faults.empty())
        return std::nullopt;
    CFault fault = m_faults.front();
    // A count of 0 holds the fault in place until the queue is cleared.
    if (fault.times > 0 && --m_faults.front().times == 0)
        m_faults.pop_front();
    return fault;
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
    bool rtu = transport != Transport::ModbusTcp;
    bool tcp = transport == Transport::ModbusTcp || transport == Transport::RtuTcp;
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
        pdu.insert(pdu.end(), OversizeBytes, 0xEE);
        break;
    case FaultKind::EchoMismatch:
        if (pdu.size() >= 3 && IsAcknowledgement(pdu[0])) {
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

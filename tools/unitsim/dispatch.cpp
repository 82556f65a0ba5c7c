// What the unit does with a request: log it, answer it from its memory, send the reply (as a
// queued fault alters it); and the memory and fault calls of CUnitSim.
#include "frames.h"
#include "handlers.h"
#include "ptyline.h"
#include "servicestate.h"
#include "unitfile.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace unitsim {

namespace {

// Reply pieces a link may have waiting for room to write.
constexpr size_t MaxPendingWrites = 4096;

} // namespace

RequestLengthRule CUnitSim::LengthRule()
{
    return [this](const uint8_t* frame, size_t size) {
        std::lock_guard lock(m_modelMutex);
        return UnitHandlers().RequestLength(frame, size, m_model);
    };
}

void CUnitSim::Dispatch(CLink& link, uint32_t connection, CFrame&& frame, const void* peer)
{
    auto request = ParseRequest(link.transport, frame.bytes);
    bool answered = false;
    std::optional<CFault> fault;
    std::vector<uint8_t> pdu;
    uint8_t replyStation = request ? request->station : 0;
    if (request && link.fd >= 0 && !link.closing && LineMatches(link)) {
        bool broadcast = request->station == 0;
        // The find-station probe is the one broadcast a unit of a family answers, with its
        // own station.
        bool probe = broadcast && IsStationProbe(*request);
        if (probe)
            replyStation = m_station.load();
        if (broadcast || request->station == m_station.load()) {
            // Any other broadcast is carried out and never answered, so it takes no fault.
            if (!broadcast || probe) {
                std::vector<uint8_t> pduIn(1 + request->data.size());
                pduIn[0] = request->function;
                std::copy(request->data.begin(), request->data.end(), pduIn.begin() + 1);
                std::lock_guard lock(m_mutex);
                fault = m_faults.Take(pduIn);
            }
            if (FaultRunsRequest(fault)) {
                CRequest view{request->station, request->function, request->data.data(),
                              request->data.size()};
                CAnswer answer;
                {
                    std::lock_guard lock(m_modelMutex);
                    RefreshWaves(m_model);
                    UnitHandlers().Handle(view, m_model, answer);
                }
                pdu = answer.Pdu(request->function);
#ifndef NDEBUG
                // Every reply must be one that clients can frame by the reply-length rule.
                std::vector<uint8_t> reply{replyStation};
                reply.insert(reply.end(), pdu.begin(), pdu.end());
                assert(ReplyLengthByRule(reply.data(), reply.size()) == reply.size());
#endif
            } else {
                // Lost or refused: the fault makes whatever goes out from the function code.
                pdu = {request->function};
            }
            answered = !broadcast || probe;
        }
    }

    // Logged before the reply goes out: a client that has its reply sees its request logged.
    {
        CRequestRecord record;
        record.transport = link.transport;
        record.connection = connection;
        record.bytes = std::move(frame.bytes);
        record.started = frame.started;
        record.completed = frame.completed;
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::move(record));
        while (m_log.size() > m_options.logLimit)
            m_log.pop_front();
        m_changed.notify_all();
    }
    // A client that sends and never reads cannot make the unit hoard replies without end.
    if (!answered || link.replies.size() >= MaxPendingWrites)
        return;

    CReplyPlan plan = PlanReply(link.transport, request->transactionId, replyStation, std::move(pdu), fault);
    auto now = Clock::now();
    for (auto& write : plan.writes) {
        CPendingWrite pending;
        pending.due = now + write.after;
        pending.bytes = std::move(write.bytes);
        if (peer)
            pending.peer = *static_cast<const sockaddr_in*>(peer);
        link.replies.push_back(std::move(pending));
    }
    if (plan.close) {
        CPendingWrite close;
        close.due = link.replies.empty() ? now : link.replies.back().due;
        close.close = true;
        link.replies.push_back(std::move(close));
    }
    // At once, not on the next turn of the service loop.
    FlushReplies(link, now);
}

bool CUnitSim::IsStationProbe(const CRequestFrame& request) const
{
    static const uint8_t probe[] = {0x00, 0x00, 0x00, 0x01}; // address 0, count 1
    if (request.function != 1 || request.data.size() != sizeof probe ||
        !std::equal(request.data.begin(), request.data.end(), probe))
        return false;
    std::lock_guard lock(m_modelMutex);
    return m_model.device.has_value();
}

bool CUnitSim::LineMatches(const CLink& link) const
{
    if (link.transport != Transport::Serial)
        return true;
    std::optional<CLineSetting> wanted;
    {
        std::lock_guard lock(m_modelMutex);
        wanted = m_model.line;
    }
    CLineSetting now;
    // Settings that cannot be read do not make the line garbled.
    if (!wanted || !m_state || !ReadLineSetting(m_state->ptySlave, now))
        return true;
    return now.baud == wanted->baud;
}

std::optional<Clock::time_point> CUnitSim::NextReplyDue(const CLink& link) const
{
    if (link.replies.empty() || link.fd < 0)
        return std::nullopt;
    return link.replies.front().due;
}

bool CUnitSim::FlushReplies(CLink& link, Clock::time_point now)
{
    while (!link.replies.empty() && link.fd >= 0) {
        CPendingWrite& front = link.replies.front();
        if (front.due > now)
            return false;
        if (front.close) {
            link.replies.clear();
            CloseLink(link);
            return false;
        }
        const uint8_t* data = front.bytes.data() + front.written;
        size_t size = front.bytes.size() - front.written;
        ssize_t n;
        if (link.transport == Transport::RtuUdp)
            n = ::sendto(link.fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&front.peer),
                         sizeof front.peer);
        else if (link.transport == Transport::Serial)
            n = ::write(link.fd, data, size);
        else
            n = ::send(link.fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // A datagram goes whole or not at all; a stream that fails is closing anyway, and
        // its reader notices. Either way this piece is done with.
        if (n < 0 || link.transport == Transport::RtuUdp ||
            front.written + static_cast<size_t>(n) == front.bytes.size()) {
            link.replies.pop_front();
            continue;
        }
        front.written += static_cast<size_t>(n);
    }
    return false;
}

void CUnitSim::InjectFault(const CFault& fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.Push(fault);
}

void CUnitSim::ClearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.Clear();
    if (m_http)
        m_http->ClearFaults();
}

bool CUnitSim::LoadUnitText(const std::string& text, std::string* error)
{
    CUnitModel fresh;
    if (!ParseUnitText(text, fresh, error))
        return false;
    std::lock_guard lock(m_modelMutex);
    m_model = std::move(fresh);
    ApplyOptionKey();
    m_station = m_model.station.value_or(m_defaultStation);
    return true;
}

bool CUnitSim::LoadUnitFile(const std::string& path, std::string* error)
{
    std::string text;
    if (!ReadUnitFile(path, text, error))
        return false;
    std::string why;
    if (!LoadUnitText(text, &why)) {
        if (error)
            *error = path + ": " + why;
        return false;
    }
    return true;
}

uint16_t CUnitSim::Word(uint16_t address) const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.words[address];
}

void CUnitSim::SetWord(uint16_t address, uint16_t value)
{
    std::lock_guard lock(m_modelMutex);
    m_model.words[address] = value;
}

bool CUnitSim::Bit(uint16_t address) const
{
    std::lock_guard lock(m_modelMutex);
    return m_model.bits[address] != 0;
}

void CUnitSim::SetBit(uint16_t address, bool value)
{
    std::lock_guard lock(m_modelMutex);
    m_model.bits[address] = value ? 1 : 0;
}

std::string CUnitSim::String(uint16_t address) const
{
    std::lock_guard lock(m_modelMutex);
    auto it = m_model.strings.find(address);
    return it == m_model.strings.end() ? std::string() : it->second;
}

} // namespace unitsim

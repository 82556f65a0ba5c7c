#include "handlers.h"
#include "loggedtables.h"

namespace unitsim {

std::vector<uint8_t> CAnswer::Pdu(uint8_t function) const
{
    if (exception != 0)
        return {static_cast<uint8_t>(function | 0x80), exception};
    std::vector<uint8_t> pdu;
    pdu.reserve(data.size() + 1);
    pdu.push_back(function);
    pdu.insert(pdu.end(), data.begin(), data.end());
    return pdu;
}

void CHandlerTable::Register(uint8_t function, LengthFn length, HandleFn handle)
{
    m_entries[function].push_back({length, handle});
}

CRequestLength CHandlerTable::RequestLength(const uint8_t* frame, size_t size, const CUnitModel& model) const
{
    if (size < 2)
        return {CRequestLength::Status::NeedMore};
    for (const CEntry& entry : m_entries[frame[1]]) {
        if (!entry.length)
            continue;
        CRequestLength length = entry.length(frame, size, model);
        if (length.status != CRequestLength::Status::NotMine)
            return length;
    }
    return {CRequestLength::Status::NotMine};
}

void CHandlerTable::Handle(const CRequest& request, CUnitModel& model, CAnswer& answer) const
{
    for (const CEntry& entry : m_entries[request.function]) {
        answer = {};
        if (entry.handle(request, model, answer) == Claim::Answered)
            return;
    }
    answer.Fail(exception::IllegalFunction);
}

const CHandlerTable& UnitHandlers()
{
    static const CHandlerTable table = [] {
        CHandlerTable t;
        // Narrow forms first: they claim requests at their own addresses only.
        RegisterStrings(t);
        RegisterChoiceLists(t);
        // The clock, the ring and the loader bring their words and bits up to date before
        // the plain reads answer, and take the writes that set them.
        RegisterClock(t);
        RegisterAlarms(t);
        RegisterMaintenance(t);
        RegisterBitsAndWords(t);
        RegisterReferences(t);
        RegisterMemory(t);
        RegisterPresentation(t);
        RegisterLogon(t);
        RegisterOsc(t);
        RegisterFiles(t);
        RegisterLoggedTables(t);
        return t;
    }();
    return table;
}

CRequestLength FixedEight(const uint8_t*, size_t, const CUnitModel&)
{
    return {CRequestLength::Status::Known, 8};
}

CRequestLength WithByteCount(const uint8_t* frame, size_t size, const CUnitModel&)
{
    // Station, function, address, count, byte count; then the values and the CRC.
    if (size < 7)
        return {CRequestLength::Status::NeedMore};
    return {CRequestLength::Status::Known, 9u + frame[6]};
}

} // namespace unitsim

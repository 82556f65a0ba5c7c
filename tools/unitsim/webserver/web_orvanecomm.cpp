// Pages of the control module's HTTP cycle, from the unit's side: "/system/orvanecomm.bin"
// keeps each client's tag list under an exchange identifier it hands out and answers the
// values, descriptions and station states of that list; "/system/orvaneunreg.bin" forgets an
// identifier. A full request stores its list; an empty one answers the stored list (keep 1) or
// clears it (keep 0); an identifier the unit does not know (none yet, or forgotten) gets a new
// one.
#include "base/textconv.h"
#include "unitsim.h"
#include "webpages.h"
#include "webrecords.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace unitsim {

namespace {

constexpr uint32_t kNoExchange = 0xFFFFFFFFu;
// Seconds from 1601-01-01 to 1970-01-01: a time stamp counts 100 ns from the former.
constexpr uint64_t kFileTimeEpoch = 11644473600ull;

uint64_t FileTimeNow()
{
    using namespace std::chrono;
    const auto since = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return (kFileTimeEpoch * 1000000 + uint64_t(since)) * 10;
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

uint32_t IdOf(const CWebSetup& web, const CWebTag& tag)
{
    return uint32_t(web.station) << 16 | tag.address;
}

const CWebTag* FindById(const CWebSetup& web, uint32_t id)
{
    auto found =
        std::find_if(web.tags.begin(), web.tags.end(), [&](const CWebTag& t) { return IdOf(web, t) == id; });
    return found == web.tags.end() ? nullptr : &*found;
}

const CWebTag* FindByName(const CWebSetup& web, const std::string& name)
{
    auto found = std::find_if(web.tags.begin(), web.tags.end(),
                              [&](const CWebTag& t) { return SameNoCase(t.name, name); });
    return found == web.tags.end() ? nullptr : &*found;
}

// A request's count, checked against the least bytes each element takes.
uint32_t Count(CWebRecordReader& record, size_t minElement)
{
    uint32_t count = record.Dword();
    if (count > record.Left() / minElement)
        throw CWebRecordError{"the count is more than the record holds"};
    return count;
}

CWebExchangeList ReadList(CWebRecordReader& record)
{
    CWebExchangeList list;
    for (uint32_t n = Count(record, 4); n; --n)
        list.tagIds.push_back(record.Dword());
    for (uint32_t n = Count(record, 1); n; --n)
        list.tagNames.push_back(record.NarrowString());
    for (uint32_t n = Count(record, 2); n; --n)
        list.stations.push_back(record.Word());
    for (uint32_t n = Count(record, 1); n; --n)
        list.stationNames.push_back(record.NarrowString());
    for (uint32_t n = Count(record, 10); n; --n) {
        list.textIds.push_back(record.Dword());
        record.Word(); // count, kind and start: the unit answers the whole text
        record.Word();
        record.Word();
    }
    for (uint32_t n = Count(record, 7); n; --n) {
        list.textNames.push_back(record.NarrowString());
        record.Word();
        record.Word();
        record.Word();
    }
    return list;
}

// The answer of a list: every value it names (stale or fresh, with the time), the descriptions
// of its named tags and text keys, and the states of its stations.
void WriteAnswer(CWebReplyWriter& out, const CWebSetup& web, const CUnitModel& unit,
                 const CWebExchangeList& list, std::optional<uint16_t> badType)
{
    std::map<uint32_t, const CWebTag*> values, descriptions;
    for (uint32_t id : list.tagIds) {
        if (const CWebTag* tag = FindById(web, id))
            values.emplace(id, tag);
    }
    for (uint32_t id : list.textIds) {
        if (const CWebTag* tag = FindById(web, id)) {
            values.emplace(id, tag);
            descriptions.emplace(id, tag);
        }
    }
    for (const auto* names : {&list.tagNames, &list.textNames}) {
        for (const std::string& name : *names) {
            if (const CWebTag* tag = FindByName(web, name)) {
                values.emplace(IdOf(web, *tag), tag);
                descriptions.emplace(IdOf(web, *tag), tag);
            }
        }
    }
    std::map<uint16_t, const CWebStation*> states;
    for (const CWebStation& station : web.stations) {
        const bool byNumber =
            std::find(list.stations.begin(), list.stations.end(), station.number) != list.stations.end();
        const bool byName =
            std::any_of(list.stationNames.begin(), list.stationNames.end(),
                        [&](const std::string& name) { return SameNoCase(name, station.name); });
        if (byNumber || byName)
            states.emplace(station.number, &station);
    }
    const bool empty = values.empty() && descriptions.empty() && states.empty();
    out.Byte(empty ? 1 : 0);
    if (empty)
        return;
    const uint64_t now = FileTimeNow();
    out.Dword(uint32_t(values.size()));
    for (const auto& [id, tag] : values) {
        out.Dword(id);
        out.Dword(uint32_t(now));
        out.Dword(uint32_t(now >> 32));
        out.ArchiveVariant(ReadWebTag(unit, *tag), badType);
        badType.reset();
        out.Byte(unit.exchanges.staleIds.count(id) ? 1 : 0);
    }
    out.Dword(uint32_t(descriptions.size()));
    for (const auto& [id, tag] : descriptions) {
        out.Dword(id);
        out.NarrowString(tag->name);
        out.NarrowString(tag->longText);
        out.Byte(tag->kind == WebTagKind::Bit ? 0 : 1);
        out.Word(tag->address);
        out.NarrowString(tag->shortText);
        out.NarrowString(tag->falseText);
        out.NarrowString(tag->trueText);
        out.Byte(tag->scaling ? 1 : 0);
        out.Byte(tag->decimals);
        out.Float(tag->offset);
        out.Float(tag->factor);
    }
    out.Dword(uint32_t(states.size()));
    for (const auto& [number, station] : states) {
        out.Word(number);
        out.NarrowString(station->name);
        out.Dword(station->state);
    }
}

void OrvaneComm(CWebContext& context, CWebReply& reply)
{
    RunRecordPage(context, reply, [&](CWebRecordReader& record, CWebReplyWriter& out) {
        uint32_t id = record.Dword();
        const uint8_t version = record.Byte();
        const bool empty = record.Byte() != 0;
        CWebExchangeList list;
        if (!empty)
            list = ReadList(record);
        if (version >= 2)
            record.Byte(); // demand sampling: the simulated unit samples always
        bool keep = true;
        if (version >= 3)
            keep = record.Byte() != 0;
        record.Finish();

        // Asked before the memory is locked, as the other record pages do.
        std::optional<uint16_t> badType;
        if (auto fault = context.PageFault(); fault && fault->kind == HttpFaultKind::BadVarType)
            badType = fault->vt;
        CUnitModel& unit = context.Model();
        CWebExchanges& exchanges = unit.exchanges;
        auto known = exchanges.lists.find(id);
        if (id == kNoExchange || known == exchanges.lists.end()) {
            id = exchanges.nextId++;
            if (exchanges.nextId == kNoExchange)
                exchanges.nextId = 1;
            known = exchanges.lists.insert_or_assign(id, CWebExchangeList{}).first;
        }
        if (!empty || !keep)
            known->second = std::move(list);
        out.Dword(id);
        out.Byte(1);
        out.Byte(exchanges.level);
        WriteAnswer(out, context.Web(), unit, known->second, badType);
    });
}

void OrvaneUnreg(CWebContext& context, CWebReply& reply)
{
    RunRecordPage(context, reply, [&](CWebRecordReader& record, CWebReplyWriter&) {
        const uint32_t id = record.Dword();
        record.Finish();
        context.Model().exchanges.lists.erase(id);
    });
}

} // namespace

std::vector<CWebPage> OrvaneCommPages()
{
    return {
        {"/system/orvanecomm.bin", false, OrvaneComm},
        {"/system/orvaneunreg.bin", false, OrvaneUnreg},
    };
}

} // namespace unitsim

namespace unitsim {

void CUnitSim::SetHttpLevel(uint8_t level)
{
    std::lock_guard lock(m_modelMutex);
    m_model.exchanges.level = level;
}

void CUnitSim::ForgetHttpExchanges()
{
    std::lock_guard lock(m_modelMutex);
    m_model.exchanges.lists.clear();
}

void CUnitSim::SetHttpStale(uint32_t tagId, bool stale)
{
    std::lock_guard lock(m_modelMutex);
    if (stale)
        m_model.exchanges.staleIds.insert(tagId);
    else
        m_model.exchanges.staleIds.erase(tagId);
}

std::vector<uint32_t> CUnitSim::HttpExchangeIds() const
{
    std::lock_guard lock(m_modelMutex);
    std::vector<uint32_t> ids;
    for (const auto& entry : m_model.exchanges.lists)
        ids.push_back(entry.first);
    return ids;
}

} // namespace unitsim

// The chronology control (dynchronoctrl.h): its ranges, their block, its properties and what it
// changes in the chart control's download.
#include "history/dynchronoctrl.h"

#include "history/dynchartdownload.h"
#include "history/listappearance.h"

#include "framework/modulehelpers.h"
#include "value/valueaddress.h"

#include <limits>

namespace {

// The block begins with a 4-byte little-endian length that counts only the stream after it. The
// stream holds a range count and then two 16-bit addresses per range.
constexpr size_t kBlockHeader = 4;
// A count of 0xFFFF or more is written as this mark followed by a 32-bit count. For example, 3
// ranges give the two bytes 03 00, while 70000 ranges give FF FF and then 70 11 01 00.
constexpr uint16_t kCountEscape = 0xFFFF;

// The low byte comes first, and the caller must have checked that four bytes are there.
uint32_t ReadLe32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint16_t ReadLe16(const unsigned char* bytes)
{
    // The bytes are promoted to int before the shift, so 0x34, 0x12 reads as 0x1234.
    return uint16_t(bytes[0] | bytes[1] << 8);
}

void PutLe16(std::vector<unsigned char>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// The low half is written first, so 0x00012345 is written as 45 23 01 00.
void PutLe32(std::vector<unsigned char>& out, uint32_t value)
{
    PutLe16(out, uint16_t(value));
    PutLe16(out, uint16_t(value >> 16));
}

} // namespace

// ---- The ranges' block

std::vector<unsigned char> SaveRangesBlock(const std::vector<SChronoRange>& ranges)
{
    // The stream is built apart from the block because the header needs its length. Two ranges
    // give a stream of 2 + 8 = 10 bytes and a block of 14 bytes with header value 10.
    std::vector<unsigned char> stream;
    // A size of exactly 0xFFFF also takes the escape, so a stored count equal to the mark always
    // means that a 32-bit count follows.
    if (ranges.size() < kCountEscape) {
        PutLe16(stream, uint16_t(ranges.size()));
    } else {
        PutLe16(stream, kCountEscape);
        PutLe32(stream, uint32_t(ranges.size()));
    }
    // Ranges are written in list order as they stand, with no check of their order or overlap.
    for (const SChronoRange& range : ranges) {
        PutLe16(stream, range.first);
        PutLe16(stream, range.last);
    }
    std::vector<unsigned char> block;
    block.reserve(kBlockHeader + stream.size());
    PutLe32(block, uint32_t(stream.size()));
    block.insert(block.end(), stream.begin(), stream.end());
    return block;
}

// Returns false on any failed check, and in that case `ranges` is left as it was. It is replaced
// as a whole only at the end.
bool LoadRangesBlock(const unsigned char* block, size_t size, std::vector<SChronoRange>& ranges)
{
    // A block no larger than its header has no room for a count.
    if (!block || size <= kBlockHeader)
        return false;
    // The length and the count come from a stored form: neither may lead past the block. Bytes
    // after the stream are left alone (a block may be larger than what it holds).
    const uint32_t length = ReadLe32(block);
    // This cannot wrap, because size is already known to be larger than the header.
    if (length > size - kBlockHeader)
        return false;
    const unsigned char* stream = block + kBlockHeader;
    size_t at = 0;
    // Two bytes are needed for the 16-bit count.
    if (length < 2)
        return false;
    uint32_t count = ReadLe16(stream);
    at = 2;
    if (count == kCountEscape) {
        // Here `at` is 2 and the length is at least 2, so the subtraction does not wrap.
        if (length - at < 4)
            return false;
        count = ReadLe32(stream + at);
        at += 4;
    }
    // Dividing rather than multiplying keeps a count near 2^32 from overflowing. With length 10
    // and at 2, at most (10 - 2) / 4 = 2 ranges are accepted.
    if (count > (length - at) / 4)
        return false;
    std::vector<SChronoRange> loaded;
    loaded.reserve(count);
    for (uint32_t i = 0; i < count; ++i, at += 4)
        loaded.push_back({ReadLe16(stream + at), ReadLe16(stream + at + 2)});
    ranges = std::move(loaded);
    return true;
}

// ---- Life

CDynChronoCtrl::CDynChronoCtrl(CBaseChart* appearance)
    : CDynChartCtrl(appearance ? appearance : new CChartListAppearance)
{
    // Chronology mode is set from construction on. In that mode the chart's OnTagInfo lets
    // described tags that are not yet listed join, through AcceptNewLoggedTag.
    SetChronologyMode(TRUE, TRUE);
    InitializeIIDs(&DIID_DDynChrono, &DIID_DDynChronoEvents);
}

HRESULT CDynChronoCtrl::GetClassID(LPCLSID clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_DynChronoCtrl;
    return S_OK;
}

const CLSID* CDynChronoCtrl::GetPropPageIDs(ULONG& count)
{
    static const CLSID s_pages[] = {CLSID_DynChronoPropPage};
    count = 1;
    return s_pages;
}

void CDynChronoCtrl::DoPropExchange(CPropExchange* px)
{
    // When saving, the version is the current one, so every property is written. When loading,
    // properties newer than the stored version are skipped and keep their present values.
    ExchangeVersion(px, kPellinxControlVersion);
    COleControl::DoPropExchange(px);
    const bool loading = px->IsLoading();
    const DWORD version = loading ? px->GetVersion() : kPellinxControlVersion;
    PX_Bool(px, "ChronologyDigital", m_digital);
    // Both names fill the same field, so from this version on the later "Digital" decides on load.
    if (version >= 0x00080011)
        PX_Bool(px, "Digital", m_digital);
    // Before this version neither ranges nor milliseconds were stored.
    if (version < 0x0008000A)
        return;
    // The guard holds until the function returns, so it also covers the milliseconds exchange.
    std::lock_guard<std::mutex> hold(m_rangesLock);
    // The exchange keeps the block's length itself: it is given the stream, and the block is
    // made again from what it gives back.
    if (loading) {
        std::vector<BYTE> stream;
        // The blob gives only the stream. The header is added back so that LoadRangesBlock's
        // length checks apply. If the load fails, m_ranges keeps its previous ranges.
        PX_Blob(px, "", stream);
        std::vector<unsigned char> block;
        block.reserve(kBlockHeader + stream.size());
        PutLe32(block, uint32_t(stream.size()));
        block.insert(block.end(), stream.begin(), stream.end());
        LoadRangesBlock(block.data(), block.size(), m_ranges);
    } else {
        const std::vector<unsigned char> block = SaveRangesBlock(m_ranges);
        // The header is stripped when saving, the mirror of the load above.
        std::vector<BYTE> stream(block.begin() + kBlockHeader, block.end());
        PX_Blob(px, "", stream);
    }
    if (version >= 0x00080010) {
        PX_Bool(px, "ShowMilliseconds", m_showMilliseconds);
        // The appearance is touched only on load and after creation. A save changes nothing on
        // screen.
        if (loading && m_created && m_appearance)
            m_appearance->SetShowMSec(m_showMilliseconds != FALSE);
    }
}

// ---- The ranges

bool CDynChronoCtrl::AddressInRanges(LONG address) const
{
    // An address the rule refuses is in no range: its low 16 bits are another register.
    if (ClassifyValueAddress(address) == EValueAddress::Refused)
        return false;
    std::lock_guard<std::mutex> hold(m_rangesLock);
    // With no ranges, every address that passed the rule is accepted.
    if (m_ranges.empty())
        return true;
    // Only the low 16 bits are compared, and both ends are inclusive. With range 1..10, the
    // address 0x00010005 matches because its low bits give 5.
    const uint16_t low = uint16_t(address & 0xFFFF);
    for (const SChronoRange& range : m_ranges)
        if (range.first <= low && low <= range.last)
            return true;
    return false;
}

std::vector<SChronoRange> CDynChronoCtrl::GetRanges() const
{
    std::lock_guard<std::mutex> hold(m_rangesLock);
    // A copy is returned so that callers iterate without holding the lock.
    return m_ranges;
}

void CDynChronoCtrl::AddCurveValue(CLoggedTag* tag, COleDateTime time, double value)
{
    // Values of tags outside the ranges are dropped here. ApplyRecords still counts them in
    // m_valuesReceived after this call.
    if (tag && AddressInRanges(tag->m_tagAddress) && m_appearance)
        m_appearance->CurveAddValue(tag->m_index, time, value);
}

BOOL CDynChronoCtrl::AcceptNewLoggedTag(CLoggedTag* tag)
{
    // OnTagInfo asks this before a described tag that is not yet listed joins the control's tags.
    return tag && AddressInRanges(tag->m_tagAddress);
}

// OnRecords calls this before it shows a block, so each tag of the request's copy is in the
// control's list when ApplyRecords looks records up. Here the ranges are not checked:
// AddCurveValue filters the points.
void CDynChronoCtrl::OnRecordBlock(CDynChartCommRequest* request)
{
    if (!request)
        return;
    for (CLoggedTag* met : request->m_loggedTags) {
        if (!met || m_loggedTags->FindLoggedTag(met->m_isChronology, met->m_tableIndex, met->m_tagAddress,
                                                met->m_isAnalog))
            continue;
        // InternalRelease gives up the reference the copy was created with, the same pattern
        // OnTagInfo uses.
        auto* joining = new CLoggedTag(*met);
        m_loggedTags->Add(joining);
        joining->InternalRelease();
    }
}

// ---- Automation

void CDynChronoCtrl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CDynChronoCtrl;
    // The table is built once. RangeCount can be read but not set, and Digital and Analog are two
    // views of the one field m_digital.
    static const CDispatchMember s_members[] = {
        DispMethod<T, &T::DownloadData>("DownloadData", kChronoDownloadData, VT_BOOL),
        DispGet<T, &T::GetRangeCount>("RangeCount", kChronoRangeCount),
        DispPutNotSupported("RangeCount", kChronoRangeCount),
        DispMethod<T, &T::AddRange>("AddRange", kChronoAddRange),
        DispMethod<T, &T::RemoveRange>("RemoveRange", kChronoRemoveRange),
        DispMethod<T, &T::RangeMin>("RangeMin", kChronoRangeMin),
        DispMethod<T, &T::RangeMax>("RangeMax", kChronoRangeMax),
        DispMethod<T, &T::ClearRanges>("ClearRanges", kChronoClearRanges),
        DispGet<T, &T::GetDigital>("Digital", kChronoDigital, VT_BOOL),
        DispPut<T, &T::SetDigital>("Digital", kChronoDigital),
        DispGet<T, &T::GetAnalog>("Analog", kChronoAnalog, VT_BOOL),
        DispPut<T, &T::SetAnalog>("Analog", kChronoAnalog),
        DispGet<T, &T::GetShowMilliseconds>("ShowMilliseconds", kChronoShowMilliseconds, VT_BOOL),
        DispPut<T, &T::SetShowMilliseconds>("ShowMilliseconds", kChronoShowMilliseconds),
        DispMethod<T, &T::AboutBox>("AboutBox", DISPID_ABOUTBOX),
    };
    parts.push_back(DispatchMapPart<T>(s_members));
    // Not the chart control's table: only the framework's.
    CPellinxCtrl::GetDispatchMap(parts);
}

HRESULT CDynChronoCtrl::GetRangeCount(LONG* value)
{
    std::lock_guard<std::mutex> hold(m_rangesLock);
    *value = LONG(m_ranges.size());
    return S_OK;
}

HRESULT CDynChronoCtrl::AddRange(LONG start, LONG end)
{
    // An end outside the addresses would be cut to another address and match what was not asked.
    constexpr LONG kLastAddress = std::numeric_limits<uint16_t>::max();
    // Start must lie strictly below end. AddRange(5, 5) is refused, and AddRange(0, 65535) is the
    // widest range accepted. Duplicates and overlaps are kept.
    if (start >= end || start < 0 || end > kLastAddress)
        return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> hold(m_rangesLock);
        m_ranges.push_back({uint16_t(start), uint16_t(end)});
    }
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChronoCtrl::RemoveRange(LONG index)
{
    {
        std::lock_guard<std::mutex> hold(m_rangesLock);
        // The index is checked under the same lock as the erase, so no other change can come
        // between the two.
        if (index < 0 || size_t(index) >= m_ranges.size())
            return DISP_E_BADINDEX;
        m_ranges.erase(m_ranges.begin() + index);
    }
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChronoCtrl::RangeMin(LONG index, LONG* value)
{
    std::lock_guard<std::mutex> hold(m_rangesLock);
    if (index < 0 || size_t(index) >= m_ranges.size())
        return DISP_E_BADINDEX;
    *value = m_ranges[size_t(index)].first;
    return S_OK;
}

HRESULT CDynChronoCtrl::RangeMax(LONG index, LONG* value)
{
    std::lock_guard<std::mutex> hold(m_rangesLock);
    if (index < 0 || size_t(index) >= m_ranges.size())
        return DISP_E_BADINDEX;
    *value = m_ranges[size_t(index)].last;
    return S_OK;
}

HRESULT CDynChronoCtrl::ClearRanges()
{
    {
        std::lock_guard<std::mutex> hold(m_rangesLock);
        m_ranges.clear();
    }
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChronoCtrl::GetDigital(VARIANT_BOOL* value)
{
    *value = m_digital ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CDynChronoCtrl::SetDigital(VARIANT_BOOL value)
{
    // The chart's OnGetRequest picks the digital or the analog chronology by this flag.
    m_digital = value != VARIANT_FALSE;
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChronoCtrl::GetAnalog(VARIANT_BOOL* value)
{
    *value = m_digital ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

HRESULT CDynChronoCtrl::SetAnalog(VARIANT_BOOL value)
{
    // Setting Analog to TRUE clears Digital and setting it to FALSE sets Digital, because both
    // share the one flag.
    m_digital = value == VARIANT_FALSE;
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChronoCtrl::AboutBox()
{
    ShowAboutBox(IDS_DYNCHRONO_TYPENAME, IDB_DYNCHRONO);
    return S_OK;
}

HRESULT DynChronoCtrlFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynChronoCtrl>::Create(iid, object);
}

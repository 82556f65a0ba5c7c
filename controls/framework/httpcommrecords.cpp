/*
 * Each record is archived field by field through Serialize, and every set goes as a DWORD count
 * followed by its elements. On loading, each count is checked against the least bytes its elements
 * need before any element is read, so a false count ends the read at once. A request carries six
 * key sets and trailing flags chosen by its version. A reply carries values, descriptions and
 * station states in maps keyed by their first field. MergeResponseSet folds one reply's maps into
 * an accumulated reply through each element's Assign, and LoadRecord reads any record from a byte
 * span through a memory file.
 */
#include "framework/httpcommrecords.h"

#include "archive/exceptions.h"
#include "archive/file.h"
#include "com/variantarchive.h"

#include <utility>
#include <vector>

namespace OVN {

namespace {

// The least bytes an element of each set takes on the wire: a count is checked against them
// before anything is read, so that a false count ends the read at once.
constexpr ULONGLONG kMinDword = 4;
// A string takes at least one byte even when it is empty.
constexpr ULONGLONG kMinString = 1;
constexpr ULONGLONG kMinWord = 2;
// A DWORD id and three WORDs: 4 + 2 + 2 + 2 = 10.
constexpr ULONGLONG kMinAddressKey = 10;
// The name's least byte and three WORDs: 1 + 6 = 7.
constexpr ULONGLONG kMinNameKey = 7;
constexpr ULONGLONG kMinValue = 15;       // id, time, VT_EMPTY, stale
constexpr ULONGLONG kMinDescription = 22; // id, 3 strings, flag, address, formatting (12)
// A WORD station, the name's least byte and a DWORD state: 2 + 1 + 4 = 7.
constexpr ULONGLONG kMinState = 7;

DWORD LoadCount(CArchive& ar, ULONGLONG minElement)
{
    DWORD count = 0;
    ar >> count;
    // The product is taken in 64 bits, so it cannot wrap. Example: a count of 0xFFFFFFFF with
    // 10-byte keys asks for about 43 GB, and the check ends the read before any key is read.
    ar.CheckAvailable(ULONGLONG(count) * minElement);
    return count;
}

// A set on the wire: its DWORD count, then each element in the set's order.
template <class Set, class Store> void StoreEach(CArchive& ar, const Set& set, Store store)
{
    ar << DWORD(set.size());
    // Elements go in the set's own order, so two sets with the same elements store the same bytes.
    for (const auto& element : set)
        store(element);
}

// Reads the count, then that many elements, each made by `load` and inserted; an element whose
// key is there already is dropped (the first one read stays).
template <class Set, class Load> void LoadEach(CArchive& ar, Set& set, ULONGLONG minElement, Load load)
{
    // An element with a duplicate key still consumes its bytes, which keeps the read in step. The
    // set then holds fewer elements than the count, and storing it again writes the smaller count.
    for (DWORD n = LoadCount(ar, minElement); n; --n)
        set.insert(load());
}

template <class T> T Load(CArchive& ar)
{
    T value{};
    ar >> value;
    return value;
}

void StoreSet(CArchive& ar, const DwordSet& set)
{
    StoreEach(ar, set, [&](DWORD id) { ar << id; });
}

void LoadSet(CArchive& ar, DwordSet& set)
{
    LoadEach(ar, set, kMinDword, [&] { return Load<DWORD>(ar); });
}

void StoreSet(CArchive& ar, const StringSet& set)
{
    StoreEach(ar, set, [&](const CString& name) { ar << name; });
}

void LoadSet(CArchive& ar, StringSet& set)
{
    LoadEach(ar, set, kMinString, [&] { return Load<CString>(ar); });
}

void StoreSet(CArchive& ar, const WordSet& set)
{
    StoreEach(ar, set, [&](WORD station) { ar << station; });
}

void LoadSet(CArchive& ar, WordSet& set)
{
    LoadEach(ar, set, kMinWord, [&] { return Load<WORD>(ar); });
}

void StoreSet(CArchive& ar, const AddressKeySet& set)
{
    StoreEach(ar, set, [&](const AddressKey& key) { ar << key.id << key.count << key.kind << key.start; });
}

void LoadSet(CArchive& ar, AddressKeySet& set)
{
    LoadEach(ar, set, kMinAddressKey, [&] {
        AddressKey key;
        ar >> key.id >> key.count >> key.kind >> key.start;
        return key;
    });
}

void StoreSet(CArchive& ar, const NameKeySet& set)
{
    StoreEach(ar, set, [&](const NameKey& key) { ar << key.name << key.count << key.kind << key.start; });
}

void LoadSet(CArchive& ar, NameKeySet& set)
{
    LoadEach(ar, set, kMinNameKey, [&] {
        NameKey key;
        ar >> key.name >> key.count >> key.kind >> key.start;
        return key;
    });
}

void StoreSet(CArchive& ar, const TagValueSet& set)
{
    StoreEach(ar, set, [&](const auto& entry) {
        const TagValueRecord& record = entry.second;
        // The 64-bit time goes as its low DWORD, then its high DWORD.
        ar << record.id << DWORD(record.time) << DWORD(record.time >> 32);
        ar << record.value.Get();
        StoreFlag(ar, record.stale);
    });
}

void LoadSet(CArchive& ar, TagValueSet& set)
{
    LoadEach(ar, set, kMinValue, [&] {
        TagValueRecord record;
        record.id = Load<DWORD>(ar);
        // The low half is read into a variable of its own: if both halves were read in one
        // expression, the order of the two reads would be unspecified.
        const DWORD low = Load<DWORD>(ar);
        record.time = ULONGLONG(Load<DWORD>(ar)) << 32 | low;
        ar >> record.value.Get();
        record.stale = LoadFlag(ar);
        // std::pair builds its first member before its second, so the id is copied before the
        // record is moved.
        return std::make_pair(record.id, std::move(record));
    });
}

void StoreSet(CArchive& ar, const TagDescriptionSet& set)
{
    StoreEach(ar, set, [&](const auto& entry) {
        const TagDescription& description = entry.second;
        ar << description.id << description.name << description.longText;
        StoreFlag(ar, description.isRegister);
        ar << description.address << description.shortText;
        // Serialize takes no const object, hence the cast; the archive is storing here.
        const_cast<CTagValueFormatting&>(description.formatting).Serialize(ar);
    });
}

void LoadSet(CArchive& ar, TagDescriptionSet& set)
{
    LoadEach(ar, set, kMinDescription, [&] {
        TagDescription description;
        // The wire order is not the struct's: the long text comes before the register flag, and
        // the short text comes after the address.
        ar >> description.id >> description.name >> description.longText;
        description.isRegister = LoadFlag(ar);
        ar >> description.address >> description.shortText;
        description.formatting.Serialize(ar);
        return std::make_pair(description.id, std::move(description));
    });
}

void StoreSet(CArchive& ar, const StationStateSet& set)
{
    StoreEach(ar, set, [&](const auto& entry) {
        const StationStateRecord& record = entry.second;
        ar << record.station << record.name << record.state;
    });
}

void LoadSet(CArchive& ar, StationStateSet& set)
{
    LoadEach(ar, set, kMinState, [&] {
        StationStateRecord record;
        ar >> record.station >> record.name >> record.state;
        return std::make_pair(record.station, std::move(record));
    });
}

template <class Set> void Merge(Set& accumulated, const Set& reply)
{
    for (const auto& [key, element] : reply) {
        auto found = accumulated.find(key);
        if (found == accumulated.end())
            accumulated.emplace(key, element);
        else
            found->second.Assign(element);
    }
}

// Equal element by element, as the set's own order sees its elements.
template <class Set> bool SameElements(const Set& a, const Set& b)
{
    if (a.size() != b.size())
        return false;
    // Elements match when neither orders before the other, which is equivalence by the comparator,
    // not ==. Example: two NameKeySets whose names differ only in case compare equal. Both sets
    // use the same stateless order, so walking them side by side pairs equal positions.
    const auto less = a.key_comp();
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (less(*i, *j) || less(*j, *i))
            return false;
    }
    return true;
}

} // namespace

bool AddressKeyLess::operator()(const AddressKey& a, const AddressKey& b) const
{
    if (a.id != b.id)
        return a.id < b.id;
    if (a.start != b.start)
        return a.start < b.start;
    if (a.count != b.count)
        return a.count < b.count;
    // The kind word compares as signed, so kind 0x8000 (-32768) orders before kind 0.
    return SHORT(a.kind) < SHORT(b.kind);
}

bool NameKeyLess::operator()(const NameKey& a, const NameKey& b) const
{
    // CompareNoCase makes "A.B" and "a.b" one key, and a set keeps the spelling inserted first.
    if (int order = a.name.CompareNoCase(b.name))
        return order < 0;
    if (a.count != b.count)
        return a.count < b.count;
    if (a.kind != b.kind)
        return SHORT(a.kind) < SHORT(b.kind);
    return a.start < b.start;
}

void TagValueRecord::Assign(const TagValueRecord& newer)
{
    id = newer.id;
    if (newer.stale) {
        stale = true;
        return;
    }
    value = newer.value;
    time = newer.time;
    stale = false;
}

COrvaneCommRequest::COrvaneCommRequest(DWORD exchangeId, BYTE demandSampling)
    : m_exchangeId(exchangeId), m_demandSampling(demandSampling)
{
}

bool COrvaneCommRequest::IsEmpty() const
{
    return m_tagIds.empty() && m_tagNames.empty() && m_stations.empty() && m_stationNames.empty() &&
           m_addressKeys.empty() && m_nameKeys.empty();
}

void COrvaneCommRequest::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_exchangeId << m_version;
        // With all six sets empty only the flag is stored; a reader then leaves its sets as they
        // were constructed.
        const bool empty = IsEmpty();
        StoreFlag(ar, empty);
        if (!empty) {
            StoreSet(ar, m_tagIds);
            StoreSet(ar, m_tagNames);
            StoreSet(ar, m_stations);
            StoreSet(ar, m_stationNames);
            StoreSet(ar, m_addressKeys);
            StoreSet(ar, m_nameKeys);
        }
        StoreFlag(ar, m_demandSampling != 0);
        StoreFlag(ar, m_keep != 0);
        return;
    }
    ar >> m_exchangeId >> m_version;
    if (!LoadFlag(ar)) {
        LoadSet(ar, m_tagIds);
        LoadSet(ar, m_tagNames);
        LoadSet(ar, m_stations);
        LoadSet(ar, m_stationNames);
        LoadSet(ar, m_addressKeys);
        LoadSet(ar, m_nameKeys);
    }
    // A version 1 request ends after the sets: m_demandSampling keeps the constructor's value, and
    // below version 3 m_keep stays 1.
    if (m_version >= 2)
        m_demandSampling = LoadFlag(ar) ? 1 : 0;
    if (m_version >= 3)
        m_keep = LoadFlag(ar) ? 1 : 0;
}

bool COrvaneCommRequest::operator==(const COrvaneCommRequest& other) const
{
    return m_exchangeId == other.m_exchangeId && m_version == other.m_version &&
           SameElements(m_tagIds, other.m_tagIds) && SameElements(m_tagNames, other.m_tagNames) &&
           SameElements(m_stations, other.m_stations) && SameElements(m_stationNames, other.m_stationNames) &&
           SameElements(m_addressKeys, other.m_addressKeys) && SameElements(m_nameKeys, other.m_nameKeys) &&
           m_demandSampling == other.m_demandSampling;
}

void COrvaneCommRequest::Assign(const COrvaneCommRequest& other)
{
    if (this == &other)
        return;
    m_exchangeId = other.m_exchangeId;
    m_version = other.m_version;
    m_tagIds = other.m_tagIds;
    m_tagNames = other.m_tagNames;
    m_stations = other.m_stations;
    m_stationNames = other.m_stationNames;
    m_addressKeys = other.m_addressKeys;
    m_nameKeys = other.m_nameKeys;
    m_demandSampling = other.m_demandSampling;
}

CSorvikCommResponse::CSorvikCommResponse(BYTE accessLevel, DWORD exchangeId)
    : m_exchangeId(exchangeId), m_accessLevel(accessLevel)
{
}

void CSorvikCommResponse::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The access level follows the version; a reply has no trailing flags in any version.
        ar << m_exchangeId << m_version << m_accessLevel;
        const bool empty = IsEmpty();
        StoreFlag(ar, empty);
        if (!empty) {
            StoreSet(ar, m_values);
            StoreSet(ar, m_descriptions);
            StoreSet(ar, m_states);
        }
        return;
    }
    ar >> m_exchangeId >> m_version >> m_accessLevel;
    // A true flag means the three sets were left out, and the record's maps stay as constructed.
    if (!LoadFlag(ar)) {
        LoadSet(ar, m_values);
        LoadSet(ar, m_descriptions);
        LoadSet(ar, m_states);
    }
}

void COrvaneUnreg::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_exchangeId;
    else
        ar >> m_exchangeId;
}

void MergeResponseSet(TagValueSet& accumulated, const TagValueSet& reply)
{
    Merge(accumulated, reply);
}

void MergeResponseSet(TagDescriptionSet& accumulated, const TagDescriptionSet& reply)
{
    Merge(accumulated, reply);
}

void MergeResponseSet(StationStateSet& accumulated, const StationStateSet& reply)
{
    Merge(accumulated, reply);
}

void LoadRecord(CObject& record, std::string_view bytes)
{
    // The memory file takes a BYTE pointer, not a const view, hence the copy.
    std::vector<BYTE> copy(bytes.begin(), bytes.end());
    // The memory file's size is a UINT, so longer input is refused as an end of file instead of
    // being cut short.
    if (copy.size() > 0xFFFFFFFFu)
        AfxThrowArchiveException(CArchiveException::endOfFile);
    CMemFile file(copy.data(), UINT(copy.size()));
    CArchive ar(&file, CArchive::load, 4096);
    record.Serialize(ar);
}

} // namespace OVN

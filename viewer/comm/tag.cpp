/*
 * Holds a form's tags and exposes each one to hosted controls. CTag keeps a tag's id, name,
 * address, type word, kind and string length, and holds a reference on its station. Its interface
 * parts read and write the tag itself or, for most ITag methods, its numeric companion, which is
 * found through the tag's table. CTagList owns the tags by id, links each one to a station of a
 * given CStationList, and reads and writes them as a form file's table. String lengths go through
 * SerializeTagExtras, which on load replays the string records Serialize last built, so it must
 * follow Serialize.
 */
#include "comm/tag.h"

#include "com/bstr.h"

// Schema 2 is written; schemas 0 and 1, which lack the kind, are still read.
IMPLEMENT_SERIAL(CTag, CCmdTarget, 2 | VERSIONABLE_SCHEMA)

HRESULT UnknownOf(CCmdTarget* target, IUnknown** unknown)
{
    *unknown = nullptr;
    // The out argument is cleared above, so a null target answers S_OK with a null IUnknown.
    if (target == nullptr)
        return S_OK;
    return target->ExternalQueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown));
}

CTag::CTag()
{
    InitParts();
}

// m_station and m_table are left out of the initializer: the table stays null until a list adopts
// the copy, and the station is taken through SetStation so the copy holds its own reference.
CTag::CTag(const CTag& other)
    : m_id(other.m_id), m_name(other.m_name), m_loadedStationId(other.m_loadedStationId),
      m_address(other.m_address), m_typeWord(other.m_typeWord), m_unavailable(other.m_unavailable),
      m_kind(other.m_kind), m_stringLength(other.m_stringLength)
{
    InitParts();
    SetStation(other.m_station);
}

CTag::~CTag()
{
    // Releases the station reference the tag holds.
    SetStation(nullptr);
}

void CTag::InitParts()
{
    m_xGMETag.m_outer = this;
    m_xTag.m_outer = this;
    m_xTerminalInfo.m_outer = this;
    m_xTextTagInfo.m_outer = this;
}

void CTag::SetStation(CStation* station)
{
    // Linking the station already held changes nothing.
    if (station == m_station)
        return;
    // The new reference is taken before the old one is released.
    if (station != nullptr)
        station->ExternalAddRef();
    CStation* old = m_station;
    m_station = station;
    // Clearing the station keeps m_loadedStationId, so GetStationId still answers the last
    // station's id.
    if (station != nullptr)
        m_loadedStationId = station->m_id;
    if (old != nullptr)
        old->ExternalRelease();
}

DWORD CTag::GetStationId() const
{
    return m_station != nullptr ? m_station->m_id : m_loadedStationId;
}

void CTag::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // GetStationId writes the loaded id for a tag not linked to a station; a text tag writes
        // no type word.
        ar << m_id << m_name << GetStationId() << m_address << m_kind;
        if (m_kind == kNumericTag)
            ar << m_typeWord;
        return;
    }
    const UINT schema = ar.GetObjectSchema();
    if (schema > 2)
        AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName);
    ar >> m_id >> m_name >> m_loadedStationId >> m_address;
    // Schemas 0 and 1 have no kind: every such record is numeric and carries its type word.
    if (schema < 2) {
        ar >> m_typeWord;
        m_kind = kNumericTag;
        return;
    }
    ar >> m_kind;
    // A text tag's type word is not stored; 8 has low bits 0, so a loaded text tag is not a string
    // type and has no string extra.
    if (m_kind == kNumericTag)
        ar >> m_typeWord;
    else
        m_typeWord = kTextTagTypeWord;
}

CTag* CTag::GetNumericCompanion() const
{
    if (m_kind == kNumericTag)
        return const_cast<CTag*>(this);
    // Companions are found only while the tag is in a table and linked to a station, so a copy not
    // yet added answers null; FindTag returns the first match in table order.
    if (m_table == nullptr || m_station == nullptr)
        return nullptr;
    return m_table->FindTag(m_station->m_id, m_name, kNumericTag);
}

CTag* CTag::GetTextCompanion() const
{
    if (m_kind == kTextTag)
        return const_cast<CTag*>(this);
    if (m_table == nullptr || m_station == nullptr)
        return nullptr;
    return m_table->FindTag(m_station->m_id, m_name, kTextTag);
}

void* CTag::GetInterfaceOf(REFIID iid)
{
    if (IsEqualIID(iid, IID_IGMETag))
        return static_cast<IGMETag*>(&m_xGMETag);
    if (IsEqualIID(iid, IID_ITag))
        return static_cast<ITag*>(&m_xTag);
    if (IsEqualIID(iid, IID_ITerminalInfo))
        return static_cast<ITerminalInfo*>(&m_xTerminalInfo);
    if (IsEqualIID(iid, IID_ITextTagInfo))
        return static_cast<ITextTagInfo*>(&m_xTextTagInfo);
    return CCmdTarget::GetInterfaceOf(iid);
}

// ---- IGMETag

HRESULT CTag::XGMETag::GetId(LONG* id)
{
    *id = LONG(Outer()->m_id);
    return S_OK;
}

HRESULT CTag::XGMETag::GetName(BSTR* name)
{
    *name = BstrFromUtf8(Outer()->m_name.GetString());
    return S_OK;
}

HRESULT CTag::XGMETag::GetAddress(LONG* address)
{
    *address = LONG(Outer()->m_address);
    return S_OK;
}

HRESULT CTag::XGMETag::GetStation(IStation** station)
{
    *station = nullptr;
    // The IStation pointer comes from QueryInterface; with no station the out argument stays null
    // and S_OK is still returned.
    if (CStation* own = Outer()->m_station)
        own->ExternalQueryInterface(IID_IStation, reinterpret_cast<void**>(station));
    return S_OK;
}

HRESULT CTag::XGMETag::GetTypeWord(LONG* type)
{
    *type = LONG(Outer()->m_typeWord);
    return S_OK;
}

HRESULT CTag::XGMETag::GetUnavailable(SHORT* unavailable)
{
    *unavailable = Outer()->m_unavailable;
    return S_OK;
}

HRESULT CTag::XGMETag::GetKind(SHORT* kind)
{
    *kind = SHORT(Outer()->m_kind);
    return S_OK;
}

// ---- ITag: through the numeric companion

HRESULT CTag::XTag::GetName(BSTR* name)
{
    *name = BstrFromUtf8(Outer()->m_name.GetString());
    return S_OK;
}

HRESULT CTag::XTag::GetAddressText(BSTR* text)
{
    // Hex digits with no prefix: address 0xC601 gives "C601"; with no numeric companion the text
    // is empty.
    CString hex;
    if (const CTag* numeric = Outer()->GetNumericCompanion())
        hex.Format("%X", unsigned(numeric->m_address));
    *text = BstrFromUtf8(hex.GetString());
    return S_OK;
}

HRESULT CTag::XTag::GetAddress(LONG* address)
{
    // -1 marks a tag with no numeric companion.
    const CTag* numeric = Outer()->GetNumericCompanion();
    *address = numeric != nullptr ? LONG(numeric->m_address) : -1;
    return S_OK;
}

HRESULT CTag::XTag::GetTypeWord(LONG* type)
{
    const CTag* numeric = Outer()->GetNumericCompanion();
    *type = numeric != nullptr ? LONG(numeric->m_typeWord) : 0;
    return S_OK;
}

HRESULT CTag::XTag::GetTextCompanion(IUnknown** tag)
{
    return UnknownOf(Outer()->GetTextCompanion(), tag);
}

HRESULT CTag::XTag::GetId(LONG* id)
{
    const CTag* numeric = Outer()->GetNumericCompanion();
    *id = numeric != nullptr ? LONG(numeric->m_id) : 0;
    return S_OK;
}

HRESULT CTag::XTag::GetStation(IUnknown** station)
{
    return UnknownOf(Outer()->m_station, station);
}

HRESULT CTag::XTag::GetUnavailable(SHORT* unavailable)
{
    const CTag* numeric = Outer()->GetNumericCompanion();
    *unavailable = numeric != nullptr ? numeric->m_unavailable : 0;
    return S_OK;
}

HRESULT CTag::XTag::SetName(BSTR name)
{
    // ITag's setters change the numeric companion, so on a text tag its own name, address and type
    // word stay as they are; with no companion nothing changes and S_OK is still returned.
    if (CTag* numeric = Outer()->GetNumericCompanion())
        numeric->m_name = CString(Utf8FromBstr(name));
    return S_OK;
}

HRESULT CTag::XTag::SetAddress(LONG address)
{
    if (CTag* numeric = Outer()->GetNumericCompanion())
        numeric->m_address = DWORD(address);
    return S_OK;
}

HRESULT CTag::XTag::SetTypeWord(LONG type)
{
    if (CTag* numeric = Outer()->GetNumericCompanion())
        numeric->m_typeWord = DWORD(type);
    return S_OK;
}

// ---- ITerminalInfo and ITextTagInfo

HRESULT CTag::XTerminalInfo::GetTerminalNumber(LONG* number)
{
    *number = LONG(Outer()->m_address - kTerminalBaseAddress);
    return S_OK;
}

HRESULT CTag::XTerminalInfo::GetNumericCompanion(IUnknown** tag)
{
    return UnknownOf(Outer()->CTag::GetNumericCompanion(), tag);
}

HRESULT CTag::XTerminalInfo::GetAddress(LONG* address)
{
    *address = LONG(Outer()->m_address);
    return S_OK;
}

HRESULT CTag::XTerminalInfo::SetTerminalNumber(LONG number)
{
    Outer()->m_address = DWORD(number) + kTerminalBaseAddress;
    return S_OK;
}

HRESULT CTag::XTerminalInfo::SetAddress(LONG address)
{
    Outer()->m_address = DWORD(address);
    return S_OK;
}

HRESULT CTag::XTextTagInfo::GetStringLength(LONG* length)
{
    // Only a tag whose type word's low 3 bits are 5 answers a length; any other fails without
    // touching the out argument.
    if (!Outer()->IsStringTag())
        return E_FAIL;
    *length = Outer()->m_stringLength;
    return S_OK;
}

HRESULT CTag::XTextTagInfo::SetStringLength(LONG length)
{
    // Only the range is checked, not the type, so a length can be set on a tag that is not a
    // string tag.
    if (length < kMinStringLength || length > kMaxStringLength)
        return E_FAIL;
    Outer()->m_stringLength = length;
    return S_OK;
}

// ---- CTagList

IMPLEMENT_SERIAL(CTagList, CObject, 1)

CTagList::CTagList() = default;

CTagList::~CTagList()
{
    RemoveAll();
}

CTag* CTagList::FindTag(DWORD stationId, LPCTSTR name, DWORD kind) const
{
    for (CTag* tag : Entries()) {
        // Tags with no station never match, whatever their loaded station id.
        if (tag->m_station != nullptr && tag->m_station->m_id == stationId && tag->m_kind == kind &&
            tag->m_name.CompareNoCase(name) == 0)
            return tag;
    }
    return nullptr;
}

CTag* CTagList::AddTag(CStation* station, LPCTSTR name, DWORD address, DWORD typeWord, DWORD kind, DWORD id,
                       LONG stringLength)
{
    // Checked before anything is stored: a refused tag must not keep a new address and type.
    const bool stringType = (typeWord & 7) == kStringTagType;
    if (stringType && (stringLength < kMinStringLength || stringLength > kMaxStringLength))
        AfxThrowInvalidArgException();
    // A null station finds nothing, so every call with one makes a new tag.
    CTag* tag = station != nullptr ? FindTag(station->m_id, name, kind) : nullptr;
    if (tag == nullptr) {
        // The explicit id is checked only for a new tag; a found tag keeps its own id.
        if (id != DWORD(-1) && Lookup(id) != nullptr)
            AfxThrowInvalidArgException();
        tag = new CTag;
        tag->m_id = id != DWORD(-1) ? id : NextFreeId();
        tag->SetStation(station);
        tag->m_name = name;
        tag->m_kind = kind;
        Add(tag);
    }
    // Address and type word are overwritten on a found tag too; the string length only for a
    // string type, so the default 1 never reaches another type.
    tag->m_address = address;
    tag->m_typeWord = typeWord;
    if (stringType)
        tag->m_stringLength = stringLength;
    return tag;
}

void CTagList::CopyFrom(const CTagList& other, const CStationList& stations)
{
    if (&other == this)
        return;
    RemoveAll();
    // The string records describe the last loaded table, not the copied tags, so they are dropped.
    m_stringRecords.clear();
    SetNextId(other.GetNextId());
    for (CTag* tag : other.Entries()) {
        auto* copy = new CTag(*tag);
        // The copy first holds the source's station; this relinks it to the station of the same id
        // in the given table, or to none, keeping that id as its loaded station id.
        copy->SetStation(stations.GetStation(tag->GetStationId()));
        Add(copy);
    }
}

void CTagList::Serialize(CArchive& ar, const CStationList& stations)
{
    ar.SerializeClass(RUNTIME_CLASS(CTagList));
    if (ar.IsStoring()) {
        // A 4-byte count, then each tag in table order, the same order SerializeTagExtras writes
        // the string lengths in.
        ar << static_cast<DWORD>(GetCount());
        for (CTag* tag : Entries())
            ar.WriteOwnedObject(tag);
        return;
    }
    DWORD count = 0;
    ar >> count;
    CLoadedEntries<CTag> loaded;
    std::vector<std::pair<bool, DWORD>> stringRecords;
    for (DWORD i = 0; i < count; ++i) {
        CTag* tag = ReadTableEntry<CTag>(ar);
        // Taken before a dropped tag is released, so its string length can still be passed over
        // later.
        const bool stringExtra = tag->HasStringExtra();
        // Stations are matched by the id the record holds.
        CStation* station = stations.GetStation(tag->m_loadedStationId);
        if (station == nullptr) {
            // A tag of no station of the form is dropped, but its string length still follows.
            if (stringExtra)
                stringRecords.emplace_back(false, 0);
            tag->ExternalRelease();
            continue;
        }
        tag->SetStation(station);
        loaded.entries.push_back(tag);
        // Kept tags are recorded by id, which SerializeTagExtras looks up later.
        if (stringExtra)
            stringRecords.emplace_back(true, tag->m_id);
    }
    ReplaceWithLoaded(loaded, ar);
    // Swapped in only after ReplaceWithLoaded returns, so a refused table leaves the previous
    // string records in place.
    m_stringRecords.swap(stringRecords);
}

void CTagList::SerializeTagExtras(CArchive& ar)
{
    if (ar.IsStoring()) {
        for (CTag* tag : Entries()) {
            // Only numeric string tags write a length, matching the HasStringExtra test Serialize
            // makes on load.
            if (tag->HasStringExtra())
                ar << tag->m_stringLength;
        }
        return;
    }
    for (const auto& [kept, id] : m_stringRecords) {
        LONG length = 0;
        ar >> length;
        // Every length is checked, even one belonging to a dropped tag.
        if (length < kMinStringLength || length > kMaxStringLength)
            AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
        // Dropped records, and ids no longer in the table, only use up their 4 bytes.
        if (CTag* tag = kept ? Lookup(id) : nullptr)
            tag->m_stringLength = length;
    }
}

/*
 * Implements logged tags and their table: a logged tag keeps a counted reference on its station
 * and reaches its tag through the owning table's tag list. The COM part forwards IDataLoggingTag
 * calls to the outer object. The table finds entries by station, kind index and name or number,
 * and loads its records against a station table, dropping those whose station is not there. Loaded
 * entries replace the old ones only after every record has been read.
 */
#include "comm/loggedtag.h"

#include "com/bstr.h"

IMPLEMENT_SERIAL(CLoggedTag, CCmdTarget, 2 | VERSIONABLE_SCHEMA)

CLoggedTag::CLoggedTag()
{
    // The interface part reaches this object only through m_outer, so every IDataLoggingTag call
    // depends on it being set.
    m_xDataLoggingTag.m_outer = this;
}

CLoggedTag::CLoggedTag(const CLoggedTag& other)
    : m_id(other.m_id), m_loadedStationId(other.m_loadedStationId), m_tagId(other.m_tagId),
      m_shortValue(other.m_shortValue), m_name(other.m_name), m_kindWord(other.m_kindWord),
      m_number(other.m_number)
{
    m_xDataLoggingTag.m_outer = this;
    // SetStation takes a reference of its own, so the copy and the original each release one.
    SetStation(other.m_station);
}

CLoggedTag::~CLoggedTag()
{
    // Gives back the station reference taken in SetStation.
    SetStation(nullptr);
}

void CLoggedTag::SetStation(CStation* station)
{
    if (station == m_station)
        return;
    if (station != nullptr)
        station->ExternalAddRef();
    CStation* old = m_station;
    m_station = station;
    // Clearing the station leaves the last id here, so GetStationId still answers it.
    if (station != nullptr)
        m_loadedStationId = station->m_id;
    if (old != nullptr)
        old->ExternalRelease();
}

DWORD CLoggedTag::GetStationId() const
{
    return m_station != nullptr ? m_station->m_id : m_loadedStationId;
}

void CLoggedTag::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The station id comes from GetStationId, so a tag without a station writes the id it was
        // loaded with; m_shortValue and m_name are not written.
        ar << m_id << GetStationId() << m_tagId << m_kindWord << m_number;
        return;
    }
    ar >> m_id >> m_loadedStationId >> m_tagId >> m_kindWord >> m_number;
}

DWORD CLoggedTag::GetKindIndex() const
{
    DWORD index;
    // Example: kind word 0x80002000 masks to 0x2000, index 1, and the flag brings it back to
    // 0x80000001.
    switch (m_kindWord & ~kLoggedKindFlag) {
    case 0x1000:
        index = 0;
        break;
    case 0x2000:
        index = 1;
        break;
    case 0x4000:
        index = 2;
        break;
    case 0x100:
        index = 4;
        break;
    default:
        index = 3;
        break;
    }
    return index | (m_kindWord & kLoggedKindFlag);
}

CTag* CLoggedTag::GetTag() const
{
    // Null when the tag is in no table or the table has no tag list.
    if (m_table == nullptr || m_table->GetTagList() == nullptr)
        return nullptr;
    return m_table->GetTagList()->GetTag(m_tagId);
}

void* CLoggedTag::GetInterfaceOf(REFIID iid)
{
    if (IsEqualIID(iid, IID_IDataLoggingTag))
        return static_cast<IDataLoggingTag*>(&m_xDataLoggingTag);
    return CCmdTarget::GetInterfaceOf(iid);
}

// ---- IDataLoggingTag

HRESULT CLoggedTag::XDataLoggingTag::GetTag(IUnknown** tag)
{
    return UnknownOf(Outer()->CLoggedTag::GetTag(), tag);
}

HRESULT CLoggedTag::XDataLoggingTag::GetName(BSTR* name)
{
    *name = BstrFromUtf8("");
    return S_OK;
}

HRESULT CLoggedTag::XDataLoggingTag::GetKindWord(LONG* kind)
{
    *kind = LONG(Outer()->m_kindWord);
    return S_OK;
}

HRESULT CLoggedTag::XDataLoggingTag::GetNumber(LONG* number)
{
    *number = Outer()->m_number;
    return S_OK;
}

HRESULT CLoggedTag::XDataLoggingTag::GetStation(IUnknown** station)
{
    return UnknownOf(Outer()->m_station, station);
}

HRESULT CLoggedTag::XDataLoggingTag::GetShortValue(SHORT* value)
{
    *value = Outer()->m_shortValue;
    return S_OK;
}

HRESULT CLoggedTag::XDataLoggingTag::SetNumber(LONG number)
{
    Outer()->m_number = number;
    return S_OK;
}

HRESULT CLoggedTag::XDataLoggingTag::SetKindWord(LONG kind)
{
    Outer()->m_kindWord = DWORD(kind);
    return S_OK;
}

// ---- CLoggedTagList

IMPLEMENT_SERIAL(CLoggedTagList, CObject, 1)

CLoggedTagList::CLoggedTagList() = default;

CLoggedTagList::~CLoggedTagList()
{
    RemoveAll();
}

CLoggedTag* CLoggedTagList::FindLoggedTag(DWORD stationId, LPCTSTR name, DWORD kindIndex) const
{
    const char* text = name != nullptr ? name : "";
    if (*text == '|')
        ++text;
    // A name matches a logged tag without a tag by number only when it is one: a name without
    // leading digits is no number 0.
    const bool numbered = *text >= '0' && *text <= '9';
    long long number = 0;
    // Leading digits only: "12a" reads as 12. The loop stops past 0xFFFFFFFF so the sum cannot
    // overflow, and such a number equals no LONG.
    for (const char* digit = text; *digit >= '0' && *digit <= '9'; ++digit) {
        number = number * 10 + (*digit - '0');
        if (number > 0xFFFFFFFFll)
            break; // beyond any number a unit gives
    }
    for (CLoggedTag* logged : Entries()) {
        // A logged tag without a station never matches.
        if (logged->m_station == nullptr || logged->m_station->m_id != stationId ||
            logged->GetKindIndex() != kindIndex)
            continue;
        if (const CTag* tag = logged->GetTag()) {
            if (tag->m_name.CompareNoCase(text) == 0)
                return logged;
        } else if (numbered && number == logged->m_number) {
            return logged;
        }
    }
    return nullptr;
}

void CLoggedTagList::Serialize(CArchive& ar, const CStationList& stations)
{
    if (ar.IsStoring()) {
        ar.WriteClass(RUNTIME_CLASS(CLoggedTagList));
        ar << static_cast<DWORD>(GetCount());
        for (CLoggedTag* logged : Entries())
            ar.WriteOwnedObject(logged);
        return;
    }
    // Kept so that a missing table can put the archive back here.
    const ULONGLONG start = ar.GetPosition();
    try {
        ar.ReadClass(RUNTIME_CLASS(CLoggedTagList));
    } catch (CArchiveException&) {
        // No table here (a form made before logged tags): the form goes on with what follows.
        // Seeking back also takes the class just read out of the archive's numbering, so the
        // indices of what follows keep their meaning.
        ar.Seek(LONGLONG(start), CFile::begin);
        return;
    }
    DWORD count = 0;
    ar >> count;
    CLoadedEntries<CLoggedTag> loaded;
    for (DWORD i = 0; i < count; ++i) {
        CLoggedTag* logged = ReadTableEntry<CLoggedTag>(ar);
        // The id read from the record is resolved in the given station table; a record with no
        // station found is released and left out.
        CStation* station = stations.GetStation(logged->m_loadedStationId);
        if (station == nullptr) {
            logged->ExternalRelease();
            continue;
        }
        logged->SetStation(station);
        loaded.entries.push_back(logged);
    }
    // Two records with one id throw here, and `loaded` then releases every entry read.
    ReplaceWithLoaded(loaded, ar);
}

/*
 * Holds a form's stations and exposes each one to scripts and hosted controls. CStation keeps one
 * unit's name, station file, addresses, TCP port, flags and device type. Its dispatch map serves
 * scripts, and three interface parts, each pointing back at the station, serve IStation,
 * IStationPortNumbers and IProperty. CStationList owns the stations by id and reads and writes
 * them as a form file's table, making station files relative to the archive's folder when storing
 * and absolute again when loading. The TCP ports go through SerializeStationExtras, which must
 * follow Serialize over the same table so each port lines up with its record.
 */
#include "comm/station.h"

#include "pathutil.h"

#include "com/bstr.h"

#include <atomic>

// Schema 3 is the one written; VERSIONABLE_SCHEMA lets Serialize still read schemas 1 and 2 and
// choose the address word's width from the schema.
IMPLEMENT_SERIAL(CStation, CCmdTarget, 3 | VERSIONABLE_SCHEMA)

namespace {

// One listener for every station, read by SetId; the start value null means no one is told.
std::atomic<CStation::SlaveAddressListener> s_slaveAddressListener{nullptr};

CString StationFromBstr(BSTR text)
{
    return CString(Utf8FromBstr(text));
}

// The folder that a form's station files are relative to: the archive's file's folder.
CString FormFolder(CArchive& ar)
{
    CFile* file = ar.GetFile();
    // An archive without a file gives an empty folder.
    return file != nullptr ? GetPathPart(file->GetFilePath()) : CString();
}

// The maker's tools write relative paths with "\" between folders.
CString StoredStationFile(const CString& path, const CString& folder)
{
    CString relative = MakeRelativePath(path, folder, TRUE);
    // When the result is still absolute it is stored with its separators as they are; only a
    // relative result gets "\".
    if (!IsAbsolutePath(relative))
        relative.Replace("/", "\\");
    return relative;
}

CString LoadedStationFile(const CString& stored, const CString& folder)
{
    // An empty stored path is kept empty; any other is resolved against the form's folder.
    return stored.IsEmpty() ? stored : MakeAbsolutePath(stored, folder);
}

} // namespace

CStation::CStation()
{
    // The interface parts must point back at this station before any of its interfaces is handed
    // out.
    InitParts();
    EnableAutomation();
}

// The interface parts are not copied from the other station; InitParts below makes the copy's
// parts point at the copy rather than the original.
CStation::CStation(const CStation& other)
    : m_id(other.m_id), m_name(other.m_name), m_stationFile(other.m_stationFile),
      m_slaveAddress(other.m_slaveAddress), m_secondAddress(other.m_secondAddress),
      m_addressWord(other.m_addressWord), m_tcpPort(other.m_tcpPort), m_flags(other.m_flags),
      m_deviceType(other.m_deviceType)
{
    InitParts();
    EnableAutomation();
}

CStation::~CStation() = default;

void CStation::InitParts()
{
    m_xStation.m_outer = this;
    m_xStationPortNumbers.m_outer = this;
    m_xProperty.m_outer = this;
}

void CStation::Serialize(CArchive& ar)
{
    const CString folder = FormFolder(ar);
    if (ar.IsStoring()) {
        // The address word goes out as 2 bytes and the flags as their low byte only, the layout
        // schema 3 reads back; the flags' upper bits are not stored.
        ar << m_id << m_name << StoredStationFile(m_stationFile, folder) << m_slaveAddress << m_secondAddress
           << static_cast<WORD>(m_addressWord) << static_cast<BYTE>(m_flags);
        return;
    }
    const UINT schema = ar.GetObjectSchema();
    // Schemas 1 and 3 hold the address word in 2 bytes, schema 2 in 4; a later one is unknown.
    if (schema > 3)
        AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName);
    CString stationFile;
    ar >> m_id >> m_name >> stationFile >> m_slaveAddress >> m_secondAddress;
    if (schema == 2) {
        DWORD word = 0;
        ar >> word;
        // A 4-byte word keeps only its low 16 bits: 0x12345 is read as 0x2345.
        m_addressWord = word & 0xFFFF;
    } else {
        WORD word = 0;
        ar >> word;
        m_addressWord = word;
    }
    BYTE flags = 0;
    ar >> flags;
    // Only the low byte comes from the record and the upper bits already in m_flags stay: 0x105 in
    // memory and 0x04 in the file give 0x104.
    m_flags = (m_flags & ~0xFFu) | flags;
    m_stationFile = LoadedStationFile(stationFile, folder);
}

bool CStation::IsSameStation(const CStation& other) const
{
    // The flags tested are this station's alone, so a.IsSameStation(b) and b.IsSameStation(a) can
    // differ when only one has a flag set.
    if (m_name != other.m_name || m_stationFile != other.m_stationFile)
        return false;
    if (!(m_flags & kStationSlaveAddressSet) &&
        (m_slaveAddress != other.m_slaveAddress || m_secondAddress != other.m_secondAddress))
        return false;
    if (!(m_flags & kStationAddressWordSet) &&
        (m_addressWord != other.m_addressWord || m_tcpPort != other.m_tcpPort))
        return false;
    return m_deviceType == other.m_deviceType;
}

void CStation::SetId(LONG value)
{
    // Only the low 8 bits are kept, so 0x1234 gives slave address 0x34; m_id itself is not
    // changed.
    m_slaveAddress = static_cast<BYTE>(value);
    // The listener is loaded once, so a concurrent SetSlaveAddressListener cannot swap it between
    // the null test and the call.
    if (SlaveAddressListener listener = s_slaveAddressListener.load())
        listener(*this);
}

void CStation::SetSlaveAddressListener(SlaveAddressListener listener)
{
    s_slaveAddressListener.store(listener);
}

void* CStation::GetInterfaceOf(REFIID iid)
{
    // IStationDispatch is answered with the automation IDispatch, the next three with the
    // interface parts, and any other id by the base class.
    if (IsEqualIID(iid, IID_IStationDispatch))
        return GetIDispatch(FALSE);
    if (IsEqualIID(iid, IID_IStation))
        return static_cast<IStation*>(&m_xStation);
    if (IsEqualIID(iid, IID_IStationPortNumbers))
        return static_cast<IStationPortNumbers*>(&m_xStationPortNumbers);
    if (IsEqualIID(iid, IID_IProperty))
        return static_cast<IProperty*>(&m_xProperty);
    return CCmdTarget::GetInterfaceOf(iid);
}

void CStation::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    // Each get/put pair shares one dispatch id, 1 for Name and 2 for Id; the script's Id reads and
    // writes the slave address, not m_id.
    static const CDispatchMember s_members[] = {
        DispGet<CStation, &CStation::DispGetName>("Name", 1),
        DispPut<CStation, &CStation::DispSetName>("Name", 1),
        DispGet<CStation, &CStation::DispGetId>("Id", 2),
        DispPut<CStation, &CStation::DispSetId>("Id", 2),
    };
    parts.push_back(DispatchMapPart<CStation>(s_members));
    CCmdTarget::GetDispatchMap(parts);
}

HRESULT CStation::DispGetName(BSTR* name)
{
    *name = BstrFromUtf8(m_name.GetString());
    return S_OK;
}

HRESULT CStation::DispSetName(BSTR name)
{
    m_name = StationFromBstr(name);
    return S_OK;
}

// Answers the slave address, the value DispSetId writes through SetId.
HRESULT CStation::DispGetId(LONG* id)
{
    *id = m_slaveAddress;
    return S_OK;
}

HRESULT CStation::DispSetId(LONG id)
{
    SetId(id);
    return S_OK;
}

// ---- IStation

HRESULT CStation::XStation::GetName(BSTR* name)
{
    *name = BstrFromUtf8(Outer()->m_name.GetString());
    return S_OK;
}

HRESULT CStation::XStation::GetSlaveAddress(LONG* address)
{
    *address = Outer()->m_slaveAddress;
    return S_OK;
}

HRESULT CStation::XStation::GetSecondAddress(LONG* address)
{
    *address = Outer()->m_secondAddress;
    return S_OK;
}

HRESULT CStation::XStation::GetAddressWord(LONG* word)
{
    *word = LONG(Outer()->m_addressWord);
    return S_OK;
}

HRESULT CStation::XStation::GetFlags(LONG* flags)
{
    *flags = LONG(Outer()->m_flags);
    return S_OK;
}

HRESULT CStation::XStation::GetStationFile(BSTR* path)
{
    *path = BstrFromUtf8(Outer()->m_stationFile.GetString());
    return S_OK;
}

HRESULT CStation::XStation::GetId(LONG* id)
{
    *id = LONG(Outer()->m_id);
    return S_OK;
}

HRESULT CStation::XStation::SetName(BSTR name)
{
    Outer()->m_name = StationFromBstr(name);
    return S_OK;
}

HRESULT CStation::XStation::SetSlaveAddress(LONG address)
{
    // Truncated to a byte as in SetId, but the listener is not told.
    Outer()->m_slaveAddress = static_cast<BYTE>(address);
    return S_OK;
}

HRESULT CStation::XStation::SetSecondAddress(LONG address)
{
    Outer()->m_secondAddress = static_cast<BYTE>(address);
    return S_OK;
}

HRESULT CStation::XStation::SetAddressWord(LONG word)
{
    // The whole word: a unit address above 0xFF must not lose its upper byte.
    Outer()->m_addressWord = DWORD(word) & 0xFFFF;
    return S_OK;
}

HRESULT CStation::XStation::SetFlags(LONG flags)
{
    // Replaces every flag bit, including the upper ones a form file does not store.
    Outer()->m_flags = DWORD(flags);
    return S_OK;
}

HRESULT CStation::XStation::SetStationFile(BSTR path)
{
    // Stored as given, without being made absolute.
    Outer()->m_stationFile = StationFromBstr(path);
    return S_OK;
}

// ---- IStationPortNumbers and IProperty

HRESULT CStation::XStationPortNumbers::GetTcpPort(LONG* port)
{
    *port = Outer()->m_tcpPort;
    return S_OK;
}

HRESULT CStation::XStationPortNumbers::SetTcpPort(LONG port)
{
    // Stored with no range check; -1 is the value a new station starts with.
    Outer()->m_tcpPort = port;
    return S_OK;
}

HRESULT CStation::XProperty::GetProperty(BSTR name, VARIANT* value)
{
    // A null out argument is refused before the name is looked at.
    if (value == nullptr)
        return E_POINTER;
    // DeviceType, in any letter case, is the only property answered; any other name gives
    // E_INVALIDARG.
    if (StationFromBstr(name).CompareNoCase("DeviceType") != 0)
        return E_INVALIDARG;
    // VariantInit overwrites the variant without freeing what it held before.
    VariantInit(value);
    V_VT(value) = VT_I4;
    V_I4(value) = LONG(Outer()->m_deviceType);
    return S_OK;
}

// ---- CStationList

IMPLEMENT_SERIAL(CStationList, CObject, 1)

CStationList::CStationList() = default;

CStationList::CStationList(const CStationList& other) : CObject(), CIdTable<CStation>()
{
    // CopyFrom's self check cannot apply to a new object, so every station is copied.
    CopyFrom(other);
}

CStationList::~CStationList()
{
    RemoveAll();
}

void CStationList::CopyFrom(const CStationList& other)
{
    if (&other == this)
        return;
    // The stations already here are removed first; the next id is then taken from the other table
    // so new ids continue its numbering.
    RemoveAll();
    SetNextId(other.GetNextId());
    // Each copy goes in under the id its original holds, since the copy constructor keeps m_id.
    for (CStation* station : other.Entries())
        Add(new CStation(*station));
}

CStation* CStationList::CreateDefaultStation()
{
    auto* station = new CStation;
    station->m_id = kDefaultStationId;
    // Add refuses when id 1 is taken; the new station is then released and null returned.
    if (!Add(station)) {
        station->ExternalRelease();
        return nullptr;
    }
    return station;
}

CStation* CStationList::FindByName(LPCTSTR name) const
{
    for (CStation* station : Entries()) {
        if (station->m_name.CompareNoCase(name) == 0)
            return station;
    }
    return nullptr;
}

CStation* CStationList::AddStation(LPCTSTR name, LPCTSTR stationFile, BYTE slaveAddress, BYTE secondAddress,
                                   WORD addressWord, DWORD mask)
{
    // A station found by name keeps its id and station file; only the addresses picked by the mask
    // change.
    CStation* station = FindByName(name);
    if (station == nullptr) {
        station = new CStation;
        station->m_id = NextFreeId();
        station->m_name = name;
        station->m_stationFile = stationFile;
        Add(station);
    }
    // Each mask bit is applied on its own: mask 0x5 sets the slave address and the address word
    // and ORs 0x5 into the flags, leaving the second address as it was.
    if (mask & kStationSlaveAddressSet) {
        station->m_slaveAddress = slaveAddress;
        station->m_flags |= kStationSlaveAddressSet;
    }
    if (mask & kStationSecondAddressSet) {
        station->m_secondAddress = secondAddress;
        station->m_flags |= kStationSecondAddressSet;
    }
    if (mask & kStationAddressWordSet) {
        station->m_addressWord = addressWord;
        station->m_flags |= kStationAddressWordSet;
    }
    return station;
}

void CStationList::Serialize(CArchive& ar)
{
    ar.SerializeClass(RUNTIME_CLASS(CStationList));
    if (ar.IsStoring()) {
        // A 4-byte count, then each station through WriteOwnedObject in table order, the order
        // SerializeStationExtras also follows.
        ar << static_cast<DWORD>(GetCount());
        for (CStation* station : Entries())
            ar.WriteOwnedObject(station);
        return;
    }
    DWORD count = 0;
    ar >> count;
    // The count sizes nothing: each record must be there to be read.
    CLoadedEntries<CStation> loaded;
    for (DWORD i = 0; i < count; ++i)
        loaded.entries.push_back(ReadTableEntry<CStation>(ar));
    ReplaceWithLoaded(loaded, ar);
}

void CStationList::SerializeStationExtras(CArchive& ar)
{
    // Walks Entries in the order Serialize wrote or loaded the records, so it must run after
    // Serialize on the same table and in the same direction.
    for (CStation* station : Entries()) {
        if (ar.IsStoring())
            ar << station->m_tcpPort;
        else
            ar >> station->m_tcpPort;
    }
}

// Stations: the units a form talks to, keyed by id (1 is the document's default station). Form
// scripts see a station through its dispatch interface, hosted controls and the tag browser
// through IStation, IStationPortNumbers and IProperty.
#ifndef QX_COMM_STATION_H
#define QX_COMM_STATION_H

#include "comm/idtable.h"

#include "com/quorixdata.h"

#include "com/cmdtarget.h"

// Flags of a station: which addresses AddStation was given.
constexpr DWORD kStationSlaveAddressSet = 0x1;
constexpr DWORD kStationSecondAddressSet = 0x2;
constexpr DWORD kStationAddressWordSet = 0x4;

constexpr DWORD kDefaultStationId = 1;

class CStation : public CCmdTarget
{
    DECLARE_SERIAL(CStation)
public:
    CStation();
    // Thread messages carry copies: every member but the reference count.
    CStation(const CStation& other);
    ~CStation() override;

    // Record: id, name, station file (relative to the form's folder, "\" between folders),
    // slave address, second address, address word (2 bytes; 4 in schema 2), the flags' low byte.
    void Serialize(CArchive& ar) override;

    // Same unit: names, station files and device types equal (case counts); the slave and second
    // addresses equal unless flag 0x1 is set here; the address words and TCP ports equal unless
    // flag 0x4 is set here.
    bool IsSameStation(const CStation& other) const;

    // The script's Id: the low 8 bits become the slave address, and the documents whose default
    // station is this unit restart their hosted controls (through the listener).
    void SetId(LONG value);
    // Called by SetId with the station; the viewer's documents install it.
    using SlaveAddressListener = void (*)(CStation& station);
    static void SetSlaveAddressListener(SlaveAddressListener listener);

    DWORD m_id = 0;
    CString m_name;
    CString m_stationFile; // absolute in memory
    BYTE m_slaveAddress = 0;
    BYTE m_secondAddress = 0;
    DWORD m_addressWord = 0; // 16 bits
    LONG m_tcpPort = -1;     // in the station extras, not in the record
    DWORD m_flags = 0;
    DWORD m_deviceType = kQuorixDeviceType;

protected:
    void* GetInterfaceOf(REFIID iid) override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT DispGetName(BSTR* name);
    HRESULT DispSetName(BSTR name);
    HRESULT DispGetId(LONG* id);
    HRESULT DispSetId(LONG id);

    struct XStation : CInterfacePart<IStation>
    {
        CStation* Outer() const { return static_cast<CStation*>(m_outer); }
        HRESULT GetName(BSTR* name) override;
        HRESULT Reserved4(void*) override { return E_NOTIMPL; }
        HRESULT Reserved5(void*) override { return E_NOTIMPL; }
        HRESULT HasTag(BSTR, LONG, LONG*) override { return E_NOTIMPL; }
        HRESULT GetTag(LONG, IUnknown**) override { return E_NOTIMPL; }
        HRESULT Reserved8(void*) override { return E_NOTIMPL; }
        HRESULT GetSlaveAddress(LONG* address) override;
        HRESULT GetSecondAddress(LONG* address) override;
        HRESULT GetAddressWord(LONG* word) override;
        HRESULT GetFlags(LONG* flags) override;
        HRESULT GetStationFile(BSTR* path) override;
        HRESULT GetId(LONG* id) override;
        HRESULT SetName(BSTR name) override;
        HRESULT Reserved16(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved17(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved18(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved19(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved20(LONG) override { return E_NOTIMPL; }
        HRESULT SetSlaveAddress(LONG address) override;
        HRESULT SetSecondAddress(LONG address) override;
        HRESULT SetAddressWord(LONG word) override;
        HRESULT SetFlags(LONG flags) override;
        HRESULT SetStationFile(BSTR path) override;
    } m_xStation;
    struct XStationPortNumbers : CInterfacePart<IStationPortNumbers>
    {
        CStation* Outer() const { return static_cast<CStation*>(m_outer); }
        HRESULT Reserved3(void*) override { return E_NOTIMPL; }
        HRESULT Reserved4(void*) override { return E_NOTIMPL; }
        HRESULT GetTcpPort(LONG* port) override;
        HRESULT Reserved6(void*) override { return E_NOTIMPL; }
        HRESULT Reserved7(void*) override { return E_NOTIMPL; }
        HRESULT SetTcpPort(LONG port) override;
        HRESULT Reserved9(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved10(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved11(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved12(LONG) override { return E_NOTIMPL; }
    } m_xStationPortNumbers;
    struct XProperty : CInterfacePart<IProperty>
    {
        CStation* Outer() const { return static_cast<CStation*>(m_outer); }
        HRESULT GetProperty(BSTR name, VARIANT* value) override;
        HRESULT SetProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
    } m_xProperty;

    void InitParts();
};

// The stations of a form document. It holds a reference on each station; ids are unique.
class CStationList : public CObject, public CIdTable<CStation>
{
    DECLARE_SERIAL(CStationList)
public:
    CStationList();
    // A copy of every station under the same id, and the other table's next id.
    CStationList(const CStationList& other);
    ~CStationList() override;
    void CopyFrom(const CStationList& other);

    CStation* GetStation(DWORD id) const { return Lookup(id); }
    CStation* GetDefaultStation() const { return Lookup(kDefaultStationId); }
    // A new station under id 1; null when id 1 is taken.
    CStation* CreateDefaultStation();
    // The first station, in table order, of that name without regard to case; null when none.
    CStation* FindByName(LPCTSTR name) const;
    // The station of that name (a new one with the next free id and the station file when
    // there is none); then each bit of the mask sets its address and its flag: 0x1 the slave
    // address, 0x2 the second address, 0x4 the address word (16 bits).
    CStation* AddStation(LPCTSTR name, LPCTSTR stationFile, BYTE slaveAddress, BYTE secondAddress,
                         WORD addressWord, DWORD mask);

    // The table as a form file holds it: the class tag of CStationList, a 4-byte count, the
    // station records. Loading replaces the stations only when the whole table loaded; two
    // records with one id refuse it (genericException). The station files are made relative to
    // the folder of the archive's file and absolute again against it.
    void Serialize(CArchive& ar) override;
    // One TCP port (4 bytes) per station, in the order of the station records.
    void SerializeStationExtras(CArchive& ar);
};

#endif

// Tags: the values of units that a form uses, keyed by id. A numeric tag (kind 0) and a text tag
// (kind 1) of one station and name are companions, and several interface methods of one answer
// for the other. Hosted controls and the tag browser see a tag through IGMETag, ITag,
// ITerminalInfo and ITextTagInfo.
#ifndef QX_COMM_TAG_H
#define QX_COMM_TAG_H

#include "comm/station.h"

#include <utility>
#include <vector>

constexpr DWORD kNumericTag = 0;
constexpr DWORD kTextTag = 1;
// The type word's low 3 bits of a string tag, whose string length applies.
constexpr DWORD kStringTagType = 5;
// The type word a text tag gets when it is loaded.
constexpr DWORD kTextTagTypeWord = 8;
constexpr LONG kMinStringLength = 1;
constexpr LONG kMaxStringLength = 246;
// Terminal numbers count from this address.
constexpr DWORD kTerminalBaseAddress = 0xC600;

class CTagList;

class CTag : public CCmdTarget
{
    DECLARE_SERIAL(CTag)
public:
    CTag();
    // Every member but the table; the copy holds the same station until it is linked anew.
    CTag(const CTag& other);
    ~CTag() override;

    // Record: id, name, station id, address, kind, and the type word for a numeric tag (4 bytes
    // each but the name). Schemas 0 and 1: id, name, station id, address, type word; numeric.
    // A loaded text tag gets the type word 8.
    void Serialize(CArchive& ar) override;

    BOOL IsStringTag() const { return (m_typeWord & 7) == kStringTagType; }
    // A record that has a string length in the tag extras: a numeric string tag (a text tag is
    // read back with the type word 8).
    BOOL HasStringExtra() const { return m_kind == kNumericTag && IsStringTag(); }

    // The tag itself when numeric, else the numeric tag of its station and name; null when none.
    CTag* GetNumericCompanion() const;
    // The tag itself when a text tag, else the text tag of its station and name; null when none.
    CTag* GetTextCompanion() const;
    // The station's id; the loaded one while the tag has no station.
    DWORD GetStationId() const;

    // Holds a reference on the station while linked to it.
    void SetStation(CStation* station);
    CStation* GetStation() const { return m_station; }
    CTagList* GetTable() const { return m_table; }

    DWORD m_id = DWORD(-1);
    CString m_name;
    DWORD m_loadedStationId = 0;
    DWORD m_address = 0;
    DWORD m_typeWord = 0;
    SHORT m_unavailable = 0;
    DWORD m_kind = kNumericTag;
    LONG m_stringLength = 30;

protected:
    void* GetInterfaceOf(REFIID iid) override;

private:
    friend class CTagList;

    CStation* m_station = nullptr;
    CTagList* m_table = nullptr;

    struct XGMETag : CInterfacePart<IGMETag>
    {
        CTag* Outer() const { return static_cast<CTag*>(m_outer); }
        HRESULT GetId(LONG* id) override;
        HRESULT GetName(BSTR* name) override;
        HRESULT GetAddress(LONG* address) override;
        HRESULT GetStation(IStation** station) override;
        HRESULT GetTypeWord(LONG* type) override;
        HRESULT GetUnavailable(SHORT* unavailable) override;
        HRESULT GetKind(SHORT* kind) override;
    } m_xGMETag;
    struct XTag : CInterfacePart<ITag>
    {
        CTag* Outer() const { return static_cast<CTag*>(m_outer); }
        HRESULT GetName(BSTR* name) override;
        HRESULT Reserved4(void*) override { return E_NOTIMPL; }
        HRESULT GetAddressText(BSTR* text) override;
        HRESULT GetAddress(LONG* address) override;
        HRESULT GetTypeWord(LONG* type) override;
        HRESULT GetTextCompanion(IUnknown** tag) override;
        HRESULT GetId(LONG* id) override;
        HRESULT GetStation(IUnknown** station) override;
        HRESULT GetUnavailable(SHORT* unavailable) override;
        HRESULT SetName(BSTR name) override;
        HRESULT Reserved13(LONG) override { return E_NOTIMPL; }
        HRESULT SetAddress(LONG address) override;
        HRESULT SetTypeWord(LONG type) override;
    } m_xTag;
    struct XTerminalInfo : CInterfacePart<ITerminalInfo>
    {
        CTag* Outer() const { return static_cast<CTag*>(m_outer); }
        HRESULT GetTerminalNumber(LONG* number) override;
        HRESULT Reserved4(void*) override { return E_NOTIMPL; }
        HRESULT Reserved5(void*) override { return E_NOTIMPL; }
        HRESULT Reserved6(void*) override { return E_NOTIMPL; }
        HRESULT Reserved7(void*) override { return E_NOTIMPL; }
        HRESULT Reserved8(void*) override { return E_NOTIMPL; }
        HRESULT Reserved9(void*) override { return E_NOTIMPL; }
        HRESULT Reserved10(void*) override { return E_NOTIMPL; }
        HRESULT Reserved11(void*) override { return E_NOTIMPL; }
        HRESULT Reserved12(void*) override { return E_NOTIMPL; }
        HRESULT Reserved13(void*) override { return E_NOTIMPL; }
        HRESULT Reserved14(void*) override { return E_NOTIMPL; }
        HRESULT Reserved15(void*) override { return E_NOTIMPL; }
        HRESULT GetNumericCompanion(IUnknown** tag) override;
        HRESULT GetAddress(LONG* address) override;
        HRESULT SetTerminalNumber(LONG number) override;
        HRESULT Reserved19(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved20(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved21(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved22(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved23(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved24(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved25(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved26(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved27(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved28(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved29(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved30(LONG) override { return E_NOTIMPL; }
        HRESULT SetAddress(LONG address) override;
    } m_xTerminalInfo;
    struct XTextTagInfo : CInterfacePart<ITextTagInfo>
    {
        CTag* Outer() const { return static_cast<CTag*>(m_outer); }
        HRESULT GetStringLength(LONG* length) override;
        HRESULT SetStringLength(LONG length) override;
    } m_xTextTagInfo;

    void InitParts();
};

// The IUnknown of an object for an interface method's out argument (null for no object).
HRESULT UnknownOf(CCmdTarget* target, IUnknown** unknown);

// The tags of a form document. It holds a reference on each tag; ids are unique.
class CTagList : public CObject, public CIdTable<CTag>
{
    DECLARE_SERIAL(CTagList)
public:
    CTagList();
    ~CTagList() override;

    CTag* GetTag(DWORD id) const { return Lookup(id); }
    // The first tag, in table order, of that station id, name (without regard to case) and kind.
    CTag* FindTag(DWORD stationId, LPCTSTR name, DWORD kind) const;
    // The tag FindTag finds, or a new one (id -1: the next free id) of that station, name and
    // kind; then its address and type word. A string type needs a length of 1 to 246, checked
    // before anything changes (CInvalidArgException), as is an id another tag holds.
    CTag* AddTag(CStation* station, LPCTSTR name, DWORD address, DWORD typeWord, DWORD kind,
                 DWORD id = DWORD(-1), LONG stringLength = 1);
    // Copies of the other table's tags under the same ids, linked to the stations of the same
    // ids in the given table (none when absent); the other table's next id.
    void CopyFrom(const CTagList& other, const CStationList& stations);

    // The table as a form file holds it: the class tag of CTagList, a 4-byte count, the tag
    // records. A tag whose station is not in the given table is dropped. Loading replaces the
    // tags only when the whole table loaded; two tags with one id refuse it (genericException).
    void Serialize(CArchive& ar, const CStationList& stations);
    // The string lengths (4 bytes each) of the numeric string tags, in the order of their
    // records, dropped ones included as Serialize last read or wrote them. A length outside 1
    // to 246 refuses the form (genericException).
    void SerializeTagExtras(CArchive& ar);

protected:
    void Adopt(CTag* tag) override { tag->m_table = this; }
    void Disown(CTag* tag) override
    {
        if (tag->m_table == this)
            tag->m_table = nullptr;
    }

private:
    // The records with a string extra as last loaded: the id of a kept tag, or none for one
    // that was dropped (its extra is read and passed over).
    std::vector<std::pair<bool, DWORD>> m_stringRecords;
};

#endif

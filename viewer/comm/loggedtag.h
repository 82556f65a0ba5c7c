// Logged tags: the series of values a unit records, keyed by id, each of a station and of a tag
// of the form (or of a number in the unit). The history controls see them through
// IDataLoggingTag; the viewer itself does not read logged values.
#ifndef QX_COMM_LOGGEDTAG_H
#define QX_COMM_LOGGEDTAG_H

#include "comm/tag.h"

constexpr DWORD kLoggedKindFlag = 0x80000000u;

class CLoggedTagList;

class CLoggedTag : public CCmdTarget
{
    DECLARE_SERIAL(CLoggedTag)
public:
    CLoggedTag();
    // Every member but the table; the copy holds the same station.
    CLoggedTag(const CLoggedTag& other);
    ~CLoggedTag() override;

    // Record: id, station id, tag id, kind word, number (4 bytes each, whatever the schema).
    void Serialize(CArchive& ar) override;

    // The kind word without bit 31 as 0x1000 0, 0x2000 1, 0x4000 2, 0x100 4, anything else 3;
    // with bit 31 of the kind word added.
    DWORD GetKindIndex() const;
    DWORD GetStationId() const;
    // The tag of the tag id in the tag table of the owning table's document; null when none.
    CTag* GetTag() const;

    // Holds a reference on the station while linked to it.
    void SetStation(CStation* station);
    CStation* GetStation() const { return m_station; }
    CLoggedTagList* GetTable() const { return m_table; }

    DWORD m_id = 0;
    DWORD m_loadedStationId = 0;
    DWORD m_tagId = 0;
    SHORT m_shortValue = 0;
    CString m_name; // never stored, never reported
    DWORD m_kindWord = 0x200;
    LONG m_number = -1;

protected:
    void* GetInterfaceOf(REFIID iid) override;

private:
    friend class CLoggedTagList;

    CStation* m_station = nullptr;
    CLoggedTagList* m_table = nullptr;

    struct XDataLoggingTag : CInterfacePart<IDataLoggingTag>
    {
        CLoggedTag* Outer() const { return static_cast<CLoggedTag*>(m_outer); }
        HRESULT GetTag(IUnknown** tag) override;
        HRESULT GetName(BSTR* name) override;
        HRESULT GetKindWord(LONG* kind) override;
        HRESULT GetNumber(LONG* number) override;
        HRESULT GetStation(IUnknown** station) override;
        HRESULT GetShortValue(SHORT* value) override;
        HRESULT Reserved9(LONG_PTR) override { return S_OK; }
        HRESULT SetNumber(LONG number) override;
        HRESULT SetKindWord(LONG kind) override;
    } m_xDataLoggingTag;
};

// The logged tags of a form document. It holds a reference on each; ids are unique.
class CLoggedTagList : public CObject, public CIdTable<CLoggedTag>
{
    DECLARE_SERIAL(CLoggedTagList)
public:
    CLoggedTagList();
    ~CLoggedTagList() override;

    // The document's tag table, where a logged tag finds its tag; it must outlive this table's
    // use of it (the document owns both).
    void SetTagList(const CTagList* tags) { m_tags = tags; }
    const CTagList* GetTagList() const { return m_tags; }

    CLoggedTag* LookupLoggedTag(DWORD id) const { return Lookup(id); }
    // The first logged tag, in table order, of that station id and kind index that matches the
    // name ("|" before it skipped): by its tag's name without regard to case, or, without a
    // tag, by number when the name begins with a digit (its leading digits).
    CLoggedTag* FindLoggedTag(DWORD stationId, LPCTSTR name, DWORD kindIndex) const;

    // The table as a form file holds it: the class tag of CLoggedTagList, a 4-byte count, the
    // records; a record whose station is not in the given table is dropped. A form made before
    // logged tags existed has no table: when the class there cannot be read as this table's, the
    // archive is put back where it was and the table stays as it is. Two logged tags with one
    // id refuse the form (genericException).
    void Serialize(CArchive& ar, const CStationList& stations);

protected:
    void Adopt(CLoggedTag* tag) override { tag->m_table = this; }
    void Disown(CLoggedTag* tag) override
    {
        if (tag->m_table == this)
            tag->m_table = nullptr;
    }

private:
    const CTagList* m_tags = nullptr;
};

#endif

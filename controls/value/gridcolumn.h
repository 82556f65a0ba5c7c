// A column of the grid control ("PellinX.GridColumn"): its heading and width, the register its
// first row reads and the step from row to row, and a template cell every cell of the column
// starts from. Scripts reach the columns through the grid's Columns collection; a change of a
// column property rebuilds the column's cells in the grid.
#ifndef QX_PELLINX_VALUE_GRIDCOLUMN_H
#define QX_PELLINX_VALUE_GRIDCOLUMN_H

#include "framework/collection.h"
#include "value/dyngridcell.h"

#include "archive/cstring.h"
#include "com/cmdtarget.h"
#include "com/guid.h"
#include "ui/olectl.h"

DEFINE_GUID(CLSID_GridColumn, 0x5CE202CB, 0x0A3A, 0x4E10, 0x82, 0x05, 0x63, 0x53, 0xE8, 0x2B, 0x05, 0x26);
DEFINE_GUID(IID_IColumn, 0x3AEBC7C5, 0xFDFA, 0x4570, 0x83, 0xEF, 0x90, 0xDB, 0x5B, 0xB3, 0x15, 0x85);

#define QX_GRIDCOLUMN_PROGID "PellinX.GridColumn"

// A column's tag id: bound by name or address, and bound by name only (HTTP keys by name).
constexpr ULONG kColumnTagByAddress = 0;
constexpr ULONG kColumnTagByName = 0xFFFFFFFF;

class CDynGridCtrl;
class CColumnCollection;

// A column used where it needs a grid, while it has no owner or its owner no grid.
class CColumnException : public CException
{
public:
    CColumnException() = default;
};

class CColumn : public CCmdTarget
{
    DECLARE_DYNCREATE(CColumn)

public:
    CColumn();
    // Everything but the owner.
    CColumn(const CColumn& other);
    CColumn& operator=(const CColumn& other);
    ~CColumn() override;

    static HRESULT CreateClassFactory(REFIID iid, void** object);

    // The position in the owner; CColumnException without owner, the not-supported exception
    // when the owner does not hold the column.
    int GetColumnIndex() const;
    // The owner's grid; CColumnException when there is none.
    CDynGridCtrl* GetGrid() const;
    // Heading text, colours, borders and alignment into the grid's component; dropped quietly
    // for a detached column.
    void ApplyHeading(BOOL redraw);
    // The binding found by the viewer's document from the tag name (address, type, format,
    // length); nothing for a column bound by name only or without a name.
    void ResolveByName();
    // The binding from the station file's tag browser (address, type, length), as a page binds a
    // name; a name the file does not give leaves the column unresolved: its cells read nothing.
    void ResolveThroughStationFile(const CString& stationFile);
    void MakeTemplateReadDue() { m_template.MakeReadDue(); }
    // A binding its cells cannot read, as a stored state or a container may hold it: an own
    // address the put refuses, a type outside the table, a wide string of no length. Its cells
    // then read nothing and show "?".
    bool BindingRefused() const;
    // Its cells read nothing: its tag was not found, or is a viewer's that no port knows.
    bool ReadsNothing() const;
    // Its own address (not a container's tag's) outside 0..65535 and not -1.
    bool AddressRefused() const;
    // The column's keys ("ColWidth0" ...) in the grid's property exchange; version: of the data
    // loaded, or the control's when saving.
    void ExchangeProperties(CPropExchange* px, int index, DWORD version);

    // IColumn
    HRESULT GetWidth(SHORT* value);
    HRESULT SetWidth(SHORT value);
    HRESULT GetHeading(BSTR* value);
    HRESULT SetHeading(BSTR value);
    HRESULT GetIndex(SHORT* value);
    HRESULT GetType(SHORT* value);
    HRESULT SetType(SHORT value);
    HRESULT GetTagName(BSTR* value);
    HRESULT SetTagName(BSTR value);
    HRESULT GetAddressIncrement(SHORT* value);
    HRESULT SetAddressIncrement(SHORT value);
    HRESULT GetAddress(LONG* value);
    HRESULT SetAddress(LONG value);
    HRESULT GetFormat(SHORT* value);
    HRESULT SetFormat(SHORT value);
    HRESULT GetFormatString(BSTR* value);
    HRESULT SetFormatString(BSTR value);
    HRESULT GetIndirect(VARIANT_BOOL* value);
    HRESULT SetIndirect(VARIANT_BOOL value);
    HRESULT GetDoPolling(VARIANT_BOOL* value);
    HRESULT SetDoPolling(VARIANT_BOOL value);
    HRESULT GetWriteLevelReq(SHORT* value);
    HRESULT SetWriteLevelReq(SHORT value);
    HRESULT GetRangeMin(LONG* value);
    HRESULT SetRangeMin(LONG value);
    HRESULT GetRangeMax(LONG* value);
    HRESULT SetRangeMax(LONG value);
    HRESULT GetCheckRange(VARIANT_BOOL* value);
    HRESULT SetCheckRange(VARIANT_BOOL value);
    HRESULT GetCheckLength(VARIANT_BOOL* value);
    HRESULT SetCheckLength(VARIANT_BOOL value);
    HRESULT GetLengthMax(LONG* value);
    HRESULT SetLengthMax(LONG value);
    HRESULT GetBackColor(OLE_COLOR* value);
    HRESULT SetBackColor(OLE_COLOR value);
    HRESULT GetForeColor(OLE_COLOR* value);
    HRESULT SetForeColor(OLE_COLOR value);
    HRESULT GetCellBackColor(OLE_COLOR* value);
    HRESULT SetCellBackColor(OLE_COLOR value);
    HRESULT GetHeadingForeColor(OLE_COLOR* value);
    HRESULT SetHeadingForeColor(OLE_COLOR value);
    void OnHeadingChanged() { ApplyHeading(TRUE); }
    void OnRebuild() { Rebuild(); }

    CString m_heading;
    SHORT m_width = 40;
    CString m_tagName;
    ULONG m_tagId = kColumnTagByAddress;
    SHORT m_addressIncrement = 1;
    BOOL m_useDefaultFormat = TRUE;
    OLE_COLOR m_foreColor;
    OLE_COLOR m_backColor;
    OLE_COLOR m_cellBackColor;
    OLE_COLOR m_headingForeColor;
    BOOL m_borderRight = FALSE;
    BOOL m_borderLeft = FALSE;
    CCell m_template;
    CColumnCollection* m_owner = nullptr;
    // Its tag was not found when it was added: its cells read nothing.
    bool m_unresolved = false;
    // Bound to a tag of a viewer's document, or by a name its station file does not give, and
    // loaded without the viewer: only the unit's web server knows that tag, so through a port
    // its cells read nothing.
    bool m_viewerTagAlone = false;
    // Where GetColumnIndex last found it in its owner (checked before it is used).
    mutable INT_PTR m_indexHint = 0;

protected:
    void* GetInterfaceOf(REFIID iid) override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    void CopyFrom(const CColumn& other);
    // A colour put: refused when it names no colour, else stored and the heading applied.
    HRESULT PutColor(OLE_COLOR& member, OLE_COLOR value);
    // The grid's rebuild of this column; a detached column only keeps the value.
    void Rebuild();
    // A text put that rebuilds: the member keeps its text when the grid refuses the new one as
    // past what the grids may hold (the memory exception goes on).
    void RebuildWithText(CString& member, const CString& text);
};

class CColumnCollection : public COleArray
{
public:
    explicit CColumnCollection(CDynGridCtrl* grid);

    CDynGridCtrl* GetGrid() const { return m_grid; }
    void DetachGrid() { m_grid = nullptr; }
    CColumn* GetColumn(INT_PTR index) const { return static_cast<CColumn*>(GetElement(index)); }

protected:
    ~CColumnCollection() override;
    void OnAdd(CCmdTarget* element) override;
    void OnRemove(CCmdTarget* element) override;

private:
    CDynGridCtrl* m_grid;
};

#endif

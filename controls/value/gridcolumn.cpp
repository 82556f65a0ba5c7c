#include "value/gridcolumn.h"

#include "framework/containerservices.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"
#include "value/dyngridctrl.h"
#include "value/valueaddress.h"
#include "value/valueconvert.h"
#include "value/writelevel.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "com/dispatcherror.h"
#include "com/unknwn.h"
#include "gdi/wingdi.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

IMPLEMENT_DYNCREATE(CColumn, CCmdTarget)

namespace {

enum : DISPID {
    kColumnWidth = 1,
    kColumnHeading,
    kColumnIndex,
    kColumnType,
    kColumnTagName,
    kColumnAddressIncrement,
    kColumnAddress,
    kColumnFormat,
    kColumnFormatString,
    kColumnBackColor,
    kColumnForeColor,
    kColumnCellBackColor,
    kColumnUseDefaultFormat,
    kColumnBorderLeft,
    kColumnBorderRight,
    kColumnHeadingForeColor,
    kColumnDoPolling,
    kColumnWriteLevelReq,
    kColumnRangeMin,
    kColumnRangeMax,
    kColumnCheckRange,
    kColumnIndirect,
    kColumnCheckLength,
    kColumnLengthMax,
};

constexpr DWORD kColumnVersion2_4 = 0x00020004;
constexpr DWORD kVersion7_4 = 0x00070004;
constexpr DWORD kVersion7_23 = 0x00070017;

constexpr OLE_COLOR kColumnButtonText = 0x80000000 | COLOR_BTNTEXT;
constexpr OLE_COLOR kColumnButtonFace = 0x80000000 | COLOR_BTNFACE;
constexpr OLE_COLOR kSystemWindow = 0x80000000 | COLOR_WINDOW;

CString ColumnTextOf(BSTR value)
{
    return CString(value ? Utf8FromBstr(value) : std::string());
}

HRESULT GiveColumnText(const CString& text, BSTR* value)
{
    *value = BstrFromUtf8(text.Str());
    return *value ? S_OK : E_OUTOFMEMORY;
}

// A script sees the control's invalid property value (380) with its text, as the grid's own
// refusals give it.
[[noreturn]] void ThrowInvalidValue()
{
    throw CDispatchErrorException(CTL_E_INVALIDPROPERTYVALUE, LoadResString(IDS_GRID_INVALID_VALUE));
}

// "ColWidth%d" and its kin.
CString Key(const char* name, int index)
{
    char key[64];
    std::snprintf(key, sizeof key, "%s%d", name, index);
    return CString(key);
}

} // namespace

// ---- Construction and copies

CColumn::CColumn()
    : m_foreColor(kColumnButtonText), m_backColor(kColumnButtonFace), m_cellBackColor(kSystemWindow),
      m_headingForeColor(kColumnButtonText)
{
    EnableAutomation();
    g_comModule.Lock();
}

CColumn::CColumn(const CColumn& other) : CColumn()
{
    CopyFrom(other);
}

CColumn& CColumn::operator=(const CColumn& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CColumn::~CColumn()
{
    g_comModule.Unlock();
}

void CColumn::CopyFrom(const CColumn& other)
{
    m_heading = other.m_heading;
    m_width = other.m_width;
    m_tagName = other.m_tagName;
    m_tagId = other.m_tagId;
    m_addressIncrement = other.m_addressIncrement;
    m_useDefaultFormat = other.m_useDefaultFormat;
    m_foreColor = other.m_foreColor;
    m_backColor = other.m_backColor;
    m_cellBackColor = other.m_cellBackColor;
    m_headingForeColor = other.m_headingForeColor;
    m_borderRight = other.m_borderRight;
    m_borderLeft = other.m_borderLeft;
    m_template = other.m_template;
    // A copy of a column bound to nothing reads nothing either (a copy added by name is bound
    // again as it is added).
    m_unresolved = other.m_unresolved;
    m_viewerTagAlone = other.m_viewerTagAlone;
}

HRESULT CColumn::CreateClassFactory(REFIID iid, void** object)
{
    return COleControlFactory<CColumn>::Create(iid, object);
}

// ---- Owner and grid

int CColumn::GetColumnIndex() const
{
    if (!m_owner)
        throw CColumnException();
    // Where it was last found, most often where it still is: a search at each of a wide grid's
    // columns made its building quadratic.
    if (m_indexHint < m_owner->GetSize() && m_owner->GetColumn(m_indexHint) == this)
        return int(m_indexHint);
    for (INT_PTR i = 0; i < m_owner->GetSize(); ++i) {
        if (m_owner->GetColumn(i) == this) {
            m_indexHint = i;
            return int(i);
        }
    }
    AfxThrowNotSupportedException();
}

CDynGridCtrl* CColumn::GetGrid() const
{
    if (!m_owner || !m_owner->GetGrid())
        throw CColumnException();
    return m_owner->GetGrid();
}

void CColumn::Rebuild()
{
    try {
        GetGrid()->RebuildColumn(this);
    } catch (CColumnException&) {
        // A detached column only keeps the new value.
    }
}

void CColumn::RebuildWithText(CString& member, const CString& text)
{
    CString old = std::exchange(member, text);
    try {
        Rebuild();
    } catch (CMemoryException&) {
        // A text its cells cannot hold within what the grids may: the column keeps the old one.
        member = std::move(old);
        throw;
    }
}

void CColumn::ApplyHeading(BOOL redraw)
{
    try {
        GetGrid()->ApplyColumnHeading(this, redraw);
    } catch (CColumnException&) {
    }
}

void CColumn::ResolveByName()
{
    if (m_tagId == kColumnTagByName || m_tagName.IsEmpty())
        return;
    CDynGridCtrl* grid = GetGrid();
    int format = int(m_template.format);
    int type = int(m_template.type);
    LONG tagId = LONG(m_tagId);
    LONG address = LONG(m_template.address);
    LONG length = m_template.lengthMax;
    grid->FindContainerTag(m_tagName, m_template.indirect, format, tagId, address, type, length);
    m_template.format = format;
    m_tagId = ULONG(tagId);
    m_template.address = DWORD(address);
    m_template.lengthMax = length;
    m_template.MakeReadDue();
    m_template.type = type;
}

void CColumn::ResolveThroughStationFile(const CString& stationFile)
{
    m_unresolved = false;
    int format = int(m_template.format);
    LONG address = LONG(m_template.address);
    int type = int(m_template.type);
    LONG length = m_template.lengthMax;
    try {
        ResolveTagBinding(stationFile, m_tagName, format, address, type, length);
    } catch (CException& e) {
        // Still inserted, with cells that read nothing, so that the collection's indexes and the
        // grid's columns stay one to one.
        Trace("pellinx", "grid: tag %s not found: %s", m_tagName.GetString(), e.GetErrorText().GetString());
        m_unresolved = true;
        return;
    }
    // A tag the file gives no register (its address -1): nothing to read, as the label refuses it.
    if (ClassifyValueAddress(address) != EValueAddress::Register) {
        Trace("pellinx", "grid: tag %s has no register (%ld)", m_tagName.GetString(), long(address));
        m_unresolved = true;
        return;
    }
    m_template.address = DWORD(address);
    m_template.lengthMax = length;
    m_template.MakeReadDue();
    m_template.type = type;
}

// ---- Persistence

void CColumn::ExchangeProperties(CPropExchange* px, int n, DWORD version)
{
    CDynGridCtrl* grid = GetGrid();
    const bool loading = px->IsLoading();
    CCell& cell = m_template;

    PX_Short(px, Key("ColAddressIncrement", n), m_addressIncrement);
    SHORT width = m_width;
    PX_Short(px, Key("ColWidth", n), width);
    // A stored width outside the property's range is the default's.
    m_width = width < 0 ? SHORT(40) : width;
    PX_String(px, Key("ColHeading", n), m_heading);
    SHORT format = SHORT(cell.format);
    PX_Short(px, Key("ColFormat", n), format);
    cell.format = format;
    PX_String(px, Key("ColFormatString", n), cell.formatString);
    PX_Bool(px, Key("ColDoPolling", n), cell.doPolling);
    ExchangeWriteLevel(px, Key("ColWriteLevelReq", n), cell.writeLevel);
    if (cell.writeLevel != 0) {
        PX_Bool(px, Key("ColCheckRange", n), cell.checkRange);
        if (cell.checkRange) {
            PX_Long(px, Key("ColRangeMin", n), cell.rangeMin);
            PX_Long(px, Key("ColRangeMax", n), cell.rangeMax);
        }
    }
    PX_Bool(px, Key("ColUseDefaultFormat", n), m_useDefaultFormat);
    if (!m_useDefaultFormat) {
        PX_Color(px, Key("ColBackColor", n), m_backColor);
        PX_Color(px, Key("ColForeColor", n), m_foreColor);
        PX_Color(px, Key("ColCellBackColor", n), m_cellBackColor);
        PX_Color(px, Key("ColHeadTextColor", n), m_headingForeColor);
        if (loading) {
            // A colour that names none would be drawn black, as the puts refuse it.
            m_backColor = StoredColor(m_backColor, kColumnButtonFace);
            m_foreColor = StoredColor(m_foreColor, kColumnButtonText);
            m_cellBackColor = StoredColor(m_cellBackColor, kSystemWindow);
            m_headingForeColor = StoredColor(m_headingForeColor, kColumnButtonText);
        }
    }
    PX_Bool(px, Key("ColBorderLeft", n), m_borderLeft);
    PX_Bool(px, Key("ColBorderRight", n), m_borderRight);
    if (version >= kColumnVersion2_4)
        PX_Bool(px, Key("ColIndirect", n), cell.indirect);
    else
        cell.indirect = FALSE;
    if (version >= kVersion7_4) {
        // Saved per column; data saved by the build that wrote one key for every column is
        // read through the unindexed key when the indexed one is absent.
        const CString checkKey = Key("CheckLength", n);
        if (loading) {
            BOOL check = FALSE;
            if (!PX_Bool(px, checkKey, check))
                PX_Bool(px, "CheckLength", check, FALSE);
            cell.checkLength = check;
        } else {
            PX_Bool(px, checkKey, cell.checkLength);
        }
        if (cell.checkLength || cell.format == kFormatStringWide) {
            const CString lengthKey = Key("LengthMax", n);
            if (loading) {
                LONG length = 0;
                if (!PX_Long(px, lengthKey, length))
                    PX_Long(px, "LengthMax", length, 0);
                cell.lengthMax = length;
            } else {
                PX_Long(px, lengthKey, cell.lengthMax);
            }
        }
    }

    CComPtr<IGlimmarViewDoc> document;
    try {
        document.Attach(grid->GetContainerDoc());
    } catch (CException& e) {
        Trace("pellinx", "grid: no viewer document: %s", e.GetErrorText().GetString());
    }
    const ULONG keptTagId = m_tagId;
    if (!loading) {
        BYTE flag = 0;
        if (document)
            document->GetDocumentFlag(&flag);
        if (!document || (!flag && !grid->IsCreatedByViewer()))
            m_tagId = kColumnTagByAddress;
    }
    PX_ULong(px, Key("ColTagId", n), m_tagId);
    auto textLength = [&] {
        if (version >= kVersion7_23 && cell.type == kAddressTextTag)
            PX_Long(px, Key("ColLengthMax", n), cell.lengthMax, 1);
    };
    auto type = [&] {
        LONG stored = cell.type;
        PX_Long(px, Key("ColType", n), stored);
        cell.type = stored;
    };
    if (m_tagId == kColumnTagByAddress) {
        PX_String(px, Key("ColTagName", n), m_tagName);
        LONG address = LONG(cell.address);
        // A text that is no number is no register, not the template's 0x5600.
        ExchangeValueAddress(px, Key("ColAddress", n), address);
        cell.address = DWORD(address);
        type();
        cell.MakeReadDue();
        textLength();
    } else if (m_tagId == kColumnTagByName) {
        PX_String(px, Key("ColTagName", n), m_tagName);
        type();
        cell.MakeReadDue();
    } else if (cell.indirect) {
        type();
        cell.MakeReadDue();
        textLength();
    }
    if (!loading) {
        m_tagId = keptTagId;
        return;
    }
    m_unresolved = false;
    m_viewerTagAlone = false;
    try {
        if (m_tagId != kColumnTagByAddress && m_tagId != kColumnTagByName && !document) {
            // A tag of the viewer's document without the viewer: the unit's web server reads it
            // by its id; through a port no register was asked for (its cells would read the
            // template's 0x5600 as the tag).
            m_viewerTagAlone = true;
        } else if (m_tagId != kColumnTagByAddress && m_tagId != kColumnTagByName) {
            LONG address = LONG(cell.address);
            int foundType = int(cell.type);
            int foundFormat = int(cell.format);
            LONG length = cell.lengthMax;
            grid->ReadTagFromContainer(LONG(m_tagId), m_tagName, address, foundType, foundFormat, length);
            cell.address = DWORD(address);
            cell.format = foundFormat;
            if (!cell.indirect) {
                cell.type = foundType;
                cell.MakeReadDue();
                if (cell.type == kAddressTextTag)
                    cell.lengthMax = length;
            }
        } else if (m_tagId == kColumnTagByAddress && !grid->GetStationText().IsEmpty() &&
                   !m_tagName.IsEmpty() && !document) {
            // Outside the viewer only the station file knows the name, as when the column is
            // added by a script.
            ResolveThroughStationFile(grid->GetStationText());
        } else if (m_tagId == kColumnTagByName && !document) {
            // Saved by name only (the grid saves a column added by name so), and so without an
            // address: outside the viewer the station file's tag of that name, or nothing (no
            // file, no name, a name it lacks), never the template's 0x5600. The tag id stays: the
            // name is still what the column asks for, and the unit's web server binds it itself.
            ResolveThroughStationFile(grid->GetStationText());
            m_viewerTagAlone = m_unresolved;
            m_unresolved = false;
        }
    } catch (CColumnException&) {
        throw;
    } catch (CException& e) {
        // The stored binding stays when the container cannot give the tag.
        Trace("pellinx", "grid: column %d not bound anew: %s", n, e.GetErrorText().GetString());
    }
    cell.MakeReadDue();
}

bool CColumn::AddressRefused() const
{
    // A container's tag brings the container's address; the column's own is held to the rule
    // the label's is (valueaddress.h), else its low 16 bits would read another register.
    const bool ownAddress = m_tagId == kColumnTagByAddress || m_tagId == kColumnTagByName;
    if (!ownAddress)
        return false;
    // Its first row's value passing the last register refuses the column as a register past 16
    // bits does; a later row's alone is its cell's (CCell::ExtentRefused).
    const CCell& cell = m_template;
    return ClassifyValueAddress(LONG(cell.address), {cell.type, cell.format, cell.lengthMax,
                                                     cell.indirect != FALSE}) == EValueAddress::Refused;
}

bool CColumn::ReadsNothing() const
{
    return m_unresolved || (m_viewerTagAlone && !GetCommEngine().IsHttpMode());
}

bool CColumn::BindingRefused() const
{
    const CCell& cell = m_template;
    if (AddressRefused() || cell.type < kAddressDigital || cell.type > kAddressTextTag)
        return true;
    // A length no put takes, where the length counts (the label's rule, valueaddress.h).
    const bool lengthRead =
        cell.checkLength || cell.format == kFormatStringWide || cell.type == kAddressTextTag;
    return lengthRead && !TextLengthTaken(cell.lengthMax);
}

// ---- IColumn

HRESULT CColumn::GetWidth(SHORT* value)
{
    *value = m_width;
    return S_OK;
}

HRESULT CColumn::SetWidth(SHORT value)
{
    if (value == m_width)
        return S_OK;
    if (value < 0)
        ThrowInvalidValue();
    m_width = value;
    Rebuild();
    return S_OK;
}

HRESULT CColumn::GetHeading(BSTR* value)
{
    return GiveColumnText(m_heading, value);
}

HRESULT CColumn::SetHeading(BSTR value)
{
    const CString text = ColumnTextOf(value);
    if (text != m_heading)
        RebuildWithText(m_heading, text);
    return S_OK;
}

HRESULT CColumn::GetIndex(SHORT* value)
{
    *value = SHORT(GetColumnIndex());
    return S_OK;
}

HRESULT CColumn::GetType(SHORT* value)
{
    *value = SHORT(m_template.type);
    return S_OK;
}

HRESULT CColumn::SetType(SHORT value)
{
    if (value < 0 || value > 8)
        ThrowInvalidValue();
    if (value != m_template.type) {
        m_template.MakeReadDue();
        m_template.type = value;
    }
    return S_OK;
}

HRESULT CColumn::GetTagName(BSTR* value)
{
    return GiveColumnText(m_tagName, value);
}

HRESULT CColumn::SetTagName(BSTR value)
{
    const CString name = ColumnTextOf(value);
    if (name.IsEmpty()) {
        m_tagName.Empty();
        return S_OK;
    }
    if (name == m_tagName)
        return S_OK;
    m_tagName = name;
    m_tagId = kColumnTagByAddress;
    try {
        // Outside the viewer the station file gives the name, as when the column is added.
        if (CDynGridCtrl* grid = GetGrid(); grid->HasViewerDocument())
            ResolveByName();
        else
            ResolveThroughStationFile(grid->GetStationText());
    } catch (CColumnException&) {
    }
    Rebuild();
    return S_OK;
}

HRESULT CColumn::GetAddressIncrement(SHORT* value)
{
    *value = m_addressIncrement;
    return S_OK;
}

HRESULT CColumn::SetAddressIncrement(SHORT value)
{
    if (value != m_addressIncrement) {
        m_addressIncrement = value;
        Rebuild();
    }
    return S_OK;
}

HRESULT CColumn::GetAddress(LONG* value)
{
    // One stored outside the put's range is told as it is, not as the register it does not read;
    // -1 as -1, not as register 0xFFFF.
    const bool whole = AddressRefused() || m_template.address == kGridCellUnbound;
    *value = whole ? LONG(m_template.address) : LONG(m_template.address & 0xFFFF);
    return S_OK;
}

HRESULT CColumn::SetAddress(LONG value)
{
    // The label's rule (valueaddress.h): a register 0 to 65535, or -1 for cells that read
    // nothing. 65535 is register 0xFFFF, as the label's, and no longer a second -1.
    if (ClassifyValueAddress(value) == EValueAddress::Refused)
        ThrowInvalidValue();
    // A register given mends a name the station file did not give.
    if (LONG(m_template.address) == value && !AddressRefused() && !m_unresolved)
        return S_OK;
    m_template.address = DWORD(value);
    m_unresolved = false;
    m_viewerTagAlone = false;
    Rebuild();
    return S_OK;
}

HRESULT CColumn::GetFormat(SHORT* value)
{
    *value = SHORT(m_template.format);
    return S_OK;
}

HRESULT CColumn::SetFormat(SHORT value)
{
    if (value == m_template.format)
        return S_OK;
    m_template.format = value;
    if (value == kEngineerFormat)
        m_template.indirect = FALSE;
    Rebuild();
    return S_OK;
}

HRESULT CColumn::GetFormatString(BSTR* value)
{
    return GiveColumnText(m_template.formatString, value);
}

HRESULT CColumn::SetFormatString(BSTR value)
{
    const CString text = ColumnTextOf(value);
    if (text != m_template.formatString)
        RebuildWithText(m_template.formatString, text);
    return S_OK;
}

HRESULT CColumn::GetIndirect(VARIANT_BOOL* value)
{
    *value = m_template.indirect ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CColumn::SetIndirect(VARIANT_BOOL value)
{
    const BOOL indirect = value != VARIANT_FALSE;
    if (indirect == m_template.indirect)
        return S_OK;
    m_template.indirect = indirect;
    if (indirect && m_template.format == kEngineerFormat)
        m_template.format = kFormatDefault;
    Rebuild();
    return S_OK;
}

void* CColumn::GetInterfaceOf(REFIID iid)
{
    if (IsEqualIID(iid, IID_IColumn))
        return GetIDispatch(FALSE);
    return CCmdTarget::GetInterfaceOf(iid);
}

void CColumn::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CColumn;
    // The template's members are reached through accessors of the column.
    static const std::array<CDispatchMember, 47> members = {
        DispGet<T, &T::GetWidth>("Width", kColumnWidth),
        DispPut<T, &T::SetWidth>("Width", kColumnWidth),
        DispGet<T, &T::GetHeading>("Heading", kColumnHeading),
        DispPut<T, &T::SetHeading>("Heading", kColumnHeading),
        DispGet<T, &T::GetIndex>("Index", kColumnIndex),
        DispPutNotSupported("Index", kColumnIndex),
        DispGet<T, &T::GetType>("Type", kColumnType),
        DispPut<T, &T::SetType>("Type", kColumnType),
        DispGet<T, &T::GetTagName>("TagName", kColumnTagName),
        DispPut<T, &T::SetTagName>("TagName", kColumnTagName),
        DispGet<T, &T::GetAddressIncrement>("AddressIncrement", kColumnAddressIncrement),
        DispPut<T, &T::SetAddressIncrement>("AddressIncrement", kColumnAddressIncrement),
        DispGet<T, &T::GetAddress>("Address", kColumnAddress),
        DispPut<T, &T::SetAddress>("Address", kColumnAddress),
        DispGet<T, &T::GetFormat>("Format", kColumnFormat),
        DispPut<T, &T::SetFormat>("Format", kColumnFormat),
        DispGet<T, &T::GetFormatString>("FormatString", kColumnFormatString),
        DispPut<T, &T::SetFormatString>("FormatString", kColumnFormatString),
        DispGet<T, &T::GetBackColor>("BackColor", kColumnBackColor),
        DispPut<T, &T::SetBackColor>("BackColor", kColumnBackColor),
        DispGet<T, &T::GetForeColor>("ForeColor", kColumnForeColor),
        DispPut<T, &T::SetForeColor>("ForeColor", kColumnForeColor),
        DispGet<T, &T::GetCellBackColor>("CellBackColor", kColumnCellBackColor),
        DispPut<T, &T::SetCellBackColor>("CellBackColor", kColumnCellBackColor),
        DispMemberGet<T, &T::m_useDefaultFormat, VT_BOOL>("UseDefaultFormat", kColumnUseDefaultFormat),
        DispMemberPut<T, &T::m_useDefaultFormat, &T::OnHeadingChanged, VT_BOOL>("UseDefaultFormat",
                                                                                kColumnUseDefaultFormat),
        DispMemberGet<T, &T::m_borderLeft, VT_BOOL>("BorderLeft", kColumnBorderLeft),
        DispMemberPut<T, &T::m_borderLeft, &T::OnHeadingChanged, VT_BOOL>("BorderLeft", kColumnBorderLeft),
        DispMemberGet<T, &T::m_borderRight, VT_BOOL>("BorderRight", kColumnBorderRight),
        DispMemberPut<T, &T::m_borderRight, &T::OnHeadingChanged, VT_BOOL>("BorderRight", kColumnBorderRight),
        DispGet<T, &T::GetHeadingForeColor>("HeadingForeColor", kColumnHeadingForeColor),
        DispPut<T, &T::SetHeadingForeColor>("HeadingForeColor", kColumnHeadingForeColor),
        DispGet<T, &T::GetDoPolling>("DoPolling", kColumnDoPolling, VT_BOOL),
        DispPut<T, &T::SetDoPolling>("DoPolling", kColumnDoPolling, VT_BOOL),
        DispGet<T, &T::GetWriteLevelReq>("WriteLevelReq", kColumnWriteLevelReq),
        DispPut<T, &T::SetWriteLevelReq>("WriteLevelReq", kColumnWriteLevelReq),
        DispGet<T, &T::GetRangeMin>("RangeMin", kColumnRangeMin),
        DispPut<T, &T::SetRangeMin>("RangeMin", kColumnRangeMin),
        DispGet<T, &T::GetRangeMax>("RangeMax", kColumnRangeMax),
        DispPut<T, &T::SetRangeMax>("RangeMax", kColumnRangeMax),
        DispGet<T, &T::GetCheckRange>("CheckRange", kColumnCheckRange, VT_BOOL),
        DispPut<T, &T::SetCheckRange>("CheckRange", kColumnCheckRange, VT_BOOL),
        DispGet<T, &T::GetIndirect>("Indirect", kColumnIndirect, VT_BOOL),
        DispPut<T, &T::SetIndirect>("Indirect", kColumnIndirect, VT_BOOL),
        DispGet<T, &T::GetCheckLength>("CheckLength", kColumnCheckLength, VT_BOOL),
        DispPut<T, &T::SetCheckLength>("CheckLength", kColumnCheckLength, VT_BOOL),
        DispGet<T, &T::GetLengthMax>("LengthMax", kColumnLengthMax),
    };
    static const std::array<CDispatchMember, 1> more = {
        DispPut<T, &T::SetLengthMax>("LengthMax", kColumnLengthMax),
    };
    parts.push_back(DispatchMapPart<T>(members));
    parts.push_back(DispatchMapPart<T>(more));
    CCmdTarget::GetDispatchMap(parts);
}

HRESULT CColumn::PutColor(OLE_COLOR& member, OLE_COLOR value)
{
    if (!IsOleColor(value))
        ThrowInvalidValue();
    member = value;
    OnHeadingChanged();
    return S_OK;
}

HRESULT CColumn::GetBackColor(OLE_COLOR* value)
{
    *value = m_backColor;
    return S_OK;
}

HRESULT CColumn::SetBackColor(OLE_COLOR value)
{
    return PutColor(m_backColor, value);
}

HRESULT CColumn::GetForeColor(OLE_COLOR* value)
{
    *value = m_foreColor;
    return S_OK;
}

HRESULT CColumn::SetForeColor(OLE_COLOR value)
{
    return PutColor(m_foreColor, value);
}

HRESULT CColumn::GetCellBackColor(OLE_COLOR* value)
{
    *value = m_cellBackColor;
    return S_OK;
}

HRESULT CColumn::SetCellBackColor(OLE_COLOR value)
{
    return PutColor(m_cellBackColor, value);
}

HRESULT CColumn::GetHeadingForeColor(OLE_COLOR* value)
{
    *value = m_headingForeColor;
    return S_OK;
}

HRESULT CColumn::SetHeadingForeColor(OLE_COLOR value)
{
    return PutColor(m_headingForeColor, value);
}

HRESULT CColumn::GetDoPolling(VARIANT_BOOL* value)
{
    *value = m_template.doPolling ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CColumn::SetDoPolling(VARIANT_BOOL value)
{
    m_template.doPolling = value != VARIANT_FALSE;
    Rebuild();
    return S_OK;
}

HRESULT CColumn::GetWriteLevelReq(SHORT* value)
{
    *value = m_template.writeLevel;
    return S_OK;
}

HRESULT CColumn::SetWriteLevelReq(SHORT value)
{
    if (!WriteLevelTaken(value))
        ThrowInvalidValue();
    m_template.writeLevel = value;
    return S_OK;
}

HRESULT CColumn::GetRangeMin(LONG* value)
{
    *value = m_template.rangeMin;
    return S_OK;
}

HRESULT CColumn::SetRangeMin(LONG value)
{
    m_template.rangeMin = value;
    return S_OK;
}

HRESULT CColumn::GetRangeMax(LONG* value)
{
    *value = m_template.rangeMax;
    return S_OK;
}

HRESULT CColumn::SetRangeMax(LONG value)
{
    m_template.rangeMax = value;
    return S_OK;
}

HRESULT CColumn::GetCheckRange(VARIANT_BOOL* value)
{
    *value = m_template.checkRange ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CColumn::SetCheckRange(VARIANT_BOOL value)
{
    m_template.checkRange = value != VARIANT_FALSE;
    return S_OK;
}

HRESULT CColumn::GetCheckLength(VARIANT_BOOL* value)
{
    *value = m_template.checkLength ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CColumn::SetCheckLength(VARIANT_BOOL value)
{
    m_template.checkLength = value != VARIANT_FALSE;
    return S_OK;
}

HRESULT CColumn::GetLengthMax(LONG* value)
{
    *value = m_template.lengthMax;
    return S_OK;
}

HRESULT CColumn::SetLengthMax(LONG value)
{
    if (!TextLengthTaken(value))
        ThrowInvalidValue();
    m_template.lengthMax = value;
    return S_OK;
}

// ---- The collection

CColumnCollection::CColumnCollection(CDynGridCtrl* grid) : COleArray(RUNTIME_CLASS(CColumn)), m_grid(grid) {}

CColumnCollection::~CColumnCollection()
{
    for (INT_PTR i = 0; i < GetSize(); ++i)
        if (CColumn* column = GetColumn(i))
            column->m_owner = nullptr;
}

void CColumnCollection::OnAdd(CCmdTarget* element)
{
    auto* column = static_cast<CColumn*>(element);
    column->m_owner = this;
    if (GetSize() > 0 && GetElement(GetSize() - 1) == element)
        column->m_indexHint = GetSize() - 1;
    if (!m_grid)
        return;
    // A column and its cells come out of what the page's grids may hold together (a stored
    // state's columns took theirs at once): one that would pass it leaves the collection as it
    // came, and the caller is told.
    const long long needed = m_grid->IsLoadingColumns() ? 0 : m_grid->GridBytes(m_grid->GetRowCount());
    if (!m_grid->EnsureBytes(needed)) {
        for (INT_PTR i = 0; i < GetSize(); ++i) {
            if (GetElement(i) == element) {
                CObArray::RemoveAt(i, 1);
                break;
            }
        }
        column->m_owner = nullptr;
        Trace("pellinx", "grid: a column of %d cells refused: the grids would hold %lld bytes more",
              int(m_grid->GetRowCount()), needed - m_grid->GetReservedBytes());
        element->ExternalRelease();
        AfxThrowMemoryException();
    }
    if (!m_grid->IsCellWindowReady())
        return;
    // A stored state's columns were bound by name as they loaded.
    if (!m_grid->IsLoadingColumns() && !column->m_tagName.IsEmpty() && !m_grid->HasViewerDocument())
        column->ResolveThroughStationFile(m_grid->GetStationText());
    m_grid->InsertColumn(column, TRUE);
}

void CColumnCollection::OnRemove(CCmdTarget* element)
{
    auto* column = static_cast<CColumn*>(element);
    if (m_grid)
        m_grid->RemoveColumn(column, TRUE);
    column->m_owner = nullptr;
}

// The grid pages' and the column sheet's values (gridpagelogic.h).
#include "value/gridpagelogic.h"

#include "value/formatlists.h"
#include "value/labelpagelogic.h"

#include "archive/collections.h"

#include <cstdio>
#include <string>

// The name after the last backslash or slash, or the whole path when it has neither: "dir\st1.dlr"
// gives "st1.dlr", "st1.dlr" stays as it is, and a path that ends in a separator gives an empty
// name.
CString StationFileShownName(const CString& path)
{
    const std::string text = path.Str();
    const size_t slash = text.find_last_of("\\/");
    return CString((slash == std::string::npos ? text : text.substr(slash + 1)).c_str());
}

// The index counts from 0 and the line from 1, padded to two places: index 2 with heading "Flow"
// gives " 3. Flow". Sixteen bytes hold the widest int with its dot and space.
CString ColumnListLine(int index, const CString& heading)
{
    char number[16];
    std::snprintf(number, sizeof number, "%2d. ", index + 1);
    return CString(number) + heading;
}

// Nothing is enabled for a selection of -1 (no list box selection) or one past the end. With 3
// columns, selection 0 enables Edit and Delete but not Move up, and selection 2 enables all three.
SColumnsPageButtons ColumnsPageButtons(int selected, int count)
{
    const BOOL chosen = selected >= 0 && selected < count;
    return {chosen, chosen, chosen && selected > 0};
}

// The working collection is made with no grid. The destructor gives it back with Release rather
// than deleting it.
CGridColumnList::CGridColumnList() : m_columns(new CColumnCollection(nullptr)) {}

CGridColumnList::~CGridColumnList()
{
    m_columns->Release();
}

// Clearing first makes a repeated Load replace the list rather than extend it. Null entries of the
// grid's collection are skipped, so positions can shift. Each copy comes from the copy
// constructor, which leaves out the owner, and starts with one reference. After Add the collection
// holds its own reference, so ExternalRelease leaves the collection as the only owner.
void CGridColumnList::Load(const CColumnCollection& gridColumns)
{
    Clear();
    for (INT_PTR i = 0; i < gridColumns.GetSize(); ++i) {
        const CColumn* source = gridColumns.GetColumn(i);
        if (!source)
            continue;
        CColumn* copy = new CColumn(*source);
        m_columns->Add(copy);
        copy->ExternalRelease();
    }
}

// The grid's collection is emptied and gets fresh copies, never the list's own objects, so edits
// to the working list after an Apply reach the grid only at the next Apply. An empty list leaves
// the grid with no columns.
void CGridColumnList::Apply(CColumnCollection& gridColumns) const
{
    gridColumns.RemoveAll();
    for (INT_PTR i = 0; i < m_columns->GetSize(); ++i) {
        CColumn* copy = new CColumn(*m_columns->GetColumn(i));
        gridColumns.Add(copy);
        copy->ExternalRelease();
    }
}

void CGridColumnList::Clear()
{
    m_columns->RemoveAll();
}

// A selection of -1 from an empty list box selection lands here and changes nothing.
BOOL CGridColumnList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return FALSE;
    m_columns->RemoveAt(index);
    return TRUE;
}

// Index 0 has nowhere to go. Index 2 is removed and inserted at 1, so it swaps places with the
// column above it.
BOOL CGridColumnList::MoveUp(int index)
{
    if (index <= 0 || index >= Count())
        return FALSE;
    CColumn* column = At(index);
    // Leaving the collection gives back its reference: ours keeps the column alive meanwhile.
    column->ExternalAddRef();
    m_columns->RemoveAt(index);
    m_columns->InsertAt(index - 1, column);
    column->ExternalRelease();
    return TRUE;
}

// Lines are numbered by position, so a delete or a move renumbers every line after it.
std::vector<CString> CGridColumnList::Lines() const
{
    std::vector<CString> lines;
    for (int i = 0; i < Count(); ++i)
        lines.push_back(ColumnListLine(i, At(i)->m_heading));
    return lines;
}

// The column starts with the one reference that new gives it, and this function does not release
// it.
CColumn* NewGridColumn(OLE_COLOR backColor, OLE_COLOR cellBackColor, OLE_COLOR foreColor)
{
    CColumn* column = new CColumn;
    column->m_backColor = backColor;
    column->m_cellBackColor = cellBackColor;
    column->m_foreColor = foreColor;
    return column;
}

// ---- Types

LONG IncrementForType(LONG type, LONG increment)
{
    // For a type IsTwoRegisterType accepts, an odd increment is doubled and an even one kept: 3
    // gives 6, 4 stays 4, and -1 gives -2. Other types keep the increment unchanged.
    return IsTwoRegisterType(int(type)) && increment % 2 != 0 ? increment * 2 : increment;
}

// ---- General page

SColumnGeneral ColumnGeneralFrom(const CColumn& column, const CString& stationFile, BOOL inViewer)
{
    // The check comes before anything is read. CColumnEdit calls this first in its member
    // initializers, so it throws before it makes its copy or takes its reference.
    if (column.m_template.lengthMax < kTextLengthMin || column.m_template.lengthMax > kTextLengthMax)
        AfxThrowInvalidArgException();
    SColumnGeneral values;
    values.heading = column.m_heading;
    values.width = column.m_width;
    values.tagName = column.m_tagName;
    // Only the low 16 bits reach the page. ApplyColumnGeneral relies on this when it sees 0xFFFF
    // come back.
    values.address = LONG(column.m_template.address & 0xFFFF);
    values.type = column.m_template.type;
    values.increment = column.m_addressIncrement;
    values.indirect = column.m_template.indirect;
    values.noPolling = !column.m_template.doPolling;
    values.lengthMax = column.m_template.lengthMax;
    // A column is shown as bound by tag only when both a station file and a tag name exist. If
    // either one is empty, it is shown as bound by address.
    values.mode = stationFile.IsEmpty() || values.tagName.IsEmpty() ? SColumnGeneral::kByAddress
                                                                    : SColumnGeneral::kByTag;
    if (inViewer) {
        // The viewer binds by tag whatever the station file.
        values.mode = SColumnGeneral::kByTag;
        // A name without a station part belongs to the default station: "Level" sets this, while
        // "St1.Level" and an empty name do not.
        values.defaultStation = !values.tagName.IsEmpty() && values.tagName.Find('.') < 0;
    }
    return values;
}

// Only the first "." counts: "St1.Level" gives "Level", "A.B.C" gives "B.C", and a name with no
// dot comes back whole.
CString StripStationPart(const CString& tagName)
{
    const int dot = tagName.Find('.');
    return dot < 0 ? tagName : tagName.Mid(dot + 1);
}

void ApplyColumnGeneral(const SColumnGeneral& values, CColumn& column, BOOL inViewer)
{
    column.m_heading = values.heading;
    // Width and increment are narrowed to SHORT without a range check, so the page has to keep
    // them in range.
    column.m_width = SHORT(values.width);
    column.m_addressIncrement = SHORT(values.increment);
    column.m_template.doPolling = !values.noPolling;
    column.m_template.indirect = values.indirect;
    // The read is marked due by comparing against the old type, so this step has to come before
    // the type is overwritten.
    if (values.type != column.m_template.type)
        column.m_template.MakeReadDue();
    column.m_template.type = values.type;
    // The sheet shows a column that reads nothing (-1) as 0xFFFF: left so, it stays one, since
    // 0xFFFF is a register now as the label's (valueaddress.h).
    if (column.m_template.address != kGridCellUnbound || (values.address & 0xFFFF) != 0xFFFF)
        column.m_template.address = DWORD(values.address & 0xFFFF);
    // By tag, a changed name drops any by-name binding back to by address before the viewer rule
    // below may set it again. LengthMax comes from this page only for the text tag type; other
    // types take it from the format or write page.
    if (values.mode == SColumnGeneral::kByTag) {
        if (values.tagName != column.m_tagName)
            column.m_tagId = kColumnTagByAddress;
        column.m_tagName = values.tagName;
        if (values.type == kColumnTypeTextTag)
            column.m_template.lengthMax = values.lengthMax;
        if (inViewer && values.tagName.Find('.') < 0)
            column.m_tagId = kColumnTagByName;
    } else {
        // By address, the name and its binding are cleared, and the page's LengthMax is always
        // taken.
        column.m_tagName.Empty();
        column.m_tagId = kColumnTagByAddress;
        column.m_template.lengthMax = values.lengthMax;
    }
}

// In the designer, by tag enables only the tag combo, plus the type when indirect, and by address
// enables the address and type controls. In the viewer only the tag combo can be enabled, and only
// by tag.
SColumnGeneralEnabling ColumnGeneralEnabling(int mode, BOOL indirect, BOOL inViewer, LONG type)
{
    SColumnGeneralEnabling enabling{};
    const BOOL byTag = mode == SColumnGeneral::kByTag;
    enabling.tagCombo = byTag;
    enabling.address = !inViewer && !byTag;
    enabling.type = !inViewer && (!byTag || indirect);
    enabling.length = IsLengthGroupShown(int(type), mode == SColumnGeneral::kByAddress, indirect != FALSE);
    return enabling;
}

// ---- Format page

void SplitDigitalTexts(const CString& formatString, CString& offText, CString& onText)
{
    // Exactly one "/" is needed: "Off/On" splits into "Off" and "On", and "/On" gives an empty off
    // text. "Off" or "a/b/c" empties both texts.
    const int slash = formatString.Find('/');
    if (slash < 0 || formatString.Find('/', slash + 1) >= 0) {
        offText.Empty();
        onText.Empty();
        return;
    }
    offText = formatString.Left(slash);
    onText = formatString.Mid(slash + 1);
}

SColumnFormat ColumnFormatFrom(const CColumn& column)
{
    SColumnFormat values;
    values.format = column.m_template.format;
    values.formatString = column.m_template.formatString;
    values.lengthMax = column.m_template.lengthMax;
    // The texts are split whatever the type; ShowColumnFormat empties them for a column that is
    // not digital.
    SplitDigitalTexts(values.formatString, values.offText, values.onText);
    return values;
}

void ShowColumnFormat(SColumnFormat& values, LONG type)
{
    // shown is set on every activation. From then on, ApplyColumnFormat joins the two texts rather
    // than keeping the string.
    values.shown = TRUE;
    if (type != kColumnTypeDigital) {
        values.offText.Empty();
        values.onText.Empty();
    } else if (values.format != kColumnFormatBooleanTexts) {
        SplitDigitalTexts(values.formatString, values.offText, values.onText);
    }
}

void ApplyColumnFormat(const SColumnFormat& values, CColumn& column)
{
    // The template's current type decides. Confirm applies the general page first, so a type
    // changed there already holds here.
    CCell& cell = column.m_template;
    cell.format = values.format;
    const BOOL digital = cell.type == kColumnTypeDigital;
    // The length is taken here only for a wide string whose type is not digital.
    if (!digital && values.format == kColumnFormatStringWide)
        cell.lengthMax = values.lengthMax;
    if (digital && values.format != kColumnFormatBooleanTexts) {
        // A string that never split into two texts would come back as a lone "/".
        if (values.shown || values.formatString.Find('/') >= 0)
            cell.formatString = JoinDigitalTexts(values.offText, values.onText);
        else
            cell.formatString = values.formatString;
    } else {
        cell.formatString = values.formatString;
    }
}

// ---- Write page

SColumnWrite ColumnWriteFrom(const CColumn& column)
{
    // Range checking wins over length checking, and length checking counts only with a LengthMax
    // above 0. Both flags set give kCheckRange, and checkLength with LengthMax 0 gives kNoCheck.
    const CCell& cell = column.m_template;
    SColumnWrite values;
    values.rangeMin = cell.rangeMin;
    values.rangeMax = cell.rangeMax;
    values.lengthMax = cell.lengthMax;
    values.levelIndex = WriteLevelToIndex(cell.writeLevel);
    values.checkMode = cell.checkRange              ? SColumnWrite::kCheckRange
                       : cell.checkLength && cell.lengthMax > 0 ? SColumnWrite::kCheckLength
                                                                 : SColumnWrite::kNoCheck;
    return values;
}

void ApplyColumnWrite(const SColumnWrite& values, CColumn& column)
{
    CCell& cell = column.m_template;
    // The format decides here. Because Confirm applies the format before the write values, a
    // format changed on the format page already counts.
    const BOOL wide = cell.format == kColumnFormatStringWide;
    int mode = values.checkMode;
    // Engineering limits turn both checks off. Otherwise a wide string forces the length check
    // whatever the page chose, so at most one of the two flags ends up set.
    if (values.presentationLimits)
        mode = SColumnWrite::kNoCheck;
    else if (wide)
        mode = SColumnWrite::kCheckLength;
    cell.rangeMin = values.rangeMin;
    cell.rangeMax = values.rangeMax;
    cell.writeLevel = SHORT(IndexToWriteLevel(values.levelIndex));
    cell.checkRange = mode == SColumnWrite::kCheckRange;
    cell.checkLength = mode == SColumnWrite::kCheckLength;
    // Wide strings and text tags keep the LengthMax that the format and general pages gave them.
    if (!wide && cell.type != kColumnTypeTextTag)
        cell.lengthMax = values.lengthMax;
}

// ---- Layout page

SColumnLayout ColumnLayoutFrom(const CColumn& column)
{
    SColumnLayout values;
    values.borderLeft = column.m_borderLeft;
    values.borderRight = column.m_borderRight;
    values.useDefaultFormat = column.m_useDefaultFormat;
    values.foreColor = column.m_foreColor;
    values.cellBackColor = column.m_cellBackColor;
    values.backColor = column.m_backColor;
    values.headingForeColor = column.m_headingForeColor;
    return values;
}

void ApplyColumnLayout(const SColumnLayout& values, CColumn& column)
{
    column.m_borderLeft = values.borderLeft;
    column.m_borderRight = values.borderRight;
    column.m_useDefaultFormat = values.useDefaultFormat;
    column.m_foreColor = values.foreColor;
    column.m_cellBackColor = values.cellBackColor;
    column.m_backColor = values.backColor;
    column.m_headingForeColor = values.headingForeColor;
}

// ---- The sheet's edit

CColumnEdit::CColumnEdit(CColumn* edited, const CString& stationFile, BOOL inViewer)
    : general(ColumnGeneralFrom(*edited, stationFile, inViewer)), format(ColumnFormatFrom(*edited)),
      write(ColumnWriteFrom(*edited)), layout(ColumnLayoutFrom(*edited)), m_edited(edited),
      m_copy(new CColumn(*edited)), m_stationFile(stationFile), m_inViewer(inViewer)
{
    // The reference is taken only once every member is built, so a throw from ColumnGeneralFrom
    // leaves nothing to release.
    m_edited->ExternalAddRef();
}

CColumnEdit::~CColumnEdit()
{
    // Both references are given back: the copy's own from new, and the one the constructor took on
    // the edited column.
    m_copy->ExternalRelease();
    m_edited->ExternalRelease();
}

BOOL CColumnEdit::LeaveGeneralPage()
{
    // The copy, not the edited column, gets the values, so the format and write pages see the new
    // type. The edited column is not touched until Confirm.
    ApplyColumnGeneral(general, *m_copy, m_inViewer);
    // A Float with increment 3 gives TRUE; with increment 4 it gives FALSE.
    return m_copy->m_template.type == kColumnTypeFloat && m_copy->m_addressIncrement % 2 != 0;
}

void CColumnEdit::Confirm()
{
    // The order matters: the general values set the type that the format values depend on, and the
    // format values set the format that the write values depend on.
    ApplyColumnGeneral(general, *m_edited, m_inViewer);
    ApplyColumnFormat(format, *m_edited);
    ApplyColumnLayout(layout, *m_edited);
    ApplyColumnWrite(write, *m_edited);
}

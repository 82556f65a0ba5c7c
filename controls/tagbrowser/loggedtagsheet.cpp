/*
 * Turns a logged tag into the values its selection and layout pages edit, and writes edited values
 * back through the tag's ILoggedTag setters. CLoggedTagEdit holds a reference on the edited tag
 * and works on an ownerless copy. Leaving a page applies that page's values to the copy, so the
 * layout page reflects the curve the selection now makes. Confirm applies the selection, and the
 * layout when withLayout is set, to the edited tag itself.
 */
#include "tagbrowser/loggedtagsheet.h"

#include "com/bstr.h"

namespace {

// A text setter of the tag, with the BSTR freed after the call.
void SetText(CLoggedTag& tag, HRESULT (CLoggedTag::*setter)(BSTR), const CString& text)
{
    BSTR value = BstrFromUtf8(text.Str());
    (tag.*setter)(value);
    SysFreeString(value);
}

// SaveLoggedTagSelection refuses a by-hand table index above this.
constexpr UINT kMaxTableIndex = 255;

} // namespace

SLoggedTagSelection LoggedTagSelectionFrom(const CLoggedTag& tag, const CString& stationFile)
{
    SLoggedTagSelection values;
    values.tagName = tag.m_tagName;
    values.type = tag.m_type;
    values.analog = tag.m_isAnalog ? TRUE : FALSE;
    values.tableKind =
        tag.m_isChronology ? SLoggedTagSelection::kChronology : SLoggedTagSelection::kSamplingTable;
    // An address or table index of -1 (none) is shown as 0.
    values.tagAddress = tag.m_tagAddress < 0 ? 0 : tag.m_tagAddress;
    values.tableIndex = tag.m_tableIndex < 0 ? 0 : UINT(tag.m_tableIndex);
    values.description = tag.m_description;
    values.name = tag.m_name;
    values.displayRawData = tag.m_displayRawData ? TRUE : FALSE;
    values.displayMode = SLoggedTagSelection::kDecimal;
    // By hand when there is no station file, or when the tag has no name but has an address or a
    // collection position. For example, a nameless tag at index 0 is by hand; a free new tag with
    // address -1 and a station file is from configuration.
    const bool byHand =
        stationFile.IsEmpty() || (tag.m_tagName.IsEmpty() && (tag.m_tagAddress >= 0 || tag.m_index >= 0));
    values.mode = byHand ? SLoggedTagSelection::kByHand : SLoggedTagSelection::kFromConfiguration;
    return values;
}

void ApplyLoggedTagSelection(const SLoggedTagSelection& values, CLoggedTag& tag)
{
    // The identity was resolved when it was chosen: stored as it stands, not resolved again.
    tag.m_tagName = values.tagName;
    // A type outside 0 to 4 keeps the tag's current type.
    if (values.type >= 0 && values.type < kLoggedTagTypeCount)
        tag.m_type = values.type;
    tag.SetIsChronology(values.tableKind == SLoggedTagSelection::kChronology);
    tag.SetIsAnalog(values.analog != FALSE);
    tag.SetTableIndex(LONG(values.tableIndex));
    tag.SetTagAddress(values.tagAddress);
    tag.SetDisplayRawData(values.displayRawData);
    // This comes after the address and table index setters because GetTagKeyText reads them: a
    // nameless chronology at address 40 gets the name "40".
    const CString name = values.name.IsEmpty() ? tag.GetTagKeyText() : values.name;
    SetText(tag, &CLoggedTag::SetDescription, values.description);
    SetText(tag, &CLoggedTag::SetName, name);
}

BOOL TakeChosenLoggedTag(const QMCDataLoggingTag* chosen, SLoggedTagSelection& values)
{
    if (!chosen)
        return FALSE;
    values.tagName = chosen->Name;
    values.type = chosen->Type;
    values.tableKind =
        chosen->Chronology ? SLoggedTagSelection::kChronology : SLoggedTagSelection::kSamplingTable;
    if (chosen->Chronology) {
        values.analog = chosen->Digital ? FALSE : TRUE;
        // Without a source tag, the address keeps the value it already had.
        if (chosen->SourceTag)
            values.tagAddress = chosen->SourceTag->Address;
    } else {
        values.tableIndex = chosen->TableIndex < 0 ? 0 : UINT(chosen->TableIndex);
    }
    return TRUE;
}

BOOL SaveLoggedTagSelection(const QMCDataLoggingTag* chosen, SLoggedTagSelection& values)
{
    // A by-hand tag is identified by its address or index alone, so its name is cleared. From
    // configuration, FALSE means no tag was chosen.
    if (values.mode == SLoggedTagSelection::kByHand) {
        if (values.tableIndex > kMaxTableIndex)
            return FALSE;
        values.tagName.Empty();
        return TRUE;
    }
    return TakeChosenLoggedTag(chosen, values);
}

SLoggedTagSelectionEnabling LoggedTagSelectionEnabling(int mode, int tableKind)
{
    // In configuration mode only the first flag is enabled. By hand, the second is enabled, plus
    // the third for a sampling table or the fourth for a chronology.
    if (mode != SLoggedTagSelection::kByHand)
        return {TRUE, FALSE, FALSE, FALSE};
    const BOOL table = tableKind == SLoggedTagSelection::kSamplingTable;
    return {FALSE, TRUE, table, !table};
}

SCheckBoxState LoggedTagRawDataBox(int mode, const QMCDataLoggingTag* designated, BOOL displayRawData)
{
    // A configured tag with no source tag, or one without terminal info, gets the fixed state
    // {FALSE, TRUE}.
    if (mode == SLoggedTagSelection::kFromConfiguration && designated &&
        (!designated->SourceTag || !designated->SourceTag->HasTerminalInfo))
        return {FALSE, TRUE};
    return {TRUE, displayRawData ? TRUE : FALSE};
}

int AxisRadioFromPosition(LONG position)
{
    switch (position) {
    case 1:
        return SLoggedTagLayout::kAxisLeft;
    case 2:
        return SLoggedTagLayout::kAxisRight;
    case 0:
        return SLoggedTagLayout::kAxisNone;
    default:
        return SLoggedTagLayout::kAxisUnknown;
    }
}

// Any radio other than left or right, including unknown, becomes 0 (none).
LONG AxisPositionFromRadio(int radio)
{
    switch (radio) {
    case SLoggedTagLayout::kAxisLeft:
        return 1;
    case SLoggedTagLayout::kAxisRight:
        return 2;
    default:
        return 0;
    }
}

BOOL IsAnalogCurve(const CLoggedTag& tag)
{
    // Every sampling-table column counts as analog; a chronology only when its analog flag is set.
    return !tag.m_isChronology || tag.m_isAnalog;
}

SLoggedTagLayout LoggedTagLayoutFrom(const CLoggedTag& tag)
{
    SLoggedTagLayout values;
    values.axis = AxisRadioFromPosition(tag.m_axisPosition);
    values.showPoints = tag.m_showPoints ? TRUE : FALSE;
    values.lineWidth = int(tag.m_lineWidth);
    values.color = tag.m_color;
    values.scaleAutomatic = tag.m_scaleAutomatic ? TRUE : FALSE;
    values.scaleMinimum = tag.m_scaleMinimum;
    values.scaleMaximum = tag.m_scaleMaximum;
    return values;
}

SLoggedTagLayout LoggedTagLayoutShown(const CLoggedTag& tag)
{
    SLoggedTagLayout values = LoggedTagLayoutFrom(tag);
    // A digital curve is always shown on the right axis, whatever position is stored.
    if (!IsAnalogCurve(tag))
        values.axis = SLoggedTagLayout::kAxisRight;
    return values;
}

BOOL IsValidLoggedTagLayout(const SLoggedTagLayout& values)
{
    return values.lineWidth >= SLoggedTagLayout::kMinLineWidth &&
           values.lineWidth <= SLoggedTagLayout::kMaxLineWidth;
}

void ApplyLoggedTagLayout(const SLoggedTagLayout& values, CLoggedTag& tag)
{
    tag.SetAxisPosition(SHORT(AxisPositionFromRadio(values.axis)));
    tag.SetShowPoints(values.showPoints != FALSE);
    // A width outside the page's limits leaves the tag's width unchanged.
    if (IsValidLoggedTagLayout(values))
        tag.SetLineWidth(SHORT(values.lineWidth));
    VARIANT color;
    VariantInit(&color);
    color.vt = VT_I4;
    color.lVal = LONG(values.color);
    // SetColor refuses a value that names no colour; the tag then keeps its colour.
    tag.SetColor(color);
    tag.SetScaleMaximum(values.scaleMaximum);
    tag.SetScaleMinimum(values.scaleMinimum);
    tag.SetScaleAutomatic(values.scaleAutomatic != FALSE);
}

SLoggedTagLayoutEnabling LoggedTagLayoutEnabling(const CLoggedTag& tag, BOOL scaleAutomatic)
{
    const BOOL analog = IsAnalogCurve(tag);
    // A digital chronology disables all three. The scale limits are enabled only when the scale is
    // not automatic.
    return {analog, analog, analog && !scaleAutomatic};
}

CLoggedTagEdit::CLoggedTagEdit(CLoggedTag* edited, const CString& stationFile, BOOL withLayout)
    : m_edited(edited), m_copy(new CLoggedTag()), m_withLayout(withLayout)
{
    // The copy is made ownerless, and assignment keeps that owner, so applying pages to the copy
    // touches no curve and no modified flag.
    m_edited->ExternalAddRef();
    *m_copy = *m_edited;
    selection = LoggedTagSelectionFrom(*m_copy, stationFile);
    layout = LoggedTagLayoutShown(*m_copy);
}

CLoggedTagEdit::~CLoggedTagEdit()
{
    m_copy->ExternalRelease();
    m_edited->ExternalRelease();
}

void CLoggedTagEdit::LeaveSelectionPage()
{
    ApplyLoggedTagSelection(selection, *m_copy);
    // The layout page shows the curve the selection now makes.
    const SLoggedTagLayout shown = LoggedTagLayoutShown(*m_copy);
    // Only a digital curve's axis is forced; an analog curve keeps the axis chosen on the page.
    if (!IsAnalogCurve(*m_copy))
        layout.axis = shown.axis;
}

void CLoggedTagEdit::LeaveLayoutPage()
{
    ApplyLoggedTagLayout(layout, *m_copy);
}

void CLoggedTagEdit::Confirm()
{
    // The page values are applied again to the edited tag, not copied from the working copy.
    ApplyLoggedTagSelection(selection, *m_edited);
    if (m_withLayout)
        ApplyLoggedTagLayout(layout, *m_edited);
}

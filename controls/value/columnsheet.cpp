// The column property sheet and its four pages (columnsheet.h).
#include "value/columnsheet.h"

#include "framework/containerservices.h"
#include "framework/modulehelpers.h"
#include "framework/pagehelpers.h"

#include "bundleresources.h"
#include "exceptions.h"
#include "ui/commctrl.h"
#include "ui/winthread.h"

#include <cstdio>
#include <iterator>

namespace {

// In the viewer the tag decides address, type and indirection.
const int kViewerFixedControls[] = {IDC_COLUMN_BY_ADDRESS, IDC_COLUMN_ADDRESS, IDC_COLUMN_HEXADECIMAL,
                                    IDC_COLUMN_DECIMAL,    IDC_COLUMN_TYPE,    IDC_COLUMN_INDIRECT};
// The order matches the colour members in the layout page's exchange (fore, cell back, back,
// heading fore): well i exchanges colour i.
const int kWellIds[] = {IDC_COLUMN_FORE_COLOR, IDC_COLUMN_CELL_BACK_COLOR, IDC_COLUMN_BACK_COLOR,
                        IDC_COLUMN_HEADING_FORE_COLOR};
// Shown or hidden together by the write page.
const int kRangeControls[] = {IDC_COLUMN_RANGE_MIN, IDC_COLUMN_RANGE_MAX};
// By check mode: none, range, length.
const int kCheckRadios[] = {IDC_WRITE_NO_CHECK, IDC_WRITE_CHECK_RANGE, IDC_WRITE_CHECK_LENGTH};

// A control id the dialog lacks is ignored, here and in ShowItem.
void EnableItem(CWnd& page, int id, BOOL enable)
{
    if (HWND item = ::GetDlgItem(page.m_hWnd, id))
        ::EnableWindow(item, enable);
}

void ShowItem(CWnd& page, int id, BOOL show)
{
    if (HWND item = ::GetDlgItem(page.m_hWnd, id))
        ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

int ComboSelection(CWnd& page, int id)
{
    HWND combo = ::GetDlgItem(page.m_hWnd, id);
    // Gives -1 when the combo is missing or has no selection (CB_ERR).
    return combo ? int(::SendMessageA(combo, CB_GETCURSEL, 0, 0)) : -1;
}

void Refuse(CDataExchange* dx, int id, UINT message)
{
    // PrepareCtrl marks the control so Fail can return focus to it. Fail throws, so nothing after
    // a Refuse call in an exchange runs, and the page stays open.
    dx->PrepareCtrl(id);
    AfxMessageBox(LoadResString(message), MB_ICONHAND);
    dx->Fail();
}

} // namespace

// ---- General page

BEGIN_MESSAGE_MAP(CColumnPropPage, CPropertyPage)
ON_BN_CLICKED(IDC_COLUMN_BY_TAG, &CColumnPropPage::OnByTag)
ON_BN_CLICKED(IDC_COLUMN_BY_ADDRESS, &CColumnPropPage::OnByAddress)
ON_BN_CLICKED(IDC_COLUMN_DECIMAL, &CColumnPropPage::OnDecimal)
ON_BN_CLICKED(IDC_COLUMN_HEXADECIMAL, &CColumnPropPage::OnHexadecimal)
ON_BN_CLICKED(IDC_COLUMN_INDIRECT, &CColumnPropPage::OnIndirect)
ON_BN_CLICKED(IDC_COLUMN_DEFAULT_STATION, &CColumnPropPage::OnDefaultStation)
ON_CBN_SELCHANGE(IDC_COLUMN_TYPE, &CColumnPropPage::OnTypeChanged)
ON_NOTIFY(QMC_NOTIFY_SELECTION, IDC_COLUMN_TAG, &CColumnPropPage::OnTagChosen)
END_MESSAGE_MAP()

CColumnPropPage::CColumnPropPage(CColumnEdit& edit, CColumnPropSheet& sheet)
    : CPropertyPage(IDD_COLUMN_GENERAL), m_edit(edit), m_values(edit.general), m_sheet(sheet)
{
    // The mode is set from the stored display mode here, but OnInitDialog switches to decimal
    // again.
    SetResourceModule(GetModuleResources());
    m_hexEdit.SetMode(m_values.displayMode);
}

BOOL CColumnPropPage::OnInitDialog()
{
    const BOOL inViewer = m_edit.InViewer();
    m_tagCombo.Initialize(IDC_COLUMN_TAG, this, !inViewer);
    if (!inViewer)
        m_tagCombo.EnableBrowseButton(TRUE);
    // The tree is loaded before the viewer lookup below, which searches it.
    m_tagCombo.SetSource(m_edit.StationFile(), m_sheet.GetDefaultStationName());
    // In the viewer a bare name (no dot) with an unresolved type takes its type from the form's
    // Tags folder. A name that is not found leaves the type as it is, and the throw from an empty
    // tree is caught.
    if (inViewer && m_values.type == kViewerUnresolvedType && !m_values.tagName.IsEmpty() &&
        m_values.tagName.Find('.') < 0) {
        try {
            if (const QMCTag* found = m_tagCombo.FindViewerTag(m_sheet.GetDefaultStationName(), m_values.tagName))
                m_values.type = TagTypeFromFlags(found->Type);
        } catch (CException&) {
            // No document listed: the type stays as read.
        }
    }
    m_widthSpin.SubclassDlgItem(IDC_COLUMN_WIDTH_SPIN, this);
    m_widthSpin.SetRange32(0, 65535);
    // Holding an arrow steps by 1 at once and by 10 after one second.
    UDACCEL steps[] = {{0, 1}, {1, 10}};
    m_widthSpin.SetAccel(int(std::size(steps)), steps);
    m_incrementSpin.SubclassDlgItem(IDC_COLUMN_INCREMENT_SPIN, this);
    m_incrementSpin.SetRange32(-65535, 65535);
    // The flag chooses the type list with or without the text tag entry; TypeToListIndex and
    // ListIndexToType get the same flag so their indexes match the list.
    m_withTextTag = m_sheet.HasStationSource();
    std::vector<CString> names;
    for (const char* name : TypeListNames(m_withTextTag != FALSE))
        names.emplace_back(name);
    FillDlgComboBox(*this, IDC_COLUMN_TYPE, names);
    // Every opening shows the address in decimal; the radio below is checked to agree.
    m_values.displayMode = SColumnGeneral::kDecimal;
    m_hexEdit.SetMode(kHexEditDecimal);
    // The base runs the first exchange, so the type combo is filled before DDX_CBIndex selects in
    // it.
    CPropertyPage::OnInitDialog();
    CheckRadioButton(IDC_COLUMN_HEXADECIMAL, IDC_COLUMN_DECIMAL, IDC_COLUMN_DECIMAL);
    const BOOL withStationFile = !m_edit.StationFile().IsEmpty();
    // By-tag needs a station file or the viewer; by-address needs a station file.
    EnableItem(*this, IDC_COLUMN_BY_TAG, withStationFile || inViewer);
    EnableItem(*this, IDC_COLUMN_BY_ADDRESS, withStationFile);
    ShowItem(*this, IDC_COLUMN_DEFAULT_STATION, inViewer);
    if (inViewer) {
        // These stay disabled, since ApplyEnabling does not touch them in the viewer.
        for (int id : kViewerFixedControls)
            EnableItem(*this, id, FALSE);
        CheckDlgButton(IDC_COLUMN_DEFAULT_STATION, m_values.defaultStation ? BST_CHECKED : BST_UNCHECKED);
    }
    ApplyEnabling();
    return TRUE;
}

void CColumnPropPage::DoDataExchange(CDataExchange* dx)
{
    CPropertyPage::DoDataExchange(dx);
    const BOOL saving = dx->m_bSaveAndValidate;
    DDX_Text(dx, IDC_COLUMN_HEADING, m_values.heading);
    DDX_Text(dx, IDC_COLUMN_WIDTH, m_values.width);
    DDV_MinMaxInt(dx, m_values.width, 0, 32767);
    DDX_Text(dx, IDC_COLUMN_INCREMENT, m_values.increment);
    DDV_MinMaxInt(dx, m_values.increment, -32768, 32767);
    // DDX_Check works on int, hence the copies here and for no-polling.
    int indirect = m_values.indirect;
    DDX_Check(dx, IDC_COLUMN_INDIRECT, indirect);
    m_values.indirect = indirect;
    int noPolling = m_values.noPolling;
    DDX_Check(dx, IDC_COLUMN_NO_POLLING, noPolling);
    m_values.noPolling = noPolling;
    DDX_Radio(dx, IDC_COLUMN_BY_TAG, m_values.mode);
    DDX_Control(dx, IDC_COLUMN_ADDRESS, m_hexEdit);
    DWORD address = DWORD(m_values.address);
    // The range is checked only on save, where DDV fails for 0x10000 and above. On load a stored
    // value above 0xFFFF is shown as it is but kept masked: 0x12345 becomes 0x2345.
    DDX_HexEdit(dx, m_hexEdit, address);
    // A register number: a larger one would be cut to another register.
    if (saving)
        DDV_MinMaxUInt(dx, address, 0, 0xFFFF);
    m_values.address = LONG(address & 0xFFFF);
    int typeIndex = TypeToListIndex(m_values.type, m_withTextTag != FALSE);
    DDX_CBIndex(dx, IDC_COLUMN_TYPE, typeIndex);
    if (saving)
        m_values.type = ListIndexToType(typeIndex, m_withTextTag != FALSE);
    // On save the length is exchanged and checked only while its group is shown, so text in a
    // hidden field cannot refuse the page.
    if (!saving || IsLengthGroupShown(int(m_values.type), m_values.mode == SColumnGeneral::kByAddress,
                                      m_values.indirect != FALSE)) {
        DDX_Text(dx, IDC_COLUMN_LENGTH, m_values.lengthMax);
        if (saving)
            DDV_MinMaxInt(dx, m_values.lengthMax, kTextLengthMin, kTextLengthMax);
    }
    // Only by-tag columns exchange the tag; a by-address column keeps its tag name untouched.
    if (m_values.mode != SColumnGeneral::kByTag)
        return;
    if (!saving) {
        // On load the combo selects the entry of the stored name; a name not in the list selects
        // nothing.
        m_tagCombo.SelectByText(m_values.tagName);
        return;
    }
    QMCTag chosen;
    // FindTag answers 1 for a chosen or accepted text. An answer of 0 or an empty name clears the
    // stored name before the page is refused.
    if (m_tagCombo.FindTag(chosen, dx) != 1 || chosen.Name.IsEmpty()) {
        m_values.tagName.Empty();
        Refuse(dx, IDC_COLUMN_TAG, IDS_PAGE_NO_TAG);
        return;
    }
    m_values.tagName = chosen.Name;
    if (m_edit.InViewer() && m_values.tagName.Find('.') < 0) {
        // A tag of the viewer's default station must be one of the form's; the station's tag
        // browser gives its type.
        const QMCTag* found = nullptr;
        // A throw, from an empty tree, shows its text and fails the exchange. Fail throws again,
        // so the not-found check below is not reached in that case.
        try {
            found = m_tagCombo.FindViewerTag(m_sheet.GetDefaultStationName(), m_values.tagName);
        } catch (CStringException& e) {
            dx->PrepareCtrl(IDC_COLUMN_TAG);
            AfxMessageBox(e.GetErrorText().GetString(), MB_ICONHAND);
            dx->Fail();
        }
        if (!found) {
            Refuse(dx, IDC_COLUMN_TAG, IDS_PAGE_NO_TAG);
            return;
        }
        // An indirect column keeps the type chosen in the dialog.
        if (!m_values.indirect)
            m_values.type = TagTypeFromFlags(found->Type);
        return;
    }
    // A tag without an address leaves the type as chosen; a free-typed name, for example, has
    // Address -1.
    if (!m_values.indirect && chosen.Address >= 0)
        m_values.type = TagTypeFromFlags(chosen.Type);
}

BOOL CColumnPropPage::OnKillActive()
{
    // The base validates the page first, and a failure keeps the page open.
    if (!CPropertyPage::OnKillActive())
        return FALSE;
    // The notice only informs; the page is left either way.
    if (m_edit.LeaveGeneralPage())
        AfxMessageBox(LoadResString(IDS_COLUMN_ODD_FLOAT_INCREMENT), MB_ICONINFORMATION);
    return TRUE;
}

void CColumnPropPage::ApplyEnabling()
{
    // Indirection is read from the box rather than from m_values, so it reflects a click before
    // any exchange.
    const BOOL indirect = IsDlgButtonChecked(IDC_COLUMN_INDIRECT) == BST_CHECKED;
    const BOOL inViewer = m_edit.InViewer();
    const SColumnGeneralEnabling enabling = ColumnGeneralEnabling(m_values.mode, indirect, inViewer, m_values.type);
    // The combo may have no window yet.
    if (m_tagCombo.m_hWnd)
        m_tagCombo.EnableControls(enabling.tagCombo);
    if (!inViewer) {
        EnableItem(*this, IDC_COLUMN_ADDRESS, enabling.address);
        EnableItem(*this, IDC_COLUMN_HEXADECIMAL, enabling.address);
        EnableItem(*this, IDC_COLUMN_DECIMAL, enabling.address);
        EnableItem(*this, IDC_COLUMN_TYPE, enabling.type);
    }
    // The length is shown or hidden both in and outside the viewer.
    ShowItem(*this, IDC_COLUMN_LENGTH, enabling.length);
    ShowItem(*this, IDC_COLUMN_LENGTH_LABEL, enabling.length);
}

void CColumnPropPage::OnByTag()
{
    m_values.mode = SColumnGeneral::kByTag;
    ApplyEnabling();
}

void CColumnPropPage::OnByAddress()
{
    m_values.mode = SColumnGeneral::kByAddress;
    ApplyEnabling();
}

void CColumnPropPage::OnIndirect()
{
    m_values.indirect = IsDlgButtonChecked(IDC_COLUMN_INDIRECT) == BST_CHECKED;
    ApplyEnabling();
}

void CColumnPropPage::SwitchDisplay(int mode)
{
    // The stored mode changes only when the edit accepts the switch.
    if (m_hexEdit.SwitchMode(mode))
        m_values.displayMode = mode;
}

void CColumnPropPage::OnDecimal()
{
    SwitchDisplay(SColumnGeneral::kDecimal);
}

void CColumnPropPage::OnHexadecimal()
{
    SwitchDisplay(SColumnGeneral::kHexadecimal);
}

void CColumnPropPage::FollowType(LONG type)
{
    m_values.type = type;
    BOOL valid = FALSE;
    // The increment is read as signed; an edit that holds no number is left alone.
    const int increment = int(GetDlgItemInt(IDC_COLUMN_INCREMENT, &valid, TRUE));
    if (valid) {
        // IncrementForType may change the increment for the new type; the edit is rewritten only
        // then.
        const LONG doubled = IncrementForType(type, increment);
        if (doubled != increment)
            SetDlgItemInt(IDC_COLUMN_INCREMENT, UINT(doubled), TRUE);
    }
    ApplyEnabling();
}

void CColumnPropPage::OnTypeChanged()
{
    FollowType(ListIndexToType(ComboSelection(*this, IDC_COLUMN_TYPE), m_withTextTag != FALSE));
}

void CColumnPropPage::OnTagChosen(NMHDR*, LRESULT* result)
{
    if (result)
        *result = 0;
    QMCTag chosen;
    // A text that is not a tag with an address, such as a free name or one that was not found,
    // changes nothing.
    if (m_tagCombo.FindTag(chosen, nullptr) != 1 || chosen.Address < 0)
        return;
    const LONG type = TagTypeFromFlags(chosen.Type);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so FollowType below is called directly to update the
    // type, the increment and the enabling.
    SendDlgItemMessage(IDC_COLUMN_TYPE, CB_SETCURSEL, WPARAM(TypeToListIndex(type, m_withTextTag != FALSE)), 0);
    // Masked to the register range, as the exchange does.
    m_values.address = chosen.Address & 0xFFFF;
    if (m_hexEdit.m_hWnd)
        m_hexEdit.SetValue(DWORD(m_values.address));
    FollowType(type);
}

void CColumnPropPage::OnDefaultStation()
{
    m_values.defaultStation = IsDlgButtonChecked(IDC_COLUMN_DEFAULT_STATION) == BST_CHECKED;
    // Unchecking leaves the text as it is.
    if (!m_values.defaultStation)
        return;
    const CString shortened = StripStationPart(m_tagCombo.List().EditText());
    m_tagCombo.SelectByText(shortened);
    // The shortened text is written back after the selection, so it stays in the edit even when no
    // entry matched.
    m_tagCombo.List().SetEditText(shortened);
}

// ---- Format page

BEGIN_MESSAGE_MAP(CColumnPropPageFormat, CPropertyPage)
ON_CBN_SELCHANGE(IDC_COLUMN_FORMAT_LIST, &CColumnPropPageFormat::OnFormatChanged)
END_MESSAGE_MAP()

CColumnPropPageFormat::CColumnPropPageFormat(CColumnEdit& edit, int deviceType)
    : CPropertyPage(IDD_COLUMN_FORMAT), m_edit(edit), m_values(edit.format), m_deviceType(deviceType)
{
    SetResourceModule(GetModuleResources());
}

void CColumnPropPageFormat::FillList()
{
    const CColumn& column = m_edit.WorkingCopy();
    // The list depends on the working copy's type, its indirection and whether a tag name is set,
    // and on the device type, which is -1 without a parent.
    m_entries = FormatListEntries(int(column.m_template.type), m_deviceType, column.m_template.indirect != FALSE,
                                  !column.m_tagName.IsEmpty());
    std::vector<CString> texts;
    // m_entries and the combo's lines share indexes.
    for (const SListEntry& entry : m_entries)
        texts.push_back(LoadResString(entry.m_stringId));
    FillDlgComboBox(*this, IDC_COLUMN_FORMAT_LIST, texts);
}

BOOL CColumnPropPageFormat::OnSetActive()
{
    // The general page may have changed the type: the list and the texts follow the copy.
    FillList();
    ShowColumnFormat(m_values, m_edit.WorkingCopy().m_template.type);
    // The controls are reloaded from the members before the base activates the page.
    UpdateData(FALSE);
    return CPropertyPage::OnSetActive();
}

void CColumnPropPageFormat::DoDataExchange(CDataExchange* dx)
{
    CPropertyPage::DoDataExchange(dx);
    const BOOL saving = dx->m_bSaveAndValidate;
    // A format that is not among the entries gives -1 and selects nothing; on save an index out of
    // range leaves the format as it was.
    int index = FormatListIndex(m_entries, int(m_values.format));
    DDX_CBIndex(dx, IDC_COLUMN_FORMAT_LIST, index);
    if (saving && index >= 0 && index < int(m_entries.size()))
        m_values.format = m_entries[size_t(index)].m_value;
    DDX_Text(dx, IDC_COLUMN_FORMAT_STRING, m_values.formatString);
    const BOOL digital = m_edit.WorkingCopy().m_template.type == kColumnTypeDigital;
    // The boolean text format string is checked only for digital columns.
    if (saving && digital && m_values.format == kColumnFormatBooleanTexts) {
        if (const UINT refused = CheckBooleanTextFormat(m_values.formatString))
            Refuse(dx, IDC_COLUMN_FORMAT_STRING, refused);
    }
    DDX_Text(dx, IDC_COLUMN_OFF_TEXT, m_values.offText);
    if (saving) {
        // The off and on texts are checked on every save, whether they are shown or not.
        if (const UINT refused = CheckDigitalText(m_values.offText))
            Refuse(dx, IDC_COLUMN_OFF_TEXT, refused);
    }
    DDX_Text(dx, IDC_COLUMN_ON_TEXT, m_values.onText);
    if (saving) {
        if (const UINT refused = CheckDigitalText(m_values.onText))
            Refuse(dx, IDC_COLUMN_ON_TEXT, refused);
    }
    DDX_Text(dx, IDC_COLUMN_FORMAT_LENGTH, m_values.lengthMax);
    if (!saving)
        ShowGroups();
}

void CColumnPropPageFormat::ShowGroups()
{
    const int index = ComboSelection(*this, IDC_COLUMN_FORMAT_LIST);
    // No selection counts as format 0.
    const int format = index >= 0 && index < int(m_entries.size()) ? m_entries[size_t(index)].m_value : 0;
    const SFormatGroups groups = FormatPageGroups(int(m_edit.WorkingCopy().m_template.type), format, m_deviceType);
    ShowItem(*this, IDC_COLUMN_FORMAT_STRING, groups.formatString);
    ShowItem(*this, IDC_COLUMN_FORMAT_HELP, groups.formatString);
    SetDlgItemText(IDC_COLUMN_FORMAT_HELP, LoadResString(groups.helpText).GetString());
    ShowItem(*this, IDC_COLUMN_OFF_TEXT, groups.digitalTexts);
    ShowItem(*this, IDC_COLUMN_ON_TEXT, groups.digitalTexts);
    ShowItem(*this, IDC_COLUMN_FORMAT_LENGTH, groups.length);
}

void CColumnPropPageFormat::OnFormatChanged()
{
    ShowGroups();
}

// ---- Layout page

BEGIN_MESSAGE_MAP(CColumnPropPageLayout, CPropertyPage)
ON_BN_CLICKED(IDC_COLUMN_USE_DEFAULT_FORMAT, &CColumnPropPageLayout::OnUseDefaultFormat)
END_MESSAGE_MAP()

CColumnPropPageLayout::CColumnPropPageLayout(CColumnEdit& edit)
    : CPropertyPage(IDD_COLUMN_LAYOUT), m_values(edit.layout)
{
    SetResourceModule(GetModuleResources());
}

BOOL CColumnPropPageLayout::OnInitDialog()
{
    // The wells are subclassed before the base's first exchange, so DDX_ColorWell works on them.
    for (size_t i = 0; i < std::size(kWellIds); ++i)
        m_wells[i].SubclassDlgItem(kWellIds[i], this);
    CPropertyPage::OnInitDialog();
    ApplyEnabling();
    return TRUE;
}

void CColumnPropPageLayout::DoDataExchange(CDataExchange* dx)
{
    CPropertyPage::DoDataExchange(dx);
    int left = m_values.borderLeft, right = m_values.borderRight, useDefault = m_values.useDefaultFormat;
    DDX_Check(dx, IDC_COLUMN_BORDER_LEFT, left);
    DDX_Check(dx, IDC_COLUMN_BORDER_RIGHT, right);
    DDX_Check(dx, IDC_COLUMN_USE_DEFAULT_FORMAT, useDefault);
    m_values.borderLeft = left;
    m_values.borderRight = right;
    m_values.useDefaultFormat = useDefault;
    OLE_COLOR* colors[] = {&m_values.foreColor, &m_values.cellBackColor, &m_values.backColor,
                           &m_values.headingForeColor};
    for (size_t i = 0; i < std::size(kWellIds); ++i)
        DDX_ColorWell(dx, m_wells[i], *colors[i]);
}

void CColumnPropPageLayout::ApplyEnabling()
{
    const BOOL useDefault = IsDlgButtonChecked(IDC_COLUMN_USE_DEFAULT_FORMAT) == BST_CHECKED;
    // With the default format the colour wells are disabled.
    for (int id : kWellIds)
        EnableItem(*this, id, !useDefault);
}

void CColumnPropPageLayout::OnUseDefaultFormat()
{
    ApplyEnabling();
}

// ---- Write page

BEGIN_MESSAGE_MAP(CColumnPropPageWrite, CPropertyPage)
ON_CBN_SELCHANGE(IDC_COLUMN_WRITE_LEVEL, &CColumnPropPageWrite::OnLevelChanged)
ON_BN_CLICKED(IDC_WRITE_NO_CHECK, &CColumnPropPageWrite::OnCheckMode)
ON_BN_CLICKED(IDC_WRITE_CHECK_RANGE, &CColumnPropPageWrite::OnCheckMode)
ON_BN_CLICKED(IDC_WRITE_CHECK_LENGTH, &CColumnPropPageWrite::OnCheckMode)
END_MESSAGE_MAP()

CColumnPropPageWrite::CColumnPropPageWrite(CColumnEdit& edit)
    : CPropertyPage(IDD_COLUMN_WRITE), m_edit(edit), m_values(edit.write)
{
    SetResourceModule(GetModuleResources());
}

void CColumnPropPageWrite::ResolveLimits()
{
    const CColumn& column = m_edit.WorkingCopy();
    // These are reset on each activation, so a tag that no longer resolves does not keep older
    // limits.
    m_values.presentationLimits = FALSE;
    m_values.writable = TRUE;
    // Only an engineer-format column with a station file and a tag name asks the station file; a
    // failed resolve is caught below and keeps the reset values.
    if (m_edit.StationFile().IsEmpty() || column.m_tagName.IsEmpty() ||
        column.m_template.format != kColumnFormatEngineer)
        return;
    try {
        int format = kColumnFormatEngineer;
        LONG address = 0;
        int type = 0;
        LONG length = 0;
        LONG writable = 0;
        float limits[2] = {0, 0};
        ResolveTagBinding(m_edit.StationFile(), column.m_tagName, format, address, type, length, &writable,
                          &limits[0], &limits[1]);
        m_values.presentationLimits = TRUE;
        m_values.writable = writable != 0;
        m_values.limits[0] = limits[0];
        m_values.limits[1] = limits[1];
        // A tag that cannot be written forces the first write level.
        if (!m_values.writable)
            m_values.levelIndex = 0;
    } catch (CException&) {
        // A tag the station file does not resolve keeps the column's own range.
    }
}

BOOL CColumnPropPageWrite::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    return TRUE;
}

BOOL CColumnPropPageWrite::OnSetActive()
{
    // Resolved first, because the level list depends on writable.
    ResolveLimits();
    std::vector<CString> texts;
    for (const SListEntry& entry : WriteLevelEntries(m_values.writable != FALSE))
        texts.push_back(LoadResString(entry.m_stringId));
    FillDlgComboBox(*this, IDC_COLUMN_WRITE_LEVEL, texts);
    UpdateData(FALSE);
    return CPropertyPage::OnSetActive();
}

void CColumnPropPageWrite::DoDataExchange(CDataExchange* dx)
{
    CPropertyPage::DoDataExchange(dx);
    const BOOL saving = dx->m_bSaveAndValidate;
    DDX_CBIndex(dx, IDC_COLUMN_WRITE_LEVEL, m_values.levelIndex);
    if (m_values.presentationLimits) {
        // The tag's limits are written into the edits on load only; saving never reads them back.
        if (!saving) {
            char text[64];
            std::snprintf(text, sizeof text, "%f", m_values.limits[0]);
            SetDlgItemText(IDC_COLUMN_RANGE_MAX, text);
            std::snprintf(text, sizeof text, "%f", m_values.limits[1]);
            SetDlgItemText(IDC_COLUMN_RANGE_MIN, text);
        }
    } else {
        DDX_Text(dx, IDC_COLUMN_RANGE_MIN, m_values.rangeMin);
        DDX_Text(dx, IDC_COLUMN_RANGE_MAX, m_values.rangeMax);
    }
    DDX_Text(dx, IDC_COLUMN_WRITE_LENGTH, m_values.lengthMax);
    // DDX_Radio counts from IDC_WRITE_NO_CHECK, so the three radios must form one group in
    // kCheckRadios' order.
    DDX_Radio(dx, IDC_WRITE_NO_CHECK, m_values.checkMode);
    if (!saving)
        ApplyEnabling();
}

void CColumnPropPageWrite::ApplyEnabling()
{
    // checkMode indexes kCheckRadios, so it must be 0..2.
    const SWriteEnabling enabling =
        WritePageEnabling(m_values.levelIndex, m_values.presentationLimits != FALSE,
                          int(m_edit.WorkingCopy().m_template.format), kCheckRadios[m_values.checkMode]);
    for (size_t i = 0; i < std::size(kCheckRadios); ++i) {
        // The enabling may name another radio; checkMode follows it, and every button is
        // re-checked to match.
        if (kCheckRadios[i] == enabling.radio)
            m_values.checkMode = int(i);
        EnableItem(*this, kCheckRadios[i], enabling.radios);
        CheckDlgButton(kCheckRadios[i], int(i) == m_values.checkMode ? BST_CHECKED : BST_UNCHECKED);
    }
    for (int id : kRangeControls)
        ShowItem(*this, id, enabling.rangeGroup);
    ShowItem(*this, IDC_COLUMN_WRITE_LENGTH, enabling.lengthGroup);
    EnableItem(*this, IDC_COLUMN_WRITE_LENGTH, enabling.lengthEdit);
}

void CColumnPropPageWrite::OnLevelChanged()
{
    m_values.levelIndex = ComboSelection(*this, IDC_COLUMN_WRITE_LEVEL);
    ApplyEnabling();
}

void CColumnPropPageWrite::OnCheckMode()
{
    // When several radios read as checked, the last in kCheckRadios order wins.
    for (size_t i = 0; i < std::size(kCheckRadios); ++i)
        if (IsDlgButtonChecked(kCheckRadios[i]) == BST_CHECKED)
            m_values.checkMode = int(i);
    ApplyEnabling();
}

// ---- The sheet

CColumnPropSheet::CColumnPropSheet(CColumn* edited, const CString& stationFile, UINT captionId,
                                   CColumnSheetParent* parent, CWnd* parentWindow, UINT firstPage)
    : CPropertySheet(LoadResString(captionId).GetString(), parentWindow, firstPage), m_parent(parent)
{
    // There is no Apply button, so edits are taken only through OK.
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
    // The edit object comes first, because every page holds a reference to it.
    m_edit = std::make_unique<CColumnEdit>(edited, stationFile, IsInViewer());
    m_general = std::make_unique<CColumnPropPage>(*m_edit, *this);
    // Without a parent the device type is -1.
    m_format = std::make_unique<CColumnPropPageFormat>(*m_edit, parent ? parent->ColumnParentDeviceType() : -1);
    m_layout = std::make_unique<CColumnPropPageLayout>(*m_edit);
    m_write = std::make_unique<CColumnPropPageWrite>(*m_edit);
    // The tabs come in this order: general, format, write, layout.
    AddPage(m_general.get());
    AddPage(m_format.get());
    AddPage(m_write.get());
    AddPage(m_layout.get());
}

CColumnPropSheet::~CColumnPropSheet() = default;

BOOL CColumnPropSheet::IsInViewer()
{
    // Without a parent the sheet is not in the viewer, has no station source and has no default
    // station.
    return m_parent && m_parent->ColumnParentInViewer();
}

BOOL CColumnPropSheet::HasStationSource()
{
    return m_parent && m_parent->ColumnParentHasStationSource();
}

CString CColumnPropSheet::GetDefaultStationName()
{
    return m_parent ? m_parent->ColumnParentDefaultStation() : CString();
}

INT_PTR CColumnPropSheet::DoModal()
{
    const INT_PTR result = CPropertySheet::DoModal();
    // Confirm runs only on IDOK; any other result leaves it uncalled.
    if (result == IDOK)
        m_edit->Confirm();
    return result;
}

// The label's property pages (labelpages.h).
#include "value/labelpages.h"

#include "framework/basectrl.h"
#include "framework/containerservices.h"
#include "framework/modulehelpers.h"
#include "framework/pagehelpers.h"
#include "framework/tagbrowserlookup.h"
#include "value/gridpagelogic.h"
#include "value/labelformat.h"
#include "value/labelpagelogic.h"

#include "exceptions.h"
#include "windowhelpers.h"

#include "com/variant.h"
#include "ui/commctrl.h"
#include "ui/filedialog.h"
#include "ui/winthread.h"

#include <cstdio>

namespace {

// Each list of control ids ends at 0, which is where the EnableDlgItems and ShowDlgItems helpers
// and the loops over kLabelCheckRadios stop.
const int kAddressItems[] = {IDC_LABEL_ADDRESS, IDC_LABEL_HEX, IDC_LABEL_DECIMAL, 0};
const int kLengthItems[] = {IDC_LABEL_LENGTH, IDC_LABEL_LENGTH_LABEL, 0};

enum : int {
    IDC_FORMAT_LIST = 210,
    IDC_FORMAT_STRING = 213,
    IDC_FORMAT_LENGTH = 220,
    IDC_FORMAT_HELP = 238,
    IDC_FORMAT_ON = 285,
    IDC_FORMAT_OFF = 288,
};
const int kFormatStringItems[] = {IDC_FORMAT_STRING, 239, IDC_FORMAT_HELP, 0};
const int kDigitalTextItems[] = {IDC_FORMAT_OFF, IDC_FORMAT_ON, 286, 287, 0};
const int kFormatLengthItems[] = {IDC_FORMAT_LENGTH, 290, 0};

enum : int {
    IDC_APPEARANCE_LIST = 242,
    IDC_APPEARANCE_MINIMUM = 217,
    IDC_APPEARANCE_MAXIMUM = 218,
};
const int kRangeEdits[] = {IDC_APPEARANCE_MINIMUM, IDC_APPEARANCE_MAXIMUM, 0};

enum : int {
    IDC_WRITE_LEVEL = 214,
    IDC_WRITE_PROMPT = 219,
    IDC_WRITE_RANGE_MIN = 217,
    IDC_WRITE_RANGE_MAX = 218,
    IDC_WRITE_LENGTH = 220,
};
// The order sets only the loops' order; which radio is checked comes from the stored flags or from
// WritePageEnabling.
const int kLabelCheckRadios[] = {IDC_WRITE_NO_CHECK, IDC_WRITE_CHECK_RANGE, IDC_WRITE_CHECK_LENGTH, 0};
const int kWriteRangeItems[] = {IDC_WRITE_RANGE_MIN, IDC_WRITE_RANGE_MAX, 291, 292, 0};
const int kWriteLengthItems[] = {IDC_WRITE_LENGTH, 290, 0};

constexpr int kPollingFirst = 212;

} // namespace

// On a save, doPolling is first read from the first radio so that DDP_Check writes the current
// choice; on a load, DDP_Check reads the property, then the pair is set opposite each other:
// polling checks the first radio (212 on the options page), otherwise the second (213).
void ExchangePollingRadios(CValuePropPage* page, CDataExchange* dx, int first, int& doPolling)
{
    if (dx->m_bSaveAndValidate)
        doPolling = page->IsDlgButtonChecked(first) == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
    DDP_Check(dx, first, doPolling, "DoPolling");
    if (!dx->m_bSaveAndValidate) {
        // A click on the second radio counts as a change of the first radio's property, since the
        // pair holds one value.
        page->WatchControl(first + 1, first);
        page->CheckDlgButton(first, doPolling == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED);
        page->CheckDlgButton(first + 1, doPolling == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    }
}

// ---- General page

BEGIN_MESSAGE_MAP(CDynLabelPropPage, CValuePropPage)
ON_BN_CLICKED(IDC_LABEL_BROWSE, &CDynLabelPropPage::OnBrowse)
ON_BN_CLICKED(IDC_LABEL_BY_TAG, &CDynLabelPropPage::OnMode)
ON_BN_CLICKED(IDC_LABEL_BY_ADDRESS, &CDynLabelPropPage::OnMode)
ON_BN_CLICKED(IDC_LABEL_HEX, &CDynLabelPropPage::OnRadix)
ON_BN_CLICKED(IDC_LABEL_DECIMAL, &CDynLabelPropPage::OnRadix)
ON_BN_CLICKED(IDC_LABEL_INDIRECT, &CDynLabelPropPage::OnIndirect)
ON_CBN_SELCHANGE(IDC_LABEL_TYPE, &CDynLabelPropPage::OnType)
ON_BN_CLICKED(IDC_LABEL_NO_PREFIX, &CDynLabelPropPage::OnNoPrefix)
END_MESSAGE_MAP()

CDynLabelPropPage::CDynLabelPropPage() : CValuePropPage(IDD_LABEL_GENERAL, 0) {}

// The guard subclasses the address, type and tag controls only once. The type list is filled
// before the base class runs the load exchange, so that the exchange's SetCurSel finds its
// entries. The tag combo gets its source after that exchange, from the station file and tag name
// it read.
BOOL CDynLabelPropPage::OnInitDialog()
{
    m_inViewer = IsInViewer() != FALSE;
    if (!m_address.m_hWnd) {
        // In the viewer the tag is one of the form's, chosen from the list: a name is not typed,
        // but a chosen one may lose its station (366).
        m_tagCombo.Initialize(IDC_LABEL_TAG, this, !m_inViewer);
        // A tag name typed by hand could not be checked against the form's tags, so the edit part
        // of the combo is made read-only.
        if (m_inViewer)
            if (HWND edit = ::GetDlgItem(m_tagCombo.m_hWnd, IDC_COMBO_EDIT))
                ::SendMessageA(edit, EM_SETREADONLY, TRUE, 0);
        m_address.SubclassDlgItem(IDC_LABEL_ADDRESS, this);
        m_address.SetMode(kHexEditDecimal);
        m_typeList.SubclassDlgItem(IDC_LABEL_TYPE, this);
        CheckDlgButton(IDC_LABEL_DECIMAL, BST_CHECKED);
    }
    m_hasStationSource = HasStationSource() != FALSE;
    const std::vector<const char*> names = TypeListNames(m_hasStationSource);
    FillDlgComboBox(*this, IDC_LABEL_TYPE, std::vector<CString>(names.begin(), names.end()));
    const BOOL result = CValuePropPage::OnInitDialog();
    m_tagCombo.SetSource(m_stationFile, m_tagName);
    if (!m_tagName.IsEmpty())
        m_tagCombo.SelectByText(m_tagName);
    ResolveViewerType();
    if (CWnd* item = GetDlgItem(IDC_LABEL_NO_PREFIX))
        item->ShowWindow(m_inViewer ? SW_SHOW : SW_HIDE);
    UpdateControls();
    return result;
}

bool CDynLabelPropPage::ByAddress() const
{
    return IsDlgButtonChecked(IDC_LABEL_BY_ADDRESS) == BST_CHECKED;
}

int CDynLabelPropPage::SelectedType() const
{
    return ListIndexToType(m_typeList.GetCurSel(), m_hasStationSource);
}

void CDynLabelPropPage::DoDataExchange(CDataExchange* dx)
{
    const bool save = dx->m_bSaveAndValidate != FALSE;
    if (!save) {
        // On a load, the DDP calls first read the stored properties into the members, and the DDX
        // calls below then show them. The address goes through a local copy because DDX_HexEdit
        // takes a DWORD.
        DDP_Text(dx, IDC_LABEL_ADDRESS, m_addressValue, "Address");
        DDP_Text(dx, IDC_LABEL_TYPE, m_type, "Type");
        DDP_Text(dx, IDC_LABEL_BROWSE, m_stationFile, "StationFile");
        DDP_Text(dx, IDC_LABEL_TAG, m_tagName, "TagName");
        DDP_Check(dx, IDC_LABEL_INDIRECT, m_indirect, "Indirect");
        DDP_Text(dx, IDC_LABEL_LENGTH, m_lengthMax, "LengthMax");
        DWORD address = m_addressValue;
        DDX_HexEdit(dx, m_address, address);
        m_typeList.SetCurSel(TypeToListIndex(m_type, m_hasStationSource));
        SetDlgItemText(IDC_LABEL_STATION_FILE, m_stationFile.IsEmpty()
                                                   ? LoadResString(IDS_STATION_FILE_NONE).GetString()
                                                   : StationFileShownName(m_stationFile).GetString());
        DDX_Check(dx, IDC_LABEL_INDIRECT, m_indirect);
        DDX_Text(dx, IDC_LABEL_LENGTH, m_lengthMax);
        // A stored station file means the binding is by tag; without one the address radio is
        // checked.
        const bool byTag = !m_stationFile.IsEmpty();
        CheckDlgButton(IDC_LABEL_BY_TAG, byTag ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_LABEL_BY_ADDRESS, byTag ? BST_UNCHECKED : BST_CHECKED);
        ResolveViewerType();
        return;
    }

    // Indirect is read first because the tag branch and the length check below depend on it.
    DDX_Check(dx, IDC_LABEL_INDIRECT, m_indirect);
    bool viewerType = false;
    if (ByAddress()) {
        DWORD address = m_addressValue;
        DDX_HexEdit(dx, m_address, address);
        m_type = SelectedType();
        // The address is checked against the type chosen in the list. For example, a type that
        // takes two registers at an odd address fails with message 256.
        if (const UINT message = CheckAddressForType(m_type, address))
            FailOn(dx, IDC_LABEL_ADDRESS, message);
        m_addressValue = address;
        // A binding by address clears the tag name, so the TagName property below is written
        // empty.
        m_tagName.Empty();
        DDP_Text(dx, IDC_LABEL_ADDRESS, m_addressValue, "Address");
        DDP_Text(dx, IDC_LABEL_TYPE, m_type, "Type");
    } else {
        QMCTag tag;
        if (!m_tagCombo.FindTag(tag, dx) || tag.Name.IsEmpty())
            FailOn(dx, IDC_LABEL_TAG, IDS_PAGE_NO_TAG);
        m_tagName = tag.Name;
        // A name without a dot is taken as a tag of the viewer's default station.
        if (m_inViewer && m_tagName.Find('.') < 0) {
            // A tag of the viewer's default station must be one of the form's; its type is the
            // form's.
            const QMCTag* found = nullptr;
            try {
                found = m_tagCombo.FindViewerTag(GetDefaultStationName(), m_tagName);
            } catch (CStringException& e) {
                // dx->Fail() throws, so after the message box the code past the catch is not
                // reached for this failure.
                dx->PrepareCtrl(IDC_LABEL_TAG);
                AfxMessageBox(e.GetErrorText().GetString(), MB_OK | MB_ICONSTOP);
                dx->Fail();
            }
            if (!found)
                FailOn(dx, IDC_LABEL_TAG, IDS_PAGE_NO_TAG);
            m_type = TagTypeFromFlags(found->Type);
            viewerType = true;
        } else if (m_indirect == BST_CHECKED) {
            // Bound directly, the type comes with the tag.
            m_type = SelectedType();
            DDP_Text(dx, IDC_LABEL_TYPE, m_type, "Type");
        }
    }
    DDP_Text(dx, IDC_LABEL_BROWSE, m_stationFile, "StationFile");
    DDP_Text(dx, IDC_LABEL_TAG, m_tagName, "TagName");
    if (viewerType) {
        // After the name, which the control binds anew.
        MarkChanged(IDC_LABEL_TYPE, CBN_SELCHANGE);
        DDP_Text(dx, IDC_LABEL_TYPE, m_type, "Type");
    }
    DDP_Check(dx, IDC_LABEL_INDIRECT, m_indirect, "Indirect");
    // The length is checked and written only when its controls are shown. It must lie between
    // kTextLengthMin and kTextLengthMax.
    if (IsLengthGroupShown(SelectedType(), ByAddress(), m_indirect == BST_CHECKED)) {
        DDX_Text(dx, IDC_LABEL_LENGTH, m_lengthMax);
        DDV_MinMaxLong(dx, m_lengthMax, kTextLengthMin, kTextLengthMax);
        DDP_Text(dx, IDC_LABEL_LENGTH, m_lengthMax, "LengthMax");
    }
    // FinishExchange runs last on both the tag path and the address path, after every property has
    // been queued.
    FinishExchange(dx);
}

void CDynLabelPropPage::ResolveViewerType()
{
    // The form's tags of the default station may read as type 11 (a boolean the viewer keeps);
    // the station's tag browser knows the tag's real type.
    if (!m_inViewer || m_type != kViewerUnresolvedType || m_tagName.IsEmpty() || m_tagName.Find('.') >= 0 ||
        !m_tagCombo.m_hWnd)
        return;
    try {
        if (const QMCTag* found = m_tagCombo.FindViewerTag(GetDefaultStationName(), m_tagName)) {
            m_type = TagTypeFromFlags(found->Type);
            m_typeList.SetCurSel(TypeToListIndex(m_type, m_hasStationSource));
        }
    } catch (CException&) {
        // No document listed yet: the type stays as read.
    }
}

// Without a station file, tag binding cannot be chosen: the address radio is forced on and the tag
// radio is disabled.
void CDynLabelPropPage::UpdateControls()
{
    const bool hasFile = !m_stationFile.IsEmpty();
    if (!hasFile) {
        CheckDlgButton(IDC_LABEL_BY_TAG, BST_UNCHECKED);
        CheckDlgButton(IDC_LABEL_BY_ADDRESS, BST_CHECKED);
    }
    if (CWnd* byTag = GetDlgItem(IDC_LABEL_BY_TAG))
        byTag->EnableWindow(hasFile);
    const bool byAddress = ByAddress();
    const bool indirect = IsDlgButtonChecked(IDC_LABEL_INDIRECT) == BST_CHECKED;
    EnableDlgItems(this, kAddressItems, byAddress);
    // The type can be chosen when binding by address or indirectly; otherwise the tag brings its
    // own type.
    m_typeList.EnableWindow(byAddress || indirect);
    m_tagCombo.EnableWindow(!byAddress);
    // For example, a text tag bound by address shows the length controls, while the same type
    // bound directly by tag hides them.
    ShowDlgItems(this, kLengthItems, IsLengthGroupShown(SelectedType(), byAddress, indirect));
}

void CDynLabelPropPage::OnBrowse()
{
    const CString filter = ExpandStationFileFilter(LoadResString(IDS_STATION_FILE_FILTER));
    const CString title = LoadResString(IDS_STATION_FILE_TITLE);
    // The dialog starts at the current station file, uses "dlr" as its default extension and
    // accepts only an existing file. The title string stays alive until DoModal returns, because
    // lpstrTitle points into it.
    CFileDialog dialog(TRUE, "dlr", m_stationFile.GetString(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                       filter.GetString(), this);
    dialog.m_ofn.lpstrTitle = title.GetString();
    if (dialog.DoModal() != IDOK)
        return;
    // A chosen file switches the page to tag binding. OnMode then marks the tag, address and type
    // as changed, and SetModifiedFlag turns on Apply.
    m_stationFile = dialog.GetPathName();
    SetDlgItemText(IDC_LABEL_STATION_FILE, StationFileShownName(m_stationFile).GetString());
    m_tagCombo.SetSource(m_stationFile, m_tagName);
    CheckDlgButton(IDC_LABEL_BY_TAG, BST_CHECKED);
    CheckDlgButton(IDC_LABEL_BY_ADDRESS, BST_UNCHECKED);
    OnMode();
    SetModifiedFlag(TRUE);
}

void CDynLabelPropPage::OnMode()
{
    // Another binding writes its own properties: the tag, or the address and type.
    MarkChanged(IDC_LABEL_TAG, CBN_SELCHANGE);
    MarkChanged(IDC_LABEL_ADDRESS, EN_CHANGE);
    MarkChanged(IDC_LABEL_TYPE, CBN_SELCHANGE);
    UpdateControls();
}

void CDynLabelPropPage::OnRadix()
{
    // The hexadecimal radio selects hexadecimal mode; any other state of the pair means decimal.
    const int mode = IsDlgButtonChecked(IDC_LABEL_HEX) == BST_CHECKED ? kHexEditHexadecimal : kHexEditDecimal;
    // Text without a number stays as typed, read in the new radix from now on.
    if (!m_address.SwitchMode(mode))
        m_address.SetMode(mode);
}

void CDynLabelPropPage::OnIndirect()
{
    UpdateControls();
}

void CDynLabelPropPage::OnType()
{
    UpdateControls();
}

void CDynLabelPropPage::OnNoPrefix()
{
    // Clearing the check does nothing; only checking it shortens the current name.
    if (IsDlgButtonChecked(IDC_LABEL_NO_PREFIX) != BST_CHECKED)
        return;
    // If a list entry matches the shortened name, it is selected; otherwise the list loses its
    // selection and shows the shortened text.
    const CString shortened = StripStationPart(m_tagCombo.List().EditText());
    // The entry of the full name let go: marking the combo changed would show its text again.
    if (m_tagCombo.SelectByText(shortened) < 0) {
        m_tagCombo.List().SetSelection(-1);
        m_tagCombo.List().SetEditText(shortened);
    }
    MarkChanged(IDC_LABEL_TAG, CBN_SELCHANGE);
}

// ---- Format page

BEGIN_MESSAGE_MAP(CDynLabelFormatPropPage, CValuePropPage)
ON_CBN_SELCHANGE(IDC_FORMAT_LIST, &CDynLabelFormatPropPage::OnFormat)
END_MESSAGE_MAP()

CDynLabelFormatPropPage::CDynLabelFormatPropPage() : CValuePropPage(IDD_LABEL_FORMAT, 0) {}

BOOL CDynLabelFormatPropPage::OnInitDialog()
{
    if (!m_formatList.m_hWnd)
        m_formatList.SubclassDlgItem(IDC_FORMAT_LIST, this);
    // The type and device type are read before the base class runs the load exchange, because both
    // the list's entries and the digital test use them.
    m_type = int(ReadLong("Type", 0));
    m_deviceType = GetDeviceType();
    return CValuePropPage::OnInitDialog();
}

void CDynLabelFormatPropPage::DoDataExchange(CDataExchange* dx)
{
    const bool digital = m_type == kAddressDigital;
    if (!dx->m_bSaveAndValidate) {
        DDP_Text(dx, IDC_FORMAT_LIST, m_format, "Format");
        DDP_Text(dx, IDC_FORMAT_STRING, m_formatString, "FormatString");
        DDP_Text(dx, IDC_FORMAT_LENGTH, m_lengthMax, "LengthMax");
        // Either text edits the format string of a digital tag.
        WatchControl(IDC_FORMAT_OFF, IDC_FORMAT_STRING);
        WatchControl(IDC_FORMAT_ON, IDC_FORMAT_STRING);
        const bool indirect = ReadLong("Indirect", 0) != 0;
        FillList(m_formatList, FormatListEntries(m_type, m_deviceType, indirect, !ReadString("TagName").IsEmpty()),
                 m_format);
        m_offText.Empty();
        m_onText.Empty();
        // For a digital tag in any format other than boolean texts, the stored string is split
        // into the two texts. For example, "Off/On" gives "Off" and "On". A string that does not
        // split leaves both texts empty.
        if (digital && m_format != kFormatBooleanText)
            SplitDigitalFormat(m_formatString, m_offText, m_onText);
        DDX_Text(dx, IDC_FORMAT_STRING, m_formatString);
        DDX_Text(dx, IDC_FORMAT_OFF, m_offText);
        DDX_Text(dx, IDC_FORMAT_ON, m_onText);
        DDX_Text(dx, IDC_FORMAT_LENGTH, m_lengthMax);
        UpdateGroups();
        return;
    }

    // On a save, the format is read from the list selection. Only when nothing is selected does it
    // fall back to the default format.
    m_format = SelectedValue(m_formatList, kFormatDefault);
    DDX_Text(dx, IDC_FORMAT_STRING, m_formatString);
    DDX_Text(dx, IDC_FORMAT_OFF, m_offText);
    DDX_Text(dx, IDC_FORMAT_ON, m_onText);
    // Neither text may contain "/", since the joined string could then not be split back into two.
    // For example, "A/B" and "C" would become "A/B/C".
    if (digital) {
        if (CheckDigitalText(m_offText))
            FailOn(dx, IDC_FORMAT_OFF, IDS_PAGE_SLASH_IN_TEXT);
        if (CheckDigitalText(m_onText))
            FailOn(dx, IDC_FORMAT_ON, IDS_PAGE_SLASH_IN_TEXT);
        if (m_format == kFormatBooleanText) {
            if (const UINT message = CheckBooleanTextFormat(m_formatString))
                FailOn(dx, IDC_FORMAT_STRING, message);
        } else {
            // For a digital tag, any format other than boolean texts replaces the string edit's
            // content with the joined texts.
            m_formatString = JoinDigitalTexts(m_offText, m_onText);
        }
    }
    DDP_Text(dx, IDC_FORMAT_LIST, m_format, "Format");
    DDP_Text(dx, IDC_FORMAT_STRING, m_formatString, "FormatString");
    // The length is validated and stored for the wide-string format and for every text tag,
    // whatever its format.
    if (m_format == kFormatStringWide || m_type == kAddressTextTag) {
        DDX_Text(dx, IDC_FORMAT_LENGTH, m_lengthMax);
        DDV_MinMaxLong(dx, m_lengthMax, kTextLengthMin, kTextLengthMax);
        DDP_Text(dx, IDC_FORMAT_LENGTH, m_lengthMax, "LengthMax");
    }
    FinishExchange(dx);
}

void CDynLabelFormatPropPage::UpdateGroups()
{
    // The groups follow the list's current selection, not m_format, so a change of format shows
    // the right groups before any save.
    const SFormatGroups groups =
        FormatPageGroups(m_type, SelectedValue(m_formatList, kFormatDefault), m_deviceType);
    ShowDlgItems(this, kFormatStringItems, groups.formatString);
    ShowDlgItems(this, kDigitalTextItems, groups.digitalTexts);
    ShowDlgItems(this, kFormatLengthItems, groups.length);
    SetDlgItemText(IDC_FORMAT_HELP, LoadResString(groups.helpText).GetString());
}

void CDynLabelFormatPropPage::OnFormat()
{
    UpdateGroups();
}

// ---- Appearance page

BEGIN_MESSAGE_MAP(CDynLabelPropPageAppearance, CValuePropPage)
ON_CBN_SELCHANGE(IDC_APPEARANCE_LIST, &CDynLabelPropPageAppearance::OnAppearance)
END_MESSAGE_MAP()

CDynLabelPropPageAppearance::CDynLabelPropPageAppearance() : CValuePropPage(IDD_LABEL_APPEARANCE, 0) {}

BOOL CDynLabelPropPageAppearance::OnInitDialog()
{
    if (!m_list.m_hWnd)
        m_list.SubclassDlgItem(IDC_APPEARANCE_LIST, this);
    const BOOL result = CValuePropPage::OnInitDialog();
    // Once the loaded selection is in the list, the range edits are enabled to match it.
    OnAppearance();
    return result;
}

void CDynLabelPropPageAppearance::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) {
        DDP_Text(dx, IDC_APPEARANCE_LIST, m_appearance, "Appearance");
        DDP_Text(dx, IDC_APPEARANCE_MINIMUM, m_minimum, "Minimum");
        DDP_Text(dx, IDC_APPEARANCE_MAXIMUM, m_maximum, "Maximum");
        FillList(m_list, AppearanceEntries(ReadLong("Type", 0) == kAddressDigital), m_appearance);
        DDX_Text(dx, IDC_APPEARANCE_MINIMUM, m_minimum);
        DDX_Text(dx, IDC_APPEARANCE_MAXIMUM, m_maximum);
        return;
    }
    m_appearance = SelectedValue(m_list, 0);
    DDP_Text(dx, IDC_APPEARANCE_LIST, m_appearance, "Appearance");
    // The minimum and maximum are read and written only for an appearance that has a range.
    // Otherwise the stored values stay as they are.
    if (AppearanceHasRange(m_appearance)) {
        DDX_Text(dx, IDC_APPEARANCE_MINIMUM, m_minimum);
        DDX_Text(dx, IDC_APPEARANCE_MAXIMUM, m_maximum);
        DDP_Text(dx, IDC_APPEARANCE_MINIMUM, m_minimum, "Minimum");
        DDP_Text(dx, IDC_APPEARANCE_MAXIMUM, m_maximum, "Maximum");
    }
    FinishExchange(dx);
}

void CDynLabelPropPageAppearance::OnAppearance()
{
    EnableDlgItems(this, kRangeEdits, AppearanceHasRange(SelectedValue(m_list, 0)));
}

// ---- Write page

BEGIN_MESSAGE_MAP(CDynLabelPropPageWrite, CValuePropPage)
ON_CBN_SELCHANGE(IDC_WRITE_LEVEL, &CDynLabelPropPageWrite::OnLevel)
ON_BN_CLICKED(IDC_WRITE_NO_CHECK, &CDynLabelPropPageWrite::OnCheckKind)
ON_BN_CLICKED(IDC_WRITE_CHECK_RANGE, &CDynLabelPropPageWrite::OnCheckKind)
ON_BN_CLICKED(IDC_WRITE_CHECK_LENGTH, &CDynLabelPropPageWrite::OnCheckKind)
END_MESSAGE_MAP()

CDynLabelPropPageWrite::CDynLabelPropPageWrite() : CValuePropPage(IDD_LABEL_WRITE, 0) {}

BOOL CDynLabelPropPageWrite::OnInitDialog()
{
    if (!m_levelList.m_hWnd)
        m_levelList.SubclassDlgItem(IDC_WRITE_LEVEL, this);
    m_format = int(ReadLong("Format", 0));
    m_engineerMode = false;
    m_writable = true;
    const CString stationFile = ReadString("StationFile");
    const CString tagName = ReadString("TagName");
    // Only the engineer format bound to a tag of a station file looks up the tag's limits and
    // write right.
    if (m_format == kFormatEngineer && !stationFile.IsEmpty() && !tagName.IsEmpty()) {
        // The tag's own limits and write right rule; a tag that cannot be resolved leaves the
        // page as for any other format.
        try {
            int format = kFormatEngineer;
            LONG address = 0;
            int type = 0;
            LONG length = 0;
            LONG writable = 0;
            // ResolveTagBinding fills the two limits through pointers. Engineer mode is set only
            // after the call returns. Any exception leaves m_engineerMode false and m_writable
            // true, as set above.
            ResolveTagBinding(stationFile, tagName, format, address, type, length, &writable, &m_limits[0],
                              &m_limits[1]);
            m_engineerMode = true;
            m_writable = writable != 0;
        } catch (CException&) {
        } catch (...) {
        }
    }
    const BOOL result = CValuePropPage::OnInitDialog();
    UpdateControls();
    return result;
}

int CDynLabelPropPageWrite::CheckedRadio() const
{
    // Range is tested before length, so range wins if both are checked. When neither is checked,
    // the result is the no-check radio.
    for (int id : {IDC_WRITE_CHECK_RANGE, IDC_WRITE_CHECK_LENGTH}) {
        if (IsDlgButtonChecked(id) == BST_CHECKED)
            return id;
    }
    return IDC_WRITE_NO_CHECK;
}

void CDynLabelPropPageWrite::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) {
        DDP_Text(dx, IDC_WRITE_LEVEL, m_level, "WriteLevelReq");
        DDP_Text(dx, IDC_WRITE_PROMPT, m_prompt, "WritePrompt");
        DDP_Text(dx, IDC_WRITE_RANGE_MIN, m_rangeMin, "RangeMin");
        DDP_Text(dx, IDC_WRITE_RANGE_MAX, m_rangeMax, "RangeMax");
        DDP_Text(dx, IDC_WRITE_LENGTH, m_lengthMax, "LengthMax");
        WatchControl(IDC_WRITE_NO_CHECK);
        // All three radios count as changes under IDC_WRITE_NO_CHECK, which is the id that
        // CheckRange and CheckLength are queued under when saved.
        WatchControl(IDC_WRITE_CHECK_RANGE, IDC_WRITE_NO_CHECK);
        WatchControl(IDC_WRITE_CHECK_LENGTH, IDC_WRITE_NO_CHECK);
        m_checkRange = ReadLong("CheckRange", 0) != 0;
        m_checkLength = ReadLong("CheckLength", 0) != 0;
        const std::vector<SListEntry> levels = WriteLevelEntries(m_writable);
        FillList(m_levelList, levels, 0);
        const int index = WriteLevelToIndex(m_level);
        // An index past the end of the filled level list selects the first level. The list's
        // length depends on whether the tag is writable.
        m_levelList.SetCurSel(index < int(levels.size()) ? index : 0);
        DDX_Text(dx, IDC_WRITE_PROMPT, m_prompt);
        // In engineer mode the edits show the tag's own limits, written with "%f", instead of the
        // stored RangeMin and RangeMax.
        if (m_engineerMode) {
            char text[64];
            std::snprintf(text, sizeof text, "%f", double(m_limits[0]));
            SetDlgItemText(IDC_WRITE_RANGE_MIN, text);
            std::snprintf(text, sizeof text, "%f", double(m_limits[1]));
            SetDlgItemText(IDC_WRITE_RANGE_MAX, text);
        } else {
            DDX_Text(dx, IDC_WRITE_RANGE_MIN, m_rangeMin);
            DDX_Text(dx, IDC_WRITE_RANGE_MAX, m_rangeMax);
        }
        DDX_Text(dx, IDC_WRITE_LENGTH, m_lengthMax);
        // Engineer mode always checks the range radio. Otherwise a stored range check wins over a
        // stored length check.
        const int radio = m_engineerMode || m_checkRange ? IDC_WRITE_CHECK_RANGE
                          : m_checkLength                ? IDC_WRITE_CHECK_LENGTH
                                                         : IDC_WRITE_NO_CHECK;
        for (const int* id = kLabelCheckRadios; *id; ++id)
            CheckDlgButton(*id, *id == radio ? BST_CHECKED : BST_UNCHECKED);
        return;
    }

    m_level = IndexToWriteLevel(m_levelList.GetCurSel());
    DDX_Text(dx, IDC_WRITE_PROMPT, m_prompt);
    const int radio = CheckedRadio();
    m_checkRange = radio == IDC_WRITE_CHECK_RANGE;
    m_checkLength = radio == IDC_WRITE_CHECK_LENGTH;
    // Both flags are written as VARIANT booleans by callbacks queued under the no-check radio.
    // These read m_checkRange and m_checkLength, which are set just above.
    AddPendingProperty(IDC_WRITE_NO_CHECK, "CheckRange", [this](VARIANT* value) {
        value->vt = VT_BOOL;
        value->boolVal = m_checkRange ? VARIANT_TRUE : VARIANT_FALSE;
    });
    AddPendingProperty(IDC_WRITE_NO_CHECK, "CheckLength", [this](VARIANT* value) {
        value->vt = VT_BOOL;
        value->boolVal = m_checkLength ? VARIANT_TRUE : VARIANT_FALSE;
    });
    // In engineer mode the range comes from the tag, so RangeMin and RangeMax are neither read nor
    // written.
    if (!m_engineerMode) {
        DDX_Text(dx, IDC_WRITE_RANGE_MIN, m_rangeMin);
        DDX_Text(dx, IDC_WRITE_RANGE_MAX, m_rangeMax);
        DDP_Text(dx, IDC_WRITE_RANGE_MIN, m_rangeMin, "RangeMin");
        DDP_Text(dx, IDC_WRITE_RANGE_MAX, m_rangeMax, "RangeMax");
    }
    // With the wide-string format, the length belongs to the format page, so this page does not
    // write LengthMax.
    if (m_format != kFormatStringWide) {
        DDX_Text(dx, IDC_WRITE_LENGTH, m_lengthMax);
        DDP_Text(dx, IDC_WRITE_LENGTH, m_lengthMax, "LengthMax");
    }
    DDP_Text(dx, IDC_WRITE_PROMPT, m_prompt, "WritePrompt");
    DDP_Text(dx, IDC_WRITE_LEVEL, m_level, "WriteLevelReq");
    FinishExchange(dx);
}

void CDynLabelPropPageWrite::UpdateControls()
{
    // The enabling is computed from the live level selection and radios. The radio it returns is
    // checked again, which for the wide-string format forces the length check.
    const SWriteEnabling e = WritePageEnabling(m_levelList.GetCurSel(), m_engineerMode, m_format, CheckedRadio());
    if (CWnd* prompt = GetDlgItem(IDC_WRITE_PROMPT))
        prompt->EnableWindow(e.prompt);
    for (const int* id = kLabelCheckRadios; *id; ++id) {
        CheckDlgButton(*id, *id == e.radio ? BST_CHECKED : BST_UNCHECKED);
        if (CWnd* radio = GetDlgItem(*id))
            radio->EnableWindow(e.radios);
    }
    ShowDlgItems(this, kWriteRangeItems, e.rangeGroup);
    ShowDlgItems(this, kWriteLengthItems, e.lengthGroup);
    if (CWnd* length = GetDlgItem(IDC_WRITE_LENGTH))
        length->EnableWindow(e.lengthEdit);
}

void CDynLabelPropPageWrite::OnLevel()
{
    UpdateControls();
}

void CDynLabelPropPageWrite::OnCheckKind()
{
    UpdateControls();
}

// ---- Options page

CDynLabelPropPageOptions::CDynLabelPropPageOptions() : CValuePropPage(IDD_LABEL_OPTIONS, 0) {}

void CDynLabelPropPageOptions::DoDataExchange(CDataExchange* dx)
{
    // The options page holds only the polling pair, starting at radio 212.
    ExchangePollingRadios(this, dx, kPollingFirst, m_doPolling);
    FinishExchange(dx);
}

// Each factory creates its page class through COleControlFactory and returns that call's HRESULT.
HRESULT DynLabelPropPageFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynLabelPropPage>::Create(iid, object);
}

HRESULT DynLabelFormatPropPageFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynLabelFormatPropPage>::Create(iid, object);
}

HRESULT DynLabelPropPageAppearanceFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynLabelPropPageAppearance>::Create(iid, object);
}

HRESULT DynLabelPropPageWriteFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynLabelPropPageWrite>::Create(iid, object);
}

HRESULT DynLabelPropPageOptionsFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynLabelPropPageOptions>::Create(iid, object);
}

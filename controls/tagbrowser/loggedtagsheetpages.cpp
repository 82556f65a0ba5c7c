/*
 * Implements the two pages and the modal sheet that edit one logged tag through a shared
 * CLoggedTagEdit. The selection page exchanges its controls with the edit's selection values, and
 * recomputes which controls are enabled whenever a radio is clicked or the selector reports a
 * choice. The layout page does the same for the layout values and reads the working copy to decide
 * the axis and the scale controls. Each page writes into the working copy only after its own
 * validation passes on leaving. The sheet owns the edit and the pages, and calls Confirm only when
 * DoModal returns IDOK.
 */
#include "tagbrowser/loggedtagsheetpages.h"

#include "framework/modulehelpers.h"

#include "bundleresources.h"
#include "ui/commctrl.h"
#include "ui/winthread.h"

#include <iterator>

namespace {

// Each list is switched as one group, matching one flag of SLoggedTagSelectionEnabling or
// SLoggedTagLayoutEnabling.
const UINT kChronologyControls[] = {IDC_LOGGEDTAG_ADDRESS_LABEL, IDC_LOGGEDTAG_DIGITAL,
                                    IDC_LOGGEDTAG_ANALOG,        IDC_LOGGEDTAG_ADDRESS,
                                    IDC_LOGGEDTAG_HEXADECIMAL,   IDC_LOGGEDTAG_DECIMAL};
const UINT kTableKindControls[] = {IDC_LOGGEDTAG_CHRONOLOGY, IDC_LOGGEDTAG_SAMPLING_TABLE};
const UINT kTableIndexControls[] = {IDC_LOGGEDTAG_TABLE_INDEX};
const UINT kAxisControls[] = {IDC_LOGGEDTAG_AXIS_LEFT, IDC_LOGGEDTAG_AXIS_RIGHT, IDC_LOGGEDTAG_AXIS_NONE};
const UINT kScaleRangeControls[] = {IDC_LOGGEDTAG_SCALE_MINIMUM, IDC_LOGGEDTAG_SCALE_MAXIMUM};
const UINT kScaleAutomaticControls[] = {IDC_LOGGEDTAG_SCALE_AUTOMATIC};

// An ID with no item in the page is skipped, so only the items that exist change state.
void EnableItems(CWnd& page, const UINT* ids, size_t count, BOOL enable)
{
    for (size_t i = 0; i < count; ++i)
        if (HWND item = ::GetDlgItem(page.m_hWnd, int(ids[i])))
            ::EnableWindow(item, enable);
}

// The count comes from the array type, so it cannot disagree with the list; kAxisControls gives N
// = 3.
template <size_t N> void EnableItems(CWnd& page, const UINT (&ids)[N], BOOL enable)
{
    EnableItems(page, ids, N, enable);
}

// Holds another value in a variable for one scope; the old one comes back unless kept.
template <typename T> class CTempValue
{
public:
    // Members are initialised in declaration order, so m_old takes the current value before the
    // body overwrites it.
    CTempValue(T& value, T temporary) : m_value(value), m_old(value) { m_value = temporary; }
    ~CTempValue()
    {
        // The destructor restores the old value on every way out of the scope, early returns
        // included.
        if (!m_keep)
            m_value = m_old;
    }
    CTempValue(const CTempValue&) = delete;
    CTempValue& operator=(const CTempValue&) = delete;
    void Keep() { m_keep = true; }

private:
    T& m_value;
    T m_old;
    bool m_keep = false;
};

} // namespace

// The selector's selection and kind-button notifications both lead to the same handler.
BEGIN_MESSAGE_MAP(CLoggedTagPropPage, CPropertyPage)
ON_BN_CLICKED(IDC_LOGGEDTAG_FROM_CONFIGURATION, &CLoggedTagPropPage::OnFromConfiguration)
ON_BN_CLICKED(IDC_LOGGEDTAG_BY_HAND, &CLoggedTagPropPage::OnByHand)
ON_BN_CLICKED(IDC_LOGGEDTAG_CHRONOLOGY, &CLoggedTagPropPage::OnChronology)
ON_BN_CLICKED(IDC_LOGGEDTAG_SAMPLING_TABLE, &CLoggedTagPropPage::OnSamplingTable)
ON_BN_CLICKED(IDC_LOGGEDTAG_DECIMAL, &CLoggedTagPropPage::OnDecimal)
ON_BN_CLICKED(IDC_LOGGEDTAG_HEXADECIMAL, &CLoggedTagPropPage::OnHexadecimal)
ON_NOTIFY(QMC_NOTIFY_SELECTION, IDC_LOGGEDTAG_SELECTOR, &CLoggedTagPropPage::OnLoggedTagChosen)
ON_NOTIFY(QMC_NOTIFY_KIND_BUTTONS, IDC_LOGGEDTAG_SELECTOR, &CLoggedTagPropPage::OnLoggedTagChosen)
END_MESSAGE_MAP()

CLoggedTagPropPage::CLoggedTagPropPage(CLoggedTagEdit& edit, const CString& stationFile)
    : CPropertyPage(IDD_LOGGEDTAG_SELECTION), m_edit(edit), m_values(edit.selection),
      m_stationFile(stationFile)
{
    SetResourceModule(GetModuleResources());
    // The address edit starts in the display mode the values hold, before the first exchange
    // formats the address.
    m_hexEdit.SetMode(m_values.displayMode);
}

BOOL CLoggedTagPropPage::OnInitDialog()
{
    // The selector is set up before the base OnInitDialog, because that call's exchange may call
    // ChooseLoggedTag on it; without a station file only the by-hand radio stays usable.
    m_selector.InitializeByOrder(IDC_LOGGEDTAG_SELECTOR, this, TRUE);
    if (!m_stationFile.IsEmpty())
        m_selector.SetSource(m_stationFile);
    else if (HWND button = ::GetDlgItem(m_hWnd, IDC_LOGGEDTAG_FROM_CONFIGURATION))
        ::EnableWindow(button, FALSE);
    CPropertyPage::OnInitDialog();
    // Enabling runs after the first exchange, once the mode and table kind have been loaded and
    // the selector may designate a tag.
    ApplyModeEnabling();
    return TRUE;
}

const QMCDataLoggingTag* CLoggedTagPropPage::Designated()
{
    QMCTreeItem* node = m_selector.GetSelectedItem();
    // The node may hold another kind of record; dynamic_cast then gives null, which the raw-data
    // box treats as no designated tag.
    return node ? dynamic_cast<const QMCDataLoggingTag*>(node->m_data) : nullptr;
}

void CLoggedTagPropPage::DoDataExchange(CDataExchange* dx)
{
    CPropertyPage::DoDataExchange(dx);
    DDX_Radio(dx, IDC_LOGGEDTAG_FROM_CONFIGURATION, m_values.mode);
    // When saving in mode from the configuration, the disabled table, analog, index and address
    // controls are not read, so the values TakeChosenLoggedTag set stay; loading always fills
    // them.
    if (m_values.mode == SLoggedTagSelection::kByHand || !dx->m_bSaveAndValidate) {
        DDX_Radio(dx, IDC_LOGGEDTAG_CHRONOLOGY, m_values.tableKind);
        // Digital is radio 0 and analog radio 1, because DDX_Radio needs an int.
        int analog = m_values.analog ? 1 : 0;
        DDX_Radio(dx, IDC_LOGGEDTAG_DIGITAL, analog);
        m_values.analog = analog == 1;
        DDX_Text(dx, IDC_LOGGEDTAG_TABLE_INDEX, m_values.tableIndex);
        // When saving, an index above 255 fails validation, so 300 keeps the page open.
        DDV_MinMaxUInt(dx, m_values.tableIndex, 0, 255);
        DDX_Control(dx, IDC_LOGGEDTAG_ADDRESS, m_hexEdit);
        // DDX_HexEdit takes a DWORD, so the address passes through it by its bit pattern and back.
        DWORD address = DWORD(m_values.tagAddress);
        DDX_HexEdit(dx, m_hexEdit, address);
        m_values.tagAddress = LONG(address);
    }
    // During a refresh from OnLoggedTagChosen this block is skipped, so the typed name,
    // description and raw-data check stay and the selector is not asked to choose again.
    if (!m_refreshing) {
        DDX_Text(dx, IDC_LOGGEDTAG_NAME, m_values.name);
        DDX_Text(dx, IDC_LOGGEDTAG_DESCRIPTION, m_values.description);
        DDX_Check(dx, IDC_LOGGEDTAG_RAW_DATA, m_values.displayRawData);
        if (m_values.mode == SLoggedTagSelection::kFromConfiguration) {
            if (dx->m_bSaveAndValidate) {
                QMCDataLoggingTag chosen;
                // Any count other than 1, or a record TakeChosenLoggedTag refuses, puts the focus
                // on the selector, shows the none-chosen text and fails the exchange, so the page
                // stays active.
                if (m_selector.FindLoggedTag(chosen, dx) != 1 || !TakeChosenLoggedTag(&chosen, m_values)) {
                    dx->PrepareCtrl(IDC_LOGGEDTAG_SELECTOR);
                    AfxMessageBox(LoadResString(IDS_LOGGEDTAG_NONE_CHOSEN), MB_ICONHAND);
                    dx->Fail();
                }
            } else if (!m_values.tagName.IsEmpty()) {
                // An empty tag name leaves the selector's current choice as it is.
                m_selector.ChooseLoggedTag(m_values.tagName, int(m_values.type));
            }
        } else if (dx->m_bSaveAndValidate) {
            m_values.tagName.Empty();
        }
    }
    // The display radios are only set when loading, because their clicks already store
    // displayMode.
    if (!dx->m_bSaveAndValidate) {
        CheckDlgButton(IDC_LOGGEDTAG_DECIMAL, m_values.displayMode == SLoggedTagSelection::kDecimal);
        CheckDlgButton(IDC_LOGGEDTAG_HEXADECIMAL, m_values.displayMode == SLoggedTagSelection::kHexadecimal);
    }
}

BOOL CLoggedTagPropPage::OnKillActive()
{
    // The base call validates the page, and a failure leaves the working copy untouched.
    if (!CPropertyPage::OnKillActive())
        return FALSE;
    m_edit.LeaveSelectionPage();
    return TRUE;
}

void CLoggedTagPropPage::ApplyModeEnabling()
{
    const SLoggedTagSelectionEnabling enabling =
        LoggedTagSelectionEnabling(m_values.mode, m_values.tableKind);
    // Before the selector has a window there is nothing to enable.
    if (m_selector.m_hWnd)
        m_selector.EnableControls(enabling.selector);
    EnableItems(*this, kTableKindControls, enabling.tableKind);
    EnableItems(*this, kTableIndexControls, enabling.tableIndex);
    EnableItems(*this, kChronologyControls, enabling.chronology);
    // The raw-data box depends on both the mode and the designated tag, so it is refreshed after
    // every mode change.
    UpdateRawDataBox();
}

void CLoggedTagPropPage::UpdateRawDataBox()
{
    // Only the box is changed; displayRawData keeps its value, so a forced check does not
    // overwrite the page's flag.
    const SCheckBoxState state = LoggedTagRawDataBox(m_values.mode, Designated(), m_values.displayRawData);
    if (HWND box = ::GetDlgItem(m_hWnd, IDC_LOGGEDTAG_RAW_DATA)) {
        ::EnableWindow(box, state.enabled);
        CheckDlgButton(IDC_LOGGEDTAG_RAW_DATA, state.checked ? BST_CHECKED : BST_UNCHECKED);
    }
}

void CLoggedTagPropPage::OnFromConfiguration()
{
    m_values.mode = SLoggedTagSelection::kFromConfiguration;
    ApplyModeEnabling();
}

void CLoggedTagPropPage::OnByHand()
{
    // The box may show a forced check: the page's own flag is what it shows again.
    if (HWND box = ::GetDlgItem(m_hWnd, IDC_LOGGEDTAG_RAW_DATA); box && ::IsWindowEnabled(box))
        m_values.displayRawData = IsDlgButtonChecked(IDC_LOGGEDTAG_RAW_DATA) == BST_CHECKED;
    // The flag is read before the mode changes, while the box's enabled state still belongs to the
    // previous mode.
    m_values.mode = SLoggedTagSelection::kByHand;
    ApplyModeEnabling();
}

void CLoggedTagPropPage::OnChronology()
{
    m_values.tableKind = SLoggedTagSelection::kChronology;
    ApplyModeEnabling();
}

void CLoggedTagPropPage::OnSamplingTable()
{
    m_values.tableKind = SLoggedTagSelection::kSamplingTable;
    ApplyModeEnabling();
}

void CLoggedTagPropPage::SwitchDisplay(int mode)
{
    // If SwitchMode refuses, displayMode stays as it is.
    if (m_hexEdit.SwitchMode(mode))
        m_values.displayMode = mode;
}

void CLoggedTagPropPage::OnDecimal()
{
    SwitchDisplay(SLoggedTagSelection::kDecimal);
}

void CLoggedTagPropPage::OnHexadecimal()
{
    SwitchDisplay(SLoggedTagSelection::kHexadecimal);
}

void CLoggedTagPropPage::OnLoggedTagChosen(NMHDR*, LRESULT* result)
{
    // The result is set to 0 before any return.
    if (result)
        *result = 0;
    // Refreshing the controls makes the selection control tell its buttons' state again.
    if (m_inChosen)
        return;
    // The guard stops the notifications that the refresh below raises from entering this handler
    // again.
    CTempValue<BOOL> inChosen(m_inChosen, TRUE);
    QMCDataLoggingTag chosen;
    // Nothing changes unless the selector yields exactly one tag that TakeChosenLoggedTag accepts.
    if (m_selector.FindLoggedTag(chosen, nullptr) != 1 || !TakeChosenLoggedTag(&chosen, m_values))
        return;
    // Choosing a tag switches the page to mode from the configuration, and the radio follows on
    // the refresh.
    m_values.mode = SLoggedTagSelection::kFromConfiguration;
    {
        // What the user typed in the name, description and raw-data box stays.
        CTempValue<BOOL> refreshing(m_refreshing, TRUE);
        // This reloads the mode radio, table kind, analog radio, index, address and display radios
        // from the values taken.
        UpdateData(FALSE);
    }
    // After the refresh, the enabling follows the new mode and the raw-data box follows the newly
    // designated tag.
    ApplyModeEnabling();
}

BEGIN_MESSAGE_MAP(CLoggedTagLayoutPropPage, CPropertyPage)
ON_BN_CLICKED(IDC_LOGGEDTAG_SCALE_AUTOMATIC, &CLoggedTagLayoutPropPage::OnScaleAutomatic)
END_MESSAGE_MAP()

CLoggedTagLayoutPropPage::CLoggedTagLayoutPropPage(CLoggedTagEdit& edit)
    : CPropertyPage(IDD_LOGGEDTAG_LAYOUT), m_edit(edit), m_values(edit.layout)
{
    SetResourceModule(GetModuleResources());
}

BOOL CLoggedTagLayoutPropPage::OnInitDialog()
{
    // The controls are attached before the base OnInitDialog, whose first exchange uses
    // m_colorWell.
    m_colorWell.SubclassDlgItem(IDC_LOGGEDTAG_COLOR, this);
    m_spin.SubclassDlgItem(IDC_LOGGEDTAG_LINE_WIDTH_SPIN, this);
    // The spin's range matches the validation below, 1 to 5.
    m_spin.SetRange(SLoggedTagLayout::kMinLineWidth, SLoggedTagLayout::kMaxLineWidth);
    CPropertyPage::OnInitDialog();
    return TRUE;
}

void CLoggedTagLayoutPropPage::DoDataExchange(CDataExchange* dx)
{
    CPropertyPage::DoDataExchange(dx);
    // Only when loading, a curve that is not analog shows the right axis whatever the stored
    // value; the working copy holds the selection page's values once that page has been left.
    if (!dx->m_bSaveAndValidate && !IsAnalogCurve(m_edit.WorkingCopy()))
        m_values.axis = SLoggedTagLayout::kAxisRight;
    DDX_Check(dx, IDC_LOGGEDTAG_SHOW_POINTS, m_values.showPoints);
    DDX_Text(dx, IDC_LOGGEDTAG_LINE_WIDTH, m_values.lineWidth);
    // A width such as 0 or 6 fails and keeps the page open.
    DDV_MinMaxInt(dx, m_values.lineWidth, SLoggedTagLayout::kMinLineWidth, SLoggedTagLayout::kMaxLineWidth);
    DDX_Check(dx, IDC_LOGGEDTAG_SCALE_AUTOMATIC, m_values.scaleAutomatic);
    DDX_Text(dx, IDC_LOGGEDTAG_SCALE_MINIMUM, m_values.scaleMinimum);
    DDX_Text(dx, IDC_LOGGEDTAG_SCALE_MAXIMUM, m_values.scaleMaximum);
    DDX_Radio(dx, IDC_LOGGEDTAG_AXIS_LEFT, m_values.axis);
    DDX_ColorWell(dx, m_colorWell, m_values.color);
    // Enabling follows the load because ApplyEnabling reads the check box that the exchange has
    // just set.
    if (!dx->m_bSaveAndValidate)
        ApplyEnabling();
}

void CLoggedTagLayoutPropPage::ApplyEnabling()
{
    // The check box is read instead of m_values, so a click takes effect before anything is saved.
    const BOOL automatic = IsDlgButtonChecked(IDC_LOGGEDTAG_SCALE_AUTOMATIC) == BST_CHECKED;
    const SLoggedTagLayoutEnabling enabling = LoggedTagLayoutEnabling(m_edit.WorkingCopy(), automatic);
    EnableItems(*this, kAxisControls, enabling.axis);
    EnableItems(*this, kScaleAutomaticControls, enabling.scaleAutomatic);
    EnableItems(*this, kScaleRangeControls, enabling.scaleRange);
}

void CLoggedTagLayoutPropPage::OnScaleAutomatic()
{
    ApplyEnabling();
}

BOOL CLoggedTagLayoutPropPage::OnKillActive()
{
    if (!CPropertyPage::OnKillActive())
        return FALSE;
    // The working copy changes only after the page has validated.
    m_edit.LeaveLayoutPage();
    return TRUE;
}

CLoggedTagPropSheet::CLoggedTagPropSheet(CLoggedTag* edited, const CString& stationFile, UINT captionId,
                                         BOOL withLayout, CWnd* parent, UINT firstPage)
    : CPropertySheet(LoadResString(captionId).GetString(), parent, firstPage),
      m_edit(edited, stationFile, withLayout)
{
    // With no Apply button, OK is the only way the edited tag changes.
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
    // m_edit is declared before the pages, so it is built first and destroyed last, and it
    // outlives the references the pages keep to it.
    m_selection = std::make_unique<CLoggedTagPropPage>(m_edit, stationFile);
    AddPage(m_selection.get());
    // Without a layout, the sheet has the selection page alone.
    if (withLayout) {
        m_layout = std::make_unique<CLoggedTagLayoutPropPage>(m_edit);
        AddPage(m_layout.get());
    }
}

CLoggedTagPropSheet::~CLoggedTagPropSheet() = default;

INT_PTR CLoggedTagPropSheet::DoModal()
{
    const INT_PTR result = CPropertySheet::DoModal();
    // For any other result the working copy's changes are dropped and the edited tag stays as it
    // was.
    if (result == IDOK)
        m_edit.Confirm();
    return result;
}

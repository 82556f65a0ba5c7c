// The configuration sheet's pages and dialogs over the live chart.
#include "chartconfigsheet.h"

#include "vistrelmodule.h"

#include "ui/colordlg.h"
#include "ui/controls.h"
#include "ui/datetime.h"
#include "ui/listview.h"
#include "ui/winthread.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Edits a control of `dialog` without its change handlers acting on it.
class CFilling
{
public:
    // Saves the flag's earlier value before raising it, so guards can nest:
    // CConfigPanel::OnInitDialog holds one while FillPickers takes a second, and the flag stays
    // raised until the outer one ends.
    explicit CFilling(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    // Restores the earlier value rather than clearing it, so an inner guard ending inside an outer
    // one does not turn the change handlers back on too early.
    ~CFilling() { m_flag = m_was; }
    CFilling(const CFilling&) = delete;
    CFilling& operator=(const CFilling&) = delete;

private:
    // Refers to the owner's member, so the owner must outlive the guard; each use here is a local
    // inside the owner's own method.
    bool& m_flag;
    bool m_was;
};

// Reads the control's current text into a fresh CString; the change handlers use it to pass each
// keystroke to the chart.
CString ItemText(const CWnd& dialog, int id)
{
    CString text;
    dialog.GetDlgItemText(id, text);
    return text;
}

void Enable(CWnd& dialog, int id, bool enable)
{
    // When the template has no such control, GetDlgItem yields null and the call does nothing.
    if (CWnd* control = dialog.GetDlgItem(id))
        control->EnableWindow(enable);
}

bool IsChecked(const CWnd& dialog, int id)
{
    // Only BST_CHECKED counts, so an indeterminate state reads as unchecked.
    return ::IsDlgButtonChecked(dialog.m_hWnd, id) == BST_CHECKED;
}

// Exchanges one control to its member; false when the text is refused (the user was told).
template <class T> bool ReadControl(CWnd* dialog, int id, T& value)
{
    // TRUE sets the save direction, from control to variable; on text that does not parse,
    // DDX_Text reports it to the user and fails the exchange by throwing.
    CDataExchange dx(dialog, TRUE);
    try {
        DDX_Text(&dx, id, value);
    } catch (CUserException&) {
        // `value` keeps its previous contents, and callers then skip the chart update.
        return false;
    }
    return true;
}

// Asks for a colour starting from `color`; true with the choice in it, while the chart stands
// (and, for a curve's colour, names its curves as before: the dialog's loop runs the host's).
bool AskColor(CWnd* parent, const CCharterGraph& chart, long& color, bool curve)
{
    // Opens on the current colour with the custom-colour part expanded.
    CColorDialog dialog(COLORREF(color), CC_FULLOPEN | CC_RGBINIT | CC_SOLIDCOLOR, parent);
    // Black is a colour to preselect too.
    dialog.m_cc.Flags |= CC_RGBINIT;
    // Spans the modal loop, so the checks after it can tell whether the chart still matches the
    // one the dialog was opened for.
    const CChartWait wait(chart);
    if (dialog.DoModal() != IDOK)
        return false;
    // A curve's colour needs the curves unchanged since the dialog opened, while the panel colours
    // only need the chart to still stand; if either check fails, the choice is dropped and `color`
    // keeps its value.
    if (curve ? !wait.CurvesAsBefore() : !wait.Stands())
        return false;
    // COLORREF is stored as long because the chart's colour setters take long.
    color = long(dialog.GetColor());
    return true;
}

// Places a child dialog over the placeholder control and shows it, in the Tab order there.
void PlaceOver(CWnd& page, CWnd& editor, int placeholder)
{
    // Null when the page's template has no placeholder; the editor is then only shown, wherever it
    // was created.
    CWnd* place = page.GetDlgItem(placeholder);
    // WS_EX_CONTROLPARENT lets dialog navigation go into the child's own controls as if they
    // belonged to the page.
    editor.ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    if (place) {
        RECT rect;
        // Screen coordinates, kept that way for the containment tests below and converted to page
        // coordinates afterwards.
        place->GetWindowRect(&rect);
        // Above the frame around the place, right after the controls before it in the Tab order.
        HWND after = ::GetWindow(place->m_hWnd, GW_HWNDPREV);
        // Walks back over every earlier sibling whose rectangle contains the placeholder's, such
        // as a group box framing it, so the editor goes before those frames: drawn above them, yet
        // right after the controls that precede them.
        for (RECT around; after && ::GetWindowRect(after, &around) && around.left <= rect.left &&
                          around.top <= rect.top && around.right >= rect.right &&
                          around.bottom >= rect.bottom;)
            after = ::GetWindow(after, GW_HWNDPREV);
        // With no earlier sibling left, HWND_TOP puts the editor first; it takes the placeholder's
        // size, and SWP_NOACTIVATE leaves focus where it was.
        page.ScreenToClient(&rect);
        ::SetWindowPos(editor.m_hWnd, after ? after : HWND_TOP, rect.left, rect.top, rect.right - rect.left,
                       rect.bottom - rect.top, SWP_NOACTIVATE);
    }
    // Shown even when no placeholder was found.
    editor.ShowWindow(SW_SHOW);
}

} // namespace

// ---- CDialogAxisScale ---------------------------------------------------------------------------

CDialogAxisScale::CDialogAxisScale(CCharterGraph& chart, int curve, CWnd* parent)
    : CDialog(IDD_AXIS_SCALE, parent), m_chart(chart), m_curve(curve), m_numbering(chart.GetCurveNumbering())
{
    // Templates and strings come from the chart's resource module, not the host's.
    SetResourceModule(GetVistrelResources());
}

void CDialogAxisScale::DoDataExchange(CDataExchange* dx)
{
    // CDialog::OnInitDialog uses this in the load direction, writing the values just read from the
    // chart into the two edits.
    DDX_Text(dx, IDC_AXIS_MAXIMUM, m_maximum);
    DDX_Text(dx, IDC_AXIS_MINIMUM, m_minimum);
}

BOOL CDialogAxisScale::OnInitDialog()
{
    // Covers the base OnInitDialog, whose writes to the edits raise EN_CHANGE; without the guard,
    // half-filled edits would be read back and sent to the chart.
    CFilling filling(m_filling);
    // Must come before the base call, which pushes these members into the controls.
    m_chart.GetCurveMinMax(m_curve, &m_minimum, &m_maximum);
    CDialog::OnInitDialog();
    CheckDlgButton(IDC_CONFIG_TIME_AUTO, m_chart.GetCurveAutoScale(m_curve) ? BST_CHECKED : BST_UNCHECKED);
    EnableEdits();
    return TRUE;
}

void CDialogAxisScale::EnableEdits()
{
    // The edits are enabled only when scaling is manual.
    bool manual = !IsChecked(*this, IDC_CONFIG_TIME_AUTO);
    Enable(*this, IDC_AXIS_MAXIMUM, manual);
    Enable(*this, IDC_AXIS_MINIMUM, manual);
}

BOOL CDialogAxisScale::OnCommand(WPARAM wParam, LPARAM lParam)
{
    int id = LOWORD(wParam);
    int code = HIWORD(wParam);
    // Its curve is the one by that index when it opened: a curve the host added or removed since
    // leaves it no curve of its own, and it closes without touching another's.
    if (m_chart.GetCurveNumbering() != m_numbering) {
        // Checked before every command, so even Close ends with IDCANCEL once the numbering has
        // moved.
        EndDialog(IDCANCEL);
        return TRUE;
    }
    if (code == EN_CHANGE && (id == IDC_AXIS_MAXIMUM || id == IDC_AXIS_MINIMUM)) {
        // Each keystroke reads both edits, because SetCurveMinMax takes the pair; text refused in
        // either edit leaves the chart untouched.
        if (!m_filling && ReadControl(this, IDC_AXIS_MAXIMUM, m_maximum) &&
            ReadControl(this, IDC_AXIS_MINIMUM, m_minimum))
            m_chart.SetCurveMinMax(m_curve, m_minimum, m_maximum);
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDC_CONFIG_TIME_AUTO) {
        // Before the mode switches, the typed values are sent once more, so the chart holds what
        // the edits show; refused text skips only this step.
        if (ReadControl(this, IDC_AXIS_MAXIMUM, m_maximum) && ReadControl(this, IDC_AXIS_MINIMUM, m_minimum))
            m_chart.SetCurveMinMax(m_curve, m_minimum, m_maximum);
        // The chart's flag setters take 1 or 0.
        m_chart.SetCurveAutoScale(m_curve, IsChecked(*this, IDC_CONFIG_TIME_AUTO) ? 1 : 0);
        EnableEdits();
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDC_AXIS_CLOSE) {
        // Every change has already reached the chart, so Close just ends the dialog.
        EndDialog(IDOK);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// ---- CConfigSeriesSub ---------------------------------------------------------------------------

CConfigSeriesSub::CConfigSeriesSub(CCharterGraph& chart, CWnd* parent)
    : CDialog(IDD_CONFIG_SERIES_SUB, parent), m_chart(chart)
{
    SetResourceModule(GetVistrelResources());
}

void CConfigSeriesSub::EnableControls()
{
    // Checked against the live count, since the host can remove curves while the editor is shown.
    bool curve = m_curve >= 0 && m_curve < m_chart.GetCurveCount();
    // Any curve enables name, description and the analog box; scale and units need an analog
    // curve, and the two value texts a digital one. With no curve, everything is disabled.
    bool analog = curve && !m_chart.GetCurveDigital(m_curve);
    for (int id : {IDC_CONFIG_NAME, IDC_CONFIG_DESCRIPTION, IDC_CONFIG_ANALOG})
        Enable(*this, id, curve);
    for (int id : {IDC_CONFIG_SCALE, IDC_CONFIG_UNITS})
        Enable(*this, id, analog);
    for (int id : {IDC_CONFIG_TEXT0, IDC_CONFIG_TEXT1})
        Enable(*this, id, curve && !analog);
}

void CConfigSeriesSub::ShowCurve(int curve)
{
    // An out-of-range index, such as 5 with three curves, becomes -1 and shows blank, disabled
    // controls.
    m_curve = curve >= 0 && curve < m_chart.GetCurveCount() ? curve : -1;
    // SetDlgItemText raises EN_CHANGE; without the guard, blanking the fields would write empty
    // strings onto the curve.
    CFilling filling(m_filling);
    CString name, description, units, zero, one;
    // With no curve, every string stays empty.
    if (m_curve >= 0) {
        m_chart.GetCurveName(m_curve, &name);
        m_chart.GetCurveDescription(m_curve, &description);
        m_chart.GetCurveUnits(m_curve, &units);
        m_chart.GetCurveValueZeroText(m_curve, &zero);
        m_chart.GetCurveValueOneText(m_curve, &one);
    }
    bool analog = m_curve >= 0 && !m_chart.GetCurveDigital(m_curve);
    SetDlgItemText(IDC_CONFIG_NAME, name);
    SetDlgItemText(IDC_CONFIG_DESCRIPTION, description);
    // Checked means analog; a click maps checked to digital 0 and unchecked to digital 1.
    CheckDlgButton(IDC_CONFIG_ANALOG, analog ? BST_CHECKED : BST_UNCHECKED);
    // An analog curve shows its units, a digital one its two texts.
    SetDlgItemText(IDC_CONFIG_UNITS, analog ? units : CString());
    SetDlgItemText(IDC_CONFIG_TEXT0, m_curve >= 0 && !analog ? zero : CString());
    SetDlgItemText(IDC_CONFIG_TEXT1, m_curve >= 0 && !analog ? one : CString());
    EnableControls();
}

BOOL CConfigSeriesSub::OnCommand(WPARAM wParam, LPARAM lParam)
{
    int id = LOWORD(wParam);
    int code = HIWORD(wParam);
    bool curve = m_curve >= 0 && m_curve < m_chart.GetCurveCount();
    if (code == EN_CHANGE) {
        // Changes made while filling, or with no valid curve, are dropped.
        if (m_filling || !curve)
            return TRUE;
        CString text = ItemText(*this, id);
        // Each edit writes its own property at once; EN_CHANGE from other ids is swallowed.
        switch (id) {
        case IDC_CONFIG_NAME:
            m_chart.SetCurveName(m_curve, text);
            break;
        case IDC_CONFIG_DESCRIPTION:
            m_chart.SetCurveDescription(m_curve, text);
            break;
        case IDC_CONFIG_UNITS:
            m_chart.SetCurveUnits(m_curve, text);
            break;
        case IDC_CONFIG_TEXT0:
            m_chart.SetCurveValueZeroText(m_curve, text);
            break;
        case IDC_CONFIG_TEXT1:
            m_chart.SetCurveValueOneText(m_curve, text);
            break;
        default:
            break;
        }
        return TRUE;
    }
    if (code == EN_KILLFOCUS && id == IDC_CONFIG_NAME) {
        // A curve always has a name.
        if (curve && ItemText(*this, id).IsEmpty())
            SetDlgItemText(IDC_CONFIG_NAME, ("Serie " + std::to_string(m_curve)).c_str());
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDC_CONFIG_ANALOG) {
        if (curve) {
            m_chart.SetCurveDigital(m_curve, IsChecked(*this, IDC_CONFIG_ANALOG) ? 0 : 1);
            // Shown again so units, texts and enabled states follow the curve's new kind.
            ShowCurve(m_curve);
        }
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDC_CONFIG_SCALE) {
        if (curve) {
            // Modal over the sheet; it writes to the chart directly and closes itself if the curve
            // numbering moves meanwhile.
            CDialogAxisScale scale(m_chart, m_curve, this);
            scale.DoModal();
        }
        return TRUE;
    }
    // A child: Enter and Escape belong to the sheet.
    if (id == IDOK || id == IDCANCEL)
        return TRUE;
    return CDialog::OnCommand(wParam, lParam);
}

// ---- CConfigPanel -------------------------------------------------------------------------------

CConfigPanel::CConfigPanel(CCharterGraph& chart) : CPropertyPage(IDD_CONFIG_PANEL), m_chart(chart)
{
    SetResourceModule(GetVistrelResources());
}

void CConfigPanel::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_CONFIG_TITLE, m_title);
    // DDX_Check uses int members: 1 for checked, 0 for unchecked.
    DDX_Check(dx, IDC_CONFIG_AUTO_ZOOM, m_autoZoom);
    DDX_Check(dx, IDC_CONFIG_AUTO_SCROLL, m_autoScroll);
    DDX_Check(dx, IDC_CONFIG_VERTICAL_SCROLL, m_verticalScroll);
    DDX_Check(dx, IDC_CONFIG_TIME_AUTO, m_timeAuto);
}

BOOL CConfigPanel::OnInitDialog()
{
    // Covers the base OnInitDialog, whose title write raises EN_CHANGE, and FillPickers, which
    // nests its own guard.
    CFilling filling(m_filling);
    m_chart.GetPanelTitle(&m_title);
    m_autoZoom = m_chart.GetAutomaticZoomState() ? 1 : 0;
    m_autoScroll = m_chart.GetAutomaticScrollState() ? 1 : 0;
    m_verticalScroll = m_chart.GetAutomaticVerticalScrollState() ? 1 : 0;
    // These must be set before the base call pushes them into the controls.
    m_timeAuto = m_chart.GetBottomAxisAutoScale() ? 1 : 0;
    CPropertyPage::OnInitDialog();
    FillPickers();
    EnablePickers();
    // Vertical scroll is offered only while automatic scroll is on, the same rule a click on
    // automatic scroll applies.
    Enable(*this, IDC_CONFIG_VERTICAL_SCROLL, m_autoScroll != 0);
    return TRUE;
}

void CConfigPanel::FillPickers()
{
    CFilling filling(m_filling);
    double minimum = 0, maximum = 0;
    // The range is in OLE automation dates, doubles counted in days.
    m_chart.GetBottomAxisMinMax(&minimum, &maximum);
    // From is the start of the axis, To its end.
    SYSTEMTIME from{}, to{};
    // When the conversion reports failure, that pair of pickers keeps its previous value.
    if (OleDateToSystemTimeOf(minimum, from)) {
        // Both pickers of a pair get the same full timestamp; PickerChanged later takes the day
        // from one and the time of day from the other.
        SendDlgItemMessage(IDC_CONFIG_FROM_DATE, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&from));
        SendDlgItemMessage(IDC_CONFIG_FROM_TIME, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&from));
    }
    if (OleDateToSystemTimeOf(maximum, to)) {
        SendDlgItemMessage(IDC_CONFIG_TO_DATE, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&to));
        SendDlgItemMessage(IDC_CONFIG_TO_TIME, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&to));
    }
}

void CConfigPanel::EnablePickers()
{
    // The pickers are enabled only when the time axis is manual.
    bool manual = !IsChecked(*this, IDC_CONFIG_TIME_AUTO);
    for (int id : {IDC_CONFIG_FROM_DATE, IDC_CONFIG_FROM_TIME, IDC_CONFIG_TO_DATE, IDC_CONFIG_TO_TIME})
        Enable(*this, id, manual);
}

void CConfigPanel::PickerChanged()
{
    // The day of the date picker with the time of day of the time picker.
    auto read = [&](int dateId, int timeId, double& value) {
        SYSTEMTIME date{}, time{};
        // A picker with no valid value drops the whole update.
        if (SendDlgItemMessage(dateId, DTM_GETSYSTEMTIME, 0, LPARAM(&date)) != GDT_VALID ||
            SendDlgItemMessage(timeId, DTM_GETSYSTEMTIME, 0, LPARAM(&time)) != GDT_VALID)
            return false;
        date.wHour = time.wHour;
        date.wMinute = time.wMinute;
        date.wSecond = time.wSecond;
        date.wMilliseconds = time.wMilliseconds;
        return SystemTimeToOleDate(date, value) != FALSE;
    };
    double minimum = 0, maximum = 0;
    // The axis is set only when both ends read, and then set as a pair.
    if (read(IDC_CONFIG_FROM_DATE, IDC_CONFIG_FROM_TIME, minimum) &&
        read(IDC_CONFIG_TO_DATE, IDC_CONFIG_TO_TIME, maximum))
        m_chart.SetBottomAxisMinMax(minimum, maximum);
}

BOOL CConfigPanel::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Any of the four pickers can raise this; they are not told apart, and both ends are read
    // again.
    if (header && header->code == DTN_DATETIMECHANGE) {
        // Changes that arise while FillPickers sets the pickers are ignored.
        if (!m_filling)
            PickerChanged();
        if (result)
            *result = 0;
        return TRUE;
    }
    return CPropertyPage::OnNotify(wParam, lParam, result);
}

BOOL CConfigPanel::OnCommand(WPARAM wParam, LPARAM lParam)
{
    int id = LOWORD(wParam);
    int code = HIWORD(wParam);
    if (code == EN_CHANGE && id == IDC_CONFIG_TITLE) {
        // Each keystroke retitles the live chart.
        if (!m_filling)
            m_chart.SetPanelTitle(ItemText(*this, id));
        return TRUE;
    }
    // Every other notification code goes to the base.
    if (code != BN_CLICKED)
        return CPropertyPage::OnCommand(wParam, lParam);
    // Each colour case overwrites this with the chart's current colour before asking.
    long color = 0;
    switch (id) {
    case IDC_CONFIG_TITLE_COLOR:
        color = m_chart.GetPanelTitleColor();
        if (AskColor(this, m_chart, color, false))
            m_chart.SetPanelTitleColor(color);
        return TRUE;
    case IDC_CONFIG_PANEL_COLOR:
        color = m_chart.GetPanelColor();
        if (AskColor(this, m_chart, color, false)) {
            m_chart.SetPanelColor(color);
            // The curve lists are drawn on the panel's colour.
            m_chart.CurveChange();
        }
        return TRUE;
    case IDC_CONFIG_CURSORS_COLOR:
        color = m_chart.GetCursorsColor();
        if (AskColor(this, m_chart, color, false))
            m_chart.SetCursorsColor(color);
        return TRUE;
    case IDC_CONFIG_AUTO_ZOOM:
        m_chart.SetAutomaticZoomState(IsChecked(*this, id) ? 1 : 0);
        return TRUE;
    case IDC_CONFIG_AUTO_SCROLL:
        m_chart.SetAutomaticScrollState(IsChecked(*this, id) ? 1 : 0);
        // Applies the same rule as OnInitDialog.
        Enable(*this, IDC_CONFIG_VERTICAL_SCROLL, IsChecked(*this, id));
        return TRUE;
    case IDC_CONFIG_VERTICAL_SCROLL:
        m_chart.SetAutomaticVerticalScrollState(IsChecked(*this, id) ? 1 : 0);
        return TRUE;
    case IDC_CONFIG_TIME_AUTO:
        m_chart.SetBottomAxisAutoScale(IsChecked(*this, id) ? 1 : 0);
        // After the mode switch, the pickers are refilled from whatever range the chart now
        // reports, then enabled or disabled.
        FillPickers();
        EnablePickers();
        return TRUE;
    default:
        return CPropertyPage::OnCommand(wParam, lParam);
    }
}

// ---- CConfigSeries ------------------------------------------------------------------------------

CConfigSeries::CConfigSeries(CCharterGraph& chart) : CPropertyPage(IDD_CONFIG_SERIES), m_chart(chart)
{
    SetResourceModule(GetVistrelResources());
}

CConfigSeries::~CConfigSeries()
{
    // The provider hands its page over to the sheet.
    delete m_tagEditor;
}

void CConfigSeries::DoDataExchange(CDataExchange* dx)
{
    // The base OnInitDialog writes m_width (1 until a curve is shown) into the edit; WidthChanged
    // reads it back through ReadControl.
    DDX_Text(dx, IDC_CONFIG_WIDTH, m_width);
}

void CConfigSeries::SetRow(int row)
{
    // m_list has a window only after OnInitDialog subclasses it; before that, no row is touched.
    CListCtrl* list = m_list.m_hWnd ? &m_list : nullptr;
    // A row's index equals its curve's index: rows are inserted in curve order and deleted
    // together with their curve.
    if (!list || row < 0 || row >= m_chart.GetCurveCount())
        return;
    CString name, description;
    m_chart.GetCurveName(row, &name);
    m_chart.GetCurveDescription(row, &description);
    list->SetItemText(row, 0, name);
    list->SetItemText(row, 1, description);
}

BOOL CConfigSeries::OnInitDialog()
{
    CFilling filling(m_filling);
    CPropertyPage::OnInitDialog();
    // Binds the template's list view to m_list, so calls on m_list reach that control.
    m_list.SubclassDlgItem(IDC_CONFIG_SERIES_LIST, this);
    CListCtrl* list = m_list.m_hWnd ? &m_list : nullptr;
    if (list) {
        // Column widths are in pixels.
        list->InsertColumn(0, MakeVistrelString(8007), LVCFMT_LEFT, 140);
        list->InsertColumn(1, MakeVistrelString(8008), LVCFMT_LEFT, 190);
        // The background follows the panel colour; CurveChange applies it again later.
        list->SetBkColor(COLORREF(m_chart.GetPanelColor()));
        list->SetTextBkColor(COLORREF(m_chart.GetPanelColor()));
        for (int i = 0; i < m_chart.GetCurveCount(); ++i) {
            // Inserted with empty text; SetRow then fills both columns.
            list->InsertItem(i, "");
            SetRow(i);
        }
    }
    // Range 0 to 10, the same bounds WidthChanged clamps to.
    SendDlgItemMessage(IDC_CONFIG_WIDTH_SPIN, UDM_SETRANGE32, 0, 10);
    // The chart may supply a provider page; when it returns null, the built-in editor is made
    // instead.
    m_tagEditor = m_chart.CreateTagSubDialog(this);
    if (m_tagEditor) {
        // The provider page may arrive already created; otherwise it is created from its own
        // template as a child of this page and is placed only if that succeeds.
        if (m_tagEditor->m_hWnd || m_tagEditor->Create(m_tagEditor->m_nIDTemplate, this))
            PlaceOver(*this, *m_tagEditor, IDC_CONFIG_EDITOR_PLACE);
    } else {
        // Owned by m_builtIn and destroyed with the page.
        m_builtIn = std::make_unique<CConfigSeriesSub>(m_chart, this);
        if (m_builtIn->Create(IDD_CONFIG_SERIES_SUB, this)) {
            PlaceOver(*this, *m_builtIn, IDC_CONFIG_EDITOR_PLACE);
            // Starts blank, since no curve is selected yet.
            m_builtIn->ShowCurve(-1);
        }
    }
    EnableControls();
    return TRUE;
}

void CConfigSeries::EnableControls()
{
    bool curve = m_selected >= 0 && m_selected < m_chart.GetCurveCount();
    bool analog = curve && !m_chart.GetCurveDigital(m_selected);
    // Adding is always possible; the other actions need a selected curve.
    Enable(*this, IDC_CONFIG_ADD, true);
    for (int id :
         {IDC_CONFIG_REMOVE, IDC_CONFIG_COLOR, IDC_CONFIG_POINTS, IDC_CONFIG_WIDTH, IDC_CONFIG_WIDTH_SPIN})
        Enable(*this, id, curve);
    // The axis choice applies only to analog curves.
    for (int id : {IDC_CONFIG_AXIS_NONE, IDC_CONFIG_AXIS_LEFT, IDC_CONFIG_AXIS_RIGHT})
        Enable(*this, id, analog);
}

void CConfigSeries::ShowCurveData()
{
    if (m_selected < 0 || m_selected >= m_chart.GetCurveCount())
        return;
    CFilling filling(m_filling);
    CheckDlgButton(IDC_CONFIG_POINTS,
                   m_chart.GetCurvePointVisibility(m_selected) ? BST_CHECKED : BST_UNCHECKED);
    // The chart's width is stored as an int and shown as a signed number.
    m_width = int(m_chart.GetCurveLineWidth(m_selected));
    SetDlgItemInt(IDC_CONFIG_WIDTH, UINT(m_width), TRUE);
    // 0 means no radio button is checked; a digital curve has no axis, so all three stay unchecked
    // and disabled.
    int checked = 0;
    if (!m_chart.GetCurveDigital(m_selected)) {
        // A hidden axis shows as None whatever its side; a visible one shows Right or Left.
        checked = !m_chart.GetCurveAxisVisibility(m_selected) ? IDC_CONFIG_AXIS_NONE
                  : m_chart.GetCurveAxisRightSide(m_selected) ? IDC_CONFIG_AXIS_RIGHT
                                                              : IDC_CONFIG_AXIS_LEFT;
    }
    for (int id : {IDC_CONFIG_AXIS_NONE, IDC_CONFIG_AXIS_LEFT, IDC_CONFIG_AXIS_RIGHT}) {
        CheckDlgButton(id, id == checked ? BST_CHECKED : BST_UNCHECKED);
        // `checked` is non-zero exactly when the curve is analog, which matches EnableControls.
        Enable(*this, id, checked != 0);
    }
}

void CConfigSeries::SelectCurve(int curve)
{
    // An out-of-range index is ignored, and the current selection stays.
    if (curve < 0 || curve >= m_chart.GetCurveCount())
        return;
    m_selected = curve;
    // Recorded so CurveChange can later tell whether this index still names the same curve.
    m_selectedNumbering = m_chart.GetCurveNumbering();
    if (m_tagEditor) {
        CString name;
        m_chart.GetCurveName(curve, &name);
        // The provider page is given the curve's tag and name.
        m_tagEditor->SetTag(m_chart.GetCurveTag(curve), name);
    } else if (m_builtIn) {
        m_builtIn->ShowCurve(curve);
    }
    EnableControls();
    ShowCurveData();
}

void CConfigSeries::AddCurve()
{
    int n = -1;
    // The chart writes the new curve's index into n, which stays -1 if nothing is added.
    m_chart.AddCurve(&n, 1, 0, 0, false);
    CListCtrl* list = m_list.m_hWnd ? &m_list : nullptr;
    if (n < 0 || !list)
        return;
    CString name;
    m_chart.GetCurveName(n, &name);
    // SetRow then fills the row at that position from the curve with the same index.
    int row = list->InsertItem(list->GetItemCount(), name);
    SetRow(row);
    // Focusing the row also raises LVN_ITEMCHANGED, which OnNotify turns into SelectCurve; the
    // direct call below selects n either way.
    list->SetItemState(row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    list->EnsureVisible(row, FALSE);
    SelectCurve(n);
    // A new curve starts with an empty editor.
    if (m_tagEditor)
        m_tagEditor->SetEmpty();
    else if (m_builtIn)
        m_builtIn->ShowCurve(n);
}

void CConfigSeries::RemoveCurve()
{
    if (m_selected < 0 || m_selected >= m_chart.GetCurveCount())
        return;
    // An audible cue before the confirmation.
    Beep(100, 100);
    // Spans the modal question, during which the host may add or remove curves.
    const CChartWait wait(m_chart);
    if (AfxMessageBox(MakeVistrelString(IDS_CONFIG_REMOVE_SERIE), MB_OKCANCEL) == IDCANCEL)
        return;
    // The question was about the curve selected then: one the host added or removed meanwhile
    // leaves it unknown, and nothing is removed.
    if (!wait.CurvesAsBefore() || m_selected < 0)
        return;
    int curve = m_selected;
    // Cleared first, so if the removal leads back into CurveChange, there is no selection to
    // refresh.
    m_selected = -1;
    m_chart.RemoveCurve(curve);
    if (CListCtrl* list = m_list.m_hWnd ? &m_list : nullptr)
        list->DeleteItem(curve);
    EnableControls();
    if (m_tagEditor)
        m_tagEditor->SetEmpty();
    else if (m_builtIn)
        m_builtIn->ShowCurve(-1);
}

void CConfigSeries::WidthChanged()
{
    // Ignored while filling or when no valid curve is selected.
    if (m_filling || m_selected < 0 || m_selected >= m_chart.GetCurveCount())
        return;
    // Refused text such as "abc" leaves the width as it was; the user has been told.
    if (!ReadControl(this, IDC_CONFIG_WIDTH, m_width))
        return;
    // The spin's range: a line is 0 to 10 pixels wide.
    m_width = std::clamp(m_width, 0, 10);
    m_chart.SetCurveLineWidth(m_selected, m_width);
    // SetDlgItemInt below raises EN_CHANGE, which would otherwise re-enter this method.
    CFilling filling(m_filling);
    // Typing 25 stores 10 and rewrites the edit as 10; "07" parses as 7 but differs from "7" as
    // text, so it is rewritten too; "7" itself is left alone, which keeps the caret in place.
    if (int(GetDlgItemInt(IDC_CONFIG_WIDTH, nullptr, TRUE)) != m_width ||
        ItemText(*this, IDC_CONFIG_WIDTH) != CString(std::to_string(m_width).c_str()))
        SetDlgItemInt(IDC_CONFIG_WIDTH, UINT(m_width), TRUE);
}

void CConfigSeries::CurveChange()
{
    // The sheet can call this before the page has a window, and then there is nothing to refresh.
    if (!m_hWnd)
        return;
    // Curves added or removed by the host while the sheet is up: the selected index may name
    // another curve now, so nothing stays selected.
    if (m_selected >= 0 && m_chart.GetCurveNumbering() != m_selectedNumbering) {
        m_selected = -1;
        EnableControls();
        if (m_tagEditor)
            m_tagEditor->SetEmpty();
        else if (m_builtIn)
            m_builtIn->ShowCurve(-1);
    }
    if (CListCtrl* list = m_list.m_hWnd ? &m_list : nullptr) {
        // Applied every time, so a new panel colour reaches the list.
        list->SetBkColor(COLORREF(m_chart.GetPanelColor()));
        list->SetTextBkColor(COLORREF(m_chart.GetPanelColor()));
        list->Invalidate();
    }
    if (m_selected < 0 || m_selected >= m_chart.GetCurveCount())
        return;
    // Only the selected row is refreshed; the others keep their text.
    SetRow(m_selected);
    ShowCurveData();
}

int CConfigSeries::GetSerieIndexAndTag(int* index, DWORD* tag)
{
    // Only the provider page has a tag, so the built-in editor gives 0; each output pointer is
    // written only when it is non-null.
    if (m_selected < 0 || !m_tagEditor)
        return 0;
    DWORD value = 0;
    m_tagEditor->GetTag(&value);
    if (index)
        *index = m_selected;
    if (tag)
        *tag = value;
    return 1;
}

BOOL CConfigSeries::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Only the list's notifications are handled here.
    if (!header || header->idFrom != IDC_CONFIG_SERIES_LIST)
        return CPropertyPage::OnNotify(wParam, lParam, result);
    if (header->code == LVN_ITEMCHANGED) {
        auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
        // Only a row newly gaining focus selects a curve, so other state changes, such as
        // selection bits or losing focus, do not select again.
        if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_FOCUSED) &&
            !(change->uOldState & LVIS_FOCUSED))
            SelectCurve(change->iItem);
        return TRUE;
    }
    if (header->code == LVN_KEYDOWN) {
        // The Delete key removes the selected curve after the same confirmation as the Remove
        // button.
        if (reinterpret_cast<NMLVKEYDOWN*>(lParam)->wVKey == VK_DELETE)
            RemoveCurve();
        return TRUE;
    }
    if (header->code == NM_CUSTOMDRAW && result) {
        // Each row in its curve's colour on the panel's.
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
        // At prepaint the list is asked for per-item notifications; at item prepaint each row's
        // colours are set.
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
            *result = CDRF_NOTIFYITEMDRAW;
        } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            int row = int(draw->nmcd.dwItemSpec);
            // A row beyond the curve count keeps the default text colour but still gets the panel
            // background.
            if (row >= 0 && row < m_chart.GetCurveCount())
                draw->clrText = COLORREF(m_chart.GetCurveLineColor(row));
            draw->clrTextBk = COLORREF(m_chart.GetPanelColor());
            *result = CDRF_DODEFAULT;
        }
        return TRUE;
    }
    return CPropertyPage::OnNotify(wParam, lParam, result);
}

BOOL CConfigSeries::OnCommand(WPARAM wParam, LPARAM lParam)
{
    int id = LOWORD(wParam);
    int code = HIWORD(wParam);
    bool curve = m_selected >= 0 && m_selected < m_chart.GetCurveCount();
    if (code == EN_CHANGE && id == IDC_CONFIG_WIDTH) {
        WidthChanged();
        return TRUE;
    }
    if (code != BN_CLICKED)
        return CPropertyPage::OnCommand(wParam, lParam);
    switch (id) {
    case IDC_CONFIG_ADD:
        AddCurve();
        return TRUE;
    case IDC_CONFIG_REMOVE:
        RemoveCurve();
        return TRUE;
    case IDC_CONFIG_COLOR:
        if (curve) {
            long color = m_chart.GetCurveLineColor(m_selected);
            // A curve's colour uses the stricter check; the list is repainted so the row shows its
            // new text colour.
            if (AskColor(this, m_chart, color, true)) {
                m_chart.SetCurveLineColor(m_selected, color);
                if (CListCtrl* list = m_list.m_hWnd ? &m_list : nullptr)
                    list->Invalidate();
            }
        }
        return TRUE;
    case IDC_CONFIG_POINTS:
        if (curve)
            m_chart.SetCurvePointVisibility(m_selected, IsChecked(*this, id) ? 1 : 0);
        return TRUE;
    case IDC_CONFIG_AXIS_NONE:
        // None only hides the axis and leaves its stored side as it was.
        if (curve)
            m_chart.SetCurveAxisVisibility(m_selected, 0);
        return TRUE;
    case IDC_CONFIG_AXIS_LEFT:
    case IDC_CONFIG_AXIS_RIGHT:
        if (curve) {
            m_chart.SetCurveAxisVisibility(m_selected, 1);
            m_chart.SetCurveAxisRightSide(m_selected, id == IDC_CONFIG_AXIS_RIGHT ? 1 : 0);
        }
        return TRUE;
    default:
        return CPropertyPage::OnCommand(wParam, lParam);
    }
}

// ---- CConfig -------------------------------------------------------------------------------------

CConfig::CConfig(CCharterGraph& chart)
    : CPropertySheet(MakeVistrelString(IDS_CONFIG_CAPTION)), m_panel(chart), m_series(chart)
{
    // There is no Apply button, because every change already reaches the chart.
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
    AddPage(&m_panel);
    AddPage(&m_series);
    // Opens on the series page, the second one added.
    SetActivePage(1);
}

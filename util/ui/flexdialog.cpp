// Flexible dialog layout.
#include "flexdialog.h"

#include "ui/winthread.h"

#include <map>
#include <mutex>
#include <strings.h>

const CNSFlexHorizontalConstraint FlexHorzFixed(0.0f, 0.0f);
const CNSFlexHorizontalConstraint FlexHorzShift(1.0f, 1.0f);
const CNSFlexHorizontalConstraint FlexHorzGrow(0.0f, 1.0f);
const CNSFlexVerticalConstraint FlexVertFixed(0.0f, 0.0f);
const CNSFlexVerticalConstraint FlexVertShift(1.0f, 1.0f);
const CNSFlexVerticalConstraint FlexVertGrow(0.0f, 1.0f);

namespace {

std::mutex g_sizesLock;
std::map<UINT, DWORD> g_sizes; // template id → remembered client size (width low, height high)

CString SectionOf(UINT templateId)
{
    // Template 300 gives the profile section "DLGRES300", so each template keeps its own
    // remembered size.
    return CString("DLGRES") + CString(std::to_string(templateId).c_str());
}

} // namespace

void CNSFlexConstraint::Initialize(CWnd*, int) {}

void CNSFlexConstraintList::Add(UINT id, const CNSFlexConstraint& horizontal,
                                const CNSFlexConstraint& vertical)
{
    SEntry entry;
    entry.id = id;
    // The list keeps clones, so the constraints passed in need not outlive the call.
    entry.horizontal = horizontal.Clone();
    entry.vertical = vertical.Clone();
    m_entries.push_back(std::move(entry));
}

bool CNSFlexConstraintList::Capture()
{
    // Any control id missing from the dialog fails the whole capture and leaves m_captured unset,
    // so the next Layout tries again.
    for (SEntry& entry : m_entries) {
        HWND control = ::GetDlgItem(m_dialog->m_hWnd, int(entry.id));
        if (!control)
            return false;
        RECT rect;
        ::GetWindowRect(control, &rect);
        char className[16] = {};
        ::GetClassNameA(control, className, sizeof className);
        if (strcasecmp(className, "ComboBox") == 0) {
            // A combo box counts with its dropped-down height.
            RECT dropped{};
            ::SendMessageA(control, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&dropped));
            // Only the height of the dropped-down rectangle is taken; the control's top stays
            // where it is.
            rect.bottom = rect.top + (dropped.bottom - dropped.top);
        }
        ::MapWindowPoints(nullptr, m_dialog->m_hWnd, reinterpret_cast<LPPOINT>(&rect), 2);
        entry.initial = rect;
        // Initialize runs once per capture, with the dialog's first client width or height.
        entry.horizontal->Initialize(m_dialog, m_initialSize.cx);
        entry.vertical->Initialize(m_dialog, m_initialSize.cy);
    }
    m_captured = TRUE;
    return true;
}

void CNSFlexConstraintList::Layout(int cx, int cy)
{
    if (m_entries.empty() || !m_dialog)
        return;
    // Capture runs on the first Layout, not earlier, because the controls only exist once the
    // dialog window does.
    if (!m_captured && !Capture())
        return;
    // The controls never move inwards past their first places.
    int dx = std::max(0, cx - int(m_initialSize.cx));
    int dy = std::max(0, cy - int(m_initialSize.cy));
    HDWP moves = ::BeginDeferWindowPos(int(m_entries.size()));
    for (const SEntry& entry : m_entries) {
        HWND control = ::GetDlgItem(m_dialog->m_hWnd, int(entry.id));
        if (!control || !moves)
            continue;
        // An edge moves by the growth times its share. With dx 40, an initial left of 10, right of
        // 110, Near() 0 and Far() 1, the control stays at 10 and widens to 150.
        int left = entry.initial.left + int(float(dx) * entry.horizontal->Near());
        int right = entry.initial.right + int(float(dx) * entry.horizontal->Far());
        int top = entry.initial.top + int(float(dy) * entry.vertical->Near());
        int bottom = entry.initial.bottom + int(float(dy) * entry.vertical->Far());
        // If DeferWindowPos fails it returns null, the remaining controls are skipped and
        // EndDeferWindowPos is not called.
        moves = ::DeferWindowPos(moves, control, nullptr, left, top, right - left, bottom - top,
                                 SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (moves)
        ::EndDeferWindowPos(moves);
}

IMPLEMENT_DYNAMIC(CNSFlexDialog, CDialog)

BEGIN_MESSAGE_MAP(CNSFlexDialog, CDialog)
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_COMMAND(IDC_FLEX_APPLY, &CNSFlexDialog::OnApply)
END_MESSAGE_MAP()

CNSFlexDialog::CNSFlexDialog(UINT templateId, CWnd* parent, LPARAM userValue)
    : CDialog(templateId, parent), m_userValue(userValue)
{
    // Layout returns at once without this pointer, because it finds the controls through the
    // dialog.
    m_constraints.m_dialog = this;
}

void CNSFlexDialog::AddConstraint(UINT id, const CNSFlexConstraint& horizontal,
                                  const CNSFlexConstraint& vertical)
{
    m_constraints.Add(id, horizontal, vertical);
}

void CNSFlexDialog::SetModified(BOOL modified)
{
    m_modified = modified;
    // Before the window exists only the flag is set; the button's state follows in OnInitDialog.
    if (CWnd* apply = m_hWnd ? GetDlgItem(IDC_FLEX_APPLY) : nullptr)
        apply->EnableWindow(modified);
}

BOOL CNSFlexDialog::Apply(LPARAM)
{
    // Returning TRUE lets OK close the dialog and Apply clear the modified state.
    return TRUE;
}

BOOL CNSFlexDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    RECT window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    // The first window size becomes the minimum tracking size, while the first client size is the
    // base that Layout measures growth from.
    m_minimumSize = SIZE{window.right - window.left, window.bottom - window.top};
    m_constraints.m_initialSize = SIZE{client.right, client.bottom};
    SetModified(FALSE);
    return TRUE;
}

void CNSFlexDialog::OnOK()
{
    // When UpdateData or Apply fails, the dialog stays open.
    if (UpdateData(TRUE) && Apply(m_userValue))
        EndDialog(IDOK);
}

void CNSFlexDialog::OnApply()
{
    if (UpdateData(TRUE) && Apply(m_userValue))
        SetModified(FALSE);
}

void CNSFlexDialog::OnGetMinMaxInfo(MINMAXINFO* info)
{
    // The default handling fills the structure first, and then only the minimum size is replaced.
    Default();
    if (info && m_minimumSize.cx > 0)
        info->ptMinTrackSize = POINT{m_minimumSize.cx, m_minimumSize.cy};
}

void CNSFlexDialog::OnSize(UINT type, int cx, int cy)
{
    Default();
    if (type != SIZE_MINIMIZED)
        m_constraints.Layout(cx, cy);
}

IMPLEMENT_DYNAMIC(CHyperFlexDlg, CNSFlexDialog)

BEGIN_MESSAGE_MAP(CHyperFlexDlg, CNSFlexDialog)
ON_WM_GETMINMAXINFO()
ON_WM_SIZE()
END_MESSAGE_MAP()

CHyperFlexDlg::CHyperFlexDlg(UINT templateId, CWnd* parent) : CNSFlexDialog(templateId, parent)
{
    {
        // A size remembered in this process wins; the profile is only read when there is none.
        std::lock_guard<std::mutex> guard(g_sizesLock);
        auto it = g_sizes.find(templateId);
        if (it != g_sizes.end()) {
            m_width = LOWORD(it->second);
            m_height = HIWORD(it->second);
            return;
        }
    }
    if (CWinApp* app = AfxGetApp()) {
        // -1 means never saved, and OnInitDialog then keeps the template's size.
        m_width = int(app->GetProfileInt(SectionOf(templateId), "Width", -1));
        m_height = int(app->GetProfileInt(SectionOf(templateId), "Height", -1));
    }
}

BOOL CHyperFlexDlg::OnInitDialog()
{
    // The base records the template's sizes before the restore below, so the restored size is laid
    // out as growth from them.
    CNSFlexDialog::OnInitDialog();
    if (m_width >= 0 && m_height >= 0) {
        // The size kept is the client area's; the window gets its frame around it (giving it
        // back as the window's size shrank the dialog by its frame at every opening).
        RECT rect{0, 0, m_width, m_height};
        ::AdjustWindowRectEx(&rect, GetStyle(), FALSE, GetExStyle());
        SetWindowPos(nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Set only after the restore, so the WM_SIZE sent by SetWindowPos above and those during
    // creation are not stored.
    m_initialized = TRUE;
    return TRUE;
}

void CHyperFlexDlg::OnGetMinMaxInfo(MINMAXINFO* info)
{
    CNSFlexDialog::OnGetMinMaxInfo(info);
}

void CHyperFlexDlg::OnSize(UINT type, int cx, int cy)
{
    if (m_initialized && type != SIZE_MINIMIZED) {
        m_width = cx;
        m_height = cy;
        {
            std::lock_guard<std::mutex> guard(g_sizesLock);
            // MAKELONG keeps 16 bits of each size. Every WM_SIZE after initialization writes to
            // both the map and the profile.
            g_sizes[m_nIDTemplate] = DWORD(MAKELONG(cx, cy));
        }
        if (CWinApp* app = AfxGetApp()) {
            app->WriteProfileInt(SectionOf(m_nIDTemplate), "Width", cx);
            app->WriteProfileInt(SectionOf(m_nIDTemplate), "Height", cy);
        }
    }
    // The base lays out the controls for every size, stored or not.
    CNSFlexDialog::OnSize(type, cx, cy);
}

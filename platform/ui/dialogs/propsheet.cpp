// CPropertySheet and CPropertyPage: a dialog made for its pages (the tab control, then OK, Cancel
// and Apply under it), the pages as child dialogs over the tab control's display area.
#include "ui/propsheet.h"
#include "ui/modal.h"
#include "ui/uicore.h"
#include "ui/winthread.h"

#include "base/lasterror.h"

#include <algorithm>
#include <string>

namespace {

// Dialog units of the sheet's frame: margins, and the buttons under the tab control.
constexpr int kSheetMargin = 7;
// Each button is kSheetButtonWidth by kSheetButtonHeight dialog units, with kSheetButtonGap
// between neighbours. kSheetMargin is both the outer margin and the space between the tab control
// and the button row.
constexpr int kSheetButtonWidth = 50;
constexpr int kSheetButtonHeight = 14;
constexpr int kSheetButtonGap = 4;

// Passed to qxui::SetCreatingWindow around the dialog's creation, so the new dialog window is
// subclassed onto the sheet object and its message map receives WM_INITDIALOG and the button
// commands.
void AttachSheet(CWnd* wnd, HWND window)
{
    wnd->SubclassWindow(window);
}

CString LoadResourceString(UINT id)
{
    // Returns an empty string when the id has no string in the resource module. Longer text is cut
    // to fit the 1024-byte buffer.
    char text[1024];
    int length = LoadStringA(AfxGetResourceHandle(), id, text, sizeof text);
    return length > 0 ? CString(text) : CString();
}

// A page's controls take part in the sheet's Tab order only while it is shown.
void ShowPageWindow(CPropertyPage* page, bool show)
{
    // Pages whose window has not been created yet are skipped.
    if (!page->m_hWnd)
        return;
    // WS_EX_CONTROLPARENT makes dialog navigation descend into the page's controls, so it is added
    // when the page is shown and removed when it is hidden.
    page->ModifyStyleEx(show ? 0 : WS_EX_CONTROLPARENT, show ? WS_EX_CONTROLPARENT : 0);
    page->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

} // namespace

// ---- CPropertyPage -----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
END_MESSAGE_MAP()

CPropertyPage::CPropertyPage() = default;

// A captionId of 0 makes GetCaption fall back to the caption of the page's dialog template.
CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId), m_captionId(captionId) {}

CPropertyPage::~CPropertyPage()
{
    // Takes the page out of its sheet's list, so the sheet never keeps a pointer to a destroyed
    // page.
    if (m_sheet) {
        auto& pages = m_sheet->m_pages;
        pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
    }
}

// Sources are tried in order: the string resource m_captionId when it loads non-empty, then the
// in-memory template m_lpDialogTemplate, then the template m_nIDTemplate in the page's resource
// module (or the application's). The result is empty when none is found.
CString CPropertyPage::GetCaption() const
{
    if (m_captionId) {
        CString caption = LoadResourceString(m_captionId);
        if (!caption.IsEmpty())
            return caption;
    }
    const SDialogTemplate* dialog = m_lpDialogTemplate;
    if (!dialog) {
        IResourceModule* module = ResourceModuleOf(m_hResource ? m_hResource : AfxGetResourceHandle());
        dialog = module ? module->FindDialog(m_nIDTemplate) : nullptr;
    }
    return dialog ? CString(dialog->caption.c_str()) : CString();
}

void CPropertyPage::SetModified(BOOL changed)
{
    m_modified = changed;
    // The sheet recomputes the Apply button's state from all pages, not just this one.
    if (m_sheet)
        m_sheet->PageModified();
}

BOOL CPropertyPage::OnSetActive()
{
    // The first activation after the sheet's OnInitDialog succeeds without any data transfer.
    // Later ones push the members to the controls with UpdateData(FALSE). A FALSE result stops
    // ShowPage from showing the page.
    if (m_firstSetActive) {
        m_firstSetActive = false;
        return TRUE;
    }
    return UpdateData(FALSE);
}

BOOL CPropertyPage::OnKillActive()
{
    // Stores and validates the controls into the members. FALSE keeps this page active:
    // LeaveActivePage fails, so tab switches, OK and Apply all stop.
    return UpdateData(TRUE);
}

void CPropertyPage::OnOK()
{
    // The sheet calls this for every created page on OK, and OnApply calls it. The base version
    // only clears the modified flag.
    m_modified = FALSE;
}

void CPropertyPage::OnCancel() {}

// The sheet's Apply calls this only for pages that are created and modified. FALSE stops Apply
// before the remaining pages.
BOOL CPropertyPage::OnApply()
{
    OnOK();
    return TRUE;
}

BOOL CPropertyPage::OnQueryCancel()
{
    // If any created page answers FALSE, the sheet's Cancel is vetoed before any page's OnCancel
    // runs.
    return TRUE;
}

BOOL CPropertyPage::PreTranslateMessage(MSG* msg)
{
    // The sheet runs the dialog keys over all its controls, the page's among them.
    return CWnd::PreTranslateMessage(msg);
}

// ---- CPropertySheet ----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
ON_COMMAND(IDOK, &CPropertySheet::OnOK)
ON_COMMAND(IDCANCEL, &CPropertySheet::OnCancel)
ON_COMMAND(ID_APPLY_NOW, &CPropertySheet::OnApplyNow)
ON_MESSAGE(WM_INITDIALOG, &CPropertySheet::HandleInitDialog)
ON_NOTIFY(TCN_SELCHANGING, AFX_IDC_TAB_CONTROL, &CPropertySheet::OnSelChanging)
ON_NOTIFY(TCN_SELCHANGE, AFX_IDC_TAB_CONTROL, &CPropertySheet::OnSelChange)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet() = default;

CPropertySheet::CPropertySheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), m_caption(caption ? caption : "")
{
    // The start page is kept as given. GetActiveIndex and OnInitDialog clamp it to the last page.
    m_psh.nStartPage = selectPage;
}

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), m_caption(LoadResourceString(captionId))
{
    m_psh.nStartPage = selectPage;
}

CPropertySheet::~CPropertySheet()
{
    // The window is destroyed only when this object is its permanent attachment. Afterwards every
    // remaining page is detached, so its destructor leaves this sheet alone.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this)
        DestroyWindow();
    for (CPropertyPage* page : m_pages)
        page->m_sheet = nullptr;
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    // Null pages and pages already in the sheet are ignored. On an open sheet a tab is appended at
    // once. The page window itself is created only on the page's first ShowPage.
    if (!page || GetPageIndex(page) >= 0)
        return;
    page->m_sheet = this;
    m_pages.push_back(page);
    if (m_hWnd)
        m_tab.InsertItem(int(m_pages.size()) - 1, page->GetCaption());
}

void CPropertySheet::RemovePage(CPropertyPage* page)
{
    // A page that is not in the sheet gives -1, which the index overload ignores.
    RemovePage(GetPageIndex(page));
}

void CPropertySheet::RemovePage(int index)
{
    if (index < 0 || size_t(index) >= m_pages.size())
        return;
    // An open sheet never removes its active page when that page is the only one, because the
    // sheet must always show a page.
    if (m_hWnd && index == m_active && m_pages.size() == 1)
        return;
    CPropertyPage* page = m_pages[size_t(index)];
    if (m_hWnd && index == m_active) {
        // The next page takes over, or the previous one when the removed page is last. For
        // example, removing index 2 of 3 shows index 1.
        int next = index + 1 < int(m_pages.size()) ? index + 1 : index - 1;
        ShowPageWindow(page, false);
        m_active = -1;
        ShowPage(next);
    }
    // Only the window is destroyed. The page object stays with its owner and can be added again.
    if (page->m_hWnd)
        page->DestroyWindow();
    page->m_sheet = nullptr;
    m_pages.erase(m_pages.begin() + index);
    // The index is shifted down to follow the erase. For example, removing active index 1 of 3
    // shows index 2, which becomes index 1 here, and the tab selection then goes to 1.
    if (m_active > index)
        --m_active;
    if (m_hWnd) {
        m_tab.DeleteItem(index);
        m_tab.SetCurSel(m_active);
    }
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    // Returns null for any index out of range.
    return index >= 0 && size_t(index) < m_pages.size() ? m_pages[size_t(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* page) const
{
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    return it == m_pages.end() ? -1 : int(it - m_pages.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    return GetPage(GetActiveIndex());
}

int CPropertySheet::GetActiveIndex() const
{
    // Before the window exists, this is the start page clamped to the last page: nStartPage 5 with
    // 3 pages gives 2. It is -1 when there are no pages.
    if (!m_hWnd)
        return m_pages.empty() ? -1 : int(std::min<size_t>(m_psh.nStartPage, m_pages.size() - 1));
    return m_active;
}

BOOL CPropertySheet::SetActivePage(int index)
{
    if (index < 0 || size_t(index) >= m_pages.size())
        return FALSE;
    // Before creation this only records the start page. Otherwise the current page must accept
    // leaving and the new page must accept OnSetActive. If the new page refuses, the old page
    // stays shown.
    if (!m_hWnd) {
        m_psh.nStartPage = UINT(index);
        return TRUE;
    }
    if (index == m_active)
        return TRUE;
    if (!LeaveActivePage())
        return FALSE;
    return ShowPage(index);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page)
{
    return SetActivePage(GetPageIndex(page));
}

CTabCtrl* CPropertySheet::GetTabControl() const
{
    // Null until OnInitDialog has subclassed the tab control.
    return m_tab.m_hWnd ? const_cast<CTabCtrl*>(&m_tab) : nullptr;
}

void CPropertySheet::SetTitle(LPCSTR title, UINT)
{
    // The second parameter is ignored. Clearing pszCaption makes m_caption the caption used by the
    // next BuildTemplate.
    m_caption = title ? title : "";
    m_psh.pszCaption = nullptr;
    if (m_hWnd)
        SetWindowText(m_caption);
}

bool CPropertySheet::BuildTemplate(bool modal)
{
    // The page area is as large as the largest page. Its font is the first page's font when that
    // page sets one. Each page gets a copy of its template turned into a child in m_childTemplate,
    // for use by CreateIndirect. Item positions are only placeholders here; OnInitDialog sets the
    // real ones in pixels.
    m_template = SDialogTemplate();
    m_template.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    m_template.caption = m_psh.pszCaption ? m_psh.pszCaption : m_caption.GetString();
    // The sheet's dialog units are its pages' (their font), so that the pages fit.
    for (CPropertyPage* page : m_pages) {
        const SDialogTemplate* dialog = page->m_lpDialogTemplate;
        if (!dialog) {
            IResourceModule* module =
                ResourceModuleOf(page->m_hResource ? page->m_hResource : AfxGetResourceHandle());
            dialog = module ? module->FindDialog(page->m_nIDTemplate) : nullptr;
        }
        if (!dialog) {
            // Fails as soon as any page's template cannot be found.
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return false;
        }
        if (page == m_pages.front() && (dialog->style & DS_SETFONT)) {
            m_template.style |= DS_SETFONT;
            m_template.fontName = dialog->fontName;
            m_template.pointSize = dialog->pointSize;
            m_template.weight = dialog->weight;
            m_template.italic = dialog->italic;
        }
        SDialogTemplate& child = page->m_childTemplate;
        child = *dialog;
        // Frame, popup, visibility and centring styles are removed, so the page is created as a
        // hidden child control container of the sheet, at 0,0.
        child.style = (dialog->style & ~DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                              DS_MODALFRAME | WS_VISIBLE | DS_CENTER | DS_CENTERMOUSE)) |
                      WS_CHILD | DS_CONTROL;
        child.exStyle = dialog->exStyle | WS_EX_CONTROLPARENT;
        child.x = child.y = 0;
        // Each dimension is clamped to 0..4096 dialog units before taking the maximum. For
        // example, pages of 200×120 and 180×150 give a page area of 200×150.
        m_template.cx = std::max(m_template.cx, std::clamp(dialog->cx, 0, 4096));
        m_template.cy = std::max(m_template.cy, std::clamp(dialog->cy, 0, 4096));
    }
    SDialogItemTemplate tab;
    tab.className = WC_TABCONTROLA;
    tab.id = AFX_IDC_TAB_CONTROL;
    tab.style = WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_CLIPSIBLINGS;
    tab.x = tab.y = kSheetMargin;
    tab.cx = m_template.cx;
    tab.cy = m_template.cy;
    m_template.items.push_back(tab);
    if (modal) {
        struct SButton
        {
            int id;
            const char* text;
            DWORD style;
        };
        std::vector<SButton> buttons = {{IDOK, "OK", BS_DEFPUSHBUTTON}, {IDCANCEL, "Cancel", BS_PUSHBUTTON}};
        // Apply is left out under PSH_NOAPPLYNOW. It starts disabled until PageModified finds a
        // modified page. A modeless sheet gets no buttons at all.
        if (!(m_psh.dwFlags & PSH_NOAPPLYNOW))
            buttons.push_back({ID_APPLY_NOW, "&Apply", BS_PUSHBUTTON | WS_DISABLED});
        for (const SButton& button : buttons) {
            SDialogItemTemplate item;
            item.className = "Button";
            item.text = button.text;
            item.id = button.id;
            item.style = WS_VISIBLE | WS_TABSTOP | WS_GROUP | button.style;
            item.cx = kSheetButtonWidth;
            item.cy = kSheetButtonHeight;
            m_template.items.push_back(item);
        }
    }
    return true;
}

INT_PTR CPropertySheet::DoModal()
{
    // Returns -1 when there are no pages (ERROR_INVALID_PARAMETER) or a page template is missing.
    if (m_pages.empty() || !BuildTemplate(true)) {
        if (m_pages.empty())
            SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // The owner is hwndParent, else the root of the given or main window. An owner that belongs to
    // another thread is dropped, and the sheet is then shown without an owner.
    HWND owner = m_psh.hwndParent ? m_psh.hwndParent
                 : parent         ? ::GetAncestor(parent->m_hWnd, GA_ROOT)
                                  : nullptr;
    if (owner && ::GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId())
        owner = nullptr;
    // m_modal makes EndDialog end the modal loop instead of destroying the window.
    m_modal = true;
    qxui::SetCreatingWindow(this, AttachSheet);
    INT_PTR result = ::DialogBoxIndirectParamA(nullptr, &m_template, owner, nullptr, 0);
    qxui::SetCreatingWindow(nullptr, nullptr);
    m_modal = false;
    m_nModalResult = int(result);
    return result;
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle)
{
    if (m_pages.empty() || !BuildTemplate(false))
        return FALSE;
    // A style of -1 keeps the template's style and shows the sheet. Otherwise WS_VISIBLE is held
    // back and applied only after creation, when OnInitDialog has already laid the sheet out.
    // exStyle always replaces the template's.
    if (style != DWORD(-1))
        m_template.style = style & ~DWORD(WS_VISIBLE);
    m_template.exStyle = exStyle;
    bool visible = style == DWORD(-1) || (style & WS_VISIBLE);
    m_pParentWnd = parent;
    m_modal = false;
    qxui::SetCreatingWindow(this, AttachSheet);
    HWND window =
        ::CreateDialogIndirectParamA(nullptr, &m_template, parent ? parent->m_hWnd : nullptr, nullptr, 0);
    qxui::SetCreatingWindow(nullptr, nullptr);
    if (window && visible)
        ::ShowWindow(window, SW_SHOW);
    return window != nullptr;
}

LRESULT CPropertySheet::HandleInitDialog(WPARAM, LPARAM)
{
    // Returning FALSE tells the dialog manager that focus was already set, by ShowPage.
    return OnInitDialog();
}

BOOL CPropertySheet::OnInitDialog()
{
    // Data flags are reset on every initialisation, so a sheet shown again starts each page as
    // unmodified and freshly activated.
    m_tab.SubclassDlgItem(AFX_IDC_TAB_CONTROL, this);
    for (size_t i = 0; i < m_pages.size(); ++i) {
        m_pages[i]->m_firstSetActive = true;
        m_pages[i]->m_modified = FALSE;
        m_tab.InsertItem(int(i), m_pages[i]->GetCaption());
    }
    // Lay out in pixels now that the font is known: the pages' area, the tab control around it,
    // the buttons under it at the right.
    RECT units{kSheetMargin, kSheetButtonGap, kSheetButtonWidth, kSheetButtonHeight};
    ::MapDialogRect(m_hWnd, &units);
    RECT page{0, 0, m_template.cx, m_template.cy};
    ::MapDialogRect(m_hWnd, &page);
    RECT tab = page;
    m_tab.AdjustRect(TRUE, &tab);
    // AdjustRect(TRUE) grows the page area to the whole tab control, which is then moved one
    // margin in. For example, with a 10 px margin and a tab control of 300×220, it ends at
    // (10,10)-(310,230).
    OffsetRect(&tab, units.left - tab.left, units.left - tab.top);
    m_tab.MoveWindow(&tab);
    int width = tab.right + units.left;
    int height = tab.bottom + units.left;
    int x = width - units.left;
    // Buttons are placed right to left, ending one margin from the right, with Apply rightmost.
    // With width 320, margin 10, button 75 and gap 6: Apply at 235, Cancel at 154, OK at 73.
    // Missing buttons take no space.
    for (int id : {ID_APPLY_NOW, IDCANCEL, IDOK}) {
        CWnd* button = GetDlgItem(id);
        if (!button)
            continue;
        x -= units.right;
        button->MoveWindow(x, tab.bottom + units.left, units.right, units.bottom);
        x -= units.top;
        // The height grows by a button row and a margin only when some button exists. A modeless
        // sheet ends one margin below the tab control.
        height = tab.bottom + 2 * units.left + units.bottom;
    }
    RECT frame{0, 0, width, height};
    // Turns the client size into a window size for the sheet's frame styles.
    AdjustWindowRectEx(&frame, GetStyle(), FALSE, GetExStyle());
    SetWindowPos(nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_template.style & DS_CENTER)
        CenterWindow();
    // No page counts as active before the first ShowPage. If the start page refuses activation,
    // page 0 is tried instead.
    m_active = -1;
    if (!ShowPage(int(std::min<size_t>(m_psh.nStartPage, m_pages.size() - 1))))
        ShowPage(0);
    return FALSE;
}

// Never calls OnKillActive; callers do that through LeaveActivePage first.
bool CPropertySheet::ShowPage(int index)
{
    CPropertyPage* page = GetPage(index);
    if (!page)
        return false;
    if (!page->m_hWnd) {
        // Built from the m_childTemplate that BuildTemplate filled.
        if (!page->CreateIndirect(&page->m_childTemplate, this))
            return false;
        RECT area;
        m_tab.GetWindowRect(&area);
        ScreenToClient(&area);
        // AdjustRect(FALSE) shrinks the tab control's rectangle, in sheet client coordinates, to
        // its display area.
        m_tab.AdjustRect(FALSE, &area);
        // Above the tab control, which fills the display area: first in the Tab order, then the
        // tabs and the buttons.
        ::SetWindowPos(page->m_hWnd, HWND_TOP, area.left, area.top, area.right - area.left,
                       area.bottom - area.top, SWP_NOACTIVATE);
    }
    // On refusal the previous page stays shown and m_active is unchanged. A newly created page
    // window stays hidden.
    if (!page->OnSetActive())
        return false;
    for (CPropertyPage* other : m_pages) {
        if (other != page)
            ShowPageWindow(other, false);
    }
    ShowPageWindow(page, true);
    m_active = index;
    m_tab.SetCurSel(index);
    HWND focus = ::GetFocus();
    // Focus moves to the page's first tab stop only when it is outside the sheet or on a control
    // that is now hidden. WM_NEXTDLGCTL with lParam 1 focuses that handle and updates the default
    // button.
    if (!focus || !::IsChild(m_hWnd, focus) || !::IsWindowVisible(focus)) {
        if (HWND first = ::GetNextDlgTabItem(page->m_hWnd, nullptr, FALSE))
            ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, WPARAM(first), 1);
    }
    return true;
}

bool CPropertySheet::LeaveActivePage()
{
    CPropertyPage* page = GetActivePage();
    // Succeeds when no page is active or the active page's window does not exist.
    return !page || !page->m_hWnd || page->OnKillActive();
}

void CPropertySheet::PageModified()
{
    // Apply is enabled exactly while some page is modified. When there is no Apply button, nothing
    // happens.
    bool any = std::any_of(m_pages.begin(), m_pages.end(), [](CPropertyPage* p) { return p->m_modified; });
    if (CWnd* apply = m_hWnd ? GetDlgItem(ID_APPLY_NOW) : nullptr)
        apply->EnableWindow(any);
}

void CPropertySheet::OnSelChanging(NMHDR*, LRESULT* result)
{
    *result = LeaveActivePage() ? FALSE : TRUE;
}

void CPropertySheet::OnSelChange(NMHDR*, LRESULT* result)
{
    int wanted = m_tab.GetCurSel();
    int before = m_active;
    // The old page has already accepted OnKillActive. If the new page refuses, only the tab
    // selection is put back.
    if (!ShowPage(wanted))
        m_tab.SetCurSel(before);
    *result = 0;
}

void CPropertySheet::OnOK()
{
    // Pages that were never shown have no window and get no OnOK.
    if (!LeaveActivePage())
        return;
    for (CPropertyPage* page : m_pages) {
        if (page->m_hWnd)
            page->OnOK();
    }
    EndDialog(IDOK);
}

void CPropertySheet::OnCancel()
{
    // Two passes, so no page cancels unless all pages agreed.
    for (CPropertyPage* page : m_pages) {
        if (page->m_hWnd && !page->OnQueryCancel())
            return;
    }
    for (CPropertyPage* page : m_pages) {
        if (page->m_hWnd)
            page->OnCancel();
    }
    EndDialog(IDCANCEL);
}

void CPropertySheet::OnApplyNow()
{
    if (!LeaveActivePage())
        return;
    for (CPropertyPage* page : m_pages) {
        // Pages are applied in order. A FALSE stops the later pages, and the refresh below is
        // skipped. Otherwise Apply is disabled once no page stays modified.
        if (page->m_hWnd && page->m_modified && !page->OnApply())
            return;
    }
    PageModified();
}

BOOL CPropertySheet::PressButton(int button)
{
    // Unknown codes and a sheet without a window give FALSE. Otherwise the command is sent as a
    // click, whether or not that button exists.
    int id = button == PSBTN_OK         ? IDOK
             : button == PSBTN_CANCEL   ? IDCANCEL
             : button == PSBTN_APPLYNOW ? ID_APPLY_NOW
                                        : 0;
    if (!id || !m_hWnd)
        return FALSE;
    SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    return TRUE;
}

void CPropertySheet::EndDialog(int result)
{
    // The result is kept in m_nModalResult for both kinds of sheet.
    m_nModalResult = result;
    if (m_modal)
        ::EndDialog(m_hWnd, result);
    else
        DestroyWindow();
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg)
{
    if (CWnd::PreTranslateMessage(msg))
        return TRUE;
    // Ctrl+Tab and Ctrl+PgDn move forward, Ctrl+Shift+Tab and Ctrl+PgUp move back, wrapping
    // around. With 3 pages, going back from 0 gives (0+2)%3 = 2. TCM_SETCURFOCUS sends the tab
    // notifications, so the switch goes through OnSelChanging and OnSelChange. The key is consumed
    // even when there is only one page.
    if (msg->message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 && m_tab.m_hWnd &&
        (msg->wParam == VK_TAB || msg->wParam == VK_PRIOR || msg->wParam == VK_NEXT)) {
        bool back = msg->wParam == VK_PRIOR || (msg->wParam == VK_TAB && GetKeyState(VK_SHIFT) < 0);
        int count = GetPageCount();
        if (count > 1) {
            int next = (m_active + (back ? count - 1 : 1)) % count;
            m_tab.SendMessage(TCM_SETCURFOCUS, WPARAM(next), 0);
        }
        return TRUE;
    }
    // Only keyboard and mouse messages go to IsDialogMessage, which handles Tab, arrows, Enter and
    // Esc across the sheet and the shown page.
    bool input = (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
                 (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST);
    if (!input || !m_hWnd)
        return FALSE;
    return ::IsDialogMessageA(m_hWnd, msg);
}

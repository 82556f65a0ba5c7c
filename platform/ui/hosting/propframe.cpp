// The property frame over the pages' IPropertyPage.
#include "ui/propframe.h"

#include "ui/help.h"
#include "ui/olectl.h"
#include "ui/tabctrl.h"
#include "ui/winthread.h"

#include "base/textconv.h"
#include "base/trace.h"
#include "com/bstr.h"
#include "com/objbase.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kTabId = kPropFrameTabId;
constexpr int kApplyId = kPropFrameApplyId;
// The button row holds OK, Cancel, Apply and Help. All sizes below are in dialog units.
constexpr int kButtonCount = 4;
constexpr int kFrameMargin = 7; // dialog units
constexpr int kButtonCx = 50;
constexpr int kButtonCy = 14;

class CPropertyFrame;

// A page's site: the frame hears of the page becoming dirty or clean.
class CFrameSite : public CComObjectRoot<IPropertyPageSite>
{
public:
    // The frame pointer may be null; sites are created without a frame and pointed at it only once
    // the dialog object exists.
    CFrameSite(CPropertyFrame* frame, LCID locale) : m_frame(frame), m_locale(locale) {}
    HRESULT OnStatusChange(DWORD flags) override;
    HRESULT GetLocaleID(LCID* locale) override
    {
        if (!locale)
            return E_POINTER;
        *locale = m_locale;
        return S_OK;
    }
    // There is no page container: the out pointer is set to null and E_NOTIMPL is returned.
    HRESULT GetPageContainer(IUnknown** container) override
    {
        if (container)
            *container = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE tells the page that the message was not handled.
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    void SetFrame(CPropertyFrame* frame) { m_frame = frame; }

private:
    CPropertyFrame* m_frame;
    LCID m_locale;
};

// Each page holds one reference on its IPropertyPage and one on its site. Both are released after
// the dialog closes. The size is in pixels, clamped to the range 0 to 4096.
struct SFramePage
{
    IPropertyPage* page = nullptr;
    CFrameSite* site = nullptr;
    std::string title;
    SIZE size{};
    // The page's help, for the frame to ask when the page leaves it to the frame.
    std::string helpFile;
    DWORD helpContext = 0;
    // This is true once Activate has succeeded. Only active pages are asked whether they are
    // dirty, hidden, shown or applied.
    bool active = false;
};

class CPropertyFrame : public CDialog
{
public:
    // The frame uses the caller's page list by reference and owns none of the pages.
    CPropertyFrame(std::vector<SFramePage>& pages, HWND owner) : m_pages(pages)
    {
        m_pParentWnd = owner ? CWnd::FromHandle(owner) : nullptr;
    }

    void UpdateApply()
    {
        // A site may report a status change before the dialog window exists; without a window
        // there is no Apply button to update.
        if (!m_hWnd)
            return;
        bool dirty = false;
        for (const SFramePage& page : m_pages)
            dirty = dirty || (page.active && page.page->IsPageDirty() == S_OK);
        ::EnableWindow(::GetDlgItem(m_hWnd, kApplyId), dirty);
    }

    // Help is offered for a shown page that names its help: a file or a context.
    void UpdateHelp()
    {
        const SFramePage* page = Shown();
        ::EnableWindow(::GetDlgItem(m_hWnd, IDHELP), page && (!page->helpFile.empty() || page->helpContext));
    }

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        HWND tab = ::GetDlgItem(m_hWnd, kTabId);
        // Tabs are inserted in page order, so a tab's index is also its page's index.
        for (size_t i = 0; i < m_pages.size(); ++i)
            ::SendMessageA(tab, TCM_INSERTITEMA, WPARAM(i), LPARAM(&Item(i)));
        ShowPage(0);
        UpdateApply();
        return TRUE;
    }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        switch (LOWORD(wParam)) {
        case IDOK:
            // OK closes the dialog only when every dirty page applies. Apply leaves the dialog
            // open. Cancel and any other command go to CDialog.
            if (ApplyAll())
                EndDialog(IDOK);
            return TRUE;
        case kApplyId:
            ApplyAll();
            return TRUE;
        case IDHELP:
            ShowHelp();
            return TRUE;
        default:
            return CDialog::OnCommand(wParam, lParam);
        }
    }

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // A change of tab shows the page at the newly selected index.
        if (header && header->idFrom == UINT_PTR(kTabId) && header->code == UINT(TCN_SELCHANGE)) {
            ShowPage(int(::SendMessageA(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
            return TRUE;
        }
        return CDialog::OnNotify(wParam, lParam, result);
    }

private:
    TCITEMA& Item(size_t index)
    {
        // A single member item is reused for each call, and its text points into the page's title.
        // The item is valid only until the next call.
        m_item = TCITEMA{};
        m_item.mask = TCIF_TEXT;
        m_item.pszText = m_pages[index].title.data();
        return m_item;
    }

    RECT PageArea() const
    {
        HWND tab = ::GetDlgItem(m_hWnd, kTabId);
        RECT area{};
        ::GetWindowRect(tab, &area);
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&area.left));
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&area.right));
        ::SendMessageA(tab, TCM_ADJUSTRECT, FALSE, LPARAM(&area));
        return area;
    }

    const SFramePage* Shown() const
    {
        // This returns null when no valid index is current or when the current page failed to
        // activate.
        if (m_current < 0 || size_t(m_current) >= m_pages.size() || !m_pages[size_t(m_current)].active)
            return nullptr;
        return &m_pages[size_t(m_current)];
    }

    // The shown page's help: the page's own, else the application's help (the handler the
    // host or module installed, ui/help.h) at the page's help file and context.
    void ShowHelp()
    {
        const SFramePage* page = Shown();
        // The page's own Help is tried first with a null directory, and S_OK means the page
        // handled it. Otherwise WinHelp opens the page's help file, or none when the name is
        // empty, at its context.
        if (!page || page->page->Help(nullptr) == S_OK)
            return;
        if (!::WinHelpA(m_hWnd, page->helpFile.empty() ? nullptr : page->helpFile.c_str(), HELP_CONTEXT,
                        page->helpContext))
            Trace("ui", "property frame: no help for page \"%s\"", page->title.c_str());
    }

    void ShowPage(int index)
    {
        if (index < 0 || size_t(index) >= m_pages.size())
            return;
        const RECT area = PageArea();
        // Pages are activated on their first showing, inside the tab's display area, and every
        // other active page is hidden. A page whose activation fails stays inactive but still
        // becomes current, so Shown gives null and Help is disabled.
        for (size_t i = 0; i < m_pages.size(); ++i) {
            SFramePage& page = m_pages[i];
            if (int(i) != index) {
                if (page.active)
                    page.page->Show(SW_HIDE);
                continue;
            }
            if (!page.active) {
                page.active = SUCCEEDED(page.page->Activate(m_hWnd, &area, TRUE));
                if (!page.active) {
                    Trace("ui", "property frame: page \"%s\" not made", page.title.c_str());
                    continue;
                }
            }
            page.page->Show(SW_SHOW);
        }
        m_current = index;
        UpdateHelp();
    }

    // Applies every changed page; the first that does not apply is shown and stays dirty.
    bool ApplyAll()
    {
        // Pages are applied in order, and inactive or clean pages are skipped.
        for (size_t i = 0; i < m_pages.size(); ++i) {
            SFramePage& page = m_pages[i];
            if (!page.active || page.page->IsPageDirty() != S_OK)
                continue;
            // The page that fails is selected in the tab and shown. Returning false keeps the
            // dialog open when OK was pressed.
            if (FAILED(page.page->Apply())) {
                ::SendMessageA(::GetDlgItem(m_hWnd, kTabId), TCM_SETCURSEL, WPARAM(i), 0);
                ShowPage(int(i));
                UpdateApply();
                return false;
            }
        }
        UpdateApply();
        return true;
    }

    std::vector<SFramePage>& m_pages;
    TCITEMA m_item{};
    int m_current = -1;
};

HRESULT CFrameSite::OnStatusChange(DWORD)
{
    // Any status change rechecks the Apply button; the flags are ignored.
    if (m_frame)
        m_frame->UpdateApply();
    return S_OK;
}

} // namespace

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID locale, DWORD,
                               LPVOID)
{
    // The call needs at least one object and one page, and at most kMaxFramePages pages.
    if (!objectCount || !objects || !pageCount || !pages || pageCount > kMaxFramePages)
        return E_INVALIDARG;
    std::vector<SFramePage> shown;
    for (ULONG i = 0; i < pageCount; ++i) {
        SFramePage entry;
        // Each page is created in process. A page that cannot be created is traced and skipped,
        // and the others are still shown.
        HRESULT hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                      reinterpret_cast<void**>(&entry.page));
        if (FAILED(hr) || !entry.page) {
            Trace("ui", "property frame: page %s not created (0x%08X)", GuidToString(pages[i]).c_str(),
                  unsigned(hr));
            continue;
        }
        // The site starts with no frame and holds its own reference, taken by AddRef.
        entry.site = new CFrameSite(nullptr, locale);
        entry.site->AddRef();
        PROPPAGEINFO info{};
        hr = entry.page->SetPageSite(entry.site);
        if (SUCCEEDED(hr))
            hr = entry.page->SetObjects(objectCount, objects);
        if (SUCCEEDED(hr))
            hr = entry.page->GetPageInfo(&info);
        // A page that refuses the site, the objects or its info is detached from its site and
        // released, together with its site, and left out of the frame.
        if (FAILED(hr)) {
            Trace("ui", "property frame: page %s refused (0x%08X)", GuidToString(pages[i]).c_str(),
                  unsigned(hr));
            entry.page->SetPageSite(nullptr);
            entry.page->Release();
            entry.site->Release();
            continue;
        }
        // The title and help file are copied to UTF-8 before the three task-memory strings from
        // GetPageInfo are freed.
        entry.title = info.pszTitle ? Utf16ToUtf8(info.pszTitle) : std::string();
        entry.size = {std::clamp<LONG>(info.size.cx, 0, 4096), std::clamp<LONG>(info.size.cy, 0, 4096)};
        entry.helpFile = info.pszHelpFile ? Utf16ToUtf8(info.pszHelpFile) : std::string();
        entry.helpContext = info.dwHelpContext;
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
        shown.push_back(entry);
    }
    // If no page could be used, no dialog is shown and E_FAIL is returned.
    if (shown.empty())
        return E_FAIL;

    // The frame in dialog units, large enough for the largest page.
    const LONG units = GetDialogBaseUnits();
    // Each base unit is kept at 1 or more, so the divisions below never divide by zero.
    const int unitX = std::max(1, int(LOWORD(units)));
    const int unitY = std::max(1, int(HIWORD(units)));
    int pageCx = 0;
    int pageCy = 0;
    for (const SFramePage& page : shown) {
        // Pixels become dialog units as cx*4/unitX and cy*8/unitY. For example, a 400 by 300 page
        // with base units of 8 and 16 needs 200 by 150.
        pageCx = std::max(pageCx, int(page.size.cx) * 4 / unitX);
        pageCy = std::max(pageCy, int(page.size.cy) * 8 / unitY);
    }
    SDialogTemplate dialog;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // The caption is the given name followed by " Properties", or just "Properties" when no name
    // is given.
    dialog.caption = (caption ? Utf16ToUtf8(caption) + " " : std::string()) + "Properties";
    // The tab is wide enough for the largest page plus 8 units, and for the button row of 4*50+3*4
    // = 212 units. The extra 20 units of height leave room for the tab strip.
    const int tabCx = std::max(pageCx + 8, kButtonCount * kButtonCx + (kButtonCount - 1) * 4);
    const int tabCy = pageCy + 20;
    dialog.x = int(x) * 4 / unitX;
    dialog.y = int(y) * 8 / unitY;
    // The dialog adds a margin on each side of the tab. Its height is the tab, three margins and
    // the button row.
    dialog.cx = tabCx + 2 * kFrameMargin;
    dialog.cy = tabCy + 3 * kFrameMargin + kButtonCy;
    SDialogItemTemplate tab;
    tab.className = WC_TABCONTROLA;
    tab.id = kTabId;
    tab.style = WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS;
    tab.x = tab.y = kFrameMargin;
    tab.cx = tabCx;
    tab.cy = tabCy;
    dialog.items.push_back(tab);
    const struct
    {
        int id;
        const char* text;
        DWORD style;
    } buttons[kButtonCount] = {{IDOK, "OK", BS_DEFPUSHBUTTON},
                               {IDCANCEL, "Cancel", BS_PUSHBUTTON},
                               {kApplyId, "&Apply", BS_PUSHBUTTON},
                               {IDHELP, "&Help", BS_PUSHBUTTON}};
    // The buttons are aligned to the right. With a tab width of 212, cx is 226, so the first
    // button starts at 226-7-212 = 7.
    int left = dialog.cx - kFrameMargin - kButtonCount * kButtonCx - (kButtonCount - 1) * 4;
    for (const auto& button : buttons) {
        SDialogItemTemplate item;
        item.className = "Button";
        item.text = button.text;
        item.id = button.id;
        item.style = WS_VISIBLE | WS_TABSTOP | button.style;
        item.x = left;
        item.y = dialog.cy - kFrameMargin - kButtonCy;
        item.cx = kButtonCx;
        item.cy = kButtonCy;
        dialog.items.push_back(item);
        left += kButtonCx + 4;
    }

    // The frame lives on the stack, and each site points at it only while DoModal runs. The
    // dialog's result is not used, so both OK and Cancel return S_OK.
    CPropertyFrame frame(shown, owner);
    for (SFramePage& page : shown)
        page.site->SetFrame(&frame);
    frame.SetTemplate(&dialog);
    frame.DoModal();

    // Each site is cut from the frame first, so a late status change does nothing. Then each page
    // is deactivated, let go of its objects and site, and released.
    for (SFramePage& page : shown) {
        page.site->SetFrame(nullptr);
        page.page->Deactivate();
        page.page->SetObjects(0, nullptr);
        page.page->SetPageSite(nullptr);
        page.page->Release();
        page.site->Release();
    }
    return S_OK;
}

// ---- The control's properties verb ---------------------------------------------------------

const CLSID* COleControl::GetPropPageIDs(ULONG& count)
{
    // The base control has no property pages.
    count = 0;
    return nullptr;
}

BOOL COleControl::OnProperties(LPMSG, HWND parent, LPCRECT)
{
    ULONG count = 0;
    const CLSID* pages = GetPropPageIDs(count);
    // Without pages there is no frame to show, and the verb returns FALSE.
    if (!pages || !count)
        return FALSE;
    // The control's own IOleObject is the single object given to the pages.
    IUnknown* self = static_cast<IOleObject*>(&m_xOleObject);
    const std::u16string caption = Utf8ToUtf16(AmbientDisplayName().GetString());
    PreModalDialog(parent);
    // An empty display name passes a null caption, which gives the title "Properties". The modal
    // frame is bracketed by PreModalDialog and PostModalDialog.
    const HRESULT hr = OleCreatePropertyFrame(parent, 0, 0, caption.empty() ? nullptr : caption.c_str(), 1,
                                              &self, count, pages, AmbientLocaleID(), 0, nullptr);
    PostModalDialog(parent);
    return SUCCEEDED(hr);
}

HRESULT COleControl::XSpecifyPropertyPages::GetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    // The result is cleared first, so a control without pages returns S_OK with an empty list.
    pages->cElems = 0;
    pages->pElems = nullptr;
    ULONG count = 0;
    const CLSID* ids = static_cast<COleControl*>(m_outer)->GetPropPageIDs(count);
    if (!ids || !count)
        return S_OK;
    // The IDs are copied into task memory that the caller frees, as CAUUID requires. A failed
    // allocation leaves the count at 0.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(count * sizeof(GUID)));
    if (!pages->pElems)
        return E_OUTOFMEMORY;
    std::copy(ids, ids + count, pages->pElems);
    pages->cElems = count;
    return S_OK;
}

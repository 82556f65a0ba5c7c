// The tab control (items, selection, what the parent is told and may refuse) and the
// framework's property sheets over it: pages made when first shown, leaving a page through its
// data exchange, OK and Cancel to the shown pages, Apply, keys, modal through the hook and
// modeless.
#include "uitest.h"

#include "ui/modal.h"
#include "ui/propsheet.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace uitest;

namespace {

TEST(TabControl, ItemsSelectionAndNotifications)
{
    // Holds every WM_NOTIFY code the parent receives. When `refuse` is set, the answer TRUE to
    // TCN_SELCHANGING vetoes the user's change.
    std::vector<UINT> told;
    bool refuse = false;
    HWND parent = CreateTestWindow([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_NOTIFY)
            return std::nullopt;
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        told.push_back(header->code);
        return header->code == TCN_SELCHANGING && refuse ? TRUE : FALSE;
    });
    ASSERT_TRUE(parent);
    CTabCtrl tab;
    ASSERT_TRUE(tab.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), CWnd::FromHandle(parent), 40));
    // An empty tab control has no selection.
    EXPECT_EQ(tab.GetCurSel(), -1);
    EXPECT_EQ(tab.InsertItem(0, "General"), 0);
    EXPECT_EQ(tab.InsertItem(5, "Series"), 1); // past the end: appended
    EXPECT_EQ(tab.InsertItem(0, "First"), 0);  // before the selection: it stays on "General"
    EXPECT_EQ(tab.GetItemCount(), 3);
    // The first item inserted became the selection at index 0. Inserting "First" at 0 shifted it
    // to 1.
    EXPECT_EQ(tab.GetCurSel(), 1);

    // A 4-byte buffer holds three characters and the terminator, hence "Gen".
    char text[4];
    TCITEMA item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ASSERT_TRUE(tab.GetItem(1, &item));
    EXPECT_STREQ(text, "Gen"); // cut to the caller's buffer
    // Index 3 is past the last of three items.
    EXPECT_FALSE(tab.GetItem(3, &item));

    // The program's selection tells nobody; the user's asks first.
    EXPECT_EQ(tab.SetCurSel(2), 1);
    // SetCurSel returns the previous selection. An index out of range gives -1 and leaves the
    // selection at 2.
    EXPECT_EQ(tab.SetCurSel(7), -1);
    EXPECT_TRUE(told.empty());
    RECT first;
    ASSERT_TRUE(tab.GetItemRect(0, &first));
    // A point 3 pixels inside item 0's rectangle is on its label.
    TCHITTESTINFO hit{{first.left + 3, first.top + 3}, 0};
    EXPECT_EQ(tab.HitTest(&hit), 0);
    EXPECT_EQ(hit.flags, UINT(TCHT_ONITEMLABEL));
    refuse = true;
    // The refused click sends only TCN_SELCHANGING and leaves the selection at 2.
    tab.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(first.left + 3, first.top + 3));
    EXPECT_EQ(tab.GetCurSel(), 2);
    EXPECT_EQ(told, (std::vector<UINT>{TCN_SELCHANGING}));
    refuse = false;
    told.clear();
    // The accepted click sends TCN_SELCHANGING then TCN_SELCHANGE, and selects item 0.
    tab.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(first.left + 3, first.top + 3));
    EXPECT_EQ(tab.GetCurSel(), 0);
    EXPECT_EQ(told, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
    told.clear();
    tab.SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(tab.GetCurSel(), 1);
    tab.SendMessage(WM_KEYDOWN, VK_LEFT, 0);
    tab.SendMessage(WM_KEYDOWN, VK_LEFT, 0); // nothing left of the first
    EXPECT_EQ(tab.GetCurSel(), 0);

    // Deleting before the selection moves it; deleting the selected one leaves none.
    tab.SetCurSel(2);
    // With the selection at 2, deleting item 0 moves it to 1. Deleting item 1, the selected one,
    // leaves -1.
    EXPECT_TRUE(tab.DeleteItem(0));
    EXPECT_EQ(tab.GetCurSel(), 1);
    EXPECT_TRUE(tab.DeleteItem(1));
    EXPECT_EQ(tab.GetCurSel(), -1);

    // The display area and the window rectangle are each other's adjustment.
    RECT rect{10, 10, 290, 190};
    // FALSE turns a window rectangle into the display area below the tabs, so its top drops by at
    // least one tab row.
    tab.AdjustRect(FALSE, &rect);
    EXPECT_GT(rect.top, 10 + first.bottom - first.top - 1);
    // TRUE must give back exactly the original rectangle.
    tab.AdjustRect(TRUE, &rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 10);
    EXPECT_EQ(rect.right, 290);
    EXPECT_EQ(rect.bottom, 190);
    DestroyWindow(parent);
}

// Template ids of the two pages and the ids of their edits.
enum : int {
    IDD_FIRST = 500,
    IDD_SECOND = 501,
    IDC_NUMBER = 1101,
    IDC_TEXT = 1102,
};

// Builds a child dialog page with a caption, a group box with id -1, and an edit with the given
// id. The first page is 90 units tall and the second 120, so the pages differ in size.
SDialogTemplate PageTemplate(UINT id, const char* caption, int control)
{
    SDialogTemplate dialog;
    dialog.id = id;
    dialog.style = DS_SETFONT | WS_CHILD | WS_CAPTION;
    dialog.caption = caption;
    dialog.fontName = "MS Sans Serif";
    dialog.cx = 180;
    dialog.cy = id == IDD_FIRST ? 90 : 120;
    dialog.items = {{"Button", "Group", -1, WS_VISIBLE | BS_GROUPBOX, 0, 2, 0, 120, 40},
                    {"Edit", "", control, WS_VISIBLE | WS_BORDER | WS_TABSTOP, 0, 7, 12, 80, 12}};
    return dialog;
}

// Serves only the two page templates. Every other lookup fails.
class CPageResources : public IResourceModule
{
public:
    SDialogTemplate first = PageTemplate(IDD_FIRST, "First", IDC_NUMBER);
    SDialogTemplate second = PageTemplate(IDD_SECOND, "Second", IDC_TEXT);
    const SDialogTemplate* FindDialog(UINT id) const override
    {
        return id == IDD_FIRST ? &first : id == IDD_SECOND ? &second : nullptr;
    }
    const SMenuTemplate* FindMenu(UINT) const override { return nullptr; }
    const std::vector<ACCEL>* FindAccelerators(UINT) const override { return nullptr; }
    bool FindCursor(UINT, QImage&, POINT&) const override { return false; }
    bool FindString(UINT, std::string&) const override { return false; }
};

// A page that records what the sheet tells it.
class CLoggingPage : public CPropertyPage
{
public:
    // The log is held by reference, so it must outlive the page. In these tests it is the
    // fixture's m_log.
    CLoggingPage(UINT id, std::vector<std::string>& log) : CPropertyPage(id), m_log(log) {}
    // Initial values that the exchange puts into a page's edit when the page is made.
    int m_number = 4;
    CString m_text = "abc";

    BOOL OnSetActive() override
    {
        m_log.push_back(Name() + " active");
        return CPropertyPage::OnSetActive();
    }
    // The base result decides whether the sheet may leave the page. A failed exchange gives FALSE,
    // logged as "stays".
    BOOL OnKillActive() override
    {
        BOOL left = CPropertyPage::OnKillActive();
        m_log.push_back(Name() + (left ? " left" : " stays"));
        return left;
    }
    void OnOK() override
    {
        m_log.push_back(Name() + " ok");
        CPropertyPage::OnOK();
    }
    // Only logs; the base OnCancel is not called.
    void OnCancel() override { m_log.push_back(Name() + " cancel"); }

protected:
    // DDX_Text into an int fails on text that is not a number, such as "x". Each failure shows a
    // message box, which the hook records.
    void DoDataExchange(CDataExchange* dx) override
    {
        if (m_nIDTemplate == IDD_FIRST)
            DDX_Text(dx, IDC_NUMBER, m_number);
        else
            DDX_Text(dx, IDC_TEXT, m_text);
    }

private:
    std::string Name() const { return m_nIDTemplate == IDD_FIRST ? "first" : "second"; }
    std::vector<std::string>& m_log;
};

class PropertySheets : public testing::Test
{
protected:
    // The module must be registered and set as the resource handle before any page is made, so the
    // pages find their templates.
    void SetUp() override
    {
        m_instance = RegisterResourceModule(&m_resources);
        AfxSetResourceHandle(m_instance);
    }
    // Clearing the hook first keeps a lambda from outliving the locals it captured. The resource
    // handle is reset before its module is unregistered.
    void TearDown() override
    {
        SetModalLoopHook(nullptr);
        AfxSetResourceHandle(nullptr);
        UnregisterResourceModule(m_instance);
    }
    CPageResources m_resources;
    HINSTANCE m_instance = nullptr;
    std::vector<std::string> m_log;
};

// Sends the dialog the BN_CLICKED command of a button, with the button's handle as lParam.
void Click(HWND dialog, int id)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}

TEST_F(PropertySheets, PagesComeAndGoThroughTheirExchange)
{
    CLoggingPage first(IDD_FIRST, m_log), second(IDD_SECOND, m_log);
    CPropertySheet sheet("Options");
    // PSH_NOAPPLYNOW leaves out the Apply button, which the hook checks.
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    // Chosen before DoModal, this is the page the sheet opens on.
    EXPECT_TRUE(sheet.SetActivePage(1));
    std::vector<std::string> boxes;
    // The hook runs in place of the modal loop. It answers message boxes with IDOK, and for the
    // sheet it plays the whole session inside the call.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox) {
            boxes.push_back(loop.text);
            return IDOK;
        }
        EXPECT_EQ(loop.caption, "Options");
        HWND window = loop.window;
        EXPECT_FALSE(GetDlgItem(window, ID_APPLY_NOW));
        // It opens on the page asked for; the other is not made until shown.
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(first.m_hWnd, nullptr);
        EXPECT_EQ(sheet.GetTabControl()->GetItemCount(), 2);
        EXPECT_EQ(sheet.GetTabControl()->GetCurSel(), 1);
        RECT tabRect, pageRect;
        sheet.GetTabControl()->GetWindowRect(&tabRect);
        second.GetWindowRect(&pageRect);
        // The page must lie strictly inside the tab control's rectangle.
        EXPECT_TRUE(tabRect.left < pageRect.left && tabRect.top < pageRect.top &&
                    pageRect.right < tabRect.right && pageRect.bottom < tabRect.bottom);
        // The user's tab click goes through both pages.
        sheet.GetTabControl()->SetCurFocus(0);
        EXPECT_EQ(sheet.GetActivePage(), &first);
        EXPECT_TRUE(IsWindowVisible(first.m_hWnd));
        EXPECT_FALSE(IsWindowVisible(second.m_hWnd));
        // The value 4 shows that the newly made first page received its data through the exchange.
        EXPECT_EQ(GetDlgItemInt(first.m_hWnd, IDC_NUMBER, nullptr, TRUE), 4u);
        // A page whose exchange fails keeps the sheet on it, for a tab and for OK.
        SetDlgItemTextA(first.m_hWnd, IDC_NUMBER, "x");
        // With "x" in the edit, leaving fails. The log gets "first stays", and the tab selection
        // is put back to 0.
        sheet.GetTabControl()->SetCurFocus(1);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(sheet.GetTabControl()->GetCurSel(), 0);
        // OK also tries to leave the active page first. It fails the same way, and the second
        // message box follows.
        Click(window, IDOK);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        SetDlgItemTextA(first.m_hWnd, IDC_NUMBER, "12");
        // Ctrl+Tab moves on; the page shown again is exchanged again.
        BYTE keys[256] = {};
        // The high bit marks Ctrl as held for the key-state check. The state is cleared right
        // after, so no later code sees Ctrl down.
        keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
        MSG msg{GetDlgItem(first.m_hWnd, IDC_NUMBER), WM_KEYDOWN, VK_TAB, 1, 0, {}};
        // TRUE means the sheet consumed the key and moved to the next page.
        EXPECT_TRUE(sheet.PreTranslateMessage(&msg));
        SetKeyboardState(std::vector<BYTE>(256).data());
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        SetDlgItemTextA(second.m_hWnd, IDC_TEXT, "typed");
        // Enter in an edit presses OK.
        MSG enter{GetDlgItem(second.m_hWnd, IDC_TEXT), WM_KEYDOWN, VK_RETURN, 1, 0, {}};
        sheet.PreTranslateMessage(&enter);
        return kModalContinue;
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(first.m_number, 12);
    EXPECT_EQ(second.m_text, "typed");
    // Trace of the session: open on second; tab to first; two failed leaves (tab, OK); Ctrl+Tab to
    // second; Enter leaves second. Then OnOK reaches each shown page in order.
    EXPECT_EQ(m_log, (std::vector<std::string>{"second active", "second left", "first active", "first stays",
                                               "first stays", "first left", "second active", "second left",
                                               "first ok", "second ok"}));
    // Closing the sheet destroys the page windows.
    EXPECT_EQ(first.m_hWnd, nullptr);
}

TEST_F(PropertySheets, CancelApplyAndModeless)
{
    CLoggingPage first(IDD_FIRST, m_log), second(IDD_SECOND, m_log);
    CPropertySheet sheet("Options");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        // Apply starts disabled. SetModified enables it, and clicking it runs first's exchange and
        // OnOK and disables it again.
        HWND apply = GetDlgItem(loop.window, ID_APPLY_NOW);
        EXPECT_TRUE(apply && !IsWindowEnabled(apply));
        first.SetModified();
        EXPECT_TRUE(IsWindowEnabled(apply));
        SetDlgItemTextA(first.m_hWnd, IDC_NUMBER, "7");
        Click(loop.window, ID_APPLY_NOW);
        EXPECT_EQ(first.m_number, 7);
        EXPECT_FALSE(IsWindowEnabled(apply));
        // Escape reaches the sheet both directly and through PreTranslateMessage from the edit.
        // The log still holds a single cancel, for the one page shown.
        SendMessageA(loop.window, WM_KEYDOWN, VK_ESCAPE, 0);
        MSG escape{GetDlgItem(first.m_hWnd, IDC_NUMBER), WM_KEYDOWN, VK_ESCAPE, 1, 0, {}};
        sheet.PreTranslateMessage(&escape);
        return kModalContinue;
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    // The second page was never shown, so it has no entries.
    EXPECT_EQ(m_log, (std::vector<std::string>{"first active", "first left", "first ok", "first cancel"}));

    // Modeless: no buttons, the first page shown, gone with its window.
    m_log.clear();
    // The modeless sheet has no OK button and shows its first page.
    ASSERT_TRUE(sheet.Create());
    EXPECT_FALSE(GetDlgItem(sheet.m_hWnd, IDOK));
    EXPECT_EQ(sheet.GetActivePage(), &first);
    EXPECT_TRUE(IsWindowVisible(first.m_hWnd));
    sheet.DestroyWindow();
    EXPECT_EQ(first.m_hWnd, nullptr);

    // A sheet without pages is not shown.
    CPropertySheet empty("Empty");
    // DoModal returns -1 for a sheet with no pages.
    EXPECT_EQ(empty.DoModal(), -1);
}

// What the user sees: the page over the tab control, and the edit inside the page's group box.
TEST_F(PropertySheets, ThePageAndWhatItsGroupBoxFramesAreSeen)
{
    CLoggingPage first(IDD_FIRST, m_log);
    CPropertySheet sheet("Seen");
    sheet.AddPage(&first);
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        // Emptying the edit lets its middle pixel show the edit's own background, which must
        // differ from the group box's inside.
        HWND edit = GetDlgItem(first.m_hWnd, IDC_NUMBER);
        SetWindowTextA(edit, "");
        // Invalidates, erases and repaints the sheet and every child at once, so the grab sees the
        // current picture.
        RedrawWindow(loop.window, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        QImage shown = WidgetFromHandle(loop.window)->grab().toImage();
        RECT rect;
        GetWindowRect(edit, &rect);
        // Converts the edit's screen rectangle into the sheet's coordinates, which are the
        // coordinates of the grabbed image.
        MapWindowPoints(nullptr, loop.window, reinterpret_cast<LPPOINT>(&rect), 2);
        QColor inside = shown.pixelColor((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        QColor face = shown.pixelColor(rect.right + 4, (rect.top + rect.bottom) / 2); // the group's inside
        EXPECT_NE(inside, face);
        COLORREF page = GetSysColor(COLOR_3DFACE);
        // The group box's inside must be the page's COLOR_3DFACE.
        EXPECT_EQ(face, QColor(GetRValue(page), GetGValue(page), GetBValue(page)));
        Snapshot(loop.window, "propsheet");
        return IDCANCEL;
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

} // namespace

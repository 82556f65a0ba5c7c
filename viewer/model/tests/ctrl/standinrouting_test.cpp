// The stand-in view's window routes its control windows as the runtime's view does: a control's
// notification or scroll code to its object's action under the server's lock (not while busy or
// for ids it does not know), Enter to the focused button or else the default button, Alt+key
// through the accelerator map; and user input dispatched as the message loop does.
#include "ctrltest.h"

#include "model/standin/viewwindow.h"

#include <string>
#include <vector>

namespace {

// A view whose window is the stand-in's routing window.
class CRoutedView : public CStandInView
{
public:
    using CStandInView::CStandInView;
    HWND GetSafeHwnd() override { return m_window.m_hWnd; }

    CStandInViewWindow m_window;
};

struct SAction
{
    std::string object;
    UINT id;
    LPARAM code;
    int lockDepth;
    bool operator==(const SAction&) const = default;
};

// A window-backed object with a control window of its class; notes every action.
class CRoutedOb : public CHyperCtrl
{
public:
    CRoutedOb(std::vector<SAction>& actions, const char* cls, DWORD style)
        : m_actions(actions), m_class(cls), m_style(style)
    {
    }
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override
    {
        IHyperRunView* view = GetOwner();
        CWnd* parent = GetParentWnd();
        if (view == nullptr || parent == nullptr)
            return FALSE;
        std::unique_ptr<CWnd> wnd;
        if (m_class == "button")
            wnd = std::make_unique<CHyperButton>(this, TRUE);
        else if (m_class == "edit")
            wnd = std::make_unique<CHyperEdit>(this, CHyperEdit::FILTER_PLAIN);
        else
            wnd = std::make_unique<CWnd>();
        const CRect place = GetWindowPlace();
        if (!wnd->CreateEx(0, m_class.c_str(), "", MergeStyle(GetWndStyle() | m_style, clearBits, setBits),
                           place.left, place.top, place.Width(), place.Height(), parent->m_hWnd,
                           reinterpret_cast<HMENU>(uintptr_t(view->AllocateControlId(this)))))
            return FALSE;
        m_wnd = std::move(wnd);
        return TRUE;
    }
    void Draw(CDC*) override {}
    void Execute(UINT id, LPARAM code) override
    {
        // An edit's own notifications (focus, changes) reach it too; the cases here look at the
        // other windows.
        if (m_class == "edit")
            return;
        IHyperServer* server = GetServer();
        m_actions.push_back(
            {std::string(m_name), id, code, server ? static_cast<CStandInServer*>(server)->m_lockDepth : -1});
        if (m_abort)
            AfxThrowNotSupportedException();
    }
    BOOL IsDefaultButton() override { return m_default; }
    BOOL WantsReturn() override { return m_wantsReturn; }
    UINT GetAccelerator() override { return m_key; }

    std::vector<SAction>& m_actions;
    std::string m_class;
    DWORD m_style;
    BOOL m_default = FALSE;
    BOOL m_wantsReturn = FALSE;
    BOOL m_abort = FALSE;
    UINT m_key = 0;
};

class StandInRouting : public ::testing::Test
{
protected:
    StandInRouting() : server(log), view(log, &server), runtime(log)
    {
        UseTestStrings();
        page.CreateLayerList().AddLayer()->m_visible = 1;
        view.m_page = &page;
        view.m_window.m_view = &view;
        view.m_window.CreateEx(0, nullptr, "view", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
    }
    ~StandInRouting() override
    {
        for (auto& object : objects)
            object->RegisterName(TRUE);
        view.GetObjectList().RemoveAll();
        view.m_window.DestroyWindow();
    }
    // A started object of the class in the view's list, at the rectangle.
    CRoutedOb& Add(const char* name, const char* cls, DWORD style, CRect rect)
    {
        objects.push_back(std::make_unique<CRoutedOb>(actions, cls, style));
        CRoutedOb& object = *objects.back();
        object.m_name = name;
        object.SetOwner(&view);
        object.SetRect(rect);
        view.GetObjectList().Add(&object);
        return object;
    }
    void Start()
    {
        for (auto& object : objects) {
            EXPECT_TRUE(object->CreateCtrlWindow());
            object->RegisterName(FALSE);
            object->BindScripts();
        }
        PumpMessagesAsLoop();
        actions.clear();
    }
    static HWND Window(CRoutedOb& object) { return object.GetCtrlWindow()->m_hWnd; }
    static UINT Id(CRoutedOb& object) { return UINT(object.GetCtrlWindow()->GetDlgCtrlID()); }

    CCallLog log;
    CStandInServer server;
    CRoutedView view;
    CStandInRuntime runtime;
    CHyperViewOb page;
    std::vector<SAction> actions;
    std::vector<std::unique_ptr<CRoutedOb>> objects;
};

TEST_F(StandInRouting, ClicksReachTheObjectUnderTheLockUnlessTheViewIsBusy)
{
    CRoutedOb& ok = Add("OK", "button", BS_OWNERDRAW, CRect(10, 10, 90, 40));
    CRoutedOb& other = Add("Other", "button", BS_OWNERDRAW, CRect(10, 50, 90, 80));
    Start();
    ClickWindow(Window(ok), POINT{5, 5}, FALSE);
    ASSERT_EQ(actions, (std::vector<SAction>{{"OK", Id(ok), BN_CLICKED, 1}}));
    EXPECT_EQ(server.m_lockDepth, 0);

    // A double click: the first press clicks, the second is the double click's notification.
    actions.clear();
    ClickWindow(Window(other), POINT{5, 5}, TRUE);
    EXPECT_EQ(actions, (std::vector<SAction>{{"Other", Id(other), BN_CLICKED, 1},
                                             {"Other", Id(other), BN_DOUBLECLICKED, 1}}));

    // Busy: nothing; a disabled window takes no click.
    actions.clear();
    view.m_busy = TRUE;
    ClickWindow(Window(ok), POINT{5, 5}, FALSE);
    view.m_busy = FALSE;
    ::EnableWindow(Window(ok), FALSE);
    ClickWindow(Window(ok), POINT{5, 5}, FALSE);
    EXPECT_TRUE(actions.empty());

    // Ids the map does not hold: those of the view's range are swallowed, others go on.
    EXPECT_TRUE(view.m_window.ForwardCtrlNotify(0x6F7F, BN_CLICKED));
    EXPECT_FALSE(view.m_window.ForwardCtrlNotify(1, BN_CLICKED));
    EXPECT_TRUE(actions.empty());
}

TEST_F(StandInRouting, AnAbortedActionClosesTheFormAndLetsTheLockGo)
{
    CRoutedOb& ok = Add("OK", "button", BS_OWNERDRAW, CRect(10, 10, 90, 40));
    Start();
    ok.m_abort = TRUE;
    ClickWindow(Window(ok), POINT{5, 5}, FALSE);
    EXPECT_EQ(actions.size(), 1u);
    EXPECT_EQ(server.m_lockDepth, 0);
    EXPECT_EQ(log.Matching("CloseForm").size(), 1u);
}

TEST_F(StandInRouting, ScrollCodesOfAControlReachItsObject)
{
    CRoutedOb& bar = Add("Bar", "scrollbar", SBS_HORZ, CRect(10, 10, 200, 30));
    Start();
    ::SendMessageA(view.GetSafeHwnd(), WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), LPARAM(Window(bar)));
    ::SendMessageA(view.GetSafeHwnd(), WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), LPARAM(Window(bar)));
    EXPECT_EQ(actions,
              (std::vector<SAction>{{"Bar", Id(bar), SB_LINERIGHT, 1}, {"Bar", Id(bar), SB_PAGEDOWN, 1}}));
}

TEST_F(StandInRouting, EnterGoesToTheFocusedButtonElseToTheDefaultButton)
{
    CRoutedOb& edit = Add("Edit", "edit", 0, CRect(10, 10, 110, 30));
    CRoutedOb& cancel = Add("Cancel", "button", BS_OWNERDRAW, CRect(10, 40, 90, 70));
    CRoutedOb& ok = Add("OK", "button", BS_OWNERDRAW, CRect(100, 40, 180, 70));
    ok.m_default = TRUE;
    Start();

    struct Case
    {
        CRoutedOb* focus;
        BOOL editWantsReturn;
        std::vector<SAction> expected;
    };
    const Case cases[] = {
        {&cancel, FALSE, {{"Cancel", Id(cancel), 0, 1}}}, // the focused button, code 0
        {&edit, FALSE, {{"OK", Id(ok), 0, 1}}},           // else the default button
        {&edit, TRUE, {}},                                // an edit that keeps Enter
    };
    for (const Case& c : cases) {
        actions.clear();
        edit.m_wantsReturn = c.editWantsReturn;
        PressKey(Window(*c.focus), "Enter");
        EXPECT_EQ(::GetFocus(), Window(*c.focus));
        EXPECT_EQ(actions, c.expected) << c.focus->m_name;
    }

    // Space presses the focused button through its own input: a click.
    actions.clear();
    PressKey(Window(cancel), "Space");
    EXPECT_EQ(actions, (std::vector<SAction>{{"Cancel", Id(cancel), BN_CLICKED, 1}}));
}

TEST_F(StandInRouting, AltKeyFocusesTheObjectOfTheAcceleratorMap)
{
    CRoutedOb& edit = Add("Edit", "edit", 0, CRect(10, 10, 110, 30));
    CRoutedOb& ok = Add("OK", "button", BS_OWNERDRAW, CRect(10, 40, 90, 70));
    edit.m_key = 'N';
    ok.m_key = 'O';
    Start();
    ::SetWindowTextA(Window(edit), "Pump 3");
    PressKey(Window(ok), "Alt+n");
    EXPECT_EQ(::GetFocus(), Window(edit));
    const LRESULT selection = ::SendMessageA(Window(edit), EM_GETSEL, 0, 0);
    EXPECT_EQ(LOWORD(selection), 0);
    EXPECT_EQ(HIWORD(selection), 6); // all its text
    PressKey(Window(edit), "Alt+O");
    EXPECT_EQ(::GetFocus(), Window(ok));
    EXPECT_TRUE(actions.empty());
}

TEST_F(StandInRouting, TabFromAnEditFollowsTheTabOrderOfTheWindows)
{
    // The tab order runs from the last object to the first.
    CRoutedOb& a = Add("A", "edit", 0, CRect(10, 10, 110, 30));
    CRoutedOb& b = Add("B", "edit", 0, CRect(10, 40, 110, 60));
    CRoutedOb& c = Add("C", "edit", 0, CRect(10, 70, 110, 90));
    Start();
    ::SetFocus(Window(c));
    ::SendMessageA(view.GetSafeHwnd(), 0x8101, 0, 0);
    EXPECT_EQ(::GetFocus(), Window(b));
    ::SendMessageA(view.GetSafeHwnd(), 0x8101, 0, 0);
    EXPECT_EQ(::GetFocus(), Window(a));
    ::SendMessageA(view.GetSafeHwnd(), 0x8101, 0, 0); // wraps
    EXPECT_EQ(::GetFocus(), Window(c));
    ::SendMessageA(view.GetSafeHwnd(), 0x8101, 1, 0); // Shift+Tab
    EXPECT_EQ(::GetFocus(), Window(a));
}

TEST(StandInRuntime, ProceduresThatRunThemselvesEndWhenTheStackIsFull)
{
    CCallLog log;
    CStandInRuntime runtime(log);
    int context = 0;
    auto* scripts = reinterpret_cast<CVbsContext*>(&context);
    int calls = 0;
    // As a Change script that sets the value whose change runs it.
    runtime.m_onInvoke = [&](const std::string& procedure) {
        ++calls;
        runtime.VbsInvoke(scripts, procedure.c_str(), nullptr, nullptr);
    };
    EXPECT_EQ(runtime.VbsInvoke(scripts, "Radio1_Change", nullptr, nullptr), 0);
    EXPECT_EQ(calls, int(CStandInRuntime::kMaxScriptDepth));
    EXPECT_EQ(log.Matching("ScriptStackFull Radio1_Change").size(), 1u);
    // The next one starts from the bottom again.
    EXPECT_EQ(runtime.VbsInvoke(scripts, "Radio1_Change", nullptr, nullptr), 0);
    EXPECT_EQ(calls, 2 * int(CStandInRuntime::kMaxScriptDepth));
}

TEST(StandInInput, KeyNames)
{
    for (const char* name : {"Enter", "Esc",  "Tab", "Shift+Tab", "Space",    "Up",   "Down",   "Left",
                             "Right", "Home", "End", "PageUp",    "PageDown", "Back", "Delete", "a",
                             "Z",     "7",    ".",   "-",         "Alt+C",    "Alt+4"})
        EXPECT_TRUE(IsKeyName(name)) << name;
    for (const char* name : {"", "enter", "Alt+", "Alt+.", "Alt+CC", "F1", " ", "ab", "\x7F"})
        EXPECT_FALSE(IsKeyName(name)) << name;
}

} // namespace

// What the frame and the page do to real windows of the window layer: the frame window takes
// the frame's title, styles and client size; the page posts its close and open requests.
#include "../objecttest.h"
#include "../teststrings.h"

#include "ui/winuser.h"

#include <memory>

namespace {

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// The class is registered by the static's initialiser, so only on the first call; later calls
// return the same name.
const char* PlainClass()
{
    static const char* name = [] {
        WNDCLASSA cls{};
        cls.lpfnWndProc = PlainWindowProc;
        cls.lpszClassName = "QxModelTestFrame";
        RegisterClassA(&cls);
        return "QxModelTestFrame";
    }();
    return name;
}

// A window destroyed with the test.
struct SWindow
{
    // The rectangle gives corners while CreateWindowExA takes position and size, so the default
    // window is 300 x 200 at (40, 30).
    SWindow(DWORD style, DWORD exStyle, HWND parent = nullptr, RECT rect = {40, 30, 340, 230})
        : handle(CreateWindowExA(exStyle, PlainClass(), "", style, rect.left, rect.top,
                                 rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr,
                                 nullptr))
    {
    }
    ~SWindow()
    {
        // A test may destroy the window itself, so the handle is checked first.
        if (IsWindow(handle))
            DestroyWindow(handle);
    }
    DWORD Style() const { return DWORD(GetWindowLongA(handle, GWL_STYLE)); }
    DWORD ExStyle() const { return DWORD(GetWindowLongA(handle, GWL_EXSTYLE)); }
    CRect Outer() const
    {
        RECT r{};
        GetWindowRect(handle, &r);
        return r;
    }
    CSize Client() const
    {
        RECT r{};
        GetClientRect(handle, &r);
        // A client rectangle starts at (0, 0), so its right and bottom are the client size.
        return CSize(r.right, r.bottom);
    }
    HWND handle;
};

class FrameWindowTest : public testing::Test
{
protected:
    void SetUp() override { UseTestStrings(); }
};

TEST_F(FrameWindowTest, TheFrameWindowTakesTitleStylesAndClientSize)
{
    struct Case
    {
        const char* name;
        DWORD style; // the window's before
        LONG minimize, maximize, border, help;
        DWORD wantSet;   // bits the window has afterwards
        DWORD wantClear; // bits it has not
        bool contextHelp;
    };
    // Each member is tested by one bit: that of WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_THICKFRAME or
    // WS_EX_CONTEXTHELP. In the third row 0x20001 still sets the minimise box, ~0x10000 lacks the
    // maximise bit and clears that box, and 0x400 adds context help, which -1025 lacks.
    const Case cases[] = {
        {"as a new frame has them", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0x20000, 0x10000, 0x40000, -1025,
         WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME, 0, false},
        {"no boxes, a fixed border", WS_OVERLAPPEDWINDOW, 0, 0, 0, -1025, WS_CAPTION | WS_SYSMENU,
         WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME, false},
        {"other bits of the members do not count", WS_OVERLAPPEDWINDOW, 0x20001, ~0x10000, 0x40000, 0x400,
         WS_MINIMIZEBOX | WS_THICKFRAME, WS_MAXIMIZEBOX, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SWindow window(c.style, 0);
        CObjectStage stage;
        stage.view.m_parentFrame = window.handle;
        CHyperFrameOb frame;
        frame.SetOwner(&stage.view);
        ASSERT_EQ(frame.GetParentFrame(), window.handle);
        frame.m_title = "Boiler house";
        frame.m_width = 250;
        frame.m_height = 120;
        frame.m_minimizeBox = c.minimize;
        frame.m_maximizeBox = c.maximize;
        frame.m_borderStyle = c.border;
        frame.m_contextHelp = c.help;
        const CPoint before = window.Outer().TopLeft();
        // Invalidate with 1 sets the title and styles, then the outer size that gives a 250 x 120
        // client under the new border, without moving the window.
        frame.Invalidate(1, nullptr);

        char title[64] = {};
        GetWindowTextA(window.handle, title, sizeof title);
        EXPECT_STREQ(title, "Boiler house");
        EXPECT_EQ(window.Style() & c.wantSet, c.wantSet);
        EXPECT_EQ(window.Style() & c.wantClear, 0u);
        EXPECT_EQ((window.ExStyle() & WS_EX_CONTEXTHELP) != 0, c.contextHelp);
        EXPECT_EQ(window.Client(), CSize(250, 120)) << "whatever border the styles give";
        EXPECT_EQ(window.Outer().TopLeft(), before) << "the window keeps its place";
    }
}

TEST_F(FrameWindowTest, OnlyTheTitleWithoutRecalculationAndNoSizeWhenMaximised)
{
    SWindow window(WS_OVERLAPPEDWINDOW, 0);
    CObjectStage stage;
    stage.view.m_parentFrame = window.handle;
    CHyperFrameOb frame;
    frame.SetOwner(&stage.view);
    frame.m_width = 500;
    frame.m_maximizeBox = 0;
    const CSize client = window.Client();
    // Invalidate with 0 changes neither size nor styles, so the maximise box stays although
    // m_maximizeBox is 0.
    frame.Invalidate(0, nullptr);
    EXPECT_EQ(window.Client(), client);
    EXPECT_NE(window.Style() & WS_MAXIMIZEBOX, 0u);

    // A maximised window takes the styles but keeps its size.
    SetWindowLongA(window.handle, GWL_STYLE, LONG(window.Style() | WS_MAXIMIZE));
    const CRect outer = window.Outer();
    frame.ApplyWindowStyle(CHyperFrameOb::kRepaintPositionFlags);
    EXPECT_EQ(window.Style() & WS_MAXIMIZEBOX, 0u);
    EXPECT_EQ(window.Outer(), outer);

    // Sizes a script may set beyond any window stay within window coordinates.
    SetWindowLongA(window.handle, GWL_STYLE, LONG(window.Style() & ~WS_MAXIMIZE));
    // The width is kept within 0x7FFF and the negative height becomes 0.
    frame.m_width = 0x7FFFFFFF;
    frame.m_height = -5;
    frame.ApplyWindowStyle(CHyperFrameOb::kRepaintPositionFlags);
    EXPECT_LE(window.Client().cx, 0x7FFF);
    EXPECT_EQ(window.Client().cy, 0);

    // A frame whose window is gone does nothing.
    DestroyWindow(window.handle);
    // The frame still holds the destroyed handle, and Invalidate must return without touching it.
    frame.Invalidate(1, nullptr);
}

TEST_F(FrameWindowTest, ThePageCancelsThroughTheViewsParentAndOpensThroughTheView)
{
    SWindow frame(WS_OVERLAPPEDWINDOW, 0);
    SWindow view(WS_CHILD | WS_VISIBLE, 0, frame.handle, RECT{0, 0, 200, 100});
    CObjectStage stage;
    stage.view.m_window = view.handle;
    stage.page.SetOwner(&stage.view);

    std::vector<VARIANT> none;
    // Cancel posts WM_CLOSE to the view window's parent, here the frame, and logs
    // SetNextFormPosition with 0.
    ASSERT_EQ(InvokeByName(stage.page.GetIDispatch(FALSE), "Cancel", DISPATCH_METHOD, none, nullptr), S_OK);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, frame.handle, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_EQ(stage.log.Matching("SetNextFormPosition"), std::vector<std::string>{"SetNextFormPosition 0"});

    std::vector<VARIANT> path{Text("alarms.dfn")};
    ASSERT_EQ(InvokeByName(stage.page.GetIDispatch(FALSE), "OpenDoc", DISPATCH_METHOD, path, nullptr), S_OK);
    VariantClear(&path[0]);
    ASSERT_TRUE(PeekMessageA(&msg, view.handle, WM_HYPER_OPENFORM, WM_HYPER_OPENFORM, PM_REMOVE));
    // OpenDoc posts WM_HYPER_OPENFORM to the view with an allocated CString in lParam that the
    // receiver must delete; the unique_ptr does that here.
    std::unique_ptr<CString> text(reinterpret_cast<CString*>(msg.lParam));
    EXPECT_EQ(*text, "alarms.dfn");
}

} // namespace

// Window-backed objects: their record, the style bits of their window, enabling and showing in
// step with the object, control ids and accelerator keys with the view, the routing of their
// window's mouse messages, the edit window's character filter and the owner-drawn button.
#include "ctrltest.h"

#include "base/trace.h"

#include <array>

namespace {

// An edit object: a CHyperEdit with its filter word and one style bit of its own.
class CEditOb : public CHyperCtrl
{
public:
    UINT GetAccelerator() override { return m_key; }
    DWORD GetWndStyle() override { return CHyperCtrl::GetWndStyle() | ES_AUTOHSCROLL; }
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override
    {
        IHyperRunView* view = GetOwner();
        CWnd* parent = GetParentWnd();
        if (view == nullptr || parent == nullptr)
            return FALSE;
        auto edit = std::make_unique<CHyperEdit>(this, m_filter);
        if (!edit->Create(MergeStyle(GetWndStyle(), clearBits, setBits), GetWindowPlace(), parent,
                          view->AllocateControlId(this)))
            return FALSE;
        m_wnd = std::move(edit);
        return TRUE;
    }

    WORD m_filter = CHyperEdit::FILTER_PLAIN;
    UINT m_key = 0;
};

// A button object: the face is painted in a colour per item state.
class CButtonOb : public CHyperCtrl
{
public:
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override
    {
        IHyperRunView* view = GetOwner();
        CWnd* parent = GetParentWnd();
        if (view == nullptr || parent == nullptr)
            return FALSE;
        auto button = std::make_unique<CHyperButton>(this, TRUE);
        if (!button->Create("", MergeStyle(GetWndStyle() | BS_OWNERDRAW, clearBits, setBits),
                            GetWindowPlace(), parent, view->AllocateControlId(this)))
            return FALSE;
        m_wnd = std::move(button);
        return TRUE;
    }
    void Draw(CDC* dc) override
    {
        m_seen.push_back({m_itemState, m_paintingId});
        CRect rect;
        GetDeviceRect(rect, dc);
        dc->FillSolidRect(&rect, Face(m_itemState));
    }
    static COLORREF Face(UINT state)
    {
        if (state & ODS_DISABLED)
            return RGB(128, 128, 128);
        if (state & ODS_SELECTED)
            return RGB(255, 0, 0);
        if (state & ODS_FOCUS)
            return RGB(0, 255, 0);
        return RGB(0, 0, 255);
    }

    struct Seen
    {
        UINT state;
        int id;
    };
    std::vector<Seen> m_seen;
};

template <class T> struct CtrlFixture : ::testing::Test
{
    CtrlFixture()
    {
        object.m_name = "Ctl1";
        object.SetOwner(&stage.view);
        object.SetRect(CRect(10, 20, 110, 50));
    }
    ~CtrlFixture() override { object.RegisterName(TRUE); }
    // Form start: the window, the name and the scripts.
    void Start()
    {
        ASSERT_TRUE(object.CreateCtrlWindow());
        object.RegisterName(FALSE);
        object.BindScripts();
        stage.log.Clear();
    }
    HWND Window() const { return object.GetCtrlWindow() ? object.GetCtrlWindow()->m_hWnd : nullptr; }
    DWORD Style() const { return DWORD(GetWindowLongA(Window(), GWL_STYLE)); }

    CCtrlStage stage;
    T object;
};

using WindowBacked = CtrlFixture<CEditOb>;

TEST_F(WindowBacked, RecordAddsTheTwoStylesToTheObjectRecord)
{
    object.m_groupStyle = WS_GROUP;
    object.m_tabStopStyle = 0;
    CHyperOb plain;
    plain.m_name = object.m_name;
    plain.SetRect(CRect(10, 20, 110, 50));
    Bytes expected = StoreRecord(plain);
    expected.insert(expected.end(), {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(Hex(StoreRecord(object)), Hex(expected));

    CEditOb loaded;
    LoadRecord(expected, loaded);
    EXPECT_EQ(loaded.m_groupStyle, DWORD(WS_GROUP));
    EXPECT_EQ(loaded.m_tabStopStyle, 0u);
    CEditOb copy;
    copy.CopyFrom(&loaded);
    EXPECT_EQ(copy.m_groupStyle, DWORD(WS_GROUP));
    EXPECT_EQ(copy.m_tabStopStyle, 0u);
}

TEST_F(WindowBacked, StyleBitsOfTheWindowFollowTheObject)
{
    // A new object: tab stop, no group; its window a visible child with the class's own bit.
    EXPECT_EQ(object.m_tabStopStyle, 0x10000u);
    EXPECT_EQ(object.m_groupStyle, 0u);
    EXPECT_EQ(object.CHyperCtrl::GetWndStyle(), 0x40010000u);
    EXPECT_EQ(CallByName(object, "GetDlgCtrlID", DISPATCH_METHOD).lVal, -1);
    // Without a window, style requests and focus do nothing.
    EXPECT_EQ(CallByName(object, "OnUpdateStyle", DISPATCH_METHOD).vt, VT_EMPTY);
    EXPECT_EQ(CallByName(object, "SetFocus", DISPATCH_METHOD).vt, VT_EMPTY);

    Start();
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(::GetParent(Window()), stage.view.m_window.m_hWnd);
    EXPECT_EQ(Style() & ~DWORD(0xFFFF), DWORD(WS_CHILD | WS_VISIBLE | WS_TABSTOP));
    EXPECT_EQ(Style() & ES_AUTOHSCROLL, DWORD(ES_AUTOHSCROLL));
    CRect place;
    ::GetWindowRect(Window(), &place);
    stage.view.m_window.ScreenToClient(&place);
    EXPECT_EQ(place, CRect(10, 20, 110, 50));
    const LONG id = CallByName(object, "GetDlgCtrlID", DISPATCH_METHOD).lVal;
    EXPECT_EQ(id, ::GetDlgCtrlID(Window()));
    EXPECT_NE(id, -1);

    struct Case
    {
        const char* property;
        LONG value;
        DWORD windowBits; // WS_GROUP | WS_TABSTOP after the put
    };
    const Case cases[] = {
        {"Group", WS_GROUP, WS_GROUP | WS_TABSTOP},
        {"TabStop", 0, WS_GROUP},
        {"group", 0, 0},
        {"TABSTOP", WS_TABSTOP, WS_TABSTOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        VARIANT r = CallByName(object, c.property, DISPATCH_PROPERTYPUT, {Long(c.value)});
        EXPECT_NE(r.vt, VT_ERROR);
        EXPECT_EQ(Style() & DWORD(WS_GROUP | WS_TABSTOP), c.windowBits);
        // Showing and enabling are not the style's business.
        EXPECT_TRUE(Style() & WS_VISIBLE);
        EXPECT_EQ(CallByName(object, c.property, DISPATCH_PROPERTYGET).lVal, c.value);
    }

    CallByName(object, "SetFocus", DISPATCH_METHOD);
    EXPECT_EQ(::GetFocus(), Window());

    // ApplyStyle takes every bit but the visible one.
    object.ApplyStyle(WS_CHILD | WS_GROUP | WS_DISABLED, CRect(0, 0, 50, 10));
    EXPECT_EQ(Style() & DWORD(WS_VISIBLE | WS_GROUP | WS_TABSTOP | WS_DISABLED),
              DWORD(WS_VISIBLE | WS_GROUP | WS_DISABLED));
}

TEST_F(WindowBacked, EnablingAndShowingFollowTheConditions)
{
    Start();
    struct Case
    {
        BOOL editMode;
        const char* enable;
        const char* visible;
        BOOL enabled;
        BOOL shown;
    };
    const Case cases[] = {
        {FALSE, "1", "1", TRUE, TRUE},
        {FALSE, "0", "1", FALSE, TRUE},
        // A hidden object is disabled too.
        {FALSE, "1", "0", FALSE, FALSE},
        {FALSE, "1", "1", TRUE, TRUE},
        // A design view shows every object and leaves enabling alone.
        {TRUE, "0", "0", TRUE, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.enable) + c.visible + (c.editMode ? " design" : " run"));
        stage.view.m_editMode = c.editMode;
        object.m_enable.SetText(BASICRUN_CONSTANT, c.enable);
        object.m_visible.SetText(BASICRUN_CONSTANT, c.visible);
        object.Invalidate(0, nullptr);
        EXPECT_EQ(::IsWindowEnabled(Window()), c.enabled);
        EXPECT_EQ(::IsWindowVisible(Window()), c.shown);
        // Binding the scripts again gives the same.
        if (!c.editMode) {
            object.BindScripts();
            EXPECT_EQ(::IsWindowEnabled(Window()), c.enabled);
            EXPECT_EQ(::IsWindowVisible(Window()), c.shown);
        }
    }
    // The window was never made anew.
    EXPECT_TRUE(stage.log.Matching("OnControlWindowChanged").empty());
}

TEST_F(WindowBacked, ShownAgainInAScrolledViewTheWindowStandsAtItsPlace)
{
    Start();
    object.m_visible.SetText(BASICRUN_CONSTANT, "0");
    object.BindScripts();
    stage.view.m_scrollPosition = POINT{5, 15};
    EXPECT_EQ(CallByName(object, "Visible", DISPATCH_PROPERTYPUT, {Long(1)}).vt, VT_EMPTY);
    CRect place;
    ::GetWindowRect(Window(), &place);
    stage.view.m_window.ScreenToClient(&place);
    EXPECT_EQ(place, CRect(5, 5, 105, 35));
}

TEST_F(WindowBacked, ControlIdsAndAcceleratorsComeAndGoWithTheWindow)
{
    object.m_key = 'P';
    Start();
    const WORD id = WORD(::GetDlgCtrlID(Window()));
    void* entry = nullptr;
    ASSERT_TRUE(stage.view.GetControlIdMap().Lookup(id, entry));
    EXPECT_EQ(entry, static_cast<CHyperOb*>(&object));
    ASSERT_TRUE(stage.view.GetAcceleratorMap().Lookup(WORD('P'), entry));
    EXPECT_EQ(entry, static_cast<CHyperOb*>(&object));
    CWordArray keys;
    keys.Add(WORD('A'));
    EXPECT_EQ(object.CollectAccelerators(keys), 2);
    EXPECT_EQ(keys[1], WORD('P'));

    // Another object's entries under the same keys are not this one's to remove.
    CEditOb other;
    stage.view.GetAcceleratorMap().SetAt(WORD('Q'), &other);
    object.RegisterName(TRUE);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_FALSE(stage.view.GetControlIdMap().Lookup(id, entry));
    EXPECT_FALSE(stage.view.GetAcceleratorMap().Lookup(WORD('P'), entry));
    EXPECT_TRUE(stage.view.GetAcceleratorMap().Lookup(WORD('Q'), entry));
    EXPECT_EQ(CallByName(object, "GetDlgCtrlID", DISPATCH_METHOD).lVal, -1);

    // No key, no entry; the array is left as it was.
    CEditOb plain;
    plain.SetOwner(&stage.view);
    plain.RegisterName(FALSE);
    EXPECT_EQ(plain.CollectAccelerators(keys), 2);
    EXPECT_EQ(stage.view.GetAcceleratorMap().GetCount(), 1);
}

TEST_F(WindowBacked, MouseMessagesOfTheWindowGoToTheViewsRouting)
{
    Start();
    struct Case
    {
        UINT message;
        WPARAM keys;
        const char* routed; // what the view is told; empty: nothing
    };
    // The window stands at (10, 20) of the view: (5, 6) in it is (15, 26) in the view.
    const Case cases[] = {
        {WM_MOUSEMOVE, 0, "RouteMouseMove 0 0 15 26"},
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, "RouteMouseDown 1 8 15 26"},
        {WM_LBUTTONUP, MK_SHIFT, "RouteMouseUp 1 4 15 26"},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, "RouteDblClick"},
        {WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL | MK_SHIFT, "RouteMouseDown 2 12 15 26"},
        {WM_RBUTTONUP, 0, "RouteMouseUp 2 0 15 26"},
        {WM_MBUTTONDOWN, MK_MBUTTON, ""},
        {WM_MBUTTONUP, 0, ""},
        {WM_RBUTTONDBLCLK, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        stage.log.Clear();
        ::SendMessageA(Window(), c.message, c.keys, MAKELPARAM(5, 6));
        const std::vector<std::string> routed = stage.log.Matching("Route");
        if (*c.routed == '\0') {
            EXPECT_TRUE(routed.empty());
        } else {
            ASSERT_EQ(routed.size(), 1u);
            EXPECT_EQ(routed[0], c.routed);
        }
    }
    EXPECT_EQ(stage.view.GetPressedObject(), &object);
}

TEST_F(WindowBacked, InADesignViewKeysAndClicksGoToTheView)
{
    Start();
    stage.view.m_editMode = TRUE;
    ::SetWindowTextA(Window(), "ab");
    stage.view.m_window.m_received.clear();
    // Typing reaches the view, moved by the object's place; the edit keeps its text.
    ::SendMessageA(Window(), WM_CHAR, 'x', MAKELPARAM(1, 2));
    ::SendMessageA(Window(), WM_SETCURSOR, WPARAM(Window()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    ::SendMessageA(Window(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 4));
    stage.log.Clear();
    ::SendMessageA(Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
    EXPECT_TRUE(stage.log.Matching("Route").empty());
    PumpMessages();
    CString text;
    object.GetCtrlWindow()->GetWindowText(text);
    EXPECT_EQ(text, "ab");

    const auto& got = stage.view.m_window.m_received;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, UINT(WM_CHAR));
    EXPECT_EQ(got[0].wParam, WPARAM('x'));
    EXPECT_EQ(got[0].lParam, MAKELPARAM(11, 22));
    EXPECT_EQ(got[1].message, UINT(WM_SETCURSOR));
    EXPECT_EQ(got[1].wParam, WPARAM(stage.view.m_window.m_hWnd));
    EXPECT_EQ(got[2].message, UINT(WM_LBUTTONDBLCLK));
    EXPECT_EQ(got[2].lParam, MAKELPARAM(3, 4));
}

TEST_F(WindowBacked, FocusInAScaledViewScrollsTheObjectIntoTheClientArea)
{
    Start();
    stage.view.m_zoom = 200;
    stage.view.m_scrollLimit = SIZE{300, 50};
    struct Case
    {
        CRect rect; // logical
        POINT from; // scroll position before
        POINT to;   // after; equal to from: no scrolling
    };
    // The client area is 400 x 300; at 200 % the rectangle doubles.
    const Case cases[] = {
        {CRect(10, 20, 110, 50), {0, 0}, {0, 0}},
        // Sticks out at the right: scrolls right by that much.
        {CRect(180, 20, 230, 50), {0, 0}, {60, 0}},
        // Left of the position: back to its left edge.
        {CRect(20, 20, 60, 50), {100, 0}, {40, 0}},
        // Below, beyond what the bar scrolls: clamped to the range.
        {CRect(10, 200, 60, 260), {0, 0}, {0, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect.left);
        object.CHyperOb::SetRect(c.rect);
        stage.view.m_scrollPosition = c.from;
        stage.log.Clear();
        object.WindowProc(WM_SETFOCUS, 0, 0);
        EXPECT_EQ(CPoint(stage.view.m_scrollPosition), CPoint(c.to));
        EXPECT_EQ(stage.log.Matching("ScrollToDevicePosition").size(),
                  size_t(c.to.x != c.from.x || c.to.y != c.from.y));
    }
}

// ---- The edit window

int g_beeps = 0;
void CountBeep(UINT)
{
    ++g_beeps;
}

TEST(HyperEditFilter, CharactersAcceptedPerKind)
{
    struct Case
    {
        int kind;
        const char* accepted;
        const char* refused;
    };
    const Case cases[] = {
        {0, "", "a1-"},
        {1, "-0123456789", ".aZ+ "},
        {2, "0123456789", "-.a"},
        {3, "-.0123456789", ",aE"},
        {4, ".0123456789", "-a"},
        {5, "AZaz", "0-_ \xC3"},
        {6, "AZaz:\\~$.09", "-/ ;"},
        {7, " azAZ09~\x7F", "\x1F\x01"},
        {8, "01", "2a-"},
        {9, "", "01aZ "},
        {15, "", "01aZ "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        for (const char* p = c.accepted; *p; ++p)
            EXPECT_TRUE(CHyperEdit::AcceptsChar(c.kind, UINT(BYTE(*p)))) << *p;
        for (const char* p = c.refused; *p; ++p)
            EXPECT_FALSE(CHyperEdit::AcceptsChar(c.kind, UINT(BYTE(*p)))) << int(BYTE(*p));
        // The terminator of a set is no character of it.
        EXPECT_FALSE(CHyperEdit::AcceptsChar(c.kind, 0));
    }
    // The filter words of the edit objects.
    const struct
    {
        WORD word;
        int kind;
        int limit;
    } words[] = {{CHyperEdit::FILTER_PLAIN, 7, 0},
                 {CHyperEdit::FILTER_INTEGER, 1, 12},
                 {CHyperEdit::FILTER_DECIMAL, 3, 17},
                 {0xFFFF, 15, 255}};
    for (const auto& w : words) {
        CHyperEdit edit(nullptr, w.word);
        EXPECT_EQ(edit.GetKind(), w.kind);
        EXPECT_EQ(edit.GetLimit(), w.limit);
    }
}

struct HyperEdit : CtrlFixture<CEditOb>
{
    HyperEdit() { m_oldBeep = SetMessageBeepHandler(CountBeep); }
    ~HyperEdit() override
    {
        SetMessageBeepHandler(m_oldBeep);
        BYTE keys[256] = {};
        SetKeyboardState(keys);
    }
    void Type(const char* text)
    {
        for (const char* p = text; *p; ++p)
            ::SendMessageA(Window(), WM_CHAR, WPARAM(BYTE(*p)), 1);
    }
    CString Text()
    {
        CString text;
        object.GetCtrlWindow()->GetWindowText(text);
        return text;
    }
    void Hold(std::initializer_list<int> down)
    {
        BYTE keys[256] = {};
        for (int key : down)
            keys[key] = 0x80;
        SetKeyboardState(keys);
    }
    MessageBeepHandler m_oldBeep = nullptr;
};

TEST_F(HyperEdit, AnIntegerEditRefusesWithABeepAndStopsAtItsLimit)
{
    object.m_filter = CHyperEdit::FILTER_INTEGER;
    Start();
    g_beeps = 0;
    // The filter tests characters, not positions: "-" goes anywhere.
    Type("1a2.-3");
    EXPECT_EQ(Text(), "12-3");
    EXPECT_EQ(g_beeps, 2);
    Type("\b");
    EXPECT_EQ(Text(), "12-");
    Type("45678901234567");
    EXPECT_EQ(Text(), "12-456789012");
    EXPECT_EQ(static_cast<CEdit*>(object.GetCtrlWindow())->GetLimitText(), 12u);
}

TEST_F(HyperEdit, TabGoesToTheViewUnlessCtrlIsDown)
{
    Start();
    ::SetWindowTextA(Window(), "ab");
    struct Case
    {
        std::initializer_list<int> held;
        int sent; // wParam of the Tab message; -1: none
    };
    const Case cases[] = {
        {{}, 0},
        {{VK_SHIFT}, 1},
        {{VK_CONTROL}, -1},
        {{VK_CONTROL, VK_SHIFT}, -1},
    };
    for (const Case& c : cases) {
        Hold(c.held);
        stage.view.m_window.m_received.clear();
        g_beeps = 0;
        Type("\t");
        const auto& got = stage.view.m_window.m_received;
        if (c.sent < 0) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].message, 0x8101u);
            EXPECT_EQ(got[0].wParam, WPARAM(c.sent));
            EXPECT_EQ(got[0].lParam, 0);
        }
        // Never typed, never a beep.
        EXPECT_EQ(Text(), "ab");
        EXPECT_EQ(g_beeps, 0);
    }
}

// ---- The owner-drawn button

using HyperButton = CtrlFixture<CButtonOb>;

TEST_F(HyperButton, TheObjectPaintsTheFaceWithTheItemState)
{
    Start();
    const HWND button = Window();
    const int id = ::GetDlgCtrlID(button);
    auto face = [&] {
        object.m_seen.clear();
        ::InvalidateRect(button, nullptr, TRUE);
        ::UpdateWindow(button);
        QImage shown = WidgetFromHandle(button)->grab().toImage();
        return shown.pixel(50, 15) | 0xFF000000u;
    };
    struct Case
    {
        const char* what;
        std::function<void()> change;
        UINT state;
    };
    const Case cases[] = {
        {"plain", [] {}, 0},
        {"focused", [&] { ::SetFocus(button); }, ODS_FOCUS},
        {"pressed", [&] { ::SendMessageA(button, BM_SETSTATE, TRUE, 0); }, ODS_SELECTED | ODS_FOCUS},
        {"released", [&] { ::SendMessageA(button, BM_SETSTATE, FALSE, 0); }, ODS_FOCUS},
        {"disabled", [&] { ::EnableWindow(button, FALSE); }, ODS_DISABLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const QRgb pixel = face();
        ASSERT_FALSE(object.m_seen.empty());
        EXPECT_EQ(object.m_seen.back().state & (ODS_SELECTED | ODS_FOCUS | ODS_DISABLED), c.state);
        EXPECT_EQ(object.m_seen.back().id, id);
        EXPECT_EQ(pixel, Rgb(CButtonOb::Face(c.state)));
        // Outside the drawing, the object paints for no window.
        EXPECT_EQ(object.m_paintingId, -1);
    }
    // While the view loads its objects, the button draws nothing.
    stage.view.m_loading = TRUE;
    face();
    EXPECT_TRUE(object.m_seen.empty());
}

TEST_F(HyperButton, InEditModeTheObjectHearsNothingOfItsButton)
{
    Start();
    stage.view.m_editMode = TRUE;
    stage.view.m_window.m_received.clear();
    ::SendMessageA(Window(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 4));
    PumpMessages();
    EXPECT_TRUE(stage.view.m_window.m_received.empty());
    stage.view.m_editMode = FALSE;
    stage.log.Clear();
    ::SendMessageA(Window(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 4));
    EXPECT_EQ(stage.log.Matching("RouteDblClick").size(), 1u);
}

// ---- Imitation

TEST_F(WindowBacked, WithoutAWindowTheObjectDrawsItsImitation)
{
    CSurface surface(200, 100);
    object.Draw(&surface.dc);
    const QRgb window = Rgb(GetSysColor(COLOR_WINDOW));
    const QRgb text = Rgb(GetSysColor(COLOR_BTNTEXT));
    ASSERT_NE(window, text);
    EXPECT_EQ(surface.Pixel(10, 20), text); // the frame
    EXPECT_EQ(surface.Pixel(109, 49), text);
    EXPECT_EQ(surface.Pixel(12, 22), window); // inside, clear of the text
    EXPECT_EQ(surface.Pixel(5, 5), qRgb(255, 255, 255));
    // The text is there, between the frame's insets.
    int dark = 0;
    for (int x = 14; x < 106; ++x)
        for (int y = 24; y < 46; ++y)
            dark += surface.Pixel(x, y) != window;
    EXPECT_GT(dark, 0);
    // The view was busy while drawing, and is not any more.
    EXPECT_FALSE(stage.view.IsBusy());

    // A live window paints itself: nothing drawn over it.
    Start();
    CSurface live(200, 100);
    object.Draw(&live.dc);
    EXPECT_EQ(live.Pixel(10, 20), qRgb(255, 255, 255));
}

} // namespace

namespace {

TEST(CheckImitation, GlyphBoxAndLabelPlaces)
{
    CCtrlStage stage;
    struct Case
    {
        const char* text;
        BOOL textLeft;
        CRect box;
        int labelEdge; // the label's left (text right of the box) or right (text left of it)
    };
    const CRect rect(0, 0, 100, 20);
    const Case cases[] = {
        {"Pump", FALSE, CRect(0, 4, 13, 17), 17},
        {"Pump", TRUE, CRect(87, 4, 100, 17), 83},
        // Without a text the box stands in the middle.
        {"", FALSE, CRect(43, 4, 56, 17), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.textLeft ? " left" : " right"));
        CEditOb object;
        object.SetOwner(&stage.view);
        CSurface surface(120, 30);
        CRect caption;
        EXPECT_EQ(object.DrawCheckLayout(&surface.dc, RGB(0, 0, 255), rect, 13, c.text, c.textLeft, &caption),
                  c.box);
        if (c.labelEdge >= 0) {
            EXPECT_EQ(c.textLeft ? caption.right : caption.left, c.labelEdge);
        }
        EXPECT_EQ(surface.Pixel(99, 0), qRgb(0, 0, 255));
        EXPECT_EQ(surface.Pixel(100, 0), qRgb(255, 255, 255));
    }
    // Back colour -1 leaves the background; the focus flag marks the label, nothing else.
    auto draw = [&](DWORD flags) {
        CEditOb object;
        object.SetOwner(&stage.view);
        object.m_ctrlFlags = flags;
        auto surface = std::make_unique<CSurface>(120, 30);
        CRect caption;
        object.DrawCheckLayout(&surface->dc, COLORREF(-1), rect, 13, "", FALSE, &caption);
        return surface;
    };
    const auto plain = draw(0);
    const auto focused = draw(CHyperCtrl::CTRLFLAG_FOCUSRECT);
    EXPECT_EQ(plain->Pixel(0, 0), qRgb(255, 255, 255));
    // Around the box, 2 larger: (41, 2) to (58, 19).
    bool ringMarked = false;
    for (int x = 41; x < 58; ++x)
        ringMarked |= focused->Pixel(x, 2) != plain->Pixel(x, 2);
    EXPECT_TRUE(ringMarked);
    for (int x = 0; x < 120; ++x)
        EXPECT_EQ(focused->Pixel(x, 25), plain->Pixel(x, 25)) << x;
}

} // namespace

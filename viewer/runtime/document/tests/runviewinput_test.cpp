// The run view's mouse and keys on a real view: messages injected into its window reach the
// generated procedures of objects and the page with their argument blocks; drops, the cursor,
// tooltips, Enter, access keys, commands, edit commands, control colours and the picture of
// objects on the clipboard; Alt drags in edit mode; the waiting messages the view dispatches.
#include "hyperrunview.h"
#include "runviewfixture.h"

#include "hyperruntime.h"
#include "server/hyperserver.h"

#include "model/ctrl/hyperctrl.h"
#include "model/services/viewpasses.h"
#include "model/viewob.h"

#include "com/bstr.h"
#include "gdi/surface.h"
#include "ui/clipboard.h"
#include "ui/docview.h"
#include "ui/frame.h"
#include "ui/menu.h"
#include "ui/modal.h"
#include "ui/oledrop.h"
#include "ui/qtwidget.h"
#include "ui/resources.h"
#include "ui/tooltips.h"
#include "ui/winuser.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QRegion>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
Lines g_calls;

std::string ArgText(const VARIANT& v)
{
    switch (v.vt) {
    case VT_I2:
        return std::to_string(v.iVal);
    case VT_I4:
        return std::to_string(v.lVal);
    case VT_I4 | VT_BYREF:
        return "&" + std::to_string(*v.plVal);
    case VT_BSTR:
        return "'" + Utf8FromBstr(v.bstrVal) + "'";
    case VT_DISPATCH:
        return "effect";
    default:
        return "?";
    }
}

// The runtime that notes every procedure a form calls with its arguments in script order.
class CArgsRuntime : public CHyperRuntime
{
public:
    int VbsInvoke(CVbsContext* context, LPCTSTR procedure, DISPPARAMS* args, VARIANT* result) override
    {
        if (context != nullptr && procedure != nullptr && procedure[0] != '\0') {
            std::string line = procedure;
            for (UINT i = args ? args->cArgs : 0; i > 0; --i)
                line += " " + ArgText(args->rgvarg[i - 1]);
            g_calls.push_back(line);
        }
        return CHyperRuntime::VbsInvoke(context, procedure, args, result);
    }
};

// A drawn object whose body answers a hit code and whose hot spot takes one message.
class CInputOb : public CHyperOb
{
public:
    CInputOb(const char* name, CRect place)
    {
        m_name = name;
        EnsureTransform()->m_rect = place;
        for (CBasicRun* script : {&m_click, &m_dblClick, &m_mouseDown, &m_mouseUp, &m_dragOver, &m_drop})
            script->SetScriptText("Dim a");
    }
    int HitTestPoint(int x, int y) override
    {
        return EnsureTransform()->m_rect.PtInRect(CPoint(x, y)) ? m_hitCode : -1;
    }
    int HitTestHotSpots(int x, int y, UINT message, UINT) override
    {
        return m_spot.PtInRect(CPoint(x, y)) && (message == m_spotMessage || message == WM_MOUSEMOVE) ? 27913
                                                                                                      : 0;
    }
    void Draw(CDC* dc) override { dc->FillSolidRect(&EnsureTransform()->m_rect, m_colour); }
    BOOL IsEnabled() override { return m_enabled; }
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override
    {
        if (id != m_command)
            return CHyperOb::OnCmdMsg(id, code, extra, handlerInfo);
        g_calls.push_back("command " + std::string(m_name) + " " + std::to_string(id));
        return TRUE;
    }
    UINT m_command = 0;

    BOOL m_enabled = TRUE;
    int m_hitCode = HIT_INSIDE;
    CRect m_spot{0, 0, 0, 0};
    UINT m_spotMessage = 0;
    COLORREF m_colour = RGB(200, 0, 0);
};

// A window-backed object over a window of the class given.
class CWindowOb : public CTestWindowOb
{
public:
    CWindowOb(const char* name, const char* cls, CRect place) : CTestWindowOb(name, place, cls) {}
    void Execute(UINT, LPARAM code) override
    {
        g_calls.push_back("execute " + std::string(m_name) + " " + std::to_string(code));
    }
    BOOL WantsReturn() override { return m_wantsReturn; }
    BOOL IsDefaultButton() override { return m_default; }
    UINT GetAccelerator() override { return m_key; }

    BOOL m_wantsReturn = FALSE;
    BOOL m_default = FALSE;
    UINT m_key = 0;
};

// A data object of the formats given, a text block exactly as long as given.
std::unique_ptr<COleDataObject> DataOf(const char* text, size_t size)
{
    auto* source = new COleDataSource;
    if (text != nullptr) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
        std::memcpy(GlobalLock(block), text, size);
        GlobalUnlock(block);
        source->CacheGlobalData(CF_TEXT, block);
    }
    auto data = std::make_unique<COleDataObject>();
    data->Attach(source, TRUE);
    return data;
}

} // namespace

class RunViewInput : public ::testing::Test
{
protected:
    RunViewInput() { g_calls.clear(); }
    ~RunViewInput() override
    {
        if (m_frame != nullptr && ::IsWindow(m_frame->m_hWnd))
            m_frame->DestroyWindow();
    }

    CHyperRunView* Make(const std::vector<CHyperOb*>& objects, int zoom = 100)
    {
        m_view = MakeFramedRunView(objects, &m_server, m_document, m_frame);
        if (m_view == nullptr)
            return nullptr;
        m_view->m_zoom = zoom;
        CHyperViewOb* page = m_view->GetPageObject();
        page->m_scrollBars = zoom != 100;
        for (CBasicRun* script : {&page->m_click, &page->m_dblClick, &page->m_mouseDown, &page->m_mouseUp,
                                  &page->m_dragOver, &page->m_drop, &page->m_dragEnter})
            script->SetScriptText("Dim p");
        m_frame->InitialUpdateFrame(m_document, TRUE);
        g_calls.clear();
        return m_view;
    }

    void Send(UINT message, CPoint at, WPARAM flags = 0)
    {
        m_view->SendMessage(message, flags, MAKELPARAM(at.x, at.y));
    }

    CArgsRuntime m_runtime;
    CHyperServer m_server;
    CHyperRunDoc* m_document = nullptr;
    CFrameWnd* m_frame = nullptr;
    CHyperRunView* m_view = nullptr;
};

TEST_F(RunViewInput, ClicksAreAnUpOnWhatTookTheDown)
{
    auto* a = new CInputOb("A", CRect(10, 10, 60, 40));
    auto* b = new CInputOb("B", CRect(100, 10, 150, 40));
    // An edge or handle code is no hit for the mouse.
    b->m_hitCode = 2;
    ASSERT_NE(Make({a, b}), nullptr);
    struct SStep
    {
        UINT message;
        CPoint at;
        WPARAM flags;
    };
    struct SCase
    {
        const char* name;
        std::vector<SStep> steps;
        Lines calls;
    };
    const SCase cases[] = {
        {"down and up on one object",
         {{WM_LBUTTONDOWN, {15, 12}, MK_LBUTTON}, {WM_LBUTTONUP, {20, 14}, 0}},
         {"A_MouseDown 1 0 5 2", "A_MouseUp 1 0 10 4", "A_Click"}},
        {"down on an object, up on the page",
         {{WM_LBUTTONDOWN, {15, 12}, MK_LBUTTON}, {WM_LBUTTONUP, {80, 80}, 0}},
         {"A_MouseDown 1 0 5 2", "Page1_MouseUp 1 0 80 80"}},
        {"down and up on the page",
         {{WM_LBUTTONDOWN, {80, 80}, MK_LBUTTON | MK_SHIFT}, {WM_LBUTTONUP, {81, 82}, MK_CONTROL}},
         {"Page1_MouseDown 1 1 80 80", "Page1_MouseUp 1 2 81 82", "Page1_Click"}},
        {"down on the page, up on an object",
         {{WM_LBUTTONDOWN, {80, 80}, MK_LBUTTON}, {WM_LBUTTONUP, {15, 12}, 0}},
         {"Page1_MouseDown 1 0 80 80", "A_MouseUp 1 0 5 2"}},
        {"the right button makes no click",
         {{WM_RBUTTONDOWN, {15, 12}, MK_RBUTTON}, {WM_RBUTTONUP, {15, 12}, 0}},
         {"A_MouseDown 2 0 5 2", "A_MouseUp 2 0 5 2"}},
        {"an edge code goes to the page",
         {{WM_LBUTTONDOWN, {110, 20}, MK_LBUTTON}, {WM_LBUTTONUP, {110, 20}, 0}},
         {"Page1_MouseDown 1 0 110 20", "Page1_MouseUp 1 0 110 20", "Page1_Click"}},
        {"double clicks",
         {{WM_LBUTTONDBLCLK, {15, 12}, 0}, {WM_LBUTTONDBLCLK, {80, 80}, 0}},
         {"A_DblClick", "Page1_DblClick"}},
        // The page's double click cleared the down target: no click after it.
        {"an up after a double click", {{WM_LBUTTONUP, {80, 80}, 0}}, {"Page1_MouseUp 1 0 80 80"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        for (const SStep& step : c.steps)
            Send(step.message, step.at, step.flags);
        EXPECT_EQ(g_calls, c.calls);
    }
    EXPECT_EQ(m_view->HitTest(CPoint(110, 20), WM_LBUTTONDOWN), nullptr);
    EXPECT_EQ(m_view->HitTest(CPoint(15, 12), WM_MOUSEMOVE), a);
}

TEST_F(RunViewInput, ScriptsSeeLogicalPointsFromTheObjectsCornerThroughZoomAndScroll)
{
    auto* a = new CInputOb("A", CRect(10, 10, 60, 40));
    ASSERT_NE(Make({a}, 200), nullptr);
    // At zoom 200 the client point (40, 30) is the logical (20, 15).
    Send(WM_LBUTTONDOWN, CPoint(40, 30), MK_LBUTTON | MK_SHIFT | MK_CONTROL);
    EXPECT_EQ(g_calls, (Lines{"A_MouseDown 1 3 10 5"}));
    // The blocks as a table: the view's inputs to the arguments in script order.
    struct SCase
    {
        CHyperOb* object;
        int x, y, button;
        UINT flags;
        Lines args;
    };
    const SCase cases[] = {
        {a, 40, 30, 1, MK_SHIFT, {"1", "1", "10", "5"}},
        {nullptr, 40, 30, 2, MK_CONTROL, {"2", "2", "20", "15"}},
        {a, 0, 0, 0, 0, {"0", "0", "-10", "-10"}},
        // X and Y keep their low 16 bits.
        {nullptr, 0x30000, 2, 1, 0, {"1", "0", "-32768", "1"}},
    };
    for (const SCase& c : cases) {
        DISPPARAMS* args = m_view->MakeMouseEventArgs(c.object, c.x, c.y, c.button, int(c.flags));
        ASSERT_EQ(args->cArgs, 4u);
        Lines seen;
        for (UINT i = args->cArgs; i > 0; --i)
            seen.push_back(ArgText(args->rgvarg[i - 1]));
        EXPECT_EQ(seen, c.args);
        FreeEventArgs(args);
    }
}

TEST_F(RunViewInput, HotSpotsAnswerTheirMessageOutsideTheBody)
{
    auto* a = new CInputOb("A", CRect(10, 10, 60, 40));
    a->m_spot = CRect(70, 10, 90, 30);
    a->m_spotMessage = WM_LBUTTONDOWN;
    ASSERT_NE(Make({a}), nullptr);
    EXPECT_EQ(m_view->HitTest(CPoint(75, 15), WM_LBUTTONDOWN), a);
    // Mouse moves never count hot spots.
    EXPECT_EQ(m_view->HitTest(CPoint(75, 15), WM_MOUSEMOVE), nullptr);
    EXPECT_EQ(m_view->HotSpotMessage(75, 15, WM_LBUTTONDOWN), 27913);
    EXPECT_EQ(m_view->HotSpotMessage(75, 15, WM_RBUTTONDBLCLK), 0);
    // A disabled object's hot spots take nothing.
    a->m_enabled = FALSE;
    EXPECT_EQ(m_view->HotSpotMessage(75, 15, WM_LBUTTONDOWN), 0);
}

TEST_F(RunViewInput, TheCursorComesFromHotSpotsBodiesAndThePage)
{
    auto* a = new CInputOb("A", CRect(10, 10, 60, 40));
    auto* b = new CInputOb("B", CRect(100, 10, 150, 40));
    a->m_cursor = 0x7F8A; // the system's cross
    b->m_hitCode = 2;
    b->m_cursor = 0x7F89; // the system's hand
    a->m_spot = CRect(70, 10, 90, 30);
    ASSERT_NE(Make({a, b}), nullptr);
    auto cursorAt = [this](CPoint at) {
        POINT screen = at;
        ::ClientToScreen(m_view->m_hWnd, &screen);
        ::SetCursorPos(screen.x, screen.y);
        ::SetCursor(nullptr);
        const LRESULT handled =
            m_view->SendMessage(WM_SETCURSOR, WPARAM(m_view->m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return handled ? ::GetCursor() : nullptr;
    };
    EXPECT_EQ(cursorAt(CPoint(20, 20)), ::LoadCursorA(nullptr, MAKEINTRESOURCE(0x7F8A)));
    // An edge code is no hit, yet its object's cursor shows.
    EXPECT_EQ(cursorAt(CPoint(110, 20)), ::LoadCursorA(nullptr, MAKEINTRESOURCE(0x7F89)));
    EXPECT_EQ(m_view->HitTest(CPoint(110, 20), WM_LBUTTONDOWN), nullptr);
    // Nothing there: the page's, else the framework's.
    m_view->GetPageObject()->m_cursor = 0x7F03; // the system's cross
    EXPECT_EQ(cursorAt(CPoint(300, 200)), ::LoadCursorA(nullptr, MAKEINTRESOURCE(0x7F03)));
    // A cursor id that is no resource id is left to the framework.
    for (LONG id : {0L, 0x12345L, -5L}) {
        m_view->GetPageObject()->m_cursor = id;
        EXPECT_NE(cursorAt(CPoint(300, 200)), ::LoadCursorA(nullptr, MAKEINTRESOURCE(0x7F03)));
    }
}

TEST_F(RunViewInput, DropEffectsAndTheDroppedText)
{
    auto* a = new CInputOb("A", CRect(10, 10, 60, 40));
    ASSERT_NE(Make({a}), nullptr);
    const auto none = DataOf(nullptr, 0);
    const auto text = DataOf("pump 3", 7);
    struct SCase
    {
        COleDataObject* data;
        DWORD keys;
        DROPEFFECT effect;
    };
    const SCase cases[] = {
        {none.get(), MK_LBUTTON, DROPEFFECT_NONE},
        {none.get(), MK_CONTROL, DROPEFFECT_NONE},
        {text.get(), MK_LBUTTON, DROPEFFECT_MOVE},
        {text.get(), MK_LBUTTON | MK_CONTROL, DROPEFFECT_COPY},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(m_view->AcceptDropData(c.data, c.keys), c.effect);
        EXPECT_EQ(m_view->OnDragEnter(c.data, c.keys, CPoint(80, 80)), c.effect);
        EXPECT_EQ(m_view->OnDragOver(c.data, c.keys, CPoint(20, 20)), c.effect);
    }
    g_calls.clear();
    EXPECT_EQ(m_view->OnDragOver(text.get(), MK_RBUTTON | MK_SHIFT, CPoint(20, 20)), DROPEFFECT_MOVE);
    EXPECT_TRUE(m_view->OnDrop(text.get(), DROPEFFECT_MOVE, CPoint(20, 20)));
    EXPECT_TRUE(m_view->OnDrop(text.get(), DROPEFFECT_COPY, CPoint(80, 90)));
    // Text, the effect (a holder over it, or a value by reference set to 0), then Button,
    // Shift, X, Y; a drop has no key state.
    EXPECT_EQ(g_calls, (Lines{"A_DragOver 'pump 3' effect 2 1 10 10", "A_Drop 'pump 3' &0 0 0 10 10",
                              "Page1_Drop 'pump 3' &0 0 0 80 90"}));
    // A block without its zero is read within its size.
    EXPECT_EQ(m_view->GetDropText(DataOf("abc", 3).get()), "abc");
    EXPECT_EQ(m_view->GetDropText(DataOf("ab\0cd", 5).get()), "ab");
    EXPECT_EQ(m_view->GetDropText(none.get()), "");
}

TEST_F(RunViewInput, QtDropsReachThePageThroughTheDropTarget)
{
    auto* a = new CInputOb("A", CRect(10, 10, 60, 40));
    ASSERT_NE(Make({a}), nullptr);
    QWidget* widget = WidgetFromHandle(m_view->m_hWnd);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->acceptDrops());
    POINT screen{200, 150};
    ::ClientToScreen(m_view->m_hWnd, &screen);
    const QPoint at = widget->mapFromGlobal(QPoint(screen.x, screen.y));
    QMimeData mime;
    mime.setText("level 7");
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(widget, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(g_calls.size(), 3u);
    // The page's DragEnter hands the key state as its button: left button and Ctrl.
    EXPECT_EQ(g_calls[0], "Page1_DragEnter 9 0 200 150");
    // The drop asks for the effect once more, with the keys as they are then.
    EXPECT_EQ(g_calls[1], "Page1_DragOver 'level 7' effect 0 0 200 150");
    EXPECT_EQ(g_calls[2], "Page1_Drop 'level 7' &0 0 0 200 150");
    // Data without text is refused.
    QMimeData empty;
    QDragEnterEvent refused(at, Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(RunViewInput, TooltipsOfObjectsAndThePage)
{
    auto* a = new CInputOb("A", CRect(10, 10, 60, 40));
    auto* quiet = new CInputOb("Quiet", CRect(100, 10, 150, 40));
    auto* control = new CWindowOb("Edit1", "EDIT", CRect(200, 10, 260, 30));
    a->m_toolTip = "Tank level";
    control->m_toolTip = "Set point";
    ASSERT_NE(Make({a, quiet, control}), nullptr);
    m_view->GetPageObject()->m_toolTip = "Station 4";
    // The need-text request as the thread's tooltip sends it for the view's tool.
    auto ask = [this](UINT flags, UINT_PTR id) {
        NMTTDISPINFOA info{};
        info.hdr.code = TTN_NEEDTEXTA;
        info.hdr.idFrom = id;
        info.uFlags = flags;
        m_view->SendMessage(WM_NOTIFY, 0, LPARAM(&info));
        return std::string(info.szText);
    };
    struct SCase
    {
        CPoint at;
        INT_PTR hit;
        const char* text;
    };
    const SCase cases[] = {
        {{20, 20}, 1, "Tank level"},
        // An object without text hides the page's.
        {{110, 20}, -1, ""},
        {{300, 200}, 1, "Station 4"},
    };
    for (const SCase& c : cases) {
        TOOLINFOA info{};
        EXPECT_EQ(m_view->OnToolHitTest(c.at, &info), c.hit);
        EXPECT_EQ(m_view->GetToolTipText(), c.text);
        if (c.hit == 1) {
            EXPECT_EQ(info.hwnd, m_view->m_hWnd);
            EXPECT_EQ(info.uId, UINT_PTR(m_view->m_hWnd));
            EXPECT_EQ(info.uFlags & (TTF_IDISHWND | TTF_NOTBUTTON | TTF_ALWAYSTIP),
                      TTF_IDISHWND | TTF_NOTBUTTON | TTF_ALWAYSTIP);
            EXPECT_EQ(info.lpszText, LPSTR_TEXTCALLBACKA);
            EXPECT_EQ(ask(TTF_IDISHWND, UINT_PTR(m_view->m_hWnd)), c.text);
        }
    }
    // A control window shows its own tip: the view answers any request with its text.
    TOOLINFOA info{};
    EXPECT_EQ(m_view->OnToolHitTest(CPoint(220, 20), &info), -1);
    EXPECT_EQ(ask(0, 99), "Set point");
    // A text longer than the buffer is cut at 79 bytes, never inside a character.
    a->m_toolTip = CString(std::string(78, 'x').c_str()) + "\xC3\xA9tail";
    EXPECT_EQ(m_view->OnToolHitTest(CPoint(20, 20), &info), 1);
    EXPECT_EQ(ask(TTF_IDISHWND, UINT_PTR(m_view->m_hWnd)), std::string(78, 'x'));
    a->m_toolTip = CString(std::string(100, 'y').c_str());
    m_view->OnToolHitTest(CPoint(20, 20), &info);
    EXPECT_EQ(ask(TTF_IDISHWND, UINT_PTR(m_view->m_hWnd)), std::string(79, 'y'));
}

TEST_F(RunViewInput, ThePictureOfObjectsOnTheClipboardReplaysToPixels)
{
    auto* a = new CInputOb("A", CRect(10, 10, 60, 40));
    auto* b = new CInputOb("B", CRect(40, 20, 90, 60));
    auto* left = new CInputOb("Left", CRect(200, 200, 220, 220));
    b->m_colour = RGB(0, 0, 200);
    ASSERT_NE(Make({a, b, left}), nullptr);
    EXPECT_FALSE(m_view->CopyObjectsAsPicture(nullptr, {}));
    ASSERT_TRUE(m_view->CopyObjectsAsPicture(nullptr, {b, a}));
    ASSERT_TRUE(::OpenClipboard(nullptr));
    auto metafile = HENHMETAFILE(::GetClipboardData(CF_ENHMETAFILE));
    ASSERT_NE(metafile, nullptr);
    // The picture spans the union of the two, 80 by 50, from its own corner.
    QImage surface(80, 50, QImage::Format_RGB32);
    surface.fill(Qt::black);
    HDC hdc = CreateSurfaceDC(&surface, POINT{0, 0}, QRegion());
    const RECT bounds{0, 0, 80, 50};
    EXPECT_TRUE(::PlayEnhMetaFile(hdc, metafile, &bounds));
    DeleteDC(hdc);
    ::CloseClipboard();
    auto at = [&surface](int x, int y) { return surface.pixel(x, y) & 0xFFFFFF; };
    // The first object lies on top; the rest of the picture is white.
    EXPECT_EQ(at(5, 5), 0xC80000u);
    EXPECT_EQ(at(35, 15), 0xC80000u);
    EXPECT_EQ(at(70, 40), 0x0000C8u);
    EXPECT_EQ(at(75, 5), 0xFFFFFFu);
    // Into a data source of the caller's: nothing goes to the clipboard.
    COleDataSource source;
    EXPECT_TRUE(m_view->CopyObjectsAsPicture(&source, {left}));
    EXPECT_TRUE(source.IsDataAvailable(CF_ENHMETAFILE));
}

// A module with the one context menu of the test.
class CMenuModule : public IResourceModule
{
public:
    CMenuModule()
    {
        SMenuItemTemplate popup;
        popup.isPopup = true;
        popup.text = "Tank";
        popup.popup.push_back({"&Fill", 4101, 0, {}, false});
        popup.popup.push_back({"&Drain", 4102, 0, {}, false});
        m_menu.id = 700;
        m_menu.items.push_back(popup);
    }
    const SDialogTemplate* FindDialog(UINT) const override { return nullptr; }
    const SMenuTemplate* FindMenu(UINT id) const override { return id == 700 ? &m_menu : nullptr; }
    const std::vector<ACCEL>* FindAccelerators(UINT) const override { return nullptr; }
    bool FindCursor(UINT, QImage&, POINT&) const override { return false; }
    bool FindString(UINT, std::string&) const override { return false; }

private:
    SMenuTemplate m_menu;
};

TEST_F(RunViewInput, AContextMenusCommandGoesToItsObjectFirst)
{
    auto* a = new CInputOb("A", CRect(10, 10, 60, 40));
    a->m_command = 4102;
    ASSERT_NE(Make({a}), nullptr);
    static CMenuModule module;
    const HINSTANCE saved = AfxGetResourceHandle();
    AfxSetResourceHandle(RegisterResourceModule(&module));
    HMENU shown = nullptr;
    const ModalLoopHook previous = SetModalLoopHook([&shown](const SModalLoop& loop) -> INT_PTR {
        shown = loop.menu;
        return 4102;
    });
    CMenu menu;
    const BOOL tracked = m_view->ShowContextMenu(a, 20, 20, &menu, 700, FALSE);
    SetModalLoopHook(previous);
    AfxSetResourceHandle(saved);
    EXPECT_TRUE(tracked);
    EXPECT_NE(shown, nullptr);
    // The chosen command comes posted; the object answers it, once.
    MSG msg;
    while (::PeekMessageA(&msg, m_view->m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
        ::DispatchMessageA(&msg);
    EXPECT_EQ(g_calls, (Lines{"command A 4102"}));
    EXPECT_FALSE(m_view->OnCommand(4102, 0));
    EXPECT_EQ(g_calls.size(), 1u);
    // A menu the module lacks shows nothing.
    CMenu none;
    EXPECT_FALSE(m_view->ShowContextMenu(a, 20, 20, &none, 701, FALSE));
}

// ---- Waiting messages

namespace {

// A window of its own, beside the view's, that notes the messages from WM_APP it is handed.
class CPumpProbe : public CWnd
{
public:
    enum : UINT {
        kNote = WM_APP + 1,
        kOther = WM_APP + 2,
        kRepost = WM_APP + 3, // posts itself again
        kNested = WM_APP + 4, // pumps again, then notes 0
        kEndView = WM_APP + 5, // destroys the view's frame and the view with it
    };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message < kNote || message > kEndView)
            return CWnd::WindowProc(message, wParam, lParam);
        m_seen.push_back(message - WM_APP);
        if (message == kRepost) {
            PostMessage(kRepost);
        } else if (message == kNested) {
            m_view->PumpMessages(0, 0);
            m_seen.push_back(0);
        } else if (message == kEndView) {
            m_frame->DestroyWindow();
        }
        return 0;
    }
    std::vector<UINT> m_seen;
    CHyperRunView* m_view = nullptr;
    CFrameWnd* m_frame = nullptr;
};

} // namespace

TEST_F(RunViewInput, PumpMessagesDispatchesWhatWaitsInItsRangeAndNoMore)
{
    ASSERT_NE(Make({new CInputOb("A", CRect(10, 10, 60, 40))}), nullptr);
    CPumpProbe probe;
    ASSERT_TRUE(probe.CreateEx(0, nullptr, "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    probe.m_view = m_view;
    probe.m_frame = m_frame;
    using Seen = std::vector<UINT>;
    auto pump = [&](std::vector<UINT> posted, UINT first, UINT last) {
        probe.m_seen.clear();
        for (UINT message : posted)
            probe.PostMessage(message);
        EXPECT_EQ(m_view->PumpMessages(first, last), 0);
        return probe.m_seen;
    };
    auto takeWaiting = [&probe](UINT message) {
        MSG msg;
        return ::PeekMessageA(&msg, probe.m_hWnd, message, message, PM_REMOVE) != FALSE;
    };

    EXPECT_EQ(pump({CPumpProbe::kNote, CPumpProbe::kOther}, CPumpProbe::kNote, CPumpProbe::kNote), Seen{1});
    EXPECT_TRUE(takeWaiting(CPumpProbe::kOther)) << "outside the range it waits on";
    // A message that posts itself again is dispatched a bounded number of times.
    EXPECT_EQ(pump({CPumpProbe::kRepost}, CPumpProbe::kRepost, CPumpProbe::kRepost).size(),
              size_t(CHyperRunView::kMaxPumpedMessages));
    EXPECT_TRUE(takeWaiting(CPumpProbe::kRepost));
    // A handler that pumps again dispatches nothing: the outer pump goes on after it.
    EXPECT_EQ(pump({CPumpProbe::kNested, CPumpProbe::kNote}, 0, 0), (Seen{4, 0, 1}));
    // While the view reads its record or changes its own objects, nothing is dispatched.
    const std::vector<BOOL CHyperRunView::*> refusing = {&CHyperRunView::m_busy, &CHyperRunView::m_loading};
    for (BOOL CHyperRunView::*state : refusing) {
        m_view->*state = TRUE;
        EXPECT_EQ(pump({CPumpProbe::kNote}, 0, 0), Seen{});
        m_view->*state = FALSE;
        EXPECT_EQ(pump({}, 0, 0), Seen{1});
    }
    // The quit is left for the loop outside.
    ::PostQuitMessage(7);
    EXPECT_EQ(pump({CPumpProbe::kNote}, 0, 0), Seen{1});
    MSG quit{};
    EXPECT_TRUE(::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 7u);

    // The end of the form it dispatches waits until the pump returns: nothing is deleted under
    // its caller. The end comes with the next dispatch.
    m_view->PostMessage(WM_COMMAND, ID_HYPER_CLOSEFORM, 0);
    pump({}, WM_COMMAND, WM_COMMAND);
    EXPECT_EQ(m_view->GetObjectList().GetSize(), 1);
    MSG close{};
    ASSERT_TRUE(::PeekMessageA(&close, m_view->m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    ::DispatchMessageA(&close);
    EXPECT_EQ(m_view->GetObjectList().GetSize(), 0);

    // A message that takes the view away ends the pump there.
    EXPECT_EQ(pump({CPumpProbe::kEndView, CPumpProbe::kNote}, 0, 0), Seen{5});
    m_frame = nullptr;
    m_view = nullptr;
    EXPECT_TRUE(takeWaiting(CPumpProbe::kNote));
    probe.DestroyWindow();
}

// Alt held without Shift, in edit mode only.
TEST(RunViewEditMode, AnAltDragIsAltWithoutShiftInEditMode)
{
    class CEditingView : public CHyperRunView
    {
    public:
        BOOL IsEditMode() override { return m_editing; }
        BOOL m_editing = TRUE;
    };
    CEditingView view;
    BYTE saved[256];
    ASSERT_TRUE(::GetKeyboardState(saved));
    struct SCase
    {
        BOOL editing, shift, alt, drag;
    };
    const SCase cases[] = {
        {TRUE, FALSE, TRUE, TRUE},
        {TRUE, TRUE, TRUE, FALSE},
        {TRUE, FALSE, FALSE, FALSE},
        {FALSE, FALSE, TRUE, FALSE},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.editing << c.shift << c.alt);
        BYTE keys[256];
        std::memcpy(keys, saved, sizeof keys);
        keys[VK_SHIFT] = c.shift ? 0x80 : 0;
        keys[VK_MENU] = c.alt ? 0x80 : 0;
        ::SetKeyboardState(keys);
        view.m_editing = c.editing;
        EXPECT_EQ(view.IsAltDragMode(), c.drag);
    }
    ::SetKeyboardState(saved);
}

// ---- Keys and commands

class RunViewKeys : public RunViewInput
{
protected:
    void MakeControls()
    {
        m_button = new CWindowOb("Button1", "BUTTON", CRect(10, 10, 80, 30));
        m_edit = new CWindowOb("Edit1", "EDIT", CRect(10, 40, 80, 60));
        m_default = new CWindowOb("Ok", "BUTTON", CRect(10, 70, 80, 90));
        m_default->m_default = TRUE;
        m_edit->m_key = 'E';
        ASSERT_NE(Make({m_button, m_edit, m_default}), nullptr);
        ASSERT_NE(m_edit->Window(), nullptr);
    }
    BOOL Key(UINT message, WPARAM key)
    {
        MSG msg{::GetFocus(), message, key, 0, 0, {}};
        return m_view->PreTranslateMessage(&msg);
    }
    CWindowOb* m_button = nullptr;
    CWindowOb* m_edit = nullptr;
    CWindowOb* m_default = nullptr;
};

TEST_F(RunViewKeys, EnterRunsTheFocusedButtonOrTheDefaultButton)
{
    MakeControls();
    struct SCase
    {
        const char* name;
        HWND focus;
        BOOL wantsReturn;
        BOOL handled;
        Lines calls;
    };
    const SCase cases[] = {
        {"a button", m_button->Window(), FALSE, TRUE, {"execute Button1 0"}},
        // The edit hears of Enter first (code 0: its entry ends), then the default button acts.
        {"an edit: the default button", m_edit->Window(), FALSE, TRUE, {"execute Edit1 0", "execute Ok 0"}},
        {"an edit that wants Enter", m_edit->Window(), TRUE, -1, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_edit->m_wantsReturn = c.wantsReturn;
        ::SetFocus(c.focus);
        g_calls.clear();
        const BOOL handled = Key(WM_KEYDOWN, VK_RETURN);
        // Without an action the key goes on to dialog navigation.
        if (c.handled != -1) {
            EXPECT_EQ(handled, c.handled);
        }
        EXPECT_EQ(g_calls, c.calls);
    }
    // An access key gives its control the focus with all its text selected.
    ::SetWindowTextA(m_edit->Window(), "42.5");
    ::SetFocus(m_button->Window());
    EXPECT_TRUE(Key(WM_SYSCHAR, 'e'));
    EXPECT_EQ(::GetFocus(), m_edit->Window());
    DWORD start = 1, end = 0;
    ::SendMessageA(m_edit->Window(), EM_GETSEL, WPARAM(&start), LPARAM(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 4u);
    ::SetFocus(m_button->Window());
    Key(WM_SYSCHAR, 'q');
    EXPECT_EQ(::GetFocus(), m_button->Window());
}

TEST_F(RunViewKeys, EscapeClosesAModalFormWithTwo)
{
    MakeControls();
    MSG msg{};
    Key(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_FALSE(::PeekMessageA(&msg, m_frame->m_hWnd, 0x8218, 0x8218, PM_REMOVE));
    m_view->m_modal = TRUE;
    EXPECT_TRUE(Key(WM_KEYDOWN, VK_ESCAPE));
    ASSERT_TRUE(::PeekMessageA(&msg, m_frame->m_hWnd, 0x8218, 0x8218, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_EQ(msg.lParam, 1);
    m_view->m_modal = FALSE;
}

TEST_F(RunViewKeys, CommandsOfTheIdRangeAreSwallowedOthersGoOn)
{
    MakeControls();
    const int id = ::GetDlgCtrlID(m_button->Window());
    g_calls.clear();
    m_view->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(m_button->Window()));
    EXPECT_EQ(g_calls, (Lines{"execute Button1 0"}));
    EXPECT_TRUE(m_view->OnCommand(MAKEWPARAM(0x6F10, 0), 0));
    EXPECT_TRUE(m_view->OnCommand(MAKEWPARAM(0x6F7F, 0), 0));
    EXPECT_FALSE(m_view->OnCommand(MAKEWPARAM(0x6F80, 0), 0));
}

TEST_F(RunViewKeys, EditCommandsActOnTheFocusedEditAndAreEnabledByItsState)
{
    MakeControls();
    const HWND edit = m_edit->Window();
    ::SetWindowTextA(edit, "12345");
    auto enabled = [this](UINT id) {
        struct SUi : CCmdUI
        {
            BOOL on = -1;
            void Enable(BOOL enable) override { on = enable; }
        } probe;
        probe.m_nID = id;
        EXPECT_TRUE(m_view->OnCmdMsg(id, int(CN_UPDATE_COMMAND_UI), &probe, nullptr));
        return probe.on;
    };
    // Not on an edit: everything off.
    ::SetFocus(m_button->Window());
    for (UINT id : {57632u, 57634u, 57635u, 57637u, 57643u})
        EXPECT_FALSE(enabled(id)) << id;
    ::SetFocus(edit);
    ::SendMessageA(edit, EM_SETSEL, 1, 1);
    EXPECT_FALSE(enabled(57634));
    // Clear with an empty selection takes the next character.
    EXPECT_TRUE(m_view->OnCmdMsg(57632, CN_COMMAND, nullptr, nullptr));
    char text[16] = {};
    ::GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "1345");
    ::SendMessageA(edit, EM_SETSEL, 0, 2);
    EXPECT_TRUE(enabled(57634));
    EXPECT_TRUE(enabled(57635));
    EXPECT_TRUE(m_view->OnCmdMsg(57634, CN_COMMAND, nullptr, nullptr));
    EXPECT_TRUE(enabled(57637));
    EXPECT_TRUE(m_view->OnCmdMsg(57635, CN_COMMAND, nullptr, nullptr));
    ::GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "45");
    EXPECT_TRUE(enabled(57643));
    ::SendMessageA(edit, EM_SETSEL, 2, 2);
    EXPECT_TRUE(m_view->OnCmdMsg(57637, CN_COMMAND, nullptr, nullptr));
    ::GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "4513");
}

TEST_F(RunViewKeys, ControlWindowsTakeTheirObjectsColours)
{
    MakeControls();
    m_edit->m_foreColor = RGB(0, 128, 0);
    m_edit->m_backColor = RGB(255, 255, 0);
    HDC dc = ::GetDC(m_edit->Window());
    const LRESULT brush = m_view->SendMessage(WM_CTLCOLOREDIT, WPARAM(dc), LPARAM(m_edit->Window()));
    EXPECT_EQ(::GetTextColor(dc), RGB(0, 128, 0));
    EXPECT_EQ(::GetBkColor(dc), RGB(255, 255, 0));
    LOGBRUSH solid{};
    ASSERT_NE(brush, 0);
    ::GetObjectA(HBRUSH(brush), sizeof solid, &solid);
    EXPECT_EQ(solid.lbColor, RGB(255, 255, 0));
    // With the switch off the framework's answer stands.
    GetRunSettingsRecord().m_controlColours = FALSE;
    const LRESULT framework = m_view->SendMessage(WM_CTLCOLOREDIT, WPARAM(dc), LPARAM(m_edit->Window()));
    EXPECT_NE(::GetTextColor(dc), RGB(0, 128, 0));
    EXPECT_NE(framework, brush);
    GetRunSettingsRecord().m_controlColours = TRUE;
    ::ReleaseDC(m_edit->Window(), dc);
}

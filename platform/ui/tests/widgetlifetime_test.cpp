// The widgets of destroyed windows: a program whose loop is the thread's own (GetMessage,
// PeekMessage, never Qt's exec) makes and destroys windows round after round, a viewer opening
// form after form, and neither its widgets nor its memory grow; and no widget goes while the
// procedure that destroyed its window, or a Qt event of the widget, is still running.
#include "uitest.h"

#include "ui/commctrl.h"
#include "ui/datetime.h"
#include "ui/ipaddress.h"
#include "ui/listview.h"
#include "ui/modal.h"
#include "ui/oledrop.h"
#include "ui/tabctrl.h"
#include "ui/wnd.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_LIFETIME_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QX_LIFETIME_TEST_ASAN)
#define QX_LIFETIME_TEST_ASAN 1
#endif
#ifdef QX_LIFETIME_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

using namespace uitest;

namespace {

// Bytes the program holds on the heap: blocks freed are not counted, also those the address
// sanitizer keeps in its quarantine (which a resident size would count).
size_t LiveHeapBytes()
{
#ifdef QX_LIFETIME_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// What a program's loop does between rounds: retrieves and dispatches what is there.
void RunThreadLoop()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// A child of every class that has a widget of its own or paints itself, placed in a row.
void MakeControlsIn(HWND parent, std::vector<HWND>* made)
{
    struct SChild
    {
        const char* cls;
        DWORD style;
    };
    const SChild children[] = {
        {WC_BUTTONA, BS_PUSHBUTTON},
        {WC_BUTTONA, BS_AUTOCHECKBOX},
        {WC_BUTTONA, BS_AUTORADIOBUTTON},
        {WC_BUTTONA, BS_GROUPBOX},
        {WC_BUTTONA, BS_OWNERDRAW},
        {WC_EDITA, WS_BORDER | ES_AUTOHSCROLL},
        {WC_EDITA, ES_MULTILINE | WS_VSCROLL},
        {WC_STATICA, SS_LEFT},
        {WC_LISTBOXA, LBS_NOTIFY | WS_VSCROLL},
        {WC_COMBOBOXA, CBS_DROPDOWNLIST},
        {WC_COMBOBOXA, CBS_DROPDOWN},
        {WC_SCROLLBARA, SBS_VERT},
        {UPDOWN_CLASSA, 0},
        {TRACKBAR_CLASSA, 0},
        {PROGRESS_CLASSA, 0},
        {WC_LISTVIEWA, LVS_REPORT},
        {WC_TABCONTROLA, 0},
        {DATETIMEPICK_CLASSA, 0},
        {WC_IPADDRESSA, 0},
        {STATUSCLASSNAMEA, 0},
        {TestClass(), WS_HSCROLL | WS_VSCROLL},
    };
    int x = 0;
    for (const SChild& child : children) {
        HWND window =
            CreateWindowExA(0, child.cls, "text", WS_CHILD | WS_VISIBLE | child.style, x, 10, 30, 24, parent,
                            reinterpret_cast<HMENU>(uintptr_t(100 + x)), nullptr, nullptr);
        EXPECT_NE(window, nullptr) << child.cls;
        if (made && window)
            made->push_back(window);
        x += 32;
    }
    // Items, so that lists and combo boxes hold something of their own.
    for (HWND window : made ? *made : std::vector<HWND>()) {
        char cls[32] = {};
        GetClassNameA(window, cls, int(sizeof cls));
        for (int i = 0; i < 5; ++i) {
            const std::string item = "item " + std::to_string(i);
            if (std::string(cls) == WC_LISTBOXA)
                SendMessageA(window, LB_ADDSTRING, 0, LPARAM(item.c_str()));
            else if (std::string(cls) == WC_COMBOBOXA)
                SendMessageA(window, CB_ADDSTRING, 0, LPARAM(item.c_str()));
        }
    }
}

struct SLifetimeCase
{
    const char* name;
    // One round: makes windows and destroys them as such a program does.
    std::function<void(HWND keeper)> round;
};

// Windows made and destroyed round after round, the thread's loop running between rounds:
// after the first rounds (fonts, styles and Qt's caches made once) the widgets are as many as
// before and the heap holds no more. Each round left a widget of every window behind before
// (about 1.7 KB a window, growing for as long as a viewer opened forms).
TEST(WidgetLifetime, WindowsMadeAndDestroyedInALoopLeaveNeitherWidgetsNorMemory)
{
    const SLifetimeCase cases[] = {
        {"a window with a control of every class, destroyed whole",
         [](HWND) {
             HWND top = CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 700, 60});
             std::vector<HWND> made;
             MakeControlsIn(top, &made);
             DestroyWindow(top);
         }},
        {"controls destroyed one by one in a window that stays (a form replaced in its view)",
         [](HWND keeper) {
             std::vector<HWND> made;
             MakeControlsIn(keeper, &made);
             for (HWND window : made)
                 DestroyWindow(window);
         }},
        {"a window closed by a message, destroying itself in its procedure",
         [](HWND) {
             HWND top =
                 CreateTestWindow(nullptr, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 200});
             MakeControlsIn(top, nullptr);
             PostMessageA(top, WM_CLOSE, 0, 0);
             EXPECT_TRUE(PumpUntil([&] { return !IsWindow(top); }));
         }},
    };
    HWND keeper = CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 700, 60});
    for (const SLifetimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kWarmRounds = 5;
        constexpr int kRounds = 40;
        for (int i = 0; i < kWarmRounds; ++i) {
            c.round(keeper);
            RunThreadLoop();
        }
        const qsizetype widgets = QApplication::allWidgets().size();
        // Two stretches of rounds, and the smaller growth counts: what leaks grows in both, while
        // the allocator's own caches (glibc's per-thread cache counts its blocks as in use) settle
        // once; one stretch alone grew by 36 KB without ASan for nothing leaked.
        size_t grown = SIZE_MAX;
        for (int stretch = 0; stretch < 2; ++stretch) {
            const size_t heap = LiveHeapBytes();
            for (int i = 0; i < kRounds; ++i) {
                c.round(keeper);
                RunThreadLoop();
            }
            const size_t now = LiveHeapBytes();
            grown = std::min(grown, now - std::min(heap, now));
        }
        EXPECT_EQ(QApplication::allWidgets().size(), widgets);
        // Far less than one widget a round (each round makes about twenty windows).
        EXPECT_LT(grown, size_t(kRounds) * 512) << grown << " bytes in " << kRounds << " rounds";
    }
    DestroyWindow(keeper);
}

// A procedure that destroys its own window and then runs a nested loop (a script's message box
// after it closed its form) still has its widget when the box is gone: the box's loop runs
// inside the procedure. Once the procedure returned, the thread's next retrieval deletes it.
TEST(WidgetLifetime, AWidgetStaysWhileTheProcedureThatDestroyedItsWindowRuns)
{
    QPointer<QWidget> inLoop, afterLoop;
    HWND window = CreateTestWindow(
        [&](HWND self, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_APP)
                return std::nullopt;
            QPointer<QWidget> widget = WidgetFromHandle(self);
            DestroyWindow(self);
            // The box's loop retrieves and dispatches a message before it ends.
            SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
                inLoop = widget;
                PostMessageA(loop.window, WM_COMMAND, IDOK, 0);
                return kModalContinue;
            });
            MessageBoxA(nullptr, "closed", "Form", MB_OK);
            SetModalLoopHook(nullptr);
            afterLoop = widget;
            // The procedure goes on with its widget.
            if (widget)
                widget->isVisible();
            return 0;
        },
        nullptr, WS_POPUP | WS_VISIBLE);
    QPointer<QWidget> widget = WidgetFromHandle(window);
    ASSERT_TRUE(widget);
    SendMessageA(window, WM_APP, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(inLoop);
    EXPECT_TRUE(afterLoop);
    EXPECT_TRUE(widget);
    RunThreadLoop();
    EXPECT_FALSE(widget);
}

// A drop whose handler destroys its window and shows a box: no window procedure runs, but the
// widget is inside its Qt drop event, which goes on once the handler returned.
class CClosingDropTarget : public COleDropTarget
{
public:
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
    BOOL OnDrop(CWnd* window, COleDataObject*, DROPEFFECT, CPoint) override
    {
        widget = WidgetFromHandle(window->m_hWnd);
        HWND handle = window->Detach();
        DestroyWindow(handle);
        SetModalLoopHook([](const SModalLoop& loop) -> INT_PTR {
            PostMessageA(loop.window, WM_COMMAND, IDOK, 0);
            return kModalContinue;
        });
        MessageBoxA(nullptr, "dropped", "Form", MB_OK);
        SetModalLoopHook(nullptr);
        afterBox = widget;
        return TRUE;
    }
    QPointer<QWidget> widget, afterBox;
};

TEST(WidgetLifetime, AWidgetStaysWhileItsQtEventRuns)
{
    CWnd window;
    ASSERT_TRUE(window.Attach(CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 200, 100})));
    CClosingDropTarget target;
    ASSERT_TRUE(target.Register(&window));
    QPointer<QWidget> widget = WidgetFromHandle(window.m_hWnd);
    ASSERT_TRUE(widget);
    QMimeData mime;
    mime.setText("level 7");
    // Qt hands a drop only to the widget a drag entered.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(target.afterBox);
    EXPECT_TRUE(widget);
    target.Revoke();
    RunThreadLoop();
    EXPECT_FALSE(widget);
}

} // namespace

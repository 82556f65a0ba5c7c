// A plain Win32-style program, written as one would against the real API (its own class,
// window procedure and message loop), runs on the layer: on the UI thread, where its window
// has a widget and takes Qt keyboard input, and on a plain thread.
#include "uitest.h"

#include "ui/qtwidget.h"

#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// ---- the program -------------------------------------------------------------------------

struct SProgramState
{
    // Each WM_TIMER adds one tick; the third destroys the window, and the count then becomes the
    // program's exit code.
    int ticks = 0;
    int paints = 0;
    std::u16string typed;
};
// The window procedure dereferences this without a check, so each test points it at its own state
// before ProgramMain and clears it afterwards.
SProgramState* g_state = nullptr;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        // Timer id 1 with no callback, so WM_TIMER is posted to this window every 30 ms; three
        // ticks end the program after about 90 ms.
        SetTimer(window, 1, 30, nullptr);
        return 0;
    case WM_TIMER:
        if (++g_state->ticks == 3)
            DestroyWindow(window);
        return 0;
    case WM_CHAR:
        // These characters come from TranslateMessage in the loop below, which turns key presses
        // into WM_CHAR.
        g_state->typed += char16_t(wParam);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        ++g_state->paints;
        EndPaint(window, &ps);
        return 0;
    }
    case WM_DESTROY:
        KillTimer(window, 1);
        // The tick count, 3, travels in the WM_QUIT wParam, which ProgramMain returns once
        // GetMessageW sees WM_QUIT.
        PostQuitMessage(g_state->ticks);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

int ProgramMain(HWND* created)
{
    static const WCHAR className[] = u"QxSampleMainWindow";
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainWindowProc;
    wc.lpszClassName = className;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Both tests call ProgramMain, so the second registration fails with
    // ERROR_CLASS_ALREADY_EXISTS and must still go on.
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return -1;
    HWND window = CreateWindowExW(0, className, u"Sample", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  320, 200, nullptr, nullptr, nullptr, nullptr);
    if (!window)
        return -1;
    *created = window;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG msg;
    BOOL result;
    // GetMessageW returns 0 for WM_QUIT and -1 on error; only nonzero, non-error results are
    // dispatched.
    while ((result = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        if (result == -1)
            return -1;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}

// ---- the tests -----------------------------------------------------------------------------

TEST(Win32Program, RunsOnTheUiThreadWithKeyboardInput)
{
    SProgramState state;
    g_state = &state;
    HWND window = nullptr;
    // While the program's loop runs, Qt delivers two key presses to its widget.
    QTimer::singleShot(5, [&] {
        QWidget* widget = WidgetFromHandle(window);
        ASSERT_NE(widget, nullptr);
        for (QString text : {QString("o"), QString("k")}) {
            // Key_O for "o"; for "k", Key_O + (Key_K - Key_O) gives Key_K.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_O + (text == "k" ? Qt::Key_K - Qt::Key_O : 0),
                            Qt::NoModifier, text);
            QCoreApplication::sendEvent(widget, &press);
        }
    });
    EXPECT_EQ(ProgramMain(&window), 3);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(state.typed, u"ok");
    EXPECT_GE(state.paints, 1);
    g_state = nullptr;
}

TEST(Win32Program, RunsOnAPlainThread)
{
    SProgramState state;
    g_state = &state;
    int result = 0;
    HWND window = nullptr;
    {
        // The braces end the thread object's scope only after its handle was signalled, within ten
        // seconds.
        uitest::CTestThread thread([&] { result = ProgramMain(&window); });
        ASSERT_EQ(WaitForSingleObject(thread.Handle(), 10000), WAIT_OBJECT_0);
    }
    EXPECT_EQ(result, 3);
    EXPECT_GE(state.paints, 1);
    // The destroyed window's handle maps to no widget.
    EXPECT_EQ(WidgetFromHandle(window), nullptr);
    g_state = nullptr;
}

} // namespace

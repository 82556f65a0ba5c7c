// Test support of the window layer: windows whose procedure is a lambda, threads with a kernel
// handle, and a loop that pumps until a condition holds.
#ifndef QX_UI_TESTS_UITEST_H
#define QX_UI_TESTS_UITEST_H

#include "ui/qtwidget.h"
#include "ui/winuser.h"

#include "base/timebase.h"
#include "kernel/sync.h"

#include <QApplication>
#include <QWidget>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace uitest {

// With QX_UI_SNAPSHOTS=<folder>, tests save what a window shows as <folder>/<name>.png, to be
// looked at.
inline void Snapshot(HWND window, const char* name)
{
    QByteArray folder = qgetenv("QX_UI_SNAPSHOTS");
    QWidget* widget = folder.isEmpty() ? nullptr : WidgetFromHandle(window);
    if (widget)
        widget->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
}

using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

inline std::mutex& HandlerLock()
{
    static std::mutex lock;
    return lock;
}
inline std::map<HWND, Handler>& Handlers()
{
    static std::map<HWND, Handler> handlers;
    return handlers;
}
inline thread_local Handler t_pending;

inline LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Handler handler;
    {
        std::lock_guard<std::mutex> guard(HandlerLock());
        auto it = Handlers().find(window);
        if (it == Handlers().end() && t_pending) {
            it = Handlers().emplace(window, t_pending).first;
            t_pending = nullptr;
        }
        if (it != Handlers().end())
            handler = it->second;
    }
    std::optional<LRESULT> result;
    if (handler)
        result = handler(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        std::lock_guard<std::mutex> guard(HandlerLock());
        Handlers().erase(window);
    }
    return result ? *result : DefWindowProcA(window, message, wParam, lParam);
}

inline const char* TestClass()
{
    static const char* name = [] {
        WNDCLASSA cls{};
        cls.lpfnWndProc = TestWindowProc;
        cls.lpszClassName = "QxTestWindow";
        RegisterClassA(&cls);
        return "QxTestWindow";
    }();
    return name;
}

// A window on the calling thread whose messages go to handler first.
inline HWND CreateTestWindow(Handler handler, HWND parent = nullptr, DWORD style = 0,
                             RECT rect = {0, 0, 100, 50}, UINT id = 0, DWORD exStyle = 0)
{
    t_pending = std::move(handler);
    if (parent)
        style |= WS_CHILD;
    HWND window = CreateWindowExA(exStyle, TestClass(), "", style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(uintptr_t(id)),
                                  nullptr, nullptr);
    t_pending = nullptr;
    return window;
}

// A thread with a kernel handle (so that MsgWaitForMultipleObjects can wait for it).
class CTestThread
{
public:
    explicit CTestThread(std::function<void()> body) : m_body(std::move(body))
    {
        m_handle = CreateThread(nullptr, 0, &CTestThread::Run, this, 0, &m_id);
    }
    ~CTestThread()
    {
        WaitForSingleObject(m_handle, 30000);
        CloseHandle(m_handle);
    }
    HANDLE Handle() const { return m_handle; }
    DWORD Id() const { return m_id; }

private:
    static DWORD Run(LPVOID self)
    {
        static_cast<CTestThread*>(self)->m_body();
        return 0;
    }
    std::function<void()> m_body;
    HANDLE m_handle = nullptr;
    DWORD m_id = 0;
};

// Pumps the calling thread's messages until the condition holds or the time is out.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000)
{
    uint64_t start = GetTickCount64();
    while (!done()) {
        if (GetTickCount64() - start > timeoutMs)
            return false;
        MSG msg;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    return true;
}

// An event the tests wait on with a time-out.
class CTestEvent
{
public:
    CTestEvent() : m_handle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~CTestEvent() { CloseHandle(m_handle); }
    void Set() { SetEvent(m_handle); }
    bool Wait(DWORD ms = 10000) { return WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0; }
    HANDLE Handle() const { return m_handle; }

private:
    HANDLE m_handle;
};

} // namespace uitest

#endif

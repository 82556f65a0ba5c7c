// Test support of the worker thread: a completion window on the UI thread with a view that
// records what completions tell it, a pump that waits for a condition, and the boxes the modal
// hook answered.
#ifndef QX_COMM_TESTS_WORKERTEST_H
#define QX_COMM_TESTS_WORKERTEST_H

#include "comm/worker.h"

#include "kernel/testing/tempdir.h"

#include "base/timebase.h"
#include "kernel/sync.h"
#include "ui/modal.h"
#include "ui/winuser.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace workertest {

class CRecordingView : public CComMsgView
{
public:
    void OnCommStarted() override { ++m_started; }
    void OnAccessLevel(int level) override { m_levels.push_back(level); }

    int m_started = 0;
    std::vector<int> m_levels;
};

// A window of the UI thread that runs completions with its view, answers the document path and
// counts its timers.
class CCompletionWindow
{
public:
    CCompletionWindow()
    {
        static const char* className = [] {
            WNDCLASSA cls{};
            cls.lpfnWndProc = &CCompletionWindow::Proc;
            cls.lpszClassName = "QxCommTestWindow";
            RegisterClassA(&cls);
            return "QxCommTestWindow";
        }();
        m_window = CreateWindowExA(0, className, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        Windows()[m_window] = this;
    }
    ~CCompletionWindow()
    {
        Windows().erase(m_window);
        DiscardComMsgCompletions(m_window);
        DestroyWindow(m_window);
    }
    CCompletionWindow(const CCompletionWindow&) = delete;
    CCompletionWindow& operator=(const CCompletionWindow&) = delete;

    HWND Handle() const { return m_window; }

    CRecordingView m_view;
    bool m_withView = true;
    std::string m_documentPath;
    bool m_answerPath = false;
    int m_completions = 0;
    std::map<UINT_PTR, int> m_timers;
    std::function<void(UINT_PTR)> m_onTimer;

private:
    static std::map<HWND, CCompletionWindow*>& Windows()
    {
        static std::map<HWND, CCompletionWindow*> windows;
        return windows;
    }
    static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto found = Windows().find(window);
        CCompletionWindow* self = found == Windows().end() ? nullptr : found->second;
        if (self && message == WM_COMMSG_COMPLETE) {
            ++self->m_completions;
            CompleteComMsg(self->m_withView ? &self->m_view : nullptr, lParam);
            return 0;
        }
        if (self && message == WM_GETDOCUMENTPATH)
            return self->m_answerPath ? reinterpret_cast<LRESULT>(new CString(self->m_documentPath.c_str()))
                                      : 0;
        if (self && message == WM_TIMER) {
            ++self->m_timers[wParam];
            if (self->m_onTimer)
                self->m_onTimer(wParam);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    HWND m_window;
};

// Pumps the UI thread's messages until the condition holds; false after the time-out.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 20000)
{
    const uint64_t start = GetTickCount64();
    while (!done()) {
        if (GetTickCount64() - start > timeoutMs)
            return false;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    return true;
}

struct SBox
{
    std::string text;
    UINT type;
};

// Answers every message box with OK and keeps what it showed, for the length of a test;
// `m_duringBox` runs once while the next box shows.
class CBoxRecorder
{
public:
    CBoxRecorder()
    {
        m_previous = SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind != EModalKind::MessageBox)
                return IDCANCEL;
            m_boxes.push_back({loop.text, loop.type});
            if (m_duringBox)
                std::exchange(m_duringBox, nullptr)();
            return IDOK;
        });
    }
    ~CBoxRecorder() { SetModalLoopHook(m_previous); }
    CBoxRecorder(const CBoxRecorder&) = delete;
    CBoxRecorder& operator=(const CBoxRecorder&) = delete;

    std::vector<SBox> m_boxes;
    std::function<void()> m_duringBox;

private:
    ModalLoopHook m_previous;
};

#ifdef QX_REGSVR
// A registry store of the suite's own with the port sharing server registered in it, so that the
// worker creates the real server by its ProgID (QX_REGSVR and QX_MULTIPELLIN_LIBRARY of the
// worker tests' build).
class CPortServerStore
{
public:
    explicit CPortServerStore(const char* name) : m_store(name)
    {
        setenv("QX_REGISTRY_DIR", m_store.Path().c_str(), 1);
        const std::string command = std::string(QX_REGSVR) + " " + QX_MULTIPELLIN_LIBRARY + " >/dev/null";
        m_registered = std::system(command.c_str()) == 0;
    }
    ~CPortServerStore() { unsetenv("QX_REGISTRY_DIR"); }
    CPortServerStore(const CPortServerStore&) = delete;
    CPortServerStore& operator=(const CPortServerStore&) = delete;

    bool IsRegistered() const { return m_registered; }

private:
    qxtesting::CTempDir m_store;
    bool m_registered = false;
};
#endif

} // namespace workertest

#endif

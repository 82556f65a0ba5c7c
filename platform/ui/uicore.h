// The window layer's inner state: window classes, the window table, and one message queue
// per thread. Private to qxui.
//
// Locking: one recursive lock guards the window table and every window record's fields
// (WindowLock). Each thread queue has its own lock for its lists. Neither is ever held while
// a window procedure, a timer procedure or Qt runs, and nobody blocks while holding one.
#ifndef QX_UI_UICORE_H
#define QX_UI_UICORE_H

#include "ui/winuser.h"

#include <QRect>
#include <QRegion>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CWnd;
class CWindowBackend;
class CControlState;
class CThreadQueue;
class QImage;

namespace qxui {

// The built-in window kinds; a registered class is Plain.
enum class EWindowKind {
    Plain,
    Dialog,
    Button,
    Edit,
    Static,
    ListBox,
    ComboBox,
    ScrollBar,
    UpDown,
    Trackbar,
    Progress,
    Tooltip,
    StatusBar,
    ListView,
};

struct SWindowClass
{
    std::string name;
    WNDPROC proc = nullptr;
    UINT style = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    bool wide = false;   // registered with RegisterClassW: its procedure speaks UTF-16 text
    bool system = false; // one of the built-in control classes
    EWindowKind kind = EWindowKind::Plain;
};

struct SScrollBarState
{
    int min = 0;
    int max = 100;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    bool shown = false;
    bool disabled = false;
};

struct SWindow
{
    HWND handle = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<CThreadQueue> queue;
    std::shared_ptr<const SWindowClass> cls;
    WNDPROC proc = nullptr;
    bool wideProc = false; // the current procedure speaks UTF-16 text
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT_PTR id = 0; // control id of a child
    HMENU menu = nullptr;
    HWND parent = nullptr; // of a child window
    HWND owner = nullptr;  // of a top-level window
    bool messageOnly = false;
    std::vector<HWND> children; // z-order: the first is on top
    RECT rect{};                // in the parent's client coordinates; a top-level window's in screen ones
    std::string text;           // UTF-8
    LONG_PTR userData = 0;
    std::vector<BYTE> extra; // cbWndExtra bytes (dialogs keep DWLP_ values here)
    HFONT font = nullptr;
    HCURSOR cursor = nullptr;
    CWnd* cwnd = nullptr;     // the permanent framework object, if any
    CWnd* tempCwnd = nullptr; // a framework object made by CWnd::FromHandle, freed with the window
    std::unique_ptr<CControlState> control;
    CWindowBackend* backend = nullptr; // the widget, on the UI thread
    QRegion update;                    // invalid part of the client area
    bool eraseBackground = false;
    bool internalPaint = false;
    bool redrawOff = false;
    bool created = false;
    bool destroying = false;
    bool destroyed = false;
    bool sizeSent = false;
    SScrollBarState scroll[2];
    // Backing pixels of a window that paints itself. They cover only the part of the window
    // that can be seen (`visibleArea`, window coordinates: the window cut by its ancestors'
    // client areas, a top-level window by its largest tracking size), so a window as large as
    // outside input makes it never costs more memory than a screen.
    std::unique_ptr<QImage> surface;
    QRect visibleArea;
    INT_PTR dialogResult = 0;
    bool dialogEnded = false;

    SWindow();
    ~SWindow();
};

using WindowPtr = std::shared_ptr<SWindow>;

std::recursive_mutex& WindowLock();
// The record of a live window (not yet destroyed); null otherwise.
WindowPtr LookupWindow(HWND window);
// The same, setting ERROR_INVALID_WINDOW_HANDLE when there is none.
WindowPtr CheckWindow(HWND window);
// Every live window of a thread (0: of every thread).
std::vector<WindowPtr> WindowsOfThread(DWORD threadId);
std::vector<WindowPtr> AllWindows();

std::shared_ptr<const SWindowClass> FindClass(const std::string& name);
void RegisterSystemClass(const char* name, WNDPROC proc, EWindowKind kind, UINT style, HCURSOR cursor,
                         HBRUSH background);
EWindowKind KindOf(const WindowPtr& window);

// Calls a window's procedure on this thread, converting text for a UTF-16 procedure.
LRESULT CallWindowProcedure(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam);
// The window whose procedure runs innermost on this thread, or null.
HWND RunningProcedureWindow();
// Sends from any thread (SendMessageA without its handle check).
LRESULT SendTo(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam);
// Sends to the parent of a child window (WM_COMMAND and WM_NOTIFY of controls); 0 without one.
LRESULT SendToParent(HWND child, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendCommandToParent(HWND control, UINT code);

// Window coordinates come from outside input (templates, forms): sums of them saturate at the
// limits of LONG instead of wrapping.
inline LONG SaturateLong(int64_t value)
{
    return LONG(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
inline RECT RectFromSize(int64_t x, int64_t y, int64_t cx, int64_t cy)
{
    return RECT{SaturateLong(x), SaturateLong(y), SaturateLong(x + std::max<int64_t>(0, cx)),
                SaturateLong(y + std::max<int64_t>(0, cy))};
}

// A message the layer keeps in a thread's queue.
struct SQueuedMessage
{
    MSG msg{};
    std::u16string text; // the characters of a key press, for TranslateMessage
    int modifiers = -1;  // of input: bit 0 shift, 1 control, 2 alt; -1 not known
};

struct SSentMessage
{
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    std::atomic<bool> done{false};
    std::atomic<bool> senderLooking{false}; // the sender spins on `done`: no wake needed
    std::shared_ptr<CThreadQueue> sender;   // null for a send nobody waits for
    bool waited = false;                    // a sender blocks on it (set before it is queued)
    // SendCallToWindowThread: run in the window procedure's place; no ReplyMessage inside it
    // answers the sender, who waits for the whole call.
    std::function<LRESULT()> call;
};

struct STimer
{
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    uint64_t due = 0;
};

// Drives a thread's queue from Qt's event loop (the UI thread); see qtpump.cpp.
class IQueueDriver
{
public:
    virtual ~IQueueDriver() = default;
    // A message arrived, or a timer or paint became due: make sure someone looks.
    virtual void RequestPump() = 0;
    // Blocks until Qt or the queue has something (at most `milliseconds`).
    virtual void WaitForEvents(DWORD milliseconds) = 0;
    // Processes the Qt events that are waiting, without blocking.
    virtual void ProcessPendingEvents() = 0;
    // The timers changed: the earliest is due at `due` (ticks; 0 for none).
    virtual void TimersChanged(uint64_t due) = 0;
    // The thread retrieves outside every window procedure: the widgets of the windows destroyed
    // since can go.
    virtual void DeleteReleasedWidgets() = 0;
};

} // namespace qxui

// One per thread that used the layer.
class CThreadQueue
{
public:
    explicit CThreadQueue(DWORD threadId);
    ~CThreadQueue();

    const DWORD m_threadId;
    std::mutex m_lock;
    std::deque<qxui::SQueuedMessage> m_posted;
    std::deque<qxui::SQueuedMessage> m_input;
    std::deque<std::shared_ptr<qxui::SSentMessage>> m_sent;
    std::deque<std::function<void()>> m_tasks;
    std::vector<qxui::STimer> m_timers;
    std::vector<HWND> m_paint; // windows with an update region
    bool m_quit = false;
    int m_quitCode = 0;
    bool m_alive = true;
    // Manual-reset event set by Wake(), for a blocked SendMessage and for
    // MsgWaitForMultipleObjects with objects; the owner's other waits use the queue's own signal
    // below, which wakes this one thread instead of every waiter of the process.
    HANDLE m_wake = nullptr;

    // Owner thread only.
    std::vector<qxui::SSentMessage*> m_receiving;
    HWND m_focus = nullptr;
    HWND m_active = nullptr;
    HWND m_capture = nullptr;
    DWORD m_messageTime = 0;
    POINT m_messagePos{};
    qxui::SQueuedMessage m_lastKey; // the last key press retrieved, with its characters
    BYTE m_keyState[256] = {};
    int m_loopDepth = 0; // retrievals waiting on this thread
    // Window procedures running on this thread (a send or a nested loop inside one nests another).
    int m_procedureDepth = 0;
    // Set while Qt's event loop drives this thread (the UI thread); read by any thread under
    // m_lock.
    qxui::IQueueDriver* m_driver = nullptr;
    // What arrived since the last retrieval (QS_ bits), for MsgWaitForMultipleObjects.
    UINT m_newBits = 0;
    uint64_t m_lastQtProcessing = 0;

    // Something may have arrived: wakes the owner wherever it waits.
    void Wake();
    // Owner only, like a manual-reset event: forget earlier wakes before looking at the queue,
    // then wait for the next one (at most `milliseconds`).
    void ResetWake();
    void WaitForWake(DWORD milliseconds);

private:
    std::mutex m_wakeLock;
    std::condition_variable m_wakeSignal;
    bool m_woken = false;
};

struct SModalLoop;
struct SDialogTemplate;
struct IModalLoopObserver;

namespace qxui {

// A modal loop from before its window shows to its end: the thread's modal observer
// (base/modalobserver.h) is told, and a loop it refuses shows nothing and ends at once as
// cancelled. Every loop that RunModalLoop runs begins in one of these.
class CModalLoopBegin
{
public:
    CModalLoopBegin();
    ~CModalLoopBegin();
    CModalLoopBegin(const CModalLoopBegin&) = delete;
    CModalLoopBegin& operator=(const CModalLoopBegin&) = delete;
    bool Refused() const { return m_refused; }

private:
    IModalLoopObserver* m_observer = nullptr; // told of the end
    bool m_refused = false;
};

// A modal dialog box whose loop the modal hook sees as `loop` (a message box is one); IDCANCEL,
// with nothing made, when the thread's modal observer refuses it.
INT_PTR RunDialogBox(HINSTANCE instance, const SDialogTemplate* dialog, HWND parent, DLGPROC proc,
                     LPARAM param, SModalLoop loop);

// The calling thread's queue, made on first use.
std::shared_ptr<CThreadQueue> CurrentQueue();
// A thread's queue when that thread made one; null otherwise.
std::shared_ptr<CThreadQueue> QueueOfThread(DWORD threadId);
// Serves the messages other threads sent to this one; TRUE when one was served.
bool ServeSentMessages(CThreadQueue& queue);
// Whether the calling thread is inside a message another thread sent and still waits for (not
// yet answered by ReplyMessage; a notify is waited for by nobody).
bool InWaitedSend();
// Runs the tasks other threads handed to this one. They stand for posted thread messages
// (WM_QX_TASK), so only a retrieval that would take such a message runs them.
bool RunQueuedTasks(CThreadQueue& queue);
// Waits as WaitMessage does, but returns as soon as `ended` answers true after anything woke the
// thread (a modal loop whose end came from Qt, as a menu's choice does). TRUE: a message came.
bool WaitMessageUntil(const std::function<bool()>& ended);
// Blocks the calling thread until its queue wakes or the time passes.
void WaitOnQueue(CThreadQueue& queue, DWORD milliseconds);
// Milliseconds until the thread's next timer, INFINITE when it has none.
DWORD NextTimerDelay(CThreadQueue& queue);
// Queues an input message (from the widgets) for the window's thread.
void QueueInput(HWND window, const MSG& msg, std::u16string text = {}, int modifiers = -1);
void AddPaintWindow(const WindowPtr& window);
void RemovePaintWindow(CThreadQueue& queue, HWND window);
void DropWindowFromQueue(const WindowPtr& window);
// Hands a task to a thread; it runs there during its next message retrieval (never lost to
// a modal loop). FALSE when that thread has no queue.
bool PostTask(DWORD threadId, std::function<void()> task);

// Windows.
void DestroyThreadWindows(DWORD threadId);
void ClientOffset(const WindowPtr& window, int& left, int& top, int& right, int& bottom);
RECT ClientRectOf(const WindowPtr& window);
POINT ClientOriginOnScreen(const WindowPtr& window);
void SetWindowTextInternal(const WindowPtr& window, const std::string& text);
bool IsDescendant(HWND ancestor, HWND window);
void SetCursorPosition(POINT point);

// Painting pieces that stand on the drawing layer (paint.cpp).
// A device context over the window's surface: its client area, or the whole window; drawing
// is clipped to `clip` (client coordinates) when it is not empty.
HDC CreateWindowDC(const WindowPtr& window, bool wholeWindow, const QRegion& clip);
void ReleaseWindowDC(const WindowPtr& window, HDC dc, const QRegion& shown);
LRESULT DefaultEraseBackground(const WindowPtr& window, HDC dc);
LRESULT DefaultCtlColor(UINT message, HDC dc);

// Text of A and W procedures.
std::string Utf8FromWide(LPCWSTR text);
std::u16string WideFromUtf8(const std::string& text);
int CopyTextOut(const std::string& text, LPSTR buffer, int size);

// The framework's creation hook: the CWnd that the next window made on this thread belongs to.
void SetCreatingWindow(CWnd* wnd, void (*attach)(CWnd*, HWND));
// The framework frees the CWnd that FromHandle made for a window when the window goes.
void SetTempWindowDeleter(void (*deleter)(CWnd*));

// Runs fn on the window's thread when that is another one (by a send); FALSE when the caller
// is the window's thread and should act itself.
bool RunOnOwner(const WindowPtr& window, const std::function<LRESULT()>& fn, LRESULT& result);
// The z-order of top-level windows, the first on top (under WindowLock).
std::vector<HWND>& TopLevelOrder();
RECT DesktopRect();
// The largest size of a top-level window: the virtual screen and the sizing frame around it.
SIZE MaxTrackSize();
// What DefWindowProc and window creation ask a window's WM_GETMINMAXINFO with.
MINMAXINFO DefaultMinMaxInfo();
// The part of a window that can be seen, in window coordinates (empty when none).
QRect VisibleAreaOf(const WindowPtr& window);
// A window moved, was resized, reparented or changed its frame: the visible parts of it and of
// its descendants follow (surfaces kept where they overlap, newly seen parts invalidated).
void RefreshVisibleAreas(const WindowPtr& window);

inline bool IsCtlColorMessage(UINT message)
{
    return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

// Internal message: run the std::function<LRESULT()> at wParam on the window's thread.
constexpr UINT WM_QX_INVOKE = 0x03F1;
// Internal thread message that a task handed to a thread stands for (never retrieved).
constexpr UINT WM_QX_TASK = 0x03F2;
// Internal message: destroy yourself (a child whose parent of another thread is going).
constexpr UINT WM_QX_DESTROYSELF = 0x03F0;

// The widget side: makes the backend of a window created on the UI thread (none elsewhere).
using BackendFactory = CWindowBackend* (*)(const WindowPtr& window);
void SetBackendFactory(BackendFactory factory);

} // namespace qxui

#endif

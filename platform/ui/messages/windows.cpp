// Window classes, the window table, creation and destruction in Win32's order, the window
// tree, window longs and text, and the default window procedure.
#include "ui/backend.h"
#include "ui/controls/controlstate.h"
#include "ui/pumphooks.h"
#include "ui/qtbridge.h"
#include "ui/uicore.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "kernel/sync.h"

#include <QImage>
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

using namespace qxui;

// Keeps the process-wide window table and class registry behind one recursive lock, and builds
// window creation, destruction, the window tree, window longs and text on top of it. Each window
// is a shared SWindow record keyed by a handle given out in rising order; g_topLevel holds the
// top-level z-order and each parent record lists its children. CreateWindowInternal registers a
// record, attaches a backend, then sends WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_SIZE,
// WM_MOVE and WM_PARENTNOTIFY in that order. DestroyWindow marks the subtree, destroys owned
// windows, sends WM_DESTROY top-down and WM_NCDESTROY bottom-up, and RemoveWindow then drops each
// record from the tables. Procedures run through CallWindowProcedure, which tracks nesting per
// thread, converts text for wide procedures and turns private messages from other threads into a
// destroy or a function call.
SWindow::SWindow() = default;
SWindow::~SWindow() = default;

namespace {

// Handles start at kFirstHandle and grow by kHandleStep and are never handed out twice, so a
// window made later has a larger handle than one made earlier; WindowsOfThread and
// DestroyThreadWindows sort by this.
constexpr uintptr_t kFirstHandle = 0x20000;
constexpr uintptr_t kHandleStep = 4;
// The desktop handle has no record in g_windows and lies below kFirstHandle, so it never equals a
// made handle; IsWindow accepts it, while creation and SetParent treat it as no parent.
const HWND kDesktop = reinterpret_cast<HWND>(uintptr_t(0x10010));

// Compares class names without regard to case, so "Button" and "BUTTON" find the same class and
// registering one after the other fails as a duplicate.
struct SClassKeyLess
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// Recursive because functions that hold it call LookupWindow, ClassNameOf and others that take it
// again; it guards g_windows, g_topLevel, g_classes, g_atoms and the record fields written under
// it.
std::recursive_mutex g_windowLock;
// Every live window by handle; RemoveWindow takes a record out, but anyone still holding its
// WindowPtr keeps the record itself alive.
std::unordered_map<HWND, WindowPtr> g_windows;
std::vector<HWND> g_topLevel; // z-order of top-level windows, the first on top
uintptr_t g_nextHandle = kFirstHandle;
// Windows share the same shared_ptr as this map, which is how UnregisterClassA finds windows still
// using a class.
std::map<std::string, std::shared_ptr<const SWindowClass>, SClassKeyLess> g_classes;
// Maps each atom RegisterClassInternal hands out back to its class name, so ClassNameOf can take
// an atom cast to a pointer in place of a name.
std::unordered_map<ATOM, std::string> g_atoms;
// Atoms count up from here, one per registration, and are not given out again after a class is
// unregistered.
ATOM g_nextAtom = 0xC000;
// Set by SetBackendFactory; while it is null, windows are made without a backend.
BackendFactory g_backendFactory = nullptr;
// Called by RemoveWindow with the window's tempCwnd, only when both are set.
void (*g_tempWindowDeleter)(CWnd*) = nullptr;

// Hand-off set by SetCreatingWindow: the next window this thread creates is attached to this CWnd
// through t_attachWnd before any message reaches its procedure.
thread_local CWnd* t_creatingWnd = nullptr;
thread_local void (*t_attachWnd)(CWnd*, HWND) = nullptr;

// The first window made sets the layer up: the built-in classes, and widgets on the UI thread.
void EnsureLayerReady()
{
    // call_once installs the backend and registers the built-in control classes once per process,
    // whichever thread comes first; the queue binding runs on every call, because BindQueueToQt
    // returns at once unless it is on the Qt application thread, for that thread's own queue, with
    // no driver yet.
    static std::once_flag once;
    std::call_once(once, [] {
        InstallQtBackend();
        RegisterControlClasses();
    });
    BindQueueToQt(CurrentQueue());
}

HWND MakeHandle()
{
    // Called only under g_windowLock, which keeps two threads from getting the same handle.
    HWND handle = reinterpret_cast<HWND>(g_nextHandle);
    g_nextHandle += kHandleStep;
    return handle;
}

// A null name gives an empty string, which matches no class because RegisterClassInternal refuses
// empty names. A value that passes IS_INTRESOURCE is an atom and is looked up in g_atoms; an
// unknown atom also yields an empty string.
std::string ClassNameOf(LPCSTR name)
{
    if (!name)
        return {};
    if (IS_INTRESOURCE(name)) {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        auto it = g_atoms.find(ATOM(uintptr_t(name)));
        return it == g_atoms.end() ? std::string() : it->second;
    }
    return name;
}

// Rejects an empty name or a null procedure, then a name already registered in any case, returning
// 0 with the last error set; on success it stores the class and returns the new atom.
ATOM RegisterClassInternal(SWindowClass cls)
{
    if (cls.name.empty() || !cls.proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    if (g_classes.count(cls.name)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ATOM atom = g_nextAtom++;
    g_atoms[atom] = cls.name;
    std::string name = cls.name;
    // The key is copied out first: the class is moved into the shared object on this line, and the
    // right side of the assignment runs before the map lookup, so cls.name would already be empty.
    g_classes[name] = std::make_shared<const SWindowClass>(std::move(cls));
    return atom;
}

template <class W> SWindowClass ClassFrom(const W& wndClass, std::string name, bool wide)
{
    SWindowClass cls;
    cls.name = std::move(name);
    cls.proc = wndClass.lpfnWndProc;
    cls.style = wndClass.style;
    cls.wndExtra = std::clamp(wndClass.cbWndExtra, 0, 40);
    cls.instance = wndClass.hInstance;
    cls.icon = wndClass.hIcon;
    cls.cursor = wndClass.hCursor;
    cls.background = wndClass.hbrBackground;
    cls.wide = wide;
    return cls;
}

// The window and its descendants, parents before children.
void CollectSubtree(const WindowPtr& window, std::vector<WindowPtr>& out)
{
    // Must run with g_windowLock held, as it reads children lists and g_windows directly; a child
    // handle no longer in g_windows is skipped along with its subtree.
    out.push_back(window);
    for (HWND child : window->children) {
        auto it = g_windows.find(child);
        if (it != g_windows.end())
            CollectSubtree(it->second, out);
    }
}

// Takes a window out of every table; its record lives on for whoever still holds it.
void RemoveWindow(const WindowPtr& window)
{
    CWindowBackend* backend = nullptr;
    CWnd* temp = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        // A second removal of the same record returns here, so FinishDestroyBottomUp and
        // DestroyThreadWindows can both reach a window without releasing its backend twice.
        if (window->destroyed)
            return;
        window->destroyed = true;
        if (window->parent) {
            auto it = g_windows.find(window->parent);
            if (it != g_windows.end()) {
                auto& siblings = it->second->children;
                siblings.erase(std::remove(siblings.begin(), siblings.end(), window->handle), siblings.end());
            }
        }
        g_topLevel.erase(std::remove(g_topLevel.begin(), g_topLevel.end(), window->handle), g_topLevel.end());
        g_windows.erase(window->handle);
        // The backend and temporary CWnd are detached under the lock but released further down, so
        // Release and the deleter run without g_windowLock held.
        backend = window->backend;
        window->backend = nullptr;
        temp = window->tempCwnd;
        window->tempCwnd = nullptr;
        window->cwnd = nullptr;
    }
    // Focus, active window and capture are cleared only when they name this exact window;
    // DestroyWindow has already cleared focus and capture held by descendants.
    DropWindowFromQueue(window);
    CThreadQueue& queue = *window->queue;
    if (queue.m_focus == window->handle)
        queue.m_focus = nullptr;
    if (queue.m_active == window->handle)
        queue.m_active = nullptr;
    if (queue.m_capture == window->handle)
        queue.m_capture = nullptr;
    if (backend)
        backend->Release();
    if (temp && g_tempWindowDeleter)
        g_tempWindowDeleter(temp);
}

// WM_DESTROY reaches the window before its children, so a parent handles it while its children
// still exist. A window of another thread is sent WM_QX_DESTROYSELF instead, which
// CallWindowProcedure turns into DestroyWindow on that thread, and its subtree is handled there.
void SendDestroyTopDown(const WindowPtr& window)
{
    if (window->threadId != GetCurrentThreadId()) {
        SendTo(window, WM_QX_DESTROYSELF, 0, 0);
        return;
    }
    CallWindowProcedure(window, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        // Copied under the lock because a procedure handling WM_DESTROY can change this children
        // list while the loop below runs.
        children = window->children;
    }
    for (HWND child : children) {
        if (WindowPtr record = LookupWindow(child))
            SendDestroyTopDown(record);
    }
}

// Children are finished before their parent, so a parent's WM_NCDESTROY comes after all of its
// children's. A window of another thread is removed from the tables without getting WM_NCDESTROY.
void FinishDestroyBottomUp(const WindowPtr& window)
{
    // An already removed record ends the walk, including a subtree torn down earlier by a nested
    // DestroyWindow.
    if (window->destroyed)
        return;
    std::vector<HWND> children;
    {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        children = window->children;
    }
    for (HWND child : children) {
        if (WindowPtr record = LookupWindow(child))
            FinishDestroyBottomUp(record);
    }
    if (window->threadId == GetCurrentThreadId())
        CallWindowProcedure(window, WM_NCDESTROY, 0, 0);
    RemoveWindow(window);
}

// Lets a procedure registered through the W functions see UTF-16 where the layer passes UTF-8:
// text going in is converted before the call, text coming out is converted back.
LRESULT CallWideProcedure(WNDPROC proc, HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT: {
        // A null lParam becomes an empty wide string rather than a null pointer.
        std::u16string text = WideFromUtf8(lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
        return proc(handle, message, wParam, LPARAM(text.c_str()));
    }
    case WM_GETTEXT: {
        if (!wParam || !lParam)
            return proc(handle, message, wParam, lParam);
        // The wide buffer gets as many units as the caller's byte count, and CopyTextOut cuts the
        // UTF-8 result to the caller's size. With a 10-byte buffer and a 12-character ASCII title,
        // a procedure filling it the Win32 way writes 9 units, and 9 bytes are copied and
        // returned.
        std::u16string buffer(wParam, u'\0');
        proc(handle, message, wParam, LPARAM(buffer.data()));
        buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
        return CopyTextOut(Utf8FromWide(buffer.c_str()), reinterpret_cast<LPSTR>(lParam), int(wParam));
    }
    case WM_GETTEXTLENGTH: {
        // The procedure answers in UTF-16 units but narrow callers expect bytes, so the full text
        // is fetched and measured after conversion: "é" is one unit but two UTF-8 bytes, so the
        // result is 2.
        LRESULT length = proc(handle, message, wParam, lParam);
        std::u16string buffer(size_t(length) + 1, u'\0');
        proc(handle, WM_GETTEXT, buffer.size(), LPARAM(buffer.data()));
        return LRESULT(Utf8FromWide(buffer.c_str()).size());
    }
    case WM_NCCREATE:
    case WM_CREATE: {
        // The two CREATESTRUCT forms differ only in their string pointer types, so the struct is
        // copied byte for byte and only the name and class are swapped for UTF-16 copies that live
        // until the procedure returns; an atom-style class pointer passes through unchanged.
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (!create)
            return proc(handle, message, wParam, lParam);
        std::u16string name = WideFromUtf8(create->lpszName ? create->lpszName : "");
        std::u16string className =
            IS_INTRESOURCE(create->lpszClass) ? std::u16string() : WideFromUtf8(create->lpszClass);
        CREATESTRUCTW wide{};
        std::memcpy(&wide, create, sizeof wide);
        wide.lpszName = name.c_str();
        wide.lpszClass = IS_INTRESOURCE(create->lpszClass) ? reinterpret_cast<LPCWSTR>(create->lpszClass)
                                                           : className.c_str();
        return proc(handle, message, wParam, LPARAM(&wide));
    }
    default:
        return proc(handle, message, wParam, lParam);
    }
}

// Returns null with the last error set for a missing class or a bad parent, and returns null
// whenever the window's own procedure destroyed it during any step of creation.
HWND CreateWindowInternal(DWORD exStyle, const std::string& className, const std::string& windowName,
                          DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                          HINSTANCE instance, LPVOID param)
{
    EnsureLayerReady();
    std::shared_ptr<const SWindowClass> cls = FindClass(className);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // HWND_MESSAGE makes a message-only window: no parent, no place in g_topLevel, no backend, and
    // it never counts as top-level.
    const bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly)
        parent = nullptr;
    if (parent == kDesktop)
        parent = nullptr;
    // WS_CHILD needs a real parent, and the desktop handle counts as none here.
    if ((style & WS_CHILD) && !parent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    WindowPtr parentRecord;
    if (parent) {
        parentRecord = CheckWindow(parent);
        if (!parentRecord)
            return nullptr;
    }
    // CW_USEDEFAULT in x sets the position and in width sets the size: top-level windows get
    // 100,100 and 640x480, children get 0,0 and an empty size; y and height are overwritten with
    // them.
    if (!(style & WS_CHILD)) {
        if (x == CW_USEDEFAULT) {
            x = 100;
            y = 100;
        }
        if (width == CW_USEDEFAULT) {
            width = 640;
            height = 480;
        }
    } else {
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
    }
    width = std::max(0, width);
    height = std::max(0, height);
    // Message-only windows are excluded even without WS_CHILD, so they skip the track-size limit
    // and the WM_GETMINMAXINFO exchange below.
    const bool topLevel = !(style & WS_CHILD) && !messageOnly;
    if (topLevel) {
        // No top-level window starts larger than the largest it may be tracked to.
        SIZE track = MaxTrackSize();
        width = std::min<int>(width, track.cx);
        height = std::min<int>(height, track.cy);
    }
    auto window = std::make_shared<SWindow>();
    window->threadId = GetCurrentThreadId();
    window->queue = CurrentQueue();
    window->cls = cls;
    window->proc = cls->proc;
    window->wideProc = cls->wide;
    // WS_VISIBLE is held back so no window is visible during creation; the ShowWindow call at the
    // end applies it once creation succeeded.
    window->style = style & ~DWORD(WS_VISIBLE);
    window->exStyle = exStyle;
    window->messageOnly = messageOnly;
    // The extra bytes start zeroed, sized from the class's clamped count.
    window->extra.assign(size_t(std::max(0, cls->wndExtra)), 0);
    window->cursor = cls->cursor;
    window->rect = RectFromSize(x, y, width, height);
    // For a child the HMENU argument is its control ID; a top-level window keeps it as its menu.
    if (style & WS_CHILD) {
        window->parent = parent;
        window->id = UINT_PTR(menu);
    } else {
        window->menu = menu;
        if (parentRecord) {
            // The owner of a top-level window is the top-level window of the one given.
            HWND owner = parent;
            // Walks up through child windows: for a chain A (top-level) > B > C, a window created
            // with C as parent gets A as owner.
            for (WindowPtr walk = parentRecord; walk && (walk->style & WS_CHILD);
                 walk = LookupWindow(walk->parent))
                owner = walk->parent;
            window->owner = owner;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        // The handle is made and the record published under one lock hold, so no thread sees the
        // handle before the window is in g_windows; a new top-level window enters at the front of
        // the z-order.
        window->handle = MakeHandle();
        g_windows[window->handle] = window;
        if (window->parent)
            parentRecord->children.push_back(window->handle);
        else if (!messageOnly)
            g_topLevel.insert(g_topLevel.begin(), window->handle);
    }
    HWND handle = window->handle;
    // The hand-off is cleared before attaching, so only this window takes the CWnd even if
    // attaching leads to another creation on this thread.
    if (t_creatingWnd && t_attachWnd) {
        CWnd* wnd = t_creatingWnd;
        t_creatingWnd = nullptr;
        t_attachWnd(wnd, handle);
    }
    if (topLevel && ((style & WS_THICKFRAME) || !(style & WS_POPUP))) {
        // A window that can be sized is asked first what sizes it allows, as on Win32.
        MINMAXINFO info = DefaultMinMaxInfo();
        CallWindowProcedure(window, WM_GETMINMAXINFO, 0, LPARAM(&info));
        // The procedure may have destroyed the window while handling WM_GETMINMAXINFO; creation
        // then stops with null.
        if (!LookupWindow(handle))
            return nullptr;
        // The upper bound is raised to at least the lower one so std::clamp always gets lo <= hi:
        // with a minimum of 200 and a maximum of 100, a width of 50 becomes 200.
        width = std::clamp<int>(width, info.ptMinTrackSize.x,
                                std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
        height = std::clamp<int>(height, info.ptMinTrackSize.y,
                                 std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
        width = std::max(0, width);
        height = std::max(0, height);
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        window->rect = RectFromSize(x, y, width, height);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        window->visibleArea = VisibleAreaOf(window);
    }
    // The backend exists, with the window's geometry and enabled state pushed to it, before any
    // creation message is sent.
    if (g_backendFactory && !messageOnly) {
        CWindowBackend* backend = g_backendFactory(window);
        {
            std::lock_guard<std::recursive_mutex> guard(g_windowLock);
            window->backend = backend;
        }
        if (backend) {
            backend->SyncGeometry();
            backend->SyncEnabled();
        }
    }

    // The strings here are UTF-8; a wide procedure gets them converted by CallWideProcedure.
    // hwndParent is null for message-only windows and the desktop, and is the given handle for an
    // owned top-level window.
    CREATESTRUCTA create{};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cx = width;
    create.cy = height;
    create.x = x;
    create.y = y;
    create.style = LONG(style);
    create.lpszName = windowName.c_str();
    create.lpszClass = cls->name.c_str();
    create.dwExStyle = exStyle;
    // A zero answer to WM_NCCREATE cancels creation with WM_NCDESTROY only and no WM_DESTROY; a -1
    // from WM_CREATE instead goes through the full DestroyWindow.
    if (!CallWindowProcedure(window, WM_NCCREATE, 0, LPARAM(&create))) {
        FinishDestroyBottomUp(window);
        return nullptr;
    }
    if (CallWindowProcedure(window, WM_CREATE, 0, LPARAM(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    // The procedure may have destroyed the window itself during WM_CREATE.
    if (!LookupWindow(handle))
        return nullptr;
    // created is set before the first WM_SIZE and WM_MOVE, sizeSent after them.
    window->created = true;
    RECT client = ClientRectOf(window);
    CallWindowProcedure(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    CallWindowProcedure(window, WM_MOVE, 0, MAKELPARAM(window->rect.left, window->rect.top));
    window->sizeSent = true;
    // Each ancestor in turn gets the notice; the climb stops after notifying the first top-level
    // ancestor or one with WS_EX_NOPARENTNOTIFY.
    if (window->parent && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
        for (HWND up = window->parent; up;) {
            WindowPtr ancestor = LookupWindow(up);
            if (!ancestor)
                break;
            SendTo(ancestor, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, window->id), LPARAM(handle));
            if (!(ancestor->style & WS_CHILD) || (ancestor->exStyle & WS_EX_NOPARENTNOTIFY))
                break;
            up = ancestor->parent;
        }
    }
    // Each lookup catches a window destroyed by its procedure during WM_SIZE, WM_MOVE, the
    // notifications or the showing.
    if ((style & WS_VISIBLE) && LookupWindow(handle))
        ShowWindow(handle, SW_SHOW);
    return LookupWindow(handle) ? handle : nullptr;
}

} // namespace

namespace qxui {

// Hands out the table lock so other code can read and change records consistently; since it is
// recursive, callers holding it can still call the functions here.
std::recursive_mutex& WindowLock()
{
    return g_windowLock;
}

// Null for unknown handles, the desktop included, since it has no record.
WindowPtr LookupWindow(HWND window)
{
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    auto it = g_windows.find(window);
    return it == g_windows.end() ? nullptr : it->second;
}

// Like LookupWindow but sets ERROR_INVALID_WINDOW_HANDLE on a miss, for public functions that
// report failure through the last error.
WindowPtr CheckWindow(HWND window)
{
    WindowPtr record = LookupWindow(window);
    if (!record)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return record;
}

// A threadId of 0 selects every window. The list is sorted by handle, which is creation order:
// 0x20004 and 0x20000 come back as 0x20000 then 0x20004.
std::vector<WindowPtr> WindowsOfThread(DWORD threadId)
{
    std::vector<WindowPtr> list;
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    for (auto& [handle, window] : g_windows) {
        if (threadId == 0 || window->threadId == threadId)
            list.push_back(window);
    }
    std::sort(list.begin(), list.end(),
              [](const WindowPtr& a, const WindowPtr& b) { return a->handle < b->handle; });
    return list;
}

std::vector<WindowPtr> AllWindows()
{
    return WindowsOfThread(0);
}

// Sets the layer up first so the built-in class names resolve even before any window exists.
std::shared_ptr<const SWindowClass> FindClass(const std::string& name)
{
    EnsureLayerReady();
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    auto it = g_classes.find(name);
    return it == g_classes.end() ? nullptr : it->second;
}

// System classes are global and marked system, which UnregisterClassA refuses to remove; dialog
// kinds get room for three LONG_PTR values of extra bytes. A name already present is skipped
// without error.
void RegisterSystemClass(const char* name, WNDPROC proc, EWindowKind kind, UINT style, HCURSOR cursor,
                         HBRUSH background)
{
    SWindowClass cls;
    cls.name = name;
    cls.proc = proc;
    cls.kind = kind;
    cls.style = style | CS_GLOBALCLASS;
    cls.cursor = cursor;
    cls.background = background;
    cls.system = true;
    cls.wndExtra = kind == EWindowKind::Dialog ? 3 * int(sizeof(LONG_PTR)) : 0;
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    if (!g_classes.count(cls.name))
        RegisterClassInternal(std::move(cls));
}

EWindowKind KindOf(const WindowPtr& window)
{
    return window && window->cls ? window->cls->kind : EWindowKind::Plain;
}

namespace {

// Counts the window procedures running on their thread: a destroyed window's widget is deleted
// only when none is (the procedure that destroyed it, or one that called it, may still be using it).
struct SProcedureDepth
{
    explicit SProcedureDepth(CThreadQueue& q) : queue(q) { ++queue.m_procedureDepth; }
    ~SProcedureDepth() { --queue.m_procedureDepth; }
    SProcedureDepth(const SProcedureDepth&) = delete;
    SProcedureDepth& operator=(const SProcedureDepth&) = delete;
    CThreadQueue& queue;
};

thread_local HWND t_procedureWindow = nullptr;

// Records which window's procedure runs on this thread and restores the outer one on exit: while
// A's procedure sends to B, RunningProcedureWindow gives B, then A again afterwards.
struct SRunningProcedure
{
    explicit SRunningProcedure(HWND window) : saved(std::exchange(t_procedureWindow, window)) {}
    ~SRunningProcedure() { t_procedureWindow = saved; }
    SRunningProcedure(const SRunningProcedure&) = delete;
    SRunningProcedure& operator=(const SRunningProcedure&) = delete;
    HWND saved;
};

} // namespace

HWND RunningProcedureWindow()
{
    return t_procedureWindow;
}

LRESULT CallWindowProcedure(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Always on the window's own thread: its queue is the calling thread's.
    SProcedureDepth depth(*window->queue);
    const SRunningProcedure running(window->handle);
    // WM_QX_DESTROYSELF and WM_QX_INVOKE are handled before the procedure, so a window's own
    // procedure never sees them; they carry destroy requests from other threads and RunOnOwner
    // calls.
    if (message == WM_QX_DESTROYSELF) {
        DestroyWindow(window->handle);
        return 0;
    }
    // wParam points at the function object passed to RunOnOwner, and its return value becomes the
    // message's result.
    if (message == WM_QX_INVOKE && wParam)
        return (*reinterpret_cast<const std::function<LRESULT()>*>(wParam))();
    WNDPROC proc;
    bool wide;
    {
        // The procedure and its wide flag are read together under the lock, since SetWindowLongPtr
        // can change both from any thread.
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        proc = window->proc;
        wide = window->wideProc;
    }
    // A window whose procedure was set to null falls back to DefWindowProcA.
    if (!proc)
        return DefWindowProcA(window->handle, message, wParam, lParam);
    if (wide)
        return CallWideProcedure(proc, window->handle, message, wParam, lParam);
    return proc(window->handle, message, wParam, lParam);
}

// Returns 0 for unknown windows and for windows without a parent, which includes top-level windows
// that have an owner.
LRESULT SendToParent(HWND child, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowPtr window = LookupWindow(child);
    if (!window || !window->parent)
        return 0;
    WindowPtr parent = LookupWindow(window->parent);
    return parent ? SendTo(parent, message, wParam, lParam) : 0;
}

// The control's ID goes in the low word and the notification code in the high word, as Win32
// controls send WM_COMMAND.
LRESULT SendCommandToParent(HWND control, UINT code)
{
    WindowPtr window = LookupWindow(control);
    if (!window)
        return 0;
    return SendToParent(control, WM_COMMAND, MAKEWPARAM(window->id, code), LPARAM(control));
}

// Removes the windows straight from the tables without sending WM_DESTROY or WM_NCDESTROY.
void DestroyThreadWindows(DWORD threadId)
{
    std::vector<WindowPtr> windows = WindowsOfThread(threadId);
    // Children before their parents.
    std::sort(windows.begin(), windows.end(),
              [](const WindowPtr& a, const WindowPtr& b) { return a->handle > b->handle; });
    for (const WindowPtr& window : windows)
        RemoveWindow(window);
}

// The backend is synced only on the window's own thread; a call from another thread only updates
// the stored text.
void SetWindowTextInternal(const WindowPtr& window, const std::string& text)
{
    {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        window->text = text;
    }
    if (window->backend && window->threadId == GetCurrentThreadId())
        window->backend->SyncText();
}

// Strict: a window is not its own descendant. For A > B > C, IsDescendant(A, C) and
// IsDescendant(B, C) are true and IsDescendant(C, A) is false.
bool IsDescendant(HWND ancestor, HWND window)
{
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    for (WindowPtr walk = LookupWindow(window); walk && walk->parent; walk = LookupWindow(walk->parent)) {
        if (walk->parent == ancestor)
            return true;
    }
    return false;
}

// Null gives an empty string; the length comes from lstrlenW, so the text must be terminated.
std::string Utf8FromWide(LPCWSTR text)
{
    if (!text)
        return {};
    return Utf16ToUtf8(std::u16string_view(text, size_t(lstrlenW(text))));
}

std::u16string WideFromUtf8(const std::string& text)
{
    return Utf8ToUtf16(text);
}

// Copies at most size - 1 bytes plus a terminator and returns the bytes copied; a null buffer or a
// size of zero or less copies nothing and returns 0.
int CopyTextOut(const std::string& text, LPSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    lstrcpynA(buffer, text.c_str(), size);
    return int(std::strlen(buffer));
}

// Returns false when already on the window's thread, leaving the caller to run fn itself;
// otherwise sends WM_QX_INVOKE, which CallWindowProcedure runs on the owning thread, and stores
// its result.
bool RunOnOwner(const WindowPtr& window, const std::function<LRESULT()>& fn, LRESULT& result)
{
    if (window->threadId == GetCurrentThreadId())
        return false;
    result = SendTo(window, WM_QX_INVOKE, WPARAM(&fn), 0);
    return true;
}

// Returns the z-order vector itself, so callers need WindowLock while reading or changing it.
std::vector<HWND>& TopLevelOrder()
{
    return g_topLevel;
}

void SetCreatingWindow(CWnd* wnd, void (*attach)(CWnd*, HWND))
{
    t_creatingWnd = wnd;
    t_attachWnd = attach;
}

void SetTempWindowDeleter(void (*deleter)(CWnd*))
{
    g_tempWindowDeleter = deleter;
}

void SetBackendFactory(BackendFactory factory)
{
    g_backendFactory = factory;
}

} // namespace qxui

extern "C" {

// The A and W forms differ only in how the name is decoded and in the wide flag the class records;
// a null struct or name fails with ERROR_INVALID_PARAMETER.
ATOM RegisterClassA(const WNDCLASSA* wndClass)
{
    if (!wndClass || !wndClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return RegisterClassInternal(ClassFrom(*wndClass, ClassNameOf(wndClass->lpszClassName), false));
}

ATOM RegisterClassW(const WNDCLASSW* wndClass)
{
    if (!wndClass || !wndClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return RegisterClassInternal(ClassFrom(*wndClass, Utf8FromWide(wndClass->lpszClassName), true));
}

// Fails for unknown names and system classes, and while any window still uses the class; the
// class's atom is then dropped by finding its name in g_atoms, ignoring case.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    std::string name = ClassNameOf(className);
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    auto it = g_classes.find(name);
    if (it == g_classes.end() || it->second->system) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (auto& [handle, window] : g_windows) {
        if (window->cls == it->second) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    for (auto atom = g_atoms.begin(); atom != g_atoms.end(); ++atom) {
        if (strcasecmp(atom->second.c_str(), name.c_str()) == 0) {
            g_atoms.erase(atom);
            break;
        }
    }
    g_classes.erase(it);
    return TRUE;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance)
{
    std::string name = Utf8FromWide(className);
    return UnregisterClassA(name.c_str(), instance);
}

// Fills only the fields the class record keeps; the class name points into the registered record,
// which stays alive while the class is registered.
BOOL GetClassInfoA(HINSTANCE, LPCSTR className, LPWNDCLASSA wndClass)
{
    std::shared_ptr<const SWindowClass> cls = FindClass(ClassNameOf(className));
    if (!cls || !wndClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wndClass = WNDCLASSA{};
    wndClass->style = cls->style;
    wndClass->lpfnWndProc = cls->proc;
    wndClass->cbWndExtra = cls->wndExtra;
    wndClass->hInstance = cls->instance;
    wndClass->hIcon = cls->icon;
    wndClass->hCursor = cls->cursor;
    wndClass->hbrBackground = cls->background;
    wndClass->lpszClassName = cls->name.c_str();
    return TRUE;
}

int GetClassNameA(HWND window, LPSTR name, int size)
{
    WindowPtr record = CheckWindow(window);
    if (!record)
        return 0;
    return CopyTextOut(record->cls->name, name, size);
}

// size counts UTF-16 units; the name is converted and cut to fit.
int GetClassNameW(HWND window, LPWSTR name, int size)
{
    WindowPtr record = CheckWindow(window);
    if (!record || !name || size <= 0)
        return 0;
    std::u16string wide = WideFromUtf8(record->cls->name);
    lstrcpynW(name, wide.c_str(), size);
    return lstrlenW(name);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    return CreateWindowInternal(exStyle, ClassNameOf(className), windowName ? windowName : "", style, x, y,
                                width, height, parent, menu, instance, param);
}

// An atom passed as the class pointer is looked up as an atom, otherwise the name is converted to
// UTF-8; a null window name becomes empty.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    std::string cls = IS_INTRESOURCE(className) ? ClassNameOf(reinterpret_cast<LPCSTR>(className))
                                                : Utf8FromWide(className);
    return CreateWindowInternal(exStyle, cls, Utf8FromWide(windowName), style, x, y, width, height, parent,
                                menu, instance, param);
}

// Only the owning thread may destroy a window; other threads get ERROR_ACCESS_DENIED.
BOOL DestroyWindow(HWND handle)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return FALSE;
    if (window->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        // destroying is set on the whole subtree at once, so a nested DestroyWindow on the window
        // or any descendant, made by a procedure during teardown, returns TRUE at once.
        if (window->destroying)
            return TRUE;
        std::vector<WindowPtr> subtree;
        CollectSubtree(window, subtree);
        for (const WindowPtr& each : subtree)
            each->destroying = true;
    }
    // Owned windows go first.
    std::vector<HWND> owned;
    {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        for (HWND top : g_topLevel) {
            auto it = g_windows.find(top);
            if (it != g_windows.end() && it->second->owner == handle)
                owned.push_back(top);
        }
    }
    // Owned windows on this thread are destroyed directly, taking their own owned windows with
    // them; those of another thread are asked to destroy themselves.
    for (HWND each : owned) {
        if (WindowPtr record = LookupWindow(each)) {
            if (record->threadId == GetCurrentThreadId())
                DestroyWindow(each);
            else
                SendTo(record, WM_QX_DESTROYSELF, 0, 0);
        }
    }
    // The window is hidden before any destroy message is sent.
    if (window->style & WS_VISIBLE) {
        {
            std::lock_guard<std::recursive_mutex> guard(g_windowLock);
            window->style &= ~DWORD(WS_VISIBLE);
        }
        if (window->backend)
            window->backend->SyncVisible();
    }
    if (window->parent && !(window->exStyle & WS_EX_NOPARENTNOTIFY))
        SendToParent(handle, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, window->id), LPARAM(handle));
    // The focus leaves a window that goes.
    CThreadQueue& queue = *window->queue;
    // Focus and capture are dropped if they sit on the window or anything inside it, before any
    // WM_DESTROY goes out.
    if (queue.m_focus && (queue.m_focus == handle || IsDescendant(handle, queue.m_focus)))
        queue.m_focus = nullptr;
    if (queue.m_capture && (queue.m_capture == handle || IsDescendant(handle, queue.m_capture)))
        ReleaseCapture();
    // Every WM_DESTROY in the subtree is sent before any WM_NCDESTROY, so each window still exists
    // while its WM_DESTROY runs.
    SendDestroyTopDown(window);
    FinishDestroyBottomUp(window);
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return window == kDesktop || LookupWindow(window) != nullptr;
}

// A null procedure returns 0 without a call.
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!proc)
        return 0;
    return proc(window, message, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcA(proc, window, message, wParam, lParam);
}

// The named indexes are handled by the switch; any other index is a byte offset into the extra
// bytes that must leave room for a whole LONG_PTR: with 24 extra bytes and an 8-byte LONG_PTR,
// index 16 works and 17 fails with ERROR_INVALID_INDEX.
LONG_PTR GetWindowLongPtrA(HWND handle, int index)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    switch (index) {
    case GWL_STYLE:
        return LONG_PTR(LONG(window->style));
    case GWL_EXSTYLE:
        return LONG_PTR(window->exStyle);
    case GWLP_WNDPROC:
        return LONG_PTR(window->proc);
    case GWLP_ID:
        return LONG_PTR(window->id);
    case GWLP_USERDATA:
        return window->userData;
    // A child's parent, or a top-level window's owner.
    case GWLP_HWNDPARENT:
        return LONG_PTR(window->parent ? window->parent : window->owner);
    case GWLP_HINSTANCE:
        return LONG_PTR(window->cls->instance);
    default:
        break;
    }
    if (index < 0 || size_t(index) + sizeof(LONG_PTR) > window->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR value;
    std::memcpy(&value, window->extra.data() + index, sizeof value);
    return value;
}

LONG_PTR SetWindowLongPtrA(HWND handle, int index, LONG_PTR value)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return 0;
    LONG_PTR old;
    // On the window's own thread the procedure may change change.styleNew during WM_STYLECHANGING,
    // and that edited value is what gets stored; from another thread the style is stored without
    // either message.
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        STYLESTRUCT change{};
        {
            std::lock_guard<std::recursive_mutex> guard(g_windowLock);
            DWORD& field = index == GWL_STYLE ? window->style : window->exStyle;
            change.styleOld = field;
            change.styleNew = DWORD(value);
            // A window stays a child or a top-level window whatever the new style says.
            if (index == GWL_STYLE)
                change.styleNew = (change.styleNew & ~DWORD(WS_CHILD)) | (field & WS_CHILD);
        }
        bool own = window->threadId == GetCurrentThreadId();
        if (own)
            CallWindowProcedure(window, WM_STYLECHANGING, WPARAM(index), LPARAM(&change));
        {
            std::lock_guard<std::recursive_mutex> guard(g_windowLock);
            (index == GWL_STYLE ? window->style : window->exStyle) = change.styleNew;
        }
        if (own) {
            CallWindowProcedure(window, WM_STYLECHANGED, WPARAM(index), LPARAM(&change));
            // Visibility, enabled state and geometry are all resynced, since any of them can
            // follow from the new style bits.
            if (window->backend) {
                window->backend->SyncVisible();
                window->backend->SyncEnabled();
                window->backend->SyncGeometry();
            }
        }
        // The old style comes back as a LONG widened to LONG_PTR, matching what GWL_STYLE reads
        // return.
        return LONG_PTR(LONG(change.styleOld));
    }
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    switch (index) {
    // Setting a procedure through this form marks it narrow; SetWindowLongPtrW marks it wide
    // afterwards.
    case GWLP_WNDPROC:
        old = LONG_PTR(window->proc);
        window->proc = reinterpret_cast<WNDPROC>(value);
        window->wideProc = false;
        return old;
    case GWLP_ID:
        old = LONG_PTR(window->id);
        window->id = UINT_PTR(value);
        return old;
    case GWLP_USERDATA:
        old = window->userData;
        window->userData = value;
        return old;
    // Only a top-level window's owner changes this way; for a child the call only returns its
    // owner field.
    case GWLP_HWNDPARENT:
        old = LONG_PTR(window->owner);
        if (!window->parent)
            window->owner = reinterpret_cast<HWND>(value);
        return old;
    default:
        break;
    }
    if (index < 0 || size_t(index) + sizeof(LONG_PTR) > window->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    std::memcpy(&old, window->extra.data() + index, sizeof old);
    std::memcpy(window->extra.data() + index, &value, sizeof value);
    return old;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    return GetWindowLongPtrA(window, index);
}

// The narrow call clears wideProc, so the W form sets it again once the procedure is stored.
LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value)
{
    LONG_PTR old = SetWindowLongPtrA(handle, index, value);
    if (index == GWLP_WNDPROC) {
        if (WindowPtr window = LookupWindow(handle)) {
            std::lock_guard<std::recursive_mutex> guard(g_windowLock);
            window->wideProc = true;
        }
    }
    return old;
}

// The LONG_PTR result is cut to LONG.
LONG GetWindowLongA(HWND window, int index)
{
    return LONG(GetWindowLongPtrA(window, index));
}

LONG SetWindowLongA(HWND window, int index, LONG value)
{
    return LONG(SetWindowLongPtrA(window, index, LONG_PTR(value)));
}

// Goes through SendTo, so another thread's window sets its text on its own thread; a null text
// sets an empty one.
BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    WindowPtr record = CheckWindow(window);
    if (!record)
        return FALSE;
    return BOOL(SendTo(record, WM_SETTEXT, 0, LPARAM(text ? text : "")));
}

BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    std::string utf8 = Utf8FromWide(text);
    return SetWindowTextA(window, utf8.c_str());
}

// On the window's own thread the procedure answers WM_GETTEXT; from another thread the stored text
// is copied without calling the procedure.
int GetWindowTextA(HWND window, LPSTR text, int size)
{
    WindowPtr record = CheckWindow(window);
    if (!record || !text || size <= 0)
        return 0;
    if (record->threadId == GetCurrentThreadId())
        return int(CallWindowProcedure(record, WM_GETTEXT, WPARAM(size), LPARAM(text)));
    std::string copy;
    {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        copy = record->text;
    }
    return CopyTextOut(copy, text, size);
}

// size counts UTF-16 units: the full UTF-8 text is fetched, converted, then cut to size - 1 units
// plus a terminator.
int GetWindowTextW(HWND window, LPWSTR text, int size)
{
    if (!text || size <= 0)
        return 0;
    int length = GetWindowTextLengthA(window);
    std::string buffer(size_t(length) + 1, '\0');
    GetWindowTextA(window, buffer.data(), length + 1);
    std::u16string wide = WideFromUtf8(buffer.c_str());
    lstrcpynW(text, wide.c_str(), size);
    return lstrlenW(text);
}

// Counts UTF-8 bytes; the W form below converts the text and counts UTF-16 units instead.
int GetWindowTextLengthA(HWND window)
{
    WindowPtr record = CheckWindow(window);
    if (!record)
        return 0;
    if (record->threadId == GetCurrentThreadId())
        return int(CallWindowProcedure(record, WM_GETTEXTLENGTH, 0, 0));
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    return int(record->text.size());
}

int GetWindowTextLengthW(HWND window)
{
    int length = GetWindowTextLengthA(window);
    std::string buffer(size_t(length) + 1, '\0');
    GetWindowTextA(window, buffer.data(), length + 1);
    return int(WideFromUtf8(buffer.c_str()).size());
}

// Children give their parent, WS_POPUP windows their owner, and other top-level windows null.
HWND GetParent(HWND handle)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return nullptr;
    if (window->style & WS_CHILD)
        return window->parent;
    return (window->style & WS_POPUP) ? window->owner : nullptr;
}

// Refuses the window itself or one of its descendants as parent, which would loop the tree. A null
// or desktop parent makes the window top-level, swapping WS_CHILD for WS_POPUP and putting it on
// top of the z-order; a real parent swaps the other way and puts it first among that parent's
// children. A window that had no parent returns the desktop.
HWND SetParent(HWND child, HWND newParent)
{
    WindowPtr window = CheckWindow(child);
    if (!window)
        return nullptr;
    WindowPtr parent;
    if (newParent && newParent != kDesktop) {
        parent = CheckWindow(newParent);
        if (!parent || newParent == child || IsDescendant(child, newParent)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    HWND old;
    {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        old = window->parent ? window->parent : kDesktop;
        if (window->parent) {
            if (WindowPtr previous = LookupWindow(window->parent)) {
                auto& siblings = previous->children;
                siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
            }
        } else {
            g_topLevel.erase(std::remove(g_topLevel.begin(), g_topLevel.end(), child), g_topLevel.end());
        }
        if (parent) {
            window->parent = newParent;
            window->style |= WS_CHILD;
            window->style &= ~DWORD(WS_POPUP);
            parent->children.insert(parent->children.begin(), child);
        } else {
            window->parent = nullptr;
            window->style &= ~DWORD(WS_CHILD);
            window->style |= WS_POPUP;
            g_topLevel.insert(g_topLevel.begin(), child);
        }
    }
    if (window->backend)
        window->backend->SyncGeometry();
    RefreshVisibleAreas(window);
    return old;
}

// GA_ROOT stops at the top of the parent chain and GA_ROOTOWNER goes on through owners; a missing
// record ends either walk at the last window found.
HWND GetAncestor(HWND handle, UINT flags)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    switch (flags) {
    case GA_PARENT:
        return window->parent ? window->parent : kDesktop;
    case GA_ROOT:
    case GA_ROOTOWNER: {
        WindowPtr walk = window;
        while (walk->parent) {
            WindowPtr up = LookupWindow(walk->parent);
            if (!up)
                break;
            walk = up;
        }
        if (flags == GA_ROOTOWNER) {
            while (walk->owner) {
                WindowPtr up = LookupWindow(walk->owner);
                if (!up)
                    break;
                walk = up;
            }
        }
        return walk->handle;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// Siblings are the parent's children list or, for a window with no parent, g_topLevel, with the
// first entry on top; a window not found among them gets null for next and previous.
HWND GetWindow(HWND handle, UINT command)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    if (command == GW_CHILD)
        return window->children.empty() ? nullptr : window->children.front();
    if (command == GW_OWNER)
        return window->owner;
    const std::vector<HWND>* siblings = &g_topLevel;
    if (window->parent) {
        WindowPtr parent = LookupWindow(window->parent);
        if (!parent)
            return nullptr;
        siblings = &parent->children;
    }
    // An empty sibling list returns null for any command, so an unknown command then sets no
    // error.
    if (siblings->empty())
        return nullptr;
    auto it = std::find(siblings->begin(), siblings->end(), handle);
    switch (command) {
    case GW_HWNDFIRST:
        return siblings->front();
    case GW_HWNDLAST:
        return siblings->back();
    case GW_HWNDNEXT:
        return (it == siblings->end() || it + 1 == siblings->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == siblings->end() || it == siblings->begin()) ? nullptr : *(it - 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// Null or the desktop gives the topmost top-level window; any other window gives its first child.
HWND GetTopWindow(HWND window)
{
    if (!window || window == kDesktop) {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        return g_topLevel.empty() ? nullptr : g_topLevel.front();
    }
    return GetWindow(window, GW_CHILD);
}

HWND GetDesktopWindow(void)
{
    return kDesktop;
}

BOOL IsChild(HWND parent, HWND window)
{
    return IsDescendant(parent, window);
}

// Handles are listed under the lock and the callback runs without it, so windows gone by their
// turn are skipped. The desktop lists every top-level window and its descendants, parents before
// children; a window lists its descendants without itself. TRUE is returned even when the callback
// stops early.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam)
{
    if (!proc)
        return FALSE;
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        std::vector<WindowPtr> subtree;
        if (!parent || parent == kDesktop) {
            for (HWND top : g_topLevel) {
                if (WindowPtr window = LookupWindow(top))
                    CollectSubtree(window, subtree);
            }
        } else if (WindowPtr window = LookupWindow(parent)) {
            CollectSubtree(window, subtree);
            subtree.erase(subtree.begin());
        }
        for (const WindowPtr& window : subtree)
            list.push_back(window->handle);
    }
    for (HWND each : list) {
        if (IsWindow(each) && !proc(each, lParam))
            break;
    }
    return TRUE;
}

// Lists only the thread's top-level windows and, unlike EnumChildWindows, returns FALSE when the
// callback stops the run.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam)
{
    if (!proc)
        return FALSE;
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> guard(g_windowLock);
        for (HWND top : g_topLevel) {
            WindowPtr window = LookupWindow(top);
            if (window && window->threadId == threadId)
                list.push_back(top);
        }
    }
    for (HWND each : list) {
        if (IsWindow(each) && !proc(each, lParam))
            return FALSE;
    }
    return TRUE;
}

// Searches top-level windows from the top of the z-order and returns the first match; an empty
// class name matches any class, class names compare without case, titles compare exactly, and a
// null title matches any.
HWND FindWindowA(LPCSTR className, LPCSTR windowName)
{
    std::string cls = ClassNameOf(className);
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    for (HWND top : g_topLevel) {
        WindowPtr window = LookupWindow(top);
        if (!window)
            continue;
        if (!cls.empty() && strcasecmp(window->cls->name.c_str(), cls.c_str()) != 0)
            continue;
        if (windowName && window->text != windowName)
            continue;
        return top;
    }
    return nullptr;
}

// Only direct children are searched, in list order; the first with a matching ID wins.
HWND GetDlgItem(HWND dialog, int id)
{
    WindowPtr window = CheckWindow(dialog);
    if (!window)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(g_windowLock);
    for (HWND child : window->children) {
        WindowPtr record = LookupWindow(child);
        if (record && int(record->id) == id)
            return child;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

// Only child windows report an ID; a top-level window gives 0 rather than its menu.
int GetDlgCtrlID(HWND window)
{
    WindowPtr record = CheckWindow(window);
    return record && (record->style & WS_CHILD) ? int(record->id) : 0;
}

// Every window here belongs to this process, so the process ID reported is the current one.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId)
{
    WindowPtr record = CheckWindow(window);
    if (!record)
        return 0;
    if (processId)
        *processId = GetCurrentProcessId();
    return record->threadId;
}

} // extern "C"

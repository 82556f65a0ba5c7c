// CWinThread's message loop and CWinApp.
#include "ui/winthread.h"
#include "ui/dialog.h"
#include "ui/pumphooks.h"
#include "ui/resources.h"
#include "ui/uicore.h"

#include "base/lasterror.h"
#include "kernel/sync.h"
#include "registry/registry.h"

#include <atomic>
#include <string>

using namespace qxui;

namespace {

// The application object registered by the main CWinApp constructor; AfxGetApp and AfxGetAppName
// read it from any thread, and the destructor clears it only if it still points at that object.
std::atomic<CWinApp*> g_app{nullptr};
// Id of the thread that built the registered application; AfxGetThread hands the application out
// only on this thread.
DWORD g_appThread = 0;
// The CWinThread running on the calling thread. It is set by ThreadEntry, Run and the main CWinApp
// constructor, and it is checked before the application fallback.
thread_local CWinThread* t_thread = nullptr;

// Ends the base-map chain of CWinThread's message map, so a lookup stops after the thread's own
// entries.
const AFX_MSGMAP* NoThreadBaseMap()
{
    return nullptr;
}

// Pump hook: the shared pump's pre-translate step reaches the CWinThread of the calling thread, or
// declines when there is none.
BOOL PreTranslateForQt(MSG* msg)
{
    CWinThread* thread = AfxGetThread();
    return thread ? thread->PreTranslateMessage(msg) : FALSE;
}

BOOL IdleForQt(LONG count)
{
    CWinThread* thread = AfxGetThread();
    return thread ? thread->OnIdle(count) : FALSE;
}

// Walks from the message's window up to `stop`, giving each framework window its say.
BOOL WalkPreTranslateTree(HWND stop, MSG* msg)
{
    for (HWND window = msg->hwnd; window; window = ::GetParent(window)) {
        CWnd* wnd = CWnd::FromHandlePermanent(window);
        if (wnd && wnd->PreTranslateMessage(msg))
            return TRUE;
        if (window == stop)
            break;
    }
    return FALSE;
}

// Builds the HKEY_CURRENT_USER path for profile calls. With registry key "Vendor", app "Edit" and
// section "Opts" it gives "Software\Vendor\Edit\Opts". Without a registry key it gives
// "Software\Edit\Edit\Opts", and an empty section drops the last part.
CString ProfileKey(const CWinApp& app, LPCSTR section)
{
    CString key("Software\\");
    key += app.m_pszRegistryKey && *app.m_pszRegistryKey ? app.m_pszRegistryKey : app.m_pszAppName;
    key += "\\";
    key += app.m_pszProfileName ? app.m_pszProfileName : app.m_pszAppName;
    if (section && *section) {
        key += "\\";
        key += section;
    }
    return key;
}

} // namespace

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

const AFX_MSGMAP* CWinThread::GetThisMessageMap()
{
    // Holds only the terminating entry, so thread messages find a handler only in derived maps.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&NoThreadBaseMap, entries};
    return &map;
}

const AFX_MSGMAP* CWinThread::GetMessageMap() const
{
    return GetThisMessageMap();
}

CWinThread::CWinThread() = default;

CWinThread::~CWinThread()
{
    // Clears the slot so AfxGetThread cannot return this object after it is destroyed.
    if (t_thread == this)
        t_thread = nullptr;
    if (m_hThread)
        CloseHandle(m_hThread);
    if (m_resume)
        CloseHandle(m_resume);
}

// Runs on the new thread. It waits at the resume gate, then runs the worker procedure if one is
// set, otherwise the InitInstance/Run/ExitInstance sequence. The result becomes the thread's exit
// code.
DWORD CWinThread::ThreadEntry(LPVOID self)
{
    auto* thread = static_cast<CWinThread*>(self);
    if (thread->m_resume)
        WaitForSingleObject(thread->m_resume, INFINITE);
    t_thread = thread;
    int code;
    if (thread->m_pfnThreadProc)
        code = int(thread->m_pfnThreadProc(thread->m_pThreadParams));
    else if (thread->InitInstance())
        code = thread->Run();
    else
        code = thread->ExitInstance();
    t_thread = nullptr;
    // After this delete the object must not be touched, which is why `code` is kept in a local.
    if (thread->m_bAutoDelete)
        delete thread;
    return DWORD(code);
}

BOOL CWinThread::CreateThread(DWORD flags, UINT)
{
    // The kernel's threads start at once: a suspended one waits on its own gate instead.
    if (flags & CREATE_SUSPENDED) {
        // The event is manual-reset, so once ResumeThread opens it the gate stays open.
        m_resume = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!m_resume)
            return FALSE;
    }
    m_hThread =
        ::CreateThread(nullptr, 0, &CWinThread::ThreadEntry, this, flags & ~CREATE_SUSPENDED, &m_nThreadID);
    return m_hThread != nullptr;
}

// Returns 1 only on the call that opens the gate. It returns 0 if the thread was never suspended
// or was already resumed.
DWORD CWinThread::ResumeThread()
{
    if (!m_resume || WaitForSingleObject(m_resume, 0) == WAIT_OBJECT_0)
        return 0;
    SetEvent(m_resume);
    return 1;
}

CWinThread* AfxBeginThread(AFX_THREADPROC routine, LPVOID parameter, int, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES)
{
    auto* thread = new CWinThread;
    thread->m_pfnThreadProc = routine;
    thread->m_pThreadParams = parameter;
    // Always starts behind the gate, so m_hThread and m_nThreadID are written before the thread
    // can run and delete itself. On failure the object is freed before the exception.
    if (!thread->CreateThread(flags | CREATE_SUSPENDED, stackSize)) {
        delete thread;
        AfxThrowResourceException();
    }
    if (!(flags & CREATE_SUSPENDED))
        thread->ResumeThread();
    return thread;
}

BOOL CWinThread::InitInstance()
{
    return FALSE;
}

// In Run, m_msgCur holds the WM_QUIT message at this point, so the exit code is the value passed
// to PostQuitMessage.
int CWinThread::ExitInstance()
{
    return int(m_msgCur.wParam);
}

CWnd* CWinThread::GetMainWnd()
{
    return m_pMainWnd;
}

BOOL CWinThread::IsIdleMessage(MSG* msg)
{
    // A mouse move that did not move, a paint and the timers of the system do not end idleness.
    if (msg->message == WM_MOUSEMOVE) {
        bool same = msg->pt.x == m_lastMouseMove.pt.x && msg->pt.y == m_lastMouseMove.pt.y &&
                    msg->wParam == m_lastMouseMove.wParam;
        // Stored on every move, so only a repeat of the same point and button state counts as
        // non-idle.
        m_lastMouseMove = *msg;
        return !same;
    }
    return msg->message != WM_PAINT && msg->message != 0x0118;
}

BOOL CWinThread::OnIdle(LONG count)
{
    // Command-UI updates go out only on the first pass of an idle period, to the main window and
    // then all its descendants.
    if (count <= 0 && m_pMainWnd && m_pMainWnd->m_hWnd) {
        m_pMainWnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        m_pMainWnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
    }
    // Asks for one more pass after count 0 and stops at count 1. In Run that means passes 0 and 1,
    // then a blocking GetMessage.
    return count < 1;
}

BOOL CWinThread::PumpMessage()
{
    // GetMessage returns FALSE for WM_QUIT, which Run turns into the thread's exit.
    if (!::GetMessageA(&m_msgCur, nullptr, 0, 0))
        return FALSE;
    // WM_KICKIDLE only wakes the loop and is never dispatched.
    if (m_msgCur.message != WM_KICKIDLE && !PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageA(&m_msgCur);
    }
    return TRUE;
}

int CWinThread::Run()
{
    t_thread = this;
    BOOL idle = TRUE;
    LONG count = 0;
    for (;;) {
        // PM_NOREMOVE only checks the queue, so PumpMessage still does the actual removal and
        // dispatch.
        while (idle && !::PeekMessageA(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(count++))
                idle = FALSE;
        }
        // Drains every queued message. An idle-ending message rearms idle processing with the
        // count back at 0.
        do {
            if (!PumpMessage())
                return ExitInstance();
            if (IsIdleMessage(&m_msgCur)) {
                idle = TRUE;
                count = 0;
            }
        } while (::PeekMessageA(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PreTranslateMessage(MSG* msg)
{
    // A thread message (no window) goes to the thread's message map. A matched entry counts as
    // handled whatever the handler does.
    if (!msg->hwnd) {
        const AFX_MSGMAP_ENTRY* entry = AfxFindMessageEntry(GetMessageMap(), msg->message, 0, 0);
        if (entry) {
            BOOL handled = TRUE;
            entry->pfn(this, msg->wParam, msg->lParam, handled);
            return TRUE;
        }
        return FALSE;
    }
    CWnd* main = GetMainWnd();
    if (WalkPreTranslateTree(main ? main->m_hWnd : nullptr, msg))
        return TRUE;
    // A modeless window of its own still gets the main window's keys (its accelerators).
    if (main && main->m_hWnd && ::GetAncestor(msg->hwnd, GA_ROOT) != main->m_hWnd)
        return main->PreTranslateMessage(msg);
    return FALSE;
}

LRESULT CWinThread::ProcessWndProcException(CException* e, const MSG* msg)
{
    return AfxProcessWndProcException(e, msg);
}

BOOL AfxPreTranslateMessage(MSG* msg)
{
    if (CWinThread* thread = AfxGetThread())
        return thread->PreTranslateMessage(msg);
    return WalkPreTranslateTree(nullptr, msg);
}

LRESULT AfxProcessWndProcException(CException* e, const MSG* msg)
{
    // Returning -1 from WM_CREATE makes window creation fail.
    if (msg->message == WM_CREATE)
        return -1;
    // Validating stops the window from receiving the same failing WM_PAINT again.
    if (msg->message == WM_PAINT)
        ::ValidateRect(msg->hwnd, nullptr);
    // A CUserException gets no box here; any other exception shows its text or a fixed message.
    if (e && !e->IsKindOf(RUNTIME_CLASS(CUserException))) {
        CString text = e->GetErrorText();
        AfxMessageBox(text.IsEmpty() ? "An unsupported operation was attempted." : text.GetString(),
                      MB_ICONEXCLAMATION);
    }
    return 0;
}

// ---- CWinApp -----------------------------------------------------------------------------------

CWinApp::CWinApp(LPCSTR appName)
{
    // m_appName owns the characters that m_pszAppName and m_pszProfileName point into.
    m_appName = appName ? appName : "";
    m_pszAppName = m_appName.GetString();
    m_pszProfileName = m_pszAppName;
    m_nThreadID = GetCurrentThreadId();
    // Registers this object as the application and as the current thread's CWinThread. It also
    // routes the pump's hooks through AfxGetThread.
    g_app = this;
    g_appThread = m_nThreadID;
    t_thread = this;
    m_bAutoDelete = FALSE;
    SPumpHooks hooks;
    hooks.preTranslate = PreTranslateForQt;
    hooks.onIdle = IdleForQt;
    SetPumpHooks(hooks);
}

// Does not register globals or pump hooks, so AfxGetApp does not return an object built this way.
CWinApp::CWinApp(LPCSTR appName, SLibraryApp)
{
    m_appName = appName ? appName : "";
    m_pszAppName = m_appName.GetString();
    m_pszProfileName = m_pszAppName;
    m_bAutoDelete = FALSE;
}

CWinApp::~CWinApp()
{
    ReleaseDocTemplates();
    if (g_app == this) {
        g_app = nullptr;
        // Hooks are reset only by the registered application, so a library instance cannot detach
        // them.
        SetPumpHooks(SPumpHooks());
    }
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return int(m_msgCur.wParam);
}

BOOL CWinApp::OnIdle(LONG count)
{
    return CWinThread::OnIdle(count);
}

void CWinApp::SetRegistryKey(LPCSTR key)
{
    m_registryKey = key ? key : "";
    // An empty key makes ProfileKey fall back to the application name.
    m_pszRegistryKey = m_registryKey.GetString();
}

UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKey(*this, section), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return UINT(defaultValue);
    DWORD type = 0, value = 0, size = sizeof value;
    LONG result = RegQueryValueExA(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A missing entry or a non-DWORD value yields the default, cast as is: -1 comes back as
    // 4294967295.
    return result == ERROR_SUCCESS && type == REG_DWORD ? value : UINT(defaultValue);
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ProfileKey(*this, section), 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    DWORD data = DWORD(value);
    LONG result = RegSetValueExA(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue)
{
    CString fallback(defaultValue ? defaultValue : "");
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKey(*this, section), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return fallback;
    DWORD type = 0, size = 0;
    // This first query only learns the size. A non-string value counts as absent.
    if (RegQueryValueExA(key, entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
        RegCloseKey(key);
        return fallback;
    }
    // One spare byte keeps the text terminated even if the stored value lacks its own terminator.
    // A value that grows between the two queries fails the second one and yields the fallback.
    std::string text(size_t(size) + 1, '\0');
    size = DWORD(text.size());
    LONG result = RegQueryValueExA(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? CString(text.c_str()) : fallback;
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ProfileKey(*this, section), 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    LONG result;
    // A null value deletes the entry; otherwise the stored size includes the terminator.
    if (value)
        result = RegSetValueExA(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                DWORD(strlen(value) + 1));
    else
        result = RegDeleteValueA(key, entry);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

HCURSOR CWinApp::LoadCursor(UINT id) const
{
    return ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
}

int CWinApp::DoMessageBox(LPCSTR prompt, UINT type, UINT)
{
    CWnd* main = GetMainWnd();
    HWND owner = main ? main->m_hWnd : nullptr;
    // The main window owns the box only when it belongs to the calling thread; otherwise the box
    // has no owner.
    if (owner && ::GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId())
        owner = nullptr;
    return ::MessageBoxA(owner, prompt, m_pszAppName, type);
}

// ---- The application and its thread -------------------------------------------------------------

CWinApp* AfxGetApp()
{
    return g_app;
}

// Worker threads get their own CWinThread. The application is returned only on the thread that
// constructed it, and any other thread gets null.
CWinThread* AfxGetThread()
{
    if (t_thread)
        return t_thread;
    CWinApp* app = g_app;
    return app && g_appThread == GetCurrentThreadId() ? app : nullptr;
}

CWnd* AfxGetMainWnd()
{
    CWinThread* thread = AfxGetThread();
    return thread ? thread->GetMainWnd() : nullptr;
}

LPCSTR AfxGetAppName()
{
    CWinApp* app = g_app;
    return app && app->m_pszAppName ? app->m_pszAppName : "";
}

// Prefers the id from UiThreadId, then the application's thread, and returns 0 when neither
// exists.
DWORD AfxGetUiThreadId()
{
    if (IsUiThread())
        CurrentQueue();
    if (DWORD ui = UiThreadId())
        return ui;
    return g_app ? g_appThread : 0;
}

BOOL AfxPostUiThreadTask(std::function<void()> task)
{
    DWORD ui = AfxGetUiThreadId();
    // With no UI thread the task is not queued and FALSE is returned.
    if (!ui)
        return FALSE;
    if (ui == GetCurrentThreadId())
        CurrentQueue();
    return PostTask(ui, std::move(task));
}

int AfxMessageBox(LPCSTR text, UINT type, UINT helpId)
{
    if (CWinApp* app = AfxGetApp())
        return app->DoMessageBox(text, type, helpId);
    return ::MessageBoxA(nullptr, text, "", type);
}

int AfxMessageBox(UINT promptId, UINT type, UINT helpId)
{
    char text[1024];
    // A string that fails to load is shown as empty text rather than uninitialised bytes.
    if (!::LoadStringA(AfxGetResourceHandle(), promptId, text, sizeof text))
        text[0] = '\0';
    // A help id of -1 is replaced by the prompt's own id.
    return AfxMessageBox(text, type, helpId == UINT(-1) ? promptId : helpId);
}

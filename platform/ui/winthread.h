// CWinThread and CWinApp: a thread's message loop with idle processing and PreTranslateMessage,
// and the application object with its name, profile and message boxes.
#ifndef QX_UI_WINTHREAD_H
#define QX_UI_WINTHREAD_H

#include "ui/help.h"
#include "ui/wnd.h"

#include "archive/collections.h"
#include "archive/exceptions.h"
#include "kernel/sync.h"

#include <functional>
#include <vector>

class CDocTemplate;
class CDocument;
class CRecentFileList;

// Sent to the main window and its descendants when the thread goes idle.
#define WM_IDLEUPDATECMDUI 0x0363
// Posted to wake a loop so that it runs its idle processing.
#define WM_KICKIDLE 0x036A

// The routine of a worker thread started by AfxBeginThread; its result is the exit code.
typedef UINT (*AFX_THREADPROC)(LPVOID parameter);

#define CREATE_SUSPENDED 0x00000004u
#define THREAD_PRIORITY_NORMAL 0

class QX_EXPORT CWinThread : public CCmdTarget
{
    DECLARE_DYNAMIC(CWinThread)

public:
    CWinThread();
    ~CWinThread() override;

    CWnd* m_pMainWnd = nullptr;
    BOOL m_bAutoDelete = TRUE;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    MSG m_msgCur{};

    // Starts a thread that runs InitInstance, then Run when it answered TRUE, then ExitInstance
    // (or the routine of AfxBeginThread). CREATE_SUSPENDED holds it until ResumeThread, so that
    // the caller can clear m_bAutoDelete before the thread could end and delete itself.
    BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0);
    // Lets a suspended thread start; the previous suspend count (1, or 0 when it ran already).
    DWORD ResumeThread();

    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The thread's message loop: idle processing while nothing waits, until WM_QUIT.
    virtual int Run();
    virtual BOOL PumpMessage();
    virtual BOOL OnIdle(LONG count);
    virtual BOOL IsIdleMessage(MSG* msg);
    // Thread messages through the message map, then the windows from the message's own up to
    // the main window (their PreTranslateMessage: dialog keys, accelerators).
    virtual BOOL PreTranslateMessage(MSG* msg);
    // What a window procedure's exception becomes: -1 for WM_CREATE, a validated window for
    // WM_PAINT, and a message box for anything but a user exception.
    virtual LRESULT ProcessWndProcException(CException* e, const MSG* msg);
    virtual CWnd* GetMainWnd();

    virtual const AFX_MSGMAP* GetMessageMap() const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();

private:
    MSG m_lastMouseMove{};
    HANDLE m_resume = nullptr;
    static DWORD ThreadEntry(LPVOID self);
};

class QX_EXPORT CWinApp : public CWinThread
{
    DECLARE_DYNAMIC(CWinApp)

public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;

    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszRegistryKey = nullptr;
    LPCSTR m_pszProfileName = nullptr;
    LPCSTR m_pszHelpFilePath = nullptr;
    HINSTANCE m_hInstance = nullptr;

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL OnIdle(LONG count) override;

    // The profile: HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>; an empty
    // section is the profile key itself.
    void SetRegistryKey(LPCSTR key);
    UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);
    CString GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);

    HCURSOR LoadCursor(UINT id) const;
    HCURSOR LoadStandardCursor(LPCSTR name) const { return ::LoadCursorA(nullptr, name); }

    virtual int DoMessageBox(LPCSTR prompt, UINT type, UINT helpId);
    // Asks the help handler (help.h) for the application's help file (m_pszHelpFilePath).
    virtual void WinHelp(DWORD_PTR data, UINT command = HELP_CONTEXT);

    // Documents (frame.h). The application owns its templates and deletes them.
    void AddDocTemplate(CDocTemplate* docTemplate);
    POSITION GetFirstDocTemplatePosition() const;
    CDocTemplate* GetNextDocTemplate(POSITION& position) const;
    // Opens the file in the first template; null when it could not be opened.
    virtual CDocument* OpenDocumentFile(LPCSTR path);
    // Reads the recent-file list (at most 16, none for 0) from the profile.
    void LoadStdProfileSettings(UINT maxMRU = 4);
    virtual void AddToRecentFileList(LPCSTR path);
    // Asks the user for a file name. There is no file dialog in this layer: FALSE unless a
    // program overrides it.
    virtual BOOL DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, BOOL openFile,
                                  CDocTemplate* docTemplate);
    // The wait cursor: 1 shows it, -1 takes one back, 0 shows it again (AfxDoWaitCursor).
    virtual void DoWaitCursor(int code);
    // Offers every modified document for saving; FALSE when the user cancelled.
    virtual BOOL SaveAllModified();
    void CloseAllDocuments(BOOL endSession);

    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
    const AFX_MSGMAP* GetMessageMap() const override;

    CRecentFileList* m_pRecentFileList = nullptr;

    afx_msg void OnFileNew();
    afx_msg void OnFileOpen();
    afx_msg void OnOpenRecentFile(UINT id);
    afx_msg void OnAppExit();

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    // The application object of a library loaded into someone else's program (a control
    // module): its own name and profile, but the program's application, threads and message
    // pump stay as they are.
    struct SLibraryApp
    {
    };
    CWinApp(LPCSTR appName, SLibraryApp);

private:
    // Deletes the templates (and so their documents) and the recent-file list.
    void ReleaseDocTemplates();

    CString m_appName;
    CString m_registryKey;
    std::vector<CDocTemplate*> m_templates;
};

// Starts a worker thread that runs the routine with the parameter. The stack size is taken
// as a request: the system's default stack (8 MB) is never smaller. Raises the resource
// exception when the thread cannot be made.
QX_EXPORT CWinThread* AfxBeginThread(AFX_THREADPROC routine, LPVOID parameter,
                                     int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                                     DWORD flags = 0, LPSECURITY_ATTRIBUTES attributes = nullptr);

QX_EXPORT CWinApp* AfxGetApp();
// The framework thread object of the calling thread (the application's on its own thread).
QX_EXPORT CWinThread* AfxGetThread();
QX_EXPORT CWnd* AfxGetMainWnd();
QX_EXPORT LPCSTR AfxGetAppName();
// A message's way through the thread's PreTranslateMessage (or the windows' own, without a
// thread object); TRUE when something handled it.
QX_EXPORT BOOL AfxPreTranslateMessage(MSG* msg);
QX_EXPORT LRESULT AfxProcessWndProcException(CException* e, const MSG* msg);
// The thread the application's windows live on: Qt's UI thread, or else the application's.
QX_EXPORT DWORD AfxGetUiThreadId();
// Runs a task on the UI thread at its next message retrieval (any loop, modal ones included).
// FALSE when there is no UI thread to run it.
QX_EXPORT BOOL AfxPostUiThreadTask(std::function<void()> task);
// Runs `call` on the thread that owns `window`, as a message sent to that window is handled: at
// once on that thread; else served by that thread's message retrieval or any of its
// message-aware waits (InSendMessage TRUE meanwhile), while the caller waits and serves the
// sends that reach it. One hand-over to that thread can so carry several messages. Returns the
// call's result, or 0 without running it when the window is gone before its turn or its thread
// has ended. A ReplyMessage made inside the call answers nobody: the caller waits for the whole.
QX_EXPORT LRESULT SendCallToWindowThread(HWND window, std::function<LRESULT()> call);

// Message boxes of the application (AfxGetApp()->DoMessageBox, or a plain box without an app).
QX_EXPORT int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
QX_EXPORT int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = UINT(-1));

#endif

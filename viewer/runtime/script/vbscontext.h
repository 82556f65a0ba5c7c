// The flat script interface of a run view: a context handle per form, its program text, the
// start, named items, calls of procedures by name and the error callback. Most functions return
// 1 for success; VbsRun, VbsStart, VbsAddTypeLib and VbsInvoke return 0 for success and 1 for a
// failure (the view tests them that way).
#ifndef QX_VIEWER_SCRIPT_VBSCONTEXT_H
#define QX_VIEWER_SCRIPT_VBSCONTEXT_H

#include "hhengine.h"

#include <memory>
#include <vector>

class CVbsContext;

// What the view's error callback receives (built for the call; the message is valid during it).
struct ScriptErrorInfo
{
    CVbsContext* context;
    WORD kind;        // 1
    DWORD reserved;   // -1
    LPCTSTR sourceName; // empty
    LONG line;          // the error's program line counted from 1; 0: at no statement
    SHORT column;     // the engine's character position - 1
    WORD words[2];    // 0, 0
    LPCTSTR message;  // the description, or "Error"; then "\nSource line: " and the line
    HRESULT code;     // the engine's code: SCRIPT_E_STOPPED when a limit of time or boxes stopped the entry
};

typedef int (*VBSERRORCALLBACK)(ScriptErrorInfo* info);
typedef int (*VBSIDCALLBACK)(CVbsContext* context, LPCTSTR name);

class CVbsContext
{
public:
    CVbsContext() = default;
    virtual ~CVbsContext();
    CVbsContext(const CVbsContext&) = delete;
    CVbsContext& operator=(const CVbsContext&) = delete;

    CHHVBScriptEngine* engine = nullptr; // owned: released with the context
    DWORD sourceContext = 0;
    VBSERRORCALLBACK errorCallback = nullptr;
    std::unique_ptr<char[]> code; // zero-terminated program text
    void* userData = nullptr;     // the calling view
};

int VbsCreateContext(void* reserved, HWND window, CVbsContext** context);
int VbsDestroyContext(CVbsContext* context);
int VbsAddCodeFromFile(CVbsContext* context, LPCTSTR path);
int VbsAddCodeFromText(CVbsContext* context, LPCTSTR text);
// Parses the code: 0 when it compiled, 1 when not (the error went to the callback).
int VbsRun(CVbsContext* context);
int VbsSetErrorCallback(CVbsContext* context, VBSERRORCALLBACK callback);
int VbsSetIdCallback(CVbsContext* context, VBSIDCALLBACK callback);
// Value setters for typed declarations, which this engine does not take: they do nothing, 0.
int VbsSetValue1(CVbsContext* context, LPCTSTR name, double* value);
int VbsSetValue2(CVbsContext* context, LPCTSTR name, double* value);
int VbsSetValue4(CVbsContext* context, LPCTSTR name, double* value);
int VbsGetUserData(CVbsContext* context, LPCTSTR name, void** data);
int VbsSetUserData(CVbsContext* context, LPCTSTR name, void* data);
// Calls procedure name with the argument block (last argument first); 0 on success, 1 for a
// missing procedure or a failed call.
int VbsInvoke(CVbsContext* context, LPCTSTR name, DISPPARAMS* args, VARIANT* result);
// 0: no typed declarations.
int VbsTypedDeclarations();
int VbsAddNamedItem(CVbsContext* context, LPCTSTR name, IUnknown* object, BOOL global, BOOL source);
// Entries without behaviour in this system.
int VbsReserved1();
int VbsReserved2(void* first, void* second);
int VbsReserved3(void* argument, DWORD* out);
int VbsSetBreakpoints(CVbsContext* context, const std::vector<ULONG>& positions, BOOL enable);
int VbsSetBreakpointAtLine(CVbsContext* context, ULONG line, BOOL enable);
// Starts the engine (global code runs): 0 on success, 1 on failure.
int VbsStart(CVbsContext* context);
// How long one entry into a context's script code (the global code at the start, a VbsInvoke,
// with what it calls and the entries nested in it) may run before the engine stops it with a
// script error; time a message or input box waits for the user does not count.
constexpr ULONG kVbsDefaultTimeLimitMs = 5000;
// The context's budget: its entries together may run kVbsBudgetLimits time limits within any
// kVbsBudgetShare times that, so that a form whose every entry stays within the limit still
// leaves the window at least half of the time.
constexpr ULONG kVbsBudgetLimits = 2;
constexpr ULONG kVbsBudgetShare = 2;
// The longest limit that takes a budget (a longer one goes without).
constexpr ULONG kVbsMaxTimeLimitMs = 0xFFFFFFFFu / (kVbsBudgetLimits * kVbsBudgetShare);
// Boxes one entry may show, a box being any modal loop it begins (MsgBox, InputBox, a control's
// dialog); the next stops it (Do : MsgBox : Loop).
constexpr ULONG kVbsBoxesPerEntry = 10;
// Entries that show boxes (one an entry, however many it shows) the context allows within
// kVbsBoxWindowMs of the time its boxes leave their user (a box's wait does not count); the
// next entry's first box stops it (a timer whose every tick asks). Thirty entries with boxes
// leaving less than a second on average between an answer and the next box: no operator who
// confirms each click keeps that pace thirty times running, and a form that asks again at once
// lets its operator go after thirty answers, however long each one took.
constexpr ULONG kVbsBoxEntriesPerWindow = 30;
constexpr ULONG kVbsBoxWindowMs = 30000;
// And over wall time, each box's wait included: entries with boxes the context allows within
// kVbsBoxWallWindowMs, the next entry's first box stopping it. The window above lets a timer go
// that asks a little slower than every second and is answered at once; this one stops any that
// asks, on average, more often than every 20 s, however its operator answers, while an operator
// who confirms a click now and then never meets it.
constexpr ULONG kVbsBoxWallEntries = 30;
constexpr ULONG kVbsBoxWallWindowMs = 600000;
// Sets that limit for the context in milliseconds (0: none), and the budget with it, from the
// next entry on. 1, or 0 when the engine takes no limit.
int VbsSetTimeLimit(CVbsContext* context, ULONG milliseconds);
// Sets the entries with boxes allowed within a window of wall time (entries 0: none); 1, or 0
// when the engine refuses them.
int VbsSetBoxWallWindow(CVbsContext* context, ULONG entries, ULONG milliseconds);
// The context's windows of entries with boxes, with a reference for the caller (null when the
// engine keeps none), and the context counting in windows taken from another context from now on
// (1, or 0 when refused). A host hands a form's windows to the context of the form it loads next,
// so that a form loading itself again meets the windows it left.
IScriptBoxWindows* VbsGetBoxWindows(CVbsContext* context);
int VbsSetBoxWindows(CVbsContext* context, IScriptBoxWindows* windows);
// The form ends while its objects still stand: the script's variables let go of their values in
// an entry within the context's limits, running the Class_Terminate of the instances they held
// last. 1 when that entry ran to its end; 0 when it failed, was stopped, or could not begin.
int VbsReleaseVariables(CVbsContext* context);
// The charge of the boxes the form's load shows for another form's script that asked for it (its
// connection's failure, its logon prompt): each an entry with boxes of its own in the context's
// windows, the one too many refused and the form stopped. None when the engine gives none.
CModalLoopToken VbsTakeLoadLoopToken(CVbsContext* context);
int VbsAddTypeLib(CVbsContext* context, REFGUID typeLib, DWORD major, DWORD minor);
// The process's script debugger: (LPCTSTR)-1 stops it; 1 when it runs (never, here).
int VbsEnableDebugging(LPCTSTR applicationName);
int VbsShowLine(CVbsContext* context, ULONG line, ULONG column);
int VbsGetEngine(CVbsContext* context, CHHVBScriptEngine** engine);

#endif

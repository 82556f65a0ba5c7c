/* The script host interface: how a program hosts a script engine. The host gives the engine a
 * site, named items (objects that scripts reach by name, fetched from the site when a script
 * first uses them), and program text; it drives the engine through its states, calls script
 * procedures through the engine's dispatch interface, and hears of every error through the
 * site with its line and character position.
 *
 * The names, states, flags and method order are those the system's host classes were written
 * against. Identifiers (IIDs) are our own: nothing crosses a process here. */
#ifndef QX_SCRIPT_SCRIPTHOST_H
#define QX_SCRIPT_SCRIPTHOST_H

#include "base/windefs.h"
#include "com/dispatch.h"
#include "com/unknwn.h"

typedef enum tagSCRIPTSTATE {
    SCRIPTSTATE_UNINITIALIZED = 0, /* no site yet, or after Close */
    SCRIPTSTATE_STARTED = 1,       /* global code has run; events not connected */
    SCRIPTSTATE_CONNECTED = 2,     /* running, events from source items connected */
    SCRIPTSTATE_DISCONNECTED = 3,  /* running, events from source items ignored */
    SCRIPTSTATE_CLOSED = 4,        /* closed: nothing more can happen */
    SCRIPTSTATE_INITIALIZED = 5    /* code parsed and kept; global code waits for the start */
} SCRIPTSTATE;

typedef enum tagSCRIPTTHREADSTATE {
    SCRIPTTHREADSTATE_NOTINSCRIPT = 0,
    SCRIPTTHREADSTATE_RUNNING = 1
} SCRIPTTHREADSTATE;

typedef DWORD SCRIPTTHREADID;
#define SCRIPTTHREADID_CURRENT ((SCRIPTTHREADID)-1)
#define SCRIPTTHREADID_BASE ((SCRIPTTHREADID)-2)
#define SCRIPTTHREADID_ALL ((SCRIPTTHREADID)-3)

/* AddNamedItem flags. */
#define SCRIPTITEM_ISVISIBLE 0x00000002
#define SCRIPTITEM_ISSOURCE 0x00000004
#define SCRIPTITEM_GLOBALMEMBERS 0x00000008
#define SCRIPTITEM_ISPERSISTENT 0x00000040
#define SCRIPTITEM_CODEONLY 0x00000200
#define SCRIPTITEM_NOCODE 0x00000400

/* GetItemInfo requests. */
#define SCRIPTINFO_IUNKNOWN 0x00000001
#define SCRIPTINFO_ITYPEINFO 0x00000002

/* ParseScriptText flags. */
#define SCRIPTTEXT_DELAYEXECUTION 0x00000001
#define SCRIPTTEXT_ISVISIBLE 0x00000002
#define SCRIPTTEXT_ISEXPRESSION 0x00000020
#define SCRIPTTEXT_ISPERSISTENT 0x00000040
#define SCRIPTTEXT_HOSTMANAGESSOURCE 0x00000080

/* InterruptScriptThread flags. */
#define SCRIPTINTERRUPT_DEBUG 0x00000001
#define SCRIPTINTERRUPT_RAISEEXCEPTION 0x00000002

/* The engine has already told the site of this error (OnScriptError); the caller need not. */
#define SCRIPT_E_REPORTED ((HRESULT)0x80020101L)
/* A type library cannot be loaded (the engine keeps none). */
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802BL)

/* Run-time and compile errors of the language carry this facility and their number
 * (0x800A000D is error 13). */
#define FACILITY_CONTROL 10
#define MAKE_SCRIPT_ERROR(number) MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, (number))

DEFINE_GUID(IID_IActiveScriptSite, 0x66bd6114, 0xc5de, 0x4aec, 0xbb, 0x93, 0x9a, 0xcf, 0xa5, 0x44, 0x8b, 0x65);
DEFINE_GUID(IID_IActiveScriptError, 0xe7b7592e, 0xf234, 0x43d5, 0x88, 0x06, 0xec, 0x2e, 0x4e, 0x83, 0x81, 0x86);
DEFINE_GUID(IID_IActiveScriptSiteWindow, 0x367122dc, 0xb573, 0x4a3a, 0xbf, 0x9c, 0x8a, 0x4d, 0x1b, 0xf0, 0x60,
            0x23);
DEFINE_GUID(IID_IActiveScript, 0x6c2fd034, 0xf783, 0x4dd1, 0xb1, 0xcb, 0x3a, 0x1d, 0x2d, 0x60, 0x16, 0xfc);
DEFINE_GUID(IID_IActiveScriptParse, 0x00c46855, 0x0628, 0x4423, 0x84, 0x3a, 0xe4, 0xbc, 0x74, 0x82, 0x4c, 0x92);

struct ITypeInfo;
struct IActiveScript;

/* An error of the engine, handed to the site's OnScriptError. */
struct IActiveScriptError : public IUnknown
{
    QX_INTERFACE(IActiveScriptError, IUnknown, IID_IActiveScriptError)

    /* The error's number (scode), description and source, as new strings the caller frees. */
    virtual HRESULT GetExceptionInfo(EXCEPINFO* excepInfo) = 0;
    /* The source context of the text, its line counted from 0 and the character position in
     * that line counted from 0. Any out pointer may be null. */
    virtual HRESULT GetSourcePosition(DWORD* sourceContext, ULONG* lineNumber, LONG* charPosition) = 0;
    /* The text of the source line; E_FAIL when there is none. */
    virtual HRESULT GetSourceLineText(BSTR* sourceLine) = 0;
};

/* What the host gives the engine. */
struct IActiveScriptSite : public IUnknown
{
    QX_INTERFACE(IActiveScriptSite, IUnknown, IID_IActiveScriptSite)

    virtual HRESULT GetLCID(LCID* lcid) = 0;
    /* The object (SCRIPTINFO_IUNKNOWN, with a reference) or its type information of a named item. */
    virtual HRESULT GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item, ITypeInfo** typeInfo) = 0;
    virtual HRESULT GetDocVersionString(BSTR* version) = 0;
    virtual HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* excepInfo) = 0;
    virtual HRESULT OnStateChange(SCRIPTSTATE state) = 0;
    /* S_OK: the host has handled the error; the engine returns SCRIPT_E_REPORTED. */
    virtual HRESULT OnScriptError(IActiveScriptError* error) = 0;
    /* Around every entry of the engine into script code (global code, a procedure call). */
    virtual HRESULT OnEnterScript() = 0;
    virtual HRESULT OnLeaveScript() = 0;
};

/* The window the engine may own message boxes by. */
struct IActiveScriptSiteWindow : public IUnknown
{
    QX_INTERFACE(IActiveScriptSiteWindow, IUnknown, IID_IActiveScriptSiteWindow)

    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
};

struct IActiveScript : public IUnknown
{
    QX_INTERFACE(IActiveScript, IUnknown, IID_IActiveScript)

    virtual HRESULT SetScriptSite(IActiveScriptSite* site) = 0;
    virtual HRESULT GetScriptSite(REFIID iid, void** object) = 0;
    virtual HRESULT SetScriptState(SCRIPTSTATE state) = 0;
    virtual HRESULT GetScriptState(SCRIPTSTATE* state) = 0;
    /* Ends the engine; while a script runs, the end waits until it has unwound. */
    virtual HRESULT Close() = 0;
    virtual HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) = 0;
    virtual HRESULT AddTypeLib(REFGUID typeLib, DWORD major, DWORD minor, DWORD flags) = 0;
    /* The dispatch interface of the global namespace (item name null): its procedures as
     * methods and its variables as properties. */
    virtual HRESULT GetScriptDispatch(LPCOLESTR itemName, IDispatch** dispatch) = 0;
    virtual HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* threadId) = 0;
    virtual HRESULT GetScriptThreadID(DWORD win32ThreadId, SCRIPTTHREADID* threadId) = 0;
    virtual HRESULT GetScriptThreadState(SCRIPTTHREADID threadId, SCRIPTTHREADSTATE* state) = 0;
    /* Stops a running script; may be called from any thread. */
    virtual HRESULT InterruptScriptThread(SCRIPTTHREADID threadId, const EXCEPINFO* excepInfo, DWORD flags) = 0;
    virtual HRESULT Clone(IActiveScript** script) = 0;
};

struct IActiveScriptParse : public IUnknown
{
    QX_INTERFACE(IActiveScriptParse, IUnknown, IID_IActiveScriptParse)

    virtual HRESULT InitNew() = 0;
    virtual HRESULT AddScriptlet(LPCOLESTR defaultName, LPCOLESTR code, LPCOLESTR itemName, LPCOLESTR subItemName,
                                 LPCOLESTR eventName, LPCOLESTR delimiter, DWORD sourceContext,
                                 ULONG startingLine, DWORD flags, BSTR* name, EXCEPINFO* excepInfo) = 0;
    /* Compiles code and adds it to the program; its global code runs now when the engine is
     * started, else at the start. SCRIPTTEXT_ISEXPRESSION evaluates one expression into
     * result. A compile error is reported to the site and adds nothing. */
    virtual HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown* context, LPCOLESTR delimiter,
                                    DWORD sourceContext, ULONG startingLine, DWORD flags, VARIANT* result,
                                    EXCEPINFO* excepInfo) = 0;
};

#endif

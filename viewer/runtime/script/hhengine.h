// The script engine host of a run view: it creates one engine, is its site, keeps the named
// items scripts see and answers the engine's requests for them, parses program text, drives the
// engine's states, and turns script errors into an event for its owner or, without an owner
// callback, into the error dialog. Debugging is not part of this system: the debug members
// stay empty and the debug operations answer that there is no debugger.
#ifndef QX_VIEWER_SCRIPT_HHENGINE_H
#define QX_VIEWER_SCRIPT_HHENGINE_H

#include "archive/cstring.h"
#include "com/cmdtarget.h"
#include "script/scriptdebug.h"
#include "script/scriptengine.h"

#include <map>
#include <string>
#include <vector>

class CHHTextParser;

// The process's script debugger. None exists here: Start fails and the object stays inactive.
class CHHDebugApplication : public CObject
{
public:
    CHHDebugApplication() = default;
    ~CHHDebugApplication() override;
    HRESULT Start(LPCTSTR name);
    void Stop();
    BOOL IsActive() const { return m_processDebugManager && m_debugApplication; }
    IProcessDebugManager* GetProcessDebugManager() const { return m_processDebugManager; }
    IDebugApplication* GetDebugApplication() const { return m_debugApplication; }

    // The one instance of the process.
    static CHHDebugApplication& Instance();

private:
    DWORD m_applicationCookie = 0;
    IProcessDebugManager* m_processDebugManager = nullptr;
    IDebugApplication* m_debugApplication = nullptr;
};

// A script error as the host hands it on (GetErrorInfo).
struct HHERRORINFO
{
    BOOL inParse = FALSE;
    DWORD sourceContext = 0;
    ULONG line = 0;          // counted from 0
    LONG charPosition = 0;   // counted from 0
    CString sourceLineText;
    CString description;
    HRESULT scode = S_OK;                // the error's code (SCRIPT_E_STOPPED: a limit stopped it)
    IActiveScriptError* error = nullptr; // not owned
};

// Event codes of the host's callback.
enum : int {
    HHENGINE_EVENT_STATE = 1, // record: the new SCRIPTSTATE
    HHENGINE_EVENT_ERROR = 2, // record: HHERRORINFO*; the answer decides (-1: handled)
    HHENGINE_EVENT_STOP = 3,  // the user chose to stop the script
};
typedef int (*HHENGINECALLBACK)(int code, DWORD_PTR userValue, void* record);

// A named item: the object scripts reach under the name.
class HHNAMEDITEMINFO
{
public:
    HHNAMEDITEMINFO() = default;
    HHNAMEDITEMINFO(const CString& name, IUnknown* object, DWORD flags, BOOL holdReference);
    HHNAMEDITEMINFO(const HHNAMEDITEMINFO& other);
    HHNAMEDITEMINFO& operator=(const HHNAMEDITEMINFO& other);
    ~HHNAMEDITEMINFO();

    CString name;
    CString typeText;
    DWORD flags = 0;
    IUnknown* object = nullptr;
    // With it set the record holds a reference to the object.
    BOOL holdReference = FALSE;
};

// Named items by key (the name, upper-cased unless names are case-sensitive).
class CHHNAMEDITEMINFOMap : public std::map<std::string, HHNAMEDITEMINFO>
{
};

class CHHEngineRaw : public CCmdTarget
{
    DECLARE_DYNAMIC(CHHEngineRaw)

public:
    CHHEngineRaw();
    ~CHHEngineRaw() override;

    // Creates the engine of clsid (Close first), initialises it and becomes its site. S_FALSE:
    // a debug document was asked for and cannot be made (the engine works without).
    HRESULT InitEngine(const CLSID* clsid, CHHDebugApplication* application, LPCTSTR shortName, LPCTSTR longName,
                       BOOL debugDocument);
    // The same with the engine named by a CLSID text ("{...}") or a ProgID.
    HRESULT InitEngine(LPCTSTR engine, CHHDebugApplication* application, LPCTSTR shortName, LPCTSTR longName,
                       BOOL debugDocument);
    HRESULT Restart();
    void Close();
    HRESULT Disconnect();
    HRESULT Reconnect();

    void SetWindow(HWND window) { m_window = window; }
    HWND GetWindowHandle() const { return m_window; }
    void SetDocumentNames(LPCTSTR shortName, LPCTSTR longName);
    SCRIPTSTATE GetState() const { return SCRIPTSTATE(m_scriptState); }
    IActiveScript* GetScript() const { return m_script; }

    // The engine's own calls; E_UNEXPECTED without an engine.
    HRESULT AddTypeLib(REFGUID typeLib, DWORD major, DWORD minor, DWORD flags);
    HRESULT GetScriptDispatch(LPCTSTR itemName, IDispatch** dispatch);
    HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* threadId);
    HRESULT GetScriptThreadID(DWORD win32ThreadId, SCRIPTTHREADID* threadId);
    HRESULT GetScriptThreadState(SCRIPTTHREADID threadId, SCRIPTTHREADSTATE* state);
    HRESULT InterruptScriptThread(SCRIPTTHREADID threadId, const EXCEPINFO* excepInfo, DWORD flags);
    HRESULT Clone(IActiveScript** script);
    HRESULT SetScriptState(SCRIPTSTATE state);
    HRESULT InitNew();
    HRESULT AddScriptlet(LPCTSTR defaultName, LPCTSTR code, LPCTSTR itemName, LPCTSTR subItemName,
                         LPCTSTR eventName, LPCTSTR delimiter, DWORD sourceContext, ULONG startingLine,
                         DWORD flags, BSTR* name, EXCEPINFO* excepInfo);

    // Type libraries: reading the registry's class entry, and references named in a text.
    static BOOL FindTypeLib(LPCTSTR progIdOrClsid, GUID* typeLib, DWORD* major, DWORD* minor);
    void AddTypeLibReferences(LPCTSTR text, LPCTSTR keyword);

    // Debugging (no debugger here): E_POINTER, as for an engine without its debug interface.
    HRESULT GetScriptletTextAttributes(LPCTSTR code, ULONG length, LPCTSTR delimiter, DWORD flags, WORD* attributes);
    HRESULT SetBreakpoints(DWORD sourceContext, const std::vector<ULONG>& positions, BOOL enable);
    HRESULT SetBreakpointAtLine(DWORD sourceContext, ULONG line, BOOL enable);
    HRESULT ShowPosition(ULONG line, ULONG column);

    // What the error dialog shows: string 28327 with line and position, then the source line
    // and the description when there are some.
    virtual CString GetErrorText(const HHERRORINFO& record);
    // The site, in the order the framework's site methods forward to them.
    virtual HRESULT GetLCID(LCID* lcid);
    virtual HRESULT GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item, ITypeInfo** typeInfo);
    virtual HRESULT GetDocVersionString(BSTR* version);
    virtual HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* excepInfo);
    virtual HRESULT OnStateChange(SCRIPTSTATE state);
    virtual HRESULT OnScriptError(IActiveScriptError* error);
    virtual HRESULT OnEnterScript();
    virtual HRESULT OnLeaveScript();
    virtual HRESULT GetWindow(HWND* window);
    virtual HRESULT EnableModeless(BOOL enable);
    virtual HRESULT OnScriptErrorDebug(IActiveScriptErrorDebug* error, BOOL* enterDebugger,
                                       BOOL* callOnScriptErrorWhenContinuing);

    // Fills the record from the engine's error.
    void GetErrorInfo(IActiveScriptError* error, HHERRORINFO& record);

protected:
    void* GetInterfaceOf(REFIID iid) override;

    CLSID m_engineClsid = GUID_NULL;
    CString m_shortName;
    CString m_longName;
    DWORD m_scriptState = 0;
    BOOL m_errorReported = FALSE;
    BOOL m_inParse = FALSE;
    IActiveScript* m_script = nullptr;
    IActiveScriptParse* m_parser = nullptr;
    CHHDebugApplication* m_debugApplication = nullptr; // not owned
    IDebugDocumentHelper* m_debugDocument = nullptr;
    HWND m_window = nullptr; // the owner's window; the framework window once windows exist

private:
    struct XActiveScriptSite : CInterfacePart<IActiveScriptSite>
    {
        CHHEngineRaw* Outer() const { return static_cast<CHHEngineRaw*>(m_outer); }
        HRESULT GetLCID(LCID* lcid) override { return Outer()->GetLCID(lcid); }
        HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override
        {
            return Outer()->GetItemInfo(name, mask, item, info);
        }
        HRESULT GetDocVersionString(BSTR* version) override { return Outer()->GetDocVersionString(version); }
        HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* info) override
        {
            return Outer()->OnScriptTerminate(result, info);
        }
        HRESULT OnStateChange(SCRIPTSTATE state) override { return Outer()->OnStateChange(state); }
        HRESULT OnScriptError(IActiveScriptError* error) override { return Outer()->OnScriptError(error); }
        HRESULT OnEnterScript() override { return Outer()->OnEnterScript(); }
        HRESULT OnLeaveScript() override { return Outer()->OnLeaveScript(); }
    } m_xActiveScriptSite;
    struct XActiveScriptSiteWindow : CInterfacePart<IActiveScriptSiteWindow>
    {
        CHHEngineRaw* Outer() const { return static_cast<CHHEngineRaw*>(m_outer); }
        HRESULT GetWindow(HWND* window) override { return Outer()->GetWindow(window); }
        HRESULT EnableModeless(BOOL enable) override { return Outer()->EnableModeless(enable); }
    } m_xActiveScriptSiteWindow;
    struct XActiveScriptSiteDebug : CInterfacePart<IActiveScriptSiteDebug>
    {
        CHHEngineRaw* Outer() const { return static_cast<CHHEngineRaw*>(m_outer); }
        HRESULT GetDocumentContextFromPosition(DWORD sourceContext, ULONG offset, ULONG count,
                                               IDebugDocumentContext** context) override;
        HRESULT GetApplication(IDebugApplication** application) override;
        HRESULT GetRootApplicationNode(IDebugApplicationNode** node) override;
        HRESULT OnScriptErrorDebug(IActiveScriptErrorDebug* error, BOOL* enterDebugger,
                                   BOOL* callOnScriptErrorWhenContinuing) override
        {
            return Outer()->OnScriptErrorDebug(error, enterDebugger, callOnScriptErrorWhenContinuing);
        }
    } m_xActiveScriptSiteDebug;
    // The boxes scripts show (MsgBox, InputBox), through the window hook.
    struct XScriptSiteUserInterface : CInterfacePart<IScriptSiteUserInterface>
    {
        CHHEngineRaw* Outer() const { return static_cast<CHHEngineRaw*>(m_outer); }
        HRESULT MessageBox(LPCOLESTR text, LPCOLESTR title, UINT type, int* result) override;
        HRESULT InputBox(LPCOLESTR prompt, LPCOLESTR title, LPCOLESTR defaultText, int x, int y,
                         BSTR* result) override;
        // The owner window of a box, and its caption (the document's name when none is given).
        HWND Owner(LPCOLESTR title, CString& caption) const;
    } m_xScriptSiteUserInterface;
};

class CHHEngine : public CHHEngineRaw
{
    DECLARE_DYNAMIC(CHHEngine)

public:
    CHHEngine();
    ~CHHEngine() override;

    using CHHEngineRaw::InitEngine;
    // The engine of this host's language; E_FAIL here (a language's host gives it).
    virtual HRESULT InitEngine(CHHDebugApplication* application, LPCTSTR shortName, LPCTSTR longName,
                               BOOL debugDocument);
    virtual BOOL GetTextAttributes(LPCTSTR code, ULONG length, LPCTSTR delimiter, DWORD flags, WORD* attributes);
    // The error dialog (28249 for a compile error, else 28248); the button that ended it.
    virtual int ShowErrorDialog(const HHERRORINFO& record, BOOL noDebugger, HWND parent);
    virtual void OnErrorDialogResult(int decision);

    // Parses code (named items added to the engine first with addItems); the source context
    // of the text comes back.
    HRESULT ParseCode(LPCTSTR code, LPCTSTR itemName, DWORD* sourceContext, BOOL addItems);
    HRESULT Start(BOOL addItems);
    HRESULT Stop();

    BOOL AddNamedItem(LPCTSTR name, IUnknown* object, DWORD flags, BOOL addNow, BOOL holdReference);
    void ClearNamedItems() { m_namedItems.clear(); }
    void GetNamedItems(std::vector<HHNAMEDITEMINFO>& items) const;
    const CHHNAMEDITEMINFOMap& NamedItems() const { return m_namedItems; }

    void SetCallback(HHENGINECALLBACK callback, DWORD_PTR userValue);
    void SetCaseSensitive(BOOL caseSensitive) { m_caseSensitive = caseSensitive; }
    BOOL IsCaseSensitive() const { return m_caseSensitive; }
    void SetTextParser(CHHTextParser* parser) { m_textParser = parser; }
    CHHTextParser* GetTextParser() const { return m_textParser; }

    // Calls a procedure of the global namespace; parameter types as a VTS string (one
    // character per argument: "4" a LONG, "8" a text, "5" a double, "B" a BOOL, "V" a VARIANT*).
    // Failures of the call are swallowed.
    void CallProcedure(LPCTSTR name, const char* parameterTypes, ...);

    HRESULT GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item, ITypeInfo** typeInfo) override;
    HRESULT OnStateChange(SCRIPTSTATE state) override;
    HRESULT OnScriptError(IActiveScriptError* error) override;
    HRESULT OnLeaveScript() override;
    HRESULT OnScriptErrorDebug(IActiveScriptErrorDebug* error, BOOL* enterDebugger,
                               BOOL* callOnScriptErrorWhenContinuing) override;

protected:
    CString Key(LPCTSTR name) const;
    // Steps 1 to 4 of a report: the record, disconnecting a connected engine, and the decision.
    int Decide(IActiveScriptError* error, HHERRORINFO& record, BOOL& disconnected);

    CHHTextParser* m_textParser = nullptr; // not owned here
    BOOL m_caseSensitive = FALSE;
    CHHNAMEDITEMINFOMap m_namedItems;
    HHENGINECALLBACK m_callback = nullptr;
    DWORD_PTR m_userValue = 0;
    BOOL m_stopRequested = FALSE;
};

class CHHVBScriptEngine : public CHHEngine
{
    DECLARE_DYNCREATE(CHHVBScriptEngine)

public:
    CHHVBScriptEngine();
    ~CHHVBScriptEngine() override;

    using CHHEngine::InitEngine;
    HRESULT InitEngine(CHHDebugApplication* application, LPCTSTR shortName, LPCTSTR longName,
                       BOOL debugDocument) override;
    virtual CHHTextParser* CreateTextParser();

private:
    CHHTextParser* m_ownParser = nullptr;
};

// The error dialog of the host, shown through the window hook.
class CHHEngineErrorDlg
{
public:
    CHHEngineErrorDlg(UINT templateId, const CString& text, BOOL debuggerEnabled, HWND parent)
        : m_templateId(templateId), m_text(text), m_debuggerEnabled(debuggerEnabled), m_parent(parent)
    {
    }
    // The id of the button that ended the dialog; without windows, continue (28278).
    int DoModal();

private:
    UINT m_templateId;
    CString m_text;
    BOOL m_debuggerEnabled;
    HWND m_parent;
};

#endif

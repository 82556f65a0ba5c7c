/*
 * Hosts an Active Script engine for the form's scripts. CHHEngineRaw creates the engine through
 * the script layer, acts as its site through four nested interface objects, forwards calls to it
 * and reports errors through the script window hook. CHHEngine adds named items, parsing and
 * starting, plus a callback for state changes, errors and stops; its error handling may disconnect
 * the engine while a decision is made and reconnect it afterwards. CHHVBScriptEngine picks the
 * engine by name and owns a text parser. Until InitEngine has created the engine, the forwarding
 * calls answer E_UNEXPECTED.
 */
#include "hhengine.h"

#include "base/textconv.h"
#include "com/objbase.h"
#include "hhtextparser.h"
#include "registry/registry.h"
#include "scriptstrings.h"
#include "scriptwindowhook.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

IMPLEMENT_DYNAMIC(CHHEngineRaw, CCmdTarget)
IMPLEMENT_DYNAMIC(CHHEngine, CHHEngineRaw)
IMPLEMENT_DYNCREATE(CHHVBScriptEngine, CHHEngine)

namespace {

std::u16string Wide(LPCTSTR text)
{
    // A null text becomes an empty wide string. Callers that must pass a null pointer test the
    // original text, as GetScriptDispatch and ParseCode do.
    return text ? Utf8ToUtf16(text) : std::u16string();
}

CString Narrow(LPCOLESTR text)
{
    return text ? CString(Utf16ToUtf8(text)) : CString();
}

CString Narrow(BSTR text, bool)
{
    // The unnamed bool only picks this BSTR overload over the LPCOLESTR one.
    return CString(Utf8FromBstr(text));
}

// Releases an interface held and forgets it.
template <class I> void Drop(I*& held)
{
    if (I* p = held) {
        // The holder is emptied before Release, so code reached from Release already sees the
        // member as null.
        held = nullptr;
        p->Release();
    }
}

// The text of a registry key's default value; empty when it cannot be read.
CString DefaultValue(HKEY root, const CString& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return CString();
    char buffer[256] = {};
    // One byte of the 256 is held back, and the text is cut at the returned size. A value of up to
    // 255 bytes is therefore terminated whether or not it was stored with a zero. Types other than
    // strings give an empty text.
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    const LONG result = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return CString();
    buffer[std::min<DWORD>(size, sizeof buffer - 1)] = 0;
    return CString(buffer);
}

// "major.minor" in decimal; a missing minor is 0.
void ParseVersion(const char* text, DWORD& major, DWORD& minor)
{
    // "2.5" gives 2 and 5, "3" gives 3 and 0, and "" or "x" give 0 and 0. Reading stops at the
    // first character that is not a digit.
    major = 0;
    minor = 0;
    while (*text >= '0' && *text <= '9')
        major = major * 10 + DWORD(*text++ - '0');
    if (*text == '.') {
        ++text;
        while (*text >= '0' && *text <= '9')
            minor = minor * 10 + DWORD(*text++ - '0');
    }
}

} // namespace

// ---- The debug application ----

CHHDebugApplication::~CHHDebugApplication()
{
    Stop();
}

CHHDebugApplication& CHHDebugApplication::Instance()
{
    static CHHDebugApplication application;
    return application;
}

HRESULT CHHDebugApplication::Start(LPCTSTR)
{
    // Stopping first releases any earlier manager and application. Because nothing is created
    // afterwards, the application stays inactive.
    Stop();
    // No process debug manager exists on this platform.
    return REGDB_E_CLASSNOTREG;
}

void CHHDebugApplication::Stop()
{
    m_applicationCookie = 0;
    Drop(m_debugApplication);
    Drop(m_processDebugManager);
}

// ---- Named items ----

HHNAMEDITEMINFO::HHNAMEDITEMINFO(const CString& n, IUnknown* o, DWORD f, BOOL hold)
    : name(n), flags(f), object(o), holdReference(hold)
{
    // A reference is taken only when holdReference is set. The copy constructor and destructor
    // test the same flag, so each copy's AddRef is matched by its own Release.
    if (holdReference && object)
        object->AddRef();
}

HHNAMEDITEMINFO::HHNAMEDITEMINFO(const HHNAMEDITEMINFO& other)
    : name(other.name), typeText(other.typeText), flags(other.flags), object(other.object),
      holdReference(other.holdReference)
{
    if (holdReference && object)
        object->AddRef();
}

HHNAMEDITEMINFO& HHNAMEDITEMINFO::operator=(const HHNAMEDITEMINFO& other)
{
    // Copy and swap: the copy takes a reference to other's object, the swap hands it to this item,
    // and the copy's destructor releases this item's old object.
    if (this != &other) {
        HHNAMEDITEMINFO copy(other);
        std::swap(name, copy.name);
        std::swap(typeText, copy.typeText);
        std::swap(flags, copy.flags);
        std::swap(object, copy.object);
        std::swap(holdReference, copy.holdReference);
    }
    return *this;
}

HHNAMEDITEMINFO::~HHNAMEDITEMINFO()
{
    if (holdReference && object)
        object->Release();
}

// ---- CHHEngineRaw ----

CHHEngineRaw::CHHEngineRaw()
{
    // Each nested site object is given its outer engine, which the site methods reach through
    // Outer().
    m_xActiveScriptSite.m_outer = this;
    m_xActiveScriptSiteWindow.m_outer = this;
    m_xActiveScriptSiteDebug.m_outer = this;
    m_xScriptSiteUserInterface.m_outer = this;
}

CHHEngineRaw::~CHHEngineRaw()
{
    Close();
}

void* CHHEngineRaw::GetInterfaceOf(REFIID iid)
{
    // Answers the four site interfaces with the nested objects. Every other interface is left to
    // CCmdTarget.
    if (IsEqualIID(iid, IID_IActiveScriptSite))
        return static_cast<IActiveScriptSite*>(&m_xActiveScriptSite);
    if (IsEqualIID(iid, IID_IActiveScriptSiteWindow))
        return static_cast<IActiveScriptSiteWindow*>(&m_xActiveScriptSiteWindow);
    if (IsEqualIID(iid, IID_IActiveScriptSiteDebug))
        return static_cast<IActiveScriptSiteDebug*>(&m_xActiveScriptSiteDebug);
    if (IsEqualIID(iid, IID_IScriptSiteUserInterface))
        return static_cast<IScriptSiteUserInterface*>(&m_xScriptSiteUserInterface);
    return CCmdTarget::GetInterfaceOf(iid);
}

HRESULT CHHEngineRaw::InitEngine(const CLSID* clsid, CHHDebugApplication* application, LPCTSTR shortName,
                                 LPCTSTR longName, BOOL debugDocument)
{
    // Any earlier engine is closed and the state reset first, so a failed init never leaves an old
    // engine behind. The short name defaults to a resource string and the long name to the short
    // name.
    Close();
    m_scriptState = 0;
    m_errorReported = FALSE;
    m_inParse = FALSE;
    m_shortName = shortName ? CString(shortName) : ScriptHostString(IDS_HHENGINE_SHORT_NAME);
    m_longName = longName ? CString(longName) : m_shortName;
    if (!clsid)
        return E_POINTER;
    m_engineClsid = *clsid;
    m_debugApplication = application;
    // Engines come from the script layer only (see scriptengine.h).
    HRESULT hr = ScriptEngineCreate(*clsid, IID_IActiveScript, reinterpret_cast<void**>(&m_script));
    if (FAILED(hr))
        return hr;
    hr = m_script->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&m_parser));
    if (FAILED(hr))
        return hr;
    hr = m_parser->InitNew();
    if (FAILED(hr))
        return hr;
    hr = m_script->SetScriptSite(&m_xActiveScriptSite);
    if (FAILED(hr))
        return hr;
    // A debug document is only considered with an application. An inactive application makes the
    // result S_FALSE instead of S_OK.
    if (application && debugDocument) {
        // A debug document comes from the application's debug manager, which never exists here.
        if (!application->IsActive())
            return S_FALSE;
    }
    return S_OK;
}

HRESULT CHHEngineRaw::InitEngine(LPCTSTR engine, CHHDebugApplication* application, LPCTSTR shortName,
                                 LPCTSTR longName, BOOL debugDocument)
{
    if (!engine)
        return E_POINTER;
    const std::u16string text = Wide(engine);
    CLSID clsid = GUID_NULL;
    // Text starting with "{" is parsed as a CLSID string. Anything else, such as "VBScript", is
    // looked up as a ProgID through the script layer.
    HRESULT hr = engine[0] == '{' ? IIDFromString(text.c_str(), &clsid) : ScriptEngineCLSIDFromProgID(text.c_str(), &clsid);
    if (FAILED(hr))
        return hr;
    return InitEngine(&clsid, application, shortName, longName, debugDocument);
}

HRESULT CHHEngineRaw::Restart()
{
    // The CLSID, the names and whether a debug document existed are copied before Close releases
    // the document. Close leaves m_debugApplication as it is, so it is passed on unchanged.
    const CLSID clsid = m_engineClsid;
    const CString shortName = m_shortName, longName = m_longName;
    const BOOL hadDocument = m_debugDocument != nullptr;
    Close();
    return InitEngine(&clsid, m_debugApplication, shortName, longName, hadDocument);
}

void CHHEngineRaw::Close()
{
    m_scriptState = 0;
    if (m_script) {
        IActiveScript* script = m_script;
        // m_script is cleared before the engine is closed and released. Calls arriving meanwhile
        // find no engine and answer E_UNEXPECTED.
        m_script = nullptr;
        // The engine lets go of this site now, or when a running script has unwound.
        script->Close();
        script->Release();
    }
    Drop(m_parser);
    Drop(m_debugDocument);
}

HRESULT CHHEngineRaw::Disconnect()
{
    // Only the matching state, as last reported to OnStateChange, allows the switch. Any other
    // state answers E_UNEXPECTED without calling the engine.
    if (m_scriptState != SCRIPTSTATE_CONNECTED)
        return E_UNEXPECTED;
    return SetScriptState(SCRIPTSTATE_DISCONNECTED);
}

HRESULT CHHEngineRaw::Reconnect()
{
    if (m_scriptState != SCRIPTSTATE_DISCONNECTED)
        return E_UNEXPECTED;
    return SetScriptState(SCRIPTSTATE_CONNECTED);
}

void CHHEngineRaw::SetDocumentNames(LPCTSTR shortName, LPCTSTR longName)
{
    m_shortName = shortName;
    m_longName = longName;
}

HRESULT CHHEngineRaw::AddTypeLib(REFGUID typeLib, DWORD major, DWORD minor, DWORD flags)
{
    return m_script ? m_script->AddTypeLib(typeLib, major, minor, flags) : E_UNEXPECTED;
}

HRESULT CHHEngineRaw::GetScriptDispatch(LPCTSTR itemName, IDispatch** dispatch)
{
    if (!m_script)
        return E_UNEXPECTED;
    const std::u16string item = Wide(itemName);
    // A null item name is passed as null, which asks the engine for its global script object.
    return m_script->GetScriptDispatch(itemName ? item.c_str() : nullptr, dispatch);
}

HRESULT CHHEngineRaw::GetCurrentScriptThreadID(SCRIPTTHREADID* threadId)
{
    return m_script ? m_script->GetCurrentScriptThreadID(threadId) : E_UNEXPECTED;
}

HRESULT CHHEngineRaw::GetScriptThreadID(DWORD win32ThreadId, SCRIPTTHREADID* threadId)
{
    return m_script ? m_script->GetScriptThreadID(win32ThreadId, threadId) : E_UNEXPECTED;
}

HRESULT CHHEngineRaw::GetScriptThreadState(SCRIPTTHREADID threadId, SCRIPTTHREADSTATE* state)
{
    return m_script ? m_script->GetScriptThreadState(threadId, state) : E_UNEXPECTED;
}

HRESULT CHHEngineRaw::InterruptScriptThread(SCRIPTTHREADID threadId, const EXCEPINFO* excepInfo, DWORD flags)
{
    return m_script ? m_script->InterruptScriptThread(threadId, excepInfo, flags) : E_UNEXPECTED;
}

HRESULT CHHEngineRaw::Clone(IActiveScript** script)
{
    return m_script ? m_script->Clone(script) : E_UNEXPECTED;
}

HRESULT CHHEngineRaw::SetScriptState(SCRIPTSTATE state)
{
    return m_script ? m_script->SetScriptState(state) : E_UNEXPECTED;
}

HRESULT CHHEngineRaw::InitNew()
{
    return m_parser ? m_parser->InitNew() : E_UNEXPECTED;
}

HRESULT CHHEngineRaw::AddScriptlet(LPCTSTR defaultName, LPCTSTR code, LPCTSTR itemName, LPCTSTR subItemName,
                                   LPCTSTR eventName, LPCTSTR delimiter, DWORD sourceContext, ULONG startingLine,
                                   DWORD flags, BSTR* name, EXCEPINFO* excepInfo)
{
    if (!m_parser)
        return E_UNEXPECTED;
    const std::u16string d = Wide(defaultName), c = Wide(code), i = Wide(itemName), s = Wide(subItemName),
                         e = Wide(eventName), l = Wide(delimiter);
    // m_inParse is set around the call, so an error raised during it is recorded as a compile
    // error: GetErrorInfo copies the flag and ShowErrorDialog picks the compile template from it.
    // Null texts are passed as empty strings.
    m_inParse = TRUE;
    const HRESULT hr = m_parser->AddScriptlet(d.c_str(), c.c_str(), i.c_str(), s.c_str(), e.c_str(), l.c_str(),
                                              sourceContext, startingLine, flags, name, excepInfo);
    m_inParse = FALSE;
    return hr;
}

BOOL CHHEngineRaw::FindTypeLib(LPCTSTR progIdOrClsid, GUID* typeLib, DWORD* major, DWORD* minor)
{
    if (!progIdOrClsid || !typeLib || !major || !minor)
        return FALSE;
    const std::u16string text = Wide(progIdOrClsid);
    CLSID clsid = GUID_NULL;
    const HRESULT hr = progIdOrClsid[0] == '{' ? IIDFromString(text.c_str(), &clsid)
                                               : CLSIDFromProgID(text.c_str(), &clsid);
    if (FAILED(hr))
        return FALSE;
    const CString key = CString("CLSID\\") + GuidToString(clsid).c_str();
    const CString library = DefaultValue(HKEY_CLASSES_ROOT, key + "\\Typelib");
    const CString version = DefaultValue(HKEY_CLASSES_ROOT, key + "\\Version");
    ParseVersion(version, *major, *minor);
    const std::u16string libraryText = Wide(library);
    return SUCCEEDED(IIDFromString(libraryText.c_str(), typeLib));
}

void CHHEngineRaw::AddTypeLibReferences(LPCTSTR text, LPCTSTR keyword)
{
    if (!text || !keyword || !*keyword)
        return;
    const CString all(text);
    const int keywordLength = int(strlen(keyword));
    int at = 0;
    // For each place the keyword occurs, blanks are skipped and a token is taken up to the next
    // blank or line end. With keyword "X", "X {guid}:2.1\r\n" gives "{guid}:2.1". The search
    // resumes after the token, and an empty token is skipped.
    while ((at = all.Find(keyword, at)) >= 0) {
        int p = at + keywordLength;
        while (p < all.GetLength() && (all[p] == ' ' || all[p] == '\t'))
            ++p;
        int q = p;
        while (q < all.GetLength() && all[q] != ' ' && all[q] != '\t' && all[q] != '\r' && all[q] != '\n')
            ++q;
        at = q;
        const CString token = all.Mid(p, q - p);
        if (token.IsEmpty())
            continue;
        GUID library;
        DWORD major = 1, minor = 0;
        BOOL found = FindTypeLib(token, &library, &major, &minor);
        // A braced token that FindTypeLib cannot resolve is read as "{guid}:major.minor".
        // "{guid}:2" gives version 2.0.
        if (!found && token[0] == '{') {
            // "{guid}:major.minor" names a library directly (1.0 without a version).
            const int colon = token.Find(':');
            const CString guid = colon >= 0 ? token.Left(colon) : token;
            major = 1;
            minor = 0;
            if (colon >= 0)
                ParseVersion(token.Mid(colon + 1), major, minor);
            const std::u16string guidText = Wide(guid);
            found = SUCCEEDED(IIDFromString(guidText.c_str(), &library));
        }
        // A failure to resolve or to add a library shows a message naming the token, with the
        // short name as caption, and the scan goes on with the next reference.
        if (!found || FAILED(AddTypeLib(library, major, minor, 0))) {
            const CMessageArg args[] = {CMessageArg(static_cast<const char*>(token))};
            const CString message = FormatScriptHostString(IDS_HHENGINE_TYPELIB_FAILED, args, 1);
            if (IScriptWindowHook* hook = GetScriptWindowHook())
                hook->MessageBox(hook->GetMainWindow(), message, m_shortName, kScriptBoxOk | kScriptBoxExclamation);
        }
    }
}

HRESULT CHHEngineRaw::GetScriptletTextAttributes(LPCTSTR, ULONG, LPCTSTR, DWORD, WORD*)
{
    // This answers E_POINTER without touching its arguments, so GetTextAttributes always returns
    // FALSE. The two breakpoint methods below answer the same way.
    return E_POINTER;
}

HRESULT CHHEngineRaw::SetBreakpoints(DWORD, const std::vector<ULONG>&, BOOL)
{
    return E_POINTER;
}

HRESULT CHHEngineRaw::SetBreakpointAtLine(DWORD, ULONG, BOOL)
{
    return E_POINTER;
}

HRESULT CHHEngineRaw::ShowPosition(ULONG, ULONG)
{
    return E_UNEXPECTED;
}

CString CHHEngineRaw::GetErrorText(const HHERRORINFO& record)
{
    const CMessageArg args[] = {CMessageArg(LONG(record.line)), CMessageArg(record.charPosition)};
    // The position text comes first. The source line and the description follow, each after its
    // own resource string, only when they are not empty.
    CString text = FormatScriptHostString(IDS_HHENGINE_ERROR_AT, args, 2);
    if (!record.sourceLineText.IsEmpty()) {
        text += ScriptHostString(IDS_HHENGINE_ERROR_SOURCE);
        text += record.sourceLineText;
    }
    if (!record.description.IsEmpty()) {
        text += ScriptHostString(IDS_HHENGINE_ERROR_TEXT);
        text += record.description;
    }
    return text;
}

HRESULT CHHEngineRaw::GetLCID(LCID* lcid)
{
    if (!lcid)
        return E_POINTER;
    *lcid = 0;
    return S_OK;
}

HRESULT CHHEngineRaw::GetItemInfo(LPCOLESTR, DWORD, IUnknown** item, ITypeInfo** typeInfo)
{
    if (item)
        *item = nullptr;
    if (typeInfo)
        *typeInfo = nullptr;
    // This base class knows no named items. CHHEngine answers this call from its item map.
    return E_NOTIMPL;
}

HRESULT CHHEngineRaw::GetDocVersionString(BSTR* version)
{
    if (version)
        *version = nullptr;
    return E_NOTIMPL;
}

HRESULT CHHEngineRaw::OnScriptTerminate(const VARIANT*, const EXCEPINFO*)
{
    return S_OK;
}

HRESULT CHHEngineRaw::OnStateChange(SCRIPTSTATE state)
{
    // The state reported by the engine is kept here, where Disconnect, Reconnect and the error
    // handling read it.
    m_scriptState = DWORD(state);
    return S_OK;
}

HRESULT CHHEngineRaw::OnScriptError(IActiveScriptError* error)
{
    HHERRORINFO record;
    GetErrorInfo(error, record);
    // Without a hook nothing is shown, but S_OK is still answered.
    if (IScriptWindowHook* hook = GetScriptWindowHook())
        hook->MessageBox(hook->GetMainWindow(), GetErrorText(record), m_shortName, kScriptBoxOk | kScriptBoxExclamation);
    return S_OK;
}

HRESULT CHHEngineRaw::OnEnterScript()
{
    // Every entry into script clears the flag, so the first error of each run is reported again.
    m_errorReported = FALSE;
    return S_OK;
}

HRESULT CHHEngineRaw::OnLeaveScript()
{
    return S_OK;
}

HRESULT CHHEngineRaw::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = nullptr;
    IScriptWindowHook* hook = GetScriptWindowHook();
    HWND main = hook ? hook->GetMainWindow() : nullptr;
    if (!main)
        return E_FAIL;
    // The main window's last active popup is used when there is one, else the main window. With no
    // hook or no main window the result is E_FAIL with a null window.
    HWND popup = hook->GetLastActivePopup(main);
    *window = popup ? popup : main;
    return S_OK;
}

HRESULT CHHEngineRaw::EnableModeless(BOOL enable)
{
    IScriptWindowHook* hook = GetScriptWindowHook();
    return hook ? hook->EnableModeless(enable) : E_FAIL;
}

HRESULT CHHEngineRaw::OnScriptErrorDebug(IActiveScriptErrorDebug*, BOOL* enterDebugger,
                                         BOOL* callOnScriptErrorWhenContinuing)
{
    // The raw site never enters a debugger, and it asks for OnScriptError to be called as well.
    if (enterDebugger)
        *enterDebugger = FALSE;
    if (callOnScriptErrorWhenContinuing)
        *callOnScriptErrorWhenContinuing = TRUE;
    return S_OK;
}

void CHHEngineRaw::GetErrorInfo(IActiveScriptError* error, HHERRORINFO& record)
{
    // The record is reset first, so nothing carries over from an earlier error. With a null error,
    // only inParse and the error pointer are set.
    record = HHERRORINFO();
    record.inParse = m_inParse;
    record.error = error;
    if (!error)
        return;
    error->GetSourcePosition(&record.sourceContext, &record.line, &record.charPosition);
    BSTR line = nullptr;
    if (SUCCEEDED(error->GetSourceLineText(&line)) && line)
        record.sourceLineText = Narrow(line, true);
    SysFreeString(line);
    EXCEPINFO info = {};
    if (SUCCEEDED(error->GetExceptionInfo(&info))) {
        // The deferred fill-in runs before the description is read. info starts zeroed, so
        // clearing it is sound whether or not GetExceptionInfo succeeded.
        if (info.pfnDeferredFillIn)
            info.pfnDeferredFillIn(&info);
        record.description = Narrow(info.bstrDescription, true);
        record.scode = info.scode;
    }
    ClearExcepInfo(&info);
}

HRESULT CHHEngineRaw::XActiveScriptSiteDebug::GetDocumentContextFromPosition(DWORD, ULONG, ULONG,
                                                                             IDebugDocumentContext** context)
{
    if (!context)
        return E_POINTER;
    *context = nullptr;
    return E_UNEXPECTED; // no debug document
}

HRESULT CHHEngineRaw::XActiveScriptSiteDebug::GetApplication(IDebugApplication** application)
{
    if (!application)
        return E_POINTER;
    *application = nullptr;
    // An application is returned, with a reference for the caller, only when the owner holds a
    // debug application.
    CHHDebugApplication* owner = Outer()->m_debugApplication;
    if (!owner || !owner->GetDebugApplication())
        return E_UNEXPECTED;
    *application = owner->GetDebugApplication();
    (*application)->AddRef();
    return S_OK;
}

HRESULT CHHEngineRaw::XActiveScriptSiteDebug::GetRootApplicationNode(IDebugApplicationNode** node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    return E_UNEXPECTED;
}

HWND CHHEngineRaw::XScriptSiteUserInterface::Owner(LPCOLESTR title, CString& caption) const
{
    HWND owner = nullptr;
    Outer()->GetWindow(&owner);
    caption = Narrow(title);
    // A null or empty title is replaced by the engine's short name.
    if (caption.IsEmpty())
        caption = Outer()->m_shortName;
    return owner;
}

HRESULT CHHEngineRaw::XScriptSiteUserInterface::MessageBox(LPCOLESTR text, LPCOLESTR title, UINT type, int* result)
{
    if (!result)
        return E_POINTER;
    IScriptWindowHook* hook = GetScriptWindowHook();
    if (!hook)
        return E_FAIL;
    CString caption;
    HWND owner = Owner(title, caption);
    *result = hook->MessageBox(owner, Narrow(text), caption, type);
    return S_OK;
}

HRESULT CHHEngineRaw::XScriptSiteUserInterface::InputBox(LPCOLESTR prompt, LPCOLESTR title, LPCOLESTR defaultText,
                                                         int x, int y, BSTR* result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    IScriptWindowHook* hook = GetScriptWindowHook();
    if (!hook)
        return E_FAIL;
    CString caption, answer;
    HWND owner = Owner(title, caption);
    if (hook->InputBox(owner, Narrow(prompt), caption, Narrow(defaultText), x, y, answer))
        *result = BstrFromUtf8(static_cast<const char*>(answer));
    return S_OK;
}

// ---- CHHEngine ----

CHHEngine::CHHEngine() = default;

CHHEngine::~CHHEngine()
{
    // Close releases the engine before the named items drop their references.
    Close();
    m_namedItems.clear();
}

HRESULT CHHEngine::InitEngine(CHHDebugApplication*, LPCTSTR, LPCTSTR, BOOL)
{
    // This class names no engine and always fails. CHHVBScriptEngine overrides this method with an
    // engine name.
    return E_FAIL;
}

BOOL CHHEngine::GetTextAttributes(LPCTSTR code, ULONG length, LPCTSTR delimiter, DWORD flags, WORD* attributes)
{
    return code && SUCCEEDED(GetScriptletTextAttributes(code, length, delimiter, flags, attributes));
}

int CHHEngine::ShowErrorDialog(const HHERRORINFO& record, BOOL noDebugger, HWND parent)
{
    // Errors raised while parsing get the compile template, and the debugger choice is offered
    // only when noDebugger is FALSE.
    CHHEngineErrorDlg dialog(record.inParse ? IDD_HHENGINE_COMPILE_ERROR : IDD_HHENGINE_ERROR, GetErrorText(record),
                             !noDebugger, parent);
    return dialog.DoModal();
}

void CHHEngine::OnErrorDialogResult(int decision)
{
    // Stop sets m_stopRequested, which OnLeaveScript acts on, and tells the callback. Debug
    // interrupts the base script thread with a debug request. Any other decision does nothing.
    if (decision == IDC_HHENGINE_STOP) {
        m_stopRequested = TRUE;
        if (m_callback)
            m_callback(HHENGINE_EVENT_STOP, m_userValue, nullptr);
    } else if (decision == IDC_HHENGINE_DEBUG) {
        InterruptScriptThread(SCRIPTTHREADID_BASE, nullptr, SCRIPTINTERRUPT_DEBUG);
    }
}

CString CHHEngine::Key(LPCTSTR name) const
{
    CString key(name);
    // Named items match regardless of case unless m_caseSensitive is set, so "Tank_level" and
    // "TANK_LEVEL" share one key.
    if (!m_caseSensitive)
        key.MakeUpper();
    return key;
}

HRESULT CHHEngine::ParseCode(LPCTSTR code, LPCTSTR itemName, DWORD* sourceContext, BOOL addItems)
{
    m_errorReported = FALSE;
    if (!m_script || !m_parser)
        return E_UNEXPECTED;
    // With addItems, every stored item is added to the engine first, so code can refer to the
    // items' names.
    if (addItems) {
        for (const auto& [key, item] : m_namedItems) {
            const std::u16string name = Wide(item.name);
            m_script->AddNamedItem(name.c_str(), item.flags);
        }
    }
    const std::u16string text = Wide(code);
    const std::u16string item = Wide(itemName);
    const DWORD context = 0; // no debug document to define a script block in
    // The compile-error flag is set only for the length of the parse.
    m_inParse = TRUE;
    const HRESULT hr = m_parser->ParseScriptText(text.c_str(), itemName ? item.c_str() : nullptr, nullptr, nullptr,
                                                 context, 0, SCRIPTTEXT_HOSTMANAGESSOURCE, nullptr, nullptr);
    m_inParse = FALSE;
    if (sourceContext)
        *sourceContext = context;
    return hr;
}

HRESULT CHHEngine::Start(BOOL addItems)
{
    if (!m_script)
        return E_UNEXPECTED;
    if (addItems) {
        for (const auto& [key, item] : m_namedItems) {
            const std::u16string name = Wide(item.name);
            m_script->AddNamedItem(name.c_str(), item.flags);
        }
    }
    // A pending stop is cleared before connecting, so a stop left from an earlier run does not end
    // this one at the first leave.
    m_stopRequested = FALSE;
    return SetScriptState(SCRIPTSTATE_CONNECTED);
}

HRESULT CHHEngine::Stop()
{
    m_stopRequested = FALSE;
    return SetScriptState(SCRIPTSTATE_INITIALIZED);
}

BOOL CHHEngine::AddNamedItem(LPCTSTR name, IUnknown* object, DWORD flags, BOOL addNow, BOOL holdReference)
{
    // A null or empty name is refused. A name with the same key replaces the earlier item, whose
    // held reference is then released.
    if (!name || !*name)
        return FALSE;
    const CString key = Key(name);
    // With holdReference the temporary takes one reference and the stored copy another, and the
    // temporary's destructor gives its own back. Without addNow, or with no engine yet, the item
    // reaches the engine through ParseCode or Start with addItems.
    m_namedItems[std::string(static_cast<const char*>(key))] = HHNAMEDITEMINFO(name, object, flags, holdReference);
    if (addNow && m_script) {
        const std::u16string wide = Wide(name);
        m_script->AddNamedItem(wide.c_str(), flags);
    }
    return TRUE;
}

// The copies are appended, and each one holds its own reference when the item does.
void CHHEngine::GetNamedItems(std::vector<HHNAMEDITEMINFO>& items) const
{
    for (const auto& [key, item] : m_namedItems)
        items.push_back(item);
}

void CHHEngine::SetCallback(HHENGINECALLBACK callback, DWORD_PTR userValue)
{
    m_callback = callback;
    m_userValue = userValue;
}

// Each character of parameterTypes is a VARTYPE code for one variadic argument; for example
// "\x03\x08" takes a LONG and a UTF-8 string. An unknown code adds an empty argument without
// reading the list. A name the script lacks calls nothing, and the result is discarded.
void CHHEngine::CallProcedure(LPCTSTR name, const char* parameterTypes, ...)
{
    IDispatch* global = nullptr;
    if (FAILED(GetScriptDispatch(nullptr, &global)) || !global)
        return;
    std::u16string wide = Wide(name);
    LPOLESTR names[1] = {wide.data()};
    DISPID id;
    if (SUCCEEDED(global->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) {
        std::vector<VARIANT> args;
        va_list list;
        va_start(list, parameterTypes);
        for (const char* type = parameterTypes ? parameterTypes : ""; *type; ++type) {
            VARIANT v;
            VariantInit(&v);
            switch (*type) {
            case VT_I2:
                v.vt = VT_I2;
                // A short arrives promoted to int in a variadic call, so it is read as int and
                // narrowed.
                v.iVal = SHORT(va_arg(list, int));
                break;
            case VT_I4:
                v.vt = VT_I4;
                v.lVal = va_arg(list, LONG);
                break;
            case VT_R8:
                v.vt = VT_R8;
                v.dblVal = va_arg(list, double);
                break;
            case VT_BSTR:
                v.vt = VT_BSTR;
                v.bstrVal = BstrFromUtf8(va_arg(list, const char*));
                break;
            case VT_BOOL:
                v.vt = VT_BOOL;
                v.boolVal = va_arg(list, BOOL) ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            case VT_VARIANT:
                VariantCopy(&v, va_arg(list, const VARIANT*));
                break;
            default:
                break;
            }
            args.push_back(v);
        }
        va_end(list);
        // DISPPARAMS lists arguments last first, hence the reversal. The VARIANTs are copied
        // bitwise, so clearing reversed frees each argument exactly once.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params = {reversed.data(), nullptr, UINT(reversed.size()), 0};
        VARIANT result;
        VariantInit(&result);
        global->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        VariantClear(&result);
        for (VARIANT& v : reversed)
            VariantClear(&v);
    }
    global->Release();
}

HRESULT CHHEngine::GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item, ITypeInfo** typeInfo)
{
    if (item)
        *item = nullptr;
    if (typeInfo)
        *typeInfo = nullptr;
    // A requested part with a null out pointer is refused before any lookup. An unknown name gives
    // E_UNEXPECTED, and an item without an object gives E_FAIL.
    if (((returnMask & SCRIPTINFO_IUNKNOWN) && !item) || ((returnMask & SCRIPTINFO_ITYPEINFO) && !typeInfo))
        return E_INVALIDARG;
    const CString key = Key(Narrow(name));
    auto it = m_namedItems.find(std::string(static_cast<const char*>(key)));
    if (it == m_namedItems.end())
        return E_UNEXPECTED;
    IUnknown* object = it->second.object;
    if (!object)
        return E_FAIL;
    if (returnMask & SCRIPTINFO_IUNKNOWN) {
        *item = object;
        object->AddRef();
    }
    // Objects here carry no class information: a type request gets none.
    return S_OK;
}

HRESULT CHHEngine::OnStateChange(SCRIPTSTATE state)
{
    CHHEngineRaw::OnStateChange(state);
    // The state is recorded first, then passed to the callback as a pointer-sized value.
    if (m_callback)
        m_callback(HHENGINE_EVENT_STATE, m_userValue, reinterpret_cast<void*>(static_cast<intptr_t>(state)));
    return S_OK;
}

int CHHEngine::Decide(IActiveScriptError* error, HHERRORINFO& record, BOOL& disconnected)
{
    // A connected engine is disconnected while the decision is made. The callback decides first; 0
    // means undecided and shows the dialog, whose debugger choice needs an active application.
    GetErrorInfo(error, record);
    disconnected = FALSE;
    if (m_scriptState == SCRIPTSTATE_CONNECTED)
        disconnected = SUCCEEDED(Disconnect());
    int decision = 0;
    if (m_callback)
        decision = m_callback(HHENGINE_EVENT_ERROR, m_userValue, &record);
    if (decision == 0) {
        CHHDebugApplication* application = m_debugApplication;
        const BOOL noDebugger = !application || !application->IsActive();
        IScriptWindowHook* hook = GetScriptWindowHook();
        decision = ShowErrorDialog(record, noDebugger, hook ? hook->GetMainWindow() : nullptr);
    }
    return decision;
}

HRESULT CHHEngine::OnScriptError(IActiveScriptError* error)
{
    // Only the first error since the last entry into script is handled. Setting the flag
    // afterwards makes repeats no-ops.
    if (m_errorReported)
        return S_OK;
    // The host may drop this engine while it answers; it lives until the report is done.
    ExternalAddRef();
    HHERRORINFO record;
    BOOL disconnected = FALSE;
    const int decision = Decide(error, record, disconnected);
    // A decision of -1 skips the result handling and the reconnect, leaving the engine
    // disconnected. For any other decision except Stop, the engine is reconnected if this call
    // disconnected it and it is still disconnected.
    if (decision != -1) {
        OnErrorDialogResult(decision);
        if (decision != IDC_HHENGINE_STOP && disconnected && m_scriptState == SCRIPTSTATE_DISCONNECTED)
            Reconnect();
    }
    m_errorReported = TRUE;
    ExternalRelease();
    return S_OK;
}

HRESULT CHHEngine::OnScriptErrorDebug(IActiveScriptErrorDebug* error, BOOL* enterDebugger,
                                      BOOL* callOnScriptErrorWhenContinuing)
{
    if (enterDebugger)
        *enterDebugger = FALSE;
    // The engine is told not to call OnScriptError afterwards, so this path makes the whole
    // decision itself.
    if (callOnScriptErrorWhenContinuing)
        *callOnScriptErrorWhenContinuing = FALSE;
    if (m_errorReported)
        return S_OK;
    ExternalAddRef();
    HHERRORINFO record;
    BOOL disconnected = FALSE;
    const int decision = Decide(error, record, disconnected);
    // Only the Debug choice enters the debugger. It leaves the flag unset, so the error can be
    // reported again while debugging.
    if (decision == IDC_HHENGINE_DEBUG) {
        if (enterDebugger)
            *enterDebugger = TRUE;
        if (disconnected && m_scriptState == SCRIPTSTATE_DISCONNECTED)
            Reconnect();
    } else {
        if (decision == IDC_HHENGINE_STOP)
            OnErrorDialogResult(decision);
        m_errorReported = TRUE;
        if (decision != IDC_HHENGINE_STOP && disconnected && m_scriptState == SCRIPTSTATE_DISCONNECTED)
            Reconnect();
    }
    ExternalRelease();
    return S_OK;
}

HRESULT CHHEngine::OnLeaveScript()
{
    // A stop request is acted on here, once control has come back from the script, not inside the
    // running script.
    if (m_stopRequested)
        Stop();
    return S_OK;
}

// ---- CHHVBScriptEngine ----

CHHVBScriptEngine::CHHVBScriptEngine()
{
    // A virtual call in a constructor runs this class's CreateTextParser, not an override from a
    // further derived class.
    m_ownParser = CreateTextParser();
    SetTextParser(m_ownParser);
}

CHHVBScriptEngine::~CHHVBScriptEngine()
{
    // The parser is unset before it is deleted, so the base never holds a pointer to a deleted
    // parser.
    SetTextParser(nullptr);
    delete m_ownParser;
}

HRESULT CHHVBScriptEngine::InitEngine(CHHDebugApplication* application, LPCTSTR shortName, LPCTSTR longName,
                                      BOOL debugDocument)
{
    return CHHEngineRaw::InitEngine("VBScript", application, shortName, longName, debugDocument);
}

CHHTextParser* CHHVBScriptEngine::CreateTextParser()
{
    return new CHHVBScriptTextParser;
}

// ---- The error dialog ----

int CHHEngineErrorDlg::DoModal()
{
    IScriptWindowHook* hook = GetScriptWindowHook();
    // Without a hook no dialog is shown, and the answer is Continue.
    if (!hook)
        return IDC_HHENGINE_CONTINUE;
    return hook->ScriptErrorDialog(m_templateId, m_parent, m_text, m_debuggerEnabled);
}

/*
 * Wraps the script engine host in a flat interface where each context owns one CHHVBScriptEngine,
 * created and limited by VbsCreateContext and closed by VbsDestroyContext. The order of use is:
 * buffer code with VbsAddCodeFromText or VbsAddCodeFromFile, parse it with VbsRun (which first
 * clears named items), add named items, then VbsStart to run global code, and VbsInvoke to call
 * procedures by name through the script's dispatch interface. Script errors reach the view through
 * HostCallback, which the engine calls with the context as its user value once VbsSetErrorCallback
 * installs it. Time, budget and box limits all pass through the IScriptRunLimits interface queried
 * from the engine's script. Several entries only return a fixed value.
 */
#include "vbscontext.h"

#include "base/textconv.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The engine host's callback: a script error becomes the view's error record.
int HostCallback(int code, DWORD_PTR userValue, void* record)
{
    // Only error events are handled; any other code returns 0 straight away.
    if (code != HHENGINE_EVENT_ERROR)
        return 0;
    CVbsContext* context = reinterpret_cast<CVbsContext*>(userValue);
    const HHERRORINFO& error = *static_cast<const HHERRORINFO*>(record);
    // With no description the message is "Error". A source line, when present, is added after
    // "\nSource line: ".
    CString message = error.description.IsEmpty() ? CString("Error") : error.description;
    if (!error.sourceLineText.IsEmpty()) {
        message += "\nSource line: ";
        message += error.sourceLineText;
    }
    ScriptErrorInfo info;
    info.context = context;
    info.kind = 1;
    info.reserved = DWORD(-1);
    info.sourceName = "";
    // A stop at no statement (a box of the form's load, refused) has no line: 0, no place.
    const bool placed = !error.sourceLineText.IsEmpty() || error.line != 0 || error.charPosition != 0;
    info.line = placed ? LONG(error.line) + 1 : 0;
    // The column is the engine's character position less one, so 10 becomes 9 and 0 becomes -1.
    info.column = SHORT(error.charPosition - 1);
    info.words[0] = 0;
    info.words[1] = 0;
    info.message = message;
    info.code = error.scode;
    // With no callback set the error is not passed on, but -1 is still returned.
    if (context->errorCallback)
        context->errorCallback(&info);
    return -1;
}

// Maps an HRESULT to this interface's status: 0 on success, 1 on failure. This is the opposite of
// the entries that return 1 for success.
int Failed(HRESULT hr)
{
    return FAILED(hr) ? 1 : 0;
}

// `call` on the engine's limits: 1 when it succeeded, 0 when it failed or the engine takes none.
template <class Call> int ChangeLimits(CVbsContext* context, Call&& call)
{
    IActiveScript* script = context->engine->GetScript();
    IScriptRunLimits* limits = nullptr;
    // No script, or a script without IScriptRunLimits, counts as failure and `call` is not made.
    if (!script || FAILED(script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits))) ||
        !limits)
        return 0;
    const HRESULT hr = call(*limits);
    limits->Release();
    return SUCCEEDED(hr) ? 1 : 0;
}

// The engine's limits with `change` applied.
template <class Change> int ChangeLimitValues(CVbsContext* context, Change&& change)
{
    // Reads the current limits first, so only the fields `change` sets differ. If GetLimits fails,
    // nothing is written.
    return ChangeLimits(context, [&](IScriptRunLimits& limits) {
        SCRIPTLIMITS values;
        HRESULT hr = limits.GetLimits(&values);
        if (SUCCEEDED(hr)) {
            change(values);
            hr = limits.SetLimits(&values);
        }
        return hr;
    });
}

} // namespace

// Closes the context's engine and drops the reference it was created with; a context whose engine
// was never made only frees itself.
CVbsContext::~CVbsContext()
{
    if (engine) {
        // Closing lets the engine drop its site; a script still running keeps both until it has
        // unwound, and the host's last reference then ends it.
        CHHVBScriptEngine* host = engine;
        engine = nullptr;
        host->Close();
        host->ExternalRelease();
    }
}

// On success returns 1 with *context set. On any failure returns 0 with *context null, and the
// unique_ptr frees the partly built context, whose destructor closes any engine it got.
int VbsCreateContext(void*, HWND window, CVbsContext** context)
{
    if (!context)
        return 0;
    *context = nullptr;
    std::unique_ptr<CVbsContext> made(new (std::nothrow) CVbsContext);
    if (!made)
        return 0;
    CObject* object = RUNTIME_CLASS(CHHVBScriptEngine)->CreateObject();
    made->engine = DYNAMIC_DOWNCAST(CHHVBScriptEngine, object);
    // The created object is not an engine, so the context cannot take it and deletes it directly.
    if (!made->engine) {
        delete object;
        return 0;
    }
    made->engine->SetWindow(window);
    // Every context's engine is joined to the single shared debug application.
    const HRESULT hr = made->engine->InitEngine(&CHHDebugApplication::Instance(), nullptr, nullptr, TRUE);
    if (FAILED(hr))
        return 0;
    // A form's script is outside input: no context runs without a watchdog, and none traps its
    // user in boxes.
    if (!VbsSetTimeLimit(made.get(), kVbsDefaultTimeLimitMs) ||
        !ChangeLimitValues(made.get(), [](SCRIPTLIMITS& values) {
            values.maxBoxesPerEntry = kVbsBoxesPerEntry;
            values.maxBoxEntries = kVbsBoxEntriesPerWindow;
            values.boxWindowMs = kVbsBoxWindowMs;
            values.maxBoxWallEntries = kVbsBoxWallEntries;
            values.boxWallWindowMs = kVbsBoxWallWindowMs;
        }))
        return 0;
    *context = made.release();
    return 1;
}

IScriptBoxWindows* VbsGetBoxWindows(CVbsContext* context)
{
    IScriptBoxWindows* windows = nullptr;
    ChangeLimits(context, [&](IScriptRunLimits& limits) { return limits.GetBoxWindows(&windows); });
    return windows;
}

int VbsSetBoxWindows(CVbsContext* context, IScriptBoxWindows* windows)
{
    return windows &&
           ChangeLimits(context, [&](IScriptRunLimits& limits) { return limits.SetBoxWindows(windows); });
}

int VbsDestroyContext(CVbsContext* context)
{
    delete context;
    return 1;
}

// An unopenable or null path returns 0 and keeps the previous code. Once the file is open, the
// previous code is dropped first, so a later failure leaves no code at all.
int VbsAddCodeFromFile(CVbsContext* context, LPCTSTR path)
{
    if (!path)
        return 0;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return 0;
    context->code.reset();
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    std::rewind(file);
    if (size < 0) {
        std::fclose(file);
        return 0;
    }
    std::unique_ptr<char[]> code(new (std::nothrow) char[size_t(size) + 1]);
    if (!code) {
        std::fclose(file);
        return 0;
    }
    const size_t read = std::fread(code.get(), 1, size_t(size), file);
    std::fclose(file);
    // A non-empty file from which nothing could be read is refused; an empty file gives an empty
    // program and 1.
    if (size > 0 && read == 0)
        return 0;
    // Terminates after the bytes actually read, so a short read keeps what arrived.
    code[read] = 0;
    context->code = std::move(code);
    return 1;
}

int VbsAddCodeFromText(CVbsContext* context, LPCTSTR text)
{
    // Null text is stored as an empty program.
    const size_t length = text ? std::strlen(text) : 0;
    std::unique_ptr<char[]> code(new char[length + 1]);
    if (length)
        std::memcpy(code.get(), text, length);
    code[length] = 0;
    context->code = std::move(code);
    return 1;
}

int VbsRun(CVbsContext* context)
{
    CHHVBScriptEngine* engine = context->engine;
    // Named items are cleared before every parse, so they must be added after each VbsRun.
    engine->ClearNamedItems();
    // The engine adds each parse to what it already holds; with no buffered code an empty program
    // is parsed. The parse's source context is kept for the breakpoint entries.
    const HRESULT hr = engine->ParseCode(context->code ? context->code.get() : "", nullptr,
                                         &context->sourceContext, TRUE);
    return Failed(hr);
}

int VbsSetErrorCallback(CVbsContext* context, VBSERRORCALLBACK callback)
{
    context->errorCallback = callback;
    // The context itself is the user value that HostCallback casts back.
    context->engine->SetCallback(HostCallback, reinterpret_cast<DWORD_PTR>(context));
    return 1;
}

int VbsSetIdCallback(CVbsContext*, VBSIDCALLBACK)
{
    return 1;
}

int VbsSetValue1(CVbsContext*, LPCTSTR, double*)
{
    return 0;
}

int VbsSetValue2(CVbsContext*, LPCTSTR, double*)
{
    return 0;
}

int VbsSetValue4(CVbsContext*, LPCTSTR, double*)
{
    return 0;
}

int VbsGetUserData(CVbsContext* context, LPCTSTR, void** data)
{
    // The name is ignored, since there is one slot per context.
    if (data)
        *data = context->userData;
    return 1;
}

int VbsSetUserData(CVbsContext* context, LPCTSTR, void* data)
{
    context->userData = data;
    return 1;
}

// Returns 0 on success, and 1 for a null name, no script dispatch, an unknown name or a failed
// call. Missing arguments are replaced by an empty list.
int VbsInvoke(CVbsContext* context, LPCTSTR name, DISPPARAMS* args, VARIANT* result)
{
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (!args)
        args = &none;
    if (!name)
        return 1;
    IDispatch* dispatch = nullptr;
    if (FAILED(context->engine->GetScriptDispatch(nullptr, &dispatch)) || !dispatch)
        return 1;
    std::u16string wide = Utf8ToUtf16(name);
    LPOLESTR names[1] = {wide.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (SUCCEEDED(hr)) {
        // The script may destroy this context while it runs: nothing of it is used after.
        hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, args, result, nullptr, nullptr);
    }
    dispatch->Release();
    return Failed(hr);
}

int VbsTypedDeclarations()
{
    return 0;
}

int VbsAddNamedItem(CVbsContext* context, LPCTSTR name, IUnknown* object, BOOL global, BOOL source)
{
    // Items are always visible; global and source add their flags. The engine's result is not
    // checked, so the entry always returns 1.
    DWORD flags = SCRIPTITEM_ISVISIBLE;
    if (global)
        flags |= SCRIPTITEM_GLOBALMEMBERS;
    if (source)
        flags |= SCRIPTITEM_ISSOURCE;
    context->engine->AddNamedItem(name, object, flags, TRUE, FALSE);
    return 1;
}

int VbsReserved1()
{
    return 0;
}

int VbsReserved2(void*, void*)
{
    return 0;
}

int VbsReserved3(void*, DWORD* out)
{
    if (out)
        *out = 0;
    return 0;
}

int VbsSetBreakpoints(CVbsContext* context, const std::vector<ULONG>& positions, BOOL enable)
{
    // Uses the source context from the latest VbsRun.
    context->engine->SetBreakpoints(context->sourceContext, positions, enable);
    return 1;
}

int VbsSetBreakpointAtLine(CVbsContext* context, ULONG line, BOOL enable)
{
    context->engine->SetBreakpointAtLine(context->sourceContext, line, enable);
    return 1;
}

int VbsStart(CVbsContext* context)
{
    return Failed(context->engine->Start(FALSE));
}

int VbsSetTimeLimit(CVbsContext* context, ULONG milliseconds)
{
    // The budget follows the limit; a limit too long to double is no limit to budget.
    const ULONG budget = milliseconds <= kVbsMaxTimeLimitMs ? milliseconds * kVbsBudgetLimits : 0;
    return ChangeLimitValues(context, [&](SCRIPTLIMITS& values) {
        values.runTimeLimitMs = milliseconds;
        values.budgetMs = budget;
        values.budgetWindowMs = budget * kVbsBudgetShare;
    });
}

int VbsSetBoxWallWindow(CVbsContext* context, ULONG entries, ULONG milliseconds)
{
    return ChangeLimitValues(context, [&](SCRIPTLIMITS& values) {
        values.maxBoxWallEntries = entries;
        values.boxWallWindowMs = milliseconds;
    });
}

int VbsReleaseVariables(CVbsContext* context)
{
    IActiveScript* script = context && context->engine ? context->engine->GetScript() : nullptr;
    IScriptRunLimits* limits = nullptr;
    if (!script || FAILED(script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits))) ||
        !limits)
        return 0;
    const HRESULT hr = limits->ReleaseVariables();
    limits->Release();
    // Only exactly S_OK counts; any other success code still gives 0.
    return hr == S_OK ? 1 : 0;
}

CModalLoopToken VbsTakeLoadLoopToken(CVbsContext* context)
{
    IActiveScript* script = context && context->engine ? context->engine->GetScript() : nullptr;
    IScriptRunLimits* limits = nullptr;
    if (!script || FAILED(script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits))) ||
        !limits)
        return {};
    IModalLoopToken* token = nullptr;
    if (FAILED(limits->TakeLoadLoopToken(&token)))
        token = nullptr;
    limits->Release();
    return CModalLoopToken(token);
}

int VbsAddTypeLib(CVbsContext* context, REFGUID typeLib, DWORD major, DWORD minor)
{
    return Failed(context->engine->AddTypeLib(typeLib, major, minor, 0));
}

int VbsEnableDebugging(LPCTSTR applicationName)
{
    CHHDebugApplication& application = CHHDebugApplication::Instance();
    // -1 stops the debug application. A null name only reports the state, and a name starts the
    // application only when it is not active. The result is whether it is active afterwards.
    if (applicationName == reinterpret_cast<LPCTSTR>(intptr_t(-1)))
        application.Stop();
    else if (!application.IsActive() && applicationName)
        application.Start(applicationName);
    return application.IsActive() ? 1 : 0;
}

int VbsShowLine(CVbsContext* context, ULONG line, ULONG column)
{
    context->engine->ShowPosition(line ? line - 1 : 0, column);
    return 1;
}

int VbsGetEngine(CVbsContext* context, CHHVBScriptEngine** engine)
{
    // The context keeps ownership of the engine; the caller gets a plain pointer.
    if (engine)
        *engine = context->engine;
    return 1;
}

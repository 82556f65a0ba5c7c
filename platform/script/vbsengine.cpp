#include "script/vbsengine.h"

#include "kernel/sync.h"
#include "script/vbsconvert.h"
#include "script/vbsnodes.h"
#include "script/vbsobject.h"
#include "script/vbsparser.h"

#include <atomic>
#include <new>
#include <optional>

namespace qxvbs {

namespace {

std::u16string Text(LPCOLESTR s)
{
    return s ? std::u16string(s) : std::u16string();
}

BSTR Bstr(std::u16string_view s)
{
    return SysAllocStringLen(s.data(), UINT(s.size()));
}

// A failure of a call as IDispatch hands it back: DISP_E_EXCEPTION with the error in
// EXCEPINFO, or the error's code when the caller gave none.
HRESULT Failure(const CScriptError& e, EXCEPINFO* excepInfo)
{
    // An error a nested entry told its site already travels as such.
    const HRESULT code = e.reported ? SCRIPT_E_REPORTED : e.hr;
    if (!excepInfo)
        return code;
    *excepInfo = EXCEPINFO{};
    excepInfo->scode = code;
    excepInfo->bstrDescription = Bstr(e.description);
    excepInfo->bstrSource = Bstr(e.source);
    return DISP_E_EXCEPTION;
}

// The limits, the memory budget, the chosen locale and the run of an engine, for the time its
// code runs or its values are made on this thread.
class CRunScope
{
public:
    explicit CRunScope(CRun& run)
        : m_limits(&run.Limits()), m_budget(run.Budget()), m_locale(run.ChosenLocale()), m_run(run)
    {
    }

private:
    CLimitsScope m_limits;
    CBudgetScope m_budget;
    CLocaleScope m_locale;
    CRun::CThreadScope m_run;
};

} // namespace

namespace {

// An error as the site sees it.
class CErrorReport : public CComObjectRoot<IActiveScriptError>
{
public:
    CErrorReport(const CScriptError& e, DWORD sourceContext, ULONG line, LONG column, std::u16string lineText,
                 bool hasLine)
        : m_error(e), m_sourceContext(sourceContext), m_line(line), m_column(column),
          m_lineText(std::move(lineText)), m_hasLine(hasLine)
    {
    }

    HRESULT GetExceptionInfo(EXCEPINFO* info) override
    {
        if (!info)
            return E_POINTER;
        *info = EXCEPINFO{};
        info->scode = m_error.hr;
        info->bstrDescription = Bstr(m_error.description);
        info->bstrSource = Bstr(m_error.source);
        return S_OK;
    }
    HRESULT GetSourcePosition(DWORD* sourceContext, ULONG* lineNumber, LONG* charPosition) override
    {
        if (sourceContext)
            *sourceContext = m_sourceContext;
        if (lineNumber)
            *lineNumber = m_line;
        if (charPosition)
            *charPosition = m_column;
        return S_OK;
    }
    HRESULT GetSourceLineText(BSTR* sourceLine) override
    {
        if (!sourceLine)
            return E_POINTER;
        *sourceLine = nullptr;
        if (!m_hasLine)
            return E_FAIL;
        *sourceLine = Bstr(m_lineText);
        return S_OK;
    }

private:
    CScriptError m_error;
    DWORD m_sourceContext;
    ULONG m_line;
    LONG m_column;
    std::u16string m_lineText;
    bool m_hasLine;
};

// The procedures and variables of the global namespace as an IDispatch.
class CScriptDispatch : public CPlainDispatch
{
public:
    explicit CScriptDispatch(CVBScriptEngine* engine) : m_engine(engine) { m_engine->AddRef(); }
    ~CScriptDispatch() override { m_engine->Release(); }

    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        return m_engine->DispatchIds(names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override
    {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        return m_engine->DispatchInvoke(id, flags, params, result, excepInfo, argErr);
    }

private:
    CVBScriptEngine* m_engine;
};

} // namespace

// Err: the last error a script met, and Raise.
class CErrObject : public CPlainDispatch
{
public:
    explicit CErrObject(CRun* run) : m_run(run) {}
    void Detach() { m_run = nullptr; }

    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return IdsOfNames(riid, names, count, ids,
                          [](std::u16string_view name) { return MemberOfNames(kMembers, name, kNumber); });
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT*) override
    {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        if (!m_run)
            return E_UNEXPECTED;
        if (!params)
            return E_POINTER;
        CErrState& err = m_run->Err();
        const UINT argc = params->cArgs;
        auto arg = [params](UINT i) -> const VARIANT& { return params->rgvarg[params->cArgs - 1 - i]; };
        const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        try {
            if (id >= kNumber && id <= kHelpContext) {
                if (put) {
                    if (argc != 1)
                        return DISP_E_BADPARAMCOUNT;
                    const CValue v = FromVariant(params->rgvarg[0]);
                    switch (id) {
                    case kNumber:
                        err.number = ToLong(v);
                        break;
                    case kDescription:
                        err.description = ToText(v);
                        break;
                    case kSource:
                        err.source = ToText(v);
                        break;
                    case kHelpFile:
                        err.helpFile = ToText(v);
                        break;
                    default:
                        err.helpContext = ToLong(v);
                        break;
                    }
                    return S_OK;
                }
                if (argc != 0)
                    return DISP_E_BADPARAMCOUNT;
                CValue v;
                switch (id) {
                case kNumber:
                    v = CValue::Long(err.number);
                    break;
                case kDescription:
                    v = CValue::String(err.description);
                    break;
                case kSource:
                    v = CValue::String(err.source);
                    break;
                case kHelpFile:
                    v = CValue::String(err.helpFile);
                    break;
                default:
                    v = CValue::Long(err.helpContext);
                    break;
                }
                return result ? ToVariant(v, result) : S_OK;
            }
            if (id == kClear) {
                err.Clear();
                return S_OK;
            }
            if (id == kRaise) {
                if (argc < 1 || argc > 5)
                    return DISP_E_BADPARAMCOUNT;
                const int32_t number = ToLong(FromVariant(arg(0)));
                if (number == 0)
                    Raise(errInvalidCall);
                auto optional = [&](UINT i) {
                    if (i >= argc || arg(i).vt == VT_ERROR || arg(i).vt == VT_EMPTY)
                        return std::u16string();
                    return ToText(FromVariant(arg(i)));
                };
                CScriptError e = MakeError(number, optional(2), optional(1));
                err.Clear();
                err.number = e.number;
                err.description = e.description;
                err.source = e.source;
                return Failure(e, excepInfo);
            }
            return DISP_E_MEMBERNOTFOUND;
        } catch (const CScriptError& e) {
            return Failure(e, excepInfo);
        }
    }

private:
    enum : DISPID { kNumber = 0, kDescription, kSource, kHelpFile, kHelpContext, kClear, kRaise };
    static constexpr const char16_t* kMembers[] = {u"Number",      u"Description", u"Source", u"HelpFile",
                                                   u"HelpContext", u"Clear",       u"Raise"};
    CRun* m_run;
};

// ---- The engine ----

CVBScriptEngine::CVBScriptEngine() : m_run(m_program, *this)
{
}

CVBScriptEngine::~CVBScriptEngine()
{
    // A box asked for and not yet shown is shown for no one.
    if (m_loopOwner)
        m_loopOwner->engine = nullptr;
    m_closePending = false;
    FinishClose();
}

bool CVBScriptEngine::Running() const
{
    return m_state == SCRIPTSTATE_STARTED || m_state == SCRIPTSTATE_CONNECTED ||
           m_state == SCRIPTSTATE_DISCONNECTED;
}

void CVBScriptEngine::ChangeState(SCRIPTSTATE state)
{
    m_state = state;
    if (m_site)
        m_site->OnStateChange(state);
}

HRESULT CVBScriptEngine::SetScriptSite(IActiveScriptSite* site)
{
    if (!site)
        return E_POINTER;
    if (m_site || m_state == SCRIPTSTATE_CLOSED)
        return E_UNEXPECTED;
    m_site = site;
    m_site->AddRef();
    if (FAILED(site->QueryInterface(IID_IScriptSiteUserInterface, reinterpret_cast<void**>(&m_ui))))
        m_ui = nullptr;
    m_baseThread = GetCurrentThreadId();
    if (m_initialized)
        ChangeState(SCRIPTSTATE_INITIALIZED);
    return S_OK;
}

HRESULT CVBScriptEngine::GetScriptSite(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!m_site)
        return S_FALSE;
    return m_site->QueryInterface(iid, object);
}

HRESULT CVBScriptEngine::SetScriptState(SCRIPTSTATE state)
{
    if (m_state == SCRIPTSTATE_CLOSED || m_closePending)
        return E_UNEXPECTED;
    switch (state) {
    case SCRIPTSTATE_STARTED:
    case SCRIPTSTATE_CONNECTED:
        if (!m_site || !m_initialized)
            return E_UNEXPECTED;
        if (m_state == state)
            return S_OK;
        ChangeState(state);
        return RunPending();
    case SCRIPTSTATE_DISCONNECTED:
        if (!Running())
            return E_UNEXPECTED;
        ChangeState(state);
        return S_OK;
    case SCRIPTSTATE_INITIALIZED:
        if (!m_initialized || !m_site)
            return E_UNEXPECTED;
        // Back to the state before the start: objects of named items are fetched again at the
        // next use; code and variables stay.
        m_program.ReleaseItemObjects();
        ChangeState(state);
        return S_OK;
    case SCRIPTSTATE_CLOSED:
        return Close();
    case SCRIPTSTATE_UNINITIALIZED:
        if (Running() && m_run.EntryDepth() > 0)
            return E_UNEXPECTED;
        m_run.DetachObjects();
        m_program.Clear();
        m_pending.clear();
        ChangeState(state);
        if (m_ui) {
            m_ui->Release();
            m_ui = nullptr;
        }
        if (m_site) {
            m_site->Release();
            m_site = nullptr;
        }
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT CVBScriptEngine::GetScriptState(SCRIPTSTATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_state;
    return S_OK;
}

HRESULT CVBScriptEngine::Close()
{
    if (m_state == SCRIPTSTATE_CLOSED)
        return S_OK;
    if (m_run.EntryDepth() > 0) {
        // A script is running (this call comes from inside it): it stops without a report, and
        // the engine closes when the outermost entry has unwound.
        m_closePending = true;
        m_run.RequestStop(CRun::kStopSilent);
        return S_OK;
    }
    FinishClose();
    return S_OK;
}

void CVBScriptEngine::FinishClose()
{
    m_closePending = false;
    m_pending.clear();
    if (m_err) {
        m_err->Detach();
        m_err->Release();
        m_err = nullptr;
    }
    m_run.DetachObjects();
    m_program.Clear();
    if (m_state != SCRIPTSTATE_CLOSED && m_site) {
        m_state = SCRIPTSTATE_CLOSED;
        m_site->OnStateChange(SCRIPTSTATE_CLOSED);
    }
    m_state = SCRIPTSTATE_CLOSED;
    if (m_ui) {
        m_ui->Release();
        m_ui = nullptr;
    }
    if (IActiveScriptSite* site = m_site) {
        m_site = nullptr;
        site->Release();
    }
}

HRESULT CVBScriptEngine::AddNamedItem(LPCOLESTR name, DWORD flags)
{
    if (!name)
        return E_POINTER;
    if (m_state == SCRIPTSTATE_CLOSED || m_closePending)
        return E_UNEXPECTED;
    if (!*name)
        return E_INVALIDARG;
    CGlobal* entry = m_program.Intern(name);
    if (entry->itemObject) {
        entry->itemObject->Release();
        entry->itemObject = nullptr;
    }
    const bool wasGlobalMembers =
        entry->kind == CGlobal::Kind::NamedItem && (entry->itemFlags & SCRIPTITEM_GLOBALMEMBERS);
    // The host's objects come first: a script variable of the same name gives way.
    entry->kind = CGlobal::Kind::NamedItem;
    entry->itemFlags = flags;
    entry->value.Clear();
    entry->proc = nullptr;
    entry->cls = nullptr;
    if ((flags & SCRIPTITEM_GLOBALMEMBERS) && !wasGlobalMembers)
        m_program.AddGlobalMemberItem(entry);
    return S_OK;
}

HRESULT CVBScriptEngine::AddTypeLib(REFGUID, DWORD, DWORD, DWORD)
{
    // Scripts reach objects by name at run time; the engine reads no type libraries.
    return TYPE_E_CANTLOADLIBRARY;
}

HRESULT CVBScriptEngine::GetScriptDispatch(LPCOLESTR, IDispatch** dispatch)
{
    if (!dispatch)
        return E_POINTER;
    *dispatch = nullptr;
    if (m_state == SCRIPTSTATE_CLOSED || m_state == SCRIPTSTATE_UNINITIALIZED)
        return E_UNEXPECTED;
    return CreateComObject<CScriptDispatch>(IID_IDispatch, reinterpret_cast<void**>(dispatch), this);
}

HRESULT CVBScriptEngine::GetCurrentScriptThreadID(SCRIPTTHREADID* threadId)
{
    if (!threadId)
        return E_POINTER;
    *threadId = GetCurrentThreadId();
    return S_OK;
}

HRESULT CVBScriptEngine::GetScriptThreadID(DWORD win32ThreadId, SCRIPTTHREADID* threadId)
{
    if (!threadId)
        return E_POINTER;
    *threadId = win32ThreadId;
    return S_OK;
}

HRESULT CVBScriptEngine::GetScriptThreadState(SCRIPTTHREADID threadId, SCRIPTTHREADSTATE* state)
{
    if (!state)
        return E_POINTER;
    if (threadId != SCRIPTTHREADID_BASE && threadId != SCRIPTTHREADID_CURRENT && threadId != m_baseThread)
        return E_INVALIDARG;
    *state = m_run.EntryDepth() > 0 ? SCRIPTTHREADSTATE_RUNNING : SCRIPTTHREADSTATE_NOTINSCRIPT;
    return S_OK;
}

HRESULT CVBScriptEngine::InterruptScriptThread(SCRIPTTHREADID threadId, const EXCEPINFO*, DWORD)
{
    // Any thread may ask; the running script sees the request at its next loop turn or call.
    if (threadId != SCRIPTTHREADID_BASE && threadId != SCRIPTTHREADID_ALL && threadId != SCRIPTTHREADID_CURRENT &&
        threadId != m_baseThread)
        return E_INVALIDARG;
    m_run.RequestStop(CRun::kStopReported);
    return S_OK;
}

HRESULT CVBScriptEngine::Clone(IActiveScript** script)
{
    if (script)
        *script = nullptr;
    return E_NOTIMPL;
}

HRESULT CVBScriptEngine::InitNew()
{
    if (m_initialized || m_state == SCRIPTSTATE_CLOSED)
        return E_UNEXPECTED;
    m_initialized = true;
    if (m_site)
        ChangeState(SCRIPTSTATE_INITIALIZED);
    return S_OK;
}

HRESULT CVBScriptEngine::AddScriptlet(LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, DWORD, ULONG,
                                      DWORD, BSTR* name, EXCEPINFO*)
{
    // Event handlers of source items need connection points, which named items here lack.
    if (name)
        *name = nullptr;
    return E_NOTIMPL;
}

template <class Body>
HRESULT CVBScriptEngine::Enter(Body&& body, EXCEPINFO* excepInfo, const CProc* procedure)
{
    if (m_state == SCRIPTSTATE_CLOSED || !m_site)
        return E_UNEXPECTED;
    // Neither the engine nor its site may go away while the script runs, whatever it calls.
    AddRef();
    IActiveScriptSite* site = m_site;
    site->AddRef();
    HRESULT hr = S_OK;
    bool entered = false;
    std::optional<CModalLoopObserverScope> loops;
    const CRun::SPlace caller = m_run.Place();
    const CRun::SPlace called = m_run.ProgramPlace();
    try {
        if (m_run.EntryDepth() == 0 && !m_closePending)
            m_run.ClearStop();
        m_run.BeginEntry(FrameAddress());
        entered = true;
        loops.emplace(&m_modalLoops);
        site->OnEnterScript();
        CRunScope scope(m_run);
        body();
        // Instances the entry dropped last (its procedure's locals) end within it.
        m_run.RunTerminates();
        // A loop refused in the host's last call stops the entry all the same.
        if (m_run.PendingStop() == CRun::kStopLimit)
            m_run.Poll();
    } catch (CScriptError& e) {
        // Without a place the error would name the text's first line. A script that enters
        // itself through the host until the stack is spent fails where it called, as a call
        // within the script does (text made at run time at the form's statement that ran it);
        // anything else is the entry's own.
        if (!e.module && called.statement && e.number == errOutOfStack) {
            e.module = called.module;
            e.line = called.statement->line;
            e.column = called.statement->column;
        } else if (!e.module && procedure && !procedure->module->dynamic) {
            e.module = procedure->module;
            e.line = procedure->line;
            e.column = 0;
        }
        hr = Report(e, excepInfo);
    } catch (const std::bad_alloc&) {
        CScriptError e = MakeError(errOutOfMemory, {}, {});
        hr = Report(e, excepInfo);
    } catch (const std::exception&) {
        // Nothing of the library's own is thrown here; whatever else comes is no crash.
        CScriptError e = MakeError(errInternal, {}, {});
        hr = Report(e, excepInfo);
    }
    if (entered) {
        // Instances dropped as a failed entry unwound end too (a stopped one's go without it).
        if (m_run.TerminatesWaiting() && m_run.EntryDepth() == 1) {
            CRunScope scope(m_run);
            try {
                m_run.RunTerminates();
            } catch (const CScriptError&) {
            }
        }
        loops.reset();
        site->OnLeaveScript();
        m_run.EndEntry();
    }
    m_run.RestorePlace(caller);
    if (m_closePending && m_run.EntryDepth() == 0)
        FinishClose();
    site->Release();
    Release();
    return hr;
}

HRESULT CVBScriptEngine::Report(CScriptError& e, EXCEPINFO* excepInfo)
{
    // A stop on the way out of a closing engine is told to no one (it may have come back
    // through a host's call as an ordinary stop).
    if (e.silent || (e.stop && m_closePending))
        return SCRIPT_E_STOPPED;
    if (e.reported)
        return SCRIPT_E_REPORTED;
    e.reported = true;
    if (m_site) {
        ULONG line = 0;
        LONG column = 0;
        std::u16string lineText;
        bool hasLine = false;
        DWORD sourceContext = 0;
        if (e.module && e.line >= 0) {
            line = ULONG(e.line) + e.module->startingLine;
            column = e.column;
            lineText = e.module->LineText(e.line);
            hasLine = true;
            sourceContext = e.module->sourceContext;
        }
        CErrorReport* report = nullptr;
        try {
            report = new CErrorReport(e, sourceContext, line, column, std::move(lineText), hasLine);
        } catch (const std::bad_alloc&) {
            return e.hr;
        }
        report->AddRef();
        // The report's box is the host's, not one of the script's.
        CModalLoopObserverScope noLoops(nullptr);
        const HRESULT handled = m_site ? m_site->OnScriptError(report) : E_FAIL;
        report->Release();
        if (SUCCEEDED(handled))
            return SCRIPT_E_REPORTED;
    }
    return Failure(e, excepInfo);
}

void CVBScriptEngine::Commit(CModule& module)
{
    auto fail = [](const CGlobalDecl& d, int number) {
        CScriptError e;
        e.hr = MAKE_SCRIPT_ERROR(number);
        e.number = number;
        e.description = ErrorText(number);
        e.source = kCompileErrorSource;
        e.compile = true;
        e.line = d.line;
        e.column = d.column;
        throw e;
    };
    auto clash = [&fail](const CGlobalDecl& d) { fail(d, errNameRedefined); };
    // Arrays are made before any name changes, so that one too large leaves nothing behind.
    std::vector<CValue> arrays;
    for (const CGlobalDecl& d : module.decls) {
        if (d.kind != CGlobalDecl::Kind::Variable || !d.isArray || d.entry->kind != CGlobal::Kind::Undefined)
            continue;
        try {
            arrays.push_back(CValue::Array(MakeArray(d.bounds)));
        } catch (const CScriptError& e) {
            fail(d, e.number);
        }
        if (!d.bounds.empty())
            arrays.back().flags |= CValue::kFixedArray;
    }
    size_t nextArray = 0;
    for (const CGlobalDecl& d : module.decls) {
        const CGlobal::Kind kind = d.entry->kind;
        switch (d.kind) {
        case CGlobalDecl::Kind::Variable:
            if (kind == CGlobal::Kind::Constant || kind == CGlobal::Kind::Procedure ||
                kind == CGlobal::Kind::Class)
                clash(d);
            break;
        case CGlobalDecl::Kind::Constant:
            if (kind != CGlobal::Kind::Undefined)
                clash(d);
            break;
        case CGlobalDecl::Kind::Procedure:
            if (kind == CGlobal::Kind::Variable || kind == CGlobal::Kind::Constant ||
                kind == CGlobal::Kind::Class)
                clash(d);
            break;
        case CGlobalDecl::Kind::Class:
            if (kind == CGlobal::Kind::Variable || kind == CGlobal::Kind::Constant ||
                kind == CGlobal::Kind::Procedure)
                clash(d);
            break;
        }
    }
    for (CGlobalDecl& d : module.decls) {
        CGlobal& g = *d.entry;
        // A named item keeps its name: the host's object comes first.
        if (g.kind == CGlobal::Kind::NamedItem)
            continue;
        switch (d.kind) {
        case CGlobalDecl::Kind::Variable:
            if (g.kind == CGlobal::Kind::Undefined) {
                g.kind = CGlobal::Kind::Variable;
                if (d.isArray)
                    g.value = std::move(arrays[nextArray++]);
            }
            break;
        case CGlobalDecl::Kind::Constant:
            g.kind = CGlobal::Kind::Constant;
            g.value = d.value;
            break;
        case CGlobalDecl::Kind::Procedure:
            g.kind = CGlobal::Kind::Procedure;
            g.proc = d.proc;
            break;
        case CGlobalDecl::Kind::Class:
            g.kind = CGlobal::Kind::Class;
            g.cls = d.cls;
            break;
        }
    }
}

HRESULT CVBScriptEngine::RunPending()
{
    HRESULT result = S_OK;
    while (!m_pending.empty() && Running() && !m_closePending) {
        CModule* module = m_pending.front();
        m_pending.erase(m_pending.begin());
        // Each text's global code is an entry of its own: a failure in one leaves the others to run.
        const HRESULT hr = Enter([this, module] { m_run.RunModule(*module); }, nullptr);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

HRESULT CVBScriptEngine::ParseScriptText(LPCOLESTR code, LPCOLESTR, IUnknown*, LPCOLESTR, DWORD sourceContext,
                                         ULONG startingLine, DWORD flags, VARIANT* result, EXCEPINFO* excepInfo)
{
    if (result)
        VariantInit(result);
    if (excepInfo)
        *excepInfo = EXCEPINFO{};
    if (m_state == SCRIPTSTATE_CLOSED || m_closePending || !m_initialized)
        return E_UNEXPECTED;
    auto module = std::make_shared<CModule>();
    module->sourceContext = sourceContext;
    module->startingLine = startingLine;
    const std::u16string text = Text(code);
    CRunScope scope(m_run);
    if (flags & SCRIPTTEXT_ISEXPRESSION) {
        ExprPtr expression;
        try {
            expression = CompileExpression(text, m_program, *module);
        } catch (CScriptError& e) {
            e.module = module.get();
            return Report(e, excepInfo);
        }
        CExpr* raw = expression.get();
        const HRESULT hr = Enter(
            [&] {
                CFrame frame{nullptr, &m_run, nullptr, module.get(), false};
                CValue v = raw->Eval(frame);
                if (result && FAILED(ToVariant(v, result)))
                    Raise(errTypeMismatch);
            },
            excepInfo);
        return hr;
    }
    try {
        CompileModule(text, m_program, *module);
        Commit(*module);
    } catch (CScriptError& e) {
        e.module = module.get();
        e.compile = true;
        return Report(e, excepInfo);
    } catch (const std::bad_alloc&) {
        CScriptError e = MakeError(errOutOfMemory, {}, {});
        return Report(e, excepInfo);
    } catch (const std::exception&) {
        CScriptError e = MakeError(errInternal, {}, {});
        return Report(e, excepInfo);
    }
    m_program.modules.push_back(module);
    m_pending.push_back(module.get());
    if (Running())
        return RunPending();
    return S_OK;
}

HRESULT CVBScriptEngine::SetLimits(const SCRIPTLIMITS* limits)
{
    if (!limits)
        return E_POINTER;
    if (limits->maxCallDepth == 0 || limits->maxStackBytes < 16384 || limits->maxArrayElements == 0 ||
        limits->maxMemoryBytes == 0 || (limits->budgetMs != 0 && limits->budgetWindowMs < limits->budgetMs) ||
        limits->maxBoxEntries > kScriptMaxBoxEntries ||
        (limits->maxBoxEntries != 0 && limits->boxWindowMs == 0) ||
        limits->maxBoxWallEntries > kScriptMaxBoxEntries ||
        (limits->maxBoxWallEntries != 0 && limits->boxWallWindowMs == 0))
        return E_INVALIDARG;
    m_run.SetLimits(*limits);
    return S_OK;
}

HRESULT CVBScriptEngine::GetLimits(SCRIPTLIMITS* limits)
{
    if (!limits)
        return E_POINTER;
    *limits = m_run.Limits();
    return S_OK;
}

HRESULT CVBScriptEngine::GetBoxWindows(IScriptBoxWindows** windows)
{
    if (!windows)
        return E_POINTER;
    *windows = m_run.BoxWindows();
    (*windows)->AddRef();
    return S_OK;
}

HRESULT CVBScriptEngine::SetBoxWindows(IScriptBoxWindows* windows)
{
    // Only this layer's engines make them, so the object is one of ours or nothing to count in.
    CBoxWindows* own = dynamic_cast<CBoxWindows*>(windows);
    if (!own)
        return E_INVALIDARG;
    return m_run.ShareBoxWindows(own) ? S_OK : E_UNEXPECTED;
}

HRESULT CVBScriptEngine::DispatchIds(LPOLESTR* names, UINT count, DISPID* ids)
{
    if (!names || !ids)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (i == 0 && names[0]) {
            const CGlobal* g = m_program.Find(names[0]);
            if (g && (g->kind == CGlobal::Kind::Procedure || g->kind == CGlobal::Kind::Variable ||
                      g->kind == CGlobal::Kind::Constant))
                ids[0] = DISPID(g->index + 1);
        }
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT CVBScriptEngine::DispatchInvoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                        EXCEPINFO* excepInfo, UINT* argErr)
{
    if (result)
        VariantInit(result);
    if (m_state == SCRIPTSTATE_CLOSED || m_closePending || !Running())
        return E_UNEXPECTED;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    CGlobal* g = id > 0 ? m_program.At(size_t(id) - 1) : nullptr;
    if (!g)
        return DISP_E_MEMBERNOTFOUND;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put) {
        if (g->kind != CGlobal::Kind::Variable)
            return DISP_E_MEMBERNOTFOUND;
        if (params->cArgs != 1 || params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
        try {
            CRunScope scope(m_run);
            g->value = FromVariant(params->rgvarg[0]);
        } catch (const CScriptError&) {
            if (argErr)
                *argErr = 0;
            return DISP_E_TYPEMISMATCH;
        }
        return S_OK;
    }
    if (params->cNamedArgs)
        return DISP_E_NONAMEDARGS;
    if (g->kind == CGlobal::Kind::Variable || g->kind == CGlobal::Kind::Constant) {
        if (!(flags & DISPATCH_PROPERTYGET) || params->cArgs)
            return DISP_E_MEMBERNOTFOUND;
        if (!result)
            return S_OK;
        return ToVariant(g->value, result);
    }
    if (g->kind != CGlobal::Kind::Procedure || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return DISP_E_MEMBERNOTFOUND;
    const CProc* proc = g->proc;
    if (int(params->cArgs) != proc->ParamCount())
        return DISP_E_BADPARAMCOUNT;
    // The arguments come last first; by-reference VARIANTs get the parameter's final value.
    const size_t n = params->cArgs;
    std::vector<CValue> values(n);
    std::vector<CValue> outs(n);
    std::vector<CValue*> refs(n, nullptr);
    std::vector<VARIANT*> targets(n, nullptr);
    try {
        CRunScope scope(m_run);
        for (size_t i = 0; i < n; ++i) {
            VARIANT& v = params->rgvarg[n - 1 - i];
            values[i] = FromVariant(v);
            if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) {
                refs[i] = &outs[i];
                targets[i] = v.pvarVal;
            }
        }
    } catch (const CScriptError&) {
        return DISP_E_TYPEMISMATCH;
    }
    return Enter(
        [&] {
            CValue r = m_run.CallProcValues(proc, values, refs);
            for (size_t i = 0; i < n; ++i) {
                if (targets[i]) {
                    VARIANT out;
                    if (SUCCEEDED(ToVariant(outs[i], &out))) {
                        VariantClear(targets[i]);
                        *targets[i] = out;
                    }
                }
            }
            if (result && proc->isFunction && FAILED(ToVariant(r, result)))
                Raise(errTypeMismatch);
        },
        excepInfo, proc);
}

IDispatch* CVBScriptEngine::NamedItemObject(CGlobal& item)
{
    if (item.itemObject)
        return item.itemObject;
    if (!m_site)
        Raise(errObjectRequired, item.name);
    IUnknown* unknown = nullptr;
    const HRESULT hr = m_site->GetItemInfo(item.name.c_str(), SCRIPTINFO_IUNKNOWN, &unknown, nullptr);
    if (FAILED(hr) || !unknown)
        Raise(errObjectRequired, item.name);
    IDispatch* dispatch = nullptr;
    const HRESULT q = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    unknown->Release();
    if (FAILED(q) || !dispatch)
        Raise(errNoAutomation, item.name);
    // The item may have been dropped while the site answered.
    if (item.kind != CGlobal::Kind::NamedItem) {
        dispatch->Release();
        Raise(errObjectRequired, item.name);
    }
    item.itemObject = dispatch;
    return dispatch;
}

IScriptSiteUserInterface* CVBScriptEngine::UserInterface()
{
    return m_ui ? &m_boxes : nullptr;
}

HRESULT CVBScriptEngine::CTimedBoxes::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IScriptSiteUserInterface))
        return E_NOINTERFACE;
    *object = static_cast<IScriptSiteUserInterface*>(this);
    AddRef();
    return S_OK;
}

ULONG CVBScriptEngine::CTimedBoxes::AddRef()
{
    return m_engine.AddRef();
}

ULONG CVBScriptEngine::CTimedBoxes::Release()
{
    return m_engine.Release();
}

HRESULT CVBScriptEngine::CTimedBoxes::MessageBox(LPCOLESTR text, LPCOLESTR title, UINT type, int* result)
{
    IScriptSiteUserInterface* ui = m_engine.m_ui;
    if (!ui)
        return E_UNEXPECTED;
    m_engine.m_run.PauseClock();
    const HRESULT hr = ui->MessageBox(text, title, type, result);
    m_engine.m_run.ResumeClock();
    return hr;
}

HRESULT CVBScriptEngine::CTimedBoxes::InputBox(LPCOLESTR prompt, LPCOLESTR title, LPCOLESTR defaultText,
                                               int x, int y, BSTR* result)
{
    IScriptSiteUserInterface* ui = m_engine.m_ui;
    if (!ui)
        return E_UNEXPECTED;
    m_engine.m_run.PauseClock();
    const HRESULT hr = ui->InputBox(prompt, title, defaultText, x, y, result);
    m_engine.m_run.ResumeClock();
    return hr;
}

bool CVBScriptEngine::CModalLoops::Begins(bool count)
{
    CRun& run = m_engine.m_run;
    if (run.EntryDepth() == 0 || run.ClockPaused()) {
        m_counted.push_back(false);
        return true;
    }
    // While an entry is told to stop, nothing begins (nor in the events its host's code runs).
    if (run.StopRequest() != CRun::kStopNone)
        return false;
    // One charged to a token was counted there; its wait is its user's all the same.
    if (count) {
        std::u16string refusal = run.CountBoxRefusal();
        if (!refusal.empty()) {
            run.StopAtNextTurn(std::move(refusal));
            return false;
        }
    }
    run.PauseClock();
    m_counted.push_back(true);
    return true;
}

void CVBScriptEngine::CModalLoops::ModalLoopEnded()
{
    if (m_counted.empty())
        return;
    const bool counted = m_counted.back();
    m_counted.pop_back();
    if (counted)
        m_engine.m_run.ResumeClock();
}

// The charge of a box an entry asked for: which entry, and the statement that asked, for the
// report of a stop when the box is one too many.
class CVBScriptEngine::CLoopToken final : public IModalLoopToken
{
public:
    CLoopToken(std::shared_ptr<SLoopOwner> owner, uint64_t entry, const CRun::SPlace& place)
        : m_owner(std::move(owner)), m_entry(entry), m_module(place.module)
    {
        if (place.statement) {
            m_line = place.statement->line;
            m_column = place.statement->column;
        }
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    bool LoopBegins() override
    {
        bool paused = false;
        // The form's engine is gone: nothing is shown for it.
        if (!m_owner->engine || !m_owner->engine->BeginAskedLoop(*this, paused))
            return false;
        m_paused.push_back(paused);
        return true;
    }
    void LoopEnded() override
    {
        if (m_paused.empty())
            return;
        const bool paused = m_paused.back();
        m_paused.pop_back();
        if (m_owner->engine)
            m_owner->engine->EndAskedLoop(paused);
    }

    uint64_t Entry() const { return m_entry; }
    const CModule* Module() const { return m_module; }
    int Line() const { return m_line; }
    int Column() const { return m_column; }

private:
    ~CLoopToken() = default;

    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<SLoopOwner> m_owner;
    uint64_t m_entry;
    const CModule* m_module; // compared with the engine's modules before it is read
    int m_line = -1;
    int m_column = -1;
    std::vector<bool> m_paused; // of each loop let begin and not yet ended
};

IModalLoopToken* CVBScriptEngine::CModalLoops::TakeLoopToken()
{
    CRun& run = m_engine.m_run;
    // The operator's action inside a box's wait is the operator's: its boxes come as they come.
    if (run.EntryDepth() == 0 || run.ClockPaused())
        return nullptr;
    if (!m_engine.m_loopOwner)
        m_engine.m_loopOwner = std::make_shared<SLoopOwner>(SLoopOwner{&m_engine});
    return new CLoopToken(m_engine.m_loopOwner, run.EntrySerial(), run.ProgramPlace());
}

HRESULT CVBScriptEngine::TakeLoadLoopToken(IModalLoopToken** token)
{
    if (!token)
        return E_POINTER;
    *token = nullptr;
    if (m_state == SCRIPTSTATE_CLOSED)
        return E_UNEXPECTED;
    if (!m_loopOwner)
        m_loopOwner = std::make_shared<SLoopOwner>(SLoopOwner{this});
    // Entry 0 is none of the entries' (their serials count from 1), and no place: its boxes are
    // entries of their own, and a stop is told at no statement.
    *token = new CLoopToken(m_loopOwner, 0, CRun::SPlace{});
    return S_OK;
}

bool CVBScriptEngine::BeginAskedLoop(const CLoopToken& token, bool& paused)
{
    paused = false;
    if (m_state == SCRIPTSTATE_CLOSED || m_closePending || !m_site)
        return false;
    CRun& run = m_run;
    if (run.EntryDepth() > 0 && run.StopRequest() != CRun::kStopNone)
        return false;
    if (run.EntryDepth() > 0 && run.EntrySerial() == token.Entry() && !run.ClockPaused()) {
        // The entry that asked still runs (the answer came within one of its waits): one of its
        // own boxes.
        std::u16string refusal = run.CountBoxRefusal();
        if (!refusal.empty()) {
            run.StopAtNextTurn(std::move(refusal));
            return false;
        }
    } else {
        std::u16string refusal = run.CountLateBoxRefusal();
        if (!refusal.empty()) {
            // An entry of the form that runs now is stopped as at a box too many of its own;
            // with none, the stop is told at the statement that asked.
            if (run.EntryDepth() > 0)
                run.StopAtNextTurn(std::move(refusal));
            else
                ReportAskedLoopStop(token, std::move(refusal));
            return false;
        }
    }
    // The box's wait is its user's: no script time, and the boxes' clock stands.
    if (!run.ClockPaused()) {
        run.PauseClock();
        paused = true;
    }
    return true;
}

void CVBScriptEngine::EndAskedLoop(bool paused)
{
    if (paused)
        m_run.ResumeClock();
}

void CVBScriptEngine::ReportAskedLoopStop(const CLoopToken& token, std::u16string text)
{
    CScriptError stop = MakeError(SCRIPT_E_STOPPED, std::move(text), {});
    stop.stop = true;
    // The text that asked may have been dropped since (a state change).
    for (const std::shared_ptr<CModule>& module : m_program.modules) {
        if (module.get() == token.Module() && token.Line() >= 0) {
            stop.module = module.get();
            stop.line = token.Line();
            stop.column = token.Column();
        }
    }
    // An entry of its own, that stops at once: the site hears of it as of any stop.
    Enter([&stop] { throw stop; }, nullptr);
}

HRESULT CVBScriptEngine::ReleaseVariables()
{
    if (m_state == SCRIPTSTATE_CLOSED || !m_site || m_closePending || !Running() || m_run.EntryDepth() > 0)
        return E_UNEXPECTED;
    return Enter(
        [this] {
            // One pass in the order the names were made: what a Terminate stores meanwhile stays,
            // and ends without a Terminate when the engine closes.
            for (size_t i = 0; i < m_program.Count(); ++i) {
                CGlobal* global = m_program.At(i);
                if (global->kind != CGlobal::Kind::Variable)
                    continue;
                {
                    // Out of the table first: a Terminate that reads the variable finds it Empty.
                    CValue dropped(std::move(global->value));
                    global->value.Clear();
                }
                // Each variable's instances end before the next variable lets go.
                m_run.RunTerminates();
            }
        },
        nullptr, nullptr);
}

HRESULT CVBScriptEngine::EnterFromObject(const std::function<void()>& body, EXCEPINFO* excepInfo)
{
    if (excepInfo)
        *excepInfo = EXCEPINFO{};
    // As for the host's calls of procedures: scripts run only while the engine runs.
    if (m_state == SCRIPTSTATE_CLOSED || !m_site || m_closePending || !Running())
        return E_UNEXPECTED;
    if (m_run.EntryDepth() == 0 || m_run.ClockPaused())
        return Enter(body, excepInfo);
    // The engine's own code called the object (through a default value, a For Each) or a host
    // it called did: the member runs within the running entry, and its error goes back to the
    // caller, which raises it where the script is.
    try {
        CRunScope scope(m_run);
        body();
        return S_OK;
    } catch (const CScriptError& e) {
        return Failure(e, excepInfo);
    } catch (const std::bad_alloc&) {
        return Failure(MakeError(errOutOfMemory, {}, {}), excepInfo);
    } catch (const std::exception&) {
        return Failure(MakeError(errInternal, {}, {}), excepInfo);
    }
}

void CVBScriptEngine::CommitModule(CModule& module)
{
    Commit(module);
}

IDispatch* CVBScriptEngine::ErrObject()
{
    if (!m_err) {
        m_err = new CErrObject(&m_run);
        m_err->AddRef();
    }
    return m_err;
}

} // namespace qxvbs

// ---- Creation ----

#if defined(__SANITIZE_ADDRESS__)
#define QX_STACK_FRAMES_GROW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_STACK_FRAMES_GROW 1
#endif
#endif

SCRIPTLIMITS ScriptDefaultLimits()
{
    SCRIPTLIMITS limits;
    limits.maxCallDepth = 1000;
    limits.maxStackBytes = 1u << 20;
#ifdef QX_STACK_FRAMES_GROW
    // AddressSanitizer's frames are several times larger: the same script depth needs more.
    limits.maxStackBytes *= 4;
#endif
    limits.maxStringLength = 16u << 20;
    limits.maxArrayElements = 4u << 20;
    limits.runTimeLimitMs = 0;
    limits.maxMemoryBytes = 128u << 20;
    limits.budgetMs = 0;
    limits.budgetWindowMs = 0;
    limits.maxBoxesPerEntry = 0;
    limits.maxBoxEntries = 0;
    limits.boxWindowMs = 0;
    limits.maxBoxWallEntries = 0;
    limits.boxWallWindowMs = 0;
    return limits;
}

HRESULT ScriptEngineCLSIDFromProgID(LPCOLESTR progId, CLSID* clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    *clsid = GUID_NULL;
    if (qxvbs::EqualNoCase(progId, u"VBScript") || qxvbs::EqualNoCase(progId, u"VBScript.1")) {
        *clsid = CLSID_VBScript;
        return S_OK;
    }
    CLSID parsed;
    if (progId[0] == '{' && SUCCEEDED(IIDFromString(progId, &parsed)) && IsEqualGUID(parsed, CLSID_VBScript)) {
        *clsid = parsed;
        return S_OK;
    }
    return CO_E_CLASSSTRING;
}

HRESULT ScriptEngineCreate(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(clsid, CLSID_VBScript))
        return REGDB_E_CLASSNOTREG;
    return CreateComObject<qxvbs::CVBScriptEngine>(iid, object);
}

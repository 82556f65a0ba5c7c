/*
 * Connects a CFormStage to a session server, runtime and script program. The constructor installs
 * callbacks on the stage's view and on its compile, start and end hooks, all of which capture this
 * object; the destructor stops the stage and clears every one of them. Session variables are
 * TSessionVariable wrappers whose Touch reports to m_onSet unless m_quiet is set, which
 * SetVariable does around its own writes. The script program gets its named variables from the
 * server and forwards located errors to m_onScriptError.
 */
#include "runtimestage.h"

#include "model/services/viewpasses.h"

#include "model/smallvalues.h"

#include "com/bstr.h"

namespace qxform {

namespace {

// Session variables tell every set (Touch follows each one) unless the session itself sets.
template <class T> class TSessionVariable : public T
{
public:
    // The wrapper holds references to the owner's m_onSet and m_quiet, not copies. A hook assigned
    // later is therefore heard, and the variable must not be touched after its CRuntimeStage is
    // gone.
    TSessionVariable(const std::function<void(CVarGet&)>& onSet, const bool& quiet)
        : m_onSet(onSet), m_quiet(quiet)
    {
    }
    void Touch() override
    {
        // The base Touch runs first, so the hook sees the value already set.
        T::Touch();
        if (m_onSet && !m_quiet)
            m_onSet(*this);
    }

private:
    const std::function<void(CVarGet&)>& m_onSet;
    const bool& m_quiet;
};

// Writable session variables take the user's values.
int AllowUser(IHyperServer*)
{
    // Passed only for writable variables, and always allows the user's value.
    return 1;
}

} // namespace

int CSessionRuntime::VbsInvoke(CVbsContext* context, LPCTSTR procedure, DISPPARAMS* args, VARIANT* result)
{
    // Only calls that have a context and a non-empty procedure are logged and reported, for
    // example "VbsInvoke Button1_Click 0" when args is null; the base runtime always runs the
    // call.
    if (context != nullptr && procedure != nullptr && procedure[0] != '\0') {
        m_log.Add("VbsInvoke " + std::string(procedure) + " " + std::to_string(args ? args->cArgs : 0));
        if (m_onInvoke)
            m_onInvoke(procedure);
    }
    return CHyperRuntime::VbsInvoke(context, procedure, args, result);
}

// m_runtime is declared before m_program, so its settings record exists when the program takes it.
CRuntimeStage::CRuntimeStage(CFormStage& stage)
    : m_stage(stage), m_runtime(stage.m_log), m_program(stage.m_view, m_runtime.GetRunSettingsRecord())
{
    CRunSettingsRecord& settings = m_runtime.GetRunSettingsRecord();
    settings.m_formsFolder = stage.m_runtime.m_settings.m_formsFolder;
    settings.LoadFonts();
    // A session writes no compile file.
    settings.m_compile = FALSE;

    CStageView& view = stage.m_view;
    view.m_server = &m_server;
    // These callbacks capture this, which is why the destructor resets each one.
    view.m_scriptContext = [this] { return m_program.GetContext(); };
    view.m_procedureName = [](LPCTSTR objectName, LPCTSTR caption, int index, LPCTSTR separator) {
        return CScriptProgram::MakeProcedureName(objectName, caption, index, separator);
    };
    view.m_dragArgs = [this](CHyperOb*, COleDataObject*, int x, int y, LONG* effect, CLongObject* holder) {
        return MakeDragArgs(x, y, effect, holder);
    };
    stage.m_compileScripts = [this] { return m_program.CompileScripts(TRUE); };
    stage.m_startScripts = [this] {
        // Start does nothing when compiling gave no context. Declared objects are bound before the
        // scripts start.
        if (m_program.GetContext() == nullptr)
            return;
        m_program.BindDeclaredObjects();
        m_program.StartScripts();
    };
    stage.m_endScripts = [this] { m_program.CompileScripts(FALSE); };

    m_program.m_listVariables = [this](std::vector<std::pair<CString, IDispatch*>>& variables) {
        for (const auto& [id, variable] : m_server.GetVariables()) {
            auto* automation = dynamic_cast<CVarGet*>(variable);
            CString name;
            // Only ids below 0x8000 that are automation variables with a registered name are
            // listed; each name is turned into a script identifier.
            if (id < 0x8000 && automation != nullptr && m_server.GetVariableName(name, id, &m_stage.m_view))
                variables.push_back(
                    {CHyperServer::MakeScriptIdentifier(name), automation->GetIDispatch(FALSE)});
        }
    };
    m_program.m_onScriptError = [this](const CScriptErrorReport& report) {
        if (m_onScriptError)
            m_onScriptError(report);
    };
}

CRuntimeStage::~CRuntimeStage()
{
    // The stage is stopped first, then named items are released and the view and stage hooks into
    // this object are cleared.
    m_stage.Stop();
    m_program.ReleaseNamedItems();
    CStageView& view = m_stage.m_view;
    view.m_server = nullptr;
    view.m_scriptContext = nullptr;
    view.m_procedureName = nullptr;
    view.m_dragArgs = nullptr;
    m_stage.m_compileScripts = nullptr;
    m_stage.m_startScripts = nullptr;
    m_stage.m_endScripts = nullptr;
}

bool CRuntimeStage::AddVariable(UINT id, int type, DWORD mask, bool readOnly, const std::string& text,
                                const std::string& name, std::string& error)
{
    CVarSet* variable = nullptr;
    switch (type) {
    case VARTYPE_BOOL:
        variable = new TSessionVariable<CVarBool>(m_onSet, m_quiet);
        break;
    case VARTYPE_DOUBLE:
        variable = new TSessionVariable<CVarDouble>(m_onSet, m_quiet);
        break;
    case VARTYPE_DWORD:
        variable = new TSessionVariable<CVarDword>(m_onSet, m_quiet);
        break;
    case VARTYPE_LONG:
        variable = new TSessionVariable<CVarLong>(m_onSet, m_quiet);
        break;
    case VARTYPE_STRING:
        variable = new TSessionVariable<CVarString>(m_onSet, m_quiet);
        break;
    default:
        error = "no variable of type " + std::to_string(type);
        return false;
    }
    // A read-only variable gets mask 0 and no user-permission callback.
    m_server.AddVariable(variable, id, readOnly ? 0 : mask, LONGLONG(-1), readOnly ? nullptr : &AllowUser);
    if (!name.empty())
        m_server.SetVariableName(id, name.c_str());
    // The variable has already been added to the server, so it stays registered even when this
    // returns false.
    if (!SetVariable(*variable, text)) {
        error = "the value does not fit the type: " + text;
        return false;
    }
    return true;
}

CVarGet* CRuntimeStage::FindVariable(UINT id) const
{
    return dynamic_cast<CVarGet*>(m_server.GetVariable(id));
}

bool CRuntimeStage::SetVariable(CVarGet& variable, const std::string& text)
{
    // A single flag that does not nest; it stops the Touch caused by SetText from reaching
    // m_onSet.
    m_quiet = true;
    const BOOL set = variable.SetText(text.c_str());
    m_quiet = false;
    return set != FALSE;
}

std::string CRuntimeStage::ErrorLine(const CScriptErrorReport& report)
{
    auto named = [](const CString& name) { return name.IsEmpty() ? std::string("-") : std::string(name); };
    std::string message(report.m_message.GetString());
    const size_t end = message.find_first_of("\r\n");
    if (end != std::string::npos)
        message.resize(end);
    return "script-error " + named(report.m_objectName) + " " + named(report.m_eventName) + " " +
           std::to_string(report.m_lineInBlock) + ": " + message;
}

// The run view's drag block, last argument first: Y, X, Shift, Button, the effect (the holder's
// interface, else the value by reference), the dropped text (a session drops none).
DISPPARAMS* CRuntimeStage::MakeDragArgs(int x, int y, LONG* effect, CLongObject* holder)
{
    return MakeEventArgBlock(1, 0, x, y, TRUE, effect, holder, "");
}

} // namespace qxform

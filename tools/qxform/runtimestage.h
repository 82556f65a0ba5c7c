// The form stage with the form runtime's data server and script program: start compiles the
// form's program, binds its named items and runs it in the script engine; the session's
// variables live in the data server, where scripts reach them by their registered names.
#ifndef QX_TOOLS_QXFORM_RUNTIMESTAGE_H
#define QX_TOOLS_QXFORM_RUNTIMESTAGE_H

#include "hyperruntime.h"
#include "scriptprogram.h"
#include "server/hyperserver.h"

#include "model/standin/stage.h"

#include <functional>
#include <string>

namespace qxform {

// A session has no clock: its server's time stands at 0, so a value set counts as set now.
class CSessionServer : public CHyperServer
{
public:
    LONGLONG Now() override { return 0; }
    // Each group the view asks to store is told first (`store 0xBIT`), then stored as the
    // runtime's server stores it.
    BOOL StoreGroup(DWORD maskBit, BOOL load) override
    {
        if (m_onStore && !load)
            m_onStore(maskBit);
        return CHyperServer::StoreGroup(maskBit, load);
    }

    std::function<void(DWORD group)> m_onStore;
};

// The runtime with the session's ears: every procedure the form calls is noted in the stage's
// log ("VbsInvoke <procedure> <argument count>") and told before it runs.
class CSessionRuntime : public CHyperRuntime
{
public:
    explicit CSessionRuntime(CCallLog& log) : m_log(log) {}
    int VbsInvoke(CVbsContext* context, LPCTSTR procedure, DISPPARAMS* args, VARIANT* result) override;

    std::function<void(const std::string&)> m_onInvoke;

private:
    CCallLog& m_log;
};

class CRuntimeStage
{
public:
    // Hooks itself into the stage's view and start (the stage must outlive it) and installs its
    // runtime, whose settings take the stand-in runtime's forms folder.
    explicit CRuntimeStage(CFormStage& stage);
    ~CRuntimeStage();
    CRuntimeStage(const CRuntimeStage&) = delete;
    CRuntimeStage& operator=(const CRuntimeStage&) = delete;

    // A variable of a type (VARTYPE_*) under the id, in place of one that was there, its value
    // read from the text without a write being told; read-only ones refuse the user interface.
    // A name not empty is its registered name. False with the reason when the text does not
    // fit the type.
    bool AddVariable(UINT id, int type, DWORD mask, bool readOnly, const std::string& text,
                     const std::string& name, std::string& error);
    // The variable under the id, none.
    CVarGet* FindVariable(UINT id) const;
    // Sets the variable from the text without a write being told; false when it refuses it.
    bool SetVariable(CVarGet& variable, const std::string& text);

    CSessionServer& GetServer() { return m_server; }
    CScriptProgram& GetProgram() { return m_program; }
    CSessionRuntime& GetRuntime() { return m_runtime; }

    // A located script error as a line: "script-error OBJECT EVENT LINE: MESSAGE" ("-" for an
    // empty name; the message's first line).
    static std::string ErrorLine(const CScriptErrorReport& report);

    // Hears every value set into a variable by an object or a script (not by the session).
    std::function<void(CVarGet&)> m_onSet;
    // Hears every located script error.
    std::function<void(const CScriptErrorReport&)> m_onScriptError;

private:
    DISPPARAMS* MakeDragArgs(int x, int y, LONG* effect, CLongObject* holder);

    CFormStage& m_stage;
    CSessionServer m_server;
    CSessionRuntime m_runtime;
    CScriptProgram m_program;
    bool m_quiet = false;
};

} // namespace qxform

#endif

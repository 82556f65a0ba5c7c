// The VBScript engine behind the script host interface: states, named items fetched from the
// site on first use, appending parses, the dispatch interface of the global namespace, Err,
// error reports (once per entry), and a close that waits while a script runs.
#ifndef QX_SCRIPT_VBSENGINE_H
#define QX_SCRIPT_VBSENGINE_H

#include "script/scriptengine.h"
#include "script/vbsruntime.h"

#include "base/modalobserver.h"

#include <memory>
#include <vector>

namespace qxvbs {

class CErrObject;

class CVBScriptEngine : public CComObjectRoot<IActiveScript, IActiveScriptParse, IScriptRunLimits>, private IRunHost
{
public:
    CVBScriptEngine();
    ~CVBScriptEngine() override;

    // IActiveScript
    HRESULT SetScriptSite(IActiveScriptSite* site) override;
    HRESULT GetScriptSite(REFIID iid, void** object) override;
    HRESULT SetScriptState(SCRIPTSTATE state) override;
    HRESULT GetScriptState(SCRIPTSTATE* state) override;
    HRESULT Close() override;
    HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) override;
    HRESULT AddTypeLib(REFGUID typeLib, DWORD major, DWORD minor, DWORD flags) override;
    HRESULT GetScriptDispatch(LPCOLESTR itemName, IDispatch** dispatch) override;
    HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* threadId) override;
    HRESULT GetScriptThreadID(DWORD win32ThreadId, SCRIPTTHREADID* threadId) override;
    HRESULT GetScriptThreadState(SCRIPTTHREADID threadId, SCRIPTTHREADSTATE* state) override;
    HRESULT InterruptScriptThread(SCRIPTTHREADID threadId, const EXCEPINFO* excepInfo, DWORD flags) override;
    HRESULT Clone(IActiveScript** script) override;

    // IActiveScriptParse
    HRESULT InitNew() override;
    HRESULT AddScriptlet(LPCOLESTR defaultName, LPCOLESTR code, LPCOLESTR itemName, LPCOLESTR subItemName,
                         LPCOLESTR eventName, LPCOLESTR delimiter, DWORD sourceContext, ULONG startingLine,
                         DWORD flags, BSTR* name, EXCEPINFO* excepInfo) override;
    HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown* context, LPCOLESTR delimiter,
                            DWORD sourceContext, ULONG startingLine, DWORD flags, VARIANT* result,
                            EXCEPINFO* excepInfo) override;

    // IScriptRunLimits
    HRESULT SetLimits(const SCRIPTLIMITS* limits) override;
    HRESULT GetLimits(SCRIPTLIMITS* limits) override;
    HRESULT ReleaseVariables() override;
    HRESULT GetBoxWindows(IScriptBoxWindows** windows) override;
    HRESULT SetBoxWindows(IScriptBoxWindows* windows) override;
    HRESULT TakeLoadLoopToken(IModalLoopToken** token) override;

    // For the dispatch interface of the global namespace.
    HRESULT DispatchIds(LPOLESTR* names, UINT count, DISPID* ids);
    HRESULT DispatchInvoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                           UINT* argErr);

private:
    // IRunHost
    IDispatch* NamedItemObject(CGlobal& item) override;
    IScriptSiteUserInterface* UserInterface() override;
    IDispatch* ErrObject() override;
    HRESULT EnterFromObject(const std::function<void()>& body, EXCEPINFO* excepInfo) override;
    void CommitModule(CModule& module) override;

    bool Running() const;
    void ChangeState(SCRIPTSTATE state);
    // One entry into script code: enter and leave the site, report an error once, finish a
    // close requested meanwhile. An error outside any statement of the entry is placed at the
    // heading of the procedure entered, or, for an entry that could not begin because the stack
    // or the depth was spent, at the statement that called into the host.
    template <class Body> HRESULT Enter(Body&& body, EXCEPINFO* excepInfo, const CProc* procedure = nullptr);
    HRESULT Report(CScriptError& e, EXCEPINFO* excepInfo);
    // Checks a module's declarations against the global table, then makes them.
    void Commit(CModule& module);
    HRESULT RunPending();
    void FinishClose();

    // The site's boxes as scripts reach them: the time a box waits for its user is kept out of
    // the run's time limit and budget.
    class CTimedBoxes final : public IScriptSiteUserInterface
    {
    public:
        explicit CTimedBoxes(CVBScriptEngine& engine) : m_engine(engine) {}
        HRESULT QueryInterface(REFIID iid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT MessageBox(LPCOLESTR text, LPCOLESTR title, UINT type, int* result) override;
        HRESULT InputBox(LPCOLESTR prompt, LPCOLESTR title, LPCOLESTR defaultText, int x, int y,
                         BSTR* result) override;

    private:
        CVBScriptEngine& m_engine;
    };

    // The modal loops the host's code begins on the entry's thread (a control's dialog, a menu)
    // are the entry's boxes: counted as MsgBox counts, one too many refused and the entry stopped,
    // and their wait kept out of its time. A loop that begins while one of them or a box waits is
    // its user's (or the box's own) and counts for nothing. A box the entry asks for that shows
    // later, from the answer to its request, takes a token here (CLoopToken) and is counted when
    // it shows.
    class CModalLoops final : public IModalLoopObserver
    {
    public:
        explicit CModalLoops(CVBScriptEngine& engine) : m_engine(engine) {}
        bool ModalLoopBegins() override { return Begins(true); }
        bool ChargedModalLoopBegins() override { return Begins(false); }
        void ModalLoopEnded() override;
        IModalLoopToken* TakeLoopToken() override;

    private:
        bool Begins(bool count);

        CVBScriptEngine& m_engine;
        std::vector<bool> m_counted; // of each loop let begin and not yet ended
    };

    // What a token reaches of the engine that gave it: the engine while it lives.
    struct SLoopOwner
    {
        CVBScriptEngine* engine;
    };
    class CLoopToken;
    // The box a token was taken for begins: counted as a box of the entry that asked while that
    // entry runs, else as an entry with boxes of its own; false refuses it (the engine closed, or
    // the box is one too many: the form's script is stopped and told once). `paused`: the clock
    // was stopped for it, EndAskedLoop starts it again.
    bool BeginAskedLoop(const CLoopToken& token, bool& paused);
    void EndAskedLoop(bool paused);
    // A box asked for outside any entry running now is one too many: reported as the stop of an
    // entry at the statement that asked.
    void ReportAskedLoopStop(const CLoopToken& token, std::u16string text);

    IActiveScriptSite* m_site = nullptr;
    IScriptSiteUserInterface* m_ui = nullptr;
    CTimedBoxes m_boxes{*this};
    CModalLoops m_modalLoops{*this};
    SCRIPTSTATE m_state = SCRIPTSTATE_UNINITIALIZED;
    bool m_initialized = false;
    bool m_closePending = false;
    DWORD m_baseThread = 0;
    CProgram m_program;
    CRun m_run;
    std::vector<CModule*> m_pending; // global code waiting for the start
    CErrObject* m_err = nullptr;
    std::shared_ptr<SLoopOwner> m_loopOwner;
};

} // namespace qxvbs

#endif

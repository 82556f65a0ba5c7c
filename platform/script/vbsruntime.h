// What a compiled program is made of and what runs it: modules (one per parsed text), their
// procedures, the global table shared by every module of an engine, frames of running
// procedures, and the run state of an engine (depth, limits, the stop request, Err).
#ifndef QX_SCRIPT_VBSRUNTIME_H
#define QX_SCRIPT_VBSRUNTIME_H

#include "script/scriptengine.h"
#include "script/vbserrors.h"
#include "script/vbsvalue.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qxvbs {

class CExpr;
class CStmt;
class CStmtList;
struct CProc;
struct CModule;
struct CClass;
class CRun;
class CScriptObject;
class CClassObject;

enum class Flow : uint8_t { Normal, ExitFor, ExitDo, ExitProc };

// ---- The machine stack ----
// The compiler and the run recurse over a program's nesting; they stop with an error before the
// thread's stack ends, whatever size the host made it. Checks compare a frame's address (not a
// local's: a sanitizer may keep locals on a stack of its own) with a floor.

// Where the stack of the running frame is.
inline const char* FrameAddress()
{
    return static_cast<const char*>(__builtin_frame_address(0));
}

// The lowest frame address that script code may reach on this thread: the end of the thread's
// stack plus a reserve for what runs below the last check (a call into the host, the throw of
// the error); a quarter of the stack, at least 64 KiB. Null when the stack cannot be known.
const char* ThreadStackFloor();

// True when the running frame lies below the thread's floor.
inline bool ThreadStackLow()
{
    return FrameAddress() < ThreadStackFloor();
}

// A name of the global namespace. Entries are made when a text first names them (Undefined),
// and become what a committed declaration or a named item makes them; an entry is never
// removed while the engine lives, so compiled code may point at it.
struct CGlobal
{
    enum class Kind : uint8_t { Undefined, Variable, Constant, Procedure, NamedItem, Class };

    std::u16string name;
    Kind kind = Kind::Undefined;
    CValue value;          // Variable, Constant
    CProc* proc = nullptr; // Procedure (owned by its module)
    const CClass* cls = nullptr; // Class (owned by its module)
    DWORD itemFlags = 0;   // NamedItem: SCRIPTITEM_ flags
    IDispatch* itemObject = nullptr; // NamedItem: fetched from the site on first use, one reference
    size_t index = 0;                // position in the table; DISPID = index + 1
    // Names made while a script runs (Execute "x" & i & " = 1") count against its memory budget.
    CBudgetHold charge;
};

// Dimensions of an array a declaration makes (Dim a(3, 4)).
using CBounds = std::vector<int32_t>;

struct CProc
{
    std::u16string name;
    bool isFunction = false; // a Function or Property Get: it has a value
    bool isProperty = false;
    std::vector<bool> byRef; // one per parameter
    int localCount = 0;      // parameters first, then the other locals
    int resultSlot = -1;     // a Function's value
    struct CArrayLocal
    {
        int slot;
        CBounds bounds; // upper bounds; none for Dim a()
        bool fixed;
    };
    std::vector<CArrayLocal> arrays; // made at every call
    std::unique_ptr<CStmtList> body;
    CModule* module = nullptr;
    int line = 0;
    // The names of the frame's slots (upper case), for text compiled while the procedure runs
    // (Execute and Eval see the caller's locals): a variable, a reference (a ByRef parameter, a
    // field of the instance), a constant, an implicit local (the global of that name when one
    // is defined), or the Function's value (its name called with parentheses calls it).
    struct CSlotName
    {
        std::u16string name;
        enum class Kind : uint8_t { Value, Reference, Constant, Implicit, Result } kind;
        int slot;
        CValue value; // Constant
    };
    std::vector<CSlotName> slotNames;
    // A procedure of a class: the slot that holds the instance (Me), and the slots that reach the
    // fields the procedure names (a reference to the instance's field, set at every call).
    const CClass* cls = nullptr;
    int meSlot = -1;
    struct CFieldSlot
    {
        int slot;
        int field;
    };
    std::vector<CFieldSlot> fieldSlots;

    int ParamCount() const { return int(byRef.size()); }
    // The slot that holds the value of a by-reference parameter whose argument is no variable.
    int CompanionSlot(int param) const { return localCount + param; }
    int FrameSize() const { return localCount + ParamCount(); }
};

// A declaration of a module's global level, made when the module is committed.
struct CGlobalDecl
{
    enum class Kind : uint8_t { Variable, Constant, Procedure, Class };
    Kind kind;
    CGlobal* entry;
    CBounds bounds; // a fixed array when not empty
    bool isArray = false;
    CValue value;   // Constant
    CProc* proc = nullptr;
    const CClass* cls = nullptr;
    int line = 0, column = 0;
};

// A class of the program (Class ... End Class): the variables each instance has and the
// procedures that work on it, as members by name.
struct CClassMember
{
    std::u16string name;
    bool isPublic = true;
    int field = -1;                // a variable of each instance (its place among the fields)
    const CProc* method = nullptr; // a Sub or Function
    const CProc* get = nullptr;
    const CProc* let = nullptr;
    const CProc* set = nullptr;
};

struct CClass
{
    struct CField
    {
        CBounds bounds; // a fixed array when not empty
        bool isArray = false;
    };

    std::u16string name;
    std::vector<CClassMember> members;              // a member's DISPID is its index + 1
    std::unordered_map<std::u16string, int> byName; // upper-case names
    std::vector<CField> fields;
    int defaultMember = -1;
    const CProc* initialize = nullptr;
    const CProc* terminate = nullptr;

    // The index of a member by its name in any case, or -1.
    int Find(std::u16string_view name) const;
};

struct CModule
{
    std::u16string source;
    std::vector<size_t> lineStarts; // offsets of each line of source
    DWORD sourceContext = 0;
    ULONG startingLine = 0;
    bool optionExplicit = false;
    std::vector<std::unique_ptr<CProc>> procs;
    std::unique_ptr<CStmtList> globalCode;
    int globalTemps = 0; // hidden slots of the global code (With objects, loop limits)
    std::vector<CGlobalDecl> decls;
    std::vector<std::unique_ptr<CClass>> classes;
    bool ran = false;
    // Made at run time (Execute, ExecuteGlobal, Eval): its text is not the form's, so an error in
    // it stands at the statement of the form's program that ran it.
    bool dynamic = false;
    // The compiled text's own memory (its tokens while it compiles, then its nodes).
    CBudgetHold charge;

    // The text of a line of source (counted from 0 within this text).
    std::u16string LineText(int line) const;
};

class CProgram
{
public:
    ~CProgram();
    // The entry of a name, made Undefined when missing.
    CGlobal* Intern(std::u16string_view name);
    CGlobal* Find(std::u16string_view name) const;
    CGlobal* At(size_t index) const { return index < m_globals.size() ? m_globals[index].get() : nullptr; }
    size_t Count() const { return m_globals.size(); }
    const std::vector<CGlobal*>& GlobalMemberItems() const { return m_globalMemberItems; }
    void AddGlobalMemberItem(CGlobal* item) { m_globalMemberItems.push_back(item); }
    // Drops the objects fetched for named items (they are fetched again on next use).
    void ReleaseItemObjects();
    // Everything: values, items, modules.
    void Clear();

    std::vector<std::shared_ptr<CModule>> modules;

private:
    std::vector<std::unique_ptr<CGlobal>> m_globals;
    std::unordered_map<std::u16string, CGlobal*> m_byName; // upper-case keys
    std::vector<CGlobal*> m_globalMemberItems;
};

// What the run asks of its engine.
struct IRunHost
{
    // The object of a named item, fetched from the site (error 424 when the site has none).
    virtual IDispatch* NamedItemObject(CGlobal& item) = 0;
    // The site's boxes, or null.
    virtual IScriptSiteUserInterface* UserInterface() = 0;
    // The Err object of the engine.
    virtual IDispatch* ErrObject() = 0;
    // A call into an object the scripts made, from outside their code (a host, or a generic path
    // of the engine such as a default value): an entry of its own when no script runs (or a box
    // waits), else run where the script is. A failure goes back as DISP_E_EXCEPTION.
    virtual HRESULT EnterFromObject(const std::function<void()>& body, EXCEPINFO* excepInfo) = 0;
    // Joins the declarations of a text compiled at run time to the global namespace, checked as
    // a parse's are (error 1041 for a clash).
    virtual void CommitModule(CModule& module) = 0;

protected:
    ~IRunHost() = default;
};

struct CFrame
{
    CValue* locals;
    CRun* run;
    const CProc* proc; // null in global code
    const CModule* module;
    bool resumeNext = false;
};

// The last error as Err shows it.
struct CErrState
{
    int32_t number = 0;
    std::u16string description;
    std::u16string source;
    std::u16string helpFile;
    int32_t helpContext = 0;

    void Clear() { *this = CErrState(); }
};

// The windows of entries with boxes: when each of the last entries with boxes showed its
// first, on a clock that stands while a box waits (a ring, oldest at entryNext once full), and on
// the wall clock; the boxes waiting now, and the time they have waited since none did. Kept
// apart from the run so that the engine of a program's next load may count on in them.
class CBoxWindows final : public CComObjectRoot<IScriptBoxWindows>
{
public:
    std::vector<int64_t> entryTimes;
    size_t entryNext = 0;
    int boxesWaiting = 0;
    std::chrono::steady_clock::time_point waitStart{};
    int64_t waitNs = 0;
    std::vector<int64_t> wallTimes;
    size_t wallNext = 0;
};

class CRun
{
public:
    CRun(CProgram& program, IRunHost& host);
    ~CRun();
    CRun(const CRun&) = delete;
    CRun& operator=(const CRun&) = delete;

    CProgram& Program() { return m_program; }
    IRunHost& Host() { return m_host; }
    const SCRIPTLIMITS& Limits() const { return m_limits; }
    CErrState& Err() { return m_err; }
    void SetErr(const CScriptError& e);

    // Every loop turn and call passes here; now and then the stop request and the time limit
    // are looked at.
    void Tick()
    {
        if (--m_ticks <= 0)
            Poll();
    }
    void Poll();
    // Around a box that waits for its user: that time counts neither against the entry's time
    // limit nor against the budget nor in the boxes' window. An entry that begins meanwhile (the
    // box's loop dispatching an event) has a time limit of its own, from its start.
    void PauseClock();
    void ResumeClock();
    // Before a box is shown: the stop error when the entry has shown its maxBoxesPerEntry, or
    // when it is the first box of an entry and maxBoxEntries entries showed boxes within the
    // window, or maxBoxWallEntries within the window of wall time.
    void CountBox();
    // The same count for a modal loop the entry begins in the host's code (a control's dialog),
    // where nothing may be thrown: the stop's text when it is one too many, else empty.
    std::u16string CountBoxRefusal();
    // The count of a box an entry asked for that shows after that entry ended (a control's
    // failure box from the answer to its request): an entry with boxes of its own in both
    // windows. The stop's text when it is one too many, else empty.
    std::u16string CountLateBoxRefusal();
    // Stops the running entry with the stop error and text as soon as the script runs again (a
    // call that returns, the next loop turn or call). The engine's thread only.
    void StopAtNextTurn(std::u16string text);
    // The stop request the running entry answers to (StopRequest but one for an outer entry).
    int PendingStop() const;

    // Error 28 when the running frame is below what this entry may use of the stack. Every
    // recursion of the run (blocks, expressions, calls) passes one of these.
    void CheckStack() const
    {
        if (FrameAddress() < m_stackFloor) [[unlikely]]
            Raise(errOutOfStack);
    }
    // The lowest frame address this entry may reach (null outside entries): text compiled while
    // it runs stays above it too.
    const char* StackFloor() const { return m_stackFloor; }
    // For work that cannot stop where it stands (a regular expression's match): true when the run
    // should stop now (a stop request, the time limit, the budget); Poll then raises the stop.
    bool PastLimits() const;
    // Stops the run with the stop error (SCRIPT_E_STOPPED, which no On Error catches) and text.
    [[noreturn]] void Stop(std::u16string text);
    // A box of the running entry waits for its user.
    bool ClockPaused() const { return !m_clocks.empty() && m_clocks.back().paused; }

    // The strings and arrays of the engine together.
    CMemoryBudget* Budget() const { return m_budget; }
    void SetLimits(const SCRIPTLIMITS& limits);
    CBoxWindows* BoxWindows() const { return m_boxWindows.Get(); }
    // Counts in windows from now on; false while a box of the run waits.
    bool ShareBoxWindows(CBoxWindows* windows);

    // The statement running (its module; none outside statements), kept by every statement
    // list and given back by a call when it returns. An entry that cannot begin (its stack or
    // depth spent) has no statement of its own: it fails at the one that called into the host.
    struct SPlace
    {
        const CModule* module = nullptr;
        const CStmt* statement = nullptr;
    };
    void SetPlace(const CModule* module, const CStmt* statement)
    {
        m_place.module = module;
        m_place.statement = statement;
    }
    const SPlace& Place() const { return m_place; }
    void RestorePlace(const SPlace& place) { m_place = place; }
    // The statement of the form's program that runs: the running one, or while text made at
    // run time runs, the one that ran it (CodeScope keeps it).
    SPlace ProgramPlace() const
    {
        return m_place.module && m_place.module->dynamic ? m_codeCaller : m_place;
    }
    class CCodeScope
    {
    public:
        explicit CCodeScope(CRun& run) : m_run(run), m_saved(run.m_codeCaller)
        {
            run.m_codeCaller = run.ProgramPlace();
        }
        ~CCodeScope() { m_run.m_codeCaller = m_saved; }
        CCodeScope(const CCodeScope&) = delete;
        CCodeScope& operator=(const CCodeScope&) = delete;

    private:
        CRun& m_run;
        SPlace m_saved;
    };

    // Entries: the outermost one sets the stack base, the deadline and the box count; one that
    // begins while a box waits has a deadline of its own.
    void BeginEntry(const void* stackProbe);
    void EndEntry();
    int EntryDepth() const { return m_entryDepth; }
    // The outermost entry running, or the last one: numbered from 1 as they begin.
    uint64_t EntrySerial() const { return m_entrySerial; }

    // Requests that the running script stop: kStopReported raises an error the site hears of,
    // kStopSilent ends the run without a report (the engine is closing). Any thread.
    // kStopLimit is StopAtNextTurn's.
    enum : int { kStopNone = 0, kStopReported = 1, kStopSilent = 2, kStopLimit = 3 };
    void RequestStop(int how) { m_stop.store(how, std::memory_order_release); }
    int StopRequest() const { return m_stop.load(std::memory_order_acquire); }
    void ClearStop() { m_stop.store(kStopNone, std::memory_order_release); }
    // Before the script reaches its host (an object's member or collection, a box): an entry told
    // to stop reaches nothing more of it, neither a write nor a dialog nor a navigation, and stops
    // there as at its next turn.
    void StopBeforeHost()
    {
        if (StopRequest() != kStopNone)
            Poll();
    }
    // The same for the paths to the host that carry no frame: the run of the entry whose code
    // runs on this thread (none outside entries).
    static void StopBeforeHostOnThread();
    // Makes a run the one whose code runs on this thread, for its entry's time.
    class CThreadScope
    {
    public:
        explicit CThreadScope(CRun& run);
        ~CThreadScope();
        CThreadScope(const CThreadScope&) = delete;
        CThreadScope& operator=(const CThreadScope&) = delete;

    private:
        CRun* m_saved;
    };

    // A user procedure called with arguments given as expressions of the caller (a procedure of
    // a class with the instance it works on).
    CValue CallProc(const CProc* proc, std::span<CExpr* const> args, CFrame& caller,
                    CClassObject* me = nullptr);
    // A user procedure called with values (from the host); by-reference parameters write back
    // into refs[i] when it is not null.
    CValue CallProcValues(const CProc* proc, std::span<CValue> args, std::span<CValue*> refs,
                          CClassObject* me = nullptr);
    // Code compiled at run time in the frame of caller's procedure (CompileInFrame): the caller's
    // names reach its slots; the value of an expression's code.
    CValue CallInFrame(const CProc* code, CFrame& caller);
    // The global code of a module.
    void RunModule(CModule& module);

    // ---- Objects the scripts made (class instances, procedure references, regular expressions) ----
    // Each registers while it lives, so that this engine's code calls its members directly.
    void AddObject(CScriptObject* object);
    void RemoveObject(CScriptObject* object);
    // The object of this engine behind an interface pointer, or null (anyone else's object).
    CScriptObject* OwnObject(IDispatch* object) const
    {
        if (m_objects.empty()) [[likely]]
            return nullptr;
        return FindObject(object);
    }
    // The engine closes (or drops its program): objects still alive (a host keeps them, or they
    // hold each other) forget the engine and drop what they hold, without their Terminate.
    void DetachObjects();
    // Within DetachObjects: instances that end meanwhile run no Terminate.
    bool Closing() const { return m_closing; }
    // An instance whose last reference went: its Class_Terminate runs when the statement that
    // dropped it ends (at once when no script runs), never in the middle of the engine's work.
    void QueueTerminate(CClassObject* object);
    bool TerminatesWaiting() const { return m_terminatesWaiting; }
    // Runs the Terminates waiting (not while they already run: those queued meanwhile follow).
    void RunTerminates();

    // Randomize and Rnd.
    uint32_t& RndSeed() { return m_rndSeed; }
    float& LastRnd() { return m_lastRnd; }
    // The locale SetLocale chose for this engine's conventions (0: the user's).
    LCID& Locale() { return m_locale; }
    const LCID* ChosenLocale() const { return &m_locale; }

private:
    using Clock = std::chrono::steady_clock;
    struct CCallGuard;
    template <class Bind> CValue Invoke(const CProc* proc, Bind&& bind);
    // Me and the fields a procedure of a class names, in its new frame.
    static void BindInstance(const CProc& proc, CValue* locals, CClassObject* me);
    CScriptObject* FindObject(IDispatch* object) const;
    // Lets the instances waiting for their Terminate go without it.
    void DropTerminates();

    // The time limit of an outermost entry, or of one that began while a box waited.
    struct SClockFrame
    {
        int entryDepth = 0; // m_entryDepth when it began
        Clock::time_point deadline{};
        bool hasDeadline = false;
        bool stopReported = false; // the outer frame's, kept while this one runs
        bool paused = false;       // a box of this frame waits
        Clock::time_point pausedAt{};
    };
    // Script time within the budget's window, in slots of a twentieth of the window: a slot
    // holds the time run within it, so the sum of the last ones is the time run in the window.
    struct SBudgetSlot
    {
        int64_t index = -1;
        int64_t usedNs = 0;
    };
    static constexpr int kBudgetSlots = 20;
    void StartSegment(Clock::time_point now);
    void EndSegment(Clock::time_point now);
    // The script time in the budget's window up to now, the running segment included.
    int64_t BudgetUsedNs(Clock::time_point now) const;
    int64_t SlotLengthNs() const;

    CProgram& m_program;
    IRunHost& m_host;
    SCRIPTLIMITS m_limits;
    CErrState m_err;
    int m_ticks = 256;
    int m_callDepth = 0;
    int m_entryDepth = 0;
    const char* m_stackFloor = nullptr; // of the outermost entry; null outside
    CMemoryBudget* m_budget;
    std::vector<SClockFrame> m_clocks;
    SPlace m_place;
    SPlace m_codeCaller;
    bool m_stopReported = false;
    std::u16string m_limitStopText; // StopAtNextTurn's, and the depth of the entry it stops
    int m_limitStopDepth = 0;
    // Boxes shown since the outermost entry began.
    ULONG m_boxes = 0;
    uint64_t m_entrySerial = 0;
    // One more entry with boxes, its first box now, in both windows of entries with boxes: the
    // stop's text when it is one too many (and it is not kept), else empty.
    std::u16string BoxEntryRefusal();
    // The windows of entries with boxes and the boxes' clock
    // (CBoxWindows), shared with the engines the host hands them to.
    CComPtr<CBoxWindows> m_boxWindows;
    // The run's own boxes waiting now (the windows' count holds those of every engine sharing them).
    int m_boxesWaiting = 0;
    // The budget: the slots, the segment of script time running since (none while a box waits
    // or outside entries), and when Poll must count again.
    SBudgetSlot m_slots[kBudgetSlots];
    bool m_segmentRunning = false;
    Clock::time_point m_segmentStart{};
    Clock::time_point m_budgetCheckAt{};
    std::atomic<int> m_stop{kStopNone};
    uint32_t m_rndSeed = 0x50000;
    float m_lastRnd = 0;
    LCID m_locale = 0;
    std::unordered_set<IDispatch*> m_objects;
    std::deque<CClassObject*> m_dying;
    bool m_terminatesWaiting = false;
    bool m_runningTerminates = false;
    bool m_closing = false;
};

// The truth of a condition: Null and Empty are False.
bool Truth(const CValue& v);

} // namespace qxvbs

#endif

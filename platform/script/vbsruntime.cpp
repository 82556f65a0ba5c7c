/*
 * Runs the scripts of a program: the global table, the clocks and limits of each run, calls into
 * script procedures, and the objects and Terminate events the scripts leave. Each entry from the
 * host is bracketed by BeginEntry and EndEntry. An outermost entry, or one that begins while a box
 * waits, gets its own clock frame, with a deadline and a budget segment. Poll turns a stop
 * request, a passed deadline or a spent budget into a thrown stop error. PauseClock and
 * ResumeClock bracket boxes, so time spent waiting for an answer counts against neither limit.
 * Invoke builds each call's frame, with CallProc, CallProcValues and CallInFrame supplying how
 * arguments go in and come back.
 */
#include "script/vbsruntime.h"

#include "script/vbsclass.h"
#include "script/vbsconvert.h"
#include "script/vbsnodes.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <utility>

namespace qxvbs {

// ---- The machine stack ----

namespace {

// Asks pthread for this thread's stack bounds and returns its low end plus a reserve, or nullptr
// when the query fails.
const char* FindThreadStackFloor()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return nullptr;
    void* low = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || !low || size == 0)
        return nullptr;
    // The reserve is a quarter of the stack, at least 64 KiB and at most the whole stack: 8 MiB
    // gives 2 MiB, 128 KiB gives 64 KiB, and 32 KiB gives all 32 KiB, leaving no room below the
    // top.
    const size_t reserve = std::min(size, std::max<size_t>(64u << 10, size / 4));
    return static_cast<const char*>(low) + reserve;
}

} // namespace

const char* ThreadStackFloor()
{
    // Computed once per thread. A nullptr result acts as address 0 in BeginEntry's max, so only
    // the run's own stack limit applies.
    thread_local const char* const floor = FindThreadStackFloor();
    return floor;
}

// ---- Modules and the global table ----

std::u16string CModule::LineText(int line) const
{
    // Lines are counted from zero. A line outside lineStarts gives empty text, and the text stops
    // before the first CR or LF.
    if (line < 0 || size_t(line) >= lineStarts.size())
        return {};
    const size_t start = lineStarts[size_t(line)];
    size_t end = start;
    while (end < source.size() && source[end] != '\r' && source[end] != '\n')
        ++end;
    return source.substr(start, end - start);
}

int CClass::Find(std::u16string_view memberName) const
{
    // Names are looked up by their upper-case form, so any spelling finds the member. Gives -1
    // when there is none.
    auto it = byName.find(UpperText(memberName));
    return it == byName.end() ? -1 : it->second;
}

CProgram::~CProgram()
{
    Clear();
}

CGlobal* CProgram::Intern(std::u16string_view name)
{
    // Any spelling of a known name returns the existing entry. A new entry keeps the first
    // spelling given as its name.
    std::u16string key = UpperText(name);
    auto it = m_byName.find(key);
    if (it != m_byName.end())
        return it->second;
    auto entry = std::make_unique<CGlobal>();
    entry->name = name;
    // What the entry takes: itself, its name twice (here and as the key) and the table's share.
    entry->charge.Add(sizeof(CGlobal) + 64 + 4 * name.size());
    // The index is the entry's position in m_globals. The raw pointer stays valid as the vector
    // grows, because only the owning pointers move.
    entry->index = m_globals.size();
    CGlobal* raw = entry.get();
    m_globals.push_back(std::move(entry));
    m_byName.emplace(std::move(key), raw);
    return raw;
}

CGlobal* CProgram::Find(std::u16string_view name) const
{
    auto it = m_byName.find(UpperText(name));
    return it == m_byName.end() ? nullptr : it->second;
}

void CProgram::ReleaseItemObjects()
{
    // Each pointer is cleared before Release, so a call back into this table during Release finds
    // no object to release a second time.
    for (auto& g : m_globals) {
        if (g->itemObject) {
            IDispatch* object = g->itemObject;
            g->itemObject = nullptr;
            object->Release();
        }
    }
}

void CProgram::Clear()
{
    // The order matters: host item objects first, then the values, and only then the maps, the
    // entries and the modules that made the code.
    ReleaseItemObjects();
    // Values may hold objects whose release calls back into nothing of ours; clear them before
    // the code that made them goes.
    for (auto& g : m_globals)
        g->value.Clear();
    m_globalMemberItems.clear();
    m_byName.clear();
    m_globals.clear();
    modules.clear();
}

// ---- The run ----

bool Truth(const CValue& v)
{
    // Integer-like kinds test their stored number directly, Empty and Null are false, and every
    // other kind goes through ToBool.
    switch (v.type) {
    case vkBoolean:
    case vkInteger:
    case vkLong:
    case vkByte:
        return v.l != 0;
    case vkEmpty:
    case vkNull:
        return false;
    default:
        return ToBool(v);
    }
}

// The memory budget is created here and given up in the destructor with Release rather than a
// delete, since values may outlive the run.
CRun::CRun(CProgram& program, IRunHost& host)
    : m_program(program), m_host(host), m_limits(ScriptDefaultLimits()),
      m_budget(new CMemoryBudget(m_limits.maxMemoryBytes)), m_boxWindows(new CBoxWindows)
{
}

CRun::~CRun()
{
    // Values still alive (the program's) keep the budget until they go.
    m_budget->Release();
}

// Each rate window is reset only when its own parameters change; otherwise the times already
// recorded keep counting. The memory limit is always applied.
void CRun::SetLimits(const SCRIPTLIMITS& limits)
{
    // Slots of another window length mean other times: the budget starts afresh.
    if (limits.budgetWindowMs != m_limits.budgetWindowMs || limits.budgetMs != m_limits.budgetMs) {
        for (SBudgetSlot& slot : m_slots)
            slot = SBudgetSlot();
    }
    CBoxWindows& windows = *m_boxWindows;
    if (limits.maxBoxEntries != m_limits.maxBoxEntries || limits.boxWindowMs != m_limits.boxWindowMs) {
        windows.entryTimes.clear();
        windows.entryNext = 0;
    }
    if (limits.maxBoxWallEntries != m_limits.maxBoxWallEntries ||
        limits.boxWallWindowMs != m_limits.boxWallWindowMs) {
        windows.wallTimes.clear();
        windows.wallNext = 0;
    }
    m_limits = limits;
    m_budget->SetLimit(limits.maxMemoryBytes);
}

bool CRun::ShareBoxWindows(CBoxWindows* windows)
{
    // PauseClock and ResumeClock count a waiting box both in the run and in the windows. Switching
    // windows while a box waits would leave the old windows' count unbalanced, so the switch is
    // refused.
    if (m_boxesWaiting > 0)
        return false;
    m_boxWindows = windows;
    return true;
}

void CRun::SetErr(const CScriptError& e)
{
    // Only the number, description and source are taken; every other field keeps what Clear gives
    // it.
    m_err.Clear();
    m_err.number = e.number;
    m_err.description = e.description;
    m_err.source = e.source;
}

namespace {

std::u16string AsciiText(const std::string& text)
{
    // Widens each byte to one UTF-16 unit, which is right only for ASCII text.
    return std::u16string(text.begin(), text.end());
}

// "10 min" for whole minutes, "10 s" for whole seconds, else "1500 ms".
std::u16string DurationText(ULONG ms)
{
    // Zero reads "0 s". 120000 gives "2 min", 90000 gives "90 s", and 1500 gives "1500 ms".
    if (ms != 0 && ms % 60000 == 0)
        return AsciiText(std::to_string(ms / 60000) + " min");
    return AsciiText(ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

// A ring of the times of the last `count` entries with boxes, oldest at `next` once full: true
// when the entry at `at` would be one too many within `windowMs` (and it is not kept), else it
// takes the oldest one's place.
bool TooManyBoxEntries(std::vector<int64_t>& times, size_t& next, ULONG count, ULONG windowMs, int64_t at)
{
    // Windows shared with an engine of a smaller count keep its newest times.
    if (times.size() > count) {
        // Rotating puts the oldest time first, and the erase keeps the newest `count`. With five
        // times, next at 2 and count 3, the order t2 t3 t4 t0 t1 becomes t4 t0 t1, with the oldest
        // at 0.
        std::rotate(times.begin(), times.begin() + ptrdiff_t(next), times.end());
        times.erase(times.begin(), times.end() - ptrdiff_t(count));
        next = 0;
    }
    // Until the ring is full, every entry is accepted and recorded.
    if (times.size() < count) {
        times.push_back(at);
        return false;
    }
    int64_t& oldest = times[next];
    // The window is in ms and the times in ns. A refused entry is not recorded. With count 3 and a
    // 60 s window, entries at 0, 10 and 20 s refuse one at 50 s but accept one at 61 s, which
    // replaces the one at 0.
    if (at - oldest < int64_t(windowMs) * 1000000)
        return true;
    oldest = at;
    next = (next + 1) % times.size();
    return false;
}

} // namespace

void CRun::Stop(std::u16string text)
{
    // Always throws. `reported` tells the catcher whether this clock frame already reported a
    // stop, so each frame reports only once.
    CScriptError e = MakeError(SCRIPT_E_STOPPED, std::move(text), {});
    e.stop = true;
    e.reported = m_stopReported;
    m_stopReported = true;
    throw e;
}

void CRun::Poll()
{
    // Rearms the tick count, so the checks below are not made on every turn.
    m_ticks = 256;
    const int stop = PendingStop();
    const Clock::time_point now = Clock::now();
    const bool late = !m_clocks.empty() && m_clocks.back().hasDeadline && now > m_clocks.back().deadline;
    // The slots are summed only once m_budgetCheckAt is reached. Until then the budget cannot be
    // spent, even if no older time has left the window.
    if (stop == kStopNone && !late && m_limits.budgetMs != 0 && m_segmentRunning && now >= m_budgetCheckAt) {
        // Counted again only when the estimate ran out: time older than the window has left it.
        const int64_t left = int64_t(m_limits.budgetMs) * 1000000 - BudgetUsedNs(now);
        if (left < 0)
            Stop(u"The script was stopped: the scripts ran longer than " + DurationText(m_limits.budgetMs) +
                 u" within " + DurationText(m_limits.budgetWindowMs));
        // With a 2000 ms budget and 1500 ms used, the next sum is made 500 ms from now.
        m_budgetCheckAt = now + std::chrono::nanoseconds(left);
    }
    if (stop == kStopNone && !late)
        return;
    if (stop == kStopLimit) {
        // The entry that began the loop stops; one it runs within goes on, as after a box's stop.
        int limit = kStopLimit;
        // The exchange clears only the limit request, so a different request set meanwhile stays
        // pending.
        m_stop.compare_exchange_strong(limit, kStopNone, std::memory_order_acq_rel);
        Stop(std::move(m_limitStopText));
    }
    if (stop == kStopSilent) {
        CScriptError e = MakeError(SCRIPT_E_STOPPED, u"The script was stopped by its host", {});
        e.stop = true;
        e.silent = true;
        e.reported = m_stopReported;
        m_stopReported = true;
        throw e;
    }
    // Any other pending request is the host's stop. With none pending, the innermost frame's
    // deadline has passed.
    Stop(late ? u"The script was stopped: it ran longer than its time limit"
              : u"The script was stopped by its host");
}

bool CRun::PastLimits() const
{
    // Checks the same things as Poll without throwing. A paused frame's deadline does not count
    // here, and the budget is summed now rather than at the cached check time.
    if (PendingStop() != kStopNone)
        return true;
    const Clock::time_point now = Clock::now();
    if (!m_clocks.empty() && m_clocks.back().hasDeadline && !m_clocks.back().paused &&
        now > m_clocks.back().deadline)
        return true;
    return m_limits.budgetMs != 0 && m_segmentRunning &&
           BudgetUsedNs(now) > int64_t(m_limits.budgetMs) * 1000000;
}

namespace {
// The run entered on this thread, set and restored by CThreadScope.
thread_local CRun* t_running = nullptr;
} // namespace

void CRun::StopBeforeHostOnThread()
{
    // Does nothing when no run is in scope on this thread.
    if (CRun* run = t_running)
        run->StopBeforeHost();
}

// Saves the run that was in scope and restores it on destruction, so scopes can nest.
CRun::CThreadScope::CThreadScope(CRun& run) : m_saved(std::exchange(t_running, &run)) {}

CRun::CThreadScope::~CThreadScope()
{
    t_running = m_saved;
}

void CRun::CountBox()
{
    // A box shows its own loop, which the loops' count lets begin: the stop is asked here.
    StopBeforeHost();
    // An empty refusal lets the box go on; Stop throws otherwise.
    std::u16string refusal = CountBoxRefusal();
    if (!refusal.empty())
        Stop(std::move(refusal));
}

void CRun::StopAtNextTurn(std::u16string text)
{
    int none = kStopNone;
    // Only the first request is kept: while any stop is pending, a later call leaves the text and
    // depth alone.
    if (!m_stop.compare_exchange_strong(none, kStopLimit, std::memory_order_acq_rel))
        return;
    m_limitStopText = std::move(text);
    // Entries deeper than this depth run on; see PendingStop.
    m_limitStopDepth = m_entryDepth;
    // Sets the tick count to 1, so the stop is seen at the next turn rather than after the current
    // count runs out.
    m_ticks = 1;
}

int CRun::PendingStop() const
{
    const int stop = StopRequest();
    // An entry that runs within the one told to stop (an event of the host's code meanwhile) goes on.
    return stop == kStopLimit && m_entryDepth > m_limitStopDepth ? kStopNone : stop;
}

std::u16string CRun::CountBoxRefusal()
{
    // m_boxes is reset by each outermost BeginEntry. With a limit of 3, the fourth box in one
    // entry is refused.
    ++m_boxes;
    if (m_limits.maxBoxesPerEntry != 0 && m_boxes > m_limits.maxBoxesPerEntry)
        return u"The script was stopped: it showed more than " +
               AsciiText(std::to_string(m_limits.maxBoxesPerEntry)) + u" boxes in one run";
    // Only an entry's first box counts against the rate windows.
    if (m_boxes != 1)
        return {};
    return BoxEntryRefusal();
}

std::u16string CRun::CountLateBoxRefusal()
{
    // Counts against the rate windows without adding to this entry's box count.
    return BoxEntryRefusal();
}

std::u16string CRun::BoxEntryRefusal()
{
    const Clock::time_point wall = Clock::now();
    CBoxWindows& windows = *m_boxWindows;
    if (m_limits.maxBoxEntries != 0) {
        // Time left to the user: a box waiting now (this one is a nested entry's) holds the clock.
        const Clock::time_point now = windows.boxesWaiting > 0 ? windows.waitStart : wall;
        // Subtracts the total time boxes have waited, so this window measures time outside
        // answers. A refusal here returns before the wall window records the entry.
        const int64_t at = now.time_since_epoch() / std::chrono::nanoseconds(1) - windows.waitNs;
        if (TooManyBoxEntries(windows.entryTimes, windows.entryNext, m_limits.maxBoxEntries,
                              m_limits.boxWindowMs, at))
            return u"The script was stopped: the scripts showed boxes in more than " +
                   AsciiText(std::to_string(m_limits.maxBoxEntries)) + u" runs within " +
                   DurationText(m_limits.boxWindowMs);
    }
    // A form that asks at the pace its user answers meets the wall clock's window alone.
    if (m_limits.maxBoxWallEntries != 0 &&
        TooManyBoxEntries(windows.wallTimes, windows.wallNext, m_limits.maxBoxWallEntries,
                          m_limits.boxWallWindowMs, wall.time_since_epoch() / std::chrono::nanoseconds(1)))
        return u"The script was stopped: the scripts showed boxes in more than " +
               AsciiText(std::to_string(m_limits.maxBoxWallEntries)) + u" runs within " +
               DurationText(m_limits.boxWallWindowMs) + u", answers included";
    return {};
}

int64_t CRun::SlotLengthNs() const
{
    // The budget window is split into kBudgetSlots slots, each at least 1 ms long, so a window of
    // 0 gives 1 ms slots.
    return std::max<int64_t>(1000000, int64_t(m_limits.budgetWindowMs) * 1000000 / kBudgetSlots);
}

void CRun::StartSegment(Clock::time_point now)
{
    m_segmentRunning = true;
    m_segmentStart = now;
    // With no budget, only the segment's start is marked.
    if (m_limits.budgetMs == 0)
        return;
    const int64_t left = int64_t(m_limits.budgetMs) * 1000000 - BudgetUsedNs(now);
    // The first budget check falls when the remaining budget would run out, or at once when none
    // is left.
    m_budgetCheckAt = now + std::chrono::nanoseconds(std::max<int64_t>(left, 0));
    // An engine past its budget stops at its first turn or call.
    if (left <= 0)
        m_ticks = 1;
}

void CRun::EndSegment(Clock::time_point now)
{
    if (!m_segmentRunning)
        return;
    m_segmentRunning = false;
    if (m_limits.budgetMs == 0)
        return;
    // The time run goes into the slots it passed through.
    const int64_t length = SlotLengthNs();
    const int64_t start = m_segmentStart.time_since_epoch() / std::chrono::nanoseconds(1);
    const int64_t end = now.time_since_epoch() / std::chrono::nanoseconds(1);
    // Older than the window: nothing of it counts any more.
    const int64_t first = std::max(start / length, end / length - kBudgetSlots + 1);
    for (int64_t index = first; index <= end / length; ++index) {
        const int64_t from = std::max(start, index * length);
        const int64_t to = std::min(end, (index + 1) * length);
        SBudgetSlot& slot = m_slots[index % kBudgetSlots];
        // A ring slot that still holds an older slot number is reset before it is added to.
        if (slot.index != index)
            slot = SBudgetSlot{index, 0};
        if (to > from)
            slot.usedNs += to - from;
    }
}

int64_t CRun::BudgetUsedNs(Clock::time_point now) const
{
    const int64_t length = SlotLengthNs();
    const int64_t at = now.time_since_epoch() / std::chrono::nanoseconds(1);
    const int64_t current = at / length;
    int64_t used = 0;
    for (const SBudgetSlot& slot : m_slots) {
        // Only slots whose number lies in the last kBudgetSlots, up to the current one, still
        // count.
        if (slot.index > current - kBudgetSlots && slot.index <= current)
            used += slot.usedNs;
    }
    // The running segment counts from its start, capped at the length of a whole window.
    if (m_segmentRunning)
        used += std::min<int64_t>(at - m_segmentStart.time_since_epoch() / std::chrono::nanoseconds(1),
                                  int64_t(kBudgetSlots) * length);
    return used;
}

void CRun::BeginEntry(const void* stackProbe)
{
    const char* probe = static_cast<const char*>(stackProbe);
    // An outermost entry fixes the stack floor and resets the per-entry counts. A nested entry
    // instead raises errOutOfStack when its probe lies below that floor.
    if (m_entryDepth == 0) {
        // The entry may use maxStackBytes below here, and never the thread's reserve.
        const uintptr_t here = uintptr_t(probe);
        // Guards against wrapping below address 0. A probe at 0x7fff0000 with a 1 MiB limit gives
        // 0x7fef0000, unless the thread's floor lies higher.
        const uintptr_t own = here > m_limits.maxStackBytes ? here - m_limits.maxStackBytes : 0;
        m_stackFloor = reinterpret_cast<const char*>(std::max(own, uintptr_t(ThreadStackFloor())));
        m_callDepth = 0;
        m_stopReported = false;
        m_boxes = 0;
        ++m_entrySerial;
        m_ticks = 256;
    } else if (probe < m_stackFloor) {
        Raise(errOutOfStack);
    }
    // An entry made while a box waits, such as an event, gets a fresh frame with its own deadline
    // and budget segment.
    if (m_entryDepth == 0 || (!m_clocks.empty() && m_clocks.back().paused)) {
        const Clock::time_point now = Clock::now();
        SClockFrame frame;
        frame.entryDepth = m_entryDepth;
        frame.hasDeadline = m_limits.runTimeLimitMs != 0;
        if (frame.hasDeadline)
            frame.deadline = now + std::chrono::milliseconds(m_limits.runTimeLimitMs);
        frame.stopReported = m_stopReported;
        m_stopReported = false;
        m_clocks.push_back(frame);
        StartSegment(now);
    }
    ++m_entryDepth;
}

void CRun::EndEntry()
{
    --m_entryDepth;
    // Pops only the frame pushed by the matching BeginEntry, restoring the stop-reported state it
    // saved.
    if (!m_clocks.empty() && m_clocks.back().entryDepth == m_entryDepth) {
        EndSegment(Clock::now());
        m_stopReported = m_clocks.back().stopReported;
        m_clocks.pop_back();
    }
    if (m_entryDepth == 0)
        m_stackFloor = nullptr;
}

void CRun::PauseClock()
{
    const Clock::time_point now = Clock::now();
    // The first box to wait across shared windows marks when waiting began.
    ++m_boxesWaiting;
    if (m_boxWindows->boxesWaiting++ == 0)
        m_boxWindows->waitStart = now;
    if (m_clocks.empty())
        return;
    // Ends the budget segment and marks the innermost frame paused, so waiting counts against
    // neither the budget nor the deadline.
    EndSegment(now);
    m_clocks.back().paused = true;
    m_clocks.back().pausedAt = now;
}

void CRun::ResumeClock()
{
    const Clock::time_point now = Clock::now();
    if (m_boxesWaiting > 0) {
        --m_boxesWaiting;
        CBoxWindows& windows = *m_boxWindows;
        // When the last waiting box ends, its whole wait is added to waitNs, which BoxEntryRefusal
        // subtracts.
        if (windows.boxesWaiting > 0 && --windows.boxesWaiting == 0)
            windows.waitNs += (now - windows.waitStart) / std::chrono::nanoseconds(1);
    }
    if (m_clocks.empty() || !m_clocks.back().paused)
        return;
    SClockFrame& frame = m_clocks.back();
    frame.paused = false;
    // The deadline moves by the time spent paused: a deadline 10 s away that was paused for 3 s is
    // now 13 s away.
    frame.deadline += now - frame.pausedAt;
    StartSegment(now);
}

struct CRun::CCallGuard
{
    explicit CCallGuard(CRun& r) : run(r), caller(r.m_place)
    {
        // The depth is checked before it grows: with maxCallDepth 100, the 101st nested call
        // raises.
        if (run.m_callDepth + 1 > int(run.m_limits.maxCallDepth))
            Raise(errOutOfStack);
        run.CheckStack();
        ++run.m_callDepth;
    }
    ~CCallGuard()
    {
        --run.m_callDepth;
        run.m_place = caller;
    }
    CCallGuard(const CCallGuard&) = delete;
    CCallGuard& operator=(const CCallGuard&) = delete;
    CRun& run;
    const SPlace caller; // the statement that called, running again when the call returns
};

void CRun::BindInstance(const CProc& proc, CValue* locals, CClassObject* me)
{
    // A method needs its object: a null Me raises errObjectRequired.
    if (!me)
        Raise(errObjectRequired);
    locals[proc.meSlot] = CValue::Object(me);
    // Each field slot refers to the object's field, so assignments in the body write to the
    // object.
    for (const CProc::CFieldSlot& field : proc.fieldSlots)
        locals[field.slot] = CValue::Ref(&me->Field(field.field));
}

template <class Bind> CValue CRun::Invoke(const CProc* proc, Bind&& bind)
{
    // The order matters: the guard checks depth, then the frame, fixed arrays, arguments and Me
    // are set up before the body runs. Out runs only when the body returns normally, so a throw
    // writes nothing back.
    CCallGuard guard(*this);
    Tick();
    // Small frames live on the machine stack, constructed only as far as they are used.
    constexpr int kInline = 16;
    const int size = proc->FrameSize();
    alignas(CValue) unsigned char inlineStorage[kInline * sizeof(CValue)];
    std::unique_ptr<CValue[]> heapLocals;
    CValue* locals;
    if (size > kInline) {
        heapLocals.reset(new CValue[size_t(size)]);
        locals = heapLocals.get();
    } else {
        // Value-constructs only `size` values and returns one past the last, so subtracting `size`
        // gives the start. The heap frame's values are destroyed by the unique_ptr, so
        // CInlineFrame counts none of them.
        locals = std::uninitialized_value_construct_n(reinterpret_cast<CValue*>(inlineStorage), size) - size;
    }
    struct CInlineFrame
    {
        CValue* values;
        int count;
        ~CInlineFrame() { std::destroy_n(values, count); }
    } inlineFrame{locals, heapLocals ? 0 : size};
    // Every call gets new arrays for its declared local arrays. Those marked fixed carry
    // kFixedArray.
    for (const CProc::CArrayLocal& array : proc->arrays) {
        locals[array.slot] = CValue::Array(MakeArray(array.bounds));
        if (array.fixed)
            locals[array.slot].flags |= CValue::kFixedArray;
    }
    CFrame frame{locals, this, proc, proc->module, false};
    bind.In(locals);
    if (proc->meSlot >= 0) [[unlikely]]
        BindInstance(*proc, locals, bind.me);
    proc->body->Run(frame);
    bind.Out(locals);
    CValue result;
    if (proc->isFunction) {
        // The result is moved out of its slot and loses the fixed mark, as PlainValue does for
        // arguments.
        result = std::move(locals[proc->resultSlot]);
        result.DropFixedArray();
    }
    return result;
}

namespace {

CValue PlainValue(CValue v)
{
    v.DropFixedArray();
    return v;
}

} // namespace

CValue CRun::CallProc(const CProc* proc, std::span<CExpr* const> args, CFrame& caller, CClassObject* me)
{
    // The argument count must match exactly; there are no optional parameters.
    if (int(args.size()) != proc->ParamCount())
        Raise(errArgCount, proc->name);
    struct CElement
    {
        int param;
        CValue* holder;
        std::vector<CValue> indexes;
    };
    struct CBind
    {
        const CProc* proc;
        std::span<CExpr* const> args;
        CFrame& caller;
        CClassObject* me;
        std::vector<CElement> elements;

        void In(CValue* locals)
        {
            for (int i = 0; i < proc->ParamCount(); ++i) {
                CExpr* arg = args[size_t(i)];
                // A ByVal parameter gets a copy. A ByRef one refers either to the caller's
                // variable itself or to a companion slot holding the argument's value.
                if (!proc->byRef[size_t(i)]) {
                    locals[i] = PlainValue(arg->Eval(caller));
                    continue;
                }
                const int companion = proc->CompanionSlot(i);
                if (!arg->mayBeVariable) {
                    locals[companion] = PlainValue(arg->Eval(caller));
                    locals[i] = CValue::Ref(&locals[companion]);
                    continue;
                }
                if (CValue* ref = arg->Ref(caller)) {
                    locals[i] = CValue::Ref(ref);
                    continue;
                }
                CValue* holder = nullptr;
                std::vector<CValue> indexes;
                CCallExpr* call = arg->AsCall();
                if (call && ElementOf(call, holder, indexes, locals[companion])) {
                    elements.push_back({i, holder, std::move(indexes)});
                } else {
                    locals[companion] = PlainValue(arg->Eval(caller));
                }
                locals[i] = CValue::Ref(&locals[companion]);
            }
        }
        // An array element argument: its value now, and where it goes back after the call.
        bool ElementOf(CCallExpr* call, CValue*& holder, std::vector<CValue>& indexes, CValue& value)
        {
            // Evaluating the index expressions runs script code that may replace the variable, so
            // its storage is looked up again afterwards.
            holder = call->callee->Storage(caller, false);
            if (!holder || holder->type != vkArray)
                return false;
            for (CExpr* index : call->Args())
                indexes.push_back(index->Eval(caller));
            holder = call->callee->Storage(caller, false);
            if (!holder || holder->type != vkArray)
                Raise(errTypeMismatch, call->callee->name);
            value = PlainValue(ArrayElement(*holder->a, indexes));
            return true;
        }
        void Out(CValue* locals)
        {
            for (CElement& e : elements) {
                // Skips a variable that no longer holds an array by the time the call returns.
                if (e.holder->type != vkArray)
                    continue;
                CArray& array = WritableArray(*e.holder);
                try {
                    ArrayElement(array, e.indexes) = PlainValue(locals[proc->CompanionSlot(e.param)]);
                } catch (const CScriptError&) {
                    // The array changed its bounds during the call: the element is gone.
                }
            }
        }
    };
    CBind bind{proc, args, caller, me, {}};
    return Invoke(proc, bind);
}

CValue CRun::CallProcValues(const CProc* proc, std::span<CValue> args, std::span<CValue*> refs,
                            CClassObject* me)
{
    if (int(args.size()) != proc->ParamCount())
        Raise(errArgCount, proc->name);
    struct CBind
    {
        const CProc* proc;
        std::span<CValue> args;
        std::span<CValue*> refs;
        CClassObject* me;

        void In(CValue* locals)
        {
            // The argument values are moved out of the caller's span, which holds moved-from
            // values afterwards.
            for (int i = 0; i < proc->ParamCount(); ++i) {
                if (!proc->byRef[size_t(i)]) {
                    locals[i] = PlainValue(std::move(args[size_t(i)]));
                    continue;
                }
                const int companion = proc->CompanionSlot(i);
                locals[companion] = PlainValue(std::move(args[size_t(i)]));
                locals[i] = CValue::Ref(&locals[companion]);
            }
        }
        void Out(CValue* locals)
        {
            for (int i = 0; i < proc->ParamCount(); ++i) {
                // A shorter refs span, or a null entry, means that parameter's final value is not
                // passed back.
                if (proc->byRef[size_t(i)] && size_t(i) < refs.size() && refs[size_t(i)])
                    *refs[size_t(i)] = locals[proc->CompanionSlot(i)];
            }
        }
    };
    CBind bind{proc, args, refs, me};
    return Invoke(proc, bind);
}

CValue CRun::CallInFrame(const CProc* code, CFrame& caller)
{
    struct CBind
    {
        CFrame& caller;
        CClassObject* me;

        // The caller's names, in their order: a reference to each variable's slot (a slot that
        // holds a reference passes it on; no variable holds one).
        void In(CValue* locals)
        {
            int next = 0;
            for (const CProc::CSlotName& name : caller.proc->slotNames) {
                if (name.kind == CProc::CSlotName::Kind::Constant)
                    continue;
                CValue& slot = caller.locals[name.slot];
                locals[next++] = slot.type == vkRef ? slot : CValue::Ref(&slot);
            }
        }
        void Out(CValue*) {}
    };
    const CProc& from = *caller.proc;
    // The caller's Me, when it has one, becomes the called code's Me.
    CBind bind{caller, from.meSlot >= 0 ? static_cast<CClassObject*>(caller.locals[from.meSlot].o) : nullptr};
    return Invoke(code, bind);
}

void CRun::RunModule(CModule& module)
{
    // Module code runs in a frame of its own temporaries with no procedure, and counts as one call
    // level.
    std::vector<CValue> temps(size_t(module.globalTemps));
    CFrame frame{temps.data(), this, nullptr, &module, false};
    CCallGuard guard(*this);
    module.globalCode->Exec(frame);
}

// ---- Objects the scripts made ----

void CRun::AddObject(CScriptObject* object)
{
    m_objects.insert(object);
}

void CRun::RemoveObject(CScriptObject* object)
{
    m_objects.erase(object);
}

CScriptObject* CRun::FindObject(IDispatch* object) const
{
    // Only pointers registered through AddObject are cast; any other IDispatch gives nullptr.
    return m_objects.count(object) ? static_cast<CScriptObject*>(object) : nullptr;
}

void CRun::DetachObjects()
{
    m_closing = true;
    // Queued Terminates are dropped first, so none of them runs while the objects are detached.
    DropTerminates();
    while (!m_objects.empty()) {
        // Each object is erased before Detach, and the loop restarts from the set's start each
        // time, so objects removed or added during Detach are still handled correctly.
        auto* object = static_cast<CScriptObject*>(*m_objects.begin());
        m_objects.erase(m_objects.begin());
        // Held while it drops its values: one of them may be its own last reference.
        object->AddRef();
        object->Detach();
        object->Release();
    }
    // An engine made uninitialized may run scripts again, whose instances end as before.
    m_closing = false;
}

void CRun::QueueTerminate(CClassObject* object)
{
    // If the queue cannot grow, the object is dropped without its Terminate.
    try {
        m_dying.push_back(object);
    } catch (const std::bad_alloc&) {
        object->Drop();
        return;
    }
    m_terminatesWaiting = true;
    if (m_entryDepth == 0 && !m_runningTerminates) {
        // No script runs: the Terminate is an entry of its own, now.
        if (FAILED(m_host.EnterFromObject([this] { RunTerminates(); }, nullptr)))
            DropTerminates();
    }
}

void CRun::RunTerminates()
{
    // A Terminate that queues another object adds it to this same loop instead of starting a
    // second one.
    if (m_runningTerminates)
        return;
    m_runningTerminates = true;
    try {
        while (!m_dying.empty()) {
            CClassObject* object = m_dying.front();
            // Popped before Terminate runs, so a stop thrown from it never runs that object twice.
            m_dying.pop_front();
            m_terminatesWaiting = !m_dying.empty();
            object->Terminate();
        }
    } catch (...) {
        m_runningTerminates = false;
        // A stop: the others go without their Terminate.
        DropTerminates();
        throw;
    }
    m_runningTerminates = false;
}

void CRun::DropTerminates()
{
    // Drops objects without running their Terminate, and clears the waiting flag.
    while (!m_dying.empty()) {
        CClassObject* object = m_dying.front();
        m_dying.pop_front();
        object->Drop();
    }
    m_terminatesWaiting = false;
}

} // namespace qxvbs

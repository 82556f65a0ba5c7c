// The driver cycle: serve the queue, collect the controls' addresses, read them in batches and
// hand each batch to the controls that asked, then give each control a request of its own.
#include "framework/engine.h"

#include "framework/driverbinding.h"
#include "framework/pellinexception.h"

#include "exceptions.h"

#include "base/lasterror.h"
#include "base/trace.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>

// Named, not file-local: the engine's carried collect round holds them.
namespace commsteps {

// One message of a poll to a control window (sent with lParam 0).
struct SControlStep
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LRESULT answer = 0;
};

// How far a run of steps went.
struct SStepProgress
{
    size_t next = 0;              // the first step not begun
    std::exception_ptr interrupt; // the stop or restart seen on the way
    bool began = false;           // the run reached the controls' thread
};

// A poll's collect round: the windows it asked, the sets they filled and how far it went.
struct SCollectRound
{
    std::vector<HWND> all;
    PolledTagSets sets;
    std::vector<SControlStep> steps;
    SStepProgress progress;

    // Sends WM_COMM_COLLECTTAGS to every window of `all`.
    void Prepare()
    {
        steps.clear();
        steps.reserve(all.size());
        for (HWND window : all)
            steps.push_back({window, WM_COMM_COLLECTTAGS, reinterpret_cast<WPARAM>(&sets)});
    }
};

} // namespace commsteps

namespace {

using commsteps::SControlStep;
using commsteps::SCollectRound;
using commsteps::SStepProgress;

// Batch limits by set, in the count's unit (items, or registers for the 32-bit sets).
constexpr WORD kSmallUnitLimits[PolledTagSets::kSetCount] = {16, 8, 16, 16};
constexpr WORD kUnitLimits[PolledTagSets::kSetCount] = {800, 123, 122, 122};
constexpr WORD kSetSteps[PolledTagSets::kSetCount] = {1, 1, 2, 2};
constexpr DWORD kSetGroups[PolledTagSets::kSetCount] = {0, 1, 2, 2};

// A poll's blocks are read first and handed to the controls together: the user-interface
// thread is woken once for them instead of once for each. A slow line hands them over sooner.
constexpr size_t kMaxPendingBlocks = 8;
constexpr DWORD kMaxPendingMs = 50;
// A logon that failed is tried again no sooner than this.
constexpr DWORD kLogonRetryMs = 1000;
// A connection that went is opened again at once, then after each failed attempt no sooner than
// this, doubled each time up to the ceiling: a unit that restarts is polled again within a poll
// or two of its return, and one that stays away is not asked more than every two seconds.
constexpr DWORD kFirstReopenDelayMs = 200;
constexpr DWORD kReopenCeilingMs = 2000;
// The shortest pause between two polls on a socket.
constexpr DWORD kMinimumPauseMs = 20;

// A GETREQUEST is sent only to a window that still exists, and a request it answers ends the
// run: the engine executes it before the next window is asked.
bool SkipsStep(const SControlStep& step)
{
    return step.message == WM_COMM_GETREQUEST && !IsWindow(step.window);
}

bool EndsRun(const SControlStep& step)
{
    return step.message == WM_COMM_GETREQUEST && step.answer != 0;
}

// The request handed over by the last of the steps begun from `from` to `next`, or null (a
// request of a step before `from` has been taken already).
CCommRequest* HandedRequest(const std::vector<SControlStep>& steps, size_t from, size_t next)
{
    return next > from && EndsRun(steps[next - 1]) ? reinterpret_cast<CCommRequest*>(steps[next - 1].answer)
                                                   : nullptr;
}

bool NoteInterrupt(CCommEngine& engine, SStepProgress& progress)
{
    try {
        engine.CheckInterrupt();
        return false;
    } catch (...) {
        progress.interrupt = std::current_exception();
        return true;
    }
}

// Runs steps [progress.next, end) on the thread that owns their windows, as SendToControl sends
// them: the stop and restart looked at before and after each.
void RunStepsHere(CCommEngine& engine, std::vector<SControlStep>& steps, size_t end, SStepProgress& progress)
{
    progress.began = true;
    while (progress.next < end) {
        SControlStep& step = steps[progress.next];
        if (SkipsStep(step)) {
            ++progress.next;
            continue;
        }
        if (NoteInterrupt(engine, progress))
            return;
        ++progress.next;
        step.answer = SendMessageA(step.window, step.message, step.wParam, 0);
        if (NoteInterrupt(engine, progress) || EndsRun(step))
            return;
    }
}

// Sends steps from `from` on, in order, until one ends the run or all are sent; never throws (an
// interrupt is returned). The steps for windows of one thread are handed to that thread in one
// go: each cross-thread send waits for that thread to wake, and a poll sends several. `after`
// runs on that thread when a hand-over sent the last step and nothing ended the run before.
SStepProgress SendSteps(CCommEngine& engine, std::atomic<bool>& inSend, std::vector<SControlStep>& steps,
                        size_t from, const std::function<void()>& after = {})
{
    SStepProgress progress;
    progress.next = from;
    while (progress.next < steps.size()) {
        const size_t first = progress.next;
        const DWORD thread = GetWindowThreadProcessId(steps[first].window, nullptr);
        size_t end = first + 1;
        while (end < steps.size() && GetWindowThreadProcessId(steps[end].window, nullptr) == thread)
            ++end;
        const bool carriesAfter = after && end == steps.size();
        if (thread != 0 && thread != GetCurrentThreadId() && (end - first > 1 || carriesAfter)) {
            if (NoteInterrupt(engine, progress))
                return progress;
            progress.began = false;
            inSend = true;
            SendCallToWindowThread(steps[first].window, [&]() -> LRESULT {
                RunStepsHere(engine, steps, end, progress);
                if (carriesAfter && progress.next == end && !progress.interrupt &&
                    !HandedRequest(steps, first, progress.next))
                    after();
                return 0;
            });
            inSend = false;
            if (progress.interrupt || HandedRequest(steps, first, progress.next))
                return progress;
            if (progress.began)
                continue;
            // The window went before the hand-over reached its thread: one step at a time.
        }
        SControlStep& step = steps[first];
        ++progress.next;
        if (SkipsStep(step))
            continue;
        if (NoteInterrupt(engine, progress)) {
            --progress.next;
            return progress;
        }
        inSend = true;
        step.answer = SendMessageA(step.window, step.message, step.wParam, 0);
        inSend = false;
        if (NoteInterrupt(engine, progress) || EndsRun(step))
            return progress;
    }
    return progress;
}

} // namespace

// On a serial line the cycle goes from one poll's request round straight to the next poll's
// collect round when no stop, restart or queued request comes between and windows are present.
// That collect round then runs in the same hand-over as the request round, right after it, as
// the cycle would have run it: one wake-up of the controls' thread a poll instead of two.
struct CCommEngine::SPollAhead
{
    bool counted = false; // the poll that ran the round ahead was counted before it
    bool collected = false;
    SCollectRound round;
};

bool PolledValuesBlock::Find(WORD address, DWORD& value) const
{
    if (!success || address < firstAddress || address >= DWORD(firstAddress) + count)
        return false;
    DWORD index = address - firstAddress;
    if (group == 2) {
        if (index % 2)
            return false;
        index /= 2;
    }
    if (index >= sizeof(values) / sizeof(values[0]))
        return false;
    value = values[index];
    return true;
}

ReadBatchTables::ReadBatchTables(const PolledTagSets& sets, BOOL smallUnit)
{
    for (int set = 0; set < PolledTagSets::kSetCount; ++set) {
        const WORD step = kSetSteps[set];
        const WORD limit = smallUnit ? kSmallUnitLimits[set] : kUnitLimits[set];
        const CAddressSet& addresses = sets.sets[set];
        for (auto it = addresses.begin(); it != addresses.end();) {
            ReadBatch batch{*it, step};
            DWORD last = *it;
            ++it;
            // The small family reads its upper addresses one at a time; only the first address
            // of a run is looked at.
            if (!(smallUnit && batch.firstAddress >= 0x8000)) {
                while (it != addresses.end() && DWORD(*it) == last + step && batch.count < limit) {
                    last = *it;
                    batch.count += step;
                    ++it;
                }
            }
            tables[set].push_back(batch);
        }
    }
}

DWORD GetDriverTagType(int type, int format)
{
    static constexpr DWORD kCodes[13] = {0, 1, 1, 1, 2, 2, 255, 255, 254, 1, 2, 0, 253};
    if (format == 10)
        return 254;
    if (type < 0 || type >= 13)
        return 0;
    return kCodes[type];
}

BOOL IsStateReady(SControlCommState& state)
{
    if (!state.handle)
        return FALSE;
    LONG expected = 2;
    if (state.refreshDue.compare_exchange_strong(expected, 0))
        return FALSE;
    return state.doPolling || state.refreshDue.load() == 1;
}

void CCommEngine::DriverCycle()
{
    struct SRetries
    {
        int previous = PellinDriver().PellinSetNumberOfRetries(1);
        ~SRetries()
        {
            if (previous > 0)
                PellinDriver().PellinSetNumberOfRetries(previous);
        }
    } retries;
    const bool socket = m_open.baudRate == 0;
    // The controls' values age against this cycle's polls only while it runs.
    struct SRunning
    {
        std::atomic<bool>& flag;
        ~SRunning() { flag = false; }
    } running{m_driverCycleRunning};
    m_pollPeriodMs = socket ? m_tcpCyclePeriod : 0;
    m_lastReadTick = GetTicks();
    m_driverCycleRunning = true;
    HANDLE events[4] = {m_stopEvent, m_restartEvent, m_requestQueue.GetEvent(), m_windowsPresent};
    // A socket pauses between polls: nothing runs ahead there.
    SPollAhead ahead;
    SPollAhead* const carried = socket ? nullptr : &ahead;
    for (;;) {
        const DWORD start = GetTicks();
        // A round run ahead stands for this wait and an empty queue.
        if (!ahead.collected) {
            const DWORD result = WaitForMultipleObjects(4, events, FALSE, INFINITE);
            if (result == WAIT_OBJECT_0)
                throw Implementation::CStopException();
            if (result == WAIT_OBJECT_0 + 1)
                throw Implementation::CRestartException();
            if (result != WAIT_OBJECT_0 + 2 && result != WAIT_OBJECT_0 + 3)
                throw CWin32Exception("", DWORD(1));
            KeepConnection();
            ServeQueue();
        } else if (m_connectionLost.load() || m_reopenDue.load()) {
            // The round ran ahead on a connection that went: it is read on the new one, or fails.
            KeepConnection();
        }
        ahead.counted = false;
        m_pollReadFailed = false;
        PollControls(carried);
        if (!ahead.counted)
            ++m_polls;
        // A poll that read everything gives the period values age by; a failing one (a silent
        // unit's time-outs) would stretch it just when values stop coming.
        if (!m_pollReadFailed) {
            const DWORD span = GetTicks() - start;
            m_pollPeriodMs = socket ? std::max(span, m_tcpCyclePeriod) : span;
        }
        // The pause spaces the polls of registered windows; without one, a queued request (a
        // download's, whose control unregisters as it queues them) is served at once.
        if (socket && WaitForSingleObject(m_windowsPresent, 0) == WAIT_OBJECT_0) {
            const DWORD elapsed = GetTicks() - start;
            const DWORD pause = elapsed < m_tcpCyclePeriod
                                    ? std::max(m_tcpCyclePeriod - elapsed, kMinimumPauseMs)
                                    : kMinimumPauseMs;
            m_lastPause = pause;
            WaitForMultipleObjects(2, events, FALSE, pause);
        }
    }
}

DWORD CCommEngine::GetStaleAfterMs() const
{
    const uint64_t periods = uint64_t(m_pollPeriodMs.load()) * kStalePollPeriods;
    return DWORD(std::clamp<uint64_t>(periods, kStaleMinimumMs, 0xFFFFFFFFu));
}

bool CCommEngine::GetStaleCutoff(ULONGLONG now, ULONGLONG& before) const
{
    const DWORD staleAfter = GetStaleAfterMs();
    if (!m_driverCycleRunning.load() || now <= staleAfter || DWORD(GetTicks() - m_lastReadTick.load()) <= staleAfter)
        return false;
    before = now - staleAfter;
    return true;
}

void CCommEngine::KeepConnection()
{
    if (m_connectionLost.load() && !m_reopenDue.load()) {
        // Until it is closed, the driver fails every request on it: the port goes now, so
        // that requests and batches fail at once meanwhile, and comes again as soon as it opens.
        Trace("pellinx", "the connection to %s went; opening it again",
              static_cast<const char*>(m_open.port));
        ReleasePort();
        m_reopenDue = true;
        m_reopenDelay = kFirstReopenDelayMs;
        m_nextReopenTick = GetTicks();
    }
    if (!m_reopenDue.load() || LONG(GetTicks() - m_nextReopenTick) < 0)
        return;
    bool serverMade = false;
    const HRESULT hr = OpenPort(serverMade);
    if (SUCCEEDED(hr)) {
        Trace("pellinx", "the connection to %s is open again", static_cast<const char*>(m_open.port));
        m_reopenDue = false;
        // A new connection to a unit that may have restarted: logged on at this poll.
        m_logonRetryDue = false;
        return;
    }
    Trace("pellinx", "the connection to %s could not be opened again: 0x%08X; next try in %u ms",
          static_cast<const char*>(m_open.port), static_cast<unsigned>(hr),
          static_cast<unsigned>(m_reopenDelay));
    m_nextReopenTick = GetTicks() + m_reopenDelay;
    m_reopenDelay = std::min(m_reopenDelay * 2, kReopenCeilingMs);
}

BOOL CCommEngine::TryLogon(BOOL& smallUnit)
{
    if (InterlockedCompareExchange(&m_loggedOn, 1, 1) != 1 && m_logonRetryDue &&
        LONG(GetTicks() - m_nextLogonTick) < 0) {
        SetLastError(m_lastLogonError);
        return FALSE;
    }
    try {
        smallUnit = IsSmallUnit();
        m_logonRetryDue = false;
        m_logonFailureShown = false;
        return TRUE;
    } catch (CPellinException& e) {
        // A unit silent at start or a dropped link: this poll's batches fail to the controls,
        // and the logon is tried again at a later poll. The user hears of it once.
        m_lastLogonError = e.m_errorCode;
        m_logonRetryDue = true;
        m_nextLogonTick = GetTicks() + kLogonRetryMs;
        // No station asks nothing of the unit: each write tells why (5583), the page's end too;
        // the driver has no words for it.
        if (!m_logonFailureShown && e.m_errorCode != kWriteNoStationError) {
            m_logonFailureShown = true;
            ShowBox(GetExceptionMessage(e), MB_ICONHAND);
        }
        return FALSE;
    }
}

void CCommEngine::PollControls(SPollAhead* ahead)
{
    SCollectRound round;
    if (ahead && ahead->collected) {
        round = std::move(ahead->round);
        ahead->collected = false;
    } else {
        round.all = CopyWindows();
        round.Prepare();
        round.progress = SendSteps(*this, m_inSend, round.steps, 0);
    }
    if (round.progress.interrupt)
        std::rethrow_exception(round.progress.interrupt);
    const std::vector<HWND>& all = round.all;
    const PolledTagSets& sets = round.sets;
    std::vector<HWND> asking;
    for (const SControlStep& step : round.steps) {
        if (step.answer)
            asking.push_back(step.window);
    }
    BOOL smallUnit = (m_deviceType.load() >> 8) == 0 && m_deviceTypeKnown;
    // While a connection that went is opened again there is no port: the batches fail at once.
    const BOOL loggedOn = HasPort() && TryLogon(smallUnit);
    const ReadBatchTables tables(sets, smallUnit);
    // Room for the most blocks that wait: a block is never copied as the vector grows.
    std::vector<PolledValuesBlock> pending;
    pending.reserve(kMaxPendingBlocks);
    for (int set = 0; set < PolledTagSets::kSetCount; ++set)
        ReadBatches(tables.tables[set], asking, kSetGroups[set], loggedOn, pending);
    // The last blocks and the request round go to the controls in one hand-over, in the same
    // order as one message at a time.
    std::vector<SControlStep> steps;
    steps.reserve(pending.size() * asking.size() + all.size());
    for (const PolledValuesBlock& block : pending) {
        for (HWND window : asking)
            steps.push_back({window, WM_COMM_POLLEDVALUES, reinterpret_cast<WPARAM>(&block)});
    }
    for (HWND window : all)
        steps.push_back({window, WM_COMM_GETREQUEST, 0});
    std::function<void()> runAhead;
    if (ahead)
        runAhead = [this, ahead] { CollectAhead(*ahead); };
    size_t next = 0;
    while (next < steps.size()) {
        const SStepProgress progress = SendSteps(*this, m_inSend, steps, next, runAhead);
        std::unique_ptr<CCommRequest> request(HandedRequest(steps, next, progress.next));
        next = progress.next;
        if (progress.interrupt) {
            // A request the control handed over is answered, never lost with the poll.
            if (request) {
                request->m_engine = this;
                request->m_error = kRequestCommError;
                AnswerRequest(request.get());
            }
            std::rethrow_exception(progress.interrupt);
        }
        if (request)
            ExecuteRequest(request.get());
    }
    pending.clear();
}

void CCommEngine::CollectAhead(SPollAhead& ahead)
{
    // What the cycle's wait and the queue would show now; a request queued after this look is
    // served before the poll after next, as one queued just after the queue was served.
    if (m_stopEvent.IsSet() || m_restartEvent.IsSet() || m_requestQueue.GetCount() != 0)
        return;
    SCollectRound& round = ahead.round;
    // No window registered: the cycle would wait.
    round.all = CopyWindows();
    const DWORD here = GetCurrentThreadId();
    if (round.all.empty() || std::any_of(round.all.begin(), round.all.end(), [here](HWND window) {
            return GetWindowThreadProcessId(window, nullptr) != here;
        }))
        return;
    ++m_polls;
    ahead.counted = true;
    for (CAddressSet& set : round.sets.sets)
        set.clear();
    round.Prepare();
    round.progress = SStepProgress();
    RunStepsHere(*this, round.steps, round.steps.size(), round.progress);
    ahead.collected = true;
}

void CCommEngine::ReadGroup(const std::vector<ReadBatch>& batches, const std::vector<HWND>& windows,
                            DWORD group, BOOL read)
{
    std::vector<PolledValuesBlock> pending;
    ReadBatches(batches, windows, group, read, pending);
    DeliverBlocks(pending, windows);
}

void CCommEngine::ReadBatches(const std::vector<ReadBatch>& batches, const std::vector<HWND>& windows,
                              DWORD group, BOOL read, std::vector<PolledValuesBlock>& pending)
{
    for (const ReadBatch& batch : batches) {
        CheckInterrupt();
        if (pending.size() >= kMaxPendingBlocks ||
            (!pending.empty() && GetTicks() - m_firstPendingTick >= kMaxPendingMs))
            DeliverBlocks(pending, windows);
        if (pending.empty())
            m_firstPendingTick = GetTicks();
        PolledValuesBlock& block = pending.emplace_back();
        block.firstAddress = batch.firstAddress;
        block.count = batch.count;
        block.group = group;
        block.success = 0;
        if (read) {
            NoteUnitAsked();
            CCommAccessLock lock(*this);
            const int items = group == 2 ? batch.count / 2 : batch.count;
            BYTE station = 0;
            if (lock.IsValid() && TakeStation(station)) {
                if (PellinDriver().PellinReadAbsolute(lock.GetHandle(), station,
                                                      int32_t(group), batch.firstAddress, items,
                                                      reinterpret_cast<int32_t*>(block.values), 0) == 1)
                    block.success = 1;
            }
        }
        if (block.success) {
            m_lastReadTick = GetTicks();
            NoteUnitAnswered();
        } else
            m_pollReadFailed = true;
    }
}

void CCommEngine::DeliverBlocks(std::vector<PolledValuesBlock>& pending, const std::vector<HWND>& windows)
{
    std::vector<SControlStep> steps;
    steps.reserve(pending.size() * windows.size());
    for (const PolledValuesBlock& block : pending) {
        for (HWND window : windows)
            steps.push_back({window, WM_COMM_POLLEDVALUES, reinterpret_cast<WPARAM>(&block)});
    }
    const SStepProgress progress = SendSteps(*this, m_inSend, steps, 0);
    if (progress.interrupt)
        std::rethrow_exception(progress.interrupt);
    pending.clear();
}

#include "framework/httpcycle.h"

#include "framework/engine.h"
#include "framework/pellinexception.h"

#include "web/httprequests.h"

#include "archive/exceptions.h"
#include "archive/internetexception.h"
#include "base/timebase.h"
#include "base/trace.h"
#include "ui/afxmt.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

// The least pause between two passes, however long a pass took.
constexpr DWORD kMinPauseMs = 20;
// The unregister's three time-outs: the cycle is ending and does not wait for a stalled unit.
constexpr DWORD kUnregisterTimeoutMs = 1000;
// The engine's access level in HTTP mode is at most this.
constexpr BYTE kMaxHttpLevel = 3;

std::mutex g_observerLock;
std::function<void(const SHttpCycleEvent&)> g_observer;

void Notify(const SHttpCycleEvent& event)
{
    std::function<void(const SHttpCycleEvent&)> observer;
    {
        std::lock_guard lock(g_observerLock);
        observer = g_observer;
    }
    if (observer)
        observer(event);
}

} // namespace

void SetHttpCycleObserver(std::function<void(const SHttpCycleEvent&)> observer)
{
    std::lock_guard lock(g_observerLock);
    g_observer = std::move(observer);
}

// Stops the cycle's exchange the moment the engine's stop or restart event is set: a pass
// never holds up a stop for as long as the unit takes to answer.
class CHttpCycle::CStopWatch
{
public:
    CStopWatch(HANDLE stopEvent, HANDLE restartEvent, CHttpStop& stop)
    {
        m_thread = std::thread([this, stopEvent, restartEvent, &stop] {
            HANDLE handles[3] = {stopEvent, restartEvent, m_end};
            if (WaitForMultipleObjects(3, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 2)
                stop.Stop();
        });
    }
    ~CStopWatch()
    {
        m_end.SetEvent();
        m_thread.join();
    }

private:
    CEvent m_end{FALSE, TRUE};
    std::thread m_thread;
};

CHttpCycle::CHttpCycle(CCommEngine& engine)
    : m_engine(engine), m_host(engine.GetPortName()), m_previous(OVN::kNoExchangeId, 1),
      m_accumulated(BYTE(engine.m_httpAccessLevel.load()), OVN::kNoExchangeId)
{
    m_watch = std::make_unique<CStopWatch>(engine.m_stopEvent, engine.m_restartEvent, m_stop);
}

CHttpCycle::~CHttpCycle()
{
    m_watch.reset();
    SendUnregister();
}

void CHttpCycle::Run()
{
    for (;;)
        Pass();
}

void CHttpCycle::SendToAll(const std::vector<HWND>& windows, UINT message, CHttpCycleContext& context,
                           LPARAM record)
{
    for (HWND window : windows) {
        if (IsWindow(window))
            m_engine.SendToControl(window, message, reinterpret_cast<WPARAM>(&context), record);
    }
}

std::unique_ptr<OVN::CSorvikCommResponse> CHttpCycle::Exchange(OVN::COrvaneCommRequest& record, bool full)
{
    CHttpExchange exchange(&m_stop);
    const std::string bytes = ArchiveRecord(record);
    SHttpCycleEvent post(SHttpCycleEvent::Post, record.m_exchangeId);
    post.full = full;
    post.bytes = bytes.size();
    post.record = bytes;
    Notify(post);
    m_engine.NoteUnitAsked();
    m_failedHttpStatus = 0;
    try {
        PostRecordBytes(exchange, m_host, bytes, kOrvaneCommPage);
    } catch (CInternetException&) {
        // The refusal carries no code; the page's status is kept for those who follow the cycle.
        if (exchange.reply.status != 200)
            m_failedHttpStatus = exchange.reply.status;
        throw;
    }
    m_engine.CheckInterrupt();
    auto reply = std::make_unique<OVN::CSorvikCommResponse>(BYTE(3), OVN::kNoExchangeId);
    OVN::LoadRecord(*reply, exchange.reply.body);
    m_engine.NoteUnitAnswered();
    SHttpCycleEvent event(SHttpCycleEvent::Reply, reply->m_exchangeId);
    event.level = reply->m_accessLevel;
    event.values = reply->m_values.size();
    event.descriptions = reply->m_descriptions.size();
    event.states = reply->m_states.size();
    Notify(event);
    return reply;
}

void CHttpCycle::Pass()
{
    m_engine.CheckInterrupt();
    const DWORD started = m_engine.GetTicks();
    // Requests that need the driver have none in HTTP mode: each is answered at once (error 1)
    // instead of waiting for ever.
    m_engine.ServeQueue();

    CHttpCycleContext context;
    {
        std::lock_guard<std::mutex> guard(m_engine.m_settingsLock);
        context.m_station = m_engine.m_defaultStation;
    }
    const std::vector<HWND> windows = m_engine.CopyWindows();
    try {
        OVN::COrvaneCommRequest request(m_previous.m_exchangeId, 1);
        SendToAll(windows, WM_COMM_HTTPVALUE, context, reinterpret_cast<LPARAM>(&request));

        OVN::COrvaneCommRequest empty(m_previous.m_exchangeId, request.m_demandSampling);
        const bool changed = !(request == m_previous);
        OVN::COrvaneCommRequest& toSend = changed ? request : empty;
        if (!m_previous.IsEmpty() && request.IsEmpty())
            request.m_keep = 0;

        std::unique_ptr<OVN::CSorvikCommResponse> reply = Exchange(toSend, changed);
        bool resent = false;
        if (!changed && reply->m_exchangeId != toSend.m_exchangeId && !request.IsEmpty()) {
            // The unit no longer knows the list sent under the old identifier (its web server
            // restarted, or it forgot): the full list again, under the new one.
            m_previous.m_exchangeId = reply->m_exchangeId;
            request.m_exchangeId = reply->m_exchangeId;
            reply = Exchange(request, true);
            resent = true;
        }
        // Kept before the controls see the reply: a stop while they do still gives the
        // identifier back.
        if (changed || resent)
            m_previous.Assign(request);
        m_previous.m_exchangeId = reply->m_exchangeId;
        m_engine.CheckInterrupt();

        const BYTE level = std::min(reply->m_accessLevel, kMaxHttpLevel);
        if (level != m_accumulated.m_accessLevel) {
            m_accumulated.m_accessLevel = level;
            m_engine.m_httpAccessLevel = level;
            m_engine.NotifyAccessLevel();
        }
        OVN::MergeResponseSet(m_accumulated.m_values, reply->m_values);
        OVN::MergeResponseSet(m_accumulated.m_descriptions, reply->m_descriptions);
        OVN::MergeResponseSet(m_accumulated.m_states, reply->m_states);
        m_engine.CheckInterrupt();
        SendToAll(windows, WM_COMM_HTTPVALUES, context, reinterpret_cast<LPARAM>(&m_accumulated));

        m_failureShown = false;
    } catch (CInternetException& e) {
        m_engine.CheckInterrupt();
        MarkStale(windows, context, GetExceptionText(e));
    } catch (CArchiveException& e) {
        // A reply that does not read costs its pass, as a network error does.
        m_engine.CheckInterrupt();
        const CString why = GetExceptionText(e);
        if (!m_failureShown) {
            m_failureShown = true;
            m_engine.ShowBox(why, MB_OK | MB_ICONERROR);
        }
        MarkStale(windows, context, why);
    }
    Pause(started);
}

void CHttpCycle::MarkStale(const std::vector<HWND>& windows, CHttpCycleContext& context, const CString& why)
{
    Trace("pellinx", "HTTP pass failed: %s", static_cast<LPCSTR>(why));
    m_engine.NoteUnitFailure(why);
    SHttpCycleEvent failed(SHttpCycleEvent::PassFailed, m_previous.m_exchangeId);
    failed.text = why;
    failed.httpStatus = m_failedHttpStatus;
    Notify(failed);
    if (m_accumulated.m_values.empty())
        return;
    for (auto& [id, record] : m_accumulated.m_values)
        record.stale = true;
    SendToAll(windows, WM_COMM_HTTPVALUES, context, reinterpret_cast<LPARAM>(&m_accumulated));
}

void CHttpCycle::Pause(DWORD started)
{
    const DWORD elapsed = m_engine.GetTicks() - started;
    const DWORD period = m_engine.m_httpCyclePeriod;
    const DWORD pause = elapsed < period ? std::max(period - elapsed, kMinPauseMs) : kMinPauseMs;
    // A request queued meanwhile is answered at once, not at the next pass.
    HANDLE handles[3] = {m_engine.m_stopEvent, m_engine.m_restartEvent, m_engine.m_requestQueue.GetEvent()};
    const ULONGLONG end = GetTickCount64() + pause;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        if (WaitForMultipleObjects(3, handles, FALSE, DWORD(end - now)) != WAIT_OBJECT_0 + 2)
            break;
        m_engine.ServeQueue();
    }
    m_engine.CheckInterrupt();
}

void CHttpCycle::SendUnregister()
{
    const DWORD id = m_previous.m_exchangeId;
    if (id == OVN::kNoExchangeId)
        return;
    Notify(SHttpCycleEvent(SHttpCycleEvent::Unregister, id));
    SendOrvaneUnregister(m_host, id);
}

void SendOrvaneUnregister(const CString& host, DWORD exchangeId)
{
    if (exchangeId == OVN::kNoExchangeId)
        return;
    try {
        CHttpExchange exchange;
        OVN::COrvaneUnreg record(exchangeId);
        const SHttpTimeouts timeouts{kUnregisterTimeoutMs, kUnregisterTimeoutMs, kUnregisterTimeoutMs};
        PostRequest(exchange, host, record, kOrvaneUnregPage, &timeouts);
    } catch (CException&) {
        // The unit forgets the exchange by itself in time.
    }
}

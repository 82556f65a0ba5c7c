// A line application on a thread of its own, as a program runs one, with every message it is
// given recorded for the test to wait on.
#pragma once

#include "telephony/tapi.h"

#include "kernel/sync.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapitest {

// One callback's arguments as received. For LINE_CALLSTATE, device is the call handle, p1 the
// state and p2 the mode. For LINE_REPLY, p1 is the request id and p2 the result.
struct CMessage
{
    DWORD device;
    DWORD message;
    DWORD_PTR p1;
    DWORD_PTR p2;
    DWORD_PTR p3;
};

class CLineApp
{
public:
    CLineApp()
    {
        // The thread captures this local promise by reference. That is only valid because the
        // constructor blocks on ready until set_value has run.
        std::promise<void> started;
        auto ready = started.get_future();
        m_thread = std::thread([this, &started] {
            m_threadId = GetCurrentThreadId();
            LINEINITIALIZEEXPARAMS params{};
            params.dwTotalSize = sizeof params;
            params.dwOptions = LINEINITIALIZEEXOPTION_USEHIDDENWINDOW;
            DWORD version = TAPI_CURRENT_VERSION;
            m_initResult = lineInitializeExA(&m_app, nullptr, &CLineApp::Callback, nullptr, &m_devices,
                                             &version, &params);
            // This is signalled before the result is checked, so the constructor returns even when
            // initialization fails. In that case the thread ends at once and the destructor only
            // joins it.
            started.set_value();
            if (m_initResult != 0)
                return;
            TAPITHREADMSG msg{};
            // TapiGetThreadMessage answers FALSE once it takes the quit message the destructor
            // posts, and only then does this loop end. Callback runs inside the dispatch, on this
            // thread.
            while (TapiGetThreadMessage(&msg))
                TapiDispatchThreadMessage(&msg);
        });
        ready.wait();
    }
    ~CLineApp()
    {
        // Shutdown comes before the quit. Messages already queued are still taken in order until
        // the quit is reached.
        if (m_initResult == 0) {
            lineShutdown(m_app);
            TapiPostThreadQuit(m_threadId, 0);
        }
        m_thread.join();
    }
    CLineApp(const CLineApp&) = delete;
    CLineApp& operator=(const CLineApp&) = delete;

    LONG InitResult() const { return m_initResult; }
    HLINEAPP App() const { return m_app; }
    DWORD Devices() const { return m_devices; }
    DWORD ThreadId() const { return m_threadId; }
    /* This application as a line's callback instance. */
    DWORD_PTR Instance() { return reinterpret_cast<DWORD_PTR>(this); }

    // This answers a copy made under the lock, so the caller can read it while Callback keeps
    // appending on the other thread.
    std::vector<CMessage> Messages()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }
    /* Waits for a message that matches, from the first one not yet taken; it and those before
     * it are taken. */
    bool WaitFor(const std::function<bool(const CMessage&)>& match, CMessage* found = nullptr,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The predicate is re-run on every notify, scanning from m_taken. If A, B and C are unread
        // and match picks B, m_taken becomes 2, and A is never seen by a later WaitFor. On timeout
        // it answers false and m_taken stays.
        return m_changed.wait_for(guard, timeout, [&] {
            for (size_t i = m_taken; i < m_messages.size(); ++i) {
                if (match(m_messages[i])) {
                    if (found)
                        *found = m_messages[i];
                    m_taken = i + 1;
                    return true;
                }
            }
            return false;
        });
    }
    bool WaitForState(HCALL call, DWORD state, DWORD* mode = nullptr)
    {
        CMessage m{};
        const bool ok = WaitFor(
            [&](const CMessage& x) {
                return x.message == LINE_CALLSTATE && x.device == call && x.p1 == state;
            },
            &m);
        // After a timeout, m is still zero-initialized, so the mode written is 0.
        if (mode)
            *mode = DWORD(m.p2);
        return ok;
    }
    bool WaitForReply(LONG request, LONG* result = nullptr)
    {
        CMessage m{};
        const bool ok = WaitFor(
            [&](const CMessage& x) { return x.message == LINE_REPLY && x.p1 == DWORD_PTR(request); }, &m);
        if (result)
            *result = LONG(DWORD(m.p2));
        return ok;
    }
    /* The call states of a call among the messages so far, in order. */
    std::vector<DWORD> StatesOf(HCALL call)
    {
        std::vector<DWORD> states;
        // Unlike WaitFor, this reads every message, including those already taken.
        for (const CMessage& m : Messages()) {
            if (m.message == LINE_CALLSTATE && m.device == call)
                states.push_back(DWORD(m.p1));
        }
        return states;
    }

private:
    static void Callback(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2,
                         DWORD_PTR p3)
    {
        auto* self = reinterpret_cast<CLineApp*>(instance);
        // A message whose instance is null is not recorded. That covers a line opened without
        // Instance().
        if (!self)
            return;
        // Callback runs on the application's thread, while the test thread reads under the same
        // lock.
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_messages.push_back({device, message, p1, p2, p3});
        self->m_changed.notify_all();
    }

    std::thread m_thread;
    DWORD m_threadId = 0;
    HLINEAPP m_app = 0;
    DWORD m_devices = 0;
    LONG m_initResult = -1;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<CMessage> m_messages;
    size_t m_taken = 0;
};

} // namespace tapitest

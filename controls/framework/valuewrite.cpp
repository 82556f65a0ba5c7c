#include "framework/valuewrite.h"

#include "web/httprequests.h"

#include "archive/exceptions.h"
#include "base/trace.h"
#include "resstring.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

struct SValueWrite
{
    CString host;
    DWORD tagId;
    CHttpValue value;
};

// The process's writer: a thread that lives while writes wait and ends when the queue is
// empty; the next write starts another.
class CValueWriter
{
public:
    ~CValueWriter()
    {
        std::unique_lock lock(m_lock);
        m_unloading = true;
        m_stop.Stop();
        m_queue.clear();
        m_idle.wait_for(lock, std::chrono::seconds(5), [this] { return !m_running; });
        if (m_thread.joinable()) {
            if (m_running)
                m_thread.detach();
            else
                m_thread.join();
        }
    }

    void Add(SValueWrite write)
    {
        std::lock_guard lock(m_lock);
        if (m_unloading)
            return;
        m_queue.push_back(std::move(write));
        ++m_started;
        if (m_running)
            return;
        if (m_thread.joinable())
            m_thread.join(); // ended already: it set m_running false on its way out
        m_running = true;
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            m_running = false;
            m_queue.pop_back();
            --m_started;
            AfxThrowResourceException();
        }
    }

    bool WaitIdle(DWORD timeoutMs)
    {
        std::unique_lock lock(m_lock);
        return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return m_done == m_started; });
    }

private:
    void Run()
    {
        std::unique_lock lock(m_lock);
        while (!m_queue.empty()) {
            SValueWrite write = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            Send(write);
            lock.lock();
            ++m_done;
            m_idle.notify_all();
        }
        m_running = false;
        m_idle.notify_all();
    }

    void Send(const SValueWrite& write)
    {
        CString reason;
        try {
            SendTagValue(write.host, write.tagId, write.value, &m_stop);
            return;
        } catch (CException& e) {
            reason = GetExceptionText(e);
        }
        if (m_stop.IsStopped())
            return;
        CString text = FormatResourceString(IDS_HTTP_WRITE_FAILED, reason);
        if (text.IsEmpty())
            text = "The value could not be written to the unit: " + reason;
        Trace("pellinx", "value write of tag 0x%08X failed: %s", unsigned(write.tagId),
              static_cast<LPCSTR>(reason));
        // The user-interface thread shows it; the writer goes on with the next value.
        if (!AfxPostUiThreadTask([text] { AfxMessageBox(text, MB_OK | MB_ICONERROR); }))
            Trace("pellinx", "no user-interface thread to show the box");
    }

    std::mutex m_lock;
    std::condition_variable m_idle;
    std::deque<SValueWrite> m_queue;
    std::thread m_thread;
    bool m_running = false;
    bool m_unloading = false;
    uint64_t m_started = 0;
    uint64_t m_done = 0;
    CHttpStop m_stop;
};

CValueWriter& Writer()
{
    static CValueWriter writer;
    return writer;
}

} // namespace

void StartValueWriteThread(const CString& host, DWORD tagId, const VARIANT& value)
{
    Writer().Add({host, tagId, CHttpValue(value)});
}

bool WaitForValueWrites(DWORD timeoutMs)
{
    return Writer().WaitIdle(timeoutMs);
}

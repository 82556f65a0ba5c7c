/*
 * Runs each form document's worker thread and carries thread messages between it and the UI
 * thread. CComThread starts a std::thread whose Run loop takes messages from CMsgQueue, executes
 * them inside a COM apartment and posts each to its window as WM_COMMSG_COMPLETE; CompleteComMsg
 * then runs OnComplete there and deletes it. Ending posts an urgent CMsgQuit and calls the stop
 * handler; the quit closes the port, drops what is waiting with one notice per window, and throws
 * to leave the loop. A process-wide list maps windows to workers, and worker serials let
 * completions and CDocumentWatch tell whether a window still shows the document whose worker
 * executed a message.
 */
#include "comm/worker.h"

#include "exceptions.h"
#include "multipellin.h"
#include "pellin.h"

#include "archive/exceptions.h"
#include "base/lasterror.h"
#include "base/trace.h"
#include "com/objbase.h"
#include "com/unknwn.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <vector>

namespace {

ULONGLONG NextWorkerSerial()
{
    // Serials start at 1, which leaves 0 free to mean no thread (SetThread) or no open document
    // (DocumentSerial).
    static std::atomic<ULONGLONG> last{0};
    return ++last;
}

} // namespace

void CComMsg::SetThread(CComThread* thread)
{
    m_thread = thread;
    // The serial is kept beside the pointer so that a completion can compare workers without
    // touching one that may already be deleted.
    m_threadSerial = thread ? thread->GetSerial() : 0;
}

void CComMsg::SetResult()
{
    if (m_success) {
        m_errorText.Empty();
        m_errorCode = 0;
        return;
    }
    // Called on the worker right after a driver call; anything between them that sets the thread's
    // last error would change the code reported.
    m_errorCode = GetLastError();
    m_errorText = PellinGetErrorStringA(m_errorCode);
}

void CMsgQueue::Post(CThreadMsg* message)
{
    if (!message)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Urgent messages go to the back, where Get takes, and normal ones to the front: posting
        // normal A, normal B, then urgent U gives [B, A, U], served as U, A, B.
        if (message->IsUrgent())
            m_list.push_back(message);
        else
            m_list.push_front(message);
    }
    // Notified after the lock is released, so the woken consumer does not at once block on it.
    m_ready.notify_one();
}

CThreadMsg* CMsgQueue::Get()
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The predicate guards against spurious wakeups; on an empty queue this waits for good, and
    // only a posted message such as the quit wakes it.
    m_ready.wait(guard, [this] { return !m_list.empty(); });
    CThreadMsg* message = m_list.back();
    m_list.pop_back();
    return message;
}

std::deque<CThreadMsg*> CMsgQueue::TakeAll()
{
    std::deque<CThreadMsg*> taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        taken.swap(m_list);
    }
    // Get takes the back: the first posted normal message is the last of the list.
    return std::deque<CThreadMsg*>(taken.rbegin(), taken.rend());
}

void CMsgQueue::RemoveAll()
{
    std::deque<CThreadMsg*> taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        taken.swap(m_list);
    }
    // A message's destructor may post (or take locks of its own): never under the queue's lock.
    while (!taken.empty()) {
        delete taken.back();
        taken.pop_back();
    }
}

CComThread::CComThread() : m_serial(NextWorkerSerial())
{
    try {
        // The lambda uses this, so the object must outlive the thread: EndWithin and the
        // destructor join it, and a left worker deletes the object itself.
        m_worker = std::thread([this] {
            Run();
            bool left = false;
            {
                // m_ended and m_left are read and written under one lock, so either the closer
                // sees m_ended and joins, or the worker sees m_left and frees the object.
                std::lock_guard<std::mutex> guard(m_endLock);
                m_ended = true;
                left = m_left;
            }
            // Not left: the closing thread joins before it frees anything.
            m_endedSignal.notify_all();
            if (left)
                EndLeftWorker();
        });
    } catch (const std::system_error&) {
        // std::thread throws std::system_error when no thread can be made; it becomes the
        // framework's resource exception.
        ThrowQMResourceException(__FILE__, __LINE__);
    }
}

void CComThread::End(CComThread* thread)
{
    // Deleted here only when joined; a worker left running deletes the object itself.
    if (thread && thread->EndWithin(kStopBoundMs))
        delete thread;
}

bool CComThread::EndWithin(DWORD boundMs)
{
    // A worker already joined or detached has nothing left to end, so a second call returns true.
    if (!m_worker.joinable())
        return true;
    // Unregistered first, so FindDocumentThread stops answering with this worker and completions
    // still queued see that their document has gone.
    UnregisterOpenDocument(this);
    // The quit first: the request the stop ends must find it next in the queue.
    PostMsg(new CMsgQuit);
    RequestStop();
    std::unique_lock<std::mutex> guard(m_endLock);
    // With the 2000 ms bound, a call that returns after 500 ms lets the quit run and the worker is
    // joined; one still in its call at 2000 ms is detached.
    if (m_endedSignal.wait_for(guard, std::chrono::milliseconds(boundMs), [this] { return m_ended; })) {
        guard.unlock();
        m_worker.join();
        return true;
    }
    // A driver call the unit does not answer: closing waits no longer for it. The module's code
    // runs on that thread until it ends.
    Trace("comm", "the worker is still in a driver call: it ends with it");
    // The module lock keeps the module's code loaded while the detached thread still runs it;
    // EndLeftWorker releases it.
    g_comModule.Lock();
    m_left = true;
    m_worker.detach();
    return false;
}

void CComThread::EndLeftWorker()
{
    // Runs on the detached thread, so the destructor finds m_worker not joinable and joins
    // nothing; the unlock comes after the delete because the destructor still runs module code.
    delete this;
    g_comModule.Unlock();
}

CComThread::~CComThread()
{
    // Ended by End (joined, or left to end on its own thread, which runs this); a worker still
    // running here was never asked to end.
    if (m_worker.joinable()) {
        // The same order as EndWithin, but the join waits without a bound.
        UnregisterOpenDocument(this);
        PostMsg(new CMsgQuit);
        RequestStop();
        m_worker.join();
    }
    // Messages posted after the quit ran are still in the queue: they are dropped, and any notices
    // are charged to nobody.
    DropWaiting(CModalLoopToken());
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    if (m_serialPorts)
        m_serialPorts->Release();
    if (m_serialPort)
        m_serialPort->Release();
    m_serialPorts = nullptr;
    m_serialPort = nullptr;
}

void CComThread::Run()
{
    // Each worker has its own single-threaded apartment; it is left only when initialization
    // succeeded.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CThreadMsgHolder holder;
    try {
        for (;;) {
            holder.Reset(m_queue.Get());
            CThreadMsg* message = holder.Get();
            message->SetThread(this);
            message->Execute();
            HWND window = message->GetWindow();
            // Once posted, the window owns the message and the holder lets go; with no window, or
            // when the post fails, the holder deletes it.
            if (window && PostMessageA(window, WM_COMMSG_COMPLETE, 0, reinterpret_cast<LPARAM>(message)))
                holder.Release();
            else
                holder.Reset(nullptr);
        }
    } catch (const CThreadInterruptionException&) {
    } catch (const CException& e) {
        Trace("comm", "worker ended by an exception: %s", static_cast<const char*>(e.GetErrorText()));
    } catch (const std::exception& e) {
        // Anything else would end the process from this thread: end the worker alone.
        Trace("comm", "worker ended by an exception: %s", e.what());
    }
    // Deletes the message whose Execute threw, such as the quit itself.
    holder.Reset(nullptr);
    if (SUCCEEDED(init))
        CoUninitialize();
}

void CComThread::CMsgQuit::Execute()
{
    m_thread->ClosePort();
    // Made where the worker was ended: a load a script asked for charges what its end drops.
    m_thread->DropWaiting(m_boxCharge);
    ISerialPorts* ports = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_thread->m_fieldsLock);
        // Swapped under the lock so that readers see null at once, while Release runs outside the
        // lock.
        std::swap(ports, m_thread->m_serialPorts);
    }
    if (ports)
        ports->Release();
    throw CThreadInterruptionException();
}

void CComThread::DropWaiting(const CModalLoopToken& charge)
{
    // A form that queued a dozen writes and then loaded again showed a box for each of them, one
    // nested in the other, charged to nobody.
    std::vector<CComMsg*> notices;
    for (CThreadMsg* message : m_queue.TakeAll()) {
        const HWND window = message->GetWindow();
        // A message's OnDropped or destructor may post or take locks of its own: never under the
        // queue's lock.
        auto* write = dynamic_cast<CComMsg*>(message);
        // Only a CComMsg with a window whose OnDropped answers true earns a notice; every other
        // message is deleted unexecuted.
        if (!window || !write || !message->OnDropped()) {
            delete message;
            continue;
        }
        // TakeAll yields the first posted first, so if window W queued writes w1, w2 and w3, w1
        // becomes the notice with m_droppedWrites 3, and w2 and w3 are deleted.
        auto told = std::find_if(notices.begin(), notices.end(),
                                 [&](const CComMsg* notice) { return notice->m_window == window; });
        if (told != notices.end()) {
            ++(*told)->m_droppedWrites;
            delete message;
            continue;
        }
        write->m_droppedWrites = 1;
        write->m_boxCharge = charge;
        notices.push_back(write);
    }
    for (CComMsg* notice : notices) {
        // A notice whose post fails is deleted and never told.
        if (!PostMessageA(notice->m_window, WM_COMMSG_COMPLETE, 0, reinterpret_cast<LPARAM>(notice)))
            delete notice;
    }
}

void CComThread::RequestStop()
{
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        m_stopping = true;
        // The handler is copied under the lock and called outside it, so it may itself call
        // ClearStopHandler or IsStopping on the non-recursive mutex.
        handler = m_stopHandler;
    }
    if (handler)
        handler();
}

bool CComThread::SetStopHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> guard(m_stopLock);
    // Sharing the lock with RequestStop means a request either registers before the stop, and is
    // then stopped, or sees m_stopping here and does not start.
    if (m_stopping)
        return false;
    m_stopHandler = std::move(handler);
    return true;
}

void CComThread::ClearStopHandler()
{
    std::lock_guard<std::mutex> guard(m_stopLock);
    m_stopHandler = nullptr;
}

bool CComThread::IsStopping() const
{
    std::lock_guard<std::mutex> guard(m_stopLock);
    return m_stopping;
}

ISerialPort* CComThread::GetSerialPort() const
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    // The AddRef is the caller's reference, which the caller releases.
    if (m_serialPort)
        m_serialPort->AddRef();
    return m_serialPort;
}

void CComThread::GetPorts(ISerialPorts** ports, ISerialPort** port) const
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    *ports = m_serialPorts;
    if (m_serialPorts)
        m_serialPorts->AddRef();
    *port = m_serialPort;
    if (m_serialPort)
        m_serialPort->AddRef();
}

int CComThread::GetConnectionType() const
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    return m_type;
}

CString CComThread::GetPortName() const
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    return m_portName;
}

int CComThread::GetBaudrate() const
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    return m_baudrate;
}

int CComThread::GetParity() const
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    return m_parity;
}

CString CComThread::GetAddress() const
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    return m_address;
}

BOOL CComThread::IsOpen() const
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    return m_open;
}

bool CComThread::IsClosedOnRequest() const
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    return m_closedOnRequest;
}

void CComThread::NoteClosedOnRequest(bool closed)
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    m_closedOnRequest = closed;
}

void CComThread::PostMsg(CThreadMsg* message)
{
    // Numbered at post time, so GetAskedConnection called right after PostMsg already returns this
    // open's number.
    if (message && message->OpensConnection())
        message->SetConnection(AskOpen());
    // The hold is taken at post, so the unit's record counts as pending from the moment the
    // message is queued.
    if (message && message->AsksUnit())
        message->m_unitPending = HoldUnitPending();
    m_queue.Post(message);
}

ULONG CComThread::AskOpen()
{
    // Numbered across the process: a write asked of one worker's connection is never taken for
    // another worker's (a document's reload or navigation makes a new worker).
    static std::atomic<ULONG> last{0};
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    // The counter is shared by every worker, so the process's first open is 1 and no two opens
    // share a number.
    m_asked = ++last;
    return m_asked;
}

ULONG CComThread::GetAskedConnection() const
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    return m_asked;
}

ULONG CComThread::GetConnection() const
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    return m_connection;
}

void CComThread::SetConnection(ULONG connection)
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    m_connection = connection;
}

CString CComThread::GetDefaultStationName() const
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    return m_defaultStationName;
}

void CComThread::SetDefaultStationName(const CString& name)
{
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    m_defaultStationName = name;
}

void CompleteComMsg(CComMsgView* view, LPARAM lParam)
{
    auto* message = reinterpret_cast<CThreadMsg*>(lParam);
    // The holder deletes the message on return, even if OnComplete throws; a null lParam returns
    // at once.
    CThreadMsgHolder holder(message);
    if (!message)
        return;
    auto* comMessage = dynamic_cast<CComMsg*>(message);
    if (comMessage)
        comMessage->m_view = view;
    // Shown from the answer, after the entry that asked ended: its boxes are still that script's.
    const CModalLoopTokenScope asked(comMessage ? comMessage->m_boxCharge : CModalLoopToken());
    message->OnComplete();
}

void DiscardComMsgCompletions(HWND window)
{
    MSG msg;
    // Only WM_COMMSG_COMPLETE posts to this window are taken, each carrying the message the worker
    // handed over.
    while (PeekMessageA(&msg, window, WM_COMMSG_COMPLETE, WM_COMMSG_COMPLETE, PM_REMOVE))
        delete reinterpret_cast<CThreadMsg*>(msg.lParam);
}

namespace {

struct SOpenDocument
{
    HWND window;
    CComThread* thread;
};

std::mutex g_documentsLock;
std::vector<SOpenDocument>& OpenDocuments()
{
    static std::vector<SOpenDocument> documents;
    return documents;
}

} // namespace

void RegisterOpenDocument(HWND window, CComThread* thread)
{
    std::lock_guard<std::mutex> guard(g_documentsLock);
    // Duplicates are not checked; FindDocumentThread returns the first entry of a window.
    OpenDocuments().push_back({window, thread});
}

void UnregisterOpenDocument(CComThread* thread)
{
    std::lock_guard<std::mutex> guard(g_documentsLock);
    auto& documents = OpenDocuments();
    // Removes every entry of that worker, whatever its window.
    documents.erase(std::remove_if(documents.begin(), documents.end(),
                                   [thread](const SOpenDocument& d) { return d.thread == thread; }),
                    documents.end());
}

CComThread* FindDocumentThread(HWND window)
{
    std::lock_guard<std::mutex> guard(g_documentsLock);
    for (const SOpenDocument& document : OpenDocuments())
        if (document.window == window)
            return document.thread;
    return nullptr;
}

namespace {

// 0 for a window without an open document.
ULONGLONG DocumentSerial(HWND window)
{
    const CComThread* thread = FindDocumentThread(window);
    return thread ? thread->GetSerial() : 0;
}

} // namespace

bool CompletionMayShow(const CComMsg& message, EBoxAbout about)
{
    if (!::IsWindow(message.m_window))
        return false;
    if (about == EBoxAbout::Write)
        return true;
    const ULONGLONG now = DocumentSerial(message.m_window);
    // For a message executed on serial 7: a window now on serial 9 (reloaded) gets false, one
    // without a registered document (0) gets true.
    return now == 0 || now == message.m_threadSerial;
}

int ShowCompletionBox(const CComMsg& message, const CString& text, UINT type, EBoxAbout about)
{
    if (!CompletionMayShow(message, about))
        return IDCANCEL;
    return ::MessageBoxA(message.m_window, text, AfxGetAppName(), type);
}

CDocumentWatch::CDocumentWatch(const CComMsg& message)
    : m_window(message.m_window), m_start(DocumentSerial(message.m_window)),
      m_executedOn(message.m_threadSerial)
{
}

bool CDocumentWatch::Current() const
{
    const ULONGLONG now = DocumentSerial(m_window);
    // Starting at 7 on serial 7: still 7 is true, and 0 (closed) is false because it differs from
    // the start; starting at 0 and still 0 is true.
    return now == m_start && (now == 0 || now == m_executedOn);
}

CComThread* CDocumentWatch::Thread() const
{
    // Looked up again rather than stored, because the worker may be deleted while a box shows.
    return Current() ? FindDocumentThread(m_window) : nullptr;
}

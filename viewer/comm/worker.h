// The worker thread of a form document and its message queue. Every blocking exchange with the
// unit runs here as a thread message: Execute on the worker, then OnComplete on the window that
// asked for it (WM_COMMSG_COMPLETE), which deletes the message.
#ifndef QX_COMM_WORKER_H
#define QX_COMM_WORKER_H

#include "archive/cstring.h"
#include "base/modalobserver.h"
#include "base/windefs.h"
#include "base/wintypes.h"
#include "com/hresult.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct ISerialPort;
struct ISerialPorts;
class CComThread;

// Posted to a message's window when the worker has executed it; lParam is the CComMsg*, which
// the window owns from then on (CompleteComMsg).
constexpr UINT WM_COMMSG_COMPLETE = 0x8005;
// Sent by the open message's constructor to its window (wParam 0, lParam 0): the answer is the
// document's path as a `new CString` that the sender deletes, or 0.
constexpr UINT WM_GETDOCUMENTPATH = 0x800A;

class CThreadMsg
{
public:
    explicit CThreadMsg(int priority) : m_priority(priority) {}
    virtual ~CThreadMsg() = default;
    CThreadMsg(const CThreadMsg&) = delete;
    CThreadMsg& operator=(const CThreadMsg&) = delete;

    virtual void Execute() = 0;
    virtual void OnComplete() {}

    // The window whose thread runs OnComplete; 0: none wanted.
    virtual HWND GetWindow() const { return nullptr; }
    virtual void SetThread(CComThread*) {}
    // A message that opens the worker's connection (or closes it): PostMsg numbers it.
    virtual bool OpensConnection() const { return false; }
    // The worker ended before it ran the message (its document reloaded, navigated or closed):
    // TRUE when the message's window is to hear of it, its completion then running with the
    // failure the message set (a write the operator asked is told as not sent).
    virtual bool OnDropped() { return false; }
    virtual void SetConnection(ULONG) {}
    // A message whose end may change what the unit answered the document (an open, a logon):
    // PostMsg gives it the worker's hold (CComThread::HoldUnitPending) until it is deleted, its
    // completion run or dropped.
    virtual bool AsksUnit() const { return false; }

    bool IsUrgent() const { return m_priority == 1; }

    const int m_priority;
    std::shared_ptr<void> m_unitPending;
};

// What a completion may ask of the view that runs it; the viewer's view implements it. A
// completion run by a plain window (no view) skips these.
class CComMsgView
{
public:
    virtual ~CComMsgView() = default;
    // Tells every hosted control that communication has started.
    virtual void OnCommStarted() = 0;
    // The access level a logon granted: rights for the view, the level for the controls.
    virtual void OnAccessLevel(int level) = 0;
};

class CComMsg : public CThreadMsg
{
public:
    // A message asked by a form's script (made inside one of its entries: a station call, a set
    // point's click) takes the entry's charge for the boxes its completion shows
    // (base/modalobserver.h): they count in that script's budget as they show.
    CComMsg(HWND window, int priority)
        : CThreadMsg(priority), m_window(window), m_boxCharge(TakeModalLoopToken())
    {
    }

    void Execute() override {}
    HWND GetWindow() const override { return m_window; }
    void SetThread(CComThread* thread) override;
    void SetConnection(ULONG connection) override { m_connection = connection; }

    // After a driver call: on failure the thread's last error and the driver's text for it.
    void SetResult();

    BOOL m_success = TRUE;
    DWORD m_errorCode = 0;
    CString m_errorText;
    CComMsgView* m_view = nullptr;  // set just before OnComplete
    CComThread* m_thread = nullptr; // set just before Execute; never used by OnComplete
    ULONGLONG m_threadSerial = 0;   // the serial of m_thread (CComThread::GetSerial)
    HWND m_window = nullptr;
    // The connection the message was asked on (CComThread::GetAskedConnection); 0: whichever
    // the worker holds. A write runs only on its own.
    ULONG m_connection = 0;
    // Whose boxes the completion's are: the script's entry that asked, none for the operator's
    // own action or a message the worker makes. A message made from another (a set point's
    // write) carries its asker's. A dropped write's notice carries the charge of what ended the
    // worker (DropWaiting).
    CModalLoopToken m_boxCharge;
    // The writes of its window a worker's end dropped that this message tells of (itself
    // included); 0: the message ran.
    int m_droppedWrites = 0;
};

// Owns a message while it passes between owners; deletes it unless Release handed it on.
class CThreadMsgHolder
{
public:
    explicit CThreadMsgHolder(CThreadMsg* message = nullptr) : m_message(message) {}
    ~CThreadMsgHolder() { delete m_message; }
    CThreadMsgHolder(const CThreadMsgHolder&) = delete;
    CThreadMsgHolder& operator=(const CThreadMsgHolder&) = delete;

    CThreadMsg* Get() const { return m_message; }
    CThreadMsg* Release()
    {
        CThreadMsg* message = m_message;
        m_message = nullptr;
        return message;
    }
    void Reset(CThreadMsg* message)
    {
        delete m_message;
        m_message = message;
    }

private:
    CThreadMsg* m_message;
};

// One consumer, any number of posters. Normal messages are served in the order posted; an urgent
// one before every normal one waiting, and of urgent ones waiting the last posted first.
class CMsgQueue
{
public:
    CMsgQueue() = default;
    ~CMsgQueue() { RemoveAll(); }
    CMsgQueue(const CMsgQueue&) = delete;
    CMsgQueue& operator=(const CMsgQueue&) = delete;

    // The queue owns the message from here on.
    void Post(CThreadMsg* message);
    // Blocks until a message is there; the caller owns it.
    CThreadMsg* Get();
    // Deletes every waiting message unexecuted.
    void RemoveAll();
    // Takes every waiting message out, the first posted first.
    std::deque<CThreadMsg*> TakeAll();

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<CThreadMsg*> m_list; // Get takes the back
};

class CComThread
{
public:
    // Thrown only to leave the worker loop.
    class CThreadInterruptionException
    {
    };
    class CMsgQuit : public CComMsg
    {
    public:
        CMsgQuit() : CComMsg(nullptr, 1) {}
        void Execute() override;
    };

    // Starts the worker; a thread that cannot be made throws the framework's resource exception.
    CComThread();
    // Ends a worker made by new (a document's): stops a blocking request in progress, lets the
    // quit run after the message executing (the ones waiting are deleted unexecuted) and waits
    // for the worker at most the stop bound (kStopBoundMs). A worker still in a driver call then
    // (a unit silent for it: the driver has no way to end a call early) is left to end by
    // itself: it deletes the object on its own thread when the call returns, its completion finds
    // the window gone (or the window's next form, which hears only of a write's failure), and the
    // module stays loaded meanwhile. Null does nothing.
    static void End(CComThread* thread);
    // The same, waiting for the worker without bound: for one not ended by End (a test's).
    ~CComThread();
    CComThread(const CComThread&) = delete;
    CComThread& operator=(const CComThread&) = delete;

    // From any thread; the queue owns the message from here on. An open is numbered (AskOpen).
    void PostMsg(CThreadMsg* message);
    // A number no other worker of the process had or will have (a new worker may take the
    // address of one deleted): a completion tells by it whether its document still runs on the
    // worker that executed the message.
    ULONGLONG GetSerial() const { return m_serial; }

    // A new reference to the open port, or null.
    ISerialPort* GetSerialPort() const;

    // The connection OpenCom made last (the script's communication manager reads them).
    int GetConnectionType() const;
    CString GetPortName() const;
    int GetBaudrate() const;
    int GetParity() const;
    CString GetAddress() const;
    BOOL IsOpen() const;
    // The last open asked for no connection (mode 0: a form's Close, communication off).
    bool IsClosedOnRequest() const;

    // Every open asked of the worker is numbered as it is posted (by a number no other worker of
    // the process has), and the worker holds the connection of the open it executed last
    // (SetConnection, worker). Opens run before what is posted after them, so what is asked now
    // runs on the connection of the last open asked (GetAskedConnection): a write that finds
    // another one when it runs was asked of a connection that is gone, and goes nowhere else.
    ULONG GetAskedConnection() const;
    ULONG GetConnection() const;
    void SetConnection(ULONG connection);
    // The station the unit's web server named for the connection's form (an open sets it): a
    // write by name goes to the station of the connection it was asked on.
    CString GetDefaultStationName() const;
    void SetDefaultStationName(const CString& name);

    // On the worker: opens what the settings name through the port sharing server; never throws,
    // a failure leaves the thread without a port. S_OK when it opened, else the server's failure
    // (E_FAIL when nothing could be asked of it).
    HRESULT OpenCom(int type, const CString& portName, int baudrate, int parity, const CString& address);
    void ClosePort();
    void NoteClosedOnRequest(bool closed);
    // On the worker, for a socket whose connection went (the unit restarted: the driver fails
    // every request on a connection whose reconnect failed until it is closed): opens a new
    // one, and when it opened, lets go of the old and logs on again as the last logon did
    // (unless `logsOn`: the caller does). A failed attempt is tried again only after a back-off
    // (200 ms, doubling up to 2 s); the old port stays meanwhile. True when the port was replaced.
    bool ReopenPort(bool logsOn);
    // On the worker: a driver call found the connection gone (its last error the driver's
    // "disconnected"); the next access opens it again.
    void NoteConnectionLost() { m_connectionLost = true; }
    bool IsConnectionLost() const { return m_connectionLost; }
    // On the worker: the station the document logs on to, for the logon after a reopen.
    void NoteLogonStation(DWORD slave)
    {
        m_logonStation = slave;
        m_hasLogonStation = true;
    }
    // On the worker: new references to the server object and the port (either may be null).
    void GetPorts(ISerialPorts** ports, ISerialPort** port) const;

    // A blocking request on the worker names how to stop it for as long as it runs; destruction
    // calls it (from the UI thread) so that closing a document never waits on a stalled unit.
    // Answers false when the thread is stopping already (the request should not start).
    bool SetStopHandler(std::function<void()> handler);
    void ClearStopHandler();
    bool IsStopping() const;
    // How long closing a document waits for its worker.
    static constexpr DWORD kStopBoundMs = 2000;

    // What the unit answered the document's connection (the viewer control's IGMEUnitAnswers):
    // noted on the worker as its messages run, read from any thread. An open starts the record
    // afresh (all but an answer: a unit that answered once read something), then tells how it
    // ended (failure empty: it opened, or asked nothing; else why not, as the operator's box says
    // it, with the reason).
    void NoteOpening();
    void NoteOpened(const CString& failure);
    // The form's logon posted after an open: the unit as the operator knows it (the address or
    // port name) and the station.
    void NoteUnitAsked(const CString& unit, DWORD station);
    // A logon, a set point's read or a write succeeded.
    void NoteUnitAnswered();
    // A logon the driver ended unanswered or refused, in its words.
    void NoteUnitFailure(const CString& words);
    // Held by whatever may still change the record: an open or a logon from its post until it is
    // deleted, a logon retry from its arming until its logon is posted (or it is let go).
    std::shared_ptr<void> HoldUnitPending();
    // UI thread: the view armed the logon retry (due), or posted it or let it go (not due).
    void NoteLogonRetryDue(bool due);
    // kUnitAnswered (once, for the worker's life); else, while something holds the record
    // (HoldUnitPending), kUnitAwaited; kUnitNotConnected (the last open failed);
    // kUnitNotAsked; kUnitAwaited within kUnitSilentAfterMs of the first logon; kUnitSilent.
    // The reason is set for kUnitNotConnected and kUnitSilent, and for a kUnitAwaited past that
    // bound since the first logon (what the unit's silence is, should the wait end now).
    LONG GetUnitAnswers(CString& reason) const;
    // As long as the data-bound controls give their unit before it counts as silent.
    static constexpr ULONGLONG kUnitSilentAfterMs = 2000;

    // The document's failed logons since its last success, which the logon retry backs off by
    // (portmessages.h). It goes with the document, so a new one starts afresh. UI thread only.
    int GetLogonFailures() const { return m_logonFailures; }
    void SetLogonFailures(int failures) { m_logonFailures = failures; }
    // Whether the operator was told that the logon keeps failing: once per document. UI thread
    // only.
    bool WasLogonFailureTold() const { return m_logonFailureTold; }
    void NoteLogonFailureTold() { m_logonFailureTold = true; }

private:
    void Run();
    void RequestStop();
    // Asks the worker to end and waits for it at most boundMs; false when it was left to end by
    // itself (it then frees the object).
    bool EndWithin(DWORD boundMs);
    // On the worker, after Run: the object was left to it.
    void EndLeftWorker();
    ULONG AskOpen();
    // The waiting messages go unexecuted. Of those that tell their window of it, the first of
    // each window is completed with the number of them, charged to `charge` (whoever asked for
    // the end: a script's load, none for the operator's), and the rest are deleted: one
    // navigation's dropped writes are told once.
    void DropWaiting(const CModalLoopToken& charge);

    CMsgQueue m_queue;
    const ULONGLONG m_serial;

    mutable std::mutex m_fieldsLock; // the fields below: written by the worker, read by the UI
    ISerialPort* m_serialPort = nullptr;
    ISerialPorts* m_serialPorts = nullptr;
    int m_type = 0;
    int m_baudrate = 9600;
    int m_parity = 2;
    CString m_portName = "COM1";
    CString m_address = "0.0.0.0";
    BYTE m_open = 0;
    bool m_closedOnRequest = false;
    ULONG m_asked = 0;
    ULONG m_connection = 0;
    CString m_defaultStationName;

    int m_logonFailures = 0;
    bool m_logonFailureTold = false;

    mutable std::mutex m_answersLock; // the unit's answers: written by the worker, read by any
    CString m_openFailure;
    bool m_unitAsked = false;
    ULONGLONG m_firstAskTick = 0;
    CString m_askedUnit;
    DWORD m_askedStation = 0;
    bool m_unitAnswered = false;
    CString m_unitFailure;
    // What holds the record (HoldUnitPending): shared with the holds, which may outlive the worker.
    std::shared_ptr<std::atomic<int>> m_unitPending = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<void> m_logonRetryDue; // UI thread

    // The worker's own: the connection went, when it may be opened again, the back-off, the
    // station of the last logon.
    bool m_connectionLost = false;
    ULONGLONG m_nextReopen = 0;
    DWORD m_reopenDelay = 0;
    DWORD m_logonStation = 0;
    bool m_hasLogonStation = false;

    mutable std::mutex m_stopLock;
    std::function<void()> m_stopHandler;
    bool m_stopping = false;

    std::mutex m_endLock;
    std::condition_variable m_endedSignal;
    bool m_ended = false; // Run returned
    bool m_left = false;  // the worker frees the object

    std::thread m_worker;
};

// The window side of WM_COMMSG_COMPLETE: the view (or null) runs the message's completion, then
// the message is deleted.
void CompleteComMsg(CComMsgView* view, LPARAM lParam);
// For a window that is being destroyed: the completions still queued for it are deleted without
// running (a destroyed window's posts are dropped, and the messages with them).
void DiscardComMsgCompletions(HWND window);

// The open documents' worker threads, by the window their completions go to. The viewer's
// documents register here until they keep the list themselves. UI thread only.
void RegisterOpenDocument(HWND window, CComThread* thread);
void UnregisterOpenDocument(CComThread* thread);
// The thread of the open document of that window; null when none is open (it closed).
CComThread* FindDocumentThread(HWND window);

// What a completion's box is about: its document's connection (the open's, the logon's: nothing
// to the window's next form), or a value asked written that was not (told to the window whatever
// form it shows by then, as a dropped write is: the operator must learn it was not written).
enum class EBoxAbout { Document, Write };
// Whether a completion may show its box now: its window is still there and, for a box about its
// document, still shows the document whose worker executed the message. UI thread only.
bool CompletionMayShow(const CComMsg& message, EBoxAbout about = EBoxAbout::Document);
// A completion's box, shown only when CompletionMayShow, and owned by the message's window, so
// that it ends with the window (and a box nested under it, its loop served before it showed,
// shows nothing once the window went). IDCANCEL when nothing was shown.
int ShowCompletionBox(const CComMsg& message, const CString& text, UINT type,
                      EBoxAbout about = EBoxAbout::Document);

// A completion's hold on its document across a modal box (a confirmation, the logon prompt):
// while a box shows, the document may close or load a form again, and its worker and view go
// with it (a new worker for the same window is another connection). UI thread only.
class CDocumentWatch
{
public:
    explicit CDocumentWatch(const CComMsg& message);
    // The window's document still runs on the worker that executed the message, as when the
    // watch began (a window without a registered document counts as unchanged while it stays so).
    bool Current() const;
    // The document's worker while Current(), else none.
    CComThread* Thread() const;

private:
    HWND m_window;
    ULONGLONG m_start;
    ULONGLONG m_executedOn;
};

#endif

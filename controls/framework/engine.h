// The module's one communication engine: a worker thread that keeps a connection to one unit
// open and polls the controls' addresses through the driver (or, later, the unit's web
// server), the queue of one-off requests, and the port access lock that every driver call of
// the module takes. It talks to the control windows only by the messages below, sent from its
// thread and handled on the user-interface thread.
#ifndef QX_PELLINX_ENGINE_H
#define QX_PELLINX_ENGINE_H

#include "framework/addressset.h"
#include "framework/commrequest.h"
#include "framework/valuewrite.h"

#include "glimmarviewdoc.h"
#include "multipellin.h"
#include "pellin.h"

#include "archive/cstring.h"
#include "archive/object.h"
#include "base/modalobserver.h"
#include "com/variant.h"
#include "ui/afxmt.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// The engine's messages to the control windows (sent from its thread; STOPPED is posted).
enum : UINT {
    WM_COMM_REQUESTDONE = WM_APP + 0,  // wParam the executed CCommRequest*
    WM_COMM_GETREQUEST = WM_APP + 1,   // answer: a CCommRequest* the engine takes over, or 0
    WM_COMM_STOPPED = WM_APP + 2,      // posted when the thread ends on a stop or a failed open
    WM_COMM_ACCESSLEVEL = WM_APP + 9,  // wParam the HTTP access level, first window only
    WM_COMM_HTTPVALUE = WM_APP + 11,   // wParam the HTTP cycle context, lParam the request record
    WM_COMM_HTTPVALUES = WM_APP + 12,  // wParam the HTTP cycle context, lParam the reply record
    WM_COMM_COLLECTTAGS = WM_APP + 14, // wParam PolledTagSets*; answer nonzero to get values
    WM_COMM_POLLEDVALUES = WM_APP + 15 // wParam PolledValuesBlock*
};

// Strings of the module's bundle the engine shows.
enum : UINT {
    IDS_ENGINE_OPEN_FAILED = 262,    // the connection could not be opened
    IDS_ENGINE_PORT_FAILED = 272,    // OpenFailedText
    IDS_UNIT_NO_ANSWER = 273,        // GetUnitAnswers, no failure met yet
    IDS_UNIT_NO_ANSWER_WHY = 308,    // GetUnitAnswers, with the last failure met
    IDS_WRITE_FAILED_MESSAGE = 249,  // ShowWriteFailedMessage
    IDS_REQUEST_FAILED_MESSAGE = 265 // ShowRequestFailedMessage
};

// A value of the driver cycle's polls is shown as stale (as a value that could not be read) once
// it is older than kStalePollPeriods poll periods, and never sooner than kStaleMinimumMs, while
// the engine has read nothing for as long. A unit that hangs with its connection up holds the
// engine thread in the driver for its time-outs and retries (some 15 s a batch), so the controls
// look at their values' age on timers of their own (every kStaleCheckMs, timer
// kStaleCheckTimerId of their window); a fresh value clears it.
constexpr DWORD kStalePollPeriods = 3;
constexpr DWORD kStaleMinimumMs = 2000;
constexpr UINT kStaleCheckMs = 500;
constexpr UINT_PTR kStaleCheckTimerId = 0x5A1E;

// The last error of a write whose value PrepareWrittenValue refused (an application code).
constexpr DWORD kWriteNotAValueError = 0x20000104;

// The stations the driver addresses: the station is one byte of every request, and a number
// outside it is no station (never cut to its low byte, which is another unit's).
constexpr LONG kStationLeast = 0;
constexpr LONG kStationMost = 255;
constexpr bool IsDriverStation(LONG station)
{
    return station >= kStationLeast && station <= kStationMost;
}
// The station a stored one that was no number (or none a short holds) is taken and read as: the
// largest short, no station of the driver's.
constexpr LONG kStationNoNumber = 0x7FFF;

struct SWrittenValue;
struct SValueShape;

// No access: GetCommAccess's answer when there is no port (-1).
inline const PellinHandle kNoCommAccess = PELLIN_INVALID_HANDLE;
// The longest the user-interface thread waits for the port's access: a stop's bound, since a
// silent unit holds it in the driver for its time-outs.
constexpr DWORD kUiAccessWaitMs = 2000;

// The engine's half of the port access lock: recursive for its owner, and served in the order
// of asking, so that the engine thread taking it batch after batch cannot starve a write of
// the user-interface thread.
class CAccessMutex
{
public:
    void Lock();
    // Lock, unless `giveUp` answers true while it would have to wait for another holder: false
    // then, and nothing is taken (its turn passes to the next). `giveUp` is asked again on Wake.
    bool LockUnless(const std::function<bool()>& giveUp);
    // Lock, unless another holds it for `waitMs` more: false then, nothing taken.
    bool LockWithin(DWORD waitMs);
    void Unlock();
    // The waiters of LockUnless look at their `giveUp` again.
    void Wake();
    // Another thread holds it: `onRelease` runs on that thread when it lets it go, before anyone
    // else takes it. False when nobody else holds it (or something is handed over already).
    bool HandOver(std::function<void()> onRelease);
    // Another thread than the caller holds it.
    bool HeldByAnother();

private:
    // One way to take it for all three: in turn, unless `giveUp` (may be empty) answers true or
    // the deadline (max: none) passes first.
    bool Take(const std::function<bool()>& giveUp, std::chrono::steady_clock::time_point deadline);

    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_nextTicket = 0;
    uint64_t m_serving = 0;
    // Tickets whose waiters gave up: skipped when their turn comes.
    std::set<uint64_t> m_abandoned;
    std::function<void()> m_onRelease;
    DWORD m_owner = 0;
    int m_depth = 0;
};

// The addresses the controls poll, one ordered set per kind (WM_COMM_COLLECTTAGS).
struct PolledTagSets
{
    enum { kBits = 0, kWords = 1, kLongs = 2, kFloats = 3, kSetCount = 4 };
    CAddressSet sets[kSetCount];
};

// One read batch's values (WM_COMM_POLLEDVALUES); lives on the engine thread's stack.
struct PolledValuesBlock
{
    WORD firstAddress;
    WORD count;   // items for groups 0 and 1, registers for group 2
    DWORD group;  // the driver's 0 bits, 1 registers, 2 32-bit values
    BYTE success; // 0: the read failed, values are not to be used
    DWORD values[1600];

    // The value at a unit address of this block's group; false when the block has none there.
    bool Find(WORD address, DWORD& value) const;
};

struct ReadBatch
{
    WORD firstAddress;
    WORD count;
    bool operator==(const ReadBatch&) const = default;
};

// The read batches of each set of a PolledTagSets, in the same order.
struct ReadBatchTables
{
    ReadBatchTables(const PolledTagSets& sets, BOOL smallUnit);
    std::vector<ReadBatch> tables[PolledTagSets::kSetCount];
};

// The driver's address class of a tag (type index 0..12 and display format): 0 bits,
// 1 registers, 2 32-bit registers, 253..255 the three kinds of text.
DWORD GetDriverTagType(int type, int format);

// The readiness test of a value control: the handle set and either polling on or a refresh
// due (1); a refresh word of 2 is reset to 0 and counts as not ready.
struct SControlCommState
{
    HANDLE handle = nullptr;
    BOOL doPolling = FALSE;
    std::atomic<LONG> refreshDue{0};
};
BOOL IsStateReady(SControlCommState& state);

// The interrupt exceptions of the engine thread; thrown by value.
namespace Implementation {
struct CStopException
{
};
struct CRestartException
{
};
} // namespace Implementation

struct _DCB;

// What a write or a request of a control is asked of, fixed when it is asked: the station, and
// the engine's connection by its generation (counted on every open, close and change of the
// port, the line or the web server's host). A connection not open yet (the engine's first open,
// or a reopen after it went) is the next one to open.
struct SConnectionMark
{
    DWORD station = 0;
    uint64_t generation = 0;
    bool http = false;
    bool awaitsOpen = false;
    // The engine's stops and closes counted when it was asked: one since, and the connection it
    // was asked of is gone (CCommEngine::MarkClosed).
    uint64_t closes = 0;
    // Asked while the settings (port, web server) had moved from those the open connection was
    // made with and the thread was asked to open it again: it goes nowhere (kWriteMovedError).
    bool moved = false;
};

// A manual-reset event whose state is also kept in an atomic, so that the engine thread's
// many looks at it between messages cost no wait.
class CInterruptEvent
{
public:
    void Set()
    {
        m_set = true;
        m_event.SetEvent();
    }
    void Reset()
    {
        m_set = false;
        m_event.ResetEvent();
    }
    bool IsSet() const { return m_set.load(); }
    operator HANDLE() const { return m_event; }

private:
    std::atomic<bool> m_set{false};
    CEvent m_event{FALSE, TRUE};
};

class CCommEngine : public CObject
{
    // The HTTP cycle runs on the engine thread in the driver cycle's place (httpcycle.h).
    friend class CHttpCycle;

public:
    CCommEngine();
    ~CCommEngine() override;
    CCommEngine(const CCommEngine&) = delete;
    CCommEngine& operator=(const CCommEngine&) = delete;

    // Users of the engine; the last Release stops the thread.
    LONG AddRef();
    LONG Release();

    void RegisterWindow(HWND window);
    void UnregisterWindow(HWND window);

    // Connection settings, any thread; they take effect at the next open unless said.
    // A change logs on again at the next access. The number is kept as given (a stored one that
    // is no station reads back and saves as stored); the engine talks to no unit with it.
    void SetSlaveAddress(DWORD slave);
    DWORD GetSlaveAddress() const { return m_slaveAddress.load(); }
    // The station the driver is given, whole: false for a number that is no station, with why
    // noted as the unit's failure (the page's "read nothing" says it), and nothing is sent.
    bool TakeStation(BYTE& station);
    // A station number as it was given (signed: -255 is not 4294967041).
    static CString StationText(DWORD slave);
    void SetCommPort(const CString& port);
    CString GetCommPort() const;
    CString GetPortName() const { return GetCommPort(); }
    void SetHttpMode(const CString& host, const CString& defaultStation);
    BOOL IsHttpMode() const { return m_httpMode.load() != 0; }
    // The container said it does not communicate (CommMode 0: a form closed its connection):
    // values the controls write then go nowhere, in HTTP mode too, which outlives the stop.
    void SetCommunicationOff(bool off) { m_communicationOff = off; }
    bool IsCommunicationOff() const { return m_communicationOff.load(); }
    // The engine control's Close: the connection stays closed until a start opens it again, and
    // what the controls send meanwhile is refused as closed, not as a unit out of reach.
    void SetClosedByAsk(bool closed) { m_closedByAsk = closed; }
    bool IsClosedByAsk() const { return m_closedByAsk.load(); }
    // Baud rate 0 is a Modbus socket; on an open serial line the rate changes at once.
    BOOL ApplyCommState(DWORD baudRate);
    BOOL SetParity(BOOL evenParity);
    DWORD GetBaudRate() const;
    BOOL GetEvenParity() const;
    BOOL HasPort() const;

    // The level the controls compare with: the HTTP level, else the level of the last logon
    // or the one the container pushed, whichever came last (1 before either).
    DWORD GetAccessLevel() const;
    // Whether that level reaches `needed`, the level a control asks of its operator (a write's,
    // an acknowledgement's), compared as the numbers they are: a level below 0 is reached by
    // every access level, as the refusal's text says, not by none.
    bool ReachesAccessLevel(LONG needed) const;
    void SetAccessLevel(BYTE level);
    // Set by a data-bound control just before it starts the thread.
    void SetControlStart(BOOL controlStart) { m_controlStart = controlStart ? 1 : 0; }
    // Whether an engine control starts the engine once its properties are loaded.
    void SetAutoStart(BOOL autoStart) { m_autoStart = autoStart ? 1 : 0; }
    BOOL GetAutoStart() const { return m_autoStart.load(); }

    // The port access lock: the engine's mutex, then the port's machine-wide lock. Returns the
    // driver handle, or kNoCommAccess (without waiting when there is no port); release only
    // what was taken. Another thread than the engine's waits at most `waitMs` for another
    // holder, and not at all for a call the thread must close its port after (EndsCallOfAnother):
    // kNoCommAccess then, with `busy` set.
    PellinHandle GetCommAccess(DWORD waitMs = INFINITE, bool* busy = nullptr);
    void ReleaseCommAccess();

    // User-interface thread. StartThread: false when a running thread is held (an ended one
    // is reaped first). StopThread: returns when the thread has ended, serving the controls'
    // messages meanwhile, or after 2 s: a thread held in a driver call by a silent unit then
    // ends with the call, still running (IsThreadRunning) until then.
    // `asker`: the charge of a script's ask that starts the run (TakeModalLoopToken at the engine
    // control's Open or port put): every box of the run shows on it, among that script's boxes.
    // None (the operator's or the container's start): its boxes show as they come.
    BOOL StartThread(CModalLoopToken asker = {});
    void StopThread();
    BOOL IsThreadRunning() const;
    // The charge of the ask that started the present run (StartThread), none for the operator's:
    // a box a control shows from what the run read by itself (the alarm list's table cut) is
    // that ask's. User-interface thread.
    CModalLoopToken RunAsker() const { return m_runAsker; }
    // Asks the thread to end and waits at most waitMs; true when there is none left (it is
    // reaped then).
    bool EndThread(DWORD waitMs);

    // User-interface thread: the thread runs and was not asked to stop, so the connection, open
    // or about to be, is its own and a change of settings goes to it through the queue. HTTP mode
    // without such a thread is a closed engine.
    BOOL OwnsConnection() const;
    // Any thread: the thread was asked to stop (a page's or form's close) and its connection is
    // going: what is asked of it now goes nowhere.
    bool IsClosing() const { return m_stopEvent.IsSet(); }
    // Any thread: the thread has its connection open (a port, or the HTTP cycle).
    BOOL IsConnectionOpen() const { return m_connectionOpen.load(); }
    // Registers a window for the next cycle as RegisterWindow does, unless the thread has ended
    // (stopped, or failed to open) and not been started again: FALSE then, and the window is not
    // registered. A window registered here hears of the thread's end by WM_COMM_STOPPED.
    BOOL RegisterWindowUnlessEnded(HWND window);
    // Makes the thread close and reopen its connection (after a change of its settings).
    void RequestRestart()
    {
        m_restartEvent.Set();
        m_accessMutex.Wake();
    }

    CCommRequestQueue m_requestQueue;

    // Engine thread.
    LRESULT SendToControl(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void CheckInterrupt();
    void NotifyAccessLevel();
    PellinQuorixInfoShort Logon();
    BOOL IsSmallUnit();
    void ExecuteRequest(CCommRequest* request);

    // Any thread: the station and connection a write asked now goes to (SConnectionMark); false
    // when the engine has no connection and none is coming (no thread to open one).
    bool MarkConnection(SConnectionMark& mark) const;
    // Any thread: 0 while the engine still talks to the marked station over the marked
    // connection (the next one to open, once it has), else why not: kWriteClosedError (a stop
    // is under way), kWriteMovedError (another station or connection), ERROR_INVALID_HANDLE (the
    // connection awaited did not open).
    DWORD CheckMark(const SConnectionMark& mark) const;
    // Writer thread: waits, until the deadline (GetTickCount64) at most, for the connection the
    // mark awaits to open; then CheckMark.
    DWORD AwaitMark(const SConnectionMark& mark, ULONGLONG deadline) const;
    // Any thread: once the engine was stopped or its connection closed since the mark was taken,
    // or the open it awaits will not come, why: kWriteClosedError (no connection now) or
    // kWriteMovedError (it runs on another); else 0. A wait for a write or a list ends at once
    // then (a page or form closing waits for none of them).
    DWORD MarkClosed(const SConnectionMark& mark) const;
    // Any thread: the connection a write asked now is for opens only once the engine thread ends
    // a driver call of a connection it no longer serves: a stop left it in that call and no start
    // took it back yet (the users of the next form or page still to start it), or a start took it
    // back or gave other settings and the thread is asked to open anew (the port open is the old
    // one's). The old port is marked for nothing new meanwhile; a write waits for this to end
    // within its bound.
    bool EndsCallOfAnother() const;
    // Any thread: the stop asked last left its thread in a driver call (StopThread) and no start
    // came since: what is closing is the connection of the users that stopped it, not of those
    // asking now (the next form's, before its start).
    bool StopLeftThread() const { return m_stopEvent.IsSet() && m_leftRun.load() == m_runId.load(); }
    // At the end of the process: a thread of the module other than the caller (the writer in a
    // silent unit's driver call) holds the port access, so the engine must stay.
    bool IsAccessHeldElsewhere() { return m_accessMutex.HeldByAnother(); }

    // The controls' writes and list reads (user-interface thread): each is fixed when asked
    // (station, connection, value) and runs on the module's writer (valuewrite.h) while the
    // asking thread serves its messages, at most GetWriteBoundMs; one asked before the
    // connection opened waits for it within that time. Each attempt is sent once. FALSE with
    // the last error: the driver's code, or kWriteNotSentError, kWriteUnansweredError,
    // kWriteQueueFullError, kWriteNotAValueError, kWriteClosedError, kWriteMovedError,
    // ERROR_INVALID_HANDLE (no port).
    // `over`: the connection the register written was learned over (a terminal's description),
    // the write's mark then; else it is marked now.
    BOOL WriteAbsolute(WORD address, DWORD value, BOOL indirect, int type, int format,
                       const SConnectionMark* over = nullptr);
    BOOL WriteFloat(WORD address, DWORD floatBits, BOOL indirect, int type, int format,
                    const SConnectionMark* over = nullptr);
    BOOL WriteStringAbsolute(WORD address, const CString& text, BOOL indirect, int type, int format,
                             int length, const SConnectionMark* over = nullptr);
    BOOL WriteValue(WORD address, BOOL indirect, int type, int format, int length,
                    const SWrittenValue& value, const SConnectionMark* over = nullptr);
    // The value stays the caller's; one that PrepareWrittenValue refuses writes nothing.
    BOOL WriteVariant(WORD address, const VARIANT& value, BOOL indirect, int type, int format, int length);
    BOOL GetListOfChoices(WORD address, uint8_t* first, int32_t* count, int32_t* itemWidth, char** items);
    // How long a write's asker waits: as long as a polled value may be old before it is stale.
    DWORD GetWriteBoundMs() const;
    // The calling thread holds the port access lock.
    bool HoldsCommAccess() const;
    // String reads of the requests (engine thread, with the request's handle).
    BOOL ReadStringAbsolute(PellinHandle handle, BYTE station, WORD address, char* buffer, WORD length);
    BOOL ReadText(PellinHandle handle, BYTE station, WORD address, CString& text, int length);
    BOOL ReadStringAsWords(PellinHandle handle, BYTE station, WORD address, CString& text, int length);
    // The register text of display format 10 to the station, in runs of at most 100 registers,
    // each sent once; the caller holds the lock.
    BOOL WriteStringAsWords(PellinHandle handle, BYTE station, WORD address, const CString& text, int length);
    // The HTTP write of a tag's value to the web server the engine talks to, fixed when asked as
    // the driver's writes are (valuewrite.h: WriteHttpTagValue); the value stays the caller's.
    SWriteOutcome WriteHttpTag(DWORD tagId, const VARIANT& value);

    // The connection went under a driver call (a reconnect of the driver's that failed, or its
    // "disconnected" after one: a socket whose reconnect failed stays so until closed): the
    // driver cycle closes it and opens it again, with back-off, and logs on anew. Any thread;
    // noted by ReleaseCommAccess.
    void NoteConnectionLost() { m_connectionLost = true; }

    // Tests and tools: the pause between polls on a socket, and the clock it is measured by.
    void SetTcpCyclePeriod(DWORD ms) { m_tcpCyclePeriod = ms; }
    void SetHttpCyclePeriod(DWORD ms) { m_httpCyclePeriod = ms; }
    void SetTickSource(std::function<DWORD()> ticks);
    DWORD GetTicks() const;
    // How the engine makes the port sharing server (tests may give their own).
    using SerialPortsFactory = std::function<HRESULT(ISerialPorts** ports)>;
    void SetSerialPortsFactory(SerialPortsFactory factory);
    // Polls completed since the thread started (tests and tools).
    DWORD GetPollCount() const { return m_polls.load(); }
    // Any thread: how old a polled value may be before it is stale: kStalePollPeriods times the
    // poll period (the span of the last poll whose reads all succeeded, a socket's cycle period
    // if longer), at least kStaleMinimumMs. A slow line's long polls make it longer.
    DWORD GetStaleAfterMs() const;
    // Any thread: what the unit answered since the engine was first started (IGMEUnitAnswers):
    // kUnitNotAsked until the engine asked it for something (a logon, a poll's batch, a request,
    // an HTTP pass), kUnitAnswered once a read of them succeeded (the logon gives no control a
    // value); else kUnitSilent when the first ask is kStaleMinimumMs old, with the reason (which
    // unit, how long, the last failure met), and kUnitAwaited before that. A unit that took the
    // logon while no read was asked of it (the controls read nothing) is kUnitNotAsked.
    LONG GetUnitAnswers(CString& reason) const;

    // Any thread: whether polled values can be stale at `now` (GetTickCount64): the driver cycle
    // runs and has read nothing for GetStaleAfterMs (a poll still reading, however long, renews
    // every value it reaches); a value the controls took before `before` then is. Never in the
    // HTTP cycle, whose failed passes mark the values stale themselves.
    bool GetStaleCutoff(ULONGLONG now, ULONGLONG& before) const;

    // Driver cycle pieces (engine thread).
    void DriverCycle();
    // The next poll's collect round, run at the end of a poll's last hand-over to the controls'
    // thread when nothing would come between (defined with the cycle).
    struct SPollAhead;
    // One poll; with `ahead`, it starts from the collect round found there, if any, and may
    // leave the next one there.
    void PollControls(SPollAhead* ahead = nullptr);
    // read FALSE: every batch reaches the controls as failed, without a driver call.
    void ReadGroup(const std::vector<ReadBatch>& batches, const std::vector<HWND>& windows, DWORD group,
                   BOOL read = TRUE);
    // Reads a group's batches into `pending`; what was read is handed to the controls whenever
    // `pending` holds 8 blocks or its oldest is 50 ms old.
    void ReadBatches(const std::vector<ReadBatch>& batches, const std::vector<HWND>& windows, DWORD group,
                     BOOL read, std::vector<PolledValuesBlock>& pending);
    // Sends each pending block to the controls in the order read, and forgets them.
    void DeliverBlocks(std::vector<PolledValuesBlock>& pending, const std::vector<HWND>& windows);
    // The pause the last socket poll was followed by (tests).
    DWORD GetLastPause() const { return m_lastPause.load(); }

private:
    struct SSettings
    {
        CString port = "COM2";
        DWORD baudRate = 9600;
        BOOL evenParity = TRUE;
    };

    static UINT ThreadProc(LPVOID self);
    // Asks the thread to stop (StopThread, EndThread).
    void AskStop();
    void Run();
    void RunPass();
    BOOL OpenConnection();
    // Makes the port of the open settings (m_open) and keeps it; no box. The port sharing
    // server's answer; serverMade false when the server itself could not be made.
    HRESULT OpenPort(bool& serverMade);
    // Closes and lets go of the port under the access mutex; the logon goes with it.
    void ReleasePort();
    void CloseConnection();
    // Driver cycle, before each pass: closes a connection that went and opens it again when
    // its back-off has passed.
    void KeepConnection();
    void PostStopped();
    void AnswerQueuedRequests();
    void ServeQueue();
    // Logs on unless a failed logon is too recent; FALSE when not logged on.
    BOOL TryLogon(BOOL& smallUnit);
    std::vector<HWND> CopyWindows() const;
    void ShowBox(const CString& text, UINT type);
    // What the unit was asked and answered (GetUnitAnswers); any thread.
    // `read`: what was asked reads a value for a control (a poll's batch, a request, an HTTP
    // pass); the logon does not, and a unit that takes it alone has answered nothing the page reads.
    void NoteUnitAsked(bool read = true);
    void NoteUnitAnswered() { m_unitAnswered = true; }
    void NoteLogonAnswered() { m_logonAnswered = true; }
    void NoteUnitFailure(const CString& text);
    // SendMessage from the engine thread, noting that it waits on a control.
    LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void AnswerRequest(CCommRequest* request);
    // On the controls' thread, at the end of a poll's last hand-over.
    void CollectAhead(SPollAhead& ahead);
    ISerialPort* TakePort(); // the port with a reference for the caller, or null
    // Reads an indirect value's pointer into `address`. False when it cannot be read, or when
    // the value of `shape` from where it leads would pass the last register
    // (kWritePointsNowhereError: nothing is written).
    BOOL IndirectAddress(PellinHandle handle, BYTE station, WORD& address, const SValueShape& shape);
    // One attempt of a write or list read under the port access, to the station asked for; with
    // the unit's family when `family` (a logon may be needed to know it).
    using DriverWrite = std::function<BOOL(PellinHandle handle, BYTE station, BOOL smallUnit)>;
    // `repeatedReads`: the reads of the job the driver repeats after a lost reply (an indirect
    // address, a list), which share the bound of a job made under the caller's own access.
    BOOL WriteLocked(DriverWrite write, bool family = false, const SConnectionMark* over = nullptr,
                     int repeatedReads = 0);
    // Counts a change of the connection and wakes the writes that wait for one.
    void NoteConnectionChange();
    // Counts a change of the settings an open connection is made with (port, line, web server):
    // the connection is another one's until it is opened again.
    void NoteSettingsMoved();
    // Takes the engine's access mutex. The engine thread waits for no other holder once a stop or
    // a restart is asked (a write held in a silent unit's driver call, a page's script that holds
    // the access): it throws the interrupt instead, so that a stop ends within its bound.
    // Another thread waits as GetCommAccess tells; false when it gave up.
    bool LockAccess(DWORD waitMs = INFINITE);
    // The calling thread is this engine's (Run).
    bool IsEngineThread() const;
    // Reads the open line's settings, changes them and writes them back, under the lock.
    // `changed`: the setting differs from the one the line was opened with.
    BOOL ChangeLine(const std::function<void(_DCB&)>& change, bool changed);

    std::atomic<int> m_controlStart{0};
    std::atomic<int> m_autoStart{1};
    std::atomic<DWORD> m_slaveAddress{1};
    std::atomic<LONG> m_userCount{0};
    std::atomic<int> m_httpMode{0};
    std::atomic<bool> m_communicationOff{false};
    std::atomic<bool> m_closedByAsk{false};
    std::atomic<DWORD> m_httpAccessLevel{3};
    std::atomic<int> m_accessLevel{1};
    std::atomic<WORD> m_deviceType{0};
    CString m_defaultStation;
    mutable std::mutex m_settingsLock;
    SSettings m_settings;

    // The port: replaced only under m_portLock and with the access mutex held, so that a
    // holder of the access keeps using the object it took. The connection's generation changes
    // under the same lock, with the port and the HTTP cycle's open (SConnectionMark).
    mutable std::mutex m_portLock;
    ISerialPort* m_port = nullptr;
    uint64_t m_connectionGeneration = 0;
    mutable std::condition_variable m_connectionChanged;
    // Stops and closes (MarkClosed); the settings' changes and those of the open connection
    // (SConnectionMark::moved), under m_portLock.
    std::atomic<uint64_t> m_closes{0};
    uint64_t m_settingsSerial = 0;
    uint64_t m_openSerial = 0;
    uint64_t m_openingSerial = 0; // engine thread: the count of the settings being opened

    // From a start to the end of Run: the thread has a connection or will open one.
    std::atomic<bool> m_threadLive{false};
    // Counted at each start (a stop taken back included), and the count a stop was asked at: a
    // box the thread posted before its users stopped it is not shown (ShowBox).
    std::atomic<uint64_t> m_runId{0};
    std::atomic<uint64_t> m_stoppedRun{~uint64_t(0)};
    // The run the thread's present pass serves (Run): what its boxes belong to.
    std::atomic<uint64_t> m_passRun{0};
    // The run whose thread a stop left in a driver call after waiting its bound (StopThread);
    // written by the user-interface thread, read by any (EndsCallOfAnother).
    std::atomic<uint64_t> m_leftRun{~uint64_t(0)};
    // The run that a start took back from a stop while the thread was still in a driver call
    // (StartThread): the thread opens anew for it once the call ends.
    std::atomic<uint64_t> m_takenBackRun{~uint64_t(0)};
    // The charge of the ask that started the run m_runId (StartThread); user-interface thread.
    CModalLoopToken m_runAsker;
    // False once the engine is gone: a box it posted may be run after its destructor.
    std::shared_ptr<std::atomic<bool>> m_live = std::make_shared<std::atomic<bool>>(true);
    CAccessMutex m_accessMutex;

    CEvent m_windowsPresent{FALSE, TRUE};
    LONG m_loggedOn = 0;
    std::mutex m_logonLock;
    PellinQuorixInfoShort m_logonInfo{};
    mutable CCriticalSection m_windowsLock;
    std::vector<HWND> m_windows;
    CInterruptEvent m_stopEvent;
    // Where a stop stands: the thread takes it (ending) or a start takes it back (running),
    // whichever comes first.
    enum : int { kRunning, kStopAsked, kEnding };
    std::atomic<int> m_stopState{kRunning};
    CInterruptEvent m_restartEvent;
    CWinThread* m_thread = nullptr;
    std::atomic<bool> m_connectionOpen{false};
    // Set under the windows' lock when the thread tells the controls of its end; cleared by a
    // start.
    bool m_threadEnded = false;
    // The engine thread waits in a SendMessage to a control.
    std::atomic<bool> m_inSend{false};
    DWORD m_firstPendingTick = 0; // engine thread: when the oldest block not yet handed over was read
    // A failed logon's message is shown once per connection.
    bool m_logonFailureShown = false;
    bool m_logonRetryDue = false;
    DWORD m_nextLogonTick = 0;
    DWORD m_lastLogonError = 0;
    std::atomic<bool> m_deviceTypeKnown{false};
    std::atomic<DWORD> m_lastPause{0};
    // The settings the open connection was made with.
    SSettings m_open;
    // A driver call found the connection gone; cleared when the port goes.
    std::atomic<bool> m_connectionLost{false};
    // Set by the engine thread: the connection went and is to be opened again, not before
    // m_nextReopenTick; each failed attempt doubles the delay up to its ceiling.
    std::atomic<bool> m_reopenDue{false};
    DWORD m_nextReopenTick = 0;
    DWORD m_reopenDelay = 0;

    DWORD m_tcpCyclePeriod;
    DWORD m_httpCyclePeriod;
    mutable std::mutex m_hooksLock;
    std::function<DWORD()> m_ticks;
    SerialPortsFactory m_portsFactory;
    std::atomic<DWORD> m_polls{0};
    // Set while the driver cycle runs; its poll period (GetStaleAfterMs), when it last read
    // something (a batch or a request, GetTicks), and whether a read of the poll under way
    // failed (engine thread).
    std::atomic<bool> m_driverCycleRunning{false};
    std::atomic<DWORD> m_pollPeriodMs{0};
    std::atomic<DWORD> m_lastReadTick{0};
    bool m_pollReadFailed = false;
    // What the unit was asked and answered since the engine was first started (GetUnitAnswers):
    // kept for the process's life, so that a unit that answered once and went is not one that
    // never answered.
    std::atomic<bool> m_unitAsked{false};
    std::atomic<bool> m_unitAnswered{false};
    std::atomic<bool> m_readAsked{false};
    std::atomic<bool> m_logonAnswered{false};
    std::atomic<DWORD> m_firstAskTick{0};
    mutable std::mutex m_unitFailureLock;
    CString m_unitFailure;
};

// The module's engine.
CCommEngine& GetCommEngine();

// Holds the port access lock for a scope: takes it when the cell holds kNoCommAccess, and
// releases what it took.
class CCommAccessLock
{
public:
    explicit CCommAccessLock(CCommEngine& engine, DWORD waitMs = INFINITE);
    ~CCommAccessLock();
    CCommAccessLock(const CCommAccessLock&) = delete;
    CCommAccessLock& operator=(const CCommAccessLock&) = delete;

    bool IsValid() const { return m_handle != kNoCommAccess; }
    // Not taken because another held the port past the wait (GetCommAccess).
    bool WasBusy() const { return m_busy; }
    PellinHandle GetHandle() const { return m_handle; }

private:
    CCommEngine& m_engine;
    bool m_busy = false;
    PellinHandle m_handle;
};

// Message boxes of the controls: a write that ended unwritten, by its last error (0: no reason
// known; the driver's codes and the writer's, engine writes above).
void ShowWriteFailedMessage(DWORD error = 0);
// Its text, for a script told instead of the operator.
// `boundMs`: how long the asker waited, when not the engine's write bound.
CString WriteFailedText(DWORD error = 0, DWORD boundMs = 0);
// What an HTTP write that did not end written tells: the unit's or the connection's reason for one
// refused, else its end as any write's (not sent, unanswered: it may or may not hold).
CString HttpWriteFailedText(const SWriteOutcome& outcome, DWORD boundMs = 0);
void ShowRequestFailedMessage();
// Why a port did not open: the port and its kind, and the code with the driver's text for it.
CString OpenFailedText(const CString& port, bool socket, HRESULT hr);

#endif

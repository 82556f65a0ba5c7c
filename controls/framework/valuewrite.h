// The one way the controls' values reach the unit: every write (a label's, a grid cell's, in
// driver mode through the port, in HTTP mode to the unit's web server: "/system/settagvalue.bin")
// runs on one writer thread of the process, in the order asked, so that of two writes of one
// tag the one asked last is the one that stays. The thread that asks waits for the end while it
// serves its messages: its timers tick, its windows paint and the engine's values come, so a
// unit that went silent never holds a page; the wait is bounded, and a write that has not begun
// by then is dropped rather than sent late.
#ifndef QX_PELLINX_VALUEWRITE_H
#define QX_PELLINX_VALUEWRITE_H

#include "archive/cstring.h"
#include "com/variant.h"
#include "ui/winuser.h"

#include <functional>

class CHttpStop;

// The last error of a write that ended unwritten for the writer's reasons, beside the driver's
// codes (application codes: bit 29).
constexpr DWORD kWriteNotSentError = 0x20000101;    // not begun within the wait: nothing was sent
constexpr DWORD kWriteUnansweredError = 0x20000102; // sent, no answer within the wait
constexpr DWORD kWriteQueueFullError = 0x20000103;  // refused: too many writes wait
constexpr DWORD kWriteClosedError = 0x20000105;     // refused: the connection was closed meanwhile
constexpr DWORD kWriteMovedError = 0x20000106;      // refused: the station or connection it was asked for went
constexpr DWORD kWritePointsNowhereError = 0x20000107; // refused: an indirect value's pointer leads past the end
constexpr DWORD kWriteCutShortError = 0x20000108; // sent, and the asker's page or form closed before the answer
constexpr DWORD kWriteNoStationError = 0x20000109; // refused: the engine's station is none the driver addresses
constexpr DWORD kWriteBadAnswerError = 0x2000010A; // sent, and the unit's reply over a socket did not fit it

// How a write ended.
enum class EWriteEnd {
    Written,
    Failed,    // the unit or the connection refused it: SWriteOutcome says why
    NotSent,   // it had not begun when the wait ended (or the queue was full): nothing was sent
    Unanswered // it was sent and had no answer when the wait ended: the unit may hold it or not
};

struct SWriteOutcome
{
    EWriteEnd end = EWriteEnd::Failed;
    DWORD error = 0; // a failed driver call's code or one of the codes above, 0 when none
    CString reason;  // a failed HTTP write's reason (the unit's own text or the connection's)
};

// What a job is given on the writer thread.
class CWriteGate
{
public:
    // The job has what it needs (the port's access) and is about to send an attempt: false when
    // the asker stopped waiting meanwhile (it was told the write is not sent, or may not hold),
    // and the job must then send nothing more. No attempt begins after the asker was told.
    bool Begin();
    // When the asker stops waiting (GetTickCount64): a job that waits for something itself
    // waits no longer.
    ULONGLONG Deadline() const;
    // Stops an HTTP request under way when the process unloads the module.
    CHttpStop& HttpStop() const;
    // The job's outcome, told to the asker now: what the job still does before it returns (the
    // port's release, which may drain the line for a reply time-out) does not count against the
    // asker's wait. At most once; the job returns the same outcome.
    void Tell(const SWriteOutcome& outcome);

    // Shared by a write's asker and the writer (valuewrite.cpp).
    struct SState;
    explicit CWriteGate(SState& state) : m_state(state) {}

private:
    SState& m_state;
};

// A write: it owns everything it uses (it may outlive the wait of its asker).
using ValueWriteJob = std::function<SWriteOutcome(CWriteGate& gate)>;

// Writes waiting at most; one more is refused at once (NotSent).
constexpr size_t kMaxQueuedWrites = 32;

// Why a wait for a write not begun yet ends before its bound: 0 while the write's target still
// stands, else the error it is refused with (nothing is sent). Looked at after each message the
// wait serves; a write begun is answered over the connection it went on, within the bound.
using WriteWaitEnd = std::function<DWORD()>;

// Runs the job on the writer thread after those asked before it and waits for its end, serving
// the calling thread's messages, at most `boundMs`. A WM_QUIT seen meanwhile ends the wait
// (posted again for the loop outside); so does the window of the write's asker going
// (CWriteAsker: kWriteClosedError when not begun, else unanswered with kWriteCutShortError: the
// close, not the bound, ended the wait), and
// `endNow` answering nonzero before the write began.
SWriteOutcome RunValueWrite(ValueWriteJob job, DWORD boundMs, WriteWaitEnd endNow = {});

// Names the window on whose behalf the calling thread's writes and lists are asked, for the
// scope's life (the innermost counts): a wait of one ends at once when that window goes (its page
// or form closed).
class CWriteAsker
{
public:
    explicit CWriteAsker(HWND window);
    ~CWriteAsker();
    CWriteAsker(const CWriteAsker&) = delete;
    CWriteAsker& operator=(const CWriteAsker&) = delete;

private:
    HWND m_previous;
};

// A job's attempts, each sent once (the driver repeats nothing): another only after a lost or
// garbled reply, at most kMaxWriteAttempts, and only while the asker still waits. `attempt`
// answers FALSE with the last error of what failed.
constexpr int kMaxWriteAttempts = 3;
// A driver error of a reply lost or garbled on the way: the unit may not have the request, and
// one more attempt may reach it. A unit's refusal, a connection given up or a bad argument is
// final.
bool IsLostWriteReply(DWORD error);
SWriteOutcome SendWhileAsked(CWriteGate& gate, const std::function<BOOL()>& attempt);

// What a write was asked of besides its value, looked at on the writer just before it goes: 0
// while it holds, else the error it is refused with (nothing is sent). It may wait, up to the
// gate's deadline.
using WriteTargetCheck = std::function<DWORD(CWriteGate& gate)>;

// The HTTP write of one tag's value by its identifier; the value stays the caller's.
SWriteOutcome WriteHttpTagValue(const CString& host, DWORD tagId, const VARIANT& value, DWORD boundMs,
                                WriteTargetCheck check = {}, WriteWaitEnd endNow = {});

// Waits until every write asked so far has ended; false when the time ran out first.
bool WaitForValueWrites(DWORD timeoutMs);
// A write is queued or under way (the module stays loaded while one is).
bool IsValueWriteUnderWay();

#endif

// Reads and writes under the comm time-outs, and the overlapped operations built on them.
//
// Nothing moves bytes in the background: a stream operation moves them straight between
// the descriptor and the caller's buffer whenever the caller is in ReadFile, WriteFile or
// GetOverlappedResult(Ex). So an operation can always be ended without losing a byte:
// what it read is in the buffer and counted, what it did not read is still in the line.
#include "io/fileobject.h"

#include "base/lasterror.h"
#include "base/timebase.h"
#include "base/winerror.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr ULONGLONG kNoLimit = ~ULONGLONG(0);
// A thread waiting for an overlapped operation looks for a cancel at least this often,
// in case another waiter took the wake-up meant for it.
constexpr ULONGLONG kCancelCheckMs = 200;

enum class ReadRule {
    Immediate, // interval MAXDWORD, both totals 0: return with what is there
    FirstByte, // interval and multiplier MAXDWORD, 0 < constant < MAXDWORD
    Timed,     // total and interval limits (0 = none)
};

ReadRule RuleOf(const COMMTIMEOUTS& t)
{
    if (t.ReadIntervalTimeout == MAXDWORD) {
        if (t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0)
            return ReadRule::Immediate;
        if (t.ReadTotalTimeoutMultiplier == MAXDWORD && t.ReadTotalTimeoutConstant > 0 &&
            t.ReadTotalTimeoutConstant < MAXDWORD)
            return ReadRule::FirstByte;
    }
    return ReadRule::Timed;
}

ULONGLONG Deadline(ULONGLONG start, ULONGLONG span)
{
    return span == 0 ? kNoLimit : start + span;
}

ULONGLONG TotalSpan(DWORD multiplier, DWORD constant, DWORD count)
{
    // 64 bits: a large multiplier times a large count must not wrap into a short limit.
    return ULONGLONG(multiplier) * count + constant;
}

void SignalEvent(HANDLE event, bool on)
{
    if (!event)
        return;
    LastErrorKeeper keep; // a stale event handle must not change the operation's result
    if (on)
        SetEvent(event);
    else
        ResetEvent(event);
}

} // namespace

bool CFileObject::HungUp() const
{
    struct pollfd p = {m_fd, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool CFileObject::WaitReady(short events, ULONGLONG until, DWORD& error, bool& broken)
{
    ULONGLONG now = GetTickCount64();
    ULONGLONG span = until == kNoLimit ? ULONGLONG(INT_MAX) : (until > now ? until - now : 0);
    if (m_wakeFd >= 0)
        span = std::min(span, kCancelCheckMs);
    span = std::min<ULONGLONG>(span, INT_MAX);
    struct pollfd p[2] = {{m_fd, events, 0}, {m_wakeFd, POLLIN, 0}};
    int rc = poll(p, m_wakeFd >= 0 ? 2 : 1, int(span));
    if (rc < 0 && errno != EINTR) {
        error = Win32FromErrno(errno);
        return false;
    }
    // Hang-up or error without the readiness asked for: the next transfer tells what it
    // is; if it still says "try again", the wait would only spin.
    if (rc > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p[0].revents & events))
        broken = true;
    if (rc > 0 && m_wakeFd >= 0 && (p[1].revents & POLLIN)) {
        // Taken here; the waiter whose operation was cancelled sees its flag below.
        uint64_t count;
        if (read(m_wakeFd, &count, sizeof count) < 0) {
        }
    }
    return true;
}

ssize_t CFileObject::WriteQuietly(const BYTE* data, size_t count)
{
    if (m_socket)
        return send(m_fd, data, count, MSG_NOSIGNAL);
    if (m_kind == FileKind::Serial)
        return write(m_fd, data, count); // a tty never raises SIGPIPE
    // A pipe whose reader has gone raises SIGPIPE, which would end the process: hold it
    // back for this thread and take away the one this write caused.
    sigset_t pipeOnly, previous, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t n = write(m_fd, data, count);
    int err = errno;
    if (n < 0 && err == EPIPE && !wasPending) {
        struct timespec zero = {};
        while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = err;
    return n;
}

StepResult CFileObject::Carry(CStreamOperation& op, ULONGLONG limit, bool mayWait, DWORD& error)
{
    return op.m_isWrite ? CarryWrite(op, limit, mayWait, error) : CarryRead(op, limit, mayWait, error);
}

StepResult CFileObject::CarryRead(CStreamOperation& op, ULONGLONG limit, bool mayWait, DWORD& error)
{
    const ReadRule rule = RuleOf(op.m_timeouts);
    const ULONGLONG total =
        rule == ReadRule::FirstByte
            ? Deadline(op.m_start, op.m_timeouts.ReadTotalTimeoutConstant)
            : Deadline(op.m_start, TotalSpan(op.m_timeouts.ReadTotalTimeoutMultiplier,
                                             op.m_timeouts.ReadTotalTimeoutConstant, op.m_requested));
    const DWORD interval = op.m_timeouts.ReadIntervalTimeout;
    bool broken = false;
    for (;;) {
        // Take what is there first: it arrived before anything can have timed out.
        bool ended = false;
        while (op.m_done < op.m_requested) {
            ssize_t n = read(m_fd, op.m_buffer + op.m_done, op.m_requested - op.m_done);
            if (n > 0) {
                op.m_done += DWORD(n);
                op.m_lastByte = GetTickCount64();
                if (op.m_overlapped)
                    op.m_overlapped->InternalHigh = op.m_done;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if ((n < 0 && errno == EAGAIN && !broken) || (n == 0 && m_kind == FileKind::Serial && !HungUp()))
                break; // nothing there yet (a line whose minimum is 0 says so with 0)
            if (op.m_done > 0) {
                ended = true; // the error shows on the next read; these bytes are kept
                break;
            }
            error = n == 0 || errno == EAGAIN ? ERROR_BROKEN_PIPE : Win32FromErrno(errno);
            return StepResult::Failed;
        }
        if (ended || op.m_done == op.m_requested || rule == ReadRule::Immediate)
            return StepResult::Complete;
        if (rule == ReadRule::FirstByte && op.m_done > 0)
            return StepResult::Complete;
        ULONGLONG deadline = total;
        if (rule == ReadRule::Timed && interval != 0 && interval != MAXDWORD && op.m_done > 0)
            deadline = std::min(deadline, op.m_lastByte + interval);
        ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return StepResult::Complete;
        if (op.m_cancelled || !mayWait || now >= limit)
            return StepResult::Limit;
        if (!WaitReady(POLLIN, std::min(deadline, limit), error, broken))
            return op.m_done > 0 ? StepResult::Complete : StepResult::Failed;
    }
}

StepResult CFileObject::CarryWrite(CStreamOperation& op, ULONGLONG limit, bool mayWait, DWORD& error)
{
    const ULONGLONG total =
        Deadline(op.m_start, TotalSpan(op.m_timeouts.WriteTotalTimeoutMultiplier,
                                       op.m_timeouts.WriteTotalTimeoutConstant, op.m_requested));
    bool broken = false;
    for (;;) {
        while (op.m_done < op.m_requested) {
            ssize_t n = WriteQuietly(op.m_buffer + op.m_done, op.m_requested - op.m_done);
            if (n > 0) {
                op.m_done += DWORD(n);
                if (op.m_overlapped)
                    op.m_overlapped->InternalHigh = op.m_done;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN && !broken)
                break;
            if (op.m_done > 0)
                return StepResult::Complete; // the error shows on the next write
            error = n == 0 ? ERROR_WRITE_FAULT : errno == EAGAIN ? ERROR_BROKEN_PIPE : Win32FromErrno(errno);
            return StepResult::Failed;
        }
        if (op.m_done == op.m_requested)
            return StepResult::Complete;
        ULONGLONG now = GetTickCount64();
        if (now >= total)
            return StepResult::Complete; // a write time-out succeeds with the shorter count
        if (op.m_cancelled || !mayWait || now >= limit)
            return StepResult::Limit;
        if (!WaitReady(POLLOUT, std::min(total, limit), error, broken))
            return op.m_done > 0 ? StepResult::Complete : StepResult::Failed;
    }
}

void CFileObject::EndSoftwareToggle(CStreamOperation& op)
{
    if (!op.m_rtsRaised)
        return;
    op.m_rtsRaised = false;
    LastErrorKeeper keep;
    // RTS must stay up until the last stop bit has left the line.
    int rc;
    do {
        rc = tcdrain(m_fd);
    } while (rc != 0 && errno == EINTR);
    SetLine(TIOCM_RTS, false);
}

void CFileObject::Finish(CStreamOperation& op, DWORD status)
{
    OVERLAPPED* ov = op.m_overlapped;
    ov->InternalHigh = op.m_done;
    ov->Internal = status;
    m_pending.erase(ov);
    SignalEvent(ov->hEvent, true);
    m_opEnded.notify_all();
}

BOOL CFileObject::StartStream(OVERLAPPED* ov, BYTE* buffer, DWORD count, bool isWrite, LPDWORD transferred)
{
    const ULONGLONG start = GetTickCount64();
    COMMTIMEOUTS timeouts;
    bool toggle;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        timeouts = m_timeouts;
        toggle = isWrite && m_softToggle;
    }

    if (!ov || !m_overlapped) {
        // Synchronous: carried to its end here.
        CStreamOperation op;
        op.m_overlapped = ov;
        op.m_buffer = buffer;
        op.m_requested = count;
        op.m_isWrite = isWrite;
        op.m_timeouts = timeouts;
        op.m_start = start;
        op.m_rtsRaised = toggle;
        if (toggle)
            SetLine(TIOCM_RTS, true);
        DWORD error = ERROR_SUCCESS;
        StepResult result = Carry(op, kNoLimit, true, error);
        EndSoftwareToggle(op);
        if (transferred)
            *transferred = op.m_done;
        if (ov) {
            ov->Internal = result == StepResult::Failed ? error : ERROR_SUCCESS;
            ov->InternalHigh = op.m_done;
            SignalEvent(ov->hEvent, true);
        }
        if (result == StepResult::Failed) {
            SetLastError(error);
            return FALSE;
        }
        return TRUE;
    }

    std::shared_ptr<CStreamOperation> op;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_pending.count(ov)) {
            SetLastError(ERROR_INVALID_PARAMETER); // that OVERLAPPED is still in use
            return FALSE;
        }
        try {
            op = std::make_shared<CStreamOperation>();
            m_pending[ov] = op;
        } catch (...) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        op->m_overlapped = ov;
        op->m_buffer = buffer;
        op->m_requested = count;
        op->m_isWrite = isWrite;
        op->m_timeouts = timeouts;
        op->m_start = start;
        op->m_rtsRaised = toggle;
        op->m_busy = true;
        ov->Internal = ERROR_IO_PENDING;
        ov->InternalHigh = 0;
        ov->qxBuffer = buffer;
        ov->qxRequested = count;
        ov->qxIsWrite = isWrite;
        ov->qxStartTick = start;
        SignalEvent(ov->hEvent, false);
    }
    if (toggle)
        SetLine(TIOCM_RTS, true);
    DWORD error = ERROR_SUCCESS;
    StepResult result = Carry(*op, 0, false, error);
    std::unique_lock<std::mutex> lock(m_lock);
    if (result != StepResult::Limit || op->m_cancelled) {
        lock.unlock();
        EndSoftwareToggle(*op);
        lock.lock();
    }
    op->m_busy = false;
    if (result == StepResult::Limit) {
        if (op->m_cancelled)
            Finish(*op, ERROR_OPERATION_ABORTED); // a CancelIo came in meanwhile
        else
            m_opEnded.notify_all();
        if (transferred)
            *transferred = 0;
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    Finish(*op, result == StepResult::Failed ? error : ERROR_SUCCESS);
    if (transferred)
        *transferred = op->m_done;
    if (result == StepResult::Failed) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL CFileObject::OverlappedResult(LPOVERLAPPED ov, LPDWORD transferred, DWORD milliseconds)
{
    if (transferred)
        *transferred = 0;
    if (!ov) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG limit = milliseconds == INFINITE ? kNoLimit : start + milliseconds;

    std::unique_lock<std::mutex> lock(m_lock);
    std::shared_ptr<CStreamOperation> op;
    for (;;) {
        auto it = m_pending.find(ov);
        if (it == m_pending.end())
            break;
        if (!it->second->m_busy) {
            op = it->second;
            break;
        }
        // Another thread carries it: wait for that thread to let go.
        if (milliseconds == 0) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        if (limit == kNoLimit) {
            m_opEnded.wait(lock);
        } else if (GetTickCount64() >= limit) {
            SetLastError(WAIT_TIMEOUT);
            return FALSE;
        } else {
            m_opEnded.wait_for(lock, std::chrono::milliseconds(limit - GetTickCount64()));
        }
    }
    if (!op) {
        // Ended already (or never ours): its OVERLAPPED says how.
        if (ov->Internal == ERROR_IO_PENDING) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (transferred)
            *transferred = DWORD(ov->InternalHigh);
        if (ov->Internal != ERROR_SUCCESS) {
            SetLastError(DWORD(ov->Internal));
            return FALSE;
        }
        return TRUE;
    }

    op->m_busy = true;
    lock.unlock();
    DWORD error = ERROR_SUCCESS;
    StepResult result = Carry(*op, milliseconds == 0 ? 0 : limit, milliseconds != 0, error);
    lock.lock();
    if (result != StepResult::Limit || op->m_cancelled || milliseconds != 0) {
        lock.unlock();
        EndSoftwareToggle(*op);
        lock.lock();
    }
    op->m_busy = false;

    if (transferred)
        *transferred = op->m_done;
    if (result == StepResult::Complete) {
        Finish(*op, ERROR_SUCCESS);
        return TRUE;
    }
    if (result == StepResult::Failed) {
        Finish(*op, error);
        SetLastError(error);
        return FALSE;
    }
    if (op->m_cancelled) {
        Finish(*op, ERROR_OPERATION_ABORTED);
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    if (milliseconds == 0) {
        m_opEnded.notify_all();
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    // The caller's time ran out: the operation ends here with what it moved, so that
    // nothing stays pending and nothing read is dropped.
    Finish(*op, ERROR_SUCCESS);
    SetLastError(WAIT_TIMEOUT);
    return FALSE;
}

void CFileObject::CancelPending(bool reads, bool writes)
{
    std::vector<std::shared_ptr<CStreamOperation>> ended;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        bool wake = false;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            std::shared_ptr<CStreamOperation> op = it->second;
            ++it;
            if (op->m_isWrite ? !writes : !reads)
                continue;
            op->m_cancelled = true;
            if (op->m_busy) {
                wake = true; // its carrier ends it
            } else {
                ended.push_back(op);
                Finish(*op, ERROR_OPERATION_ABORTED);
            }
        }
        if (wake && m_wakeFd >= 0) {
            uint64_t one = 1;
            if (write(m_wakeFd, &one, sizeof one) < 0) {
            }
        }
    }
    for (auto& op : ended)
        EndSoftwareToggle(*op);
}

BOOL CFileObject::Read(LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped)
{
    if (m_overlapped && !overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (m_kind == FileKind::Regular)
        return ReadRegular(buffer, toRead, read, overlapped);
    return StartStream(overlapped, static_cast<BYTE*>(buffer), toRead, false, read);
}

BOOL CFileObject::Write(LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (m_overlapped && !overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (m_kind == FileKind::Regular)
        return WriteRegular(buffer, toWrite, written, overlapped);
    // A write only reads from the buffer; the operation record is shared with reads.
    return StartStream(overlapped, static_cast<BYTE*>(const_cast<void*>(buffer)), toWrite, true, written);
}

namespace {

// A disk file takes the OVERLAPPED's offset, as the other platform does for every handle.
off_t OffsetOf(const OVERLAPPED* overlapped)
{
    return off_t((ULONGLONG(overlapped->OffsetHigh) << 32) | overlapped->Offset);
}

BOOL EndRegular(LPOVERLAPPED overlapped, LPDWORD count, DWORD done, int err)
{
    if (count)
        *count = done;
    // Writing to a handle opened for reading only (or the reverse) is an access fault there.
    DWORD code = err == 0 ? ERROR_SUCCESS : err == EBADF ? ERROR_ACCESS_DENIED : Win32FromErrno(err);
    if (overlapped) {
        overlapped->Internal = code;
        overlapped->InternalHigh = done;
        SignalEvent(overlapped->hEvent, true);
    }
    if (code != ERROR_SUCCESS) {
        SetLastError(code);
        return FALSE;
    }
    return TRUE;
}

} // namespace

BOOL CFileObject::ReadRegular(LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped)
{
    BYTE* out = static_cast<BYTE*>(buffer);
    DWORD done = 0;
    off_t offset = overlapped ? OffsetOf(overlapped) : 0;
    while (done < toRead) {
        ssize_t n = overlapped ? pread(m_fd, out + done, toRead - done, offset + off_t(done))
                               : ::read(m_fd, out + done, toRead - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return EndRegular(overlapped, read, done, done > 0 ? 0 : errno);
        if (n == 0)
            break; // end of file: success with what there was
        done += DWORD(n);
    }
    return EndRegular(overlapped, read, done, 0);
}

BOOL CFileObject::WriteRegular(LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped)
{
    const BYTE* in = static_cast<const BYTE*>(buffer);
    DWORD done = 0;
    off_t offset = overlapped ? OffsetOf(overlapped) : 0;
    while (done < toWrite) {
        ssize_t n = overlapped ? pwrite(m_fd, in + done, toWrite - done, offset + off_t(done))
                               : ::write(m_fd, in + done, toWrite - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return EndRegular(overlapped, written, done, n < 0 ? errno : ENOSPC);
        done += DWORD(n);
    }
    return EndRegular(overlapped, written, done, 0);
}

COMMTIMEOUTS CFileObject::Timeouts()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_timeouts;
}

void CFileObject::SetTimeouts(const COMMTIMEOUTS& timeouts)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_timeouts = timeouts;
}

extern "C" {

BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts)
{
    std::shared_ptr<CFileObject> object = FileObjectOf(file);
    if (!object)
        return FALSE;
    if (!timeouts || object->Kind() == FileKind::Regular) {
        SetLastError(timeouts ? ERROR_INVALID_FUNCTION : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *timeouts = object->Timeouts();
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts)
{
    std::shared_ptr<CFileObject> object = FileObjectOf(file);
    if (!object)
        return FALSE;
    if (!timeouts || object->Kind() == FileKind::Regular) {
        SetLastError(timeouts ? ERROR_INVALID_FUNCTION : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    object->SetTimeouts(*timeouts);
    return TRUE;
}

} // extern "C"

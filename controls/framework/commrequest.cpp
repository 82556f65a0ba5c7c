/*
 * Maps driver errors onto request error codes, holds the queue that carries requests to the engine
 * thread, and runs the logon and channel-description requests. The queue is guarded by a critical
 * section, and its event is set while it holds at least one request. Add sets the event on the
 * first request and Remove resets it when the last one leaves, so the engine thread can wait on
 * the event and then drain the queue with Remove until it gets null. The terminal request reads
 * registers through the driver with the handle and station the engine set, and turns the first
 * failure into its error code.
 */
#include "framework/commrequest.h"

#include "framework/driverbinding.h"
#include "framework/engine.h"
#include "framework/pellinexception.h"

#include "base/lasterror.h"

#include <cstring>

// Only these two driver answers get codes of their own. A failed call that never set a last error
// still lands on kRequestCommError, never on kRequestOk.
int StatusFromDriverError(DWORD driverError)
{
    if (driverError == PELLIN_ERR_ILLEGAL_DATA_ADDRESS)
        return kRequestBadAddress;
    if (driverError == PELLIN_ERR_ILLEGAL_DATA_VALUE)
        return kRequestBadValue;
    return kRequestCommError;
}

CCommRequest::~CCommRequest() = default;

// This reads GetLastError, so it must run right after the failing driver call, before anything
// else on the thread can overwrite the last error.
int CCommRequest::SetStatusFromLastError()
{
    m_error = StatusFromDriverError(GetLastError());
    return m_error;
}

CCommRequestQueue::CCommRequestQueue() = default;

// Requests still queued at destruction are deleted without being executed and without OnResult.
CCommRequestQueue::~CCommRequestQueue()
{
    for (CCommRequest* request : m_requests)
        delete request;
}

void CCommRequestQueue::Add(CCommRequest* request)
{
    // A null request is dropped before the lock is taken, so it neither enters the queue nor
    // touches the event.
    if (!request)
        return;
    CSingleLock lock(&m_lock, TRUE);
    m_requests.push_back(request);
    // Only the change from empty sets the event, and it stays set while more requests queue,
    // because Remove resets it only when it takes the last one.
    if (m_requests.size() == 1)
        m_event.SetEvent();
}

CCommRequest* CCommRequestQueue::Remove()
{
    CSingleLock lock(&m_lock, TRUE);
    if (m_requests.empty())
        return nullptr;
    CCommRequest* request = m_requests.front();
    m_requests.pop_front();
    // The reset happens under the same lock as Add, which keeps the event and the contents in
    // step: a request added right after this sees an empty queue and sets the event again.
    if (m_requests.empty())
        m_event.ResetEvent();
    return request;
}

void CCommRequestQueue::EndQueued()
{
    CSingleLock lock(&m_lock, TRUE);
    // The requests are only flagged, not removed, so they stay queued in their order.
    for (CCommRequest* request : m_requests)
        request->m_ofStoppedRun = true;
}

size_t CCommRequestQueue::GetCount() const
{
    CSingleLock lock(&m_lock, TRUE);
    // The count is taken under the lock, but it can be stale as soon as the lock is released.
    return m_requests.size();
}

void CCommRequestGetInfo::Execute()
{
    // A refused logon is this request's failure, not the engine's end: the cycle logs on again
    // later.
    try {
        // Only CPellinException is caught here; any other exception passes on to the engine.
        m_engine->Logon();
    } catch (CPellinException& e) {
        m_error = StatusFromDriverError(e.m_errorCode);
    }
}

CCommRequestTerminalInfo::CCommRequestTerminalInfo(HWND owner, int channel, DWORD readFlags, int channelCount,
                                                   DWORD statusWord)
    : CCommRequest(owner), m_channel(channel), m_channelCount(channelCount), m_readFlags(readFlags),
      m_status(statusWord)
{
}

// Returns FALSE with m_error set in two cases: a channel outside the tables, where no driver call
// is made, and a read that does not return exactly one item. Only the low 16 bits of the item are
// kept, so an item of 0x00012345 stores 0x2345.
BOOL CCommRequestTerminalInfo::ReadStateRegister()
{
    int32_t word = 0;
    if (!InsideTerminals()) {
        m_error = kRequestBadAddress;
        return FALSE;
    }
    if (PellinDriver().PellinReadAbsolute(m_handle, m_unitStation, 1, WORD(0xC200 + m_channel), 1, &word, 0) != 1) {
        SetStatusFromLastError();
        return FALSE;
    }
    m_wordC = DWORD(word) & 0xFFFF;
    return TRUE;
}

bool CCommRequestTerminalInfo::InsideTerminals() const
{
    return m_channel >= 0 && m_channel <= kLastTerminal;
}

void CCommRequestTerminalInfo::Execute()
{
    // Terminal 300 is no terminal: cut to a byte it would be 44, whose registers would be read
    // and written as its own.
    if (!InsideTerminals()) {
        m_error = kRequestBadAddress;
        return;
    }
    const SPellinDriver& driver = PellinDriver();
    const BYTE slave = m_unitStation;
    const WORD n = WORD(m_channel);
    // Each register read asks for one class-1 item and succeeds only when exactly one comes back.
    // On failure the target keeps its old value.
    auto readRegister = [&](WORD address, DWORD& value) {
        int32_t item = 0;
        const bool ok = driver.PellinReadAbsolute(m_handle, slave, 1, address, 1, &item, 0) == 1;
        if (ok)
            value = DWORD(item) & 0xFFFF;
        return ok;
    };
    auto readText = [&](WORD address, char* buffer, size_t size) {
        return driver.PellinReadStringAbsoluteA(m_handle, slave, address, buffer, uint32_t(size), 0) != 0;
    };
    // A text of the unit's tables at the index the unit gives: one past the last register is
    // refused before anything is sent, in the words of an address the unit lacks (0xB800 + 0x4810
    // would wrap onto register 0x0010, whose text would be shown as the terminal's).
    auto readTableText = [&](DWORD table, DWORD index, char* buffer, size_t size) {
        if (table + index > 0xFFFF) {
            SetLastError(PELLIN_ERR_ILLEGAL_DATA_ADDRESS);
            return false;
        }
        return readText(WORD(table + index), buffer, size);
    };
    // fail() turns the thread's last error into the request's code. Each caller returns right
    // after the failed call, so nothing can reset the last error first; readTableText sets the
    // error itself when it refuses.
    auto fail = [&] { m_error = StatusFromDriverError(GetLastError()); };

    bool ok = true;
    // The count is read only when it is asked for and the caller did not supply it; a negative
    // count means unknown. A channel past the count ends the request as not present, with m_error
    // still kRequestOk. A channel equal to the count goes on.
    if ((m_readFlags & kReadChannelCount) && m_channelCount < 0) {
        uint8_t count = 0;
        ok = driver.PellinReadMemory(m_handle, slave, 205, 0xFF, 1, &count, 0) != 0;
        if (ok) {
            m_channelCount = count;
            if (n > m_channelCount) {
                m_present = FALSE;
                return;
            }
        }
    }
    if (m_readFlags & kReadStatus) {
        DWORD status = 0;
        ok = readRegister(WORD(0xBA00 + n), status);
        if (ok)
            m_status = status;
    }
    if (!ok)
        return fail();
    // The kind is decided from the whole status word, whether read or given, before only bit 15 is
    // kept. A status of 0x8000 or 0 makes a texts channel, while 0x8001 makes a numeric one.
    m_textsKind = (m_status & ~DWORD(0x8000)) == 0 ? 1 : 0;
    m_status &= 0x8000;
    if (m_readFlags & kReadName)
        ok = readText(WORD(0xC000 + n), m_name, sizeof(m_name));
    if (!ok)
        return fail();
    // A texts channel stops after its state texts. Word C, the unit text and the scale are read
    // only for numeric channels, whatever the flags ask.
    if (IsTextsKind()) {
        if (m_readFlags & kReadStateTexts) {
            DWORD index = 0;
            // Both state texts use the one index read from 0xC100 + n, looked up in two different
            // tables. The first failure stops the rest.
            if (!readRegister(WORD(0xC100 + n), index) ||
                !readTableText(0xB800, index, m_stateText1, sizeof(m_stateText1)) ||
                !readTableText(0xB900, index, m_stateText2, sizeof(m_stateText2)))
                return fail();
        }
        return;
    }
    if ((m_readFlags & kReadWordC) && !readRegister(WORD(0xC200 + n), m_wordC))
        return fail();
    if (m_readFlags & kReadUnitText) {
        DWORD index = 0;
        if (!readRegister(WORD(0xC100 + n), index) ||
            !readTableText(0xC500, index, m_unitText, sizeof(m_unitText)))
            return fail();
    }
    // Both scale items are read as class 2 and copied bit for bit into floats with memcpy. The
    // members change only after both reads succeed, so a failure leaves the old scale in place.
    if (m_readFlags & kReadScale) {
        int32_t scale2 = 0;
        int32_t scale1 = 0;
        if (driver.PellinReadAbsolute(m_handle, slave, 2, WORD(0xBC00 + n), 1, &scale2, 0) != 1 ||
            driver.PellinReadAbsolute(m_handle, slave, 2, WORD(0xBD00 + n), 1, &scale1, 0) != 1)
            return fail();
        float f2;
        float f1;
        memcpy(&f2, &scale2, sizeof(f2));
        memcpy(&f1, &scale1, sizeof(f1));
        m_scale2 = f2;
        m_scale1 = f1;
    }
}

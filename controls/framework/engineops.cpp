// The engine's operations on the port sharing server and the driver: open and close, logon,
// line settings, the controls' writes and the requests' string reads.
#include "framework/engine.h"

#include "framework/driverbinding.h"
#include "framework/pellinexception.h"
#include "framework/valuewrite.h"
#include "framework/writtenvalue.h"
#include "value/valueaddress.h"

#include "exceptions.h"
#include "format.h"
#include "resstring.h"
#include "serialportsclient.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "base/trace.h"
#include "base/winerror.h"
#include "com/bstr.h"
#include "com/objbase.h"
#include "io/fileio.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Registers one driver call of a register text carries.
constexpr int kTextRun = 100;

// A failed write's error as the controls tell it: over a socket the driver gives a reply that
// did not come in time as the socket's time-out, so its communication error is a reply that came
// and did not fit the write (another address, function, station or transaction, a damaged
// one); on a line it may be either, and stays the driver's.
DWORD WriteFailure(DWORD error, PellinHandle handle)
{
    return error == PELLIN_ERR_COMMUNICATION && PellinDriver().PellinIsSocket(handle) > 0
               ? kWriteBadAnswerError
               : error;
}

// The port's reply time-out held to a bound for a scope, as it was after: a write made under a
// page's own access waits for a silent unit no longer than a write's asker waits.
class CBoundedReplies
{
public:
    CBoundedReplies(PellinHandle handle, DWORD boundMs)
        : m_handle(handle), m_previous(PellinDriver().PellinGetTimeout(handle))
    {
        if (m_previous > 0 && DWORD(m_previous) > boundMs)
            m_set = PellinDriver().PellinSetTimeout(handle, int(boundMs)) != 0;
    }
    ~CBoundedReplies()
    {
        if (m_set)
            PellinDriver().PellinSetTimeout(m_handle, m_previous);
    }
    CBoundedReplies(const CBoundedReplies&) = delete;
    CBoundedReplies& operator=(const CBoundedReplies&) = delete;

private:
    PellinHandle m_handle;
    int m_previous;
    bool m_set = false;
};

// A text of one register a character goes in runs at address + done: one that passes the last
// register would wrap its later runs onto register 0 (the driver sees each run alone, and a
// wrapped one is inside). Refused whole before anything is sent, in the words of an address the
// unit lacks; a text tag's bytes, two to a register, alike (the driver refused those as a bad
// argument, told as a failed line).
bool TextRegistersInside(WORD address, int registers)
{
    if (registers < 0 || DWORD(address) + DWORD(std::max(registers, 1)) > 0x10000) {
        SetLastError(PELLIN_ERR_ILLEGAL_DATA_ADDRESS);
        return false;
    }
    return true;
}

} // namespace

BOOL CCommEngine::OpenConnection()
{
    if (IsHttpMode()) {
        // The cycle's connection is the web server's host: a write asked before this waits for it.
        {
            std::lock_guard<std::mutex> guard(m_portLock);
            m_connectionOpen = true;
            ++m_connectionGeneration;
        }
        m_connectionChanged.notify_all();
        return TRUE;
    }
    if (HasPort())
        return FALSE;
    // One snapshot: the user-interface thread may change the settings while the thread opens.
    // Their count is taken first: a change meanwhile makes the connection another's (moved).
    {
        std::lock_guard<std::mutex> guard(m_portLock);
        m_openingSerial = m_settingsSerial;
    }
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        m_open = m_settings;
    }
    m_logonFailureShown = false;
    m_logonRetryDue = false;
    m_reopenDue = false;
    bool serverMade = false;
    const HRESULT hr = OpenPort(serverMade);
    if (FAILED(hr)) {
        // Which port failed, and how: a serial line is not a socket. No box when the port
        // sharing server itself could not be made (traced).
        if (serverMade)
            ShowBox(OpenFailedText(m_open.port, m_open.baudRate == 0, hr), MB_OK);
        return FALSE;
    }
    return TRUE;
}

HRESULT CCommEngine::OpenPort(bool& serverMade)
{
    serverMade = false;
    SerialPortsFactory factory;
    {
        std::lock_guard<std::mutex> guard(m_hooksLock);
        factory = m_portsFactory;
    }
    ISerialPorts* ports = nullptr;
    const HRESULT created = factory ? factory(&ports) : CreateSerialPortsByProgId(&ports);
    if (FAILED(created) || !ports) {
        Trace("pellinx", "the port sharing server could not be made: 0x%08X", static_cast<unsigned>(created));
        if (ports)
            ports->Release();
        return FAILED(created) ? created : E_FAIL;
    }
    serverMade = true;
    ISerialPort* port = nullptr;
    BSTR name = BstrFromUtf8(static_cast<const char*>(m_open.port));
    HRESULT hr;
    if (m_open.baudRate != 0) {
        const LONG timeout = m_open.baudRate > 2400 ? 500 : 2000;
        hr = ports->OpenSerial(name, LONG(m_open.baudRate), m_open.evenParity ? 2 : 0, timeout, &port);
    } else {
        hr = ports->OpenSocket(name, &port);
    }
    SysFreeString(name);
    ports->Release();
    if (FAILED(hr) || !port) {
        if (port)
            port->Release();
        // A server that answered neither a port nor an error still failed.
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    // A holder of the old port's access (a page's script) keeps the new one waiting, not a stop.
    while (!m_accessMutex.LockUnless([this] { return m_stopEvent.IsSet(); })) {
        try {
            CheckInterrupt();
        } catch (...) {
            port->Close();
            port->Release();
            throw;
        }
        std::this_thread::yield();
    }
    {
        std::lock_guard<std::mutex> guard(m_portLock);
        m_port = port;
        m_openSerial = m_openingSerial;
        ++m_connectionGeneration;
    }
    m_accessMutex.Unlock();
    m_connectionChanged.notify_all();
    return S_OK;
}

void CCommEngine::ReleasePort()
{
    // Under the access mutex: nobody holds the port's access while it goes. The engine thread
    // asked to stop or restart does not wait for another holder (a write in a silent unit's
    // driver call, a page's script): the port leaves the engine now and that holder closes it
    // as it lets go of the access.
    const auto interrupted = [this] { return m_stopEvent.IsSet() || m_restartEvent.IsSet(); };
    ISerialPort* port = nullptr;
    bool handedOver = false;
    if (IsEngineThread()) {
        while (!m_accessMutex.LockUnless(interrupted)) {
            {
                std::lock_guard<std::mutex> guard(m_portLock);
                std::swap(port, m_port);
            }
            if (!port || m_accessMutex.HandOver([port] {
                    if (FAILED(port->Close()))
                        Trace("pellinx", "the port's close failed");
                    port->Release();
                })) {
                handedOver = true;
                break;
            }
            // Let go meanwhile: taken again, it is closed here.
            std::lock_guard<std::mutex> guard(m_portLock);
            std::swap(port, m_port);
            std::this_thread::yield();
        }
    } else {
        m_accessMutex.Lock();
    }
    {
        std::lock_guard<std::mutex> guard(m_portLock);
        if (!handedOver)
            std::swap(port, m_port);
        else
            port = nullptr;
        ++m_connectionGeneration;
        ++m_closes;
    }
    m_connectionChanged.notify_all();
    if (handedOver) {
        Trace("pellinx", "the port goes without waiting for the holder of its access");
        // What a connection lost notes is the port's that went.
        m_connectionLost = false;
        InterlockedCompareExchange(&m_loggedOn, 0, 1);
        return;
    }
    // What the calls on this port found goes with it (they have all let go of it by now).
    m_connectionLost = false;
    if (port) {
        const HRESULT hr = port->Close();
        if (FAILED(hr))
            Trace("pellinx", "the port's close failed: 0x%08X", static_cast<unsigned>(hr));
        port->Release();
    }
    m_accessMutex.Unlock();
    InterlockedCompareExchange(&m_loggedOn, 0, 1);
}

void CCommEngine::CloseConnection()
{
    m_connectionOpen = false;
    m_reopenDue = false;
    ReleasePort();
    // HTTP mode is a setting and outlives the connection; only the level the unit granted goes.
    if (IsHttpMode())
        m_httpAccessLevel = 3;
}

PellinQuorixInfoShort CCommEngine::Logon()
{
    {
        std::lock_guard<std::mutex> guard(m_logonLock);
        if (InterlockedCompareExchange(&m_loggedOn, 1, 1) == 1)
            return m_logonInfo;
    }
    if (!HasPort() || IsHttpMode())
        AfxThrowNotSupportedException();
    // Asked once the engine wants it, whatever holds the port meanwhile.
    NoteUnitAsked(false);
    // The access lock first, then the record's: a request holding the access may log on.
    CCommAccessLock lock(*this);
    if (!lock.IsValid())
        throw CPellinException();
    std::lock_guard<std::mutex> guard(m_logonLock);
    if (InterlockedCompareExchange(&m_loggedOn, 1, 1) == 1)
        return m_logonInfo;
    PellinQuorixInfoShort info = m_logonInfo;
    BYTE station = 0;
    if (!TakeStation(station)) {
        SetLastError(kWriteNoStationError);
        throw CPellinException();
    }
    try {
        ThrowPellinErrorIfFailed(PellinDriver().PellinLogonA(lock.GetHandle(), station, "", 0, 2, &info, 0));
    } catch (CPellinException& e) {
        NoteUnitFailure(GetExceptionMessage(e));
        throw;
    }
    // A unit that takes the logon and answers no read gave the page nothing: only a read that
    // brings a control its value counts as answered.
    NoteLogonAnswered();
    m_logonInfo = info;
    m_deviceType = info.deviceType;
    m_deviceTypeKnown = true;
    m_accessLevel = info.accessLevel;
    InterlockedCompareExchange(&m_loggedOn, 1, 0);
    return info;
}

BOOL CCommEngine::IsSmallUnit()
{
    return (Logon().deviceType >> 8) == 0;
}

BOOL CCommEngine::ApplyCommState(DWORD baudRate)
{
    DWORD old;
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        old = m_settings.baudRate;
        m_settings.baudRate = baudRate;
    }
    const bool wasHttp = m_httpMode.exchange(0) != 0;
    if (old != baudRate || wasHttp)
        NoteConnectionChange();
    if (baudRate == 0 || old == 0 || !HasPort())
        return TRUE;
    return ChangeLine([baudRate](DCB& dcb) { dcb.BaudRate = baudRate; }, old != baudRate);
}

BOOL CCommEngine::SetParity(BOOL evenParity)
{
    bool changed;
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        changed = (m_settings.evenParity != FALSE) != (evenParity != FALSE);
        m_settings.evenParity = evenParity;
    }
    if (changed)
        NoteConnectionChange();
    if (!HasPort() && !IsHttpMode())
        return FALSE;
    return ChangeLine(
        [evenParity](DCB& dcb) {
            dcb.Parity = evenParity ? EVENPARITY : NOPARITY;
            dcb.fParity = evenParity ? 1 : 0;
        },
        changed);
}

BOOL CCommEngine::ChangeLine(const std::function<void(DCB&)>& change, bool changed)
{
    // A form's load or a script's put waits on a unit's silence no longer than a stop would.
    CCommAccessLock lock(*this, IsEngineThread() ? INFINITE : kUiAccessWaitMs);
    if (lock.WasBusy()) {
        // The setting is kept: the thread opens the line anew with it once its call ends, as
        // after a port put, and nothing is sent over the line opened with the old one.
        if (changed) {
            NoteSettingsMoved();
            if (m_threadLive.load())
                RequestRestart();
        }
        return TRUE;
    }
    if (!lock.IsValid())
        return FALSE;
    // The unit is reached anew with the new settings: log on again before the next request.
    InterlockedCompareExchange(&m_loggedOn, 0, 1);
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(lock.GetHandle(), &dcb))
        return FALSE;
    change(dcb);
    return SetCommState(lock.GetHandle(), &dcb);
}

BOOL CCommEngine::IndirectAddress(PellinHandle handle, BYTE station, WORD& address, const SValueShape& shape)
{
    int32_t pointer = 0;
    if (PellinDriver().PellinReadAbsolute(handle, station, 1, address, 1, &pointer, 0) != 1)
        return FALSE;
    // The binding's rule where the pointer leads: a value past the last register is not sent.
    if (ClassifyPointedAddress(LONG(WORD(pointer)), shape) != EValueAddress::Register) {
        SetLastError(kWritePointsNowhereError);
        return FALSE;
    }
    address = WORD(pointer);
    return TRUE;
}

BOOL CCommEngine::WriteLocked(DriverWrite write, bool family, const SConnectionMark* over, int repeatedReads)
{
    // Whole when asked: the station and the connection are taken now, not when the port comes.
    SConnectionMark mark = over ? *over : SConnectionMark();
    if (IsHttpMode() || (!over && !MarkConnection(mark))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A number that is no station goes to no unit: its low byte is another's.
    if (!IsDriverStation(LONG(mark.station))) {
        SetLastError(kWriteNoStationError);
        return FALSE;
    }
    const BYTE station = BYTE(mark.station);
    // A thread that holds the access already (a script that took it through the engine control)
    // writes itself: the writer would wait for that very access. The same rules hold: asked of
    // a connection that moved or went while the access was held (the port put meanwhile is
    // opened once it is released), it goes nowhere; sent once, it waits for the unit no longer
    // than the writer's asker would.
    if (HoldsCommAccess()) {
        if (const DWORD refused = mark.awaitsOpen ? kWriteMovedError : CheckMark(mark)) {
            SetLastError(refused);
            return FALSE;
        }
        CCommAccessLock lock(*this);
        if (!lock.IsValid())
            return FALSE;
        // Every reply the job may wait for shares the bound: the write's one, and each read's as
        // often as the driver repeats it (a logon for the family is one more).
        const int retries = std::max(1, PellinDriver().PellinGetNumberOfRetries());
        const int replies = 1 + (repeatedReads + (family ? 1 : 0)) * retries;
        CBoundedReplies bounded(lock.GetHandle(), std::max<DWORD>(1, GetWriteBoundMs() / DWORD(replies)));
        BOOL smallUnit = FALSE;
        try {
            if (family)
                smallUnit = IsSmallUnit();
        } catch (CException&) {
            return FALSE;
        }
        if (write(lock.GetHandle(), station, smallUnit))
            return TRUE;
        const DWORD error = WriteFailure(GetLastError(), lock.GetHandle());
        SetLastError(IsLostWriteReply(error) ? kWriteUnansweredError : error);
        return FALSE;
    }
    const SWriteOutcome outcome = RunValueWrite(
        [this, mark, station, family, write = std::move(write)](CWriteGate& gate) -> SWriteOutcome {
            // Asked before the connection opened: it waits for that open, not for a later one.
            if (const DWORD refused = AwaitMark(mark, gate.Deadline()))
                return {refused == kWriteNotSentError ? EWriteEnd::NotSent : EWriteEnd::Failed, refused, {}};
            CCommAccessLock lock(*this);
            // The connection may have gone or changed while the write waited for its turn: it
            // goes nowhere else.
            if (const DWORD refused = CheckMark(mark))
                return {EWriteEnd::Failed, refused, {}};
            if (!lock.IsValid())
                return {EWriteEnd::Failed, GetLastError(), {}};
            // The family decides a string's request; the logon that tells it is the engine
            // thread's or the one made here, under the access this job holds.
            BOOL smallUnit = FALSE;
            if (family) {
                try {
                    smallUnit = IsSmallUnit();
                } catch (CException&) {
                    return {EWriteEnd::Failed, GetLastError(), {}};
                }
                if (const DWORD refused = CheckMark(mark))
                    return {EWriteEnd::Failed, refused, {}};
            }
            // The wait for the access may have outlasted the asker's: then nothing goes out.
            SWriteOutcome outcome =
                SendWhileAsked(gate, [&] { return write(lock.GetHandle(), station, smallUnit); });
            if (outcome.end == EWriteEnd::Failed)
                outcome.error = WriteFailure(outcome.error, lock.GetHandle());
            // A failure's release drains the line for a reply time-out: the asker hears now
            // what the unit answered, not that the wait ran out meanwhile.
            gate.Tell(outcome);
            return outcome;
        },
        GetWriteBoundMs(), [this, mark] { return MarkClosed(mark); });
    if (outcome.end == EWriteEnd::Written)
        return TRUE;
    SetLastError(outcome.error);
    return FALSE;
}

DWORD CCommEngine::GetWriteBoundMs() const
{
    // As long as a value may be old before it is stale: a write that waits longer would hold
    // what the page shows behind what it could tell.
    if (IsHttpMode())
        return std::max<DWORD>(kStaleMinimumMs, kStalePollPeriods * m_httpCyclePeriod);
    return GetStaleAfterMs();
}

SWriteOutcome CCommEngine::WriteHttpTag(DWORD tagId, const VARIANT& value)
{
    SConnectionMark mark;
    if (!IsHttpMode() || !MarkConnection(mark))
        return {EWriteEnd::Failed, ERROR_INVALID_HANDLE, {}};
    return WriteHttpTagValue(
        GetCommPort(), tagId, value, GetWriteBoundMs(),
        [this, mark](CWriteGate& gate) { return AwaitMark(mark, gate.Deadline()); },
        [this, mark] { return MarkClosed(mark); });
}

// Every write below is sent once (PELLIN_WRITE_ONCE): a repeat is the writer's, and only while
// its asker waits (SendWhileAsked), never after the asker was told.

BOOL CCommEngine::WriteAbsolute(WORD address, DWORD value, BOOL indirect, int type, int format,
                                const SConnectionMark* over)
{
    // The job keeps copies: it may run on after its asker stopped waiting.
    return WriteLocked(
        [this, address, value, indirect, type, format](PellinHandle handle, BYTE station, BOOL) -> BOOL {
            WORD target = address;
            if (indirect && !IndirectAddress(handle, station, target, {type, format, 1, false}))
                return FALSE;
            const int32_t item = int32_t(value);
            return PellinDriver().PellinWriteAbsolute(handle, station,
                                                      int32_t(GetDriverTagType(type, format)), target, 1,
                                                      &item, PELLIN_WRITE_ONCE) != 0;
        },
        false, over, indirect ? 1 : 0);
}

BOOL CCommEngine::WriteFloat(WORD address, DWORD floatBits, BOOL indirect, int, int,
                             const SConnectionMark* over)
{
    return WriteLocked(
        [this, address, floatBits, indirect](PellinHandle handle, BYTE station, BOOL) -> BOOL {
            WORD target = address;
            constexpr LONG kFloat = 5; // two registers
            if (indirect && !IndirectAddress(handle, station, target, {kFloat, 0, 1, false}))
                return FALSE;
            const int32_t item = int32_t(floatBits);
            return PellinDriver().PellinWriteAbsolute(handle, station, 2, target, 1, &item,
                                                      PELLIN_WRITE_ONCE) != 0;
        },
        false, over, indirect ? 1 : 0);
}

BOOL CCommEngine::WriteStringAbsolute(WORD address, const CString& text, BOOL indirect, int type, int,
                                      int length, const SConnectionMark* over)
{
    return WriteLocked(
        [this, address, utf8 = std::string(text.GetString()), indirect, type,
         length](PellinHandle handle, BYTE station, BOOL smallUnit) -> BOOL {
            WORD target = address;
            // A string variable is one register, a text tag its bytes two to one, any other text
            // one register a character.
            const LONG kind = type == 7 ? 255 : type == 12 ? 253 : 254;
            if (indirect && !IndirectAddress(handle, station, target, TextKindShape(kind, length)))
                return FALSE;
            if (type == 7)
                return smallUnit ? PellinDriver().PellinWriteStringAbsoluteA(handle, station, target,
                                                                             utf8.c_str(), PELLIN_WRITE_ONCE) != 0
                                 : PellinDriver().PellinWriteStringAbsoluteOSCA(handle, station, target,
                                                                                utf8.c_str(),
                                                                                PELLIN_WRITE_ONCE) != 0;
            if (type == 12) {
                // In the unit's bytes, as its web server and its own screen keep the text. The
                // tag's whole length goes: a shorter text ends in zeros, so that none of the one
                // before stays behind it ("Pump" over "Tank 12" left "Pump 12"), and an empty
                // text empties the tag.
                std::string padded = Utf8ToUnitBytes(utf8, length > 0 ? size_t(length) : utf8.size());
                if (length > 0)
                    padded.resize(size_t(length), '\0');
                if (!TextRegistersInside(target, int((padded.size() + 1) / 2)))
                    return FALSE;
                return PellinDriver().PellinWriteText(handle, station, target, padded.data(),
                                                      uint32_t(padded.size()), PELLIN_WRITE_ONCE) != 0;
            }
            return WriteStringAsWords(handle, station, target, utf8.c_str(), length);
        },
        type == 7, over, indirect ? 1 : 0);
}

BOOL CCommEngine::WriteValue(WORD address, BOOL indirect, int type, int format, int length,
                             const SWrittenValue& value, const SConnectionMark* over)
{
    switch (value.kind) {
    case SWrittenValue::kText:
        return WriteStringAbsolute(address, value.text.c_str(), indirect, type, format, length, over);
    case SWrittenValue::kFloat:
        return WriteFloat(address, value.floatBits, indirect, type, format, over);
    case SWrittenValue::kItem:
        break;
    }
    // A choice's index is a word of the unit's.
    return WriteAbsolute(address, value.item, indirect, type == 6 ? 3 : type, format, over);
}

BOOL CCommEngine::WriteStringAsWords(PellinHandle handle, BYTE station, WORD address, const CString& text,
                                     int length)
{
    if (IsHttpMode() || !TextRegistersInside(address, length))
        return FALSE;
    const std::string oem = Utf8ToUnitBytes(static_cast<const char*>(text), size_t(length));
    std::vector<int32_t> registers(size_t(length), 0);
    for (int i = 0; i < length && size_t(i) < oem.size(); ++i)
        registers[size_t(i)] =
            int32_t(static_cast<signed char>(oem[size_t(i)])); // sign-extended, as the unit keeps it
    int done = 0;
    do {
        const int run = std::min(kTextRun, length - done);
        if (!PellinDriver().PellinWriteAbsolute(handle, station, 1, WORD(address + done), run,
                                                registers.data() + done, PELLIN_WRITE_ONCE))
            return FALSE;
        done += run;
    } while (done < length);
    return TRUE;
}

BOOL CCommEngine::WriteVariant(WORD address, const VARIANT& value, BOOL indirect, int type, int format,
                               int length)
{
    SWrittenValue written;
    CString why;
    if (FAILED(PrepareWrittenValue(value, type, format, length, written, why))) {
        SetLastError(kWriteNotAValueError);
        return FALSE;
    }
    return WriteValue(address, indirect, type, format, length, written);
}

BOOL CCommEngine::GetListOfChoices(WORD address, uint8_t* first, int32_t* count, int32_t* itemWidth,
                                   char** items)
{
    // The list the driver allocated goes back to it whoever ends with it: the asker, or the
    // writer when the asker stopped waiting.
    struct SChoices
    {
        uint8_t first = 0;
        int32_t count = 0;
        int32_t width = 0;
        char* items = nullptr;
        ~SChoices()
        {
            if (items)
                PellinDriver().PellinFree(items);
        }
    };
    auto choices = std::make_shared<SChoices>();
    // The list of the station asked for, as a write's value goes to it; a read the driver repeats.
    DriverWrite readList = [choices, address](PellinHandle handle, BYTE station, BOOL) -> BOOL {
        if (choices->items) {
            PellinDriver().PellinFree(choices->items);
            choices->items = nullptr;
        }
        return PellinDriver().PellinGetListOfChoicesA(handle, station, address, &choices->first,
                                                      &choices->count, &choices->width, &choices->items,
                                                      0) != 0;
    };
    if (!WriteLocked(std::move(readList), false, nullptr, 1))
        return FALSE;
    *first = choices->first;
    *count = choices->count;
    *itemWidth = choices->width;
    *items = std::exchange(choices->items, nullptr);
    return TRUE;
}

BOOL CCommEngine::ReadStringAbsolute(PellinHandle handle, BYTE slave, WORD address, char* buffer, WORD length)
{
    return IsSmallUnit()
               ? PellinDriver().PellinReadStringAbsoluteA(handle, slave, address, buffer, length, 0) != 0
               : PellinDriver().PellinReadStringAbsoluteOSCA(handle, slave, address, buffer, length, 0) != 0;
}

BOOL CCommEngine::ReadText(PellinHandle handle, BYTE slave, WORD address, CString& text, int length)
{
    if (length < 0 || !TextRegistersInside(address, (length + 1) / 2))
        return FALSE;
    std::vector<char> buffer(size_t(length) + 1, 0);
    const BOOL ok =
        PellinDriver().PellinReadText(handle, slave, address, buffer.data(), uint32_t(length), 0) != 0;
    buffer[size_t(length)] = 0;
    text = CodePageToUtf8(buffer.data(), CP_OEMCP).c_str();
    return ok;
}

BOOL CCommEngine::ReadStringAsWords(PellinHandle handle, BYTE slave, WORD address, CString& text, int length)
{
    if (!TextRegistersInside(address, length))
        return FALSE;
    std::vector<int32_t> registers(size_t(std::max(length, 1)), 0);
    int done = 0;
    do {
        const int run = std::min(kTextRun, length - done);
        if (!PellinDriver().PellinReadAbsolute(handle, slave, 1, WORD(address + done), run,
                                               registers.data() + done, 0))
            return FALSE;
        done += run;
    } while (done < length);
    std::string oem;
    for (int i = 0; i < length; ++i) {
        const char c = char(registers[size_t(i)] & 0xFF);
        if (!c)
            break;
        oem += c;
    }
    text = CodePageToUtf8(oem, CP_OEMCP).c_str();
    return TRUE;
}

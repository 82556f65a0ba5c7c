// Serial line settings (DCB over termios), modem lines and the other comm controls.
#include "io/fileobject.h"

#include "base/lasterror.h"
#include "base/winerror.h"

#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Pairs a numeric line rate with the termios speed constant that selects it.
struct CSpeed
{
    DWORD rate;
    speed_t code;
};

// Rates listed here go through plain termios; any rate missing from the table counts as custom and
// needs the termios2 path in baudrate.cpp. Both lookups below scan it linearly.
const CSpeed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Exact match only: 115200 finds B115200, while 250000 finds nothing and returns false, leaving
// code unchanged.
bool SpeedCode(DWORD rate, speed_t& code)
{
    for (const CSpeed& s : kSpeeds) {
        if (s.rate == rate) {
            code = s.code;
            return true;
        }
    }
    return false;
}

// Inverse lookup; a code missing from the table gives 0, so callers see an unknown rate rather
// than a guess.
DWORD RateOf(speed_t code)
{
    for (const CSpeed& s : kSpeeds) {
        if (s.code == code)
            return s.rate;
    }
    return 0;
}

// Prefers the exact output rate read through termios2; without it, falls back to the table via
// cfgetospeed, which yields 0 for any code missing from the table.
DWORD DeviceRate(int fd, const struct termios& t)
{
    DWORD rate = 0;
    if (GetDeviceBaudRate(fd, rate))
        return rate;
    return RateOf(cfgetospeed(&t));
}

// A UART's divisor rarely gives a rate exactly; what a receiver tolerates counts as kept.
bool RateKept(DWORD asked, DWORD got)
{
    DWORD diff = asked > got ? asked - got : got - asked;
    // Kept means within 3%: asked 115200, got 114000 gives 1200*100 = 120000 <= 345600, kept; got
    // 111111 gives 408900 > 345600, not kept. The 64-bit products cannot wrap even for the largest
    // DWORD rate.
    return ULONGLONG(diff) * 100 <= ULONGLONG(asked) * 3;
}

// Sets the thread's last error and returns FALSE, so a failing path can end in a single return.
BOOL Refuse(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// Retries only when a signal interrupts the call; returns 0, or -1 with errno left from the failed
// call.
int SetAttributes(int fd, const struct termios& t)
{
    int rc;
    do {
        rc = tcsetattr(fd, TCSANOW, &t);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

// line is TIOCM_DTR or TIOCM_RTS; on a pseudo-terminal any value other than TIOCM_DTR is stored as
// RTS.
bool CFileObject::SetLine(int line, bool on)
{
    if (m_pseudoTerminal) {
        // A pseudo-terminal has no modem lines: the state lives here so that it reads back.
        std::lock_guard<std::mutex> guard(m_lock);
        (line == TIOCM_DTR ? m_dtr : m_rts) = on;
        return true;
    }
    // The ioctl takes a pointer to a bit mask, so the line bit is copied into a local int.
    int bits = line;
    return ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

// Reads the line back from the same stored state that SetLine writes for pseudo-terminals, and
// from the driver otherwise.
bool CFileObject::LineState(int line, bool& on)
{
    if (m_pseudoTerminal) {
        std::lock_guard<std::mutex> guard(m_lock);
        on = line == TIOCM_DTR ? m_dtr : m_rts;
        return true;
    }
    int bits = 0;
    if (ioctl(m_fd, TIOCMGET, &bits) != 0)
        return false;
    on = (bits & line) != 0;
    return true;
}

// Every check comes before any lock or device access, so a refused DCB leaves the line and the
// stored settings untouched.
BOOL CFileObject::SetState(const DCB& dcb)
{
    if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
        dcb.StopBits > TWOSTOPBITS)
        return Refuse(ERROR_INVALID_PARAMETER);
    // One and a half stop bits exist only with five data bits, and two only without: a
    // UART sends 1.5 for CSTOPB with five bits.
    if ((dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5) ||
        (dcb.StopBits == TWOSTOPBITS && dcb.ByteSize == 5))
        return Refuse(ERROR_INVALID_PARAMETER);
    // termios has no DSR flow control and no DTR handshake: refusing is better than a
    // line that silently ignores the peer's flow control.
    if (dcb.fOutxDsrFlow || dcb.fDtrControl > DTR_CONTROL_ENABLE || dcb.fRtsControl > RTS_CONTROL_TOGGLE)
        return Refuse(ERROR_INVALID_PARAMETER);
    // Equal XON and XOFF characters could not tell start from stop, so software flow control with
    // them is refused.
    if ((dcb.fOutX || dcb.fInX) && dcb.XonChar == dcb.XoffChar)
        return Refuse(ERROR_INVALID_PARAMETER);

    // Held to the end so that GetState never reads a half-applied line; clearing the cached rate
    // and bumping the counter stops KnownRate from caching a rate read before this change.
    std::lock_guard<std::mutex> settings(m_settingsLock);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_knownRate = 0;
        ++m_settingsChanges;
    }
    // The old attributes and whether their rate was custom are kept so that each failure below can
    // roll the device back.
    struct termios old = {};
    if (tcgetattr(m_fd, &old) != 0)
        return Refuse(Win32FromErrno(errno));
    const DWORD oldRate = DeviceRate(m_fd, old);
    speed_t oldCode;
    const bool oldCustom = !SpeedCode(oldRate, oldCode);

    struct termios t = old;
    // Indexed by ByteSize - 5, safe because ByteSize was checked to be 5 to 8.
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // Both requests map onto the one CRTSCTS flag, which GetState later has to split back apart.
    const bool handshake = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL ignores modem control and CREAD keeps the receiver on, whatever the DCB says.
    t.c_cflag |= CLOCAL | CREAD | sizes[dcb.ByteSize - 5];
    switch (dcb.Parity) {
    case ODDPARITY:
        t.c_cflag |= PARENB | PARODD;
        break;
    case EVENPARITY:
        t.c_cflag |= PARENB;
        break;
    case MARKPARITY: // stick parity: PARODD picks a parity bit that is always 1
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case SPACEPARITY:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (dcb.StopBits != ONESTOPBIT)
        t.c_cflag |= CSTOPB;
    if (handshake)
        t.c_cflag |= CRTSCTS;
    // A pseudo-terminal carries whole bytes: it is given the eight data bits without parity
    // enable that it keeps anyway, and the framing asked lives in the object. Asked for parity
    // or fewer bits, a call that changes nothing else would read back as before, and the C
    // library fails a call that changed nothing it was asked.
    if (m_pseudoTerminal) {
        t.c_cflag &= ~(CSIZE | PARENB);
        t.c_cflag |= CS8;
    }
    // IXANY is always cleared, so only the XON character restarts output.
    t.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    if (dcb.fParity)
        t.c_iflag |= INPCK;
    if (dcb.fOutX)
        t.c_iflag |= IXON;
    if (dcb.fInX)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = cc_t(dcb.XonChar);
    t.c_cc[VSTOP] = cc_t(dcb.XoffChar);

    speed_t code;
    const bool standard = SpeedCode(dcb.BaudRate, code);
    // A custom rate is refused without termios2, since a B-constant could only approximate it.
    if (!standard && !HasCustomBaudRates())
        return Refuse(ERROR_INVALID_PARAMETER);
    if (standard && (cfsetispeed(&t, code) != 0 || cfsetospeed(&t, code) != 0))
        return Refuse(ERROR_INVALID_PARAMETER);
    // For a custom rate the attributes go in with the old speed code first; termios2 then replaces
    // the rate.
    if (SetAttributes(m_fd, t) != 0)
        return Refuse(Win32FromErrno(errno));
    if (!standard && !SetDeviceBaudRate(m_fd, dcb.BaudRate)) {
        // The error is taken before SetAttributes runs, because restoring the old attributes may
        // overwrite errno.
        DWORD error = errno == EINVAL ? ERROR_INVALID_PARAMETER : Win32FromErrno(errno);
        SetAttributes(m_fd, old);
        return Refuse(error);
    }

    // tcsetattr succeeds when any part was taken: check that the device kept what counts.
    struct termios now = {};
    const tcflag_t cflagMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    const tcflag_t iflagMask = INPCK | IXON | IXOFF;
    // The rollback restores the old speed code with the attributes, and a custom old rate needs
    // its own termios2 call as well.
    if (tcgetattr(m_fd, &now) != 0 || (now.c_cflag & cflagMask) != (t.c_cflag & cflagMask) ||
        (now.c_iflag & iflagMask) != (t.c_iflag & iflagMask) ||
        !RateKept(dcb.BaudRate, DeviceRate(m_fd, now))) {
        SetAttributes(m_fd, old);
        if (oldCustom)
            SetDeviceBaudRate(m_fd, oldRate);
        return Refuse(ERROR_INVALID_PARAMETER);
    }

    // RS-485 mode when leaving RTS toggle, or entering it.
    bool rs485 = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        rs485 = m_rs485;
    }
    struct serial_rs485 rs = {};
    // Leaving toggle mode: a failure to clear the driver's RS-485 flag is ignored, and the object
    // records RS-485 as off anyway.
    if (rs485 && dcb.fRtsControl != RTS_CONTROL_TOGGLE) {
        if (ioctl(m_fd, TIOCGRS485, &rs) == 0) {
            rs.flags &= ~__u32(SER_RS485_ENABLED);
            ioctl(m_fd, TIOCSRS485, &rs);
        }
        rs485 = false;
    } else if (!rs485 && dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
        // The get may fail on a device without RS-485; then rs stays zeroed and the set below
        // decides the outcome.
        rs = {};
        ioctl(m_fd, TIOCGRS485, &rs); // keeps the device's delays when it has them
        rs.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        rs.flags &= ~__u32(SER_RS485_RTS_AFTER_SEND);
        rs485 = ioctl(m_fd, TIOCSRS485, &rs) == 0;
    }
    // Without driver RS-485, toggle mode falls back to driving RTS through SetLine; the line
    // starts low here.
    const bool softToggle = dcb.fRtsControl == RTS_CONTROL_TOGGLE && !rs485;

    // DTR is driven in every case: DTR_CONTROL_DISABLE turns it off and DTR_CONTROL_ENABLE turns
    // it on.
    bool linesSet = SetLine(TIOCM_DTR, dcb.fDtrControl == DTR_CONTROL_ENABLE);
    // In handshake mode, and in toggle mode with driver RS-485, RTS is left alone because
    // something else drives it.
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_DISABLE || softToggle)
        linesSet = SetLine(TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE) && linesSet;
    // Only read when a line call failed; when both succeeded, the value is ignored.
    const int lineError = errno;

    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_rs485 = rs485;
        m_softToggle = softToggle;
        m_requestedBaud = dcb.BaudRate;
        // The whole DCB is stored, including fields termios has no place for, and GetState starts
        // from it; this happens even when a line call failed just above.
        m_settings = dcb;
        // True only for pseudo-terminals, whose device keeps CS8 without parity, so GetState
        // reports the asked framing instead.
        m_framingKept = m_pseudoTerminal;
    }
    if (!linesSet)
        return Refuse(Win32FromErrno(lineError));
    return TRUE;
}

// Returns the cached rate or refreshes it through GetState, giving 0 on failure. A SetState that
// runs between the counter read and the re-lock leaves the cache empty.
DWORD CFileObject::KnownRate()
{
    uint64_t changes;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_knownRate)
            return m_knownRate;
        changes = m_settingsChanges;
    }
    DCB dcb{};
    if (!GetState(dcb))
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    if (changes == m_settingsChanges)
        m_knownRate = dcb.BaudRate;
    return dcb.BaudRate;
}

// Starts from the stored DCB and overwrites every field the device can answer for, so changes made
// outside this object show through.
BOOL CFileObject::GetState(DCB& dcb)
{
    std::lock_guard<std::mutex> settings(m_settingsLock);
    struct termios t = {};
    if (tcgetattr(m_fd, &t) != 0)
        return Refuse(Win32FromErrno(errno));
    DCB kept;
    DWORD requestedBaud;
    bool framingKept;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        kept = m_settings;
        requestedBaud = m_requestedBaud;
        framingKept = m_framingKept;
    }
    dcb = kept;
    dcb.DCBlength = sizeof(DCB);
    dcb.fBinary = TRUE;
    DWORD rate = DeviceRate(m_fd, t);
    // Reports the asked rate while the device is within 3% of it: asked 250000, device 249000
    // gives 1000*100 = 100000 <= 750000, so 250000 is shown.
    dcb.BaudRate = requestedBaud && RateKept(requestedBaud, rate) ? requestedBaud : rate;

    if (!framingKept) {
        switch (t.c_cflag & CSIZE) {
        case CS5:
            dcb.ByteSize = 5;
            break;
        case CS6:
            dcb.ByteSize = 6;
            break;
        case CS7:
            dcb.ByteSize = 7;
            break;
        default:
            dcb.ByteSize = 8;
            break;
        }
        if (!(t.c_cflag & PARENB))
            dcb.Parity = NOPARITY;
        else if (t.c_cflag & CMSPAR)
            dcb.Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
        else
            dcb.Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    }
    // Follows SetState's rule: CSTOPB with five data bits is reported as 1.5 stop bits.
    if (!(t.c_cflag & CSTOPB))
        dcb.StopBits = ONESTOPBIT;
    else
        dcb.StopBits = dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;

    dcb.fParity = (t.c_iflag & INPCK) ? TRUE : FALSE;
    dcb.fOutX = (t.c_iflag & IXON) ? TRUE : FALSE;
    dcb.fInX = (t.c_iflag & IXOFF) ? TRUE : FALSE;
    dcb.XonChar = char(t.c_cc[VSTART]);
    dcb.XoffChar = char(t.c_cc[VSTOP]);

    // CRTSCTS stands for both CTS output flow and the RTS handshake: what was asked tells
    // which, unless someone changed the line behind our back.
    const bool crtscts = (t.c_cflag & CRTSCTS) != 0;
    const bool askedHandshake = kept.fOutxCtsFlow || kept.fRtsControl == RTS_CONTROL_HANDSHAKE;
    if (crtscts != askedHandshake) {
        dcb.fOutxCtsFlow = crtscts;
        // When the line disagrees with what was asked, both meanings follow the line: set means
        // CTS flow plus RTS handshake, cleared means neither, with RTS reported as enabled.
        dcb.fRtsControl = crtscts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    }
    bool on = false;
    // Only plain on or off RTS is read back; handshake and toggle keep the mode that was asked.
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_DISABLE) {
        if (LineState(TIOCM_RTS, on))
            dcb.fRtsControl = on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    }
    // DTR is always read back, so the DTR mode reported is enable or disable from the live line.
    if (LineState(TIOCM_DTR, on))
        dcb.fDtrControl = on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    return TRUE;
}

BOOL CFileObject::Escape(DWORD function)
{
    int rc = 0;
    switch (function) {
    case SETXOFF:
        // Suspends this side's output, which TCOON below resumes.
        rc = tcflow(m_fd, TCOOFF);
        break;
    case SETXON:
        rc = tcflow(m_fd, TCOON);
        break;
    case SETRTS:
    case CLRRTS: {
        DWORD mode;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            mode = m_settings.fRtsControl;
        }
        // The line or the write path drives RTS in these modes; a manual change would fight it.
        if (mode == RTS_CONTROL_HANDSHAKE || mode == RTS_CONTROL_TOGGLE)
            return Refuse(ERROR_INVALID_PARAMETER);
        // A failed SetLine leaves errno from its ioctl, which the common check below turns into
        // the last error.
        rc = SetLine(TIOCM_RTS, function == SETRTS) ? 0 : -1;
        break;
    }
    case SETDTR:
    case CLRDTR:
        rc = SetLine(TIOCM_DTR, function == SETDTR) ? 0 : -1;
        break;
    case SETBREAK:
        rc = ioctl(m_fd, TIOCSBRK);
        break;
    case CLRBREAK:
        rc = ioctl(m_fd, TIOCCBRK);
        break;
    default:
        return Refuse(ERROR_INVALID_PARAMETER);
    }
    if (rc != 0)
        return Refuse(Win32FromErrno(errno));
    return TRUE;
}

BOOL CFileObject::ModemStatus(DWORD& status)
{
    status = 0;
    if (m_pseudoTerminal) {
        // The far end is the master: present while it is open, carrier lost when it hangs up.
        status = MS_CTS_ON | MS_DSR_ON;
        if (!HungUp())
            status |= MS_RLSD_ON;
        return TRUE;
    }
    int bits = 0;
    if (ioctl(m_fd, TIOCMGET, &bits) != 0)
        return Refuse(Win32FromErrno(errno));
    if (bits & TIOCM_CTS)
        status |= MS_CTS_ON;
    if (bits & TIOCM_DSR)
        status |= MS_DSR_ON;
    if (bits & TIOCM_RNG)
        status |= MS_RING_ON;
    if (bits & TIOCM_CAR)
        status |= MS_RLSD_ON;
    return TRUE;
}

extern "C" {

// SerialObjectOf has already set the last error when it returns null.
BOOL GetCommState(HANDLE file, LPDCB dcb)
{
    std::shared_ptr<CFileObject> object = SerialObjectOf(file);
    if (!object)
        return FALSE;
    if (!dcb)
        return Refuse(ERROR_INVALID_PARAMETER);
    return object->GetState(*dcb);
}

BOOL SetCommState(HANDLE file, LPDCB dcb)
{
    std::shared_ptr<CFileObject> object = SerialObjectOf(file);
    if (!object)
        return FALSE;
    if (!dcb)
        return Refuse(ERROR_INVALID_PARAMETER);
    return object->SetState(*dcb);
}

// Any unknown bit, or no bit at all, is refused before anything is done.
BOOL PurgeComm(HANDLE file, DWORD flags)
{
    std::shared_ptr<CFileObject> object = SerialObjectOf(file);
    if (!object)
        return FALSE;
    const DWORD all = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
    if (flags == 0 || (flags & ~all))
        return Refuse(ERROR_INVALID_PARAMETER);
    // Pending operations are cancelled before the queues are flushed.
    if (flags & (PURGE_TXABORT | PURGE_RXABORT))
        object->CancelPending((flags & PURGE_RXABORT) != 0, (flags & PURGE_TXABORT) != 0);
    bool in = flags & PURGE_RXCLEAR;
    bool out = flags & PURGE_TXCLEAR;
    if (in || out) {
        // A single tcflush covers both queues when both are asked for.
        int queue = in && out ? TCIOFLUSH : in ? TCIFLUSH : TCOFLUSH;
        if (tcflush(object->Descriptor(), queue) != 0)
            return Refuse(Win32FromErrno(errno));
    }
    return TRUE;
}

BOOL EscapeCommFunction(HANDLE file, DWORD function)
{
    std::shared_ptr<CFileObject> object = SerialObjectOf(file);
    if (!object)
        return FALSE;
    return object->Escape(function);
}

BOOL GetCommModemStatus(HANDLE file, LPDWORD status)
{
    std::shared_ptr<CFileObject> object = SerialObjectOf(file);
    if (!object)
        return FALSE;
    if (!status)
        return Refuse(ERROR_INVALID_PARAMETER);
    return object->ModemStatus(*status);
}

BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT status)
{
    // Accepts stream handles as well as serial lines; only regular files are refused below.
    std::shared_ptr<CFileObject> object = FileObjectOf(file);
    if (!object)
        return FALSE;
    if (object->Kind() == FileKind::Regular)
        return Refuse(ERROR_INVALID_FUNCTION);
    // Framing, parity and overrun errors are not reported by termios one by one.
    if (errors)
        *errors = 0;
    if (status) {
        int in = 0, out = 0;
        // A queue that cannot be measured is reported as empty rather than failing the call.
        if (ioctl(object->Descriptor(), FIONREAD, &in) != 0)
            in = 0;
        if (ioctl(object->Descriptor(), TIOCOUTQ, &out) != 0)
            out = 0;
        status->cbInQue = DWORD(in > 0 ? in : 0);
        status->cbOutQue = DWORD(out > 0 ? out : 0);
    }
    return TRUE;
}

} // extern "C"

// Returns 0 both for a handle that is not a serial line and for a state that cannot be read.
DWORD CommRateOf(HANDLE file)
{
    std::shared_ptr<CFileObject> object = SerialObjectOf(file);
    return object ? object->KnownRate() : 0;
}

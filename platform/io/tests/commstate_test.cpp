// Line settings, modem lines, purge and queue counts on a pseudo-terminal.
#include "ptypeer.h"

#include "base/winerror.h"
#include "kernel/handles.h"

#include <cstring>
#include <termios.h>

namespace {

// Fixture for the comm-state tests: each test gets its own CPtyPeer and a handle opened on its
// line. Tests that reopen the line overwrite m_line, so TearDown closes only whichever handle is
// current at the end.
class CommStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The peer must be usable before Open is tried; the assert stops SetUp early and leaves
        // m_line invalid for TearDown to skip.
        ASSERT_TRUE(m_peer.Valid());
        m_line = m_peer.Open();
        // The last error is streamed so a failed open reports why.
        ASSERT_NE(m_line, INVALID_HANDLE_VALUE) << GetLastError();
    }
    void TearDown() override
    {
        // If SetUp stopped before or at Open, m_line is still INVALID_HANDLE_VALUE and there is
        // nothing to close.
        if (m_line != INVALID_HANDLE_VALUE)
            CloseHandle(m_line);
    }

    // Reads the line's DCB as the layer under test reports it. The DCB is zeroed first, so a
    // failed read returns zeros and the EXPECT records the failure without ending the test.
    DCB Current()
    {
        DCB dcb{};
        EXPECT_TRUE(GetCommState(m_line, &dcb));
        return dcb;
    }
    // Reads the kernel termios of the descriptor behind the handle, past the DCB layer. Tests
    // compare this with the DCB to see what actually reached the line.
    struct termios Termios()
    {
        struct termios t = {};
        EXPECT_EQ(tcgetattr(FileDescriptorOf(m_line), &t), 0);
        return t;
    }

    CPtyPeer m_peer;
    HANDLE m_line = INVALID_HANDLE_VALUE;
};

// One framing to set on the line, expected to read back unchanged through GetCommState.
struct CFramingCase
{
    DWORD baud;
    BYTE byteSize;
    BYTE parity;
    BYTE stopBits;
    // termios bits that a pseudo-terminal keeps. It clears PARENB and forces CS8 on every
    // change (it carries whole bytes, so framing means nothing to it), which is why the
    // data bits and parity read back from what the line was given.
    tcflag_t keptBits;
};

// Cases run in order on the same line. In the row {38400, 8, ODDPARITY, TWOSTOPBITS}, odd parity
// leaves PARODD and two stop bits leave CSTOPB. Mark parity leaves PARODD|CMSPAR, space parity
// CMSPAR alone, and 1.5 stop bits with five data bits leaves CSTOPB.
const CFramingCase kFramingCases[] = {
    {9600, 8, NOPARITY, ONESTOPBIT, 0},
    {115200, 8, NOPARITY, ONESTOPBIT, 0},
    {19200, 7, EVENPARITY, ONESTOPBIT, 0},
    {38400, 8, ODDPARITY, TWOSTOPBITS, PARODD | CSTOPB},
    {9600, 8, MARKPARITY, ONESTOPBIT, PARODD | CMSPAR},
    {4800, 7, SPACEPARITY, TWOSTOPBITS, CMSPAR | CSTOPB},
    {1200, 5, NOPARITY, ONE5STOPBITS, CSTOPB},
    {57600, 6, MARKPARITY, TWOSTOPBITS, PARODD | CMSPAR | CSTOPB},
    {300, 8, NOPARITY, TWOSTOPBITS, CSTOPB},
};

// CommRateOf keeps the rate it read (for timing asked at every request): it must follow
// every SetCommState, and be what GetCommState says.
TEST_F(CommStateTest, FramingReadsBackAsSet)
{
    // Checked before any change, so the kept rate must already match the rate the line was opened
    // with.
    EXPECT_EQ(CommRateOf(m_line), Current().BaudRate);
    for (const CFramingCase& c : kFramingCases) {
        SCOPED_TRACE(testing::Message() << c.baud << " " << int(c.byteSize) << " parity " << int(c.parity)
                                        << " stop " << int(c.stopBits));
        // Each case starts from the current DCB, so fields not under test carry over from the
        // previous case.
        DCB dcb = Current();
        dcb.BaudRate = c.baud;
        dcb.ByteSize = c.byteSize;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stopBits;
        ASSERT_TRUE(SetCommState(m_line, &dcb)) << GetLastError();
        DCB got = Current();
        // DCBlength comes back as sizeof(DCB) whatever the caller put there.
        EXPECT_EQ(got.DCBlength, sizeof(DCB));
        EXPECT_EQ(got.BaudRate, c.baud);
        EXPECT_EQ(CommRateOf(m_line), c.baud);
        EXPECT_EQ(got.ByteSize, c.byteSize);
        EXPECT_EQ(got.Parity, c.parity);
        EXPECT_EQ(got.StopBits, c.stopBits);
        struct termios t = Termios();
        // Only the three bits the pseudo-terminal keeps are compared; PARENB and the CSIZE bits
        // are not, because the line rewrites them.
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), c.keptBits);
        // Input and output speed must be set together, never just one of them.
        EXPECT_EQ(cfgetospeed(&t), cfgetispeed(&t));
    }
}

TEST_F(CommStateTest, RateWithoutATermiosConstant)
{
    // 31250 (MIDI) and 14400 (a rate of the other platform's table) have no B-constant.
    for (DWORD rate : {31250u, 14400u, 250000u}) {
        SCOPED_TRACE(rate);
        DCB dcb = Current();
        dcb.BaudRate = rate;
        // Refusal is allowed, but only as ERROR_INVALID_PARAMETER. GTEST_SKIP returns from the
        // test, so the later rates in the list are not tried either.
        if (!SetCommState(m_line, &dcb)) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
            GTEST_SKIP() << "this kernel's pseudo-terminal takes no custom rates";
        }
        EXPECT_EQ(Current().BaudRate, rate);
        EXPECT_EQ(CommRateOf(m_line), rate);
        // And back to a standard rate, which must not keep the custom one behind.
        dcb.BaudRate = 9600;
        ASSERT_TRUE(SetCommState(m_line, &dcb));
        EXPECT_EQ(CommRateOf(m_line), 9600u);
        EXPECT_EQ(Current().BaudRate, 9600u);
        struct termios t = Termios();
        // The termios speed must be the B9600 constant, showing the custom rate was cleared rather
        // than left in place.
        EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    }
}

struct CReopenCase
{
    // Fields other than reopen are the framing to set, as in CFramingCase.
    bool reopen; // close the handle and open the line again first: a line keeps its settings
    DWORD baud;
    BYTE byteSize;
    BYTE parity;
    BYTE stopBits;
};

// A pseudo-terminal already holding what it keeps of a framing (eight data bits, no parity
// enable) must take the same framing again, as every later client of a simulated unit asks it.
const CReopenCase kReopenCases[] = {
    {false, 9600, 8, EVENPARITY, ONESTOPBIT},
    {false, 9600, 8, EVENPARITY, ONESTOPBIT},
    {true, 9600, 8, EVENPARITY, ONESTOPBIT},
    {true, 9600, 8, EVENPARITY, ONESTOPBIT},
    {false, 9600, 8, NOPARITY, ONESTOPBIT},
    {true, 9600, 8, NOPARITY, ONESTOPBIT},
    {true, 9600, 8, EVENPARITY, ONESTOPBIT},
    {false, 9600, 8, ODDPARITY, ONESTOPBIT},
    {true, 9600, 8, ODDPARITY, ONESTOPBIT},
    {false, 9600, 8, ODDPARITY, ONESTOPBIT},
    {true, 19200, 8, EVENPARITY, ONESTOPBIT},
    {true, 19200, 8, EVENPARITY, ONESTOPBIT},
    {false, 19200, 7, EVENPARITY, ONESTOPBIT},
    {true, 19200, 7, EVENPARITY, ONESTOPBIT},
    {true, 19200, 8, EVENPARITY, TWOSTOPBITS},
    {true, 19200, 8, EVENPARITY, TWOSTOPBITS},
    {true, 9600, 8, MARKPARITY, ONESTOPBIT},
    {true, 9600, 8, MARKPARITY, ONESTOPBIT},
    {true, 9600, 8, SPACEPARITY, ONESTOPBIT},
    {true, 9600, 8, SPACEPARITY, ONESTOPBIT},
    {true, 9600, 8, NOPARITY, ONESTOPBIT},
    {true, 9600, 8, NOPARITY, ONESTOPBIT},
    // A rate without a B-constant goes through a second request: the same holds there.
    {true, 31250, 8, EVENPARITY, ONESTOPBIT},
    {true, 31250, 8, EVENPARITY, ONESTOPBIT},
    {false, 31250, 8, ODDPARITY, ONESTOPBIT},
    {false, 31250, 8, ODDPARITY, ONESTOPBIT},
    {true, 9600, 8, EVENPARITY, ONESTOPBIT},
};

// Runs the cases in order on one line, so each case meets whatever the previous case left behind,
// including after a reopen.
TEST_F(CommStateTest, SameFramingAgainOnTheSameLine)
{
    // Probes with 31250 once to learn whether custom rates work. If the probe succeeds, the line
    // is at 31250 when the first case (9600) starts.
    DCB probe = Current();
    probe.BaudRate = 31250;
    const bool customRates = SetCommState(m_line, &probe) != FALSE;
    for (const CReopenCase& c : kReopenCases) {
        SCOPED_TRACE(testing::Message() << (c.reopen ? "reopened " : "") << c.baud << " " << int(c.byteSize)
                                        << " parity " << int(c.parity) << " stop " << int(c.stopBits));
        // Reopens from the same peer; the next Current reads the settings the line kept, not
        // defaults.
        if (c.reopen) {
            CloseHandle(m_line);
            m_line = m_peer.Open();
            ASSERT_NE(m_line, INVALID_HANDLE_VALUE) << GetLastError();
        }
        DCB dcb = Current();
        dcb.BaudRate = c.baud;
        dcb.ByteSize = c.byteSize;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stopBits;
        // The reopen above still happens for skipped rows, so the following row sees a freshly
        // opened line.
        if (c.baud == 31250 && !customRates)
            continue; // this kernel's pseudo-terminal takes no custom rates
        ASSERT_TRUE(SetCommState(m_line, &dcb)) << GetLastError();
        DCB got = Current();
        EXPECT_EQ(got.BaudRate, c.baud);
        EXPECT_EQ(got.ByteSize, c.byteSize);
        EXPECT_EQ(got.Parity, c.parity);
        EXPECT_EQ(got.StopBits, c.stopBits);
        // The line still carries bytes.
        DWORD written = 0;
        // Two bytes are written and must reach the peer unchanged, showing that the framing change
        // did not break the data path.
        ASSERT_TRUE(WriteFile(m_line, "\x55\xAA", 2, &written, nullptr));
        EXPECT_EQ(m_peer.Receive(2), "\x55\xAA");
    }
}

// Every refused SetCommState must fail with ERROR_INVALID_PARAMETER and leave the line exactly as
// it was.
TEST_F(CommStateTest, RefusedSettingsChangeNothing)
{
    // The line is first moved to a non-default framing (19200, 7 data bits, even parity). A
    // refused call that reset the line to defaults would then show up as a change.
    DCB good = Current();
    good.BaudRate = 19200;
    good.ByteSize = 7;
    good.Parity = EVENPARITY;
    ASSERT_TRUE(SetCommState(m_line, &good));
    // Snapshot that every case starts from and is compared against afterwards.
    const DCB before = Current();

    // Named mutations; each one is applied to a fresh copy of before, so exactly one setting is
    // wrong per case.
    struct
    {
        const char* what;
        void (*change)(DCB&);
    } cases[] = {
        {"baud 0", [](DCB& d) { d.BaudRate = 0; }},
        {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
        {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
        {"parity 5", [](DCB& d) { d.Parity = 5; }},
        {"stop bits 3", [](DCB& d) { d.StopBits = 3; }},
        {"1.5 stop bits with 8 data bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
        {"2 stop bits with 5 data bits",
         [](DCB& d) {
             // Five data bits with two stop bits is refused, while the framing table accepts five
             // data bits with 1.5 stop bits.
             d.ByteSize = 5;
             d.StopBits = TWOSTOPBITS;
         }},
        {"DSR output flow", [](DCB& d) { d.fOutxDsrFlow = TRUE; }},
        {"DTR handshake", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }},
        {"RTS control 4", [](DCB& d) { d.fRtsControl = 4; }},
        {"XON equal to XOFF",
         [](DCB& d) {
             d.fOutX = TRUE;
             // Software flow with the same XON and XOFF character is refused.
             d.XonChar = d.XoffChar = 0x11;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DCB dcb = before;
        c.change(dcb);
        // The error is reset first, so the check below can only pass if this call set it.
        SetLastError(0);
        EXPECT_FALSE(SetCommState(m_line, &dcb));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        // The rate kept for timing must not move either, not only the DCB.
        EXPECT_EQ(CommRateOf(m_line), before.BaudRate);
        DCB after = Current();
        EXPECT_EQ(after.BaudRate, before.BaudRate);
        EXPECT_EQ(after.ByteSize, before.ByteSize);
        EXPECT_EQ(after.Parity, before.Parity);
        EXPECT_EQ(after.StopBits, before.StopBits);
        EXPECT_EQ(after.fOutX, before.fOutX);
    }
    SetLastError(0);
    // A null DCB fails the same way.
    EXPECT_FALSE(SetCommState(m_line, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // A handle that is no line has no rate.
    EXPECT_EQ(CommRateOf(INVALID_HANDLE_VALUE), 0u);
}

// Flow flags to set, and the termios bits they must produce. The flag fields are DWORD so they
// compare directly with the DCB bit-fields.
struct CFlowCase
{
    DWORD outxCts;
    DWORD rtsControl;
    DWORD outX;
    DWORD inX;
    DWORD parityCheck;
    tcflag_t cflag; // CRTSCTS expected
    tcflag_t iflag; // of IXON | IXOFF | INPCK
};

// CRTSCTS appears when fOutxCtsFlow is set or RTS is in handshake mode. IXON comes from fOutX,
// IXOFF from fInX, and INPCK from fParity. Rows 2 and 3 give the same termios, yet read back
// differently, so the DCB flags are stored and not rebuilt from termios.
const CFlowCase kFlowCases[] = {
    {FALSE, RTS_CONTROL_ENABLE, FALSE, FALSE, FALSE, 0, 0},
    {TRUE, RTS_CONTROL_ENABLE, FALSE, FALSE, FALSE, CRTSCTS, 0},
    {FALSE, RTS_CONTROL_HANDSHAKE, FALSE, FALSE, FALSE, CRTSCTS, 0},
    {TRUE, RTS_CONTROL_HANDSHAKE, FALSE, FALSE, TRUE, CRTSCTS, INPCK},
    {FALSE, RTS_CONTROL_ENABLE, TRUE, FALSE, FALSE, 0, IXON},
    {FALSE, RTS_CONTROL_DISABLE, FALSE, TRUE, FALSE, 0, IXOFF},
    {FALSE, RTS_CONTROL_ENABLE, TRUE, TRUE, TRUE, 0, IXON | IXOFF | INPCK},
};

TEST_F(CommStateTest, FlowControlMapsToTermios)
{
    for (const CFlowCase& c : kFlowCases) {
        SCOPED_TRACE(testing::Message() << "cts " << c.outxCts << " rts " << c.rtsControl << " outX "
                                        << c.outX << " inX " << c.inX << " parity check " << c.parityCheck);
        DCB dcb = Current();
        dcb.fOutxCtsFlow = c.outxCts;
        dcb.fRtsControl = c.rtsControl;
        dcb.fOutX = c.outX;
        dcb.fInX = c.inX;
        dcb.fParity = c.parityCheck;
        // Distinct XON/XOFF characters, checked below in VSTART/VSTOP and in the DCB.
        dcb.XonChar = 0x01;
        dcb.XoffChar = 0x02;
        ASSERT_TRUE(SetCommState(m_line, &dcb)) << GetLastError();
        struct termios t = Termios();
        EXPECT_EQ(t.c_cflag & CRTSCTS, c.cflag);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK), c.iflag);
        EXPECT_EQ(t.c_cc[VSTART], 0x01);
        EXPECT_EQ(t.c_cc[VSTOP], 0x02);
        DCB got = Current();
        EXPECT_EQ(got.fOutxCtsFlow, c.outxCts);
        EXPECT_EQ(got.fRtsControl, c.rtsControl);
        EXPECT_EQ(got.fOutX, c.outX);
        EXPECT_EQ(got.fInX, c.inX);
        EXPECT_EQ(got.fParity, c.parityCheck);
        EXPECT_EQ(got.XonChar, 0x01);
        EXPECT_EQ(got.XoffChar, 0x02);
    }
}

// These fields have no termios bit, so reading them back shows the layer stores the DCB values
// itself.
TEST_F(CommStateTest, FlagsWithoutTermiosCounterpartReadBack)
{
    DCB dcb = Current();
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fAbortOnError = TRUE;
    dcb.fDsrSensitivity = TRUE;
    dcb.XonLim = 100;
    dcb.XoffLim = 200;
    dcb.EofChar = 0x1a;
    dcb.EvtChar = 0x0d;
    // A DCBlength smaller than the struct is accepted and read back as sizeof(DCB).
    dcb.DCBlength = 28; // the size callers of the other platform put there
    ASSERT_TRUE(SetCommState(m_line, &dcb));
    DCB got = Current();
    EXPECT_TRUE(got.fTXContinueOnXoff);
    EXPECT_TRUE(got.fAbortOnError);
    EXPECT_TRUE(got.fDsrSensitivity);
    EXPECT_EQ(got.XonLim, 100);
    EXPECT_EQ(got.XoffLim, 200);
    EXPECT_EQ(got.EofChar, 0x1a);
    EXPECT_EQ(got.EvtChar, 0x0d);
    EXPECT_EQ(got.DCBlength, sizeof(DCB));
}

TEST_F(CommStateTest, ModemLinesReadBack)
{
    DCB start = Current();
    // A freshly opened line starts with DTR and RTS both enabled.
    EXPECT_EQ(start.fDtrControl, DWORD(DTR_CONTROL_ENABLE));
    EXPECT_EQ(start.fRtsControl, DWORD(RTS_CONTROL_ENABLE));

    struct
    {
        DWORD dtr;
        DWORD rts;
    } modes[] = {
        {DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE},
        {DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
        {DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
        {DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
    };
    // Every DTR/RTS combination, each set and read back.
    for (const auto& m : modes) {
        SCOPED_TRACE(testing::Message() << "dtr " << m.dtr << " rts " << m.rts);
        DCB dcb = Current();
        dcb.fDtrControl = m.dtr;
        dcb.fRtsControl = m.rts;
        ASSERT_TRUE(SetCommState(m_line, &dcb));
        DCB got = Current();
        EXPECT_EQ(got.fDtrControl, m.dtr);
        EXPECT_EQ(got.fRtsControl, m.rts);
    }

    // EscapeCommFunction moves the lines, and the state read back follows them.
    struct
    {
        DWORD function;
        DWORD dtr;
        DWORD rts;
    } steps[] = {
        {CLRDTR, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
        {CLRRTS, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE},
        {SETDTR, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
        {SETRTS, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
    };
    // The steps are cumulative. They start from both lines enabled (the last mode above), and each
    // step moves one line.
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "function " << s.function);
        ASSERT_TRUE(EscapeCommFunction(m_line, s.function)) << GetLastError();
        DCB got = Current();
        EXPECT_EQ(got.fDtrControl, s.dtr);
        EXPECT_EQ(got.fRtsControl, s.rts);
    }
}

// With RTS in handshake or toggle mode, SETRTS is refused but DTR can still be moved. SETDTR at
// the end restores DTR before the next mode.
TEST_F(CommStateTest, RtsOwnedByHandshakeOrToggleRefusesManualChanges)
{
    for (DWORD mode : {DWORD(RTS_CONTROL_HANDSHAKE), DWORD(RTS_CONTROL_TOGGLE)}) {
        SCOPED_TRACE(mode);
        DCB dcb = Current();
        dcb.fRtsControl = mode;
        ASSERT_TRUE(SetCommState(m_line, &dcb));
        EXPECT_EQ(Current().fRtsControl, mode);
        SetLastError(0);
        EXPECT_FALSE(EscapeCommFunction(m_line, SETRTS));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_TRUE(EscapeCommFunction(m_line, CLRDTR));
        EXPECT_EQ(Current().fDtrControl, DWORD(DTR_CONTROL_DISABLE));
        EXPECT_TRUE(EscapeCommFunction(m_line, SETDTR));
    }
}

TEST_F(CommStateTest, RtsToggleLineStillWritesAndGoesBackToEnable)
{
    DCB dcb = Current();
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    ASSERT_TRUE(SetCommState(m_line, &dcb));
    // A pseudo-terminal has no RS-485 mode: RTS is raised around the write by us.
    const std::string frame("\x01\x03\x00\x00\x00\x0a\xc5\xcd", 8);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(m_line, frame.data(), DWORD(frame.size()), &written, nullptr));
    EXPECT_EQ(written, frame.size());
    EXPECT_EQ(m_peer.Receive(frame.size()), frame);
    // Toggle mode survives a write and can then be switched back to enable.
    EXPECT_EQ(Current().fRtsControl, DWORD(RTS_CONTROL_TOGGLE));
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    ASSERT_TRUE(SetCommState(m_line, &dcb));
    EXPECT_EQ(Current().fRtsControl, DWORD(RTS_CONTROL_ENABLE));
}

TEST_F(CommStateTest, EscapeFunctions)
{
    for (DWORD f : {DWORD(SETBREAK), DWORD(CLRBREAK), DWORD(SETXOFF), DWORD(SETXON)}) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(EscapeCommFunction(m_line, f)) << GetLastError();
    }
    // Function codes outside the accepted set, including zero and all ones, are each refused.
    for (DWORD f : {0u, 7u, 10u, 0xffffffffu}) {
        SCOPED_TRACE(f);
        SetLastError(0);
        EXPECT_FALSE(EscapeCommFunction(m_line, f));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
}

TEST_F(CommStateTest, CarrierDropsWhenTheFarEndHangsUp)
{
    DWORD status = 0;
    ASSERT_TRUE(GetCommModemStatus(m_line, &status));
    // Before the hang-up, CTS, DSR and RLSD all report on.
    EXPECT_EQ(status, DWORD(MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON));
    // Closing the master side is the far end hanging up; RLSD must then drop.
    m_peer.CloseMaster();
    ASSERT_TRUE(GetCommModemStatus(m_line, &status));
    EXPECT_FALSE(status & MS_RLSD_ON);

    // A read on the hung-up line fails instead of reporting endless empty successes.
    COMMTIMEOUTS timeouts{0, 0, 500, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(m_line, &timeouts));
    char buffer[4];
    // Preset to a nonzero value so the check shows that ReadFile wrote zero.
    DWORD read = 7;
    CStopwatch watch;
    EXPECT_FALSE(ReadFile(m_line, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_LT(watch.Elapsed(), 400);
}

TEST_F(CommStateTest, PurgeDropsQueuedInputOnly)
{
    m_peer.Send("stale");
    // 5 is the length of "stale"; asserting that it is queued makes the count below deterministic.
    ASSERT_TRUE(CPtyPeer::WaitQueued(m_line, 5));
    COMSTAT stat{};
    // Preset so the check shows that ClearCommError wrote zero errors.
    DWORD errors = 99;
    ASSERT_TRUE(ClearCommError(m_line, &errors, &stat));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(stat.cbInQue, 5u);

    ASSERT_TRUE(PurgeComm(m_line, PURGE_RXCLEAR | PURGE_RXABORT));
    ASSERT_TRUE(ClearCommError(m_line, &errors, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);

    m_peer.Send("fresh");
    // The 1000 ms constant bounds the read in case "fresh" never arrives; the read returns all
    // five bytes.
    COMMTIMEOUTS timeouts{0, 0, 1000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(m_line, &timeouts));
    char buffer[8] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(m_line, buffer, 5, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "fresh");

    EXPECT_TRUE(PurgeComm(m_line, PURGE_TXCLEAR | PURGE_TXABORT));
    // Zero, a lone bit outside the four purge flags, and a valid flag combined with an extra bit
    // are each refused.
    for (DWORD flags : {0u, 0x10u, PURGE_RXCLEAR | 0x100u}) {
        SCOPED_TRACE(flags);
        SetLastError(0);
        EXPECT_FALSE(PurgeComm(m_line, flags));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
}

} // namespace

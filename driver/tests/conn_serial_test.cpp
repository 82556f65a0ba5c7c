// Serial lines opened by the driver: the name rule, the line settings, the default reply
// time-out, and the failures of an open.
#include "conn_support.h"

#include "connections.h"
#include "unitsim.h"

#include "base/winerror.h"
#include "kernel/handles.h"

#include <functional>

using namespace conntest;

namespace {

// A name as given to the open, and the path the open must use.
struct NameCase
{
    const char* given;
    const char* opened;
};

TEST(ConnSerialName, PrefixOnlyForComAboveNineWithNothingAfter)
{
    const NameCase cases[] = {
        {"com3", "com3"},
        {"COM9", "COM9"},
        {"COM12", "\\\\.\\COM12"},
        {"com10", "\\\\.\\com10"},
        {"com12x", "com12x"},
        {"com", "com"},
        {"/dev/ttyS12", "/dev/ttyS12"},
        {"/dev/pts/15", "/dev/pts/15"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(SerialOpenName(c.given), c.opened) << c.given;
}

// The arguments to the open, and the DCB values they must read back as.
struct LineCase
{
    uint32_t baud;
    uint32_t parity;
    uint32_t byteSize;
    uint32_t stopBits;
    BYTE expectedParity;
    BYTE expectedStopBits;
};

TEST(ConnSerialOpen, LineSettingsReadBack)
{
    // Parity may be a number or a letter in either case: 0 and 'n' give NOPARITY, 2 and 'E' give
    // EVENPARITY, 3 gives MARKPARITY and 4 gives SPACEPARITY. A stop count of 2 or 0 reads back as
    // TWOSTOPBITS, and 1 as ONESTOPBIT.
    const LineCase cases[] = {
        {9600, 0, 8, 1, NOPARITY, ONESTOPBIT},     {19200, 'E', 8, 1, EVENPARITY, ONESTOPBIT},
        {19200, 2, 8, 2, EVENPARITY, TWOSTOPBITS}, {115200, 'o', 7, 1, ODDPARITY, ONESTOPBIT},
        {9600, 'M', 7, 1, MARKPARITY, ONESTOPBIT}, {9600, 's', 7, 1, SPACEPARITY, ONESTOPBIT},
        {9600, 3, 8, 1, MARKPARITY, ONESTOPBIT},   {9600, 4, 8, 1, SPACEPARITY, ONESTOPBIT},
        {4800, 'n', 8, 0, NOPARITY, TWOSTOPBITS},
    };
    for (const LineCase& c : cases) {
        // A fresh pseudo-terminal for each row, so no settings carry over from the row before.
        CPseudoTerminal pty;
        ASSERT_TRUE(pty.Valid());
        SCOPED_TRACE(testing::Message()
                     << "baud " << c.baud << " parity " << c.parity << " stop " << c.stopBits);
        PellinHandle line = PellinOpenComA(pty.SlavePath().c_str(), c.baud, c.parity, c.byteSize, c.stopBits);
        ASSERT_NE(line, PELLIN_INVALID_HANDLE) << GetLastError();
        EXPECT_FALSE(PellinIsSocket(line));
        DCB dcb{};
        ASSERT_TRUE(GetCommState(line, &dcb));
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.Parity, c.expectedParity);
        EXPECT_EQ(dcb.ByteSize, c.byteSize);
        EXPECT_EQ(dcb.StopBits, c.expectedStopBits);
        // Each row opens with the same handshake: DTR and RTS enabled, and no CTS or XON/XOFF flow
        // control.
        EXPECT_EQ(dcb.fDtrControl, DWORD(DTR_CONTROL_ENABLE));
        EXPECT_EQ(dcb.fRtsControl, DWORD(RTS_CONTROL_ENABLE));
        EXPECT_FALSE(dcb.fOutxCtsFlow);
        EXPECT_FALSE(dcb.fOutX);
        EXPECT_FALSE(dcb.fInX);
        EXPECT_TRUE(PellinCloseCom(line));
    }
}

// The arguments of one open of the simulated unit's line, and the parity it must read back as.
struct ReopenCase
{
    uint32_t baud;
    uint32_t parity;
    uint32_t byteSize;
    uint32_t stopBits;
    BYTE expectedParity;
};

// The simulated unit's line keeps its settings between clients: every client after the first
// finds it as the one before left it, and must open it at any framing, the same one included.
TEST(ConnSerialOpen, UnitLineOpensAgainAtAnyFraming)
{
    // The simulated unit holds one word, 1234 at address 0x10, which is read back after each open.
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    options.unitText = "word 0x10 1234\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    // The rows repeat each framing and switch between them, so opens meet both the settings they
    // ask for and different ones left by the client before.
    const ReopenCase cases[] = {
        {9600, 'E', 8, 1, EVENPARITY},  {9600, 'E', 8, 1, EVENPARITY},   {9600, 'E', 8, 1, EVENPARITY},
        {9600, 'N', 8, 1, NOPARITY},    {9600, 'N', 8, 1, NOPARITY},     {9600, 'E', 8, 1, EVENPARITY},
        {9600, 'O', 8, 1, ODDPARITY},   {9600, 'O', 8, 1, ODDPARITY},    {19200, 'E', 8, 1, EVENPARITY},
        {19200, 'E', 8, 1, EVENPARITY}, {19200, 'O', 8, 1, ODDPARITY},   {19200, 'e', 7, 1, EVENPARITY},
        {19200, 'e', 7, 1, EVENPARITY}, {19200, 'E', 8, 2, EVENPARITY},  {19200, 'E', 8, 2, EVENPARITY},
        {9600, 'M', 8, 1, MARKPARITY},  {9600, 'M', 8, 1, MARKPARITY},   {9600, 'S', 8, 1, SPACEPARITY},
        {9600, 'S', 8, 1, SPACEPARITY}, {115200, 'E', 8, 1, EVENPARITY}, {9600, 'E', 8, 1, EVENPARITY},
        {9600, 'E', 8, 1, EVENPARITY},
    };
    for (const ReopenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "baud " << c.baud << " parity " << char(c.parity) << " bits "
                                        << c.byteSize << " stop " << c.stopBits);
        PellinHandle line = PellinOpenComA(sim.PtyPath().c_str(), c.baud, c.parity, c.byteSize, c.stopBits);
        ASSERT_NE(line, PELLIN_INVALID_HANDLE) << "error 0x" << std::hex << GetLastError();
        DCB dcb{};
        EXPECT_TRUE(GetCommState(line, &dcb));
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.Parity, c.expectedParity);
        EXPECT_EQ(dcb.ByteSize, c.byteSize);
        // Stop counts here are only 1 or 2, mapped to the DCB constants.
        EXPECT_EQ(dcb.StopBits, c.stopBits == 1 ? ONESTOPBIT : TWOSTOPBITS);
        int32_t value = 0;
        // Reading the word checks that the line works at the framing just set, beyond what the DCB
        // reads back.
        EXPECT_TRUE(PellinReadAbsolute(line, 1, PELLIN_UNIT_WORD, 0x10, 1, &value, 0))
            << "error 0x" << std::hex << GetLastError();
        EXPECT_EQ(value, 1234);
        EXPECT_TRUE(PellinCloseCom(line));
    }
    sim.Stop();
}

TEST(ConnSerialOpen, RefusedSettingsCloseTheLine)
{
    // A byte cut would make 0x102 even parity and 0x108 eight data bits.
    struct Case
    {
        uint32_t parity;
        uint32_t byteSize;
    };
    // 'X' and 5 are parity values the open refuses, and 9 data bits is refused as well.
    const Case cases[] = {{'X', 8}, {5, 8}, {0x102, 8}, {0, 0x108}, {0, 9}};
    for (const Case& c : cases) {
        CPseudoTerminal pty;
        ASSERT_TRUE(pty.Valid());
        SetLastError(0);
        EXPECT_EQ(PellinOpenComA(pty.SlavePath().c_str(), 9600, c.parity, c.byteSize, 1),
                  PELLIN_INVALID_HANDLE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << c.parity << "/" << c.byteSize;
        // Nothing is left holding the line.
        PellinHandle again = PellinOpenComA(pty.SlavePath().c_str(), 9600, 0, 8, 1);
        EXPECT_NE(again, PELLIN_INVALID_HANDLE);
        PellinCloseCom(again);
    }
}

TEST(ConnSerialOpen, DefaultReplyTimeoutHoldsOnARead)
{
    CPseudoTerminal pty;
    ASSERT_TRUE(pty.Valid());
    PellinHandle line = PellinOpenComA(pty.SlavePath().c_str(), 9600, 'N', 8, 1);
    ASSERT_NE(line, PELLIN_INVALID_HANDLE);
    // A serial line opened without a time-out of its own starts at 500 ms.
    EXPECT_EQ(PellinGetTimeout(line), 500);

    char buffer[8];
    // 99 must be overwritten with 0 when the read times out with no data, so a read that leaves it
    // untouched fails the check.
    DWORD read = 99;
    CStopwatch watch;
    // A read that times out still returns success. The time-out shows only in the count of 0 and
    // in the time spent.
    ASSERT_TRUE(ReadFile(line, buffer, sizeof buffer, &read, nullptr));
    long elapsed = watch.Elapsed();
    EXPECT_EQ(read, 0u);
    // At least 450 ms for the 500 ms default allows for timer rounding, and under 2500 ms catches
    // a wait that ignored it.
    EXPECT_GE(elapsed, 450);
    EXPECT_LT(elapsed, 2500);

    // A new value reaches the line: the larger of interval and total is what reads back.
    EXPECT_TRUE(PellinSetTimeout(line, 120));
    EXPECT_EQ(PellinGetTimeout(line), 120);
    // The single value sets both the interval and total read time-outs. The multiplier and both
    // write time-outs stay 0.
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(line, &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 120u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 120u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_TRUE(PellinCloseCom(line));
}

TEST(ConnSerialOpen, FailuresGiveDefiniteCodes)
{
    CPseudoTerminal pty;
    ASSERT_TRUE(pty.Valid());
    PellinHandle line = PellinOpenComA(pty.SlavePath().c_str(), 9600, 0, 8, 1);
    ASSERT_NE(line, PELLIN_INVALID_HANDLE);

    struct Case
    {
        const char* what;
        std::string name;
        DWORD expected;
    };
    // The second row opens the line this test already holds, which gives ERROR_ACCESS_DENIED. The
    // third is a path of 5 + 300 = 305 characters, past the name limit.
    const Case cases[] = {
        {"missing device", "/dev/qx-no-such-line-7731", ERROR_FILE_NOT_FOUND},
        {"line already open", pty.SlavePath(), ERROR_ACCESS_DENIED},
        {"name too long", "/dev/" + std::string(300, 'x'), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(PellinOpenComA(c.name.c_str(), 9600, 0, 8, 1), PELLIN_INVALID_HANDLE) << c.what;
        EXPECT_EQ(GetLastError(), c.expected) << c.what;
    }
    SetLastError(0);
    // Time-outs of 0 and below are refused on a serial line.
    EXPECT_FALSE(PellinSetTimeout(line, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(PellinSetTimeout(line, -5));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    EXPECT_TRUE(PellinCloseCom(line));
    // The handle is gone: a second close fails and says why.
    SetLastError(0);
    EXPECT_FALSE(PellinCloseCom(line));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(ConnSerialOpen, RtsToggleModeIsTheLinesOwn)
{
    CPseudoTerminal pty;
    ASSERT_TRUE(pty.Valid());
    PellinHandle line = PellinOpenComA(pty.SlavePath().c_str(), 9600, 0, 8, 1);
    ASSERT_NE(line, PELLIN_INVALID_HANDLE);
    DCB dcb{};
    // A nonzero value switches RTS to RTS_CONTROL_TOGGLE, and 0 switches it back to
    // RTS_CONTROL_ENABLE.
    ASSERT_TRUE(PellinSetRTSToggleMode(line, 0x3F8));
    ASSERT_TRUE(GetCommState(line, &dcb));
    EXPECT_EQ(dcb.fRtsControl, DWORD(RTS_CONTROL_TOGGLE));
    ASSERT_TRUE(PellinSetRTSToggleMode(line, 0));
    ASSERT_TRUE(GetCommState(line, &dcb));
    EXPECT_EQ(dcb.fRtsControl, DWORD(RTS_CONTROL_ENABLE));
    EXPECT_TRUE(PellinCloseCom(line));
    // After the close the handle is gone, so the call fails.
    EXPECT_FALSE(PellinSetRTSToggleMode(line, 1));
}

TEST(ConnSerialOpen, AlternateTableStopsOpensUntilRemoved)
{
    CPseudoTerminal pty;
    ASSERT_TRUE(pty.Valid());
    // The table is zero-filled, and only its size field is set below.
    PellinAlternateCommAPI table{};
    table.size = 20; // the old 32-bit size: too short for a table of pointers
    SetLastError(0);
    EXPECT_FALSE(PellinSetAlternateCommAPISet(&table));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);

    table.size = sizeof table;
    // Once a table of the right size is installed, each of the four opens below fails with
    // PELLIN_ERR_ILLEGAL_FUNCTION, the socket ones included.
    ASSERT_TRUE(PellinSetAlternateCommAPISet(&table));
    struct Case
    {
        const char* what;
        std::function<PellinHandle()> open;
    };
    const Case cases[] = {
        {"serial open", [&] { return PellinOpenComA(pty.SlavePath().c_str(), 9600, 0, 8, 1); }},
        {"socket create", [] { return PellinCreateSocket(); }},
        {"socket open", [] { return PellinOpenSocketA("127.0.0.1", 502); }},
        {"host name open", [] { return PellinOpenComA("127.0.0.1:502", 0, 0, 0, 0); }},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.open(), PELLIN_INVALID_HANDLE) << c.what;
        EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_FUNCTION) << c.what;
    }

    // nullptr removes the table, and after that a serial open works again.
    ASSERT_TRUE(PellinSetAlternateCommAPISet(nullptr));
    PellinHandle line = PellinOpenComA(pty.SlavePath().c_str(), 9600, 0, 8, 1);
    EXPECT_NE(line, PELLIN_INVALID_HANDLE);
    PellinCloseCom(line);
}

} // namespace

// Lines and calls against the simulated modem: what a line application is told, in which
// order, and what reaches the modem.
#include "tapitest.h"

#include "modemrig.h"

#include "io/fileio.h"
#include "kernel/handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace tapitest;
using namespace std::chrono_literals;

namespace {

// Reflected CRC-16 with polynomial 0xA001 and start value 0xFFFF, computed bit by bit: each byte
// is XORed into the low end, then eight right shifts follow, XORing 0xA001 whenever the bit
// shifted out was 1. The caller stores the result low byte first.
uint16_t Crc16(const uint8_t* data, size_t size)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

class LineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // The unit holds word 0x0010 with value 1234; the connected-call test reads that word
        // through the modem and expects 1234 back.
        ASSERT_TRUE(m_rig.StartUnit("word 0x0010 1234\n", error)) << error;
        // Permanent id 1 becomes device 0, the only device, as DevicesCapabilitiesAndIds checks
        // through dwPermanentLineID.
        m_modem = m_rig.AddModem(1, "Test modem");
        ASSERT_NE(m_modem, nullptr);
    }

    // A line of the application on device 0.
    HLINE Open(CLineApp& app, DWORD privileges, DWORD media, LONG expected = 0)
    {
        HLINE line = 0;
        // Always device 0; privileges and media go through as given so that tests can check the
        // refused combinations through expected.
        EXPECT_EQ(lineOpenA(app.App(), 0, &line, TAPI_CURRENT_VERSION, 0, app.Instance(), privileges, media,
                            nullptr),
                  expected);
        return line;
    }
    // Dials and waits for the request's answer; the call, or 0.
    HCALL Dial(CLineApp& app, HLINE line, const char* number, LONG expectedReply = 0)
    {
        HCALL call = 0;
        // An accepted request returns a positive request id, and its outcome comes later in a
        // LINE_REPLY. The call handle is returned even when that reply is an error, so a test can
        // still deallocate it.
        const LONG request = lineMakeCallA(line, &call, number, 0, nullptr);
        EXPECT_GT(request, 0);
        LONG result = -1;
        EXPECT_TRUE(app.WaitForReply(request, &result));
        EXPECT_EQ(result, expectedReply);
        return call;
    }
    void Drop(CLineApp& app, HCALL call)
    {
        const LONG request = lineDrop(call, nullptr, 0);
        ASSERT_GT(request, 0);
        LONG result = -1;
        EXPECT_TRUE(app.WaitForReply(request, &result));
        EXPECT_EQ(result, 0);
        // The reply alone is not enough: IDLE must be the last state the application heard before
        // the handle is freed.
        EXPECT_EQ(app.StatesOf(call).back(), LINECALLSTATE_IDLE);
        EXPECT_EQ(lineDeallocateCall(call), 0);
    }
    // The handle of a connected call's line, from "comm/datamodem".
    HANDLE CallLine(HCALL call)
    {
        std::vector<BYTE> buffer(1000);
        auto* id = reinterpret_cast<VARSTRING*>(buffer.data());
        id->dwTotalSize = DWORD(buffer.size());
        // Line handle 0 and address 0 with LINECALLSELECT_CALL select by the call alone.
        EXPECT_EQ(lineGetIDA(0, 0, call, LINECALLSELECT_CALL, id, "comm/datamodem"), 0);
        EXPECT_EQ(id->dwStringFormat, STRINGFORMAT_BINARY);
        HANDLE handle = nullptr;
        // The binary string is the handle followed by the modem's NUL-terminated link path, the
        // layout whose needed size DevicesCapabilitiesAndIds checks.
        std::memcpy(&handle, buffer.data() + id->dwStringOffset, sizeof handle);
        EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + id->dwStringOffset + sizeof handle),
                     m_rig.LinkOf(1).c_str());
        return handle;
    }

    // Waits until the modem was set up count times in all (its last set-up line came).
    bool WaitForSetups(size_t count)
    {
        return m_modem->WaitFor(
            [&] {
                size_t n = 0;
                // rfind at position 0 is a prefix test; AT+IFC is the last set-up command the
                // modem is sent, so each completed set-up counts once.
                for (const std::string& command : m_modem->Commands())
                    n += command.rfind("AT+IFC", 0) == 0;
                return n >= count;
            },
            5s);
    }

    qxtesting::CModemRig m_rig;
    unitsim::CSimModem* m_modem = nullptr;
};

TEST_F(LineTest, DevicesCapabilitiesAndIds)
{
    CLineApp app;
    ASSERT_EQ(app.InitResult(), 0);
    ASSERT_EQ(app.Devices(), 1u);
    DWORD version = 0;
    LINEEXTENSIONID extension{};
    // The range 1.4 to 2.0 settles on 2.0; device 1 is out of range, and a range starting at 3.0
    // finds no common version.
    EXPECT_EQ(lineNegotiateAPIVersion(app.App(), 0, 0x00010004, 0x00020000, &version, &extension), 0);
    EXPECT_EQ(version, 0x00020000u);
    EXPECT_EQ(lineNegotiateAPIVersion(app.App(), 1, 0x00010004, 0x00020000, &version, &extension),
              LINEERR_BADDEVICEID);
    EXPECT_EQ(lineNegotiateAPIVersion(app.App(), 0, 0x00030000, 0x00030001, &version, &extension),
              LINEERR_INCOMPATIBLEAPIVERSION);

    std::vector<BYTE> buffer(252);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
    caps->dwTotalSize = 252;
    // 252 bytes hold the fixed record plus the name, so dwNeededSize must not exceed the buffer.
    ASSERT_EQ(lineGetDevCapsA(app.App(), 0, version, 0, caps), 0);
    EXPECT_EQ(caps->dwPermanentLineID, 1u);
    EXPECT_TRUE(caps->dwBearerModes & LINEBEARERMODE_VOICE);
    EXPECT_TRUE(caps->dwMediaModes & LINEMEDIAMODE_DATAMODEM);
    EXPECT_TRUE(caps->dwLineFeatures & LINEFEATURE_MAKECALL);
    ASSERT_LE(caps->dwNeededSize, 252u);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + caps->dwLineNameOffset), "Test modem");
    // A buffer one byte short of the fixed record is refused outright instead of being partly
    // filled.
    caps->dwTotalSize = sizeof(LINEDEVCAPS) - 1;
    EXPECT_EQ(lineGetDevCapsA(app.App(), 0, version, 0, caps), LINEERR_STRUCTURETOOSMALL);

    // Privileges and media modes that do not go together.
    Open(app, 0, 0, LINEERR_INVALCALLPRIVILEGE);
    // NONE combined with OWNER is refused, and so is OWNER without a media mode.
    Open(app, LINECALLPRIVILEGE_NONE | LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM,
         LINEERR_INVALCALLPRIVILEGE);
    Open(app, LINECALLPRIVILEGE_OWNER, 0, LINEERR_INVALMEDIAMODE);

    // A line with privilege NONE only places calls; it does not watch for incoming ones.
    const HLINE line = Open(app, LINECALLPRIVILEGE_NONE, 0);
    std::vector<BYTE> idBuffer(200);
    auto* id = reinterpret_cast<VARSTRING*>(idBuffer.data());
    id->dwTotalSize = DWORD(idBuffer.size());
    ASSERT_EQ(lineGetIDA(line, 0, 0, LINECALLSELECT_LINE, id, "comm/datamodem/portname"), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(idBuffer.data() + id->dwStringOffset),
                 m_rig.LinkOf(1).c_str());
    // A record too small for the handle only says how big it must be.
    id->dwTotalSize = sizeof(VARSTRING);
    ASSERT_EQ(lineGetIDA(line, 0, 0, LINECALLSELECT_LINE, id, "comm/datamodem"), 0);
    // The needed size counts the record, the handle and the link path with its NUL; the call still
    // returns 0 and writes no string.
    EXPECT_EQ(id->dwNeededSize, sizeof(VARSTRING) + sizeof(HANDLE) + m_rig.LinkOf(1).size() + 1);
    EXPECT_EQ(id->dwStringSize, 0u);
    id->dwTotalSize = DWORD(idBuffer.size());
    // With room enough, the handle is refused, because the line has no connected call whose port
    // could be handed out.
    EXPECT_EQ(lineGetIDA(line, 0, 0, LINECALLSELECT_LINE, id, "comm/datamodem"), LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(lineGetIDA(line, 0, 0, LINECALLSELECT_LINE, id, "wave/in"), LINEERR_INVALDEVICECLASS);
    EXPECT_EQ(lineClose(line), 0);
    // The first close freed the handle, so the second finds nothing.
    EXPECT_EQ(lineClose(line), LINEERR_INVALLINEHANDLE);
}

TEST_F(LineTest, DialOutcomesAsCallStates)
{
    struct CCase
    {
        unitsim::DialOutcome outcome;
        DWORD state;
        DWORD mode;
    };
    // NoCarrier and NoAnswer both end with the NOANSWER mode; an ERROR after the dial is reported
    // as a bad address.
    const CCase cases[] = {
        {unitsim::DialOutcome::Connect, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE},
        {unitsim::DialOutcome::Busy, LINECALLSTATE_BUSY, LINEBUSYMODE_STATION},
        {unitsim::DialOutcome::NoCarrier, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER},
        {unitsim::DialOutcome::NoDialtone, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE},
        {unitsim::DialOutcome::NoAnswer, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER},
        {unitsim::DialOutcome::Error, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BADADDRESS},
    };
    CLineApp app;
    for (const CCase& c : cases) {
        SCOPED_TRACE(int(c.outcome));
        m_modem->QueueOutcome(c.outcome);
        // A fresh line for each outcome, closed at the end of the round; the one application hears
        // every round, so the states are checked per call.
        const HLINE line = Open(app, LINECALLPRIVILEGE_NONE, 0);
        const HCALL call = Dial(app, line, "0123");
        DWORD mode = 0;
        ASSERT_TRUE(app.WaitForState(call, c.state, &mode));
        EXPECT_EQ(mode, c.mode);
        // Every dial, whatever its outcome, passes through dial tone, dialing and proceeding
        // before its final state.
        const std::vector<DWORD> progress = {LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING,
                                             LINECALLSTATE_PROCEEDING, c.state};
        EXPECT_EQ(app.StatesOf(call), progress);
        EXPECT_EQ(m_modem->LastDialled(), "0123");
        Drop(app, call);
        // After the drop the modem must be out of the call, whether or not the call ever
        // connected.
        EXPECT_FALSE(m_modem->InCall());
        EXPECT_EQ(lineClose(line), 0);
    }
}

TEST_F(LineTest, AConnectedCallsLineReachesTheUnitAndHangsUp)
{
    CLineApp app;
    const HLINE line = Open(app, LINECALLPRIVILEGE_NONE, 0);
    // A leading T asks for tone dialing.
    const HCALL call = Dial(app, line, "T0476");
    ASSERT_TRUE(app.WaitForState(call, LINECALLSTATE_CONNECTED));
    // The setup the modem was given before the dial.
    EXPECT_TRUE(m_modem->WaitForCommand("ATE0V1Q0&C1&D2S0=0S12=5", 1s));
    EXPECT_TRUE(m_modem->WaitForCommand("AT+IFC=2,2;+ES=3,0,2;+DS=3,0", 1s));

    HANDLE port = CallLine(call);
    ASSERT_NE(port, nullptr);
    // A read of word 0x0010 as the unit sees it on its line, and its answer.
    uint8_t request[8] = {0x01, 0x03, 0x00, 0x10, 0x00, 0x01, 0, 0};
    // The CRC covers the six payload bytes and fills the last two, low byte first.
    const uint16_t crc = Crc16(request, 6);
    request[6] = uint8_t(crc);
    request[7] = uint8_t(crc >> 8);
    OVERLAPPED ov{};
    DWORD moved = 0;
    // An overlapped write may complete later; when WriteFile returns false, the test waits up to 2
    // s for the result.
    if (!WriteFile(port, request, sizeof request, &moved, &ov)) {
        ASSERT_TRUE(GetOverlappedResultEx(port, &ov, &moved, 2000, FALSE));
    }
    EXPECT_EQ(moved, sizeof request);
    uint8_t reply[7] = {};
    DWORD got = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Reads until all seven reply bytes have come or 5 s have passed, waiting up to 500 ms for
    // each pending read.
    while (got < sizeof reply && std::chrono::steady_clock::now() < deadline) {
        OVERLAPPED readOv{};
        DWORD n = 0;
        if (!ReadFile(port, reply + got, DWORD(sizeof reply - got), &n, &readOv))
            GetOverlappedResultEx(port, &readOv, &n, 500, FALSE);
        got += n;
    }
    ASSERT_EQ(got, sizeof reply);
    EXPECT_EQ(reply[1], 0x03);
    // The word comes high byte first at offsets 3 and 4 and must be the 1234 the unit was started
    // with.
    EXPECT_EQ(reply[3] << 8 | reply[4], 1234);
    // Only the handed-out handle is closed; the call itself stays connected until the drop.
    CloseHandle(port);

    Drop(app, call);
    // The line stays up for the data (carrier detect of a pseudo-terminal does not follow DTR):
    // the hang-up went through the escape and ATH.
    EXPECT_TRUE(m_modem->WaitForCommand("ATH", 1s));
    EXPECT_FALSE(m_modem->InCall());
    EXPECT_EQ(lineClose(line), 0);
}

TEST_F(LineTest, NumbersOutsideTheDialAlphabetNeverReachTheModem)
{
    CLineApp app;
    const HLINE line = Open(app, LINECALLPRIVILEGE_NONE, 0);
    // Each number carries a command separator or a line break, or has a space-joined register
    // setting, or is empty; every one is refused before any call exists, so call stays 0.
    for (const char* number : {"12;H", "12\rATH0", "12\nATZ", "", "12 S0=1"}) {
        HCALL call = 0;
        EXPECT_EQ(lineMakeCallA(line, &call, number, 0, nullptr), LINEERR_INVALADDRESS) << number;
        EXPECT_EQ(call, 0u);
    }
    std::vector<BYTE> buffer(200);
    auto* out = reinterpret_cast<LINETRANSLATEOUTPUT*>(buffer.data());
    out->dwTotalSize = DWORD(buffer.size());
    EXPECT_EQ(lineTranslateAddressA(app.App(), 0, TAPI_CURRENT_VERSION, "+33 1;ATH", 0, 0, out),
              LINEERR_INVALADDRESS);
    // The pause gives the worker time to send anything it was going to; after it, no command may
    // begin with ATD.
    std::this_thread::sleep_for(200ms);
    for (const std::string& command : m_modem->Commands())
        EXPECT_NE(command.substr(0, 3), "ATD") << command;
    EXPECT_EQ(lineClose(line), 0);
}

TEST_F(LineTest, CanonicalNumbersAreDialledFromTheLocation)
{
    // Trace: country 33, area 4, outside prefix "0,". The number "+33 (1) 23456789" is in the same
    // country but another area, so it becomes T, then the prefix 0, then the long-distance 0, then
    // area 1 and the number: T0,0123456789.
    ASSERT_TRUE(m_rig.SetLocation({{"CountryCode", "33"}, {"AreaCode", "4"}, {"OutsideLinePrefix", "0,"}}));
    CLineApp app;
    char country[8] = {};
    char city[8] = {};
    ASSERT_EQ(tapiGetLocationInfoA(country, city), 0);
    EXPECT_STREQ(country, "33");
    EXPECT_STREQ(city, "4");
    std::vector<BYTE> buffer(200);
    auto* out = reinterpret_cast<LINETRANSLATEOUTPUT*>(buffer.data());
    out->dwTotalSize = DWORD(buffer.size());
    ASSERT_EQ(lineTranslateAddressA(app.App(), 0, TAPI_CURRENT_VERSION, "+33 (1) 23456789", 0, 0, out), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + out->dwDialableStringOffset), "T0,0123456789");
    EXPECT_EQ(out->dwCurrentCountry, 33u);
    EXPECT_EQ(out->dwDestCountry, 33u);
    EXPECT_EQ(out->dwTranslateResults, LINETRANSLATERESULT_CANONICAL | LINETRANSLATERESULT_LONGDISTANCE);
}

TEST_F(LineTest, IncomingCallsOfferedAnsweredAndHungUpRemotely)
{
    CLineApp app;
    // OWNER with the data-modem media mode makes the line watch for calls, so the device opens its
    // port and sets the modem up at once.
    const HLINE line = Open(app, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM);
    // Two rings are wanted before a call is offered.
    ASSERT_EQ(lineSetNumRings(line, 0, 2), 0);
    // Ringing starts only once the set-up for watching has been seen.
    ASSERT_TRUE(WaitForSetups(1)); // set up for watching
    // The second round shows that watching resumes after a remote hang-up.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        m_modem->Ring("0612345678");
        CMessage offered{};
        ASSERT_TRUE(app.WaitFor([](const CMessage& m) { return m.message == LINE_APPNEWCALL; }, &offered));
        // The message's device is the line, p2 is the new call and p3 is the privilege the
        // application gets on it.
        EXPECT_EQ(offered.device, line);
        EXPECT_EQ(offered.p3, LINECALLPRIVILEGE_OWNER);
        const HCALL call = HCALL(offered.p2);
        ASSERT_TRUE(app.WaitForState(call, LINECALLSTATE_OFFERING));
        const LONG request = lineAnswer(call, nullptr, 0);
        ASSERT_GT(request, 0);
        LONG result = -1;
        ASSERT_TRUE(app.WaitForReply(request, &result));
        EXPECT_EQ(result, 0);
        ASSERT_TRUE(app.WaitForState(call, LINECALLSTATE_CONNECTED));
        // Answers accumulate across rounds, so round r expects r + 1.
        EXPECT_EQ(m_modem->Answers(), size_t(round + 1));

        // The far end hangs up: the carrier goes, and the modem is still there.
        m_modem->HangUpRemote();
        DWORD mode = 0;
        ASSERT_TRUE(app.WaitForState(call, LINECALLSTATE_DISCONNECTED, &mode));
        EXPECT_EQ(mode, LINEDISCONNECTMODE_NORMAL);
        Drop(app, call);
        // Each remote hang-up is followed by one more set-up, so round + 2 in all, counting the
        // first.
        ASSERT_TRUE(WaitForSetups(round + 2)); // and set up again to watch
    }
    EXPECT_EQ(lineClose(line), 0);
}

TEST_F(LineTest, OnlyAcceptedCallersAreOffered)
{
    // The entry is stored with spaces; a caller is compared in dial form, 0612345678.
    ASSERT_TRUE(m_rig.SetList(1, "AcceptedCallers", {"06 12 34 56 78"}));
    struct CCase
    {
        const char* callerId;
        bool offered;
    };
    // A different number, no caller id, a caller id that reduces to nothing, and the accepted
    // number; only the last is offered.
    const CCase cases[] = {{"0699999999", false}, {"", false}, {"P", false}, {"0612345678", true}};
    CLineApp app;
    size_t setups = 0;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.callerId);
        // A line opened afresh for each call: what the modem heard of the last one is forgotten.
        const HLINE line = Open(app, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM);
        ASSERT_TRUE(WaitForSetups(++setups));
        // Three rings, more than the one ring a fresh line waits for, so a refusal cannot come
        // from too few rings.
        m_modem->Ring(c.callerId, 3);
        const bool offered = app.WaitFor([](const CMessage& m) { return m.message == LINE_APPNEWCALL; },
                                         nullptr, c.offered ? 3000ms : 1500ms);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(lineClose(line), 0);
        // Lets the closed line and the simulated rings settle before the next line opens.
        std::this_thread::sleep_for(300ms); // the line closed, the rings over
    }
}

TEST_F(LineTest, AModemUnpluggedMidCallEndsTheCallThenItsLines)
{
    CLineApp app;
    const HLINE line = Open(app, LINECALLPRIVILEGE_NONE, 0);
    const HCALL call = Dial(app, line, "0123");
    ASSERT_TRUE(app.WaitForState(call, LINECALLSTATE_CONNECTED));
    // The modem vanishes while connected: the call must end with UNAVAIL, and its line then closes
    // by itself.
    m_modem->Unplug();
    DWORD mode = 0;
    ASSERT_TRUE(app.WaitForState(call, LINECALLSTATE_DISCONNECTED, &mode));
    EXPECT_EQ(mode, LINEDISCONNECTMODE_UNAVAIL);
    Drop(app, call);
    // Then the line is closed by the device, and no new one opens while it is away.
    ASSERT_TRUE(app.WaitFor([&](const CMessage& m) { return m.message == LINE_CLOSE && m.device == line; }));
    // The device already closed the line, so its handle is gone.
    EXPECT_EQ(lineClose(line), LINEERR_INVALLINEHANDLE);
    // Both kinds of open fail while the device is away, the one that would open the port and the
    // one that would not.
    Open(app, LINECALLPRIVILEGE_NONE, 0, LINEERR_NODEVICE);
    Open(app, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM, LINEERR_NODEVICE);

    // Once the modem is back, a new line dials as before.
    m_modem->Replug();
    const HLINE again = Open(app, LINECALLPRIVILEGE_NONE, 0);
    const HCALL second = Dial(app, again, "0123");
    EXPECT_TRUE(app.WaitForState(second, LINECALLSTATE_CONNECTED));
    Drop(app, second);
    EXPECT_EQ(lineClose(again), 0);
}

TEST_F(LineTest, AModemHeldByAnotherProgramIsNotTaken)
{
    // Share mode 0 keeps the port to this handle alone.
    HANDLE held = CreateFileA(m_rig.LinkOf(1).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    CLineApp app;
    // A watching line must open the port at once and finds it taken; a plain line does not open it
    // yet and succeeds.
    Open(app, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM, LINEERR_ALLOCATED);
    const HLINE line = Open(app, LINECALLPRIVILEGE_NONE, 0);
    // Only the dial needs the port: its reply is ALLOCATED, and the call never reached a state
    // that can be dropped.
    const HCALL call = Dial(app, line, "0123", LINEERR_ALLOCATED);
    EXPECT_EQ(lineDrop(call, nullptr, 0), LINEERR_INVALCALLSTATE);
    EXPECT_EQ(lineDeallocateCall(call), 0);
    CloseHandle(held);
    // With the port released, the same line dials normally.
    const HCALL next = Dial(app, line, "0123");
    EXPECT_TRUE(app.WaitForState(next, LINECALLSTATE_CONNECTED));
    Drop(app, next);
    EXPECT_EQ(lineClose(line), 0);
}

TEST(ThreadQueue, QuitEndsTheLoopAndEndedApplicationsHearNothing)
{
    // Thread id 0 names no thread, so nothing is posted.
    EXPECT_FALSE(TapiPostThreadQuit(0, 0));
    ASSERT_TRUE(TapiPostThreadQuit(GetCurrentThreadId(), 7));
    TAPITHREADMSG msg{};
    // The quit ends the loop: TapiGetThreadMessage returns false and hands back exit code 7.
    EXPECT_FALSE(TapiGetThreadMessage(&msg));
    EXPECT_EQ(msg.dwExitCode, 7u);
    // A message of an application that ended is not delivered.
    msg = TAPITHREADMSG{};
    // No live application holds this handle, so dispatching a LINE_REPLY for it must reach no
    // callback.
    msg.hLineApp = 0x7FFFFFF0;
    msg.dwMessage = LINE_REPLY;
    TapiDispatchThreadMessage(&msg);
}

} // namespace

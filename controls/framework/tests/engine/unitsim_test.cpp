// The engine through the real driver and the port sharing server (created by its ProgID from a
// private registry store) against the simulated unit, over Modbus/TCP and its pseudo-terminal:
// polled values, the requests of a unit holding a channel's description, the writes, and what
// a plant does to a link: dropped, silent, a neighbour killed holding the line, a logon
// refused at start, requests queued while the link is down.
#include "enginetest.h"

#include "framework/commrequestread.h"
#include "framework/valuewrite.h"
#include "value/dyngridrequests.h"
#include "value/labelrequests.h"
#include "web/httprecords.h"

#include "unitsim.h"

#include "kernel/testing/pipedchild.h"
#include "kernel/testing/privateruntimedir.h"
#include "kernel/testing/tempdir.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace enginetest;

namespace {

const char* const kSimUnit =
    "device family=1\n"
    "word 0x0010 1234 42 -5\n"
    "long 0x0020 305419896\n"
    "bit 0x0000 1 0 1\n"
    // Channel 3's description.
    "word 0xBA03 0x8000\n"
    "string 0xC003 \"Pump 3\"\n"
    "word 0xC103 2\n"
    "string 0xB802 \"Stopped\"\n"
    "string 0xB902 \"Running\"\n"
    // Where channel 3's state is written.
    "word 0xC203 0x0070\n"
    "oscstring 0x0300 \"Line 2\"\n"
    "param analog 0x0010 type=float text2=\"Flow set point\" text4=\"m3/h\" decimals=2 value=12.345\n";

class UnitSimEngine : public EngineTest
{
protected:
    static void SetUpTestSuite()
    {
        s_store = new qxtesting::CTempDir("qx-pellinx-registry");
        setenv("QX_REGISTRY_DIR", s_store->Path().c_str(), 1);
        const std::string command = std::string(QX_REGSVR) + " " + QX_MULTIPELLIN_LIBRARY + " >/dev/null";
        s_registered = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        unsetenv("QX_REGISTRY_DIR");
        delete s_store;
        s_store = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_registered);
        ASSERT_TRUE(IsPellinDriverAvailable());
        unitsim::CUnitSimOptions options;
        options.unitText = kSimUnit;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
        m_engine.SetControlStart(TRUE);
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        m_sim.Stop();
    }
    void UseSocket()
    {
        m_engine.ApplyCommState(0);
        m_engine.SetCommPort(("127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort())).c_str());
    }
    void UseLine()
    {
        m_engine.ApplyCommState(19200);
        m_engine.SetParity(FALSE);
        m_engine.SetCommPort(m_sim.PtyPath().c_str());
    }
    // Every value the control was given, by group and address; the failed batches counted.
    void Record(CEngineStandIn& control)
    {
        control.m_keepLog = false;
        control.m_onValues = [this](const PolledValuesBlock& block) {
            if (!block.success) {
                ++m_failedBatches;
                return;
            }
            ++m_goodBatches;
            for (DWORD a = block.firstAddress; a < DWORD(block.firstAddress) + block.count; ++a) {
                DWORD value;
                if (block.Find(WORD(a), value))
                    m_values[{block.group, WORD(a)}] = value;
            }
        };
    }
    DWORD Value(DWORD group, WORD address) { return m_values[{group, address}]; }
    bool WaitPolls(DWORD polls, DWORD timeoutMs = 20000)
    {
        const DWORD target = m_engine.GetPollCount() + polls;
        return PumpUntil([&] { return m_engine.GetPollCount() >= target; }, timeoutMs);
    }

    static inline qxtesting::CTempDir* s_store = nullptr;
    static inline bool s_registered = false;
    unitsim::CUnitSim m_sim;
    std::map<std::pair<DWORD, WORD>, DWORD> m_values;
    int m_goodBatches = 0;
    int m_failedBatches = 0;
};

void WatchDemo(CEngineStandIn& control)
{
    control.Watch(PolledTagSets::kWords, 0x10);
    control.Watch(PolledTagSets::kWords, 0x11);
    control.Watch(PolledTagSets::kWords, 0x12);
    control.Watch(PolledTagSets::kBits, 0);
    control.Watch(PolledTagSets::kBits, 2);
    control.Watch(PolledTagSets::kLongs, 0x20);
}

// A request whose result the test reads after it came back.
template <class Base> class CKept : public Base
{
public:
    template <class... A> CKept(bool& done, A&&... args) : Base(std::forward<A>(args)...), m_done(done) {}
    void OnResult() override { m_done = true; }
    bool& m_done;
};

} // namespace

TEST_F(UnitSimEngine, PolledValuesOverBothCarriers)
{
    for (bool line : {false, true}) {
        SCOPED_TRACE(line ? "pty" : "modbus/tcp");
        line ? UseLine() : UseSocket();
        m_values.clear();
        CEngineStandIn control(m_engine);
        WatchDemo(control);
        Record(control);
        ASSERT_TRUE(m_engine.StartThread());
        ASSERT_TRUE(WaitPolls(2));
        m_engine.StopThread();
        EXPECT_EQ(Value(1, 0x10), 1234u);
        EXPECT_EQ(Value(1, 0x11), 42u);
        EXPECT_EQ(Value(1, 0x12), 0xFFFBu); // a register zero-extended
        EXPECT_EQ(Value(0, 0), 1u);
        EXPECT_EQ(Value(0, 2), 1u);
        EXPECT_EQ(Value(2, 0x20), 305419896u);
        EXPECT_EQ(m_failedBatches, 0);
    }
}

TEST_F(UnitSimEngine, RequestsReadAChannelsDescriptionPresentationAndTexts)
{
    UseSocket();
    CEngineStandIn control(m_engine);
    bool terminalDone = false;
    auto* terminal =
        new CKept<CCommRequestTerminalInfo>(terminalDone, control.Handle(), 3, 0x01 | 0x02 | 0x40, -1, 0);
    bool presentationDone = false;
    auto* presentation = new CKept<CReadPresentationParams>(presentationDone, control.Handle(), 0x10, 1, TRUE,
                                                            TRUE, TRUE, TRUE, 0);
    bool oscDone = false;
    auto* osc = new CKept<CReadStringCommRequest>(oscDone, control.Handle(), 255, 0x0300, FALSE, 0);
    std::map<const CCommRequest*, std::map<std::string, std::string>> results;
    control.m_onRequestDone = [&](CCommRequest& r) {
        auto& fields = results[&r];
        fields["error"] = std::to_string(r.m_error);
        if (auto* t = dynamic_cast<CCommRequestTerminalInfo*>(&r)) {
            fields["name"] = t->m_name;
            fields["state1"] = t->m_stateText1;
            fields["state2"] = t->m_stateText2;
            fields["count"] = std::to_string(t->m_channelCount);
            fields["status"] = std::to_string(t->m_status);
            fields["kind"] = std::to_string(t->IsTextsKind());
        } else if (auto* p = dynamic_cast<CReadPresentationParams*>(&r)) {
            fields["short"] = static_cast<const char*>(p->m_shortText);
            fields["long"] = static_cast<const char*>(p->m_longText);
            fields["raw"] = std::to_string(p->m_rawValue);
        } else if (auto* s = dynamic_cast<CReadStringCommRequest*>(&r)) {
            fields["text"] = static_cast<const char*>(s->m_text);
        }
    };
    const CCommRequest* keys[] = {terminal, presentation, osc};
    m_engine.m_requestQueue.Add(terminal);
    m_engine.m_requestQueue.Add(presentation);
    m_engine.m_requestQueue.Add(osc);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 3; }));
    m_engine.StopThread();
    EXPECT_EQ(results[keys[0]], (std::map<std::string, std::string>{{"error", "0"},
                                                                    {"name", "Pump 3"},
                                                                    {"state1", "Stopped"},
                                                                    {"state2", "Running"},
                                                                    {"count", "-1"},
                                                                    {"status", "32768"},
                                                                    {"kind", "1"}}));
    EXPECT_EQ(results[keys[1]],
              (std::map<std::string, std::string>{
                  {"error", "0"}, {"short", "m3/h"}, {"long", "Flow set point"}, {"raw", "1234"}}));
    EXPECT_EQ(results[keys[2]], (std::map<std::string, std::string>{{"error", "0"}, {"text", "Line 2"}}));
}

// A two-state channel's state is written to its word C, which the description reads for numeric
// channels only: the label's and the grid's engineer-format requests read it for both, else the
// state would land in register 0.
TEST_F(UnitSimEngine, TerminalRequestsOfTheValueControlsFindWhereATwoStateChannelsStateGoes)
{
    UseSocket();
    CEngineStandIn control(m_engine);
    bool labelDone = false;
    bool gridDone = false;
    auto* label = new CKept<CDynLabelTerminalCommRequest>(labelDone, control.Handle(), WORD(3), LONG(-1),
                                                          FALSE, FALSE, LONG(0), LONG(0));
    auto* grid = new CKept<CDynGridTerminalCommRequest>(gridDone, control.Handle(), WORD(3), -1, SCellKey{});
    std::map<const CCommRequest*, std::pair<int, DWORD>> results;
    control.m_onRequestDone = [&](CCommRequest& r) {
        if (auto* t = dynamic_cast<CCommRequestTerminalInfo*>(&r))
            results[&r] = {t->m_error, t->m_wordC};
    };
    const CCommRequest* keys[] = {label, grid};
    m_engine.m_requestQueue.Add(label);
    m_engine.m_requestQueue.Add(grid);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return results.size() == 2; }));
    m_engine.StopThread();
    for (const CCommRequest* key : keys) {
        EXPECT_EQ(results[key].first, 0);
        EXPECT_EQ(results[key].second, 0x0070u);
    }
}

// A terminal's texts sit in the unit's tables at an index the unit gives, and its number is a
// byte of the tables' addresses: a text whose register would pass 0xFFFF, or a terminal past the
// last, is refused before it is asked (an address the unit lacks), never read wrapped onto
// register 0 and up, nor as another terminal's (300 as 44). The last text inside is read.
TEST_F(UnitSimEngine, TerminalRequestsStayInsideTheUnitsSpace)
{
    std::string error;
    ASSERT_TRUE(m_sim.LoadUnitText("device family=0 version=5402\n"
                                   // State texts at 0xB800/0xB900 + index, a unit text at 0xC500 + index.
                                   "word 0xBA05 0\nword 0xC105 0x4810\n"
                                   "word 0xBA06 0\nword 0xC106 0x46FF\n"
                                   "word 0xBA07 1\nword 0xC107 0x3B10\n"
                                   "word 0xBA08 1\nword 0xC108 0x3AFF\n"
                                   "string 0xFEFF \"OffZ\"\nstring 0xFFFF \"OnZ\"\n"
                                   "string 0x0010 \"WRAPPED\"\nstring 0x0110 \"ALSO\"\n"
                                   // Terminal 44, which 300 would be cut to.
                                   "word 0xBA2C 0\nword 0xC12C 0\nstring 0xB800 \"Off44\"\nstring 0xB900 \"On44\"\n",
                                   &error))
        << error;
    UseSocket();
    CEngineStandIn control(m_engine);
    ASSERT_TRUE(m_engine.StartThread());
    const DWORD texts = CCommRequestTerminalInfo::kReadStatus | CCommRequestTerminalInfo::kReadStateTexts;
    const DWORD unit = CCommRequestTerminalInfo::kReadStatus | CCommRequestTerminalInfo::kReadUnitText;
    const struct
    {
        const char* what;
        int channel;
        DWORD flags;
        int error;
        const char* first; // the state text 1, or the unit text
        const char* second;
    } cases[] = {
        {"state texts at 0xB800 + 0x4810: past the end", 5, texts, kRequestBadAddress, "", ""},
        {"state texts ending on 0xFFFF", 6, texts, kRequestOk, "OffZ", "OnZ"},
        {"unit text at 0xC500 + 0x3B10: past the end", 7, unit, kRequestBadAddress, "", ""},
        {"unit text on 0xFFFF", 8, unit, kRequestOk, "OnZ", ""},
        {"terminal 256", 256, texts, kRequestBadAddress, "", ""},
        {"terminal 300 (44 cut to a byte)", 300, texts, kRequestBadAddress, "", ""},
        {"terminal 65535", 65535, unit, kRequestBadAddress, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearRequestLog();
        bool done = false;
        int answered = -1;
        std::string first;
        std::string second;
        control.m_onRequestDone = [&](CCommRequest& r) {
            auto& t = dynamic_cast<CCommRequestTerminalInfo&>(r);
            answered = t.m_error;
            first = (c.flags & CCommRequestTerminalInfo::kReadUnitText) ? t.m_unitText : t.m_stateText1;
            second = (c.flags & CCommRequestTerminalInfo::kReadUnitText) ? "" : t.m_stateText2;
        };
        m_engine.m_requestQueue.Add(
            new CKept<CCommRequestTerminalInfo>(done, control.Handle(), c.channel, c.flags, -1, 0));
        ASSERT_TRUE(PumpUntil([&] { return done; }));
        EXPECT_EQ(answered, c.error);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        // Every register asked of the unit is one of its tables', the terminal's own; a terminal
        // past the last asks nothing.
        std::vector<unsigned> reads;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() >= 12 && (b[7] == 3 || b[7] == 4))
                reads.push_back(unsigned(b[8]) << 8 | b[9]);
        }
        for (const unsigned address : reads)
            EXPECT_GE(address, 0xB800u) << "read at " << address;
        if (c.channel > 255) {
            EXPECT_TRUE(reads.empty()) << reads.size() << " reads, the first at " << reads.front();
        }
    }
    m_engine.StopThread();
}

// A station number the driver does not address (257, -255) is no station: the engine talks to
// no unit with it, where its low byte is station 1. Polls, requests and writes are refused with
// nothing sent, and why is told (the unit's failure, the write's reason); a station put back
// reads and writes again.
TEST_F(UnitSimEngine, AStationNumberTheDriverDoesNotAddressReachesNoUnit)
{
    UseSocket();
    CEngineStandIn control(m_engine);
    WatchDemo(control);
    Record(control);
    for (const LONG station : {257L, -255L}) {
        SCOPED_TRACE(station);
        m_engine.SetSlaveAddress(DWORD(station));
        m_failedBatches = 0;
        m_goodBatches = 0;
        ASSERT_TRUE(m_engine.StartThread());
        ASSERT_TRUE(WaitPolls(2));
        bool done = false;
        int answered = -1;
        control.m_onRequestDone = [&](CCommRequest& r) { answered = r.m_error; };
        m_engine.m_requestQueue.Add(new CKept<CReadPresentationParams>(done, control.Handle(), 0x10, 1, TRUE,
                                                                       TRUE, TRUE, TRUE, 0));
        ASSERT_TRUE(PumpUntil([&] { return done; }));
        EXPECT_NE(answered, kRequestOk);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = 77;
        EXPECT_FALSE(m_engine.WriteVariant(0x10, value, FALSE, 1, 0, 0));
        EXPECT_EQ(GetLastError(), kWriteNoStationError);
        // The page is told why nothing was read.
        CString reason;
        ASSERT_TRUE(PumpUntil([&] { return m_engine.GetUnitAnswers(reason) == kUnitSilent; }));
        EXPECT_NE(std::string(reason.GetString()).find("the engine's station " + std::to_string(station) +
                                                        " is no station of the unit's line (0 to 255)"),
                  std::string::npos)
            << reason.GetString();
        m_engine.StopThread();
        EXPECT_EQ(m_goodBatches, 0);
        EXPECT_GT(m_failedBatches, 0);
        EXPECT_EQ(m_sim.Word(0x10), 1234);
        // Nothing asked of any station: not even the logon went.
        EXPECT_TRUE(m_sim.RequestLog().empty()) << m_sim.RequestLog().size() << " requests";
        m_sim.ClearRequestLog();
    }
    // Station 1 again: read and written.
    m_engine.SetSlaveAddress(1);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(2));
    EXPECT_GT(m_goodBatches, 0);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 77;
    EXPECT_TRUE(m_engine.WriteVariant(0x10, value, FALSE, 1, 0, 0));
    m_engine.StopThread();
    EXPECT_EQ(m_sim.Word(0x10), 77);
}

TEST_F(UnitSimEngine, WritesLandInTheUnitAndRegisterTextsGoInRunsOf100)
{
    UseSocket();
    CEngineStandIn control(m_engine);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(1));

    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8("12");
    // The written value stays the caller's, as every caller keeps what it gave.
    EXPECT_TRUE(m_engine.WriteVariant(0x30, value, FALSE, 1, 0, 0));
    EXPECT_EQ(Utf8FromBstr(value.bstrVal), "12");
    EXPECT_EQ(m_sim.Word(0x30), 12);
    VariantClear(&value);
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_TRUE;
    EXPECT_TRUE(m_engine.WriteVariant(0x31, value, FALSE, 1, 0, 0));
    EXPECT_EQ(m_sim.Word(0x31), 1);
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8("pump");
    EXPECT_FALSE(m_engine.WriteVariant(0x32, value, FALSE, 1, 0, 0));
    VariantClear(&value);
    // Indirect: the word at 0x33 names the address written.
    m_sim.SetWord(0x33, 0x40);
    EXPECT_TRUE(m_engine.WriteAbsolute(0x33, 77, TRUE, 1, 0));
    EXPECT_EQ(m_sim.Word(0x40), 77);

    // A register text of 250 characters: three writes of 100, 100 and 50 registers.
    m_sim.ClearRequestLog();
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8(std::string(249, 'a') + "\xC3\xA9");
    EXPECT_TRUE(m_engine.WriteVariant(0x1000, value, FALSE, 1, 10, 250));
    VariantClear(&value);
    std::vector<int> counts;
    for (const auto& record : m_sim.RequestLog()) {
        // Modbus/TCP: 7-byte header, then function 16, address, count.
        if (record.bytes.size() > 12 && record.bytes[7] == 16)
            counts.push_back(record.bytes[10] << 8 | record.bytes[11]);
    }
    EXPECT_EQ(counts, (std::vector<int>{100, 100, 50}));
    EXPECT_EQ(m_sim.Word(0x1000), 'a');
    EXPECT_EQ(m_sim.Word(0x1000 + 249), 0xFF82); // é in the unit's code page, sign-extended
    // And back: the low byte of each register.
    bool done = false;
    auto* read = new CKept<CReadStringCommRequest>(done, control.Handle(), 254, 0x1000 + 248, FALSE, 2);
    std::string text;
    control.m_onRequestDone = [&](CCommRequest& r) {
        text = static_cast<const char*>(static_cast<CReadStringCommRequest&>(r).m_text);
    };
    m_engine.m_requestQueue.Add(read);
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_EQ(text, "a\xC3\xA9");
    m_engine.StopThread();
}

TEST_F(UnitSimEngine, DroppedLinkLosesPollsNotValues)
{
    UseSocket();
    CEngineStandIn control(m_engine);
    WatchDemo(control);
    std::vector<DWORD> seen;
    control.m_keepLog = false;
    control.m_onValues = [&](const PolledValuesBlock& block) {
        DWORD value;
        if (block.group == 1 && block.Find(0x10, value))
            seen.push_back(value);
    };
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(2));
    ASSERT_TRUE(m_sim.DropConnections());
    m_sim.SetWord(0x10, 4321);
    ASSERT_TRUE(PumpUntil([&] { return !seen.empty() && seen.back() == 4321; }));
    m_engine.StopThread();
    // Only right values: the old one, then the new one.
    for (DWORD value : seen)
        EXPECT_TRUE(value == 1234 || value == 4321) << value;
}

TEST_F(UnitSimEngine, SilentUnitFailsBatchesWhilePollsWritesAndStopGoOn)
{
    UseLine();
    CEngineStandIn control(m_engine);
    WatchDemo(control);
    Record(control);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(1));
    m_sim.InjectFault({unitsim::FaultKind::Silence, 0});
    ASSERT_TRUE(PumpUntil([&] { return m_failedBatches >= 3; }));
    const DWORD polls = m_engine.GetPollCount();
    ASSERT_TRUE(PumpUntil([&] { return m_engine.GetPollCount() > polls; }));
    // A write of the user-interface thread waits for its turn between two batches as long as a
    // value may be old, and fails: not sent, sent and unanswered, or, when its turn came early
    // enough in that wait, unanswered at each of its attempts (the driver's code). Which one
    // depends on where between the batches it falls.
    EXPECT_FALSE(m_engine.WriteAbsolute(0x30, 5, FALSE, 1, 0));
    const DWORD writeError = GetLastError();
    EXPECT_TRUE(writeError == kWriteNotSentError || writeError == kWriteUnansweredError ||
                writeError == PELLIN_ERR_COMMUNICATION)
        << std::hex << writeError;
    // Stopped in a silent unit's driver call or between two, the thread may still be in its
    // call or have ended: a start right after (the next form's controls) takes the stop back or
    // makes a thread of its own, and once the unit answers again the thread polls for them.
    // That a stop returns while a call holds the thread is the fake driver's test (engine_test).
    m_engine.StopThread();
    EXPECT_TRUE(m_engine.StartThread());
    m_sim.ClearFaults();
    const DWORD before = m_engine.GetPollCount();
    EXPECT_TRUE(PumpUntil([&] { return m_engine.GetPollCount() > before; }, 30000));
    m_engine.StopThread();
    EXPECT_FALSE(m_engine.IsThreadRunning());
}

TEST_F(UnitSimEngine, RequestsQueuedWhileTheLinkIsDownAreEachAnsweredOnce)
{
    UseLine();
    CEngineStandIn control(m_engine);
    std::map<const CCommRequest*, int> answers;
    std::map<const CCommRequest*, int> errors;
    control.m_onRequestDone = [&](CCommRequest& r) {
        ++answers[&r];
        errors[&r] = r.m_error;
    };
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(1));
    m_sim.InjectFault({unitsim::FaultKind::Silence, 0});
    std::vector<const CCommRequest*> sent;
    for (int i = 0; i < 4; ++i) {
        bool ignored = false;
        auto* request = new CReadStringCommRequest(control.Handle(), 254, WORD(0x10 + i), FALSE, 2);
        (void)ignored;
        sent.push_back(request);
        m_engine.m_requestQueue.Add(request);
    }
    ASSERT_TRUE(PumpUntil([&] { return answers.size() >= 2; }));
    // Stopped with requests still waiting: those are answered too.
    m_engine.StopThread();
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 4; }));
    for (const CCommRequest* request : sent) {
        EXPECT_EQ(answers[request], 1);
        EXPECT_EQ(errors[request], kRequestCommError);
    }
    m_sim.ClearFaults();
}

TEST_F(UnitSimEngine, LogonRefusedAtStartIsRecovered)
{
    std::string error;
    ASSERT_TRUE(m_sim.LoadUnitText("word 0x0010 1234\n", &error)) << error; // no family: no logon
    UseSocket();
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 0x10);
    Record(control);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return m_failedBatches >= 1; }));
    EXPECT_TRUE(m_values.empty());
    ASSERT_TRUE(m_sim.LoadUnitText(kSimUnit, &error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return Value(1, 0x10) == 1234; }));
    m_engine.StopThread();
    ASSERT_TRUE(PumpUntil([&] { return !m_boxes.m_boxes.empty(); }));
    EXPECT_EQ(m_boxes.m_boxes.size(), 1u);
}

TEST_F(UnitSimEngine, NeighbourKilledWhileHoldingTheLine)
{
    UseLine();
    const std::string device = m_sim.PtyPath();
    qxtesting::CPipedChild probe = qxtesting::SpawnPipedChild(PORTSHARE_PROBE, {}, {});
    ASSERT_GT(probe.pid, 0);
    std::string pending;
    std::string line;
    auto say = [&](const std::string& command) {
        const std::string text = command + "\n";
        return write(probe.input, text.data(), text.size()) == ssize_t(text.size());
    };
    ASSERT_TRUE(qxtesting::ReadPipeLine(probe.output, pending, line, 10000)); // "ready pid=N"
    ASSERT_TRUE(say("open " + device + " 19200 500"));
    ASSERT_TRUE(qxtesting::ReadPipeLine(probe.output, pending, line, 10000));
    ASSERT_EQ(line.rfind("open hr=0x0", 0), 0u) << line;

    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 0x10);
    std::vector<DWORD> seen;
    control.m_keepLog = false;
    control.m_onValues = [&](const PolledValuesBlock& block) {
        DWORD value;
        if (block.Find(0x10, value))
            seen.push_back(value);
    };
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(1));
    // The neighbour takes the line and is killed before its reply comes.
    m_sim.InjectFault({unitsim::FaultKind::Delay, 1, std::chrono::milliseconds(1500)});
    ASSERT_TRUE(say("send-and-wait 17"));
    ASSERT_TRUE(qxtesting::ReadPipeLine(probe.output, pending, line, 10000));
    ASSERT_EQ(line, "sending");
    kill(probe.pid, SIGKILL);
    int status = 0;
    waitpid(probe.pid, &status, 0);
    close(probe.input);
    close(probe.output);
    const size_t before = seen.size();
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= before + 3; }));
    m_engine.StopThread();
    for (DWORD value : seen)
        EXPECT_EQ(value, 1234u);
}

TEST_F(UnitSimEngine, StringWritesByTheTagsType)
{
    UseSocket();
    CEngineStandIn control(m_engine);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(1));
    // Each text is the test's, kept and freed by it, as a control keeps the value it writes.
    std::vector<CHttpValue> texts;
    auto text = [&](const char* value) -> const VARIANT& {
        texts.reserve(8);
        texts.push_back(CHttpValue::Text(value));
        return texts.back().Get();
    };
    // Type 12: two characters a register, first in the high byte, cut to the length.
    EXPECT_TRUE(m_engine.WriteVariant(0x500, text("ABCDEFG"), FALSE, 12, 0, 4));
    EXPECT_EQ(m_sim.Word(0x500), 'A' << 8 | 'B');
    EXPECT_EQ(m_sim.Word(0x501), 'C' << 8 | 'D');
    EXPECT_EQ(m_sim.Word(0x502), 0);
    // Type 7 on a unit that is not of the small family: the string of two characters a register.
    EXPECT_TRUE(m_engine.WriteVariant(0x300, text("Pump"), FALSE, 7, 0, 0));
    bool done = false;
    std::string read;
    control.m_onRequestDone = [&](CCommRequest& r) {
        read = static_cast<const char*>(static_cast<CReadStringCommRequest&>(r).m_text);
    };
    m_engine.m_requestQueue.Add(
        new CKept<CReadStringCommRequest>(done, control.Handle(), 255, 0x300, FALSE, 0));
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_EQ(read, "Pump");
    m_engine.StopThread();
}

// The engine's HTTP cycle and the value writes against the simulated unit's web server: the
// full list once, then the 8-byte request; the keep flag when the list empties; the level; stale
// values; a server that is down, forgets the list, holds back or mangles its reply; the
// unregister; a change of host; queued requests; writes in order and their failure's box.
#include "enginetest.h"

#include "framework/enginestandin.h"
#include "framework/httpcycle.h"
#include "framework/httpstandin.h"
#include "framework/valuewrite.h"

#include "unitsim.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

// The same id is read by the cycle tests; TagId values such as 0x00010010 in the HTTP label tests
// use this same layout for station 1.
constexpr DWORD kWordId = 0x00020010;  // station 2, word 0x10
constexpr DWORD kWriteId = 0x0002EFFB; // its record begins FB EF 02: Base64 "++8C"

// The unit has station 2 with word 0x10 holding 1234, two web tags under the prefix S (S.W on 0x10
// and S.P on 0xEFFB) and a web station named Nord in state 2. The first test checks those three
// values.
const char* const kCycleUnit = "station 2\nword 0x10 1234\n"
                               "webtag S.W 0x10 word short=kW long=\"Set point\" factor=2 decimals=1\n"
                               "webtag S.P 0xEFFB word\n"
                               "webstation 2 Nord 2\n";

// Each test gets a fresh simulated unit and an engine set to HTTP mode on it. Every cycle event is
// recorded under m_lock, so Events() can copy the list while the cycle keeps adding to it.
class HttpCycleTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // Boxes an earlier test's engine left on their way to this thread are not this test's.
        PumpUntil([] { return false; }, 100);
        // The earlier boxes are cleared only after the pump has let them arrive; clearing first
        // would leave late ones to be counted as this test's.
        m_boxes.m_boxes.clear();
        StartUnit(m_sim);
        SetHttpCycleObserver([this](const SHttpCycleEvent& event) {
            std::lock_guard lock(m_lock);
            m_events.push_back(event);
        });
        // Control start is on, one pass runs every 50 ms, and "S" is given as the station, the
        // same prefix the unit's web tags carry. The thread itself is started by each test, so a
        // test can set faults or asks first.
        m_engine.SetControlStart(TRUE);
        m_engine.SetHttpCyclePeriod(50);
        m_engine.SetHttpMode(Host(m_sim), "S");
    }
    void TearDown() override
    {
        // The engine thread is stopped before the observer is cleared and the server stopped, so
        // no pass is still running against either.
        m_engine.StopThread();
        SetHttpCycleObserver(nullptr);
        m_sim.Stop();
    }

    // Port 0 leaves the choice of port to the simulator, and HttpPort() reports the one taken.
    // Because the function returns void, the ASSERT only ends this helper; the calling test keeps
    // going.
    static void StartUnit(unitsim::CUnitSim& sim)
    {
        unitsim::CUnitSimOptions options;
        options.httpPort = 0;
        options.unitText = kCycleUnit;
        ASSERT_TRUE(sim.Start(options)) << sim.Error();
    }
    static CString Host(const unitsim::CUnitSim& sim)
    {
        return CString(("127.0.0.1:" + std::to_string(sim.HttpPort())).c_str());
    }

    // This returns a copy made under the lock, so callers can iterate it without holding m_lock.
    std::vector<SHttpCycleEvent> Events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    std::vector<SHttpCycleEvent> Events(SHttpCycleEvent::Kind kind)
    {
        std::vector<SHttpCycleEvent> out;
        for (const SHttpCycleEvent& event : Events()) {
            if (event.kind == kind)
                out.push_back(event);
        }
        return out;
    }
    bool WaitForEvents(SHttpCycleEvent::Kind kind, size_t count)
    {
        return PumpUntil([&] { return Events(kind).size() >= count; });
    }
    // Waits for `count` more deliveries to the control.
    bool WaitForPasses(const CHttpStandIn& control, int count)
    {
        // The target is counted from the passes already made: with 4 passes done and count 1, it
        // waits for 5.
        const int target = control.m_passes + count;
        return PumpUntil([&] { return control.m_passes >= target; });
    }

    unitsim::CUnitSim m_sim;
    std::mutex m_lock;
    std::vector<SHttpCycleEvent> m_events;
};

TEST_F(HttpCycleTest, TheFullListGoesOnceThenTheEightByteRequest)
{
    CHttpStandIn control(m_engine);
    control.AskTagId(kWordId);
    control.AskTagName("s.w");
    control.AskStation(2);
    ASSERT_TRUE(m_engine.StartThread());
    // Three posts are needed: the full list, then at least two short requests, so the second and
    // third can be compared.
    ASSERT_TRUE(WaitForEvents(SHttpCycleEvent::Post, 3));
    ASSERT_TRUE(WaitForPasses(control, 1));

    const std::vector<SHttpCycleEvent> posts = Events(SHttpCycleEvent::Post);
    // The first exchange carries 0xFFFFFFFF and the full list, since the unit has not yet given an
    // identifier. Every later post uses the identifier 1 from the reply.
    EXPECT_EQ(posts[0].exchangeId, 0xFFFFFFFFu);
    EXPECT_TRUE(posts[0].full);
    EXPECT_EQ(posts[1].exchangeId, 1u);
    EXPECT_FALSE(posts[1].full);
    // Identifier 1, version 3, empty, demand sampling 1, keep 1.
    EXPECT_EQ(posts[1].record, std::string("\x01\x00\x00\x00\x03\x01\x01\x01", 8));
    // An unchanged list sends the same 8 bytes again rather than the full list.
    EXPECT_EQ(posts[2].record, posts[1].record);

    ASSERT_EQ(control.m_values.count(kWordId), 1u);
    const OVN::TagValueRecord& value = control.m_values.at(kWordId);
    EXPECT_EQ(value.value.Type(), VT_I4);
    EXPECT_EQ(value.value.Get().lVal, 1234);
    EXPECT_FALSE(value.stale);
    EXPECT_NE(value.time, 0u);
    ASSERT_EQ(control.m_states.count(2), 1u);
    EXPECT_EQ(control.m_states.at(2).name, "Nord");
    EXPECT_EQ(control.m_states.at(2).state, 2u);
    // The unit's level reaches the engine with no notice box and no error box.
    EXPECT_EQ(m_engine.GetAccessLevel(), 3u);
    EXPECT_TRUE(m_boxes.m_boxes.empty());
}

TEST_F(HttpCycleTest, AListThatEmptiesGoesOnceWithTheKeepFlagCleared)
{
    CHttpStandIn control(m_engine);
    control.AskTagId(kWordId);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitForEvents(SHttpCycleEvent::Post, 2));
    // The control now asks for nothing, so the next pass finds the list empty.
    control.AskNothing();
    const size_t before = Events(SHttpCycleEvent::Post).size();
    // This counts only the posts sent since the list emptied whose last byte is 0, the keep flag
    // cleared.
    auto keepCleared = [&] {
        size_t count = 0;
        const std::vector<SHttpCycleEvent> posts = Events(SHttpCycleEvent::Post);
        for (size_t i = before; i < posts.size(); ++i)
            count += posts[i].record == std::string("\x01\x00\x00\x00\x03\x01\x01\x00", 8);
        return count;
    };
    ASSERT_TRUE(PumpUntil([&] { return keepCleared() == 1; }));
    const size_t cleared = Events(SHttpCycleEvent::Post).size();
    // Two more posts after the cleared one show that the empty list then goes with keep set to 1
    // again, not with keep 0 each pass.
    ASSERT_TRUE(WaitForEvents(SHttpCycleEvent::Post, cleared + 2));
    EXPECT_EQ(keepCleared(), 1u) << "the next passes send the empty list with keep 1";
    EXPECT_EQ(Events(SHttpCycleEvent::Post).back().record,
              std::string("\x01\x00\x00\x00\x03\x01\x01\x01", 8));
    EXPECT_EQ(Events(SHttpCycleEvent::Reply).back().values, 0u) << "the unit keeps an empty list";
}

TEST_F(HttpCycleTest, TheLevelIsCappedAndToldOnlyWhenItChanges)
{
    // The unit grants level 1, so the control is told once, with 1.
    m_sim.SetHttpLevel(1);
    CHttpStandIn control(m_engine);
    control.AskTagId(kWordId);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return control.m_levelNotices == 1; }));
    EXPECT_EQ(control.m_accessLevel, 1u);
    EXPECT_EQ(m_engine.GetAccessLevel(), 1u);
    // The unit now grants 7, but the control is told 3: the engine never reports more than 3.
    m_sim.SetHttpLevel(7);
    ASSERT_TRUE(PumpUntil([&] { return control.m_levelNotices == 2; }));
    EXPECT_EQ(control.m_accessLevel, 3u);
    ASSERT_TRUE(WaitForPasses(control, 3));
    EXPECT_EQ(control.m_levelNotices, 2) << "an unchanged level is not told again";
}

TEST_F(HttpCycleTest, AStaleValueKeepsItsLastValueAndTime)
{
    CHttpStandIn control(m_engine);
    control.AskTagId(kWordId);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return control.m_values.count(kWordId) == 1; }));
    // The time of the first fresh value is kept to check that a stale reply leaves it unchanged.
    const ULONGLONG time = control.m_values.at(kWordId).time;
    // The stale mark goes on before the word changes, so the 99 only arrives flagged as stale.
    m_sim.SetHttpStale(kWordId, true);
    m_sim.SetWord(0x10, 99);
    ASSERT_TRUE(PumpUntil([&] { return control.m_values.at(kWordId).stale; }));
    ASSERT_TRUE(WaitForPasses(control, 2));
    // While the value is stale, the control keeps the last fresh value, 1234, and its time, not
    // the 99 the unit now holds.
    EXPECT_EQ(control.m_values.at(kWordId).value.Get().lVal, 1234);
    EXPECT_EQ(control.m_values.at(kWordId).time, time);
    m_sim.SetHttpStale(kWordId, false);
    ASSERT_TRUE(PumpUntil([&] { return !control.m_values.at(kWordId).stale; }));
    EXPECT_EQ(control.m_values.at(kWordId).value.Get().lVal, 99);
}

TEST_F(HttpCycleTest, AServerThatIsDownCostsPassesAndMarksTheValuesStale)
{
    CHttpStandIn control(m_engine);
    control.AskTagId(kWordId);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return control.m_values.count(kWordId) == 1; }));
    // Stopping the server makes every later pass fail at the network level.
    m_sim.Stop();
    // Three failed passes are awaited, and the thread is still running after them: a down server
    // does not end the cycle.
    ASSERT_TRUE(WaitForEvents(SHttpCycleEvent::PassFailed, 3));
    EXPECT_TRUE(m_engine.IsThreadRunning());
    ASSERT_TRUE(PumpUntil([&] { return control.m_values.at(kWordId).stale; }));
    EXPECT_EQ(control.m_values.at(kWordId).value.Get().lVal, 1234);
    EXPECT_TRUE(m_boxes.m_boxes.empty()) << "network errors cost passes without a box";
}

TEST_F(HttpCycleTest, AListTheUnitForgotIsSentAgainUnderTheNewIdentifier)
{
    CHttpStandIn control(m_engine);
    control.AskTagId(kWordId);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitForEvents(SHttpCycleEvent::Post, 2));
    // The unit drops identifier 1, so the next short request refers to a list the unit no longer
    // has.
    m_sim.ForgetHttpExchanges();
    ASSERT_TRUE(PumpUntil([&] {
        const auto posts = Events(SHttpCycleEvent::Post);
        return !posts.empty() && posts.back().exchangeId == 2 && !posts.back().full;
    }));
    const std::vector<SHttpCycleEvent> posts = Events(SHttpCycleEvent::Post);
    // Before the short posts under identifier 2, the full list must have gone once under 2, and
    // the unit keeps only that identifier.
    auto full = std::find_if(posts.begin(), posts.end(),
                             [](const SHttpCycleEvent& post) { return post.full && post.exchangeId == 2; });
    ASSERT_NE(full, posts.end()) << "the full list again under identifier 2";
    EXPECT_EQ(m_sim.HttpExchangeIds(), std::vector<uint32_t>{2});
    // A fresh value through the new identifier shows the exchange works again after the full list
    // was sent anew.
    m_sim.SetWord(0x10, 4321);
    ASSERT_TRUE(PumpUntil([&] { return control.m_values.at(kWordId).value.Get().lVal == 4321; }));
}

TEST_F(HttpCycleTest, AStopDuringAHeldBackReplyEndsTheCycleWithoutUnregistering)
{
    unitsim::CHttpFault stall;
    // Every reply from the cycle's path is held back for a minute, far longer than the test waits.
    stall.path = "/system/orvanecomm.bin";
    stall.kind = unitsim::HttpFaultKind::Stall;
    stall.delay = 60000ms;
    m_sim.InjectHttpFault(stall);
    CHttpStandIn control(m_engine);
    control.AskTagId(kWordId);
    ASSERT_TRUE(m_engine.StartThread());
    // One post is awaited, so the stop arrives while that post's reply is held back.
    ASSERT_TRUE(WaitForEvents(SHttpCycleEvent::Post, 1));
    // The stall holds the reply for a minute; the stop does not wait for it.
    m_engine.StopThread();
    EXPECT_FALSE(m_engine.IsThreadRunning());
    EXPECT_TRUE(Events(SHttpCycleEvent::Unregister).empty()) << "no reply, no identifier to give back";
    // The control is still told that the engine stopped, even though the cycle ended without a
    // reply.
    ASSERT_TRUE(PumpUntil([&] { return control.m_stopped; }));
}

TEST_F(HttpCycleTest, AStopAfterAReplyUnregistersItsIdentifierOnce)
{
    CHttpStandIn control(m_engine);
    control.AskTagId(kWordId);
    ASSERT_TRUE(m_engine.StartThread());
    // After one delivered pass the unit has given identifier 1, so the stop has an identifier to
    // give back.
    ASSERT_TRUE(WaitForPasses(control, 1));
    m_engine.StopThread();
    // Exactly one unregister, for identifier 1, is expected, and the unit is left holding no
    // identifier.
    const std::vector<SHttpCycleEvent> unregisters = Events(SHttpCycleEvent::Unregister);
    ASSERT_EQ(unregisters.size(), 1u);
    EXPECT_EQ(unregisters[0].exchangeId, 1u);
    EXPECT_TRUE(m_sim.HttpExchangeIds().empty());
}

TEST_F(HttpCycleTest, RepliesThatDoNotReadCostTheirPassWithOneBox)
{
    struct Case
    {
        const char* what;
        unitsim::HttpFaultKind kind;
    } cases[] = {
        {"a value of an unknown type", unitsim::HttpFaultKind::BadVarType},
        {"a reply cut short", unitsim::HttpFaultKind::Truncate},
    };
    CHttpStandIn control(m_engine);
    control.AskTagId(kWordId);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitForPasses(control, 1));
    for (const Case& c : cases) {
        const size_t failed = Events(SHttpCycleEvent::PassFailed).size();
        unitsim::CHttpFault fault;
        fault.path = "/system/orvanecomm.bin";
        fault.kind = c.kind;
        // Each fault spoils two replies in a row. The test waits for two failed passes, then for a
        // fresh value once the unit answers normally again.
        fault.times = 2;
        m_sim.InjectHttpFault(fault);
        ASSERT_TRUE(WaitForEvents(SHttpCycleEvent::PassFailed, failed + 2)) << c.what;
        ASSERT_TRUE(PumpUntil([&] { return !control.m_values.at(kWordId).stale; })) << c.what;
        EXPECT_TRUE(m_engine.IsThreadRunning()) << c.what;
    }
    // The pump waits up to 500 ms for boxes that arrive late. After both cases exactly one box is
    // expected.
    PumpUntil([&] { return m_boxes.m_boxes.size() >= 1; }, 500);
    EXPECT_EQ(m_boxes.m_boxes.size(), 1u) << "one box for the two bad replies in a row";
}

TEST_F(HttpCycleTest, AChangeOfHostInHttpModeIsTakenAtTheRestart)
{
    unitsim::CUnitSim other;
    // The second unit runs the same unit text, but its word 0x10 is set to 777 so its values can
    // be told apart from the first unit's.
    StartUnit(other);
    other.SetWord(0x10, 777);
    CHttpStandIn control(m_engine);
    control.AskTagId(kWordId);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return control.m_values.count(kWordId) == 1; }));
    // The new host is only stored. The cycle switches to it once RequestRestart restarts the
    // engine, and then 777 appears.
    m_engine.SetHttpMode(Host(other), "S");
    m_engine.RequestRestart();
    ASSERT_TRUE(PumpUntil([&] { return control.m_values.at(kWordId).value.Get().lVal == 777; }));
    EXPECT_TRUE(m_engine.IsHttpMode()) << "a close keeps HTTP mode";
    // The first unit holds no identifier after the restart. The second unit is stopped here
    // because TearDown only stops m_sim.
    EXPECT_TRUE(m_sim.HttpExchangeIds().empty()) << "the first unit was given its identifier back";
    m_engine.StopThread();
    other.Stop();
}

TEST_F(HttpCycleTest, QueuedRequestsAreAnsweredAtOnce)
{
    CHttpStandIn control(m_engine);
    control.AskTagId(kWordId);
    CEngineStandIn owner(m_engine);
    int answered = 0, error = -1;
    owner.m_onRequestDone = [&](CCommRequest& request) {
        ++answered;
        error = request.m_error;
    };
    // A long period: the request is answered during the pause, not at the next pass.
    m_engine.SetHttpCyclePeriod(60000);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitForPasses(control, 1));
    // A GetInfo request is queued while the engine waits out the long period after its first pass.
    m_engine.m_requestQueue.Add(new CCommRequestGetInfo(owner.Handle()));
    ASSERT_TRUE(PumpUntil([&] { return answered == 1; }));
    // In HTTP mode the request comes back with kRequestCommError. It is not run against the unit.
    EXPECT_EQ(error, kRequestCommError);
    // Only one post was made, so the answer came during the pause and not from a second pass.
    EXPECT_EQ(Events(SHttpCycleEvent::Post).size(), 1u);
}

// These tests never start the engine thread, so WriteHttpTagValue alone sends requests to the
// unit's server.
class ValueWriteTest : public HttpCycleTest
{
};

TEST_F(ValueWriteTest, WritesLandInTheOrderTheyWereStarted)
{
    VARIANT five{}, seven{};
    five.vt = seven.vt = VT_I4;
    five.lVal = 5;
    seven.lVal = 7;
    // Each round starts 5 and then 7. The word reads 7 only if the writes reach the unit in the
    // order they were started.
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(WriteHttpTagValue(Host(m_sim), kWriteId, five, 20000).end, EWriteEnd::Written);
        EXPECT_EQ(WriteHttpTagValue(Host(m_sim), kWriteId, seven, 20000).end, EWriteEnd::Written);
        ASSERT_TRUE(WaitForValueWrites(20000));
        EXPECT_EQ(m_sim.Word(0xEFFB), 7) << round;
    }
    // The record's Base64 begins "++8C": a body URL-encoded would not have read.
    PumpUntil([&] { return !m_boxes.m_boxes.empty(); }, 200);
    EXPECT_TRUE(m_boxes.m_boxes.empty());
    const auto log = m_sim.HttpLog();
    // Ten log entries, two per round, all write posts; the first one went to the write path and
    // got status 200.
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log[0].target, "/system/settagvalue.bin");
    EXPECT_EQ(log[0].status, 200);
}

TEST_F(ValueWriteTest, AnErrorTextIsTheWritesReasonAndNoBox)
{
    unitsim::CHttpFault fault;
    fault.path = "/system/settagvalue.bin";
    fault.kind = unitsim::HttpFaultKind::ErrorText;
    fault.text = "refused by the unit";
    // The write path answers with an error text instead of a success.
    m_sim.InjectHttpFault(fault);
    VARIANT value{};
    value.vt = VT_I4;
    value.lVal = 9;
    const SWriteOutcome outcome = WriteHttpTagValue(Host(m_sim), kWriteId, value, 20000);
    EXPECT_EQ(outcome.end, EWriteEnd::Failed);
    EXPECT_NE(std::string(outcome.reason.GetString()).find("refused by the unit"), std::string::npos)
        << outcome.reason.GetString();
    // The asker tells, once: the writer shows nothing of its own.
    PumpUntil([&] { return !m_boxes.m_boxes.empty(); }, 200);
    EXPECT_TRUE(m_boxes.m_boxes.empty());
    // The unit's word keeps its initial 0, since the refused write changed nothing.
    EXPECT_EQ(m_sim.Word(0xEFFB), 0);
}

} // namespace

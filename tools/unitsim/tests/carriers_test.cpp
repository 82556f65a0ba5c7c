// The unit answering on its four carriers: replies, framing on streams, broadcast, requests it
// must not answer, and every injected fault on the carriers where it applies.
#include "testclient.h"

#include <gtest/gtest.h>

#include <thread>

using namespace unitsim;
using namespace std::chrono_literals;

namespace {

constexpr auto Patience = 3000ms;
// How long a reply that should not come is waited for.
constexpr auto Quiet = 150ms;

const char* const unitText = "station 1\n"
                             "word 0x0010 0x1234 0xABCD\n";

// Read two words at 0x0010, and the unit's reply.
const char* const readRequest = "01 04 00 10 00 02 70 0E";
const char* const readReply = "01 04 04 12 34 AB CD 01 97";
const char* const readReplyMbap = "00 01 00 00 00 07 01 04 04 12 34 AB CD";

class CarrierTest : public ::testing::Test
{
protected:
    void SetUp() override { StartUnit({}); }
    void TearDown() override { m_sim.Stop(); }

    void StartUnit(CUnitSimOptions options)
    {
        m_sim.Stop();
        options.unitText = unitText;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }

    // The reply to the read request, as the carrier carries it.
    static std::vector<uint8_t> GoodReply(Transport t)
    {
        return Hex(t == Transport::ModbusTcp ? readReplyMbap : readReply);
    }

    // Sends the read request and expects the good reply, all of it and nothing more.
    void ExpectGoodExchange(CTestClient& client)
    {
        ASSERT_TRUE(client.Send(client.Wire(readRequest)));
        auto expected = GoodReply(client.Carrier());
        EXPECT_EQ(client.Receive(expected.size(), Patience), expected);
        EXPECT_FALSE(WaitReadable(client.Fd(), 20ms));
    }

    CUnitSim m_sim;
};

} // namespace

TEST_F(CarrierTest, AnswersOnEveryCarrier)
{
    for (Transport t : allCarriers) {
        SCOPED_TRACE(TransportName(t));
        CTestClient client(m_sim, t);
        ASSERT_TRUE(client.IsOpen());
        ExpectGoodExchange(client);
        // The transaction id comes back as it was sent.
        if (t == Transport::ModbusTcp) {
            ASSERT_TRUE(client.Send(client.Wire(readRequest, 0xBEEF)));
            EXPECT_EQ(client.Receive(13, Patience), Hex("BE EF 00 00 00 07 01 04 04 12 34 AB CD"));
        }
    }
}

TEST_F(CarrierTest, BackToBackRequestsOnAStreamAreAnsweredWithoutASilence)
{
    // A silence far longer than the test waits: only the requests' own lengths can cut them.
    CUnitSimOptions options;
    options.frameSilence = 10s;
    StartUnit(options);
    const char* const twoRequests = "01 04 00 10 00 02 70 0E 01 06 00 30 BE EF B9 E9";
    const char* const twoReplies = "01 04 04 12 34 AB CD 01 97 01 06 00 30 BE EF B9 E9";
    for (Transport t : {Transport::Serial, Transport::RtuTcp}) {
        SCOPED_TRACE(TransportName(t));
        m_sim.ClearRequestLog();
        CTestClient client(m_sim, t);
        ASSERT_TRUE(client.Send(Hex(twoRequests)));
        EXPECT_EQ(client.Receive(Hex(twoReplies).size(), Patience), Hex(twoReplies));
        auto log = m_sim.RequestLog();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].bytes, Hex(readRequest));
        EXPECT_EQ(log[1].bytes, Hex("01 06 00 30 BE EF B9 E9"));
    }
}

TEST_F(CarrierTest, BroadcastIsCarriedOutWithoutReply)
{
    for (Transport t : allCarriers) {
        SCOPED_TRACE(TransportName(t));
        m_sim.SetWord(0x0030, 0);
        m_sim.ClearRequestLog();
        CTestClient client(m_sim, t);
        ASSERT_TRUE(client.Send(client.Wire("00 06 00 30 BE EF B8 38")));
        ASSERT_TRUE(m_sim.WaitForRequests(1, Patience));
        EXPECT_EQ(m_sim.Word(0x0030), 0xBEEF);
        EXPECT_FALSE(WaitReadable(client.Fd(), Quiet));
    }
}

TEST_F(CarrierTest, RequestsNotForTheUnitGetNothingAndTakeNoFault)
{
    const struct
    {
        Transport transport;
        std::vector<const char*> unanswered; // as sent on the carrier
        const char* faultyReply;             // the reply the queued fault then spoils
    } cases[] = {
        {Transport::Serial,
         {"02 04 00 10 00 02 70 3D", "01 04 00 10 00 02 70 0F", "00 04 00 10 00 02 71 DF"},
         "02 04 04 12 34 AB CD 32 97"},
        {Transport::RtuTcp,
         {"02 04 00 10 00 02 70 3D", "01 04 00 10 00 02 70 0F"},
         "02 04 04 12 34 AB CD 32 97"},
        {Transport::RtuUdp,
         {"02 04 00 10 00 02 70 3D", "01 04 00 10 00 02 70 0F"},
         "02 04 04 12 34 AB CD 32 97"},
        {Transport::ModbusTcp,
         {"00 01 00 00 00 06 02 04 00 10 00 02", "00 01 00 01 00 06 01 04 00 10 00 02",
          "00 01 00 00 00 06 00 04 00 10 00 02"},
         "00 01 00 00 00 07 02 04 04 12 34 AB CD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TransportName(c.transport));
        m_sim.ClearFaults();
        m_sim.ClearRequestLog();
        m_sim.InjectFault({FaultKind::WrongStation});
        CTestClient client(m_sim, c.transport);
        for (size_t i = 0; i < c.unanswered.size(); ++i) {
            SCOPED_TRACE(c.unanswered[i]);
            ASSERT_TRUE(client.Send(Hex(c.unanswered[i])));
            // Logged (so cut apart from what follows) and not answered.
            ASSERT_TRUE(m_sim.WaitForRequests(i + 1, Patience));
            EXPECT_FALSE(WaitReadable(client.Fd(), Quiet));
        }
        ASSERT_TRUE(client.Send(client.Wire(readRequest)));
        EXPECT_EQ(client.Receive(Hex(c.faultyReply).size(), Patience), Hex(c.faultyReply));
        EXPECT_EQ(m_sim.RequestLog().size(), c.unanswered.size() + 1);
    }
}

TEST_F(CarrierTest, DatagramRepliesGoToTheirSender)
{
    CTestClient a(m_sim, Transport::RtuUdp);
    CTestClient b(m_sim, Transport::RtuUdp);
    ASSERT_TRUE(a.Send(Hex(readRequest)));
    ASSERT_TRUE(b.Send(Hex("01 03 00 10 00 02 C5 CE")));
    EXPECT_EQ(a.Receive(9, Patience), Hex(readReply));
    EXPECT_EQ(b.Receive(9, Patience), Hex("01 03 04 12 34 AB CD 00 20"));
    EXPECT_FALSE(WaitReadable(a.Fd(), 20ms));
}

namespace {

enum class Outcome { Bytes, Silence, Closed };

struct CFaultCase
{
    const char* name;
    CFault fault;
    Outcome rtu;
    const char* rtuReply; // serial, RTU over TCP and UDP
    Outcome mbap;
    const char* mbapReply;
    Outcome rtuDatagram = Outcome::Bytes; // UDP where it differs from the streams
    size_t datagrams = 1;                 // datagrams that carry the reply over UDP
};

} // namespace

TEST_F(CarrierTest, EveryFaultOnEveryCarrier)
{
    const CFaultCase cases[] = {
        {"silence", {FaultKind::Silence}, Outcome::Silence, "", Outcome::Silence, "", Outcome::Silence},
        {"delay", {FaultKind::Delay, 1, 300ms}, Outcome::Bytes, readReply, Outcome::Bytes, readReplyMbap},
        {"bad crc",
         {FaultKind::BadCrc},
         Outcome::Bytes,
         "01 04 04 12 34 AB CD FE 68",
         Outcome::Bytes,
         readReplyMbap},
        {"wrong station",
         {FaultKind::WrongStation},
         Outcome::Bytes,
         "02 04 04 12 34 AB CD 32 97",
         Outcome::Bytes,
         "00 01 00 00 00 07 02 04 04 12 34 AB CD"},
        {"station zero",
         {FaultKind::StationZero},
         Outcome::Bytes,
         "00 04 04 12 34 AB CD 11 57",
         Outcome::Bytes,
         "00 01 00 00 00 07 00 04 04 12 34 AB CD"},
        {"wrong function",
         {FaultKind::WrongFunction},
         Outcome::Bytes,
         "01 05 04 12 34 AB CD 00 46",
         Outcome::Bytes,
         "00 01 00 00 00 07 01 05 04 12 34 AB CD"},
        {"exception 4",
         {FaultKind::Exception, 1, 0ms, 4},
         Outcome::Bytes,
         "01 84 04 42 C3",
         Outcome::Bytes,
         "00 01 00 00 00 03 01 84 04"},
        {"drop connection",
         {FaultKind::DropConnection},
         Outcome::Closed,
         "",
         Outcome::Closed,
         "",
         Outcome::Silence},
        {"split bytes",
         {FaultKind::SplitBytes},
         Outcome::Bytes,
         readReply,
         Outcome::Bytes,
         readReplyMbap,
         Outcome::Bytes,
         9},
        {"garbage first",
         {FaultKind::GarbageFirst},
         Outcome::Bytes,
         "AA 55 00 01 04 04 12 34 AB CD 01 97",
         Outcome::Bytes,
         "AA 55 00 00 01 00 00 00 07 01 04 04 12 34 AB CD",
         Outcome::Bytes,
         2},
        {"wrong transaction id",
         {FaultKind::WrongTransactionId},
         Outcome::Bytes,
         readReply,
         Outcome::Bytes,
         "00 02 00 00 00 07 01 04 04 12 34 AB CD"},
        {"zero transaction id",
         {FaultKind::ZeroTransactionId},
         Outcome::Bytes,
         readReply,
         Outcome::Bytes,
         "00 00 00 00 00 07 01 04 04 12 34 AB CD"},
    };
    for (const auto& c : cases) {
        for (Transport t : allCarriers) {
            SCOPED_TRACE(std::string(c.name) + " on " + TransportName(t));
            bool mbap = t == Transport::ModbusTcp;
            Outcome outcome = mbap                                                          ? c.mbap
                              : (t == Transport::RtuUdp && c.rtuDatagram != Outcome::Bytes) ? c.rtuDatagram
                                                                                            : c.rtu;
            // Serial and UDP have no connection to close: the reply is lost instead.
            if (outcome == Outcome::Closed && t == Transport::Serial)
                outcome = Outcome::Silence;
            auto expected = Hex(mbap ? c.mbapReply : c.rtuReply);

            m_sim.ClearRequestLog();
            m_sim.InjectFault(c.fault);
            CTestClient client(m_sim, t);
            ASSERT_TRUE(client.IsOpen());
            auto sent = std::chrono::steady_clock::now();
            ASSERT_TRUE(client.Send(client.Wire(readRequest)));
            switch (outcome) {
            case Outcome::Bytes: {
                EXPECT_EQ(client.Receive(expected.size(), Patience), expected);
                auto elapsed = std::chrono::steady_clock::now() - sent;
                if (c.fault.kind == FaultKind::Delay) {
                    EXPECT_GE(elapsed, c.fault.delay);
                }
                // One byte a millisecond: the last byte cannot come sooner.
                if (c.fault.kind == FaultKind::SplitBytes) {
                    EXPECT_GE(elapsed, std::chrono::milliseconds(expected.size() - 1));
                }
                if (t == Transport::RtuUdp) {
                    EXPECT_EQ(client.Reads(), c.datagrams);
                }
                EXPECT_FALSE(WaitReadable(client.Fd(), 20ms));
                break;
            }
            case Outcome::Silence:
                ASSERT_TRUE(m_sim.WaitForRequests(1, Patience));
                EXPECT_FALSE(WaitReadable(client.Fd(), Quiet));
                break;
            case Outcome::Closed:
                EXPECT_TRUE(client.Receive(1, Patience).empty());
                EXPECT_TRUE(client.Ended());
                break;
            }
            // The unit saw the request once, and the fault is used up: the next one is answered.
            EXPECT_EQ(m_sim.RequestLog().size(), 1u);
            CTestClient next(m_sim, t);
            ExpectGoodExchange(outcome == Outcome::Closed ? next : client);
        }
    }
}

TEST_F(CarrierTest, RefusedOrLostRequestsAreNotCarriedOut)
{
    const struct
    {
        const char* name;
        CFault fault;
        bool carriedOut;
    } cases[] = {
        {"exception", {FaultKind::Exception}, false},       {"silence", {FaultKind::Silence}, false},
        {"drop", {FaultKind::DropConnection}, false},       {"bad crc", {FaultKind::BadCrc}, true},
        {"wrong station", {FaultKind::WrongStation}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim.SetWord(0x0030, 0);
        m_sim.ClearRequestLog();
        m_sim.InjectFault(c.fault);
        CTestClient client(m_sim, Transport::RtuTcp);
        ASSERT_TRUE(client.Send(Hex("01 06 00 30 BE EF B9 E9")));
        ASSERT_TRUE(m_sim.WaitForRequests(1, Patience));
        EXPECT_EQ(m_sim.Word(0x0030), c.carriedOut ? 0xBEEF : 0);
    }
}

TEST_F(CarrierTest, FaultCounts)
{
    CTestClient client(m_sim, Transport::RtuUdp);
    // The reply in as many bytes as a good one has, or fewer when the unit stops short.
    auto exchange = [&] {
        EXPECT_TRUE(client.Send(Hex(readRequest)));
        return client.Receive(9, 300ms);
    };
    const auto spoiled = Hex("02 04 04 12 34 AB CD 32 97");

    m_sim.InjectFault({FaultKind::WrongStation, 2});
    EXPECT_EQ(exchange(), spoiled);
    EXPECT_EQ(exchange(), spoiled);
    EXPECT_EQ(exchange(), Hex(readReply));

    // Two faults queued apply one after the other.
    m_sim.InjectFault({FaultKind::WrongStation});
    m_sim.InjectFault({FaultKind::Exception, 1, 0ms, 2});
    EXPECT_EQ(exchange(), spoiled);
    EXPECT_EQ(exchange(), Hex("01 84 02 C2 C1"));
    EXPECT_EQ(exchange(), Hex(readReply));

    // 0: until cleared; a negative count is no fault.
    m_sim.InjectFault({FaultKind::WrongStation, 0});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exchange(), spoiled);
    m_sim.ClearFaults();
    m_sim.InjectFault({FaultKind::WrongStation, -1});
    EXPECT_EQ(exchange(), Hex(readReply));
}

// A fault with match= and after= takes only the requests it names, after those it waits for;
// the others are answered as if it were not there.
TEST_F(CarrierTest, MatchedFaultWaitsForItsRequests)
{
    CTestClient client(m_sim, Transport::RtuTcp);
    const auto spoiled = Hex("02 04 04 12 34 AB CD 32 97");
    CFault fault{FaultKind::WrongStation, 1};
    fault.after = 1;
    fault.match = Hex("04 00 10 00 02");
    m_sim.InjectFault(fault);
    auto exchange = [&](const char* request, size_t size) {
        EXPECT_TRUE(client.Send(Hex(request)));
        return client.Receive(size, Patience);
    };
    EXPECT_EQ(exchange(readRequest, 9), Hex(readReply)); // the one it waits for
    EXPECT_EQ(exchange("01 04 00 11 00 01 61 CF", 7), Hex("01 04 02 AB CD 07 95"));
    EXPECT_EQ(exchange(readRequest, 9), spoiled);
    EXPECT_EQ(exchange(readRequest, 9), Hex(readReply));
}

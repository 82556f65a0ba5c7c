// What each fault does to a reply, worked out without a carrier; the live carriers are in
// unitsim_fault_test.cpp.
#include "faults.h"
#include "testbytes.h"

#include <gtest/gtest.h>

using namespace unitsim;
using namespace std::chrono_literals;

TEST(Faults, PlannedReplies)
{
    // The true reply: station 1, function 3, two data bytes; transaction id 0x0102.
    struct CWrite
    {
        std::chrono::milliseconds after;
        const char* bytes;
    };
    const struct
    {
        const char* name;
        Transport transport;
        std::optional<CFault> fault;
        std::vector<CWrite> writes;
        bool close;
    } cases[] = {
        {"none, rtu", Transport::Serial, std::nullopt, {{0ms, "01 03 02 00 2A 39 9B"}}, false},
        {"none, modbus/tcp",
         Transport::ModbusTcp,
         std::nullopt,
         {{0ms, "01 02 00 00 00 05 01 03 02 00 2A"}},
         false},
        {"silence", Transport::RtuTcp, CFault{FaultKind::Silence}, {}, false},
        {"delay",
         Transport::Serial,
         CFault{FaultKind::Delay, 1, 250ms},
         {{250ms, "01 03 02 00 2A 39 9B"}},
         false},
        {"bad crc", Transport::RtuUdp, CFault{FaultKind::BadCrc}, {{0ms, "01 03 02 00 2A C6 64"}}, false},
        {"bad crc has no crc to spoil on modbus/tcp",
         Transport::ModbusTcp,
         CFault{FaultKind::BadCrc},
         {{0ms, "01 02 00 00 00 05 01 03 02 00 2A"}},
         false},
        {"wrong station",
         Transport::Serial,
         CFault{FaultKind::WrongStation},
         {{0ms, "02 03 02 00 2A 7D 9B"}},
         false},
        {"station zero",
         Transport::Serial,
         CFault{FaultKind::StationZero},
         {{0ms, "00 03 02 00 2A 04 5B"}},
         false},
        {"wrong function",
         Transport::Serial,
         CFault{FaultKind::WrongFunction},
         {{0ms, "01 02 02 00 2A 38 67"}},
         false},
        {"exception 2", Transport::Serial, CFault{FaultKind::Exception}, {{0ms, "01 83 02 C0 F1"}}, false},
        {"exception 4",
         Transport::ModbusTcp,
         CFault{FaultKind::Exception, 1, 0ms, 4},
         {{0ms, "01 02 00 00 00 03 01 83 04"}},
         false},
        {"drop, tcp", Transport::ModbusTcp, CFault{FaultKind::DropConnection}, {}, true},
        {"drop, rtu over tcp", Transport::RtuTcp, CFault{FaultKind::DropConnection}, {}, true},
        {"drop is silence on the line", Transport::Serial, CFault{FaultKind::DropConnection}, {}, false},
        {"drop is silence over udp", Transport::RtuUdp, CFault{FaultKind::DropConnection}, {}, false},
        {"split",
         Transport::Serial,
         CFault{FaultKind::SplitBytes},
         {{0ms, "01"}, {1ms, "03"}, {2ms, "02"}, {3ms, "00"}, {4ms, "2A"}, {5ms, "39"}, {6ms, "9B"}},
         false},
        {"garbage first",
         Transport::RtuTcp,
         CFault{FaultKind::GarbageFirst},
         {{0ms, "AA 55 00"}, {0ms, "01 03 02 00 2A 39 9B"}},
         false},
        {"wrong transaction id",
         Transport::ModbusTcp,
         CFault{FaultKind::WrongTransactionId},
         {{0ms, "01 03 00 00 00 05 01 03 02 00 2A"}},
         false},
        {"zero transaction id",
         Transport::ModbusTcp,
         CFault{FaultKind::ZeroTransactionId},
         {{0ms, "00 00 00 00 00 05 01 03 02 00 2A"}},
         false},
        {"transaction ids do not exist on rtu",
         Transport::Serial,
         CFault{FaultKind::ZeroTransactionId},
         {{0ms, "01 03 02 00 2A 39 9B"}},
         false},
        {"trickled: split at the spacing asked",
         Transport::RtuUdp,
         CFault{FaultKind::SplitBytes, 1, 40ms},
         {{0ms, "01"},
          {40ms, "03"},
          {80ms, "02"},
          {120ms, "00"},
          {160ms, "2A"},
          {200ms, "39"},
          {240ms, "9B"}},
         false},
        {"oversized: the byte count counts two more bytes",
         Transport::Serial,
         CFault{FaultKind::Oversized},
         {{0ms, "01 03 04 00 2A EE EE 16 17"}},
         false},
        {"oversized, modbus/tcp: the header counts them too",
         Transport::ModbusTcp,
         CFault{FaultKind::Oversized},
         {{0ms, "01 02 00 00 00 07 01 03 04 00 2A EE EE"}},
         false},
        {"echo mismatch leaves a read's reply alone",
         Transport::Serial,
         CFault{FaultKind::EchoMismatch},
         {{0ms, "01 03 02 00 2A 39 9B"}},
         false},
        {"dropped mid-reply, rtu over tcp",
         Transport::RtuTcp,
         CFault{FaultKind::DropMidReply},
         {{0ms, "01 03 02"}},
         true},
        {"dropped mid-reply: the line just stops",
         Transport::Serial,
         CFault{FaultKind::DropMidReply},
         {{0ms, "01 03 02"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = PlanReply(c.transport, 0x0102, 1, Hex("03 02 00 2A"), c.fault);
        ASSERT_EQ(plan.writes.size(), c.writes.size());
        for (size_t i = 0; i < plan.writes.size(); ++i) {
            EXPECT_EQ(plan.writes[i].after, c.writes[i].after);
            EXPECT_EQ(plan.writes[i].bytes, Hex(c.writes[i].bytes));
        }
        EXPECT_EQ(plan.close, c.close);
    }
    // The next id after the highest is 1, never 0.
    auto wrapped =
        PlanReply(Transport::ModbusTcp, 0xFFFF, 1, Hex("03 02 00 2A"), CFault{FaultKind::WrongTransactionId});
    ASSERT_EQ(wrapped.writes.size(), 1u);
    EXPECT_EQ(wrapped.writes[0].bytes, Hex("00 01 00 00 00 05 01 03 02 00 2A"));
}

// A write's acknowledgement: the address and value it repeats, and bytes beyond it.
TEST(Faults, AcknowledgementsOfWrites)
{
    const auto pdu = Hex("06 00 10 12 34");
    auto mismatch = PlanReply(Transport::Serial, 0, 1, pdu, CFault{FaultKind::EchoMismatch});
    ASSERT_EQ(mismatch.writes.size(), 1u);
    EXPECT_EQ(mismatch.writes[0].bytes, Hex("01 06 00 11 12 34 D4 B8"));
    auto oversized = PlanReply(Transport::Serial, 0, 1, pdu, CFault{FaultKind::Oversized});
    ASSERT_EQ(oversized.writes.size(), 1u);
    EXPECT_EQ(oversized.writes[0].bytes, Hex("01 06 00 10 12 34 EE EE AF 5E"));
}

TEST(Faults, QueueAppliesInOrderAndCounts)
{
    CFaultQueue queue;
    queue.Push({FaultKind::Silence, 2});
    queue.Push({FaultKind::BadCrc, 1});
    queue.Push({FaultKind::Delay, -1}); // refused
    queue.Push({FaultKind::WrongStation, 0});
    const FaultKind expected[] = {FaultKind::Silence,      FaultKind::Silence,      FaultKind::BadCrc,
                                  FaultKind::WrongStation, FaultKind::WrongStation, FaultKind::WrongStation};
    for (FaultKind kind : expected) {
        auto fault = queue.Take();
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->kind, kind);
    }
    queue.Clear();
    EXPECT_FALSE(queue.Take());
}

TEST(Faults, KindNames)
{
    for (const char* name :
         {"Silence", "delay", "BADCRC", "WrongStation", "StationZero", "WrongFunction", "Exception",
          "DropConnection", "SplitBytes", "GarbageFirst", "WrongTransactionId", "ZeroTransactionId",
          "oversized", "EchoMismatch", "dropmidreply"}) {
        SCOPED_TRACE(name);
        FaultKind kind;
        ASSERT_TRUE(ParseFaultKind(name, kind));
        FaultKind again;
        ASSERT_TRUE(ParseFaultKind(FaultKindName(kind), again));
        EXPECT_EQ(again, kind);
    }
    FaultKind kind;
    EXPECT_FALSE(ParseFaultKind("drop", kind));
    EXPECT_FALSE(ParseFaultKind("", kind));
}

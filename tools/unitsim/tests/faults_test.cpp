// What each fault does to a reply, worked out without a carrier; the live carriers are in
// unitsim_fault_test.cpp.
#include "faults.h"
#include "httpfaults.h"
#include "testbytes.h"

#include <gtest/gtest.h>

using namespace unitsim;
using namespace std::chrono_literals;

// PlanReply takes the carrier, the transaction id, the station, the PDU and an optional fault, and
// returns a plan. The plan holds timed writes and a close flag. Each case pins down every write's
// delay and bytes exactly. Every case plans the reply to the same PDU, so the rows differ only by
// carrier and fault.
TEST(Faults, PlannedReplies)
{
    // The true reply: station 1, function 3, two data bytes; transaction id 0x0102.
    struct CWrite
    {
        // The delay the plan gives this write. It is compared exactly, so a split at 40ms must
        // produce 0, 40, 80 and onward, not a rounded spacing.
        std::chrono::milliseconds after;
        const char* bytes;
    };
    const struct
    {
        const char* name;
        Transport transport;
        std::optional<CFault> fault;
        std::vector<CWrite> writes;
        // Whether the plan ends by closing the connection. In these cases it is expected only for
        // the drop faults on ModbusTcp and RtuTcp; the serial line and UDP only fall silent.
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
    // Every case uses the same request: transaction id 0x0102, station 1 and PDU "03 02 00 2A". On
    // ModbusTcp the header's length 5 counts the unit id plus these four bytes (1 + 4 = 5).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = PlanReply(c.transport, 0x0102, 1, Hex("03 02 00 2A"), c.fault);
        // The sizes are checked first and fatally, so the loop below never indexes past the end of
        // either list.
        ASSERT_EQ(plan.writes.size(), c.writes.size());
        for (size_t i = 0; i < plan.writes.size(); ++i) {
            EXPECT_EQ(plan.writes[i].after, c.writes[i].after);
            // The expected text goes through Hex, so it is compared as bytes and spacing in the
            // table does not matter.
            EXPECT_EQ(plan.writes[i].bytes, Hex(c.writes[i].bytes));
        }
        EXPECT_EQ(plan.close, c.close);
    }
    // The next id after the highest is 1, never 0.
    auto wrapped =
        PlanReply(Transport::ModbusTcp, 0xFFFF, 1, Hex("03 02 00 2A"), CFault{FaultKind::WrongTransactionId});
    // WrongTransactionId moves the id up by one, as 0x0102 became 0x0103 in the table. From 0xFFFF
    // it would wrap to 0, and the plan skips that to 1.
    ASSERT_EQ(wrapped.writes.size(), 1u);
    // Only the first two bytes change. The protocol id 0, length 5, unit 1 and PDU stay as in the
    // true reply.
    EXPECT_EQ(wrapped.writes[0].bytes, Hex("00 01 00 00 00 05 01 03 02 00 2A"));
}

// A write's acknowledgement: the address and value it repeats, and bytes beyond it.
TEST(Faults, AcknowledgementsOfWrites)
{
    // Function 6 with address 0x0010 and value 0x1234. The true acknowledgement repeats these four
    // bytes after the station.
    const auto pdu = Hex("06 00 10 12 34");
    // The transaction id 0 plays no part on the serial line, where frames carry none.
    auto mismatch = PlanReply(Transport::Serial, 0, 1, pdu, CFault{FaultKind::EchoMismatch});
    ASSERT_EQ(mismatch.writes.size(), 1u);
    // EchoMismatch raises the echoed address from 0x0010 to 0x0011 and keeps the value. On the
    // read in the table above, it left the reply unchanged.
    EXPECT_EQ(mismatch.writes[0].bytes, Hex("01 06 00 11 12 34 D4 B8"));
    auto oversized = PlanReply(Transport::Serial, 0, 1, pdu, CFault{FaultKind::Oversized});
    ASSERT_EQ(oversized.writes.size(), 1u);
    // Oversized appends two EE bytes after the true echo, and new CRC bytes follow them.
    EXPECT_EQ(oversized.writes[0].bytes, Hex("01 06 00 10 12 34 EE EE AF 5E"));
}

TEST(Faults, QueueAppliesInOrderAndCounts)
{
    // Faults are taken one request at a time: Take gets the request's PDU and returns the fault
    // that request meets, or nothing.
    CFaultQueue queue;
    // The second field is times: this Silence meets two requests before the next fault is reached.
    queue.Push({FaultKind::Silence, 2});
    queue.Push({FaultKind::BadCrc, 1});
    // It is left out of the expected list below, so a refused push leaves no trace in the queue.
    queue.Push({FaultKind::Delay, -1}); // refused
    // A times of 0 is kept, not dropped. The fault then meets every later request; the last three
    // checks show it repeating.
    queue.Push({FaultKind::WrongStation, 0});
    const FaultKind expected[] = {FaultKind::Silence,      FaultKind::Silence,      FaultKind::BadCrc,
                                  FaultKind::WrongStation, FaultKind::WrongStation, FaultKind::WrongStation};
    for (FaultKind kind : expected) {
        auto fault = queue.Take(Hex("03 00 10 00 01"));
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->kind, kind);
    }
    // Clear is the only way past the times=0 fault, which would otherwise never run out.
    queue.Clear();
    EXPECT_FALSE(queue.Take(Hex("03 00 10 00 01")));
}

// A fault with match= and after= meets only the requests it names, and only once the
// requests it waits for have passed it.
TEST(Faults, MatchedAndWaitingFaults)
{
    // Builds a fault from kind, times, the wait count after and the match bytes. An empty match
    // string meets any request, as the Delay in the third case shows.
    auto fault = [](FaultKind kind, int times, int after, const char* match) {
        CFault f{kind, times};
        f.after = after;
        f.match = Hex(match);
        return f;
    };
    struct CCase
    {
        const char* name;
        std::vector<CFault> queued;
        std::vector<const char*> requests; // bytes from the function code on
        // An int rather than FaultKind, so that -1 can stand for no fault met.
        std::vector<int> met;              // the kind met by each request, -1: none
    };
    const int none = -1, silence = int(FaultKind::Silence), drop = int(FaultKind::DropConnection),
              delay = int(FaultKind::Delay);
    // Trace of the third case. "03…" does not match Silence's "06" and meets Delay, which has one
    // use left. "06…" meets Silence, which comes first. The next "06…" finds Silence used up and
    // takes Delay's last use. "10" finds the queue empty.
    const CCase cases[] = {
        {"a matched fault lets other requests by",
         {fault(FaultKind::Silence, 1, 0, "06 FF 31")},
         {"03 FF 31 00 01", "06 FF 09 00 03", "06 FF 31 00 03", "06 FF 31 00 04"},
         {none, none, silence, none}},
        {"after=2 lets two matching requests pass, others do not count",
         {fault(FaultKind::DropConnection, 1, 2, "49")},
         {"49 01", "03 00 10 00 01", "49 02", "49 02", "49 03"},
         {none, none, none, drop, none}},
        {"the first matching fault is met; one that does not match stays queued",
         {fault(FaultKind::Silence, 1, 0, "06"), fault(FaultKind::Delay, 2, 0, "")},
         {"03 00 00 00 01", "06 00 01 00 02", "06 00 01 00 02", "10"},
         {delay, silence, delay, none}},
        {"a waiting fault counts the matching requests that reach it",
         {fault(FaultKind::Delay, 1, 0, "03"), fault(FaultKind::Silence, 1, 1, "")},
         {"03 00 00 00 01", "05 00 00 FF 00", "05 00 00 FF 00"},
         {delay, none, silence}},
        {"times=0 holds the fault after its wait",
         {fault(FaultKind::Silence, 0, 1, "0617")},
         {"06 17", "06 17 00", "06 17 01", "06 16"},
         {none, silence, silence, none}},
        {"a match longer than the request does not match it",
         {fault(FaultKind::Silence, 1, 0, "06 56 17 00")},
         {"06 56 17", "06 56 17 00 05"},
         {none, silence}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFaultQueue queue;
        for (const CFault& f : c.queued)
            queue.Push(f);
        for (size_t i = 0; i < c.requests.size(); ++i) {
            SCOPED_TRACE(c.requests[i]);
            // Trace of the after=2 case. "49 01" is the first wait and "03…" does not count. The
            // first "49 02" is the second wait, the next "49 02" meets the drop, and "49 03" finds
            // it spent.
            auto met = queue.Take(Hex(c.requests[i]));
            EXPECT_EQ(met ? int(met->kind) : none, c.met[i]);
        }
    }
}

// ParseFaultCommand fills the fault or returns false with an error text. DescribeFault shows what
// was parsed. Defaults seen here are times 1, code 2 and delay 0ms, but 1000ms for Delay. Match is
// shown as uppercase hex without spaces. Refused inputs include an empty match, an odd digit
// count, a non-hex digit, after outside 0 to 65535, a second bare number and empty text.
TEST(Faults, FaultCommands)
{
    const struct
    {
        const char* args;
        const char* shown; // nullptr: refused
    } cases[] = {
        {"silence", "fault queued: Silence times=1 delay=0ms code=2"},
        {"Delay 3", "fault queued: Delay times=3 delay=1000ms code=2"},
        {"DropConnection after=4 match=49",
         "fault queued: DropConnection times=1 delay=0ms code=2 after=4 match=49"},
        {"silence 0 match=06ff31", "fault queued: Silence times=0 delay=0ms code=2 match=06FF31"},
        {"exception code=3 match=0656170000",
         "fault queued: Exception times=1 delay=0ms code=3 match=0656170000"},
        {"silence match=", nullptr},
        {"silence match=6", nullptr},
        {"silence match=0G", nullptr},
        {"silence after=65536", nullptr},
        {"silence after=-1", nullptr},
        {"silence 2 3", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // It starts as BadCrc and every accepted case names another kind, so a matching
        // description proves the parse replaced the kind.
        CFault fault{FaultKind::BadCrc};
        std::string error;
        bool ok = ParseFaultCommand(c.args, fault, error);
        // The error text is printed only when the outcome differs, to show why a case was refused.
        EXPECT_EQ(ok, c.shown != nullptr) << error;
        if (ok && c.shown) {
            EXPECT_EQ(DescribeFault(fault), c.shown);
        }
        if (!ok) {
            // A refusal must always say why; an empty error counts as a failure.
            EXPECT_FALSE(error.empty());
        }
    }
}

// A fault's kind missing or not known, on the unit's line and its web server: the kind given
// named back (what is not printable as '?'), and the kinds taken.
TEST(Faults, AKindMissingOrUnknownIsNamedWithTheKinds)
{
    // The kinds in the order the error lists them, joined by ", ".
    const std::string kinds = "Silence, Delay, BadCrc, WrongStation, StationZero, WrongFunction, Exception, "
                              "DropConnection, SplitBytes, GarbageFirst, WrongTransactionId, ZeroTransactionId, "
                              "Oversized, EchoMismatch, DropMidReply";
    const std::string httpKinds =
        "Status, ErrorText, Truncate, BadVarType, Stall, Trickle, Reset, Redirect, NoLength, TwoLengths, NotHttp";
    // Only the first word is named back: "drop 2 match=03" reports just "drop". A non-printable
    // byte is shown as '?'.
    const struct
    {
        bool http;
        const char* args;
        std::string error;
    } cases[] = {
        {false, "", "fault needs a kind: " + kinds},
        {false, "Nope", "unknown fault kind Nope; the kinds: " + kinds},
        {false, "drop 2 match=03", "unknown fault kind drop; the kinds: " + kinds},
        {false, "Sil\x01nce", "unknown fault kind Sil?nce; the kinds: " + kinds},
        {true, "/x", "needs a KIND after the path: " + httpKinds},
        {true, "/x Nosuch 2", "unknown fault kind Nosuch; the kinds: " + httpKinds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string error;
        // The web server's faults take a path first and then the kind, so "/x" alone fails for
        // want of a kind.
        if (c.http) {
            CHttpFault fault;
            EXPECT_FALSE(ParseHttpFault(c.args, fault, error));
        } else {
            CFault fault{FaultKind::BadCrc};
            EXPECT_FALSE(ParseFaultCommand(c.args, fault, error));
        }
        // The whole text is compared, including the full list of kinds.
        EXPECT_EQ(error, c.error);
    }
}

// Kind names are matched without regard to case, as "delay", "BADCRC" and "dropmidreply" show.
// FaultKindName gives back a name that parses to the same kind.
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
    // An abbreviation is not taken as a prefix of DropConnection or DropMidReply.
    EXPECT_FALSE(ParseFaultKind("drop", kind));
    EXPECT_FALSE(ParseFaultKind("", kind));
}

// The unit's alarms as the alarm list uses them: the acknowledge registers by family and
// version, the alarm table's sessions by change number, and the run-time alarm commands.
#include "familytest.h"
#include "simcommands.h"
#include "testclient.h"
#include "unitsim.h"
#include "utczone.h"

#include <gtest/gtest.h>

using namespace unitsim;
using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> WriteWord(uint16_t address, uint16_t value)
{
    return WithCrc(
        {0x01, 0x06, uint8_t(address >> 8), uint8_t(address), uint8_t(value >> 8), uint8_t(value)});
}

std::vector<uint8_t> WriteWordsFrame(uint16_t address, uint16_t value)
{
    return WithCrc({0x01, 0x10, uint8_t(address >> 8), uint8_t(address), 0x00, 0x01, 0x02,
                    uint8_t(value >> 8), uint8_t(value)});
}

std::vector<uint8_t> ExceptionReply(uint8_t function, uint8_t code)
{
    return WithCrc({0x01, uint8_t(function | 0x80), code});
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct CSession
{
    uint8_t code = 0;
    uint32_t count = 0;
    uint32_t last = 0;             // the open reply's last field
    std::vector<uint16_t> indexes; // of the alarms in the session, as sent
};

// Opens an alarm-table session from..to and reads it whole.
CSession ReadAlarms(CUnitModel& m, uint32_t from, uint32_t to)
{
    std::vector<uint8_t> open{0x01, 0x49, 0x01, 0x01, 0x07, 0xFF, 0xFF};
    for (uint32_t v : {to, from})
        for (int i = 0; i < 4; ++i)
            open.push_back(uint8_t(v >> (8 * i)));
    auto reply = Exchange(m, WithCrc(open));
    CSession s;
    EXPECT_EQ(reply.size(), 19u);
    if (reply.size() != 19)
        return s;
    s.code = reply[3];
    s.count = Le32(reply, 7);
    s.last = Le32(reply, 13);
    const uint16_t handle = uint16_t(reply[5] | reply[6] << 8);
    for (uint8_t seq = 0; s.code == 0 && s.indexes.size() < s.count; seq ^= 0x80) {
        auto block = Exchange(m, WithCrc({0x01, 0x49, 0x02, uint8_t(handle), uint8_t(handle >> 8), seq}));
        const size_t count = block[4], size = block[5];
        if (count == 0)
            break;
        for (size_t k = 0; k < count; ++k)
            s.indexes.push_back(uint16_t(block[6 + k * size + 2] | block[6 + k * size + 3] << 8));
    }
    return s;
}

} // namespace

// The register the unit takes is the one its version calls for, major and minor together; the
// other is refused with exception 2 and acknowledges nothing.
TEST(AlarmAcks, RegisterByFamilyAndVersion)
{
    const struct
    {
        const char* device;
        uint16_t taken, refused;
    } cases[] = {
        {"device family=6 version=0x0405", 0xFF31, 0xFF09}, // 4.05: the minor alone is below 17
        {"device family=6 version=0x0311", 0xFF31, 0xFF09}, // 3.17
        {"device family=6 version=0x0310", 0xFF09, 0xFF31}, // 3.16
        {"device family=5 version=0x0230", 0xFF09, 0xFF31},
        {"device family=7 version=0x0107", 0xFF09, 0xFF31},
        {"device family=7 version=0x0108", 0xFF31, 0xFF09},
        {"device family=8 version=0x0001", 0xFF31, 0xFF09},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        CUnitModel m = UnitFrom(std::string(c.device) + "\nalarmtable\n");
        ASSERT_TRUE(AppendLogged(m, AlarmTable, 2, int64_t(1717243200) * 1000, 0, nullptr));
        EXPECT_EQ(Exchange(m, WriteWord(c.refused, 1)), ExceptionReply(0x06, 2));
        EXPECT_EQ(Exchange(m, WriteWordsFrame(c.refused, 1)), ExceptionReply(0x10, 2));
        EXPECT_TRUE(m.acks.empty());
        EXPECT_EQ(m.logged.Find(AlarmTable)->written[0].flags, 0);

        EXPECT_EQ(Exchange(m, WriteWord(c.taken, 1)), WriteWord(c.taken, 1));
        auto ack16 = Exchange(m, WriteWordsFrame(c.taken, 2));
        EXPECT_EQ(ack16, WithCrc({0x01, 0x10, uint8_t(c.taken >> 8), uint8_t(c.taken), 0x00, 0x01}));
        EXPECT_EQ(m.acks, (std::vector<CAckWrite>{{c.taken, 1}, {c.taken, 2}}));
        for (const CLoggedRecord& r : m.logged.Find(AlarmTable)->written)
            EXPECT_EQ(r.flags, alarmflag::Acknowledged) << r.words[0];
    }
}

// Family 0: a ring number written to 0x5617 acknowledges that alert (status bit 7, as the
// alert request then reads it); a number without an alert is written and changes nothing.
TEST(AlarmAcks, AlertOfARingNumber)
{
    CUnitModel m = UnitFrom("device family=0\nalarmring newest=3 stored=4\n"
                            "alarm 3 class=2 code=9 time=\"01/06/24 12:00:00\" message=Pump\n");
    EXPECT_EQ(Exchange(m, WithCrc({0x01, 0x21, 0x03}))[3], 0x02);
    EXPECT_EQ(Exchange(m, WriteWord(AlertAckRegister, 3)), WriteWord(AlertAckRegister, 3));
    EXPECT_EQ(Exchange(m, WithCrc({0x01, 0x21, 0x03}))[3], 0x82);
    EXPECT_EQ(Exchange(m, WriteWord(AlertAckRegister, 7)), WriteWord(AlertAckRegister, 7));
    EXPECT_EQ(Exchange(m, WriteWord(AlertAckRegister, 300)), WriteWord(AlertAckRegister, 300));
    EXPECT_EQ(m.acks, (std::vector<CAckWrite>{{0x5617, 3}, {0x5617, 7}, {0x5617, 300}}));
    for (size_t i = 0; i < AlarmRingSize; ++i)
        EXPECT_EQ(bool(m.alarms.entries[i]), i == 3);
    // The table registers are plain words on this unit.
    EXPECT_EQ(Exchange(m, WriteWord(0xFF31, 3)), WriteWord(0xFF31, 3));
    EXPECT_EQ(m.acks.size(), 3u);
}

// Every alarm carries a change number raised when it comes, is acknowledged or ends; a session
// gives those changed after `from` (excluded) up to `to` and the last number in its reply.
TEST(AlarmAcks, SessionsByChangeNumber)
{
    CUnitModel m = UnitFrom("device family=7\nclock 2024-06-01 12:00:00 frozen\nalarmtable\n");
    EXPECT_EQ(ReadAlarms(m, 0, 0).code, 10);
    ASSERT_TRUE(AppendLogged(m, AlarmTable, 3, std::nullopt, 60000, nullptr)); // indexes 1-3, changes 1-3
    CLoggedRecord ended;
    ended.words[0] = 40;
    ended.flags = alarmflag::Acknowledged;
    ended.longs = {1717243000, 1717243100, 0};
    ASSERT_TRUE(AppendLoggedRecord(m, AlarmTable, ended, nullptr)); // change 4

    EXPECT_EQ(Exchange(m, WriteWord(0xFF31, 2)), WriteWord(0xFF31, 2));   // change 5
    EXPECT_EQ(Exchange(m, WriteWord(0xFF31, 2)), WriteWord(0xFF31, 2));   // nothing left: none
    EXPECT_EQ(Exchange(m, WriteWord(0xFF31, 40)), WriteWord(0xFF31, 40)); // its end: change 6
    EXPECT_EQ(Exchange(m, WriteWord(0xFF31, 99)), WriteWord(0xFF31, 99)); // no such alarm
    EXPECT_EQ(m.acks.size(), 4u);
    const auto& written = m.logged.Find(AlarmTable)->written;
    EXPECT_EQ(written[3].flags, alarmflag::Acknowledged | alarmflag::EndAcknowledged);

    // A clock set back hides no change: the new alarm's number is past every earlier one.
    m.clock.SetReading(1704067200, false);
    ASSERT_TRUE(AppendLogged(m, AlarmTable, 1, std::nullopt, 0, nullptr)); // index 4, change 7

    const struct
    {
        uint32_t from, to;
        uint8_t code;
        std::vector<uint16_t> indexes; // sorted
    } cases[] = {
        {0, 0, 0, {1, 2, 3, 4, 40}},
        {3, 0, 0, {2, 4, 40}},
        {5, 0, 0, {4, 40}},
        {6, 0, 0, {4}},
        {7, 0, 10, {}},
        {0, 3, 0, {1, 3}},
        {1, 0x7FFFFFFF, 0, {2, 3, 4, 40}},
        {4, 5, 0, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        CSession s = ReadAlarms(m, c.from, c.to);
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.last, 7u);
        EXPECT_EQ(s.count, c.indexes.size());
        std::sort(s.indexes.begin(), s.indexes.end());
        EXPECT_EQ(s.indexes, c.indexes);
    }
}

// The alarms at run time: a description's alarm line replaces the alert at its place, new
// alarms come unacknowledged, the panel acknowledges, and `acks` lists the writes.
TEST(AlarmAcks, RunTimeCommands)
{
    CUtcZone utc;
    CUnitSim sim;
    std::string error, out;
    auto run = [&](const std::string& line) {
        out.clear();
        error.clear();
        return RunUnitCommand(sim, line, out, error);
    };
    ASSERT_TRUE(
        sim.LoadUnitText("device family=0\nclock 2024-06-01 12:00:00 frozen\nalarmring newest=1 stored=2\n"
                         "alarm 1 code=5 text=First\n",
                         &error))
        << error;
    EXPECT_EQ(run("alarm 1 code=5 form=old text=\"Came round\""), CommandOutcome::Done) << error;
    EXPECT_EQ(out, "alarm set\n");
    EXPECT_EQ(run("alarm 1 class=99 text=x"), CommandOutcome::Refused);
    EXPECT_EQ(run("alarm 300 text=x"), CommandOutcome::Refused);
    EXPECT_EQ(sim.AlarmRing().entries[1]->text, "Came round");
    EXPECT_EQ(run("alarmring newest=1 stored=2"), CommandOutcome::Done) << error;

    EXPECT_EQ(run("append alarms 2"), CommandOutcome::Done) << error;
    CAlarmRing ring = sim.AlarmRing();
    EXPECT_EQ(ring.newest, 3);
    EXPECT_EQ(ring.stored, 4);
    ASSERT_TRUE(ring.entries[3]);
    EXPECT_EQ(ring.entries[3]->flags, 0);
    EXPECT_EQ(ring.entries[3]->text, AlarmText("ALM3", "01/06/24 12:00:00", "Alarm 3"));

    EXPECT_EQ(run("acknowledge 3"), CommandOutcome::Done) << error;
    EXPECT_EQ(sim.AlarmRing().entries[3]->flags, AlertAcknowledged);
    EXPECT_EQ(run("acknowledge 3"), CommandOutcome::Refused);
    EXPECT_EQ(run("acknowledge 9"), CommandOutcome::Refused);
    EXPECT_EQ(run("acks"), CommandOutcome::Done);
    EXPECT_EQ(out, "acks 0\n"); // the panel writes no register

    ASSERT_TRUE(sim.LoadUnitText("device family=7\nalarmtable\n", &error)) << error;
    EXPECT_EQ(run("append alarms 2"), CommandOutcome::Done) << error;
    EXPECT_EQ(run("acknowledge 2"), CommandOutcome::Done) << error;
    EXPECT_EQ(run("acknowledge 2"), CommandOutcome::Refused);
    EXPECT_EQ(run("acknowledge 7"), CommandOutcome::Refused);
    EXPECT_EQ(run("acknowledge x"), CommandOutcome::Refused);
    EXPECT_EQ(run("append alarms"), CommandOutcome::Refused);
    auto held = sim.LoggedRecords(AlarmTable);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].flags, 0);
    EXPECT_EQ(held[1].flags, alarmflag::Acknowledged);
    EXPECT_EQ(held[1].change, 3u);
    ASSERT_TRUE(sim.LoadUnitText("device family=7\n", &error)) << error;
    EXPECT_EQ(run("append alarms 1"), CommandOutcome::Refused);
}

// Over a carrier, with faults matched on the acknowledge write: a lost write is not carried
// out and not listed, one whose reply is cut is; the other requests go through.
TEST(AlarmAcks, AcknowledgeWritesUnderFaults)
{
    CUnitSim sim;
    CUnitSimOptions options;
    options.unitText = "device family=7\nalarmtable\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    ASSERT_TRUE(sim.AppendAlarms(3));
    CTestClient client(sim, Transport::RtuTcp);
    CFault silence{FaultKind::Silence, 1};
    silence.match = Hex("06 FF 31 00 02");
    sim.InjectFault(silence);
    CFault cut{FaultKind::DropMidReply, 1};
    cut.match = Hex("06 FF 31");
    cut.after = 1;
    sim.InjectFault(cut);

    ASSERT_TRUE(client.Send(WriteWord(0xFF31, 2)));
    EXPECT_EQ(client.Receive(8, 300ms), std::vector<uint8_t>{});
    ASSERT_TRUE(client.Send(WriteWord(0xFF31, 1)));
    EXPECT_EQ(client.Receive(8, 3000ms), WriteWord(0xFF31, 1));
    ASSERT_TRUE(client.Send(WriteWord(0xFF31, 3)));
    EXPECT_EQ(client.Receive(8, 3000ms).size(), 4u);

    std::string out, error;
    EXPECT_EQ(RunUnitCommand(sim, "acks", out, error), CommandOutcome::Done);
    EXPECT_EQ(out, "ack 0xFF31 1\nack 0xFF31 3\nacks 2\n");
    auto held = sim.LoggedRecords(AlarmTable);
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[0].flags, alarmflag::Acknowledged);
    EXPECT_EQ(held[1].flags, 0);
    EXPECT_EQ(held[2].flags, alarmflag::Acknowledged);
    sim.Stop();
}

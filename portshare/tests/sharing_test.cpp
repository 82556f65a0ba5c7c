// Several real processes sharing one port through the device table and the hand-over: the
// probe program plays the user's other processes, the simulated unit answers in this one.
#include "support.h"

#include "unitsim.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pstest;

namespace {

const std::string kSharingProbe = PORTSHARE_PROBE;

class SharingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unitsim::CUnitSimOptions options;
        options.unitText = "word 0x0010 1234 42\n";
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    void TearDown() override { m_sim.Stop(); }

    std::unique_ptr<CProcess> StartProbe()
    {
        auto probe = std::make_unique<CProcess>(kSharingProbe, std::vector<std::string>{});
        std::string line;
        EXPECT_TRUE(probe->ReadLine(line)) << "the probe did not start";
        EXPECT_EQ(line.rfind("ready", 0), 0u) << line;
        return probe;
    }
    // The pids of the slot of a device, as one probe reads the table.
    std::string SlotPids(CProcess& probe, const std::string& device)
    {
        auto fields = Fields(probe.Ask("slot " + device));
        EXPECT_NE(fields["slot"], "-1") << "no slot for " << device;
        return fields["pids"];
    }

    unitsim::CUnitSim m_sim;
};

TEST_F(SharingTest, ThreeProcessesShareOneLineAndAFourthOpensAfterTheFirstIsKilled)
{
    const std::string pty = m_sim.PtyPath();
    auto a = StartProbe();
    auto b = StartProbe();
    auto c = StartProbe();
    // The line is opened exclusively: B and C can only have it from A.
    for (CProcess* probe : {a.get(), b.get(), c.get()}) {
        EXPECT_EQ(Fields(probe->Ask("open " + pty + " 9600 1000"))["hr"], "0x00000000");
        EXPECT_EQ(Fields(probe->Ask("read 16"))["value"], "1234");
    }
    std::string expected =
        std::to_string(a->Pid()) + "," + std::to_string(b->Pid()) + "," + std::to_string(c->Pid()) + ",";
    EXPECT_EQ(SlotPids(*b, pty), expected);

    a->Kill();
    auto d = StartProbe();
    EXPECT_EQ(Fields(d->Ask("open " + pty + " 9600 1000"))["hr"], "0x00000000");
    EXPECT_EQ(Fields(d->Ask("read 17"))["value"], "42");
    // The killed process's entry is gone; the others keep theirs in order.
    EXPECT_EQ(SlotPids(*d, pty), std::to_string(b->Pid()) + "," + std::to_string(c->Pid()) + "," +
                                     std::to_string(d->Pid()) + ",");

    // The slot is freed when its last user lets go.
    for (CProcess* probe : {b.get(), c.get(), d.get()})
        EXPECT_EQ(probe->Ask("release").rfind("released", 0), 0u);
    EXPECT_EQ(Fields(b->Ask("slot " + pty))["slot"], "-1");
    for (CProcess* probe : {b.get(), c.get(), d.get()})
        EXPECT_EQ(probe->Finish(), 0);
}

TEST_F(SharingTest, TwoProcessesHammeringOneLineNeverInterleaveFrames)
{
    const std::string pty = m_sim.PtyPath();
    auto a = StartProbe();
    auto b = StartProbe();
    ASSERT_EQ(Fields(a->Ask("open " + pty + " 9600 1000"))["hr"], "0x00000000");
    ASSERT_EQ(Fields(b->Ask("open " + pty + " 9600 1000"))["hr"], "0x00000000");
    m_sim.ClearRequestLog();

    const int count = 150;
    ASSERT_TRUE(a->Send("hammer " + std::to_string(count) + " 16 1234"));
    ASSERT_TRUE(b->Send("hammer " + std::to_string(count) + " 17 42"));
    std::string lineA, lineB;
    ASSERT_TRUE(a->ReadLine(lineA, 60000));
    ASSERT_TRUE(b->ReadLine(lineB, 60000));
    EXPECT_EQ(Fields(lineA)["bad"], "0") << lineA;
    EXPECT_EQ(Fields(lineB)["bad"], "0") << lineB;
    EXPECT_EQ(Fields(lineA)["good"], std::to_string(count));
    EXPECT_EQ(Fields(lineB)["good"], std::to_string(count));

    // Every frame the unit received is one whole read request of one of the two.
    auto log = m_sim.RequestLog();
    ASSERT_FALSE(log.empty());
    std::vector<uint8_t> forA, forB;
    size_t seenA = 0, seenB = 0;
    for (const auto& record : log) {
        ASSERT_EQ(record.bytes.size(), 8u);
        const uint16_t address = uint16_t(record.bytes[2] << 8 | record.bytes[3]);
        std::vector<uint8_t>& first = address == 16 ? forA : forB;
        ASSERT_TRUE(address == 16 || address == 17) << "address " << address;
        if (first.empty())
            first = record.bytes;
        EXPECT_EQ(record.bytes, first);
        (address == 16 ? seenA : seenB) += 1;
    }
    EXPECT_EQ(seenA, size_t(count));
    EXPECT_EQ(seenB, size_t(count));
}

TEST_F(SharingTest, ProcessesShareOneModbusTcpConnection)
{
    const std::string host = "127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort());
    auto a = StartProbe();
    auto b = StartProbe();
    auto c = StartProbe();
    // Baud rate 0 opens a socket to the host, shared like a line.
    for (CProcess* probe : {a.get(), b.get(), c.get()}) {
        EXPECT_EQ(Fields(probe->Ask("open " + host + " 0 0"))["hr"], "0x00000000");
        EXPECT_EQ(Fields(probe->Ask("hammer 20 16 1234"))["bad"], "0");
    }
    EXPECT_EQ(SlotPids(*c, host), std::to_string(a->Pid()) + "," + std::to_string(b->Pid()) + "," +
                                      std::to_string(c->Pid()) + ",");
    auto log = m_sim.RequestLog();
    ASSERT_EQ(log.size(), 60u);
    for (const auto& record : log) {
        EXPECT_EQ(record.transport, unitsim::Transport::ModbusTcp);
        EXPECT_EQ(record.connection, 1u) << "a second connection was made";
    }

    // The first opener leaves; the others go on over the connection they were handed.
    EXPECT_EQ(a->Ask("release").rfind("released", 0), 0u);
    EXPECT_EQ(Fields(b->Ask("hammer 5 17 42"))["bad"], "0");
    EXPECT_EQ(Fields(c->Ask("hammer 5 16 1234"))["bad"], "0");
    for (const auto& record : m_sim.RequestLog())
        EXPECT_EQ(record.connection, 1u);
}

} // namespace

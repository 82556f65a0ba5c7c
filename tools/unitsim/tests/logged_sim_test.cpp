// A history table downloaded whole from the running unit, as a client on a carrier does it:
// requests sent back to back must be cut by their own lengths, and the records that come back
// must be the generator's, newest first, with their times to the millisecond.
#include "frames.h"
#include "testclient.h"
#include "unitsim.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace unitsim;
using namespace std::chrono_literals;

namespace {

constexpr auto Patience = 3000ms;

std::vector<uint8_t> Frame(std::vector<uint8_t> bytes)
{
    uint16_t crc = Crc16(bytes.data(), bytes.size());
    bytes.push_back(uint8_t(crc & 0xFF));
    bytes.push_back(uint8_t(crc >> 8));
    return bytes;
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The value a download gives for a wire value of a data type.
uint32_t Widen(uint8_t type, uint32_t v)
{
    switch (type) {
    case 1:
        return uint32_t(int32_t(int8_t(v & 0xFF)));
    case 2:
        return uint32_t(int32_t(int16_t(v & 0xFFFF)));
    default:
        return v;
    }
}

struct CGot
{
    uint16_t id;
    uint8_t status;
    uint32_t value;
    uint32_t time;
    uint16_t ms;
    bool operator==(const CGot&) const = default;
};

class LoggedSim : public ::testing::TestWithParam<Transport>
{
protected:
    void SetUp() override
    {
        CUnitSimOptions options;
        options.unitText =
            "device family=7\n"
            "history 20 0xFFFF count=60 step=1500ms variables=5 datatype=mixed quality=mixed seed=3\n";
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    void TearDown() override { m_sim.Stop(); }

    // One reply: the open reply has a fixed length, a get-next reply says its own. Replies may
    // arrive together: what is read past one is kept for the next.
    std::vector<uint8_t> Reply(CTestClient& client, bool open)
    {
        if (open)
            return Take(client, 19);
        auto head = Take(client, 6);
        if (head.size() != 6)
            return head;
        auto rest = Take(client, size_t(head[4]) * head[5] + 2);
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    std::vector<uint8_t> Take(CTestClient& client, size_t count)
    {
        while (m_pending.size() < count) {
            auto more = client.Receive(count - m_pending.size(), Patience);
            if (more.empty())
                break;
            m_pending.insert(m_pending.end(), more.begin(), more.end());
        }
        size_t n = std::min(count, m_pending.size());
        std::vector<uint8_t> out(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
        return out;
    }

    std::vector<uint8_t> m_pending;
    CUnitSim m_sim;
};

TEST_P(LoggedSim, WholeTableComesBackNewestFirst)
{
    CTestClient client(m_sim, GetParam());
    ASSERT_TRUE(client.IsOpen());
    auto open = Frame({1, 0x49, 1, 1, 20 | 0x40 | 0x80, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
    auto first = Frame({1, 0x49, 2, 1, 0, 0});
    // Both at once: the unit must not wait for a silence to cut them.
    std::vector<uint8_t> both = open;
    both.insert(both.end(), first.begin(), first.end());
    ASSERT_TRUE(client.Send(both));
    auto opened = Reply(client, true);
    ASSERT_EQ(opened.size(), 19u);
    ASSERT_TRUE(RtuCrcGood(opened.data(), opened.size()));
    EXPECT_EQ(opened[3], 0);    // opened
    EXPECT_EQ(opened[4], 0x54); // milliseconds, not compressed (a mixed table)
    EXPECT_EQ(Le32(&opened[7]), 60u);
    std::vector<CGot> got;
    uint8_t seq = 0;
    for (int block = 0;; ++block) {
        ASSERT_LT(block, 10);
        if (block > 0) {
            ASSERT_TRUE(client.Send(Frame({1, 0x49, 2, 1, 0, seq})));
        }
        auto r = Reply(client, false);
        ASSERT_GE(r.size(), 8u);
        ASSERT_TRUE(RtuCrcGood(r.data(), r.size()));
        EXPECT_EQ(r[3] & 0x80, seq);
        ASSERT_EQ(r[5], 13);
        for (size_t k = 0; k < r[4]; ++k) {
            const uint8_t* p = &r[6 + 13 * k];
            got.push_back({uint16_t(p[0] | p[1] << 8), p[2], Widen(p[2] >> 4, Le32(p + 3)), Le32(p + 7),
                           uint16_t(p[11] | p[12] << 8)});
        }
        seq ^= 0x80;
        if (!(r[3] & 0x01))
            break;
    }
    ASSERT_TRUE(client.Send(Frame({1, 0x49, 3, 1, 0})));
    EXPECT_EQ(Take(client, 6), Frame({1, 0x49, 3, 0}));

    std::vector<CGot> expected;
    auto held = m_sim.LoggedRecords({20, 0xFFFF});
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        expected.push_back(
            {it->id, uint8_t(it->dataType << 4 | it->quality), it->value, uint32_t(it->time), it->ms});
    EXPECT_EQ(got, expected);
    EXPECT_EQ(m_sim.OpenHistorySessions(), 0u);
}

TEST_P(LoggedSim, RecordsAppendedNowAreInTheNextSession)
{
    CTestClient client(m_sim, GetParam());
    ASSERT_TRUE(client.IsOpen());
    auto newest = m_sim.LoggedRecords({20, 0xFFFF}).back();
    // Two in the newest record's second, asked for from that second on.
    ASSERT_TRUE(m_sim.AppendLogged({20, 0xFFFF}, 2, newest.time * 1000 + 900, 50));
    auto t = uint32_t(newest.time);
    ASSERT_TRUE(client.Send(Frame({1, 0x49, 1, 1, 20 | 0x40, 0xFF, 0xFF, 0, 0, 0, 0, uint8_t(t),
                                   uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24)})));
    auto opened = Reply(client, true);
    ASSERT_EQ(opened.size(), 19u);
    uint32_t count = Le32(&opened[7]);
    size_t inRange = 0;
    for (const auto& r : m_sim.LoggedRecords({20, 0xFFFF}))
        inRange += r.time >= newest.time;
    EXPECT_EQ(count, inRange);
    EXPECT_GE(count, 3u);
    ASSERT_TRUE(client.Send(Frame({1, 0x49, 2, uint8_t(opened[5]), uint8_t(opened[6]), 0})));
    auto r = Reply(client, false);
    ASSERT_GE(r.size(), 6u + 13 * 2);
    // Newest first: 950 ms, then 900 ms, of the same second.
    EXPECT_EQ(Le32(&r[6 + 7]), t);
    EXPECT_EQ(r[6 + 11] | r[6 + 12] << 8, 950);
    EXPECT_EQ(Le32(&r[19 + 7]), t);
    EXPECT_EQ(r[19 + 11] | r[19 + 12] << 8, 900);
}

INSTANTIATE_TEST_SUITE_P(Carriers, LoggedSim, ::testing::Values(Transport::Serial, Transport::RtuTcp),
                         [](const auto& info) {
                             return info.param == Transport::Serial ? "Serial" : "RtuTcp";
                         });

} // namespace

// The control module's HTTP cycle from the unit's side: exchange identifiers handed out from 1,
// a full request stores its list and an empty one answers it (keep 1) or clears it (keep 0),
// a forgotten identifier gets a new one, the level and stale marks of the commands, and the
// description and station lines of the unit description. Bytes worked out by hand.
#include "httptest.h"
#include "unitsim.h"

#include <gtest/gtest.h>

using namespace unitsim;

namespace {

std::string Bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out.push_back(char(b));
    return out;
}

std::string Base64(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            group |= uint8_t(bytes[i + 2]);
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

class OrvaneCommTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CUnitSimOptions options;
        options.httpPort = 0;
        options.unitText = "station 2\nword 0x10 1234\n"
                           "webtag S.W 0x10 word short=kW long=\"Set point\" factor=0.5 decimals=1\n"
                           "webtag S.B 0x11 bit false=off true=on\n"
                           "webstation 2 Nord 2\n";
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    void TearDown() override { m_sim.Stop(); }

    // The reply's body, or the status line on a refusal.
    std::string Post(const char* page, const std::string& record)
    {
        const std::string body = "data=" + Base64(record);
        std::string reply = HttpExchange(
            m_sim.HttpPort(), std::string("POST ") + page +
                                  " HTTP/1.1\r\nHost: unit\r\nConnection: close\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body);
        if (StatusOf(reply) != 200)
            return "status " + std::to_string(StatusOf(reply));
        return BodyOf(reply);
    }

    CUnitSim m_sim;
};

// The request for the word by identifier 0x00020010 under an exchange identifier.
std::string FullRequest(uint32_t id)
{
    return Bytes({int(id & 0xFF),
                  int(id >> 8 & 0xFF),
                  int(id >> 16 & 0xFF),
                  int(id >> 24),
                  3,
                  0, //
                  1,
                  0,
                  0,
                  0,
                  0x10,
                  0,
                  2,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  1,
                  1});
}

std::string EmptyRequest(uint32_t id, int keep)
{
    return Bytes({int(id & 0xFF), int(id >> 8 & 0xFF), int(id >> 16 & 0xFF), int(id >> 24), 3, 1, 1, keep});
}

TEST_F(OrvaneCommTest, ListsAreKeptUnderTheIdentifiersHandedOut)
{
    const std::string first = Post("/system/orvanecomm.bin", FullRequest(0xFFFFFFFF));
    // Identifier 1, version 1, level 3, not empty, one value: 0x00020010, a time, VT_I4 1234,
    // fresh; no description (asked by identifier), no station.
    ASSERT_EQ(first.size(), 4u + 3 + 4 + 4 + 8 + 6 + 1 + 4 + 4);
    EXPECT_EQ(first.substr(0, 15), Bytes({1, 0, 0, 0, 1, 3, 0, 1, 0, 0, 0, 0x10, 0, 2, 0}));
    EXPECT_EQ(first.substr(23), Bytes({3, 0, 0xD2, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    m_sim.SetWord(0x10, 7);
    m_sim.SetHttpStale(0x00020010, true);
    m_sim.SetHttpLevel(5);
    const std::string again = Post("/system/orvanecomm.bin", EmptyRequest(1, 1));
    EXPECT_EQ(again.substr(0, 7), Bytes({1, 0, 0, 0, 1, 5, 0}));
    EXPECT_EQ(again.substr(23, 7), Bytes({3, 0, 7, 0, 0, 0, 1})) << "stale, with its value";

    // Keep 0: the list is now empty.
    EXPECT_EQ(Post("/system/orvanecomm.bin", EmptyRequest(1, 0)), Bytes({1, 0, 0, 0, 1, 5, 1}));
    EXPECT_EQ(Post("/system/orvanecomm.bin", EmptyRequest(1, 1)), Bytes({1, 0, 0, 0, 1, 5, 1}));

    // An identifier the unit does not know gets a new one, and an empty list.
    EXPECT_EQ(Post("/system/orvanecomm.bin", EmptyRequest(77, 1)), Bytes({2, 0, 0, 0, 1, 5, 1}));
    m_sim.ForgetHttpExchanges();
    EXPECT_EQ(Post("/system/orvanecomm.bin", FullRequest(2)).substr(0, 4), Bytes({3, 0, 0, 0}));
    EXPECT_EQ(m_sim.HttpExchangeIds(), std::vector<uint32_t>{3});
    EXPECT_EQ(Post("/system/orvaneunreg.bin", Bytes({3, 0, 0, 0})), "");
    EXPECT_TRUE(m_sim.HttpExchangeIds().empty());
}

TEST_F(OrvaneCommTest, NamedTagsComeWithTheirDescriptionsAndStationsWithTheirStates)
{
    const std::string request = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 3, 0,   0,   0,   0, 0, // no identifiers
                                       1,    0,    0,    0,    3, 's', '.', 'w',       // one name, any case
                                       1,    0,    0,    0,    2, 0,                   // station 2
                                       0,    0,    0,    0,    0, 0,   0,   0,   0, 0, 0, 0, 1, 1});
    const std::string reply = Post("/system/orvanecomm.bin", request);
    const std::string description = Bytes(
        {1, 0,    0, 0, 0x10, 0,   2, 0, 3, 'S', '.', 'W', 9, 'S', 'e', 't', ' ', 'p', 'o', 'i', 'n', 't', //
         1, 0x10, 0, 2, 'k',  'W', 0, 0, 1, 1,   0,   0,   0, 0,   0,   0,   0,   0x3F});
    const std::string state = Bytes({1, 0, 0, 0, 2, 0, 4, 'N', 'o', 'r', 'd', 2, 0, 0, 0});
    ASSERT_GT(reply.size(), description.size() + state.size());
    EXPECT_EQ(reply.substr(reply.size() - state.size()), state);
    EXPECT_EQ(reply.substr(reply.size() - state.size() - description.size(), description.size()),
              description);
}

TEST_F(OrvaneCommTest, RecordsThatDoNotReadAre400)
{
    struct Case
    {
        const char* what;
        std::string record;
    } cases[] = {
        {"cut short", FullRequest(1).substr(0, 20)},
        {"a count past the record", Bytes({1, 0, 0, 0, 3, 0, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0})},
        {"bytes left over", EmptyRequest(1, 1) + "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Post("/system/orvanecomm.bin", c.record), "status 400") << c.what;
}

} // namespace

// The record pages from the unit's side: the body as the unit reads it (a form's content type,
// "data=" and Base64 taken as it is), records that do not read as 400, the query's decoding,
// and the unit description's webtag, defaultstation and remote lines.
#include "httptest.h"
#include "unitfile.h"
#include "unitsim.h"
#include "webrecords.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace unitsim;

namespace {

// Builds the raw request text. The Content-Type header is left out when type is empty, so the "no
// type" case sends none. Content-Length is taken from the body as given.
std::string Post(const std::string& path, const std::string& type, const std::string& body)
{
    std::string request = "POST " + path + " HTTP/1.1\r\nHost: unit\r\nConnection: close\r\n";
    if (!type.empty())
        request += "Content-Type: " + type + "\r\n";
    return request + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A unit whose word 0x10 (1234) is exposed as S.W, with three default stations. The AMP path holds
// '&', ' ' and '+', so the query decoding is tested. ANY has no path and answers a path no other
// station matches. WEB holds a whole URL.
class WebRecordsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CUnitSimOptions options;
        options.httpPort = 0;
        options.unitText = "station 2\nword 0x10 1234\nwebtag S.W 0x10 word\n"
                           "defaultstation AMP path=\"a&b c+d\"\ndefaultstation ANY\n"
                           "defaultstation WEB path=\"http://unit:8080/forms/main.dfn\"\n";
        // The port option is 0, so the tests reach the unit only through m_sim.HttpPort().
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    void TearDown() override { m_sim.Stop(); }

    CUnitSim m_sim;
};

// The content type is matched whatever its case, and a parameter after ';' is allowed. The body
// must be "data=" and Base64 as they are, with no percent-decoding, in whole groups of four and
// with '=' only at the end. The decoded record must be exactly what the page reads: neither short
// nor with bytes left over.
TEST_F(WebRecordsTest, ARecordThatDoesNotReadIs400)
{
    const std::string form = "application/x-www-form-urlencoded";
    // Identifier 0x00020010, VT_I4 1500: 10 00 02 00 03 00 DC 05 00 00.
    const std::string good = "data=EAACAAMA3AUAAA==";
    struct Case
    {
        const char* what;
        std::string type;
        std::string body;
        int status;
    } cases[] = {
        {"good", form, good, 200},
        {"type with a charset", form + "; charset=UTF-8", good, 200},
        {"type in capitals", "Application/X-WWW-Form-Urlencoded", good, 200},
        {"no type", "", good, 400},
        {"another type", "application/octet-stream", good, 400},
        {"no data=", form, "EAACAAMA3AUAAA==", 400},
        {"another field", form, "date=EAACAAMA3AUAAA==", 400},
        {"URL-encoded padding", form, "data=EAACAAMA3AUAAA%3D%3D", 400},
        {"cut short", form, "data=EAACAAMA3AUA", 400},
        {"bytes left over", form, "data=EAACAAMA3AUAAAAA", 400},
        {"not whole groups", form, "data=EAACAAMA3AUAAA=", 400},
        {"'=' inside", form, "data=EA==AAMA3AUAAA==", 400},
        {"a type the unit does not take", form, "data=EAACAP//3AUAAA==", 400},
    };
    for (const Case& c : cases) {
        std::string reply = HttpExchange(m_sim.HttpPort(), Post("/system/settagvalue.bin", c.type, c.body));
        EXPECT_EQ(StatusOf(reply), c.status) << c.what << ": " << reply;
    }
    // The page takes POST only; a GET gets 405 and not 400.
    EXPECT_EQ(StatusOf(HttpExchange(m_sim.HttpPort(), Get("/system/settagvalue.bin"))), 405);
    // 1500 is the value the requests that got 200 sent; the refused requests are checked only by
    // their status.
    EXPECT_EQ(m_sim.Word(0x10), 1500);
}

TEST_F(WebRecordsTest, PlusStaysPlusInTheBody)
{
    // Identifier 0x00BEEFFB: its first three bytes are "++++" in Base64.
    CWebRecordReader record(PostedRecord([] {
        CHttpMessage m;
        m.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
        m.body = "data=++++AAMAAAAAAA==";
        return m;
    }()));
    EXPECT_EQ(record.Dword(), 0x00BEEFFBu);
    EXPECT_EQ(record.Variant().vt, kVtI4);
    // The fields are read in record order: identifier, then variant, then Finish once all are
    // read.
    record.Finish();
}

// Every count and length is checked against the bytes left. A count of 2^31-1, or two identifiers
// where only one follows, gets 400 rather than a read past the record.
TEST_F(WebRecordsTest, CountsAreCheckedAgainstTheRecord)
{
    const std::string form = "application/x-www-form-urlencoded";
    struct Case
    {
        const char* what;
        const char* page;
        std::string body;
        int status;
    } cases[] = {
        // 01 00 10 00 02 00
        {"one identifier", "/system/currenttagvalues.bin", "data=AQAQAAIA", 200},
        // FF FF FF FF FF 7F 10 00 02 00: a count of 2^31-1 over one identifier
        {"a count past the record", "/system/currenttagvalues.bin", "data=//////9/EAACAA==", 400},
        // 02 00 10 00 02 00
        {"two counted, one there", "/system/currenttagvalues.bin", "data=AgAQAAIA", 400},
        // 01 00 03 53 2E 57
        {"one name", "/system/currenttagvaluesbyname.bin", "data=AQADUy5X", 200},
        // 01 00 FF FF FF 00 01 00 00: a 4-byte length past the record
        {"a name past the record", "/system/currenttagvaluesbyname.bin", "data=AQD///8AAQAA", 400},
    };
    for (const Case& c : cases) {
        std::string reply = HttpExchange(m_sim.HttpPort(), Post(c.page, form, c.body));
        EXPECT_EQ(StatusOf(reply), c.status) << c.what << ": " << reply;
    }
    // A good request's body: the identifier, its VT_I4 value and the end mark, 14 bytes in all.
    std::string reply =
        BodyOf(HttpExchange(m_sim.HttpPort(), Post("/system/currenttagvalues.bin", form, "data=AQAQAAIA")));
    // 10 00 02 00, VT_I4 1234, the end mark.
    EXPECT_EQ(reply, std::string("\x10\x00\x02\x00\x03\x00\xD2\x04\x00\x00\xFF\xFF\xFF\xFF", 14));
}

TEST_F(WebRecordsTest, QueryValuesArePercentDecoded)
{
    // Status and body after the first 4 bytes; min keeps substr in range when a refusal's body is
    // shorter.
    auto station = [&](const std::string& target) {
        std::string reply = HttpExchange(m_sim.HttpPort(), Get(target));
        return std::to_string(StatusOf(reply)) + " " +
               BodyOf(reply).substr(std::min<size_t>(4, BodyOf(reply).size()));
    };
    EXPECT_EQ(station("/system/getdefaultstation.bin?path=a%26b%20c%2Bd"), "200 AMP");
    // Only %2B gives '+', and a literal '+' is kept as it is, so both queries match AMP's path.
    EXPECT_EQ(station("/system/getdefaultstation.bin?path=a%26b%20c+d"), "200 AMP") << "'+' stays '+'";
    EXPECT_EQ(station("/system/getdefaultstation.bin?path=other"), "200 ANY");
    // A path read as it came and one encoded whole are the same path, as for a unit.
    EXPECT_EQ(station("/system/getdefaultstation.bin?path=http://unit:8080/forms/main.dfn"), "200 WEB");
    EXPECT_EQ(station("/system/getdefaultstation.bin?path=http%3A%2F%2Funit%3A8080%2Fforms%2Fmain.dfn"),
              "200 WEB");
    // Each of these queries is refused with 400: no path, unreadable station or disconnect values,
    // or no arguments at all.
    EXPECT_EQ(StatusOf(HttpExchange(m_sim.HttpPort(), Get("/system/getdefaultstation.bin"))), 400);
    EXPECT_EQ(StatusOf(HttpExchange(m_sim.HttpPort(), Get("/system/callstation.bin?station=X&disconnect=2"))),
              400);
    EXPECT_EQ(StatusOf(HttpExchange(m_sim.HttpPort(), Get("/system/downloaddb.bin?station=X&disconnect=1"))),
              400);
    EXPECT_EQ(StatusOf(HttpExchange(m_sim.HttpPort(), Get("/system/downloaddb.bin"))), 400);
}

// Among the refusals: "short" is not a type, a name needs a part before and after its dot, a long
// or float at 0xFFFF needs a register past the end, a name or an address may be given only once,
// and extra words or unknown keys are refused. Only one default station may go without a path, and
// a path may be given only once. A remote may be named only once, and its error may not be empty.
TEST(WebUnitLines, WebTagsDefaultStationsAndRemotes)
{
    struct Case
    {
        const char* text;
        bool ok;
    } cases[] = {
        {"webtag S.A 0x10 word\nwebtag S.B 0x11 long\nwebtag S.C 0x20 float\nwebtag S.D 0 bit\n"
         "webtag S.E 0x200 string\n",
         true},
        {"webtag S.A 0x10 short\n", false},
        {"webtag SA 0x10 word\n", false},
        {"webtag .A 0x10 word\n", false},
        {"webtag S.A 0xFFFF long\n", false},
        {"webtag S.A 0xFFFF float\n", false},
        {"webtag S.A 0xFFFF word\n", true},
        {"webtag S.A 0x10 word\nwebtag S.A 0x11 word\n", false},
        {"webtag S.A 0x10 word\nwebtag S.B 0x10 bit\n", false},
        {"webtag S.A 0x10 word extra\n", false},
        {"defaultstation P\ndefaultstation Q path=a/b\n", true},
        {"defaultstation P\ndefaultstation Q\n", false},
        {"defaultstation P path=a\ndefaultstation Q path=a\n", false},
        {"defaultstation P where=a\n", false},
        {"defaultstation\n", false},
        {"remote N\nremote S error=\"line busy\"\n", true},
        {"remote N\nremote N\n", false},
        {"remote N error=\"\"\n", false},
    };
    for (const Case& c : cases) {
        CUnitModel model;
        std::string error;
        EXPECT_EQ(ParseUnitText(c.text, model, &error), c.ok) << c.text << error;
    }
    CUnitModel model;
    std::string error;
    // Names and errors are kept as the UTF-8 bytes given, and the tag after the codepage line
    // records 1252.
    ASSERT_TRUE(ParseUnitText(
        "codepage 1252\nwebtag \"S.\xC3\xA9\" 0x10 string\nremote R error=\"fin \xC3\xA9\"\n", model, &error))
        << error;
    EXPECT_EQ(model.web.tags.at(0).name, "S.\xC3\xA9");
    EXPECT_EQ(model.web.tags.at(0).codePage, 1252u);
    EXPECT_EQ(model.web.remotes.at(0).error, "fin \xC3\xA9");
}

} // namespace

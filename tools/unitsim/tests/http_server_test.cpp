// The unit's web server: the request reader's bounds as a table, the forms folder, faults the
// pages ask for, and clients that stall holding only their own connection.
#include "httpreader.h"
#include "httptest.h"
#include "unitfile.h"
#include "unitsim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using namespace std::chrono_literals;
using namespace unitsim;

namespace {

// The reader fed in one piece and one byte at a time: both give the same.
std::vector<std::pair<CHttpRequestReader::Result, CHttpMessage>> ReadAll(const std::string& bytes,
                                                                         size_t step, int* status)
{
    // Small limits let test inputs of a few dozen bytes reach each bound. For example, five
    // headers exceed the four allowed, and a 33-byte body exceeds the 32 allowed.
    CHttpLimits limits;
    limits.maxRequestLine = 64;
    limits.maxHeaderBytes = 256;
    limits.maxHeaders = 4;
    limits.maxBody = 32;
    CHttpRequestReader reader(limits);
    std::vector<std::pair<CHttpRequestReader::Result, CHttpMessage>> out;
    size_t fed = 0;
    // Next is called until it needs more, so every request already in the buffer is taken before
    // any more bytes are fed.
    for (;;) {
        CHttpMessage message;
        auto result = reader.Next(message, status);
        if (result != CHttpRequestReader::Result::NeedMore) {
            out.emplace_back(result, message);
            // The reader is not used after an error, so any bytes that follow go unread.
            if (result == CHttpRequestReader::Result::Error)
                return out;
            continue;
        }
        // Input that runs out while the reader still wants more ends with only the requests
        // completed so far. For "half a request" that is none, with status 0.
        if (fed == bytes.size())
            return out;
        // Room() caps each feed to what the reader will accept, so a full buffer must produce a
        // result before anything else can be appended.
        size_t take = std::min({step, bytes.size() - fed, reader.Room()});
        EXPECT_GT(take, 0u) << "the reader wants more and takes nothing";
        // A reader that wants more but has no room would loop here forever, so a zero take ends
        // the read.
        if (take == 0)
            return out;
        reader.Append(bytes.data() + fed, take);
        fed += take;
    }
}

TEST(HttpReaderTest, RequestsAreCutAndBounded)
{
    using R = CHttpRequestReader::Result;
    const struct
    {
        const char* name;
        std::string bytes;
        size_t complete; // requests taken whole
        int status;      // the error after them; 0: none
    } cases[] = {
        {"get", "GET /a HTTP/1.1\r\nHost: u\r\n\r\n", 1, 0},
        {"two back to back",
         "GET /a HTTP/1.1\r\nHost: u\r\n\r\nPOST /b HTTP/1.1\r\nHost: u\r\nContent-Length: 3\r\n\r\nxyz", 2,
         0},
        {"bare line ends", "GET /a HTTP/1.0\n\n", 1, 0},
        {"half a request", "GET /a HTTP/1.1\r\nHost: u\r\n", 0, 0},
        {"body still coming", "POST /b HTTP/1.1\r\nHost: u\r\nContent-Length: 5\r\n\r\nab", 0, 0},
        {"no host in 1.1", "GET /a HTTP/1.1\r\n\r\n", 0, 400},
        {"version 2", "GET /a HTTP/2.0\r\nHost: u\r\n\r\n", 0, 505},
        {"not http", "GET /a FTP/1.0\r\n\r\n", 0, 400},
        {"no version", "GET /a\r\n\r\n", 0, 400},
        {"two spaces", "GET  /a HTTP/1.1\r\nHost: u\r\n\r\n", 0, 400},
        {"control in target", "GET /a\x01 HTTP/1.1\r\nHost: u\r\n\r\n", 0, 400},
        {"line too long", "GET /" + std::string(80, 'a') + " HTTP/1.1\r\n", 0, 414},
        {"line too long, no end yet", "GET /" + std::string(80, 'a'), 0, 414},
        {"headers too long", "GET /a HTTP/1.1\r\nHost: u\r\nX: " + std::string(300, 'v') + "\r\n\r\n", 0,
         431},
        {"too many headers", "GET /a HTTP/1.1\r\nHost: u\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", 0, 431},
        {"body too long", "POST /b HTTP/1.1\r\nHost: u\r\nContent-Length: 33\r\n\r\n", 0, 413},
        {"length not a number", "POST /b HTTP/1.1\r\nHost: u\r\nContent-Length: -1\r\n\r\n", 0, 400},
        {"two lengths", "POST /b HTTP/1.1\r\nHost: u\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 0,
         400},
        {"chunked", "POST /b HTTP/1.1\r\nHost: u\r\nTransfer-Encoding: chunked\r\n\r\n", 0, 501},
        {"folded header", "GET /a HTTP/1.1\r\nHost: u\r\n folded\r\n\r\n", 0, 400},
        {"header without colon", "GET /a HTTP/1.1\r\nHost u\r\n\r\n", 0, 400},
        {"bad escape", "GET /a%2 HTTP/1.1\r\nHost: u\r\n\r\n", 0, 400},
        {"encoded nul", "GET /a%00b HTTP/1.1\r\nHost: u\r\n\r\n", 0, 400},
        {"relative target", "GET a HTTP/1.1\r\nHost: u\r\n\r\n", 0, 400},
        {"then garbage", "GET /a HTTP/1.1\r\nHost: u\r\n\r\n\x16\x03\x01 hello\r\n\r\n", 1, 400},
    };
    for (const auto& c : cases) {
        // The first step feeds the whole case at once, and the second feeds it one byte at a time.
        // Both must give the same counts and status.
        for (size_t step : {c.bytes.size(), size_t(1)}) {
            SCOPED_TRACE(std::string(c.name) + (step == 1 ? ", a byte at a time" : ""));
            int status = 0;
            // The step is clamped to 1 so that an empty case could not produce a step of 0.
            auto got = ReadAll(c.bytes, std::max<size_t>(step, 1), &status);
            size_t complete = 0;
            for (const auto& [result, message] : got)
                complete += result == R::Complete;
            EXPECT_EQ(complete, c.complete);
            // The status is compared only when the last result was an error; a run without an
            // error must leave the expected status at 0.
            bool failed = !got.empty() && got.back().first == R::Error;
            EXPECT_EQ(failed ? status : 0, c.status);
        }
    }
}

TEST(HttpReaderTest, TheMessageIsTakenApart)
{
    int status = 0;
    // A step of 7 splits the request line, the headers and the body across separate appends.
    auto got = ReadAll("POST http://unit:80/system/x%20y.bin?path=a%26b&n=1 HTTP/1.1\r\nHOST: unit\r\n"
                       "Content-Length: 6\r\nConnection: Close\r\nExpect: 100-continue\r\n\r\ndata=+",
                       7, &status);
    ASSERT_EQ(got.size(), 1u);
    const CHttpMessage& m = got[0].second;
    EXPECT_EQ(m.method, "POST");
    // The full target is kept as sent, including an absolute form's scheme and host.
    EXPECT_EQ(m.target, "http://unit:80/system/x%20y.bin?path=a%26b&n=1");
    // Only the path is percent-decoded. The query keeps its escapes, so a decoded "&" cannot split
    // a value.
    EXPECT_EQ(m.path, "/system/x y.bin");
    EXPECT_EQ(m.query, "path=a%26b&n=1");
    // The header is stored as "HOST" and looked up as "host", so name lookup ignores case.
    ASSERT_NE(m.Header("host"), nullptr);
    EXPECT_EQ(*m.Header("host"), "unit");
    EXPECT_EQ(m.body, "data=+");
    // "Connection: Close" turns keep-alive off even though the value is capitalized and the
    // version is 1.1.
    EXPECT_FALSE(m.keepAlive);

    // HTTP/1.0 keeps the connection only when asked.
    got = ReadAll("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET / HTTP/1.0\r\n\r\n", 100, &status);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].second.keepAlive);
    EXPECT_FALSE(got[1].second.keepAlive);
}

class WebServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so dir holds the real name after the call.
        char dir[] = "/tmp/unitsim-web-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
        ::mkdir((m_dir + "/forms").c_str(), 0755);
        ::mkdir((m_dir + "/forms/sub").c_str(), 0755);
        ::mkdir((m_dir + "/other").c_str(), 0755);
        std::ofstream(m_dir + "/forms/start page.htm") << "<html>start</html>";
        // The explicit length keeps the leading NUL byte, which a C string would cut off.
        std::ofstream(m_dir + "/forms/sub/pump.qxf") << std::string("\x00\x01\x02", 3);
        std::ofstream(m_dir + "/other/secret.txt") << "secret";
        std::ofstream(m_dir + "/outside.txt") << "outside";
        // A link inside the folder that leads out of it.
        EXPECT_EQ(::symlink((m_dir + "/outside.txt").c_str(), (m_dir + "/forms/escape.txt").c_str()), 0);
    }
    void TearDown() override
    {
        // The simulator is stopped before its folder is removed.
        m_sim.Stop();
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    void Start(const std::string& unitText, std::optional<std::string> formsDir = std::nullopt)
    {
        CUnitSimOptions options;
        options.unitText = unitText;
        options.formsDir = formsDir;
        // An ASSERT inside a helper returns only from the helper. The calling test keeps running
        // after a failed start.
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }

    std::string Ask(const std::string& request) { return HttpExchange(m_sim.HttpPort(), request); }

    std::string m_dir;
    CUnitSim m_sim;
};

TEST_F(WebServerTest, FormsAreServedFromTheirFolderOnly)
{
    Start("forms " + m_dir + "/forms\nstartform \"start page.htm\"\n");
    std::string root = Ask(Get("/"));
    // A space in the start form's name is percent-encoded in the redirect target.
    EXPECT_EQ(StatusOf(root), 302);
    EXPECT_NE(root.find("\r\nLocation: /start%20page.htm\r\n"), std::string::npos) << root;

    const struct
    {
        std::string request;
        int status;
        std::string body;
    } cases[] = {
        {Get("/start%20page.htm"), 200, "<html>start</html>"},
        {Get("/sub/pump.qxf"), 200, std::string("\x00\x01\x02", 3)},
        {"HEAD /sub/pump.qxf HTTP/1.1\r\nHost: u\r\nConnection: close\r\n\r\n", 200, ""},
        {Get("/missing.htm"), 404, "Not Found\n"},
        {Get("/sub"), 404, "Not Found\n"},
        {Get("/../other/secret.txt"), 404, "Not Found\n"},
        {Get("/%2e%2e/other/secret.txt"), 404, "Not Found\n"},
        {Get("/sub/..%2f..%2fother/secret.txt"), 404, "Not Found\n"},
        {Get("/sub//pump.qxf"), 404, "Not Found\n"},
        {Get("/escape.txt"), 404, "Not Found\n"},
        {Get("http://unit/sub/pump.qxf"), 200, std::string("\x00\x01\x02", 3)},
        {"POST /sub/pump.qxf HTTP/1.1\r\nHost: u\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405,
         "Method Not Allowed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, c.request.find('\r')));
        std::string reply = Ask(c.request);
        EXPECT_EQ(StatusOf(reply), c.status);
        EXPECT_EQ(BodyOf(reply), c.body);
    }
    auto log = m_sim.HttpLog();
    // There are 13 log entries: the request for "/" plus the 12 table cases, failures and the HEAD
    // included.
    ASSERT_EQ(log.size(), 13u);
    EXPECT_EQ(log[0].target, "/");
    EXPECT_EQ(log[0].status, 302);
    // Index 7 is the "%2e%2e" request, which shows the log keeps the target as sent, not as
    // decoded.
    EXPECT_EQ(log[7].target, "/%2e%2e/other/secret.txt");
    // The record's time is printed relative to the base passed in, so taking 1234 ms off gives
    // "1234". The final 18 is the length of "<html>start</html>".
    EXPECT_EQ(CHttpServer::FormatRecord(log[1], log[1].time - 1234ms),
              "http 1234 GET /start%20page.htm 200 18");
}

TEST_F(WebServerTest, TheOptionsFolderBeatsTheUnitsAndNoneIsNotFound)
{
    // The folder passed in the options is served; the folder named in the unit text is not.
    Start("forms " + m_dir + "/other\n", m_dir + "/forms");
    EXPECT_EQ(StatusOf(Ask(Get("/sub/pump.qxf"))), 200);
    EXPECT_EQ(StatusOf(Ask(Get("/secret.txt"))), 404);
    // No start form: "/" is not found.
    EXPECT_EQ(StatusOf(Ask(Get("/"))), 404);
    // The simulator is stopped before it is started again with another unit text.
    m_sim.Stop();

    Start("word 1 1\n");
    EXPECT_EQ(StatusOf(Ask(Get("/sub/pump.qxf"))), 404);
    // A unit text loaded later brings its folder.
    std::string error;
    // A unit text loaded while the simulator is running changes the folder for the requests that
    // follow.
    ASSERT_TRUE(m_sim.LoadUnitText("forms " + m_dir + "/forms\n", &error)) << error;
    EXPECT_EQ(StatusOf(Ask(Get("/sub/pump.qxf"))), 200);
}

TEST(WebUnitTextTest, FormsAndStartFormAreChecked)
{
    const struct
    {
        const char* text;
        bool ok;
    } cases[] = {
        {"forms /srv/forms\nstartform main.htm\n", true},
        {"startform sub/main.htm\n", true},
        {"forms\n", false},
        {"forms a b\n", false},
        {"startform /etc/passwd\n", false},
        {"startform ../x.htm\n", false},
        {"startform sub/../../x.htm\n", false},
        {"startform a\\b\n", false},
        {"startform\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text is parsed into a fresh model, so one case's settings cannot let another pass.
        CUnitModel model;
        std::string error;
        EXPECT_EQ(ParseUnitText(c.text, model, &error), c.ok) << error;
    }
}

TEST_F(WebServerTest, PagesAskForTheirFaultsByPath)
{
    // A page as the record pages will be: it answers what fault it is given.
    m_sim.AddWebPage({"/system/rec.bin", false, [](CWebContext& c, CWebReply& r) {
                          auto f = c.PageFault();
                          r.body = !f                                    ? "none"
                                   : f->kind == HttpFaultKind::ErrorText ? "text:" + f->text
                                                                         : "vt:" + std::to_string(f->vt);
                          r.body += "|" + c.QueryValue("path").value_or("-");
                          c.Model().words[1] += 1;
                      }});
    Start("");
    CHttpFault text;
    text.path = "/system/rec.bin";
    text.kind = HttpFaultKind::ErrorText;
    // With two uses, the first two requests get the text fault. The third falls to the "*" fault,
    // and the fourth sees none, so the wildcard fault was used up after one request.
    text.times = 2;
    text.text = "Tag not found";
    m_sim.InjectHttpFault(text);
    CHttpFault vt;
    vt.path = "*";
    vt.kind = HttpFaultKind::BadVarType;
    vt.vt = 0x7777;
    m_sim.InjectHttpFault(vt);

    // 30583 is 0x7777 in decimal. The first query's "a%26b%20c" reaches the page decoded as "a&b
    // c".
    const char* expected[] = {"text:Tag not found|a&b c", "text:Tag not found|-", "vt:30583|-", "none|-"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(BodyOf(Ask(Get(i == 0 ? "/system/rec.bin?path=a%26b%20c" : "/system/rec.bin"))),
                  expected[i]);
    // Four requests ran the page, so the page code ran each time, whatever fault was served.
    EXPECT_EQ(m_sim.Word(1), 4);

    // Cleared with the unit's other faults; a file page never takes one.
    m_sim.InjectHttpFault(text);
    // ClearFaults removes injected HTTP faults as well, so the fault injected just before does not
    // reach the next request.
    m_sim.ClearFaults();
    EXPECT_EQ(BodyOf(Ask(Get("/system/rec.bin"))), "none|-");
}

TEST_F(WebServerTest, MalformedRepliesAreSentAsAsked)
{
    Start("forms " + m_dir + "/forms\n");
    const std::string body = "<html>start</html>";
    const struct
    {
        const char* name;
        // With no length given, the second Content-Length is one more than the body's 18 bytes. A
        // given length is repeated as it stands.
        std::optional<size_t> length;
        HttpFaultKind kind;
        std::string expected; // the whole reply, or its headers' tail and body
        bool whole;
    } cases[] = {
        {"a second length one longer", std::nullopt, HttpFaultKind::TwoLengths,
         "Content-Length: 18\r\nContent-Length: 19\r\n", false},
        {"the same length twice", 18, HttpFaultKind::TwoLengths,
         "Content-Length: 18\r\nContent-Length: 18\r\n", false},
        {"no status line", std::nullopt, HttpFaultKind::NotHttp, body, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpFault fault;
        fault.path = "/start page.htm";
        fault.kind = c.kind;
        fault.length = c.length;
        m_sim.InjectHttpFault(fault);
        const std::string reply = Ask(Get("/start%20page.htm"));
        // A NotHttp reply is compared whole, because the expected reply is the bare body with no
        // status line or headers.
        if (c.whole) {
            EXPECT_EQ(reply, c.expected);
        } else {
            EXPECT_NE(reply.find(c.expected), std::string::npos) << reply;
            EXPECT_EQ(BodyOf(reply), body);
        }
    }
}

TEST_F(WebServerTest, AStalledClientHoldsOnlyItsOwnConnection)
{
    Start("forms " + m_dir + "/forms\n");
    // Half a request, and a request whose reply the unit holds back.
    CFd half = ConnectTcp(m_sim.HttpPort());
    ASSERT_TRUE(SendAll(half.Get(), Hex("47 45 54 20 2F"))); // "GET /"
    CHttpFault stall;
    stall.path = "/start page.htm";
    stall.kind = HttpFaultKind::Stall;
    // Sixty seconds is far longer than the test runs. An empty read after Stop therefore means the
    // connection was closed, not that the reply arrived.
    stall.delay = 60000ms;
    m_sim.InjectHttpFault(stall);
    CFd stalled = ConnectTcp(m_sim.HttpPort());
    std::string request = Get("/start%20page.htm");
    ASSERT_TRUE(SendAll(stalled.Get(), std::vector<uint8_t>(request.begin(), request.end())));

    // Others are served meanwhile, several on one connection too.
    EXPECT_EQ(StatusOf(Ask(Get("/sub/pump.qxf"))), 200);
    // Two requests go out on one connection; both replies have to come back on it.
    std::string two = "GET /sub/pump.qxf HTTP/1.1\r\nHost: u\r\n\r\n" + Get("/missing");
    std::string replies = Ask(two);
    EXPECT_EQ(StatusOf(replies), 200);
    EXPECT_NE(replies.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << replies;

    // Stopping does not wait for either of them.
    m_sim.Stop();
    // An empty result on both sockets shows Stop closed them without serving the held-back request
    // or finishing the half one.
    EXPECT_EQ(ReadReply(stalled.Get()), "");
    EXPECT_EQ(ReadReply(half.Get()), "");
}

TEST_F(WebServerTest, OversizedRequestsAreRefusedAndTheConnectionClosed)
{
    Start("");
    const struct
    {
        std::string request;
        int status;
    } cases[] = {
        {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: u\r\n\r\n", 414},
        {"GET / HTTP/1.1\r\nHost: u\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"POST / HTTP/1.1\r\nHost: u\r\nContent-Length: 2000000\r\n\r\n", 413},
        {"BREW / HTCPCP/1.0\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        std::string reply = Ask(c.request);
        EXPECT_EQ(StatusOf(reply), c.status);
        // Each refusal also closes the connection, so no later bytes on it are read as a new
        // request.
        EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos);
    }
    // A body sent after "100-continue" is taken.
    m_sim.AddWebPage({"/len", false, [](CWebContext& c, CWebReply& r) {
                          r.body = std::to_string(c.Request().body.size());
                      }});
    CFd fd = ConnectTcp(m_sim.HttpPort());
    std::string head = "POST /len HTTP/1.1\r\nHost: u\r\nContent-Length: 4\r\nExpect: "
                       "100-continue\r\nConnection: close\r\n\r\n";
    ASSERT_TRUE(SendAll(fd.Get(), std::vector<uint8_t>(head.begin(), head.end())));
    // The server has to answer the Expect header with an interim reply before the client sends the
    // body.
    ASSERT_TRUE(WaitReadable(fd.Get(), 5000ms));
    char buffer[64];
    ssize_t n = ::recv(fd.Get(), buffer, sizeof buffer, 0);
    // A failed recv returns a negative count, which is clamped to 0 so the string is never built
    // with a huge size_t length.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))),
              "HTTP/1.1 100 Continue\r\n\r\n");
    // Four body bytes are sent, matching the declared Content-Length of 4; the page reports that
    // body size back.
    ASSERT_TRUE(SendAll(fd.Get(), Hex("61 62 63 64")));
    EXPECT_EQ(BodyOf(ReadReply(fd.Get())), "4");
}

} // namespace

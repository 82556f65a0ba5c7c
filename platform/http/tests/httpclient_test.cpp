// The client against the simulated unit's web server over loopback: bytes both ways, the cap,
// streaming, every fault ending in a definite error, a stop from another thread, redirects,
// proxies.
#include "base/winerror.h"
#include "http/httpclient.h"
#include "unitsim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using unitsim::CHttpFault;
using unitsim::HttpFaultKind;

namespace {

// Proxy variables of the machine are no part of a test; each test sets what it needs.
constexpr const char* ProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                          "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// The error of a request that must fail; a request that yields a value fails the test.
DWORD ErrorOf(const std::function<void()>& request)
{
    try {
        request();
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwContext, 1u);
        return e.m_dwError;
    }
    ADD_FAILURE() << "the request gave a value";
    return 0;
}

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : ProxyVariables) {
            if (const char* value = std::getenv(name))
                m_savedEnvironment.emplace_back(name, value);
            ::unsetenv(name);
        }
        // Method, content type, user agent and body, as the server read them.
        m_sim.AddWebPage({"/echo", false, [](unitsim::CWebContext& c, unitsim::CWebReply& r) {
                              const auto& q = c.Request();
                              auto header = [&](const char* name) {
                                  const std::string* v = q.Header(name);
                                  return v ? *v : std::string("-");
                              };
                              r.contentType = "application/x-echo";
                              r.body = q.method + "|" + header("content-type") + "|" + header("user-agent") +
                                       "|" + header("cookie") + "|" + q.body;
                          }});
        m_sim.AddWebPage({"/bytes", false, [](unitsim::CWebContext& c, unitsim::CWebReply& r) {
                              r.body = Pattern(std::stoul(c.QueryValue("n").value_or("0")));
                          }});
        // The requests its connection has served, this one counted: each connection has a
        // server thread of its own.
        m_sim.AddWebPage({"/served", false, [](unitsim::CWebContext&, unitsim::CWebReply& r) {
                              thread_local int served = 0;
                              r.body = std::to_string(++served);
                          }});
        // Holds its request until released, and says when it has it.
        m_sim.AddWebPage({"/hold", false, [this](unitsim::CWebContext&, unitsim::CWebReply& r) {
                              std::call_once(m_arrivedOnce, [&] { m_arrived.set_value(); });
                              m_release.wait_for(30s);
                              r.body = "late";
                          }});
        ASSERT_TRUE(m_sim.Start()) << m_sim.Error();
    }

    void TearDown() override
    {
        m_releasePromise.set_value();
        m_sim.Stop();
        for (const char* name : ProxyVariables)
            ::unsetenv(name);
        for (const auto& [name, value] : m_savedEnvironment)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

    std::string Url(const std::string& target) const
    {
        return "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + target;
    }

    // Short time-outs, so that a fault that holds the reply ends the request soon.
    static CHttpRequest Quick()
    {
        CHttpRequest r;
        r.timeouts.connect = 2000ms;
        r.timeouts.idle = 500ms;
        r.timeouts.total = 3000ms;
        return r;
    }

    void Fault(const std::string& path, HttpFaultKind kind, int times = 1,
               std::function<void(CHttpFault&)> more = nullptr)
    {
        CHttpFault f;
        f.path = path;
        f.kind = kind;
        f.times = times;
        if (more)
            more(f);
        m_sim.InjectHttpFault(f);
    }

    unitsim::CUnitSim m_sim;
    std::vector<std::pair<std::string, std::string>> m_savedEnvironment;
    std::once_flag m_arrivedOnce;
    std::promise<void> m_arrived;
    std::promise<void> m_releasePromise;
    std::shared_future<void> m_release = m_releasePromise.get_future().share();
};

TEST_F(HttpClientTest, GetAndPostCarryTheBytesAsTheyAre)
{
    CHttpReply got = HttpGet(Url("/bytes?n=70000"));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, Pattern(70000));
    EXPECT_EQ(got.finalUrl, Url("/bytes?n=70000"));

    std::string body;
    for (int i = 0; i < 256; ++i)
        body += static_cast<char>(i);
    CHttpRequest options;
    options.userAgent = "SorvikHTTP";
    CHttpReply posted = HttpPost(Url("/echo"), body, options);
    EXPECT_EQ(posted.body, "POST|application/x-www-form-urlencoded|SorvikHTTP|-|" + body);
    EXPECT_EQ(posted.contentType, "application/x-echo");

    options = {};
    options.contentType = "application/octet-stream";
    EXPECT_EQ(HttpPost(Url("/echo"), "", options).body, "POST|application/octet-stream|-|-|");
    EXPECT_EQ(HttpGet(Url("/echo")).body, "GET|-|-|-|");

    auto log = m_sim.HttpLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].target, "/echo");
    EXPECT_EQ(log[1].bytes, posted.body.size());
}

TEST_F(HttpClientTest, TheCapHoldsWholeAndStreamed)
{
    CHttpRequest options;
    options.maxReplyBytes = 1000;
    EXPECT_EQ(HttpGet(Url("/bytes?n=1000"), options).body.size(), 1000u);
    EXPECT_EQ(ErrorOf([&] { HttpGet(Url("/bytes?n=1001"), options); }), static_cast<DWORD>(ERROR_MORE_DATA));

    // Without a length announced, the cap counts what comes.
    Fault("/bytes", HttpFaultKind::NoLength, 1, [](CHttpFault& f) { f.delay = 0ms; });
    EXPECT_EQ(ErrorOf([&] { HttpGet(Url("/bytes?n=5000"), options); }), static_cast<DWORD>(ERROR_MORE_DATA));

    options.url = Url("/bytes?n=200000");
    options.maxReplyBytes = 100000;
    size_t streamed = 0;
    EXPECT_EQ(ErrorOf([&] {
                  HttpRequest(options, [&](const char*, size_t size) {
                      streamed += size;
                      return true;
                  });
              }),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_LE(streamed, 100000u);
}

TEST_F(HttpClientTest, StreamingHandsOverTheBodyPieceByPiece)
{
    CHttpRequest options;
    options.url = Url("/bytes?n=300000");
    std::string got;
    size_t pieces = 0;
    CHttpReply reply = HttpRequest(options, [&](const char* data, size_t size) {
        got.append(data, size);
        ++pieces;
        return true;
    });
    EXPECT_EQ(got, Pattern(300000));
    EXPECT_TRUE(reply.body.empty());
    EXPECT_GT(pieces, 1u);

    // The sink can end it; an error page never reaches the sink.
    EXPECT_EQ(ErrorOf([&] { HttpRequest(options, [](const char*, size_t) { return false; }); }),
              ERROR_INTERNET_OPERATION_CANCELLED);
    options.url = Url("/nothing-here");
    bool called = false;
    EXPECT_EQ(ErrorOf([&] {
                  HttpRequest(options, [&](const char*, size_t) {
                      called = true;
                      return true;
                  });
              }),
              404u);
    EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, EveryFaultEndsInADefiniteError)
{
    struct CCase
    {
        HttpFaultKind kind;
        std::function<void(CHttpFault&)> more;
        DWORD error;
    };
    const CCase cases[] = {
        {HttpFaultKind::Status, [](CHttpFault& f) { f.status = 503; }, 503},
        {HttpFaultKind::Status, [](CHttpFault& f) { f.status = 204; }, 204},
        {HttpFaultKind::Truncate, [](CHttpFault& f) { f.cut = 10; }, ERROR_INTERNET_CONNECTION_ABORTED},
        {HttpFaultKind::Truncate, nullptr, ERROR_INTERNET_CONNECTION_ABORTED},
        {HttpFaultKind::Stall, [](CHttpFault& f) { f.delay = 20000ms; }, ERROR_INTERNET_TIMEOUT},
        // Bytes keep moving: the whole request's time-out ends it.
        {HttpFaultKind::Trickle, [](CHttpFault& f) { f.delay = 100ms; }, ERROR_INTERNET_TIMEOUT},
        {HttpFaultKind::Reset, nullptr, ERROR_INTERNET_CONNECTION_RESET},
        {HttpFaultKind::Redirect, [](CHttpFault& f) { f.location = "/bytes?n=1"; }, 302},
        {HttpFaultKind::NoLength, [](CHttpFault& f) { f.delay = 20000ms; }, ERROR_INTERNET_TIMEOUT},
        // Where the body ends depends on which length a reader believes.
        {HttpFaultKind::TwoLengths, nullptr, ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {HttpFaultKind::TwoLengths, [](CHttpFault& f) { f.length = 10; }, ERROR_HTTP_INVALID_SERVER_RESPONSE},
        // A server of another protocol: no status line at all.
        {HttpFaultKind::NotHttp, nullptr, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(unitsim::HttpFaultKindName(c.kind));
        Fault("/bytes", c.kind, 1, c.more);
        EXPECT_EQ(HttpGet(Url("/echo"), Quick()).body, "GET|-|-|-|") << "a fault for another page";
        EXPECT_EQ(ErrorOf([&] { HttpGet(Url("/bytes?n=1000"), Quick()); }), c.error);
        EXPECT_EQ(HttpGet(Url("/bytes?n=1000"), Quick()).body, Pattern(1000))
            << "the fault outlived its count";
    }
}

TEST_F(HttpClientTest, TheSameLengthTwiceIsTakenAndEachReplyHasItsOwn)
{
    Fault("/bytes", HttpFaultKind::TwoLengths, 1, [](CHttpFault& f) { f.length = 1000; });
    EXPECT_EQ(HttpGet(Url("/bytes?n=1000"), Quick()).body, Pattern(1000));
    // A redirect's length is its own: the reply it leads to announces another.
    Fault("/bytes", HttpFaultKind::Redirect, 1, [](CHttpFault& f) { f.location = "/bytes?n=700"; });
    CHttpRequest follow = Quick();
    follow.followRedirects = true;
    EXPECT_EQ(HttpGet(Url("/bytes?n=5"), follow).body, Pattern(700));
}

TEST_F(HttpClientTest, AStopFromAnotherThreadEndsAStalledRequestAtOnce)
{
    CHttpStop stop;
    std::thread stopper([&] {
        if (m_arrived.get_future().wait_for(20s) == std::future_status::ready)
            stop.Stop();
    });
    CHttpRequest options; // the default time-outs: only the stop can end it soon
    options.stop = &stop;
    EXPECT_EQ(ErrorOf([&] { HttpGet(Url("/hold"), options); }), ERROR_INTERNET_OPERATION_CANCELLED);
    stopper.join();

    // Stopped, it does not start; reset, it runs again.
    m_sim.ClearHttpLog();
    EXPECT_EQ(ErrorOf([&] { HttpGet(Url("/bytes?n=5"), options); }), ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_TRUE(m_sim.HttpLog().empty());
    stop.Reset();
    EXPECT_EQ(HttpGet(Url("/bytes?n=5"), options).body, Pattern(5));
}

TEST_F(HttpClientTest, RedirectsOnlyWhenAskedAtMostFiveAndOnlyToHttp)
{
    CHttpRequest follow = Quick();
    follow.followRedirects = true;

    Fault("/bytes", HttpFaultKind::Redirect, 1, [](CHttpFault& f) { f.location = "/echo"; });
    CHttpReply reply = HttpGet(Url("/bytes?n=3"), follow);
    EXPECT_EQ(reply.body, "GET|-|-|-|");
    EXPECT_EQ(reply.finalUrl, Url("/echo"));

    // Without a location the fault sends the client back to the same target.
    Fault("/bytes", HttpFaultKind::Redirect, 5);
    EXPECT_EQ(HttpGet(Url("/bytes?n=3"), follow).body, Pattern(3));
    Fault("/bytes", HttpFaultKind::Redirect, 6);
    EXPECT_EQ(ErrorOf([&] { HttpGet(Url("/bytes?n=3"), follow); }), ERROR_HTTP_REDIRECT_FAILED);
    m_sim.ClearFaults();

    for (const char* elsewhere : {"file:///etc/passwd", "ftp://127.0.0.1:1/x", "gopher://127.0.0.1:1/"}) {
        SCOPED_TRACE(elsewhere);
        Fault("/bytes", HttpFaultKind::Redirect, 1, [&](CHttpFault& f) { f.location = elsewhere; });
        EXPECT_EQ(ErrorOf([&] { HttpGet(Url("/bytes?n=3"), follow); }), ERROR_HTTP_REDIRECT_FAILED);
    }
    // A redirect's target that answers without HTTP is a bad reply, not a failed redirect.
    m_sim.ClearFaults();
    Fault("/bytes", HttpFaultKind::Redirect, 1, [](CHttpFault& f) { f.location = "/echo"; });
    Fault("/echo", HttpFaultKind::NotHttp, 1);
    EXPECT_EQ(ErrorOf([&] { HttpGet(Url("/bytes?n=3"), follow); }), ERROR_HTTP_INVALID_SERVER_RESPONSE);
}

TEST_F(HttpClientTest, BadUrlsAndUnreachableServersFailClearly)
{
    EXPECT_EQ(ErrorOf([&] { HttpGet("ftp://127.0.0.1/x", Quick()); }), ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    EXPECT_EQ(ErrorOf([&] { HttpGet("file:///etc/passwd", Quick()); }), ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    EXPECT_EQ(ErrorOf([&] { HttpGet(Url("/a b"), Quick()); }), ERROR_INTERNET_INVALID_URL);
    EXPECT_EQ(ErrorOf([&] { HttpGet("http://127.0.0.1:99999/", Quick()); }), ERROR_INTERNET_INVALID_URL);
    EXPECT_TRUE(m_sim.HttpLog().empty());

    // A port that nobody listens on: the unit's, once it has stopped.
    std::string url = Url("/bytes?n=1");
    m_sim.Stop();
    EXPECT_EQ(ErrorOf([&] { HttpGet(url, Quick()); }), ERROR_INTERNET_CANNOT_CONNECT);

    CHttpRequest bad;
    bad.headers.emplace_back("X-Injected", "a\r\nHost: other");
    EXPECT_THROW(HttpGet(url, bad), CInvalidArgException);
    bad = {};
    bad.method = "DELETE";
    EXPECT_THROW(HttpRequest([&] {
                     bad.url = url;
                     return bad;
                 }()),
                 CInvalidArgException);
}

TEST_F(HttpClientTest, AProxyFromTheEnvironmentIsNeverUsedForLoopback)
{
    unitsim::CUnitSim proxy;
    ASSERT_TRUE(proxy.Start()) << proxy.Error();
    std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.HttpPort());
    ::setenv("http_proxy", proxyUrl.c_str(), 1);
    ::setenv("no_proxy", "somewhere.else", 1);

    EXPECT_EQ(HttpGet(Url("/bytes?n=2"), Quick()).body, Pattern(2));
    std::string byName = "http://localhost:" + std::to_string(m_sim.HttpPort()) + "/bytes?n=2";
    EXPECT_EQ(HttpGet(byName, Quick()).body, Pattern(2));
    EXPECT_EQ(m_sim.HttpLog().size(), 2u);
    EXPECT_TRUE(proxy.HttpLog().empty());

    // Any other server goes through the proxy: it is asked for the whole URL.
    EXPECT_EQ(ErrorOf([&] { HttpGet("http://unit.invalid/page?x=1", Quick()); }), 404u);
    auto log = proxy.HttpLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "http://unit.invalid/page?x=1");
}

} // namespace

TEST_F(HttpClientTest, AReadKeepsItsThreadsConnectionAndNothingElseSharesIt)
{
    CHttpRequest read = Quick();
    read.keepConnection = true;
    auto served = [&](const CHttpRequest& options) { return HttpGet(Url("/served"), options).body; };
    EXPECT_EQ(served(read), "1");
    EXPECT_EQ(served(read), "2");
    EXPECT_EQ(HttpPost(Url("/served"), "data=1", read).body, "3") << "a read by POST";
    // A request with an effect goes on a connection of its own, and the kept one stays.
    EXPECT_EQ(served(Quick()), "1");
    EXPECT_EQ(HttpPost(Url("/served"), "data=1", Quick()).body, "1");
    EXPECT_EQ(served(read), "4");
    // Another thread (another document) keeps its own.
    std::string first, second;
    std::thread([&] {
        first = served(read);
        second = served(read);
    }).join();
    EXPECT_EQ(first + second, "12");
    EXPECT_EQ(served(read), "5");
}

TEST_F(HttpClientTest, AReadOnAKeptConnectionEndsInTheSameErrorsAndIsNeverHalfServed)
{
    struct CCase
    {
        HttpFaultKind kind;
        std::function<void(CHttpFault&)> more;
        DWORD error; // 0: the read is made again on a fresh connection and gives its value
    };
    const CCase cases[] = {
        {HttpFaultKind::Status, [](CHttpFault& f) { f.status = 503; }, 503},
        {HttpFaultKind::Truncate, [](CHttpFault& f) { f.cut = 10; }, ERROR_INTERNET_CONNECTION_ABORTED},
        {HttpFaultKind::Stall, [](CHttpFault& f) { f.delay = 20000ms; }, ERROR_INTERNET_TIMEOUT},
        {HttpFaultKind::TwoLengths, nullptr, ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {HttpFaultKind::NotHttp, nullptr, ERROR_HTTP_INVALID_SERVER_RESPONSE},
        // The unit took the request and reset the kept connection: as when it closed it idle.
        {HttpFaultKind::Reset, nullptr, 0},
    };
    CHttpRequest read = Quick();
    read.keepConnection = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(unitsim::HttpFaultKindName(c.kind));
        EXPECT_EQ(HttpGet(Url("/bytes?n=3"), read).body, Pattern(3)) << "the connection to keep";
        Fault("/bytes", c.kind, 1, c.more);
        m_sim.ClearHttpLog();
        if (c.error) {
            EXPECT_EQ(ErrorOf([&] { HttpGet(Url("/bytes?n=1000"), read); }), c.error);
        } else {
            EXPECT_EQ(HttpGet(Url("/bytes?n=1000"), read).body, Pattern(1000));
            EXPECT_EQ(m_sim.HttpLog().size(), 2u) << "the reset one and the one made again";
        }
        EXPECT_EQ(HttpGet(Url("/bytes?n=1000"), read).body, Pattern(1000)) << "after the fault";
    }

    // A write is never made twice: a reset is its error, with a kept connection open or not.
    EXPECT_EQ(HttpGet(Url("/bytes?n=3"), read).body, Pattern(3));
    Fault("/echo", HttpFaultKind::Reset);
    m_sim.ClearHttpLog();
    EXPECT_EQ(ErrorOf([&] { HttpPost(Url("/echo"), "data=1", Quick()); }), ERROR_INTERNET_CONNECTION_RESET);
    EXPECT_EQ(m_sim.HttpLog().size(), 1u);

    // A read stopped half way closes its connection; the next read opens another.
    CHttpStop stop;
    std::thread stopper([&] {
        if (m_arrived.get_future().wait_for(20s) == std::future_status::ready)
            stop.Stop();
    });
    CHttpRequest stopped = read;
    stopped.stop = &stop;
    stopped.timeouts = {};
    EXPECT_EQ(ErrorOf([&] { HttpGet(Url("/hold"), stopped); }), ERROR_INTERNET_OPERATION_CANCELLED);
    stopper.join();
    EXPECT_EQ(HttpGet(Url("/served"), read).body, "1");
}

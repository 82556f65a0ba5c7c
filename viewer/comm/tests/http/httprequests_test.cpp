// The viewer's requests against the simulated unit's web server over loopback: every page, the
// request lines and bodies as the unit received them, and every fault ending in a definite
// error, never a value.
#include "web/httprequests.h"
#include "comm/portmessages.h"
#include "comm/worker.h"

#include "archive/internetexception.h"
#include "exceptions.h"
#include "resstring.h"
#include "unitsim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>

using namespace std::chrono_literals;
using unitsim::CHttpFault;
using unitsim::HttpFaultKind;

namespace {

// Station 3: identifiers are 0x0003xxxx. FLOW holds 12.5 (0x41480000, high word first).
constexpr const char* kUnit = R"(station 3
word 0x10 1234
long 0x20 -5
word 0x30 0x4148 0
bit 0 1
string 0x200 "Pump north"
webtag PLANT.SETPOINT 0x10 word
webtag PLANT.TOTAL 0x20 long
webtag PLANT.FLOW 0x30 float
webtag PLANT.RUN 0 bit
webtag PLANT.NAME 0x200 string
defaultstation PLANT
defaultstation OTHER path=forms/other.htm
defaultstation "A & B" path="http://10.0.0.7:8080/x/a&b c#d"
remote NORTH
remote SOUTH error="line busy"
)";

// An identifier holds the station in its high word and the address in its low word. kSetPoint,
// 0x00030010, is station 3 at address 0x10, the word that holds 1234.
constexpr DWORD kSetPoint = 0x00030010, kTotal = 0x00030020, kFlow = 0x00030030, kRun = 0x00030000,
                kName = 0x00030200;

// Gives IDS_HTTP_STATUS a bundle text so a status error's message can be compared. TearDown clears
// the table again.
const SResourceString kStrings[] = {{IDS_HTTP_STATUS, "The unit answered with status %1."}};

class HttpRequestsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetBuiltinResourceStrings(kStrings, std::size(kStrings));
        unitsim::CUnitSimOptions options;
        options.unitText = kUnit;
        // Port 0 leaves the choice of port to the simulator. m_host is then built from the port it
        // reports after Start.
        options.httpPort = 0;
        // What a request carried, answered as a reply string.
        m_sim.AddWebPage({"/echo", false, [](unitsim::CWebContext& c, unitsim::CWebReply& r) {
                              const auto& q = c.Request();
                              auto header = [&](const char* name) {
                                  const std::string* v = q.Header(name);
                                  return v ? *v : std::string("-");
                              };
                              std::string text = q.method + "|" + header("content-type") + "|" +
                                                 header("user-agent") + "|" + q.body;
                              // The reply is a 4-byte length in the host's byte order followed by
                              // the text, the form DecodeReplyString reads. A missing header shows
                              // as "-".
                              r.body = std::string(4, '\0') + text;
                              uint32_t size = uint32_t(text.size());
                              std::memcpy(r.body.data(), &size, 4);
                          }});
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
        m_host = CString(("127.0.0.1:" + std::to_string(m_sim.HttpPort())).c_str());
    }

    void TearDown() override
    {
        m_sim.Stop();
        SetBuiltinResourceStrings(nullptr, 0);
    }

    // The requests the unit logged, once it has logged `count` (it logs a reply once sent).
    std::vector<std::string> Targets(size_t count) const
    {
        EXPECT_TRUE(m_sim.WaitForHttpRequests(count, 5000ms));
        std::vector<std::string> targets;
        for (const auto& record : m_sim.HttpLog())
            targets.push_back(record.method + " " + record.target + " " + std::to_string(record.status));
        return targets;
    }

    void Fault(const std::string& path, HttpFaultKind kind,
               const std::function<void(CHttpFault&)>& more = nullptr)
    {
        // The callback sets the fields the kind uses, such as status, text, cut or delay, before
        // the fault is armed on the path.
        CHttpFault f;
        f.path = path;
        f.kind = kind;
        if (more)
            more(f);
        m_sim.InjectHttpFault(f);
    }

    unitsim::CUnitSim m_sim;
    CString m_host;
};

// The text of a CStringException a call must end in.
CString StringError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CStringException& e) {
        return e.GetErrorText();
    }
    ADD_FAILURE() << "no string exception";
    return CString();
}

// Returns the internet error of the exception the call must end in, and checks that its context is
// 1. If the call threw nothing, it records a failure and returns 0xFFFFFFFF.
DWORD InternetError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwContext, 1u);
        return e.m_dwError;
    }
    ADD_FAILURE() << "no internet exception";
    return 0xFFFFFFFF;
}

TEST_F(HttpRequestsTest, APostCarriesTheAgentTheFormTypeAndTheBase64AsItIs)
{
    CHttpExchange exchange;
    // Bytes FB EF BE: Base64 "++++", which URL encoding would have changed.
    CTagValueTransfer record(0xBEEFFB, CHttpValue::Long(0));
    PostRequest(exchange, m_host, record, "/echo");
    // The expected body shows that the request carried the POST method, the form content type and
    // the SorvikHTTP agent. It also shows the data field's Base64 left unescaped.
    EXPECT_EQ(DecodeReplyString(exchange.reply.body),
              "POST|application/x-www-form-urlencoded|SorvikHTTP|data=++++AAMAAAAAAA==");
    EXPECT_EQ(Targets(1), (std::vector<std::string>{"POST /echo 200"}));
}

TEST_F(HttpRequestsTest, WritesLandInTheUnitsMemory)
{
    // A Long goes into the word tag at 0x10 and a Bool into bit 0, and each is read back from the
    // simulator's memory.
    SendTagValue(m_host, kSetPoint, CHttpValue::Long(1500));
    EXPECT_EQ(m_sim.Word(0x10), 1500);
    SendTagValue(m_host, kRun, CHttpValue::Bool(false));
    EXPECT_FALSE(m_sim.Bit(0));
    SendTagValueByName(m_host, "PLANT.NAME", CHttpValue::Text("Pump south"));
    EXPECT_EQ(m_sim.String(0x200), "Pump south");
    // -2.25 as a float is 0xC0100000. It is stored high word first: 0xC010 at 0x30 and 0 at 0x31.
    SendTagValueByName(m_host, "PLANT.FLOW", CHttpValue::Float(-2.25f));
    EXPECT_EQ(m_sim.Word(0x30), 0xC010);
    EXPECT_EQ(m_sim.Word(0x31), 0);
    // A text is converted to the tag's kind.
    SendTagValueByName(m_host, "PLANT.TOTAL", CHttpValue::Text("-70000"));
    EXPECT_EQ(ReadCurrentValueByName(m_host, "PLANT.TOTAL").Get().lVal, -70000);
}

TEST_F(HttpRequestsTest, AWriteTheUnitRefusesFailsWithItsText)
{
    // 0x00030011 is 196625 in decimal: station 3, address 0x11, where no tag sits.
    EXPECT_EQ(StringError([&] { SendTagValue(m_host, 0x00030011, CHttpValue::Long(1)); }),
              "no tag with identifier 196625");
    EXPECT_EQ(StringError([&] { SendTagValueByName(m_host, "PLANT.NONE", CHttpValue::Long(1)); }),
              "no tag named PLANT.NONE");
    // 70000 is beyond a word's 65535, and "many" is not a number. Neither refusal, nor the
    // injected error text below, changes the word from 1234.
    EXPECT_EQ(StringError([&] { SendTagValue(m_host, kSetPoint, CHttpValue::Long(70000)); }),
              "cannot write PLANT.SETPOINT: the value is out of range");
    EXPECT_EQ(StringError([&] { SendTagValue(m_host, kSetPoint, CHttpValue::Text("many")); }),
              "cannot write PLANT.SETPOINT: \"many\" is not a number");
    EXPECT_EQ(m_sim.Word(0x10), 1234);
    Fault("/system/settagvalue.bin", HttpFaultKind::ErrorText, [](CHttpFault& f) { f.text = "Error"; });
    EXPECT_EQ(StringError([&] { SendTagValue(m_host, kSetPoint, CHttpValue::Long(1)); }), "Error");
    EXPECT_EQ(m_sim.Word(0x10), 1234);
}

TEST_F(HttpRequestsTest, CurrentValuesByIdentifierAndByName)
{
    // Values come back in request order, each with the variant type of its tag's kind. 0x00040010
    // names station 4, which the unit lacks, and gives VT_EMPTY instead of an error.
    auto values = ReadCurrentTagValues(m_host, {kSetPoint, kTotal, kFlow, kRun, kName, 0x00040010});
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values[0].first, kSetPoint);
    EXPECT_EQ(values[0].second.Type(), VT_I4);
    EXPECT_EQ(values[0].second.Get().lVal, 1234);
    EXPECT_EQ(values[1].second.Get().lVal, -5);
    EXPECT_EQ(values[2].second.Type(), VT_R4);
    EXPECT_EQ(values[2].second.Get().fltVal, 12.5f);
    EXPECT_EQ(values[3].second.Type(), VT_BOOL);
    EXPECT_EQ(values[3].second.Get().boolVal, VARIANT_TRUE);
    EXPECT_EQ(values[4].second.GetText(), "Pump north");
    EXPECT_EQ(values[5].second.Type(), VT_EMPTY) << "an identifier the unit does not know";
    EXPECT_TRUE(ReadCurrentTagValues(m_host, {}).empty());

    EXPECT_EQ(ReadCurrentValueByName(m_host, "PLANT.NAME").GetText(), "Pump north");
    // By name, an unknown tag ends in an error with this text instead of an empty value.
    EXPECT_EQ(StringError([&] { ReadCurrentValueByName(m_host, "PLANT.NONE"); }),
              "The unit returned no value.");
}

TEST_F(HttpRequestsTest, AValueOfAnUnknownTypeIsAnErrorNotAShift)
{
    for (const char* page : {"/system/currenttagvalues.bin", "/system/currenttagvaluesbyname.bin"}) {
        // Either page answering with variant type 0x4242 must end in a badSchema archive
        // exception. Reaching ADD_FAILURE means values were decoded from that reply.
        Fault(page, HttpFaultKind::BadVarType, [](CHttpFault& f) { f.vt = 0x4242; });
        try {
            if (std::string(page).find("byname") != std::string::npos)
                ReadCurrentValueByName(m_host, "PLANT.SETPOINT");
            else
                ReadCurrentTagValues(m_host, {kSetPoint, kTotal});
            ADD_FAILURE() << page << " gave values";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::badSchema) << page;
        }
    }
}

TEST_F(HttpRequestsTest, DefaultStationOfAPage)
{
    EXPECT_EQ(GetDefaultStation(m_host, "forms/other.htm"), "OTHER");
    EXPECT_EQ(GetDefaultStation(m_host, "forms/main.htm"), "PLANT");
    EXPECT_EQ(GetDefaultStation(m_host, "http://10.0.0.7:8080/x/a&b c#d"), "A & B");
    // A bare name is the station: the unit is not asked.
    EXPECT_EQ(GetDefaultStation(m_host, "NORTH"), "NORTH");
    // Only three requests are logged because the bare name NORTH needed none. In the third, '&',
    // the space and '#' went out as %26, %20 and %23.
    EXPECT_EQ(Targets(3),
              (std::vector<std::string>{
                  "GET /system/getdefaultstation.bin?path=forms/other.htm 200",
                  "GET /system/getdefaultstation.bin?path=forms/main.htm 200",
                  // The path as it is, but what would end the value or the request.
                  "GET /system/getdefaultstation.bin?path=http://10.0.0.7:8080/x/a%26b%20c%23d 200",
              }));

    std::string error;
    // After the unit text is loaded again, "c/d" finds no station, and the GET's 404 comes back as
    // the internet error.
    ASSERT_TRUE(m_sim.LoadUnitText("defaultstation ONLY path=a/b\n", &error)) << error;
    EXPECT_EQ(InternetError([&] { GetDefaultStation(m_host, "c/d"); }), 404u);
}

TEST_F(HttpRequestsTest, StationCallsAndDownloads)
{
    CallStation(m_host, "NORTH", false);
    CallStation(m_host, "NORTH", true);
    DownloadDatabase(m_host, "NORTH");
    // The unit's refusals come in 200 replies, as the log below shows, and reach the caller as
    // string exceptions holding the unit's text. Disconnecting adds "&disconnect=1", and the space
    // in "WEST 1" is sent as %20.
    EXPECT_EQ(StringError([&] { CallStation(m_host, "SOUTH", false); }), "line busy");
    EXPECT_EQ(StringError([&] { DownloadDatabase(m_host, "WEST 1"); }), "unknown station WEST 1");
    EXPECT_EQ(Targets(5), (std::vector<std::string>{
                              "GET /system/callstation.bin?station=NORTH 200",
                              "GET /system/callstation.bin?station=NORTH&disconnect=1 200",
                              "GET /system/downloaddb.bin?station=NORTH 200",
                              "GET /system/callstation.bin?station=SOUTH 200",
                              "GET /system/downloaddb.bin?station=WEST%201 200",
                          }));
    Fault("/system/downloaddb.bin", HttpFaultKind::ErrorText, [](CHttpFault& f) { f.text = "disk full"; });
    EXPECT_EQ(StringError([&] { DownloadDatabase(m_host, "NORTH"); }), "disk full");
    // Their status is a text of the bundle, not an internet error.
    Fault("/system/callstation.bin", HttpFaultKind::Status, [](CHttpFault& f) { f.status = 503; });
    EXPECT_EQ(StringError([&] { CallStation(m_host, "NORTH", true); }), "The unit answered with status 503.");
}

TEST_F(HttpRequestsTest, StatusOtherThan200IsErrorZeroForAPostAndTheStatusForAGet)
{
    // A POST that gets a status other than 200 reports internet error 0, while a GET reports the
    // status itself, here 404.
    Fault("/system/settagvalue.bin", HttpFaultKind::Status, [](CHttpFault& f) { f.status = 404; });
    EXPECT_EQ(InternetError([&] { SendTagValue(m_host, kSetPoint, CHttpValue::Long(1)); }), 0u);
    Fault("/system/getdefaultstation.bin", HttpFaultKind::Status, [](CHttpFault& f) { f.status = 404; });
    EXPECT_EQ(InternetError([&] { GetDefaultStation(m_host, "a/b"); }), 404u);
    // Port 0 and a host name with a space are both refused as ERROR_INTERNET_INVALID_URL.
    EXPECT_EQ(InternetError([&] { GetDefaultStation("127.0.0.1:0", "a/b"); }),
              DWORD(ERROR_INTERNET_INVALID_URL));
    EXPECT_EQ(InternetError([&] { GetDefaultStation("unit name", "a/b"); }),
              DWORD(ERROR_INTERNET_INVALID_URL));
}

TEST_F(HttpRequestsTest, EveryFaultEndsInADefiniteErrorWithinItsTimeOut)
{
    // The time-out record: a pause of 300 ms ends a request, and the whole within 1.6 s.
    const SHttpTimeouts quick{1000, 300, 300};
    // Each case pairs a fault kind with its GET and POST errors. A status or a redirect shows as
    // the status for the GET and as 0 for the POST, so a 302 is not followed. A trickle whose 100
    // ms pauses each stay under 300 ms still ends in a time-out.
    struct Case
    {
        HttpFaultKind kind;
        std::function<void(CHttpFault&)> more;
        DWORD get;  // the GET's error
        DWORD post; // the POST's
    } cases[] = {
        {HttpFaultKind::Status, nullptr, 500, 0},
        {HttpFaultKind::Truncate, [](CHttpFault& f) { f.cut = 2; }, ERROR_INTERNET_CONNECTION_ABORTED,
         ERROR_INTERNET_CONNECTION_ABORTED},
        {HttpFaultKind::Stall, [](CHttpFault& f) { f.delay = 10000ms; }, ERROR_INTERNET_TIMEOUT,
         ERROR_INTERNET_TIMEOUT},
        {HttpFaultKind::Trickle, [](CHttpFault& f) { f.delay = 100ms; }, ERROR_INTERNET_TIMEOUT,
         ERROR_INTERNET_TIMEOUT},
        {HttpFaultKind::Reset, nullptr, ERROR_INTERNET_CONNECTION_RESET, ERROR_INTERNET_CONNECTION_RESET},
        {HttpFaultKind::Redirect, nullptr, 302, 0},
        {HttpFaultKind::NoLength, [](CHttpFault& f) { f.delay = 10000ms; }, ERROR_INTERNET_TIMEOUT,
         ERROR_INTERNET_TIMEOUT},
    };
    for (const Case& c : cases) {
        const char* name = unitsim::HttpFaultKindName(c.kind);
        // Each kind is armed on both pages, each time right before the request it targets.
        Fault("/system/getdefaultstation.bin", c.kind, c.more);
        EXPECT_EQ(InternetError([&] {
                      CHttpExchange exchange;
                      GetRequest(exchange, m_host, "/system/getdefaultstation.bin?path=a%2Fb", &quick);
                      // The reply is decoded, and below checked, inside the calls under test, so
                      // an error raised while reading the reply counts as well.
                      DecodeReplyString(exchange.reply.body);
                  }),
                  c.get)
            << name;
        Fault("/system/settagvalue.bin", c.kind, c.more);
        EXPECT_EQ(InternetError([&] {
                      CHttpExchange exchange;
                      CTagValueTransfer record(kSetPoint, CHttpValue::Long(99));
                      PostRequest(exchange, m_host, record, kSetTagValuePage, &quick);
                      CheckReplyError(exchange);
                  }),
                  c.post)
            << name;
    }
}

TEST_F(HttpRequestsTest, AStoppedRequestEndsAtOnce)
{
    CHttpStop stop;
    // The stop is set before either request starts. So even a stalled page ends at once, for a GET
    // and a POST alike.
    stop.Stop();
    Fault("/system/getdefaultstation.bin", HttpFaultKind::Stall);
    EXPECT_EQ(InternetError([&] { GetDefaultStation(m_host, "a/b", &stop); }),
              DWORD(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_EQ(InternetError([&] { SendTagValue(m_host, kSetPoint, CHttpValue::Long(1), &stop); }),
              DWORD(ERROR_INTERNET_OPERATION_CANCELLED));
}

// The open message's request, on a document's worker: what it answers, and a worker destroyed
// while the unit stalls it ending at once.
class CMsgAskStation : public CComMsg
{
public:
    // A message that runs RequestDefaultStation on the worker it is posted to. m_started tells the
    // test the request has begun, and m_answer carries its result.
    CMsgAskStation(CString host, CString path) : CComMsg(nullptr, 0), m_host(host), m_path(path) {}
    void Execute() override
    {
        m_started.set_value();
        m_answer.set_value(RequestDefaultStation(*m_thread, m_host, m_path));
    }
    CString m_host, m_path;
    std::promise<void> m_started;
    std::promise<SDefaultStationAnswer> m_answer;
};

SDefaultStationAnswer AskOn(CComThread& thread, const CString& host, const CString& path)
{
    // Posts a new message to the worker and blocks until Execute has set the answer.
    auto* message = new CMsgAskStation(host, path);
    std::future<SDefaultStationAnswer> answer = message->m_answer.get_future();
    thread.PostMsg(message);
    return answer.get();
}

TEST_F(HttpRequestsTest, TheOpenMessagesRequestOnTheWorker)
{
    CComThread thread;
    SDefaultStationAnswer answer = AskOn(thread, m_host, "forms/other.htm");
    EXPECT_EQ(answer.error, 0u);
    EXPECT_EQ(answer.text, "OTHER");
    Fault("/system/getdefaultstation.bin", HttpFaultKind::Status, [](CHttpFault& f) { f.status = 404; });
    // On the worker, a failure is an error field in the answer, not an exception: 404 for the
    // status, and for a truncated reply the aborted error with a text alongside it.
    EXPECT_EQ(AskOn(thread, m_host, "a/b").error, 404u);
    Fault("/system/getdefaultstation.bin", HttpFaultKind::Truncate);
    answer = AskOn(thread, m_host, "a/b");
    EXPECT_EQ(answer.error, DWORD(ERROR_INTERNET_CONNECTION_ABORTED));
    EXPECT_FALSE(answer.text.IsEmpty());
}

TEST_F(HttpRequestsTest, AWorkerDestroyedDuringAStalledRequestEndsAtOnce)
{
    auto thread = std::make_unique<CComThread>();
    Fault("/system/getdefaultstation.bin", HttpFaultKind::Stall, [](CHttpFault& f) { f.delay = 60000ms; });
    auto* message = new CMsgAskStation(m_host, "a/b");
    std::future<void> started = message->m_started.get_future();
    std::future<SDefaultStationAnswer> answer = message->m_answer.get_future();
    thread->PostMsg(message);
    // Waiting for m_started makes sure the stalled request is under way before the worker is
    // destroyed.
    started.get();
    thread.reset(); // returns once the worker has ended: the stall would hold it for 15 s
    // The interrupted request still fulfils its promise, with the cancelled error.
    EXPECT_EQ(answer.get().error, DWORD(ERROR_INTERNET_OPERATION_CANCELLED));
}

TEST_F(HttpRequestsTest, ExceptionTextsAreCutAt512)
{
    // A 600-character text comes back cut to 512 characters, while a short one is unchanged.
    CStringException e(CString(std::string(600, 'x').c_str()));
    EXPECT_EQ(GetExceptionText(e).GetLength(), 512);
    EXPECT_EQ(GetExceptionText(CStringException("short")), "short");
}

} // namespace

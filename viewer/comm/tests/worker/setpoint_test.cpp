// Set points end to end against the simulated unit, once through the driver over Modbus/TCP
// (the port sharing server created by its ProgID) and once through the unit's web server: the
// value computed from the unit's current values lands in its memory, a failed read or a result
// the tag cannot hold writes nothing, and a confirmation writes on OK only.
#include "workertest.h"

#include "comm/portmessages.h"
#include "comm/setpoint.h"
#include "comm/station.h"

#include "resstring.h"
#include "unitsim.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace workertest;
using unitsim::CHttpFault;
using unitsim::HttpFaultKind;

namespace {

// Station 3 (identifiers 0x0003xxxx). 0x30 holds the float 12.5, 0x40 the float 0.
constexpr const char* kUnit = R"(device family=5
user "" level=3
station 3
word 0x10 0
word 0x12 21
long 0x20 0
word 0x30 0x4148 0
word 0x40 0 0
bit 5 1
string 0x200 "old"
webtag PLANT.TARGET 0x10 word
webtag PLANT.SOURCE 0x12 word
webtag PLANT.LONG 0x20 long
webtag PLANT.FLOW 0x30 float
webtag PLANT.OUT 0x40 float
webtag PLANT.RUN 5 bit
webtag PLANT.NAME 0x200 string
defaultstation PLANT
)";

constexpr DWORD kTarget = 0x00030010, kSource = 0x00030012, kLong = 0x00030020, kFlow = 0x00030030,
                kOut = 0x00030040, kName = 0x00030200;
// Type words: 1 word, 3 long, 4 float, 5 text.
constexpr DWORD kWord = 1, kLongType = 3, kFloat = 4, kText = 5;

// Opens the thread's connection to the unit's web server.
class CMsgOpenWeb : public CComMsg
{
public:
    CMsgOpenWeb(HWND window, const CString& address) : CComMsg(window, 0), m_address(address) {}
    // As the open does: numbered as it is posted, the connection and the station its writes by
    // name go to.
    bool OpensConnection() const override { return true; }
    void Execute() override
    {
        m_thread->SetConnection(m_connection);
        m_thread->OpenCom(kCommTypeHttp, "", 0, 0, m_address);
        m_thread->SetDefaultStationName(ComManagerInstance().GetDefaultSorvikStation());
    }
    CString m_address;
};

// Tells the test on the worker that every message before it executed; no completion.
class CExecutedFence : public CComMsg
{
public:
    explicit CExecutedFence(std::atomic<bool>& executed) : CComMsg(nullptr, 0), m_executed(executed) {}
    void Execute() override { m_executed = true; }
    std::atomic<bool>& m_executed;
};

// Holds the worker until the worker is asked to stop (its destruction), as a request to a unit
// that does not answer does.
class CStalledRequest : public CComMsg
{
public:
    explicit CStalledRequest(std::atomic<bool>& started) : CComMsg(nullptr, 0), m_started(started) {}
    void Execute() override
    {
        std::mutex lock;
        std::condition_variable stopped;
        bool stop = false;
        if (!m_thread->SetStopHandler([&] {
                std::lock_guard<std::mutex> guard(lock);
                stop = true;
                stopped.notify_all();
            }))
            return;
        m_started = true;
        std::unique_lock<std::mutex> guard(lock);
        stopped.wait(guard, [&] { return stop; });
        guard.unlock();
        m_thread->ClearStopHandler();
    }
    std::atomic<bool>& m_started;
};

class CSetpointFence : public CComMsg
{
public:
    CSetpointFence(HWND window, bool& done) : CComMsg(window, 0), m_done(done) {}
    void OnComplete() override { m_done = true; }
    bool& m_done;
};

enum class EPath { driver, web };

class SetPointTest : public ::testing::TestWithParam<EPath>
{
protected:
    static void SetUpTestSuite() { s_store = new CPortServerStore("qx-setpoint-registry"); }
    static void TearDownTestSuite()
    {
        delete s_store;
        s_store = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_store->IsRegistered());
        auto table = std::make_shared<CResourceStringTable>();
        table->Add(IDS_WRITE_FAILED, "Write failed");
        table->Add(IDS_SETPOINT_READ_FAILED, "Read failed");
        table->Add(IDS_NO_PORT_OPEN, "No port");
        table->Add(IDS_CONNECTION_CHANGED, "Changed");
        table->Add(IDS_WRITE_DROPPED, "Dropped");
        table->Add(IDS_WRITES_DROPPED, "Dropped %1");
        SetResourceStringTable(table);
        m_previousHook = SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind != EModalKind::MessageBox)
                return IDCANCEL;
            m_boxes.push_back({loop.text, loop.type});
            if (m_duringBox)
                std::exchange(m_duringBox, nullptr)();
            return m_answer;
        });

        unitsim::CUnitSimOptions options;
        options.unitText = kUnit;
        options.httpPort = 0;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
        ComManagerInstance().SetDefaultSorvikStation("PLANT");

        CStation* station = m_stations.CreateDefaultStation();
        station->m_slaveAddress = 3;
        m_tags.AddTag(station, "Target", 0x10, kWord, kNumericTag, kTarget);
        m_tags.AddTag(station, "Source", 0x12, kWord, kNumericTag, kSource);
        m_tags.AddTag(station, "Long", 0x20, kLongType, kNumericTag, kLong);
        m_tags.AddTag(station, "Flow", 0x30, kFloat, kNumericTag, kFlow);
        m_tags.AddTag(station, "Out", 0x40, kFloat, kNumericTag, kOut);
        m_tags.AddTag(station, "Name", 0x200, kText, kNumericTag, kName, 20);

        OpenWorker();
        for (int i = 0; i < 3; ++i)
            Settle();
        m_boxes.clear();
    }
    // The document's worker and its connection to the unit, as the document begins them; with
    // `newWorker` false, another connection of the same worker, as a form's script opens one.
    void OpenWorker(bool newWorker = true)
    {
        if (newWorker) {
            m_thread = std::make_unique<CComThread>();
            RegisterOpenDocument(m_window.Handle(), m_thread.get());
        }
        if (GetParam() == EPath::web) {
            const CString address(("127.0.0.1:" + std::to_string(m_sim.HttpPort())).c_str());
            m_thread->PostMsg(new CMsgOpenWeb(m_window.Handle(), address));
        } else {
            SCommSettings settings;
            settings.m_mode = 1;
            settings.m_type = kCommTypeSocket;
            settings.m_baudrate = 9600;
            settings.m_address = ("127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort())).c_str();
            ComManagerInstance().m_settings = settings;
            m_thread->PostMsg(
                new CMsgOpenCom(m_window.Handle(), settings, m_stations.GetDefaultStation(), nullptr, FALSE));
        }
    }
    // The document ends its worker, as a close does, and with `reload` begins a new one, as a
    // form loaded again into the same view does.
    void EndWorker(bool reload)
    {
        UnregisterOpenDocument(m_thread.get());
        m_thread.reset();
        if (reload)
            OpenWorker();
    }
    void TearDown() override
    {
        if (m_thread)
            UnregisterOpenDocument(m_thread.get());
        m_thread.reset();
        m_tags.RemoveAll();
        m_stations.RemoveAll();
        m_sim.Stop();
        SetModalLoopHook(m_previousHook);
        SetResourceStringTable(nullptr);
    }

    // Every message posted so far has run, and so have the writes their completions posted.
    void Settle()
    {
        for (int i = 0; i < 2; ++i) {
            bool done = false;
            m_thread->PostMsg(new CSetpointFence(m_window.Handle(), done));
            ASSERT_TRUE(PumpUntil([&] { return done; }));
        }
    }
    void Run(CMsgPrepareSetPoint* message)
    {
        m_thread->PostMsg(message);
        Settle();
    }
    SSetPoint ById(DWORD tagId, const char* formula, DWORD inputType = kInputNone)
    {
        SSetPoint setPoint;
        setPoint.m_stationId = kDefaultStationId;
        setPoint.m_tagId = tagId;
        setPoint.m_inputType = inputType;
        setPoint.m_formula = formula;
        return setPoint;
    }
    float FloatAt(uint16_t address) const
    {
        const uint32_t bits =
            (uint32_t(uint16_t(m_sim.Word(address))) << 16) | uint16_t(m_sim.Word(address + 1));
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    HWND Window() const { return m_window.Handle(); }

    static inline CPortServerStore* s_store = nullptr;
    unitsim::CUnitSim m_sim;
    CStationList m_stations;
    CTagList m_tags;
    CCompletionWindow m_window;
    std::unique_ptr<CComThread> m_thread;
    std::vector<SBox> m_boxes;
    INT_PTR m_answer = IDOK;
    // Done once while the next box shows, before it is answered.
    std::function<void()> m_duringBox;
    ModalLoopHook m_previousHook;
};

TEST_P(SetPointTest, TheComputedValueLandsInTheUnit)
{
    struct CCase
    {
        const char* title;
        DWORD target;
        const char* formula;
        DWORD inputType;
        LONG input;
        uint16_t address;
        float expected; // the word's value, or the float's for a float target
    };
    const CCase cases[] = {
        {"twice the current value of a word", kTarget, "__196626*2", kInputNone, 0, 0x10, 42},
        {"the same by the tag's name", kTarget, "PLANT.Source*2", kInputNone, 0, 0x10, 42},
        {"half the input on a float", kOut, "%user_input%/2", kInputTyped, 3, 0x40, 1.5f},
        {"half the input on a word, truncated", kTarget, "%user_input%/2", kInputTyped, 3, 0x10, 1},
        {"a negative half truncated toward zero", kTarget, "%user_input%/2", kInputTyped, -3, 0x10, -1},
        {"a float read as a float", kOut, "__196656+1", kInputNone, 0, 0x40, 13.5f},
        {"a float into a word", kTarget, "__196656*2", kInputNone, 0, 0x10, 25},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.title);
        m_sim.SetWord(0x10, 0);
        m_sim.SetWord(0x40, 0);
        m_sim.SetWord(0x41, 0);
        SSetPoint setPoint = ById(c.target, c.formula, c.inputType);
        Run(new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, c.input));
        EXPECT_TRUE(m_boxes.empty()) << (m_boxes.empty() ? "" : m_boxes[0].text);
        m_boxes.clear();
        if (c.address == 0x40) {
            EXPECT_EQ(FloatAt(0x40), c.expected);
        } else {
            EXPECT_EQ(int16_t(m_sim.Word(c.address)), int16_t(c.expected));
        }
    }
}

TEST_P(SetPointTest, ATextTargetTakesTheTextUnchanged)
{
    // The formula is not evaluated: it would fail on these words.
    SSetPoint setPoint = ById(kName, "not a formula", kInputTyped);
    Run(new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, CString("Pump 7")));
    EXPECT_TRUE(m_boxes.empty());
    // The driver writes the words at the address; the web server the unit's string variable.
    if (GetParam() == EPath::driver) {
        EXPECT_EQ(m_sim.Word(0x200), 0x5075);
        EXPECT_EQ(m_sim.Word(0x202), 0x2037);
    } else {
        EXPECT_EQ(m_sim.String(0x200), "Pump 7");
    }
}

TEST_P(SetPointTest, WhatCannotBeReadOrHeldWritesNothing)
{
    struct CCase
    {
        const char* title;
        const char* formula;
        const char* box;
    };
    const CCase cases[] = {
        {"a tag the form does not know", "__196627+1", "Read failed"},
        {"a formula that fails", "__196626/0", "Read failed"},
        {"a result a word cannot hold", "__196626*10000", "Read failed"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.title);
        m_sim.SetWord(0x10, 7);
        Run(new CMsgPrepareSetPoint(Window(), ById(kTarget, c.formula), m_stations, m_tags, LONG(0)));
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, c.box);
        EXPECT_EQ(m_boxes[0].type & MB_ICONMASK, UINT(MB_ICONERROR));
        m_boxes.clear();
        EXPECT_EQ(m_sim.Word(0x10), 7);
    }
}

TEST_P(SetPointTest, AConfirmationShowsBothValuesAndWritesOnOkOnly)
{
    SSetPoint setPoint = ById(kTarget, "%user_input%*2", kInputTyped);
    setPoint.m_confirm = 1;
    setPoint.m_message = "Write %new_value% for %user_input%?";
    for (INT_PTR answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer);
        m_answer = answer;
        m_sim.SetWord(0x10, 0);
        Run(new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, LONG(4)));
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, "Write 8 for 4?");
        EXPECT_EQ(m_boxes[0].type & MB_TYPEMASK, UINT(MB_OKCANCEL));
        EXPECT_EQ(m_boxes[0].type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
        m_boxes.clear();
        EXPECT_EQ(m_sim.Word(0x10), answer == IDOK ? 8 : 0);
    }
}

TEST_P(SetPointTest, ADocumentClosedOrLoadedAgainWhileTheConfirmationShowsGetsNoWrite)
{
    SSetPoint setPoint = ById(kTarget, "%user_input%*2", kInputTyped);
    setPoint.m_confirm = 1;
    setPoint.m_message = "Write %new_value%?";
    for (const bool reload : {true, false}) {
        SCOPED_TRACE(reload ? "loaded again" : "closed");
        m_sim.SetWord(0x10, 0);
        // The worker that read and computed the value goes while the operator is asked; a
        // reload's new worker has a connection of its own, open before the answer.
        m_duringBox = [this, reload] { EndWorker(reload); };
        m_thread->PostMsg(new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, LONG(4)));
        ASSERT_TRUE(PumpUntil([&] { return m_boxes.size() >= 2; }));
        EXPECT_EQ(m_boxes[0].text, "Write 8?");
        // Told that nothing was written, and nothing is, through either worker.
        EXPECT_EQ(m_boxes[1].text, "Write failed");
        EXPECT_EQ(m_boxes[1].type & MB_ICONMASK, UINT(MB_ICONERROR));
        if (!reload)
            OpenWorker();
        Settle();
        Settle();
        EXPECT_EQ(m_boxes.size(), 2u);
        m_boxes.clear();
        EXPECT_EQ(m_sim.Word(0x10), 0);
    }
    // A completion that comes after the reload is not offered either: the set point executed
    // and its completion waits in the window's queue when the document loads again.
    std::atomic<bool> executed{false};
    m_thread->PostMsg(new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, LONG(4)));
    m_thread->PostMsg(new CExecutedFence(executed));
    while (!executed)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EndWorker(true);
    ASSERT_TRUE(PumpUntil([&] { return !m_boxes.empty(); }));
    Settle();
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Write failed");
    EXPECT_EQ(m_sim.Word(0x10), 0);
}

TEST_P(SetPointTest, AWriteAskedBeforeTheFormOpenedAnotherConnectionIsRefusedThere)
{
    // The operator clicked (the message takes the connection the worker is asked of now); while
    // he was asked for the value the form opened another connection (a script's OpenSocket, the
    // same unit here): the write is refused with its reason, nothing reaches the unit. One asked
    // after that open goes over it.
    const SSetPoint setPoint = ById(kTarget, "77");
    m_sim.SetWord(0x10, 0);
    auto* asked = new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, LONG(0));
    asked->m_connection = m_thread->GetAskedConnection();
    const ULONG before = asked->m_connection;
    OpenWorker(false);
    EXPECT_NE(m_thread->GetAskedConnection(), before);
    Run(asked);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Write failed\nChanged");
    EXPECT_EQ(m_sim.Word(0x10), 0);
    m_boxes.clear();
    auto* now = new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, LONG(0));
    now->m_connection = m_thread->GetAskedConnection();
    Run(now);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes[0].text;
    EXPECT_EQ(m_sim.Word(0x10), 77);
}

TEST_P(SetPointTest, AWriteItsWorkerEndsBeforeSendingIsToldNotSent)
{
    // A request stalls the worker; the operator's writes wait behind it when the document loads
    // again (a reload, a navigation): the new form's window is told once, with how many when
    // there were several, and nothing is sent.
    const SSetPoint setPoint = ById(kTarget, "77");
    const struct
    {
        int writes;
        const char* told;
    } cases[] = {{1, "Write failed\nDropped"}, {3, "Write failed\nDropped 3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writes);
        m_boxes.clear();
        m_sim.SetWord(0x10, 0);
        std::atomic<bool> started{false};
        m_thread->PostMsg(new CStalledRequest(started));
        ASSERT_TRUE(PumpUntil([&] { return started.load(); }));
        for (int i = 0; i < c.writes; ++i)
            m_thread->PostMsg(new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, LONG(0)));
        EndWorker(true);
        ASSERT_TRUE(PumpUntil([&] { return !m_boxes.empty(); }));
        Settle();
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, c.told);
        EXPECT_EQ(m_sim.Word(0x10), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SetPointTest, ::testing::Values(EPath::driver, EPath::web),
                         [](const ::testing::TestParamInfo<EPath>& info) {
                             return info.param == EPath::driver ? "Driver" : "Web";
                         });

// The web server's own cases: its replies decide, and by-name writes.
using WebSetPointTest = SetPointTest;

TEST_P(WebSetPointTest, AnIdentifierTheUnitHasNoValueForWritesNothing)
{
    // The form knows the tag, the unit does not: its value is empty, not 0.
    m_tags.AddTag(m_stations.GetDefaultStation(), "Ghost", 0x50, kWord, kNumericTag, 0x00030050);
    m_sim.SetWord(0x10, 7);
    Run(new CMsgPrepareSetPoint(Window(), ById(kTarget, "__196688+1"), m_stations, m_tags, LONG(0)));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Read failed");
    EXPECT_EQ(m_sim.Word(0x10), 7);
}

TEST_P(WebSetPointTest, ByNameTheInputTypeDecidesTheValue)
{
    struct CCase
    {
        const char* title;
        const char* tag;
        DWORD inputType;
        LONG input;
        int before;
        int after;
    };
    const CCase cases[] = {
        {"invert true", "RUN", kInputInvert, 0, 1, 0},
        {"invert false", "RUN", kInputInvert, 0, 0, 1},
        {"write true", "RUN", kInputTrue, 0, 0, 1},
        {"write false", "RUN", kInputFalse, 0, 1, 0},
        {"the operator's input", "TARGET", kInputTyped, 1234, 0, 1234},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.title);
        SSetPoint setPoint = ById(kSetPointByName, "", c.inputType);
        setPoint.m_tagName = c.tag;
        const uint16_t address = c.tag[0] == 'R' ? 5 : 0x10;
        if (address == 5)
            m_sim.SetBit(5, c.before != 0);
        else
            m_sim.SetWord(address, uint16_t(c.before));
        Run(new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, c.input));
        EXPECT_TRUE(m_boxes.empty());
        m_boxes.clear();
        EXPECT_EQ(address == 5 ? int(m_sim.Bit(5)) : int(m_sim.Word(address)), c.after);
    }
}

TEST_P(WebSetPointTest, NoWriteByNameAfterAFailedRead)
{
    SSetPoint setPoint = ById(kSetPointByName, "", kInputInvert);
    setPoint.m_tagName = "RUN";
    m_sim.SetBit(5, false);
    CHttpFault fault;
    fault.path = "/system/currenttagvaluesbyname.bin";
    fault.kind = HttpFaultKind::Status;
    fault.status = 500;
    m_sim.InjectHttpFault(fault);
    Run(new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, LONG(0)));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Read failed");
    EXPECT_FALSE(m_sim.Bit(5));
    // A name the unit does not have is a failed read too.
    m_boxes.clear();
    setPoint.m_tagName = "NONE";
    Run(new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, LONG(0)));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Read failed");
}

TEST_P(WebSetPointTest, AWriteTheUnitRefusesShowsItsText)
{
    SSetPoint setPoint = ById(kTarget, "70000");
    setPoint.m_tagId = kLong; // a long takes 70000 here; the unit's word page would refuse it
    Run(new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, LONG(0)));
    EXPECT_TRUE(m_boxes.empty());
    CHttpFault fault;
    fault.path = "/system/settagvalue.bin";
    fault.kind = HttpFaultKind::ErrorText;
    fault.text = "locked";
    m_sim.InjectHttpFault(fault);
    Run(new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, LONG(0)));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Write failed\nlocked");
}

// The bytes the unit's pages receive: "data=" and the Base64 of the archived record.
TEST_P(WebSetPointTest, ThePostedRecordsBytes)
{
    m_sim.ClearHttpLog();
    Run(new CMsgPrepareSetPoint(Window(), ById(kTarget, "__196626*2"), m_stations, m_tags, LONG(0)));
    ASSERT_TRUE(m_boxes.empty());
    std::vector<std::pair<std::string, std::string>> posted;
    for (const auto& record : m_sim.HttpLog()) {
        ASSERT_EQ(record.body.rfind("data=", 0), 0u) << record.target;
        const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(record.body.substr(5)));
        posted.emplace_back(record.target, bytes.toStdString());
    }
    using namespace std::string_literals;
    const std::vector<std::pair<std::string, std::string>> expected = {
        // A count as the archive writes one (a WORD below 0xFFFF), then the source's identifier.
        {"/system/currenttagvalues.bin", "\x01\x00\x12\x00\x03\x00"s},
        // The target's identifier (0x00030010), then 42 as a VT_I4 in the archive's form.
        {"/system/settagvalue.bin", "\x10\x00\x03\x00\x03\x00\x2a\x00\x00\x00"s},
    };
    EXPECT_EQ(posted, expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, WebSetPointTest, ::testing::Values(EPath::web),
                         [](const ::testing::TestParamInfo<EPath>&) { return "Web"; });

// Through the driver, a by-name set point has no current value to invert: nothing is written.
using DriverSetPointTest = SetPointTest;

TEST_P(DriverSetPointTest, ByNameInvertWithoutAReadWritesNothing)
{
    SSetPoint setPoint = ById(kSetPointByName, "", kInputInvert);
    setPoint.m_tagName = "RUN";
    m_sim.SetBit(5, false);
    Run(new CMsgPrepareSetPoint(Window(), setPoint, m_stations, m_tags, LONG(0)));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Read failed");
    EXPECT_FALSE(m_sim.Bit(5));
}

INSTANTIATE_TEST_SUITE_P(Paths, DriverSetPointTest, ::testing::Values(EPath::driver),
                         [](const ::testing::TestParamInfo<EPath>&) { return "Driver"; });

// Formulas name tags by their names in the form; compiled, they name them by identifier.
TEST(SetPointFormula, CompilingReplacesWholeNamesOnly)
{
    CStationList stations;
    CStation* station = stations.CreateDefaultStation();
    CStation* other = new CStation;
    other->m_id = 2;
    stations.Add(other);
    CTagList tags;
    tags.AddTag(station, "Level", 0x10, kWord, kNumericTag, 12);
    tags.AddTag(station, "Level2", 0x11, kWord, kNumericTag, 13);
    tags.AddTag(other, "Remote", 0x11, kWord, kNumericTag, 14);
    struct CCase
    {
        const char* formula;
        const char* compiled;
    };
    const CCase cases[] = {
        {"PLANT.Level*2", "__12*2"},
        {"Level2 + Level", "__13 + __12"},
        {"Level+Level", "__12+__12"},
        {"Unknown+1", "Unknown+1"},
        {"Remote+1", "Remote+1"}, // another station's tag
        {"%user_input%+Level", "%user_input%+__12"},
        {"  Level ", "__12"},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(CompileFormula(c.formula, tags), c.compiled) << c.formula;

    SSetPoint setPoint;
    setPoint.m_tagId = 12;
    setPoint.m_formula = "Level2+__14*Level+__12+Unknown";
    EXPECT_EQ(ResolveFormulaTags(setPoint, tags), (std::vector<DWORD>{13, 14, 12}));
    setPoint.m_tagId = kSetPointByName;
    EXPECT_TRUE(ResolveFormulaTags(setPoint, tags).empty());
    tags.RemoveAll();
    stations.RemoveAll();
}

} // namespace

// The port, logon and write messages through the port sharing server (created by its ProgID
// from a private registry store) and the real driver against the simulated unit over
// Modbus/TCP: the granted level, the protected logon of a network port prompting once per
// connection key, writes landing in the unit's memory, and the retry timer with its back-off.
#include "workertest.h"

#include "comm/portmessages.h"
#include "comm/station.h"

#include "resstring.h"
#include "unitsim.h"

#include "kernel/testing/privateruntimedir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace workertest;

namespace {

// A word the unit holds, read back under the port's lock like any request of the document.
class CReadWord : public CComMsg
{
public:
    CReadWord(HWND window, uint16_t address, int32_t& value)
        : CComMsg(window, 0), m_address(address), m_value(value)
    {
    }
    void Execute() override
    {
        CPortAccess access(*m_thread);
        m_success =
            access.IsValid() && PellinReadAbsolute(access.GetHandle(), 1, 1, m_address, 1, &m_value, 0);
    }
    uint16_t m_address;
    int32_t& m_value;
};

class CFence : public CComMsg
{
public:
    CFence(HWND window, bool& done) : CComMsg(window, 0), m_done(done) {}
    void OnComplete() override { m_done = true; }
    bool& m_done;
};

class LogonUnitSim : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_store = new CPortServerStore("qx-comm-registry"); }
    static void TearDownTestSuite()
    {
        delete s_store;
        s_store = nullptr;
    }

    void Start(const std::string& unitText)
    {
        ASSERT_TRUE(s_store->IsRegistered());
        unitsim::CUnitSimOptions options;
        options.unitText = unitText;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
        m_settings.m_mode = 1;
        m_settings.m_type = kCommTypeSocket;
        m_settings.m_baudrate = 9600;
        m_settings.m_address = ("127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort())).c_str();
        ComManagerInstance().m_settings = m_settings;
        m_station.m_id = kDefaultStationId;
        m_station.m_slaveAddress = 1;
        m_thread = std::make_unique<CComThread>();
        RegisterOpenDocument(m_window.Handle(), m_thread.get());
    }
    void SetUp() override
    {
        auto table = std::make_shared<CResourceStringTable>();
        table->Add(IDS_LOGON_FAILED, "Logon failed");
        table->Add(IDS_LOGON_LEVEL, "Logged on");
        table->Add(IDS_LOGON_LEVEL2, "Logged on at level 2");
        table->Add(IDS_LOGON_LEVEL3, "Logged on at level 3");
        table->Add(IDS_WRITE_FAILED, "Write failed");
        table->Add(IDS_LOGON_KEEPS_FAILING, "%1 station %2: %3, again every %4 s");
        SetResourceStringTable(table);
        ClearStationLogons();
        GetCurrentLogonInfo().Clear();
    }
    void TearDown() override
    {
        m_thread.reset();
        KillTimer(m_window.Handle(), kLogonRetryTimer);
        m_sim.Stop();
        SetLogonPrompt(nullptr);
        SetResourceStringTable(nullptr);
        ClearStationLogons();
    }
    void Settle()
    {
        bool done = false;
        m_thread->PostMsg(new CFence(m_window.Handle(), done));
        ASSERT_TRUE(PumpUntil([&] { return done; }));
    }
    void Open()
    {
        m_thread->PostMsg(new CMsgOpenCom(m_window.Handle(), m_settings, &m_station, nullptr, TRUE));
        // A message posted while another executes is served after those already waiting: the
        // open's logon after the first fence, the protected logon (posted by the logon's
        // completion) after the second.
        for (int i = 0; i < 3; ++i)
            Settle();
    }
    static CLogonInfo Credentials(const char* user, const char* password)
    {
        CLogonInfo info;
        strcpy(info.m_userName, user);
        strcpy(info.m_password, password);
        return info;
    }
    // Logons the unit refuses (a wrong access code), each completed before the next; the
    // retries they arm are left to their timer.
    void FailLogons(int times)
    {
        const CLogonInfo wrong = Credentials("OPERATOR", "0000");
        for (int i = 0; i < times; ++i) {
            m_thread->PostMsg(new CMsgLogon(m_window.Handle(), FALSE, &m_station, &wrong));
            Settle();
        }
    }

    static inline CPortServerStore* s_store = nullptr;
    unitsim::CUnitSim m_sim;
    SCommSettings m_settings;
    CStation m_station;
    CCompletionWindow m_window;
    CBoxRecorder m_boxes;
    std::unique_ptr<CComThread> m_thread;
};

TEST_F(LogonUnitSim, OpenLogsOnAndTheViewGetsTheLevel)
{
    Start("device family=5\nuser \"\" level=3\n");
    Open();
    EXPECT_EQ(m_window.m_view.m_started, 1);
    EXPECT_EQ(m_window.m_view.m_levels, std::vector<int>{3});
    EXPECT_EQ(GetCurrentLogonInfo().m_loggedIn, 1u);
    EXPECT_EQ(GetCurrentLogonInfo().m_lastAccessLevel, 3u);
    // The open's logon reports nothing; only the open's completion could, and it succeeded.
    EXPECT_TRUE(m_boxes.m_boxes.empty());
    EXPECT_STREQ(ComManagerInstance().GetConnectionKey(), m_settings.m_address);
}

TEST_F(LogonUnitSim, ProtectedLogonPromptsOncePerConnectionKey)
{
    Start("device family=5\nuser \"\" level=0\nuser OPERATOR code=0x12AB level=2\n");
    int prompts = 0;
    SetLogonPrompt([&](int mode, CLogonInfo& info) {
        ++prompts;
        EXPECT_EQ(mode, 1);
        info = Credentials("OPERATOR", "12AB");
        return 1;
    });
    Open();
    EXPECT_EQ(prompts, 1);
    // The plain logon's level 0 first, then the level the credentials gave.
    EXPECT_EQ(m_window.m_view.m_levels, (std::vector<int>{0, 2}));
    CLogonInfo stored;
    ASSERT_TRUE(FindStationLogon(m_settings.m_address, stored));
    EXPECT_STREQ(stored.m_userName, "OPERATOR");
    // The credential map keeps the password; the prompt's record no longer does.
    EXPECT_STREQ(stored.m_password, "12AB");
    EXPECT_STREQ(GetCurrentLogonInfo().m_password, "");
    EXPECT_STREQ(GetCurrentLogonInfo().m_userName, "OPERATOR");

    // Later logons to the same key take the stored record without asking.
    m_window.m_view.m_levels.clear();
    Open();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(m_window.m_view.m_levels, (std::vector<int>{0, 2}));
}

// The view's reopen (communication on and off, new settings) passes the current record, whose
// password went once the protected logon took it: the logon after the open uses what the
// credential map holds for the connection, and without an entry it is the plain logon and the
// prompt again.
TEST_F(LogonUnitSim, AReopenLogsOnWithTheCredentialMapsRecord)
{
    Start("device family=5\nuser \"\" level=0\nuser OPERATOR code=0x12AB level=2\n");
    int prompts = 0;
    SetLogonPrompt([&](int, CLogonInfo& info) {
        ++prompts;
        info = Credentials("OPERATOR", "12AB");
        info.m_savePassword = 1;
        info.m_loggedIn = 1;
        return 1;
    });
    Open();
    ASSERT_EQ(prompts, 1);
    const CLogonInfo& current = GetCurrentLogonInfo();
    ASSERT_STREQ(current.m_password, "");

    auto reopen = [&] {
        m_window.m_view.m_levels.clear();
        m_thread->PostMsg(new CMsgOpenCom(m_window.Handle(), m_settings, &m_station, &current, TRUE));
        for (int i = 0; i < 3; ++i)
            Settle();
    };
    reopen();
    EXPECT_EQ(m_window.m_view.m_levels, std::vector<int>{2});
    EXPECT_EQ(prompts, 1);

    ClearStationLogons();
    reopen();
    EXPECT_EQ(m_window.m_view.m_levels, (std::vector<int>{0, 2}));
    EXPECT_EQ(prompts, 2);
}

TEST_F(LogonUnitSim, ProtectedLogonRefusedOrCancelledGivesNoLevel)
{
    Start("device family=5\nuser \"\" level=0\nuser OPERATOR code=0x12AB level=2\n");
    struct CCase
    {
        const char* title;
        int answer;
        const char* password;
        std::vector<int> levels;
    };
    // Cancelled: the protected logon goes out empty, which is the plain logon again.
    for (const CCase& c : {CCase{"cancelled", 2, "12AB", {0, 0}}, CCase{"wrong code", 1, "FFFF", {0}}}) {
        SCOPED_TRACE(c.title);
        int prompts = 0;
        SetLogonPrompt([&](int, CLogonInfo& info) {
            ++prompts;
            info = Credentials("OPERATOR", c.password);
            return c.answer;
        });
        m_window.m_view.m_levels.clear();
        Open();
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(m_window.m_view.m_levels, c.levels);
        CLogonInfo stored;
        EXPECT_FALSE(FindStationLogon(m_settings.m_address, stored));
        // Nothing was stored: the next open asks again.
        Open();
        EXPECT_EQ(prompts, 2);
    }
}

// The logon prompt is modal: meanwhile the document may close, or load a form again with a
// worker and connection of its own. The logon's level and the credentials typed are for the
// connection that logged on, so neither reaches the document then.
TEST_F(LogonUnitSim, ADocumentClosedOrLoadedAgainDuringThePromptGetsNoLevelNorCredentials)
{
    Start("device family=5\nuser \"\" level=0\nuser OPERATOR code=0x12AB level=2\n");
    for (const bool reload : {true, false}) {
        SCOPED_TRACE(reload ? "loaded again" : "closed");
        int prompts = 0;
        SetLogonPrompt([&](int, CLogonInfo& info) {
            ++prompts;
            UnregisterOpenDocument(m_thread.get());
            m_thread.reset();
            if (reload) {
                m_thread = std::make_unique<CComThread>();
                RegisterOpenDocument(m_window.Handle(), m_thread.get());
            }
            info = Credentials("OPERATOR", "12AB");
            return 1;
        });
        m_window.m_view.m_levels.clear();
        m_thread->PostMsg(new CMsgOpenCom(m_window.Handle(), m_settings, &m_station, nullptr, TRUE));
        ASSERT_TRUE(PumpUntil([&] { return prompts == 1; }));
        if (!reload) {
            m_thread = std::make_unique<CComThread>();
            RegisterOpenDocument(m_window.Handle(), m_thread.get());
        }
        Settle();
        Settle();
        EXPECT_TRUE(m_window.m_view.m_levels.empty());
        CLogonInfo stored;
        EXPECT_FALSE(FindStationLogon(m_settings.m_address, stored));
    }
}

TEST_F(LogonUnitSim, WritesLandInTheUnit)
{
    Start("device family=5\nuser \"\" level=3\n");
    Open();
    m_thread->PostMsg(new CMsgSetTagValue(m_window.Handle(), 1, 0x0010, 1, 4321));
    m_thread->PostMsg(new CMsgSetTagValue(m_window.Handle(), 1, 0x0020, CString("ABC")));
    Settle();
    EXPECT_EQ(m_sim.Word(0x0010), 4321);
    EXPECT_EQ(m_sim.Word(0x0020), 0x4142);
    EXPECT_EQ(m_sim.Word(0x0021), 0x4300);
    int32_t value = 0;
    m_thread->PostMsg(new CReadWord(m_window.Handle(), 0x0010, value));
    Settle();
    EXPECT_EQ(value, 4321);
    EXPECT_TRUE(m_boxes.m_boxes.empty());
}

// The unit restarts on its port: a read while it is away fails (the driver gives the
// connection up), and once it is back the document's port is opened again on its own, logged on,
// and reads and writes reach the new unit; after a short outage as after a long one.
TEST_F(LogonUnitSim, AUnitThatRestartsOnItsPortIsReadAndWrittenAgain)
{
    for (const int downMs : {200, 3000}) {
        SCOPED_TRACE("down " + std::to_string(downMs) + " ms");
        Start("device family=5\nuser \"\" level=3\nword 0x0010 1234\n");
        Open();
        int32_t value = 0;
        m_thread->PostMsg(new CReadWord(m_window.Handle(), 0x0010, value));
        Settle();
        ASSERT_EQ(value, 1234);
        const uint16_t port = m_sim.ModbusTcpPort();
        m_sim.Stop();
        value = 0;
        m_thread->PostMsg(new CReadWord(m_window.Handle(), 0x0010, value));
        Settle();
        EXPECT_EQ(value, 0);
        PumpUntil([] { return false; }, downMs);
        unitsim::CUnitSimOptions options;
        options.modbusTcpPort = port;
        options.unitText = "device family=5\nuser \"\" level=3\nword 0x0010 5678\n";
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
        // The reopen backs off to 2 s at most between attempts.
        EXPECT_TRUE(PumpUntil(
            [&] {
                value = 0;
                m_thread->PostMsg(new CReadWord(m_window.Handle(), 0x0010, value));
                Settle();
                return value == 5678;
            },
            6000));
        m_thread->PostMsg(new CMsgSetTagValue(m_window.Handle(), 1, 0x0011, 1, 4321));
        Settle();
        EXPECT_EQ(m_sim.Word(0x0011), 4321);
        EXPECT_TRUE(m_boxes.m_boxes.empty());
        m_thread.reset();
        m_sim.Stop();
    }
}

TEST_F(LogonUnitSim, FailedLogonsBackOffAndASuccessResetsTheDelay)
{
    Start("device family=5\nuser \"\" level=1\nuser OPERATOR code=0x12AB level=2\n");
    Open();
    ComManagerInstance().m_active.m_mode = 1;
    const CLogonInfo wrong = Credentials("OPERATOR", "0000");
    const UINT expected[] = {200, 400, 800, 1600, 3200, 6400, 12800, 25600, 30000, 30000};
    for (UINT delay : expected) {
        EXPECT_EQ(GetLogonRetryDelay(m_window.Handle()), delay);
        m_thread->PostMsg(new CMsgLogon(m_window.Handle(), TRUE, &m_station, &wrong));
        Settle();
        EXPECT_EQ(GetCurrentLogonInfo().m_loggedIn, 0u);
    }
    // Each reported failure has its box; the eighth is followed by the word that the unit keeps
    // refusing.
    ASSERT_EQ(m_boxes.m_boxes.size(), std::size(expected) + 1);
    EXPECT_EQ(m_boxes.m_boxes[0].text, "Logon failed");
    EXPECT_EQ(m_boxes.m_boxes[0].type & MB_ICONMASK, UINT(MB_ICONERROR));
    EXPECT_EQ(m_boxes.m_boxes[8].type & MB_ICONMASK, UINT(MB_ICONWARNING));

    // The armed timer fires; its handler posts a logon without credentials, which succeeds.
    m_window.m_onTimer = [&](UINT_PTR id) {
        if (id == kLogonRetryTimer)
            PostLogonRetry(m_window.Handle(), *m_thread, &m_station);
    };
    SetTimer(m_window.Handle(), kLogonRetryTimer, 10, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return GetCurrentLogonInfo().m_loggedIn == 1; }));
    Settle();
    EXPECT_EQ(m_window.m_timers[kLogonRetryTimer], 1);
    EXPECT_EQ(GetLogonRetryDelay(m_window.Handle()), kLogonRetryFirstMs);
    EXPECT_EQ(m_window.m_view.m_levels.back(), 1);
}

// The back-off is the document's: a document opened in a window whose handle an earlier one had
// (a new view may get an old view's handle value) starts again from the first delay, and the
// count of a unit that keeps refusing stops where the delay does.
TEST_F(LogonUnitSim, TheBackOffGoesWithTheDocument)
{
    Start("device family=5\nuser \"\" level=1\nuser OPERATOR code=0x12AB level=2\n");
    Open();
    ComManagerInstance().m_active.m_mode = 1;
    FailLogons(12);
    EXPECT_EQ(GetLogonRetryDelay(m_window.Handle()), kLogonRetryCeilingMs);
    EXPECT_EQ(m_thread->GetLogonFailures(), 8);

    m_thread.reset();
    EXPECT_EQ(GetLogonRetryDelay(m_window.Handle()), kLogonRetryFirstMs);
    m_thread = std::make_unique<CComThread>();
    RegisterOpenDocument(m_window.Handle(), m_thread.get());
    Open();
    EXPECT_EQ(GetLogonRetryDelay(m_window.Handle()), kLogonRetryFirstMs);
    FailLogons(1);
    EXPECT_EQ(GetLogonRetryDelay(m_window.Handle()), 2 * kLogonRetryFirstMs);
}

// A unit that keeps refusing leaves the form at its lowest layers: once the back-off reaches its
// ceiling the operator is told, naming the connection and the station, and the retries go on.
// Once per document: a new one tells again at its own ceiling, and one closed while its box shows
// is not touched after the box.
TEST_F(LogonUnitSim, AUnitThatKeepsRefusingIsToldOncePerDocument)
{
    Start("device family=5\nuser \"\" level=1\nuser OPERATOR code=0x12AB level=2\n");
    Open();
    ComManagerInstance().m_active.m_mode = 1;
    const std::string told =
        std::string(m_settings.m_address) + " station 1: Access denied, again every 30 s";
    FailLogons(7);
    EXPECT_TRUE(m_boxes.m_boxes.empty());
    FailLogons(1);
    ASSERT_EQ(m_boxes.m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes.m_boxes[0].text, told);
    EXPECT_EQ(m_boxes.m_boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
    EXPECT_TRUE(KillTimer(m_window.Handle(), kLogonRetryTimer)) << "the retry is armed";
    FailLogons(4);
    EXPECT_EQ(m_boxes.m_boxes.size(), 1u);
    EXPECT_TRUE(KillTimer(m_window.Handle(), kLogonRetryTimer));

    // The next document in the window (a reload) is told again; it closes while the box shows.
    m_thread.reset();
    m_thread = std::make_unique<CComThread>();
    RegisterOpenDocument(m_window.Handle(), m_thread.get());
    Open();
    FailLogons(7);
    m_boxes.m_duringBox = [&] { m_thread.reset(); };
    const CLogonInfo wrong = Credentials("OPERATOR", "0000");
    m_thread->PostMsg(new CMsgLogon(m_window.Handle(), FALSE, &m_station, &wrong));
    ASSERT_TRUE(PumpUntil([&] { return m_thread == nullptr; }));
    ASSERT_EQ(m_boxes.m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes.m_boxes[1].text, told);
}

TEST_F(LogonUnitSim, AFailedLogonWithoutAPortArmsNoTimer)
{
    Start("device family=5\nuser \"\" level=1\n");
    ComManagerInstance().m_active.m_mode = 1;
    // No open: the logon finds no port, calls nothing and leaves the timer alone.
    m_thread->PostMsg(new CMsgLogon(m_window.Handle(), TRUE, &m_station, nullptr));
    Settle();
    EXPECT_EQ(GetCurrentLogonInfo().m_loggedIn, 0u);
    EXPECT_EQ(GetLogonRetryDelay(m_window.Handle()), kLogonRetryFirstMs);
    ASSERT_EQ(m_boxes.m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes.m_boxes[0].text, "Logon failed");
}

TEST_F(LogonUnitSim, TheReportedLevelBoxes)
{
    for (int level : {1, 2, 3}) {
        SCOPED_TRACE(level);
        m_boxes.m_boxes.clear();
        Start("device family=5\nuser \"\" level=" + std::to_string(level) + "\n");
        Open();
        m_thread->PostMsg(new CMsgLogon(m_window.Handle(), TRUE, &m_station, nullptr));
        Settle();
        ASSERT_EQ(m_boxes.m_boxes.size(), 1u);
        const char* texts[] = {"", "Logged on", "Logged on at level 2", "Logged on at level 3"};
        EXPECT_EQ(m_boxes.m_boxes[0].text, texts[level]);
        EXPECT_EQ(m_boxes.m_boxes[0].type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
        m_thread.reset();
        m_sim.Stop();
    }
}

} // namespace

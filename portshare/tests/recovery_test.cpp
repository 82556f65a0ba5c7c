// What a plant does to a shared port, with real processes: a process killed in the middle of a
// request, a connection the unit drops, the table lock held by a stalled process, processes
// hammering one line, owners that die, stop or refuse, a full table, a runtime directory that
// cannot be used, and every holder killed while a password is kept.
#include "serialport.h"
#include "support.h"

#include "unitsim.h"

#include "base/winerror.h"
#include "io/fileio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace pstest;

namespace {

const std::string kRecoveryProbe = PORTSHARE_PROBE;
const std::string kOk = "0x00000000";

class RecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unitsim::CUnitSimOptions options;
        options.unitText = "word 0x0010 1111 2222 3333\n";
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    void TearDown() override { m_sim.Stop(); }

    std::unique_ptr<CProcess> StartProbe(const std::map<std::string, std::string>& env = {})
    {
        auto probe = std::make_unique<CProcess>(kRecoveryProbe, std::vector<std::string>{}, env);
        std::string line;
        EXPECT_TRUE(probe->ReadLine(line)) << "the probe did not start";
        EXPECT_EQ(line.rfind("ready", 0), 0u) << line;
        return probe;
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort()); }
    // The pids of a device's slot, as a probe reads the table.
    static std::string SlotPids(CProcess& probe, const std::string& device)
    {
        return Fields(probe.Ask("slot " + device))["pids"];
    }
    static std::string Pids(std::initializer_list<const CProcess*> processes)
    {
        std::string text;
        for (const CProcess* p : processes)
            text += std::to_string(p->Pid()) + ",";
        return text;
    }
    // The word address a logged request reads (RTU frame, or Modbus/TCP after its header).
    static int AddressOf(const unitsim::CRequestRecord& record)
    {
        const size_t at = record.transport == unitsim::Transport::ModbusTcp ? 8 : 2;
        return record.bytes.size() >= at + 2 ? record.bytes[at] << 8 | record.bytes[at + 1] : -1;
    }
    bool WaitForRequestAt(int address, std::chrono::milliseconds limit)
    {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            for (const auto& record : m_sim.RequestLog()) {
                if (AddressOf(record) == address)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    unitsim::CUnitSim m_sim;
};

struct CCarrier
{
    const char* what;
    bool socket;
};

// A process killed between its request and the reply, with the unit slow to answer: the reply
// it leaves on the line goes to nobody, while two others read on.
TEST_F(RecoveryTest, NoProcessEverGetsAnotherRequestsData)
{
    for (const CCarrier carrier :
         {CCarrier{"serial line", false}, CCarrier{"shared Modbus/TCP connection", true}}) {
        SCOPED_TRACE(carrier.what);
        const std::string device = carrier.socket ? Host() : m_sim.PtyPath();
        const std::string open = "open " + device + (carrier.socket ? " 0 3000" : " 9600 3000");
        auto killed = StartProbe();
        auto b = StartProbe();
        auto c = StartProbe();
        for (CProcess* p : {killed.get(), b.get(), c.get()})
            ASSERT_EQ(Fields(p->Ask(open))["hr"], kOk);
        m_sim.ClearRequestLog();
        m_sim.InjectFault({unitsim::FaultKind::Delay, 0, std::chrono::milliseconds(500)});

        ASSERT_EQ(killed->Ask("send-and-wait 18"), "sending");
        ASSERT_TRUE(b->Send("hammer 6 16 1111"));
        ASSERT_TRUE(c->Send("hammer 6 17 2222"));
        ASSERT_TRUE(WaitForRequestAt(18, std::chrono::seconds(10)));
        killed->Kill();

        std::string lineB, lineC;
        ASSERT_TRUE(b->ReadLine(lineB, 60000));
        ASSERT_TRUE(c->ReadLine(lineC, 60000));
        EXPECT_EQ(Fields(lineB)["bad"], "0") << lineB;
        EXPECT_EQ(Fields(lineC)["bad"], "0") << lineC;
        EXPECT_EQ(Fields(lineB)["good"], "6");
        EXPECT_EQ(Fields(lineC)["good"], "6");
        m_sim.ClearFaults();
    }
}

// The unit drops the shared connection: every process reads again within a few time-outs,
// over one new connection, which a process that opens afterwards is handed too.
TEST_F(RecoveryTest, EveryProcessReadsAgainAfterTheUnitDropsTheConnection)
{
    auto a = StartProbe();
    auto b = StartProbe();
    auto c = StartProbe();
    for (CProcess* p : {a.get(), b.get(), c.get()}) {
        ASSERT_EQ(Fields(p->Ask("open " + Host() + " 0 1000"))["hr"], kOk);
        ASSERT_EQ(Fields(p->Ask("read 16"))["value"], "1111");
    }
    ASSERT_TRUE(m_sim.DropConnections());
    m_sim.ClearRequestLog();
    for (CProcess* p : {b.get(), a.get(), c.get()}) {
        auto fields = Fields(p->Ask("read-until-ok 17 15000", 30000));
        EXPECT_EQ(fields["value"], "2222");
        EXPECT_LT(std::stol(fields["ms"]), 5000) << "more than a few time-outs";
    }
    auto d = StartProbe();
    ASSERT_EQ(Fields(d->Ask("open " + Host() + " 0 1000"))["hr"], kOk);
    EXPECT_EQ(Fields(d->Ask("read 18"))["value"], "3333");

    std::set<uint32_t> connections;
    for (const auto& record : m_sim.RequestLog())
        connections.insert(record.connection);
    EXPECT_EQ(connections.size(), 1u) << "the processes did not share the new connection";
}

// A close while another process holds the table lock for 10 s takes a bounded time and leaves
// an entry behind; it does not keep anyone from the device: the process itself and others
// open it again, in either order, and the table ends up with live entries only.
TEST_F(RecoveryTest, ACloseDuringATableStallLeavesNoStickyEntry)
{
    const std::string pty = m_sim.PtyPath();
    for (const bool sameFirst : {true, false}) {
        SCOPED_TRACE(sameFirst ? "the same process reopens first" : "another process opens first");
        auto closer = StartProbe();
        auto other = StartProbe();
        auto staller = StartProbe();
        ASSERT_EQ(Fields(closer->Ask("open " + pty + " 9600 1000"))["hr"], kOk);
        ASSERT_EQ(staller->Ask("hold-table 10000"), "held");
        auto released = Fields(closer->Ask("release"));
        EXPECT_LT(std::stol(released["ms"]), 5000);
        std::string line;
        ASSERT_TRUE(staller->ReadLine(line, 20000));
        ASSERT_EQ(line, "unheld");

        CProcess* first = sameFirst ? closer.get() : other.get();
        CProcess* second = sameFirst ? other.get() : closer.get();
        ASSERT_EQ(Fields(first->Ask("open " + pty + " 9600 1000"))["hr"], kOk);
        EXPECT_EQ(Fields(first->Ask("read 16"))["value"], "1111");
        EXPECT_EQ(SlotPids(*staller, pty), Pids({first}));
        ASSERT_EQ(Fields(second->Ask("open " + pty + " 9600 1000"))["hr"], kOk);
        EXPECT_EQ(Fields(second->Ask("read 16"))["value"], "1111");
        EXPECT_EQ(SlotPids(*staller, pty), Pids({first, second}));
        for (CProcess* p : {first, second})
            p->Ask("release");
    }
}

// Two processes taking turns on a slow unit wait about one request of the other each time,
// and a third one's open gets through between two requests.
TEST_F(RecoveryTest, HammeringProcessesTakeTurnsAndAnOpenGetsThrough)
{
    const std::string pty = m_sim.PtyPath();
    auto a = StartProbe();
    auto b = StartProbe();
    auto late = StartProbe();
    for (CProcess* p : {a.get(), b.get()})
        ASSERT_EQ(Fields(p->Ask("open " + pty + " 9600 2000"))["hr"], kOk);
    m_sim.InjectFault({unitsim::FaultKind::Delay, 0, std::chrono::milliseconds(100)});
    ASSERT_TRUE(a->Send("hammer 20 16 1111"));
    ASSERT_TRUE(b->Send("hammer 20 17 2222"));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    auto opened = Fields(late->Ask("open " + pty + " 9600 2000"));
    EXPECT_EQ(opened["hr"], kOk);
    EXPECT_LT(std::stol(opened["ms"]), 1000);

    for (CProcess* p : {a.get(), b.get()}) {
        std::string line;
        ASSERT_TRUE(p->ReadLine(line, 60000));
        auto fields = Fields(line);
        EXPECT_EQ(fields["bad"], "0") << line;
        // A turn of the other is one request (100 ms); the bound leaves room for a loaded machine.
        EXPECT_LT(std::stol(fields["maxwait"]), 1000) << line;
    }
    m_sim.ClearFaults();
}

struct CSettingCase
{
    const char* parity;
    const char* parodd;
    const char* cmspar;
};

// Settings made by a process that was handed the line reach the device itself, as every other
// holder sees it. (A pseudo-terminal keeps no parity-enable bit; odd and stick parity stay.)
TEST_F(RecoveryTest, LineSettingsReachTheDevice)
{
    const std::string pty = m_sim.PtyPath();
    auto first = StartProbe();
    auto setter = StartProbe();
    for (CProcess* p : {first.get(), setter.get()})
        ASSERT_EQ(Fields(p->Ask("open " + pty + " 9600 1000"))["hr"], kOk);
    const CSettingCase cases[] = {{"O", "1", "0"}, {"M", "1", "1"}, {"S", "0", "1"}};
    for (const CSettingCase& c : cases) {
        SCOPED_TRACE(c.parity);
        EXPECT_EQ(Fields(setter->Ask(std::string("config 19200 ") + c.parity))["hr"], kOk);
        auto mode = Fields(first->Ask("termios"));
        EXPECT_EQ(mode["ok"], "1");
        EXPECT_EQ(mode["b19200"], "1");
        EXPECT_EQ(mode["cs8"], "1");
        EXPECT_EQ(mode["parodd"], c.parodd);
        EXPECT_EQ(mode["cmspar"], c.cmspar);
    }
}

// The first owner in the table cannot hand the line over: killed, stopped, or no longer
// offering it. The next owner does; a gone or refusing owner loses its entry, a stopped one
// keeps it and costs one bounded wait.
TEST_F(RecoveryTest, AFirstOwnerThatCannotHandOverIsPassedOver)
{
    const std::string pty = m_sim.PtyPath();
    enum class What { Killed, Stopped, Refusing };
    for (const What what : {What::Killed, What::Stopped, What::Refusing}) {
        SCOPED_TRACE(what == What::Killed ? "killed" : what == What::Stopped ? "stopped" : "refusing");
        auto owner = StartProbe();
        auto second = StartProbe();
        auto newcomer = StartProbe();
        for (CProcess* p : {owner.get(), second.get()})
            ASSERT_EQ(Fields(p->Ask("open " + pty + " 9600 1000"))["hr"], kOk);
        if (what == What::Killed)
            owner->Kill();
        else if (what == What::Stopped) {
            ASSERT_EQ(kill(owner->Pid(), SIGSTOP), 0);
        } else {
            ASSERT_EQ(owner->Ask("withdraw"), "withdrawn 1");
        }
        auto opened = Fields(newcomer->Ask("open " + pty + " 9600 1000"));
        EXPECT_EQ(opened["hr"], kOk);
        EXPECT_LT(std::stol(opened["ms"]), what == What::Stopped ? 6000 : 2000);
        EXPECT_EQ(Fields(newcomer->Ask("read 16"))["value"], "1111");
        const std::string expected = what == What::Stopped ? Pids({owner.get(), second.get(), newcomer.get()})
                                                           : Pids({second.get(), newcomer.get()});
        EXPECT_EQ(SlotPids(*newcomer, pty), expected);
        if (what == What::Stopped)
            kill(owner->Pid(), SIGCONT);
    }
}

// 25 processes fill a device's slot: the 26th open is refused (and gives back what it was
// handed); an attach into the full slot is used unrecorded.
TEST_F(RecoveryTest, TheTwentySixthProcessIsRefused)
{
    const std::string pty = m_sim.PtyPath();
    std::vector<std::unique_ptr<CProcess>> holders;
    for (int i = 0; i < 25; ++i)
        holders.push_back(std::make_unique<CProcess>(kRecoveryProbe, std::vector<std::string>{}));
    std::string expected;
    for (auto& p : holders) {
        std::string line;
        ASSERT_TRUE(p->ReadLine(line, 60000));
        ASSERT_EQ(Fields(p->Ask("open " + pty + " 9600 1000", 60000))["hr"], kOk);
        expected += std::to_string(p->Pid()) + ",";
    }
    auto last = StartProbe();
    EXPECT_EQ(Fields(last->Ask("open " + pty + " 9600 1000"))["hr"], "0x80070004");
    EXPECT_EQ(SlotPids(*last, pty), expected);
    EXPECT_EQ(Fields(holders.back()->Ask("read 16"))["value"], "1111");

    // A handle this process holds already, attached under the full slot's name.
    CComPtr<ISerialPorts> ports;
    ASSERT_EQ(CreateComObject<portshare::CSerialPorts>(IID_ISerialPorts, reinterpret_cast<void**>(&ports)),
              S_OK);
    int master = -1;
    std::string line;
    ASSERT_TRUE(OpenPseudoTerminal(master, line));
    HANDLE own =
        CreateFileA(line.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(own, INVALID_HANDLE_VALUE);
    CComPtr<ISerialPort> attached;
    EXPECT_EQ(ports->Attach(CBstr(pty), own, PermanentSerial, &attached), S_OK);
    EXPECT_EQ(SlotPids(*last, pty), expected);
    void* given = nullptr;
    ASSERT_TRUE(attached);
    ASSERT_EQ(attached->GetAccess(&given), S_OK);
    EXPECT_EQ(given, own);
    EXPECT_EQ(attached->ReleaseAccess(), S_OK);
    attached.Release();
    close(master);
}

// Every holder of the shared section killed: no file under the runtime directory holds the
// password they kept there.
TEST_F(RecoveryTest, NoFileHoldsThePasswordAfterEveryHolderIsKilled)
{
    const std::string pty = m_sim.PtyPath();
    auto a = StartProbe();
    auto b = StartProbe();
    for (CProcess* p : {a.get(), b.get()}) {
        ASSERT_EQ(Fields(p->Ask("open " + pty + " 9600 1000"))["hr"], kOk);
        ASSERT_EQ(p->Ask("setlogin Zebra42x"), "setlogin ok");
    }
    a->Kill();
    b->Kill();
    const char* runtime = getenv("QX_RUNTIME_DIR");
    ASSERT_TRUE(runtime && *runtime);
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("Zebra42x"), std::string::npos) << entry.path();
    }
    EXPECT_GT(files, 0u) << "nothing looked at";
}

// A runtime directory that cannot be used (open to everybody): the processes meet in the
// user's home instead; with no home to use either, a process opens the line for itself alone.
TEST_F(RecoveryTest, AnUnusableRuntimeDirectoryDoesNotStopTheOpens)
{
    const std::string pty = m_sim.PtyPath();
    CTempDir base;
    const std::string runtime = base.Path() + "/run";
    const std::string home = base.Path() + "/home";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(chmod(runtime.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    {
        const std::map<std::string, std::string> env = {{"QX_RUNTIME_DIR", runtime}, {"HOME", home}};
        auto a = StartProbe(env);
        auto b = StartProbe(env);
        for (CProcess* p : {a.get(), b.get()}) {
            ASSERT_EQ(Fields(p->Ask("open " + pty + " 9600 1000"))["hr"], kOk);
            EXPECT_EQ(Fields(p->Ask("read 16"))["value"], "1111");
        }
        EXPECT_EQ(SlotPids(*b, pty), Pids({a.get(), b.get()}));
    }
    const std::map<std::string, std::string> nowhere = {{"QX_RUNTIME_DIR", runtime},
                                                        {"HOME", base.Path() + "/missing"}};
    auto alone = StartProbe(nowhere);
    ASSERT_EQ(Fields(alone->Ask("open " + pty + " 9600 1000"))["hr"], kOk);
    EXPECT_EQ(Fields(alone->Ask("read 16"))["value"], "1111");
    // Nobody can be handed a line opened unshared: it is this process's alone.
    auto refused = StartProbe(nowhere);
    EXPECT_EQ(Fields(refused->Ask("open " + pty + " 9600 1000"))["hr"], "0x80070005");
}

} // namespace

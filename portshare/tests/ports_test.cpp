// The answers of the port objects in one process: their HRESULTs and error codes, use counts,
// the checks of lengths and parity letters.
#include "module.h"
#include "serialport.h"
#include "sharedfile.h"
#include "support.h"

#include "unitsim.h"

#include "base/winerror.h"
#include "io/fileio.h"
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>

using namespace portshare;
using pstest::CBstr;

namespace {

// Each test gets a fresh simulated unit on a pseudo-terminal and its own port collection; the unit
// text puts 1234, 42 and 7 in words 0x10 to 0x12, as the reads below expect.
class PortsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unitsim::CUnitSimOptions options;
        options.unitText = "word 0x0010 1234 42 7\n";
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
        ASSERT_EQ(CreateComObject<CSerialPorts>(IID_ISerialPorts, reinterpret_cast<void**>(&m_ports)), S_OK);
    }
    void TearDown() override
    {
        // The collection is let go before the simulator stops, so any port it still holds is
        // released while its line exists.
        m_ports.Release();
        m_sim.Stop();
    }
    // Opens the simulator's line at 9600 with a 1000 timeout and checks the answer; a repeated
    // open of the same path answers E_ALREADYOPEN with the same object, so callers pass that as
    // expected.
    CComPtr<ISerialPort> OpenLine(HRESULT expected = S_OK)
    {
        CComPtr<ISerialPort> port;
        EXPECT_EQ(m_ports->OpenSerial(CBstr(m_sim.PtyPath()), 9600, 0, 1000, &port), expected);
        return port;
    }

    unitsim::CUnitSim m_sim;
    CComPtr<ISerialPorts> m_ports;
};

// Two opens make two uses, so the first Close leaves one and access still works. The second Close
// drops to zero: GetAccess then answers E_NOTOPEN and sets INVALID_HANDLE_VALUE, yet the object
// lives on while references remain, and another open revives it. Only dropping every reference
// frees the table slot and removes the port from Find.
TEST_F(PortsTest, OpenTwiceReusesTheObjectAndCountsUses)
{
    CComPtr<ISerialPort> first = OpenLine();
    CComPtr<ISerialPort> second = OpenLine(E_ALREADYOPEN);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.Get(), second.Get());
    // The open registered the path in the shared device table, so it has a slot index of 0 or
    // more.
    EXPECT_EQ(SharedFile().SlotOf(m_sim.PtyPath()) >= 0, true);

    void* handle = nullptr;
    EXPECT_EQ(first->Close(), S_OK);
    ASSERT_EQ(first->GetAccess(&handle), S_OK); // one use left
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(first->ReleaseAccess(), S_OK);
    EXPECT_EQ(first->Close(), S_OK);
    // With no uses left, the handle is set to INVALID_HANDLE_VALUE even on failure, overwriting
    // the earlier valid one.
    EXPECT_EQ(first->GetAccess(&handle), E_NOTOPEN);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);

    // A new open makes the idle object usable again.
    CComPtr<ISerialPort> third = OpenLine(E_ALREADYOPEN);
    EXPECT_EQ(third.Get(), first.Get());
    EXPECT_EQ(first->GetAccess(&handle), S_OK);
    first->ReleaseAccess();

    // The last release closes the port and frees its slot.
    first.Release();
    second.Release();
    third.Release();
    EXPECT_EQ(SharedFile().SlotOf(m_sim.PtyPath()), -1);
    CComPtr<ISerialPort> found;
    EXPECT_EQ(m_ports->Find(CBstr(m_sim.PtyPath()), &found), E_FAIL);
}

// ForceClose ends the port whatever its use count: requests then answer E_FAIL, access answers
// E_NOTOPEN, and the table slot is freed while the object is still referenced.
TEST_F(PortsTest, AfterForceCloseRequestsAndAccessFail)
{
    CComPtr<ISerialPort> port = OpenLine();
    ASSERT_TRUE(port);
    LONG value = 0;
    ASSERT_EQ(port->Read(1, 1, 0x10, &value), S_OK);
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(port->ForceClose(), S_OK);
    EXPECT_EQ(port->Read(1, 1, 0x10, &value), E_FAIL);
    void* handle = nullptr;
    EXPECT_EQ(port->GetAccess(&handle), E_NOTOPEN);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SharedFile().SlotOf(m_sim.PtyPath()), -1);
}

TEST_F(PortsTest, ReadsAndWritesGoThroughTheDriver)
{
    CComPtr<ISerialPort> port = OpenLine();
    ASSERT_TRUE(port);
    LONG* block = nullptr;
    // BlockRead hands back a buffer of three words that the caller frees with CoTaskMemFree.
    ASSERT_EQ(port->BlockRead(1, 1, 0x10, 3, &block), S_OK);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 1234);
    EXPECT_EQ(block[1], 42);
    EXPECT_EQ(block[2], 7);
    CoTaskMemFree(block);
    LONG values[2] = {11, 22};
    ASSERT_EQ(port->BlockWrite(1, 1, 0x20, 2, values), S_OK);
    // Writes are checked in the simulator's own word store rather than read back through the port.
    EXPECT_EQ(m_sim.Word(0x20), 11);
    EXPECT_EQ(m_sim.Word(0x21), 22);
    ASSERT_EQ(port->Write(1, 1, 0x22, 33), S_OK);
    EXPECT_EQ(m_sim.Word(0x22), 33);

    // A station that does not answer: the driver's code under 0x80000000.
    LONG value = 0;
    // Station 9 gets no answer from the unit, so the read fails; the mask on the upper 16 bits
    // asserts the code is the driver's own and not a Win32 error under 0x8007.
    HRESULT hr = port->Read(9, 1, 0x10, &value);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(hr & 0xFFFF0000, 0x80070000) << std::hex << hr;
}

// One invalid request; the fields not under test hold valid values (station 1, address 0x10,
// length 1).
struct CBadRequest
{
    const char* what;
    LONG station;
    LONG address;
    LONG length;
};

// Each case must give E_INVALIDARG for both read and write before any request reaches the unit, so
// the simulator's request log stays empty; the bounds are length 1 to kMaxBlockLength, station 0
// to 255, address 0 to 0xFFFF.
TEST_F(PortsTest, BadLengthsStationsAndAddressesAreRefusedBeforeAnything)
{
    CComPtr<ISerialPort> port = OpenLine();
    ASSERT_TRUE(port);
    const CBadRequest cases[] = {
        {"zero length", 1, 0x10, 0},
        {"negative length", 1, 0x10, -1},
        {"most negative length", 1, 0x10, INT_MIN},
        {"length past any reply", 1, 0x10, kMaxBlockLength + 1},
        {"huge length", 1, 0x10, INT_MAX},
        {"negative station", -1, 0x10, 1},
        {"station past a byte", 256, 0x10, 1},
        {"negative address", 1, -1, 1},
        {"address past 16 bits", 1, 0x10000, 1},
    };
    LONG values[4] = {};
    for (const CBadRequest& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearRequestLog();
        // The out pointer starts non-null so the test proves a refused BlockRead sets it to
        // nullptr instead of leaving it alone.
        LONG* block = reinterpret_cast<LONG*>(0x1);
        EXPECT_EQ(port->BlockRead(c.station, 1, c.address, c.length, &block), E_INVALIDARG);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(port->BlockWrite(c.station, 1, c.address, c.length, values), E_INVALIDARG);
        EXPECT_TRUE(m_sim.RequestLog().empty());
    }
    // With valid numbers, a null buffer is refused with E_POINTER instead.
    EXPECT_EQ(port->BlockRead(1, 1, 0x10, 1, nullptr), E_POINTER);
    EXPECT_EQ(port->BlockWrite(1, 1, 0x10, 1, nullptr), E_POINTER);
}

struct CParityCase
{
    LONG given;
    LONG code;
};

// The numbers 0 to 4 pass as they are, and the letters N, O, E, M and S in either case map to 0 to
// 4; everything else gives -1, including the digit character '0', 5, 32, -1 and 200.
TEST(ParityCode, NumbersAndLettersMapAndOthersAreRefused)
{
    const CParityCase cases[] = {
        {0, 0},    {2, 2},   {4, 4},   {'N', 0}, {'n', 0},         {'O', 1}, {'o', 1},
        {'E', 2},  {'e', 2}, {'M', 3}, {'m', 3}, {'S', 4},         {'s', 4}, {'X', -1},
        {'0', -1}, {5, -1},  {32, -1}, {-1, -1}, {'\0' + 200, -1},
    };
    for (const CParityCase& c : cases)
        EXPECT_EQ(ParityCode(c.given), c.code) << "parity " << c.given;
}

TEST_F(PortsTest, SerialSettingsAnswers)
{
    CComPtr<ISerialPort> port = OpenLine();
    ASSERT_TRUE(port);
    // A zero timeout and the parities 'X' and 7 are refused with E_INVALIDARG.
    EXPECT_EQ(port->SetSerialTimeout(0), E_INVALIDARG);
    EXPECT_EQ(port->SetSerialTimeout(800), S_OK);
    EXPECT_EQ(port->SetSerialConfig(19200, 'X', 0), E_INVALIDARG);
    EXPECT_EQ(port->SetSerialConfig(19200, 7, 0), E_INVALIDARG);
    EXPECT_EQ(port->SetSerialConfig(19200, 'N', 700), S_OK);
    LONG value = 0;
    // After the change to 19200 the unit must still answer, with word 0x11.
    EXPECT_EQ(port->Read(1, 1, 0x11, &value), S_OK);
    EXPECT_EQ(value, 42);

    // Sockets have no line settings.
    CComPtr<ISerialPort> socket;
    // A socket to the simulator's Modbus TCP port on loopback: its line-setting calls answer
    // E_FAIL while its reads work.
    ASSERT_EQ(m_ports->OpenSocket(CBstr("127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort())), &socket),
              S_OK);
    EXPECT_EQ(socket->SetSerialConfig(9600, 0, 0), E_FAIL);
    EXPECT_EQ(socket->SetSerialTimeout(500), E_FAIL);
    EXPECT_EQ(socket->Read(1, 1, 0x10, &value), S_OK);
    EXPECT_EQ(value, 1234);

    // A closed line: E_NOTOPEN.
    port->Close();
    // Once closed to zero uses, the line settings answer E_NOTOPEN rather than E_INVALIDARG or
    // E_FAIL.
    EXPECT_EQ(port->SetSerialTimeout(500), E_NOTOPEN);
    EXPECT_EQ(port->SetSerialConfig(9600, 0, 0), E_NOTOPEN);
}

// A failed open returns the Win32 error in 0x8007 form, leaves the out pointer null and registers
// nothing that Find could return; the second name is "/dev/" plus 60 characters, longer than the
// table's name field.
TEST_F(PortsTest, OpenFailuresLeaveNoObject)
{
    struct CCase
    {
        const char* what;
        std::string name;
        HRESULT expected;
    };
    const CCase cases[] = {
        {"missing device", "/dev/portshare-test-missing", HRESULT(0x80070000u | ERROR_FILE_NOT_FOUND)},
        {"name past the table's field", "/dev/" + std::string(60, 'x'),
         HRESULT(0x80070000u | ERROR_FILENAME_EXCED_RANGE)},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<ISerialPort> port;
        EXPECT_EQ(m_ports->OpenSerial(CBstr(c.name), 9600, 0, 0, &port), c.expected);
        EXPECT_FALSE(port);
        CComPtr<ISerialPort> found;
        EXPECT_EQ(m_ports->Find(CBstr(c.name), &found), E_FAIL);
    }
    CComPtr<ISerialPort> port;
    // Open is called on the class itself, so a second collection is made under its class type.
    CComPtr<CSerialPorts> impl;
    ASSERT_EQ(CreateComObject<CSerialPorts>(IID_ISerialPorts, reinterpret_cast<void**>(&impl)), S_OK);
    // The OPCClient and PSTNSerial kinds are refused with E_INVALIDARG.
    EXPECT_EQ(impl->Open(OPCClient, CBstr(m_sim.PtyPath()), 9600, 0, 0, &port), E_INVALIDARG);
    EXPECT_EQ(impl->Open(PSTNSerial, CBstr(m_sim.PtyPath()), 9600, 0, 0, &port), E_INVALIDARG);
}

// Find never returns socket ports, so each OpenSocket gives a new object, yet both hand out the
// same driver handle, and that handle stays open until the last of them is released.
TEST_F(PortsTest, SocketsOfOneHostShareOneDriverSocket)
{
    const std::string host = "127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort());
    CComPtr<ISerialPort> a, b;
    ASSERT_EQ(m_ports->OpenSocket(CBstr(host), &a), S_OK);
    ASSERT_EQ(m_ports->OpenSocket(CBstr(host), &b), S_OK); // never found: a new object
    EXPECT_NE(a.Get(), b.Get());
    void* ha = nullptr;
    void* hb = nullptr;
    ASSERT_EQ(a->GetAccess(&ha), S_OK);
    a->ReleaseAccess();
    ASSERT_EQ(b->GetAccess(&hb), S_OK);
    b->ReleaseAccess();
    EXPECT_EQ(ha, hb);
    CComPtr<ISerialPort> found;
    EXPECT_EQ(m_ports->Find(CBstr(host), &found), E_FAIL);
    a.Release();
    LONG value = 0;
    EXPECT_EQ(b->Read(1, 1, 0x10, &value), S_OK); // still open for the second
    b.Release();
    // After both releases the handle must no longer name a live driver socket.
    EXPECT_FALSE(PellinIsSocket(hb) && PellinGetSocketHandle(hb) >= 0) << "the socket outlived its users";

    CComPtr<ISerialPort> refused;
    // Nothing answers on loopback port 1 in this test, so the open must fail and leave no object.
    HRESULT hr = m_ports->OpenSocket(CBstr("127.0.0.1:1"), &refused);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(refused);
}

// The unit restarts on its port after a read met it away: the driver keeps that socket broken
// until it is closed. A port opened then gets a connection of its own that reads the new unit;
// the port still holding the broken one keeps it, and its close closes it.
TEST_F(PortsTest, AnOpenAfterTheHostsConnectionWentGetsANewOne)
{
    // The TCP port is kept so the restarted unit listens at the same address.
    const uint16_t tcpPort = m_sim.ModbusTcpPort();
    const std::string host = "127.0.0.1:" + std::to_string(tcpPort);
    CComPtr<ISerialPort> old;
    ASSERT_EQ(m_ports->OpenSocket(CBstr(host), &old), S_OK);
    LONG value = 0;
    // A good read first, so the handle taken next belongs to a live connection that the stop then
    // breaks.
    ASSERT_EQ(old->Read(1, 1, 0x10, &value), S_OK);
    void* broken = nullptr;
    ASSERT_EQ(old->GetAccess(&broken), S_OK);
    old->ReleaseAccess();

    m_sim.Stop();
    EXPECT_NE(old->Read(1, 1, 0x10, &value), S_OK);
    unitsim::CUnitSimOptions options;
    options.modbusTcpPort = tcpPort;
    options.unitText = "word 0x0010 5678\n";
    ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    // After the restart with 5678 in word 0x10, the old port still fails: the driver keeps that
    // socket broken.
    EXPECT_NE(old->Read(1, 1, 0x10, &value), S_OK) << "the driver gave the connection up";

    CComPtr<ISerialPort> fresh;
    // A new open must not share the broken handle: it gets a different one that reads 5678.
    ASSERT_EQ(m_ports->OpenSocket(CBstr(host), &fresh), S_OK);
    void* handle = nullptr;
    ASSERT_EQ(fresh->GetAccess(&handle), S_OK);
    fresh->ReleaseAccess();
    EXPECT_NE(handle, broken);
    EXPECT_EQ(fresh->Read(1, 1, 0x10, &value), S_OK);
    EXPECT_EQ(value, 5678);
    // A later open shares the live one.
    CComPtr<ISerialPort> later;
    ASSERT_EQ(m_ports->OpenSocket(CBstr(host), &later), S_OK);
    void* shared = nullptr;
    ASSERT_EQ(later->GetAccess(&shared), S_OK);
    later->ReleaseAccess();
    EXPECT_EQ(shared, handle);
    later.Release();

    // Releasing the old port closes only the broken socket, so the fresh connection must still
    // read.
    old.Release();
    EXPECT_FALSE(PellinIsSocket(broken) && PellinGetSocketHandle(broken) >= 0)
        << "the broken one outlived its port";
    EXPECT_EQ(fresh->Read(1, 1, 0x10, &value), S_OK) << "closing the old port closed the new connection";
    fresh.Release();
    EXPECT_FALSE(PellinIsSocket(handle) && PellinGetSocketHandle(handle) >= 0)
        << "the socket outlived its users";
}

// Attach wraps a handle opened directly with the driver. A repeat under the same name returns the
// existing object with E_ALREADYOPEN; a name that does not match the handle's device gives
// E_HFILEDEVMISMATCH and no object.
TEST_F(PortsTest, AttachAnswers)
{
    PellinHandle handle = PellinOpenComA(m_sim.PtyPath().c_str(), 9600, 0, 8, 0);
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
    CComPtr<ISerialPort> port;
    ASSERT_EQ(m_ports->Attach(CBstr(m_sim.PtyPath()), handle, PermanentSerial, &port), S_OK);
    CComPtr<ISerialPort> again;
    EXPECT_EQ(m_ports->Attach(CBstr(m_sim.PtyPath()), handle, PermanentSerial, &again), E_ALREADYOPEN);
    EXPECT_EQ(again.Get(), port.Get());
    CComPtr<ISerialPort> other;
    EXPECT_EQ(m_ports->Attach(CBstr("/dev/another-line"), handle, PermanentSerial, &other),
              E_HFILEDEVMISMATCH);
    EXPECT_FALSE(other);
    LONG value = 0;
    EXPECT_EQ(port->Read(1, 1, 0x10, &value), S_OK);
    EXPECT_EQ(value, 1234);
    // The attach counted one use only.
    port->Close();
    void* h = nullptr;
    // The attach counted one use, so a single Close leaves the port not open.
    EXPECT_EQ(port->GetAccess(&h), E_NOTOPEN);
}

} // namespace

namespace {

/* Pseudo-terminal lines of the test's own: the master ends stay here. */
class CLines
{
public:
    // Opens up to count pseudo-terminals and stops at the first failure, so callers check
    // Paths().size(); the master descriptors stay open until the destructor closes them.
    explicit CLines(int count)
    {
        for (int i = 0; i < count; ++i) {
            int master = -1;
            std::string slave;
            if (!OpenPseudoTerminal(master, slave))
                break;
            m_masters.push_back(master);
            m_paths.push_back(slave);
        }
    }
    ~CLines()
    {
        for (int fd : m_masters)
            close(fd);
    }
    // Copying is disabled because the destructor closes the descriptors, and a copy would close
    // them twice.
    CLines(const CLines&) = delete;
    CLines& operator=(const CLines&) = delete;
    const std::vector<std::string>& Paths() const { return m_paths; }

private:
    std::vector<int> m_masters;
    std::vector<std::string> m_paths;
};

// Ten devices fill the table: the eleventh open is refused, and its line is closed again
// (another open of it succeeds).
TEST_F(PortsTest, TheEleventhDeviceIsRefusedAndItsLineClosedAgain)
{
    // Eleven lines: ten to fill the table and one more for the refusal.
    CLines lines(11);
    ASSERT_EQ(lines.Paths().size(), 11u);
    std::vector<CComPtr<ISerialPort>> open;
    for (int i = 0; i < 10; ++i) {
        CComPtr<ISerialPort> port;
        ASSERT_EQ(m_ports->OpenSerial(CBstr(lines.Paths()[i]), 9600, 0, 500, &port), S_OK) << i;
        open.push_back(port);
    }
    CComPtr<ISerialPort> eleventh;
    // The refusal is ERROR_TOO_MANY_OPEN_FILES in 0x8007 form, and no object is returned.
    EXPECT_EQ(m_ports->OpenSerial(CBstr(lines.Paths()[10]), 9600, 0, 500, &eleventh),
              HRESULT(0x80070000u | ERROR_TOO_MANY_OPEN_FILES));
    EXPECT_FALSE(eleventh);
    // A direct open of the refused line must succeed, showing that the refused open did not keep
    // it.
    HANDLE again = CreateFileA(lines.Paths()[10].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the refused open kept the line";
    CloseHandle(again);
    // One slot given back: the eleventh gets it.
    open.back().Release();
    // Releasing one of the ten frees a slot, so the eleventh line now opens.
    EXPECT_EQ(m_ports->OpenSerial(CBstr(lines.Paths()[10]), 9600, 0, 500, &eleventh), S_OK);
}

// A second handle attached under a name already open here is a port of its own: releasing the
// first port closes the first handle only.
TEST_F(PortsTest, AttachUnderAnOpenNameKeepsEachHandleItsOwn)
{
    CLines lines(2);
    ASSERT_EQ(lines.Paths().size(), 2u);
    CComPtr<ISerialPort> first;
    ASSERT_EQ(m_ports->OpenSerial(CBstr(lines.Paths()[0]), 9600, 0, 500, &first), S_OK);
    HANDLE second = CreateFileA(lines.Paths()[1].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    CComPtr<ISerialPort> attached;
    // A handle other than the open one, attached under an open name, gives a separate object with
    // S_OK instead of E_ALREADYOPEN.
    ASSERT_EQ(m_ports->Attach(CBstr(lines.Paths()[0]), second, PermanentSerial, &attached), S_OK);
    EXPECT_NE(attached.Get(), first.Get());

    first.Release();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // GetCommState works only on an open handle, so here it shows that the first release left the
    // second handle alone.
    EXPECT_TRUE(GetCommState(second, &dcb)) << "the first port's release closed the second handle";
    void* given = nullptr;
    ASSERT_EQ(attached->GetAccess(&given), S_OK);
    EXPECT_EQ(given, second);
    attached->ReleaseAccess();
    // The first line is free again, and the second port's release closes its own handle.
    HANDLE reopened = CreateFileA(lines.Paths()[0].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reopened, INVALID_HANDLE_VALUE);
    CloseHandle(reopened);
    attached.Release();
    // The attached port's release closed its own handle, so GetCommState now fails.
    EXPECT_FALSE(GetCommState(second, &dcb));
}

// The access lock belongs to the thread that took it; waits for it are bounded by the settings.
TEST_F(PortsTest, AccessIsTheTakingThreadsAndItsWaitsAreBounded)
{
    // Settings are read from a registry kept in a temporary directory named by QX_REGISTRY_DIR;
    // both timeouts are set to 300 so that waits end quickly.
    pstest::CTempDir store;
    setenv("QX_REGISTRY_DIR", store.Path().c_str(), 1);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quillmark\\MultiPellin", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD bound = 300;
    RegSetValueExA(key, "AccessTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bound), sizeof bound);
    RegSetValueExA(key, "OpenTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bound), sizeof bound);
    RegCloseKey(key);

    CComPtr<ISerialPort> port = OpenLine();
    ASSERT_TRUE(port);
    void* handle = nullptr;
    ASSERT_EQ(port->GetAccess(&handle), S_OK);
    HRESULT fromOther = S_OK;
    HRESULT waited = S_OK;
    // On another thread, ReleaseAccess answers E_ACCESSNOTOWNER because this thread holds the
    // lock, and GetAccess gives up with E_ACCESSTIMEOUT well within 5 seconds, setting
    // INVALID_HANDLE_VALUE.
    std::thread([&] {
        fromOther = port->ReleaseAccess();
        auto start = std::chrono::steady_clock::now();
        void* h = nullptr;
        waited = port->GetAccess(&h);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    }).join();
    EXPECT_EQ(fromOther, E_ACCESSNOTOWNER);
    EXPECT_EQ(waited, E_ACCESSTIMEOUT);
    // Another process's open waits for the same lock, as long as its own setting allows.
    pstest::CProcess other(PORTSHARE_PROBE, {}, {{"QX_REGISTRY_DIR", store.Path()}});
    std::string line;
    // The probe's first line is its ready greeting, read before any question.
    ASSERT_TRUE(other.ReadLine(line));
    // The probe's open waits for the access lock this process holds, using the same settings, and
    // fails with 0x80070102, which is WAIT_TIMEOUT in HRESULT form.
    EXPECT_EQ(pstest::Fields(other.Ask("open " + m_sim.PtyPath() + " 9600 500"))["hr"], "0x80070102");
    // Still held here after the stranger's release: a request goes through.
    int32_t value = 0;
    // This thread still holds access, so a direct driver read through the handle goes through.
    EXPECT_TRUE(PellinReadAbsolute(handle, 1, PELLIN_UNIT_WORD, 0x10, 1, &value, 0));
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(port->ReleaseAccess(), S_OK);
    // A second release with no matching GetAccess is refused as not owner.
    EXPECT_EQ(port->ReleaseAccess(), E_ACCESSNOTOWNER); // unpaired
    unsetenv("QX_REGISTRY_DIR");
}

} // namespace

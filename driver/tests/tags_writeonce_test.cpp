// A write sent once (PELLIN_WRITE_ONCE) against the simulated unit: whatever the carrier, a
// lost reply makes the call fail after exactly one sending, where a plain write is sent again.
// The unit's acknowledge register shows what was carried out.
#include "pellin.h"

#include "base/lasterror.h"
#include "unitsim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

enum class Link { Serial, ModbusTcp, RtuTcp };

const char* LinkName(Link link)
{
    switch (link) {
    case Link::Serial:
        return "serial";
    case Link::ModbusTcp:
        return "Modbus/TCP";
    default:
        return "RTU over TCP";
    }
}

// The requests that wrote index 2 to the acknowledge register, on any carrier.
size_t AckWritesSent(const unitsim::CUnitSim& sim)
{
    const uint8_t write[] = {0x06, 0xFF, 0x31, 0x00, 0x02};
    size_t n = 0;
    for (const auto& record : sim.RequestLog())
        n += std::search(record.bytes.begin(), record.bytes.end(), std::begin(write), std::end(write)) !=
             record.bytes.end();
    return n;
}

struct CCase
{
    Link link;
    unitsim::FaultKind fault;
    bool once;
    bool ok;      // what the call answers
    size_t sent;  // writes that reached the unit
    bool carried; // the alarm is acknowledged
};

} // namespace

TEST(WriteOnce, OneSendingWhateverTheReply)
{
    using unitsim::FaultKind;
    const CCase cases[] = {
        {Link::Serial, FaultKind::Silence, true, false, 1, false},
        {Link::Serial, FaultKind::Silence, false, true, 2, true},
        {Link::Serial, FaultKind::DropMidReply, true, false, 1, true},
        {Link::ModbusTcp, FaultKind::Silence, true, false, 1, false},
        {Link::ModbusTcp, FaultKind::DropConnection, true, false, 1, false},
        {Link::ModbusTcp, FaultKind::DropConnection, false, true, 2, true},
        {Link::ModbusTcp, FaultKind::DropMidReply, true, false, 1, true},
        {Link::RtuTcp, FaultKind::Silence, true, false, 1, false},
        {Link::RtuTcp, FaultKind::DropConnection, true, false, 1, false},
        {Link::RtuTcp, FaultKind::DropConnection, false, true, 2, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::string(LinkName(c.link)) + " " + unitsim::FaultKindName(c.fault) +
                     (c.once ? " once" : " with retries"));
        unitsim::CUnitSim sim;
        unitsim::CUnitSimOptions options;
        options.unitText = "device family=7\nalarmtable\n";
        ASSERT_TRUE(sim.Start(options)) << sim.Error();
        ASSERT_TRUE(sim.AppendAlarms(3));
        PellinHandle handle =
            c.link == Link::Serial
                ? PellinOpenComA(sim.PtyPath().c_str(), 19200, 0, 8, 1)
                : PellinOpenSocketExA(
                      "127.0.0.1", c.link == Link::ModbusTcp ? sim.ModbusTcpPort() : sim.RtuTcpPort(),
                      c.link == Link::ModbusTcp ? PELLIN_SOCKET_MODBUS_TCP : PELLIN_SOCKET_RTU_TCP);
        ASSERT_NE(handle, PELLIN_INVALID_HANDLE) << std::hex << GetLastError();
        ASSERT_TRUE(PellinSetTimeout(handle, 300));

        unitsim::CFault fault{c.fault, 1};
        fault.match = {0x06, 0xFF, 0x31};
        sim.InjectFault(fault);
        const int32_t index = 2;
        int ok = PellinWriteAbsolute(handle, 1, PELLIN_UNIT_WORD, 0xFF31, 1, &index,
                                     c.once ? PELLIN_WRITE_ONCE : 0);
        EXPECT_EQ(ok != 0, c.ok) << std::hex << GetLastError();
        EXPECT_EQ(AckWritesSent(sim), c.sent);
        std::vector<unitsim::CAckWrite> acks = sim.Acks();
        EXPECT_EQ(acks.size(), c.carried ? 1u : 0u);
        auto held = sim.LoggedRecords(unitsim::AlarmTable);
        ASSERT_EQ(held.size(), 3u);
        EXPECT_EQ(held[1].flags, c.carried ? unitsim::alarmflag::Acknowledged : 0);

        // The link is in step afterwards: the next request gets its own reply.
        int32_t words[2] = {};
        EXPECT_TRUE(PellinReadAbsolute(handle, 1, PELLIN_UNIT_WORD, 0xFF0C, 2, words, 0))
            << std::hex << GetLastError();
        EXPECT_EQ(AckWritesSent(sim), c.sent);
        PellinCloseCom(handle);
        sim.Stop();
    }
}

// The flag leaves the others as they were: any other bit still asks for the carrier check, and
// a write that gets its reply is sent once and succeeds as before.
TEST(WriteOnce, PlainWriteWithTheFlag)
{
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    options.unitText = "device family=7\nalarmtable\nstring 0x8305 \"Night shift1\"\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    ASSERT_TRUE(sim.AppendAlarms(3));
    PellinHandle handle = PellinOpenSocketExA("127.0.0.1", sim.ModbusTcpPort(), PELLIN_SOCKET_MODBUS_TCP);
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
    const int32_t index = 2;
    ASSERT_TRUE(PellinWriteAbsolute(handle, 1, PELLIN_UNIT_WORD, 0xFF31, 1, &index, PELLIN_WRITE_ONCE))
        << std::hex << GetLastError();
    EXPECT_EQ(AckWritesSent(sim), 1u);
    EXPECT_EQ(sim.Acks(), (std::vector<unitsim::CAckWrite>{{0xFF31, 2}}));
    // The other register of this version is refused, and the refusal is not retried.
    EXPECT_FALSE(PellinWriteAbsolute(handle, 1, PELLIN_UNIT_WORD, 0xFF09, 1, &index, PELLIN_WRITE_ONCE));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_DATA_ADDRESS);
    // An addressee's name: a string at 0x8300 + its number, twelve characters and the NUL.
    char name[13] = {};
    ASSERT_TRUE(PellinReadStringAbsoluteA(handle, 1, 0x8305, name, sizeof name, 0))
        << std::hex << GetLastError();
    EXPECT_STREQ(name, "Night shift1");
    PellinCloseCom(handle);
    sim.Stop();
}

// The string writes take the flag as the register writes do: a Modbus/TCP connection dropped on
// the write sends it once with the flag, twice (after the reconnect) without.
TEST(WriteOnce, StringWritesAreSentOnceWithTheFlag)
{
    const struct
    {
        const char* what;
        bool osc;
        bool once;
        size_t sent;
    } cases[] = {
        {"a string", false, true, 1},
        {"a string", false, false, 2},
        {"an OS-C string", true, true, 1},
        {"an OS-C string", true, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.once ? " once" : " with retries"));
        unitsim::CUnitSim sim;
        unitsim::CUnitSimOptions options;
        options.unitText = "string 0x0200 \"North\"\noscstring 0x0300 \"North\"\n";
        ASSERT_TRUE(sim.Start(options)) << sim.Error();
        PellinHandle handle = PellinOpenSocketExA("127.0.0.1", sim.ModbusTcpPort(), PELLIN_SOCKET_MODBUS_TCP);
        ASSERT_NE(handle, PELLIN_INVALID_HANDLE) << std::hex << GetLastError();
        ASSERT_TRUE(PellinSetTimeout(handle, 300));
        const uint16_t address = c.osc ? 0x0300 : 0x0200;
        // Function 16 at the string's address: both writes.
        const std::vector<uint8_t> write{0x10, uint8_t(address >> 8), uint8_t(address)};
        unitsim::CFault fault{unitsim::FaultKind::DropConnection, 1};
        fault.match = write;
        sim.InjectFault(fault);
        const uint32_t flags = c.once ? PELLIN_WRITE_ONCE : 0;
        const int ok = c.osc ? PellinWriteStringAbsoluteOSCA(handle, 1, address, "South", flags)
                             : PellinWriteStringAbsoluteA(handle, 1, address, "South", flags);
        EXPECT_EQ(ok != 0, !c.once) << std::hex << GetLastError();
        size_t sent = 0;
        for (const auto& record : sim.RequestLog())
            sent += record.bytes.size() > 7 && std::equal(write.begin(), write.end(), record.bytes.begin() + 7,
                                                          record.bytes.begin() + std::min<size_t>(record.bytes.size(), 10));
        EXPECT_EQ(sent, c.sent);
        PellinCloseCom(handle);
        sim.Stop();
    }
}

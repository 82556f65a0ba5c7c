// Remote files against the simulated unit's file system: a put in pieces, gets of one and
// several buffers, sizes, progress, and the unit's failures, with every file closed after.
#include "filetransfer_support.h"
#include "unitsim_fixture.h"

#include <string>

using namespace filetest;
using simtest::Carrier;

namespace {

// The station every call in this file addresses; it matches the `station 2` line that SetUp gives
// the simulator.
constexpr uint8_t kTransferStation = 2;

// Runs each test once per carrier from GetParam(), Serial or ModbusTcp, against a simulated unit
// whose file system the tests inspect directly through m_sim.
class FileUnitSim : public simtest::CUnitSimTest<Carrier>
{
protected:
    // The configuration gives the unit station 2 and an existing file EMPTY, which
    // GetOf1500BytesWithProgress later reads as a zero-length file.
    void SetUp() override { StartAndOpen("station 2\nfile EMPTY\n", GetParam()); }

    // The count byte of every write request the unit received.
    std::vector<uint32_t> WritePieces() const
    {
        // Scans every request the simulator logged. A Modbus TCP record carries six bytes ahead of
        // the station byte, so all offsets shift by six. Requests that are function 0x48 with
        // sub-function 4 are taken as writes, and the byte at offset 7 is read as the count. The
        // size test keeps offset at+7 inside the record.
        std::vector<uint32_t> pieces;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            size_t at = record.transport == unitsim::Transport::ModbusTcp ? 6 : 0;
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() > at + 7 && b[at + 1] == 0x48 && b[at + 2] == 4)
                pieces.push_back(b[at + 7]);
        }
        return pieces;
    }
};

// A 300-byte put goes out as writes of 128, 128 and 44 bytes. Progress reports the running total
// after each write: 128, 128+128 = 256, and 256+44 = 300. The file is then read back under its
// wide name, its size is queried, and no file may stay open on the unit.
TEST_P(FileUnitSim, PutAndGetBack300Bytes)
{
    const Bytes data = Pattern(300);
    CProgressLog put;
    ASSERT_DRIVER(PellinJBusPutFileA(m_handle, kTransferStation, "DATA.BIN", data.data(), 300,
                                     &CProgressLog::Callback, put.UserData(), 0));
    EXPECT_EQ(WritePieces(), (std::vector<uint32_t>{128, 128, 44}));
    EXPECT_EQ(put.calls, (std::vector<uint32_t>{128, 256, 300}));
    EXPECT_EQ(m_sim.File("DATA.BIN"), std::optional<std::vector<uint8_t>>(data));

    // A null callback means no progress calls. The buffer the driver hands back is released with
    // PellinFree.
    uint8_t* back = nullptr;
    uint32_t size = 0;
    ASSERT_DRIVER(PellinJBusGetFileW(m_handle, kTransferStation, u"DATA.BIN", &back, &size, nullptr, 0, 0));
    EXPECT_EQ(Bytes(back, back + size), data);
    PellinFree(back);

    uint32_t remoteSize = 0;
    ASSERT_DRIVER(PellinJBusGetFileSizeA(m_handle, kTransferStation, "DATA.BIN", &remoteSize, 0));
    EXPECT_EQ(remoteSize, 300u);
    EXPECT_EQ(m_sim.OpenFiles(), 0u);
}

// 1500 bytes arrive in 512-byte buffers (512, 512, 476). Progress is expected only after the two
// full buffers, not after the final partial one.
TEST_P(FileUnitSim, GetOf1500BytesWithProgress)
{
    const Bytes data = Pattern(1500);
    m_sim.SetFile("BIG.LOG", data);
    CProgressLog progress;
    uint8_t* back = nullptr;
    uint32_t size = 0;
    ASSERT_DRIVER(PellinJBusGetFileA(m_handle, kTransferStation, "BIG.LOG", &back, &size,
                                     &CProgressLog::Callback, progress.UserData(), 0));
    ASSERT_EQ(size, 1500u);
    EXPECT_EQ(Bytes(back, back + size), data);
    PellinFree(back);
    EXPECT_EQ(progress.calls, (std::vector<uint32_t>{512, 1024}));

    // EMPTY comes from the SetUp configuration. A get of it succeeds with size 0, and whatever it
    // hands back still goes to PellinFree.
    ASSERT_DRIVER(PellinJBusGetFileA(m_handle, kTransferStation, "EMPTY", &back, &size, nullptr, 0, 0));
    EXPECT_EQ(size, 0u);
    PellinFree(back);
    EXPECT_EQ(m_sim.OpenFiles(), 0u);
}

TEST_P(FileUnitSim, ReadsWritesSeeksAndTells)
{
    // -1 is the failure value of an open; the reason is then read with GetLastError.
    int32_t file = PellinJBusOpenFileA(m_handle, kTransferStation, "NOTES.TXT", PELLIN_JBUS_FILE_WRITE, 0);
    ASSERT_NE(file, -1) << "error 0x" << std::hex << GetLastError();
    const Bytes data = Pattern(200);
    ASSERT_DRIVER(PellinJBusWriteFile(m_handle, kTransferStation, file, data.data(), 200, nullptr, 0, 0));
    int32_t position = 0;
    ASSERT_DRIVER(PellinJBusTellFile(m_handle, kTransferStation, file, &position, 0));
    EXPECT_EQ(position, 200);
    ASSERT_DRIVER(PellinJBusCloseFile(m_handle, kTransferStation, file, 0));

    file = PellinJBusOpenFileA(m_handle, kTransferStation, "NOTES.TXT", PELLIN_JBUS_FILE_READ, 0);
    ASSERT_NE(file, -1);
    // The read that follows yields bytes 150 to 199 of the 200 written. With origin 2, the offset
    // of -50 therefore lands 50 bytes before the end.
    ASSERT_DRIVER(PellinJBusSeekFile(m_handle, kTransferStation, file, -50, 2, 0));
    Bytes buffer(80);
    uint32_t read = 0;
    // Asking for 80 bytes with only 50 left returns FALSE with PELLIN_ERR_END_OF_FILE. Even so,
    // read is 50 and those 50 bytes are filled in.
    EXPECT_FALSE(
        PellinJBusReadFile(m_handle, kTransferStation, file, buffer.data(), 80, &read, nullptr, 0, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_END_OF_FILE);
    EXPECT_EQ(read, 50u);
    EXPECT_EQ(Slice(buffer, 0, 50), Slice(data, 150, 50));

    // With origin 0 the offset counts from the start, so the read returns bytes 10 to 89.
    ASSERT_DRIVER(PellinJBusSeekFile(m_handle, kTransferStation, file, 10, 0, 0));
    ASSERT_DRIVER(
        PellinJBusReadFile(m_handle, kTransferStation, file, buffer.data(), 80, &read, nullptr, 0, 0));
    EXPECT_EQ(read, 80u);
    EXPECT_EQ(Slice(buffer, 0, 80), Slice(data, 10, 80));
    ASSERT_DRIVER(PellinJBusCloseFile(m_handle, kTransferStation, file, 0));

    EXPECT_EQ(PellinJBusOpenFileA(m_handle, kTransferStation, "MISSING", PELLIN_JBUS_FILE_READ, 0), -1);
    EXPECT_EQ(GetLastError(), PELLIN_ERR_NOT_FOUND);
    // 4242 was never returned by an open, so its close fails with PELLIN_ERR_FILE.
    EXPECT_FALSE(PellinJBusCloseFile(m_handle, kTransferStation, 4242, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_FILE);
    EXPECT_EQ(m_sim.OpenFiles(), 0u);
}

// The unit misbehaves on purpose; whatever fails, the file is closed and nothing is claimed.
TEST_P(FileUnitSim, FailuresOfTheUnit)
{
    const Bytes data = Pattern(300);
    m_sim.SetFile("BIG.LOG", Pattern(1500));
    struct CCase
    {
        const char* name;
        // The first value of each step is the sub-function it disturbs (2 close, 3 read, 4 write,
        // as the case names show). The check below tests it against 2.
        unitsim::CFileScriptStep step;
        bool put; // else a get of BIG.LOG
        DWORD error;
    };
    const CCase cases[] = {
        {"a put whose close fails is no put", {2, 1, std::nullopt, 1}, true, PELLIN_ERR_FILE},
        {"a put whose second write fails", {4, 3, std::nullopt, 1}, true, PELLIN_ERR_FILE},
        {"a read of nothing without the end", {3, 0, uint8_t{0}, 1}, false, PELLIN_ERR_FILE},
        {"a read of more than asked", {3, 0, uint8_t{129}, 1}, false, PELLIN_ERR_FILE},
        {"a read refused", {3, 2, std::nullopt, 1}, false, PELLIN_ERR_FILE},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted per case, because a refused close in an earlier case leaves a file open in the
        // simulator.
        size_t openBefore = m_sim.OpenFiles();
        m_sim.ScriptFiles(c.step);
        if (c.put) {
            EXPECT_FALSE(
                PellinJBusPutFileA(m_handle, kTransferStation, "DATA.BIN", data.data(), 300, nullptr, 0, 0));
        } else {
            // Non-null and non-zero starting values prove that a failed get resets both outputs to
            // null and 0.
            uint8_t* back = reinterpret_cast<uint8_t*>(8);
            uint32_t size = 5;
            EXPECT_FALSE(
                PellinJBusGetFileA(m_handle, kTransferStation, "BIG.LOG", &back, &size, nullptr, 0, 0));
            EXPECT_EQ(back, nullptr);
            EXPECT_EQ(size, 0u);
        }
        EXPECT_EQ(GetLastError(), c.error);
        // A close the unit refuses leaves its file open there; every other path closes it.
        EXPECT_EQ(m_sim.OpenFiles(), openBefore + (c.step.sub == 2 ? 1 : 0));
    }
}

// simtest::Carriers names the two instances after their carrier.
INSTANTIATE_TEST_SUITE_P(Carriers, FileUnitSim, testing::Values(Carrier::Serial, Carrier::ModbusTcp),
                         simtest::Carriers);

} // namespace

// The flash files: the directory as the unit keeps it, reading a file by name, and creating
// one without losing the files stored before.
#include "maint_support.h"

#include "commerror.h"
#include "maintframes.h"

#include <ctime>

using namespace mainttest;

namespace {

// Every driver call in this file goes through this handle, and its requests and replies pass
// through the CCannedUnit the test holds: the fixture's m_unit, or a local one as in the
// parameterized tests.
PellinHandle Unit()
{
    return CCannedUnit::Handle();
}

// One directory entry as the test writes it. The field widths are the ones Directory emits: 16
// bits each for size and data offset, and 32 for time.
struct CEntry
{
    const char* name;
    uint16_t size;
    uint16_t offset;
    uint32_t time;
};

// The commit mark of a write: "QXFC" and its number, low byte first.
Bytes CommitMark(uint32_t commit)
{
    // The four ASCII bytes come first. The loop then appends the commit number low byte first, so
    // 0x01020304 gives "04 03 02 01" and the mark is 8 bytes long, exactly the reserved field.
    Bytes mark = Hex("51 58 46 43");
    for (int shift = 0; shift < 32; shift += 8)
        mark.push_back(static_cast<uint8_t>(commit >> shift));
    return mark;
}

// The directory written out field by field: magic (low byte first), 1, 1, 7, a zero, eight
// reserved bytes (zeros, or this driver's commit mark), then 16 bytes per entry: the name
// NUL-padded to 8, size, data offset, time (low bytes first).
Bytes Directory(const std::vector<CEntry>& entries, uint32_t commit = 0)
{
    // Eight header bytes plus eight reserved bytes put the first entry at 16. At 16 bytes per
    // entry, the 128-byte block holds seven entries: 16 + 7 * 16 = 128.
    Bytes bytes = Hex("AC 92 4F D5 01 01 07 00");
    // A zero commit writes eight zero bytes, which is a directory without a commit mark.
    Bytes reserved = commit ? CommitMark(commit) : Bytes(8, 0);
    bytes.insert(bytes.end(), reserved.begin(), reserved.end());
    for (const CEntry& e : entries) {
        Bytes name(8, 0);
        // Copying stops at the name's NUL or after 8 characters. "CONFIGURATION" therefore lands
        // as "CONFIGUR", and shorter names keep their zero padding.
        for (size_t i = 0; e.name[i] && i < 8; ++i)
            name[i] = static_cast<uint8_t>(e.name[i]);
        bytes.insert(bytes.end(), name.begin(), name.end());
        // Size and offset take two bytes each, low byte first. Size 300 becomes "2C 01" and offset
        // 144 becomes "90 00".
        for (uint32_t value : {uint32_t{e.size}, uint32_t{e.offset}})
            bytes.insert(bytes.end(), {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(e.time >> shift));
    }
    // Zeros pad the block to 128 bytes, so unused entries read as free. A seventh entry ends
    // exactly at 128.
    bytes.resize(128, 0);
    return bytes;
}

// This stands in for the unit's answer to a 0x63 memory read. Every directory and file-data read
// in these tests is answered this way.
Bytes FileMemoryReply(const Bytes& data)
{
    return CountedReply(kStation, 0x63, data);
}

TEST(MaintFileDirectory, ParsedFromItsLayout)
{
    // The middle entry is all zeros: an empty name with size, offset and time all zero is a free
    // slot.
    Bytes bytes = Directory({{"CONFIG", 16, 128, 0x5F000000}, {"", 0, 0, 0}, {"LOG1", 300, 144, 7}});
    maint::CDirectory directory = maint::ParseDirectory(bytes);
    ASSERT_TRUE(directory.present);
    ASSERT_EQ(directory.entries.size(), 2u); // the free entry is left out
    // LOG1 is at index 1, not 2, because the parsed list drops the free slot and keeps the other
    // entries in order.
    EXPECT_EQ(directory.entries[1].size, 300);
    EXPECT_EQ(directory.entries[1].offset, 144);
    EXPECT_EQ(directory.entries[0].time, 0x5F000000u);
    // Lookup ignores case, since "log1" finds LOG1. It matches whole names only: "LOG" does not
    // find LOG1.
    EXPECT_TRUE(maint::FindFile(directory, maint::ToUnitFileName("log1")));
    EXPECT_FALSE(maint::FindFile(directory, maint::ToUnitFileName("LOG")));
    // Names are cut to 8 characters, as the unit keeps them.
    EXPECT_TRUE(
        maint::SameFileName(maint::ToUnitFileName("CONFIGURATION"), maint::ToUnitFileName("configur")));

    std::vector<maint::CFileEntry> entries = directory.entries;
    // Encoding the parsed entries gives the same layout as writing both entries with no gap and a
    // zero commit. The free slot is not kept.
    auto encoded = maint::EncodeDirectory(entries);
    EXPECT_EQ(ToHex(encoded.data(), encoded.size()),
              ToHex(Directory({{"CONFIG", 16, 128, 0x5F000000}, {"LOG1", 300, 144, 7}})));

    // One changed magic byte is enough for the block to be treated as holding no directory.
    bytes[0] = 0xAD;
    EXPECT_FALSE(maint::ParseDirectory(bytes).present);
}

// Times fit the directory's 32 unsigned bits (to 2106), not only 31.
TEST(MaintFileDirectory, TimeRange)
{
    // 0x80000000 would be negative as a signed 32-bit value but is still accepted. Values of 2^32
    // and above throw, and so does zero.
    EXPECT_EQ(maint::DirectoryTime(0x80000000LL), 0x80000000u);
    EXPECT_EQ(maint::DirectoryTime(0xFFFFFFFFLL), 0xFFFFFFFFu);
    EXPECT_THROW(maint::DirectoryTime(0x100000000LL), CError);
    EXPECT_THROW(maint::DirectoryTime(0), CError);
}

// ---- Reading ----

class MaintFileRead : public testing::Test
{
protected:
    // Each test gets a fresh canned unit. Replies are handed out in the order they were queued.
    CCannedUnit m_unit;
};

TEST_F(MaintFileRead, FoundWithoutCaseInBlocks)
{
    // REPORT is 300 bytes at offset 132. It is read in blocks of up to 128 bytes, so the replies
    // are 128 + 128 + 44 = 300.
    m_unit.Queue(FileMemoryReply(Directory({{"OTHER", 4, 128, 1}, {"REPORT", 300, 132, 0x61000000}})));
    m_unit.Queue(FileMemoryReply(Bytes(128, 0xA1)));
    m_unit.Queue(FileMemoryReply(Bytes(128, 0xA2)));
    m_unit.Queue(FileMemoryReply(Bytes(44, 0xA3)));
    // The buffer is larger than the file. buffer[300] staying zero shows that nothing beyond the
    // file's size is written.
    std::vector<uint8_t> buffer(400, 0);
    int64_t time = 0;
    uint32_t size = 0;
    CProgressRecorder progress;
    ASSERT_DRIVER(PellinReadFile(Unit(), kStation, "report", buffer.data(), 400, &time, &size, 0,
                                 CProgressRecorder::Callback()));
    EXPECT_EQ(time, 0x61000000);
    EXPECT_EQ(size, 300u);
    EXPECT_EQ(buffer[0], 0xA1);
    EXPECT_EQ(buffer[299], 0xA3);
    EXPECT_EQ(buffer[300], 0);
    std::vector<Bytes> requests = m_unit.Requests();
    // Four requests: the directory read, then one request per data block.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(ToHex(Bytes(requests[1].begin(), requests[1].begin() + 6)), "07 63 84 00 02 80"); // offset 132
    // The third block starts at 0x0184, which is 132 + 256, and asks for 0x2C = 44 bytes, the
    // remainder of the 300.
    EXPECT_EQ(ToHex(Bytes(requests[3].begin(), requests[3].begin() + 6)), "07 63 84 01 02 2C");
    // One progress call is made per data block. The middle value counts 2, 1, 0 against the third
    // value of 3.
    EXPECT_EQ(progress.Calls(), (std::vector<CProgressCall>{{4, 2, 3}, {4, 1, 3}, {4, 0, 3}}));
}

TEST_F(MaintFileRead, OnlyWhatTheBufferHolds)
{
    m_unit.Queue(FileMemoryReply(Directory({{"REPORT", 300, 128, 5}})));
    m_unit.Queue(FileMemoryReply(Bytes(10, 0xA1)));
    uint8_t buffer[10];
    uint32_t size = 0;
    ASSERT_DRIVER(
        PellinReadFile(Unit(), kStation, "REPORT", buffer, sizeof buffer, nullptr, &size, 0, nullptr));
    // The reported size is the file's full size, not the count that fitted the buffer.
    EXPECT_EQ(size, 300u);
    Bytes last = m_unit.LastRequest();
    // Offset 0x80 = 128 and length 0x0A = 10: a single read of just the buffer's length.
    EXPECT_EQ(ToHex(Bytes(last.begin(), last.begin() + 6)), "07 63 80 00 02 0A");
}

TEST_F(MaintFileRead, SizeOnlyWithoutBuffer)
{
    m_unit.Queue(FileMemoryReply(Directory({{"REPORT", 300, 128, 5}})));
    uint32_t size = 0;
    // With no buffer and zero length the call only looks the file up. Just the directory is read,
    // and the size still comes back.
    ASSERT_DRIVER(PellinReadFile(Unit(), kStation, "REPORT", nullptr, 0, nullptr, &size, 0, nullptr));
    EXPECT_EQ(size, 300u);
    EXPECT_EQ(m_unit.Requests().size(), 1u);
}

TEST_F(MaintFileRead, FailedBlockCountsTheBytesRead)
{
    m_unit.Queue(FileMemoryReply(Directory({{"REPORT", 300, 128, 5}})));
    // Only the first data block has a queued reply, so the request for the second block fails.
    m_unit.Queue(FileMemoryReply(Bytes(128, 0xA1)));
    std::vector<uint8_t> buffer(300);
    uint32_t size = 0;
    EXPECT_FALSE(PellinReadFile(Unit(), kStation, "REPORT", buffer.data(), 300, nullptr, &size, 0, nullptr));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_COMMUNICATION);
    // On failure the size reports the 128 bytes that did arrive, not the file's 300.
    EXPECT_EQ(size, 128u);
}

struct CMissingCase
{
    const char* name;
    Bytes directory;
    DWORD code;
};

class MaintFileMissing : public testing::TestWithParam<CMissingCase>
{
};

TEST_P(MaintFileMissing, NothingRead)
{
    const CMissingCase& c = GetParam();
    CCannedUnit unit;
    unit.Queue(FileMemoryReply(c.directory));
    uint8_t buffer[16];
    // 77 is a sentinel: it must survive, showing that a failed lookup leaves the size untouched.
    uint32_t size = 77;
    EXPECT_FALSE(
        PellinReadFile(Unit(), kStation, "REPORT", buffer, sizeof buffer, nullptr, &size, 0, nullptr));
    EXPECT_EQ(GetLastError(), c.code) << std::hex << GetLastError();
    EXPECT_EQ(size, 77u);
    // The failure is decided from the directory alone, so no data is requested.
    EXPECT_EQ(unit.Requests().size(), 1u);
}

// REPORTS is not REPORT, so the name is not found. An all-0xFF block has no directory, which also
// reads as not found. The data at 0x7FC0 = 32704 would end at 32904. Offset 16 lies inside the
// 128-byte directory itself. Both of the last two cases count as corrupted memory.
INSTANTIATE_TEST_SUITE_P(
    Directory, MaintFileMissing,
    testing::Values(
        CMissingCase{"NotInDirectory", Directory({{"REPORTS", 3, 128, 1}}), PELLIN_ERR_NOT_FOUND},
        CMissingCase{"NoDirectory", Bytes(128, 0xFF), PELLIN_ERR_NOT_FOUND},
        CMissingCase{"DataPastRegion", Directory({{"REPORT", 200, 0x7FC0, 1}}), PELLIN_ERR_MEMORY_CORRUPTED},
        CMissingCase{"DataInDirectory", Directory({{"REPORT", 10, 16, 1}}), PELLIN_ERR_MEMORY_CORRUPTED}),
    [](const testing::TestParamInfo<CMissingCase>& info) { return info.param.name; });

// ---- Creating ----

class MaintFileCreate : public testing::Test
{
protected:
    // The directory and data as the flash blocks carry them, without the padding.
    Bytes Written(size_t length) const
    {
        Bytes image;
        // A flash-block write is 134 bytes: station, 0x1D and two address bytes, 128 data bytes,
        // and two CRC bytes. Only the 128 data bytes are kept, and the blocks are joined in the
        // order they were sent.
        for (const Bytes& request : m_unit.Requests())
            if (request.size() == 134 && request[1] == 0x1D)
                image.insert(image.end(), request.begin() + 4, request.end() - 2);
        // Cutting to the given length drops the 0xFF fill at the end of the last block.
        image.resize(length);
        return image;
    }

    CCannedUnit m_unit;
};

TEST_F(MaintFileCreate, KeepsTheFilesStoredBefore)
{
    // The replies are, in order: the directory, OLD's 5 data bytes, the flash-code answer, and a
    // 0x1D answer for every block write however many there are.
    m_unit.Queue(FileMemoryReply(Directory({{"OLD", 5, 200, 1234}})));
    m_unit.Queue(FileMemoryReply(Hex("0A 0B 0C 0D 0E")));
    m_unit.Queue(CountedReply(kStation, 0x41, {0}));
    m_unit.Always(CountedReply(kStation, 0x1D, {0}));
    const uint8_t data[] = {1, 2, 3, 4};
    // The two clock readings bracket the call, so the time stored for the new file must fall
    // between them.
    uint32_t before = static_cast<uint32_t>(time(nullptr));
    ASSERT_DRIVER(PellinCreateFile(Unit(), kStation, "new", data, sizeof data, 0));
    uint32_t after = static_cast<uint32_t>(time(nullptr));

    std::vector<Bytes> requests = m_unit.Requests();
    // The five requests are the directory read, OLD's data read, the flash codes, and two block
    // writes: 145 bytes need two 128-byte blocks.
    ASSERT_EQ(requests.size(), 5u);
    // Offset 0xC8 = 200 with length 5 reads OLD's data where the old directory put it.
    EXPECT_EQ(ToHex(requests[1]).substr(0, 17), "07 63 C8 00 02 05"); // the old data, at 200
    EXPECT_EQ(ToHex(Bytes(requests[3].begin(), requests[3].begin() + 4)), "07 1D 80 00"); // 0x20000
    // The second block's address is 0x80 higher than the first's, one 128-byte block further on.
    EXPECT_EQ(ToHex(Bytes(requests[4].begin(), requests[4].begin() + 4)), "07 1D 80 80");

    // The length is 128 for the directory, 9 for the data (OLD's 5 and the new 4) and 8 for the
    // trailer.
    Bytes image = Written(128 + 9 + 8);
    maint::CDirectory directory = maint::ParseDirectory(image);
    ASSERT_EQ(directory.entries.size(), 2u);
    uint32_t created = directory.entries[1].time;
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);
    ASSERT_NE(directory.commit, 0u);
    // OLD moves from 200 to 128, and the new file follows at 128 + 5 = 133. The reserved field
    // carries the mark of the commit just written.
    EXPECT_EQ(ToHex(Bytes(image.begin(), image.begin() + 128)),
              ToHex(Directory({{"OLD", 5, 128, 1234}, {"new", 4, 133, created}}, directory.commit)));
    // The data, then the commit trailer: the last bytes written.
    EXPECT_EQ(ToHex(Bytes(image.begin() + 128, image.begin() + 137)), "0A 0B 0C 0D 0E 01 02 03 04");
    EXPECT_EQ(ToHex(Bytes(image.begin() + 137, image.end())), ToHex(CommitMark(directory.commit)));
}

// A directory written by this driver whose trailer is missing (its write was cut short after
// the first block): its files are not handed out as whole, and the next file created does not
// carry them over.
TEST_F(MaintFileCreate, WriteCutShortIsSeenForWhatItIs)
{
    // OLD's data ends at 128 + 5 = 133, so the 8-byte trailer is expected there.
    const Bytes directory = Directory({{"OLD", 5, 128, 1234}}, 0x01020304);
    {
        SCOPED_TRACE("read");
        CCannedUnit unit;
        unit.Queue(FileMemoryReply(directory));
        unit.Queue(FileMemoryReply(Bytes(8, 0xFF))); // erased where the trailer should be
        uint8_t buffer[5];
        uint32_t size = 0;
        EXPECT_FALSE(
            PellinReadFile(Unit(), kStation, "OLD", buffer, sizeof buffer, nullptr, &size, 0, nullptr));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_MEMORY_CORRUPTED);
        EXPECT_EQ(ToHex(unit.Requests()[1]).substr(0, 17), "07 63 85 00 02 08"); // 8 bytes at 133
    }
    {
        SCOPED_TRACE("read of a whole write");
        CCannedUnit unit;
        unit.Queue(FileMemoryReply(directory));
        // With a matching mark at 133 the file counts as whole, and the third reply supplies OLD's
        // data.
        unit.Queue(FileMemoryReply(CommitMark(0x01020304)));
        unit.Queue(FileMemoryReply(Hex("01 02 03 04 05")));
        uint8_t buffer[5];
        uint32_t size = 0;
        ASSERT_DRIVER(
            PellinReadFile(Unit(), kStation, "OLD", buffer, sizeof buffer, nullptr, &size, 0, nullptr));
        EXPECT_EQ(size, 5u);
    }
    {
        SCOPED_TRACE("create");
        CCannedUnit unit;
        // The same cut-short directory is queued, and the trailer read again returns erased bytes.
        unit.Queue(FileMemoryReply(directory));
        unit.Queue(FileMemoryReply(Bytes(8, 0xFF)));
        unit.Queue(CountedReply(kStation, 0x41, {0}));
        unit.Always(CountedReply(kStation, 0x1D, {0}));
        const uint8_t data[] = {9, 9};
        ASSERT_DRIVER(PellinCreateFile(Unit(), kStation, "NEW", data, sizeof data, 0));
        Bytes written;
        // This collects the written blocks the same way Written does, but from the local unit
        // instead of the fixture's m_unit.
        for (const Bytes& request : unit.Requests())
            if (request.size() == 134 && request[1] == 0x1D)
                written.insert(written.end(), request.begin() + 4, request.end() - 2);
        maint::CDirectory created = maint::ParseDirectory(written);
        ASSERT_EQ(created.entries.size(), 1u);
        // OLD is not carried over, so the new file is the only entry and takes the first data
        // offset, 128.
        EXPECT_EQ(created.entries[0].offset, 128);
    }
}

TEST_F(MaintFileCreate, ReplacesAFileOfTheSameName)
{
    m_unit.Queue(FileMemoryReply(Directory({{"A", 3, 128, 1}, {"LOG", 2, 131, 2}})));
    // Only LOG's data is read back, because A is being replaced and its old bytes are not kept.
    m_unit.Queue(FileMemoryReply(Hex("11 22"))); // LOG's data
    m_unit.Queue(CountedReply(kStation, 0x41, {0}));
    m_unit.Always(CountedReply(kStation, 0x1D, {0}));
    const uint8_t data[] = {9};
    ASSERT_DRIVER(PellinCreateFile(Unit(), kStation, "a", data, sizeof data, 0));
    // The image is 128 for the directory plus LOG's 2 bytes and the new 1 byte. The length stops
    // before the trailer.
    Bytes image = Written(128 + 3);
    maint::CDirectory directory = maint::ParseDirectory(image);
    ASSERT_EQ(directory.entries.size(), 2u);
    EXPECT_EQ(directory.entries[0].offset, 128);
    // LOG moves from 131 to 128, and the new A is placed after it at 130. The replaced file's
    // entry ends up after the one kept.
    EXPECT_EQ(directory.entries[1].offset, 130);
    EXPECT_EQ(ToHex(Bytes(image.begin() + 128, image.end())), "11 22 09");
}

TEST_F(MaintFileCreate, FirstFileWithoutDirectory)
{
    // An erased block has no directory, so nothing else is read before writing.
    m_unit.Queue(FileMemoryReply(Bytes(128, 0xFF)));
    m_unit.Queue(CountedReply(kStation, 0x41, {0}));
    m_unit.Always(CountedReply(kStation, 0x1D, {0}));
    const uint8_t data[] = {7, 7};
    ASSERT_DRIVER(PellinCreateFile(Unit(), kStation, "FIRST", data, sizeof data, 0));
    // 138 is 128 for the directory, 2 for the data and 8 for the trailer.
    maint::CDirectory directory = maint::ParseDirectory(Written(138));
    ASSERT_EQ(directory.entries.size(), 1u);
    EXPECT_EQ(directory.entries[0].offset, 128);
}

struct CNoRoomCase
{
    const char* name;
    std::vector<CEntry> stored;
    uint32_t size;
    DWORD code;
};

class MaintFileNoRoom : public testing::TestWithParam<CNoRoomCase>
{
};

TEST_P(MaintFileNoRoom, NothingWritten)
{
    const CNoRoomCase& c = GetParam();
    CCannedUnit unit;
    unit.Queue(FileMemoryReply(Directory(c.stored)));
    std::vector<uint8_t> data(c.size, 1);
    EXPECT_FALSE(PellinCreateFile(Unit(), kStation, "NEW", data.data(), c.size, 0));
    EXPECT_EQ(GetLastError(), c.code) << std::hex << GetLastError();
    // Only the directory read is sent: the refusal comes before any flash codes or block writes.
    EXPECT_EQ(unit.Requests().size(), 1u);
}

// Seven entries fill every slot of the 128-byte directory. 31000 + 1001 = 32001 is over 32000. A
// stored entry at 0x7FF0 = 32752 with 100 bytes would end at 32852, which is reported as
// corrupted.
INSTANTIATE_TEST_SUITE_P(
    Directory, MaintFileNoRoom,
    testing::Values(CNoRoomCase{"SevenFiles",
                                {{"F1", 1, 128, 0},
                                 {"F2", 1, 129, 0},
                                 {"F3", 1, 130, 0},
                                 {"F4", 1, 131, 0},
                                 {"F5", 1, 132, 0},
                                 {"F6", 1, 133, 0},
                                 {"F7", 1, 134, 0}},
                                1,
                                PELLIN_ERR_INVALID_ARGUMENT},
                    CNoRoomCase{"Over32000", {{"BIG", 31000, 128, 0}}, 1001, PELLIN_ERR_INVALID_ARGUMENT},
                    CNoRoomCase{
                        "StoredEntryCorrupt", {{"BAD", 100, 0x7FF0, 0}}, 1, PELLIN_ERR_MEMORY_CORRUPTED}),
    [](const testing::TestParamInfo<CNoRoomCase>& info) { return info.param.name; });

} // namespace

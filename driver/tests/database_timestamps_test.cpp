// The timestamps file of partial downloads: its layout checked against the documented table,
// growth of stations and tables, bad files detected and rebuilt, files of other writers read,
// and several processes updating it at once.
#include "coresupport.h"
#include "download_support.h"

#include "timestamps.h"

#include <cerrno>
#include <fstream>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dltest;
using download::CResumePoint;

namespace {

// Reads four bytes at `at` as a little-endian unsigned value, so bytes 05 00 00 00 give 5; at + 4
// must not pass the end of bytes.
uint32_t At32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
    return v;
}

// Little-endian 16-bit read: the bytes 02 01 give 0x0102, the order in which the file stores
// station keys.
uint16_t At16(const std::string& bytes, size_t at)
{
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

// Counts the entries whose names do not start with a dot, so "." and ".." are left out; a
// directory that cannot be opened counts as 0.
int EntriesIn(const std::string& directory)
{
    int count = 0;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    // The file is truncated so that a shorter image fully replaces a longer one written earlier in
    // the same test.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Only the time and the count delivered at that time are set; every other field keeps the default
// of CResumePoint.
CResumePoint Point(uint32_t time, uint32_t count)
{
    CResumePoint p;
    p.time = time;
    p.deliveredAtTime = count;
    return p;
}

// A file as another writer leaves it: header, keys, times, nothing more.
Bytes PlainFile(uint32_t capacity, uint32_t tables,
                const std::vector<std::pair<uint16_t, std::vector<uint32_t>>>& rows)
{
    // Header of five little-endian words (version 1, key list at 68, rows in use, capacity, tables
    // per station), zero-padded to 68 bytes, then capacity keys of two bytes, then one row of
    // times per key in use only; PlainFile(4, 2, {{0x0203, {11, 12}}}) makes 68 + 8 + 8 = 84
    // bytes.
    Bytes b;
    Le32(b, 1);
    Le32(b, 68);
    Le32(b, uint32_t(rows.size()));
    Le32(b, capacity);
    Le32(b, tables);
    b.resize(68, 0);
    for (const auto& row : rows)
        Le16(b, row.first);
    b.resize(68 + 2 * capacity, 0);
    for (const auto& row : rows) {
        for (uint32_t t = 0; t < tables; ++t)
            Le32(b, t < row.second.size() ? row.second[t] : 0);
    }
    return b;
}

class TimestampsFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh temporary directory, so it starts with no timestamps file.
        m_path = m_dir / "TimeStmp.dat";
        ASSERT_TRUE(PellinSetTimeStampFilenameA(m_path.c_str()));
    }
    std::string FileBytes() const { return coretest::ReadWholeFile(m_path); }

    coretest::CTempDir m_dir;
    std::string m_path;
};

TEST_F(TimestampsFile, LayoutOfANewFile)
{
    // Table numbers start at 1: table t of a row lands at word t - 1, so tables 1 and 3 fill words
    // 0 and 2 of the row.
    ASSERT_TRUE(stamps::WriteTimestamps(0x0102, {{3, Point(1700000000, 2)}, {1, Point(5, 0)}}));
    std::string b = FileBytes();
    EXPECT_EQ(At32(b, 0), 1u);    // version
    EXPECT_EQ(At32(b, 4), 68u);   // station list offset
    EXPECT_EQ(At32(b, 8), 1u);    // stations in use
    EXPECT_EQ(At32(b, 12), 256u); // capacity
    EXPECT_EQ(At32(b, 16), 66u);  // tables per station
    EXPECT_EQ(b.substr(20, 48), std::string(48, '\0'));
    EXPECT_EQ(At16(b, 68), 0x0102);
    // The key list holds capacity keys of two bytes each, so it spans 68 to 579 and the times
    // start at 580.
    EXPECT_EQ(b.substr(70, 510), std::string(510, '\0')); // the other 255 keys
    // Station 0, table t at 68 + 2 x 256 + 4 x (0 x 66 + t - 1).
    EXPECT_EQ(At32(b, 580), 5u);
    // Table 3 of row 0: 580 + 4 x 2 = 588.
    EXPECT_EQ(At32(b, 588), 1700000000u);
    ASSERT_GE(b.size(), 580u + 4 * 66);
    // Reads three consecutive tables starting at table 1 of key 0x0102.
    std::vector<CResumePoint> read = stamps::ReadTimestamps(0x0102, 1, 3);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].time, 5u);
    EXPECT_EQ(read[2].time, 1700000000u);
    EXPECT_EQ(read[2].deliveredAtTime, 2u);
    // A station not in the file, and a table beyond its tables, stand at 0.
    EXPECT_EQ(stamps::ReadTimestamps(0x0999, 3, 1)[0].time, 0u);
    EXPECT_EQ(stamps::ReadTimestamps(0x0102, 200, 1)[0].time, 0u);
}

TEST_F(TimestampsFile, The257thStationGrowsTheCapacity)
{
    // A full file of 256 stations, then the 257th.
    stamps::CFileModel full;
    for (uint32_t key = 1; key <= 256; ++key)
        stamps::EnsureStation(full, uint16_t(key)).times[1] = 1000 + key;
    ASSERT_EQ(full.capacity, 256u);
    std::vector<uint8_t> bytes = stamps::Serialize(full);
    WriteFile(m_path, dltest::Bytes(bytes.begin(), bytes.end()));
    // The 257th key does not fit in 256 slots, so the whole file is re-laid with room for 384
    // keys.
    ASSERT_TRUE(stamps::WriteTimestamps(257, {{2, Point(1257, 1)}}));
    std::string b = FileBytes();
    EXPECT_EQ(At32(b, 8), 257u);
    EXPECT_EQ(At32(b, 12), 384u);
    EXPECT_EQ(At32(b, 16), 66u);
    for (uint32_t i : {0u, 255u, 256u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(At16(b, 68 + 2 * i), i + 1);
        // After the growth the times start at 68 + 2 x 384 = 836, so row 255, table 2 is at 836 +
        // 4 x (255 x 66 + 1) = 68160; the earlier rows keep their order and values.
        EXPECT_EQ(At32(b, 68 + 2 * 384 + 4 * (i * 66 + 1)), 1001 + i);
    }
    EXPECT_EQ(stamps::ReadTimestamps(1, 2, 1)[0].time, 1001u);
    EXPECT_EQ(stamps::ReadTimestamps(257, 2, 1)[0].time, 1257u);
}

TEST_F(TimestampsFile, Table70GrowsTheTablesPerStation)
{
    ASSERT_TRUE(stamps::WriteTimestamps(7, {{3, Point(33, 1)}}));
    ASSERT_TRUE(stamps::WriteTimestamps(8, {{66, Point(66, 1)}}));
    // Table 70 is beyond the 66 tables a row holds, so every row is re-laid at a stride of 105
    // words, and key 8's table 66 moves to word 1 x 105 + 65.
    ASSERT_TRUE(stamps::WriteTimestamps(7, {{70, Point(70, 1)}}));
    std::string b = FileBytes();
    EXPECT_EQ(At32(b, 16), 105u);
    size_t times = 68 + 2 * 256;
    EXPECT_EQ(At32(b, times + 4 * (0 * 105 + 2)), 33u);
    EXPECT_EQ(At32(b, times + 4 * (0 * 105 + 69)), 70u);
    EXPECT_EQ(At32(b, times + 4 * (1 * 105 + 65)), 66u);
    EXPECT_EQ(stamps::ReadTimestamps(8, 66, 1)[0].time, 66u);
}

// FNV-1a over 32 bits, computed here to compare against the check word the driver writes at the
// end of the file.
uint32_t Fnv1a(const Bytes& bytes)
{
    uint32_t hash = 2166136261u;
    for (uint8_t b : bytes) {
        hash ^= b;
        hash *= 16777619u;
    }
    return hash;
}

TEST_F(TimestampsFile, LayoutOfOurPart)
{
    CResumePoint ring = Point(5, 2);
    ring.slot = 0x1230;
    ring.slotPrint = 0xDEADBEEF;
    stamps::CHistoryPosition table0;
    table0.type = 20;
    table0.address = 0x0100;
    table0.point = Point(77, 3);
    // The third argument carries history positions, stored after the slot prints, one 16-byte
    // entry each.
    ASSERT_TRUE(stamps::WriteTimestamps(0x0102, {{1, ring}}, {table0}));
    std::string b = FileBytes();
    // One station of 66 tables: its times end at 68 + 2 x 256 + 4 x 66 = 844.
    EXPECT_EQ(At32(b, 844), 2u);           // counts, table 1
    // With one station of 66 tables, each section (counts, slots, prints) spans 264 bytes: counts
    // 844 to 1107, slots from 1108, prints from 1372, history count at 1636.
    EXPECT_EQ(At32(b, 848), 0xFFFFFFFFu);  // table 2: unknown
    EXPECT_EQ(At32(b, 1108), 0x1230u);     // slots, table 1
    EXPECT_EQ(At32(b, 1112), 0xFFFFFFFFu); // table 2: none
    EXPECT_EQ(At32(b, 1372), 0xDEADBEEFu); // prints, table 1
    EXPECT_EQ(At32(b, 1636), 1u);          // history positions
    EXPECT_EQ(At16(b, 1640), 0x0102);      // station key
    EXPECT_EQ(uint8_t(b[1642]), 20);       // type
    EXPECT_EQ(uint8_t(b[1643]), 0);
    EXPECT_EQ(At16(b, 1644), 0x0100); // address
    EXPECT_EQ(At16(b, 1646), 0);
    EXPECT_EQ(At32(b, 1648), 77u); // time
    EXPECT_EQ(At32(b, 1652), 3u);  // count
    // After the 16-byte history entry come the four tag bytes and then a check word over the 1660
    // bytes before it, giving 1664 in all.
    EXPECT_EQ(b.substr(1656, 4), "QXS2");
    ASSERT_EQ(b.size(), 1664u);
    EXPECT_EQ(At32(b, 1660), Fnv1a(Bytes(b.begin(), b.begin() + 1660)));

    std::vector<CResumePoint> read = stamps::ReadTimestamps(0x0102, 1, 2);
    EXPECT_EQ(read[0].slot, 0x1230u);
    EXPECT_EQ(read[0].slotPrint, 0xDEADBEEFu);
    // Table 2 was never written, so its slot holds the 0xFFFFFFFF marker and reads as not known.
    EXPECT_FALSE(read[1].SlotKnown());
    CResumePoint history = stamps::ReadHistoryPosition(0x0102, 20, 0x0100);
    EXPECT_EQ(history.time, 77u);
    EXPECT_EQ(history.deliveredAtTime, 3u);
    // A history position is found only when the key, the type and the address all match; any other
    // lookup gives a time of 0.
    EXPECT_EQ(stamps::ReadHistoryPosition(0x0103, 20, 0x0100).time, 0u);
    EXPECT_EQ(stamps::ReadHistoryPosition(0x0102, 20, 0x0101).time, 0u);
}

// Our earlier form ends after the counts: they are read, and the slots are unknown.
TEST_F(TimestampsFile, EarlierFormOfOurPartIsRead)
{
    // 84 bytes of plain layout, then a count row for the two tables, the tag and a check word over
    // all before it, with no slot or print sections.
    Bytes b = PlainFile(4, 2, {{0x0203, {11, 12}}});
    Le32(b, 7);
    Le32(b, 0xFFFFFFFF);
    b.insert(b.end(), {'Q', 'X', 'S', 'C'});
    Le32(b, Fnv1a(b));
    WriteFile(m_path, b);
    std::vector<CResumePoint> read = stamps::ReadTimestamps(0x0203, 1, 2);
    EXPECT_EQ(read[0].time, 11u);
    EXPECT_EQ(read[0].deliveredAtTime, 7u);
    EXPECT_FALSE(read[1].CountsKnown());
    EXPECT_FALSE(read[0].SlotKnown());
}

TEST_F(TimestampsFile, BadFilesAreDetectedAndRebuilt)
{
    // With one station of 66 tables the time of key 1, table 1 sits at 580 and the history count
    // at 1636, the offsets that changed() alters below.
    ASSERT_TRUE(stamps::WriteTimestamps(1, {{1, Point(100, 1)}}));
    const std::string good = FileBytes();
    auto changed = [&](size_t at, uint32_t value) {
        dltest::Bytes b(good.begin(), good.end());
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(value >> (8 * i));
        return b;
    };
    dltest::Bytes twice(good.begin(), good.end());
    // The count of stations in use goes to 2 and the second key slot (bytes 70 and 71) is set to
    // 1, so key 1 is listed twice.
    twice[8] = 2; // two stations in use, both key 1
    twice[70] = 1;
    struct CCase
    {
        const char* what;
        dltest::Bytes bytes;
    };
    const CCase cases[] = {
        {"text", dltest::Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"empty", {}},
        {"version 2", changed(0, 2)},
        {"station list elsewhere", changed(4, 72)},
        {"capacity 0", changed(12, 0)},
        {"more stations than room", changed(8, 300)},
        {"a huge table count", changed(16, 0x7FFFFFFF)},
        {"shorter than its rows", dltest::Bytes(good.begin(), good.begin() + 600)},
        {"a time changed behind the check", changed(580, 999)},
        {"a station listed twice", twice},
        {"more history positions than the file holds", changed(1636, 5)},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(m_path, c.bytes);
        std::vector<CResumePoint> read = stamps::ReadTimestamps(1, 1, 1);
        // Any refused file reads as time 0 and is replaced on disk by an empty file with room for
        // 256 keys.
        EXPECT_EQ(read[0].time, 0u);
        // Rebuilt as a new file.
        std::string b = FileBytes();
        std::string why;
        std::optional<stamps::CFileModel> model =
            stamps::Parse({reinterpret_cast<const uint8_t*>(b.data()), b.size()}, why);
        ASSERT_TRUE(model) << why;
        EXPECT_TRUE(model->stations.empty());
        EXPECT_EQ(model->capacity, 256u);
        // And usable again.
        ASSERT_TRUE(stamps::WriteTimestamps(1, {{1, Point(100, 1)}}));
        EXPECT_EQ(stamps::ReadTimestamps(1, 1, 1)[0].time, 100u);
    }
}

TEST_F(TimestampsFile, FilesOfOtherWritersAreRead)
{
    // Without the counts: the times are kept, the counts unknown (each second counts as
    // delivered); the next write adds the counts and keeps the other stations.
    WriteFile(m_path, PlainFile(4, 5, {{0x0203, {11, 12, 13, 14, 15}}, {0x0405, {21, 22}}}));
    std::vector<CResumePoint> read = stamps::ReadTimestamps(0x0405, 1, 3);
    EXPECT_EQ(read[0].time, 21u);
    EXPECT_EQ(read[1].time, 22u);
    EXPECT_FALSE(read[1].CountsKnown());
    ASSERT_TRUE(stamps::WriteTimestamps(0x0203, {{2, Point(99, 3)}}));
    EXPECT_EQ(stamps::ReadTimestamps(0x0203, 2, 1)[0].time, 99u);
    EXPECT_EQ(stamps::ReadTimestamps(0x0203, 2, 1)[0].deliveredAtTime, 3u);
    // The write for key 0x0203 touched table 2 only; its table 5 and the whole row of 0x0405 keep
    // their times.
    EXPECT_EQ(stamps::ReadTimestamps(0x0203, 5, 1)[0].time, 15u);
    EXPECT_EQ(stamps::ReadTimestamps(0x0405, 2, 1)[0].time, 22u);
    // A file this process may not read is left as it is.
    if (geteuid() != 0) {
        chmod(m_path.c_str(), 0);
        EXPECT_FALSE(stamps::WriteTimestamps(0x0203, {{2, Point(1, 1)}}));
        // The errno of the failed open is reported as the runtime base code plus that errno.
        EXPECT_EQ(GetLastError(), PELLIN_ERR_RUNTIME_BASE + EACCES);
        chmod(m_path.c_str(), 0600);
        // Once readable again the file still holds the earlier write, so the refused write changed
        // nothing.
        EXPECT_EQ(stamps::ReadTimestamps(0x0203, 2, 1)[0].time, 99u);
    }
}

TEST_F(TimestampsFile, FileNames)
{
    EXPECT_FALSE(PellinSetTimeStampFilenameA(""));
    EXPECT_FALSE(PellinSetTimeStampFilenameA(nullptr));
    EXPECT_FALSE(PellinSetTimeStampFilenameA(std::string(260, 'a').c_str()));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(stamps::TimestampsPath(), m_path); // unchanged by the refusals
    // The name is built to exactly 259 bytes: the directory, a slash and 259 - size - 1 letters.
    std::string longest = m_dir.Path() + "/" + std::string(259 - m_dir.Path().size() - 1, 'b');
    ASSERT_EQ(longest.size(), 259u);
    EXPECT_TRUE(PellinSetTimeStampFilename(longest.c_str()));
    EXPECT_EQ(stamps::TimestampsPath(), longest);
    // Each byte of the path becomes one UTF-16 unit, which gives the same name as long as the path
    // is ASCII.
    std::u16string wide = u"" + std::u16string(m_path.begin(), m_path.end());
    EXPECT_TRUE(PellinSetTimeStampFilenameW(wide.c_str()));
    EXPECT_EQ(stamps::TimestampsPath(), m_path);
    // A name that grows past 259 bytes on its way to UTF-8 is refused.
    EXPECT_FALSE(PellinSetTimeStampFilenameW(std::u16string(130, u'\u00E9').c_str()));
}

TEST_F(TimestampsFile, SeveralProcessesAtOnce)
{
    // An image of a partial download: table 3 of a history unit with five records.
    tagtest::CCannedUnit unit;
    // Canned replies for one exchange: open, one block of five records stamped 1000 to 1004, then
    // close.
    unit.Queue(OpenReply(3, 0, 0x06, 7, 5, 0, 0));
    dltest::Bytes data;
    for (uint32_t t = 1000; t < 1005; ++t)
        data = Join({data, PlainRecord(1, 0xB0, t, t)});
    unit.Queue(BlockReply(3, 0x00, 5, 11, data));
    unit.Queue(CloseReply(3));
    uint8_t* image = nullptr;
    uint32_t size = 0;
    CDriverArray records;
    int32_t count = 0;
    ASSERT_TRUE(PellinRecordDB2(tagtest::CCannedUnit::Handle(), 0x0500, 3, 0, 3, 1, 0, 0, nullptr, 0,
                                records.Out(), &count, 0, &image, &size));
    std::string imagePath = m_dir / "download.img";
    WriteFile(imagePath, dltest::Bytes(image, image + size));
    PellinFree(image);

    // Process p writes keys 100 x (p + 1) to 100 x (p + 1) + 5, so the four processes never share
    // a key and 24 stations are expected.
    constexpr int kProcesses = 4;
    constexpr int kKeys = 6;
    // The helper processes are started with QX_RUNTIME_DIR as their runtime directory, so it must
    // be set.
    const char* runtime = getenv("QX_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    std::vector<std::unique_ptr<coretest::CHelperProcess>> probes;
    for (int p = 0; p < kProcesses; ++p) {
        probes.push_back(std::make_unique<coretest::CHelperProcess>(
            PELLIN_TEST_PROBE,
            std::vector<std::string>{"stamps", m_path, imagePath, std::to_string(100 * (p + 1)),
                                     std::to_string(kKeys), "4"},
            coretest::CHelperProcess::Options{runtime, ""}));
        ASSERT_TRUE(probes.back()->Started());
    }
    for (auto& probe : probes) {
        std::string line;
        // Each helper reports one line; the read waits for a bounded time so a stuck helper fails
        // the test and does not hang it.
        EXPECT_TRUE(probe->ReadLine(line, 60000));
        EXPECT_EQ(line, "stamps ok");
        EXPECT_EQ(probe->Finish(), 0);
    }
    // Every station of every process is there, at the newest record, none lost to another
    // process's rewrite.
    std::string b = FileBytes();
    std::string why;
    std::optional<stamps::CFileModel> model =
        stamps::Parse({reinterpret_cast<const uint8_t*>(b.data()), b.size()}, why);
    ASSERT_TRUE(model) << why;
    EXPECT_EQ(model->stations.size(), size_t(kProcesses * kKeys));
    for (int p = 0; p < kProcesses; ++p) {
        for (int k = 0; k < kKeys; ++k) {
            std::vector<CResumePoint> read = stamps::ReadTimestamps(uint16_t(100 * (p + 1) + k), 3, 1);
            // Every key ends at the newest record, 1004, with one record delivered at that second.
            EXPECT_EQ(read[0].time, 1004u) << p << " " << k;
            EXPECT_EQ(read[0].deliveredAtTime, 1u);
        }
    }
    // No temporary file is left beside it.
    EXPECT_EQ(EntriesIn(m_dir.Path()), 2);
}

} // namespace

// Images of a download: a download recorded through canned replies is extracted again with the
// same records, also with another start time; damaged images are refused.
#include "clock_support.h"
#include "download_support.h"

#include <algorithm>

using namespace dltest;
using tagtest::CCannedUnit;

namespace {

constexpr uint8_t kImageStation = 5;

// Tables 1 to 3 of a family 0 unit of OS version 5000: three digital entries, an empty analog
// chronology and a sampling table of eight samples, one a minute up to 00:10.
void QueueFamily0(CCannedUnit& unit)
{
    unit.Queue(MemoryReply(kImageStation, {1})); // one sampling table
    unit.Queue(WordReply(kImageStation, 24));
    unit.Queue(PointersReply(kImageStation, 0x19, 0x0100, 0x0140, 0x0118, false));
    unit.Queue(MemoryReply(kImageStation, Join({DigitalEntry(400, 0x10, 1), DigitalEntry(450, 0x11, 0),
                                                DigitalEntry(500, 0x12, 1)})));
    unit.Queue(PointersReply(kImageStation, 0x19, 0x0100, 0x0140, 0x0118, false));
    unit.Queue(WordReply(kImageStation, 24));
    unit.Queue(PointersReply(kImageStation, 0x1A, 0x0200, 0x0200, 0x0200, false));
    CF0Descriptor d;
    d.station = kImageStation;
    unit.Queue(F0Descriptor(d));
    Bytes samples;
    for (int16_t v = 1; v <= 8; ++v)
        Be16(samples, uint16_t(v * 100));
    unit.Queue(MemoryReply(kImageStation, samples));
    unit.Queue(F0Descriptor(d));
}

class DatabaseImage : public testing::Test
{
protected:
    void SetUp() override
    {
        CCannedUnit unit;
        QueueFamily0(unit);
        uint8_t* image = nullptr;
        uint32_t size = 0;
        CDriverArray records;
        int32_t count = 0;
        ASSERT_TRUE(PellinRecordDB2(CCannedUnit::Handle(), 0, kImageStation, 0, 1, 5000, PELLIN_DB_ALLTABLES,
                                    0, nullptr, 0, records.Out(), &count, 0, &image, &size))
            << std::hex << GetLastError();
        m_downloaded = Records(records.Get(), count, 12);
        m_image.assign(image, image + size);
        PellinFree(image);
        ASSERT_EQ(m_downloaded.size(), 11u);
    }

    int Extract(const Bytes& image, uint32_t flags, uint32_t start, std::vector<CRecord>& out,
                uint8_t station = kImageStation)
    {
        CDriverArray records;
        int32_t count = 0;
        int ok = PellinExtractDB(image.data(), uint32_t(image.size()), 0, station, 0, 1, 5000, flags, start,
                                 nullptr, records.Out(), &count);
        out = Records(records.Get(), count, 12);
        return ok;
    }

    clocktest::CLocalZone m_zone{"UTC0"};
    std::vector<CRecord> m_downloaded;
    Bytes m_image;
};

TEST_F(DatabaseImage, ExtractionEqualsTheDownload)
{
    std::vector<CRecord> extracted;
    ASSERT_TRUE(Extract(m_image, PELLIN_DB_ALLTABLES, 0, extracted)) << std::hex << GetLastError();
    EXPECT_EQ(extracted, m_downloaded);

    // The header: magic, format, size, then the unit as the download knew it.
    EXPECT_EQ(framingtest::ToHex(Bytes(m_image.begin(), m_image.begin() + 20)),
              "51 58 44 42 01 00 20 00 00 00 00 00 88 13 00 00 05 00 00 00");

    // The version-2 extraction gives 14-byte records, whatever the flags.
    CDriverArray records;
    int32_t count = 0;
    ASSERT_TRUE(PellinExtractDB2(m_image.data(), uint32_t(m_image.size()), 0, kImageStation, 0, 1, 5000,
                                 PELLIN_DB_ALLTABLES, 0, nullptr, records.Out(), &count));
    EXPECT_EQ(Records(records.Get(), count, 14), m_downloaded); // every millisecond field 0
}

TEST_F(DatabaseImage, AnotherStartTimeReadsLess)
{
    // Records after 00:07:00: the digital entries at 07:30 and 08:20, samples at 08, 09, 10.
    std::vector<CRecord> extracted;
    ASSERT_TRUE(Extract(m_image, PELLIN_DB_ALLTABLES | PELLIN_DB_AFTER_TIME, kJan2024 + 420, extracted))
        << std::hex << GetLastError();
    std::vector<CRecord> want;
    std::copy_if(m_downloaded.begin(), m_downloaded.end(), std::back_inserter(want),
                 [](const CRecord& r) { return r.time > kJan2024 + 420; });
    EXPECT_EQ(want.size(), 5u);
    EXPECT_EQ(extracted, want);
}

// The version-2 extraction has no user data of its own: its callback reaches the log here.
CEventLog* g_extractionLog = nullptr;
int32_t ExtractionCallback(uintptr_t, uint32_t station, uint32_t high, uint32_t event, int32_t table,
                           int32_t ok, int32_t code, const void* records, int32_t count, int32_t total)
{
    return CEventLog::Callback(reinterpret_cast<uintptr_t>(g_extractionLog), station, high, event, table, ok,
                               code, records, count, total);
}

TEST_F(DatabaseImage, AsynchronousExtractionOwnsItsCopy)
{
    CEventLog log;
    log.TakeDoneRecords();
    g_extractionLog = &log;
    {
        Bytes copy = m_image;
        void* records = nullptr;
        int32_t count = 0;
        ASSERT_TRUE(PellinExtractDB2(copy.data(), uint32_t(copy.size()), 0, kImageStation, 0, 1, 5000,
                                     PELLIN_DB_ALLTABLES | PELLIN_DB_ASYNC, 0, &ExtractionCallback, &records,
                                     &count));
        std::fill(copy.begin(), copy.end(), 0); // the caller's buffer changes at once
    }
    ASSERT_TRUE(log.WaitDone());
    EXPECT_TRUE(log.DoneOk());
    EXPECT_EQ(log.DoneRecords(14), m_downloaded);
}

TEST_F(DatabaseImage, DamagedImagesAreRefused)
{
    auto firstDelimiter = [&](const Bytes& image) {
        const uint8_t delimiter[] = {0x2C, 0xAF, 0x99, 0x73, 0x8C, 0x7C, 0xB5, 0xFF};
        return size_t(std::search(image.begin(), image.end(), std::begin(delimiter), std::end(delimiter)) -
                      image.begin());
    };
    Bytes badMagic = m_image;
    badMagic[0] = 'X';
    Bytes cut = m_image;
    cut.resize(cut.size() - 3);
    Bytes badDelimiter = m_image;
    badDelimiter[firstDelimiter(m_image) + 7] = 0;
    Bytes hugeLength = m_image;
    hugeLength[33] = 0xFF; // the first request's length
    hugeLength[34] = 0x7F;
    // The first entry (the count of sampling tables) taken out: the download cannot be served.
    Bytes missing(m_image.begin(), m_image.begin() + 32);
    missing.insert(missing.end(), m_image.begin() + std::ptrdiff_t(firstDelimiter(m_image) + 8),
                   m_image.end());
    struct CCase
    {
        const char* what;
        const Bytes& image;
    };
    const CCase cases[] = {
        {"not an image", badMagic},
        {"cut inside an entry", cut},
        {"a delimiter damaged", badDelimiter},
        {"a length beyond any frame", hugeLength},
        {"an exchange missing", missing},
        {"empty", Bytes{}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CRecord> out;
        EXPECT_FALSE(Extract(c.image, PELLIN_DB_ALLTABLES, 0, out));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_MEMORY_CORRUPTED);
        EXPECT_TRUE(out.empty());
    }
    // An image holds no logon: the station must be given.
    std::vector<CRecord> out;
    EXPECT_FALSE(Extract(m_image, PELLIN_DB_ALLTABLES, 0, out, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
}

} // namespace

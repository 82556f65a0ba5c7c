// The version tag before each class's share of a record, and the marker probe.
#include "recordbuilder.h"

#include "model/basicrun.h"
#include "model/extlf.h"
#include "model/versioninfo.h"

namespace {

// Tracing AB: A gives 0x41 * 256 = 0x4100, then 0x4100 * 33 + 0x42 * 256 = 0x86100 + 0x4200 =
// 0x8A300.
TEST(VersionTag, ClassNameHashUsesSignedBytes)
{
    // hash = hash * 33 + c * 256 from 0, worked out by hand for each name.
    const struct
    {
        const char* name;
        DWORD hash;
    } cases[] = {
        {"", 0x00000000},         {"A", 0x00004100},         {"AB", 0x0008A300},
        {"CHyperOb", 0x000B7C00}, {"CBasicRun", 0x407D7A00}, {"\xE9", 0xFFFFE900}, // -23 * 256
        {"C\xE9", 0x00088C00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVersionInfo::HashClassName(c.name), c.hash) << c.name;
}

// One row gives the stream, whether the hash test is bypassed, whether ReadTag accepts, the
// version then, and the position after.
struct TagCase
{
    const char* name;
    Bytes bytes;
    BOOL force;
    BOOL found;
    int version;
    ULONGLONG positionAfter;
};

// A tag is accepted when its upper 24 bits equal 0xBACDCD00 or the object's class hash, or always
// when forced; 0xBACDCE00 differs in bit 8 and is refused. A refused or short read leaves the
// position at 0 and the version -1. An accepted one consumes only its 4 bytes.
TEST(VersionTag, ReadTagAcceptsTheMarkOrTheClassHashAndOtherwiseMovesNothing)
{
    CBasicRun object; // its class hash is 0x407D7A00
    const TagCase cases[] = {
        {"empty stream", {}, FALSE, FALSE, -1, 0},
        {"three bytes left", CRecordBuilder().Byte(0x00).Byte(0xCD).Byte(0xCD), FALSE, FALSE, -1, 0},
        {"version 0", CRecordBuilder().Dword(0xBACDCD00), FALSE, TRUE, 0, 4},
        {"version 255", CRecordBuilder().Dword(0xBACDCDFF), FALSE, TRUE, 255, 4},
        {"the next value above is no tag", CRecordBuilder().Dword(0xBACDCE00), FALSE, FALSE, -1, 0},
        {"class hash with version 7", CRecordBuilder().Dword(0x407D7A07).Dword(1), FALSE, TRUE, 7, 4},
        {"hash of another class", CRecordBuilder().Dword(0x000B7C01), FALSE, FALSE, -1, 0},
        {"anything when forced", CRecordBuilder().Dword(0x12345678), TRUE, TRUE, 0x78, 4},
        {"legacy data", CRecordBuilder().Dword(5).String("x"), FALSE, FALSE, -1, 0},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadWith(c.bytes, [&](CArchive& ar) {
            CVersionInfo version(ar, &object, 2, c.force);
            EXPECT_EQ(version.GetVersion(), -2);
            EXPECT_EQ(version.ReadTag(), c.found);
            EXPECT_EQ(version.GetVersion(), c.version);
            EXPECT_EQ(ar.GetPosition(), c.positionAfter);
        });
    }
}

TEST(VersionTag, RejectedTagIsReadAgainAsLegacyData)
{
    CExtLF object;
    // 0xDEADBEEF matches neither the base nor this class's hash, so the DWORD and the WORD after
    // it read back untouched.
    LoadWith(CRecordBuilder().Dword(0xDEADBEEF).Word(0x1234), [&](CArchive& ar) {
        CVersionInfo version(ar, &object, 0);
        EXPECT_FALSE(version.ReadTag());
        EXPECT_FALSE(version.GetVersion() > 0) << "no version gate may hold without a tag";
        DWORD first = 0;
        WORD second = 0;
        ar >> first >> second;
        EXPECT_EQ(first, 0xDEADBEEFu);
        EXPECT_EQ(second, 0x1234);
    });
}

TEST(VersionTag, StepBackRereadsTheTag)
{
    CExtLF object;
    // Tag(3) is the DWORD 0xBACDCD03, which StepBack lets the archive read again raw.
    LoadWith(CRecordBuilder().Tag(3).Byte(9), [&](CArchive& ar) {
        CVersionInfo version(ar, &object, 0);
        ASSERT_TRUE(version.ReadTag());
        version.StepBack();
        DWORD again = 0;
        BYTE next = 0;
        ar >> again >> next;
        EXPECT_EQ(again, 0xBACDCD03u);
        EXPECT_EQ(next, 9);
    });
}

TEST(VersionTag, WriteTagWritesTheMarkAndVersion)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        CBasicRun object;
        CVersionInfo(ar, &object, 2).WriteTag();
        CSchemaTest(ar, kLegacyMarker2).WriteMarker();
        // Closing the archive inside the block writes its buffered bytes before CopyData reads
        // them. The DWORD 0xBACDCD02 lands little-endian as 02 CD CD BA.
        ar.Close();
    }
    EXPECT_EQ(file.CopyData(), (Bytes{0x02, 0xCD, 0xCD, 0xBA, 0x22, 0x22, 0x22, 0x22}));
}

TEST(SchemaTest, ConsumesOnlyTheMarker)
{
    const struct
    {
        const char* name;
        Bytes bytes;
        BOOL present;
        ULONGLONG positionAfter;
    } cases[] = {
        {"marker", CRecordBuilder().Dword(0x22222222).Byte(1), TRUE, 4},
        {"another value", CRecordBuilder().Dword(0x22222223).Byte(1), FALSE, 0},
        {"another marker", CRecordBuilder().Dword(0x33333333), FALSE, 0},
        {"three bytes", CRecordBuilder().Byte(0x22).Byte(0x22).Byte(0x22), FALSE, 0},
    };
    // Only the exact marker is consumed. A near value, another marker or fewer than 4 bytes leaves
    // the position at 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadWith(c.bytes, [&](CArchive& ar) {
            EXPECT_EQ(CSchemaTest(ar, kLegacyMarker2).IsPresent(), c.present);
            EXPECT_EQ(ar.GetPosition(), c.positionAfter);
        });
    }
}

} // namespace

// The records of the HTTP cycle against bytes worked out by hand from their layouts: the
// request's empty and full forms, both key orders, the older versions, duplicate keys, the
// formatting record and string lengths; every fixture cut short ends in end-of-file, and
// random sets survive a round trip.
#include "framework/httpcommrecords.h"

#include "archive/exceptions.h"
#include "com/bstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace OVN;

namespace {

// Tests the binary records of the HTTP exchange against byte strings written out by hand from
// their layouts: requests, replies, the formatting record and the unregister record. Bytes builds
// a fixture from byte values and Hex renders bytes as text, so a mismatch reads byte by byte.
// ArchiveRecord writes a record and LoadRecord reads one back. LoadRequest and LoadReply wrap
// LoadRecord in a fresh heap record, since the constructors need arguments.
// ExpectEveryCutEndsInEndOfFile feeds every proper prefix of a fixture to a new record and
// requires that loading throws CArchiveException with the endOfFile cause. Further tests cover key
// ordering, case rules, older versions, merging, string length prefixes and seeded random round
// trips.
std::string Bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out.push_back(char(b));
    return out;
}

// Each byte becomes two upper-case hex digits, separated by single spaces; for example, the bytes
// 0x04 and 0x0A give "04 0A".
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Every cut of a record's bytes fails with end-of-file and nothing else.
template <class Make> void ExpectEveryCutEndsInEndOfFile(const std::string& bytes, Make make)
{
    // The size runs from 0 up to one short of the full length, so the empty input and every
    // partial record are tried. A new record is made for each cut so no partly loaded state
    // carries over.
    for (size_t size = 0; size < bytes.size(); ++size) {
        auto record = make();
        try {
            LoadRecord(record, std::string_view(bytes).substr(0, size));
            // This line is reached only when a cut record loaded without throwing.
            ADD_FAILURE() << "a cut at " << size << " of " << bytes.size() << " loaded";
        } catch (CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile) << "cut at " << size;
        }
    }
}

std::unique_ptr<COrvaneCommRequest> LoadRequest(const std::string& bytes)
{
    auto request = std::make_unique<COrvaneCommRequest>(0, 1);
    LoadRecord(*request, bytes);
    return request;
}

TEST(HttpRecordsTest, RequestWithoutTagsIsEightBytes)
{
    // The identifier is written little-endian as its first four bytes; this record, with no tags,
    // archives to eight bytes.
    COrvaneCommRequest request(0x01020304, 1);
    const std::string bytes = ArchiveRecord(request);
    // identifier, version 3, empty flag, demand-sampling flag, keep flag
    EXPECT_EQ(Hex(bytes), "04 03 02 01 03 01 01 01");
    auto loadedRequest = LoadRequest(bytes);
    COrvaneCommRequest& back = *loadedRequest;
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_EQ(back.m_exchangeId, 0x01020304u);
    EXPECT_EQ(back.m_keep, 1);
    ExpectEveryCutEndsInEndOfFile(bytes, [] { return COrvaneCommRequest(0, 1); });
}

TEST(HttpRecordsTest, FirstRequestWithOneTagCarriesFiveEmptyCountsAfterIt)
{
    // kNoExchangeId archives as four 0xFF bytes. The keep value 7 archives as 1, so flags are
    // written as 0 or 1.
    COrvaneCommRequest request(kNoExchangeId, 1);
    request.m_tagIds.insert(0x00010010);
    request.m_keep = 7; // written as 1
    const std::string bytes = ArchiveRecord(request);
    const std::string expected = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 3,    0, // identifier, version, not empty
                                        1,    0,    0,    0,    0x10, 0, 1, 0, // DwordSet: 1, 0x00010010
                                        0,    0,    0,    0,                   // tag names
                                        0,    0,    0,    0,                   // station numbers
                                        0,    0,    0,    0,                   // station names
                                        0,    0,    0,    0,                   // address keys
                                        0,    0,    0,    0,                   // name keys
                                        1,    1});                             // demand sampling, keep
    // The 36 bytes are 6 for the head, 8 for the tag-id set (a count and one id), 5 × 4 for the
    // empty counts and 2 for the flags.
    EXPECT_EQ(bytes.size(), 36u);
    EXPECT_EQ(Hex(bytes), Hex(expected));
    auto loadedRequest = LoadRequest(bytes);
    COrvaneCommRequest& back = *loadedRequest;
    // Equality holds although 7 was stored and 1 read back, because equality leaves out the keep
    // flag.
    EXPECT_TRUE(back == request);
    ExpectEveryCutEndsInEndOfFile(bytes, [] { return COrvaneCommRequest(0, 1); });
}

TEST(HttpRecordsTest, KeysGoOnTheWireInTheirOwnOrders)
{
    // With a zero second constructor argument, the demand-sampling byte at the end is 0; keep
    // stays 1.
    COrvaneCommRequest request(5, 0);
    // Identifier, then start, then count, then kind (signed: 0x8000 before 1).
    request.m_addressKeys.insert({7, 2, 1, 0});
    request.m_addressKeys.insert({7, 1, 1, 1});
    request.m_addressKeys.insert({7, 1, 1, 0});
    request.m_addressKeys.insert({7, 1, 0x8000, 0});
    request.m_addressKeys.insert({6, 9, 1, 9});
    // Name without case, then count, then kind (signed), then start.
    request.m_nameKeys.insert({"b.x", 1, 1, 0});
    request.m_nameKeys.insert({"A.x", 2, 1, 0});
    request.m_nameKeys.insert({"a.x", 1, 1, 5});
    request.m_nameKeys.insert({"a.X", 1, 0x8000, 9});
    const std::string bytes = ArchiveRecord(request);
    // Each address key takes 10 bytes on the wire in the order given to insert (identifier, count,
    // kind, start), but the keys are sorted by identifier, start, count, then signed kind. The
    // kind 0x8000 counts as negative, so it comes before 1. Name keys are sorted by name without
    // case, then count, signed kind and start, so "a.X", "a.x" and "A.x" stay distinct keys
    // because their other fields differ. Each name is written with a one-byte length.
    const std::string expected = Bytes({5, 0,   0,   0,   3, 0, 0,    0,    0, 0, 0,
                                        0, 0,   0,   0,   0, 0, 0,    0,    0, 0, 0, // head, four empty sets
                                        5, 0,   0,   0,                              // five address keys
                                        6, 0,   0,   0,   9, 0, 1,    0,    9, 0,    // id count kind start
                                        7, 0,   0,   0,   1, 0, 0x00, 0x80, 0, 0,    //
                                        7, 0,   0,   0,   1, 0, 1,    0,    0, 0,    //
                                        7, 0,   0,   0,   2, 0, 1,    0,    0, 0,    //
                                        7, 0,   0,   0,   1, 0, 1,    0,    1, 0,    //
                                        4, 0,   0,   0,                              // four name keys
                                        3, 'a', '.', 'X', 1, 0, 0x00, 0x80, 9, 0,    //
                                        3, 'a', '.', 'x', 1, 0, 1,    0,    5, 0,    //
                                        3, 'A', '.', 'x', 2, 0, 1,    0,    0, 0,    //
                                        3, 'b', '.', 'x', 1, 0, 1,    0,    0, 0,    //
                                        0, 1});
    EXPECT_EQ(Hex(bytes), Hex(expected));
}

// Tag names are a set that compares with case, so both spellings stay; name keys compare names
// without case, so the second key, equal in every field but case, is dropped.
TEST(HttpRecordsTest, NamesDifferingInCaseAreTwoTagNamesButOneNameKey)
{
    COrvaneCommRequest request(1, 1);
    request.m_tagNames.insert("S.Pump");
    request.m_tagNames.insert("s.pump");
    request.m_nameKeys.insert({"S.Pump", 10, 1, 0});
    request.m_nameKeys.insert({"s.pump", 10, 1, 0});
    EXPECT_EQ(request.m_tagNames.size(), 2u);
    EXPECT_EQ(request.m_nameKeys.size(), 1u);
    // A second insertion of an equal element is ignored.
    request.m_tagIds.insert(3);
    request.m_tagIds.insert(3);
    EXPECT_EQ(request.m_tagIds.size(), 1u);
}

TEST(HttpRecordsTest, OlderRequestVersionsKeepTheConstructorsFlags)
{
    struct Case
    {
        int version;
        std::string tail; // after the sets
        BYTE demand;
        BYTE keep;
    };
    // The empty flag is 1, so no sets follow and the tail comes straight after the head. Version 1
    // reads no flag bytes, version 2 reads only the demand byte, and version 3 reads both. A flag
    // not read keeps the constructor's value, and any nonzero byte reads as 1.
    const Case cases[] = {
        {1, "", 1, 1},
        {2, Bytes({0}), 0, 1},
        {3, Bytes({0, 0}), 0, 0},
        {3, Bytes({7, 9}), 1, 1}, // any nonzero byte is set
    };
    for (const Case& c : cases) {
        const std::string bytes = Bytes({9, 0, 0, 0, c.version, 1}) + c.tail;
        COrvaneCommRequest request(0, 1);
        LoadRecord(request, bytes);
        EXPECT_EQ(request.m_version, c.version);
        EXPECT_EQ(request.m_demandSampling, c.demand) << c.version;
        EXPECT_EQ(request.m_keep, c.keep) << c.version;
        // Whatever version was read, the record archives back to the eight-byte form of an empty
        // request.
        EXPECT_EQ(ArchiveRecord(request).size(), 8u);
    }
}

TEST(HttpRecordsTest, EqualityLeavesOutTheKeepFlagAndAssignmentKeepsIt)
{
    COrvaneCommRequest a(4, 1), b(4, 1);
    a.m_tagIds.insert(1);
    b.m_tagIds.insert(1);
    b.m_keep = 0;
    EXPECT_TRUE(a == b);
    b.m_nameKeys.insert({"X.y", 1, 1, 0});
    a.m_nameKeys.insert({"x.Y", 1, 1, 0});
    EXPECT_TRUE(a == b) << "name keys compare without case";
    a.m_tagNames.insert("X.y");
    b.m_tagNames.insert("x.Y");
    EXPECT_FALSE(a == b) << "tag names compare with case";
    b.m_demandSampling = 0;
    a.m_tagNames.clear();
    a.m_tagNames.insert("x.Y");
    EXPECT_FALSE(a == b) << "the demand-sampling flag takes part";

    // Assign copies every compared field, so target's stations are cleared, but it leaves target's
    // own keep flag; assigning a record to itself changes nothing.
    COrvaneCommRequest target(99, 1);
    target.m_keep = 1;
    target.m_stations.insert(12);
    target.Assign(b);
    EXPECT_TRUE(target == b);
    EXPECT_EQ(target.m_stations.size(), 0u);
    EXPECT_EQ(target.m_keep, 1);
    target.Assign(target);
    EXPECT_TRUE(target == b);
}

// A reply of one value, one description and one station state, as a unit writes it.
std::string ReplyFixture()
{
    // The reply head is the identifier, version, access level and empty flag. Each value is a
    // 4-byte id, an 8-byte little-endian time, a 2-byte variant type and its payload, then the
    // stale byte; the BSTR payload is a 4-byte byte count followed by UTF-16 units. A description
    // is the id, name, long text, register byte, 2-byte address, short text and formatting. The
    // formatting is the false and true texts, scaling and decimals bytes, then the float offset
    // and factor. A station state is a 2-byte station, its name and a 4-byte state.
    return Bytes({0x2A, 0,    0,    0,    1,    2,    0, // identifier 42, version 1, level 2, not empty
                  2,    0,    0,    0,                   // two values
                  0x10, 0,    1,    0,                   // id 0x00010010
                  0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,               // time
                  3,    0,    0xD2, 0x04, 0,    0,                              // VT_I4 1234
                  0,                                                            // fresh
                  0x11, 0,    1,    0,    0,    0,    0,    0,    0,   0, 0, 0, // id 0x00010011, time 0
                  8,    0,    4,    0,    0,    0,    'O',  0,    'K', 0,       // VT_BSTR "OK" (bytes)
                  1,                                                            // stale
                  1,    0,    0,    0,                                          // one description
                  0x10, 0,    1,    0,    4,    'S',  '.',  'S',  'P',          // id, name
                  4,    'l',  'o',  'n',  'g',                                  // long text
                  1,    0x10, 0,                                                // register, address 0x10
                  2,    'k',  'W',                                              // short text
                  3,    'o',  'f',  'f',  2,    'o',  'n',  1,    1, // formatting: texts, scaling, decimals
                  0,    0,    0,    0x3F, 0,    0,    0x80, 0x3F,    // offset 0.5, factor 1.0
                  1,    0,    0,    0,                               // one station state
                  3,    0,    4,    'N',  'o',  'r',  'd',  2,    0,   0, 0});
}

std::unique_ptr<CSorvikCommResponse> LoadReply(const std::string& bytes)
{
    auto reply = std::make_unique<CSorvikCommResponse>(3, kNoExchangeId);
    LoadRecord(*reply, bytes);
    return reply;
}

TEST(HttpRecordsTest, ReplyReadsFromItsLayout)
{
    const std::string bytes = ReplyFixture();
    std::unique_ptr<CSorvikCommResponse> loaded = LoadReply(bytes);
    CSorvikCommResponse& reply = *loaded;
    EXPECT_EQ(reply.m_exchangeId, 42u);
    EXPECT_EQ(reply.m_accessLevel, 2);
    ASSERT_EQ(reply.m_values.size(), 2u);
    const TagValueRecord& value = reply.m_values.at(0x00010010);
    EXPECT_EQ(value.value.Type(), VT_I4);
    EXPECT_EQ(value.value.Get().lVal, 1234);
    EXPECT_EQ(value.time, 0x5566778811223344ull);
    EXPECT_FALSE(value.stale);
    EXPECT_TRUE(reply.m_values.at(0x00010011).stale);
    EXPECT_EQ(reply.m_values.at(0x00010011).value.GetText(), "OK");
    const TagDescription& description = reply.m_descriptions.at(0x00010010);
    EXPECT_EQ(description.name, "S.SP");
    EXPECT_EQ(description.longText, "long");
    EXPECT_EQ(description.shortText, "kW");
    EXPECT_TRUE(description.isRegister);
    EXPECT_EQ(description.address, 0x10);
    EXPECT_EQ(description.formatting.m_falseText, "off");
    EXPECT_EQ(description.formatting.m_trueText, "on");
    EXPECT_EQ(description.formatting.m_decimals, 1);
    // With offset 0.5 and factor 1.0, the value 10 scales to 10 × 1.0 + 0.5 = 10.5.
    EXPECT_DOUBLE_EQ(description.formatting.Scale(10), 10.5);
    EXPECT_EQ(reply.m_states.at(3).name, "Nord");
    EXPECT_EQ(reply.m_states.at(3).state, 2u);
    // Archiving the loaded reply reproduces the fixture byte for byte, so nothing read is lost or
    // normalized.
    EXPECT_EQ(Hex(ArchiveRecord(reply)), Hex(bytes));
    ExpectEveryCutEndsInEndOfFile(bytes, [] { return CSorvikCommResponse(3, kNoExchangeId); });
}

TEST(HttpRecordsTest, ReplyListingAnIdentifierTwiceKeepsTheFirst)
{
    // Two values both carry id 5, with payloads 1 and 2; the descriptions and station states that
    // follow are both empty.
    const std::string bytes = Bytes({1, 0, 0, 0, 1, 3, 0, 2, 0, 0, 0,                         //
                                     5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 0, 0, 0, // 5: 1
                                     5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 0, 0, 0, // 5: 2
                                     0, 0, 0, 0, 0, 0, 0, 0});
    std::unique_ptr<CSorvikCommResponse> loaded = LoadReply(bytes);
    CSorvikCommResponse& reply = *loaded;
    ASSERT_EQ(reply.m_values.size(), 1u);
    EXPECT_EQ(reply.m_values.at(5).value.Get().lVal, 1);
}

TEST(HttpRecordsTest, RepliesThatCannotBeRead)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // These inputs must throw CArchiveException with any cause; unlike the cut fixtures, they are
    // not required to end in endOfFile.
    const Case cases[] = {
        {"a count past the bytes", Bytes({1, 0, 0, 0, 1, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0})},
        {"a string longer than the bytes", Bytes({1, 0, 0, 0, 1, 3,    0,    0,    0,    0, 0, 1, 0, 0,
                                                  0, 1, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0x20, 0, 0, 0, 0})},
        {"a value of an interface type", Bytes({1, 0, 0, 0, 1, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(LoadReply(c.bytes), CArchiveException) << c.what;
    }
}

TEST(HttpRecordsTest, MergeKeepsTheLastValueOfAStaleRecord)
{
    TagValueSet accumulated;
    TagValueRecord old;
    old.id = 7;
    old.value = CHttpValue::Long(5);
    old.time = 100;
    accumulated.emplace(7, old);
    TagValueRecord other;
    other.id = 8;
    other.value = CHttpValue::Long(1);
    accumulated.emplace(8, other);

    TagValueSet stale;
    TagValueRecord mark;
    mark.id = 7;
    mark.value = CHttpValue::Long(0);
    mark.time = 200;
    mark.stale = true;
    stale.emplace(7, mark);
    // A stale record keeps the accumulated value and time and only sets the stale mark. Id 8,
    // which the incoming set does not name, is left as it was.
    MergeResponseSet(accumulated, stale);
    EXPECT_EQ(accumulated.at(7).value.Get().lVal, 5);
    EXPECT_EQ(accumulated.at(7).time, 100u);
    EXPECT_TRUE(accumulated.at(7).stale);
    EXPECT_EQ(accumulated.at(8).value.Get().lVal, 1) << "a key the reply does not name stays";

    TagValueSet fresh;
    TagValueRecord next;
    next.id = 7;
    next.value = CHttpValue::Long(6);
    next.time = 300;
    fresh.emplace(7, next);
    TagValueRecord added;
    added.id = 9;
    fresh.emplace(9, added);
    // A fresh record replaces value and time and clears stale, and id 9, which was not yet
    // present, is added, giving three entries.
    MergeResponseSet(accumulated, fresh);
    EXPECT_EQ(accumulated.at(7).value.Get().lVal, 6);
    EXPECT_EQ(accumulated.at(7).time, 300u);
    EXPECT_FALSE(accumulated.at(7).stale);
    EXPECT_EQ(accumulated.size(), 3u);
}

TEST(HttpRecordsTest, FormattingRecord)
{
    CTagValueFormatting formatting;
    // The default formatting record has empty texts, scaling 0, decimals 2, an offset of 0.0 and a
    // factor of 1.0, which is the bytes 00 00 80 3F.
    EXPECT_EQ(Hex(ArchiveRecord(formatting)), "00 00 00 02 00 00 00 00 00 00 80 3F");
    // The registered class name and schema are checked because object archiving, at the end of
    // this test, writes them ahead of the fields.
    EXPECT_STREQ(RUNTIME_CLASS(CTagValueFormatting)->m_lpszClassName, "CTagValueFormatting");
    EXPECT_EQ(RUNTIME_CLASS(CTagValueFormatting)->m_wSchema, 0x80000001u);

    // A scaling byte of 7 reads as set and is written back as 1; a text in the wide form reads
    // as the same text.
    const std::string bytes =
        Bytes({0xFF, 0xFE, 0xFF, 3, 'A', 0, 0xE9, 0, 'b', 0, 1, 'x', 7, 4, 0, 0, 0, 0, 0, 0, 0, 0x40});
    CTagValueFormatting loaded;
    LoadRecord(loaded, bytes);
    EXPECT_EQ(loaded.m_falseText, "A\xC3\xA9"
                                  "b");
    EXPECT_EQ(loaded.m_scaling, 1);
    EXPECT_EQ(loaded.m_decimals, 4);
    EXPECT_EQ(loaded.m_factor, 2.0f);
    EXPECT_EQ(Hex(ArchiveRecord(loaded)), "03 41 E9 62 01 78 01 04 00 00 00 00 00 00 00 40");
    ExpectEveryCutEndsInEndOfFile(bytes, [] { return CTagValueFormatting(); });

    // As an object: the class tag and schema ahead of the fields.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        // Storing through a CObject pointer writes the class information, so the load through
        // operator>> creates a new CTagValueFormatting that the test must delete.
        ar << static_cast<CObject*>(&loaded);
        ar.Close();
    }
    file.SeekToBegin();
    CArchive in(&file, CArchive::load);
    CTagValueFormatting* object = nullptr;
    in >> object;
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(*object == loaded);
    delete object;
}

TEST(HttpRecordsTest, StringLengthPrefixes)
{
    struct Case
    {
        size_t length;
        std::string prefix;
    };
    // Lengths up to 254 take one byte. Otherwise 0xFF is followed by a little-endian 16-bit
    // length, and when that is 0xFFFF, another 0xFFFF is followed by a 32-bit length. For example,
    // 255 becomes FF then FF 00.
    const Case cases[] = {
        {254, Bytes({0xFE})},
        {255, Bytes({0xFF, 0xFF, 0x00})},
        {0xFFFD, Bytes({0xFF, 0xFD, 0xFF})},
        {0xFFFE, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0})},
    };
    for (const Case& c : cases) {
        COrvaneCommRequest request(0, 1);
        request.m_tagNames.insert(CString(std::string(c.length, 'n').c_str()));
        const std::string bytes = ArchiveRecord(request);
        // Offset 14 is past the 6-byte head, the empty tag-id count and the tag-name count, so it
        // lands on the one name's prefix.
        EXPECT_EQ(Hex(bytes.substr(14, c.prefix.size())), Hex(c.prefix)) << c.length;
        auto loadedRequest = LoadRequest(bytes);
        COrvaneCommRequest& back = *loadedRequest;
        EXPECT_TRUE(back == request) << c.length;
    }
}

TEST(HttpRecordsTest, RandomSetsSurviveARoundTrip)
{
    // The fixed seed makes every round the same on every run.
    std::mt19937 random(40);
    auto name = [&] {
        std::string text;
        for (int n = int(random() % 6); n; --n)
            text.push_back(char('A' + random() % 4 + (random() % 2) * 32));
        return CString(text.c_str());
    };
    for (int round = 0; round < 50; ++round) {
        COrvaneCommRequest request(DWORD(random()), BYTE(random() % 2));
        for (int n = int(random() % 5); n; --n) {
            request.m_tagIds.insert(DWORD(random() % 8));
            request.m_tagNames.insert(name());
            request.m_stations.insert(WORD(random() % 4));
            request.m_stationNames.insert(name());
            request.m_addressKeys.insert(
                {DWORD(random() % 3), WORD(random() % 3), WORD(random() % 3 + 0x7FFF), WORD(random() % 2)});
            request.m_nameKeys.insert(
                {name(), WORD(random() % 2), WORD(random() % 3 + 0x7FFF), WORD(random() % 2)});
        }
        const std::string bytes = ArchiveRecord(request);
        auto loadedRequest = LoadRequest(bytes);
        COrvaneCommRequest& back = *loadedRequest;
        EXPECT_TRUE(back == request) << round;
        // A second archiving equal to the first shows that the load and store are exact inverses
        // over these sets.
        EXPECT_EQ(ArchiveRecord(back), bytes) << round;

        CSorvikCommResponse reply(BYTE(random() % 8), DWORD(random()));
        for (int n = int(random() % 5); n; --n) {
            TagValueRecord value;
            value.id = DWORD(random() % 8);
            value.value =
                random() % 2 ? CHttpValue::Long(LONG(random())) : CHttpValue::Text(std::string(name()));
            value.time = ULONGLONG(random()) << 32 | random();
            value.stale = random() % 2;
            reply.m_values.emplace(value.id, value);
            TagDescription description;
            description.id = DWORD(random() % 8);
            description.name = name();
            description.formatting.m_trueText = name();
            reply.m_descriptions.emplace(description.id, description);
            reply.m_states.emplace(WORD(random() % 4),
                                   StationStateRecord{WORD(random() % 4), name(), DWORD(random() % 8)});
        }
        // Each state's station is made equal to its map key before archiving, as in the fixture's
        // single state.
        for (auto& [key, state] : reply.m_states)
            state.station = key;
        const std::string replyBytes = ArchiveRecord(reply);
        EXPECT_EQ(ArchiveRecord(*LoadReply(replyBytes)), replyBytes) << round;
    }
}

TEST(HttpRecordsTest, UnregisterIsTheIdentifierAlone)
{
    COrvaneUnreg unreg(0x0A0B0C0D);
    // The unregister record is just the 4-byte identifier, written little-endian.
    EXPECT_EQ(Hex(ArchiveRecord(unreg)), "0D 0C 0B 0A");
}

} // namespace

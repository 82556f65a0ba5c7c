// Logged tags: the table's record, a form made before the table existed (the archive's numbering
// stays right for what follows), FindLoggedTag, the kind index and IDataLoggingTag's slots.
#include "commtest.h"

#include <cstring>

namespace {

// Holds the tables a form stores before its used addresses. Serialize runs stations, tags, then
// logged tags, and the logged tags are given the station list so their station ids resolve against
// the stations just read. The used addresses are left to the caller, which serializes them next
// when a test needs them.
struct STables
{
    CStationList stations;
    CTagList tags;
    CLoggedTagList logged;
    CUsedAddressesList used;

    // Logged tags find their tag by m_tagId through this list, so it is set before anything loads
    // or looks a tag up.
    STables() { logged.SetTagList(&tags); }
    void Serialize(CArchive& ar)
    {
        stations.Serialize(ar);
        tags.Serialize(ar, stations);
        logged.Serialize(ar, stations);
    }
};

// Station 1, tag 10 "Level" of it, and the logged tags given (each: id, station, tag, kind, number).
Bytes TablesWith(std::initializer_list<std::array<DWORD, 5>> loggedTags)
{
    // Each NewClass takes the next index, and so does each object. The trailing comments trace
    // that numbering: the station list is class 1, CStation class 2 and the station object 3.
    CRecordBuilder b;
    b.NewClass(1, "CStationList").Dword(1).NewClass(3, "CStation"); // classes 1, 2; object 3
    StationFields(b, {1, "Plant"});
    b.NewClass(1, "CTagList").Dword(1).NewClass(2, "CTag"); // classes 4, 5; object 6
    TagFields(b, 10, "Level", 1, 0x100, 0, 2);
    b.NewClass(1, "CLoggedTagList").Dword(DWORD(loggedTags.size())); // class 7
    bool first = true;
    for (const auto& l : loggedTags) {
        // Only the first logged tag writes the CLoggedTag class record, which becomes class 8.
        // Each later one refers back with 0x8008, the 0x8000 bit plus class index 8.
        if (first)
            b.NewClass(2, "CLoggedTag"); // class 8
        else
            b.Word(0x8008);
        first = false;
        // The five fields go out as DWORDs in the order id, station, tag, kind, number, so a
        // number of -1 is written as DWORD(-1).
        for (DWORD field : l)
            b.Dword(field);
    }
    return b;
}

TEST(LoggedTagTable, LoadsTheRecordsAndStoresTheSameBytes)
{
    // The first record links tag 10 with number -1. The second has tag 0 and is picked out by
    // number 12 instead.
    const Bytes fixture = TablesWith({{3, 1, 10, 0x1000, DWORD(-1)}, {4, 1, 0, 0x8000, 12}});
    STables tables;
    LoadAt(fixture, [&](CArchive& ar) { tables.Serialize(ar); });
    ASSERT_EQ(tables.logged.GetCount(), 2);
    const CLoggedTag* byTag = tables.logged.LookupLoggedTag(3);
    ASSERT_NE(byTag, nullptr);
    EXPECT_EQ(byTag->GetStation(), tables.stations.GetStation(1));
    EXPECT_EQ(byTag->m_tagId, 10u);
    EXPECT_EQ(byTag->GetTag(), tables.tags.GetTag(10));
    EXPECT_EQ(byTag->m_kindWord, 0x1000u);
    // m_number is signed, so the stored DWORD(-1) reads back as -1.
    EXPECT_EQ(byTag->m_number, -1);
    const CLoggedTag* byNumber = tables.logged.LookupLoggedTag(4);
    // A tag id of 0 names no tag, so the lookup gives null.
    EXPECT_EQ(byNumber->GetTag(), nullptr);
    EXPECT_EQ(byNumber->m_number, 12);

    // Storing the loaded tables again must give the fixture back byte for byte.
    EXPECT_EQ(Hex(StoreWith([&](CArchive& ar) { tables.Serialize(ar); })), Hex(fixture));
    // A cut inside the table's class record reads as a form without the table.
    const size_t classStart = TablesWith({}).size() - 4 - (6 + std::strlen("CLoggedTagList"));
    std::set<size_t> complete;
    // Each cut from the record's first byte up to, but not including, its last byte is listed
    // here. These cuts are the lengths expected to read as a complete form without the table.
    for (size_t length = classStart; length < classStart + 6 + std::strlen("CLoggedTagList"); ++length)
        complete.insert(length);
    ExpectCutsEndInEndOfFile(
        fixture,
        [](CArchive& ar) {
            STables t;
            t.Serialize(ar);
        },
        complete);
}

TEST(LoggedTagTable, DropsLoggedTagsOfMissingStationsAndRefusesTwoWithOneId)
{
    STables tables;
    LoadAt(TablesWith({{3, 1, 10, 0x1000, 0}, {4, 9, 10, 0x1000, 0}, {5, 1, 0, 0x200, 1}}),
           [&](CArchive& ar) { tables.Serialize(ar); });
    // Record 4 names station 9, which is not in the list, so it is dropped and two records remain.
    EXPECT_EQ(tables.logged.GetCount(), 2);
    EXPECT_EQ(tables.logged.LookupLoggedTag(4), nullptr);

    STables twice;
    EXPECT_EQ(LoadCauseAt(TablesWith({{3, 1, 10, 0x1000, 0}, {3, 1, 0, 0x200, 1}}),
                          [&](CArchive& ar) { twice.Serialize(ar); }),
              CArchiveException::genericException);
    // The refused load keeps neither record, not even the first one read before the duplicate id.
    EXPECT_EQ(twice.logged.GetCount(), 0);
}

TEST(LoggedTagTable, AFormWithoutTheTableGoesOnWithWhatFollows)
{
    // The stations and tags, then straight to the used addresses: the class met where the
    // logged tags would stand is new, and must be numbered once only, or the second element's
    // class index (0x8004) would name the list's class.
    CRecordBuilder usedNext;
    // Counts of 0 leave both lists empty, so no element class is written for them.
    usedNext.NewClass(1, "CStationList").Dword(0);                                  // class 1
    usedNext.NewClass(1, "CTagList").Dword(0);                                      // class 2
    // This list's count is a Word, not a DWORD.
    usedNext.NewClass(1, "CUsedAddressesList").Word(2).NewClass(1, "CUsedAddress"); // classes 3, 4
    usedNext.String("Plant").Int(0x100).Int(4).Int(0).Int(0).Int(-1).String("");
    usedNext.Word(0x8004).String("Pump").Int(0x200).Int(1).Int(0).Int(0).Int(-1).String("");
    STables tables;
    // A logged tag already present must survive a form that has no table.
    auto* kept = new CLoggedTag;
    kept->m_id = 9;
    tables.logged.Add(kept);
    LoadAt(usedNext, [&](CArchive& ar) {
        tables.Serialize(ar);
        tables.used.Serialize(ar);
    });
    EXPECT_EQ(tables.logged.GetCount(), 1); // unchanged
    ASSERT_EQ(tables.used.GetCount(), 2);
    EXPECT_EQ(tables.used.GetAt(1)->m_stationText, "Pump");

    // A form older still: the form body's frame name follows.
    const struct
    {
        const char* name;
        Bytes after;
    } cases[] = {
        {"a text", CRecordBuilder().String("Frame")},
        {"a class stored before", CRecordBuilder().Word(0x8001)},
        {"an unknown class", CRecordBuilder().NewClass(1, "CNoSuchList")},
        {"the table's class in another schema", CRecordBuilder().NewClass(2, "CLoggedTagList")},
        {"a cut class record", CRecordBuilder().Word(0xFFFF).Word(1).Word(40).Raw({'C', 'L'})},
    };
    // After the tags, each case supplies bytes that are not this table. Serialize must leave all
    // of them unread, so the bytes left equal the case's size.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordBuilder b;
        b.NewClass(1, "CStationList").Dword(0).NewClass(1, "CTagList").Dword(0).Raw(c.after);
        STables older;
        ULONGLONG left = 0;
        LoadAt(b, [&](CArchive& ar) {
            older.Serialize(ar);
            left = ar.GetBytesLeft();
        });
        EXPECT_EQ(left, c.after.size());
    }
}

TEST(LoggedTagTable, FindLoggedTagMatchesByTagNameOrByNumber)
{
    STables tables;
    CStation* plant = tables.stations.CreateDefaultStation();
    CStation* pump = tables.stations.AddStation("Pump", "", 0, 0, 0, 0);
    tables.tags.AddTag(plant, "Level", 1, 0, kNumericTag, 10);
    auto add = [&](DWORD id, CStation* station, DWORD tag, DWORD kind, LONG number) {
        auto* logged = new CLoggedTag;
        logged->m_id = id;
        logged->SetStation(station);
        logged->m_tagId = tag;
        logged->m_kindWord = kind;
        logged->m_number = number;
        EXPECT_TRUE(tables.logged.Add(logged));
        return logged;
    };
    CLoggedTag* level = add(3, plant, 10, 0x1000, -1);
    CLoggedTag* twelve = add(4, plant, 0, 0x8000, 12);
    CLoggedTag* zero = add(5, plant, 0, 0x200, 0);
    // The top bit of the kind word is carried into the kind index. Here 0x80001000 gives
    // 0x80000000, which is index 0 with that bit.
    CLoggedTag* flagged = add(6, plant, 10, 0x80001000, -1);
    add(7, pump, 0, 0x8000, 13);
    EXPECT_EQ(flagged->GetKindIndex(), 0x80000000u);

    const struct
    {
        DWORD station;
        const char* name;
        DWORD kindIndex;
        CLoggedTag* found;
    } cases[] = {
        {1, "|Level", 0, level},
        {1, "LEVEL", 0, level},
        {1, "Level", 1, nullptr},
        {1, "Level", 0x80000000, flagged},
        {1, "12", 3, twelve},
        {1, "|12", 3, twelve},
        {1, "12 pumps", 3, twelve},
        {1, "0", 3, zero},
        {1, "13", 3, nullptr}, // pump's
        {pump->m_id, "13", 3, tables.logged.LookupLoggedTag(7)},
        // A name without leading digits is no number 0.
        {1, "Flow", 3, nullptr},
        {1, "", 3, nullptr},
        {1, "|", 3, nullptr},
        {1, "99999999999999999999", 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A leading '|' is skipped, and names match regardless of case. A number is taken from
        // leading digits, so "12 pumps" finds 12. A station must match too. A number that
        // overflows finds nothing.
        EXPECT_EQ(tables.logged.FindLoggedTag(c.station, c.name, c.kindIndex), c.found);
    }

    const struct
    {
        DWORD kind;
        DWORD index;
    } kinds[] = {{0x1000, 0},
                 {0x2000, 1},
                 {0x4000, 2},
                 {0x100, 4},
                 {0x8000, 3},
                 {0x1, 3},
                 {0x200, 3},
                 {0x80000100, 0x80000004},
                 {0x3000, 3},
                 {0, 3},
                 {0x80000000, 0x80000003}};
    // Traced from the table: 0x1000, 0x2000, 0x4000 and 0x100 give 0, 1, 2 and 4. Any other word
    // gives 3, including 0 and the mix 0x3000. The top bit stays set in the result.
    for (const auto& k : kinds) {
        level->m_kindWord = k.kind;
        EXPECT_EQ(level->GetKindIndex(), k.index) << std::hex << k.kind;
    }
}

TEST(LoggedTag, DataLoggingTagSlots)
{
    STables tables;
    CStation* plant = tables.stations.CreateDefaultStation();
    CTag* tag = tables.tags.AddTag(plant, "Level", 1, 0, kNumericTag, 10);
    auto* logged = new CLoggedTag;
    logged->m_id = 3;
    logged->SetStation(plant);
    logged->m_tagId = 10;
    logged->m_name = "Held";
    logged->m_shortValue = -2;
    tables.logged.Add(logged);

    IDataLoggingTag* it = InterfaceOf<IDataLoggingTag>(*logged);
    IUnknown* unknown = nullptr;
    // The tag comes back as its IUnknown with a reference held, which the test releases.
    EXPECT_EQ(it->GetTag(&unknown), S_OK);
    EXPECT_EQ(unknown, tag->GetInterface(IID_IUnknown));
    unknown->Release();
    BSTR name = nullptr;
    EXPECT_EQ(it->GetName(&name), S_OK);
    EXPECT_EQ(TakeText(name), ""); // the name is never reported
    LONG value = 0;
    EXPECT_EQ(it->GetKindWord(&value), S_OK);
    // The kind was never set on this logged tag, yet 0x200 is reported, and -1 for the number.
    EXPECT_EQ(value, 0x200);
    EXPECT_EQ(it->GetNumber(&value), S_OK);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(it->GetStation(&unknown), S_OK);
    EXPECT_EQ(unknown, plant->GetInterface(IID_IUnknown));
    unknown->Release();
    SHORT small = 0;
    EXPECT_EQ(it->GetShortValue(&small), S_OK);
    EXPECT_EQ(small, -2);
    EXPECT_EQ(it->Reserved9(5), S_OK);
    EXPECT_EQ(it->SetNumber(44), S_OK);
    EXPECT_EQ(it->SetKindWord(0x4000), S_OK);
    EXPECT_EQ(logged->m_number, 44);
    EXPECT_EQ(logged->m_kindWord, 0x4000u);

    // A tag id that names no tag, and a logged tag that has left its table.
    logged->m_tagId = 11;
    // A tag id that names no tag still succeeds, but hands back null.
    EXPECT_EQ(it->GetTag(&unknown), S_OK);
    EXPECT_EQ(unknown, nullptr);
    logged->m_tagId = 10;
    // After RemoveAll the logged tag has no tag list to look in, so GetTag gives null.
    tables.logged.RemoveAll();
    EXPECT_EQ(it->GetTag(&unknown), S_OK);
    EXPECT_EQ(unknown, nullptr);
    // A count of 0 shows the interface's reference was the last one holding the logged tag.
    EXPECT_EQ(it->Release(), 0u);
}

} // namespace

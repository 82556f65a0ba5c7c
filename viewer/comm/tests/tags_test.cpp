// Tags: the table's record in both schemas, the string lengths that follow all tables and line up
// with the records that have one, AddTag's checks, companions, the four interfaces through their
// slots, and the references that keep a tag a control holds alive.
#include "commtest.h"

namespace {

// Stations 1 and 2 (ids only matter here).
void AddStations(CStationList& stations)
{
    // The default station is the one reached as station 1 in these tests; the held-tag test later
    // reads its name, Plant, back through a tag whose table is gone.
    stations.CreateDefaultStation()->m_name = "Plant";
    auto* second = new CStation;
    second->m_id = 2;
    second->m_name = "Pump";
    stations.Add(second);
}

// Both tables are captured by reference, so the returned loader may only run while they live; it
// reads the records first and the string lengths after them, the same order StoreTags writes,
// which is what lets stored bytes be compared with a fixture.
std::function<void(CArchive&)> TagLoader(CTagList& tags, const CStationList& stations)
{
    return [&](CArchive& ar) {
        tags.Serialize(ar, stations);
        tags.SerializeTagExtras(ar);
    };
}

Bytes StoreTags(CTagList& tags, const CStationList& stations)
{
    return StoreWith([&](CArchive& ar) {
        tags.Serialize(ar, stations);
        tags.SerializeTagExtras(ar);
    });
}

// A numeric tag, a text tag of the same name and a numeric string tag (type 0x15: low bits 5),
// then the string length of the one string tag.
Bytes ThreeTags()
{
    CRecordBuilder b;
    // The record count 3 comes before the records, and the first record introduces the CTag class
    // with schema 2.
    b.NewClass(1, "CTagList").Dword(3).NewClass(2, "CTag");
    // Fields in order: id, name, station id, address, kind (0 numeric, 1 text) and type word;
    // 0x102 has low bits 2, so Level is no string tag and has no length in the file.
    TagFields(b, 10, "Level", 1, 0x1000, 0, 0x102);
    // 0x8002 refers back to the CTag class introduced above instead of repeating its name, as each
    // later record does.
    b.Word(0x8002);
    // Same name as Level but for the letter case, same station, text kind: the two are companions,
    // and the type word 0 written here is replaced on load.
    TagFields(b, 11, "LEVEL", 1, 0x2000, 1, 0);
    b.Word(0x8002);
    TagFields(b, 12, "Message", 2, 0x3000, 0, 0x15);
    // The only length in the file, Message's; a loader that read one per tag would run past the
    // end.
    b.Dword(80);
    return b;
}

TEST(TagTable, LoadsTheRecordsAndStoresTheSameBytes)
{
    CStationList stations;
    AddStations(stations);
    const Bytes fixture = ThreeTags();
    CTagList tags;
    LoadAt(fixture, TagLoader(tags, stations));
    ASSERT_EQ(tags.GetCount(), 3);
    const CTag* level = tags.GetTag(10);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->m_name, "Level");
    EXPECT_EQ(level->GetStation(), stations.GetStation(1));
    EXPECT_EQ(level->m_address, 0x1000u);
    EXPECT_EQ(level->m_typeWord, 0x102u);
    EXPECT_EQ(level->m_kind, kNumericTag);
    EXPECT_EQ(level->m_stringLength, 30);
    const CTag* text = tags.GetTag(11);
    EXPECT_EQ(text->m_kind, kTextTag);
    EXPECT_EQ(text->m_typeWord, kTextTagTypeWord); // given on load
    const CTag* message = tags.GetTag(12);
    EXPECT_EQ(message->GetStation(), stations.GetStation(2));
    EXPECT_EQ(message->m_stringLength, 80);
    EXPECT_EQ(message->GetTable(), &tags);

    // Storing writes LEVEL's type word as 0 again and no length for Level or LEVEL, so the bytes
    // match the fixture exactly.
    EXPECT_EQ(Hex(StoreTags(tags, stations)), Hex(fixture));
    ExpectCutsEndInEndOfFile(fixture, TagLoader(tags, stations));
}

TEST(TagTable, SchemaOneTagsAreNumericWithTheirTypeWord)
{
    CStationList stations;
    AddStations(stations);
    CRecordBuilder b;
    b.NewClass(1, "CTagList").Dword(1).NewClass(1, "CTag");
    // Schema 1 has no kind field: id, name, station, address and type word follow one another, so
    // the tag can only load as numeric.
    b.Dword(20).String("Old").Dword(2).Dword(0x44).Dword(0x105);
    b.Dword(12); // the old tag is a string tag too
    CTagList tags;
    LoadAt(b, TagLoader(tags, stations));
    const CTag* old = tags.GetTag(20);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->m_kind, kNumericTag);
    EXPECT_EQ(old->m_typeWord, 0x105u);
    EXPECT_EQ(old->m_address, 0x44u);
    EXPECT_EQ(old->m_stringLength, 12);

    CRecordBuilder current;
    // Stored again, the tag is written in schema 2 with kind 0 inserted, so the expected bytes are
    // built in that form rather than copied from the schema-1 input.
    current.NewClass(1, "CTagList").Dword(1).NewClass(2, "CTag");
    TagFields(current, 20, "Old", 2, 0x44, 0, 0x105);
    current.Dword(12);
    EXPECT_EQ(Hex(StoreTags(tags, stations)), Hex(current));
}

TEST(TagTable, StringLengthsLineUpAmongDroppedAndTextTags)
{
    CStationList stations;
    AddStations(stations);
    // A: string tag of station 1; B: string tag of station 9, which the form lacks (dropped);
    // C: text tag; D: string tag of station 2. Three lengths follow: A's, B's and D's.
    CRecordBuilder b;
    b.NewClass(1, "CTagList").Dword(4).NewClass(2, "CTag");
    TagFields(b, 1, "A", 1, 1, 0, 5);
    b.Word(0x8002);
    // Station 9 is not in the list, so B is left out of the table, but its length still stands in
    // the file and has to be read and discarded.
    TagFields(b, 2, "B", 9, 2, 0, 5);
    b.Word(0x8002);
    // C is a text tag, and a text tag takes no length whatever its type word.
    TagFields(b, 3, "C", 1, 3, 1, 0);
    b.Word(0x8002);
    TagFields(b, 4, "D", 2, 4, 0, 0x0D);
    // Read in turn, 10 goes to A, 20 is B's and is dropped with it, and 40 goes to D; had B's
    // length not been consumed, D would get 20.
    b.Dword(10).Dword(20).Dword(40);
    CTagList tags;
    LoadAt(b, TagLoader(tags, stations));
    EXPECT_EQ(tags.GetCount(), 3);
    EXPECT_EQ(tags.GetTag(2), nullptr);
    EXPECT_EQ(tags.GetTag(1)->m_stringLength, 10);
    EXPECT_EQ(tags.GetTag(4)->m_stringLength, 40);

    // A text tag given a string type in memory has no length in the file: its type is 8 when
    // read back, and a length written for it would shift every later one.
    CTagList made;
    // Arguments: station, name, address, type word, kind, id (DWORD(-1) asks for a generated one)
    // and string length; T is text yet carries string type 5 and length 100 in memory.
    made.AddTag(stations.GetStation(1), "T", 7, 5, kTextTag, DWORD(-1), 100);
    made.AddTag(stations.GetStation(1), "S", 8, 5, kNumericTag, DWORD(-1), 33);
    const Bytes stored = StoreTags(made, stations);
    CTagList again;
    LoadAt(stored, TagLoader(again, stations));
    // S reads back 33, not T's 100, which shows that no length was written for T ahead of it.
    EXPECT_EQ(again.FindTag(1, "S", kNumericTag)->m_stringLength, 33);
    EXPECT_EQ(again.FindTag(1, "T", kTextTag)->m_typeWord, kTextTagTypeWord);
    EXPECT_EQ(Hex(StoreTags(again, stations)), Hex(stored));
}

TEST(TagTable, RefusesWhatWouldMisplaceAWrite)
{
    CStationList stations;
    AddStations(stations);
    // Builds a table of string tags (type 5) on station 1, one per id, each named T plus its id
    // with its address equal to the id, followed by one identical length per tag.
    auto table = [](std::initializer_list<DWORD> ids, DWORD length = 30) {
        CRecordBuilder b;
        b.NewClass(1, "CTagList").Dword(DWORD(ids.size()));
        bool first = true;
        for (DWORD id : ids) {
            if (first)
                b.NewClass(2, "CTag");
            else
                b.Word(0x8002);
            first = false;
            TagFields(b, id, "T" + std::to_string(id), 1, id, 0, 5);
        }
        for (size_t i = 0; i < ids.size(); ++i)
            b.Dword(length);
        return Bytes(b);
    };
    const struct
    {
        const char* name;
        Bytes bytes;
        int cause;
        bool tableRead = false; // the tags loaded, their string lengths refused
    } cases[] = {
        {"two tags with one id", table({3, 5, 3}), CArchiveException::genericException},
        {"a string length of 0", table({3}, 0), CArchiveException::genericException, true},
        {"a string length of 247", table({3}, 247), CArchiveException::genericException, true},
        {"a schema not known yet",
         [] {
             CRecordBuilder b;
             b.NewClass(1, "CTagList").Dword(1).NewClass(3, "CTag");
             return Bytes(TagFields(b, 1, "T", 1, 0, 0, 0));
         }(),
         CArchiveException::badSchema},
        {"a count without records", CRecordBuilder().NewClass(1, "CTagList").Dword(0x7FFFFFFF),
         CArchiveException::endOfFile},
        {"a null record", CRecordBuilder().NewClass(1, "CTagList").Dword(1).Word(0),
         CArchiveException::badIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTagList tags;
        // Every case loads into a table that already holds Kept, id 1, to see whether a refused
        // load disturbs it.
        tags.AddTag(stations.GetStation(1), "Kept", 1, 0, kNumericTag);
        EXPECT_EQ(LoadCauseAt(c.bytes, TagLoader(tags, stations)), c.cause);
        // For a duplicate id, an unknown schema, a count without records and a null record the
        // table must still hold exactly Kept; after a refused length its content is not checked.
        if (!c.tableRead) {
            ASSERT_EQ(tags.GetCount(), 1);
            EXPECT_NE(tags.FindTag(1, "Kept", kNumericTag), nullptr);
        }
    }
}

TEST(TagTable, AddTagChecksTheStringLengthBeforeItStoresAnything)
{
    CStationList stations;
    AddStations(stations);
    CStation* plant = stations.GetStation(1);
    CTagList tags;
    // No id is given, so one is generated; on a new table the first is 3.
    CTag* tag = tags.AddTag(plant, "Level", 0x100, 2, kNumericTag);
    EXPECT_EQ(tag->m_id, 3u);
    // Same station and kind with a name differing only in case finds the existing tag, which is
    // updated in place and returned instead of a second tag being added.
    EXPECT_EQ(tags.AddTag(plant, "LEVEL", 0x200, 3, kNumericTag), tag);
    EXPECT_EQ(tag->m_address, 0x200u);
    EXPECT_EQ(tag->m_typeWord, 3u);

    for (LONG length : {0, 247, -1}) {
        SCOPED_TRACE(length);
        // An update with a length outside 1 to 246 throws, and the checks after it show the
        // address and type word were not touched.
        EXPECT_THROW(tags.AddTag(plant, "Level", 0x999, 5, kNumericTag, DWORD(-1), length),
                     CInvalidArgException);
        EXPECT_EQ(tag->m_address, 0x200u);
        EXPECT_EQ(tag->m_typeWord, 3u);
        EXPECT_THROW(tags.AddTag(plant, "New", 0x999, 0x25, kNumericTag, DWORD(-1), length),
                     CInvalidArgException);
        EXPECT_EQ(tags.GetCount(), 1);
    }
    EXPECT_EQ(tags.AddTag(plant, "Level", 0x300, 5, kNumericTag, DWORD(-1), 246), tag);
    EXPECT_EQ(tag->m_stringLength, 246);
    // A given id: used as it is, refused when another tag holds it.
    EXPECT_EQ(tags.AddTag(plant, "Other", 1, 0, kNumericTag, 50)->m_id, 50u);
    // Id 50 is held by Other, so Third is refused and the count stays 2.
    EXPECT_THROW(tags.AddTag(plant, "Third", 1, 0, kNumericTag, 50), CInvalidArgException);
    EXPECT_EQ(tags.GetCount(), 2);
}

TEST(Tag, CompanionsAnswerForOneAnother)
{
    CStationList stations;
    AddStations(stations);
    CTagList tags;
    CTag* numeric = tags.AddTag(stations.GetStation(1), "Level", 0xC5AB, 0x102, kNumericTag);
    // Set on the numeric tag only, so the 1 read later through the text tag's interface has to
    // come from the companion.
    numeric->m_unavailable = 1;
    CTag* text = tags.AddTag(stations.GetStation(1), "LEVEL", 0x10, 0, kTextTag);
    CTag* lonely = tags.AddTag(stations.GetStation(1), "Alone", 0x20, 0, kTextTag);
    // A tag of the same name on another station is no companion.
    tags.AddTag(stations.GetStation(2), "Alone", 0x30, 0, kNumericTag);
    EXPECT_EQ(text->GetNumericCompanion(), numeric);
    EXPECT_EQ(numeric->GetTextCompanion(), text);
    EXPECT_EQ(numeric->GetNumericCompanion(), numeric);
    EXPECT_EQ(lonely->GetNumericCompanion(), nullptr);

    // The ITag of a text tag answers with its own name but takes address, type word, id and
    // unavailable from its numeric companion.
    ITag* it = InterfaceOf<ITag>(*text);
    BSTR s = nullptr;
    LONG value = 0;
    SHORT flag = 0;
    EXPECT_EQ(it->GetName(&s), S_OK);
    EXPECT_EQ(TakeText(s), "LEVEL");
    EXPECT_EQ(it->GetAddressText(&s), S_OK);
    // The numeric companion's address 0xC5AB as upper-case hex without a prefix.
    EXPECT_EQ(TakeText(s), "C5AB");
    EXPECT_EQ(it->GetAddress(&value), S_OK);
    EXPECT_EQ(value, 0xC5AB);
    EXPECT_EQ(it->GetTypeWord(&value), S_OK);
    EXPECT_EQ(value, 0x102);
    EXPECT_EQ(it->GetId(&value), S_OK);
    EXPECT_EQ(value, LONG(numeric->m_id));
    EXPECT_EQ(it->GetUnavailable(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(it->GetTextCompanion(&unknown), S_OK);
    // The companion comes back as its IUnknown with a reference added, which is released on the
    // next line.
    EXPECT_EQ(unknown, text->GetInterface(IID_IUnknown));
    unknown->Release();
    EXPECT_EQ(it->GetStation(&unknown), S_OK);
    EXPECT_EQ(unknown, stations.GetStation(1)->GetInterface(IID_IUnknown));
    unknown->Release();
    EXPECT_EQ(it->Reserved4(&value), E_NOTIMPL);
    EXPECT_EQ(it->Reserved13(1), E_NOTIMPL);
    // The setters write through to the numeric companion; the text tag's own address stays 0x10.
    EXPECT_EQ(it->SetAddress(0x77), S_OK);
    EXPECT_EQ(it->SetTypeWord(4), S_OK);
    EXPECT_EQ(numeric->m_address, 0x77u);
    EXPECT_EQ(numeric->m_typeWord, 4u);
    EXPECT_EQ(text->m_address, 0x10u);
    BSTR name = BstrFromUtf8("Height");
    EXPECT_EQ(it->SetName(name), S_OK);
    SysFreeString(name);
    EXPECT_EQ(numeric->m_name, "Height");
    EXPECT_EQ(text->m_name, "LEVEL");
    // Renamed, the numeric tag is no companion of the text tag any more.
    EXPECT_EQ(text->GetNumericCompanion(), nullptr);
    it->Release();

    // Without a numeric companion.
    ITag* alone = InterfaceOf<ITag>(*lonely);
    // Without a companion every getter still answers S_OK, with an empty text, address -1, type 0,
    // id 0 and unavailable 0.
    EXPECT_EQ(alone->GetAddressText(&s), S_OK);
    EXPECT_EQ(TakeText(s), "");
    EXPECT_EQ(alone->GetAddress(&value), S_OK);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(alone->GetTypeWord(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(alone->GetId(&value), S_OK);
    EXPECT_EQ(value, 0);
    flag = 5;
    EXPECT_EQ(alone->GetUnavailable(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    name = BstrFromUtf8("X");
    // SetName answers S_OK but, with no companion to rename, changes nothing.
    EXPECT_EQ(alone->SetName(name), S_OK);
    SysFreeString(name);
    EXPECT_EQ(lonely->m_name, "Alone");
    alone->Release();
}

TEST(Tag, GMETagTerminalAndTextInterfaces)
{
    CStationList stations;
    AddStations(stations);
    CTagList tags;
    // Type 0x2D has low bits 5, so this numeric tag is a string tag with length 12; its id 77 is
    // given rather than generated.
    CTag* tag = tags.AddTag(stations.GetStation(2), "Term", 0xC601, 0x2D, kNumericTag, 77, 12);
    CTag* text = tags.AddTag(stations.GetStation(2), "Term", 0, 0, kTextTag);

    IGMETag* gme = InterfaceOf<IGMETag>(*tag);
    LONG value = 0;
    SHORT small = -1;
    BSTR s = nullptr;
    EXPECT_EQ(gme->GetId(&value), S_OK);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(gme->GetName(&s), S_OK);
    EXPECT_EQ(TakeText(s), "Term");
    EXPECT_EQ(gme->GetAddress(&value), S_OK);
    EXPECT_EQ(value, 0xC601);
    EXPECT_EQ(gme->GetTypeWord(&value), S_OK);
    EXPECT_EQ(value, 0x2D);
    EXPECT_EQ(gme->GetUnavailable(&small), S_OK);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(gme->GetKind(&small), S_OK);
    EXPECT_EQ(small, 0);
    IStation* station = nullptr;
    EXPECT_EQ(gme->GetStation(&station), S_OK);
    ASSERT_NE(station, nullptr);
    EXPECT_EQ(station->GetId(&value), S_OK);
    EXPECT_EQ(value, 2);
    station->Release();
    gme->Release();

    ITerminalInfo* terminal = InterfaceOf<ITerminalInfo>(*text);
    // Terminal number 5 sets the text tag's own address to 0xC600 + 5 = 50693, and
    // GetTerminalNumber reads the 5 back from it.
    EXPECT_EQ(terminal->SetTerminalNumber(5), S_OK);
    EXPECT_EQ(text->m_address, 50693u);
    EXPECT_EQ(terminal->GetTerminalNumber(&value), S_OK);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(terminal->SetAddress(0xC610), S_OK);
    EXPECT_EQ(terminal->GetAddress(&value), S_OK);
    EXPECT_EQ(value, 0xC610);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(terminal->GetNumericCompanion(&unknown), S_OK);
    EXPECT_EQ(unknown, tag->GetInterface(IID_IUnknown));
    unknown->Release();
    using Get = HRESULT (ITerminalInfo::*)(void*);
    for (Get reserved : {&ITerminalInfo::Reserved4, &ITerminalInfo::Reserved5, &ITerminalInfo::Reserved6,
                         &ITerminalInfo::Reserved7, &ITerminalInfo::Reserved8, &ITerminalInfo::Reserved9,
                         &ITerminalInfo::Reserved10, &ITerminalInfo::Reserved11, &ITerminalInfo::Reserved12,
                         &ITerminalInfo::Reserved13, &ITerminalInfo::Reserved14, &ITerminalInfo::Reserved15})
        EXPECT_EQ((terminal->*reserved)(&value), E_NOTIMPL);
    using Put = HRESULT (ITerminalInfo::*)(LONG);
    for (Put reserved : {&ITerminalInfo::Reserved19, &ITerminalInfo::Reserved20, &ITerminalInfo::Reserved21,
                         &ITerminalInfo::Reserved22, &ITerminalInfo::Reserved23, &ITerminalInfo::Reserved24,
                         &ITerminalInfo::Reserved25, &ITerminalInfo::Reserved26, &ITerminalInfo::Reserved27,
                         &ITerminalInfo::Reserved28, &ITerminalInfo::Reserved29, &ITerminalInfo::Reserved30})
        EXPECT_EQ((terminal->*reserved)(1), E_NOTIMPL);
    terminal->Release();

    ITextTagInfo* info = InterfaceOf<ITextTagInfo>(*tag);
    EXPECT_EQ(info->GetStringLength(&value), S_OK);
    EXPECT_EQ(value, 12);
    // Each refused length answers E_FAIL and leaves the stored 12.
    for (LONG refused : {0, 247, -5}) {
        EXPECT_EQ(info->SetStringLength(refused), E_FAIL);
        EXPECT_EQ(tag->m_stringLength, 12);
    }
    EXPECT_EQ(info->SetStringLength(246), S_OK);
    EXPECT_EQ(tag->m_stringLength, 246);
    info->Release();
    // A text tag has no string length: the getter fails and leaves the out value, preset to 99, as
    // it was.
    ITextTagInfo* textInfo = InterfaceOf<ITextTagInfo>(*text);
    value = 99;
    EXPECT_EQ(textInfo->GetStringLength(&value), E_FAIL);
    EXPECT_EQ(value, 99);
    textInfo->Release();
}

TEST(TagTable, ReleasesATagAControlStillHolds)
{
    ITag* held = nullptr;
    {
        CStationList stations;
        AddStations(stations);
        CTagList tags;
        tags.AddTag(stations.GetStation(1), "Level", 0x10, 1, kNumericTag);
        CTag* text = tags.AddTag(stations.GetStation(1), "Level", 0, 0, kTextTag);
        // The interface pointer holds a reference on the tag, so the tag outlives both tables at
        // the end of the block.
        held = InterfaceOf<ITag>(*text);
        // The tables go in the document's order: tags first, then stations.
    }
    // The tag lives on, with its station; it has left its table, so it has no companion now.
    LONG address = 0;
    // Out of its table the tag has no companion, so its address reads -1 as for a tag that never
    // had one.
    EXPECT_EQ(held->GetAddress(&address), S_OK);
    EXPECT_EQ(address, -1);
    IUnknown* station = nullptr;
    EXPECT_EQ(held->GetStation(&station), S_OK);
    ASSERT_NE(station, nullptr);
    IStation* is = nullptr;
    ASSERT_EQ(station->QueryInterface(IID_IStation, reinterpret_cast<void**>(&is)), S_OK);
    BSTR name = nullptr;
    EXPECT_EQ(is->GetName(&name), S_OK);
    EXPECT_EQ(TakeText(name), "Plant");
    is->Release();
    station->Release();
    // The held pointer was the last reference, so Release answers 0.
    EXPECT_EQ(held->Release(), 0u);
}

TEST(TagTable, CopyFromLinksTheCopiesToTheGivenStations)
{
    CStationList stations;
    AddStations(stations);
    CTagList tags;
    tags.AddTag(stations.GetStation(1), "A", 1, 5, kNumericTag, 7, 20);
    tags.AddTag(stations.GetStation(2), "B", 2, 0, kNumericTag, 8);
    // A copy of the station list, emptied and given only a default station, so the copy has
    // station 1 and no station 2.
    CStationList copiedStations(stations);
    copiedStations.RemoveAll();
    copiedStations.CreateDefaultStation();
    CTagList copy;
    copy.CopyFrom(tags, copiedStations);
    // The id counter is copied too, so tags added to the copy get the same next id the source
    // would give.
    EXPECT_EQ(copy.GetNextId(), tags.GetNextId());
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.GetTag(7)->GetStation(), copiedStations.GetStation(1));
    EXPECT_EQ(copy.GetTag(7)->m_stringLength, 20);
    EXPECT_EQ(copy.GetTag(7)->GetTable(), &copy);
    // Station 2 is missing from the copied stations: the tag keeps its station id but has no
    // station object.
    EXPECT_EQ(copy.GetTag(8)->GetStation(), nullptr);
    EXPECT_EQ(copy.GetTag(8)->GetStationId(), 2u);
}

} // namespace

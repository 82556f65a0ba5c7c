// The form file's header and tables on the viewer's document: fixtures composed field by field
// (versions, type, text, demand byte, block length, the tables, the values and extras, a body),
// each version's layout, the block length, refused versions and link files.
#include "commtest.h"

#include "control/basedoc.h"

#include "archive/file.h"

#include "model/services/runtime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

// The user's data folder of this program is a temporary one: forms of type 1 make it.
class CDataFolderEnvironment : public ::testing::Environment
{
public:
    // Runs once, before every test of the program, so that forms of type 1 make and fill their
    // data folder inside a temporary folder rather than in the real user's home.
    void SetUp() override
    {
        // Without the temporary folder there is no safe place to point the data folder at, so the
        // environment fails before any test runs.
        ASSERT_TRUE(m_home.isValid());
        // The last argument replaces any value already set; DeclarationsFixture reads this
        // variable back and adds "/Sorvik" to find the data folder.
        setenv("XDG_DATA_HOME", m_home.path().toUtf8().constData(), 1);
    }
    // A member, so the folder lives as long as the registered environment.
    QTemporaryDir m_home;
};

::testing::Environment* const g_dataFolder = ::testing::AddGlobalTestEnvironment(new CDataFolderEnvironment);

// A document whose body is one string, and, for forms that number the body on from the tables,
// a reference to the class of the station records.
class CBaseTestDoc : public CBaseGlimmarDoc
{
public:
    // Storing writes the string alone. Loading reads the string, then, only when the header did
    // not reset the body's class numbering, one class reference. Older forms can thus refer back
    // to a class first met in the tables.
    void SerializeBody(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << m_body;
            return;
        }
        ar >> m_body;
        // A class reference takes at least a WORD, so fewer than two bytes left means there is
        // none and m_bodyClass stays null.
        if (!m_bodyMapReset && ar.GetBytesLeft() >= 2)
            m_bodyClass = ar.ReadClass();
    }
    CString m_body;
    CRuntimeClass* m_bodyClass = nullptr;
};

// What the tables hold.
struct STables
{
    // Given from the first: {4}, {4, true, true}, ...
    STables(DWORD version = 4, bool station2 = false, bool tag1 = false, bool withLogged = true,
            std::optional<DWORD> second = {})
        : blockVersion(version), stationSchema2(station2), tagSchema1(tag1), logged(withLogged),
          secondStationId(second)
    {
    }
    DWORD blockVersion; // decides the widths and what is present
    // Picks the CStation schema TablesOf writes: 2 when set, else 3.
    bool stationSchema2;
    // Picks the CTag schema: 1 when set, else 2. Schema 1 records are written field by field
    // rather than through TagFields.
    bool tagSchema1;
    // Without it the CLoggedTagList table is left out altogether, and what follows it comes
    // straight after the tags.
    bool logged;
    std::optional<DWORD> secondStationId; // a second station record
};

// Station 1 "Plant" (file stations\plant.stn), tag 10 "Level" (a string tag of length 12) and
// tag 11 "LEVEL" (its text tag), logged tag 3 of tag 10, two used addresses, one used database,
// values A 0x11, B 0x22, port flag 1, the station's TCP port 502.
Bytes TablesOf(const STables& t)
{
    // The block version, the same number as SForm::v2. It decides which tables follow the logged
    // tags and how wide the values are.
    const DWORD v2 = t.blockVersion;
    CRecordBuilder b;
    // Follows the index the reader gives each class and record. Each new class takes one and each
    // record written under a class takes one more (the ++next lines), while the lists' counts take
    // none. So CStationList gets 1, CStation 2 and the Plant record 3, and a back reference to the
    // station class is 0x8002.
    WORD next = 1;
    // Writes a new class with its schema and name and hands back the index it takes, so later back
    // references can be written as 0x8000 | index.
    auto newClass = [&](WORD schema, std::string_view name) {
        b.NewClass(schema, name);
        return WORD(next++);
    };
    newClass(1, "CStationList");
    // The station list's count is a DWORD: 2 when a second station is asked for.
    b.Dword(t.secondStationId ? 2 : 1);
    // Either schema gives the class the same index; only the record's layout differs.
    const WORD stationClass = t.stationSchema2 ? newClass(2, "CStation") : newClass(3, "CStation");
    ++next;
    // 17 and 0x1234 are what ExpectTables checks back as the slave address and the address word;
    // the last field follows the station schema.
    StationFields(b, {1, "Plant", "stations\\plant.stn", 17, 2, 0x1234, 7, t.stationSchema2 ? 4 : 2});
    if (t.secondStationId) {
        // The second station names its class by back reference, so it takes no new class index,
        // only one for its record.
        b.Word(0x8000 | stationClass);
        ++next;
        // Its id is the one the case asks for: 1 repeats Plant's id, and the refusal test expects
        // that form refused.
        StationFields(b, {*t.secondStationId, "Pump", "", 3, 0, 0, 1, t.stationSchema2 ? 4 : 2});
    }
    newClass(1, "CTagList");
    b.Dword(2);
    // Either way the tag class takes the index right after the station records, so the back
    // references below name it.
    const WORD tagClass = t.tagSchema1 ? newClass(1, "CTag") : newClass(2, "CTag");
    ++next;
    if (t.tagSchema1) {
        b.Dword(10).String("Level").Dword(1).Dword(0x100).Dword(5);
        b.Word(0x8000 | tagClass);
        ++next;
        // The second schema-1 tag differs from the schema-2 one, which ExpectTables does not look
        // at beyond the count of two.
        b.Dword(11).String("Flow").Dword(1).Dword(0x102).Dword(2);
    } else {
        TagFields(b, 10, "Level", 1, 0x100, 0, 5);
        b.Word(0x8000 | tagClass);
        ++next;
        TagFields(b, 11, "LEVEL", 1, 0x100, 1, 0);
    }
    // Without this table the reader meets the next list's new class, or the values, where
    // CLoggedTagList would be; the case "no logged-tag table" relies on that being read as a
    // missing table.
    if (t.logged) {
        newClass(1, "CLoggedTagList");
        b.Dword(1);
        newClass(2, "CLoggedTag");
        ++next;
        // Logged tag 3 names tag 10 in its third field.
        b.Dword(3).Dword(1).Dword(10).Dword(0x1000).Dword(DWORD(-1));
    }
    // Block version 5 writes each value as a single byte; every other version writes a DWORD. The
    // port flag goes through it too.
    const auto value = [&](DWORD v) {
        if (v2 == 5)
            b.Byte(BYTE(v));
        else
            b.Dword(v);
    };
    // Used addresses, used databases and values A and B appear only from block version 3 on;
    // ExpectTables expects no used addresses below that.
    if (v2 > 2) {
        newClass(1, "CUsedAddressesList");
        // The used lists count in WORDs, unlike the DWORD counts of the station, tag and
        // logged-tag lists.
        b.Word(2);
        const WORD usedClass = newClass(1, "CUsedAddress");
        ++next;
        b.String("Plant").Dword(0x200).Dword(4).Dword(0).Dword(0).Dword(DWORD(-1)).String("");
        // A class met before: its index is right only if every entry before it counted.
        b.Word(0x8000 | usedClass);
        ++next;
        // Its last string, "x", is what ExpectTables reads back as the second entry's
        // m_secondText.
        b.String("Plant").Dword(0x300).Dword(1).Dword(2).Dword(3).Dword(DWORD(-1)).String("x");
        newClass(1, "CUsedDatabasesList");
        b.Word(1);
        newClass(1, "CUsedDatabase");
        ++next;
        b.Dword(5).Dword(6).Dword(7).String("Recipes");
        // Values A and B, checked as 0x11 and 0x22.
        value(0x11);
        value(0x22);
    }
    // From block version 4 on, the port flag (1) and Plant's TCP port 502 follow; below that
    // ExpectTables expects port -1 and flag 0.
    if (v2 > 3) {
        value(1);
        b.Dword(502);
        // A second station adds one more DWORD, here DWORD(-1).
        if (t.secondStationId)
            b.Dword(DWORD(-1));
    }
    b.Dword(12); // tag 10's string length
    return b;
}

// One form file's fields, in the order Compose writes them. The defaults make a 4/4 form of type 2
// with a block length and no demand byte.
struct SForm
{
    // Read back as m_version; from 4 on the body's class numbering is reset.
    DWORD v1 = 4;
    // Read back as m_blockVersion.
    DWORD v2 = 4;
    DWORD type = 2;
    std::string text = "Tank farm";
    // Written only when set; the cases give it to type 1 forms of version 6 and 7.
    std::optional<BYTE> demand;
    // Whether the block length DWORD is written at all; the version 2 and 3 cases go without it.
    bool marker = true;
    std::optional<DWORD> blockLength; // else what the block holds
    Bytes tables;
    Bytes unknown; // in the block after the tables
    Bytes body = CRecordBuilder().String("BODY");
};

// The header fields, then the block length, then the tables, the unknown bytes and the body, with
// no gaps.
Bytes Compose(const SForm& f)
{
    CRecordBuilder b;
    b.Dword(f.v1).Dword(f.v2).Dword(f.type).String(f.text);
    if (f.demand)
        b.Byte(*f.demand);
    if (f.marker)
        b.Dword(f.blockLength.value_or(DWORD(4 + f.tables.size() + f.unknown.size())));
    return b.Raw(f.tables).Raw(f.unknown).Raw(f.body);
}

// Serialize on the bytes through LoadAt; StoreDoc is its counterpart and returns what Serialize
// writes.
void LoadDoc(CBaseTestDoc& doc, const Bytes& bytes)
{
    LoadAt(bytes, [&](CArchive& ar) { doc.Serialize(ar); });
}

Bytes StoreDoc(CBaseTestDoc& doc)
{
    return StoreWith([&](CArchive& ar) { doc.Serialize(ar); });
}

// What a loaded document holds whatever the layout.
void ExpectTables(const CBaseTestDoc& doc, const STables& t)
{
    const CStation* plant = doc.m_stations.GetStation(1);
    ASSERT_NE(plant, nullptr);
    EXPECT_EQ(plant->m_name, "Plant");
    // The fixture's relative, backslashed name comes back as an absolute path with forward
    // slashes.
    EXPECT_EQ(plant->m_stationFile, "/forms/site/stations/plant.stn");
    EXPECT_EQ(plant->m_slaveAddress, 17);
    EXPECT_EQ(plant->m_addressWord, 0x1234u);
    EXPECT_EQ(plant->m_tcpPort, t.blockVersion > 3 ? 502 : -1);
    const CTag* level = doc.m_tags.GetTag(10);
    ASSERT_NE(level, nullptr);
    // The 12 is the last DWORD TablesOf writes, after every table, yet it lands on tag 10.
    EXPECT_EQ(level->m_stringLength, 12);
    // The tag is linked to the very station record that was loaded, not to a copy.
    EXPECT_EQ(level->GetStation(), plant);
    EXPECT_EQ(doc.m_tags.GetCount(), 2);
    EXPECT_EQ(doc.m_loggedTags.GetCount(), t.logged ? 1 : 0);
    // Records whether the table was in the file at all, apart from how many entries it held.
    EXPECT_EQ(doc.m_loggedTagsInFile, t.logged ? TRUE : FALSE);
    if (t.blockVersion > 2) {
        ASSERT_EQ(doc.m_usedAddresses.GetCount(), 2);
        EXPECT_EQ(doc.m_usedAddresses.GetAt(1)->m_secondText, "x");
        ASSERT_EQ(doc.m_usedDatabases.GetCount(), 1);
        EXPECT_EQ(doc.m_usedDatabases.GetAt(0)->m_name, "Recipes");
        EXPECT_EQ(doc.m_valueA, 0x11u);
        EXPECT_EQ(doc.m_valueB, 0x22u);
    } else {
        EXPECT_EQ(doc.m_usedAddresses.GetCount(), 0);
    }
    EXPECT_EQ(doc.m_stationPortFlag, t.blockVersion > 3 ? 1u : 0u);
}

TEST(FormHeader, EachVersionsLayoutLoads)
{
    struct Case
    {
        const char* name;
        SForm form;
        STables tables;
        DWORD type;
        BOOL demand;
        bool storesTheSameBytes; // a form this writer makes as it is
    };
    auto form = [](DWORD v1, DWORD v2, DWORD type, std::optional<BYTE> demand, bool marker) {
        SForm f;
        f.v1 = v1;
        f.v2 = v2;
        f.type = type;
        f.demand = demand;
        f.marker = marker;
        return f;
    };
    // Each case's STables gives the layout TablesOf writes, which can differ from the header's V2.
    // A 6/6 form carries version-4 tables, so the reader must read block version 6 as 4. The
    // demand flag reads TRUE unless a demand byte of 0 is given.
    const Case cases[] = {
        {"4/4 type 2", form(4, 4, 2, {}, true), {4}, 2, TRUE, true},
        {"7/7 type 1 with the demand byte", form(7, 7, 1, 0, true), {7}, 1, FALSE, true},
        {"6/6 type 1: the demand byte, then read as 4", form(6, 6, 1, 1, true), {4}, 1, TRUE, false},
        {"6/6 type 2: no demand byte", form(6, 6, 2, {}, true), {4}, 2, TRUE, false},
        {"V2 = 5: values as bytes", form(4, 5, 2, {}, true), {5}, 2, TRUE, false},
        {"9/5 accepted", form(9, 5, 2, {}, true), {5}, 2, TRUE, false},
        {"V2 = 3: no block length, no port flag", form(3, 3, 2, {}, false), {3}, 2, TRUE, false},
        {"V2 = 2: no used lists", form(2, 2, 2, {}, false), {2}, 2, TRUE, false},
        {"schema-2 station and schema-1 tag", form(4, 4, 2, {}, true), {4, true, true}, 2, TRUE, false},
        {"no logged-tag table: a new class next",
         form(4, 4, 2, {}, true),
         {4, false, false, false},
         2,
         TRUE,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SForm f = c.form;
        f.tables = TablesOf(c.tables);
        const Bytes fixture = Compose(f);
        CBaseTestDoc doc;
        LoadDoc(doc, fixture);
        EXPECT_FALSE(doc.m_linkFile);
        EXPECT_EQ(doc.m_version, c.form.v1);
        EXPECT_EQ(doc.m_blockVersion, c.form.v2);
        EXPECT_EQ(doc.m_type, c.type);
        EXPECT_EQ(doc.m_documentText, "Tank farm");
        EXPECT_EQ(doc.m_demandSampling, c.demand);
        EXPECT_EQ(doc.m_body, "BODY");
        // From version 4 on, the body's classes are numbered afresh rather than on from the
        // tables.
        EXPECT_EQ(doc.m_bodyMapReset, c.form.v1 >= 4 ? TRUE : FALSE);
        ExpectTables(doc, c.tables);
        // Only forms laid out as this writer lays them are expected back byte for byte. The others
        // are written in the writer's own layout, so the round trip below checks that the new
        // bytes are stable instead.
        if (c.storesTheSameBytes) {
            EXPECT_EQ(Hex(StoreDoc(doc)), Hex(fixture));
        }
        // Whatever was read, what is stored loads to the same tables and stores the same again.
        const Bytes stored = StoreDoc(doc);
        CBaseTestDoc again;
        LoadDoc(again, stored);
        EXPECT_EQ(Hex(StoreDoc(again)), Hex(stored));
        EXPECT_EQ(again.m_body, "BODY");
    }
}

TEST(FormHeader, OlderFormsNumberTheBodyOnFromTheTables)
{
    // Version 3 leaves the body's class numbering running on from the tables.
    SForm f;
    f.v1 = 3;
    f.v2 = 3;
    f.marker = false;
    f.tables = TablesOf({3});
    // Index 2 is CStation's, after CStationList's 1.
    f.body = CRecordBuilder().String("BODY").Word(0x8002); // the station class of the tables
    CBaseTestDoc doc;
    LoadDoc(doc, Compose(f));
    EXPECT_FALSE(doc.m_bodyMapReset);
    EXPECT_EQ(doc.m_bodyClass, RUNTIME_CLASS(CStation));
}

// The writer always stores versions 7/7. It writes the demand byte for type 1 and the block
// length, and every table is present even when empty.
TEST(FormHeader, WriterPutsTheBlockLengthAndNumbersTheBodyAfresh)
{
    CBaseTestDoc doc;
    doc.m_type = 1;
    doc.m_demandSampling = FALSE;
    doc.m_documentText = "t";
    doc.m_body = "B";
    const Bytes stored = StoreDoc(doc);
    // 7, 7, type 1, "t", demand 0, length 4 + the empty tables (two classes and counts, the
    // logged-tag table, the used lists, the three values), then the body.
    CRecordBuilder tables;
    tables.NewClass(1, "CStationList").Dword(0).NewClass(1, "CTagList").Dword(0);
    tables.NewClass(1, "CLoggedTagList").Dword(0);
    tables.NewClass(1, "CUsedAddressesList").Word(0).NewClass(1, "CUsedDatabasesList").Word(0);
    // Values A and B and the port flag, as DWORDs since block version 7 is not 5; with no stations
    // there are no per-station ports.
    tables.Dword(0).Dword(0).Dword(0);
    CRecordBuilder expected;
    // As in Compose, the length counts its own four bytes.
    expected.Dword(7).Dword(7).Dword(1).String("t").Byte(0).Dword(DWORD(4 + tables.Data().size()));
    expected.Raw(tables).String("B");
    EXPECT_EQ(Hex(stored), Hex(expected));
}

// The reader goes on at the end the block length gives, so bytes it does not know after the tables
// are passed over and the body is still read.
TEST(FormHeader, UnknownBlockDataIsPassedOver)
{
    SForm f;
    f.tables = TablesOf({4});
    // Compose counts these seven bytes into the default block length.
    f.unknown = {0xFF, 0xFF, 0x01, 0x00, 0x02, 0x58, 0x59};
    CBaseTestDoc doc;
    LoadDoc(doc, Compose(f));
    EXPECT_EQ(doc.m_body, "BODY");
    ExpectTables(doc, {4});
}

// Folds both kinds of refusal into one number: the refusal's resource id, minus the archive
// exception's cause, or 0 when the form loads. Every refusal must carry a text.
int RefusedResource(const Bytes& bytes)
{
    CBaseTestDoc doc;
    try {
        LoadDoc(doc, bytes);
    } catch (CFormRefusedException& e) {
        EXPECT_FALSE(e.GetErrorText().IsEmpty());
        return int(e.m_resource);
    } catch (CArchiveException& e) {
        return -e.m_cause;
    }
    return 0;
}

TEST(FormHeader, RefusesVersionsBlocksAndIdsThatWouldMisreadTheForm)
{
    struct Case
    {
        const char* name;
        DWORD v1, v2;
        std::optional<DWORD> blockLength;
        std::optional<DWORD> secondStationId;
        int refusal; // a resource, or minus an archive cause
    };
    const int generic = -CArchiveException::genericException;
    // The cases show 9 refused as newer in either version, 1001 as bad and 1000 as newer. Block
    // lengths below 4, past the file's end or short of the tables end in a generic archive error,
    // as do two stations sharing an id; two stations with their own ids load.
    const Case cases[] = {
        {"9/4", 9, 4, {}, {}, IDS_FORM_NEWER_VERSION},
        {"4/9", 4, 9, {}, {}, IDS_FORM_NEWER_VERSION},
        {"1001/4", 1001, 4, {}, {}, IDS_FORM_BAD_VERSION},
        {"4/1001", 4, 1001, {}, {}, IDS_FORM_BAD_VERSION},
        {"1000/1000", 1000, 1000, {}, {}, IDS_FORM_NEWER_VERSION},
        {"block length below 4", 4, 4, 3, {}, generic},
        {"block length 0", 4, 4, 0, {}, generic},
        {"block past the end of the file", 4, 4, 100000, {}, generic},
        {"block short of the tables", 4, 4, 20, {}, generic},
        {"two stations with one id", 4, 4, {}, 1, generic},
        {"two stations with their own ids", 4, 4, {}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SForm f;
        f.v1 = c.v1;
        f.v2 = c.v2;
        f.blockLength = c.blockLength;
        // Version-4 tables with the logged-tag table and, where the case asks, a second station.
        f.tables = TablesOf({4, false, false, true, c.secondStationId});
        EXPECT_EQ(RefusedResource(Compose(f)), c.refusal);
    }
}

TEST(FormHeader, TwoTagsOrLoggedTagsWithOneIdAreRefused)
{
    CRecordBuilder tags;
    // CStationList takes index 1, CStation 2, the station record 3, CTagList 4 and CTag 5.
    tags.NewClass(1, "CStationList").Dword(1).NewClass(3, "CStation");
    StationFields(tags, {1, "Plant"});
    tags.NewClass(1, "CTagList").Dword(2).NewClass(2, "CTag");
    TagFields(tags, 10, "A", 1, 1, 0, 2);
    // A back reference to CTag (index 5), so the second tag's record repeats id 10.
    tags.Word(0x8005);
    TagFields(tags, 10, "B", 1, 2, 0, 2);
    SForm f;
    // Versions 2/2 without a block length: the tables end after the logged-tag table, with no used
    // lists.
    f.v1 = f.v2 = 2;
    f.marker = false;
    f.tables = CRecordBuilder().Raw(tags).NewClass(1, "CLoggedTagList").Dword(0);
    EXPECT_EQ(RefusedResource(Compose(f)), -CArchiveException::genericException);

    CRecordBuilder logged;
    logged.NewClass(1, "CStationList").Dword(1).NewClass(3, "CStation");
    StationFields(logged, {1, "Plant"});
    // With an empty tag list, CLoggedTagList takes 5, CLoggedTag 6 and its first record 7, so
    // 0x8006 below names CLoggedTag.
    logged.NewClass(1, "CTagList").Dword(0).NewClass(1, "CLoggedTagList").Dword(2).NewClass(2, "CLoggedTag");
    // Both logged tags have id 3.
    logged.Dword(3).Dword(1).Dword(0).Dword(0x8000).Dword(1);
    logged.Word(0x8006).Dword(3).Dword(1).Dword(0).Dword(0x8000).Dword(2);
    f.tables = logged;
    EXPECT_EQ(RefusedResource(Compose(f)), -CArchiveException::genericException);
}

// The count must not be used to make room ahead of reading: the first record read hits the end of
// the file and gives endOfFile, not a generic error.
TEST(FormHeader, CountsSizeNothingAheadOfTheRecords)
{
    // A station table that claims four billion stations and ends: the end of the file, at once.
    SForm f;
    f.v1 = f.v2 = 2;
    f.marker = false;
    f.tables = CRecordBuilder().NewClass(1, "CStationList").Dword(0xFFFFFFFF);
    // Nothing follows the count, not even the body.
    f.body.clear();
    EXPECT_EQ(RefusedResource(Compose(f)), -CArchiveException::endOfFile);
}

TEST(FormHeader, CutFormsEndInAnArchiveErrorAndLeaveNothing)
{
    // Tables with a second station, so every table and field is present to be cut through.
    SForm f;
    f.tables = TablesOf({4, false, false, true, 2});
    const Bytes whole = Compose(f);
    // Every length from the empty file up to one byte short is refused, so a cut at any field ends
    // in an error rather than a half-read document.
    for (size_t n = 0; n < whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + ptrdiff_t(n));
        EXPECT_NE(RefusedResource(cut), 0) << n;
    }
}

// The text's bytes alone, with no terminator.
Bytes Text(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

TEST(LinkFile, NamesTheUnitAndHoldsNothingElse)
{
    struct Case
    {
        const char* name;
        std::string text;
        int refusal; // 0: a link file
        DWORD type;
        const char* address;
        const char* documentText;
    };
    const Case cases[] = {
        {"type 2, CR LF", "New Glimmar Form File\r\nversion : 1\r\ntype : 2\r\n 10.0.0.7 \r\n", 0, 2,
         "10.0.0.7", ""},
        {"type 1, LF CR", "New Glimmar Form File\n\rversion : 3\n\rtype : 1\n\rcom1\n\rBoiler house\n\r", 0,
         1, "com1", "Boiler house"},
        {"last line unended", "New Glimmar Form File\r\nversion : 1\r\ntype : 2\r\n10.0.0.7",
         IDS_FORM_BAD_VERSION, 0, "", ""},
        {"type 1 without its fifth line", "New Glimmar Form File\r\nversion : 1\r\ntype : 1\r\n10.0.0.7\r\n",
         IDS_FORM_BAD_VERSION, 0, "", ""},
        {"LF only: one line, then no archive form",
         "New Glimmar Form File\nversion : 1\ntype : 2\n10.0.0.7\n", IDS_FORM_BAD_VERSION, 0, "", ""},
        {"type 3", "New Glimmar Form File\r\nversion : 1\r\ntype : 3\r\nx\r\n", IDS_FORM_BAD_VERSION, 0, "",
         ""},
        {"no version line", "New Glimmar Form File\r\nversions 1\r\ntype : 2\r\nx\r\n", IDS_FORM_BAD_VERSION,
         0, "", ""},
        {"the text alone", "New Glimmar Form File", IDS_FORM_BAD_VERSION, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBaseTestDoc doc;
        // Refused cases load into their own document inside RefusedResource; doc is left unused.
        if (c.refusal != 0) {
            EXPECT_EQ(RefusedResource(Text(c.text)), c.refusal);
            continue;
        }
        LoadDoc(doc, Text(c.text));
        EXPECT_TRUE(doc.m_linkFile);
        EXPECT_EQ(doc.m_type, c.type);
        EXPECT_EQ(doc.GetCommAddress(), c.address);
        EXPECT_EQ(doc.m_documentText, c.documentText);
        // A link file still gives the document a default station.
        ASSERT_NE(doc.m_stations.GetDefaultStation(), nullptr);
        EXPECT_EQ(doc.m_body, ""); // nothing after the lines is read
    }
}

// With m_compressed set, the bytes count as those of an inflated form, so the link-file text is
// not taken and is refused as an archive form.
TEST(LinkFile, AnInflatedLinkFileIsReadAsAnArchiveForm)
{
    CBaseTestDoc doc;
    doc.m_compressed = TRUE;
    try {
        LoadDoc(doc, Text("New Glimmar Form File\r\nversion : 1\r\ntype : 2\r\n10.0.0.7\r\n"));
        ADD_FAILURE() << "read as a link file";
    } catch (CFormRefusedException& e) {
        EXPECT_EQ(e.m_resource, UINT(IDS_FORM_BAD_VERSION));
        // The refusal's text names the form's path, kFormPath.
        EXPECT_NE(e.GetErrorText().Find(kFormPath), -1);
    }
    EXPECT_FALSE(doc.m_linkFile);
}

// Type 1 forms take their declarations from the user's data folder: reading one makes it the
// script folder; storing one copies the script folder's DECLARE.BAS there, whole or not at all.
class DeclarationsFixture : public ::testing::Test
{
protected:
    // Keeps a reference to the runtime's run settings and their script folder, which the
    // destructor puts back, so no test leaves its folder to the next.
    DeclarationsFixture() : m_settings(GetHyperRuntime().GetRunSettings()), m_saved(m_settings.m_scriptFolder)
    {
        // The data folder the documents use: the temporary XDG_DATA_HOME set by
        // CDataFolderEnvironment plus "/Sorvik".
        m_data = std::string(getenv("XDG_DATA_HOME")) + "/Sorvik";
        // Each test starts without a user's copy of the declarations; removing a missing file just
        // fails.
        std::remove((m_data + "/DECLARE.BAS").c_str());
    }
    ~DeclarationsFixture() override { m_settings.m_scriptFolder = m_saved; }

    static void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        // The file stream is false only when it could not be opened, so a missing file reads as
        // "(none)" and an empty one as "".
        return file ? text.str() : std::string("(none)");
    }
    // Stores a new document of the given type and drops the bytes; only what storing does to the
    // data folder matters.
    void Store(DWORD type)
    {
        CBaseTestDoc doc;
        doc.m_type = type;
        StoreDoc(doc);
    }

    RunSettings& m_settings;
    CString m_saved;
    std::string m_data;
    QTemporaryDir m_scripts;
};

TEST_F(DeclarationsFixture, ReadingAFormOfTypeOneMakesTheDataFolderTheScriptFolder)
{
    struct Case
    {
        DWORD v1, v2, type;
        std::optional<BYTE> demand;
        bool dataFolder;
    };
    // Type 1 at 7/7 with its demand byte and at 4/4 without one make the data folder the script
    // folder; type 2 at either version leaves it alone.
    const Case cases[] = {
        {7, 7, 1, 1, true}, {4, 4, 1, {}, true}, {4, 4, 2, {}, false}, {7, 7, 2, {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v1 << "/" << c.v2 << " type " << c.type);
        // Set afresh each case, so a case that should not change it is seen not to.
        m_settings.m_scriptFolder = "/elsewhere";
        SForm f;
        f.v1 = c.v1;
        f.v2 = c.v2;
        f.type = c.type;
        f.demand = c.demand;
        // The form's own texts name folders outside: none of them counts.
        f.text = "../../etc";
        // Tables laid out for the case's own block version.
        f.tables = TablesOf({c.v2});
        CBaseTestDoc doc;
        LoadDoc(doc, Compose(f));
        EXPECT_EQ(std::string(m_settings.m_scriptFolder), c.dataFolder ? m_data : "/elsewhere");
    }
}

TEST_F(DeclarationsFixture, StoringAFormOfTypeOneCopiesTheDeclarations)
{
    const std::string scripts = m_scripts.path().toStdString();
    m_settings.m_scriptFolder = scripts.c_str();
    WriteFile(scripts + "/DECLARE.BAS", "Dim Level\r\n");
    Store(2);
    // Type 2 copies nothing, even with declarations in the script folder.
    EXPECT_EQ(ReadFile(m_data + "/DECLARE.BAS"), "(none)") << "type 2 copies nothing";
    Store(1);
    EXPECT_EQ(ReadFile(m_data + "/DECLARE.BAS"), "Dim Level\r\n");

    // None in the script folder, or one too large: the user's copy stays.
    WriteFile(scripts + "/DECLARE.BAS", std::string(size_t(2) << 20, 'x'));
    Store(1);
    EXPECT_EQ(ReadFile(m_data + "/DECLARE.BAS"), "Dim Level\r\n");
    // With no declarations in the script folder, the user's copy is kept as it was.
    std::remove((scripts + "/DECLARE.BAS").c_str());
    Store(1);
    EXPECT_EQ(ReadFile(m_data + "/DECLARE.BAS"), "Dim Level\r\n");

    // The data folder as the script folder: the file is not copied onto itself (and emptied).
    m_settings.m_scriptFolder = m_data.c_str();
    Store(1);
    EXPECT_EQ(ReadFile(m_data + "/DECLARE.BAS"), "Dim Level\r\n");
    EXPECT_EQ(QDir(m_data.c_str()).entryList(QDir::Files), QStringList{"DECLARE.BAS"})
        << "no temporary file left";
}

} // namespace

// qxform dump and make from outside: whole viewer forms composed field by field (header, tables,
// body) printed line by line, refused forms and their status, link files, gzip forms, a session
// on a whole form, make -> dump -> make, and bad description lines.
#include "recordbuilder.h"
#include "sessionrunner.h"

#include "archive/file.h"
#include "archive/gzipfile.h"

#include <algorithm>
#include <optional>

namespace {

// Description lines of that many long locals, named L0, L1 ...
std::string ManyLocals(int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "local L" + std::to_string(i) + " long\n";
    return lines;
}

// Runs the qxform program itself with any arguments, reads files back from the fixture's folder
// and rejoins what was printed. Tool and the inherited session Run both fill m_out and m_err, so
// each call replaces what the call before it captured.
class FormToolFixture : public SessionFixture
{
protected:
    // Runs qxform with the arguments; its exit code, or -1 when it did not end normally.
    int Tool(const QStringList& args)
    {
        // The process runs in the fixture's temporary folder, so files it is asked to write land
        // next to the ones the test wrote.
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(QXFORM_PROGRAM, args);
        // The wait is bounded at two minutes, so a hung run cannot stall the whole suite.
        p.waitForFinished(120000);
        // Stderr is kept whole so that failure messages can print it and cases can search it for a
        // fragment.
        m_err = QString::fromUtf8(p.readAllStandardError()).toStdString();
        m_out.clear();
        // Skipping empty parts drops blank lines and the empty piece after the final newline, so
        // m_out holds exactly the printed lines.
        for (const QString& line :
             QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            m_out.push_back(line.toStdString());
        // A crash maps to -1, which never equals the statuses 0, 1 or 2 that the cases expect.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // A file that cannot be opened reads as an empty array.
    QByteArray Read(const char* name) const
    {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Puts a newline after every captured line, so the result can be written out as a description
    // and compared with one read back. Blank lines that Tool skipped are not restored.
    std::string Dumped() const
    {
        std::string all;
        for (const std::string& line : m_out)
            all += line + "\n";
        return all;
    }
};

// Station 1 "Plant" (file stations\plant.stn, beside the form), tag 10 "Level" of it (a string
// tag of length 12) and tag 11 "Gone" of station 9 (dropped), a logged tag, one used address and
// database, values 17 and 34, port flag 1, TCP port 502. V2 decides the widths and presence.
Bytes TablesOf(DWORD v2, bool logged = true)
{
    // Each new class name and each object takes the next index of the archive's running numbering,
    // as the inline counts show. For version 3, the "older forms" test relies on these tables
    // using indices 1 to 16.
    CRecordBuilder b;
    b.NewClass(1, "CStationList").Dword(1).NewClass(3, "CStation"); // 1, 2; object 3
    // The four numbers after the file are the ones dump prints as slave=17, second=2, word=4660
    // and flags=7 in kPlant.
    b.Dword(1).String("Plant").String("stations\\plant.stn").Byte(17).Byte(2).Word(4660).Byte(7);
    // Tag 10 holds station 1, address 256, kind 0 and type 5, which kLevel expects. The dword 5
    // closes the record.
    b.NewClass(1, "CTagList").Dword(2).NewClass(2, "CTag"); // 4, 5; object 6
    b.Dword(10).String("Level").Dword(1).Dword(256).Dword(0).Dword(5);
    // 0x8005 names the already numbered class 5 (CTag) with the high bit set instead of repeating
    // its name. This tag's station 9 is not in the station table, so dump leaves it out.
    b.Word(0x8005).Dword(11).String("Gone").Dword(9).Dword(300).Dword(0).Dword(5); // object 7
    // When logged is false the table is absent, and dump prints "loggedtags absent" in its place.
    if (logged) {
        b.NewClass(1, "CLoggedTagList").Dword(1).NewClass(2, "CLoggedTag");
        // This becomes loggedtag 3 with station=1, tag=10, kind=4096 (0x1000) and number=-1
        // (DWORD(-1) read as signed).
        b.Dword(3).Dword(1).Dword(10).Dword(0x1000).Dword(DWORD(-1));
    }
    // Block version 5 stores the two values and the port flag as single bytes, and every other
    // block version stores them as dwords. Small numbers such as 17, 34 and 1 fit either width, so
    // every case dumps the same values line.
    const auto value = [&](DWORD v) {
        if (v2 == 5)
            b.Byte(BYTE(v));
        else
            b.Dword(v);
    };
    // The used-address and used-database tables and values a and b exist only above block version
    // 2. The version 3 form in the older-forms test therefore has them but no port.
    if (v2 > 2) {
        b.NewClass(1, "CUsedAddressesList").Word(1).NewClass(1, "CUsedAddress");
        b.String("Plant").Dword(512).Dword(4).Dword(0).Dword(0).Dword(DWORD(-1)).String("a\"b\\c\x01");
        b.NewClass(1, "CUsedDatabasesList").Word(1).NewClass(1, "CUsedDatabase");
        // The dwords are written as 5, 6, 7 and dumped as value1=7 value2=5 value3=6, so the
        // stored order is value2, value3, value1.
        b.Dword(5).Dword(6).Dword(7).String("Recipes");
        value(17);
        value(34);
    }
    // The port flag and the TCP port come only above block version 3. The 502 written here is the
    // port=502 of the station line.
    if (v2 > 3) {
        value(1);
        b.Dword(502);
    }
    // Tag 10's string length, then the dropped tag 11's.
    b.Dword(12).Dword(30);
    return b;
}

// Builds the header (version, block version, type, text), then the optional demand byte, the block
// length, the tables, any unknown bytes, a one-object body and a trailing dword.
Bytes FormOf(DWORD v1, DWORD v2, DWORD type, std::optional<BYTE> demand, const Bytes& tables,
             const Bytes& unknown = {})
{
    CRecordBuilder b;
    b.Dword(v1).Dword(v2).Dword(type).String("Tank");
    if (demand)
        b.Byte(*demand);
    // Block version 6 is compared as 4, which still exceeds 3, so every case except the version 3
    // forms carries the length.
    if ((v2 == 6 ? 4 : v2) > 3)
        b.Dword(DWORD(4 + tables.size() + unknown.size()));
    b.Raw(tables).Raw(unknown);
    // A 320 by 200 page with one CHyperOb named Lamp at (10, 20, 60, 40), which is the last line
    // of kBody.
    b.Raw(FormBodyOf(0xFFFFFF, 320, 200, {{"CHyperOb", HyperObRecordOf("Lamp", {10, 20, 60, 40})}}));
    return b.Dword(1); // the viewer document's trailing value
}

const char kPlant[] =
    "station 1 name=\"Plant\" file=\"%1/stations/plant.stn\" slave=17 second=2 word=4660 flags=7 "
    "port=%2\n";
const char kLevel[] = "tag 10 name=\"Level\" station=1 address=256 kind=0 type=5 length=12\n";
const char kLogged[] = "loggedtag 3 station=1 tag=10 kind=4096 number=-1\n";
// The escaped second string and the reordered database values that TablesOf's bytes dump to.
const char kUsed[] = "usedaddress station=\"Plant\" address=512 count=4 value2=0 value4=0 value6=-1 "
                     "second=\"a\\\"b\\\\c\\x01\"\n"
                     "useddatabase name=\"Recipes\" value1=7 value2=5 value3=6\n";
// The three lines dump prints for FormOf's body: the page, a layer 0 named "Layer", and Lamp on
// that layer.
const char kBody[] = "page 320 200\nlayer 0 \"Layer\"\nobject CHyperOb Lamp 10 20 60 40 layer=0\n";

TEST_F(FormToolFixture, DumpPrintsEachVersionsFixture)
{
    struct Case
    {
        const char* name;
        Bytes form;
        std::string head; // the form line
        std::string values;
        bool logged;
        int port;
    };
    // "6/6" reads block version 6 with TablesOf(4)'s dword layout and a demand byte of 1. "V2 = 5"
    // and "9/5" use the byte-wide values.
    const Case cases[] = {
        {"4/4 type 2", FormOf(4, 4, 2, {}, TablesOf(4)), "form version=4 block=4 type=2 text=\"Tank\"",
         "values a=17 b=34 portflag=1", true, 502},
        {"7/7 type 1 with the demand byte", FormOf(7, 7, 1, 0, TablesOf(7)),
         "form version=7 block=7 type=1 text=\"Tank\" demand=0", "values a=17 b=34 portflag=1", true, 502},
        {"6/6 type 1", FormOf(6, 6, 1, 1, TablesOf(4)),
         "form version=6 block=6 type=1 text=\"Tank\" demand=1", "values a=17 b=34 portflag=1", true, 502},
        {"V2 = 5", FormOf(4, 5, 2, {}, TablesOf(5)), "form version=4 block=5 type=2 text=\"Tank\"",
         "values a=17 b=34 portflag=1", true, 502},
        {"9/5", FormOf(9, 5, 2, {}, TablesOf(5)), "form version=9 block=5 type=2 text=\"Tank\"",
         "values a=17 b=34 portflag=1", true, 502},
        {"no logged-tag table", FormOf(4, 4, 2, {}, TablesOf(4, false)),
         "form version=4 block=4 type=2 text=\"Tank\"", "values a=17 b=34 portflag=1", false, 502},
        {"unknown block bytes", FormOf(4, 4, 2, {}, TablesOf(4), {1, 2, 3}),
         "form version=4 block=4 type=2 text=\"Tank\"", "values a=17 b=34 portflag=1", true, 502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same file, so each dump and session sees only that case's
        // form.
        Write("form.qxr", c.form);
        ASSERT_EQ(Tool({"dump", Path("form.qxr")}), 0) << m_err;
        const QString folder = m_dir.path();
        // The expected text is rebuilt per case, because the station line carries the fixture's
        // folder and the case's port.
        std::string expected = c.head + "\n" + QString(kPlant).arg(folder).arg(c.port).toStdString() + kLevel;
        expected += c.logged ? kLogged : "loggedtags absent\n";
        expected += kUsed + c.values + "\n";
        ASSERT_FALSE(m_out.empty());
        // The text after "end " is not predicted. It is taken from the output itself as the fourth
        // line from the end (the three body lines follow it), and only its prefix is checked. With
        // fewer than four lines it is empty and both checks fail.
        const std::string end = m_out.size() >= 4 ? m_out[m_out.size() - 4] : "";
        expected += end + "\n" + kBody;
        EXPECT_EQ(Dumped(), expected);
        EXPECT_EQ(end.rfind("end ", 0), 0u);

        ASSERT_EQ(Tool({"dump", "--tables", Path("form.qxr")}), 0) << m_err;
        // With --tables, dump stops after the end line, so its last line must be the one found
        // above.
        EXPECT_EQ(m_out.back(), end); // --tables stops there

        // A session runs the whole form as it runs a body.
        EXPECT_EQ(Run("start\nget Lamp Left\n", {}, "form.qxr"), 0) << m_err;
        EXPECT_EQ(m_out, std::vector<std::string>{"Lamp.Left = 10"});
    }
}

// Forms before version 4 number the body's classes and objects on from the tables': the tables
// of TablesOf(3) take indices 1 to 16, so the body's first class is 17 and the second object
// names CHyperOb (class 3 of a fresh numbering) as 19.
TEST_F(FormToolFixture, OlderFormsNumberTheirBodyOnFromTheTables)
{
    // Two CHyperOb objects: the second one names its class by reference rather than by name, and
    // this test rewrites that reference.
    const Bytes second = HyperObRecordOf("Pump", {70, 20, 90, 40});
    const Bytes body = FormBodyOf(
        0xFFFFFF, 320, 200, {{"CHyperOb", HyperObRecordOf("Lamp", {10, 20, 60, 40})}, {"CHyperOb", second}});
    // Where the second object names its class.
    Bytes freshReference = {0x03, 0x80};
    freshReference.insert(freshReference.end(), second.begin(), second.end());
    const auto at = std::search(body.begin(), body.end(), freshReference.begin(), freshReference.end());
    ASSERT_NE(at, body.end());
    const size_t classWord = size_t(at - body.begin());
    // Rewrites the reference to index | 0x8000, low byte first. For 19 that gives 0x13, 0x80.
    auto formWithReference = [&](WORD index) {
        Bytes numbered = body;
        numbered[classWord] = BYTE(index);
        numbered[classWord + 1] = BYTE(0x80 | index >> 8);
        CRecordBuilder b;
        // A version 3 header carries no demand byte and no block length. The tables written for
        // block version 3 come right before the rewritten body.
        b.Dword(3).Dword(3).Dword(2).String("Tank").Raw(TablesOf(3)).Raw(numbered);
        return Bytes(b.Dword(1));
    };

    // 19 is the 16 table indices plus the fresh index 3, so the numbering carried on from the
    // tables reaches CHyperOb and Pump reads back.
    Write("form.qxr", formWithReference(19));
    ASSERT_EQ(Tool({"dump", Path("form.qxr")}), 0) << m_err;
    ASSERT_GE(m_out.size(), 4u);
    EXPECT_EQ(m_out.front(), "form version=3 block=3 type=2 text=\"Tank\"");
    const std::vector<std::string> tail(m_out.end() - 4, m_out.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"page 320 200", "layer 0 \"Layer\"",
                                              "object CHyperOb Lamp 10 20 60 40 layer=0",
                                              "object CHyperOb Pump 70 20 90 40 layer=0"}));
    EXPECT_EQ(Run("start\nget Pump Left\n", {}, "form.qxr"), 0) << m_err;
    EXPECT_EQ(m_out, std::vector<std::string>{"Pump.Left = 70"});

    // Numbered afresh, the reference names the tables' station class: no form object.
    Write("form.qxr", formWithReference(3));
    // With index 3 the reference falls on a class of the tables, which is no form object. The dump
    // fails with status 1 and stderr mentions "class".
    EXPECT_EQ(Tool({"dump", Path("form.qxr")}), 1);
    EXPECT_NE(m_err.find("class"), std::string::npos) << m_err;
}

TEST_F(FormToolFixture, DumpRefusesWhatTheViewerRefuses)
{
    struct Case
    {
        const char* name;
        Bytes form;
        const char* message; // a part of what stderr says
    };
    // A version or block version above what is read gives "newer". Version 1001 gives a message
    // that names the file. Forty bytes of 4 is a cut form, and its empty fragment is always found,
    // so only the status and the silent stdout are checked.
    const Case cases[] = {
        {"9/4", FormOf(9, 4, 2, {}, TablesOf(4)), "newer"},
        {"4/9", FormOf(4, 9, 2, {}, TablesOf(4)), "newer"},
        {"1001", FormOf(1001, 4, 2, {}, TablesOf(4)), "form.qxr"},
        {"a cut form", Bytes(40, 4), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("form.qxr", c.form);
        EXPECT_EQ(Tool({"dump", Path("form.qxr")}), 1);
        // On refusal nothing reaches stdout, not even the lines read before the failure.
        EXPECT_TRUE(m_out.empty());
        EXPECT_NE(m_err.find(c.message), std::string::npos) << m_err;
    }
    // Usage errors give status 2: no file at all, or --tables twice.
    EXPECT_EQ(Tool({"dump"}), 2);
    EXPECT_EQ(Tool({"dump", "--tables", "--tables", Path("form.qxr")}), 2);
}

TEST_F(FormToolFixture, LinkFilesAndGzipForms)
{
    // A link file with CRLF line ends, an address line and a text line, dumped as one link line
    // with both fields.
    const std::string crlf =
        "New Glimmar Form File\r\nversion : 1\r\ntype : 1\r\n10.0.0.7\r\nBoiler house\r\n";
    Write("link.qxr", crlf);
    ASSERT_EQ(Tool({"dump", Path("link.qxr")}), 0) << m_err;
    EXPECT_EQ(Dumped(), "link version=1 type=1 address=\"10.0.0.7\" text=\"Boiler house\"\n");
    // LF CR line ends are accepted too. With no text line, the dump has no text= field.
    const std::string lfcr = "New Glimmar Form File\n\rversion : 1\n\rtype : 2\n\rcom2\n\r";
    Write("link.qxr", lfcr);
    ASSERT_EQ(Tool({"dump", Path("link.qxr")}), 0) << m_err;
    EXPECT_EQ(Dumped(), "link version=1 type=2 address=\"com2\"\n");
    // A last line without its line end is refused with status 1.
    Write("link.qxr", std::string("New Glimmar Form File\r\nversion : 1\r\ntype : 2\r\ncom2"));
    EXPECT_EQ(Tool({"dump", Path("link.qxr")}), 1); // the last line is unended

    // Packs the given bytes through the archive library's in-memory files and returns the deflated
    // result.
    auto gzip = [](const Bytes& plain) {
        Bytes copy = plain;
        CMemFile source(copy.data(), UINT(copy.size()));
        CMemFile target;
        CGzipFile::Deflate(source, target);
        return target.CopyData();
    };
    // Inflated, a link file is an archive form, whose first words are no version.
    Write("link.qxr", gzip(Bytes(crlf.begin(), crlf.end())));
    // Packed, the same link text is read as an archive form and refused.
    EXPECT_EQ(Tool({"dump", Path("link.qxr")}), 1);

    // A gzip archive form must dump exactly as its plain bytes do.
    const Bytes plain = FormOf(4, 4, 2, {}, TablesOf(4));
    Write("plain.qxr", plain);
    ASSERT_EQ(Tool({"dump", Path("plain.qxr")}), 0) << m_err;
    const std::string dumped = Dumped();
    Write("packed.qxr", gzip(plain));
    ASSERT_EQ(Tool({"dump", Path("packed.qxr")}), 0) << m_err;
    EXPECT_EQ(Dumped(), dumped);
}

TEST_F(FormToolFixture, MakeThenDumpThenMakeGivesTheSameBytes)
{
    // Covers edge values: tag 11 "LEVEL" reuses tag 10's address, kind 2147487744 (0x80001000) is
    // above the signed 32-bit range, number=-5 and address=-1 are negative, the second string
    // holds \x09, and a quoted name contains a space and sits at a negative left edge.
    const std::string desc =
        "# a form of every table\n"
        "form type=1 text=\"Tank \\\"farm\\\"\" demand=0\n"
        "station 1 name=\"Plant\" file=\"" +
        m_dir.path().toStdString() +
        "/stations/plant.stn\" slave=17 second=2 word=4660 flags=7 port=502\n"
        "station 7 name=\"Pump\" slave=3\n"
        "tag 10 name=\"Level\" station=1 address=256 kind=0 type=5 length=12\n"
        "tag 11 name=\"LEVEL\" station=1 address=256 kind=1 type=8\n"
        "loggedtag 3 station=7 tag=10 kind=2147487744 number=-5\n"
        "usedaddress station=\"Plant\" address=-1 count=2 value2=1 value4=2 value6=3 "
        "second=\"x\\x09y\"\n"
        "useddatabase name=\"Recipes\" value1=-7 value2=5 value3=6\n"
        "values a=17 b=34 portflag=1\n"
        "page 500 300\n"
        "layer 0 \"Front\"\n"
        "layer 4 \"Back\"\n"
        "object CHyperOb Lamp 10 20 60 40 layer=4\n"
        "object CGMGenericOcx Probe 0 0 30 20 clsid={7E4C2A61-5B3D-4C8E-9F10-2A3B4C5D6E71}\n"
        "object CHyperOb \"two words\" -5 0 5 10\n";
    Write("form.desc", desc);
    // Each loop makes one.qxr, dumps it, makes two.qxr from that dump and dumps again, first plain
    // and then packed with gzip.
    for (const char* packing : {"", "--gzip"}) {
        SCOPED_TRACE(packing);
        QStringList make{"make", Path("form.desc"), Path("one.qxr")};
        if (*packing)
            make << packing;
        ASSERT_EQ(Tool(make), 0) << m_err;
        ASSERT_EQ(Tool({"dump", Path("one.qxr")}), 0) << m_err;
        Write("one.desc", Dumped());
        // Only the input and output paths change, so the second make keeps the same packing
        // option.
        make[1] = Path("one.desc");
        make[2] = Path("two.qxr");
        ASSERT_EQ(Tool(make), 0) << m_err;
        // The bytes are compared only for plain output. For gzip, the two forms are compared
        // through their dumps.
        if (*packing == '\0') {
            EXPECT_EQ(Read("one.qxr"), Read("two.qxr"));
        }
        ASSERT_EQ(Tool({"dump", Path("two.qxr")}), 0) << m_err;
        // The second dump must equal the first one, so dump followed by make is a fixed point for
        // this description.
        EXPECT_EQ(Dumped(), std::string(Read("one.desc").constData()));
    }
    // After the loop, one.qxr is the gzip form. Make writes version=7 block=7, and the "form" line
    // keeps the escaped quotes.
    ASSERT_EQ(Tool({"dump", Path("one.qxr")}), 0);
    EXPECT_EQ(m_out.at(0), "form version=7 block=7 type=1 text=\"Tank \\\"farm\\\"\" demand=0");
    // Index 5 is the logged tag: the form line, two stations and two tags come before it, and the
    // used address follows at index 6.
    EXPECT_EQ(m_out.at(5), "loggedtag 3 station=7 tag=10 kind=2147487744 number=-5");
    EXPECT_EQ(m_out.at(6), "usedaddress station=\"Plant\" address=-1 count=2 value2=1 value4=2 value6=3 "
                           "second=\"x\\x09y\"");
    // Dump adds layer=0 to objects that had none and puts it before clsid, whatever the
    // description's key order was.
    EXPECT_EQ(m_out.at(m_out.size() - 2),
              "object CGMGenericOcx Probe 0 0 30 20 layer=0 clsid={7E4C2A61-5B3D-4C8E-9F10-2A3B4C5D6E71}");
    EXPECT_EQ(m_out.back(), "object CHyperOb \"two words\" -5 0 5 10 layer=0");

    // A link line makes a link file.
    Write("link.desc", std::string("link version=1 type=2 address=\"10.0.0.9\"\n"));
    // A link line makes a link file of CRLF-ended lines. With no text given, no text line is
    // written.
    ASSERT_EQ(Tool({"make", Path("link.desc"), Path("link.qxr")}), 0) << m_err;
    EXPECT_EQ(Read("link.qxr"),
              QByteArray("New Glimmar Form File\r\nversion : 1\r\ntype : 2\r\n10.0.0.9\r\n"));
}

TEST_F(FormToolFixture, MakeSetsPropertiesAsAScriptDoes)
{
    // A drawn object keeps its colours and pen in its record.
    Write("form.desc", std::string("form type=2\npage 300 200\n"
                                   "object CBorderOb Lamp 0 0 40 30 BackColor=255 PenWidth=3 "
                                   "ToolTipText=\"hot and cold\"\n"));
    // The session reads the values back from the made form, so make must store them in the
    // object's record.
    ASSERT_EQ(Tool({"make", Path("form.desc"), Path("form.qxr")}), 0) << m_err;
    EXPECT_EQ(Run("start\nget Lamp BackColor\nget Lamp PenWidth\nget Lamp Right\nget Lamp ToolTipText\n", {},
                  "form.qxr"),
              0)
        << m_err;
    EXPECT_EQ(m_out, (std::vector<std::string>{"Lamp.BackColor = 255", "Lamp.PenWidth = 3", "Lamp.Right = 40",
                                               "Lamp.ToolTipText = hot and cold"}));

    // A slider keeps its value in its record; an edit is bound to its variable by ValueID.
    Write("form.desc", std::string("form type=2\npage 300 200\n"
                                   "object CSliderRt S 80 10 280 40 Value=30\n"
                                   "object CEditLongOb E 80 60 280 90 ValueID=20\n"));
    // S keeps Value=30 in its record. E shows the session's variable 20, declared as long 40.
    ASSERT_EQ(Tool({"make", Path("form.desc"), Path("form.qxr")}), 0) << m_err;
    EXPECT_EQ(Run("var 20 long 40\nstart\nget S Value\nget E Text\n", {}, "form.qxr"), 0) << m_err;
    EXPECT_EQ(m_out, (std::vector<std::string>{"S.Value = 30", "E.Text = 40"}));

    // The form's own variables, made when it runs and bound by relative ids, and a page that
    // records each entry as it ends: the edit shows its local's text, and what is typed into it
    // and ended is recorded at once (the form no longer modified).
    Write("form.desc",
          std::string("form type=2\nlocal Amount long value=\"40\"\nlocal Level double value=\"2.5\"\n"
                      "page 300 200 autorecord=1\n"
                      "object CEditLongOb E 80 60 280 90 ValueID=65280\n"
                      "object CSliderRt S 80 100 280 130 ValueID=65281 MinimumEq=0 MaximumEq=10\n"));
    // ValueID 65280 reaches the first local, Amount (shown as 40), and 65281 the second, Level
    // (2.5 in the slider).
    ASSERT_EQ(Tool({"make", Path("form.desc"), Path("form.qxr")}), 0) << m_err;
    // With --engine the output starts with "started". Typing marks the form modified (1). Enter
    // ends the entry, and the autorecord page records it, so modified reads 0.
    EXPECT_EQ(Run("start\ntext E\nget S Value\ntype E 75\nmodified\nkey E Enter\nmodified\n", {"--engine"},
                  "form.qxr"),
              0)
        << m_err;
    EXPECT_EQ(m_out, (std::vector<std::string>{"started", "text E 40", "S.Value = 2.5", "modified 1",
                                               "modified 0"}));

    // A text put on an edit would be lost (the form shows its variable's text): refused, with
    // the way to give the edit its value.
    Write("text.desc", std::string("form type=2\npage 300 200\nobject CEditLongOb E 80 60 280 90 Text=\"40\"\n"));
    // The refusal is status 2, with a message that gives the file, the line and the ValueID way,
    // and no output file is left behind.
    EXPECT_EQ(Tool({"make", Path("text.desc"), Path("text.qxr")}), 2);
    EXPECT_NE(m_err.find("text.desc:3: CEditLongOb does not keep Text=\"40\" in the form (it still reads \"\"): "
                         "it shows its variable's value when the form runs: bind it with ValueID=ID"),
              std::string::npos)
        << m_err;
    EXPECT_FALSE(QFile::exists(Path("text.qxr")));
}

// A made form (plain and gzip) runs in qxform modal as in qxform session: the same objects,
// found by name in the dialog's view, with the same values.
TEST_F(FormToolFixture, AMadeFormRunsModalAsItRunsInASession)
{
    Write("form.desc", std::string("form type=2 text=\"Modal\"\npage 300 200\n"
                                   "object CTextOb Title 10 10 290 40 Text=\"Pump station north\"\n"
                                   "object CBorderOb Lamp 20 60 80 100 BackColor=255\n"));
    // The same made form runs in both modes, plain and packed.
    for (const char* packing : {"", "--gzip"}) {
        SCOPED_TRACE(*packing ? packing : "plain");
        QStringList make{"make", Path("form.desc"), Path("form.qxr")};
        if (*packing)
            make << packing;
        ASSERT_EQ(Tool(make), 0) << m_err;
        const std::string lines = "start\nget Title Text\nget Lamp BackColor\n";
        ASSERT_EQ(Run(lines, {}, "form.qxr"), 0) << m_err;
        const std::vector<std::string> inSession = m_out;
        EXPECT_EQ(inSession,
                  (std::vector<std::string>{"Title.Text = Pump station north", "Lamp.BackColor = 255"}));
        // The fourth argument runs the form as a modal dialog. Its output holds more than the
        // values read, so only the Title. and Lamp. lines are compared, and "started" must appear.
        ASSERT_EQ(Run(lines, {}, "form.qxr", "modal"), 0) << m_err;
        std::vector<std::string> inModal;
        for (const std::string& line : m_out)
            if (line.rfind("Title.", 0) == 0 || line.rfind("Lamp.", 0) == 0)
                inModal.push_back(line);
        EXPECT_EQ(inModal, inSession) << m_err;
        EXPECT_TRUE(std::find(m_out.begin(), m_out.end(), "started") != m_out.end()) << m_err;
    }
}

TEST_F(FormToolFixture, MakeGivesThePageObjectsAndHostedControlsTheirScripts)
{
    // The viewer's page without a layer line reads back as well. A hosted control's events are
    // named by the numbers the control fires them by (its class is not made: no ocx. key).
    Write("form.desc",
          std::string(
              "form type=2\npage 300 200 viewer=1 script.Initialize=\"Greeting.Text = \\\"Started\\\"\"\n"
              "object CTextOb Greeting 10 10 150 30 Text=\"Waiting\" "
              "script.PumpData=\"This.Text = Pump.Period\\x0AThis.Left = 20\"\n"
              "object CGMGenericOcx Pump 10 40 150 60 clsid={9CC2720F-B2D6-11D2-9785-0060082D5F6C} "
              "event.1.Tick=\"Frame1.PumpDataAll\" event.-600.Click=\"MsgBox 1\"\n"));
    // The program subcommand prints the script generated from the made form.
    ASSERT_EQ(Tool({"make", Path("form.desc"), Path("form.qxr")}), 0) << m_err;
    ASSERT_EQ(Tool({"program", Path("form.qxr")}), 0) << m_err;
    const std::string program = Dumped();
    // Page scripts go to Page1 and object scripts to their object's name. A hosted control's
    // events become Pump_Ctl_<name> whatever their numbers (1 and -600). Lines are joined with
    // CRLF, while the \x0A inside a script stays a bare LF.
    for (const char* procedure :
         {"Sub Page1_Initialize()\r\nDim This : Set This = Page1\r\nGreeting.Text = \"Started\"\r\nEnd Sub "
          "\r\n",
          "Sub Greeting_PumpData()\r\nDim This : Set This = Greeting\r\nThis.Text = Pump.Period\n"
          "This.Left = 20\r\nEnd Sub \r\n",
          "Sub Pump_Ctl_Tick()\r\nDim This : Set This = Pump\r\nFrame1.PumpDataAll\r\nEnd Sub \r\n",
          "Sub Pump_Ctl_Click()\r\nDim This : Set This = Pump\r\nMsgBox 1\r\nEnd Sub \r\n"})
        EXPECT_NE(program.find(procedure), std::string::npos) << procedure << "\n" << program;
}

TEST_F(FormToolFixture, MakeGivesActionObjectsTheirActions)
{
    // A set point's record holds its station and target inside a form document: a dump that
    // reads the form back would fail on any other layout.
    Write("form.desc",
          std::string("form type=2\nstation 1 name=\"PLANT\"\n"
                      "tag 20 name=\"Level\" station=1 address=16 kind=0 type=1\npage 300 200\n"
                      "object CActionButtonOb Go 10 10 80 40 action=hyperlink:second.dfn\n"
                      "object CActionTextOb Call 10 50 80 70 action=call:NORTH\n"
                      "object CActionAreaOb Set 10 80 80 100 action=setpoint sp.tag=20 sp.input=0 "
                      "sp.formula=\"%user_input%*2\" sp.confirm=1 sp.message=\"Write %new_value%?\" "
                      "sp.inputs=Low:1,High:2\n"
                      "object CActionAreaOb ByName 10 110 80 130 action=setpoint sp.tagname=\"RUN\" "
                      "sp.input=3\n"));
    // Dump must read back every action record that make writes.
    ASSERT_EQ(Tool({"make", Path("form.desc"), Path("form.qxr")}), 0) << m_err;
    ASSERT_EQ(Tool({"dump", Path("form.qxr")}), 0) << m_err;
    // Dump prints each action as make reads it (the title and message the viewer's texts when not
    // given): made again, the form has the same bytes.
    const std::vector<std::string> objects(m_out.end() - 4, m_out.end());
    // Set's station comes out as 1, the station of its tag 20. Defaults are printed for the title,
    // message, description, range and initial value, so the dump is a complete description.
    EXPECT_EQ(
        objects,
        (std::vector<std::string>{
            "object CActionButtonOb Go 10 10 80 40 layer=0 action=hyperlink:second.dfn",
            "object CActionTextOb Call 10 50 80 70 layer=0 action=call:NORTH",
            "object CActionAreaOb Set 10 80 80 100 layer=0 action=setpoint sp.station=1 sp.tag=20 sp.input=0 "
            "sp.formula=\"%user_input%*2\" sp.confirm=1 sp.message=\"Write %new_value%?\" sp.title=\"New "
            "value\" "
            "sp.description=\"\" sp.min=0 sp.max=32767 sp.initial=0 sp.showinitial=0 sp.inputs=Low:1,High:2",
            "object CActionAreaOb ByName 10 110 80 130 layer=0 action=setpoint sp.station=1 "
            "sp.tagname=\"RUN\" "
            "sp.input=3 sp.formula=\"\" sp.confirm=0 sp.message=\"Do you want to write the value "
            "%new_value%?\" "
            "sp.title=\"New value\" sp.description=\"\" "
            "sp.min=0 sp.max=32767 sp.initial=0 sp.showinitial=0",
        }));
    Write("again.desc", Dumped());
    // Made from its own dump, the form has the same bytes as the first make.
    ASSERT_EQ(Tool({"make", Path("again.desc"), Path("again.qxr")}), 0) << m_err;
    EXPECT_EQ(Read("again.qxr"), Read("form.qxr"));
    // The hyperlink action is readable by name as HyperlinkDestination when the form runs.
    EXPECT_EQ(Run("start\nget Go HyperlinkDestination\n", {}, "form.qxr"), 0) << m_err;
    EXPECT_EQ(m_out, (std::vector<std::string>{"Go.HyperlinkDestination = second.dfn"}));
}

TEST_F(FormToolFixture, MakeRefusesABadLineAndWritesNothing)
{
    // A class id that is never made: no ocx. key asks for the control.
    constexpr const char* kSomeClass = "{9CC2720F-B2D6-11D2-9785-0060082D5F6C}";
    struct Case
    {
        const char* name;
        std::string desc;
        int line;
        // When set, the whole message after "bad.desc:N: " must match this text up to the line
        // end.
        const char* why = nullptr;
    };
    const Case cases[] = {
        {"no form line first", "station 1 name=\"A\"\n", 1},
        {"unknown command", "form type=2\nbogus\n", 2},
        {"unclosed text", "form type=2 text=\"abc\n", 1},
        {"unknown escape", "form type=2 text=\"a\\qb\"\n", 1},
        {"a number out of range", "form type=2\nstation 1 name=\"A\" slave=256\n", 2},
        {"a station twice", "form type=2\nstation 1 name=\"A\"\nstation 1 name=\"B\"\n", 3},
        {"a tag of no station", "form type=2\ntag 1 name=\"T\" station=4 address=1 kind=0 type=2\n", 2},
        {"a string tag's length",
         "form type=2\nstation 1 name=\"A\"\ntag 1 name=\"T\" station=1 address=1 kind=0 "
         "type=5 length=247\n",
         3},
        {"an unknown key", "form type=2\nvalues a=1 c=2\n", 2},
        {"a key twice", "form type=2\nvalues a=1 a=2\n", 2},
        {"no such class", "form type=2\nobject CNothing X 0 0 1 1\n", 2},
        {"a class that is no form object", "form type=2\nobject CStation X 0 0 1 1\n", 2},
        {"an unknown property", "form type=2\nobject CHyperOb X 0 0 1 1 Nope=1\n", 2},
        {"an object short of its edges", "form type=2\nobject CHyperOb X 0 0 1\n", 2},
        {"an empty description", "", 1},
        {"an action on an object without one", "form type=2\nobject CTextOb X 0 0 1 1 action=call:A\n", 2},
        {"an unknown action", "form type=2\nobject CActionTextOb X 0 0 1 1 action=jump:A\n", 2},
        {"a link without its destination", "form type=2\nobject CActionTextOb X 0 0 1 1 action=hyperlink\n",
         2},
        {"a set point's key without a set point",
         "form type=2\nobject CActionTextOb X 0 0 1 1 action=call:A sp.tag=1\n", 2},
        {"a set point without its target", "form type=2\nobject CActionTextOb X 0 0 1 1 action=setpoint\n",
         2},
        {"a discrete input without its value",
         "form type=2\nobject CActionTextOb X 0 0 1 1 action=setpoint sp.tag=1 sp.inputs=Low\n", 2},
        {"a hosted control without its class", "form type=2\nobject CGMGenericOcx X 0 0 1 1\n", 2},
        {"a hosted control of no registered class",
         "form type=2\nobject CGMGenericOcx X 0 0 1 1 clsid=Nobody.Class.1 ocx.Value=1\n", 2},
        {"a hosted control's property on another object", "form type=2\nobject CHyperOb X 0 0 1 1 ocx.A=1\n",
         2},
        {"an event script of no event", "form type=2\nobject CHyperOb X 0 0 1 1 script.Tick=\"A\"\n", 2},
        {"a command of no event", "form type=2\nobject CHyperOb X 0 0 1 1 command.Tick=26657\n", 2},
        {"a command numbered 0", "form type=2\nobject CHyperOb X 0 0 1 1 command.Click=0\n", 2},
        {"a command past 16 bits", "form type=2\nobject CHyperOb X 0 0 1 1 command.Click=65536\n", 2},
        {"a hosted control's event without its number",
         "form type=2\nobject CGMGenericOcx X 0 0 1 1 clsid=" + std::string(kSomeClass) +
             " event.Tick=\"A\"\n",
         2},
        {"a hosted control's event number 0",
         "form type=2\nobject CGMGenericOcx X 0 0 1 1 clsid=" + std::string(kSomeClass) +
             " event.0.Tick=\"A\"\n",
         2},
        {"a hosted control's event named by no script name",
         "form type=2\nobject CGMGenericOcx X 0 0 1 1 clsid=" + std::string(kSomeClass) +
             " event.1.1st=\"A\"\n",
         2},
        {"a hosted control's event twice",
         "form type=2\nobject CGMGenericOcx X 0 0 1 1 clsid=" + std::string(kSomeClass) +
             " event.1.Tick=\"A\" event.1.Tock=\"B\"\n",
         2},
        {"a hosted control's event on another object",
         "form type=2\nobject CHyperOb X 0 0 1 1 event.1.Tick=\"A\"\n", 2},
        // Values the record does not keep: the form would run without them.
        {"a gauge's value", "form type=2\nobject CGaugeRt G 0 0 40 100 Value=30\n", 2},
        {"a pointer's value", "form type=2\nobject CPointerRt P 0 0 40 100 Value=30\n", 2},
        // An edit's text goes to its window, which a form being made has not: the text would be
        // lost, bound (its variable's text shows) or not (it shows nothing).
        {"an edit's text", "form type=2\nobject CEditLongOb E 0 0 40 20 Text=\"12\"\n", 2},
        {"a bound edit's text", "form type=2\nobject CEditCtrlOb E 0 0 40 20 ValueID=20 Text=\"abc\"\n", 2},
        {"a multi-line edit's text",
         "form type=2\npage 300 200\nobject CTextOb T 0 0 9 9\nobject CMLEditOb M 0 30 40 60 Text=\"a b\"\n",
         4},
        {"an AutoRecord the page has not", "form type=2\npage 300 200 autorecord=3\n", 2},
        // The frame's client size: a window's on each side.
        {"a frame of no width", "form type=2\npage 300 200 frame=0x100\n", 2},
        {"a frame without its height", "form type=2\npage 300 200 frame=150\n", 2},
        {"a frame past a window's reach", "form type=2\npage 300 200 frame=150x32768\n", 2},
        // A form's own variables: scripts name them, relative ids reach 256.
        {"a local without its type", "form type=2\nlocal Amount\n", 2},
        {"a local of no type", "form type=2\nlocal Amount float value=\"1\"\n", 2},
        {"a local named by no script name", "form type=2\nlocal 1st long\n", 2},
        {"a local twice", "form type=2\nlocal Amount long\nlocal AMOUNT double\n", 3},
        {"a local kept as 2", "form type=2\nlocal Amount long keep=2\n", 2},
        {"a local with a key of no local", "form type=2\nlocal Amount long text=\"1\"\n", 2},
        {"257 locals", "form type=2\n" + ManyLocals(257), 258},
        // What the form has not: an object it would never show, a set point that would write nothing.
        {"an object on a layer the page has not",
         "form type=2\npage 400 260 viewer=1\nlayer 0 \"E\"\nobject CTextOb T 10 10 390 40 layer=7\n", 4,
         "no layer 7 above this line"},
        {"an object on a layer of a page without layers", "form type=2\nobject CTextOb T 10 10 390 40 layer=1\n", 2,
         "no layer 1 above this line"},
        {"a set point on a tag the form has not",
         "form type=2\npage 400 260 viewer=1\nlayer 0 \"E\"\n"
         "object CActionButtonOb T 10 10 390 40 layer=0 action=setpoint sp.tag=99\n",
         4, "no tag 99 above this line"},
        {"a set point on a tag of another station",
         "form type=2\nstation 1 name=\"A\"\nstation 2 name=\"B\"\n"
         "tag 5 name=\"T\" station=2 address=1 kind=0 type=1\n"
         "object CActionButtonOb T 10 10 390 40 action=setpoint sp.tag=5\n",
         5, "tag 5 is of station 2, not of station 1"},
    };
    // The same bad.desc is reused, and each case must give status 2, name its line and leave no
    // bad.qxr.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("bad.desc", c.desc);
        EXPECT_EQ(Tool({"make", Path("bad.desc"), Path("bad.qxr")}), 2);
        EXPECT_NE(m_err.find("bad.desc:" + std::to_string(c.line) + ":"), std::string::npos) << m_err;
        if (c.why) {
            // The full message, fixed on both sides by the line prefix and the newline, guards
            // against a fragment matching inside another message.
            EXPECT_NE(m_err.find(std::string("bad.desc:") + std::to_string(c.line) + ": " + c.why + "\n"),
                      std::string::npos)
                << m_err;
        }
        EXPECT_FALSE(QFile::exists(Path("bad.qxr")));
    }
    // Make without an output path is a usage error, also status 2.
    EXPECT_EQ(Tool({"make", Path("bad.desc")}), 2);
}

} // namespace

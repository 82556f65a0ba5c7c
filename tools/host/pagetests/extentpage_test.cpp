// Texts of one character a register (a label of Type 3, Format 10) at the end of the unit's
// address space, through qxhost --page on the simulated unit, the unit's memory read back: a
// text that ends on the last register is written and read; one that passes it is refused at its
// binding (the put told, "?" with status 3), nothing sent, and no run ever wraps onto register 0.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hosttest::SRun;

class QxHostExtent : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        // A set point at 0x0010 and a marker in every register the cases may reach.
        StartUnit("word 0x0010 1234\n"
                  "word 0x0000 7 7 7 7\nword 0x0060 7 7 7 7\n"
                  "word 0x0064 120 120 120 120\n"
                  "word 0xFF38 120 120 120 120\nword 0xFF9C 120 120 120 120\nword 0xFFFC 120 120 120 120\n");
    }

    // A page of the engine and one wide-string label at the address, LengthMax registers long.
    std::string Page(long address, long lengthMax) const
    {
        return WriteFile("extent.page", EngineLines() +
                                            "control lbl PellinX.DynLabelCtrl.1 0 30 200 20\n"
                                            "param Type 3\nparam Format 10\nparam Address " +
                                            std::to_string(address) + "\nparam LengthMax " +
                                            std::to_string(lengthMax) + "\n");
    }

    // The register runs the unit was asked for: reads (functions 3 and 4) and writes (6 and
    // 16), from their Modbus/TCP records (a 7-byte header, the function, the first register,
    // the count).
    struct SRun_
    {
        uint32_t first;
        uint32_t count;
    };
    std::vector<SRun_> RegisterRuns() const
    {
        std::vector<SRun_> runs;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() < 12 || (b[7] != 3 && b[7] != 4 && b[7] != 6 && b[7] != 16))
                continue;
            const uint32_t count = b[7] == 6 ? 1 : uint32_t(b[10]) << 8 | b[11];
            runs.push_back({uint32_t(b[8]) << 8 | b[9], count});
        }
        return runs;
    }
    // True when a run passed 0xFFFF.
    bool AnyRunPastTheEnd() const
    {
        for (const SRun_& run : RegisterRuns())
            if (run.count <= 127 && run.first + run.count > 0x10000)
                return true;
        return false;
    }
    // True when a run reached a register of [first, end).
    bool AnyRunWithin(uint32_t first, uint32_t end) const
    {
        for (const SRun_& run : RegisterRuns())
            if (run.count <= 127 && run.first < end && run.first + run.count > first)
                return true;
        return false;
    }
};

TEST_F(QxHostExtent, TextsAtTheEndOfTheAddressSpace)
{
    const struct
    {
        const char* what;
        long address;
        long lengthMax;
        bool inside;
    } cases[] = {
        {"200 registers ending on 65535", 65336, 200, true},
        {"one register at 65535", 65535, 1, true},
        {"200 registers from 65436: 100 past the end", 65436, 200, false},
        {"two registers from 65535", 65535, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearRequestLog();
        const std::string input = WriteFile("extent.input", "wait 1500\nset lbl.Value=abc\nwait 800\n");
        SRun run = Host(Page(c.address, c.lengthMax),
                        "--run-ms 300 --input '" + input + "' --print lbl.FormattedValue --print lbl.Status");
        EXPECT_FALSE(AnyRunPastTheEnd()) << run;
        // Nothing wrapped onto the registers from 0 on, and they are untouched.
        EXPECT_FALSE(AnyRunWithin(0, 0xFF00)) << run;
        EXPECT_EQ(m_sim.Word(0x0000), 7);
        EXPECT_EQ(m_sim.Word(0x0010), 1234);
        EXPECT_EQ(m_sim.Word(0x0063), 7);
        if (c.inside) {
            EXPECT_EQ(run.status, 0) << run;
            EXPECT_EQ(m_sim.Word(uint16_t(c.address)), 'a') << run;
            EXPECT_NE(run.out.find("lbl.FormattedValue=a"), std::string::npos) << run;
            EXPECT_NE(run.out.find("lbl.Status=0\n"), std::string::npos) << run;
        } else {
            EXPECT_EQ(run.status, 4) << run;
            EXPECT_NE(run.out.find("error lbl.Value"), std::string::npos) << run;
            EXPECT_EQ(m_sim.Word(uint16_t(c.address)), 120) << run;
            EXPECT_EQ(m_sim.Word(0xFFFF), 120) << run;
            EXPECT_NE(run.out.find("lbl.FormattedValue=?\n"), std::string::npos) << run;
            // Refused at the binding, as an address past 16 bits: nothing queued for the unit.
            EXPECT_NE(
                run.out.find("errortext lbl.Value The value is not written: the label has no register of "
                             "the unit to write to.\n"),
                std::string::npos)
                << run;
            EXPECT_NE(run.out.find("lbl.Status=3\n"), std::string::npos) << run;
        }
        // The marker back where a case wrote.
        for (uint32_t a = 0xFF38; a <= 0xFFFF; ++a)
            m_sim.SetWord(uint16_t(a), 120);
    }
}

// The bindings of a register text, a label and a grid column (format 10, one register a
// character), × addresses and extents at the edges of the unit's space: the one that ends on
// the last register reads and writes it; the rest read nothing, show "?", and the label's put
// is refused; no run passes 0xFFFF and the registers outside the binding keep their markers.
TEST_F(QxHostExtent, BindingsAndExtentsAtTheEdges)
{
    const struct
    {
        const char* what;
        const char* address;
        long lengthMax;
        bool inside;
    } cases[] = {
        {"65535, one register", "65535", 1, true}, {"65436 + 200", "65436", 200, false},
        {"100 + 70000", "100", 70000, false},      {"65616", "65616", 10, false},
        {"no number", "abc", 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string length = std::to_string(c.lengthMax);
        const std::string page =
            WriteFile("edges.page", EngineLines() +
                                        "control lbl PellinX.DynLabelCtrl.1 0 30 200 20\n"
                                        "param Type 3\nparam Format 10\nparam Address " +
                                        c.address + "\nparam LengthMax " + length +
                                        "\ncontrol grid PellinX.DynGridCtrl.1 0 60 300 100\nparam RowsNb 1\n"
                                        "param ColumnsNb 1\nparam ColType0 3\nparam ColFormat0 10\n"
                                        "param CheckLength0 1\nparam ColAddress0 " +
                                        c.address + "\nparam LengthMax0 " + length + "\n");
        const std::string input = WriteFile("edges.input", "wait 1500\nset lbl.Value=z\nwait 800\n");
        m_sim.ClearRequestLog();
        SRun run = Host(page, "--run-ms 300 --input '" + input +
                                  "' --print lbl.FormattedValue --print lbl.Status "
                                  "--print 'grid.CellFormattedValue(0,0)'");
        EXPECT_FALSE(AnyRunPastTheEnd()) << run;
        EXPECT_FALSE(AnyRunWithin(0, 100)) << "nothing wrapped onto register 0\n" << run;
        EXPECT_EQ(m_sim.Word(0x0000), 7);
        EXPECT_EQ(m_sim.Word(0x0010), 1234);
        EXPECT_EQ(m_sim.Word(0x0063), 7);
        EXPECT_EQ(m_sim.Word(0x0064), 120) << "register 100 untouched";
        EXPECT_EQ(m_sim.Word(0xFF9C), 120) << "register 65436 untouched";
        if (c.inside) {
            EXPECT_EQ(run.status, 0) << run;
            EXPECT_EQ(m_sim.Word(0xFFFF), 'z') << run;
            EXPECT_NE(run.out.find("lbl.FormattedValue=z\nlbl.Status=0\n"), std::string::npos) << run;
            EXPECT_NE(run.out.find("grid.CellFormattedValue(0,0)=z\n"), std::string::npos) << run;
        } else {
            EXPECT_EQ(run.status, 4) << "the label's put refused\n" << run;
            EXPECT_NE(run.out.find("error lbl.Value"), std::string::npos) << run;
            EXPECT_EQ(m_sim.Word(0xFFFF), 120) << run;
            EXPECT_NE(run.out.find("lbl.FormattedValue=?\n"), std::string::npos) << run;
            EXPECT_EQ(run.out.find("lbl.Status=0\n"), std::string::npos) << run;
            EXPECT_NE(run.out.find("grid.CellFormattedValue(0,0)=?\n"), std::string::npos) << run;
            EXPECT_FALSE(AnyRunWithin(100, 0x10000)) << "nothing read or written\n" << run;
        }
        m_sim.SetWord(0xFFFF, 120);
    }
}

// The one rule with the value's extent, on one page: labels and grid columns stored, a cell's
// and a label's binding put, a column a script adds, each × an address and an extent at the
// edges (a Long, a DWord or a Float at 65535, a text tag's and a wide string's registers past
// the last, 65616, 2^31, "abc", a name the station file lacks). Refused: "?" (the label with
// status 3, BadAddress, or 4 for a length no put takes) and a put told error 68, nothing asked
// of the unit; the registers next to them read and shown, and no run passes 0xFFFF. -1, no
// register, is no refused binding: a put to it is shown, and nothing is sent.
TEST_F(QxHostExtent, EveryBindingUnderTheExtentRule)
{
    // A unit that answers the cycle's polled reads, with the markers of SetUp's.
    m_sim.Stop();
    StartUnit("device family=0 version=5402\nword 0x0010 1234\nword 0x0000 7 7 7 7\n"
              "word 0x0064 120 120 120 120\nword 0xFF9C 120 120 120 120\nword 0xFFFC 120 120 120 120\n");
    const std::string plant = std::string(QXHOST_TAGBROWSE_SAMPLES) + "/plant.quorix";
    const auto withPlant = [&plant](std::string params) {
        if (const size_t at = params.find("PLANT"); at != std::string::npos)
            params.replace(at, 5, plant);
        return params;
    };
    const struct
    {
        const char* name;
        const char* params; // Type, Format, Address, LengthMax, ...
        const char* shown;  // null: a value read
        const char* status; // the label's
    } labels[] = {
        {"word65535", "param Type 3\nparam Address 65535\n", "120", "0"},
        {"word0", "param Type 3\nparam Address 0\n", "7", "0"},
        {"float65534", "param Type 5\nparam Address 65534\n", nullptr, "0"},
        {"float65535", "param Type 5\nparam Address 65535\n", "?", "3"},
        {"long65535", "param Type 4\nparam Address 65535\n", "?", "3"},
        {"dword65535", "param Type 10\nparam Address 65535\n", "?", "3"},
        {"texttag", "param Type 12\nparam Address 65535\nparam LengthMax 4\n", "?", "3"},
        {"wide65436", "param Type 3\nparam Format 10\nparam Address 65436\nparam LengthMax 200\n", "?", "3"},
        {"wide100", "param Type 3\nparam Format 10\nparam Address 100\nparam LengthMax 70000\n", "?", "4"},
        {"at65616", "param Type 3\nparam Address 65616\n", "?", "3"},
        {"at2p31", "param Type 3\nparam Address 2147483648\n", "?", "3"},
        {"abc", "param Type 3\nparam Address abc\n", "?", "3"},
        {"nowhere", "param Type 3\nparam StationFile PLANT\nparam TagName Nowhere\n", "?", "3"},
        // An engineer-format address is its terminal's number too: past the last terminal (255).
        {"eng300", "param Type 3\nparam Format 9\nparam Address 300\n", "?", "3"},
        // Put: a Word's register 65535, then a Float's type (two registers from it).
        {"put", "param Type 3\nparam Address 0\n", "?", "3"},
        // No register (-1, the unbound label): the value put is only shown, as good, nothing sent.
        {"unbound", "param Type 3\nparam Address -1\n", "5", "0"},
    };
    const struct
    {
        const char* name;
        const char* params; // the column's: ColType0, ColFormat0, ColAddress0, ...
        const char* shown;  // its first row's; null: a value read
    } columns[] = {
        {"word65535", "param ColType0 3\nparam ColAddress0 65535\n", "120"},
        {"float65535", "param ColType0 5\nparam ColAddress0 65535\n", "?"},
        {"dword65535", "param ColType0 10\nparam ColAddress0 65535\n", "?"},
        {"wide65436",
         "param ColType0 3\nparam ColFormat0 10\nparam CheckLength0 1\nparam ColAddress0 65436\n"
         "param LengthMax0 200\n",
         "?"},
        {"wide100",
         "param ColType0 3\nparam ColFormat0 10\nparam CheckLength0 1\nparam ColAddress0 100\n"
         "param LengthMax0 70000\n",
         "?"},
        {"at65616", "param ColType0 3\nparam ColAddress0 65616\n", "?"},
        {"at2p31", "param ColType0 3\nparam ColAddress0 2147483648\n", "?"},
        {"abc", "param ColType0 3\nparam ColAddress0 abc\n", "?"},
        {"nowhere", "param ColType0 3\nparam StationFile PLANT\nparam ColTagName0 Nowhere\n", "?"},
        {"eng300", "param ColType0 3\nparam ColFormat0 9\nparam ColAddress0 300\n", "?"},
        {"unbound", "param ColType0 3\nparam ColAddress0 -1\n", "5"},
    };
    // The station state reads its register as the label does, under the label's rule (stored only:
    // a script does not put its binding).
    const struct
    {
        const char* name;
        const char* params;
        const char* status;
    } states[] = {
        {"word65535", "param Type 3\nparam Address 65535\n", "0"},
        {"float65535", "param Type 5\nparam Address 65535\n", "3"},
        {"at65616", "param Type 3\nparam Address 65616\n", "3"},
        {"abc", "param Type 3\nparam Address abc\n", "3"},
    };
    std::string page = EngineLines();
    std::string input = "wait 1500\nset lput.Address=65535\nset lput.Type=5\n";
    std::string prints;
    int y = 30;
    for (const auto& c : labels) {
        const std::string name = std::string("l") + c.name;
        page += "control " + name + " PellinX.DynLabelCtrl.1 0 " + std::to_string(y) + " 90 14\n" +
                withPlant(c.params);
        prints += " --print " + name + ".FormattedValue --print " + name + ".Status";
        y += 16;
    }
    for (const auto& c : states) {
        const std::string name = std::string("s") + c.name;
        page += "control " + name + " PellinX.DynStationStateCtrl.1 0 " + std::to_string(y) + " 90 14\n" +
                c.params;
        prints += " --print " + name + ".Status";
        y += 16;
    }
    y = 30;
    for (const auto& c : columns) {
        const std::string name = std::string("g") + c.name;
        page += "control " + name + " PellinX.DynGridCtrl.1 100 " + std::to_string(y) +
                " 200 44\nparam RowsNb 1\nparam PollVisible 0\nparam ColumnsNb 1\n" + withPlant(c.params);
        prints += " --print '" + name + ".CellFormattedValue(0,0)'";
        y += 46;
    }
    // Rows of one column, each its own extent: a Float at 65533 (inside) and at 65535 (its row 1,
    // past). Its column 1's cell (0) is bound anew by puts onto a Float at 65535; a column a script
    // adds with a Float at 65535 reads nothing.
    page += "control grows PellinX.DynGridCtrl.1 320 30 200 80\nparam RowsNb 2\nparam PollVisible 0\n"
            "param ColumnsNb 2\nparam ColType0 5\nparam ColAddress0 65533\nparam ColAddressIncrement0 2\n"
            "param ColType1 3\nparam ColAddress1 65534\nparam ColAddressIncrement1 1\n";
    // Rows the column's step takes past either end: their cells name no register (they were left
    // without a cell: blank, a put refused as an invalid value).
    page += "control gstep PellinX.DynGridCtrl.1 320 120 200 80\nparam RowsNb 2\nparam PollVisible 0\n"
            "param ColumnsNb 2\nparam ColType0 3\nparam ColAddress0 65535\nparam ColAddressIncrement0 1\n"
            "param ColType1 3\nparam ColAddress1 0\nparam ColAddressIncrement1 -1\n";
    input += "set gstep.Cellvalue(0,1)=7\nset gstep.Cellvalue(1,1)=7\n";
    prints += " --print 'gstep.CellFormattedValue(0,1)' --print 'gstep.CellFormattedValue(1,1)'";
    input +=
        "set grows.CellAddress(1,0)=65535\nset grows.CellType(1,0)=5\n"
        "add grows.Columns PellinX.GridColumn Type=5 Address=65535\n"
        "wait 800\n"
        "set lput.Value=1.5\nset lfloat65535.Value=1.5\nset lwide65436.Value=z\nset sfloat65535.Value=1\n"
        "set grows.Cellvalue(0,1)=1.5\nset grows.Cellvalue(1,0)=1.5\nset grows.Cellvalue(2,0)=1.5\n"
        "set gfloat65535.Cellvalue(0,0)=1.5\n"
        "set lunbound.Value=5\nset gunbound.Cellvalue(0,0)=5\n"
        "wait 300\n";
    prints += " --print 'grows.CellFormattedValue(0,0)' --print 'grows.CellFormattedValue(0,1)'"
              " --print 'grows.CellFormattedValue(1,0)' --print 'grows.CellFormattedValue(1,1)'"
              " --print 'grows.CellFormattedValue(2,0)'";
    m_sim.ClearRequestLog();
    const SRun run = Host(WriteFile("rule.page", page), "--size 540x1000 --run-ms 300 --input '" +
                                                            WriteFile("rule.input", input) + "'" + prints);
    const auto has = [&run](const std::string& line) {
        return run.out.find(line + "\n") != std::string::npos;
    };
    for (const auto& c : labels) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("l") + c.name;
        EXPECT_TRUE(has(name + ".Status=" + c.status)) << run;
        if (c.shown) {
            EXPECT_TRUE(has(name + ".FormattedValue=" + c.shown)) << run;
        } else {
            EXPECT_FALSE(has(name + ".FormattedValue=?")) << run;
        }
    }
    for (const auto& c : states) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(has(std::string("s") + c.name + ".Status=" + c.status)) << run;
    }
    for (const auto& c : columns) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(has(std::string("g") + c.name + ".CellFormattedValue(0,0)=" + c.shown)) << run;
    }
    EXPECT_FALSE(has("grows.CellFormattedValue(0,0)=?")) << "a Float at 65533\n" << run;
    for (const char* cell : {"(0,1)", "(1,0)", "(2,0)"})
        EXPECT_TRUE(has(std::string("grows.CellFormattedValue") + cell + "=?")) << cell << "\n" << run;
    EXPECT_TRUE(has("grows.CellFormattedValue(1,1)=120")) << run;
    for (const char* cell : {"(0,1)", "(1,1)"})
        EXPECT_TRUE(has(std::string("gstep.CellFormattedValue") + cell + "=?")) << cell << "\n" << run;
    // The puts to a binding refused: told it names nothing (error 68), nothing written.
    EXPECT_EQ(run.status, 4) << run;
    for (const char* put :
         {"lput.Value", "lfloat65535.Value", "lwide65436.Value", "sfloat65535.Value", "grows.Cellvalue(0,1)",
          "grows.Cellvalue(1,0)", "grows.Cellvalue(2,0)", "gfloat65535.Cellvalue(0,0)", "gstep.Cellvalue(0,1)",
          "gstep.Cellvalue(1,1)"})
        EXPECT_TRUE(has(std::string("error ") + put + " 0x800A0044")) << put << "\n" << run;
    EXPECT_EQ(run.out.find("error add"), std::string::npos) << run;
    EXPECT_EQ(run.out.find("error lunbound"), std::string::npos) << run;
    EXPECT_EQ(run.out.find("error gunbound"), std::string::npos) << run;
    // Nothing asked past the last register, nor of the registers only a refused binding names.
    EXPECT_FALSE(AnyRunPastTheEnd()) << run;
    EXPECT_FALSE(AnyRunWithin(1, 65533)) << run;
    bool writes = false;
    for (const unitsim::CRequestRecord& record : m_sim.RequestLog())
        writes = writes || (record.bytes.size() > 7 && (record.bytes[7] == 6 || record.bytes[7] == 16));
    EXPECT_FALSE(writes) << run;
    for (uint32_t a : {0xFF9Cu, 0xFFFCu, 0xFFFDu, 0xFFFEu, 0xFFFFu})
        EXPECT_EQ(m_sim.Word(uint16_t(a)), 120) << a;
    EXPECT_EQ(m_sim.Word(0x0064), 120);
    EXPECT_EQ(m_sim.Word(0x0010), 1234);
}

// An engineer-format label's address is its terminal's number: the operator's click asks the
// unit for that terminal's description and writes its state where the unit says. At 300, past
// the last terminal, it was asked as terminal 44 (its texts offered, its word C written): now it
// names nothing, "?" with status 3, the click refused with a beep and nothing asked of the unit,
// as a binding past the last register. Terminal 44 itself is asked and written.
TEST_F(QxHostExtent, AnEngineerFormatLabelPastTheLastTerminalAsksNoTerminal)
{
    m_sim.Stop();
    StartUnit("device family=0 version=5402\nword 0x002C 0\nword 0x012C 0\nword 0xBA2C 0\nword 0xC12C 0\n"
              "word 0xC22C 0x0007\nword 0x0007 5\nstring 0xB800 \"OffA\"\nstring 0xB900 \"OnA\"\n");
    for (const char* address : {"300", "44"}) {
        SCOPED_TRACE(address);
        const bool past = std::string(address) == "300";
        m_sim.SetWord(0x0007, 5);
        const std::string page = WriteFile("eng.page", EngineLines() +
                                                           "control lbl PellinX.DynLabelCtrl.1 0 30 200 24\n"
                                                           "param Type 3\nparam Format 9\nparam WriteLevelReq 1\n"
                                                           "param Address " +
                                                           address + "\n");
        const std::string input =
            WriteFile("eng.input", std::string("wait 10000 for lbl ") + (past ? "50" : "1") +
                                       "\naccess 3\ndialog 206 select 201 1 ok\nclick lbl 5 5\n" +
                                       (past ? "" : "wait 5000 for dialog 206\nwait 1500\n"));
        m_sim.ClearRequestLog();
        const SRun run = Host(page, "--run-ms 300 --events --input '" + input +
                                        "' --print lbl.FormattedValue --print lbl.Status");
        EXPECT_EQ(run.status, 0) << run;
        bool tablesAsked = false;
        for (const SRun_& r : RegisterRuns())
            tablesAsked = tablesAsked || r.first >= 0xB800;
        if (past) {
            EXPECT_TRUE(run.out.find("lbl.FormattedValue=?\nlbl.Status=3\n") != std::string::npos) << run;
            EXPECT_NE(run.out.find("beep"), std::string::npos) << run;
            EXPECT_EQ(run.out.find("dialog 206"), std::string::npos) << run;
            EXPECT_FALSE(tablesAsked) << run;
            EXPECT_TRUE(RegisterRuns().empty()) << "register 300 read\n" << run;
            EXPECT_EQ(m_sim.Word(0x0007), 5) << run;
        } else {
            EXPECT_NE(run.out.find("dialog 206"), std::string::npos) << run;
            EXPECT_TRUE(tablesAsked) << run;
            EXPECT_EQ(m_sim.Word(0x0007), 1) << run;
        }
    }
}

// Indirect bindings, a label's and a grid cell's, whose pointer (a register of the unit) leads
// where the value passes the last register: a Float at 65535, a wide string of 100 at 65500, a
// text tag of 4 bytes at 65535. The rule a binding stored there has: "?" (the label with status
// 3, not the driver's failure, status 1), nothing of the value read, a put told 68 and nothing
// written. A pointer to a register where the value fits reads it.
TEST_F(QxHostExtent, IndirectBindingsWhosePointerLeadsPastTheEnd)
{
    m_sim.Stop();
    // Pointers at 0x0020.. to 65535, 65500, 65535, 0x0100 and 0x0102; the values at 0x0100.
    StartUnit("device family=0 version=5402\nword 0x0020 65535 65500 65535 256 258\n"
              "word 0x0100 16320 0 77\nword 0xFF9C 120 120 120 120\nword 0xFFDC 120 120 120 120\n"
              "word 0xFFFC 120 120 120 120\n");
    const struct
    {
        const char* name;
        const char* params; // after Indirect 1
        const char* put;    // null: a value read, not put
        const char* shown;  // null: a value other than "?"
    } labels[] = {
        {"float", "param Type 5\nparam Address 32\nparam WriteLevelReq 1\n", "1.5", "?"},
        {"wide", "param Type 3\nparam Format 10\nparam LengthMax 100\nparam Address 33\n", "z", "?"},
        {"texttag", "param Type 12\nparam LengthMax 4\nparam Address 34\n", "ab", "?"},
        {"floatinside", "param Type 5\nparam Address 35\n", nullptr, nullptr},
        {"wordinside", "param Type 3\nparam Address 36\n", nullptr, "77"},
    };
    std::string page = EngineLines();
    std::string input = "wait 1500\naccess 3\n";
    std::string prints;
    int y = 30;
    for (const auto& c : labels) {
        const std::string name = std::string("l") + c.name;
        page += "control " + name + " PellinX.DynLabelCtrl.1 0 " + std::to_string(y) +
                " 90 14\nparam Indirect 1\n" + c.params;
        prints += " --print " + name + ".FormattedValue --print " + name + ".Status";
        if (c.put)
            input += "set " + name + ".Value=" + c.put + "\n";
        y += 16;
    }
    // The grid's cells the same: a Float column and a wide-string column through the pointers.
    page += "control grid PellinX.DynGridCtrl.1 100 30 300 80\nparam RowsNb 1\nparam PollVisible 0\n"
            "param ColumnsNb 3\nparam ColType0 5\nparam ColIndirect0 1\nparam ColAddress0 32\n"
            "param ColType1 3\nparam ColFormat1 10\nparam CheckLength1 1\nparam LengthMax1 100\n"
            "param ColIndirect1 1\nparam ColAddress1 33\n"
            "param ColType2 3\nparam ColIndirect2 1\nparam ColAddress2 36\n";
    input += "set grid.Cellvalue(0,0)=1.5\nset grid.Cellvalue(1,0)=z\nwait 800\n";
    // The operator's click on the label whose pointer leads past the end: a beep, no dialog.
    input += "dialog 203 set 201 2 ok\nclick lfloat 5 5\nwait 500\n";
    prints += " --print 'grid.CellFormattedValue(0,0)' --print 'grid.CellFormattedValue(1,0)'"
              " --print 'grid.CellFormattedValue(2,0)'";
    m_sim.ClearRequestLog();
    const SRun run = Host(WriteFile("indirect.page", page),
                          "--run-ms 300 --events --input '" + WriteFile("indirect.input", input) + "'" + prints);
    const auto has = [&run](const std::string& line) {
        return run.out.find(line + "\n") != std::string::npos;
    };
    for (const auto& c : labels) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("l") + c.name;
        if (c.shown && std::string(c.shown) == "?") {
            EXPECT_TRUE(has(name + ".FormattedValue=?")) << run;
            EXPECT_TRUE(has(name + ".Status=3")) << run;
        } else {
            EXPECT_FALSE(has(name + ".FormattedValue=?")) << run;
            EXPECT_TRUE(has(name + ".Status=0")) << run;
            if (c.shown) {
                EXPECT_TRUE(has(name + ".FormattedValue=" + c.shown)) << run;
            }
        }
        if (c.put) {
            EXPECT_TRUE(has("error " + name + ".Value 0x800A0044")) << run;
        }
    }
    EXPECT_TRUE(has("grid.CellFormattedValue(0,0)=?")) << run;
    EXPECT_TRUE(has("grid.CellFormattedValue(1,0)=?")) << run;
    EXPECT_TRUE(has("grid.CellFormattedValue(2,0)=77")) << run;
    for (const char* put : {"grid.Cellvalue(0,0)", "grid.Cellvalue(1,0)"})
        EXPECT_TRUE(has(std::string("error ") + put + " 0x800A0044")) << put << "\n" << run;
    EXPECT_EQ(run.status, 4) << "the refused puts\n" << run;
    EXPECT_TRUE(has("beep")) << run;
    EXPECT_EQ(run.out.find("dialog 203"), std::string::npos) << run;
    // Nothing of the values read or written: only the pointers and the values at 0x0100.
    EXPECT_FALSE(AnyRunPastTheEnd()) << run;
    EXPECT_FALSE(AnyRunWithin(0xFF00, 0x10000)) << run;
    bool writes = false;
    for (const unitsim::CRequestRecord& record : m_sim.RequestLog())
        writes = writes || (record.bytes.size() > 7 && (record.bytes[7] == 6 || record.bytes[7] == 16));
    EXPECT_FALSE(writes) << run;
    for (uint32_t a : {0xFF9Cu, 0xFFDCu, 0xFFFEu, 0xFFFFu})
        EXPECT_EQ(m_sim.Word(uint16_t(a)), 120) << a;
}

// An indirect engineer-format label and grid cell write where their pointer leads, described
// as the terminal the pointer names: a numeric terminal's text at its own registers, a
// two-state terminal's state at the register its word C names. The label wrote its text over its
// own pointer (every later poll read elsewhere), and both took word C for a pointer, writing the
// state where the register word C names pointed. A pointer past the last terminal names none:
// nothing is written.
TEST_F(QxHostExtent, AnIndirectTerminalIsWrittenWhereItsPointerLeads)
{
    // The label's pointer at 5, the cell's at 6, to terminals 20 and 24 (or past the last); the
    // pointers' own registers are terminals too, whose description must not be taken.
    const std::string numeric = "device family=5 version=0x0405\nuser \"\" level=3\n"
                                "word 0x0005 20 24 77\nlong 0x0014 1088421888\nlong 0x0018 1088421888\n"
                                "word 0xBA05 1 1\nword 0xBA14 1\nword 0xBA18 1\n"
                                "param analog 0x0005 type=float decimals=2\n"
                                "param analog 0x0006 type=float decimals=2\n"
                                "param analog 0x0014 type=float decimals=2\n"
                                "param analog 0x0018 type=float decimals=2\n";
    const std::string twoState = "device family=0 version=5402\nuser \"\" level=3\n"
                                 "word 0x0005 20 24 77\nword 0x0014 0\nword 0x0018 0\n"
                                 "word 0xBA05 0 0\nword 0xC205 0x0020 0x0021\nword 0x0020 0x0777 0x0778\n"
                                 "word 0xBA14 0\nword 0xC214 0x0030\nword 0xBA18 0\nword 0xC218 0x0031\n"
                                 "word 0x012C 0 0\nword 0xBA2C 0\nword 0xC22C 0x0032\n"
                                 "string 0xB800 \"Off0\"\nstring 0xB900 \"On0\"\n";
    const struct
    {
        const char* what;
        const std::string* unit;
        int type;
        const char* pointers; // the words at 5 and 6, when not the unit's
        const char* labelAnswer;
        const char* cellKeys;
        // Where the label's and the cell's values must land, and what they hold.
        std::vector<std::pair<uint16_t, uint16_t>> held;
    } cases[] = {
        {"numeric", &numeric, 5, nullptr, "dialog 226 set 201 7.5 ok\n",
         "key RETURN\ntype 8.25\nkey RETURN\nkey ESCAPE\n",
         {{0x14, 0x372E}, {0x15, 0x3530}, {0x16, 0}, {0x18, 0x382E}, {0x19, 0x3235}, {0x1A, 0}}},
        {"two-state", &twoState, 3, nullptr, "dialog 206 select 201 1 ok\n", "key DOWN\nkey DOWN\nkey RETURN\n",
         {{0x30, 1}, {0x31, 1}}},
        {"two-state past the last terminal", &twoState, 3, "300 300", "dialog 206 select 201 1 ok\n",
         "key DOWN\nkey DOWN\nkey RETURN\n", {{0x32, 0}, {0x012C, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.Stop();
        StartUnit(*c.unit);
        const bool past = c.pointers != nullptr;
        if (past) {
            m_sim.SetWord(0x0005, 300);
            m_sim.SetWord(0x0006, 300);
        }
        const std::string type = std::to_string(c.type);
        const std::string page = WriteFile(
            "indirectterminal.page",
            EngineLines() + "control lf PellinX.DynLabelCtrl.1 0 30 200 24\nparam Type " + type +
                "\nparam Format 9\nparam Indirect 1\nparam Address 5\nparam WriteLevelReq 1\n"
                "control g PellinX.DynGridCtrl.1 0 100 400 80\nparam RowsNb 1\nparam ColumnsNb 1\n"
                "param ColAddress0 6\nparam ColType0 " + type +
                "\nparam ColFormat0 9\nparam ColIndirect0 1\nparam ColWriteLevelReq0 1\n");
        std::string input = std::string(past ? "wait 1500\n" : "wait 10000 for lf 1\nwait 10000 for cell g 0 0\n") +
                            "access 3\n" + (past ? "" : c.labelAnswer) + "click lf 5 5\n";
        input += past ? "wait 10000 for box 257\n" : std::string("wait 10000 for dialog ") +
                                                          (c.type == 5 ? "226" : "206") + "\n";
        input += std::string("cell g 0 0\nclickcell g 0 0\n") + c.cellKeys;
        m_sim.ClearRequestLog();
        const SRun run = Host(page, "--run-ms 300 --events --input '" +
                                        WriteFile("indirectterminal.input", input) + "'");
        EXPECT_EQ(run.status, 0) << run;
        if (past) {
            EXPECT_NE(run.out.find("box [257]"), std::string::npos) << run;
        }
        // The pointers and what the pointers' own terminals name untouched.
        EXPECT_EQ(m_sim.Word(0x0005), past ? 300 : 20) << run;
        EXPECT_EQ(m_sim.Word(0x0006), past ? 300 : 24) << run;
        EXPECT_EQ(m_sim.Word(0x0007), 77) << run;
        EXPECT_EQ(m_sim.Word(0x0777), 0) << run;
        EXPECT_EQ(m_sim.Word(0x0778), 0) << run;
        for (const auto& [address, word] : c.held)
            EXPECT_EQ(m_sim.Word(address), word) << address << "\n" << run;
        bool elsewhere = false;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() < 12 || (b[7] != 6 && b[7] != 16))
                continue;
            const uint16_t first = uint16_t(b[8] << 8 | b[9]);
            bool expected = false;
            for (const auto& place : c.held)
                expected = expected || (!past && place.first == first);
            elsewhere = elsewhere || !expected;
        }
        EXPECT_FALSE(elsewhere) << "a write outside the terminals the pointers name\n" << run;
    }

    // The cell's pointer moved after the unit described its terminal: the terminal it names now
    // is asked, and the value written there.
    m_sim.Stop();
    StartUnit(numeric + "long 0x001C 1090519040\nword 0xBA1C 1\nparam analog 0x001C type=float decimals=2\n");
    const std::string page = WriteFile(
        "movedpointer.page",
        EngineLines() + "control lp PellinX.DynLabelCtrl.1 0 30 200 24\nparam Type 3\nparam Address 6\n"
                        "control g PellinX.DynGridCtrl.1 0 100 400 80\nparam RowsNb 1\nparam ColumnsNb 1\n"
                        "param ColAddress0 6\nparam ColType0 5\nparam ColFormat0 9\nparam ColIndirect0 1\n"
                        "param ColWriteLevelReq0 1\n");
    const SRun moved = Host(page, "--run-ms 300 --events --input '" +
                                      WriteFile("movedpointer.input",
                                                "wait 10000 for cell g 0 0\naccess 3\nset lp.Value=28\n"
                                                "wait 10000 for cell g 0 0 8.000000\ncell g 0 0\nclickcell g 0 0\nkey RETURN\n"
                                                "type 8.25\nkey RETURN\nkey ESCAPE\n") +
                                      "'");
    EXPECT_EQ(moved.status, 0) << moved;
    EXPECT_EQ(m_sim.Word(0x0006), 28) << moved;
    EXPECT_NE(moved.out.find("cell g 0 0 8.000000\n"), std::string::npos) << "the new terminal's value\n" << moved;
    EXPECT_EQ(m_sim.Word(0x001C), 0x382E) << moved;
    EXPECT_EQ(m_sim.Word(0x001D), 0x3235) << moved;
    EXPECT_EQ(m_sim.Word(0x0018), 0x40E0) << "the terminal it named before\n" << moved;
}

// LengthMax on every way in, as the property pages keep it (1 to 246): a put outside it is
// refused, the label's and a column's stored one reads and writes nothing and shows "?" (kept as
// stored), a column a script adds with one is refused; the registers it would reach untouched.
TEST_F(QxHostExtent, LengthMaxOnEveryWayIn)
{
    const struct
    {
        const char* what;
        long stored;
        bool taken;
    } cases[] = {
        {"246 stored", 246, true},
        {"247 stored", 247, false},
        {"70000 stored", 70000, false},
        {"0 stored", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string length = std::to_string(c.stored);
        const std::string page = WriteFile(
            "length.page", EngineLines() +
                               "control lbl PellinX.DynLabelCtrl.1 0 30 200 20\n"
                               "param Type 3\nparam Format 10\nparam Address 100\nparam LengthMax " +
                               length +
                               "\ncontrol grid PellinX.DynGridCtrl.1 0 60 300 100\nparam RowsNb 1\n"
                               "param ColumnsNb 1\nparam ColType0 3\nparam ColFormat0 10\n"
                               "param CheckLength0 1\nparam ColAddress0 400\nparam LengthMax0 " +
                               length + "\n");
        const std::string input =
            WriteFile("length.input", "wait 1500\nset lbl.LengthMax=247\nset lbl.LengthMax=70000\n"
                                      "set grid.CellLengthMax(0,0)=247\n"
                                      "add grid.Columns PellinX.GridColumn Type=3 Format=10 Address=1000 "
                                      "CheckLength=1 LengthMax=70000\n"
                                      "wait 500\n");
        m_sim.ClearRequestLog();
        SRun run = Host(page, "--run-ms 300 --input '" + input +
                                  "' --print lbl.LengthMax --print lbl.FormattedValue --print lbl.Status "
                                  "--print 'grid.CellFormattedValue(0,0)'");
        EXPECT_EQ(run.status, 4) << "the refused puts\n" << run;
        for (const std::string& line :
             {std::string("error lbl.LengthMax 0x800A017C\nerrortext lbl.LengthMax Invalid property value.\n"
                          "error lbl.LengthMax 0x800A017C\n"),
              std::string("error grid.CellLengthMax(0,0) 0x800A017C\n"),
              std::string("error add grid.Columns"), "lbl.LengthMax=" + length + "\n"})
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run;
        const bool labelShown = run.out.find("lbl.FormattedValue=?\n") == std::string::npos;
        const bool cellShown = run.out.find("grid.CellFormattedValue(0,0)=?\n") == std::string::npos;
        EXPECT_EQ(labelShown, c.taken) << run;
        EXPECT_EQ(cellShown, c.taken) << run;
        if (!c.taken) {
            EXPECT_NE(run.out.find("lbl.Status=4\n"), std::string::npos) << run;
        }
        // Nothing read or written for a length refused.
        const bool reached = AnyRunWithin(100, 0x0600);
        EXPECT_EQ(reached, c.taken) << run;
        EXPECT_FALSE(AnyRunPastTheEnd()) << run;
    }
}

// A logged tag under the address rule: its TagAddress stored past 16 bits or below -1 downloads
// nothing (its low 16 bits were register 80's chronology, downloaded and drawn with status 5),
// and is named as not downloaded; a script's tag of one is refused.
TEST_F(QxHostExtent, LoggedTagsUnderTheAddressRule)
{
    m_sim.Stop();
    StartUnit("device family=0 version=5402\nclock 2024-06-01 12:00:00\n"
              "chrono analog count=40 step=60 start=2024-06-01T11:00:00 seed=3 variable=80 variables=1\n");
    const struct
    {
        const char* what;
        const char* stored;
        bool drawn;
    } cases[] = {
        {"register 80", "80", true}, {"65616, register 80 past 16 bits", "65616", false},
        {"-7", "-7", false},         {"-2", "-2", false},
        {"no number", "abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearRequestLog();
        const SRun run =
            Host(WriteFile("logged.page", EngineLines() +
                                              "control chart PellinX.DynChartCtrl.1 0 30 400 250\n"
                                              "param NumberLoggedTags 1\nparam Name0 Level\n"
                                              "param IsChronology0 1\nparam IsAnalog0 1\n"
                                              "param Color0 255\nparam TagAddress0 " +
                                              std::string(c.stored) + "\n"),
                 "--events --run-ms 3000 --print chart.Status");
        EXPECT_EQ(run.status, 0) << run;
        // Downloaded and ended well, or never asked: "requested" with nothing sent.
        EXPECT_NE(run.out.find(c.drawn ? "chart.Status=5\n" : "chart.Status=1\n"), std::string::npos)
            << run;
        const bool named =
            run.out.find("box [5521] Not downloaded, no table or tag of the unit given: 'Level'.\n") !=
            std::string::npos;
        EXPECT_EQ(named, !c.drawn) << run;
        // Downloaded: the chronology's pointers asked (function 0x1A); refused: nothing of it.
        bool asked = false;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog())
            asked = asked || (record.bytes.size() > 7 && record.bytes[7] == 0x1A);
        EXPECT_EQ(asked, c.drawn) << run;
    }
    // A script's tag of such an address is refused, not added.
    const std::string input =
        WriteFile("add.input", "add chart.LoggedTags PellinX.LoggedTag Name=Flow IsChronology=1 IsAnalog=1 "
                               "TagAddress=65616\n"
                               "add chart.LoggedTags PellinX.LoggedTag Name=Flow IsChronology=1 IsAnalog=1 "
                               "TagAddress=65535\n");
    const SRun run =
        Host(WriteFile("add.page", EngineLines() + "control chart PellinX.DynChartCtrl.1 0 30 400 250\n"),
             "--input '" + input + "' --run-ms 300");
    const size_t refused = run.out.find("error add chart.LoggedTags 0x800A017C\n"
                                        "errortext add chart.LoggedTags TagAddress=65616 refused");
    EXPECT_NE(refused, std::string::npos) << run;
    EXPECT_EQ(run.out.find("error add", refused + 1), std::string::npos) << "65535 is a register\n" << run;
}

// A label bound by name to a text tag of a station file, by a TagName put and stored, is held to
// the rule its Address, Type and LengthMax are: the file's register, type and text length judged
// whole. A text tag that fits (ending on the last register too) is read with the file's length;
// one past the last register shows "?" with status 3, a length outside 1 to 246 (300, 0) "?" with
// status 4, nothing of them read or written and a put told 68. The put's label read register
// 0x5600 before, which another label still polls: it went on showing that register's value as the
// tag's, status 0; the stored one loaded without the file's length and refused a good tag.
class QxHostExtentByName : public QxHostExtent
{
protected:
    static void SetUpTestSuite() { Store().Make({QXHOST_MULTIPELLIN, QXHOST_PELLINX, QXHOST_TAGBROWSE}); }
};

TEST_F(QxHostExtentByName, ALabelBoundByNameToATextTag)
{
    m_sim.Stop();
    StartUnit("device family=5\nuser \"\" level=3\nword 0x5600 4242\n"
              "word 0x0100 0x4142 0x4344 0x4546 0x4748 0x494A\n"
              "word 0xFFFB 0x4B4C 0x4D4E 0x4F50 0x5152 0x5354\n"
              "word 0x0200 0x5858\nword 0x0300 0x5858\n");
    const std::string file = WriteFile("edge.quorix", "station S slave=1\n"
                                                      "tag Inside address=0x100 type=5 textlength=10\n"
                                                      "tag AtTheEnd address=0xFFFB type=5 textlength=10\n"
                                                      "tag PastTheEnd address=0xFFFF type=5 textlength=3\n"
                                                      "tag TooLong address=0x200 type=5 textlength=300\n"
                                                      "tag NoLength address=0x300 type=5 textlength=0\n");
    const struct
    {
        const char* tag;
        const char* shown; // null: refused
        const char* status;
        const char* lengthMax; // as the file gives it
    } cases[] = {
        {"Inside", "ABCDEFGHIJ", "0", "10"}, {"AtTheEnd", "KLMNOPQRST", "0", "10"},
        {"PastTheEnd", nullptr, "3", "3"},   {"TooLong", nullptr, "4", "300"},
        {"NoLength", nullptr, "4", "0"},
    };
    // p<tag>: the put's label, s<tag>: the stored one. The put's label of a refused tag reads
    // 0x5600 until the put; of a good one nothing (-1), so that its first value is the tag's.
    std::string page = EngineLines() + "control poll PellinX.DynLabelCtrl.1 0 30 90 14\n";
    std::string first, put, after, prints;
    int y = 50;
    for (const auto& c : cases) {
        const std::string tag = c.tag;
        page += "control p" + tag + " PellinX.DynLabelCtrl.1 0 " + std::to_string(y) +
                " 90 14\nparam StationFile " + file + (c.shown ? "\nparam Address -1" : "") + "\ncontrol s" +
                tag + " PellinX.DynLabelCtrl.1 100 " + std::to_string(y) + " 90 14\nparam StationFile " +
                file + "\nparam TagName " + tag + "\n";
        y += 16;
        if (!c.shown)
            first += "wait 10000 for p" + tag + " 1\n";
        put += "set p" + tag + ".TagName=" + tag + "\n";
        after += c.shown ? "wait 10000 for p" + tag + " 1\nwait 10000 for s" + tag + " 1\n"
                         : "set p" + tag + ".Value=ab\nset s" + tag + ".Value=ab\n";
        for (const char* way : {"p", "s"})
            for (const char* what : {".FormattedValue", ".Status", ".LengthMax"})
                prints += std::string(" --print ") + way + tag + what;
    }
    m_sim.ClearRequestLog();
    const SRun run = Host(WriteFile("byname.page", page), "--run-ms 300 --events --input '" +
                                                              WriteFile("byname.input", first + put + after) +
                                                              "'" + prints);
    const auto has = [&run](const std::string& line) {
        return run.out.find(line + "\n") != std::string::npos;
    };
    for (const auto& c : cases) {
        for (const char* way : {"p", "s"}) {
            const std::string name = way + std::string(c.tag);
            SCOPED_TRACE(name);
            EXPECT_TRUE(has(name + ".FormattedValue=" + (c.shown ? c.shown : "?"))) << run;
            EXPECT_TRUE(has(name + ".Status=" + c.status)) << run;
            EXPECT_TRUE(has(name + ".LengthMax=" + c.lengthMax)) << run;
            if (!c.shown) {
                EXPECT_TRUE(has("error " + name + ".Value 0x800A0044")) << run;
            }
        }
    }
    EXPECT_EQ(run.status, 4) << "the refused puts of a value\n" << run;
    EXPECT_EQ(run.out.find(".TagName 0x"), std::string::npos) << "every name bound\n" << run;
    // The tags that fit read whole; of the refused ones nothing, and nothing written anywhere.
    bool inside = false, atTheEnd = false, refused = false, writes = false;
    for (const SRun_& r : RegisterRuns()) {
        inside = inside || (r.first == 0x0100 && r.count == 5);
        atTheEnd = atTheEnd || (r.first == 0xFFFB && r.count == 5);
        refused = refused || r.first == 0xFFFF || r.first == 0x0200 || r.first == 0x0300;
    }
    for (const unitsim::CRequestRecord& record : m_sim.RequestLog())
        writes = writes || (record.bytes.size() > 7 && (record.bytes[7] == 6 || record.bytes[7] == 16));
    EXPECT_TRUE(inside) << run;
    EXPECT_TRUE(atTheEnd) << run;
    EXPECT_FALSE(refused) << run;
    EXPECT_FALSE(AnyRunPastTheEnd()) << run;
    EXPECT_FALSE(writes) << run;
    EXPECT_EQ(m_sim.Word(0xFFFF), 0x5354);
    EXPECT_EQ(m_sim.Word(0x0200), 0x5858);
    EXPECT_EQ(m_sim.Word(0x0300), 0x5858);
}

} // namespace

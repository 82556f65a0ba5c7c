// A grid's writes on the simulated unit through qxhost's input file, in the order a plant sees
// them: the page loads, then the operator logs on (the `access` step) and edits; later the
// operator's level drops. What reaches the unit is read back from its registers.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hosttest::SRun;

class QxHostGridWrite : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        StartUnit("device family=1\n"
                  // Terminal 3 is numeric, its value shown with one decimal; the cell reads the
                  // float 6.0 there.
                  "word 0x0003 0x40C0 0\n"
                  "word 0xBA03 0x0001\n"
                  "param analog 0x0003 type=float decimals=1\n"
                  // Terminal 6 is numeric of no decimals; the cell reads the float 8.0.
                  "word 0x0006 0x4100 0\n"
                  "word 0xBA06 0x0001\n"
                  "param analog 0x0006 type=float decimals=0\n"
                  // Terminal 5 is two-state, Stopped or Running: its state is the word 0x0070.
                  "word 0x0005 7\n"
                  "word 0xBA05 0x8000\n"
                  "word 0xC105 2\n"
                  "string 0xB802 \"Stopped\"\n"
                  "string 0xB902 \"Running\"\n"
                  "word 0xC205 0x0070\n"
                  "word 0x0070 1\n"
                  // A bit, and a choice with its list.
                  "bit 0x0010 0\n"
                  "word 0x0020 1\n"
                  "list 0x0020 first=1 width=8 \"Off\" \"Auto\" \"Manual\"\n");
    }

    // A page of the engine and a grid of one cell: the column's address, type and format, and
    // the write level it needs.
    SRun Run(int address, int type, int format, int writeLevel, const std::string& input,
             const std::string& options = "") const
    {
        const std::string page =
            WriteFile("write.page", EngineLines() +
                                        "control grid PellinX.DynGridCtrl.1 0 30 300 200\n"
                                        "param RowsNb 1\nparam ColumnsNb 1\nparam ColAddress0 " +
                                        std::to_string(address) + "\nparam ColType0 " + std::to_string(type) +
                                        "\nparam ColFormat0 " + std::to_string(format) +
                                        "\nparam ColWriteLevelReq0 " + std::to_string(writeLevel) + "\n");
        // The page reads first; the operator logs on afterwards.
        const std::string path = WriteFile("write.input", "wait 1500\n" + input);
        return Host(page, "--run-ms 500 --input '" + path + "' " + options);
    }
    static bool Has(const SRun& run, const std::string& line)
    {
        return run.out.find(line) != std::string::npos;
    }
};

// A Float cell of the engineer format: the value typed reaches the unit as typed, with the
// terminal's one decimal, as the text the unit keeps (two characters a word).
TEST_F(QxHostGridWrite, ATerminalsValueIsWrittenAsTypedWithTheUnitsDecimals)
{
    SRun run = Run(3, 5, 9, 1,
                   "access 3\nwait 1500\nclickcell grid 0 0\nkey RETURN\ntype 7.5\nkey RETURN\nwait 500\n",
                   "--events");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_FALSE(Has(run, "box ")) << run;
    EXPECT_EQ(m_sim.Word(0x0003), 0x372E) << run; // "7."
    EXPECT_EQ(m_sim.Word(0x0004), 0x3500) << run; // "5", then the text's end
}

// A terminal of no decimals: 7.5 typed would reach the unit as "8". The operator is told so and
// nothing is written; 8 typed is written as typed.
TEST_F(QxHostGridWrite, AValueOfMoreDecimalsThanItsTerminalTakesIsToldAndNotWritten)
{
    const std::string edit = "access 3\nwait 1500\nclickcell grid 0 0\nkey RETURN\ntype ";
    SRun refused = Run(6, 5, 9, 1, edit + "7.5\nkey RETURN\nwait 500\n", "--events");
    EXPECT_EQ(refused.status, 0) << refused;
    EXPECT_TRUE(Has(refused, "box [5536] The value is not written: its terminal takes 0 decimals, and 7.5 "
                             "would be written as 8."))
        << refused;
    EXPECT_EQ(m_sim.Word(0x0006), 0x4100) << refused;
    EXPECT_EQ(m_sim.Word(0x0007), 0) << refused;

    SRun written = Run(6, 5, 9, 1, edit + "8\nkey RETURN\nwait 500\n", "--events");
    EXPECT_EQ(written.status, 0) << written;
    EXPECT_FALSE(Has(written, "box ")) << written;
    EXPECT_EQ(m_sim.Word(0x0006), 0x3800) << written; // "8", then the text's end
}

// A Word cell of the engineer format on a two-state terminal: after the logon the cell is the
// list of the terminal's two states, and the state chosen goes to the terminal's own word.
TEST_F(QxHostGridWrite, ATwoStateTerminalsStateGoesToItsOwnWordAfterTheLogon)
{
    SRun run = Run(5, 3, 9, 1,
                   "access 3\nwait 1500\ncell grid 0 0\nclickcell grid 0 0\nkey DOWN\nkey RETURN\nwait 500\n",
                   "--events");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_FALSE(Has(run, "box ")) << run;
    EXPECT_EQ(m_sim.Word(0x0070), 0) << run; // Stopped
    EXPECT_EQ(m_sim.Word(0x0005), 7) << "the cell's own register";
}

// A Digital and a Choice cell: written from their lists while the operator's level allows it;
// after it drops, neither the list nor a script's Cellvalue writes, and the unit keeps its value.
TEST_F(QxHostGridWrite, BelowTheWriteLevelNeitherTheListNorCellvalueWrites)
{
    const std::string choose = "cell grid 0 0\nclickcell grid 0 0\nkey DOWN\nkey RETURN\nwait 500\n";
    const struct
    {
        const char* what;
        int address;
        int type;
        bool bit;
        uint16_t before;
        uint16_t chosen;
    } cells[] = {{"a digital cell", 0x0010, 0, true, 0, 1}, {"a choice cell", 0x0020, 6, false, 1, 2}};
    for (const auto& c : cells)
        for (const bool dropped : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (dropped ? ", the level dropped" : ", at the level"));
            if (c.bit)
                m_sim.SetBit(uint16_t(c.address), c.before != 0);
            else
                m_sim.SetWord(uint16_t(c.address), c.before);
            const std::string input = "access 3\nwait 1500\n" + std::string(dropped ? "access 1\n" : "") +
                                      choose + (dropped ? "set grid.Cellvalue(0,0)=2\nwait 500\n" : "");
            SRun run = Run(c.address, c.type, 0, 2, input);
            EXPECT_EQ(run.status, dropped ? 4 : 0) << run;
            // The list opens on the entry the unit holds ("Auto" for the choice), and Down takes
            // the next.
            if (!c.bit) {
                EXPECT_TRUE(Has(run, "cell grid 0 0 Auto\n")) << run;
            }
            if (dropped) {
                EXPECT_TRUE(Has(run, "error grid.Cellvalue(0,0) 0x800A0046\n")) << run;
            }
            const uint16_t held =
                c.bit ? uint16_t(m_sim.Bit(uint16_t(c.address))) : m_sim.Word(uint16_t(c.address));
            EXPECT_EQ(held, dropped ? c.before : c.chosen) << run;
        }
}

// A grid whose cells the operator types into after the unit gave them a value, the unit's
// request log read back: what went nowhere is never shown as the cell's value.
class QxHostGridEntryNotWritten : public CUnitPageTest
{
protected:
    // The register writes (functions 6 and 16 after Modbus/TCP's 7-byte header), each as its
    // function, address and first value.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() >= 12 && (b[7] == 6 || b[7] == 16)) {
                const unsigned address = unsigned(b[8]) << 8 | b[9];
                const unsigned value = b[7] == 6 ? unsigned(b[10]) << 8 | b[11]
                                                 : b.size() >= 15 ? unsigned(b[13]) << 8 | b[14] : 0;
                writes.push_back(std::to_string(b[7]) + " " + std::to_string(address) + " " +
                                 std::to_string(value));
            }
        }
        return writes;
    }
    static bool Has(const SRun& run, const std::string& line)
    {
        return run.out.find(line) != std::string::npos;
    }
};

// An entry refused before it is sent (the engine's Close, a character the unit's code page lacks,
// no number) or by the unit: the cell shows what the unit gave it (or the "?" of a closed
// connection) once the editor has gone, to the operator and to a script's CellFormattedValue.
// Before, the kit's editor left its text in the cell for good.
TEST_F(QxHostGridEntryNotWritten, ARefusedEntryLeavesTheCellAsTheUnitGaveIt)
{
    StartUnit("device family=5 version=0x0405\nuser \"\" level=3\nword 0x0020 5\n"
              "word 0x0040 65 66 67 68 0 0 0 0\n");
    const std::string page =
        WriteFile("entry.page", EngineLines() + "control grid PellinX.DynGridCtrl.1 0 30 600 100\n"
                                                "param RowsNb 1\nparam ColumnsNb 2\n"
                                                "param ColAddress0 32\nparam ColType0 3\nparam ColWriteLevelReq0 1\n"
                                                "param ColAddress1 64\nparam ColType1 3\nparam ColFormat1 10\n"
                                                "param LengthMax1 4\nparam ColWriteLevelReq1 1\n");
    const std::string word = "clickcell grid 0 0\nkey F2\ntype ";
    const struct
    {
        const char* what;
        std::string steps;
        int col;
        std::string box;
        std::string shown;
        bool sent;
    } cases[] = {
        // Closed with the editor open: the cells turn "?" (two status events), then Enter.
        {"the engine's Close", word + "9\ncall engine.Close\nwait 5000 for grid 2 2\nkey RETURN\n", 0,
         "box [5556] ", "?", false},
        {"the unit's refusal", word + "9\nkey RETURN\n", 0, "box [5557] ", "5", true},
        {"a character the code page lacks", "clickcell grid 1 0\nkey RETURN\ntype X\xE6\x97\xA5Y\nkey RETURN\n", 1,
         "box [5576] ", "ABCD", false},
        // The editor stays open on what is no number; Escape ends it.
        {"no number", word + "abc\nkey RETURN\n", 0, "box [5551] ", "5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearFaults();
        if (c.sent)
            m_sim.InjectFault({unitsim::FaultKind::Exception, 0, {}, 4, 0, {0x06}});
        m_sim.ClearRequestLog();
        const std::string cell = " grid " + std::to_string(c.col) + " 0";
        const std::string input =
            WriteFile("entry.input", "wait 10000 for cell grid 0 0\nwait 10000 for cell grid 1 0\naccess 3\n" +
                                         c.steps + "key ESCAPE\ncell" + cell + "\n");
        const SRun run = Host(page, "--run-ms 300 --answer ok --events --input '" + input +
                                        "' --print 'grid.CellFormattedValue(" + std::to_string(c.col) + ",0)' 2>&1");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_TRUE(Has(run, c.box)) << run;
        EXPECT_TRUE(Has(run, "cell" + cell + " " + c.shown + "\n")) << run;
        EXPECT_TRUE(Has(run, "grid.CellFormattedValue(" + std::to_string(c.col) + ",0)=" + c.shown + "\n"))
            << run;
        // Sent once and refused, or never sent; the unit keeps its value either way.
        EXPECT_EQ(Writes(), c.sent ? std::vector<std::string>{"6 32 9"} : std::vector<std::string>{}) << run;
        EXPECT_EQ(m_sim.Word(0x0020), 5) << run;
        EXPECT_EQ(m_sim.Word(0x0040), 65) << run;
    }
}

// A text tag's cell counts its length in the unit's bytes, one a character of its code page (850),
// as the label does: the operator's 6 "é" go whole into its 10 bytes (they were cut to 5 at 10
// UTF-8 bytes), a script's longer put is cut between characters. The unit's registers read back,
// and the cell's text.
TEST_F(QxHostGridEntryNotWritten, ATextTagCellCountsItsLengthInTheUnitsBytes)
{
    StartUnit("device family=5 version=0x0405\nuser \"\" level=3\n"
              "word 0x0050 0x4142 0x4344 0 0 0 0x7777\n");
    const std::string page = WriteFile(
        "texttag.page", EngineLines() + "control grid PellinX.DynGridCtrl.1 0 30 600 100\n"
                                        "param RowsNb 1\nparam ColumnsNb 1\n"
                                        "param ColAddress0 80\nparam ColType0 12\nparam ColLengthMax0 10\n"
                                        "param ColWriteLevelReq0 1\n");
    const std::string e = "\xC3\xA9"; // 0x82 in the unit's code page
    const struct
    {
        const char* what;
        std::string steps;
        std::string shown;
        std::vector<uint16_t> held; // the words from 0x0050 on afterwards
    } cases[] = {
        {"the operator's six characters",
         "clickcell grid 0 0\nkey RETURN\ntype " + e + e + e + e + e + e + "\nkey RETURN\n",
         e + e + e + e + e + e,
         {0x8282, 0x8282, 0x8282, 0, 0, 0x7777}},
        {"a script's put longer than the tag",
         "set grid.Cellvalue(0,0)=\"A" + e + "B" + e + "C" + e + "D" + e + "E" + e + "F\"\n",
         "A" + e + "B" + e + "C" + e + "D" + e + "E" + e,
         {0x4182, 0x4282, 0x4382, 0x4482, 0x4582, 0x7777}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t before[] = {0x4142, 0x4344, 0, 0, 0, 0x7777};
        for (uint16_t i = 0; i < 6; ++i)
            m_sim.SetWord(uint16_t(0x0050 + i), before[i]);
        const std::string input =
            WriteFile("texttag.input", "wait 10000 for cell grid 0 0\naccess 3\n" + c.steps +
                                           "wait 10000 for cell grid 0 0 " + c.shown + "\n");
        const SRun run = Host(page, "--run-ms 300 --answer ok --events --input '" + input +
                                        "' --print 'grid.CellFormattedValue(0,0)' 2>&1");
        EXPECT_EQ(run.status, 0) << run;
        for (size_t i = 0; i < c.held.size(); ++i)
            EXPECT_EQ(m_sim.Word(uint16_t(0x0050 + i)), c.held[i]) << "word " << i << "\n" << run;
        EXPECT_TRUE(Has(run, "grid.CellFormattedValue(0,0)=" + c.shown + "\n")) << run;
    }
}

// The engine moved to another unit while the operator typed (a page's put of its port): his entry
// was for the unit the editor opened on and goes nowhere (5560), not to the unit the engine talks
// to by the time he pressed Enter.
TEST_F(QxHostGridEntryNotWritten, AnEntryGoesOnlyToTheUnitItsEditorOpenedOn)
{
    const char* unit = "device family=5 version=0x0405\nuser \"\" level=3\nword 0x0020 5\n";
    StartUnit(unit);
    unitsim::CUnitSim other;
    unitsim::CUnitSimOptions options;
    options.unitText = unit;
    ASSERT_TRUE(other.Start(options)) << other.Error();
    const std::string page =
        WriteFile("moved.page", EngineLines() + "control grid PellinX.DynGridCtrl.1 0 30 600 100\n"
                                                "param RowsNb 1\nparam ColumnsNb 1\n"
                                                "param ColAddress0 32\nparam ColType0 3\nparam ColWriteLevelReq0 1\n");
    const std::string input = WriteFile(
        "moved.input", "wait 10000 for cell grid 0 0\naccess 3\nclickcell grid 0 0\nkey F2\ntype 9\n"
                       "set engine.CommPort=127.0.0.1:" + std::to_string(other.ModbusTcpPort()) +
                           "\nwait 3000\nkey RETURN\nwait 500\nkey ESCAPE\n");
    const SRun run = Host(page, "--run-ms 300 --answer ok --events --input '" + input +
                                    "' --print 'grid.CellFormattedValue(0,0)' 2>&1");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_TRUE(Has(run, "box [5560] ")) << run;
    EXPECT_FALSE(Has(run, "grid.CellFormattedValue(0,0)=9\n")) << run;
    EXPECT_EQ(Writes(), std::vector<std::string>{}) << run;
    for (const unitsim::CRequestRecord& record : other.RequestLog())
        EXPECT_FALSE(record.bytes.size() >= 8 && (record.bytes[7] == 6 || record.bytes[7] == 16)) << run;
    EXPECT_EQ(m_sim.Word(0x0020), 5) << run;
    EXPECT_EQ(other.Word(0x0020), 5) << run;
}

// A time cell's dialog holds the cell's range as the label's does, whether the column was
// stored with it, added by a script with it, or the cell was given it by puts: 2:00 and 0:05
// outside 10..100 minutes are refused in the label's words and write nothing; 1:00 is written.
TEST_F(QxHostGridEntryNotWritten, ATimeCellsDialogHoldsTheCellsRange)
{
    StartUnit("device family=5 version=0x0405\nuser \"\" level=3\nword 0x0011 50 50 50\n");
    const std::string page = WriteFile(
        "range.page", EngineLines() + "control g PellinX.DynGridCtrl.1 0 30 600 100\n"
                                      "param RowsNb 1\nparam ColumnsNb 2\n"
                                      "param ColAddress0 17\nparam ColType0 3\nparam ColFormat0 4\n"
                                      "param ColWriteLevelReq0 1\nparam ColCheckRange0 1\n"
                                      "param ColRangeMin0 10\nparam ColRangeMax0 100\n"
                                      "param ColAddress1 18\nparam ColType1 3\nparam ColFormat1 4\n"
                                      "param ColWriteLevelReq1 1\n");
    const struct
    {
        const char* what;
        std::string setup;
        int col;
        uint16_t address;
    } cases[] = {
        {"a stored column's range", "", 0, 17},
        {"a column a script added", "add g.Columns PellinX.GridColumn Address=19 Type=3 Format=4 WriteLevelReq=1 "
                                    "CheckRange=1 RangeMin=10 RangeMax=100\n",
         2, 19},
        {"the cell's range put", "set g.CellCheckRange(1,0)=1\nset g.CellRangeMin(1,0)=10\n"
                                 "set g.CellRangeMax(1,0)=100\n",
         1, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearRequestLog();
        const std::string cell = "g " + std::to_string(c.col) + " 0";
        // Each time is answered OK; one the dialog refuses is then cancelled.
        std::string steps;
        for (const char* time : {"2 0", "0 5", "1 0"}) {
            const std::string t = time;
            steps += "dialog 232 set 340 " + t.substr(0, 1) + " set 203 " + t.substr(2) + " ok cancel\n" +
                     "clickcell " + cell + "\nkey RETURN\n";
        }
        const std::string input =
            WriteFile("range.input", c.setup + "wait 10000 for cell " + cell + "\naccess 3\n" + steps);
        const SRun run = Host(page, "--run-ms 300 --answer ok --events --input '" + input + "' 2>&1");
        EXPECT_EQ(run.status, 0) << run;
        const std::string words = "Please enter an integer between 10 and 100";
        size_t told = 0;
        for (size_t at = run.out.find(words); at != std::string::npos; at = run.out.find(words, at + 1))
            ++told;
        EXPECT_EQ(told, 2u) << run;
        EXPECT_EQ(Writes(), std::vector<std::string>{"6 " + std::to_string(c.address) + " 60"}) << run;
        EXPECT_EQ(m_sim.Word(c.address), 60) << run;
        m_sim.SetWord(c.address, 50);
    }
}

// What a page does while the operator is asked (his editor, list, dialog or the grid's menu up):
// it gives the text cell or label another length, or narrows the range. His answer is held to
// what the cell or label is when it comes: written only while it is bound as when he was asked,
// its length included (a wide string's registers, a text tag's bytes: "AB" typed for 2 was
// written over 20 registers, zeros over the next row's cell), else refused (5570); within the
// range it has then, else refused as the editor refuses (247). The label and the grid alike.
TEST_F(QxHostGridEntryNotWritten, AnAnswerKeepsTheLengthAndRangeItIsGivenUnder)
{
    // Wide strings of one character a register, 10 apart a row; text tags of two a register;
    // times (01:45), words and a choice with its list; the labels' word, text and time.
    std::string unit = "device family=1\nword 0x0600";
    for (int i = 0; i < 20; ++i)
        unit += " 1111";
    unit += "\nword 0x0630 0x5461 0x6E6B 0x2031 0x3200 0x5461 0x6E6B 0x2031 0x3200\n"
            "word 0x0650 105 105\nword 0x0660 5 5\n"
            "oscstring 0x0440 \"Auto\"\nlist 0x0440 first=2 width=8 \"Off\" \"Manual\" \"Auto\" \"Service\"\n"
            "oscstring 0x0450 \"Auto\"\nlist 0x0450 first=2 width=8 \"Off\" \"Manual\" \"Auto\" \"Service\"\n"
            "word 0x0700 5\nword 0x0710 2222 2222 2222 2222\nword 0x0720 105\n";
    StartUnit(unit);
    const std::string page = WriteFile(
        "kept.page",
        EngineLines() +
            "control grid PellinX.DynGridCtrl.1 0 30 600 160\nparam RowsNb 2\nparam ColumnsNb 5\n"
            "param ColAddress0 1536\nparam ColAddressIncrement0 10\nparam ColType0 3\nparam ColFormat0 10\n"
            "param CheckLength0 1\nparam LengthMax0 2\nparam ColWriteLevelReq0 1\n"
            "param ColAddress1 1584\nparam ColAddressIncrement1 4\nparam ColType1 12\nparam CheckLength1 1\n"
            "param LengthMax1 8\nparam ColWriteLevelReq1 1\n"
            "param ColAddress2 1616\nparam ColType2 3\nparam ColFormat2 4\nparam ColWriteLevelReq2 1\n"
            "param ColCheckRange2 1\nparam ColRangeMin2 0\nparam ColRangeMax2 1000\n"
            "param ColAddress3 1632\nparam ColType3 3\nparam ColWriteLevelReq3 1\n"
            "param ColCheckRange3 1\nparam ColRangeMin3 0\nparam ColRangeMax3 1000\n"
            "param ColAddress4 1088\nparam ColAddressIncrement4 16\nparam ColType4 6\n"
            "param ColWriteLevelReq4 1\n"
            "control lbn PellinX.DynLabelCtrl.1 0 200 100 24\nparam Type 3\nparam Address 1792\n"
            "param WriteLevelReq 1\nparam CheckRange 1\nparam RangeMin 0\nparam RangeMax 1000\n"
            "control lbt PellinX.DynLabelCtrl.1 110 200 100 24\nparam Type 3\nparam Format 10\n"
            "param Address 1808\nparam CheckLength 1\nparam LengthMax 2\nparam WriteLevelReq 1\n"
            "control lbm PellinX.DynLabelCtrl.1 220 200 100 24\nparam Type 3\nparam Format 4\n"
            "param Address 1824\nparam WriteLevelReq 1\nparam CheckRange 1\nparam RangeMin 0\n"
            "param RangeMax 1000\n");
    const std::string editor = "clickcell grid 0 0\nkey RETURN\ntype AB\n";
    const std::string timeDialog = "dblclickcell grid 2 0\nwait 5000 for dialog 232\n";
    const struct
    {
        const char* what;
        std::string steps;
        const char* box;                 // told, none: nothing told
        std::vector<std::string> writes; // function, register, first value
    } cases[] = {
        {"the editor, its cell's length put longer",
         editor + "set grid.CellLengthMax(0,0)=20\nkey RETURN\n",
         "box [5570] ",
         {}},
        {"the editor, its cell's length put shorter",
         "set grid.CellLengthMax(0,1)=8\nclickcell grid 0 1\nkey RETURN\ntype ABCDEFGH\n"
         "set grid.CellLengthMax(0,1)=2\nkey RETURN\n",
         "box [5570] ",
         {}},
        {"the editor, its cell's length put as it was",
         editor + "set grid.CellLengthMax(0,0)=2\nkey RETURN\n",
         nullptr,
         {"16 1536 65"}},
        {"a text tag's editor, its cell's length put",
         "clickcell grid 1 0\nkey RETURN\ntype Pump\nset grid.CellLengthMax(1,0)=2\nkey RETURN\n",
         "box [5570] ",
         {}},
        {"the list of choices, its cell's length put",
         "cell grid 4 0\nclickcell grid 4 0\nkey DOWN\nset grid.CellLengthMax(4,0)=5\nkey RETURN\n",
         "box [5570] ",
         {}},
        {"the time dialog, its cell's length put",
         "dialog 232 set 340 2 set 203 5 hold\n" + timeDialog + "set grid.CellLengthMax(2,0)=5\nhold end\n",
         "box [5570] ",
         {}},
        // The grid's menu, its Edit on the time cell.
        {"the menu's time dialog, its cell's length put",
         "dialog 232 set 340 2 set 203 5 hold\nmenu 1000\nrclick grid 320 50\nwait 5000 for dialog 232\n"
         "set grid.CellLengthMax(2,0)=5\nhold end\n",
         "box [5570] ",
         {}},
        {"the menu's time dialog, its cell's range narrowed",
         "dialog 232 set 340 2 set 203 5 hold\nmenu 1000\nrclick grid 320 50\nwait 5000 for dialog 232\n"
         "set grid.CellRangeMax(2,0)=60\nhold end\n",
         "box [247] ",
         {}},
        {"the label's text dialog, its length put",
         "dialog 205 set 201 CD hold\nclick lbt 5 5\nwait 5000 for dialog 205\nset lbt.LengthMax=20\n"
         "hold end\n",
         "box [5570] ",
         {}},
        {"the time dialog, its cell's range narrowed",
         "dialog 232 set 340 2 set 203 5 hold\n" + timeDialog + "set grid.CellRangeMax(2,0)=60\nhold end\n",
         "box [247] ",
         {}},
        {"the time dialog, its cell's range narrowed around the answer",
         "dialog 232 set 340 0 set 203 30 hold\n" + timeDialog + "set grid.CellRangeMax(2,0)=60\nhold end\n",
         nullptr,
         {"6 1616 30"}},
        {"the editor, its cell's range narrowed",
         "clickcell grid 3 0\nkey RETURN\ntype 777\nset grid.CellRangeMax(3,0)=60\nkey RETURN\n",
         "box [247] ",
         {}},
        {"the label's number dialog, its range narrowed",
         "dialog 203 set 201 500 hold\nclick lbn 5 5\nwait 5000 for dialog 203\nset lbn.RangeMax=60\n"
         "hold end\n",
         "box [247] ",
         {}},
        {"the label's time dialog, its range narrowed",
         "dialog 232 set 340 2 set 203 5 hold\nclick lbm 5 5\nwait 5000 for dialog 232\nset lbm.RangeMax=60\n"
         "hold end\n",
         "box [247] ",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        ASSERT_TRUE(m_sim.LoadUnitText(unit, &error)) << error;
        m_sim.ClearRequestLog();
        const std::string input =
            WriteFile("kept.input", "wait 10000 for cell grid 4 0\nwait 10000 for cell grid 0 1\n"
                                    "access 3\n" +
                                        c.steps + "wait 300\nkey ESCAPE\n");
        const SRun run = Host(page, "--run-ms 300 --answer ok --events --input '" + input + "' 2>&1");
        EXPECT_EQ(run.status, 0) << run;
        if (c.box) {
            EXPECT_TRUE(Has(run, c.box)) << run;
        } else {
            EXPECT_FALSE(Has(run, "box ")) << run;
        }
        EXPECT_EQ(Writes(), c.writes) << run;
        // The entry written covers the registers it was typed for, no more: the next row's cell
        // and the registers between keep what they held.
        for (uint16_t at = 0x0602; at < 0x0614; ++at)
            EXPECT_EQ(m_sim.Word(at), 1111) << "register " << at << "\n" << run;
    }
}

} // namespace

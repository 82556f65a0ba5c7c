// A grid's writes on the simulated unit through qxhost's input file, in the order a plant sees
// them: the page loads, then the operator logs on (the `access` step) and edits; later the
// operator's level drops. What reaches the unit is read back from its registers.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(Has(run, "box ")) << run.out;
    EXPECT_EQ(m_sim.Word(0x0003), 0x372E) << run.out; // "7."
    EXPECT_EQ(m_sim.Word(0x0004), 0x3500) << run.out; // "5", then the text's end
}

// A terminal of no decimals: 7.5 typed would reach the unit as "8". The operator is told so and
// nothing is written; 8 typed is written as typed.
TEST_F(QxHostGridWrite, AValueOfMoreDecimalsThanItsTerminalTakesIsToldAndNotWritten)
{
    const std::string edit = "access 3\nwait 1500\nclickcell grid 0 0\nkey RETURN\ntype ";
    SRun refused = Run(6, 5, 9, 1, edit + "7.5\nkey RETURN\nwait 500\n", "--events");
    EXPECT_EQ(refused.status, 0) << refused.out;
    EXPECT_TRUE(Has(refused, "box [5536] The value is not written: its terminal takes 0 decimals, and 7.5 "
                             "would be written as 8."))
        << refused.out;
    EXPECT_EQ(m_sim.Word(0x0006), 0x4100) << refused.out;
    EXPECT_EQ(m_sim.Word(0x0007), 0) << refused.out;

    SRun written = Run(6, 5, 9, 1, edit + "8\nkey RETURN\nwait 500\n", "--events");
    EXPECT_EQ(written.status, 0) << written.out;
    EXPECT_FALSE(Has(written, "box ")) << written.out;
    EXPECT_EQ(m_sim.Word(0x0006), 0x3800) << written.out; // "8", then the text's end
}

// A Word cell of the engineer format on a two-state terminal: after the logon the cell is the
// list of the terminal's two states, and the state chosen goes to the terminal's own word.
TEST_F(QxHostGridWrite, ATwoStateTerminalsStateGoesToItsOwnWordAfterTheLogon)
{
    SRun run = Run(5, 3, 9, 1,
                   "access 3\nwait 1500\ncell grid 0 0\nclickcell grid 0 0\nkey DOWN\nkey RETURN\nwait 500\n",
                   "--events");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(Has(run, "box ")) << run.out;
    EXPECT_EQ(m_sim.Word(0x0070), 0) << run.out; // Stopped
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
            EXPECT_EQ(run.status, dropped ? 4 : 0) << run.out;
            // The list opens on the entry the unit holds ("Auto" for the choice), and Down takes
            // the next.
            if (!c.bit) {
                EXPECT_TRUE(Has(run, "cell grid 0 0 Auto\n")) << run.out;
            }
            if (dropped) {
                EXPECT_TRUE(Has(run, "error grid.Cellvalue(0,0) 0x800A0046\n")) << run.out;
            }
            const uint16_t held =
                c.bit ? uint16_t(m_sim.Bit(uint16_t(c.address))) : m_sim.Word(uint16_t(c.address));
            EXPECT_EQ(held, dropped ? c.before : c.chosen) << run.out;
        }
}

} // namespace

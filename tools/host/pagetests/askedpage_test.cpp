// A value is shown as good only when it was read from what the page asked for: pages of labels
// and grids whose stored addresses and names are numbers in and out of the registers' range,
// texts that are no number, 65535 and -1, tags by address and by name of the sample plant's
// station file and names it lacks, run as a user runs qxhost on the simulated unit. Each control
// either reads the register asked for (the unit's value, status 0) or shows "?" (status 3 for a
// label: BadAddress), and the unit is never asked for a register nobody named: not 0x5600, where
// a new label and a new column point, nor 0x0051, which "80.7" rounded to.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::SRun;

class QxHostAskedPage : public CUnitPageTest
{
protected:
    static void SetUpTestSuite() { Store().Make({QXHOST_MULTIPELLIN, QXHOST_PELLINX, QXHOST_TAGBROWSE}); }
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        // Each register the cases could reach holds a value of its own: 0x0050 (80, and what
        // 65616, 4294967376 and "0x50" would reach as 16 bits), 0x0051 ("80.7" rounded), 0xFFFF
        // (65535), the plant's Level (0x0200) and 0x5600 (the default of a label and a column).
        StartUnit("device family=1\n"
                  "word 0x0000 5\n"
                  "word 0x0050 1234 4321\n"
                  "word 0x0200 321\n"
                  "word 0x5600 999\n"
                  "word 0xFFFF 777\n");
    }
    static std::string Plant() { return std::string(QXHOST_TAGBROWSE_SAMPLES) + "/plant.quorix"; }
    static bool Has(const SRun& run, const std::string& line)
    {
        return run.out.find(line + "\n") != std::string::npos;
    }
    // The registers the unit was asked to read (Modbus/TCP functions 1 to 4: a 7-byte header,
    // the function, the first register and the count).
    std::set<long> ReadRegisters() const
    {
        std::set<long> read;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() < 12 || b[7] < 1 || b[7] > 4)
                continue;
            const long first = b[8] << 8 | b[9];
            const long count = b[10] << 8 | b[11];
            for (long r = first; r < first + count; ++r)
                read.insert(r);
        }
        return read;
    }
};

// The stored state of a label (its `Address`, `TagName`, `TagId`) and of a grid's one column
// (`ColAddress0`, `ColTagName0`, `ColTagId0`), as a table: what each shows, and what the unit was
// asked for.
TEST_F(QxHostAskedPage, StoredAddressesAndNamesReadWhatTheyAskOrShowAQuestionMark)
{
    const std::string plant = "param StationFile " + Plant() + "\n";
    const struct
    {
        const char* name;
        const char* label;  // the label's params; null: no label of the case
        const char* column; // the column's params; null: no grid of the case
        const char* shown;
        const char* status; // the label's
    } cases[] = {
        // Registers: 0 to 65535, 0xFFFF included, for the label and the column alike.
        {"zero", "param Address 0\n", "param ColAddress0 0\n", "5", "0"},
        {"eighty", "param Address 80\n", "param ColAddress0 80\n", "1234", "0"},
        {"top", "param Address 65535\n", "param ColAddress0 65535\n", "777", "0"},
        // Numbers outside them: not their low 16 bits (0x0000, 0x0050), not 0x5600.
        {"past", "param Address 65536\n", "param ColAddress0 65536\n", "?", "3"},
        {"far", "param Address 65616\n", "param ColAddress0 65616\n", "?", "3"},
        {"negative", "param Address -5\n", "param ColAddress0 -5\n", "?", "3"},
        // Texts that are no long: beyond 32 bits, a fraction, hexadecimal, letters, nothing.
        {"beyond", "param Address 2147483648\n", "param ColAddress0 2147483648\n", "?", "3"},
        {"wrapped", "param Address 4294967376\n", "param ColAddress0 4294967376\n", "?", "3"},
        {"unsigned", "param Address 4294967295\n", "param ColAddress0 4294967295\n", "?", "3"},
        {"fraction", "param Address 80.7\n", "param ColAddress0 80.7\n", "?", "3"},
        {"hex", "param Address 0x50\n", "param ColAddress0 0x50\n", "?", "3"},
        {"letters", "param Address abc\n", "param ColAddress0 abc\n", "?", "3"},
        {"empty", "param Address\n", "param ColAddress0\n", "?", "3"},
        // -1: no register, nothing read; the label shows only what a script puts (nothing yet).
        {"unbound", "param Address -1\n", "param ColAddress0 -1\n", "?", "2"},
        // By name through the station file: by address with a name (tag id 0), by name only
        // (0xFFFFFFFF, as the grid saves a column added by name, with no address stored).
        {"level", "param TagName Level\n", "param ColTagName0 Level\n", "321", "0"},
        {"levelbyname", nullptr, "param ColTagId0 4294967295\nparam ColTagName0 Level\n", "321", nullptr},
        {"nowhere", "param TagName Nowhere\n", "param ColTagName0 Nowhere\n", "?", "3"},
        {"nowherebyname", nullptr, "param ColTagId0 4294967295\nparam ColTagName0 Nowhere\n", "?", nullptr},
        // A tag the file holds without a register (Free, address -1).
        {"free", "param TagName Free\n", "param ColTagName0 Free\n", "?", "3"},
        // By name only, without a name or without a station file: nothing to read.
        {"noname", nullptr, "param ColTagId0 4294967295\n", "?", nullptr},
        // A tag of a viewer's document, on a page that has no viewer.
        {"viewertag", "param TagId 5\n", "param ColTagId0 5\n", "?", "3"},
    };
    std::string page = EngineLines();
    std::string input = "wait 2500\n";
    std::string prints;
    int y = 30;
    for (const auto& c : cases) {
        const std::string name = c.name;
        if (c.label) {
            page += "control l" + name + " PellinX.DynLabelCtrl.1 0 " + std::to_string(y) + " 90 14\nparam Type 3\n" +
                    plant + c.label;
            prints += " --print l" + name + ".FormattedValue --print l" + name + ".Status";
        }
        if (c.column) {
            page += "control g" + name + " PellinX.DynGridCtrl.1 100 " + std::to_string(y) +
                    " 200 44\nparam RowsNb 1\nparam PollVisible 0\nparam ColumnsNb 1\nparam ColType0 3\n" +
                    (std::string(c.name) == "noname" ? std::string() : plant) + c.column;
            input += "cell g" + name + " 0 0\n";
            prints += " --print 'g" + name + ".CellFormattedValue(0,0)'";
        }
        y += 46;
    }
    const SRun run = Host(WriteFile("asked.page", page),
                          "--size 320x1000 --run-ms 100 --input '" + WriteFile("asked.input", input) + "'" + prints);
    EXPECT_EQ(run.status, 0) << run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        if (c.label) {
            EXPECT_TRUE(Has(run, "l" + name + ".FormattedValue=" + c.shown)) << run;
            EXPECT_TRUE(Has(run, "l" + name + ".Status=" + c.status)) << run;
        }
        if (c.column) {
            EXPECT_TRUE(Has(run, "cell g" + name + " 0 0 " + c.shown)) << run;
            EXPECT_TRUE(Has(run, "g" + name + ".CellFormattedValue(0,0)=" + c.shown)) << run;
        }
    }
    // What was asked for, and only that.
    const std::set<long> read = ReadRegisters();
    for (long asked : {0x0000L, 0x0050L, 0x0200L, 0xFFFFL})
        EXPECT_EQ(read.count(asked), 1u) << std::hex << asked;
    for (long register_ : read)
        EXPECT_TRUE(register_ == 0x0000 || register_ == 0x0050 || register_ == 0x0200 || register_ == 0xFFFF)
            << "read, and nobody asked for it: 0x" << std::hex << register_;
}

// The puts keep the same rule: 65535 is register 0xFFFF for the label's `Address`, a column's
// `Address` and a cell's `CellAddress`; -1 is a cell or column that reads nothing, and a cell
// put to it shows "?" rather than its register's last value; the label's put refuses -1 and
// anything outside the registers, as the column's and the cell's refuse what is neither.
TEST_F(QxHostAskedPage, PutAddressesFollowTheSameRule)
{
    const std::string page =
        WriteFile("puts.page", EngineLines() +
                                   "control lbl PellinX.DynLabelCtrl.1 0 30 90 14\nparam Type 3\nparam Address 80\n"
                                   "control grid PellinX.DynGridCtrl.1 0 60 300 60\nparam RowsNb 1\n"
                                   "param PollVisible 0\nparam ColumnsNb 2\nparam ColType0 3\nparam ColAddress0 80\n"
                                   "param ColType1 3\nparam ColAddress1 80\n");
    const std::string input = WriteFile("puts.input", "wait 2000\n"
                                                      "cell grid 0 0\n"
                                                      // The cell's put: -1 shows "?" at once.
                                                      "set grid.CellAddress(0,0)=-1\n"
                                                      "cell grid 0 0\n"
                                                      "set grid.CellAddress(0,0)=65536\n"
                                                      "set grid.CellAddress(0,0)=65535\n"
                                                      // The column's put: 65535 reads it, -1 nothing.
                                                      "set lbl.Address=65535\n"
                                                      "set lbl.Address=-1\n"
                                                      "set lbl.Address=65536\n"
                                                      "add grid.Columns PellinX.GridColumn Type=3 Address=65535\n"
                                                      "add grid.Columns PellinX.GridColumn Type=3 Address=-1\n"
                                                      "add grid.Columns PellinX.GridColumn Type=3 Address=65536\n"
                                                      "wait 2000\n"
                                                      "cell grid 0 0\n"
                                                      "cell grid 2 0\n"
                                                      "cell grid 3 0\n");
    const SRun run = Host(page, "--run-ms 100 --input '" + input +
                                    "' --print lbl.Address --print lbl.FormattedValue --print lbl.Status "
                                    "--print 'grid.CellAddress(0,0)' --print 'grid.CellFormattedValue(1,0)'");
    EXPECT_EQ(run.status, 4) << "the refused puts\n" << run;
    for (const char* line :
         {"cell grid 0 0 1234\ncell grid 0 0 ?\n", "error grid.CellAddress(0,0) 0x800A017C",
          "error lbl.Address 0x800A017C", "error add grid.Columns 0x800A017C",
          "cell grid 0 0 777\ncell grid 2 0 777\ncell grid 3 0 ?\n", "lbl.Address=65535", "lbl.FormattedValue=777",
          "lbl.Status=0", "grid.CellAddress(0,0)=65535", "grid.CellFormattedValue(1,0)=1234"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run;
    const std::set<long> read = ReadRegisters();
    for (long register_ : read)
        EXPECT_TRUE(register_ == 0x0050 || register_ == 0xFFFF)
            << "read, and nobody asked for it: 0x" << std::hex << register_;
}

} // namespace

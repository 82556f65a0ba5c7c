// Texts of one character a register (a label of Type 3, Format 10) at the end of the unit's
// address space, through qxhost --page on the simulated unit, the unit's memory read back: a
// text that ends on the last register is written and read; one that passes it is refused whole
// (the put told, "?" shown), nothing sent, and no run ever wraps onto register 0.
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
        EXPECT_FALSE(AnyRunPastTheEnd()) << run.out;
        // Nothing wrapped onto the registers from 0 on, and they are untouched.
        EXPECT_FALSE(AnyRunWithin(0, 0xFF00)) << run.out;
        EXPECT_EQ(m_sim.Word(0x0000), 7);
        EXPECT_EQ(m_sim.Word(0x0010), 1234);
        EXPECT_EQ(m_sim.Word(0x0063), 7);
        if (c.inside) {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(m_sim.Word(uint16_t(c.address)), 'a') << run.out;
            EXPECT_NE(run.out.find("lbl.FormattedValue=a"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("lbl.Status=0\n"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.status, 4) << run.out;
            EXPECT_NE(run.out.find("error lbl.Value"), std::string::npos) << run.out;
            EXPECT_EQ(m_sim.Word(uint16_t(c.address)), 120) << run.out;
            EXPECT_EQ(m_sim.Word(0xFFFF), 120) << run.out;
            EXPECT_NE(run.out.find("lbl.FormattedValue=?\n"), std::string::npos) << run.out;
            EXPECT_NE(
                run.out.find("errortext lbl.Value The value could not be written to the unit: Illegal Data "
                             "Address\n"),
                std::string::npos)
                << run.out;
            EXPECT_EQ(run.out.find("lbl.Status=0\n"), std::string::npos) << run.out;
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
        EXPECT_FALSE(AnyRunPastTheEnd()) << run.out;
        EXPECT_FALSE(AnyRunWithin(0, 100)) << "nothing wrapped onto register 0\n" << run.out;
        EXPECT_EQ(m_sim.Word(0x0000), 7);
        EXPECT_EQ(m_sim.Word(0x0010), 1234);
        EXPECT_EQ(m_sim.Word(0x0063), 7);
        EXPECT_EQ(m_sim.Word(0x0064), 120) << "register 100 untouched";
        EXPECT_EQ(m_sim.Word(0xFF9C), 120) << "register 65436 untouched";
        if (c.inside) {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(m_sim.Word(0xFFFF), 'z') << run.out;
            EXPECT_NE(run.out.find("lbl.FormattedValue=z\nlbl.Status=0\n"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("grid.CellFormattedValue(0,0)=z\n"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.status, 4) << "the label's put refused\n" << run.out;
            EXPECT_NE(run.out.find("error lbl.Value"), std::string::npos) << run.out;
            EXPECT_EQ(m_sim.Word(0xFFFF), 120) << run.out;
            EXPECT_NE(run.out.find("lbl.FormattedValue=?\n"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("lbl.Status=0\n"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("grid.CellFormattedValue(0,0)=?\n"), std::string::npos) << run.out;
            EXPECT_FALSE(AnyRunWithin(100, 0x10000)) << "nothing read or written\n" << run.out;
        }
        m_sim.SetWord(0xFFFF, 120);
    }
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
        EXPECT_EQ(run.status, 4) << "the refused puts\n" << run.out;
        for (const std::string& line :
             {std::string("error lbl.LengthMax 0x800A017C\nerrortext lbl.LengthMax Invalid property value.\n"
                          "error lbl.LengthMax 0x800A017C\n"),
              std::string("error grid.CellLengthMax(0,0) 0x800A017C\n"),
              std::string("error add grid.Columns"), "lbl.LengthMax=" + length + "\n"})
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        const bool labelShown = run.out.find("lbl.FormattedValue=?\n") == std::string::npos;
        const bool cellShown = run.out.find("grid.CellFormattedValue(0,0)=?\n") == std::string::npos;
        EXPECT_EQ(labelShown, c.taken) << run.out;
        EXPECT_EQ(cellShown, c.taken) << run.out;
        if (!c.taken) {
            EXPECT_NE(run.out.find("lbl.Status=4\n"), std::string::npos) << run.out;
        }
        // Nothing read or written for a length refused.
        const bool reached = AnyRunWithin(100, 0x0600);
        EXPECT_EQ(reached, c.taken) << run.out;
        EXPECT_FALSE(AnyRunPastTheEnd()) << run.out;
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
        EXPECT_EQ(run.status, 0) << run.out;
        // Downloaded and ended well, or never asked: "requested" with nothing sent.
        EXPECT_NE(run.out.find(c.drawn ? "chart.Status=5\n" : "chart.Status=1\n"), std::string::npos)
            << run.out;
        const bool named =
            run.out.find("box [5521] Not downloaded, no table or tag of the unit given: 'Level'.\n") !=
            std::string::npos;
        EXPECT_EQ(named, !c.drawn) << run.out;
        // Downloaded: the chronology's pointers asked (function 0x1A); refused: nothing of it.
        bool asked = false;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog())
            asked = asked || (record.bytes.size() > 7 && record.bytes[7] == 0x1A);
        EXPECT_EQ(asked, c.drawn) << run.out;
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
    EXPECT_NE(run.out.find("error add chart.LoggedTags 0x800A017C"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("error add chart.LoggedTags 0x800A017C\nerror"), std::string::npos)
        << "65535 is a register\n"
        << run.out;
}

} // namespace

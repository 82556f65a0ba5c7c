// Every way a page reaches its unit under the same rules, through qxhost --page on the simulated
// unit: a label's put and its dialog asked by a script or a click, the station state's click, a
// grid cell's put, Enter and double click and the alarm list's acknowledgements, each after the
// engine's Close and below its level, refused with the same words before anything is sent or a
// dialog opens (the unit's request log and memory read back); an alarm list stored with a level
// no access level reaches, or one that is no number of its size; a grid cell whose column binding
// was refused takes no put.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hosttest::SRun;

constexpr uint16_t kWayLabel = 0x0010;
constexpr uint16_t kWayStation = 0x0011;
constexpr uint16_t kWayCell = 0x0012;

class QxHostWaysToTheUnit : public CUnitPageTest
{
protected:
    static void SetUpTestSuite() { Store().Make({QXHOST_MULTIPELLIN, QXHOST_PELLINX, QXHOST_TAGBROWSE}); }

    void SetUp() override
    {
        CUnitPageTest::SetUp();
        StartUnit("device family=5 version=0x0405\nuser \"\" level=3\nword 0x0010 1234 3 5\n"
                  "alarmtable count=6 step=3600\n");
        std::string error;
        // Alarms 7 to 9, unacknowledged.
        ASSERT_TRUE(m_sim.AppendAlarms(3, &error)) << error;
    }

    // Nothing but reads and the logon reached the unit: no register write (functions 6 and 16
    // after Modbus/TCP's 7-byte header) and no acknowledgement.
    bool NothingWritten() const
    {
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            if (record.bytes.size() > 7 && (record.bytes[7] == 6 || record.bytes[7] == 16))
                return false;
        }
        return m_sim.Acks().empty();
    }

    static bool Has(const SRun& run, const std::string& line)
    {
        return run.out.find(line) != std::string::npos;
    }
};

TEST_F(QxHostWaysToTheUnit, EveryWayIsRefusedWithTheSameWordsWhenClosedOrBelowItsLevel)
{
    const std::string page = WriteFile(
        "ways.page", EngineLines() + "control lbl PellinX.DynLabelCtrl.1 0 30 200 24\nparam Type 3\n"
                                     "param Address 16\nparam WriteLevelReq 2\n"
                                     "control st PellinX.DynStationStateCtrl.1 0 60 200 24\nparam Type 3\n"
                                     "param Address 17\nparam WriteLevelReq 2\n"
                                     "control alarms PELLINX.AlarmListCtrl.1 0 90 700 200\n"
                                     "param AcknowledgeLevelReq 2\n"
                                     "control grid PellinX.DynGridCtrl.1 0 300 300 100\nparam RowsNb 1\n"
                                     "param ColumnsNb 1\nparam ColType0 3\nparam ColAddress0 18\n"
                                     "param ColWriteLevelReq0 2\n");
    const std::string closed = "The value is not written: the connection to the unit is closed.";
    const std::string level = "The value is not written: it needs access level 2, and the access level is 1. "
                              "Log on with more rights to write it.";
    const struct
    {
        const char* what;
        std::string steps;
        bool script; // a script's ask, told by its error; else the operator's, in a box or a beep
        bool shownBelowLevel = true; // the operator has it below the level (a hidden button: not)
    } ways[] = {
        {"a label's put", "set lbl.Value=99\n", true},
        {"a script's UserModification", "call lbl.UserModification\n", true},
        {"the operator's click on the label", "click lbl 5 5\n", false},
        {"the operator's click on the station state", "click st 5 5\n", false},
        {"a script's Acknowledge", "call alarms.Acknowledge 7\n", true},
        {"a script's AcknowledgeSelected", "call alarms.AcknowledgeSelected\n", true},
        {"a script's AcknowledgeAll", "call alarms.AcknowledgeAll\n", true},
        {"a script's Cellvalue put", "set grid.Cellvalue(0,0)=42\n", true},
        // The cell's editor, its time dialog or its list would open on Enter or a double click.
        {"the operator's Enter on a grid cell", "clickcell grid 0 0\nkey RETURN\ntype 42\nkey RETURN\n", false},
        {"the operator's double click on a grid cell", "dblclickcell grid 0 0\ntype 42\nkey RETURN\n", false},
        // Alarm 7's row selected, then the tool bar's first button.
        {"the operator's button", "click alarms 100 108\nclick alarms 22 22\n", false, false},
    };
    const struct
    {
        const char* what;
        std::string before;
        std::string words;
    } conditions[] = {
        {"after the engine's Close", "call engine.Close\n", closed},
        {"below the level", "access 1\n", level},
    };
    for (const auto& condition : conditions) {
        for (const auto& way : ways) {
            if (!way.shownBelowLevel && condition.before == "access 1\n")
                continue;
            SCOPED_TRACE(std::string(way.what) + ", " + condition.what);
            m_sim.ClearRequestLog();
            // A dialog would be answered with a value, the confirmation of AcknowledgeAll with OK:
            // neither may show.
            const std::string input =
                WriteFile("ways.input", "wait 10000 for lbl 1\naccess 3\nwait 10000 for alarms 4\nwait 10000 for cell grid 0 0\n" +
                                            condition.before + "dialog 203 set 201 77 ok\n" + way.steps);
            const SRun run = Host(page, "--run-ms 300 --answer ok --events --input '" + input + "' 2>&1");
            EXPECT_FALSE(Has(run, "\ndialog 203\n")) << run;
            EXPECT_FALSE(Has(run, "box [261]")) << run;
            if (way.script) {
                EXPECT_EQ(run.status, 4) << run;
                EXPECT_TRUE(Has(run, " 0x800A0046\n")) << run;
                EXPECT_TRUE(Has(run, "errortext ") && Has(run, " " + condition.words + "\n")) << run;
            } else if (condition.before == "access 1\n") {
                // Below its level the operator's click beeps, as ever.
                EXPECT_TRUE(Has(run, "beep\n")) << run;
            } else {
                EXPECT_TRUE(Has(run, "box [5556] " + condition.words + "\n")) << run;
            }
            EXPECT_TRUE(NothingWritten()) << run;
            EXPECT_EQ(m_sim.Word(kWayLabel), 1234) << run;
            EXPECT_EQ(m_sim.Word(kWayStation), 3) << run;
            EXPECT_EQ(m_sim.Word(kWayCell), 5) << run;
        }
    }
}

// AcknowledgeLevelReq outside the levels an operator can have is kept as stored and refuses
// every acknowledgement with why, at the highest access level, where it answered FALSE with no
// word; the put refuses it. The property is a short: a stored level that is no number, or none of
// its size, is no level (its get tells 32767), where it loaded as the default 2 and acknowledged,
// or read cut to 16 bits (65538 read 2, -65534 read 2 and acknowledged at every access level).
TEST_F(QxHostWaysToTheUnit, AnAlarmListStoredWithALevelNoneReachesSaysSo)
{
    const std::string hint = ", which no access level reaches. Set its level to 0, 1, 2 or 3.";
    const std::string noNumber =
        "The alarms are not acknowledged: the list was stored with an acknowledge level that is no number of "
        "its size" + hint;
    const struct
    {
        const char* stored;
        const char* get;
        std::string words;
        bool notOfType; // the page loader tells the value is none of the property's type
    } cases[] = {
        {"7", "7", "The alarms are not acknowledged: the list was stored with acknowledge level 7" + hint, false},
        {"4", "4", "The alarms are not acknowledged: the list was stored with acknowledge level 4" + hint, false},
        {"32766", "32766",
         "The alarms are not acknowledged: the list was stored with acknowledge level 32766" + hint, false},
        {"abc", "32767", noNumber, true},
        {"7.5", "32767", noNumber, true},
        {"4294967298", "32767", noNumber, true},
        {"65538", "32767", noNumber, false},
        {"65536", "32767", noNumber, false},
        {"-65534", "32767", noNumber, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stored ") + c.stored);
        m_sim.ClearRequestLog();
        const std::string page =
            WriteFile("level.page", EngineLines() + "control alarms PELLINX.AlarmListCtrl.1 0 30 700 200\n"
                                                    "param AcknowledgeLevelReq " + c.stored + "\n");
        const std::string input = WriteFile(
            "level.input", "access 3\nwait 10000 for alarms 4\ncall alarms.Acknowledge 7\n"
                           "call alarms.AcknowledgeSelected\ncall alarms.AcknowledgeAll\n"
                           "set alarms.AcknowledgeLevelReq=9\n");
        const SRun run = Host(page, "--run-ms 300 --answer ok --events --input '" + input +
                                        "' --print alarms.AcknowledgeLevelReq 2>&1");
        EXPECT_EQ(run.status, 4) << run;
        EXPECT_EQ(Has(run, "qxhost: alarms: param AcknowledgeLevelReq " + std::string(c.stored) +
                               " is not of the type "),
                  c.notOfType)
            << run;
        for (const char* way : {"Acknowledge", "AcknowledgeSelected", "AcknowledgeAll"})
            EXPECT_TRUE(Has(run, "error alarms." + std::string(way) + " 0x800A0046\nerrortext alarms." + way +
                                     " " + c.words + "\n"))
                << way << "\n"
                << run;
        // Refused before the operator is asked to confirm.
        EXPECT_FALSE(Has(run, "box [261]")) << run;
        EXPECT_TRUE(Has(run, "error alarms.AcknowledgeLevelReq 0x800A017C\n")) << run;
        EXPECT_TRUE(Has(run, "alarms.AcknowledgeLevelReq=" + std::string(c.get) + "\n")) << run;
        EXPECT_TRUE(NothingWritten()) << run;
    }
}

// A cell whose column binding the load refused (an address that is no number, one past 16 bits,
// a name the station file does not give) reads nothing; a script's put is refused as the label's
// is, and the cell keeps its "?". A column of no register (-1) shows what is put.
TEST_F(QxHostWaysToTheUnit, AGridCellBoundNowhereRefusesAPut)
{
    const struct
    {
        const char* what;
        std::string column;
        bool refused;
    } cases[] = {
        {"an address that is no number", "param ColAddress0 abc\n", true},
        {"65616, past 16 bits", "param ColAddress0 65616\n", true},
        {"a name the station file lacks",
         "param StationFile " + std::string(QXHOST_TAGBROWSE_SAMPLES) +
             "/plant.quorix\nparam ColTagName0 Nowhere\n",
         true},
        {"no register", "param ColAddress0 -1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearRequestLog();
        const std::string page =
            WriteFile("cell.page", EngineLines() +
                                       "control grid PellinX.DynGridCtrl.1 0 30 300 100\nparam RowsNb 1\n"
                                       "param ColumnsNb 1\nparam ColType0 3\nparam ColWriteLevelReq0 1\n" +
                                       c.column);
        const std::string input =
            WriteFile("cell.input", "wait 1500\naccess 3\nset grid.Cellvalue(0,0)=55\n");
        const SRun run = Host(page, "--run-ms 300 --events --input '" + input +
                                        "' --print 'grid.CellFormattedValue(0,0)' 2>&1");
        EXPECT_TRUE(NothingWritten()) << run;
        if (c.refused) {
            EXPECT_EQ(run.status, 4) << run;
            EXPECT_TRUE(Has(run, "error grid.Cellvalue(0,0) 0x800A0044\n")) << run;
            EXPECT_TRUE(Has(run,
                            "errortext grid.Cellvalue(0,0) The value is not written: the cell has no tag of "
                            "the unit to write to.\n"))
                << run;
            EXPECT_TRUE(Has(run, "grid.CellFormattedValue(0,0)=?\n")) << run;
        } else {
            EXPECT_EQ(run.status, 0) << run;
            EXPECT_TRUE(Has(run, "grid.CellFormattedValue(0,0)=55\n")) << run;
        }
    }
}

} // namespace

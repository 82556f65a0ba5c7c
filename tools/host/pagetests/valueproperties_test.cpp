// The grid's, the station state control's and the clocks' property frames driven through
// qxhost --properties with frame steps, as a designer uses them: what apply stores in the
// control, and what a page keeps from it when it is cancelled or refused.
#include "propertiesframe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using hosttest::RunCommand;
using hosttest::SRun;

class QxHostValueProperties : public CPropertiesFrameTest
{
protected:
    // One control NAME of the ProgID in a design-mode page, with its params; the input's lines
    // (the answers of the dialogs the frame opens, then the frame step).
    SRun Run(const std::string& progId, const std::string& params, const std::string& input,
             const std::string& prints, const std::string& name = "ctl")
    {
        return RunFrame(name, progId, "300 200", params, input, prints);
    }
};

// Three Word columns A, B and C at 100, 200 and 300.
const char kThreeColumns[] = "param RowsNb 2\nparam ColumnsNb 3\n"
                             "param ColHeading0 A\nparam ColAddress0 100\nparam ColType0 3\n"
                             "param ColHeading1 B\nparam ColAddress1 200\nparam ColType1 3\n"
                             "param ColHeading2 C\nparam ColAddress2 300\nparam ColType2 3\n";
const char kColumnAddresses[] =
    " --print 'ctl.CellAddress(0,0)' --print 'ctl.CellAddress(1,0)' --print 'ctl.CellAddress(2,0)'";

TEST_F(QxHostValueProperties, GridColumnsPageApplyReplacesTheColumnsInThePagesOrder)
{
    const struct
    {
        const char* name;
        const char* input;
        const char* expected; // the three columns' addresses in the grid
        int status;           // 4: a print found nothing (the column deleted)
    } cases[] = {
        {"move up", "frame select 256 2 click 260 apply\n", "100 300 200", 0},
        // The first column has no place above it.
        {"move up the first", "frame select 256 0 click 260 apply\n", "100 200 300", 0},
        {"delete", "frame select 256 1 click 258 apply\n", "100 300 ?", 4},
        // The sheet of a new column cancelled: nothing is added.
        {"add cancelled", "dialog 0 cancel\nframe click 257 apply\n", "100 200 300", 0},
        // Not applied: the grid keeps its columns.
        {"not applied", "frame select 256 2 click 260\n", "100 200 300", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SRun run = Run("PellinX.DynGridCtrl.1", kThreeColumns, c.input, kColumnAddresses);
        std::string addresses;
        for (int column = 0; column < 3; ++column) {
            const std::string key = "ctl.CellAddress(" + std::to_string(column) + ",0)=";
            const size_t at = run.out.find(key);
            ASSERT_NE(at, std::string::npos) << run;
            const size_t end = run.out.find('\n', at);
            addresses += (column ? " " : "") + run.out.substr(at + key.size(), end - at - key.size());
        }
        EXPECT_EQ(addresses, c.expected) << run;
        EXPECT_EQ(run.status, c.status) << run;
        EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
    }
}

// A new column confirmed in its sheet is appended after the others.
TEST_F(QxHostValueProperties, GridColumnsPageAddConfirmedAppendsAColumn)
{
    const SRun run = Run("PellinX.DynGridCtrl.1", kThreeColumns, "dialog 0 ok\nframe click 257 apply\n",
                         std::string(kColumnAddresses) + " --print 'ctl.CellAddress(3,0)'");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_TRUE(Has(run, "ctl.CellAddress(2,0)=300")) << run;
    // A new cell's register, 0x5600.
    EXPECT_TRUE(Has(run, "ctl.CellAddress(3,0)=22016")) << run;
}

// The station file chosen in the file dialog is stored with its full path (the page shows only
// its name).
TEST_F(QxHostValueProperties, GridColumnsPageStoresTheStationFilesFullPath)
{
    const std::string file = m_dir + "/north.dlr";
    std::ofstream(file) << "station North\n";
    const SRun run = Run("PellinX.DynGridCtrl.1", kThreeColumns,
                         "dialog 0 set 1152 " + file + " ok\nframe click 220 apply\n", " --print ctl.StationFile");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_TRUE(Has(run, "ctl.StationFile=" + file)) << run;
}

TEST_F(QxHostValueProperties, GridLayoutAndOptionsPagesStoreWhatTheyShow)
{
    const struct
    {
        const char* name;
        const char* params;
        const char* frame;
        const char* print;
        const char* expected;
    } cases[] = {
        // The centre entry is written back as AlignCenter (6).
        {"centre", "param DefaultHAlignment 0\n", "page 1 select 274 1 apply", "ctl.Alignment", "ctl.Alignment=6"},
        {"right", "param DefaultHAlignment 1\n", "page 1 select 274 2 apply", "ctl.Alignment", "ctl.Alignment=2"},
        // A centred grid shown and saved unchanged stays centred.
        {"centre kept", "param DefaultHAlignment 1\n", "page 1 set 270 7 apply", "ctl.Alignment", "ctl.Alignment=6"},
        {"rows", "param DefaultHAlignment 1\n", "page 1 set 270 7 apply", "ctl.RowsNb", "ctl.RowsNb=7"},
        {"visible cells only", "", "page 2 check 212 0 check 213 1 apply", "ctl.PollVisible", "ctl.PollVisible=-1"},
        {"every cell", "param PollVisible 1\n", "page 2 check 213 0 check 212 1 apply", "ctl.PollVisible",
         "ctl.PollVisible=0"},
        {"invisible", "", "page 2 select 242 1 apply", "ctl.Appearance", "ctl.Appearance=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SRun run = Run("PellinX.DynGridCtrl.1", std::string(kThreeColumns) + c.params,
                             std::string("frame ") + c.frame + "\n", std::string(" --print ") + c.print);
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_TRUE(Has(run, c.expected)) << run;
        EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
    }
}

// The stations of the control's station file come from the tag browser of its device type (the
// stand-in of "Quorix" on a sample plant); the connection's own station needs none.
TEST_F(QxHostValueProperties, StationStatePageStoresTheChosenStation)
{
    UseOwnStore();
    const SRun registered = RunCommand(std::string(QXHOST_REGSVR) + " '" + QXHOST_TAGBROWSE + "'");
    ASSERT_EQ(registered.status, 0) << registered;
    const std::string plant = std::string(QXHOST_TAGBROWSE_SAMPLES) + "/plant.quorix";
    const struct
    {
        const char* name;
        std::string params;
        const char* frame;
        const char* expectedId;
        const char* expectedName;
    } cases[] = {
        // The plant's station PLANT has the id 7: its tag id is 7 << 16 | 0xFFFF.
        {"station of the file", "param StationFile " + plant + "\nparam TagId 0\n",
         "select 364 0 select 242 1 apply", "ctl.TagId=524287", "ctl.StationName=PLANT"},
        {"station of the connection", "param StationFile " + plant + "\nparam TagId 0\n",
         "check 366 1 select 242 1 apply", "ctl.TagId=-1", nullptr},
        {"connection without a file", "param TagId 0\n", "check 366 1 select 242 1 apply", "ctl.TagId=-1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SRun run = Run("PellinX.DynStationStateCtrl.1", c.params, std::string("frame ") + c.frame + "\n",
                             " --print ctl.TagId --print ctl.StationName");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_TRUE(Has(run, c.expectedId)) << run;
        if (c.expectedName) {
            EXPECT_TRUE(Has(run, c.expectedName)) << run;
        }
        EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
    }
}

// Neither a station nor the connection's: the save is refused with 360 and nothing is stored.
TEST_F(QxHostValueProperties, StationStatePageRefusesNoStation)
{
    const SRun run = Run("PellinX.DynStationStateCtrl.1", "param TagId 0\nparam Appearance 0\n",
                         "frame select 242 1 apply\n", " --print ctl.TagId --print ctl.Appearance");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("box [360] "), std::string::npos) << run;
    EXPECT_TRUE(Has(run, "ctl.TagId=0")) << run;
    EXPECT_TRUE(Has(run, "ctl.Appearance=0")) << run;
}

// The state texts are edited one by one (243 chooses the state, 363 its text) and the defaults
// (365) restore them all.
TEST_F(QxHostValueProperties, StationStatePageEditsTheStateTexts)
{
    const SRun edited = Run("PellinX.DynStationStateCtrl.1", "param TagId -1\n",
                            "frame set 363 \"Line down\" select 243 2 set 363 Quiet apply\n",
                            " --print ctl.TextDisconnected --print ctl.TextIdle");
    EXPECT_EQ(edited.status, 0) << edited;
    EXPECT_TRUE(Has(edited, "ctl.TextDisconnected=Line down")) << edited;
    EXPECT_TRUE(Has(edited, "ctl.TextIdle=Quiet")) << edited;

    const SRun restored = Run("PellinX.DynStationStateCtrl.1",
                              "param TagId -1\nparam TextDisconnected Line down\nparam TextIdle Quiet\n",
                              "frame click 365 apply\n", " --print ctl.TextDisconnected --print ctl.TextIdle");
    EXPECT_EQ(restored.status, 0) << restored;
    EXPECT_EQ(restored.out.find("ctl.TextDisconnected=Line down"), std::string::npos) << restored;
    EXPECT_EQ(restored.out.find("ctl.TextIdle=Quiet"), std::string::npos) << restored;
}

TEST_F(QxHostValueProperties, ClockPagesStoreTheFormatAndThePolling)
{
    const struct
    {
        const char* name;
        const char* progId;
        const char* params;
        const char* frame;
        const char* print;
        const char* expected;
    } cases[] = {
        {"custom format", "PellinX.DynTimeCtrl.1", "", "check 349 0 check 350 1 set 347 HH:mm apply",
         "ctl.FormatString", "ctl.FormatString=HH:mm"},
        // The locale's format empties the string.
        {"locale format", "PellinX.DynDateCtrl.1", "param FormatString dd/MM\n", "check 350 0 check 349 1 apply",
         "ctl.FormatString", "ctl.FormatString="},
        // The polling page is the frame's second tab.
        {"read once", "PellinX.DynDateCtrl.1", "", "page 1 check 212 0 check 213 1 apply", "ctl.DoPolling",
         "ctl.DoPolling=0"},
        {"not applied", "PellinX.DynTimeCtrl.1", "param FormatString HH\n", "set 347 mm", "ctl.FormatString",
         "ctl.FormatString=HH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SRun run =
            Run(c.progId, c.params, std::string("frame ") + c.frame + "\n", std::string(" --print ") + c.print);
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_TRUE(Has(run, c.expected)) << run;
        EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
    }
}

} // namespace

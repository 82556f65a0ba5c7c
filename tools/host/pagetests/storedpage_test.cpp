// Pages whose stored properties the controls' puts would refuse, and pages of grids past what
// the grids of a process may hold, run as a user runs qxhost on the simulated unit: a page
// comes from outside, and what it stores is taken only as a put would take it.
#include "unitpage.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace {

using hosttest::SRun;

class QxHostStoredPage : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        // 65616 is 0x10050: read as 16 bits it would be this register's value.
        StartUnit("device family=1\nword 0x0050 1234 2\n");
    }
    static bool Has(const SRun& run, const std::string& line)
    {
        return run.out.find(line) != std::string::npos;
    }
};

// Each control beside one of its kind loaded without the key (`ref...`): what its put refuses
// shows the put's outcome, the "?" and a bad status for a binding, the default otherwise.
TEST_F(QxHostStoredPage, StoredPropertiesOutsideThePutsRangesShowThePutsOutcome)
{
    const struct
    {
        const char* name;
        const char* progId;
        const char* params;
        const char* property;
        const char* shown; // null: what the reference control of its kind shows
        const char* reference;
    } cases[] = {
        {"farlabel", "DynLabelCtrl", "param Type 3\nparam Address 65616\n", "FormattedValue", "?", nullptr},
        {"farlabel", "DynLabelCtrl", "", "Status", "3", nullptr},
        {"negaddress", "DynLabelCtrl", "param Type 3\nparam Address -5\n", "Status", "3", nullptr},
        {"badtype", "DynLabelCtrl", "param Type 99\nparam Address 80\n", "Status", "4", nullptr},
        {"nearlabel", "DynLabelCtrl", "param Type 3\nparam Address 80\n", "FormattedValue", "1234", nullptr},
        {"nearlabel", "DynLabelCtrl", "", "Status", "0", nullptr},
        {"border", "DynLabelCtrl", "param BorderWidth 32767\n", "BorderWidth", "0", nullptr},
        {"gaugeborder", "DynLabelCtrl", "param Appearance 2\nparam BorderWidth -3\n", "BorderWidth", "1",
         nullptr},
        {"align", "DynLabelCtrl", "param Alignment 1\n", "Alignment", "6", nullptr},
        {"look", "DynLabelCtrl", "param Appearance 9\n", "Appearance", "0", nullptr},
        {"spot", "DynLabelCtrl", "param Appearance 1\nparam ColorSpotOn -2\n", "ColorOn", "65280", nullptr},
        {"back", "DynLabelCtrl", "param BackColor -2\n", "BackColor", nullptr, "reflabel"},
        {"fore", "DynLabelCtrl", "param ForeColor 2147549183\n", "ForeColor", nullptr, "reflabel"},
        {"red", "DynLabelCtrl", "param ForeColor 255\n", "ForeColor", "255", nullptr},
        {"state", "DynStationStateCtrl", "param Type 3\nparam Address 65617\n", "Status", "3", nullptr},
        {"statelook", "DynStationStateCtrl", "param Appearance 1\n", "Appearance", "0", nullptr},
        {"date", "DynDateCtrl", "param Alignment 3\n", "Alignment", "6", nullptr},
        {"dateback", "DynDateCtrl", "param BackColor -2\n", "BackColor", nullptr, "refdate"},
        {"time", "DynTimeCtrl", "param ForeColor 2147549183\n", "ForeColor", nullptr, "reftime"},
        {"gridcells", "DynGridCtrl", "param CellBackColor -2\n", "CellDefaultBackColor", nullptr, "refgrid"},
        {"gridheads", "DynGridCtrl", "param DefaultHeadingTextColor 2147549183\n", "DefaultHeadingTextColor",
         nullptr, "refgrid"},
        {"gridback", "DynGridCtrl", "param BackColor -2\n", "BackColor", nullptr, "refgrid"},
        // A column follows the label's rule: 65616 is not register 0x0050.
        {"fargrid", "DynGridCtrl",
         "param PollVisible 0\nparam RowsNb 1\nparam ColumnsNb 1\nparam ColType0 3\n"
         "param ColAddress0 65616\n",
         "CellFormattedValue(0,0)", "?", nullptr},
        {"neargrid", "DynGridCtrl",
         "param PollVisible 0\nparam RowsNb 1\nparam ColumnsNb 1\nparam ColType0 3\n"
         "param ColAddress0 80\n",
         "CellFormattedValue(0,0)", "1234", nullptr},
    };
    std::string page = EngineLines() + "control reflabel PellinX.DynLabelCtrl.1 0 30 60 20\n" +
                       "control refdate PellinX.DynDateCtrl.1 60 30 60 20\n" +
                       "control reftime PellinX.DynTimeCtrl.1 120 30 60 20\n" +
                       "control refgrid PellinX.DynGridCtrl.1 180 30 100 60\nparam RowsNb 1\n";
    std::string prints;
    std::string placed;
    int y = 100;
    for (const auto& c : cases) {
        if (placed.find(std::string(" ") + c.name + " ") == std::string::npos) {
            page += std::string("control ") + c.name + " PellinX." + c.progId + ".1 0 " + std::to_string(y) +
                    " 200 20\n" + c.params;
            placed += std::string(" ") + c.name + " ";
            y += 22;
        }
        prints += std::string(" --print '") + c.name + "." + c.property + "'";
        if (c.reference)
            prints += std::string(" --print '") + c.reference + "." + c.property + "'";
    }
    SRun run = Host(WriteFile("stored.page", page), "--run-ms 2500" + prints);
    EXPECT_EQ(run.status, 0) << run;
    for (const auto& c : cases) {
        const std::string member = std::string(c.name) + "." + c.property + "=";
        SCOPED_TRACE(member);
        const size_t at = run.out.find(member);
        ASSERT_NE(at, std::string::npos) << run;
        const std::string value =
            run.out.substr(at + member.size(), run.out.find('\n', at) - at - member.size());
        if (c.shown) {
            EXPECT_EQ(value, c.shown) << run;
            continue;
        }
        const std::string referenceMember = std::string(c.reference) + "." + c.property + "=";
        const size_t ref = run.out.find(referenceMember);
        ASSERT_NE(ref, std::string::npos) << run;
        EXPECT_EQ(value, run.out.substr(ref + referenceMember.size(),
                                        run.out.find('\n', ref) - ref - referenceMember.size()))
            << run;
    }
}

// Labels whose text is wider than they are, and labels whose stored colours name none: each
// shows its value in view, in a colour that differs from its background.
TEST_F(QxHostStoredPage, ValuesStayVisibleWhateverTheStoredFormatOrColours)
{
    const struct
    {
        const char* name;
        const char* params;
    } labels[] = {
        {"leftwide",
         "param Format 1\nparam FormatString %-64d\nparam ForeColor 255\nparam BackColor 16777215\n"},
        {"zerowide",
         "param Format 1\nparam FormatString %#064x\nparam ForeColor 255\nparam BackColor 16777215\n"},
        {"nocolours", "param ForeColor -2\nparam BackColor -2\n"},
        {"farcolours", "param ForeColor 2147549183\nparam BackColor 2147549183\n"},
    };
    std::string page = EngineLines();
    std::string prints;
    int y = 30;
    for (const auto& label : labels) {
        page += std::string("control ") + label.name + " PellinX.DynLabelCtrl.1 10 " + std::to_string(y) +
                " 120 24\nparam Type 3\nparam Address 80\nparam UseAmbientBackColor 0\n" + label.params;
        prints += std::string(" --print ") + label.name + ".Status";
        y += 40;
    }
    const std::string picture = m_dir + "/labels.png";
    SRun run =
        Host(WriteFile("wide.page", page), "--size 200x200 --run-ms 2500 --png '" + picture + "'" + prints);
    EXPECT_EQ(run.status, 0) << run;
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture))) << run;
    y = 30;
    for (const auto& label : labels) {
        SCOPED_TRACE(label.name);
        EXPECT_TRUE(Has(run, std::string(label.name) + ".Status=0\n")) << run;
        // The label's background, and pixels of another colour: its text.
        const QRgb back = image.pixel(12, y + 2) & 0xFFFFFF;
        int text = 0;
        for (int py = y + 2; py < y + 22; ++py)
            for (int px = 12; px < 128; ++px)
                if ((image.pixel(px, py) & 0xFFFFFF) != back)
                    ++text;
        EXPECT_GT(text, 20) << "no text in view";
        if (std::string(label.name).find("wide") != std::string::npos) {
            EXPECT_EQ(back, 0xFFFFFFu);
        }
        y += 40;
    }
}

// A page of grids past what the grids of a process may hold: the grid that would pass it
// is not made, the run ends with the status of a control that could not be made and names it,
// and nothing aborts; the grids made before it keep their rows.
TEST_F(QxHostStoredPage, GridsPastTheCellBudgetAreRefusedAndTheRunEndsWithItsStatus)
{
    const auto grids = [](int count, int rows, int columns) {
        std::string page;
        for (int i = 0; i < count; ++i)
            page += "control g" + std::to_string(i) + " PellinX.DynGridCtrl.1 0 " + std::to_string(i * 10) +
                    " 200 10\nparam RowsNb " + std::to_string(rows) + "\nparam ColumnsNb " +
                    std::to_string(columns) + "\n";
        return page;
    };
    const struct
    {
        const char* what;
        std::string page;
        const char* refused;
        const char* kept; // a grid made before the refused one, with its rows
    } cases[] = {
        {"64 grids at the largest a grid stores", grids(64, 32767, 40), "g0", nullptr},
        {"two grids that pass it together",
         grids(1, 32767, 7) + "control late PellinX.DynGridCtrl.1 0 300 200 10\n"
                              "param RowsNb 6000\nparam ColumnsNb 10\n",
         "late", "g0.RowsNb=32767\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SRun run = Host(WriteFile("grids.page", c.page), "--run-ms 300 --print g0.RowsNb 2>&1");
        EXPECT_EQ(run.status, 1) << run;
        EXPECT_TRUE(Has(run, std::string("qxhost: ") + c.refused + " could not be made (0x8007000e)\n"))
            << run;
        if (c.kept) {
            EXPECT_TRUE(Has(run, c.kept)) << run;
        } else {
            // A grid not made has nothing to read: told as that, not as a member it lacks.
            EXPECT_TRUE(Has(run, "qxhost: g0.RowsNb could not be read: g0 was not made\n")) << run;
        }
        for (const char* fault : {"terminate", "bad_alloc", "AddressSanitizer", "runtime error"})
            EXPECT_FALSE(Has(run, fault)) << run;
    }
}


// A station number the driver does not address (it takes 0 to 255) is station 1 cut to a byte:
// 257 or -255 put is refused (380), the engine left at its station; stored, it is kept as stored,
// told as the page loads, and the engine asks no unit anything: the label shows "?", its put is
// refused with why, nothing reaches the unit, and the page ends having read nothing, saying why.
// One the property's short cannot hold reads as the short's no station (32767), never its low 16
// bits (65536 read 0, the broadcast station, which a script putting it back moved to); one that is
// no number is no station either, where it was the default's station 1 and written there. The
// operator's clicks are refused before any dialog opens, and the load shows no driver code.
TEST_F(QxHostStoredPage, AStationTheDriverDoesNotAddressIsRefusedPutAndReachesNoUnitStored)
{
    const struct
    {
        const char* station;
        bool stored;
        const char* read;  // the get
        const char* named; // in the refusals; nullptr: a stored station that is no number
    } cases[] = {
        {"257", true, "257", "257"},       {"-255", true, "-255", "-255"},
        {"65536", true, "32767", "65536"}, {"65537", true, "32767", "65537"},
        {"-65535", true, "32767", "-65535"}, {"abc", true, "32767", nullptr},
        {"1.5", true, "32767", nullptr},   {"0x101", true, "32767", nullptr},
        {"257", false, "1", nullptr},      {"-255", false, "1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.station) + (c.stored ? " stored" : " put"));
        m_sim.ClearRequestLog();
        m_sim.SetWord(0x0050, 1234);
        const std::string page = WriteFile(
            "station.page", EngineLines() + (c.stored ? "param SlaveAddress " + std::string(c.station) + "\n" : "") +
                                "control lbl PellinX.DynLabelCtrl.1 0 30 200 24\nparam Type 3\n"
                                "param Address 80\nparam WriteLevelReq 1\n"
                                "control st PellinX.DynStationStateCtrl.1 0 60 100 24\nparam Type 3\n"
                                "param Address 80\nparam WriteLevelReq 1\n"
                                "control grid PellinX.DynGridCtrl.1 0 90 300 60\nparam RowsNb 1\nparam ColumnsNb 1\n"
                                "param ColAddress0 80\nparam ColType0 3\nparam ColWriteLevelReq0 1\n");
        const std::string clicks =
            "dialog 203 set 201 5 ok\nclick st 5 5\nwait 500\ndialog 203 set 201 6 ok\nclick lbl 5 5\nwait 500\n"
            "clickcell grid 0 0\nkey F2\ntype 9\nkey RETURN\nwait 500\nkey ESCAPE\n";
        const std::string input = WriteFile(
            "station.input", std::string(c.stored ? "" : "wait 10000 for lbl 1\nset engine.SlaveAddress=") +
                                 (c.stored ? "" : std::string(c.station) + "\n") + "access 3\nwait 2500\n" +
                                 (c.stored ? clicks : "") + "set lbl.Value=77\n");
        setenv("QX_TRACE", "pellinx", 1);
        const SRun run = Host(page, "--run-ms 300 --answer ok --events --input '" + input +
                                        "' --print engine.SlaveAddress --print lbl.FormattedValue 2>&1");
        unsetenv("QX_TRACE");
        EXPECT_TRUE(Has(run, "engine.SlaveAddress=" + std::string(c.read) + "\n")) << run;
        if (c.stored) {
            const std::string named = c.named ? c.named : "32767";
            const std::string refused = "The value is not written: the engine's station " + named +
                                        " is no station of the unit's line, which numbers them 0 to 255.\n";
            if (c.named) {
                EXPECT_TRUE(Has(run, std::string("the stored station ") + c.named +
                                         " is no station of the unit's line (0 to 255)"))
                    << run;
            } else {
                // The loader's warning stays, and the engine says what it took it as.
                EXPECT_TRUE(Has(run, std::string("param SlaveAddress ") + c.station + " is not of the type"))
                    << run;
                EXPECT_TRUE(Has(run, "the stored station is no number: nothing is read or written")) << run;
            }
            EXPECT_TRUE(Has(run, "lbl.FormattedValue=?\n")) << run;
            EXPECT_TRUE(Has(run, "errortext lbl.Value " + refused)) << run;
            // The clicks told at once, no dialog taking an entry first: the grid's F2 and Enter each
            // (no editor opened on the 9 to write it). No driver code shown.
            EXPECT_FALSE(Has(run, "\ndialog 203")) << run;
            EXPECT_TRUE(Has(run, "line 3: no dialog 203 showed for this answer")) << run;
            size_t boxes = 0;
            for (size_t at = run.out.find("box "); at != std::string::npos; at = run.out.find("box ", at + 1)) {
                EXPECT_EQ(run.out.compare(at, 11 + refused.size(), "box [5583] " + refused), 0) << run;
                ++boxes;
            }
            EXPECT_EQ(boxes, 4u) << run;
            EXPECT_TRUE(Has(run, std::string("the page read nothing: ")) &&
                        Has(run, ": the engine's station " + named + " is no station of the unit's line (0 to 255)"))
                << run;
            EXPECT_EQ(run.status, 4) << run;
            // Not even the logon went: no station's.
            EXPECT_TRUE(m_sim.RequestLog().empty()) << run;
            EXPECT_EQ(m_sim.Word(0x0050), 1234);
        } else {
            EXPECT_EQ(run.status, 4) << run;
            EXPECT_TRUE(Has(run, "error engine.SlaveAddress 0x800A017C")) << run;
            EXPECT_FALSE(Has(run, "is no station of the unit's line (0 to 255)")) << run;
            // Station 1 still: read and written.
            EXPECT_FALSE(Has(run, "lbl.FormattedValue=?\n")) << run;
            EXPECT_EQ(m_sim.Word(0x0050), 77) << run;
        }
    }
}

} // namespace

// A label's writes on the simulated unit, driven through qxhost's input file as an operator
// drives a page (the access level the viewer would give after a logon, then the click; a
// dialog's answer comes before the click that shows it): the dialog that suits the tag answered
// by its template id, the
// page's two events answered with --on, and what stops a write (design mode, no communication,
// an access level below the label's).
#include "unitpage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hosttest::SRun;

class QxHostLabelWrite : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        StartUnit("device family=1\n"
                  "bit 0x0000 1\n"
                  "word 0x0010 1234 42 7 8 5 6 9 11\n"
                  // A choice tag showing its third entry, while the unit names the first as its
                  // list's current one.
                  "oscstring 0x0240 \"Auto\"\n"
                  "list 0x0240 first=0 width=8 page=2 \"Off\" \"Manual\" \"Auto\" \"Service\"\n");
    }

    // A page of the engine and one label, `lbl`, of the given params.
    std::string Page(const std::string& params, bool userMode = true) const
    {
        return WriteFile("write.page", std::string(userMode ? "" : "usermode 0\n") + EngineLines() +
                                           "control lbl PellinX.DynLabelCtrl.1 0 30 200 20\n" + params);
    }
};

TEST_F(QxHostLabelWrite, WhatTheOperatorAndThePageChooseReachesTheUnit)
{
    const struct
    {
        const char* what;
        std::string params;
        std::string input;
        std::string options;
        std::vector<std::string> shown;
        uint16_t address;
        uint16_t held;
        bool bit = false;
    } cases[] = {
        {"a word from the number dialog, shown after the next read",
         "param Type 3\nparam Address 16\nparam WriteLevelReq 1\n",
         "dialog 203 set 201 4321 ok\nclick lbl 5 5\nwait 1500\n",
         "--print lbl.FormattedValue",
         {"dialog 203\n", "lbl.FormattedValue=4321\n"},
         0x0010,
         4321},
        {"a byte whose range is wider than its type: 300 refused, 255.05 written as 255",
         "param Type 1\nparam Address 17\nparam WriteLevelReq 1\nparam CheckRange 1\nparam RangeMin -10\n"
         "param RangeMax 300\n",
         "dialog 203 set 201 300 ok set 201 255.05 ok\nclick lbl 5 5\n",
         "--events",
         {"dialog 203\n", "box [248] "},
         0x0011,
         255},
        {"a digital label showing 1 proposes 0", "param Type 0\nparam Address 0\nparam WriteLevelReq 1\n",
         "dialog 206 ok\nclick lbl 5 5\n", "", {"dialog 206\n"}, 0x0000, 0, true},
        {"a choice label opens on the unit's choice", "param Type 6\nparam Address 576\nparam WriteLevelReq 1\n",
         "dialog 206 ok\nclick lbl 5 5\n", "", {"dialog 206\n"}, 0x0240, 2},
        {"a chosen entry's index", "param Type 6\nparam Address 576\nparam WriteLevelReq 1\n",
         "dialog 206 select 201 3 ok\nclick lbl 5 5\n", "", {"dialog 206\n"}, 0x0240, 3},
        {"RequestApplyModification answered with 42", "param Type 3\nparam Address 19\nparam WriteLevelReq 1\n",
         "dialog 203 set 201 7 ok\nclick lbl 5 5\n", "--on lbl.4 Value=42", {"dialog 203\n"}, 0x0013, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = WriteFile("write.input", "wait 1500\naccess 3\n" + c.input);
        SRun run = Host(Page(c.params), "--run-ms 500 --input '" + input + "' " + c.options);
        EXPECT_EQ(run.status, 0) << run.out;
        for (const std::string& line : c.shown)
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        EXPECT_EQ(c.bit ? uint16_t(m_sim.Bit(c.address)) : m_sim.Word(c.address), c.held) << run.out;
    }
}

TEST_F(QxHostLabelWrite, WhatStopsAWriteLeavesTheUnitAsItWas)
{
    const struct
    {
        const char* what;
        std::string params;
        bool userMode;
        std::string input;
        std::string options;
        int status;
        std::vector<std::string> shown;
        uint16_t address;
        uint16_t held;
    } cases[] = {
        {"RequestUserModification cancelled: no dialog",
         "param Type 3\nparam Address 18\nparam WriteLevelReq 1\n",
         true,
         "dialog 203 set 201 99 ok\nclick lbl 5 5\n",
         // Event 3 is RequestUserModification; its second argument is Cancel.
         "--on lbl.3 '#2=1'",
         0,
         {},
         0x0012,
         7},
        {"design mode",
         "param Type 3\nparam Address 20\nparam WriteLevelReq 1\n",
         false,
         "dialog 203 set 201 99 ok\nclick lbl 5 5\nset lbl.Value=99\n",
         "",
         0,
         {},
         0x0014,
         5},
        {"DoCommunication off: the value only shown",
         "param Type 3\nparam Address 21\nparam WriteLevelReq 1\n",
         true,
         "set lbl.DoCommunication=0\nset lbl.Value=99\n",
         "--print lbl.Value",
         0,
         {"lbl.Value=99\n"},
         0x0015,
         6},
        // Loaded so, the label never reads: the value a page's script puts is what it shows.
        {"DoCommunication off as stored: the value put shown",
         "param Type 3\nparam Address 23\nparam DoCommunication 0\n",
         true,
         "set lbl.Value=99\n",
         "--print lbl.FormattedValue",
         0,
         {"lbl.FormattedValue=99\n"},
         0x0017,
         11},
        {"an access level below the write level: a beep, and Value refused",
         "param Type 3\nparam Address 22\nparam WriteLevelReq 3\n",
         true,
         "access 2\ndialog 203 set 201 99 ok\nclick lbl 5 5\nset lbl.Value=99\n",
         "--events",
         4,
         {"beep\n", "error lbl.Value 0x800A0046\n"},
         0x0016,
         9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = WriteFile("stop.input", "wait 1500\naccess 3\n" + c.input);
        SRun run = Host(Page(c.params, c.userMode), "--run-ms 500 --input '" + input + "' " + c.options);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_EQ(run.out.find("dialog 203\n"), std::string::npos) << run.out;
        for (const std::string& line : c.shown)
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        EXPECT_EQ(m_sim.Word(c.address), c.held) << run.out;
    }
}

} // namespace

// A label's writes on the simulated unit, driven through qxhost's input file as an operator
// drives a page (the access level the viewer would give after a logon, then the click; a
// dialog's answer comes before the click that shows it): the dialog that suits the tag answered
// by its template id, the page's two events answered with --on, what stops a write (design mode,
// no communication, an access level below the label's), and a two-state terminal's state written
// whichever of its texts the unit leaves unset.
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
                  "word 0x0010 1234 42 7 8 5 6 9 11 13 500\n"
                  // A choice tag showing its third entry, while the unit names the first as its
                  // list's current one.
                  "oscstring 0x0240 \"Auto\"\n"
                  "list 0x0240 first=0 width=8 page=2 \"Off\" \"Manual\" \"Auto\" \"Service\"\n"
                  // Two-state terminals 0x30, 0x38 and 0x40 (status 0x8000), each showing a state
                  // at its own register; their state texts by index (2 both, 3 the off text
                  // only, 4 the on text only) and the words C their states go to.
                  "oscstring 0x0030 \"Stopped\"\n"
                  "oscstring 0x0038 \"Stopped\"\n"
                  "oscstring 0x0040 \"Running\"\n"
                  "word 0xBA30 0x8000\nword 0xBA38 0x8000\nword 0xBA40 0x8000\n"
                  "word 0xC130 2\nword 0xC138 3\nword 0xC140 4\n"
                  "string 0xB802 \"Stopped\"\nstring 0xB902 \"Running\"\n"
                  "string 0xB803 \"Stopped\"\nstring 0xB904 \"Running\"\n"
                  "word 0xC230 0x0070\nword 0xC238 0x0071\nword 0xC240 0x0072\n"
                  "word 0x0070 0 0 1\n"
                  // A text tag of 10 bytes in the unit's code page (850: "\xC3\xBC" is 0x81),
                  // and a text of one character a register, each with a marker after it.
                  "word 0x0050 0x8141 0x4220 0x4344 0x4546 0x4748 0x7777\n"
                  "word 0x0060 65 65 65 65 0x7777\n");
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
        // A fraction typed for a whole-number type is refused with its reason, not rounded.
        {"a byte whose range is wider than its type: 300, -5 and 255.05 refused, 255 written",
         "param Type 1\nparam Address 17\nparam WriteLevelReq 1\nparam CheckRange 1\nparam RangeMin -10\n"
         "param RangeMax 300\n",
         "dialog 203 set 201 300 ok set 201 -5 ok set 201 255.05 ok set 201 255 ok\nclick lbl 5 5\n",
         "--events",
         {"dialog 203\n", "box [5552] The value is not written: 300 is outside the range 0 to 255.\n",
          "box [5552] The value is not written: -5 is outside the range 0 to 255.\n",
          "box [5553] The value is not written: 255.05 is not a whole number, and the tag holds whole numbers "
          "only.\n"},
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
        // A level below 0 is reached by any access level, the lowest included.
        {"a write level below 0", "param Type 3\nparam Address 24\nparam WriteLevelReq -1\n",
         "access 0\ndialog 203 set 201 4321 ok\nclick lbl 5 5\n", "", {"dialog 203\n"}, 0x0018, 4321},
        // Typed, left up while the page goes on, then answered by --answer as its operator
        // answers: its own OK takes what was typed (the loop's answer alone wrote 500, the value
        // the dialog opened on).
        {"a number typed into a dialog held up, then OK", "param Type 3\nparam Address 25\nparam WriteLevelReq 1\n",
         "dialog 203 set 201 123 hold\nclick lbl 5 5\nwait 300\n", "--answer ok --events",
         {"dialog 203\n", "dialog 203 answered\n"}, 0x0019, 123},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = WriteFile("write.input", "wait 1500\naccess 3\n" + c.input);
        SRun run = Host(Page(c.params), "--run-ms 500 --input '" + input + "' " + c.options);
        EXPECT_EQ(run.status, 0) << run;
        for (const std::string& line : c.shown)
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run;
        EXPECT_EQ(c.bit ? uint16_t(m_sim.Bit(c.address)) : m_sim.Word(c.address), c.held) << run;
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
        // An --on for a control the page has not would never apply: refused before anything runs.
        {"an --on naming a control the page has not",
         "param Type 3\nparam Address 18\nparam WriteLevelReq 1\n",
         true,
         "dialog 203 set 201 99 ok\nclick lbl 5 5\n",
         "--on nosuch.3 '#2=1' 2>&1",
         2,
         {"qxhost: --on nosuch.3: the page has no control nosuch\n"},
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
        // The steps meant to run inside a wait that never came run nowhere: the put after the
        // held wait is not made, and the run says why.
        {"a held step that never waited",
         "param Type 3\nparam Address 24\nparam WriteLevelReq 1\n",
         true,
         "hold\nwait 10\nhold end\nset lbl.Value=99\n",
         "2>&1",
         4,
         {"line 3: the step held never waited\n"},
         0x0018,
         13},
        // The load refused the address (its low word would be 0x0010): a script's put is told
        // that nothing was written, with the control's own words.
        {"a binding the load refused: Value refused, and why",
         "param Type 3\nparam Address 65552\nparam WriteLevelReq 1\n",
         true,
         "set lbl.Value=99\n",
         "",
         4,
         {"error lbl.Value 0x800A0044\n",
          "errortext lbl.Value The value is not written: the label has no register of the unit to write to.\n"},
         0x0010,
         1234},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = WriteFile("stop.input", "wait 1500\naccess 3\n" + c.input);
        SRun run = Host(Page(c.params, c.userMode), "--run-ms 500 --input '" + input + "' " + c.options);
        EXPECT_EQ(run.status, c.status) << run;
        EXPECT_EQ(run.out.find("dialog 203\n"), std::string::npos) << run;
        for (const std::string& line : c.shown)
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run;
        EXPECT_EQ(m_sim.Word(c.address), c.held) << run;
    }
}

// An --on answer whose event has no such argument: the controls describe no event's arguments,
// so it is known only when the event fires; the run then fails with the reason.
TEST_F(QxHostLabelWrite, AnOnAnswerItsEventHasNoArgumentForFailsTheRun)
{
    const std::string input = WriteFile("unfit.input", "wait 1500\naccess 3\ndialog 203 cancel\nclick lbl 5 5\n");
    SRun run = Host(Page("param Type 3\nparam Address 18\nparam WriteLevelReq 1\n"),
                    "--run-ms 300 --input '" + input + "' --on lbl.3 '#9=1' 2>&1");
    EXPECT_EQ(run.status, 4) << run;
    EXPECT_NE(run.out.find("qxhost: event lbl 3 has no such by-reference argument for 1\n"), std::string::npos)
        << run;
}

// Answers for what never shows are told, each by its line, while the answer that came is taken;
// the run's status stays (a run may answer what its unit may not ask).
TEST_F(QxHostLabelWrite, AnswersForWhatNeverShowedAreToldByTheirLines)
{
    const std::string input = WriteFile("spare.input", "wait 1500\naccess 3\ndialog 999 set 201 1234 ok\n"
                                                       "msgbox 5557 ok\nmenu 32799\ndialog 203 set 201 4321 ok\n"
                                                       "click lbl 5 5\nwait 1500\nframe apply\n");
    SRun run = Host(Page("param Type 3\nparam Address 16\nparam WriteLevelReq 1\n"),
                    "--run-ms 300 --input '" + input + "' 2>&1");
    EXPECT_EQ(run.status, 0) << run;
    for (const char* told : {"line 3: no dialog 999 showed for this answer\n", "line 4: no box 5557 showed for this answer\n",
                             "line 5: no menu showed for this answer\n",
                             "line 9: no property frame showed for this answer\n"})
        EXPECT_NE(run.out.find(told), std::string::npos) << told << "\n" << run;
    EXPECT_EQ(run.out.find("line 6:"), std::string::npos) << run;
    EXPECT_EQ(m_sim.Word(0x0010), 4321) << run;
}

// An engineer-format label on a two-state terminal: the dialog of the terminal's two state texts
// proposes the state the label does not show, and the state chosen goes to the terminal's word
// C. A state text the unit leaves unset is the empty text: the terminal is written as one with
// both texts (the unit's log shows each write).
TEST_F(QxHostLabelWrite, ATwoStateTerminalIsWrittenWhicheverOfItsStateTextsIsUnset)
{
    const struct
    {
        const char* what;
        const char* label;
        uint16_t terminal; // the label's address
        uint16_t wordC;
        uint16_t chosen; // the state proposed and taken
    } cases[] = {
        {"both texts", "both", 0x30, 0x0070, 1},
        {"the on text unset, the label showing the off text", "noon", 0x38, 0x0071, 1},
        {"the off text unset, the label showing the on text", "nooff", 0x40, 0x0072, 0},
    };
    std::string page = EngineLines();
    std::string input = "wait 1500\naccess 3\n";
    int top = 30;
    for (const auto& c : cases) {
        page += std::string("control ") + c.label + " PellinX.DynLabelCtrl.1 0 " + std::to_string(top) +
                " 200 20\nparam Format 9\nparam Type 7\nparam Address " + std::to_string(c.terminal) +
                "\nparam WriteLevelReq 1\n";
        input += std::string("dialog 206 ok\nclick ") + c.label + " 5 5\nwait 1500\n";
        top += 30;
    }
    m_sim.ClearRequestLog();
    SRun run = Host(WriteFile("terminals.page", page),
                    "--run-ms 500 --input '" + WriteFile("terminals.input", input) + "' --events");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
    const std::vector<unitsim::CRequestRecord> log = m_sim.RequestLog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_sim.Word(c.wordC), c.chosen) << run;
        // Modbus/TCP: a 7-byte header, then function 6, the register and the value.
        size_t writes = 0;
        for (const unitsim::CRequestRecord& record : log) {
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() >= 12 && b[7] == 6 && (b[8] << 8 | b[9]) == c.wordC &&
                (b[10] << 8 | b[11]) == c.chosen)
                ++writes;
        }
        EXPECT_EQ(writes, 1u) << run;
    }
    size_t dialogs = 0;
    for (size_t at = run.out.find("dialog 206\n"); at != std::string::npos;
         at = run.out.find("dialog 206\n", at + 1))
        ++dialogs;
    EXPECT_EQ(dialogs, 3u) << run;
}

// Numbers and texts at the edges of what the unit keeps, typed in the label's dialog or put by
// the page: a fraction no double shows is refused with the entry's words, a value a float keeps
// only as 0 goes as +0 (no minus zero), and a text with a character the unit's code page lacks is
// refused naming it, never written with "?". A text's length is counted in the unit's bytes, one
// a character of its code page (850), whatever UTF-8 needs: a text tag of 10 takes 6 "é" whole
// and cuts a longer text between characters, as a string variable and a register text count. The
// unit's memory read back, and the label's text as it read the unit's bytes.
TEST_F(QxHostLabelWrite, TypedNumbersAndTextsReachTheUnitExactlyOrAreRefusedWithTheReason)
{
    const std::string e = "\xC3\xA9", u = "\xC3\xBC"; // 0x82 and 0x81 in the unit's code page
    const std::string textTag = "param Type 12\nparam Address 80\nparam LengthMax 10\n";
    const struct
    {
        const char* what;
        std::string params;
        std::string input;
        const char* shown; // the refusal's words, or nothing
        uint16_t address;
        std::vector<uint16_t> held; // the words the unit holds afterwards from the address
        std::string formatted;      // the label's text at the end, when the case checks it
    } cases[] = {
        {"1e-400 typed for a Word", "param Type 3\nparam Address 20\n",
         "dialog 203 set 201 1e-400 ok\nclick lbl 5 5\n",
         "The value is not written: 1e-400 is not a whole number", 0x0014, {5, 6}, ""},
        {"1e-400 put to a Word", "param Type 3\nparam Address 20\n", "set lbl.Value=1e-400\n",
         "The value is not written: 1e-400 is not a whole number", 0x0014, {5, 6}, ""},
        {"-1E-300 put to a Float", "param Type 5\nparam Address 22\n", "set lbl.Value=-1E-300\n", "", 0x0016,
         {0, 0}, ""},
        {"a text with a character the unit's code page lacks", "param Type 7\nparam Address 48\n",
         "set lbl.Value=\"5 \xE2\x82\xAC\"\n", "code page (850) has no \"\xE2\x82\xAC\" (U+20AC)", 0x0030,
         {uint16_t('S' << 8 | 't'), uint16_t('o' << 8 | 'p')}, ""},
        {"four characters of two bytes each typed into a text of 4",
         "param Type 7\nparam Address 48\nparam CheckLength 1\nparam LengthMax 4\n",
         "dialog 205 set 201 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 ok\nclick lbl 5 5\n", "", 0x0030, {0x8282, 0x8282}, ""},
        {"a text tag's bytes of the unit's code page read as its characters", textTag, "", "", 0x0050,
         {0x8141, 0x4220, 0x4344, 0x4546, 0x4748, 0x7777}, u + "AB CDEFGH"},
        {"six characters of two UTF-8 bytes each typed for a text tag of 10 bytes", textTag,
         "dialog 205 set 201 " + e + e + e + e + e + e + " ok\nclick lbl 5 5\nwait 10000 for lbl 1 1\n", "", 0x0050,
         {0x8282, 0x8282, 0x8282, 0, 0, 0x7777}, e + e + e + e + e + e},
        {"a put longer than a text tag cut to its 10 bytes between characters", textTag,
         "set lbl.Value=\"A" + e + "B" + e + "C" + e + "D" + e + "E" + e + "F\"\nwait 10000 for lbl 1 1\n", "", 0x0050,
         {0x4182, 0x4282, 0x4382, 0x4482, 0x4582, 0x7777}, "A" + e + "B" + e + "C" + e + "D" + e + "E" + e},
        {"a text tag's put with a character the unit's code page lacks", textTag,
         "set lbl.Value=\"5 \xE2\x82\xAC\"\n", "code page (850) has no \"\xE2\x82\xAC\" (U+20AC)", 0x0050,
         {0x4182, 0x4282, 0x4382, 0x4482, 0x4582, 0x7777}, "A" + e + "B" + e + "C" + e + "D" + e + "E" + e},
        {"a put longer than a register text cut to its 4 registers, one a character",
         "param Type 3\nparam Format 10\nparam Address 96\nparam LengthMax 4\n",
         "set lbl.Value=\"" + e + u + e + u + e + "\"\nwait 10000 for lbl 1 1\n", "", 0x0060,
         {0xFF82, 0xFF81, 0xFF82, 0xFF81, 0x7777}, e + u + e + u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input =
            WriteFile("edges.input", "wait 10000 for lbl 1\naccess 3\n" + c.input);
        SRun run = Host(Page(c.params + "param WriteLevelReq 1\n"),
                        "--run-ms 300 --input '" + input + "' --events --print lbl.FormattedValue");
        // A page's put refused ends the run with 4; the operator's entry is refused in a box.
        EXPECT_EQ(run.status, *c.shown && c.input.rfind("set ", 0) == 0 ? 4 : 0) << run;
        if (*c.shown) {
            EXPECT_NE(run.out.find(c.shown), std::string::npos) << run;
        }
        for (size_t i = 0; i < c.held.size(); ++i)
            EXPECT_EQ(m_sim.Word(uint16_t(c.address + i)), c.held[i]) << "word " << i << "\n" << run;
        if (!c.formatted.empty()) {
            EXPECT_NE(run.out.find("lbl.FormattedValue=" + c.formatted + "\n"), std::string::npos) << run;
        }
    }
}

} // namespace

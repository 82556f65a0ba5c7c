// qxform session over edit boxes, acting as the operator through their windows: text typed
// through the windows' own filters (a beep for each refused character), what the windows show,
// the range check that fails a whole record (no variable written, a record button stopping
// there), text a numeric variable cannot read, and the multi-line edit's line methods.
#include "../../../viewer/objects/tests/buttonrecords.h"
#include "../../../viewer/objects/tests/editrecords.h"
#include "../../../viewer/objects/tests/inputrecords.h"
#include "sessionrunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the edit fields that bind a box to variable valueId, with text as its starting text
// (empty by default).
SEditFields BoundTo(DWORD valueId, const char* text = "")
{
    SEditFields f;
    f.valueId = valueId;
    f.text = text;
    return f;
}

// A long edit in 0..100 bound to 20, a double edit bound to 21, a plain edit bound to the long
// 22, a multi-line edit, a spinner bound to 23 and a button of type 1 that records, then goes.
Bytes EditForm()
{
    SButtonAction recordAndGo;
    recordAndGo.type = 1;
    // This path comes back in the range test as "goto next.qxf 1 1", but only once a record has
    // succeeded.
    recordAndGo.gotoPath = "next.qxf";
    SSpinnerRtFields spin;
    // The spinner's step up from 10 is held back until a record passes; it then shows as "write 23
    // 11".
    spin.valueId = 23;
    return FormBodyOf(kWhitePageColour, 400, 300,
                      {{"CEditLongOb", LongEditRecordOf({10, 10, 150, 35}, "Count", BoundTo(20))},
                       {"CEditDblOb", DoubleEditRecordOf({10, 40, 150, 65}, "Level", BoundTo(21))},
                       {"CEditCtrlOb", EditRecordOf({10, 70, 150, 95}, "Plain", 2, BoundTo(22))},
                       {"CMLEditOb", MultiLineEditRecordOf({10, 100, 390, 200}, "Note", BoundTo(0, ""))},
                       {"CSpinnerRt", SpinnerRecord({160, 10, 190, 70}, "Spin1", spin)},
                       {"CBtnRteOb", ButtonRecord({200, 10, 300, 40}, recordAndGo, {}, 3, "Save")}});
}

// Each test runs one session script against EditForm and compares the lines it printed.
class EditSession : public SessionFixture
{
protected:
    // Writes the form afresh before each run, so every call starts from the same form. A failing
    // run prints the session's stderr, and the call returns the printed lines.
    std::vector<std::string> Lines(const std::string& session)
    {
        Write("form", EditForm());
        EXPECT_EQ(Run(session), 0) << m_err;
        return m_out;
    }
};

TEST_F(EditSession, TheFiltersRefuseWhatANumberCannotHold)
{
    // Typing replaces the whole text: after 123456789012, typing -4x2 leaves -42, and the refused
    // x gives the one beep. The Count box keeps 12 of 13 digits. After set 21 3 and a guievent,
    // the double box shows 3 as 3.0. In -1.5e, only the trailing e is refused.
    const std::vector<std::string> out = Lines("var 20 long 7\n"
                                               "var 21 double 2.5\n"
                                               "start\n"
                                               "text Count\n"
                                               "text Level\n"
                                               "type Count 1234567890123\n" // the thirteenth is cut
                                               "text Count\n"
                                               "type Count -4x2\n"
                                               "text Count\n"
                                               "set 21 3\n"
                                               "guievent\n"
                                               "text Level\n"
                                               "type Level -1.5e\n"
                                               "text Level\n");
    EXPECT_EQ(out, (std::vector<std::string>{
                       "text Count 7",
                       "text Level 2.5",
                       "beep", // the thirteenth character, past the text limit
                       "text Count 123456789012",
                       "beep",
                       "text Count -42",
                       "text Level 3.0",
                       "beep",
                       "text Level -1.5",
                   }));
}

TEST_F(EditSession, AValueOutOfRangeFailsTheWholeRecord)
{
    // Count starts at 7 under mask 1 and the spinner's variable at 10 under mask 2. The spin up
    // and the typed 150 come before the first record, so that record and the first click both meet
    // the out-of-range Count.
    const std::vector<std::string> out = Lines("var 20 long mask 1 7\n"
                                               "var 23 long mask 2 10\n"
                                               "start\n"
                                               "spin Spin1 up\n"
                                               "type Count 150\n"
                                               "record\n"
                                               "click Save\n" // records first, and stops there
                                               "var 20\n"
                                               "var 23\n"
                                               "type Count 50\n"
                                               "click Save\n");
    // A message box sounds as it shows.
    const std::string range = "message Please enter an integer between 0 and 100.";
    // Compared in full and in order: the failed record and the stopped click each give a beep and
    // the range message, with no write, store or goto between them. Once Count holds 50, the
    // writes come 23 then 20, then the stores for both masks, then the button's goto.
    EXPECT_EQ(out, (std::vector<std::string>{
                       "beep",
                       range,
                       "record 0", // a box sounds as it shows
                       "beep",
                       range, // the button stops at the failed record
                       "var 20 7",
                       "var 23 10", // nothing written, the spinner's step neither
                       "write 23 11",
                       "write 20 50",
                       "store 0x1",
                       "store 0x2",
                       "goto next.qxf 1 1",
                   }));
}

TEST_F(EditSession, TextALongCannotReadFailsTheRecord)
{
    // The plain box lets letters through, so abc and 12abc draw no beep while typed. Each fails
    // only at record, because the long cannot read the text; 12abc fails even though it begins
    // with digits.
    const std::vector<std::string> out = Lines("var 22 long mask 1 5\n"
                                               "start\n"
                                               "type Plain abc\n"
                                               "record\n"
                                               "var 22\n"
                                               "type Plain 12abc\n"
                                               "record\n"
                                               "type Plain 12\n"
                                               "record\n");
    const std::string parse = "message Please enter an integer.";
    // On the failed records, the variable keeps its 5. Only text the long can read writes 12,
    // stores its mask 0x1 and ends the record with 1.
    EXPECT_EQ(out, (std::vector<std::string>{"beep", parse, "record 0", "var 22 5", "beep", parse, "record 0",
                                             "write 22 12", "store 0x1", "record 1"}));
}

TEST_F(EditSession, AMultiLineEditGivesItsLinesAndCaret)
{
    // The third line is 300 characters, but GetLineOfText gives back only its first 240.
    const std::string longLine(300, 'x');
    // The \\r escapes reach the session as breaks between lines, giving three lines. The puts
    // print nothing, and the gets read back the caret that was put.
    const std::vector<std::string> out = Lines("start\n"
                                               "type Note first\\rsecond line\\r" +
                                               longLine +
                                               "\n"
                                               "call Note GetLineCount\n"
                                               "call Note GetLineOfText 1\n"
                                               "call Note GetLineOfText 2\n"
                                               "put Note CurrLine 1\n"
                                               "put Note CurrCol 3\n"
                                               "get Note CurrLine\n"
                                               "get Note CurrCol\n"
                                               "call Note GetLineOfText 9\n");
    EXPECT_EQ(out, (std::vector<std::string>{
                       "Note.GetLineCount = 3",
                       "Note.GetLineOfText = second line",
                       "Note.GetLineOfText = " + std::string(240, 'x'),
                       "Note.CurrLine = 1",
                       "Note.CurrCol = 3",
                       "Note.GetLineOfText = ",
                   }));
}

TEST_F(EditSession, BadLines)
{
    struct Case
    {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"type Spin1 12", "Spin1 is no edit box or combo box"},
        {"type Count", "usage: type OBJ TEXT"},
        {"type Count 1\\q", "unknown escape \\q"},
        {"text Count more", "usage: text OBJ"},
        {"text Nothing", "no object is named Nothing"},
    };
    for (const Case& c : cases) {
        // The form is written again for each case, so no case depends on files left by the one
        // before it.
        Write("form", EditForm());
        EXPECT_EQ(Run(std::string("start\n") + c.line + "\n"), 2) << c.line;
        // Searches stderr for the message rather than matching it whole, so other text around it
        // does not fail the case.
        EXPECT_NE(m_err.find(std::string("session:2: ") + c.error), std::string::npos)
            << c.line << ": " << m_err;
    }
}

} // namespace

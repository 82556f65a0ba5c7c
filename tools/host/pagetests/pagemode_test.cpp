// qxhost --page: the page file's reading, and a page of the module's test library on the
// simulated unit, run as a user runs it: an engine control (a socket, started as its properties
// load) and the data-bound test control, which shows the unit's value and its failure when the
// unit falls silent.
#include "../../../util/tests/registry_env.h"
#include "../pageinput.h"
#include "../pagemode.h"
#include "../tests/hosttest.h"
#include "suitestore.h"

#include "ui/winuser.h"
#include "unitsim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

TEST(QxHostPageFile, ControlsWithTheirParamsAndThePagesSettings)
{
    qxhost::SPageFile page;
    std::string error;
    // The text mixes "\r\n" and "\n" endings and holds a comment line and an empty line. Parsing
    // it therefore shows that both kinds of line are skipped and that no trailing '\r' ends up in
    // a value such as the locale or a param.
    ASSERT_TRUE(qxhost::ParsePageFile("# a page\r\nusermode 0\nlocale 1031\n\n"
                                      "control engine PellinX.CommEngineCtrl.1 10 10 120 30\n"
                                      "param CommPort 127.0.0.1:502\n"
                                      "param Caption two words\n"
                                      "control value PellinXTest.ValueCtrl.1 140 10 120 30\n",
                                      page, error))
        << error;
    // "usermode 0" reads as false. The locale number is kept as an unsigned value exactly as
    // written.
    EXPECT_FALSE(page.userMode);
    EXPECT_EQ(page.locale, 1031u);
    ASSERT_EQ(page.controls.size(), 2u);
    EXPECT_EQ(page.controls[0].progId, "PellinX.CommEngineCtrl.1");
    // Params are compared as an ordered vector of pairs, so their order in the file matters. A
    // param's value is the rest of its line after the name, inner blank included, as "two words"
    // shows.
    const std::vector<std::pair<std::string, std::string>> params{{"CommPort", "127.0.0.1:502"},
                                                                  {"Caption", "two words"}};
    EXPECT_EQ(page.controls[0].params, params);
    EXPECT_EQ(page.controls[1].x, 140);
    // A control with no param lines gets an empty list; it does not carry on the params of the
    // control before it.
    EXPECT_TRUE(page.controls[1].params.empty());
}

TEST(QxHostPageFile, WhatAPageCannotSayIsRefusedWithItsLine)
{
    std::string tooMany;
    for (int i = 0; i < 65; ++i)
        tooMany += "control c" + std::to_string(i) + " A.B 0 0 1 1\n";
    const struct
    {
        std::string text;
        const char* error;
    } cases[] = {
        {"param Address 17\n", "line 1: a param before any control"},
        {"control a A.B 0 0 1\n", "line 1: control NAME PROGID X Y W H"},
        {"control a A.B 0 0 0 1\n", "line 1: a coordinate or size out of 0 to 8192"},
        {"control a A.B -1 0 1 1\n", "line 1: a coordinate or size out of 0 to 8192"},
        {"control a A.B 0 0 9000 1\n", "line 1: a coordinate or size out of 0 to 8192"},
        {"control a A/B 0 0 1 1\n", "line 1: a name of letters, digits, '_' and '.'"},
        {"control a A.B 0 0 1 1\ncontrol a A.B 0 0 1 1\n", "line 2: the name a twice"},
        {"usermode 2\n", "line 1: usermode 0|1"},
        {"locale 70000\n", "line 1: locale ID (0 to 65535)"},
        {"script alert(1)\n", "line 1: unknown script"},
        {std::string(5000, 'x'), "line 1: too long"},
        {tooMany, "line 65: more than 64 controls"},
    };
    // Each case parses into a fresh page and error, so nothing from an earlier case can satisfy a
    // later one. Only the first 40 characters label a failure, because some texts run to
    // thousands.
    for (const auto& c : cases) {
        qxhost::SPageFile page;
        std::string error;
        EXPECT_FALSE(qxhost::ParsePageFile(c.text, page, error)) << c.text.substr(0, 40);
        EXPECT_EQ(error, c.error) << c.text.substr(0, 40);
    }
}

TEST(QxHostPageInput, MemberRequestsWithIndexesAndValues)
{
    // A null control marks a text that must be refused. Indexes are kept as raw tokens: quotes
    // stay ("\"a b\"") and blanks around commas go ("0, 1" gives "0" and "1"). The value is
    // everything after the first '=', so "%.2f =" keeps its own '=' and blank.
    const struct
    {
        const char* text;
        bool put;
        const char* control; // null: refused
        const char* member;
        std::vector<std::string> indexes;
        const char* value;
    } cases[] = {
        {"lbl.Caption", false, "lbl", "Caption", {}, ""},
        {"grid.CellType(0, 1)=8", true, "grid", "CellType", {"0", "1"}, "8"},
        {"grid.CellText(2,\"a b\")", false, "grid", "CellText", {"2", "\"a b\""}, ""},
        {"lbl.Format=%.2f =", true, "lbl", "Format", {}, "%.2f ="},
        {"lbl.Text=", true, "lbl", "Text", {}, ""},
        {"lbl.Caption=1", false, nullptr, nullptr, {}, nullptr},
        {"lbl.Caption", true, nullptr, nullptr, {}, nullptr},
        {"Caption=1", true, nullptr, nullptr, {}, nullptr},
        {".Caption=1", true, nullptr, nullptr, {}, nullptr},
        {"lbl.Cell(1=2", true, nullptr, nullptr, {}, nullptr},
        {"lbl.Cell()=2", true, nullptr, nullptr, {}, nullptr},
        {"lbl.Cell(1)x=2", true, nullptr, nullptr, {}, nullptr},
        {"lbl.Cell(1,2,3,4,5,6,7,8,9)", false, nullptr, nullptr, {}, nullptr},
        {"lbl.Bad-Name=2", true, nullptr, nullptr, {}, nullptr},
    };
    for (const auto& c : cases) {
        qxhost::SMemberRequest request;
        std::string error;
        // The second argument says whether the request is a put. A put without '=' is refused, and
        // so is a get with one, as the two "lbl.Caption" cases show.
        const bool parsed = qxhost::ParseMemberRequest(c.text, c.put, request, error);
        // ASSERT stops the case here when the outcome is wrong, so the fields of a request that
        // was never filled are not compared.
        ASSERT_EQ(parsed, c.control != nullptr) << c.text << ": " << error;
        if (!parsed) {
            // For a refusal only a non-empty reason is required; its wording is not fixed by this
            // test.
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(request.control, c.control) << c.text;
        EXPECT_EQ(request.member, c.member) << c.text;
        EXPECT_EQ(request.indexes, c.indexes) << c.text;
        // hasValue follows the put flag in every accepted case, including "lbl.Text=", so an empty
        // value still counts as a value.
        EXPECT_EQ(request.hasValue, c.put) << c.text;
        EXPECT_EQ(request.value, c.value) << c.text;
    }
}

TEST(QxHostPageInput, AnInputFilesStepsInOrder)
{
    std::vector<qxhost::SInputStep> steps;
    std::string error;
    // The dialog line carries six actions after its id. The quoted set text keeps its trailing
    // blank ("300 "), so quotes are how a value keeps edge blanks.
    ASSERT_TRUE(
        qxhost::ParseInputFile("# answers first\r\n"
                               "dialog 5001 set 1001 \"300 \" select 1002 3 check 1003 1 click 1004 ok "
                               "cancel\n"
                               "msgbox 248 ok\nmenu 32771\n\n"
                               "access 2\nclick lbl 10 5\ndblclick lbl 0 0\nrclick lbl 8192 1\n"
                               "key F2 ctrl shift\ntype 25.5 bar\nset lbl.Value=42\nwait 250\nwait 9000 for lbl Click\n",
                               steps, error))
        << error;
    using K = qxhost::EInputKind;
    // Twelve kinds are expected for twelve lines that are neither blank nor comments. Both wait
    // lines give Wait, with or without "for".
    const std::vector<K> kinds{K::Dialog, K::MsgBox, K::Menu, K::Access, K::Click, K::DblClick,
                               K::RClick, K::Key,    K::Type, K::Set,    K::Wait, K::Wait};
    ASSERT_EQ(steps.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(steps[i].kind, kinds[i]) << i;
    const auto& actions = steps[0].actions;
    // Actions are kept in the order written. "check 1003 1" and "click 1004" take ids, while "ok"
    // and "cancel" take nothing.
    ASSERT_EQ(actions.size(), 6u);
    EXPECT_EQ(steps[0].number, 5001);
    EXPECT_EQ(actions[0].kind, qxhost::SDialogAction::Set);
    EXPECT_EQ(actions[0].item, 1001u);
    EXPECT_EQ(actions[0].text, "300 ");
    EXPECT_EQ(actions[1].kind, qxhost::SDialogAction::Select);
    EXPECT_EQ(actions[1].number, 3);
    EXPECT_EQ(actions[2].kind, qxhost::SDialogAction::Check);
    EXPECT_EQ(actions[3].kind, qxhost::SDialogAction::Click);
    EXPECT_EQ(actions[4].kind, qxhost::SDialogAction::Ok);
    EXPECT_EQ(actions[5].kind, qxhost::SDialogAction::Cancel);
    // The word "ok" after "msgbox 248" is stored as IDOK from winuser.h, so answers are held as
    // the platform's button ids.
    EXPECT_EQ(steps[1].answer, UINT(IDOK));
    EXPECT_EQ(steps[2].number, 32771);
    EXPECT_EQ(steps[4].control, "lbl");
    // "rclick lbl 8192 1" is accepted, so 8192 is an inclusive upper bound for a point.
    EXPECT_EQ(steps[6].x, 8192);
    // The key name F2 maps to VK_F2. Modifier words after the name set flags in either order, here
    // "ctrl shift".
    EXPECT_EQ(steps[7].key, UINT(VK_F2));
    EXPECT_TRUE(steps[7].shift && steps[7].ctrl);
    // type takes the rest of its line, inner blank included.
    EXPECT_EQ(steps[8].text, "25.5 bar");
    EXPECT_EQ(steps[9].set.value, "42");
    EXPECT_EQ(steps[10].line, 13);
    EXPECT_EQ(steps[10].text, "");
    // In "wait 9000 for lbl Click" the number field holds the milliseconds, and text holds what
    // follows "for".
    EXPECT_EQ(steps[11].number, 9000);
    EXPECT_EQ(steps[11].text, "lbl Click");
}

TEST(QxHostPageInput, GridCellStepsNameAColumnAndARowWithTheHeadingsAtMinusOne)
{
    std::vector<qxhost::SInputStep> steps;
    std::string error;
    // The cases sit on the edges: -1 for headings, 4095 columns, 999999 rows. A control name may
    // hold a '.', as in "g.x".
    ASSERT_TRUE(qxhost::ParseInputFile(
        "cell grid 2 7\nclickcell grid -1 999999\ndblclickcell g.x 4095 -1\nhovercell grid 0 3\n", steps,
        error))
        << error;
    using K = qxhost::EInputKind;
    const struct
    {
        K kind;
        const char* control;
        long col;
        long row;
    } expected[] = {{K::Cell, "grid", 2, 7},
                    {K::ClickCell, "grid", -1, 999999},
                    {K::DblClickCell, "g.x", 4095, -1},
                    {K::HoverCell, "grid", 0, 3}};
    ASSERT_EQ(steps.size(), std::size(expected));
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].kind, expected[i].kind) << i;
        EXPECT_EQ(steps[i].control, expected[i].control) << i;
        // Cell steps reuse the point fields, with the column in x and the row in y.
        EXPECT_EQ(steps[i].x, expected[i].col) << i;
        EXPECT_EQ(steps[i].y, expected[i].row) << i;
    }
}

// A drag names its control and both points on a page; a form's names only the points, and so do
// its clicks.
TEST(QxHostPageInput, ADragGivesWhereItPressesAndWhereItLetsGo)
{
    std::vector<qxhost::SInputStep> page;
    std::vector<qxhost::SInputStep> form;
    std::string error;
    // With no host argument, ParseInputFile reads as for a page, so a drag there needs a control
    // name before its four numbers.
    ASSERT_TRUE(qxhost::ParseInputFile("drag lbl 10 20 8192 0\n", page, error)) << error;
    ASSERT_TRUE(qxhost::ParseInputFile("drag 10 20 8192 0\nclick 5 6\nkey F5\n", form, error,
                                       qxhost::EInputHost::Form))
        << error;
    ASSERT_EQ(page.size(), 1u);
    ASSERT_EQ(form.size(), 3u);
    // Both hosts fill the same x, y, x2 and y2 fields; only the control differs, as the checks
    // below show.
    for (const qxhost::SInputStep& drag : {page[0], form[0]}) {
        EXPECT_EQ(drag.kind, qxhost::EInputKind::Drag);
        EXPECT_EQ(drag.x, 10);
        EXPECT_EQ(drag.y, 20);
        EXPECT_EQ(drag.x2, 8192);
        EXPECT_EQ(drag.y2, 0);
    }
    EXPECT_EQ(page[0].control, "lbl");
    EXPECT_EQ(form[0].control, "");
    EXPECT_EQ(form[1].kind, qxhost::EInputKind::Click);
    EXPECT_EQ(form[1].x, 5);
    EXPECT_EQ(form[2].key, UINT(VK_F5));
    // Each host refuses the other's way of naming a point.
    EXPECT_FALSE(qxhost::ParseInputFile("drag 10 20 30 40\n", page, error));
    EXPECT_EQ(error, "line 1: drag NAME X1 Y1 X2 Y2 (0 to 8192)");
    EXPECT_FALSE(
        qxhost::ParseInputFile("wait 1\ndrag lbl 10 20 30 40\n", form, error, qxhost::EInputHost::Form));
    EXPECT_EQ(error, "line 2: drag X1 Y1 X2 Y2 (0 to 8192)");
}

TEST(QxHostPageInput, AnAddStepNamesTheCollectionTheProgIdAndThePropertiesInOrder)
{
    std::vector<qxhost::SInputStep> steps;
    std::string error;
    // A quoted word is one property, so "Heading=Tank level" keeps its blank. "Empty=" gives an
    // empty value, and names with digits and '_' such as "g_2" and "Maker.Item_2" are accepted.
    ASSERT_TRUE(
        qxhost::ParseInputFile("add grid.Columns PellinX.GridColumn TagName=Level \"Heading=Tank level\" "
                               "Width=80 Empty=\nadd g_2.Items Maker.Item_2\n",
                               steps, error))
        << error;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, qxhost::EInputKind::Add);
    // The collection is held like a member request: set.control is the control, set.member the
    // collection. text holds the ProgID, and properties keep their order.
    EXPECT_EQ(steps[0].set.control, "grid");
    EXPECT_EQ(steps[0].set.member, "Columns");
    EXPECT_EQ(steps[0].text, "PellinX.GridColumn");
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(steps[0].properties,
              (P{{"TagName", "Level"}, {"Heading", "Tank level"}, {"Width", "80"}, {"Empty", ""}}));
    EXPECT_EQ(steps[1].set.control, "g_2");
    EXPECT_EQ(steps[1].set.member, "Items");
    EXPECT_EQ(steps[1].text, "Maker.Item_2");
    EXPECT_TRUE(steps[1].properties.empty());
}

// A page's operator who leaves a dialog up: the answer's actions, then `hold`; waits that end on
// a dialog shown or on an event's next firings. A form's dialog has no hold.
TEST(QxHostPageInput, AHeldDialogAndWaitsOnWhatComes)
{
    std::vector<qxhost::SInputStep> steps;
    std::string error;
    // The first line has one set action and then hold. The second is a hold with no actions. The
    // last two waits differ only in whether a count follows the event.
    ASSERT_TRUE(qxhost::ParseInputFile("dialog 226 set 201 7.5 hold\ndialog 206 hold\nwait 20000 for dialog 226\n"
                                       "wait 500 for lbl 1 4\nwait 500 for lbl 1\n",
                                       steps, error))
        << error;
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_TRUE(steps[0].hold);
    ASSERT_EQ(steps[0].actions.size(), 1u);
    EXPECT_EQ(steps[0].actions[0].text, "7.5");
    EXPECT_TRUE(steps[1].hold);
    EXPECT_TRUE(steps[1].actions.empty());
    // A dialog wait is stored as the text "dialog 226".
    EXPECT_EQ(steps[2].text, "dialog 226");
    EXPECT_EQ(steps[3].text, "lbl 1");
    // The count after the event goes to times, and the event text stops before it ("lbl 1"). With
    // no count, times stays 0.
    EXPECT_EQ(steps[3].times, 4);
    EXPECT_EQ(steps[4].times, 0);
    // A form holds a dialog too; a wait on a box's count stays the page's.
    std::vector<qxhost::SInputStep> form;
    EXPECT_TRUE(qxhost::ParseInputFile("dialog 226 hold\n", form, error, qxhost::EInputHost::Form)) << error;
    ASSERT_EQ(form.size(), 1u);
    EXPECT_TRUE(form[0].hold);
    // The refusal's wording is not checked here; only the host decides the outcome, since the same
    // line is read for a page elsewhere.
    EXPECT_FALSE(qxhost::ParseInputFile("wait 10 for box Saved 2\n", form, error, qxhost::EInputHost::Form));
}

// A hold holds the step after it; the steps up to `hold end` run inside its wait. A call reads
// the members on its way and calls the last with its values.
TEST(QxHostPageInput, AHoldAndACallAreReadAsTheirStepsSay)
{
    std::vector<qxhost::SInputStep> steps;
    std::string error;
    // Hold and HoldEnd are steps of their own in the sequence. The steps between them stay
    // ordinary steps at their own positions.
    ASSERT_TRUE(
        qxhost::ParseInputFile("hold\nclickcell grid 0 0\ncall grid.Columns.Remove 0\ncall engine.Close\n"
                               "hold end\n",
                               steps, error))
        << error;
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].kind, qxhost::EInputKind::Hold);
    EXPECT_EQ(steps[2].kind, qxhost::EInputKind::Call);
    EXPECT_EQ(steps[2].set.control, "grid");
    // In "grid.Columns.Remove 0" path holds only the names between the control and the last one.
    // The last is the member, and the values after it go into set.indexes.
    EXPECT_EQ(steps[2].path, std::vector<std::string>{"Columns"});
    EXPECT_EQ(steps[2].set.member, "Remove");
    EXPECT_EQ(steps[2].set.indexes, std::vector<std::string>{"0"});
    // With only NAME.MEMBER the path is empty and no values are kept.
    EXPECT_TRUE(steps[3].path.empty());
    EXPECT_EQ(steps[3].set.member, "Close");
    EXPECT_TRUE(steps[3].set.indexes.empty());
    EXPECT_EQ(steps[4].kind, qxhost::EInputKind::HoldEnd);
    // A form holds its steps too; a call is a page's.
    std::vector<qxhost::SInputStep> form;
    EXPECT_TRUE(
        qxhost::ParseInputFile("hold\nclick 5 5\nclose\nhold end\n", form, error, qxhost::EInputHost::Form))
        << error;
    EXPECT_FALSE(qxhost::ParseInputFile("call engine.Close\n", form, error, qxhost::EInputHost::Form));
}

// A set's line after its verb, trimmed, is --set's argument: the same member, indexes and value,
// or the same reason to refuse it, whatever quotes and blanks it holds.
TEST(QxHostPageInput, ASetStepReadsTheRestOfItsLineAsSetReadsItsArgument)
{
    // Each argument is parsed once as --set would, and that result is the oracle for the set step.
    // The copies into a std::string let the loop build the line around it.
    for (const std::string argument :
         {"chart.Title=\"Tank 12\"", "chart.Title=\"Tank 12", "chart.Title=Tank \"12", "chart.Title=a  b",
          "chart.Title=", "words.CellType( 0 , 1 )=5", "words.CellType(0,\"1)=\"", "chart.Title",
          "chart.Title(1=2", "ch-art.Title=1", "chart=1", "words.CellType(1,2,3,4,5,6,7,8,9)=1"}) {
        SCOPED_TRACE(argument);
        qxhost::SMemberRequest option;
        std::string optionError;
        const bool taken = qxhost::ParseSetArgument(argument, option, optionError);
        std::vector<qxhost::SInputStep> steps;
        std::string error;
        // Tabs, blanks and "\r" are wrapped around the argument. Agreement with ParseSetArgument
        // shows the set step trims both sides before reading.
        EXPECT_EQ(qxhost::ParseInputFile("set \t" + argument + " \t\r\n", steps, error), taken) << error;
        if (!taken) {
            // A refusal is --set's reason after a fixed prefix that names the line and the step's
            // form.
            EXPECT_EQ(error, "line 1: set NAME.PROP=VALUE: " + optionError);
            continue;
        }
        ASSERT_EQ(steps.size(), 1u);
        const qxhost::SMemberRequest& step = steps[0].set;
        // The step's text is compared too, so it keeps the trimmed argument just as --set does.
        EXPECT_EQ(step.text, option.text);
        EXPECT_EQ(step.control, option.control);
        EXPECT_EQ(step.member, option.member);
        EXPECT_EQ(step.indexes, option.indexes);
        EXPECT_EQ(step.value, option.value);
    }
}

TEST(QxHostPageInput, WhatAnInputFileCannotSayIsRefusedWithItsLine)
{
    std::string manyProperties = "add grid.Columns PellinX.GridColumn";
    // Sixty-five "Width=1" pairs exceed the 64 properties one add may carry. Each repeats the same
    // name, so only the count can be refused.
    for (int i = 0; i < 65; ++i)
        manyProperties += " Width=1";
    std::string many;
    for (int i = 0; i < 4097; ++i)
        many += "wait 0\n";
    std::string actions = "dialog 1";
    // Sixty-five "ok" actions after "dialog 1" exceed the 64 actions a dialog step may carry.
    for (int i = 0; i < 65; ++i)
        actions += " ok";
    // Every wait refusal gives the same usage text. A count must lie in 1 to 1000, one word after
    // "for" is refused, and at most one count may follow the event. A cell wait refuses column -1,
    // although cell steps accept it.
    const struct
    {
        std::string text;
        const char* error;
    } cases[] = {
        {"wait 0\nwait 600001\n", "line 2: wait MS [for NAME EVENT [N] | for cell NAME COL ROW [TEXT]] (0 to 600000, N 1 to 1000)"},
        {"wait -1\n", "line 1: wait MS [for NAME EVENT [N] | for cell NAME COL ROW [TEXT]] (0 to 600000, N 1 to 1000)"},
        {"wait 10 for alarms\n", "line 1: wait MS [for NAME EVENT [N] | for cell NAME COL ROW [TEXT]] (0 to 600000, N 1 to 1000)"},
        {"wait 10 until alarms 1\n", "line 1: wait MS [for NAME EVENT [N] | for cell NAME COL ROW [TEXT]] (0 to 600000, N 1 to 1000)"},
        {"wait 10 for lbl 1 0\n", "line 1: wait MS [for NAME EVENT [N] | for cell NAME COL ROW [TEXT]] (0 to 600000, N 1 to 1000)"},
        {"wait 10 for lbl 1 1001\n", "line 1: wait MS [for NAME EVENT [N] | for cell NAME COL ROW [TEXT]] (0 to 600000, N 1 to 1000)"},
        {"wait 10 for cell grid 0\n", "line 1: wait MS [for NAME EVENT [N] | for cell NAME COL ROW [TEXT]] (0 to 600000, N 1 to 1000)"},
        {"wait 10 for cell grid -1 0\n", "line 1: wait MS [for NAME EVENT [N] | for cell NAME COL ROW [TEXT]] (0 to 600000, N 1 to 1000)"},
        {"wait 10 for lbl 1 2 3\n", "line 1: wait MS [for NAME EVENT [N] | for cell NAME COL ROW [TEXT]] (0 to 600000, N 1 to 1000)"},
        {"access 40000\n", "line 1: access N (0 to 32767)"},
        {"click lbl 10\n", "line 1: click NAME X Y (0 to 8192)"},
        {"click lbl 10 9000\n", "line 1: click NAME X Y (0 to 8192)"},
        {"click l/b 1 1\n", "line 1: click NAME X Y (0 to 8192)"},
        {"key VK_RETURN\n", "line 1: key NAME [shift] [ctrl], NAME a key's VK_ name without VK_"},
        {"key RETURN alt\n", "line 1: key NAME [shift] [ctrl], NAME a key's VK_ name without VK_"},
        {"key RETURN shift shift\n", "line 1: key NAME [shift] [ctrl], NAME a key's VK_ name without VK_"},
        {"type\n", "line 1: type TEXT"},
        {"cell grid 1\n", "line 1: cell NAME COL ROW (-1 to 4095, -1 to 999999)"},
        {"clickcell grid 4096 0\n", "line 1: clickcell NAME COL ROW (-1 to 4095, -1 to 999999)"},
        {"dblclickcell grid 0 1000000\n", "line 1: dblclickcell NAME COL ROW (-1 to 4095, -1 to 999999)"},
        {"clickcell grid -2 0\n", "line 1: clickcell NAME COL ROW (-1 to 4095, -1 to 999999)"},
        {"hovercell grid 0\n", "line 1: hovercell NAME COL ROW (-1 to 4095, -1 to 999999)"},
        {"set lbl.Value\n", "line 1: set NAME.PROP=VALUE: NAME.MEMBER=VALUE expected in lbl.Value"},
        // What --set refuses, for --set's reason (ParseSetArgument); its quotes are no words.
        {"set\n", "line 1: set NAME.PROP=VALUE: NAME.MEMBER expected in "},
        {"set lbl.Value(1=\"2\n", "line 1: set NAME.PROP=VALUE: an index list without ')' in lbl.Value(1=\"2"},
        {"dialog 5001 press 1\n", "line 1: unknown dialog action press"},
        {"dialog 5001 set 1001\n", "line 1: set ID TEXT"},
        {"dialog 5001 check 1003 2\n", "line 1: check ID 0|1"},
        {"dialog 70000 ok\n", "line 1: dialog ID ACTION..."},
        {actions, "line 1: more than 64 actions"},
        {"msgbox 248 maybe\n", "line 1: msgbox ID ok|cancel|yes|no [hold]"},
        {"menu\n", "line 1: menu ID"},
        {"dialog 1 set 2 \"open\n", "line 1: a quote without its end"},
        {"invoke lbl.Refresh\n", "line 1: unknown invoke"},
        {"call\n", "line 1: call NAME.MEMBER[.MEMBER...] [VALUE]...: NAME.MEMBER expected"},
        {"call lbl\n", "line 1: call NAME.MEMBER[.MEMBER...] [VALUE]...: NAME.MEMBER expected in lbl"},
        {"call lbl. 1\n", "line 1: call NAME.MEMBER[.MEMBER...] [VALUE]...: NAME.MEMBER expected in lbl."},
        {"call lbl.Refresh 1 2 3 4 5 6 7 8 9\n",
         "line 1: call NAME.MEMBER[.MEMBER...] [VALUE]...: at most 8 values, not 9"},
        {"call lbl.a.b.c.d.e.f.g.h\n",
         "line 1: call NAME.MEMBER[.MEMBER...] [VALUE]...: at most 8 names in lbl.a.b.c.d.e.f.g.h"},
        {"call lbl.Co-lumns.Remove 0\n", "line 1: call NAME.MEMBER[.MEMBER...] [VALUE]...: NAME.MEMBER of "
                                          "letters, digits and '_' expected in lbl.Co-lumns.Remove"},
        {"hold on\n", "line 1: hold [end]"},
        {"add grid.Columns\n", "line 1: add NAME.COLLECTION PROGID [PROP=VALUE]..."},
        {"add grid.Columns=1 P.C\n",
         "line 1: add NAME.COLLECTION PROGID [PROP=VALUE]...: no value expected in grid.Columns=1"},
        {"add grid.Columns(1) P.C\n", "line 1: add NAME.COLLECTION PROGID [PROP=VALUE]..."},
        {"add grid.Columns {5CE202CB-0A3A-4E10-8205-6353E82B0526}\n",
         "line 1: add NAME.COLLECTION PROGID [PROP=VALUE]..."},
        {"add grid.Columns P.C TagName\n",
         "line 1: add NAME.COLLECTION PROGID [PROP=VALUE]...: PROP=VALUE expected, not TagName"},
        {"add grid.Columns P.C Tag.Name=1\n",
         "line 1: add NAME.COLLECTION PROGID [PROP=VALUE]...: PROP=VALUE expected, not Tag.Name=1"},
        {manyProperties, "line 1: more than 64 properties"},
        {std::string(5000, 'w'), "line 1: too long"},
        {many, "line 4097: more than 4096 steps"},
    };
    // Each case gets a fresh vector and error and is parsed as for a page, the default host. The
    // error is compared in full.
    for (const auto& c : cases) {
        std::vector<qxhost::SInputStep> steps;
        std::string error;
        EXPECT_FALSE(qxhost::ParseInputFile(c.text, steps, error)) << c.text.substr(0, 40);
        EXPECT_EQ(error, c.error) << c.text.substr(0, 40);
    }
}

TEST(QxHostPageInput, EventAnswersByNumberOrStockNameAndArgument)
{
    qxhost::SEventAnswer answer;
    std::string error;
    // A number after the dot is taken as the event's dispid. An assignment by name leaves position
    // 0 and keeps the text after '=' as the value.
    ASSERT_TRUE(qxhost::ParseEventAnswer("lbl.3", "Cancel=1", answer, error)) << error;
    EXPECT_EQ(answer.control, "lbl");
    EXPECT_EQ(answer.dispid, 3);
    EXPECT_EQ(answer.position, 0);
    EXPECT_EQ(answer.value, "1");
    // The stock name KeyPress is read as dispid -603. "#1" sets position 1, and a "#0" below is
    // refused, so numbered positions start at 1.
    ASSERT_TRUE(qxhost::ParseEventAnswer("lbl.KeyPress", "#1=13", answer, error)) << error;
    EXPECT_EQ(answer.dispid, -603);
    EXPECT_EQ(answer.position, 1);
    // The refusals are an event with no part after the name, an unknown event name, an assignment
    // without '=', and position 0.
    for (const auto& [event, assignment] : std::vector<std::pair<std::string, std::string>>{
             {"lbl", "Cancel=1"}, {"lbl.Nothing", "Cancel=1"}, {"lbl.3", "Cancel"}, {"lbl.3", "#0=1"}}) {
        EXPECT_FALSE(qxhost::ParseEventAnswer(event, assignment, answer, error))
            << event << " " << assignment;
    }
}

// A wait on an event takes the words --on takes, for --on's reason: a word no event is ever told
// as (a misspelt stock name) would wait out its whole time. Taken, it is told as --events tells
// what fired; a wait on a dialog or a box takes its id.
TEST(QxHostPageInput, AWaitsEventIsReadAsOnReadsIt)
{
    // "Click" and "-600" both come out as "lbl Click", so a stock event given by number is told by
    // its name. "click" is refused, so names match case exactly. "-999999" passes but "1000000"
    // and "3x" do not.
    const struct
    {
        const char* event;
        const char* text; // the wait's "NAME EVENT"; nullptr when refused
    } cases[] = {
        {"Click", "lbl Click"},
        {"-600", "lbl Click"},
        {"ReadyStateChange", "lbl ReadyStateChange"},
        {"3", "lbl 3"},
        {"-999999", "lbl -999999"},
        {"click", nullptr},
        {"Bogus", nullptr},
        {"1000000", nullptr},
        {"3x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        std::vector<qxhost::SInputStep> steps;
        std::string waitError;
        const bool waitTaken =
            qxhost::ParseInputFile(std::string("wait 10 for lbl ") + c.event + " 2\n", steps, waitError);
        qxhost::SEventAnswer answer;
        std::string onError;
        const bool onTaken = qxhost::ParseEventAnswer(std::string("lbl.") + c.event, "x=1", answer, onError);
        EXPECT_EQ(waitTaken, c.text != nullptr) << waitError;
        EXPECT_EQ(onTaken, c.text != nullptr) << onError;
        if (c.text) {
            ASSERT_EQ(steps.size(), 1u);
            EXPECT_EQ(steps[0].text, c.text);
            EXPECT_EQ(steps[0].times, 2);
            // EventName on the dispid that --on read must give the wait's own text, which ties the
            // two readers to one naming.
            EXPECT_EQ("lbl " + qxhost::EventName(answer.dispid), c.text);
        } else {
            const std::string reason = std::string("the event ") + c.event + " is neither a number nor a stock event";
            EXPECT_EQ(waitError, "line 1: " + reason);
            EXPECT_EQ(onError, "--on: " + reason);
        }
    }
    std::vector<qxhost::SInputStep> steps;
    std::string error;
    // The leading zero of "0226" is dropped in the stored text, so ids are read as numbers and
    // written back.
    ASSERT_TRUE(qxhost::ParseInputFile("wait 10 for dialog 0226\nwait 10 for box 5578\n", steps, error)) << error;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].text, "dialog 226");
    EXPECT_EQ(steps[1].text, "box 5578");
    EXPECT_FALSE(qxhost::ParseInputFile("wait 10 for dialog ok\n", steps, error));
    EXPECT_EQ(error, "line 1: wait MS for dialog ID: ok is no id (0 to 999999)");
    EXPECT_FALSE(qxhost::ParseInputFile("wait 0\nwait 10 for box -1\n", steps, error));
    EXPECT_EQ(error, "line 2: wait MS for box ID: -1 is no id (0 to 999999)");
    // A form's wait on a box takes its first line's text.
    EXPECT_TRUE(qxhost::ParseInputFile("wait 10 for box Saved\n", steps, error, qxhost::EInputHost::Form)) << error;
    EXPECT_EQ(steps[0].text, "box Saved");
}

using hosttest::RunCommand;
using hosttest::SRun;

// Every test here runs the qxhost program as a child process against one suite-wide store and a
// unit simulator of its own, and reads what it printed.
class QxHostPage : public CScratchDirTest
{
protected:
    // The store is built once before the suite's first test and removed after its last. Store()
    // returns a function-local static, so these hooks and every test share one instance.
    static void SetUpTestSuite() { Store().Make({QXHOST_MULTIPELLIN, QXHOST_PELLINXTEST}); }
    static void TearDownTestSuite() { Store().Remove(); }
    static hosttest::CSuiteStore& Store()
    {
        static hosttest::CSuiteStore store;
        return store;
    }

    void SetUp() override
    {
        CScratchDirTest::SetUp();
        // ASSERT keeps a test from running against a store that could not be made; Why() gives the
        // reason.
        ASSERT_TRUE(Store().Made()) << Store().Why();
        // The variable is overwritten on each SetUp, and children started through the shell, by
        // RunCommand or popen, inherit it.
        setenv("QX_REGISTRY_DIR", Store().Path().c_str(), 1);
        unitsim::CUnitSimOptions options;
        // The simulator's text gives the unit one word, and 42 is the value the tests expect the
        // control bound to Address 17 to show.
        options.unitText = "device family=1\nword 0x0010 1234 42\n";
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    void TearDown() override
    {
        // The simulator is stopped before the store check, so it stops even when that check fails.
        m_sim.Stop();
        if (Store().Made()) {
            // Contents() must still equal Registered(). A test that wrote the shared store would
            // otherwise change what every later test in the suite reads.
            EXPECT_TRUE(Store().Contents() == Store().Registered())
                << "a test wrote the store its suite shares";
        }
        CScratchDirTest::TearDown();
    }

    // The page of an engine control on the unit's socket and the test control on register 17.
    std::string WritePage()
    {
        // The Modbus TCP port is known only after the simulator starts, so the page is written in
        // each test rather than held as fixed text. AutoStart 1 makes the engine connect as its
        // properties load.
        const std::string path = m_dir + "/page.txt";
        std::ofstream page(path);
        page << "usermode 1\n"
             << "control engine PellinX.CommEngineCtrl.1 10 10 120 30\n"
             << "param CommPort 127.0.0.1:" << m_sim.ModbusTcpPort() << "\n"
             << "param BaudRate 0\nparam AutoStart 1\n"
             << "control value PellinXTest.ValueCtrl.1 140 10 120 30\nparam Address 17\n";
        return path;
    }
    SRun Host(const std::string& page, const std::string& options)
    {
        // The offscreen Qt platform lets the program run with no display. The options are appended
        // unquoted so callers can add shell redirections such as "2>&1".
        return RunCommand("QT_QPA_PLATFORM=offscreen " + std::string(QXHOST_PROGRAM) + " --page '" + page +
                          "' " + options);
    }

    unitsim::CUnitSim m_sim;
};

TEST_F(QxHostPage, TheTestControlShowsTheUnitsValueAndItsFailureWhenTheUnitFallsSilent)
{
    const std::string page = WritePage();
    const std::string png = m_dir + "/page.png";
    // One run prints both properties after 3000 ms, writes the page as a PNG, and then calls
    // engine.Close.
    SRun run = Host(page, "--run-ms 3000 --png '" + png +
                              "' --print value.Value --print value.Status "
                              "--call engine.Close");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("value.Value=42\n"), std::string::npos) << run;
    EXPECT_NE(run.out.find("value.Status=0\n"), std::string::npos) << run;
    // A call with no result is printed with nothing after '='.
    EXPECT_NE(run.out.find("engine.Close=\n"), std::string::npos) << run;
    EXPECT_TRUE(std::filesystem::file_size(png) > 0);

    // The unit falls silent once the first value came (the test control's change event).
    const std::string command = "QT_QPA_PLATFORM=offscreen " + std::string(QXHOST_PROGRAM) + " --page '" +
                                page + "' --run-ms 30000 --events --print value.Value --print value.Status";
    // popen lets the test read the child's output line by line while it runs, so the fault can be
    // injected mid-run, not after.
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    // Each fgets reads at most 511 characters. A longer line would arrive in pieces, but the event
    // lines compared here are short.
    char line[512];
    int changes = 0;
    while (fgets(line, sizeof line, pipe)) {
        out += line;
        // Because of the short-circuit, changes grows only on a matching line. The fault is
        // injected once, on the first change, while later changes are still counted.
        if (std::string(line) == "event value 1\n" && ++changes == 1)
            m_sim.InjectFault({unitsim::FaultKind::Silence, 0});
    }
    pclose(pipe);
    // At least two changes means a second change event came after the unit fell silent.
    EXPECT_GE(changes, 2) << out;
    // Both properties are printed once the run ends. The value 42 must remain after the silence
    // while Status reads 1.
    EXPECT_NE(out.find("value.Value=42\n"), std::string::npos) << "the last value stays\n" << out;
    EXPECT_NE(out.find("value.Status=1\n"), std::string::npos) << out;
}

// A page is trusted code (docs/host.md): it is read from a local file the user names, never
// fetched. A URL is a file that cannot be read, and the unit's web server is asked nothing.
TEST_F(QxHostPage, APageGivenAsAUrlIsNotFetched)
{
    unitsim::CUnitSim web;
    unitsim::CUnitSimOptions options;
    // The second simulator serves files from m_dir over HTTP, and its port is read back with
    // HttpPort() after Start.
    options.httpPort = 0;
    options.formsDir = m_dir;
    ASSERT_TRUE(web.Start(options)) << web.Error();
    // WritePage puts page.txt in m_dir, so the URL names a file this server could serve. An empty
    // HTTP log then shows that no request was made.
    const std::string page = WritePage();
    const std::string url = "http://127.0.0.1:" + std::to_string(web.HttpPort()) + "/page.txt";
    // With "2>&1", standard error joins out too, so "value.Value=" must be absent from both
    // streams.
    const SRun run = Host(url, "--run-ms 0 --print value.Value 2>&1");
    EXPECT_EQ(run.status, 1) << run;
    EXPECT_EQ(run.out.find("value.Value="), std::string::npos) << run;
    EXPECT_TRUE(web.HttpLog().empty());
    web.Stop();
}

// An option qxhost does not know is told as that wherever it stands, the last one too; --help
// anywhere is the usage on standard output, nothing run, status 0.
TEST_F(QxHostPage, AnUnknownOptionIsToldAsThatAndHelpIsTheUsageWhereverEachStands)
{
    const std::string page = WritePage();
    const struct
    {
        const char* options;
        int status;
        // A null entry marks a case whose usage must go to standard output with standard error
        // empty. Unknown options and missing values exit with 2; --help exits with 0 even after an
        // unknown option or a --set on an unknown member.
        const char* said; // on standard error; the usage on standard output for none
    } cases[] = {
        {"--run-ms 0 --bogus", 2, "qxhost: unknown option --bogus\n"},
        {"--bogus --run-ms 0", 2, "qxhost: unknown option --bogus\n"},
        {"--bogus 1 --run-ms 0", 2, "qxhost: unknown option --bogus\n"},
        {"--run-ms 0 --bogus --events", 2, "qxhost: unknown option --bogus\n"},
        {"--run-ms", 2, "qxhost: --run-ms takes a value\n"},
        {"--help", 0, nullptr},
        {"--run-ms 0 --help", 0, nullptr},
        {"--run-ms 0 --bogus --help", 0, nullptr},
        {"--set value.Nothing=1 --help --run-ms 0", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string errors = m_dir + "/errors.txt";
        // Standard error goes to a file per case, which is read whole after the run.
        const SRun run = Host(page, std::string(c.options) + " 2>'" + errors + "'");
        std::ifstream file(errors);
        const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(run.status, c.status) << run << said;
        if (c.said) {
            // rfind with position 0 tests a prefix, so the message must open standard error but
            // more may follow.
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
            EXPECT_EQ(run.out, "") << said;
        } else {
            // The usage must open standard output and list --help itself.
            EXPECT_EQ(run.out.rfind("usage: qxhost --page FILE [OPTIONS]\n", 0), 0u) << run << said;
            EXPECT_NE(run.out.find("  --help "), std::string::npos) << run;
            EXPECT_EQ(said, "") << said;
        }
    }
}

TEST_F(QxHostPage, UnknownMembersAndClassesAreReportedNotGuessed)
{
    const std::string page = WritePage();
    // Status 4 comes after the run: an unknown property prints "?", and a call that fails prints
    // "error".
    SRun run = Host(page, "--run-ms 0 --print value.Nothing --call value.Open 2>&1");
    EXPECT_EQ(run.status, 4) << run;
    EXPECT_NE(run.out.find("value.Nothing=?\n"), std::string::npos) << run;
    EXPECT_NE(run.out.find("value.Open=error"), std::string::npos) << run;
    // A control the page has not has no member to guess at: refused before anything runs.
    run = Host(page, "--run-ms 0 --print value.Value --call nobody.Open 2>&1");
    // A --call on a control the page lacks gives status 2, before anything runs, so no value is
    // printed.
    EXPECT_EQ(run.status, 2) << run;
    EXPECT_NE(run.out.find("qxhost: --call nobody.Open: the page has no control nobody\n"), std::string::npos)
        << run;
    EXPECT_EQ(run.out.find("value.Value="), std::string::npos) << run;

    // The temporary ofstream closes at the end of the statement, so the file is complete before
    // the program reads it.
    std::ofstream(m_dir + "/bad.txt") << "control x No.Such.Class 0 0 10 10\n";
    const SRun bad = Host(m_dir + "/bad.txt", "--run-ms 0");
    // A class that cannot be made ends with status 1.
    EXPECT_EQ(bad.status, 1) << bad;
}

// A page or input file that cannot be read is told with the reason, a missing file apart from a
// folder; nothing runs.
TEST_F(QxHostPage, APageOrInputThatCannotBeReadIsToldWithItsReason)
{
    const std::string page = WritePage();
    const std::string missing = m_dir + "/missing.txt";
    // Every case expects status 1, empty standard output and exactly one message on standard
    // error. The reason comes as the system words it, so a folder and a missing file are told
    // apart.
    const struct
    {
        const char* name;
        std::string page;
        std::string input;
        std::string said;
    } cases[] = {
        {"a page that is a folder", m_dir, "", "qxhost: cannot read " + m_dir + ": Is a directory\n"},
        {"a missing page", missing, "", "qxhost: cannot read " + missing + ": No such file or directory\n"},
        {"an input that is a folder", page, m_dir, "qxhost: cannot read " + m_dir + ": Is a directory\n"},
        {"a missing input", page, missing, "qxhost: cannot read " + missing + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string errors = m_dir + "/errors.txt";
        // --input is added only in the cases that name an input file.
        const SRun run = Host(c.page, "--run-ms 0 --print value.Value" +
                                          (c.input.empty() ? std::string() : " --input '" + c.input + "'") +
                                          " 2>'" + errors + "'");
        std::ifstream file(errors);
        const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(run.status, 1) << run << said;
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(run.out, "") << said;
    }
}

TEST_F(QxHostPage, PutsInOrderRefusalsAndTheModulesTextsAndDialogsByTheirIds)
{
    const std::string page = m_dir + "/closed.txt";
    // The engine on a port nobody listens on: its box is a text of the module.
    std::ofstream(page) << "control engine PellinX.CommEngineCtrl.1 10 10 120 30\n"
                        << "param CommPort 127.0.0.1:1\nparam BaudRate 0\nparam AutoStart 1\n"
                        << "control value PellinXTest.ValueCtrl.1 140 10 120 30\nparam Address 17\n";
    // The input's first put is refused and its second, 19, is kept. The wait lets the run go on
    // after them.
    std::ofstream(m_dir + "/input.txt") << "set value.Address=-1\nset value.Address=19\nwait 200\n";
    // The --set options are applied first (65536 refused, 18 kept), then the input file. The
    // prints and the call come after both.
    SRun run = Host(page, "--run-ms 1000 --events --set value.Address=65536 --set value.Address=18 "
                          "--input '" +
                              m_dir +
                              "/input.txt' --print value.Address --print 'value.Address(1)' "
                              "--call engine.AboutBox");
    EXPECT_EQ(run.status, 4) << run;
    EXPECT_NE(run.out.find("error value.Address 0x800A017C\n"), std::string::npos) << run;
    // find and rfind differ only when the line appears at least twice, so both refusals were
    // reported, the input's -1 as well as 65536.
    EXPECT_NE(run.out.find("error value.Address 0x800A017C\n"),
              run.out.rfind("error value.Address 0x800A017C\n"))
        << "both refusals, -1 too\n"
        << run;
    // Only the last put survives, so a final 19 shows that the input's steps ran after --set.
    EXPECT_NE(run.out.find("value.Address=19\n"), std::string::npos) << "the input's put came last\n"
                                                                     << run;
    // An index on a plain property prints "?", as an unknown member does.
    EXPECT_NE(run.out.find("value.Address(1)=?\n"), std::string::npos) << run;
    // The failed connection is reported as a box carrying its id and the module's text.
    EXPECT_NE(run.out.find("box [262] The connection to the unit could not be opened.\n"), std::string::npos)
        << run;
    // engine.AboutBox shows up as a dialog told by its id.
    EXPECT_NE(run.out.find("dialog 220\n"), std::string::npos) << "the about box\n" << run;

    std::ofstream(m_dir + "/bad.txt") << "wait 10\n\nclick value 1\n";
    run = Host(page, "--run-ms 0 --input '" + m_dir + "/bad.txt' 2>&1");
    // An input file that cannot be parsed gives status 2, with the line and the step's usage in
    // the output.
    EXPECT_EQ(run.status, 2) << run;
    EXPECT_NE(run.out.find("line 3: click NAME X Y"), std::string::npos) << run;
}

} // namespace

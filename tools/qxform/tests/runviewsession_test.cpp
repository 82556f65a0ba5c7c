// qxform session --engine on the form runtime's document and view: the start told (started or
// not-started), a bound value, a script that fails, one that never returns (stopped at the time
// limit, reported, the form closed once) and one that never stops showing boxes (stopped at its
// tenth), a form that does not compile, names used twice, and files and options the tool refuses.
#include "../../../viewer/objects/tests/buttonrecords.h"
#include "../../../viewer/objects/tests/editrecords.h"
#include "sessionrunner.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Button1 runs the click script; with a second name, a second button of that name.
Bytes ButtonForm(const std::string& click, const char* secondName = nullptr)
{
    // Button1 takes the click script; the second button is built with empty actions, so it runs no
    // script of its own.
    SButtonAction a;
    a.click = click;
    std::vector<std::pair<std::string, Bytes>> objects{{"CBtnRteOb", ButtonRecord({20, 20, 140, 60}, a)}};
    if (secondName != nullptr)
        objects.push_back({"CBtnRteOb", ButtonRecord({20, 70, 140, 110}, {}, {}, 3, secondName)});
    return FormBodyOf(0x00FFFFFF, 200, 130, objects);
}

// A double edit bound to variable 21.
Bytes BoundForm()
{
    SEditFields f;
    f.valueId = 21;
    return FormBodyOf(0x00FFFFFF, 200, 100,
                      {{"CEditDblOb", DoubleEditRecordOf({10, 10, 150, 35}, "Level", f)}});
}

// No shared declarations but the test's own.
class RunViewSession : public EngineSessionFixture
{
protected:
    // Writes the form and runs the session with --engine always placed before the test's own
    // options; the result is Run's exit code, or -1 when qxform did not end normally.
    int Session(const Bytes& form, const std::string& session, const QStringList& options = {})
    {
        Write("form", form);
        return Run(session, QStringList{"--engine"} + options);
    }

    // The lines that begin with a prefix.
    std::vector<std::string> Starting(const char* prefix) const
    {
        // rfind with a start position of 0 matches only at the beginning of a line, so this keeps
        // the lines that start with the prefix, in printed order.
        std::vector<std::string> found;
        for (const std::string& line : m_out) {
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        }
        return found;
    }
};

// Variable 21 starts at 2.5; after set 21 3 the edit shows the new value only once the guievent
// has run, and typing 7.25 reaches the variable at the record.
TEST_F(RunViewSession, ABoundValueShowsInItsControl)
{
    ASSERT_EQ(Session(BoundForm(), "var 21 double 2.5\n"
                                   "start\n"
                                   "text Level\n"
                                   "set 21 3\n"
                                   "guievent\n"
                                   "text Level\n"
                                   "type Level 7.25\n"
                                   "record\n"
                                   "var 21\n"),
              0)
        << m_err;
    // Unlike the sessions without the engine, this record prints no store line; the variable here
    // was declared without a mask.
    EXPECT_EQ(m_out, (std::vector<std::string>{"started", "text Level 2.5", "text Level 3.0", "write 21 7.25",
                                               "record 1", "var 21 7.25"}));
}

TEST_F(RunViewSession, AFailingScriptIsReportedAndClosesTheFormOnce)
{
    // Counter is the one name the fixture's DECLARE.BAS declares; dividing by zero on the script's
    // second line makes the session end with status 1.
    ASSERT_EQ(Session(ButtonForm("Counter = Counter + 1\r\nCounter = Counter / 0"),
                      "start\nclick Button1\nwait 20\n"),
              1)
        << m_err;
    EXPECT_EQ(m_out, (std::vector<std::string>{"started", "run Button1_Click",
                                               "script-error Button1 Click 2: Division by zero", "closed"}));
    // The same report goes to standard error after a prefix ending in ": ".
    EXPECT_NE(m_err.find(": script-error Button1 Click 2: Division by zero\n"), std::string::npos) << m_err;
}

TEST_F(RunViewSession, ARunawayScriptIsStoppedReportedAndTheFormClosesOnce)
{
    // The Do loop never ends on its own; --time-limit 200 stops it, and only the start of the
    // report and the words "time limit" are checked, not the line number.
    ASSERT_EQ(Session(ButtonForm("Counter = 1\r\nDo\r\nCounter = Counter + 1\r\nLoop"),
                      "start\nclick Button1\nwait 50\n", {"--time-limit", "200"}),
              1)
        << m_err;
    const std::vector<std::string> errors = Starting("script-error");
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(m_out);
    EXPECT_EQ(errors[0].rfind("script-error Button1 Click ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("time limit"), std::string::npos) << errors[0];
    EXPECT_EQ(Starting("closed").size(), 1u) << testing::PrintToString(m_out);
    EXPECT_EQ(m_out.back(), "closed");
    // After its end the form's objects are gone.
    EXPECT_EQ(
        Session(ButtonForm("Do\r\nLoop"), "start\nclick Button1\nclick Button1\n", {"--time-limit", "200"}),
        2);
    EXPECT_NE(m_err.find("no object is named Button1"), std::string::npos) << m_err;
}

TEST_F(RunViewSession, AScriptThatNeverStopsShowingBoxesIsStoppedAtItsCapAndTheFormClosesOnce)
{
    ASSERT_EQ(Session(ButtonForm("On Error Resume Next\r\nDo : MsgBox \"x\" : Loop"), "start\nclick Button1\nwait 50\n"),
              1)
        << m_err;
    EXPECT_EQ(Starting("message x").size(), 10u) << testing::PrintToString(m_out);
    const std::vector<std::string> errors = Starting("script-error");
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(m_out);
    EXPECT_EQ(errors[0], "script-error Button1 Click 2: The script was stopped: it showed more than 10 boxes in one run");
    EXPECT_EQ(Starting("closed").size(), 1u) << testing::PrintToString(m_out);
    EXPECT_EQ(m_out.back(), "closed");
}

// Answering vbYesNo with its default button gives 6, and the cancelled InputBox gives an empty
// string, so the last box shows "6[]".
TEST_F(RunViewSession, ScriptBoxesAreAnsweredAsTheSessionAnswersBoxes)
{
    // A message box is answered with its default button; the input box, a dialog, is cancelled.
    ASSERT_EQ(
        Session(
            ButtonForm("Counter = MsgBox(\"Tank full\", vbYesNo)\r\n"
                       "Counter = Counter & \"[\" & InputBox(\"Operator?\", \"Log on\", \"anon\") & \"]\"\r\n"
                       "MsgBox Counter"),
            "start\nclick Button1\n"),
        0)
        << m_err;
    EXPECT_EQ(Starting("message"), (std::vector<std::string>{"message Tank full", "message 6[]"}));
    EXPECT_TRUE(Starting("script-error").empty()) << testing::PrintToString(m_out);
}

TEST_F(RunViewSession, AFormThatDoesNotCompileDoesNotStart)
{
    // "If Then" on the second line does not compile, so the report comes before any start and the
    // session prints only that report and "not-started".
    ASSERT_EQ(Session(ButtonForm("Counter = Counter + 1\r\nIf Then"), "start\nwait 10\n"), 1) << m_err;
    EXPECT_NE(m_err.find("script-error Button1 Click 2: "), std::string::npos) << m_err;
    ASSERT_EQ(m_out.size(), 2u) << testing::PrintToString(m_out);
    EXPECT_EQ(m_out[0].rfind("script-error Button1 Click 2: ", 0), 0u) << m_out[0];
    EXPECT_EQ(m_out[1], "not-started");
}

TEST_F(RunViewSession, NamesUsedTwiceAreToldAndTheFormDoesNotStart)
{
    // Two buttons named Button1 print "duplicate" and "not-started", yet the session still ends
    // with status 0.
    ASSERT_EQ(Session(ButtonForm("Counter = 1", "Button1"), "start\n"), 0) << m_err;
    EXPECT_EQ(m_out, (std::vector<std::string>{"duplicate Button1", "not-started"}));
}

TEST_F(RunViewSession, WhatTheToolRefuses)
{
    struct Case
    {
        const char* what;
        Bytes form;
        std::string session;
        QStringList options;
    };
    // Sixteen bytes of text followed by zeros, which qxform must not take for a form.
    const Bytes junk{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'r', 'm', 0, 0, 0, 0, 0, 0};
    // Every case must end with status 2 and leave a message on standard error; "0x10" asks for a
    // width of zero.
    const Case cases[] = {
        {"not a form", junk, "start\n", {}},
        {"a time limit that is no number", ButtonForm("Counter = 1"), "start\n", {"--time-limit", "soon"}},
        {"a size without its height", ButtonForm("Counter = 1"), "start\n", {"--size", "300"}},
        {"a size of nothing", ButtonForm("Counter = 1"), "start\n", {"--size", "0x10"}},
        {"a wait without its time", ButtonForm("Counter = 1"), "start\nwait\n", {}},
        {"a wait too long", ButtonForm("Counter = 1"), "start\nwait 600000\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Session(c.form, c.session, c.options), 2);
        EXPECT_FALSE(m_err.empty());
    }
}

TEST_F(RunViewSession, TheSizeIsTheViewsClientArea)
{
    // --size 320x240 fixes the view's client area, so the shot is exactly 320 by 240 pixels.
    ASSERT_EQ(Session(ButtonForm("Counter = 1"), "start\nshot view.png\n", {"--size", "320x240"}), 0)
        << m_err;
    const QImage shot(Path("view.png"));
    EXPECT_EQ(shot.size(), QSize(320, 240));
}

} // namespace

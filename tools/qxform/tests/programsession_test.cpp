// qxform and the form runtime: the program printed for a composed form (its text as the engine
// gets it, its blocks and its declarations, one that does not compile), and sessions whose
// scripts run in the engine over the data server: a button that counts its clicks, a script that
// reads and writes a named variable, an error located by object, event and line.
#include "../../../viewer/objects/tests/buttonrecords.h"
#include "sessionrunner.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Shared declarations as the user keeps them in the data folder: the worked example's counter.
const char kDeclarations[] = "Dim Counter\r\n";

// The worked example's button: Button1 counts its clicks (its record's Enable is a constant).
Bytes WorkedExample(const std::string& click = "Counter = Counter + 1")
{
    SButtonAction a;
    a.click = click;
    SButtonFields f;
    return FormBodyOf(0x00FFFFFF, 200, 100, {{"CBtnRteOb", ButtonRecord({20, 20, 140, 60}, a, f)}});
}

// The counter on a text: Button1's click script counts and its Enable is a script, a function
// answering Retn. With a clicker, a button whose click calls Button1's procedure: the session
// clicks windows, and a text has none.
Bytes CountingText(bool withClicker)
{
    SShareScripts scripts;
    scripts.click = "Counter = Counter + 1";
    scripts.enableKind = -1;
    CRecordBuilder text;
    HyperObShare(
        text, {20, 80, 140, 110}, "Button1",
        [](CRecordBuilder& own) { own.Tag(0).Short(0).Short(0).Word(0); }, "Retn = (Counter < 10)", 0.0, {},
        scripts);
    BorderShare(text);
    text.Tag(1).String("Count").Dword(6);
    FontRecord(text).Int(0);
    std::vector<std::pair<std::string, Bytes>> objects{{"CTextOb", text}};
    if (withClicker) {
        SButtonAction a;
        a.click = "Button1_Click";
        objects.insert(objects.begin(),
                       {"CBtnRteOb", ButtonRecord({20, 20, 140, 60}, a, SButtonFields(), 3, "Clicker")});
    }
    return FormBodyOf(0x00FFFFFF, 200, 130, objects);
}

class ProgramSession : public SessionFixture
{
protected:
    ProgramSession()
    {
        // The user's data folder is the test's: DECLARE.BAS comes from there.
        const char* data = std::getenv("XDG_DATA_HOME");
        m_savedData = data != nullptr ? data : "";
        m_hadData = data != nullptr;
        setenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit().constData(), 1);
        QDir(m_dir.path()).mkpath("Sorvik");
        Write("Sorvik/DECLARE.BAS", std::string(kDeclarations));
    }
    ~ProgramSession() override
    {
        if (m_hadData)
            setenv("XDG_DATA_HOME", m_savedData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // qxform program on the form (and the session, when given): its status; the output whole.
    int Program(const Bytes& form, const QStringList& options = {}, const std::string& session = {})
    {
        Write("form", form);
        QStringList args{"program", Path("form")};
        if (!session.empty()) {
            Write("session", session);
            args << Path("session");
        }
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(QXFORM_PROGRAM, args + options);
        p.waitForFinished(120000);
        m_err = QString::fromUtf8(p.readAllStandardError()).toStdString();
        m_text = p.readAllStandardOutput().toStdString();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    int Session(const Bytes& form, const std::string& session)
    {
        Write("form", form);
        return Run(session, {"--engine"});
    }

    std::string m_text;
    std::string m_savedData;
    bool m_hadData = false;
};

const char kWorkedProgram[] = "Dim Counter\r\n"
                              "Sub Button1_Click()\r\n"
                              "Dim This : Set This = Button1\r\n"
                              "Counter = Counter + 1\r\n"
                              "End Sub \r\n"
                              "\r\n";

TEST_F(ProgramSession, ProgramOfTheWorkedExampleWithItsBlocksAndItems)
{
    ASSERT_EQ(Program(WorkedExample()), 0) << m_err;
    EXPECT_EQ(m_text, kWorkedProgram);
    ASSERT_EQ(Program(WorkedExample(), {"--blocks"}), 0) << m_err;
    EXPECT_EQ(m_text, "0 -1 27368 0 - -\n"
                      "0 0 27366 0 - -\n"
                      "1 5 27365 2 Button1 Click\n");
    // The session's named variables come first, then the view, the objects, the page, the frame.
    ASSERT_EQ(Program(WorkedExample(), {"--items"},
                      "# the variables, before start\n"
                      "var 5 double 40.5 name Tank level\n"
                      "var 6 long 1\n"
                      "start\n"
                      "var 7 long 2 name Ignored\n"),
              0)
        << m_err;
    EXPECT_EQ(m_text, "Tank_level 0x4001 1\n"
                      "View 1 1\n"
                      "Button1 1 0\n"
                      "Page1 1 1\n"
                      "Frame1 1 1\n");
}

TEST_F(ProgramSession, AProgramThatDoesNotCompileIsStatusOneWithItsError)
{
    EXPECT_EQ(Program(WorkedExample("Counter = Counter + 1\r\nIf Then")), 1);
    // Lines are the author's: the heading and the line before it the runtime writes do not count.
    EXPECT_NE(m_err.find("script-error Button1 Click 2: "), std::string::npos) << m_err;
    EXPECT_EQ(m_err.find("script-error"), m_err.rfind("script-error")) << m_err;
    // Bad arguments are no program.
    EXPECT_EQ(Program(WorkedExample(), {"--blocks", "--items"}), 2);
    EXPECT_EQ(Program(WorkedExample(), {"--lines"}), 2);
}

TEST_F(ProgramSession, TenClicksRunTheCountersScript)
{
    std::string session = "start\n";
    for (int i = 0; i < 10; ++i)
        session += "click Button1\n";
    session += "enabled Button1\n";
    ASSERT_EQ(
        Session(WorkedExample("Counter = Counter + 1\r\nIf Counter = 10 Then This.Enable = False"), session),
        0)
        << m_err;
    EXPECT_EQ(std::count(m_out.begin(), m_out.end(), "run Button1_Click"), 10)
        << testing::PrintToString(m_out);
    EXPECT_EQ(m_out.back(), "enabled Button1 0") << "the tenth click disabled it";
    EXPECT_EQ(std::count_if(m_out.begin(), m_out.end(),
                            [](const std::string& line) { return line.rfind("script-error", 0) == 0; }),
              0)
        << testing::PrintToString(m_out);
}

TEST_F(ProgramSession, TheEnableScriptOfATextDisablesItAfterTenClicks)
{
    ASSERT_EQ(Program(CountingText(false)), 0) << m_err;
    EXPECT_EQ(m_text, std::string(kWorkedProgram) + "Function Button1_Enable()\r\n"
                                                    "Dim This : Set This = Button1\r\n"
                                                    "Retn = (Counter < 10)\r\n"
                                                    "Button1_Enable = Retn\r\n"
                                                    "End Function \r\n"
                                                    "\r\n");
    ASSERT_EQ(Program(CountingText(false), {"--blocks"}), 0) << m_err;
    EXPECT_EQ(m_text, "0 -1 27368 0 - -\n"
                      "0 0 27366 0 - -\n"
                      "1 5 27365 2 Button1 Click\n"
                      "6 11 27365 2 Button1 Enable\n");

    std::string session = "start\n";
    for (int i = 0; i < 9; ++i)
        session += "click Clicker\n";
    session += "enabled Button1\nclick Clicker\nenabled Button1\nget Button1 Enable\n";
    ASSERT_EQ(Session(CountingText(true), session), 0) << m_err;
    EXPECT_EQ(std::count(m_out.begin(), m_out.end(), "run Clicker_Click"), 10)
        << testing::PrintToString(m_out);
    std::vector<std::string> answers;
    for (const std::string& line : m_out) {
        if (line.rfind("run", 0) != 0)
            answers.push_back(line);
    }
    // The run view tells the start; each answer asked the script: nine clicks leave it enabled,
    // the tenth disables it.
    EXPECT_EQ(answers, (std::vector<std::string>{"started", "enabled Button1 1", "enabled Button1 0",
                                                 "Button1.Enable = 0"}));
    EXPECT_NE(std::find(m_out.begin(), m_out.end(), "run Button1_Enable"), m_out.end());
}

TEST_F(ProgramSession, AScriptReadsAndWritesANamedVariable)
{
    ASSERT_EQ(Session(WorkedExample("Tank_level.Value = Tank_level.Value + 2"),
                      "var 5 double 40.5 name Tank level\n"
                      "start\n"
                      "click Button1\n"
                      "set 5 -3.25\n"
                      "click Button1\n"
                      "var 5\n"),
              0)
        << m_err;
    std::vector<std::string> values;
    for (const std::string& line : m_out) {
        if (line.rfind("write", 0) == 0 || line.rfind("var", 0) == 0 || line.rfind("script-error", 0) == 0)
            values.push_back(line);
    }
    // The session's own set is no write; the script's are.
    EXPECT_EQ(values, (std::vector<std::string>{"write 5 42.5", "write 5 -1.25", "var 5 -1.25"}));
}

TEST_F(ProgramSession, AnErrorIsLocatedByObjectEventAndLine)
{
    ASSERT_EQ(Session(WorkedExample("Counter = 1\r\nCounter = Counter / 0\r\nCounter = 3"),
                      "start\nclick Button1\n"),
              1)
        << m_err;
    const auto error = std::find_if(m_out.begin(), m_out.end(), [](const std::string& line) {
        return line.rfind("script-error", 0) == 0;
    });
    ASSERT_NE(error, m_out.end()) << testing::PrintToString(m_out);
    EXPECT_EQ(error->rfind("script-error Button1 Click 2: ", 0), 0u) << *error;
    EXPECT_EQ(error->find('\n'), std::string::npos);
}

} // namespace

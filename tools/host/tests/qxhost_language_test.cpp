// The rest of the scripts' language as an operator meets it in qxhost, with the registered viewer
// on the simulated unit's web server and nothing standing in for the form runtime: a class of
// the page's general code made and used by a Click with Eval, Execute, GetRef and a RegExp, its
// Terminate when the Click drops it, and text run by Execute that never ends, stopped at the
// form's time limit with the operator told.
#include "unitforms.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using hosttest::kFormStopped;
using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SetScriptTimeLimit;
using hosttest::SRun;

// A script as a quoted word of a form's description.
std::string ScriptWord(const std::string& script)
{
    std::string word = "\"";
    for (const char c : script) {
        if (c == '\n')
            word += "\\x0A";
        else if (c == '"' || c == '\\')
            word += std::string("\\") + c;
        else
            word += c;
    }
    return word + "\"";
}

// The page's general code: a class with a default property, and a procedure to refer to.
constexpr const char* kDeclarations = R"vbs(Class Meter
  Public Name
  Private mValue
  Public Default Property Get Value : Value = mValue : End Property
  Public Property Let Value(v) : mValue = v : End Property
  Public Function Describe : Describe = Name & "=" & mValue : End Function
  Sub Class_Terminate : MsgBox "meter " & Name & " ends" : End Sub
End Class
Function Twice(n) : Twice = n * 2 : End Function)vbs";

// Pump's Click: each line of the language once, its results in a box, and the panel green.
constexpr const char* kClick = R"vbs(Set m = New Meter
m.Name = "Tank"
m = 12
Execute "m.Value = m.Value + Eval(""3 * 10"")"
Set f = GetRef("Twice")
Set re = New RegExp
re.Pattern = "(\w+)=(\d+)"
MsgBox re.Replace(m.Describe, "$1 holds $2") & " / " & f(m) & " / " & TypeName(m) & " / " & re.Execute(m.Describe)(0).SubMatches(1)
Set m = Nothing
This.BackColor = RGB(0, 255, 0))vbs";

class QxHostLanguage : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-language", {QXHOST_VIEWER, QXHOST_MULTIPELLIN}); }
    void SetUp() override
    {
        StartUnit(hosttest::kOperatorUnit);
        MakeForm("language", "form type=2 text=\"Language\"\n"
                             "station 1 name=\"North\" slave=1 port=@MODBUS@\n"
                             "values portflag=1\n"
                             "page 300 200 viewer=1 script.Declarations=" +
                                 ScriptWord(kDeclarations) +
                                 "\nlayer 0 \"Everyone\"\n"
                                 "object CBorderOb Pump 10 10 90 90 layer=0 BackColor=255 script.Click=" +
                                 ScriptWord(kClick) +
                                 "\n"
                                 "object CBorderOb Spin 110 10 190 90 layer=0 BackColor=255 script.Click=" +
                                 ScriptWord("Execute \"Do : Loop\"") + "\n");
    }

    std::string PicturePath() const { return (*s_folder / "out.png").string(); }

    // Opens the form in qxhost, headless, clicks at x,y and answers every box with OK.
    SRun ClickAt(const char* point)
    {
        std::error_code ignored;
        std::filesystem::remove(PicturePath(), ignored);
        return RunCommand(Quote(QXHOST_PROGRAM) +
                          " --events --answer ok --size 300x200 --settle 1000 --click " + point + " --png " +
                          Quote(PicturePath()) + " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) +
                          "/language.dfn");
    }
};

TEST_F(QxHostLanguage, AClickUsesClassesTextAsCodeProcedureReferencesAndRegularExpressions)
{
    const SRun run = ClickAt("50,50");
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_NE(hosttest::BoxLines(run.out).find("box Tank holds 42 / 84 / Meter / 42\nbox meter Tank ends\n"),
              std::string::npos)
        << run;
    EXPECT_EQ(run.out.find(kFormStopped), std::string::npos) << run;
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(PicturePath())));
    EXPECT_EQ(image.pixelColor(50, 50).rgb() & 0xFFFFFF, hosttest::kGreen) << "the Click ran to its end";
}

TEST_F(QxHostLanguage, TextThatNeverEndsIsStoppedAtTheFormsTimeLimit)
{
    SetScriptTimeLimit(500);
    const SRun run = ClickAt("150,50");
    SetScriptTimeLimit(0);
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find(std::string(kFormStopped) +
                           "Spin, event Click, line 1\n"
                           "The script was stopped: it ran longer than its time limit"),
              std::string::npos)
        << run;
}

} // namespace

// qxform session --engine with navigation between forms in the session's folder (the forms
// folder): a Go button's link in no host, a single- and a multi-window host, and links that try
// to leave the folder; qxform modal: a modal form's result.
#include "../../../viewer/objects/tests/buttonrecords.h"
#include "sessionrunner.h"

#include <QDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A Go button (type 2) named `name` whose link is `link`, with an optional click script.
Bytes LinkForm(const char* name, const std::string& link, const std::string& click = {})
{
    SButtonAction a;
    a.type = 2;
    a.gotoPath = link;
    a.click = click;
    return FormBodyOf(0x00FFFFFF, 200, 100, {{"CBtnRteOb", ButtonRecord({20, 20, 140, 60}, a, {}, 3, name)}});
}

class NavigationSession : public EngineSessionFixture
{
protected:
    NavigationSession()
    {
        Write("Next.frm", LinkForm("NextButton", "form"));
        QDir(m_dir.path()).mkpath("inner");
    }
};

TEST_F(NavigationSession, AGoButtonOpensTheLinkedFormAsTheHostWants)
{
    struct SCase
    {
        QStringList options;
        Lines out;
    };
    const SCase cases[] = {
        // Without a main window and in a single-window host the application opens it.
        {{}, {"started", "opened Next.frm", "started", "enabled NextButton 1"}},
        {{"--host", "single"}, {"started", "opened Next.frm", "started", "enabled NextButton 1"}},
        // In a multi-window host it replaces the form in its own view.
        {{"--host", "multi"}, {"started", "started", "enabled NextButton 1"}},
    };
    Write("form", LinkForm("Button1", "next.frm"));
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        ASSERT_EQ(
            Run("start\nclick Button1\nwait 20\nenabled NextButton\n", QStringList{"--engine"} + c.options),
            0)
            << m_err;
        EXPECT_EQ(m_out, c.out);
    }
}

TEST_F(NavigationSession, LinksThatLeaveTheFormsFolderOpenNothing)
{
    Write("inner/Next.frm", LinkForm("InnerButton", "form"));
    for (const char* link : {"../Next.frm", "/etc/passwd", "C:Next.frm", "Missing.frm"}) {
        SCOPED_TRACE(link);
        Write("inner/form", LinkForm("Button1", link));
        ASSERT_EQ(Run("start\nclick Button1\nwait 20\n", {"--engine", "--host", "single"}, "inner/form"), 0)
            << m_err;
        EXPECT_EQ(m_out, (Lines{"started"}));
    }
}

TEST_F(NavigationSession, AModalFormReturnsItsResultCodeAndTheTagOfItsPage)
{
    struct SCase
    {
        Bytes form;
        const char* lines;
        Lines out;
    };
    SButtonAction kept;
    kept.click = "Page1.Tag = \"kept\"";
    SButtonAction number;
    number.click = "Page1.Tag = 42";
    const SCase cases[] = {
        // The session's end closes the dialog as its close box: code 1.
        {FormBodyOf(0x00FFFFFF, 200, 100, {{"CBtnRteOb", ButtonRecord({20, 20, 140, 60}, kept)}}),
         "start\nclick Button1\n",
         {"started", "run Button1_Click", "result 1 kept"}},
        // Esc: code 2.
        {FormBodyOf(0x00FFFFFF, 200, 100, {{"CBtnRteOb", ButtonRecord({20, 20, 140, 60}, number)}}),
         "start\nclick Button1\nkey Page1 Esc\n",
         {"started", "run Button1_Click", "result 2 42"}},
        // A Go button without a link closes its modal parent with its code, 2.
        {LinkForm("Button1", ""), "start\nclick Button1\n", {"started", "result 2 "}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.lines);
        Write("form", c.form);
        ASSERT_EQ(Run(c.lines, {}, "form", "modal"), 0) << m_err;
        EXPECT_EQ(m_out, c.out);
    }
}

TEST_F(NavigationSession, AModalFormThatCannotBeReadGivesOneWithoutADialog)
{
    Write("form", std::string("not a form"));
    ASSERT_EQ(Run("start\n", {}, "form", "modal"), 0) << m_err;
    EXPECT_EQ(m_out, (Lines{"result 1 "}));
}

} // namespace

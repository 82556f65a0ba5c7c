// The viewer's context menu in qxhost with the registered module on the simulated unit: a right
// click on the page shows the language bundle's menu (English, and French by the user's
// language), and its commands turn communication off and on and reload the form.
#include "unitforms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;
namespace fs = std::filesystem;

constexpr const char* kMenuUnit = R"(station 1
word 0x0010 1234
device family=5 name=NORTH
user "" level=2
)";

// A type-2 form with its unit's station: its start says so, and a text tells whether the form
// has its connection.
constexpr const char* kMenuForm = R"FORM(form type=2 text="Menu"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 400 260 viewer=1 script.Initialize="MsgBox \"started\""
layer 0 "Everyone"
object CTextOb Read 20 20 180 50 layer=0 Text="Read" script.Click="MsgBox \"mode \" & CommunicationManager.CommMode"
)FORM";

constexpr const char* kMenuRead = "100 35";
// The page, away from the text.
constexpr const char* kMenuPage = "300 200";

class QxHostMenu : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-menu", {QXHOST_VIEWER, QXHOST_MULTIPELLIN}); }
    void SetUp() override
    {
        StartUnit(kMenuUnit);
        MakeForm("menu", kMenuForm);
    }

    // The form from its file with no page around it (no web server: the operator's own
    // communication) in the user's language; for each command a right click on the page picks
    // it, then Read. Each command's reopening completes before the next click (the worker may
    // still be busy with the logon on a loaded machine: a generous settle).
    SRun Run(const std::string& language, const std::vector<int>& commands)
    {
        const fs::path input = *s_folder / ("menu-" + language + ".input");
        std::ofstream steps(input);
        for (int command : commands)
            steps << "menu " << command << "\n";
        // The form's first open may complete after the load settled on a loaded machine; the
        // first command must find the connection open, or it turns communication on.
        steps << "wait 4000\n";
        for (size_t i = 0; i < commands.size(); ++i)
            steps << "rclick " << kMenuPage << "\nclick " << kMenuRead << "\n";
        steps.close();
        const std::string command = "LC_ALL= LC_MESSAGES= LANG=" + language + " " + Quote(QXHOST_PROGRAM) +
                                    " --no-page --events --answer ok --size 400x260 --settle 3000 --input " +
                                    Quote(input.string()) + " --png " + Quote((*s_folder / "out.png").string());
        return RunCommand(command + " " + Quote((*s_folder / "forms" / "menu.dfn").string()) + " 2>&1");
    }
};

// The menu a right click shows, in the bundle's language, and what its commands do: the form's
// connection goes and comes back, and a reload starts the form again with its connection.
TEST_F(QxHostMenu, ARightClickOffersCommunicationAndReloadInTheUsersLanguage)
{
    struct SCase
    {
        const char* language;
        std::vector<std::string> menu;
        std::vector<int> commands;
        // What the form says after each command.
        std::vector<std::vector<std::string>> after;
    };
    const SCase cases[] = {
        {"en_US.UTF-8",
         {"menu 32808 &Communication on/off", "menu 32780 &Reload the form\tF5",
          "menu 32797 Communication &settings...", "menu 32781 &About..."},
         {32808, 32808, 32780},
         {{"box mode 0"}, {"box mode 1"}, {"box started", "box mode 1"}}},
        {"fr_FR.UTF-8",
         {"menu 32808 &Communication activée/désactivée", "menu 32780 &Recharger le formulaire\tF5",
          "menu 32797 &Paramètres de communication...", "menu 32781 À &propos..."},
         {32808, 32780},
         {{"box mode 0"}, {"box started", "box mode 1"}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.language);
        const SRun run = Run(c.language, c.commands);
        ASSERT_EQ(run.status, 0) << run;
        std::vector<std::string> expected = {"box started"};
        for (const std::vector<std::string>& said : c.after) {
            expected.insert(expected.end(), c.menu.begin(), c.menu.end());
            expected.insert(expected.end(), said.begin(), said.end());
        }
        EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box ", "menu "}), expected) << run;
    }
}

// A command the menu does not offer is told with the answer's line and none is chosen: the form
// keeps its connection, and the run ends with 4.
TEST_F(QxHostMenu, AnAnswerNamingACommandTheMenuHasNotIsToldAndChoosesNone)
{
    const SRun run = Run("en_US.UTF-8", {32799});
    EXPECT_EQ(run.status, 4) << run;
    EXPECT_NE(run.out.find("qxhost: " + (*s_folder / "menu-en_US.UTF-8.input").string() +
                           ": line 1: the menu has no command 32799\n"),
              std::string::npos)
        << run;
    EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box "}), (std::vector<std::string>{"box started", "box mode 1"}))
        << run;
}

} // namespace

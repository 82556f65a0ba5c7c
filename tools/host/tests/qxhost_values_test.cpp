// Values a form's scripts make, put into the form's texts as an operator meets them in qxhost
// with the registered viewer on the simulated unit: a date, a time, money and the clock's date
// and time go through the component layer's type change into a text's Text, written in the
// user's conventions, with no script error; the texts shown are the ones expected; a date
// follows the locale the environment names, whether or not the machine has it installed.
#include "unitforms.h"

#include <QImage>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SameArea;
using hosttest::SRun;

constexpr const char* kValuesUnit = R"(station 1
defaultstation NORTH
device family=5 name=NORTH
user "" level=2
)";

// Each value's text, and below it (30 pixels down) a text holding what it should show. The
// click on Clock runs the script: `This.Text = Now`, then the others by name, then a box with
// what every text holds.
constexpr const char* kValuesForm = R"(form type=2 text="Values"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 400 300 viewer=1
layer 0 "Everyone"
object CTextOb Fixed 10 10 250 30 layer=0 Text="-"
object CTextOb FixedShown 10 40 250 60 layer=0 Text="12/15/2026 10:30:00 AM"
object CTextOb Day 10 70 250 90 layer=0 Text="-"
object CTextOb DayShown 10 100 250 120 layer=0 Text="12/15/2026"
object CTextOb Money 10 130 250 150 layer=0 Text="-"
object CTextOb MoneyShown 10 160 250 180 layer=0 Text="12.5"
object CTextOb Today 10 190 250 210 layer=0 Text="-"
object CTextOb Formatted 10 220 250 240 layer=0 Text="-"
object CTextOb Clock 10 250 250 270 layer=0 Text="Clock" script.Click="This.Text = Now\x0ADateText = CDate(\"2026-12-15 10:30\")\x0AFixed.Text = DateText\x0ADay.Text = DateValue(DateText)\x0AMoney.Text = CCur(12.5)\x0AToday.Text = Date\x0AFormatted.Text = FormatDateTime(Now)\x0AMsgBox Fixed.Text & \"|\" & Day.Text & \"|\" & Money.Text & \"|\" & Today.Text & \"|\" & This.Text & \"|\" & Formatted.Text"
)";

// Today as the English (United States) short date writes it.
std::string TodayText()
{
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return std::to_string(local.tm_mon + 1) + "/" + std::to_string(local.tm_mday) + "/" +
           std::to_string(local.tm_year + 1900);
}

class QxHostValues : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-values", {QXHOST_VIEWER, QXHOST_MULTIPELLIN}); }
    void SetUp() override { StartUnit(kValuesUnit); }
};

TEST_F(QxHostValues, DatesAndMoneyAScriptPutsIntoTextsAreShownAsTheUserWritesThem)
{
    MakeForm("values", kValuesForm);
    const std::string picture = (*s_folder / "values.png").string();
    const std::string before = TodayText();
    // The user's conventions are those of the C locale (English, United States) whatever the
    // machine's; qxhost's own limits end a run that would hang, and the shell's time-out too.
    const SRun run = RunCommand("LC_ALL=C timeout 120 " + Quote(QXHOST_PROGRAM) +
                                " --events --answer ok --size 400x300 --settle 1000 --click 50,260 --png " +
                                Quote(picture) + " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) +
                                "/values.dfn");
    const std::string after = TodayText();
    ASSERT_EQ(run.status, 0) << run;

    // One box: the script's own, no error's.
    const std::regex box("box ([^|\n]*)\\|([^|\n]*)\\|([^|\n]*)\\|([^|\n]*)\\|([^|\n]*)\\|([^|\n]*)\n");
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(run.out, shown, box)) << run;
    EXPECT_EQ(shown.prefix().str().find("box "), std::string::npos) << run;
    EXPECT_EQ(shown.suffix().str().find("box "), std::string::npos) << run;
    EXPECT_EQ(shown[1], "12/15/2026 10:30:00 AM");
    EXPECT_EQ(shown[2], "12/15/2026");
    EXPECT_EQ(shown[3], "12.5");
    EXPECT_TRUE(shown[4] == before || shown[4] == after) << shown[4] << " on " << before;
    // Now (and its text from FormatDateTime): a date and a time of the clock, or a date alone at
    // midnight.
    const std::regex clock("[0-9]{1,2}/[0-9]{1,2}/[0-9]{4}( [0-9]{1,2}:[0-9]{2}:[0-9]{2} [AP]M)?");
    EXPECT_TRUE(std::regex_match(shown[5].str(), clock)) << shown[5];
    EXPECT_TRUE(std::regex_match(shown[6].str(), clock)) << shown[6];

    // The texts as the picture shows them: each value's text is its expected text's.
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture)));
    ASSERT_EQ(image.size(), QSize(400, 300));
    EXPECT_TRUE(SameArea(image, QRect(10, 10, 240, 20), 30)) << "the date and time";
    EXPECT_TRUE(SameArea(image, QRect(10, 70, 240, 20), 30)) << "the date alone";
    EXPECT_TRUE(SameArea(image, QRect(10, 130, 240, 20), 30)) << "the money";
}

TEST_F(QxHostValues, ADateIsWrittenInTheConventionsOfTheLocaleTheEnvironmentNames)
{
    // `This.Text = DateSerial(2026, 3, 4)` as a French or German user opens the form: the
    // conventions of the locale LANG names, from ICU, whether or not the machine has that locale
    // installed. LOCPATH at an empty folder leaves the C library no locale at all, as on a
    // machine that generated none.
    MakeForm("dateserial", R"(form type=2 text="Values"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 300 100 viewer=1
layer 0 "Everyone"
object CTextOb Day 10 10 250 30 layer=0 Text="-" script.Initialize="This.Text = DateSerial(2026, 3, 4)\x0AMsgBox This.Text"
)");
    const std::filesystem::path noLocales = *s_folder / "no-locales";
    std::filesystem::create_directories(noLocales);
    // The C library keeps the path list of a LOCPATH it searched in vain, which the leak check
    // of a sanitizer build would count as qxhost's.
    const std::filesystem::path suppressions = *s_folder / "locpath.supp";
    std::ofstream(suppressions) << "leak:argz_add_sep\n";
    struct Case
    {
        const char* lang;
        bool withoutLocales;
        const char* shown;
    } const cases[] = {
        {"fr_FR.UTF-8", false, "04/03/2026"}, {"fr_FR.UTF-8", true, "04/03/2026"},
        {"de_DE.UTF-8", false, "04.03.2026"}, {"de_DE.UTF-8", true, "04.03.2026"},
        {"C.UTF-8", true, "3/4/2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + (c.withoutLocales ? " without the machine's locales" : ""));
        const SRun run =
            RunCommand("env -u LC_ALL -u LC_TIME -u LC_NUMERIC -u LC_MONETARY LANG=" + std::string(c.lang) +
                       (c.withoutLocales ? " LOCPATH=" + Quote(noLocales.string()) +
                                               " LSAN_OPTIONS=suppressions=" + Quote(suppressions.string())
                                         : std::string()) +
                       " timeout 120 " + Quote(QXHOST_PROGRAM) +
                       " --events --answer ok --size 300x100 --settle 500 --png " +
                       Quote((*s_folder / "dateserial.png").string()) +
                       " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/dateserial.dfn 2>&1");
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_NE(run.out.find("box " + std::string(c.shown) + "\n"), std::string::npos) << run;
        EXPECT_EQ(run.out.find(hosttest::kFormStopped), std::string::npos) << run;
    }
}

} // namespace

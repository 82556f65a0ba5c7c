// Form scripts as an operator meets them in qxhost, with the registered viewer and control
// modules on the simulated unit and nothing standing in for the form runtime: a page's
// Initialize changing a text, a click's script, a text whose PumpData script copies what a
// hosted label reads from the unit as the unit's value moves (pumped by the label's own change
// event and by the timer control), a MsgBox confirmation answered either way, and the built-ins
// a form's scripts use for money, escaped text and their own locale.
#include "unitforms.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef QXHOST_PELLINX

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SameArea;
using hosttest::SRun;

// A family-5 unit granting level 2 to a logon without a password; its word 0x10 climbs by 100
// a second of the unit's clock (the tests stop the clock where they want the value).
constexpr const char* kScriptsUnit = R"(station 1
word 0x0010 0
wave word 0x0010 ramp period=300 min=0 max=30000
device family=5 name=NORTH
user "" level=2
)";

// The form's station: the unit over Modbus/TCP. Its file is what a designer gives every station
// (without one a data-bound control starts no engine).
constexpr const char* kFormHead = R"(form type=2 text="Scripts"
station 1 name="North" file="north.stn" slave=1 port=@MODBUS@
values portflag=1
)";

using hosttest::kBlue;
using hosttest::kGreen;
using hosttest::kRed;

QRgb Pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).rgb() & 0xFFFFFF;
}

// How many pixels of the rectangle are not the colour: ink of a text on the page.
int InkIn(const QImage& image, const QRect& area, QRgb page)
{
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += Pixel(image, x, y) != page;
    return ink;
}

class QxHostScripts : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite()
    {
        MakeFolder("qxhost-scripts", {QXHOST_VIEWER, QXHOST_MULTIPELLIN, QXHOST_PELLINX});
    }
    void SetUp() override { StartUnit(kScriptsUnit); }

    std::string PicturePath() const { return (*s_folder / "out.png").string(); }

    // Opens the unit's form in qxhost, headless, 300 x 200, with the options given.
    SRun Open(const std::string& form, const std::string& options)
    {
        std::error_code ignored;
        std::filesystem::remove(PicturePath(), ignored);
        return RunCommand(Quote(QXHOST_PROGRAM) + " --events --size 300x200 --png " + Quote(PicturePath()) +
                          " " + options + " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" +
                          form);
    }
    QImage Picture() const
    {
        QImage image;
        image.load(QString::fromStdString(PicturePath()));
        return image;
    }
};

TEST_F(QxHostScripts, ThePagesInitializeChangesATextBeforeItIsShown)
{
    // Greeting says "Waiting" in the file and "Started" once the page's Initialize ran; Started
    // and Waiting below it show both texts as they stand.
    MakeForm("initialize",
             std::string(kFormHead) + R"(page 300 200 viewer=1 script.Initialize="Greeting.Text = \"Started\""
layer 0 "Everyone"
object CTextOb Greeting 10 10 150 30 layer=0 Text="Waiting"
object CTextOb Started 10 50 150 70 layer=0 Text="Started"
object CTextOb Waiting 10 90 150 110 layer=0 Text="Waiting"
)");
    const SRun run = Open("initialize.dfn", "--settle 1000");
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
    const QImage image = Picture();
    ASSERT_EQ(image.size(), QSize(300, 200));
    const QRect greeting(10, 10, 140, 20);
    ASSERT_GT(InkIn(image, greeting, Pixel(image, 290, 190)), 0);
    EXPECT_TRUE(SameArea(image, greeting, 40));
    EXPECT_FALSE(SameArea(image, greeting, 80));
}

// A made form's frame is its page's size: a script that sets the frame's title (each of the
// frame's puts sizes its window to the frame's Width and Height) keeps the whole page in view,
// its far corner's panel drawn; `frame=WxH` on the page line gives the frame a size of its own.
TEST_F(QxHostScripts, AFramePutKeepsTheMadeFormsPageInItsWindow)
{
    const struct
    {
        const char* name;
        const char* frame;
        const char* box;
        bool cornerShown;
    } cases[] = {
        {"the page's size", "", "box 300x200 Pump station", true},
        {"a frame of its own", " frame=150x100", "box 150x100 Pump station", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeForm("frame", std::string(kFormHead) + "page 300 200 viewer=1" + c.frame +
                              R"x( script.Initialize="Frame1.Title = \"Pump station\"\x0AMsgBox Frame1.Width & \"x\" & Frame1.Height & \" \" & Frame1.Title"
layer 0 "Everyone"
object CBorderOb Corner 250 150 290 190 layer=0 BackColor=255
)x");
        const SRun run = Open("frame.dfn", "--settle 1000");
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_NE(run.out.find(std::string(c.box) + "\n"), std::string::npos) << run;
        const QImage image = Picture();
        ASSERT_EQ(image.size(), QSize(300, 200)) << run;
        EXPECT_EQ(Pixel(image, 270, 170) == kRed, c.cornerShown) << run;
    }
}

TEST_F(QxHostScripts, AClickRunsTheScriptOfTheObjectClicked)
{
    // Two red panels with the same Click script; only the one clicked turns green.
    const char* click = R"x( BackColor=255 script.Click="This.BackColor = RGB(0, 255, 0)")x";
    MakeForm("click", std::string(kFormHead) + "page 300 200 viewer=1\nlayer 0 \"Everyone\"\n" +
                          "object CBorderOb Pump 10 10 90 90 layer=0" + click + "\n" +
                          "object CBorderOb Valve 110 10 190 90 layer=0" + click + "\n");
    const SRun run = Open("click.dfn", "--settle 1000 --click 50,50");
    ASSERT_EQ(run.status, 0) << run;
    const QImage image = Picture();
    ASSERT_EQ(image.size(), QSize(300, 200));
    EXPECT_EQ(Pixel(image, 50, 50), kGreen);
    EXPECT_EQ(Pixel(image, 150, 50), kRed);
}

TEST_F(QxHostScripts, AMsgBoxConfirmationAnsweredOkOrCancelDecides)
{
    // A start button that asks first: OK starts (green), Cancel does not (blue).
    MakeForm("confirm",
             std::string(kFormHead) + "page 300 200 viewer=1\nlayer 0 \"Everyone\"\n" +
                 R"(object CBorderOb Start 10 10 90 90 layer=0 BackColor=255 script.Click=")" +
                 R"(If MsgBox(\"Start the pump?\", vbOKCancel + vbQuestion) = vbOK Then\x0A)" +
                 R"(This.BackColor = RGB(0, 255, 0)\x0AElse\x0AThis.BackColor = RGB(0, 0, 255)\x0AEnd If")" +
                 "\n");
    const struct
    {
        const char* answer;
        QRgb colour;
    } cases[] = {{"ok", kGreen}, {"cancel", kBlue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const SRun run = Open("confirm.dfn", std::string("--settle 1000 --click 50,50 --answer ") + c.answer);
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_NE(run.out.find("box Start the pump?\n"), std::string::npos) << run;
        const QImage image = Picture();
        ASSERT_EQ(image.size(), QSize(300, 200));
        EXPECT_EQ(Pixel(image, 50, 50), c.colour);
    }
}

// A script's write that the operator's level does not reach is refused as permission denied
// (70) with a text that names the levels, not as a unit out of reach; a write the level reaches
// goes to the unit. The unit grants level 2 to the form's logon: the label and the grid's cell
// that need 3 refuse, the label that needs 2 writes.
TEST_F(QxHostScripts, AWriteAboveTheOperatorsLevelTellsTheScriptWhy)
{
    MakeForm(
        "levels",
        std::string(kFormHead) + "page 300 200 viewer=1\nlayer 0 \"Everyone\"\n" +
            "object CDynLabel Guarded 10 10 140 40 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=17 "
            "ocx.Type=3 ocx.WriteLevelReq=3\n"
            "object CDynLabel Allowed 10 50 140 80 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=18 "
            "ocx.Type=3 ocx.WriteLevelReq=2\n"
            "object CDynGrid Table 150 10 290 80 layer=0 clsid=PellinX.DynGridCtrl.1 ocx.RowsNb=1\n" +
            R"(object CBorderOb Write 10 100 90 180 layer=0 BackColor=255 script.Click="On Error Resume Next\x0A)" +
            R"(Table.CellAddress(0, 0) = 19\x0ATable.CellType(0, 0) = 3\x0ATable.CellWriteLevelReq(0, 0) = 3\x0A)" +
            R"(Guarded.Value = 5\x0AMsgBox \"label \" & Err.Number & \" \" & Err.Description\x0AErr.Clear\x0A)" +
            R"(Table.Cellvalue(0, 0) = 6\x0AMsgBox \"cell \" & Err.Number & \" \" & Err.Description\x0AErr.Clear\x0A)" +
            R"(Allowed.Value = 7\x0AMsgBox \"allowed \" & Err.Number")" + "\n");
    const SRun run = Open("levels.dfn", "--settle 1000 --click 50,140");
    ASSERT_EQ(run.status, 0) << run;
    const std::string refused =
        " 70 The value is not written: it needs access level 3, and the access level is 2. Log on with more "
        "rights to write it.\n";
    EXPECT_NE(run.out.find("box label" + refused), std::string::npos) << run;
    EXPECT_NE(run.out.find("box cell" + refused), std::string::npos) << run;
    EXPECT_NE(run.out.find("box allowed 0\n"), std::string::npos) << run;
    for (const auto& [address, word] : {std::pair<uint16_t, uint16_t>{17, 0}, {18, 7}, {19, 0}})
        EXPECT_EQ(hosttest::ReadWord(m_sim.ModbusTcpPort(), 1, address), std::optional<uint16_t>(word))
            << address;
}

TEST_F(QxHostScripts, AFormsScriptsUseCurrencyEscapesAndALocaleOfTheirOwn)
{
    // The page's Initialize shows what CCur, FormatCurrency, Escape, Unescape, SetLocale and
    // GetLocale give, and how a literal number meets a literal text; a click afterwards shows a
    // box again: the form still runs after its first event.
    MakeForm(
        "builtins",
        std::string(kFormHead) + "page 300 200 viewer=1 script.Initialize=\"" +
            R"(old = SetLocale(\"en-US\")\x0A)" +
            R"(MsgBox FormatCurrency(CCur(\"1234.565\")) & \" \" & Escape(\"Tank 1/2\" & ChrW(228)) & )" +
            R"(\" \" & Unescape(\"%u20AC%41\") & \" \" & (1 = \"1\") & \" \" & GetLocale()\x0A)" +
            R"(SetLocale old")" + "\nlayer 0 \"Everyone\"\n" +
            R"(object CBorderOb Pump 10 10 90 90 layer=0 BackColor=255 script.Click=")" +
            R"x(MsgBox \"clicked \" & Unescape(Escape(\"a b\"))")x" + "\n");
    const SRun run = Open("builtins.dfn", "--settle 1000 --click 50,50");
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("box $1,234.57 Tank%201/2%E4 \u20acA True 1033\n"), std::string::npos) << run;
    EXPECT_NE(run.out.find("box clicked a b\n"), std::string::npos) << run;
}

TEST_F(QxHostScripts, APumpDataScriptFollowsTheUnitsValueThroughAHostedLabel)
{
    // The label reads the unit's word 0x10; Copy's PumpData script shows what the label shows.
    // The viewer runs no update pass of its own: the label's OnValueChanged (its event 1) or the
    // timer control's Tick (its event 1) runs it from the form's scripts. Expected shows the
    // unit's value as the test read it, for the picture to compare.
    const struct
    {
        const char* name;
        const char* pump;
    } cases[] = {
        {"labelevent",
         R"(object CDynLabel Lbl 160 10 290 40 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=16 ocx.Type=3 event.1.OnValueChanged="Page1.PumpData")"},
        {"timer",
         "object CDynLabel Lbl 160 10 290 40 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=16 ocx.Type=3\n"
         R"(object CDynTimer Pump 160 100 190 130 layer=0 clsid=PellinX.TimerCtrl.1 ocx.Period=100 event.1.Tick="Frame1.PumpDataAll")"},
    };
    const char* label = "PellinX.DynLabelCtrl.1.FormattedValue";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QImage> pictures;
        // Two moments of the unit's clock, the clock held at each while the form runs.
        for (const int64_t moment : {1000000020, 1000000150}) {
            m_sim.SetClock(moment, false);
            const std::optional<uint16_t> value = hosttest::ReadWord(m_sim.ModbusTcpPort(), 1, 0x10);
            ASSERT_TRUE(value);
            const std::string shown = std::to_string(*value);
            MakeForm(
                c.name,
                std::string(kFormHead) + "page 300 200 viewer=1\nlayer 0 \"Everyone\"\n" +
                    R"(object CTextOb Copy 10 10 150 30 layer=0 Text="-" script.PumpData="This.Text = Lbl.FormattedValue")" +
                    "\nobject CTextOb Expected 10 50 150 70 layer=0 Text=\"" + shown + "\"\n" + c.pump +
                    "\n");
            const SRun run =
                Open(std::string(c.name) + ".dfn", std::string("--settle 2000 --print ") + label);
            ASSERT_EQ(run.status, 0) << run;
            EXPECT_NE(run.out.find(std::string(label) + "=" + shown + "\n"), std::string::npos) << run;
            EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
            pictures.push_back(Picture());
            ASSERT_EQ(pictures.back().size(), QSize(300, 200));
            EXPECT_TRUE(SameArea(pictures.back(), QRect(10, 10, 140, 20), 40)) << shown;
        }
        // The unit's value moved between the two moments, and so did the text.
        EXPECT_NE(pictures[0].copy(10, 10, 140, 20), pictures[1].copy(10, 10, 140, 20));
    }
}

} // namespace

#endif

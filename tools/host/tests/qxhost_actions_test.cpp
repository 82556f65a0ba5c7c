// Forms' actions as an operator clicks them in qxhost, on the simulated unit: a confirmed set
// point through the driver (the unit's word read back over Modbus/TCP) and through the unit's web
// server, what the operator types into the set point's box, writes after the form closed its
// connection and writes the unit refuses, a station call, and a link to a script refused.
#include "unitforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

// The demo's unit: family 5, a logon without a password grants level 2, and a station SOUTH to
// call. NORTH.SETPOINT is the word 0x10 (1234), identifier 1 << 16 | 0x10.
constexpr const char* kUnit = R"(station 1
word 0x0010 1234
webtag NORTH.SETPOINT 0x0010 word
defaultstation NORTH
device family=5 name=NORTH
user "" level=2
remote SOUTH
)";

// The boxes qxhost printed, each with the lines of its text.
std::vector<std::string> Boxes(const std::string& out)
{
    static const char* const kEvents[] = {"readystate ", "navigate ", "box ", "dialog ", "menu ", "modal "};
    std::vector<std::string> boxes;
    bool inBox = false;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        bool event = false;
        for (const char* prefix : kEvents)
            event = event || line.rfind(prefix, 0) == 0;
        event = event || line == "beep";
        if (line.rfind("box ", 0) == 0)
            boxes.push_back(line.substr(4));
        else if (inBox && !event)
            boxes.back() += "\n" + line;
        inBox = line.rfind("box ", 0) == 0 || (inBox && !event);
        at = end + 1;
    }
    return boxes;
}

// The unit's Modbus writes (functions 6 and 16, after the 7 bytes of the Modbus/TCP header).
size_t ModbusWrites(const unitsim::CUnitSim& sim)
{
    size_t writes = 0;
    for (const unitsim::CRequestRecord& request : sim.RequestLog())
        if (request.bytes.size() > 7 && (request.bytes[7] == 6 || request.bytes[7] == 16))
            ++writes;
    return writes;
}

// A float's bits as the unit holds them: two words from the address, the high one first.
uint32_t FloatBitsAt(const unitsim::CUnitSim& sim, uint16_t address)
{
    return uint32_t(sim.Word(address)) << 16 | sim.Word(uint16_t(address + 1));
}

uint32_t BitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

constexpr const char* kWriteFailed = "The value could not be written to the unit.";
constexpr const char* kClosed =
    "The value could not be written to the unit.\nThe connection to the unit is closed (communication is "
    "off, or the form closed it): nothing was sent to it.";

// A form of each kind whose set points write NORTH.SETPOINT (the word 0x10): 77 through the
// driver by the tag's identifier and through the web server by identifier and by name; there also
// what the operator types, and 7.5 by name. A text closes the form's connection; another closes
// it and clicks the 77 set points in one script.
constexpr const char* kDriverForm = R"(form type=2 text="Set point"
station 1 name="North" slave=1 port=@MODBUS@
tag 20 name="Setpoint" station=1 address=16 kind=0 type=1
values portflag=1
page 400 260 viewer=1
layer 0 "Everyone"
object CActionButtonOb SetPoint 20 20 180 50 layer=0 Text="Set" action=setpoint sp.tag=20 sp.formula="77"
object CTextOb Closer 20 60 180 90 layer=0 Text="Close" script.Click="CommunicationManager.Close"
object CTextOb Both 20 100 180 130 layer=0 Text="Both" script.Click="CommunicationManager.Close\x0ASetPoint.RunClick"
)";
constexpr const char* kWebForm = R"(form type=1 text="Set point"
station 1 name="North"
tag 65552 name="SETPOINT" station=1 address=16 kind=0 type=1
page 400 260 viewer=1
layer 0 "Everyone"
object CActionButtonOb SetPoint 20 20 180 50 layer=0 Text="Set" action=setpoint sp.tag=65552 sp.formula="77"
object CActionButtonOb ByName 200 20 380 50 layer=0 Text="By name" action=setpoint sp.tagname=SETPOINT sp.formula="77"
object CTextOb Closer 20 60 180 90 layer=0 Text="Close" script.Click="CommunicationManager.Close"
object CTextOb Both 20 100 180 130 layer=0 Text="Both" script.Click="CommunicationManager.Close\x0ASetPoint.RunClick\x0AByName.RunClick"
object CActionButtonOb Typed 200 60 380 90 layer=0 Text="Typed" action=setpoint sp.tag=65552 sp.input=1 sp.formula="%user_input%"
object CActionButtonOb Fraction 200 100 380 130 layer=0 Text="Fraction" action=setpoint sp.tagname=SETPOINT sp.formula="7.5"
)";
// Where the forms' objects are clicked.
constexpr const char* kSetPoint = "100,35";
constexpr const char* kByName = "290,35";
constexpr const char* kCloser = "100,75";
constexpr const char* kBoth = "100,115";
constexpr const char* kTyped = "290,75";
constexpr const char* kFraction = "290,115";

class QxHostActions : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-actions", {QXHOST_VIEWER, QXHOST_MULTIPELLIN, QXHOST_PELLINX}); }
    void SetUp() override { StartUnit(kUnit); }

    // Opens the unit's form in qxhost, headless, answering OK (the dialogs of the input file
    // as it says), with a click at each point; `environment` goes before the command (a locale).
    SRun Click(const std::string& form, const std::vector<std::string>& points, const std::string& input = "",
               const std::string& environment = "", const char* size = "400x260")
    {
        std::string command = environment + " " + Quote(QXHOST_PROGRAM) + " --events --answer ok --size " +
                              size + " --settle 1000 --png " + Quote((*s_folder / "out.png").string());
        if (!input.empty()) {
            const std::filesystem::path path = *s_folder / "input.txt";
            std::ofstream(path) << input;
            command += " --input " + Quote(path.string());
        }
        for (const std::string& point : points)
            command += " --click " + point;
        return RunCommand(command + " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + form);
    }
};

TEST_F(QxHostActions, AConfirmedSetPointThroughTheDriverChangesTheUnitsWord)
{
    MakeForm("driver", R"(form type=2 text="Set point"
station 1 name="North" slave=1 port=@MODBUS@
tag 20 name="Setpoint" station=1 address=16 kind=0 type=1
values portflag=1
page 400 260 viewer=1
layer 0 "Everyone"
object CActionButtonOb SetPoint 20 20 180 50 layer=0 Text="Set" action=setpoint sp.tag=20 sp.formula="__20+5" sp.confirm=1 sp.message="Write %new_value%?"
object CActionButtonOb Typed 20 60 180 90 layer=0 Text="Typed" action=setpoint sp.tag=20 sp.input=1 sp.formula="%user_input%*3" sp.initial=7 sp.showinitial=1 sp.confirm=1 sp.message="Write %new_value% for %user_input%?"
)");
    const SRun run = Click("driver.dfn", {"100,35"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("box Write 1239?\n"), std::string::npos) << run;
    EXPECT_EQ(hosttest::ReadWord(m_sim.ModbusTcpPort(), 1, 0x10), std::optional<uint16_t>(1239));
    // The tag value dialog accepted as it opens: the initial value it shows is the input.
    const SRun typed = Click("driver.dfn", {"100,75"});
    ASSERT_EQ(typed.status, 0) << typed;
    EXPECT_NE(typed.out.find("box Write 21 for 7?\n"), std::string::npos) << typed;
    EXPECT_EQ(hosttest::ReadWord(m_sim.ModbusTcpPort(), 1, 0x10), std::optional<uint16_t>(21));
}

// The operator types the value into the set point's box: the unit gets it once, when he
// confirmed it, and nothing before.
TEST_F(QxHostActions, AValueTypedIntoTheSetPointsBoxReachesTheUnitOnce)
{
    MakeForm("typed", R"(form type=2 text="Set point"
station 1 name="North" slave=1 port=@MODBUS@
tag 20 name="Setpoint" station=1 address=16 kind=0 type=1
values portflag=1
page 400 260 viewer=1
layer 0 "Everyone"
object CActionButtonOb Typed 20 20 180 50 layer=0 Text="Typed" action=setpoint sp.tag=20 sp.input=1 sp.formula="%user_input%" sp.confirm=1 sp.message="Write %new_value%?"
)");
    m_sim.ClearRequestLog();
    const SRun run = Click("typed.dfn", {"100,35"}, "dialog 133 set 1002 75 ok\n");
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("dialog 133\n"), std::string::npos) << run;
    EXPECT_NE(run.out.find("box Write 75?\n"), std::string::npos) << run;
    // Writes are Modbus functions 6 and 16 (after the 7 bytes of the Modbus/TCP header).
    size_t writes = 0;
    for (const unitsim::CRequestRecord& request : m_sim.RequestLog())
        if (request.bytes.size() > 7 && (request.bytes[7] == 6 || request.bytes[7] == 16))
            ++writes;
    EXPECT_EQ(writes, 1u);
    EXPECT_EQ(hosttest::ReadWord(m_sim.ModbusTcpPort(), 1, 0x10), std::optional<uint16_t>(75));
}

TEST_F(QxHostActions, ASetPointOnAWebFormReadsAndWritesThroughTheUnitsPages)
{
    MakeForm("web", R"(form type=1 text="Set point"
station 1 name="North"
tag 65552 name="SETPOINT" station=1 address=16 kind=0 type=1
page 400 260 viewer=1
layer 0 "Everyone"
object CActionButtonOb SetPoint 20 20 180 50 layer=0 Text="Set" action=setpoint sp.tag=65552 sp.formula="__65552*2" sp.confirm=1 sp.message="Write %new_value%?"
)");
    const SRun run = Click("web.dfn", {"100,35"});
    ASSERT_EQ(run.status, 0) << run;
    // A web form computes in floating point: the text shows the value as a real.
    EXPECT_NE(run.out.find("box Write 2468"), std::string::npos) << run;
    EXPECT_EQ(m_sim.Word(0x10), 2468);
    EXPECT_EQ(Requests("/system/currenttagvalues.bin").size(), 1u);
    EXPECT_EQ(Requests("/system/settagvalue.bin").size(), 1u);
}

// What the operator types reaches the unit as he meant it or not at all: read whole, in his
// decimal sign, as a number the target takes (a word's whole numbers, a float's reals), within
// the set point's bounds; anything else is refused with a word while the box stays open.
TEST_F(QxHostActions, ATypedValueReachesTheUnitAsMeantOrIsRefused)
{
    const std::string wordRefused = "Please enter a whole number from -32768 to 65535.";
    const std::string floatRefused = "Please enter a number from -2147483648 to 2147483647.";
    struct SRow
    {
        const char* locale;
        bool floating;
        const char* typed;
        std::optional<double> written; // none: refused
    };
    const SRow rows[] = {
        {"C", false, "7,5", {}},
        {"C", false, "7.5", {}}, // a word holds no fraction: not 7
        {"C", false, "1e300", {}},
        {"C", false, "12abc", {}},
        {"C", false, "-0", 0},
        {"C", false, "65535", 65535},
        {"C", false, "-32768", -32768},
        {"C", false, "65536", {}},
        {"C", false, "1e-400", {}}, // a fraction too small for a double is still one: not 0
        {"C", true, "7,5", {}},
        {"C", true, "7.5", 7.5},
        {"C", true, "1e300", {}},
        {"C", true, "12abc", {}},
        {"C", true, "-0", 0}, // zero's bits, not minus zero's
        {"C", true, "-1e-300", 0}, // rounds to the float's zero: zero's bits again
        {"C", true, "-2147483648", -2147483648.0},
        {"C", true, "2147483648", {}}, // past the bound, though a float rounds the bound to it
        {"de_DE.UTF-8", true, "7,5", 7.5},
        {"de_DE.UTF-8", true, "7.5", {}},
        {"de_DE.UTF-8", false, "7,5", {}},
        {"de_DE.UTF-8", false, "-12", -12},
    };
    // A target of its own for each row, each starting from a value no row writes: words from
    // 0x100, floats from 0x200.
    auto addressOf = [&](size_t i) { return uint16_t(rows[i].floating ? 0x200 + 2 * i : 0x100 + i); };
    std::string form = R"(form type=2 text="Typed"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
)";
    std::string objects = "page 400 440 viewer=1\nlayer 0 \"Everyone\"\n";
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string id = std::to_string(100 + i), top = std::to_string(4 + 20 * i);
        form += "tag " + id + " name=\"T" + id + "\" station=1 address=" + std::to_string(addressOf(i)) +
                " kind=0 type=" + (rows[i].floating ? "4" : "1") + "\n";
        objects +=
            "object CActionTextOb R" + id + " 10 " + top + " 390 " + std::to_string(4 + 20 * i + 16) +
            " layer=0 Text=\"R" + id + "\" action=setpoint sp.tag=" + id +
            " sp.input=1 sp.formula=\"%user_input%\" " +
            (rows[i].floating ? "sp.min=-2147483648 sp.max=2147483647" : "sp.min=-32768 sp.max=65535") + "\n";
        m_sim.SetWord(addressOf(i), 0x4321);
        if (rows[i].floating)
            m_sim.SetWord(uint16_t(addressOf(i) + 1), 0x8765);
    }
    MakeForm("typed", form + objects);
    for (const std::string locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        std::string answers, clicks;
        std::vector<std::string> refusals;
        for (size_t i = 0; i < std::size(rows); ++i) {
            if (rows[i].locale != locale)
                continue;
            // A refused OK leaves the box open: the operator gives up.
            answers += std::string("dialog 133 set 1002 ") + rows[i].typed + " ok cancel\n";
            clicks += "click 200 " + std::to_string(4 + 20 * i + 8) + "\n";
            if (!rows[i].written)
                refusals.push_back(rows[i].floating ? floatRefused : wordRefused);
        }
        m_sim.ClearRequestLog();
        const SRun run = Click("typed.dfn", {}, answers + clicks, "LC_ALL=" + locale, "400x440");
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(Boxes(run.out), refusals) << run;
        size_t written = 0;
        for (size_t i = 0; i < std::size(rows); ++i) {
            const SRow& row = rows[i];
            if (row.locale != locale)
                continue;
            SCOPED_TRACE(row.typed);
            written += row.written ? 1 : 0;
            const uint16_t at = addressOf(i);
            if (row.floating) {
                EXPECT_EQ(FloatBitsAt(m_sim, at), row.written ? BitsOf(float(*row.written)) : 0x43218765u);
            } else {
                EXPECT_EQ(m_sim.Word(at), row.written ? uint16_t(int32_t(*row.written)) : 0x4321);
            }
        }
        EXPECT_EQ(ModbusWrites(m_sim), written);
    }
}

// After the form's script closed its connection a set point sends nothing, by identifier or by
// name, through the driver or the web server, also when the same script clicks it right after
// the Close; the operator is told that the connection is closed.
TEST_F(QxHostActions, ASetPointAfterTheFormClosedItsConnectionSendsNothing)
{
    MakeForm("driver", kDriverForm);
    MakeForm("web", kWebForm);
    struct SRow
    {
        const char* title;
        const char* form;
        std::vector<std::string> clicks;
        std::vector<std::string> boxes;
    };
    const SRow rows[] = {
        {"driver, open", "driver.dfn", {kSetPoint}, {}},
        {"driver, Close then the set point", "driver.dfn", {kCloser, kSetPoint}, {kClosed}},
        {"driver, Close and the set point in one script", "driver.dfn", {kBoth}, {kClosed}},
        {"web, open", "web.dfn", {kSetPoint, kByName}, {}},
        {"web, Close then the set points", "web.dfn", {kCloser, kSetPoint, kByName}, {kClosed, kClosed}},
        {"web, Close and the set points in one script", "web.dfn", {kBoth}, {kClosed, kClosed}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.title);
        m_sim.SetWord(0x10, 1234);
        m_sim.ClearRequestLog();
        m_sim.ClearHttpLog();
        const SRun run = Click(row.form, row.clicks);
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(Boxes(run.out), row.boxes) << run;
        const bool sent = row.boxes.empty();
        EXPECT_EQ(m_sim.Word(0x10), sent ? 77 : 1234);
        const size_t asked = ModbusWrites(m_sim) + Requests("/system/settagvalue").size() +
                             Requests("/system/currenttagvalues").size();
        if (sent) {
            EXPECT_GT(asked, 0u);
        } else {
            EXPECT_EQ(asked, 0u) << "nothing reaches the unit";
        }
    }
}

// A write the unit refuses reaches the operator with the unit's word: the driver's text for its
// exception reply, the web server's error text; the unit keeps its value.
TEST_F(QxHostActions, AWriteTheUnitRefusesIsToldWithTheUnitsText)
{
    MakeForm("driver", kDriverForm);
    MakeForm("web", kWebForm);
    const std::string notWhole = "cannot write NORTH.SETPOINT: the value is not a whole number";
    struct SRow
    {
        const char* title;
        const char* form;
        const char* click;
        const char* input;
        std::string told;
    };
    const SRow rows[] = {
        {"an exception to the driver's write", "driver.dfn", kSetPoint, "", "Illegal Data Value"},
        {"settagvalue's error text", "web.dfn", kSetPoint, "", "locked"},
        {"a fraction by name onto a word", "web.dfn", kFraction, "", notWhole},
        // A web form's targets are floating: the box takes 7.5 and the unit's word refuses it.
        {"7.5 typed for a web form's word", "web.dfn", kTyped, "dialog 133 set 1002 7.5 ok\n", notWhole},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.title);
        m_sim.SetWord(0x10, 1234);
        m_sim.ClearFaults();
        // Writes of the word 0x10 (functions 6 and 16) get exception 3; the web server's
        // write page answers its error text.
        for (const uint8_t function : {uint8_t(6), uint8_t(16)})
            m_sim.InjectFault({unitsim::FaultKind::Exception, 0, {}, 3, 0, {function, 0x00, 0x10}});
        if (row.told == "locked") {
            unitsim::CHttpFault fault;
            fault.path = "/system/settagvalue.bin";
            fault.kind = unitsim::HttpFaultKind::ErrorText;
            fault.text = "locked";
            m_sim.InjectHttpFault(fault);
        }
        const SRun run = Click(row.form, {row.click}, row.input);
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(Boxes(run.out), std::vector<std::string>{std::string(kWriteFailed) + "\n" + row.told})
            << run;
        EXPECT_EQ(m_sim.Word(0x10), 1234);
    }
    m_sim.ClearFaults();
}

TEST_F(QxHostActions, AStationCallReachesTheUnitAScriptLinkIsRefusedAndAPageLinkNavigates)
{
    MakeForm("links", R"(form type=1 text="Links"
page 400 260 viewer=1
layer 0 "Everyone"
object CActionButtonOb CallSouth 20 20 180 50 layer=0 Text="Call" action=call:SOUTH
object CActionTextOb Script 20 70 180 90 layer=0 Text="Script" action=hyperlink:javascript:alert(1)
object CActionTextOb Again 20 120 180 140 layer=0 Text="Again" action=hyperlink:links.dfn
)");
    const SRun run = Click("links.dfn", {"100,35", "100,80", "100,130"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(Requests("/system/callstation.bin"),
              std::vector<std::string>{"/system/callstation.bin?station=SOUTH"});
    EXPECT_NE(run.out.find("box This link cannot be opened: javascript:alert(1)\n"), std::string::npos)
        << run;
    // Only the form's page link navigates: the page opens it relative to its own address.
    const size_t navigate = run.out.find("navigate ");
    ASSERT_NE(navigate, std::string::npos) << run;
    EXPECT_EQ(run.out.substr(navigate, run.out.find('\n', navigate) - navigate), "navigate links.dfn");
    EXPECT_EQ(run.out.find("navigate ", navigate + 1), std::string::npos) << run;
}

} // namespace

// A web tag scaled by its description (factor 2): the label and the cell show, and the operator
// types, the scaled number. A bare OK writes back the bits the tag holds, an entry is written as
// the raw value it was scaled from, and after a write the cell shows its value as the cycle does.
// A bare OK wrote the scaled number as the raw one (12.32098 became 24.64196, shown as 49,28), and
// the cell showed the raw value in the C form ("12.32098"), refused when typed back under German.
TEST_F(QxHostActions, AScaledWebTagIsEditedInTheUnitsItIsShownIn)
{
    m_sim.Stop();
    StartUnit(R"(station 1
defaultstation NORTH
device family=5 name=NORTH
user "" level=3
long 0x0400 1095049912
webtag NORTH.LEVEL 0x0400 float factor=2 decimals=2
)");
    const std::string head = "form type=1 text=\"Scaled\"\nstation 1 name=\"North\" file=\"north.gmk\"\n"
                             "page 340 240 viewer=1\nlayer 0 \"Everyone\"\n"
                             "object CGMGenericOcx Engine 300 200 320 220 layer=0 clsid=PellinX.CommEngineCtrl.1 "
                             "ocx.AutoStart=0 ocx.BaudRate=0\n";
    const std::string bound = " layer=0 ocx.StationFile=\"north.gmk\" ocx.TagName=\"LEVEL\" ocx.Type=5 ocx.WriteLevelReq=1";
    MakeForm("scaled",
             head + "object CDynLabel LevelLbl 70 10 270 35 clsid=PellinX.DynLabelCtrl.1" + bound +
                 "\nobject CDynLabel VLbl 70 50 270 75 clsid=PellinX.DynLabelCtrl.1" + bound +
                 " ocx.Format=12 ocx.FormatString=\"%V\"\n"
                 "object CDynGrid G 70 100 330 180 layer=0 clsid=PellinX.DynGridCtrl.1 ocx.RowsNb=1 "
                 "ocx.StationFile=\"north.gmk\" ocx.Columns.Item(0).TagName=\"LEVEL\" ocx.Columns.Item(0).Type=5 "
                 "ocx.Columns.Item(0).WriteLevelReq=1 ocx.Columns.Item(0).Format=12 "
                 "ocx.Columns.Item(0).FormatString=\"%V\"\n"
                 "object CBorderOb Shown 10 200 60 225 layer=0 BackColor=255 script.Click=\"MsgBox \\\"val \\\" & "
                 "LevelLbl.FormattedValue & \\\" | \\\" & VLbl.FormattedValue & \\\" | \\\" & "
                 "G.CellFormattedValue(0, 0)\"\n");
    const uint32_t raw = FloatBitsAt(m_sim, 0x0400);
    const struct
    {
        const char* what;
        const char* steps;
        uint32_t held;
    } rows[] = {
        {"the label's bare OK", "dialog 226 ok\nclick 100 22\n", raw},
        {"the value text's bare OK", "dialog 226 ok\nclick 100 62\n", raw},
        {"the value text's entry", "dialog 226 set 201 30,5 ok\nclick 100 62\n", BitsOf(15.25f)},
        {"the cell's unchanged Enter", "dblclick 220 147\nkey RETURN\n", raw},
        {"the cell's entry", "click 220 147\nkey RETURN\ntype 30,5\nkey RETURN\n", BitsOf(15.25f)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_sim.SetWord(0x0400, uint16_t(raw >> 16));
        m_sim.SetWord(0x0401, uint16_t(raw));
        m_sim.ClearHttpLog();
        const SRun run = Click("scaled.dfn", {}, std::string("wait 3000\nclick 35 212\n") + row.steps + "click 35 212\n",
                               "LC_ALL=de_DE.UTF-8", "340x240");
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(Requests("/system/settagvalue.bin").size(), 1u) << run;
        EXPECT_EQ(FloatBitsAt(m_sim, 0x0400), row.held) << run;
        const std::vector<std::string> boxes = Boxes(run.out);
        ASSERT_EQ(boxes.size(), 2u) << run;
        EXPECT_EQ(boxes[0], "val 24,64 | 24,64 | 24,64") << run;
        // The cell at once, the labels after a cycle: each the scaled value.
        if (row.held == raw) {
            EXPECT_EQ(boxes[1].substr(boxes[1].rfind("| ")), "| 24,64") << run;
        }
    }
}

// Web tags scaled by a fractional factor (a Long by 0.01, a Word by 0.1): the label and the cell
// show the scaled value with the tag's decimals, and what the operator types in those units is
// written as the whole raw value it names, the type and the range judging it as shown. The
// factor was taken as its float (100 was sent as 999.999985, which the unit refuses), the shown
// value refused as no whole number, and the cell showed 100.9 as 101.
TEST_F(QxHostActions, AWebTagScaledByAFractionTakesWhatItShows)
{
    m_sim.Stop();
    StartUnit(R"(station 1
defaultstation NORTH
device family=5 name=NORTH
user "" level=3
long 0x0030 123457
word 0x0040 1009
webtag NORTH.SL 0x0030 long factor=0.01 decimals=2
webtag NORTH.SW 0x0040 word factor=0.1 decimals=1
)");
    const std::string label = " layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.StationFile=\"north.gmk\" ocx.WriteLevelReq=1";
    const std::string grid = " layer=0 clsid=PellinX.DynGridCtrl.1 ocx.RowsNb=1 ocx.StationFile=\"north.gmk\" "
                             "ocx.Columns.Item(0).TagName=\"SW\" ocx.Columns.Item(0).Type=3 "
                             "ocx.Columns.Item(0).Format=1 ocx.Columns.Item(0).FormatString=\"%V\" "
                             "ocx.Columns.Item(0).WriteLevelReq=1";
    const std::string range = " ocx.CheckRange=1 ocx.RangeMin=0 ocx.RangeMax=50";
    MakeForm("fraction",
             "form type=1 text=\"Scaled\"\nstation 1 name=\"North\" file=\"north.gmk\"\npage 400 300 viewer=1\n"
             "layer 0 \"Everyone\"\n"
             "object CGMGenericOcx Engine 300 200 320 220 layer=0 clsid=PellinX.CommEngineCtrl.1 "
             "ocx.AutoStart=0 ocx.BaudRate=0\n"
             "object CDynLabel SLbl 70 10 170 30" + label + " ocx.TagName=\"SL\" ocx.Type=4\n"
             "object CDynLabel WLbl 70 40 170 60" + label +
             " ocx.TagName=\"SW\" ocx.Type=3 ocx.Format=1 ocx.FormatString=\"%V\"\n"
             "object CDynLabel Ranged 70 70 170 90" + label +
             " ocx.TagName=\"SW\" ocx.Type=3 ocx.Format=1 ocx.FormatString=\"%V\"" + range + "\n"
             "object CDynGrid G 180 10 390 80" + grid +
             " event.1.OnValueChanged=\"If G.RowsNb = 1 Then MsgBox \\\"ready\\\"\"\n"
             "object CDynGrid R 180 100 390 170" + grid +
             " ocx.Columns.Item(0).CheckRange=1 ocx.Columns.Item(0).RangeMin=0 ocx.Columns.Item(0).RangeMax=50\n"
             "object CBorderOb Shown 10 250 60 275 layer=0 BackColor=255 script.Click=\"MsgBox \\\"val \\\" & "
             "SLbl.FormattedValue & \\\" | \\\" & WLbl.FormattedValue & \\\" | \\\" & G.CellFormattedValue(0, 0)\"\n");
    const std::string between = "The value is not written: 100.15 lies between two values the tag can take, 100.1 and 100.2.";
    const std::string pastWord = "The value is not written: 6553.6 is outside the range 0 to 6553.5.";
    const struct
    {
        const char* what;
        const char* steps;
        uint32_t heldLong;
        uint16_t heldWord;
        std::string refused; // the box, nothing sent; empty: one write sent
        const char* locale = "C";
    } rows[] = {
        {"the Long's bare OK", "dialog 226 ok\ndblclick 120 20\n", 123457, 1009, ""},
        {"the Long's whole entry", "dialog 226 set 201 1000 ok\ndblclick 120 20\n", 100000, 1009, ""},
        {"the Long's entry with decimals", "dialog 226 set 201 1234.56 ok\ndblclick 120 20\n", 123456, 1009, ""},
        {"the Word's bare OK", "dialog 226 ok\ndblclick 120 50\n", 123457, 1009, ""},
        {"the Word's entry as shown", "dialog 226 set 201 100.1 ok\ndblclick 120 50\n", 123457, 1001, ""},
        {"the Word's whole entry", "dialog 226 set 201 100 ok\ndblclick 120 50\n", 123457, 1000, ""},
        {"the Word's entry between two values", "dialog 226 set 201 100.15 ok cancel\ndblclick 120 50\n", 123457, 1009,
         between},
        {"the Word's entry past its type", "dialog 226 set 201 6553.6 ok cancel\ndblclick 120 50\n", 123457, 1009,
         pastWord},
        {"the label's range in the units shown", "dialog 226 set 201 40 ok\ndblclick 120 80\n", 123457, 400, ""},
        {"the label's range refuses past it", "dialog 226 set 201 60 ok cancel\ndblclick 120 80\n", 123457, 1009,
         "Please enter a number between 0 and 50."},
        {"the cell's unchanged Enter", "click 250 50\nkey RETURN\nkey RETURN\n", 123457, 1009, ""},
        {"the cell's entry as shown", "click 250 50\nkey RETURN\ntype 101\nkey RETURN\n", 123457, 1010, ""},
        {"the cell's entry with a decimal", "click 250 50\nkey RETURN\ntype 100.5\nkey RETURN\n", 123457, 1005, ""},
        {"the cell's entry between two values", "click 250 50\nkey RETURN\ntype 100.15\nkey RETURN\nkey ESCAPE\n",
         123457, 1009, between},
        {"the cell's range in the units shown", "click 250 140\nkey RETURN\ntype 40\nkey RETURN\n", 123457, 400, ""},
        {"the cell's range refuses past it", "click 250 140\nkey RETURN\ntype 60\nkey RETURN\nkey ESCAPE\n", 123457,
         1009, "The value is out of the allowed range."},
        // Shown and typed in the operator's decimal sign.
        {"the Word's entry as shown, German", "dialog 226 set 201 100,1 ok\ndblclick 120 50\n", 123457, 1001, "",
         "de_DE.UTF-8"},
        {"the cell's entry with a decimal, German", "click 250 50\nkey RETURN\ntype 100,5\nkey RETURN\n", 123457,
         1005, "", "de_DE.UTF-8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_sim.SetWord(0x0030, uint16_t(123457 >> 16));
        m_sim.SetWord(0x0031, uint16_t(123457 & 0xFFFF));
        m_sim.SetWord(0x0040, 1009);
        m_sim.ClearHttpLog();
        const SRun run = Click("fraction.dfn", {},
                               std::string("wait 20000 for box ready\nclick 35 262\n") + row.steps,
                               std::string("LC_ALL=") + row.locale, "400x300");
        ASSERT_EQ(run.status, 0) << run;
        std::vector<std::string> boxes = Boxes(run.out);
        boxes.erase(std::remove(boxes.begin(), boxes.end(), "ready"), boxes.end());
        ASSERT_FALSE(boxes.empty()) << run;
        EXPECT_EQ(boxes[0], std::string(row.locale) == "C" ? "val 1234.57 | 100.9 | 100.9" : "val 1234,57 | 100,9 | 100,9")
            << run;
        const std::vector<std::string> told(boxes.begin() + 1, boxes.end());
        EXPECT_EQ(told, row.refused.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.refused})
            << run;
        EXPECT_EQ(Requests("/system/settagvalue.bin").size(), row.refused.empty() ? 1u : 0u) << run;
        EXPECT_EQ(FloatBitsAt(m_sim, 0x0030), row.heldLong) << run;
        EXPECT_EQ(m_sim.Word(0x0040), row.heldWord) << run;
    }
}

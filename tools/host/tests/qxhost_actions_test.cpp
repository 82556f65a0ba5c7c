// Forms' actions as an operator clicks them in qxhost, on the simulated unit: a confirmed set
// point through the driver (the unit's word read back over Modbus/TCP) and through the unit's web
// server, a station call, and a link to a script refused.
#include "unitforms.h"

#include <gtest/gtest.h>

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

class QxHostActions : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-actions", {QXHOST_VIEWER, QXHOST_MULTIPELLIN}); }
    void SetUp() override { StartUnit(kUnit); }

    // Opens the unit's form in qxhost, headless, answering OK (the dialogs of the input file
    // as it says), with a click at each point.
    SRun Click(const std::string& form, const std::vector<std::string>& points, const std::string& input = "")
    {
        std::string command = Quote(QXHOST_PROGRAM) +
                              " --events --answer ok --size 400x260 --settle 1000 --png " +
                              Quote((*s_folder / "out.png").string());
        if (!input.empty()) {
            const std::filesystem::path path = *s_folder / "input.txt";
            std::ofstream(path) << input;
            command += " --input " + Quote(path.string());
        }
        for (const std::string& point : points)
            command += " --click " + point;
        return RunCommand(command + " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + form +
                          " 2>/dev/null");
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
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("box Write 1239?\n"), std::string::npos) << run.out;
    EXPECT_EQ(hosttest::ReadWord(m_sim.ModbusTcpPort(), 1, 0x10), std::optional<uint16_t>(1239));
    // The tag value dialog accepted as it opens: the initial value it shows is the input.
    const SRun typed = Click("driver.dfn", {"100,75"});
    ASSERT_EQ(typed.status, 0) << typed.out;
    EXPECT_NE(typed.out.find("box Write 21 for 7?\n"), std::string::npos) << typed.out;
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
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("dialog 133\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("box Write 75?\n"), std::string::npos) << run.out;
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
    ASSERT_EQ(run.status, 0) << run.out;
    // A web form computes in floating point: the text shows the value as a real.
    EXPECT_NE(run.out.find("box Write 2468"), std::string::npos) << run.out;
    EXPECT_EQ(m_sim.Word(0x10), 2468);
    EXPECT_EQ(Requests("/system/currenttagvalues.bin").size(), 1u);
    EXPECT_EQ(Requests("/system/settagvalue.bin").size(), 1u);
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
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Requests("/system/callstation.bin"),
              std::vector<std::string>{"/system/callstation.bin?station=SOUTH"});
    EXPECT_NE(run.out.find("box This link cannot be opened: javascript:alert(1)\n"), std::string::npos)
        << run.out;
    // Only the form's page link navigates: the page opens it relative to its own address.
    const size_t navigate = run.out.find("navigate ");
    ASSERT_NE(navigate, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(navigate, run.out.find('\n', navigate) - navigate), "navigate links.dfn");
    EXPECT_EQ(run.out.find("navigate ", navigate + 1), std::string::npos) << run.out;
}

} // namespace

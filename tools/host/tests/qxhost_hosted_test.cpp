// A data-bound control hosted in a form, as an operator opens the form in qxhost: the control
// takes its station and connection from the viewer's site (the unit over Modbus/TCP, then over
// its web server) and shows the unit's word.
#include "unitforms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef QXHOST_PELLINXTEST

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

// Word 0x10 is 1234; over the web server it is NORTH.VALUE, identifier 1 << 16 | 0x10.
constexpr const char* kHostedUnit = R"(station 1
word 0x0010 1234
webtag NORTH.VALUE 0x0010 word
defaultstation NORTH
device family=5 name=NORTH
user "" level=2
)";

constexpr const char* kValue = "PellinXTest.ValueCtrl.1.Value";
constexpr const char* kStatus = "PellinXTest.ValueCtrl.1.Status";

class QxHostHosted : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite()
    {
        MakeFolder("qxhost-hosted", {QXHOST_VIEWER, QXHOST_MULTIPELLIN, QXHOST_PELLINXTEST});
    }
    void SetUp() override { StartUnit(kHostedUnit); }

    // Opens the unit's form in qxhost, headless, and prints the hosted control's value and status.
    SRun Open(const std::string& form)
    {
        return RunCommand(Quote(QXHOST_PROGRAM) + " --events --size 300x120 --settle 2000 --png " +
                          Quote((*s_folder / "out.png").string()) + " --print " + kValue + " --print " +
                          kStatus + " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + form);
    }
};

TEST_F(QxHostHosted, TheControlReadsTheUnitThroughTheConnectionOfTheViewersSite)
{
    struct Case
    {
        const char* name;
        const char* description;
        bool overWeb;
    };
    // A type-2 form's station is the unit over Modbus/TCP: the control polls the word at its
    // Address. A type-1 form talks to the unit's web server: the control asks for its TagId (its
    // Address names a word that holds 0). The station's file is what a form's designer gives
    // every station; without one the control starts no engine.
    const Case cases[] = {
        {"socket", R"(form type=2 text="Hosted"
station 1 name="North" file="north.stn" slave=1 port=@MODBUS@
tag 20 name="Value" station=1 address=16 kind=0 type=1
values portflag=1
page 300 120 viewer=1
layer 0 "Everyone"
object CGMGenericOcx Probe 10 10 210 60 layer=0 clsid=PellinXTest.ValueCtrl.1 ocx.Address=16
)",
         false},
        {"web", R"(form type=1 text="Hosted"
station 1 name="North" file="north.stn"
tag 65552 name="VALUE" station=1 address=16 kind=0 type=1
page 300 120 viewer=1
layer 0 "Everyone"
object CGMGenericOcx Probe 10 10 210 60 layer=0 clsid=PellinXTest.ValueCtrl.1 ocx.Address=99 ocx.TagId=65552
)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeForm(c.name, c.description);
        const SRun run = Open(std::string(c.name) + ".dfn");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_NE(run.out.find("readystate 4\n"), std::string::npos) << run;
        EXPECT_NE(run.out.find(std::string(kValue) + "=1234\n"), std::string::npos) << run;
        EXPECT_NE(run.out.find(std::string(kStatus) + "=0\n"), std::string::npos) << run;
        // Over the web the value came through the control module's own exchange with the unit.
        EXPECT_EQ(Requests("/system/orvanecomm.bin").empty(), !c.overWeb);
    }
}

// A --print that finds nothing prints "?", ends with 4 and says on stderr why it found nothing:
// a class of no registered name or id, a class the form hosts no control of, or a member the control
// has not (a braced class id as its ProgID). The print that finds its control still prints.
TEST_F(QxHostHosted, APrintThatFindsNothingSaysWhyOnStandardError)
{
    MakeForm("probe", R"(form type=2 text="Hosted"
station 1 name="North" file="north.stn" slave=1 port=@MODBUS@
page 300 120 viewer=1
layer 0 "Everyone"
object CGMGenericOcx Probe 10 10 210 60 layer=0 clsid=PellinXTest.ValueCtrl.1 ocx.Address=16
)");
    MakeForm("empty", R"(form type=2 text="Empty"
page 300 120 viewer=1
layer 0 "Everyone"
object CBorderOb Panel 10 10 90 90 layer=0 BackColor=65280
)");
    // A member the control has not: the words a page's script is told of it.
    const std::string kNoMember = " (0x80020006): Object doesn't support this property or method";
    const struct
    {
        const char* name;
        const char* form;
        std::string print;
        std::string said;
    } cases[] = {
        {"a member the control has not", "probe", "PellinXTest.ValueCtrl.1.NoSuch", kNoMember},
        {"the same by its class id", "probe", "{7E4C2A61-5B3D-4C8E-9F10-2A3B4C5D6E71}.NoSuch", kNoMember},
        {"a class the form hosts no control of", "empty", "PellinXTest.ValueCtrl.1.Value",
         ": the form hosts no control of PellinXTest.ValueCtrl.1"},
        {"a class of no registered name", "probe", "PellinX.NoSuchCtrl.1.Value",
         ": PellinX.NoSuchCtrl.1 names no registered class"},
        {"a class id no class is registered by", "probe", "{00000000-0000-0000-0000-000000000000}.Value",
         ": {00000000-0000-0000-0000-000000000000} names no registered class"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool hosted = std::string(c.form) == "probe";
        const SRun run =
            RunCommand(Quote(QXHOST_PROGRAM) + " --size 300x120 --settle 500 --png " +
                       Quote((*s_folder / "out.png").string()) + " --print " + Quote(c.print) +
                       (hosted ? std::string(" --print ") + kStatus : std::string()) +
                       " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + c.form + ".dfn 2>&1");
        EXPECT_EQ(run.status, 4) << run;
        EXPECT_NE(run.out.find(c.print + "=?\n"), std::string::npos) << run;
        EXPECT_NE(run.out.find("qxhost: " + c.print + " could not be read" + c.said + "\n"),
                  std::string::npos)
            << run;
        if (hosted) {
            EXPECT_NE(run.out.find(std::string(kStatus) + "="), std::string::npos) << run;
            EXPECT_EQ(run.out.find(std::string(kStatus) + "=?"), std::string::npos) << run;
        }
    }
}

} // namespace

#endif

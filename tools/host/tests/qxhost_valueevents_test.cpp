// A form's script never runs inside the engine's send. The control module's engine hands a hosted
// control its values in a SendMessage and waits for the handler; the control's events (a label's
// ValueChanged and RequestText, a grid's StatusChanged) run the form's script, which may open a
// box. Shown in qxhost with the registered modules on the simulated unit: such an event's MsgBox
// is held up (`box hold`) while another label on a moving register goes on changing (its change
// event, counted while the box is up, shows a box of its own at the third) and keeps a good
// status, and the window layer traces no modal loop begun inside another thread's send.
#include "unitforms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifdef QXHOST_PELLINX

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

constexpr const char* kInsideSend = "inside another thread's SendMessage";

class QxHostValueEvents : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite()
    {
        MakeFolder("qxhost-valueevents", {QXHOST_VIEWER, QXHOST_MULTIPELLIN, QXHOST_PELLINX});
    }
    // Words 16 and 17 move at every poll.
    void SetUp() override
    {
        StartUnit((std::string(hosttest::kOperatorUnit) + "wave word 16 ramp period=600 min=0 max=60000\n"
                                                          "wave word 17 ramp period=600 min=0 max=60000\n")
                      .c_str());
    }

    // A form whose `asker` (an object line up to its event) asks at its event's first firing: a
    // box held by the input, then the moving label's status. Moving counts its changes once the
    // box is up and shows "moved" at the third.
    static std::string Form(const std::string& asker, const std::string& initialize)
    {
        return "form type=2 text=\"Events\"\n"
               "station 1 name=\"North\" file=\"north.stn\" slave=1 port=@MODBUS@\n"
               "values portflag=1\n"
               "page 400 260 viewer=1 script.Declarations=\"Dim asked, moved\"" +
               (initialize.empty() ? std::string() : " script.Initialize=\"" + initialize + "\"") +
               "\nlayer 0 \"Everyone\"\n" + asker +
               "=\"If asked = 0 Then\\x0Aasked = 1\\x0AMsgBox \\\"held\\\"\\x0A"
               "MsgBox \\\"status \\\" & Moving.Status\\x0AEnd If\"\n"
               "object CDynLabel Moving 10 200 140 240 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=17 "
               "ocx.Type=3 event.1.OnValueChanged=\"If asked = 1 Then\\x0Amoved = moved + 1\\x0A"
               "If moved = 3 Then MsgBox \\\"moved\\\"\\x0AEnd If\"\n";
    }

    SRun Run(const std::string& name, const std::string& steps)
    {
        const std::filesystem::path input = *s_folder / (name + ".input");
        std::ofstream(input) << steps;
        return RunCommand("LC_ALL=C QX_TRACE=ui timeout 300 " + Quote(QXHOST_PROGRAM) +
                          " --events --answer ok --settle 500 --size 400x260 --timeout 60000 --input " +
                          Quote(input.string()) + " --png " + Quote((*s_folder / (name + ".png")).string()) +
                          " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + name + ".dfn 2>&1");
    }
};

TEST_F(QxHostValueEvents, AnEventsBoxHoldsNeitherTheEngineNorTheOtherControls)
{
    const struct
    {
        const char* name;
        std::string asker;
        std::string initialize;
    } askers[] = {
        {"labelvalue",
         "object CDynLabel Asker 10 10 140 40 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=16 ocx.Type=3 "
         "event.1.OnValueChanged",
         ""},
        {"labeltext",
         "object CDynLabel Asker 10 10 140 40 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=16 ocx.Type=3 "
         "event.5.RequestText",
         ""},
        // The grid's cell gets its first value: its status changes.
        {"gridstatus",
         "object CDynGrid Asker 10 10 390 110 layer=0 clsid=PellinX.DynGridCtrl.1 ocx.RowsNb=1 "
         "event.2.OnStatusChanged",
         "Asker.CellAddress(0, 0) = 16\\x0AAsker.CellType(0, 0) = 3"},
    };
    for (const auto& asker : askers) {
        SCOPED_TRACE(asker.name);
        MakeForm(asker.name, Form(asker.asker, asker.initialize));
        // Inside the held box: until the moving label showed its third change. The asker's box
        // may come while the form loads or once the steps began (a loaded machine): the steps
        // wait for it first, so that the second wait runs inside it either way.
        const SRun run = Run(asker.name, "box hold\nwait 30000 for box held\nwait 30000 for box moved\n");
        EXPECT_EQ(run.status, 0) << run;
        for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error"})
            EXPECT_EQ(run.out.find(report), std::string::npos) << run;
        const size_t held = run.out.find("box held\n");
        const size_t answered = run.out.find("box answered\n");
        ASSERT_NE(held, std::string::npos) << run;
        ASSERT_NE(answered, std::string::npos) << run;
        const size_t moved = run.out.find("box moved\n", held);
        EXPECT_LT(moved, answered) << "the other label stood still while the box was up\n" << run;
        EXPECT_NE(run.out.find("box status 0\n", answered), std::string::npos) << run;
        EXPECT_EQ(run.out.find(kInsideSend), std::string::npos) << run;
    }
}

} // namespace

#endif

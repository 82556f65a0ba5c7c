// The form's budget of boxes, as an operator meets it in qxhost with the registered modules on
// the simulated unit: a timer whose every tick opens something modal (a hosted control's about
// box, a label's new-value dialog, the alarm list's print dialog, a MsgBox, an InputBox), each
// answered at once, is stopped within the budget and the operator told once, whatever it opens:
// every modal loop a script's entry begins counts, not only its message and input boxes, and so
// does a box or dialog it asks for that shows later, from the unit's answer to its request (an
// engineer-format label's dialog, the chart's download boxes, the alarm list's failure to
// acknowledge, the engine's failure to open the port a script gave it), counted as it shows, and
// what a form a script loaded shows as it starts (its connection's failure, its engine's, its
// logon prompt). The operator's own acknowledgement, open and reload show their failure all the
// same.
#include "unitforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <utility>
#include <vector>

namespace {

using hosttest::kFormStopped;

#ifdef QXHOST_PELLINX
class QxHostBoxBudget : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite()
    {
        MakeFolder("qxhost-boxbudget", {QXHOST_VIEWER, QXHOST_MULTIPELLIN, QXHOST_PELLINX});
        // The engine serves a label's ask between its polls: every 100 ms, set as a user sets the
        // period, so that an engineer-format label's dialogs come at a 100 ms tick's pace (at the
        // default second they would come a second apart and leave the window of the boxes' time).
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quillmark\\PellinX", 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD period = 100;
        EXPECT_EQ(RegSetValueExA(key, "TcpCyclePeriod", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&period),
                                 sizeof period),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Word 3 is the numeric terminal of an engineer-format label (its float dialog, 226). The
    // unit's alarm table holds alarms to acknowledge.
    void SetUp() override
    {
        StartUnit(
            (std::string(hosttest::kOperatorUnit) +
             "word 3 12\nword 0xBA03 1\nparam analog 3 type=float decimals=2\nalarmtable count=3 step=3600\n")
                .c_str());
    }
    // The unit refuses every acknowledgement written to it (one word to its register, 0xFF31 or
    // 0xFF09, by function 6 or 16), and every download of a sampling table (the open of a history
    // session of type 6).
    void RefuseRequests()
    {
        auto refuse = [this](std::vector<uint8_t> match) {
            m_sim.InjectFault({unitsim::FaultKind::Exception, 0, {}, 4, 0, std::move(match)});
        };
        refuse({0x06, 0xFF});
        refuse({0x10, 0xFF});
        // The type's byte carries the session's options in its three high bits.
        for (uint8_t options = 0; options < 8; ++options)
            refuse({0x49, 0x01, 0x01, uint8_t(options << 5 | 0x06)});
    }
};

// A form with a hosted label and an alarm list, and `more` (an object that asks). With `engine`
// its station has a file, so that its controls start the engine, and an engineer-format label
// Eng asks the unit about its terminal before its dialog.
std::string AskingForm(const std::string& more, bool engine = false)
{
    return "form type=2 text=\"Asking\"\n"
           "station 1 name=\"North\" " +
           std::string(engine ? "file=\"north.stn\" " : "") +
           "slave=1 port=@MODBUS@\n"
           "values portflag=1\n"
           "page 400 260 viewer=1\n"
           "layer 0 \"Everyone\"\n"
           "object CDynLabel Lbl 10 10 140 40 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=16 "
           "ocx.Type=3\n"
           "object CAlarmList Alarms 10 60 390 200 layer=0 clsid=PELLINX.AlarmListCtrl.1\n" +
           (engine ? "object CDynLabel Eng 10 210 140 250 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=3 "
                     "ocx.Type=3 ocx.Format=9\n"
                   : "") +
           more + "\n";
}

// A chart whose one logged tag is sampling table 7: the unit refuses its download (RefuseRequests),
// each download ends in a box that tells it.
constexpr const char* kChartOfRefused =
    "object CDynChart Trend 160 210 390 250 layer=0 clsid=PellinX.DynChartCtrl.1 "
    "add.LoggedTags=PellinX.LoggedTag "
    "ocx.LoggedTags.Item(0).Name=Level ocx.LoggedTags.Item(0).IsChronology=0 "
    "ocx.LoggedTags.Item(0).TableIndex=7\n";
// A chart whose logged tag names nothing of the unit: each download names it in a box (5521).
constexpr const char* kChartOfNothing = "object CDynChart Trend 160 210 390 250 layer=0 "
                                        "clsid=PellinX.DynChartCtrl.1 add.LoggedTags=PellinX.LoggedTag "
                                        "ocx.LoggedTags.Item(0).Name=Ghost\n";
// The form's engine control, started by no one but a script. Nothing listens on port 1 of this
// machine: each open a script asks of it there ends in the engine's box (272).
constexpr const char* kEngineControl = "object CGMGenericOcx Engine 200 10 220 20 layer=0 "
                                       "clsid=PellinX.CommEngineCtrl.1 ocx.BaudRate=0 ocx.AutoStart=0\n";
constexpr const char* kOpenDeadPort = "Engine.CommPort = \\\"127.0.0.1:1\\\" : Engine.Open";
constexpr const char* kDeadPortFailure =
    "box Failed to open the Modbus socket 127.0.0.1:1, error 8000274D: The connection was refused.";

// qxhost's arguments for the unit's form: headless, every box and dialog answered at once
// (cancelled unless `answer` says otherwise). The runs keep its errors among its output, so that a
// sanitizer's report is seen.
std::vector<std::string> AskingArgs(const std::string& name, int settle, int port, const std::string& png,
                                    const std::vector<std::string>& more = {}, const char* answer = "cancel")
{
    std::vector<std::string> args{
        "--events",  "--answer", answer,  "--size", "400x260", "--settle", std::to_string(settle),
        "--timeout", "240000",   "--png", png};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("http://127.0.0.1:" + std::to_string(port) + "/" + name + ".dfn");
    return args;
}

// The boxes of one script entry, and the stop past them.
constexpr size_t kEntryBoxes = 10;
constexpr const char* kEntryStop = "it showed more than 10 boxes in one run";

// The boxes and dialogs qxhost printed with --events before `end`, one a line.
size_t ModalEventsBefore(const std::string& out, size_t end)
{
    return hosttest::LinesStartingWith(out.substr(0, std::min(end, out.size())), {"box ", "dialog "}).size();
}

TEST_F(QxHostBoxBudget, ATimerIsStoppedWithinTheBoxesOfTheFormWhateverItsTickOpens)
{
    // A Tick of 100 ms meets the window of the boxes' own time (30 runs within 30 s): the 31st
    // tick's dialog is refused and the form stopped; on a loaded machine a tick's script, dialog
    // and answer take long enough that the first ticks may leave the window before the 31st,
    // and ticks nested in a dialog's wait come in with their entry. A Tick of 1.2 s leaves that window behind and meets the one over
    // wall time (30 runs within 10 min, answers included) some 37 s in. Every run at once: the
    // slow ones set the test's time.
    //
    // A box told from the unit's answer to the tick's request (the chart's download, the alarm
    // list's acknowledgement on a unit that refuses it) shows after the tick's entry ended and
    // counts then, as a run with boxes of its own; it comes at the unit's pace, not the tick's,
    // and the alarm list asks its question within the tick as well, so either window may stop
    // those forms, past the same number of boxes (and the chart's own download as its window is
    // made, which no script asked for, shows one more). Uncounted, they came one a download or
    // refusal for as long as the form ran.
    RefuseRequests();
    // A form the unit's web server does not have: the download's failure is told once the tick
    // has ended, and the form that asked runs on (qxhost keeps a form whose successor failed).
    const std::string openMissing = "Page1.HtmlWindow.open \\\"http://127.0.0.1:" +
                                    std::to_string(m_sim.HttpPort()) + "/missing.dfn\\\", \\\"_self\\\"";
    const struct
    {
        const char* name;
        const char* tick;    // the Tick script, in the form description's quoting
        bool engine = false; // the form's controls start the engine (AskingForm)
        const char* objects = "";      // more of the form
        const char* answer = "cancel"; // qxhost's answer to every box and dialog
        bool ownPace = false;          // its boxes come at the unit's pace: either window stops it
    } kinds[] = {
        {"about", "Lbl.AboutBox"},
        {"newvalue", "Lbl.UserModification"},
        {"print", "Alarms.PrintList \\\"alarms\\\", 0"},
        {"msgbox", "MsgBox \\\"tick\\\""},
        {"inputbox", "x = InputBox(\\\"tick\\\")"},
        // Its dialog opens from the unit's answer, after the tick: counted as it opens.
        {"engineer", "Eng.UserModification", true},
        // Boxes of the answers to the tick's request.
        {"download", "Trend.DownloadData", true, kChartOfRefused, "cancel", true},
        {"nothingnamed", "Trend.DownloadData", true, kChartOfNothing, "cancel", true},
        // Its question, answered yes, then the unit's refusal.
        {"acknowledgeall", "Alarms.AcknowledgeAll", true, "", "ok", true},
        // The engine's box of the open the tick asked, from its thread after the tick (the first
        // tick moves the engine the form's controls started; the later ones open it again).
        {"openport", kOpenDeadPort, true, kEngineControl, "cancel", true},
        // The box of a form that cannot be loaded, asked by a script's open or a link's RunClick.
        {"missingform", openMissing.c_str(), false, "", "cancel", true},
        {"missinglink", "Go.RunClick", false,
         "object CActionButtonOb Go 10 210 90 240 layer=0 Text=\"Go\" action=hyperlink:missing.dfn\n", "cancel",
         true},
    };
    const struct
    {
        int period; // ms
        int settle; // qxhost's quiet: far longer than a tick, which a busy machine may delay
        size_t least, most;
        const char* stop;
    } periods[] = {
        // Ticks that fire while a tick's dialog waits run inside it and count with it, up to the
        // 10 boxes of an entry: a loaded machine keeps each dialog up long enough for some (66
        // dialogs on 2 busy cores), so the bound is the rules', not a pace's.
        {100, 3000, 30, 31 * 10, "the scripts showed boxes in more than 30 runs within 30 s"},
        {1200, 5000, 30, 30, "the scripts showed boxes in more than 30 runs within 10 min, answers included"},
    };
    struct SRunning
    {
        std::string name;
        std::vector<const char*> stops;
        size_t least, most;
        std::future<hosttest::SMeasuredRun> run;
    };
    std::vector<SRunning> runs;
    for (const auto& kind : kinds) {
        for (const auto& period : periods) {
            const std::string name = std::string(kind.name) + std::to_string(period.period);
            MakeForm(name,
                     AskingForm(std::string(kind.objects) +
                                    "object CDynTimer Asker 160 10 190 40 layer=0 clsid=PellinX.TimerCtrl.1 "
                                    "ocx.Period=" +
                                    std::to_string(period.period) + " event.1.Tick=\"" + kind.tick + "\"",
                                kind.engine));
            const std::vector<std::string> args =
                AskingArgs(name, period.settle, m_sim.HttpPort(), (*s_folder / (name + ".png")).string(), {},
                           kind.answer);
            std::vector<const char*> stops{period.stop};
            if (kind.ownPace)
                stops = {periods[0].stop, periods[1].stop};
            // A loop serves what is queued before it is answered: ticks queued meanwhile run
            // inside it, and on a loaded machine ten of them may nest in one entry first.
            if (period.period == periods[0].period)
                stops.push_back(kEntryStop);
            const size_t most = kind.ownPace ? periods[0].most : period.most;
            runs.push_back({name, stops, period.least, most, std::async(std::launch::async, [args] {
                                return hosttest::RunMeasured(QXHOST_PROGRAM, args, 300, true);
                            })});
        }
    }
    for (SRunning& running : runs) {
        SCOPED_TRACE(running.name);
        const hosttest::SMeasuredRun run = running.run.get();
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
        const size_t told = run.out.find(kFormStopped);
        if (told == std::string::npos) {
            // The output's end: where it stood and what it reported last.
            ADD_FAILURE() << "never stopped: " << ModalEventsBefore(run.out, told) << " boxes and dialogs\n"
                          << run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 4000));
            continue;
        }
        EXPECT_EQ(run.out.find(kFormStopped, told + 1), std::string::npos) << run;
        // A hosted control's event is its procedure's Ctl_ event; the stop is MsgBox's own. A box
        // refused after the tick's entry ended is told at the tick's statement that asked for it.
        auto stoppedBy = [&](const char* stop) {
            return run.out.find(std::string(kFormStopped) + "Asker, event Ctl_Tick, line 1\n" +
                                "The script was stopped: " + stop + "\n") == told;
        };
        EXPECT_TRUE(std::any_of(running.stops.begin(), running.stops.end(), stoppedBy)) << run;
        // Nothing modal begins after the stop. A loop is told (and answered) once it served
        // what was queued, so loops nested before the stop may be told after it: no more than an
        // entry holds, each of a kind already shown.
        const std::vector<std::string> before =
            hosttest::LinesStartingWith(run.out.substr(0, told), {"box ", "dialog "});
        std::vector<std::string> after =
            hosttest::LinesStartingWith(run.out.substr(told), {"box ", "dialog "});
        after.erase(after.begin()); // the stop's own message
        EXPECT_LE(after.size(), kEntryBoxes) << run;
        for (const std::string& line : after)
            EXPECT_NE(std::find(before.begin(), before.end(), line), before.end()) << line << "\n" << run;
        // What began before the stop: an entry's boxes when the entry stopped it.
        const size_t begun = before.size() + after.size();
        EXPECT_GE(begun, stoppedBy(kEntryStop) ? kEntryBoxes : running.least) << run;
        EXPECT_LE(begun, running.most) << run;
    }
}

TEST_F(QxHostBoxBudget, AFormStoppedAgainAtEachOfItsLoadsIsToldOnce)
{
    // A form whose Terminate shows a box and whose timer loads it again: past the windows each
    // load's Terminate is refused its box and the form stopped, as it should; told at each, the
    // operator had a stop box four times a second for as long as it went on.
    const std::string self = "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/terminating.dfn";
    std::string form = AskingForm("object CDynTimer Asker 160 10 190 40 layer=0 clsid=PellinX.TimerCtrl.1 "
                                  "ocx.Period=100 event.1.Tick=\"n = n + 1\\x0AIf n = 3 Then "
                                  "Page1.HtmlWindow.open \\\"" +
                                  self + "\\\", \\\"_self\\\"\"");
    const std::string page = "viewer=1";
    form.replace(form.find(page), page.size(),
                 page + " script.Declarations=\"Dim n\\x0AClass Probe\\x0ASub Class_Terminate\\x0AMsgBox "
                        "\\\"term\\\"\\x0AEnd Sub\\x0AEnd Class\\x0ASet Kept = New Probe\"");
    MakeForm("terminating", form);
    const std::filesystem::path input = *s_folder / "terminating.input";
    std::ofstream(input) << "wait 15000\n";
    const std::vector<std::string> args =
        AskingArgs("terminating", 500, m_sim.HttpPort(), (*s_folder / "terminating.png").string(),
                   {"--input", input.string(), "--timeout", "25000"}, "ok");
    const hosttest::SMeasuredRun run = hosttest::RunMeasured(QXHOST_PROGRAM, args, 120, true);
    EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
    const size_t told = run.out.find(kFormStopped);
    ASSERT_NE(told, std::string::npos) << "never stopped\n" << run;
    EXPECT_EQ(run.out.find(kFormStopped, told + 1), std::string::npos) << "told again\n" << run;
    EXPECT_LE(hosttest::LinesStartingWith(run.out, {"box term"}).size(), 31u) << run;
}

TEST_F(QxHostBoxBudget, AFormLoadedAgainMeetsTheBoxesItsLastLoadShowed)
{
    // A 100 ms Tick shows 24 boxes, each answered at once, then loads a form into its window: the
    // same form again (a script's open in "_self", a link's RunClick, the operator's F5) or
    // another. Each load has a script of its own, yet the boxes a form of the same unit's web
    // server showed before count on: 30 runs with boxes within 30 s stop the form it loaded, and
    // the operator is told once.
    // Counted afresh at each load, a form that opened itself again every 24 boxes was never
    // stopped. A form of another origin (the same unit named by another host) counts on too: a
    // form names its links' hosts, and one hopping between names of its server was stopped eight
    // times late, or never. An operator who answered a few boxes before going to another of his
    // unit's forms answers that form's boxes as before.
    const std::string port = std::to_string(m_sim.HttpPort());
    auto address = [&](const char* host, const std::string& name) {
        return "http://" + std::string(host) + ":" + port + "/" + name + ".dfn";
    };
    // The page's open in the form description's quoting.
    auto open = [](const std::string& to) {
        return "Page1.HtmlWindow.open \\\"" + to + "\\\", \\\"_self\\\"";
    };
    // Shows `boxes` boxes, then runs `then` once. The box on a line of its own: the stop tells
    // that line, not the address.
    auto ticking = [](const std::string& name, int boxes, const std::string& then,
                      const std::string& more = "") {
        const std::string tick = "n = n + 1\\x0AIf n = " + std::to_string(boxes + 1) + " Then " + then +
                                 "\\x0AIf n <= " + std::to_string(boxes) + " Then MsgBox \\\"" + name +
                                 " \\\" & n";
        std::string form = AskingForm(more +
                                      "object CDynTimer Asker 160 10 190 40 layer=0 "
                                      "clsid=PellinX.TimerCtrl.1 ocx.Period=100 event.1.Tick=\"" +
                                      tick + "\"");
        const std::string page = "viewer=1";
        form.replace(form.find(page), page.size(), page + " script.Declarations=\"Dim n\"");
        return form;
    };
    MakeForm("quiet", ticking("quiet", 24, "n = n"));
    const struct
    {
        const char* name;
        int boxes;        // before the load
        std::string then; // the load
        std::string more; // more of the form
        const char* last; // the box that ends the run
        bool stopped;
        const char* keys = ""; // the operator's, once the form showed its boxes
    } rows[] = {
        {"reopened", 24, open(address("127.0.0.1", "reopened")), "", kFormStopped, true},
        {"relinked", 24, "Again.RunClick",
         "object CActionButtonOb Again 10 210 90 240 layer=0 Text=\"Again\" action=hyperlink:relinked.dfn\n",
         kFormStopped, true},
        {"tosame", 24, open(address("127.0.0.1", "quiet")), "", kFormStopped, true},
        {"toother", 24, open(address("localhost", "quiet")), "", kFormStopped, true},
        {"afew", 3, open(address("127.0.0.1", "quiet")), "", "box quiet 24\n", false},
        // The operator's reload, as soon as the boxes are answered.
        {"pressedf5", 24, "n = n", "", kFormStopped, true, "click 300 240\nkey F5\n"},
    };
    std::vector<std::pair<std::string, std::future<hosttest::SMeasuredRun>>> runs;
    for (const auto& row : rows) {
        MakeForm(row.name, ticking(row.name, row.boxes, row.then, row.more));
        const std::filesystem::path input = *s_folder / (std::string(row.name) + ".input");
        std::string last = row.last;
        last.pop_back();
        std::ofstream(input) << row.keys << "wait 120000 for box \"" << last.substr(4) << "\"\n";
        const std::vector<std::string> args = AskingArgs(
            row.name, 1000, m_sim.HttpPort(), (*s_folder / (std::string(row.name) + ".png")).string(),
            {"--input", input.string()}, "ok");
        runs.emplace_back(row.name, std::async(std::launch::async, [args] {
                              return hosttest::RunMeasured(QXHOST_PROGRAM, args, 300, true);
                          }));
    }
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const hosttest::SMeasuredRun run = runs[i].second.get();
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
        // A reload by F5 tells no navigation.
        const size_t loaded = run.out.find("navigate ");
        if (*rows[i].keys == 0 && loaded == std::string::npos) {
            ADD_FAILURE() << "never loaded again\n" << run;
            continue;
        }
        if (loaded != std::string::npos) {
            EXPECT_EQ(ModalEventsBefore(run.out, loaded), size_t(rows[i].boxes)) << run;
        }
        const size_t told = run.out.find(kFormStopped);
        if (!rows[i].stopped) {
            EXPECT_EQ(told, std::string::npos) << run;
            EXPECT_EQ(ModalEventsBefore(run.out, std::string::npos), size_t(rows[i].boxes) + 24) << run;
            continue;
        }
        if (told == std::string::npos) {
            ADD_FAILURE() << "never stopped: " << ModalEventsBefore(run.out, told) << " boxes\n"
                          << run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 4000));
            continue;
        }
        EXPECT_EQ(run.out.find(kFormStopped, told + 1), std::string::npos) << run;
        EXPECT_EQ(
            run.out.find(std::string(kFormStopped) +
                         "Asker, event Ctl_Tick, line 3\nThe script was stopped: the scripts showed boxes in "
                         "more than 30 runs within 30 s\n"),
            told)
            << run;
        // Past the load, within the boxes of the window (a busy machine lets the first leave it).
        const size_t shown = ModalEventsBefore(run.out, told);
        EXPECT_GT(shown, size_t(rows[i].boxes)) << run;
        EXPECT_LE(shown, 45u) << run;
    }
}

TEST_F(QxHostBoxBudget, WhatAFormShowsAsItStartsCountsForTheScriptThatLoadedIt)
{
    // A form whose script loads a form (itself again, or another) that shows a box as it starts:
    // its connection cannot be opened (nothing listens on port 1), its hosted engine cannot open
    // its port, its unit asks for a logon, the writes the load dropped are told (one box a load:
    // one a write, charged to nobody, showed 14 a load, never stopped). The boxes come from the
    // answer to the script's load, so
    // they count in the windows the document keeps across loads, as runs of the loaded form's own:
    // the form is stopped within them, told once, at no statement of its own, and what it asked
    // for before the stop opens nothing: the loads end. Charged to nobody, a timer that reloaded
    // such a form every 300 ms showed a box a load for as long as it ran, and a form whose global
    // code opened itself some 180 boxes a second; charged but with the load it asked opened all
    // the same, that form went on loading, stopped and silent, some 250 times a second. The
    // operator's own load of a form whose unit is down shows its box, and so does each of his
    // reloads (F5), more of them than the window holds, unstopped.
    unitsim::CUnitSim logonUnit;
    unitsim::CUnitSimOptions logonOptions;
    logonOptions.unitText = "station 1\ndevice family=5 name=NORTH\n";
    logonOptions.httpPort = 0;
    logonOptions.formsDir = (*s_folder / "forms").string();
    ASSERT_TRUE(logonUnit.Start(logonOptions)) << logonUnit.Error();
    const std::string here = "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/";
    const std::string logonHere = "http://127.0.0.1:" + std::to_string(logonUnit.HttpPort()) + "/";
    auto open = [](const std::string& to) {
        return "Page1.HtmlWindow.open \\\"" + to + "\\\", \\\"_self\\\"";
    };
    // A form of station `station` (its station line's tail), with `global` as its global code and
    // `objects`.
    auto starting = [](const std::string& station, const std::string& global, const std::string& objects) {
        return "form type=2 text=\"Starting\"\n"
               "station 1 name=\"North\" slave=1 " +
               station +
               "\nvalues portflag=1\n"
               "page 400 260 viewer=1 script.Declarations=\"Dim n" +
               (global.empty() ? "" : "\\x0A" + global) +
               "\"\n"
               "layer 0 \"Everyone\"\n"
               "object CTextOb Hello 10 10 130 40 layer=0 Text=\"G\"\n" +
               objects + "\n";
    };
    // A 300 ms Tick that does `then` at its third tick.
    auto ticking = [](const std::string& then) {
        return "object CDynTimer Asker 160 10 190 40 layer=0 clsid=PellinX.TimerCtrl.1 ocx.Period=100 "
               "event.1.Tick=\"n = n + 1\\x0AIf n = 3 Then " +
               then + "\"\n";
    };
    const std::string hostedLabel =
        "object CDynLabel Lbl 10 50 140 80 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=16 ocx.Type=3\n";
    const std::string dead = "port=1";
    const std::string logonPort = "port=" + std::to_string(logonUnit.ModbusTcpPort());
    MakeForm("reloadfailing", starting(dead, "", ticking(open(here + "reloadfailing.dfn"))));
    MakeForm("relinkfailing",
             starting(dead, "",
                      ticking("Go.RunClick") + "object CActionButtonOb Go 10 210 90 240 layer=0 Text=\"Go\" "
                                               "action=hyperlink:relinkfailing.dfn\n"));
    MakeForm("globalopen", starting(dead, open(here + "globalopen.dfn"), ""));
    MakeForm("pairlive", starting("port=@MODBUS@", open(here + "pairdead.dfn"), ""));
    MakeForm("pairdead", starting(dead, open(here + "pairlive.dfn"), ""));
    MakeForm("enginefailing", starting("file=\"north.stn\" " + dead, "",
                                       ticking(open(here + "enginefailing.dfn")) + hostedLabel));
    MakeForm("logonasked", starting(logonPort, "", ticking(open(logonHere + "logonasked.dfn"))));
    MakeForm("operatorload", starting(dead, "", ""));
    // Fifteen set point writes queued on a unit slow to write, then the form's own address: the
    // load drops the writes still waiting, and its window is told of them.
    std::string fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen += "SetPoint.RunClick : ";
    MakeForm(
        "droppedwrites",
        starting("port=@MODBUS@\ntag 20 name=\"Setpoint\" station=1 address=16 kind=0 type=1", "",
                 ticking(fifteen + open(here + "droppedwrites.dfn")) +
                     "object CActionButtonOb SetPoint 10 210 90 240 layer=0 Text=\"Set\" action=setpoint "
                     "sp.tag=20 sp.formula=\"77\"\n"));
    const std::vector<uint8_t> write{0x06, 0x00, 0x10};
    m_sim.InjectFault({unitsim::FaultKind::Delay, 0, std::chrono::milliseconds(100), 2, 0, write});
    const char* const connectionBox = "box The connection 127.0.0.1:1 could not be opened.";
    const struct
    {
        const char* name;
        std::string address;
        std::vector<std::string> shown; // the kinds of box or dialog before the stop
        bool stopped = true;
        int reloads = 0;   // the operator's F5, each once the last load settled
        int settle = 1000; // ms of quiet that end a run: past the timer's third tick, on a busy machine
    } rows[] = {
        {"reloadfailing", here + "reloadfailing.dfn", {connectionBox}},
        {"relinkfailing", here + "relinkfailing.dfn", {connectionBox}},
        {"globalopen", here + "globalopen.dfn", {connectionBox}},
        {"pairlive", here + "pairlive.dfn", {connectionBox}},
        {"enginefailing", here + "enginefailing.dfn", {connectionBox, kDeadPortFailure}},
        {"logonasked", logonHere + "logonasked.dfn", {"dialog 205"}},
        {"operatorload", here + "operatorload.dfn", {connectionBox}, false, 31, 500},
        {"droppedwrites", here + "droppedwrites.dfn", {"box The value could not be written to the unit."}},
    };
    std::vector<std::future<hosttest::SMeasuredRun>> runs;
    for (const auto& row : rows) {
        const std::string png = (*s_folder / (std::string(row.name) + ".png")).string();
        std::vector<std::string> args{"--events", "--answer", "ok", "--size", "400x260", "--png", png};
        args.insert(args.end(), {"--settle", std::to_string(row.settle), "--timeout", "60000"});
        if (row.reloads > 0) {
            const std::filesystem::path input = *s_folder / (std::string(row.name) + ".input");
            std::ofstream keys(input);
            for (int i = 0; i < row.reloads; ++i)
                keys << "click 300 240\nkey F5\n";
            args.insert(args.end(), {"--input", input.string()});
        }
        args.push_back(row.address);
        runs.push_back(std::async(std::launch::async,
                                  [args] { return hosttest::RunMeasured(QXHOST_PROGRAM, args, 300, true); }));
    }
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const hosttest::SMeasuredRun run = runs[i].get();
        EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
        const size_t told = run.out.find(kFormStopped);
        std::vector<std::string> kinds = hosttest::LinesStartingWith(
            run.out.substr(0, std::min(told, run.out.size())), {"box ", "dialog "});
        const size_t shown = kinds.size();
        std::sort(kinds.begin(), kinds.end());
        kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
        std::vector<std::string> expected = rows[i].shown;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kinds, expected) << run;
        if (!rows[i].stopped) {
            EXPECT_EQ(run.status, 0) << run;
            EXPECT_EQ(told, std::string::npos) << run;
            EXPECT_EQ(shown, size_t(rows[i].reloads) + 1) << run;
            continue;
        }
        if (told == std::string::npos) {
            ADD_FAILURE() << "never stopped: " << shown << " boxes and dialogs\n"
                          << run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 4000));
            continue;
        }
        EXPECT_EQ(run.out.find(kFormStopped, told + 1), std::string::npos) << run;
        EXPECT_EQ(run.out.find(std::string(kFormStopped) +
                               "---\nThe script was stopped: the scripts showed boxes in more than 30 runs "
                               "within 30 s\n"),
                  told)
            << run;
        // The operator's first load shows its boxes uncounted; a load's two boxes are two runs.
        EXPECT_GE(shown, 30u) << run;
        EXPECT_LE(shown, 33u) << run;
        // Nothing modal after the stop but the message itself.
        EXPECT_EQ(ModalEventsBefore(run.out, std::string::npos), shown + 1) << run;
        // The loads end with the stop: the run settles (a second without a load), and no more than
        // a load the other form of a pair asked before the stop asks again.
        EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 4000));
        EXPECT_LE(hosttest::LinesStartingWith(run.out.substr(told), {"navigate "}).size(), 2u) << run;
        if (std::string(rows[i].name) == "droppedwrites") {
            // One box a load, whatever it dropped; what it dropped was never sent: the unit heard
            // at most the write under way at each load.
            size_t loads = 0, boxesOfLoad = 0;
            for (const std::string& line : hosttest::LinesStartingWith(run.out, {"navigate ", "box "})) {
                if (line.rfind("navigate ", 0) == 0) {
                    ++loads;
                    boxesOfLoad = 0;
                } else if (line.rfind("box The value", 0) == 0) {
                    EXPECT_EQ(++boxesOfLoad, 1u) << "told twice for one load\n" << run;
                }
            }
            size_t writes = 0;
            for (const unitsim::CRequestRecord& request : m_sim.RequestLog())
                writes += request.bytes.size() > 9 &&
                          std::equal(write.begin(), write.end(), request.bytes.begin() + 7);
            EXPECT_LE(writes, loads + 1) << run;
        }
    }
    logonUnit.Stop();
}

TEST_F(QxHostBoxBudget, TheOperatorsReloadAfterAStopOrAFailedOpenLoadsTheFormAgain)
{
    // The operator presses F5, nothing clicked first, once a form was stopped (a Tick that shows
    // boxes without end, stopped at its entry's budget; a global code that opens its own address
    // on a dead port, stopped by the windows) or once its script's open of a form the server
    // lacks failed and left it shown: the form is loaded again, its Terminate and its global code
    // run anew and show their boxes (the operator's load shows its connection's failure). Before,
    // the stopped form's windows went with the focus and the control's box left it with the
    // host's frame, so the key reached no window of the form; and after the failed open the
    // reload read the copy of the form that the failed download had deleted.
    const std::string here = "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/";
    auto form = [](const std::string& station, const std::string& global, const std::string& objects) {
        return "form type=2 text=\"Reloaded\"\n"
               "station 1 name=\"North\" slave=1 " +
               station +
               "\nvalues portflag=1\n"
               "page 400 260 viewer=1 script.Declarations=\"Dim n\\x0A" +
               global +
               "\"\n"
               "layer 0 \"Everyone\"\n"
               "object CTextOb Hello 10 10 130 40 layer=0 Text=\"G\"\n" +
               objects + "\n";
    };
    auto ticking = [](const std::string& then) {
        return "object CDynTimer Asker 160 10 190 40 layer=0 clsid=PellinX.TimerCtrl.1 ocx.Period=100 "
               "event.1.Tick=\"n = n + 1\\x0AIf n = 3 Then " +
               then + "\"\n";
    };
    // An instance whose Terminate shows a box: the form that was shown ends at the reload.
    const std::string probe =
        "Class Probe\\x0ASub Class_Terminate\\x0AMsgBox \\\"term\\\"\\x0AEnd Sub\\x0AEnd "
        "Class\\x0ASet Kept = New Probe\\x0A";
    const std::string missing = here + "missing.dfn";
    MakeForm("stoppedtick",
             form("port=@MODBUS@", "MsgBox \\\"load\\\"", ticking("Do : MsgBox \\\"again\\\" : Loop")));
    MakeForm("failedopen", form("port=@MODBUS@", probe + "MsgBox \\\"load\\\"",
                                ticking("Page1.HtmlWindow.open \\\"" + missing + "\\\", \\\"_self\\\"")));
    MakeForm("globalreload",
             form("port=1", "Page1.HtmlWindow.open \\\"" + here + "globalreload.dfn\\\", \\\"_self\\\"", ""));
    const std::string stopped = std::string(kFormStopped).substr(4, std::strlen(kFormStopped) - 5);
    const struct
    {
        const char* name;
        std::string awaited;            // the first line of the box after which F5 is pressed
        std::vector<std::string> after; // what the reload shows after it, in this order
    } rows[] = {
        {"stoppedtick", stopped, {"box load"}},
        {"failedopen", "The form " + missing + " cannot be loaded.", {"box term", "box load"}},
        {"globalreload", stopped, {"box The connection 127.0.0.1:1 could not be opened."}},
    };
    std::vector<std::future<hosttest::SMeasuredRun>> runs;
    for (const auto& row : rows) {
        const std::filesystem::path input = *s_folder / (std::string(row.name) + ".input");
        // The loads a stopped form asked before its stop (two at most) come right after it: F5
        // once they are over, so that the operator's reload is not taken over by one of them.
        std::ofstream(input) << "wait 60000 for box \"" << row.awaited << "\"\nwait 1500\nkey F5\n";
        runs.push_back(std::async(std::launch::async, [this, &row, input] {
            return hosttest::RunMeasured(QXHOST_PROGRAM,
                                         AskingArgs(row.name, 1000, m_sim.HttpPort(),
                                                    (*s_folder / (std::string(row.name) + ".png")).string(),
                                                    {"--input", input.string(), "--timeout", "60000"}, "ok"),
                                         300, true);
        }));
    }
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const hosttest::SMeasuredRun run = runs[i].get();
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
        size_t at = run.out.find("box " + rows[i].awaited + "\n");
        ASSERT_NE(at, std::string::npos) << run;
        for (const std::string& shown : rows[i].after) {
            at = run.out.find("\n" + shown + "\n", at);
            if (at == std::string::npos) {
                ADD_FAILURE() << "no " << shown << " after the reload\n" << run;
                break;
            }
        }
    }
}

TEST_F(QxHostBoxBudget, ALoopOverAMembersDialogEndsAtTheBoxesOfItsEntry)
{
    // One click whose script opens the same dialog or box for ever: ten, then the operator is told.
    const struct
    {
        const char* name;
        const char* member;
    } members[] = {
        {"aboutloop", "Lbl.AboutBox"},
        {"newvalueloop", "Lbl.UserModification"},
        {"printloop", "Alarms.PrintList \\\"alarms\\\", 0"},
        // A box's own loop is not counted again: ten boxes, not five.
        {"msgboxloop", "MsgBox \\\"again\\\""},
        {"inputboxloop", "x = InputBox(\\\"again\\\")"},
    };
    std::vector<std::pair<std::string, std::future<hosttest::SMeasuredRun>>> runs;
    for (const auto& member : members) {
        MakeForm(member.name,
                 AskingForm(std::string("object CBorderOb Start 200 10 260 50 layer=0 BackColor=255 "
                                        "script.Click=\"Do : ") +
                            member.member + " : Loop\""));
        const std::vector<std::string> args =
            AskingArgs(member.name, 500, m_sim.HttpPort(),
                       (*s_folder / (std::string(member.name) + ".png")).string(), {"--click", "230,30"});
        runs.emplace_back(member.name, std::async(std::launch::async, [args] {
                              return hosttest::RunMeasured(QXHOST_PROGRAM, args, 300, true);
                          }));
    }
    for (auto& [name, future] : runs) {
        SCOPED_TRACE(name);
        const hosttest::SMeasuredRun run = future.get();
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
        const size_t told = run.out.find(kFormStopped);
        if (told == std::string::npos) {
            ADD_FAILURE() << "never stopped: " << ModalEventsBefore(run.out, told) << " boxes and dialogs";
            continue;
        }
        EXPECT_EQ(run.out.find(kFormStopped, told + 1), std::string::npos) << run;
        EXPECT_EQ(run.out.find(std::string(kFormStopped) + "Start, event Click, line 1\n" +
                               "The script was stopped: it showed more than 10 boxes in one run\n"),
                  told)
            << run;
        EXPECT_EQ(ModalEventsBefore(run.out, told), 10u) << run;
        EXPECT_EQ(ModalEventsBefore(run.out, std::string::npos), 11u) << run;
    }
}

TEST_F(QxHostBoxBudget, APrintWithoutItsDialogIsOneOfTheTicksBoxes)
{
    // A print to the default printer shows no dialog: the print itself, from its first page to
    // its last with its cancel box's turns inside, is the loop the budget counts. Uncounted, a
    // timer made a printout a tick for as long as the form ran. The prints show nothing qxhost
    // would wait for: the run waits for the stop.
    const int periods[] = {100, 1200};
    std::vector<std::pair<int, std::future<hosttest::SMeasuredRun>>> runs;
    for (int period : periods) {
        const std::string name = "printdefaults" + std::to_string(period);
        MakeForm(name, AskingForm("object CDynTimer Asker 160 10 190 40 layer=0 clsid=PellinX.TimerCtrl.1 "
                                  "ocx.Period=" +
                                      std::to_string(period) + " event.1.Tick=\"Alarms.PrintList \\\"alarms\\\", 1\"",
                                  true));
        const std::filesystem::path input = *s_folder / (name + ".input");
        std::ofstream(input) << "wait 90000 for box \"This form was stopped because of its script:\"\n";
        const std::vector<std::string> args = AskingArgs(
            name, 500, m_sim.HttpPort(), (*s_folder / (name + ".png")).string(), {"--input", input.string()});
        runs.emplace_back(period, std::async(std::launch::async, [args] {
                              return hosttest::RunMeasured(QXHOST_PROGRAM, args, 300, true);
                          }));
    }
    for (auto& [period, future] : runs) {
        SCOPED_TRACE(period);
        const hosttest::SMeasuredRun run = future.get();
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
        const size_t told = run.out.find(kFormStopped);
        if (told == std::string::npos) {
            ADD_FAILURE() << "never stopped: " << ModalEventsBefore(run.out, told) << " boxes\n"
                          << run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 4000));
            continue;
        }
        EXPECT_EQ(run.out.find(kFormStopped, told + 1), std::string::npos) << run;
        EXPECT_NE(run.out.find("Source line: Alarms.PrintList \"alarms\", 1\n", told), std::string::npos)
            << run;
    }
}

TEST_F(QxHostBoxBudget, TheOperatorsOwnAcknowledgementShowsItsFailureEachTime)
{
    // The operator's acknowledgement asks for no script: its failure's box is the operator's, shown
    // as it comes. The operator picks an alarm of the list and presses "acknowledge" (the first
    // button of its bar), then the next one, on a unit that refuses: each failure is told, and
    // nothing is stopped.
    RefuseRequests();
    MakeForm("operator", AskingForm("", true));
    const std::filesystem::path input = *s_folder / "operator.input";
    std::ofstream(input) << "click 200 133\nclick 31 82\nclick 200 151\nclick 31 82\n";
    const hosttest::SMeasuredRun run = hosttest::RunMeasured(QXHOST_PROGRAM,
                                                             AskingArgs("operator", 1500, m_sim.HttpPort(),
                                                                        (*s_folder / "operator.png").string(),
                                                                        {"--input", input.string()}, "ok"),
                                                             300, true);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
    EXPECT_EQ(
        hosttest::LinesStartingWith(run.out, {"box ", "dialog "}),
        std::vector<std::string>(
            2, "box The alarms could not be read or acknowledged: the unit did not answer as expected."))
        << run;
}
TEST_F(QxHostBoxBudget, TheOperatorsOpenOfADeadPortShowsItsFailureEachTime)
{
    // The operator presses a button whose script opens the engine on a port nothing listens on,
    // three times: each open's failure is told, one box of its click's, and nothing is stopped.
    MakeForm("operatoropen",
             AskingForm(std::string(kEngineControl) +
                            "object CBorderOb Start 200 10 260 50 layer=0 BackColor=255 script.Click=\"" +
                            kOpenDeadPort + "\"",
                        true));
    const std::filesystem::path input = *s_folder / "operatoropen.input";
    std::ofstream(input) << "click 230 30\nclick 230 30\nclick 230 30\n";
    const hosttest::SMeasuredRun run = hosttest::RunMeasured(QXHOST_PROGRAM,
                                                             AskingArgs("operatoropen", 1500, m_sim.HttpPort(),
                                                                        (*s_folder / "operatoropen.png").string(),
                                                                        {"--input", input.string()}),
                                                             300, true);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
    EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box ", "dialog "}),
              std::vector<std::string>(3, kDeadPortFailure))
        << run;
}
#endif

} // namespace

// The sweep: every member of every class a form can make, put, read or called by the form's own
// script with each hostile value of one table, as an operator's qxhost runs the form with the
// registered viewer and control modules on the simulated unit. The members are those of each
// class's type information (qxform members); the calls go through the script engine, the
// viewer's named items and the objects' IDispatch, as any script's do. Each call runs under On
// Error Resume Next: an error must carry its text, a put that succeeds must read back as put
// (in the property's own type), and the host must end the form without a sanitizer's report.
#include "unitforms.h"

#include <gtest/gtest.h>

#ifdef QXHOST_PELLINX

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

// The hostile values: a script name for the reports, and the expression that makes it.
struct SValue
{
    const char* name;
    const char* expression;
    bool object = false; // put with Set
};
const SValue kValues[] = {
    {"empty", "\"\""},
    {"numbertext", "\"12\""},
    {"commatext", "\"7,5\""},
    {"longtext", "String(4000, \"x\")"},
    {"formattext", "\"%s%n%x%d%%\""},
    {"null", "Null"},
    {"emptyvalue", "Empty"},
    {"date", "CDate(\"2026-12-15 10:30\")"},
    {"money", "CCur(\"922337203685477.5807\")"},
    {"int16max", "CInt(32767)"},
    {"int16min", "CInt(-32768)"},
    {"word", "CLng(65535)"},
    {"int32max", "CLng(2147483647)"},
    {"int32min", "CLng(-2147483647) - 1"},
    {"dword", "CDbl(4294967295)"},
    {"huge", "1E+300"},
    {"array", "Array(1, \"a\")"},
    {"object", "Page1", true},
    {"nothing", "Nothing", true},
    // The language makes no NaN (0 / 0 and its kin are errors): a script meets one only as a
    // value an object gives, here a hosted label's float whose registers hold a quiet NaN.
    {"nan", "NanSource.Value"},
};

// The unit's float at word 0x30, a quiet NaN (0x7FC00000, the high word first), that the form's
// label NanSource reads; the sweep starts on the form's timer once the label has it.
const char* const kNanWords = "word 0x0030 32704 0\n";
const char* const kNanLines =
    "object CDynLabel NanSource 300 200 390 230 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=48 "
    "ocx.Type=5\nobject CDynTimer Starter 300 230 330 250 layer=0 clsid=PellinX.TimerCtrl.1 "
    "ocx.Period=100 event.1.Tick=\"StartSweep\"\n";

// Members a sweep leaves out, each for its reason: what ends the form or its connection before
// the sweep ends, and what opens a window of its own that stays until a user closes it.
struct SSkipped
{
    const char* member;
    const char* reason;
};
const SSkipped kSkipped[] = {
    {"Close", "ends the form"},
};

// Properties that read back a documented conversion of what was put, by name: "edge" (an edge
// stops at the coordinates' limit, 0x3FFFFFFF either way), "flag" (a Boolean: any number but 0
// reads true, as 1, -1 or True), "colour" (a colour's 32 bits, read signed or unsigned), "angle"
// (degrees modulo 360, read within -180 to 180), "parity" (a
// two-state check box takes a value modulo 2) or "entry" (a put names an entry of the object's list, line or
// picture set; one it has not reads as none: not compared).
struct SConversion
{
    const char* member;
    const char* rule;
};
const SConversion kConversions[] = {
    {"Left", "edge"},
    {"Top", "edge"},
    {"Right", "edge"},
    {"Bottom", "edge"},
    {"Enable", "flag"},
    {"Visible", "flag"},
    {"TimeScaleAutomatic", "flag"},
    {"DoCommunication", "flag"},
    {"DoPolling", "flag"},
    {"Check", "parity"},
    {"BackColor", "colour"},
    {"ForeColor", "colour"},
    {"Color", "colour"},
    {"DisplayRawData", "flag"},
    {"Value", "entry"},
    {"Selection", "entry"},
    {"Index", "entry"},
    {"CurrLine", "entry"},
    {"CurrCol", "entry"},
    {"Bitmap", "entry"},
    {"RotateAngle", "angle"},
    {"StartAngle", "angle"},
    {"EndAngle", "angle"},
    {"Layer", "entry"},
    // A station's Id is its slave address: its low 8 bits.
    {"Id", "lowbyte"},
};

std::string ConversionOf(const std::string& member, const std::vector<std::string>& open)
{
    for (const std::string& finding : open)
        if (member == finding)
            return "entry";
    for (const SConversion& conversion : kConversions)
        if (member == conversion.member)
            return conversion.rule;
    return "";
}

struct SMember
{
    std::string name;
    std::string kind; // get, put or method
    int params = 0;
};

// What one form sweeps: each object line (NAME is the object's name), or with no line, an object
// the last one gives (path: ".Columns") or a named item (path: "Page1"); the classes whose type
// information lists its members.
struct STarget
{
    std::string line;
    std::vector<std::string> classes;
    std::string path{};
    // Members whose read-back is an open finding (docs/testing.md): swept, not compared.
    std::vector<std::string> open{};
};
struct SGroup
{
    const char* name;
    std::vector<STarget> objects;
};

std::string Hosted(const char* wrapper, const char* progId, const char* more = "")
{
    return std::string("object ") + wrapper + " NAME 10 10 200 60 layer=0 clsid=" + progId + more;
}

// gtest names a group by its name.
void PrintTo(const SGroup& group, std::ostream* out)
{
    *out << group.name;
}

const std::vector<SGroup>& Groups()
{
    static const std::vector<SGroup> groups = {
        {"Drawn",
         {
             {"", {"CGlimmarHyperViewOb"}, "Page1"},
             {"object CTextOb NAME 10 10 200 40 layer=0 Text=\"Level\"", {"CTextOb"}},
             {"object CTextRt NAME 10 10 200 40 layer=0 Text=\"Level\"", {"CTextRt"}},
             {"object CRectOb NAME 10 10 200 40 layer=0", {"CRectOb"}},
             {"object CCircleOb NAME 10 10 200 40 layer=0", {"CCircleOb"}},
             {"object CArcOb NAME 10 10 200 40 layer=0",
              {"CArcOb"},
              "",
              {"Left", "Top", "Right", "Bottom", "X1", "Y1", "X2", "Y2"}},
             {"object CLineOb NAME 10 10 200 40 layer=0",
              {"CLineOb"},
              "",
              {"Left", "Top", "Right", "Bottom", "X1", "Y1", "X2", "Y2", "RotateAngle"}},
             {"object CPolyLineOb NAME 10 10 200 40 layer=0",
              {"CPolyLineOb"},
              "",
              {"Left", "Top", "Right", "Bottom", "X1", "Y1", "X2", "Y2"}},
             {"object CConnectOb NAME 10 10 200 40 layer=0",
              {"CConnectOb"},
              "",
              {"Left", "Top", "Right", "Bottom", "X1", "Y1", "X2", "Y2"}},
             {"object CBitmapOb NAME 10 10 200 40 layer=0", {"CBitmapOb"}},
             {"object CHiliteOb NAME 10 10 200 40 layer=0", {"CHiliteOb"}},
             {"object CTicksOb NAME 10 10 200 40 layer=0", {"CTicksOb"}},
             {"object CGraphRt NAME 10 10 200 40 layer=0", {"CGraphRt"}},
             {"object CGaugeRt NAME 10 10 200 40 layer=0",
              {"CGaugeRt"},
              "",
              {"Left", "Top", "Right", "Bottom", "Orientation"}},
             {"object CPointerRt NAME 10 10 200 40 layer=0",
              {"CPointerRt"},
              "",
              {"Left", "Top", "Right", "Bottom", "Orientation"}},
         }},
        {"Controls",
         {
             {"object CEditCtrlOb NAME 10 10 200 40 layer=0", {"CEditCtrlOb"}},
             {"object CEditLongOb NAME 10 10 200 40 layer=0", {"CEditLongOb"}},
             {"object CEditDblOb NAME 10 10 200 40 layer=0", {"CEditDblOb"}},
             {"object CMLEditOb NAME 10 10 200 40 layer=0", {"CMLEditOb"}},
             {"object CComboRt NAME 10 10 200 40 layer=0", {"CComboRt"}},
             {"object CListBoxRt NAME 10 10 200 40 layer=0", {"CListBoxRt"}},
             {"object CCheckRt NAME 10 10 200 40 layer=0", {"CCheckRt"}},
             {"object CRadioRt NAME 10 10 200 40 layer=0", {"CRadioRt"}},
             {"object CSliderRt NAME 10 10 200 40 layer=0", {"CSliderRt"}},
             {"object CSpinnerRt NAME 10 10 200 40 layer=0", {"CSpinnerRt"}},
             {"object CBtnRteOb NAME 10 10 200 40 layer=0", {"CBtnRteOb"}},
             {"object CBmpBtnOb NAME 10 10 200 40 layer=0", {"CBmpBtnOb"}},
         }},
        {"HostedValues",
         {
             {Hosted("CDynLabel", "PellinX.DynLabelCtrl.1", " ocx.Address=10 ocx.Type=3"),
              {"CDynLabel", "PellinX.DynLabelCtrl.1"}},
             {Hosted("CDynGrid", "PellinX.DynGridCtrl.1", " ocx.RowsNb=1"),
              {"CDynGrid", "PellinX.DynGridCtrl.1"}},
             // The column before its collection, whose Clear and Remove would take it away.
             {"", {"PellinX.GridColumn"}, ".Columns.Item(0)"},
             {"", {"PellinX.DynGridCtrl.1:Columns"}, ".Columns"},
             {Hosted("CDynDate", "PellinX.DynDateCtrl.1"), {"CDynDate", "PellinX.DynDateCtrl.1"}},
             {Hosted("CDynTime", "PellinX.DynTimeCtrl.1"), {"CDynTime", "PellinX.DynTimeCtrl.1"}},
             {Hosted("CDynTimer", "PellinX.TimerCtrl.1"), {"CDynTimer", "PellinX.TimerCtrl.1"}},
             {Hosted("CDynStationState", "PellinX.DynStationStateCtrl.1"),
              {"CDynStationState", "PellinX.DynStationStateCtrl.1"}},
             {Hosted("CGMGenericOcx", "PellinX.CommEngineCtrl.1"),
              {"CGMGenericOcx", "PellinX.CommEngineCtrl.1"}},
         }},
        {"HostedHistory",
         {
             {Hosted("CAlarmList", "PELLINX.AlarmListCtrl.1"), {"CAlarmList", "PELLINX.AlarmListCtrl.1"}},
             {"", {"PELLINX.AlarmListCtrl.1:Alarms"}, ".Alarms"},
             // A chart as a designer leaves it: one logged tag, swept before its collection.
             {Hosted("CDynChart", "PellinX.DynChartCtrl.1",
                     " add.LoggedTags=PellinX.LoggedTag ocx.LoggedTags.Item(0).Name=Flow "
                     "ocx.LoggedTags.Item(0).TableIndex=2"),
              {"CDynChart", "PellinX.DynChartCtrl.1"}},
             {"", {"PellinX.LoggedTag"}, ".LoggedTags.Item(0)"},
             {"", {"PellinX.DynChartCtrl.1:LoggedTags"}, ".LoggedTags"},
             {Hosted("CDynChrono", "PellinX.DynChronoCtrl.1"), {"CDynChrono", "PellinX.DynChronoCtrl.1"}},
             {Hosted("CDynSampling", "PellinX.DynSamplingCtrl.1"),
              {"CDynSampling", "PellinX.DynSamplingCtrl.1"}},
         }},
        // What the viewer control hands a form's script besides its objects: its connection and
        // its default station, each the document's own.
        {"Viewer",
         {
             {"", {"CStation"}, "DefaultStation"},
             {"", {"CDocCommManager"}, "CommunicationManager"},
         }},
    };
    return groups;
}

// An object swept: its procedure, the expression that reaches it, its members.
struct SSwept
{
    std::string procedure;
    std::string object;
    std::vector<SMember> members;
    std::vector<std::string> open;
};

// The declarations of the sweep's script: the values, the checks, one procedure an object.
std::string SweepScript(const std::vector<SSwept>& objects)
{
    std::string calls;
    for (const SSwept& object : objects)
        calls += object.procedure + "\n";
    const int last = int(std::size(kValues)) - 1;
    std::ostringstream s;
    s << "Dim vals(" << last << "), names(" << last << "), fails, calls, started\n";
    s << "Sub Setup()\n";
    for (int i = 0; i <= last; ++i) {
        s << (kValues[i].object ? "Set " : "") << "vals(" << i << ") = " << kValues[i].expression << "\n";
        s << "names(" << i << ") = \"" << kValues[i].name << "\"\n";
    }
    s << "fails = \"\"\ncalls = 0\nEnd Sub\n";
    // The form's timer starts the sweep, once, when the label has read the unit's NaN.
    s << "Sub StartSweep()\nIf started Then Exit Sub\nIf VarType(NanSource.Value) <> vbSingle And "
         "VarType(NanSource.Value) <> vbDouble Then Exit Sub\nstarted = True\nSetup\n"
      << calls << "MsgBox \"sweep\" & vbLf & fails\nEnd Sub\n";
    // The report stays short: its first findings tell enough, and a long text would slow the
    // sweep down.
    s << "Sub Note(text)\nIf Len(fails) < 4000 Then fails = fails & text & vbLf\nEnd Sub\n";
    // An error must say what it is.
    s << "Sub Chk(what)\nIf Err.Number <> 0 Then\nIf Err.Description = \"\" Then Note what & \": "
         "error \" & Hex(Err.Number) & \" without a text\"\nEnd If\nEnd Sub\n";
    // The value in the type the property reads in; an error when it has none there.
    s << "Function Conv(v, t)\nSelect Case t\nCase 2: Conv = CInt(v)\nCase 3: Conv = CLng(v)\nCase 4: Conv = "
         "CSng(v)\nCase 5: Conv = CDbl(v)\nCase 6: Conv = CCur(v)\nCase 7: Conv = CDate(v)\nCase 8: Conv = "
         "CStr(v)\nCase 11: Conv = CBool(v)\nCase 17: Conv = CByte(v)\nCase Else: Conv = v\nEnd Select\nEnd "
         "Function\n";
    // A put that succeeded reads back as put, in the property's type.
    s << "Sub Back(what, v, got, rule)\nDim want\nIf rule = \"entry\" Or IsObject(v) Or IsArray(v) Or "
         "IsNull(v) Or "
         "IsObject(got) Or IsArray(got) Then Exit Sub\nErr.Clear\nwant = Conv(v, VarType(got))\nIf "
         "Err.Number <> 0 "
         "Then\nErr.Clear\nExit Sub\nEnd If\nIf rule = \"edge\" Then\nIf want > 1073741823 Then want = "
         "1073741823\n"
         "If want < -1073741823 Then want = -1073741823\nEnd If\nIf rule = \"flag\" Then\nwant = "
         "CBool(want)\n"
         "got = CBool(got)\nEnd If\nIf rule = \"colour\" Then\nIf want < 0 Then want = want + 4294967296\n"
         "If got < 0 Then got = got + 4294967296\nEnd If\nIf rule = \"angle\" Then\nwant = want - 360 * "
         "Int(want / 360)\nIf want > 180 Then want = want - 360\n"
         "got = got - 360 * Int(got / 360)\nIf got > 180 Then got = got - 360\nEnd If\n"
         "If rule = \"lowbyte\" Then want = want And 255\n"
         "If rule = \"parity\" Then want = want - 2 * "
         "Int(want / 2)\n"
         "If CStr(want) <> CStr(got) Then Note what & \": reads \" & Left(CStr(got), 40) & \" for "
         "\" & "
         "Left(CStr(want), 40)\nEnd Sub\n";
    for (const auto& [procedure, object, members, open] : objects) {
        std::set<std::string> gets;
        for (const SMember& member : members)
            if (member.kind == "get")
                gets.insert(member.name + "/" + std::to_string(member.params));
        s << "Sub " << procedure << "()\nDim i, got, kept, keep\nOn Error Resume Next\n";
        for (const SMember& member : members) {
            const std::string target = object + "." + member.name;
            std::string index;
            const int indexCount = member.kind == "put" ? member.params - 1 : member.params;
            for (int i = 0; i < indexCount; ++i)
                index += (i ? ", " : "") + std::string("vals(i)");
            if (!index.empty())
                index = "(" + index + ")";
            // A grid's row count is put back after its sweep: every later member of the grid and
            // its columns would walk its last value's 32767 rows.
            const bool restore = member.kind == "put" && indexCount == 0 && member.name == "RowsNb";
            if (restore)
                s << "Err.Clear\nkept = Empty\nkept = " << target << "\nkeep = (Err.Number = 0)\n";
            s << "For i = 0 To " << last << "\nErr.Clear\ncalls = calls + 1\n";
            const std::string label = "\"" + target + " " + member.kind + " \" & names(i)";
            if (member.kind == "put") {
                s << "If IsObject(vals(i)) Then\nSet " << target << index << " = vals(i)\nElse\n"
                  << target << index << " = vals(i)\nEnd If\nChk " << label << "\n";
                if (gets.count(member.name + "/" + std::to_string(indexCount)))
                    s << "If Err.Number = 0 Then\ngot = Empty\ngot = " << target << index
                      << "\nIf Err.Number = 0 Then Back " << label << ", vals(i), got, \""
                      << ConversionOf(member.name, open) << "\"\nEnd If\n";
            } else if (member.kind == "get") {
                s << "got = " << target << index << "\nChk " << label << "\n";
            } else {
                std::string args = index.empty() ? "" : " " + index.substr(1, index.size() - 2);
                s << target << args << "\nChk " << label << "\n";
            }
            s << "Next\n";
            if (restore)
                s << "If keep Then\nErr.Clear\n" << target << " = kept\nEnd If\n";
        }
        s << "Err.Clear\nfails = fails & \"swept " << procedure << "\" & vbLf\nEnd Sub\n";
    }
    return s.str();
}

// A description's value: quotes and backslashes escaped, lines joined by \x0A.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\x0A";
        else
            out += c;
    }
    return out;
}

class QxHostSweep : public hosttest::CUnitFormsTest, public ::testing::WithParamInterface<SGroup>
{
protected:
    static void SetUpTestSuite()
    {
        MakeFolder("qxhost-sweep", {QXHOST_VIEWER, QXHOST_MULTIPELLIN, QXHOST_PELLINX});
    }
    void SetUp() override
    {
        static const std::string unit = std::string(hosttest::kOperatorUnit) + kNanWords;
        StartUnit(unit.c_str());
        // The sweep is one entry into the scripts: the default limit of one entry is far too short.
        hosttest::SetScriptTimeLimit(600000);
    }

    // The members of each class, from its type information, the skipped left out.
    std::vector<SMember> Members(const std::vector<std::string>& classes)
    {
        std::string command = Quote(QXHOST_QXFORM) + " members";
        for (const std::string& name : classes)
            command += " " + Quote(name);
        const SRun listed = RunCommand(command + " 2>&1");
        EXPECT_EQ(listed.status, 0) << listed.out;
        std::vector<SMember> members;
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string word, owner;
            SMember member;
            int optional = 0;
            if (!(words >> word >> owner >> member.name >> member.kind >> member.params >> optional) ||
                word != "member")
                continue;
            // A name a script cannot write (the enumerator's _NewEnum) is For Each's, not a call.
            bool skipped = member.name.empty() || !std::isalpha((unsigned char)member.name[0]);
            for (char c : member.name)
                skipped = skipped || !(std::isalnum((unsigned char)c) || c == '_');
            for (const SSkipped& skip : kSkipped)
                skipped = skipped || member.name == skip.member;
            bool known = false;
            for (const SMember& other : members)
                known = known || (other.name == member.name && other.kind == member.kind);
            if (!skipped && !known)
                members.push_back(member);
        }
        return members;
    }
};

TEST_P(QxHostSweep, EveryMemberTakesEveryValueOrSaysWhyAndKeepsWhatItTook)
{
    const SGroup& group = GetParam();
    std::vector<SSwept> objects;
    std::string lines, object;
    for (size_t i = 0; i < group.objects.size(); ++i) {
        const STarget& target = group.objects[i];
        if (!target.line.empty()) {
            object = "Obj" + std::to_string(i);
            std::string line = target.line;
            line.replace(line.find("NAME"), 4, object);
            lines += line + "\n";
        }
        // A path of its own is a named item of the form's (its page).
        const std::string reached =
            target.path.empty() || target.path[0] == '.' ? object + target.path : target.path;
        objects.push_back({"Sweep" + std::to_string(i), reached, Members(target.classes), target.open});
        ASSERT_FALSE(objects.back().members.empty()) << reached;
    }
    const std::string form =
        std::string("form type=2 text=\"Sweep\"\nstation 1 name=\"North\" file=\"north.stn\" slave=1 "
                    "port=@MODBUS@\nvalues portflag=1\npage 400 260 viewer=1 "
                    "script.Declarations=\"") +
        Escaped(SweepScript(objects)) + "\"\nlayer 0 \"Everyone\"\n" + lines + kNanLines;
    MakeForm("sweep", form);
    // The host waits for the sweep's one long entry into the scripts, which starts once the label
    // read the unit: the input's wait ends with the sweep's box.
    const std::filesystem::path steps = *s_folder / "sweep.input";
    {
        std::ofstream out(steps);
        out << "wait 300000 for box sweep\n";
    }
    const std::vector<std::string> args{"--events",
                                        "--input",
                                        steps.string(),
                                        "--answer",
                                        "cancel",
                                        "--settle",
                                        "500",
                                        "--timeout",
                                        "600000",
                                        "--png",
                                        (*s_folder / "sweep.png").string(),
                                        "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) +
                                            "/sweep.dfn"};
    const hosttest::SMeasuredRun run = hosttest::RunMeasured(QXHOST_PROGRAM, args, 600, true);
    EXPECT_EQ(run.status, 0) << run.out;
    // Every object swept, nothing reported; the box is the last line of the sweep's report.
    const size_t box = run.out.find("box sweep\n");
    ASSERT_NE(box, std::string::npos) << run.out;
    std::string report = run.out.substr(box);
    for (const SSwept& object : objects) {
        const std::string swept = "swept " + object.procedure + "\n";
        const size_t at = report.find(swept);
        EXPECT_NE(at, std::string::npos) << object.object << " was not swept:\n" << run.out;
        if (at != std::string::npos)
            report.erase(at, swept.size());
    }
    // What is left of the box (its text ends in a line end of its own) is what the sweep found.
    std::string found = report.substr(0, std::min(report.find("box ", 1), report.find("\nbeep\n")));
    while (!found.empty() && found.back() == '\n')
        found.pop_back();
    EXPECT_EQ(found, "box sweep") << "what the sweep found";
    EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("runtime error"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Classes, QxHostSweep, ::testing::ValuesIn(Groups()),
                         [](const ::testing::TestParamInfo<SGroup>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

#endif

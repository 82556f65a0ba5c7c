// The sweep: every member of every class a form can make, put, read or called by the form's own
// script with each hostile value of one table, as an operator's qxhost runs the form with the
// registered viewer and control modules on the simulated unit. The members are those of each
// class's type information (qxform members); the calls go through the script engine, the
// viewer's named items and the objects' IDispatch, as any script's do. Each call runs under On
// Error Resume Next: an error must carry its text, a put that succeeds must read back as put
// (in the property's own type), and the host must end the form without a sanitizer's report.
//
// The form's timer drives the sweep, one part an entry into the scripts, so that no entry shows
// more boxes than the form's budget lets one; and whenever a member's call serves the thread's
// messages (a dialog, a write waiting for the late unit), the timer's tick that comes due meanwhile
// is a second entry inside that wait, which changes what the waiting frame holds.
#include "unitforms.h"

#include <gtest/gtest.h>

#ifdef QXHOST_PELLINX

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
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
// label NanSource reads; the sweep starts on the form's timer once the label has it. The timer
// ticks as often as a timer may: a part waits for no more than one tick, and a tick comes due
// inside any wait a call makes. The button Last writes the label at the end, a write the late
// unit holds while the operator closes the window.
const char* const kNanWords = "word 0x0030 32704 0\n";
const char* const kNanLines =
    "object CDynLabel NanSource 300 200 390 230 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=48 "
    "ocx.Type=5\nobject CDynTimer Starter 300 230 330 250 layer=0 clsid=PellinX.TimerCtrl.1 "
    "ocx.Period=10 event.1.Tick=\"Turn\"\nobject CBorderOb Last 300 100 390 150 layer=0 BackColor=255 "
    "script.Click=\"Finish\"\n";
// Where the input clicks Last.
const char* const kLastClick = "click 345 125\n";

// How late the unit answers a write (function 6 or 16): each write the form makes waits, and
// the second entry runs inside it.
constexpr std::chrono::milliseconds kLateWrite{100};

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

// Members swept in the sweep's last entry, after every other: what ends the form once the entry
// that asked for it returned.
const SSkipped kLast[] = {
    {"Cancel", "the page's: its frame closes once the entry returns"},
};

// Members each of whose calls may begin a modal loop (answered at once by qxhost's --answer
// cancel): an entry calls one with no more values than the form's boxes of one entry let it show.
// One that begins it whatever the object's state and the value (`always`) must have the second
// entry inside each of its loops: else the sweep's second entry no longer reaches the waits.
struct SModal
{
    const char* member;
    const char* loop;
    bool always = false;
};
const SModal kModal[] = {
    {"AboutBox", "the control's about box", true},
    {"UserModification", "the label's new-value dialog"},
    {"PrintList", "the print dialog"},
    {"Print", "the print dialog"},
    {"Copy", "the chart's export dialog"},
    {"AcknowledgeAll", "the alarm list's question"},
};
// The boxes of one entry (docs/viewer-script.md).
constexpr int kBoxesPerEntry = 10;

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
    // What each of its parts does first.
    std::string before{};
};
// What the second entry does inside a wait, in order: ObjN is the group's Nth object, `cur`
// the object being swept, `kept` a variable of its own. What takes long (the engine's stop) is
// done in the first wait of each member only.
struct SMeddle
{
    const char* code;
    bool once = false;
};
using SMeddles = std::vector<SMeddle>;
// Registers a form's bindings name: the first and the count.
struct SRegisters
{
    unsigned first;
    unsigned count;
};
// NanSource's float, which Last's click writes.
const SRegisters kNanRegisters{0x30, 2};
struct SGroup
{
    const char* name;
    std::vector<STarget> objects;
    SMeddles meddles{};
    // The registers a write may reach besides NanSource's; none with `anywhere` (a group that
    // sweeps a binding's address itself).
    std::vector<SRegisters> writes{};
    bool anywhere = false;
};

// What every form's second entry does: the object being swept hidden and shown again (a form
// object's window goes and is made anew; a hosted control, whose own interface the script
// reaches, has no Visible), and the page's layer hidden and shown again, which takes the window
// of every object, the hosted controls, the one whose dialog is up and the timer whose tick runs
// the entry among them.
const SMeddles kEveryForm = {
    {"cur.Visible = False\ncur.Visible = True"},
    {"Page1.Layer(0) = False\nPage1.Layer(0) = True"},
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
             {Hosted("CDynGrid", "PellinX.DynGridCtrl.1", " ocx.RowsNb=1"), {"CDynGrid", "PellinX.DynGridCtrl.1"}},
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
         },
         {
             // The grid's rows cut and grown, its first column removed and added again, the
             // engine closed and opened, the form's connection closed and opened again, the label
             // bound to the next register.
             {"Obj1.RowsNb = 0\nObj1.RowsNb = 3"},
             {"Set kept = Nothing\nSet kept = Obj1.Columns.Item(0)\nObj1.Columns.Remove 0\nObj1.Columns.Add "
              "kept"},
             {"Obj8.Close\nObj8.Open", true},
             {"CommunicationManager.Close\nCommunicationManager.OpenSocket \"127.0.0.1:@MODBUS@\"", true},
             {"Obj0.Address = (Obj0.Address + 1) Mod 65536"},
             // A second write of the label and of the grid's first cell.
             {"Obj0.Value = 5"},
             {"Obj1.Cellvalue(0, 0) = 5"},
         },
         {},
         true},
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
         },
         {
             // The chart's logged tag removed and added again, the chronology's ranges cleared.
             {"Set kept = Nothing\nSet kept = Obj2.LoggedTags.Item(0)\nObj2.LoggedTags.Remove 0\n"
              "Obj2.LoggedTags.Add kept"},
             {"Obj5.ClearRanges"},
         }},
        // The action objects (with no action: a click's action is the actions' tests'), the plain
        // objects, the form's own variables, each named by its name, and the form's frame.
        {"Actions",
         {
             {"object CUpDownRt NAME 10 10 200 40 layer=0",
              {"CUpDownRt"},
              "",
              {"Left", "Top", "Right", "Bottom", "Orientation"}},
             {"object CActionTextOb NAME 10 10 200 40 layer=0 Text=\"Level\"", {"CActionTextOb"}},
             {"object CActionButtonOb NAME 10 10 200 40 layer=0", {"CActionButtonOb"}},
             {"object CActionBitmapOb NAME 10 10 200 40 layer=0", {"CActionBitmapOb"}},
             {"object CActionExBitmapOb NAME 10 10 200 40 layer=0", {"CActionExBitmapOb"}},
             {"object CHotspotArea NAME 10 10 200 40 layer=0", {"CHotspotArea"}},
             {"object CActionAreaOb NAME 10 10 200 40 layer=0", {"CActionAreaOb"}},
             {"object CBorderOb NAME 10 10 200 40 layer=0", {"CBorderOb"}},
             {"object CHyperOb NAME 10 10 200 40 layer=0", {"CHyperOb"}},
             {"local VBool bool value=\"1\"", {"CVarBool"}, "VBool"},
             {"local VDouble double value=\"2.5\"", {"CVarDouble"}, "VDouble"},
             {"local VDword dword value=\"7\"", {"CVarDword"}, "VDword"},
             {"local VLong long value=\"-7\"", {"CVarLong"}, "VLong"},
             {"local VString string value=\"Tank\"", {"CVarString"}, "VString"},
             // The frame sizes its window to its Width and Height at each change (the page's size
             // in a made form): the page's size put first all the same, which the size's sweep
             // puts back, so that Last stays inside the window.
             {"", {"CGlimmarHyperFrameOb"}, "Frame1", {}, "Frame1.Width = 400\nFrame1.Height = 260\n"},
         }},
        // The classes the others derive from, each of which a form may hold as it is.
        {"Bases",
         {
             {"object CUpDownOb NAME 10 10 200 40 layer=0",
              {"CUpDownOb"},
              "",
              {"Left", "Top", "Right", "Bottom", "Orientation"}},
             {"object CGraphOb NAME 10 10 200 40 layer=0", {"CGraphOb"}},
             {"object CSliderOb NAME 10 10 200 40 layer=0", {"CSliderOb"}},
             {"object CComboOb NAME 10 10 200 40 layer=0", {"CComboOb"}},
             {"object CListBoxOb NAME 10 10 200 40 layer=0", {"CListBoxOb"}},
             {"object CCheckOb NAME 10 10 200 40 layer=0", {"CCheckOb"}},
             {"object CRadioOb NAME 10 10 200 40 layer=0", {"CRadioOb"}},
             {"object CEditCtrlL0 NAME 10 10 200 40 layer=0", {"CEditCtrlL0"}},
             {"object CBtnCtrlOb NAME 10 10 200 40 layer=0", {"CBtnCtrlOb"}},
             {"object CSpinnerOb NAME 10 10 200 40 layer=0", {"CSpinnerOb"}},
             {"object C1DOb NAME 10 10 200 40 layer=0", {"C1DOb"}},
             {"object CBasePolyOb NAME 10 10 200 40 layer=0", {"CBasePolyOb"}},
             {"object CConnectL0 NAME 10 10 200 40 layer=0", {"CConnectL0"}},
             {"object CHyperDrawOb NAME 10 10 200 40 layer=0", {"CHyperDrawOb"}},
             {"object CHyperCtrl NAME 10 10 200 40 layer=0", {"CHyperCtrl"}},
         }},
        // What the viewer control hands a form's script besides its objects: its connection and
        // its default station, each the document's own.
        {"Viewer",
         {
             {"", {"CStation"}, "DefaultStation"},
             {"", {"CDocCommManager"}, "CommunicationManager"},
         },
         {
             // The form's connection closed and opened again to its own unit.
             {"CommunicationManager.Close\nCommunicationManager.OpenSocket \"127.0.0.1:@MODBUS@\"", true},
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
    std::string before;
};

template <typename T, size_t N> bool Listed(const std::string& member, const T (&table)[N])
{
    return std::any_of(std::begin(table), std::end(table),
                       [&](const T& row) { return member == row.member; });
}

// The calls of one member with the values first to last, each after Due, so that a call which
// serves the thread's messages meets the timer's tick due: a second entry inside its wait, whose
// changes the call's read-back is not compared against. The value goes in every parameter, or
// with `valid`, in the value's alone: the indexes 0 (an indexed put's), or every argument but the
// last 0 (a method's of more than one), so that the value reaches the cell, item or entry.
std::string MemberLoop(const std::string& object, const SMember& member, const std::set<std::string>& gets,
                       const std::vector<std::string>& open, int first, int last, bool valid = false)
{
    std::ostringstream s;
    const std::string target = object + "." + member.name;
    std::string index;
    const int indexCount = member.kind == "put" ? member.params - 1 : member.params;
    for (int i = 0; i < indexCount; ++i)
        index += (i ? ", " : "") +
                 std::string(valid && (member.kind == "put" || i + 1 < indexCount) ? "0" : "vals(i)");
    if (!index.empty())
        index = "(" + index + ")";
    // A grid's row count is put back after its sweep: every later member of the grid and its
    // columns would walk its last value's 32767 rows; and the frame's size, which would leave
    // Last, where the operator clicks at the end, outside the window.
    const bool restore = member.kind == "put" && indexCount == 0 &&
                         (member.name == "RowsNb" || member.name == "Width" || member.name == "Height");
    if (restore)
        s << "Err.Clear\nkept = Empty\nkept = " << target << "\nkeep = (Err.Number = 0)\n";
    s << "fresh = True\nFor i = " << first << " To " << last << "\nDue\nErr.Clear\ncalls = calls + 1\n";
    const std::string label =
        "\"" + target + (valid ? "(0...)" : "") + " " + member.kind + " \" & names(i)";
    if (member.kind == "put") {
        s << "If IsObject(vals(i)) Then\nSet " << target << index << " = vals(i)\nElse\n"
          << target << index << " = vals(i)\nEnd If\nChk " << label << "\n";
        if (gets.count(member.name + "/" + std::to_string(indexCount)))
            s << "If Err.Number = 0 Then\ngot = Empty\ngot = " << target << index
              << "\nIf Err.Number = 0 And Not meddled Then Back " << label << ", vals(i), got, \""
              << ConversionOf(member.name, open) << "\"\nEnd If\n";
    } else if (member.kind == "get") {
        s << "got = " << target << index << "\nChk " << label << "\n";
    } else {
        std::string args = index.empty() ? "" : " " + index.substr(1, index.size() - 2);
        s << target << args << "\nChk " << label << "\n";
    }
    if (std::any_of(std::begin(kModal), std::end(kModal),
                    [&](const SModal& modal) { return modal.always && member.name == modal.member; }))
        s << "If Not meddled Then Note " << label << " & \": no second entry inside its loop\"\n";
    s << "Next\n";
    if (restore)
        s << "If keep Then\nErr.Clear\n" << target << " = kept\nEnd If\n";
    return s.str();
}

// The sweep's script: the values, the checks, the parts (one entry each, run by the form's timer
// in turn) and the second entry.
std::string SweepScript(const std::vector<SSwept>& objects, const SMeddles& meddles)
{
    const int lastValue = int(std::size(kValues)) - 1;
    // The parts: an object's members together, but for one that opens a modal loop at each call,
    // whose values are shared out among entries of their own, no more than an entry's boxes
    // each; and what ends the form in the last, before the report.
    std::vector<std::string> parts;
    std::string lastPart;
    for (const auto& [procedure, object, members, open, before] : objects) {
        std::set<std::string> gets;
        for (const SMember& member : members)
            if (member.kind == "get")
                gets.insert(member.name + "/" + std::to_string(member.params));
        const std::string head = "Set cur = Nothing\nErr.Clear\nSet cur = " + object +
                                 "\nIf Err.Number <> 0 Or cur Is Nothing Then Note \"" + object +
                                 " not reached: \" & Err.Description\n" + before;
        std::string body = head + "since = waits\n";
        auto flush = [&] {
            if (body != head)
                parts.push_back(body);
            body = head;
        };
        for (const SMember& member : members) {
            if (Listed(member.name, kLast)) {
                lastPart += head + MemberLoop(object, member, gets, open, 0, lastValue);
            } else if (Listed(member.name, kModal)) {
                flush();
                for (int first = 0; first <= lastValue; first += kBoxesPerEntry)
                    parts.push_back(head + MemberLoop(object, member, gets, open, first,
                                                      std::min(first + kBoxesPerEntry - 1, lastValue)));
            } else {
                body += MemberLoop(object, member, gets, open, 0, lastValue);
                if ((member.kind == "put" && member.params > 1) || (member.kind == "method" && member.params > 1))
                    body += MemberLoop(object, member, gets, open, 0, lastValue, true);
            }
        }
        body += "fails = fails & \"swept " + procedure + ", second entries: \" & (waits - since) & vbLf\n";
        flush();
    }
    parts.push_back(lastPart + "done = True\nMsgBox \"sweep\" & vbLf & fails\n");

    std::ostringstream s;
    s << "Dim vals(" << lastValue << "), names(" << lastValue
      << "), fails, calls, started, done, busy, part, cur, since, lastTick, meddled, meddling, fresh, "
         "waits\n";
    s << "Sub Setup()\n";
    for (int i = 0; i <= lastValue; ++i) {
        s << (kValues[i].object ? "Set " : "") << "vals(" << i << ") = " << kValues[i].expression << "\n";
        s << "names(" << i << ") = \"" << kValues[i].name << "\"\n";
    }
    s << "fails = \"\"\ncalls = 0\nwaits = 0\nEnd Sub\n";
    // Last's click, once the sweep is over: a write that waits for the unit, inside which the
    // operator closes the window (no second entry: what it waits for could end the write's wait
    // before the operator's step comes).
    s << "Sub Finish()\nOn Error Resume Next\nNanSource.Value = 2.5\nEnd Sub\n";
    // The form's timer: a tick inside a part is the second entry, any other runs the next part,
    // from the one once the label has read the unit's NaN. The second entry's end counts as its
    // tick: hiding the page's layer made the timer's window anew, and its period runs from then.
    s << "Sub Turn()\nlastTick = Timer\nIf busy Then\nIf meddling Or meddled Then Exit Sub\nmeddling = True\n"
         "meddled = True\nwaits = waits + 1\nMeddle\nlastTick = Timer\nmeddling = False\nExit Sub\nEnd If\n"
         "If done Then Exit Sub\n"
         "If Not started Then\nIf VarType(NanSource.Value) <> vbSingle And VarType(NanSource.Value) <> "
         "vbDouble Then Exit Sub\nstarted = True\nSetup\nEnd If\nbusy = True\npart = part + 1\n"
         "Select Case part\n";
    for (size_t i = 0; i < parts.size(); ++i)
        s << "Case " << i + 1 << "\nPart" << i + 1 << "\n";
    s << "End Select\nbusy = False\nEnd Sub\n";
    for (size_t i = 0; i < parts.size(); ++i)
        s << "Sub Part" << i + 1 << "()\nDim i, got, kept, keep\nOn Error Resume Next\n"
          << parts[i] << "End Sub\n";
    // The second entry, at a call's first tick: the group's changes in order, the long ones at the
    // first call of a member that waits. What fails in it is no finding of the member's, and its
    // error stays its own.
    s << "Sub Meddle()\nDim kept\nOn Error Resume Next\n";
    for (const SMeddle& meddle : meddles)
        if (!meddle.once)
            s << meddle.code << "\n";
    s << "If fresh Then\n";
    for (const SMeddle& meddle : meddles)
        if (meddle.once)
            s << meddle.code << "\n";
    s << "End If\nfresh = False\nErr.Clear\nEnd Sub\n";
    // Before each call the timer's tick is due (its period, 10 ms, passed since the last one,
    // measured with a margin for Timer's coarse steps): a call that serves the thread's messages
    // runs it.
    s << "Sub Due()\nDim t\nt = Timer\nDo While t >= lastTick And t - lastTick < 0.03\nt = Timer\nLoop\n"
         "meddled = False\nEnd Sub\n";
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
    // Degrees within -180 to 180, the remainder of 360 exact at any size as the product's: 360
    // times a power of two taken away from the largest down, each difference exact.
    s << "Function Angle(ByVal w)\nDim k, m, negative\nnegative = (w < 0)\nw = Abs(w)\nIf w >= 360 Then\n"
         "k = Int(Log(w / 360) / Log(2)) + 2\nDo While k >= 0\nm = 360 * 2 ^ k\nIf w >= m Then w = w - m\n"
         "k = k - 1\nLoop\nEnd If\nIf negative Then w = -w\nIf w > 180 Then w = w - 360\n"
         "If w <= -180 Then w = w + 360\nAngle = w\nEnd Function\n";
    // A put that succeeded reads back as put, in the property's type, or as its documented
    // conversion of the number, done before the type's (an edge stops at the coordinates' limit,
    // a colour's 32 bits read signed, an angle modulo 360, a station's address its low byte, a
    // two-state check modulo 2, a flag true for any number but 0, whatever type it reads in).
    // Its own handler: an error of a conversion comes back here, not to the caller's next line. A put that succeeded with a value its type cannot hold took what
    // it should have refused with its error.
    s << "Sub Back(what, v, got, rule)\n"
         "Dim want, w\nOn Error Resume Next\n"
         "If rule = \"entry\" Or IsObject(v) Or IsArray(v) Or IsNull(v) Or IsObject(got) Or IsArray(got) "
         "Then Exit Sub\n"
         "w = v\nErr.Clear\n"
         "If rule = \"edge\" Or rule = \"colour\" Or rule = \"angle\" Or rule = \"lowbyte\" Or rule = "
         "\"parity\" Then\n"
         "w = CDbl(v)\n"
         "If Err.Number <> 0 Then\nw = v\n"
         "ElseIf rule = \"edge\" Then\nIf w > 1073741823 Then w = 1073741823\n"
         "If w < -1073741823 Then w = -1073741823\n"
         "ElseIf rule = \"angle\" Then\nw = Angle(w)\ngot = Angle(got)\n"
         "ElseIf Abs(w) <= 4294967295 Then\n"
         "If rule = \"colour\" And w > 2147483647 Then w = w - 4294967296\n"
         "If rule = \"colour\" And IsNumeric(got) Then\nIf got > 2147483647 Then got = got - 4294967296\nEnd If\n"
         "If rule = \"lowbyte\" Then w = w - 256 * Int(w / 256)\n"
         "If rule = \"parity\" Then w = w - 2 * Int(w / 2)\n"
         "End If\nErr.Clear\nEnd If\n"
         "If rule = \"flag\" Then\nwant = CBool(v)\n"
         "If Err.Number <> 0 Then\nErr.Clear\nNote what & \": took a value no flag holds (reads \" & "
         "Left(CStr(got), 40) & \")\"\nExit Sub\nEnd If\n"
         "If want <> CBool(got) Then Note what & \": reads \" & Left(CStr(got), 40) & \" for \" & CStr(want)\n"
         "Exit Sub\nEnd If\n"
         "want = Conv(w, VarType(got))\n"
         "If Err.Number <> 0 Then\nErr.Clear\n"
         "Note what & \": took a value its \" & TypeName(got) & \" cannot hold (reads \" & "
         "Left(CStr(got), 40) & \")\"\nExit Sub\nEnd If\n"
         "If CStr(want) <> CStr(got) Then Note what & \": reads \" & Left(CStr(got), 40) & \" for \" & "
         "Left(CStr(want), 40)\nEnd Sub\n";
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

// What reached the unit: each write (functions 5, 6, 15, 16) within its memory and within the
// registers the form's bindings name, and none sent again (a request of a connection the same,
// its transaction number too, as the one before it). Each address written is printed.
void CheckWrites(const SGroup& group, const std::vector<unitsim::CRequestRecord>& log)
{
    std::map<std::string, int> reached;
    std::map<uint32_t, const std::vector<uint8_t>*> before;
    for (const unitsim::CRequestRecord& record : log) {
        const std::vector<uint8_t>& b = record.bytes;
        if (record.transport != unitsim::Transport::ModbusTcp || b.size() < 12)
            continue;
        const std::vector<uint8_t>* previous = before[record.connection];
        before[record.connection] = &b;
        const uint8_t function = b[7];
        if (function != 5 && function != 6 && function != 15 && function != 16)
            continue;
        EXPECT_FALSE(previous != nullptr && *previous == b)
            << "sent again: " << unitsim::CUnitSim::FormatRecord(record, record.started);
        const unsigned first = unsigned(b[8]) << 8 | b[9];
        const unsigned count = function == 5 || function == 6 ? 1 : unsigned(b[10]) << 8 | b[11];
        char what[64];
        std::snprintf(what, sizeof what, "function %u 0x%04X+%u", function, first, count);
        ++reached[what];
        EXPECT_LE(first + count, 0x10000u) << "a write past the last register: " << what;
        if (group.anywhere || function == 5 || function == 15)
            continue;
        std::vector<SRegisters> named = group.writes;
        named.push_back(kNanRegisters);
        const bool inside = std::any_of(named.begin(), named.end(), [&](const SRegisters& r) {
            return first >= r.first && first + count <= r.first + r.count;
        });
        EXPECT_TRUE(inside) << "a write outside the registers the form's bindings name: " << what;
    }
    for (const auto& [what, times] : reached)
        std::printf("unit: %s, %d times\n", what.c_str(), times);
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
        // The unit keeps every request of the sweep: what reached it is checked at the end.
        unitsim::CUnitSimOptions options;
        options.unitText = std::string(hosttest::kOperatorUnit) + kNanWords;
        options.formsDir = (*s_folder / "forms").string();
        options.logLimit = 1000000;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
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
        EXPECT_EQ(listed.status, 0) << listed;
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
    std::string lines, locals, object;
    for (size_t i = 0; i < group.objects.size(); ++i) {
        const STarget& target = group.objects[i];
        if (!target.line.empty() && target.line.rfind("object ", 0) != 0) {
            locals += target.line + "\n"; // a form's variable, named by its line
        } else if (!target.line.empty()) {
            object = "Obj" + std::to_string(i);
            std::string line = target.line;
            line.replace(line.find("NAME"), 4, object);
            lines += line + "\n";
        }
        // A path of its own is a named item of the form's (its page).
        const std::string reached =
            target.path.empty() || target.path[0] == '.' ? object + target.path : target.path;
        objects.push_back({"Sweep" + std::to_string(i), reached, Members(target.classes), target.open,
                           target.before});
        ASSERT_FALSE(objects.back().members.empty()) << reached;
    }
    SMeddles meddles = group.meddles;
    meddles.insert(meddles.end(), std::begin(kEveryForm), std::end(kEveryForm));
    const std::string form =
        std::string("form type=2 text=\"Sweep\"\nstation 1 name=\"North\" file=\"north.stn\" slave=1 "
                    "port=@MODBUS@\nvalues portflag=1\npage 400 260 viewer=1 "
                    "script.Declarations=\"") +
        Escaped(SweepScript(objects, meddles)) + "\"\nlayer 0 \"Everyone\"\n" + locals + lines + kNanLines;
    MakeForm("sweep", form);
    // Every write waits for the unit.
    for (const uint8_t function : {uint8_t(0x06), uint8_t(0x10)})
        m_sim.InjectFault({unitsim::FaultKind::Delay, 0, kLateWrite, 2, 0, {function}});
    // The host waits for the sweep's report, the box of its last entry. A form the sweep does not
    // end itself (the page's Cancel) is then closed by the operator while Last's write waits.
    bool endsItself = false;
    for (const SSwept& swept : objects)
        for (const SMember& member : swept.members)
            endsItself = endsItself || Listed(member.name, kLast);
    const std::filesystem::path steps = *s_folder / "sweep.input";
    {
        std::ofstream out(steps);
        out << "wait 540000 for box sweep\n";
        if (!endsItself)
            out << "hold\n" << kLastClick << "close\nhold end\n";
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
    const hosttest::SMeasuredRun run =
        hosttest::RunMeasured(QXHOST_PROGRAM, args, 600, true, hosttest::kFormStopped);
    for (const char* report : {"ERROR: AddressSanitizer", "LeakSanitizer", "runtime error"})
        EXPECT_EQ(run.out.find(report), std::string::npos) << run;
    EXPECT_EQ(run.status, 0) << run;
    // Every object swept, nothing reported; the box is the last line of the sweep's report.
    const size_t box = run.out.find("box sweep\n");
    ASSERT_NE(box, std::string::npos) << run;
    std::string report = run.out.substr(box);
    // The report ends where the host's next line begins.
    size_t end = report.size();
    for (const char* next : {"\nbox ", "\nbeep\n", "\nhold on\n", "\nmodal ", "\ndialog "})
        end = std::min(end, report.find(next));
    report.resize(end);
    for (const SSwept& object : objects) {
        const std::string swept = "swept " + object.procedure + ", second entries: ";
        const size_t at = report.find(swept);
        EXPECT_NE(at, std::string::npos) << object.object << " was not swept:\n" << run;
        if (at == std::string::npos)
            continue;
        const size_t line = report.find('\n', at);
        std::printf("%s: %s second entries\n", object.object.c_str(),
                    report.substr(at + swept.size(), line - at - swept.size()).c_str());
        report.erase(at, line == std::string::npos ? std::string::npos : line - at + 1);
    }
    // What is left of the box is what the sweep found.
    while (!report.empty() && report.back() == '\n')
        report.pop_back();
    EXPECT_EQ(report, "box sweep") << "what the sweep found";
    CheckWrites(group, m_sim.RequestLog());
    // The operator's close came inside Last's write, and nothing showed after it.
    if (!endsItself) {
        const size_t held = run.out.find("hold on\n", box);
        EXPECT_NE(held, std::string::npos) << run;
        if (held != std::string::npos) {
            EXPECT_EQ(run.out.find("box ", held), std::string::npos) << "shown after the window went\n"
                                                                     << run;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, QxHostSweep, ::testing::ValuesIn(Groups()),
                         [](const ::testing::TestParamInfo<SGroup>& info) {
                             return std::string(info.param.name);
                         });

// The page mode's way in: each hosted control of a page (`qxhost --page`, no viewer) on the unit,
// every put of its type information given each value by `--set` as an operator's command line
// gives it (indexes 0: the value reaches the cell or item), one run a control. A refused put
// prints its error line and status 4, and says why: the control's text (`errortext`), or the
// host's reason on standard error.
struct SPageControl
{
    const char* name;
    const char* progId;
};
const SPageControl kPageControls[] = {
    {"label", "PellinX.DynLabelCtrl.1"},       {"grid", "PellinX.DynGridCtrl.1"},
    {"date", "PellinX.DynDateCtrl.1"},         {"time", "PellinX.DynTimeCtrl.1"},
    {"timer", "PellinX.TimerCtrl.1"},          {"state", "PellinX.DynStationStateCtrl.1"},
    {"alarms", "PELLINX.AlarmListCtrl.1"},     {"chart", "PellinX.DynChartCtrl.1"},
    {"chrono", "PellinX.DynChronoCtrl.1"},     {"sampling", "PellinX.DynSamplingCtrl.1"},
    {"engine2", "PellinX.CommEngineCtrl.1"},
};
// The values as --set takes them: a whole number of 32 bits, another number, a quoted text,
// anything else a text.
const char* const kPageValues[] = {
    "\"\"", "\"12\"", "7,5", "%s%n%x%d%%", "32767", "-32768", "65535", "2147483647", "-2147483648",
    "4294967295", "1E+300", "-1E+300", "nan", "inf", "-0.5",
};

void PrintTo(const SPageControl& control, std::ostream* out)
{
    *out << control.name;
}

class QxHostSweepPage : public hosttest::CUnitFormsTest, public ::testing::WithParamInterface<SPageControl>
{
protected:
    static void SetUpTestSuite()
    {
        MakeFolder("qxhost-sweeppage", {QXHOST_MULTIPELLIN, QXHOST_PELLINX});
    }
    void SetUp() override
    {
        unitsim::CUnitSimOptions options;
        options.unitText = std::string(hosttest::kOperatorUnit) + kNanWords;
        options.logLimit = 1000000;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
};

TEST_P(QxHostSweepPage, EveryPutBySetTakesEveryValueOrSaysWhy)
{
    const SPageControl& control = GetParam();
    const SRun listed = RunCommand(Quote(QXHOST_QXFORM) + " members " + Quote(control.progId) + " 2>&1");
    ASSERT_EQ(listed.status, 0) << listed;
    const std::filesystem::path page = *s_folder / (std::string(control.name) + ".page");
    std::ofstream(page) << "control engine PellinX.CommEngineCtrl.1 0 0 100 20\nparam CommPort 127.0.0.1:"
                        << m_sim.ModbusTcpPort() << "\nparam BaudRate 0\nparam AutoStart 1\ncontrol "
                        << control.name << " " << control.progId << " 0 30 300 200\n";
    std::vector<std::string> args{"--page", page.string(), "--events", "--answer", "cancel", "--run-ms", "300"};
    std::istringstream lines(listed.out);
    int puts = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word, owner, name, kind;
        int params = 0;
        if (!(words >> word >> owner >> name >> kind >> params) || word != "member" || kind != "put")
            continue;
        std::string index;
        for (int i = 1; i < params; ++i)
            index += i == 1 ? "(0" : ",0";
        if (!index.empty())
            index += ")";
        for (const char* value : kPageValues) {
            args.push_back("--set");
            args.push_back(std::string(control.name) + "." + name + index + "=" + value);
        }
        // A grid's rows put back: 32767 of them would make every later put walk them all.
        if (name == "RowsNb") {
            args.push_back("--set");
            args.push_back(std::string(control.name) + ".RowsNb=1");
        }
        ++puts;
    }
    ASSERT_GT(puts, 0) << listed;
    const hosttest::SMeasuredRun run = hosttest::RunMeasured(QXHOST_PROGRAM, args, 120, true);
    for (const char* report : {"ERROR: AddressSanitizer", "LeakSanitizer", "runtime error"}) {
        const size_t at = run.out.find(report);
        EXPECT_EQ(at, std::string::npos) << run.out.substr(at == std::string::npos ? 0 : at, 20000);
    }
    // Each refused put says why.
    std::istringstream out(run.out);
    int refused = 0;
    std::string unsaid;
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("error ", 0) != 0)
            continue;
        ++refused;
        const std::string what = line.substr(6, line.rfind(' ') - 6);
        std::string next;
        const std::streampos at = out.tellg();
        std::getline(out, next);
        const bool said = next.rfind("errortext " + what + " ", 0) == 0 && next.size() > what.size() + 10;
        if (!said) {
            out.seekg(at);
            if (unsaid.size() < 4000)
                unsaid += line + "\n";
        }
    }
    EXPECT_EQ(unsaid, "") << "refused without saying why";
    // Ended by itself (not killed at the limit: a hang), 4 for a refused put, else 0.
    EXPECT_EQ(run.status, refused > 0 ? 4 : 0)
        << run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 20000));
    std::printf("%s: %d puts, %d refused, %.1f s\n", control.name, puts * int(std::size(kPageValues)), refused,
                run.seconds);
    CheckWrites({control.name, {}, {}, {}, true}, m_sim.RequestLog());
}

INSTANTIATE_TEST_SUITE_P(Ways, QxHostSweepPage, ::testing::ValuesIn(kPageControls),
                         [](const ::testing::TestParamInfo<SPageControl>& info) {
                             return std::string(info.param.name);
                         });

// The property frame's way in: a field of a control's property frame (`qxhost --page
// --properties`, design mode) given each text of a table by the input's `frame` step and applied,
// one run a text; or a field of a dialog a frame's button opens (a grid column's sheet, a
// chronology's range), answered by a `dialog` step before the frame's. The field's valid text
// first shows that the step reached it.
struct SFrameField
{
    const char* name;
    const char* progId;
    const char* params; // the page's param lines
    const char* before; // the frame's steps before the field's (its page, a choice it needs)
    int field;          // the edit's id
    const char* property;
    const char* valid;    // a text the field takes
    const char* readBack; // what the property then reads
    int dialog = -1;      // the dialog holding the field, opened by the frame's `before`; -1: none
    const char* inDialog = ""; // the dialog's actions after the field's
};
const SFrameField kFrameFields[] = {
    {"labelAddress", "PellinX.DynLabelCtrl.1", "param Type 3\n", "page 0", 223, "Address", "12", "12"},
    {"labelTexts", "PellinX.DynLabelCtrl.1", "param Type 0\nparam Format 1\nparam FormatString Off/On\n",
     "page 1", 285, "FormatString", "Run", "Off/Run"},
    {"labelMinimum", "PellinX.DynLabelCtrl.1", "param Type 3\n", "page 2 select 242 1", 217, "Minimum", "9", "9"},
    {"gridRows", "PellinX.DynGridCtrl.1", "", "page 1", 270, "RowsNb", "7", "7"},
    {"gridHeadingFormat", "PellinX.DynGridCtrl.1", "", "page 1", 275, "RowHeadingFormatString", "R%d", "R%d"},
    {"gridHeadingBase", "PellinX.DynGridCtrl.1", "", "page 1", 280, "RowHeadingBase", "5", "5"},
    {"dateFormat", "PellinX.DynDateCtrl.1", "", "page 0 check 350 1", 347, "FormatString", "yyyy", "yyyy"},
    {"timeFormat", "PellinX.DynTimeCtrl.1", "", "page 0 check 350 1", 347, "FormatString", "HH", "HH"},
    {"stateText", "PellinX.DynStationStateCtrl.1", "param TagId -1\n", "page 0", 363, "TextDisconnected", "Down",
     "Down"},
    {"chartTitle", "PellinX.DynChartCtrl.1", "", "page 1", 358, "Title", "Tank", "Tank"},
    {"chartDays", "PellinX.DynChartCtrl.1", "", "page 1", 319, "TimeScaleSize", "2", "2"},
    // A column's sheet, opened by the columns page's Edit on the first column.
    {"columnAddress", "PellinX.DynGridCtrl.1", "param RowsNb 1\nparam ColumnsNb 1\nparam ColAddress0 100\n",
     "select 256 0 click 259", 223, "CellAddress(0,0)", "12", "12", 0, "ok"},
    // A chronology's range, added by its page's Add.
    {"chronoRange", "PellinX.DynChronoCtrl.1", "", "click 354", 356, "RangeCount", "100", "1", 236,
     "set 357 200 ok"},
};
// The texts as the frame step takes them: a word in double quotes keeps its blanks.
const std::vector<std::string>& FrameTexts()
{
    static const std::vector<std::string> texts = {
        "\"\"",  "-1",   "65536", "4294967296", "99999999999999999999", "1E+300", "7,5",
        "0x10",  "%s%n%x", "nan",   "\" 12 \"",   std::string(4000, 'x'),
    };
    return texts;
}

void PrintTo(const SFrameField& field, std::ostream* out)
{
    *out << field.name;
}

class QxHostSweepFrame : public hosttest::CUnitFormsTest, public ::testing::WithParamInterface<SFrameField>
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-sweepframe", {QXHOST_PELLINX}); }

    hosttest::SMeasuredRun Run(const SFrameField& field, const std::string& text)
    {
        const std::filesystem::path page = *s_folder / "frame.page";
        std::ofstream(page) << "usermode 0\ncontrol ctl " << field.progId << " 0 0 300 200\n" << field.params;
        const std::filesystem::path input = *s_folder / "frame.input";
        if (field.dialog < 0)
            std::ofstream(input) << "frame " << field.before << " set " << field.field << " " << text << " apply\n";
        else
            std::ofstream(input) << "dialog " << field.dialog << " set " << field.field << " " << text << " "
                                 << field.inDialog << "\nframe " << field.before << " apply\n";
        return hosttest::RunMeasured(QXHOST_PROGRAM,
                                     {"--page", page.string(), "--run-ms", "100", "--events", "--answer", "ok",
                                      "--properties", "ctl", "--input", input.string(), "--print",
                                      std::string("ctl.") + field.property},
                                     60, true);
    }
};

TEST_P(QxHostSweepFrame, EveryTextAppliedIsTakenOrRefusedWithWhy)
{
    const SFrameField& field = GetParam();
    const hosttest::SMeasuredRun reached = Run(field, field.valid);
    EXPECT_EQ(reached.status, 0) << reached;
    EXPECT_NE(reached.out.find(std::string("ctl.") + field.property + "=" + field.readBack + "\n"),
              std::string::npos)
        << "the frame's step did not reach the field\n"
        << reached;
    for (const std::string& text : FrameTexts()) {
        SCOPED_TRACE(text.substr(0, 40));
        const hosttest::SMeasuredRun run = Run(field, text);
        for (const char* report : {"ERROR: AddressSanitizer", "LeakSanitizer", "runtime error"})
            EXPECT_EQ(run.out.find(report), std::string::npos) << run;
        // Ended by itself within the limit; a refused apply says why in its box and stores nothing.
        EXPECT_EQ(run.status, 0) << run.out.substr(0, 8000);
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("box ", 0) != 0)
                continue;
            std::string said = line.substr(4);
            if (said.rfind('[', 0) == 0 && said.find("] ") != std::string::npos)
                said = said.substr(said.find("] ") + 2);
            EXPECT_FALSE(said.empty()) << "a box without its text: " << line;
        }
        std::printf("%s %s: %s\n", field.name, text.substr(0, 24).c_str(),
                    run.out.find("box ") != std::string::npos ? "refused" : "taken");
    }
}

// The operator's way in: the label's new-value dialog on a page on the unit, each text of the
// frame's table typed in it and confirmed, one run a text; the label's valid value first reaches
// the unit. What reached the unit is checked as the form sweep checks it, within the label's own
// registers: none for a text refused, never two for one taken.
struct SDialogLabel
{
    const char* name;
    int type;
    int dialog; // the label's new-value dialog of its type
    unsigned address;
    unsigned words;
    const char* valid;
    uint16_t held[2]; // the unit's words after the valid value
};
const SDialogLabel kDialogLabels[] = {
    {"word", 3, 203, 0x20, 1, "77", {77, 0}},
    {"float", 5, 226, 0x22, 2, "2.5", {0x4020, 0}},
};

void PrintTo(const SDialogLabel& label, std::ostream* out)
{
    *out << label.name;
}

class QxHostSweepDialog : public hosttest::CUnitFormsTest, public ::testing::WithParamInterface<SDialogLabel>
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-sweepdialog", {QXHOST_MULTIPELLIN, QXHOST_PELLINX}); }
    void SetUp() override
    {
        unitsim::CUnitSimOptions options;
        options.unitText = std::string(hosttest::kOperatorUnit) + "word 0x0020 5 6 7 8\n";
        options.logLimit = 1000000;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    // The text typed and confirmed once the label has its first value; with `then`, the steps
    // after the click.
    hosttest::SMeasuredRun Run(const SDialogLabel& label, const std::string& text, const std::string& then)
    {
        const std::filesystem::path page = *s_folder / "dialog.page";
        std::ofstream(page) << "control engine PellinX.CommEngineCtrl.1 0 0 100 20\nparam CommPort 127.0.0.1:"
                            << m_sim.ModbusTcpPort()
                            << "\nparam BaudRate 0\nparam AutoStart 1\ncontrol lbl PellinX.DynLabelCtrl.1 0 30 200 "
                               "20\nparam Type "
                            << label.type << "\nparam Address " << label.address << "\nparam WriteLevelReq 1\n";
        const std::filesystem::path input = *s_folder / "dialog.input";
        std::ofstream(input) << "wait 20000 for lbl 1\naccess 3\ndialog " << label.dialog << " set 201 " << text
                             << " ok\nclick lbl 5 5\n"
                             << then;
        return hosttest::RunMeasured(QXHOST_PROGRAM,
                                     // A dialog shown again after a refusal is the operator's
                                     // to retype: cancelled.
                                     {"--page", page.string(), "--run-ms", "300", "--events", "--answer",
                                      "cancel", "--input", input.string()},
                                     60, true);
    }
};

TEST_P(QxHostSweepDialog, EveryTextTypedIsWrittenOrRefusedWithWhy)
{
    const SDialogLabel& label = GetParam();
    // The label's value read back once written: its change, the label's event 1 again.
    const std::string dialog = "dialog " + std::to_string(label.dialog) + "\n";
    const hosttest::SMeasuredRun reached = Run(label, label.valid, "wait 20000 for lbl 1 1\n");
    EXPECT_EQ(reached.status, 0) << reached;
    EXPECT_NE(reached.out.find(dialog), std::string::npos) << reached;
    EXPECT_EQ(m_sim.Word(uint16_t(label.address)), label.held[0]) << reached;
    if (label.words > 1) {
        EXPECT_EQ(m_sim.Word(uint16_t(label.address + 1)), label.held[1]) << reached;
    }
    for (const std::string& text : FrameTexts()) {
        SCOPED_TRACE(text.substr(0, 40));
        m_sim.ClearRequestLog();
        const hosttest::SMeasuredRun run = Run(label, text, "");
        for (const char* report : {"ERROR: AddressSanitizer", "LeakSanitizer", "runtime error"})
            EXPECT_EQ(run.out.find(report), std::string::npos) << run;
        EXPECT_EQ(run.status, 0) << run.out.substr(0, 8000);
        EXPECT_NE(run.out.find(dialog), std::string::npos) << run.out.substr(0, 8000);
        std::istringstream lines(run.out);
        bool boxed = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("box ", 0) != 0)
                continue;
            boxed = true;
            std::string said = line.substr(4);
            if (said.rfind('[', 0) == 0 && said.find("] ") != std::string::npos)
                said = said.substr(said.find("] ") + 2);
            EXPECT_FALSE(said.empty()) << "a box without its text: " << line;
        }
        const std::vector<unitsim::CRequestRecord> log = m_sim.RequestLog();
        const size_t writes = size_t(std::count_if(log.begin(), log.end(), [](const unitsim::CRequestRecord& r) {
            return r.bytes.size() > 7 && (r.bytes[7] == 6 || r.bytes[7] == 16);
        }));
        // A refused text sends nothing; a text taken one write at most (the run may end before
        // the engine sends it: the valid value's run above waits for it).
        EXPECT_LE(writes, boxed ? 0u : 1u) << run.out.substr(0, 4000);
        std::printf("%s %s: %s, %zu writes\n", label.name, text.substr(0, 24).c_str(), boxed ? "refused" : "written",
                    writes);
        CheckWrites({label.name, {}, {}, {{label.address, label.words}}}, log);
    }
}

// The operator's other ways in, one run a way: the label's text dialog (a text tag of 8
// characters) and the grid's cell editor (a Word, a Float and a text tag column) each given every
// text of the frame's table, and the label's choice and two-state dialogs every answer they take
// (an entry, the last, none chosen; a choice the unit holds past its list). Each value has a label
// or grid row of its own, on registers (coils) of its own, so that what reached the unit is told
// apart: nothing for a value refused with its box, one write at most for one taken, and nothing
// outside the value's own registers or past the last one. The way's valid value runs first and
// must reach the unit.
struct SOperatorWay
{
    const char* name;
    const char* params;  // a label's params, or the grid's column's (ColType0 ...)
    bool grid;           // the cell editor: Enter, the text typed, Enter, a row a value
    const char* dialog;  // a label's dialog step, TEXT where the value goes
    const char* unit;    // the unit's line for an instance, ADDRESS where its address goes
    unsigned first;      // the first instance's address
    unsigned registers;  // what an instance may write from its address
    bool bits;           // the instances are coils
    const char* valid;   // reaches the unit as `held`
    std::vector<uint16_t> held;
    std::vector<std::string> values; // empty: the frame's texts
};
const SOperatorWay kOperatorWays[] = {
    {"labelText", "param Type 12\nparam LengthMax 8\n", false, "dialog 205 set 201 TEXT ok", "word ADDRESS 0 0 0 0",
     0x1000, 4, false, "Pump", {0x5075, 0x6D70, 0, 0}, {}},
    {"labelChoice", "param Type 6\n", false, "dialog 206 TEXT ok",
     "word ADDRESS 2\nlist ADDRESS first=0 width=8 \"Off\" \"Manual\" \"Auto\" \"Service\"", 0x1100, 1, false,
     "select 201 1", {1}, {"", "select 201 0", "select 201 3"}},
    // The unit holds a choice its list has not: the dialog opens on none.
    {"labelChoicePastList", "param Type 6\n", false, "dialog 206 TEXT ok",
     "word ADDRESS 99\nlist ADDRESS first=0 width=8 \"Off\" \"Manual\" \"Auto\" \"Service\"", 0x1200, 1, false,
     "select 201 2", {2}, {"", "select 201 3"}},
    {"labelTwoState", "param Type 0\n", false, "dialog 206 TEXT ok", "bit ADDRESS 1", 0x0100, 1, true,
     "select 201 0", {0}, {"", "select 201 1"}},
    {"gridWord", "param ColType0 3\nparam ColAddressIncrement0 1\n", true, "", "word ADDRESS 1000", 0x1300, 1,
     false, "77", {77}, {}},
    {"gridFloat", "param ColType0 5\nparam ColAddressIncrement0 2\n", true, "", "word ADDRESS 16576 0", 0x1400, 2,
     false, "2.5", {0x4020, 0}, {}},
    // "Tank": a cell that shows a text, which the run waits for.
    {"gridText", "param ColType0 12\nparam ColLengthMax0 8\nparam ColAddressIncrement0 4\n", true, "",
     "word ADDRESS 21601 28267 0 0", 0x1500, 4, false, "Pump", {0x5075, 0x6D70, 0, 0}, {}},
};

void PrintTo(const SOperatorWay& way, std::ostream* out)
{
    *out << way.name;
}

std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

class QxHostSweepOperator : public hosttest::CUnitFormsTest, public ::testing::WithParamInterface<SOperatorWay>
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-sweepoperator", {QXHOST_MULTIPELLIN, QXHOST_PELLINX}); }

    std::vector<std::string> Values(const SOperatorWay& way) const
    {
        std::vector<std::string> values{way.valid};
        const std::vector<std::string>& hostile = way.values.empty() ? FrameTexts() : way.values;
        values.insert(values.end(), hostile.begin(), hostile.end());
        return values;
    }
    unsigned Address(const SOperatorWay& way, size_t i) const
    {
        return way.first + unsigned(i) * way.registers;
    }
};

TEST_P(QxHostSweepOperator, EveryValueGivenIsWrittenWithinItsRegistersOrRefusedWithWhy)
{
    const SOperatorWay& way = GetParam();
    const std::vector<std::string> values = Values(way);
    std::string unit = "device family=1\n";
    for (size_t i = 0; i < values.size(); ++i)
        unit += Replaced(way.unit, "ADDRESS", std::to_string(Address(way, i))) + "\n";
    unitsim::CUnitSimOptions options;
    options.unitText = unit;
    options.logLimit = 1000000;
    ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();

    std::ostringstream page;
    page << "control engine PellinX.CommEngineCtrl.1 0 0 100 20\nparam CommPort 127.0.0.1:" << m_sim.ModbusTcpPort()
         << "\nparam BaudRate 0\nparam AutoStart 1\n";
    // Each value's section of the output: from its marker to the next value's.
    std::vector<std::string> markers;
    std::string input;
    if (way.grid) {
        page << "control grid PellinX.DynGridCtrl.1 0 30 400 440\nparam RowsNb " << values.size()
             << "\nparam ColumnsNb 1\nparam ColAddress0 " << way.first << "\nparam ColWriteLevelReq0 1\n"
             << way.params;
        input = "wait 20000 for cell grid 0 " + std::to_string(values.size() - 1) + "\naccess 3\n";
        for (size_t i = 0; i < values.size(); ++i) {
            const std::string cell = "grid 0 " + std::to_string(i);
            markers.push_back("cell " + cell + " ");
            input += "cell " + cell + "\nclickcell " + cell + "\nkey RETURN\nkey DELETE\n" +
                     (values[i] == "\"\"" ? "" : "type " + values[i] + "\n") + "key RETURN\nkey ESCAPE\n";
            // The valid value shown again once written.
            if (i == 0)
                input += "wait 20000 for grid 1 1\n";
        }
    } else {
        for (size_t i = 0; i < values.size(); ++i)
            page << "control l" << i << " PellinX.DynLabelCtrl.1 " << i % 2 * 220 << " " << 30 + i / 2 * 25
                 << " 200 20\nparam WriteLevelReq 1\nparam Address " << Address(way, i) << "\n" << way.params;
        // The last label's first value (its status: a choice past the list shows none).
        input = "wait 20000 for l" + std::to_string(values.size() - 1) + " 2\naccess 3\n";
        for (size_t i = 0; i < values.size(); ++i) {
            const std::string name = "l" + std::to_string(i);
            // The click's event comes before its dialog; the next label's write begins with its
            // RequestUserModification (event 3).
            markers.push_back("event " + name + " Click\n");
            input += Replaced(way.dialog, "TEXT", values[i]) + "\nclick " + name + " 5 5\n";
            if (i == 0)
                input += "wait 20000 for l0 1 1\n";
        }
    }
    const std::filesystem::path pagePath = *s_folder / (std::string(way.name) + ".page");
    std::ofstream(pagePath) << page.str();
    const std::filesystem::path inputPath = *s_folder / (std::string(way.name) + ".input");
    std::ofstream(inputPath) << input;
    m_sim.ClearRequestLog();
    // A dialog shown again after a refusal is the operator's to retype: cancelled.
    const hosttest::SMeasuredRun run =
        hosttest::RunMeasured(QXHOST_PROGRAM,
                              {"--page", pagePath.string(), "--run-ms", "300", "--events", "--answer", "cancel",
                               "--input", inputPath.string()},
                              120, true);
    for (const char* report : {"ERROR: AddressSanitizer", "LeakSanitizer", "runtime error"}) {
        const size_t at = run.out.find(report);
        EXPECT_EQ(at, std::string::npos) << run.out.substr(at == std::string::npos ? 0 : at, 20000);
    }
    EXPECT_EQ(run.status, 0) << run.out.substr(0, 20000);

    // Each write, to the value whose registers (coils) it falls in.
    std::vector<int> writes(values.size(), 0);
    std::string outside;
    for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
        const std::vector<uint8_t>& b = record.bytes;
        if (record.transport != unitsim::Transport::ModbusTcp || b.size() < 12)
            continue;
        const uint8_t function = b[7];
        if (function != 5 && function != 6 && function != 15 && function != 16)
            continue;
        const unsigned first = unsigned(b[8]) << 8 | b[9];
        const unsigned count = function == 5 || function == 6 ? 1 : unsigned(b[10]) << 8 | b[11];
        const bool bits = function == 5 || function == 15;
        bool inside = false;
        for (size_t i = 0; i < values.size() && bits == way.bits; ++i) {
            if (first >= Address(way, i) && first + count <= Address(way, i) + way.registers) {
                ++writes[i];
                inside = true;
            }
        }
        char what[64];
        std::snprintf(what, sizeof what, "function %u 0x%04X+%u\n", function, first, count);
        if (!inside)
            outside += what;
        EXPECT_LE(first + count, 0x10000u) << "a write past the last register: " << what;
    }
    EXPECT_EQ(outside, "") << "writes outside their value's registers\n" << run.out.substr(0, 8000);

    for (size_t i = 0; i < values.size(); ++i) {
        const std::string& value = values[i];
        SCOPED_TRACE(value.substr(0, 40));
        const size_t from = run.out.find(markers[i]);
        ASSERT_NE(from, std::string::npos) << markers[i] << run.out.substr(0, 8000);
        const size_t to = i + 1 < values.size() ? run.out.find(markers[i + 1], from) : std::string::npos;
        const std::string shown = run.out.substr(from, to == std::string::npos ? std::string::npos : to - from);
        bool boxed = false;
        for (const std::string& line : hosttest::LinesStartingWith(shown, {"box "})) {
            boxed = true;
            std::string said = line.substr(4);
            if (said.rfind('[', 0) == 0 && said.find("] ") != std::string::npos)
                said = said.substr(said.find("] ") + 2);
            EXPECT_FALSE(said.empty()) << "a box without its text: " << line;
        }
        if (!way.grid) {
            EXPECT_NE(shown.find("dialog " + std::string(way.dialog).substr(7, 3) + "\n"), std::string::npos)
                << shown;
        }
        // A refused value sends nothing; a value taken one write at most (the run may end before
        // the engine sends the last).
        EXPECT_LE(writes[i], boxed ? 0 : 1) << shown;
        std::printf("%s %s: %s, %d writes\n", way.name, value.substr(0, 24).c_str(), boxed ? "refused" : "taken",
                    writes[i]);
    }
    // The valid value reached its registers.
    EXPECT_EQ(writes[0], 1) << run.out.substr(0, 8000);
    for (size_t i = 0; i < way.held.size(); ++i) {
        const uint16_t address = uint16_t(way.first + i);
        EXPECT_EQ(way.bits ? uint16_t(m_sim.Bit(address)) : m_sim.Word(address), way.held[i]) << "at " << address;
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, QxHostSweepOperator, ::testing::ValuesIn(kOperatorWays),
                         [](const ::testing::TestParamInfo<SOperatorWay>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Dialogs, QxHostSweepDialog, ::testing::ValuesIn(kDialogLabels),
                         [](const ::testing::TestParamInfo<SDialogLabel>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Fields, QxHostSweepFrame, ::testing::ValuesIn(kFrameFields),
                         [](const ::testing::TestParamInfo<SFrameField>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

#endif

// A form's scripts writing the values of the labels and grid cells it hosts, as an operator meets
// them in qxhost with the registered viewer and control modules on the simulated unit: every
// writer (a Word, String and TextTag label, a Word and a String cell) given texts, a date, Null,
// Empty and what an edit holds, through the driver and through the unit's web server; writes
// after the form closed its connection; a cell's write the unit refuses; writes whose station or
// connection changes while they wait; a unit silent from its logon and a close. Each write is made under
// On Error Resume Next and its Err shown in a box: the host lives, and the unit holds what was
// meant or the script is told why nothing reached it.
#include "../../common/tests/toolrun.h"
#include "unitforms.h"
#include "webrecords.h"

#include <gtest/gtest.h>

#ifdef QXHOST_PELLINX

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

// What the module tells a script (its strings 5550 to 5557, 371 and 5559).
std::string NotANumber(const std::string& text)
{
    return "13 The value is not written: \"" + text + "\" is not a number (the decimal sign is .).";
}
const std::string kNull = "13 The value is not written: Null is no value of a tag of the unit.";
const std::string kClosed = "70 The value is not written: the connection to the unit is closed.";
const std::string kLabelNowhere =
    "68 The value is not written: the label has no register of the unit to write to.";
const std::string kCellNowhere = "68 The value is not written: the cell has no tag of the unit to write to.";

// The words of the writes a form asks while its engine's station or connection changes: a write
// the unit answers late, which the others queue behind, the write under test (a label's or a
// cell's), and a second write.
constexpr uint16_t kBlockerSlot = 0x0600;
constexpr uint16_t kTargetSlot = 0x0601;
constexpr uint16_t kCellSlot = 0x0602;
constexpr uint16_t kSecondSlot = 0x0603;

// What a text slot of the unit holds before any write: longer than every text written, so that
// what a short write leaves behind shows.
constexpr const char* kOldText = "Pump station north";

// The writers of a script: a label of each kind (one a value, named NAME and the row) and a cell
// of each kind (row r of the grid NAME), each row's tag at BASE + row * STEP.
struct SWriter
{
    const char* name;
    bool label;
    bool number; // a Word tag, else a text
    uint16_t base;
    uint16_t step;
    const char* type; // the Type of the label, CellType of the cell
    uint16_t Slot(int row) const { return uint16_t(base + row * step); }
    bool TextTag() const { return std::string(type) == "12"; }
};
constexpr SWriter kWriters[] = {
    {"WordLabel", true, true, 0x0100, 1, "3"},       {"StringLabel", true, false, 0x1000, 0x20, "7"},
    {"TextLabel", true, false, 0x2000, 0x20, "12"},  {"WordCell", false, true, 0x0200, 1, "3"},
    {"StringCell", false, false, 0x3000, 0x20, "7"},
};
// A TextTag label's characters.
constexpr size_t kTextLength = 20;
// An OS-C string's bytes, its NUL included.
constexpr size_t kStringBytes = 64;

// The writers of a web form, bound by name to words its unit's web server names: a label
// LabelN and a one-cell grid CellsN a row, their tags LABELN and CELLN at BASE + N.
struct SWebWriter
{
    const char* prefix;
    bool label;
    uint16_t base;
    uint16_t Slot(int row) const { return uint16_t(base + row); }
    std::string Tag(int row) const { return std::string(prefix) + std::to_string(row); }
};
constexpr SWebWriter kWebWriters[] = {{"LABEL", true, 0x0400}, {"CELL", false, 0x0500}};
constexpr int kWebRows = 6;

// A value a script writes, and what the unit holds after it or what the script is told, for a
// Word tag and for a text tag, through the driver.
struct SValue
{
    const char* what;
    const char* script; // VBScript
    std::optional<uint16_t> word;
    std::string wordRefusal;
    std::optional<std::string> text;
    std::string textRefusal;
};

// Text1 is typed "75", recorded into Entry.
const std::vector<SValue>& WrittenValues()
{
    static const std::vector<SValue> values = {
        {"a text", "\"Valve\"", std::nullopt, NotANumber("Valve"), "Valve", ""},
        {"an empty text", "\"\"", std::nullopt, NotANumber(""), "", ""},
        {"a number as text", "\"12\"", 12, "", "12", ""},
        {"a date", "DateSerial(2026, 3, 4)", 46085, "", "3/4/2026", ""},
        {"Null", "Null", std::nullopt, kNull, std::nullopt, kNull},
        {"Empty", "Empty", 0, "", "", ""},
        {"True", "True", 1, "", "True", ""},
        {"past a word", "\"70000\"", std::nullopt,
         "6 The value is not written: 70000 is outside the range 0 to 65535.", "70000", ""},
        {"a fraction as text", "\"7.5\"", std::nullopt,
         "380 The value is not written: 7.5 is not a whole number, and the tag holds whole numbers only.",
         "7.5", ""},
        {"an edit's text", "Text1.Text", 75, "", "75", ""},
        {"an edit's recorded variable", "Entry.Value", 75, "", "75", ""},
    };
    return values;
}

// A script's text as a description line carries it.
std::string Escaped(const std::string& script)
{
    std::string escaped;
    for (char c : script) {
        if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\x0A";
        else
            escaped += c;
    }
    return escaped;
}

// The script line that writes `value` with the writer's control of the row.
std::string WriteLine(const SWriter& writer, int row, const std::string& value)
{
    if (writer.label)
        return std::string(writer.name) + std::to_string(row) + ".Value = " + value + "\n";
    return std::string(writer.name) + "s.Cellvalue(0, " + std::to_string(row) + ") = " + value + "\n";
}

// Tries a write and shows what Err says of it, tagged.
std::string TryWrite(const std::string& tag, const std::string& write)
{
    return write + "MsgBox \"" + tag + " \" & Err.Number & \" \" & Err.Description\nErr.Clear\n";
}

// The Modbus/TCP writes (functions 5, 6, 15, 16: after the 7 bytes of the header, the function and
// the first register) whose first register is in [first, first + count).
std::vector<unitsim::CRequestRecord> WritesAt(const std::vector<unitsim::CRequestRecord>& log, uint16_t first,
                                              uint16_t count)
{
    std::vector<unitsim::CRequestRecord> writes;
    for (const unitsim::CRequestRecord& request : log) {
        if (request.bytes.size() < 10)
            continue;
        const uint8_t function = request.bytes[7];
        const uint16_t address = uint16_t(request.bytes[8] << 8 | request.bytes[9]);
        if ((function == 5 || function == 6 || function == 15 || function == 16) && address >= first &&
            address - first < count)
            writes.push_back(request);
    }
    return writes;
}

// The writes the unit's web server was asked for, in order: each as "TAG VALUE", the tag by
// the unit's name of it.
std::vector<std::string> WebWrites(const std::vector<unitsim::CHttpLogRecord>& log)
{
    std::vector<std::string> writes;
    for (const unitsim::CHttpLogRecord& record : log) {
        if (record.target.rfind("/system/settagvalue", 0) != 0)
            continue;
        unitsim::CHttpMessage request;
        request.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
        request.body = record.body;
        try {
            unitsim::CWebRecordReader reader(unitsim::PostedRecord(request));
            const uint32_t id = reader.Dword();
            const unitsim::CWebValue value = reader.Variant();
            std::string tag = "tag " + std::to_string(id);
            for (const SWebWriter& writer : kWebWriters)
                for (int row = 0; row < kWebRows; ++row)
                    if (id == (0x10000u | writer.Slot(row)))
                        tag = writer.Tag(row);
            char number[32];
            std::snprintf(number, sizeof number, "%g", value.Number());
            writes.push_back(tag + " " +
                             (value.IsNumber()               ? std::string(number)
                              : value.vt == unitsim::kVtBstr ? "\"" + value.text + "\""
                                                             : "vt" + std::to_string(value.vt)));
        } catch (const unitsim::CWebRecordError& error) {
            writes.push_back(record.target + " unreadable: " + error.why);
        }
    }
    return writes;
}

class QxHostWrites : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite()
    {
        MakeFolder("qxhost-writes", {QXHOST_VIEWER, QXHOST_MULTIPELLIN, QXHOST_PELLINX});
    }
    void SetUp() override { StartUnit(UnitText().c_str()); }

    // A family-5 unit granting level 2; each writer's word slots hold 9999 and its text slots the
    // old text; the words its web server names for the web form's writers hold 9999 too.
    static std::string UnitText()
    {
        std::string unit = "station 1\ndefaultstation NORTH\ndevice family=5 name=NORTH\nuser \"\" level=2\n";
        const int rows = int(WrittenValues().size()) + 2;
        for (const SWriter& writer : kWriters)
            for (int row = 0; row < rows; ++row)
                unit += writer.number
                            ? "word " + std::to_string(writer.Slot(row)) + " 9999\n"
                            : "oscstring " + std::to_string(writer.Slot(row)) + " \"" + kOldText + "\"\n";
        for (const SWebWriter& writer : kWebWriters)
            for (int row = 0; row < kWebRows; ++row)
                unit += "word " + std::to_string(writer.Slot(row)) + " 9999\nwebtag NORTH." +
                        writer.Tag(row) + " " + std::to_string(writer.Slot(row)) + " word\n";
        // The words of the writes asked while the connection changes.
        unit += "word " + std::to_string(kBlockerSlot) + " 9999 9999 9999 9999\n";
        return unit;
    }

    // The head of a form on the unit through the driver (type 2, its Modbus/TCP port) or through
    // its web server (type 1). The station's file is what a designer gives every station: without
    // one a data-bound control starts no engine.
    static std::string FormHead(bool web, const char* size)
    {
        return std::string(web ? "form type=1 text=\"Writes\"\nstation 1 name=\"North\" file=\"north.stn\"\n"
                               : "form type=2 text=\"Writes\"\n"
                                 "station 1 name=\"North\" file=\"north.stn\" slave=1 port=@MODBUS@\n"
                                 "values portflag=1\n") +
               "local Entry string value=\"\"\npage " + size +
               " viewer=1 autorecord=1\nlayer 0 \"Everyone\"\n";
    }

    // Runs the unit's form in qxhost, headless, in the C locale (a "." decimal sign, dates as
    // 3/4/2026), with the steps of the input; the boxes it showed.
    SRun Run(const std::string& form, const char* size, const std::string& steps)
    {
        const std::filesystem::path input = *s_folder / "steps.input";
        std::ofstream(input) << steps;
        return RunCommand(
            "LC_ALL=C timeout 300 " + Quote(QXHOST_PROGRAM) + " --events --answer ok --settle 500 --size " +
            size + " --input " + Quote(input.string()) + " --png " + Quote((*s_folder / "out.png").string()) +
            " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + form);
    }

    // A form of a Word label at one register, a grid of one cell and buttons (name, left, script):
    // the cell is bound to its register by each script, as a form's script binds it.
    static std::string LabelAndCellForm(bool web, uint16_t labelSlot,
                                        const std::vector<std::pair<std::string, std::string>>& buttons)
    {
        std::string form = FormHead(web, "300 160") +
                           "object CDynLabel WordLabel 10 10 120 40 layer=0 clsid=PellinX.DynLabelCtrl.1 "
                           "ocx.Address=" +
                           std::to_string(labelSlot) +
                           " ocx.Type=3\nobject CDynGrid WordCells 130 10 290 80 layer=0 "
                           "clsid=PellinX.DynGridCtrl.1 ocx.RowsNb=1\n";
        int left = 10;
        for (const auto& [name, script] : buttons) {
            form += "object CBorderOb " + name + " " + std::to_string(left) + " 100 " +
                    std::to_string(left + 80) + " 140 layer=0 BackColor=255 script.Click=\"" +
                    Escaped(script) + "\"\n";
            left += 90;
        }
        return form;
    }

    // The unit as it was at the start, its logs empty.
    void ResetUnit()
    {
        std::string error;
        ASSERT_TRUE(m_sim.LoadUnitText(UnitText(), &error)) << error;
        m_sim.ClearRequestLog();
        m_sim.ClearHttpLog();
    }

    // What a text slot holds as its reader takes it: the characters up to the NUL, two a word,
    // the first in the high byte.
    std::string TextAt(uint16_t address, size_t most) const
    {
        std::string text;
        for (size_t i = 0; i < most; ++i) {
            const uint16_t word = m_sim.Word(uint16_t(address + i / 2));
            const char c = char(i % 2 == 0 ? word >> 8 : word & 0xFF);
            if (c == 0)
                break;
            text.push_back(c);
        }
        return text;
    }
};

// Every writer given every value, one button a value (its script writes the value with each
// writer in turn), through the driver and through the unit's web server. These controls are bound
// by address: the unit's web server never names their tags, so over the web every value that is
// one is refused as having nowhere to go, and nothing is sent.
TEST_F(QxHostWrites, EveryWriterGivesTheUnitTheValueOrTellsTheScriptWhy)
{
    const std::vector<SValue>& values = WrittenValues();
    const int rows = int(values.size());
    const auto form = [&](bool web) {
        std::string objects = "object CEditCtrlOb Text1 10 300 130 325 layer=0 ValueID=65280\n";
        for (int row = 0; row < rows; ++row) {
            const std::string r = std::to_string(row);
            const int top = 10 + 25 * row;
            const auto rect = [&](int left, int right) {
                return std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
                       std::to_string(top + 20);
            };
            std::string script = "On Error Resume Next\n";
            int left = 70;
            for (const SWriter& writer : kWriters) {
                const std::string slot = std::to_string(writer.Slot(row));
                if (writer.label) {
                    objects +=
                        "object CDynLabel " + std::string(writer.name) + r + " " + rect(left, left + 60) +
                        " layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=" + slot +
                        " ocx.Type=" + writer.type +
                        (writer.TextTag() ? " ocx.LengthMax=" + std::to_string(kTextLength) : std::string()) +
                        "\n";
                    left += 70;
                } else {
                    const std::string cell = std::string(writer.name) + "s.Cell";
                    script += cell + "Address(0, " + r + ") = " + slot + "\n" + cell + "Type(0, " + r +
                              ") = " + writer.type + "\n";
                }
                script += TryWrite(writer.name, WriteLine(writer, row, values[size_t(row)].script));
            }
            objects += "object CBorderOb Write" + r + " " + rect(10, 60) +
                       " layer=0 BackColor=255 script.Click=\"" + Escaped(script) + "\"\n";
        }
        const std::string grid =
            " layer=0 clsid=PellinX.DynGridCtrl.1 ocx.RowsNb=" + std::to_string(rows) + "\n";
        objects += "object CDynGrid WordCells 290 10 400 290" + grid +
                   "object CDynGrid StringCells 410 10 520 290" + grid;
        return FormHead(web, "530 340") + objects;
    };
    // Text1 typed and recorded, then each value's button.
    std::string steps = "click 70 312\ntype 75\nkey RETURN\n";
    for (int row = 0; row < rows; ++row)
        steps += "click 35 " + std::to_string(20 + 25 * row) + "\n";

    for (const bool web : {false, true}) {
        SCOPED_TRACE(web ? "through the web server" : "through the driver");
        const std::string name = web ? "webvalues" : "values";
        MakeForm(name, form(web));
        ResetUnit();
        const SRun run = Run(name + ".dfn", "530x340", steps);
        // The host lived through every write and ended as it should.
        ASSERT_EQ(run.status, 0) << run;

        std::vector<std::string> expected;
        for (const SValue& value : values)
            for (const SWriter& writer : kWriters) {
                // Over the web what is no value of the tag's type (13), no whole number for a
                // whole-number type (380) or past its range (6) is refused as through the driver,
                // before anything looks for the tag; anything else has nowhere to go.
                std::string told = writer.number ? value.wordRefusal : value.textRefusal;
                if (web && told.rfind("13 ", 0) != 0 && told.rfind("380 ", 0) != 0 && told.rfind("6 ", 0) != 0)
                    told = writer.label ? kLabelNowhere : kCellNowhere;
                expected.push_back("box " + std::string(writer.name) + " " + (told.empty() ? "0 " : told));
            }
        EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box "}), expected) << run;

        const std::vector<unitsim::CRequestRecord> log = m_sim.RequestLog();
        for (int row = 0; row < rows; ++row) {
            const SValue& value = values[size_t(row)];
            for (const SWriter& writer : kWriters) {
                SCOPED_TRACE(std::string(value.what) + " with " + writer.name);
                const uint16_t slot = writer.Slot(row);
                const bool written = !web && (writer.number ? value.wordRefusal : value.textRefusal).empty();
                if (!written) {
                    EXPECT_TRUE(WritesAt(log, slot, writer.step).empty());
                }
                if (writer.number) {
                    EXPECT_EQ(m_sim.Word(slot), written ? *value.word : 9999);
                } else {
                    EXPECT_EQ(TextAt(slot, writer.TextTag() ? kTextLength : kStringBytes),
                              written ? *value.text : std::string(kOldText));
                }
            }
        }
        if (web) {
            EXPECT_TRUE(Requests("/system/settagvalue").empty());
        }
    }
}

// A web form's label and cell bound by name to words its unit's web server names (as the viewer
// binds a tag of the default station of a project: the form's station file a project, the name
// without a station), each given a value: the unit's web server is asked to write the tag the
// cycle's reply named, with the value meant, or nothing is sent and the script is told why. The
// unit refuses the first row's writes with words of its own: the label's and the cell's script
// hear them.
TEST_F(QxHostWrites, OverTheWebServerALabelAndACellBoundByNameWriteTheirTagOrTellWhy)
{
    const std::string refusal = "the tag is locked";
    struct SWebValue
    {
        const char* what;
        const char* script;
        std::string told;             // to the label's and the cell's script
        std::optional<uint16_t> held; // the word after it, else it keeps 9999
        const char* sent;             // the value the web server took, null: nothing sent
    };
    const SWebValue values[kWebRows] = {
        {"a write the unit refuses", "5", "57 The value could not be written to the unit: " + refusal,
         std::nullopt, "5"},
        {"a number", "321", "0 ", 321, "321"},
        {"a number as text", "\"12\"", "0 ", 12, "12"},
        {"a text that is no number", "\"Valve\"", NotANumber("Valve"), std::nullopt, nullptr},
        {"Null", "Null", kNull, std::nullopt, nullptr},
        // A word's Empty is 0, as through the driver.
        {"Empty", "Empty", "0 ", 0, "0"},
    };
    std::string form = "form type=1 text=\"Web writes\"\nstation 1 name=\"North\" file=\"north.gmk\"\n"
                       "page 340 240 viewer=1\nlayer 0 \"Everyone\"\n";
    std::string ready = "MsgBox \"ready\"";
    std::string steps = "wait 3000\nclick 35 222\n";
    std::vector<std::string> expected{"box ready"};
    std::vector<std::string> sent;
    for (int row = 0; row < kWebRows; ++row) {
        const SWebValue& value = values[row];
        const std::string r = std::to_string(row);
        const std::string top = std::to_string(10 + 30 * row);
        const std::string bottom = std::to_string(35 + 30 * row);
        const std::string label = "Label" + r;
        const std::string cells = "Cells" + r;
        form += "object CDynLabel " + label + " 70 " + top + " 170 " + bottom +
                " layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.StationFile=\"north.gmk\" ocx.TagName=\"" +
                kWebWriters[0].Tag(row) + "\" ocx.Type=3\n";
        form += "object CDynGrid " + cells + " 180 " + top + " 330 " + bottom +
                " layer=0 clsid=PellinX.DynGridCtrl.1 ocx.RowsNb=1 ocx.StationFile=\"north.gmk\" "
                "ocx.Columns.Item(0).TagName=\"" +
                kWebWriters[1].Tag(row) + "\"\n";
        const std::string script = "On Error Resume Next\n" +
                                   TryWrite(label, label + ".Value = " + value.script + "\n") +
                                   TryWrite(cells, cells + ".Cellvalue(0, 0) = " + value.script + "\n");
        form += "object CBorderOb Write" + r + " 10 " + top + " 60 " + bottom +
                " layer=0 BackColor=255 script.Click=\"" + Escaped(script) + "\"\n";
        ready += " & \" \" & " + label + ".Value & \" \" & " + cells + ".Cellvalue(0, 0)";
        steps += "click 35 " + std::to_string(22 + 30 * row) + "\n";
        expected[0] += " 9999 9999";
        for (const std::string& writer : {label, cells})
            expected.push_back("box " + writer + " " + value.told);
        if (value.sent)
            for (const SWebWriter& writer : kWebWriters)
                sent.push_back(writer.Tag(row) + " " + value.sent);
    }
    // Shows what the controls read once the cycle's replies named their tags.
    form += "object CBorderOb Ready 10 210 60 235 layer=0 BackColor=255 script.Click=\"" + Escaped(ready) +
            "\"\n";
    MakeForm("webnames", form);
    ResetUnit();
    // The unit's words for the first two writes it is asked for: the first row's.
    unitsim::CHttpFault locked;
    locked.path = "/system/settagvalue.bin";
    locked.kind = unitsim::HttpFaultKind::ErrorText;
    locked.times = 2;
    locked.text = refusal;
    m_sim.InjectHttpFault(locked);

    const SRun run = Run("webnames.dfn", "340x240", steps);
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box "}), expected) << run;
    EXPECT_EQ(WebWrites(m_sim.HttpLog()), sent);
    for (int row = 0; row < kWebRows; ++row)
        for (const SWebWriter& writer : kWebWriters) {
            SCOPED_TRACE(std::string(values[row].what) + " with " + writer.Tag(row));
            EXPECT_EQ(m_sim.Word(writer.Slot(row)), values[row].held.value_or(9999));
        }
}

// The form closes its connection and, in the same script, writes a label and a cell: nothing is
// sent, and each is told that the form closed it. Through the driver a write before the Close
// reaches the unit, so the words written after it would show.
TEST_F(QxHostWrites, AfterTheFormsCloseNothingIsSentAndEachWriteSaysWhy)
{
    const int row = int(WrittenValues().size());
    const uint16_t labelSlot = kWriters[0].Slot(row);
    const uint16_t cellSlot = kWriters[3].Slot(row);
    const std::string bind =
        "On Error Resume Next\nWordCells.CellAddress(0, 0) = " + std::to_string(cellSlot) +
        "\nWordCells.CellType(0, 0) = 3\n";
    const std::vector<std::pair<std::string, std::string>> buttons = {
        {"Before", bind + TryWrite("before label", "WordLabel.Value = 1\n") +
                       TryWrite("before cell", "WordCells.Cellvalue(0, 0) = 1\n")},
        {"Close", bind + "CommunicationManager.Close\n" + TryWrite("label", "WordLabel.Value = 5\n") +
                      TryWrite("cell", "WordCells.Cellvalue(0, 0) = 6\n")},
    };
    for (const bool web : {false, true}) {
        SCOPED_TRACE(web ? "through the web server" : "through the driver");
        const std::string form = web ? "webclose" : "close";
        MakeForm(form, LabelAndCellForm(web, labelSlot, buttons));
        ResetUnit();
        const SRun run = Run(form + ".dfn", "300x160", "click 50 120\nclick 140 120\n");
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box "}),
                  (std::vector<std::string>{"box before label " + (web ? kLabelNowhere : "0 "),
                                            "box before cell " + (web ? kCellNowhere : "0 "),
                                            "box label " + kClosed, "box cell " + kClosed}))
            << run;
        // One write each, the one before the Close.
        const std::vector<unitsim::CRequestRecord> log = m_sim.RequestLog();
        EXPECT_EQ(WritesAt(log, labelSlot, 1).size(), web ? 0u : 1u);
        EXPECT_EQ(WritesAt(log, cellSlot, 1).size(), web ? 0u : 1u);
        EXPECT_EQ(m_sim.Word(labelSlot), web ? 9999 : 1);
        EXPECT_EQ(m_sim.Word(cellSlot), web ? 9999 : 1);
        EXPECT_TRUE(Requests("/system/settagvalue").empty());
    }
}

// The unit refuses the writes of one word of a label and one of a cell (an exception reply to
// function 6 at each): the cell's put fails as the label's does, with the driver's reason, and
// neither word changes.
TEST_F(QxHostWrites, ACellsWriteTheUnitRefusesFailsAsALabelsDoes)
{
    const int row = int(WrittenValues().size()) + 1;
    const uint16_t labelSlot = kWriters[0].Slot(row);
    const uint16_t cellSlot = kWriters[3].Slot(row);
    for (const uint16_t slot : {labelSlot, cellSlot}) {
        unitsim::CFault refusal{unitsim::FaultKind::Exception, 0};
        refusal.exceptionCode = 2;
        refusal.match = {6, uint8_t(slot >> 8), uint8_t(slot)};
        m_sim.InjectFault(refusal);
    }
    MakeForm("refused",
             LabelAndCellForm(false, labelSlot,
                              {{"Write", "On Error Resume Next\nWordCells.CellAddress(0, 0) = " +
                                             std::to_string(cellSlot) + "\nWordCells.CellType(0, 0) = 3\n" +
                                             TryWrite("label", "WordLabel.Value = 5\n") +
                                             TryWrite("cell", "WordCells.Cellvalue(0, 0) = 6\n")}}));
    const SRun run = Run("refused.dfn", "300x160", "click 50 120\n");
    ASSERT_EQ(run.status, 0) << run;
    const std::string refused = "57 The value could not be written to the unit: Illegal Data Address";
    EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box "}),
              (std::vector<std::string>{"box label " + refused, "box cell " + refused}))
        << run;
    const std::vector<unitsim::CRequestRecord> log = m_sim.RequestLog();
    EXPECT_FALSE(WritesAt(log, labelSlot, 1).empty());
    EXPECT_FALSE(WritesAt(log, cellSlot, 1).empty());
    EXPECT_EQ(m_sim.Word(labelSlot), 9999);
    EXPECT_EQ(m_sim.Word(cellSlot), 9999);
}

// A write is whole when it is asked: while it waits for its turn, a form's timer changes the
// engine's station, points the engine at another unit, closes and opens it, or asks a second
// write. Each writer (a label's put, a cell's put, the operator's dialog) is asked inside the
// wait of a write the unit answers 1.5 s late, and a second timer acts inside its own wait: the
// write reaches the station and unit it was asked of, or is refused with its reason, and nothing
// is sent twice or elsewhere (the units' request logs).
TEST_F(QxHostWrites, AWriteGoesToTheStationAndConnectionItWasAskedOfOrIsRefused)
{
    unitsim::CUnitSim other;
    unitsim::CUnitSimOptions options;
    options.unitText = UnitText();
    ASSERT_TRUE(other.Start(options)) << other.Error();
    const std::string moved = "The value is not written: the station or the connection to the unit changed while "
                              "it waited, and it goes only where it was asked to.";
    const struct
    {
        const char* name;
        std::string change; // the second timer's script
        bool refused;       // the write under test is refused as moved, else it and a second write go
    } changes[] = {
        {"station", "Engine.SlaveAddress = 7", true},
        {"port", "Engine.CommPort = \"127.0.0.1:" + std::to_string(other.ModbusTcpPort()) + "\"", true},
        {"reopen", "Engine.Close\nEngine.Open", true},
        {"second", "Second.Value = 6\nMsgBox \"second \" & Err.Number & \" \" & Err.Description", false},
    };
    const struct
    {
        const char* name;
        const char* write; // the first timer's script
        uint16_t slot;
        uint16_t value;
        bool script; // told by an error, else the operator by a box
        // The operator's dialog held while the second timer acts: the change comes before his
        // OK, and his value still goes only to the unit the dialog opened on.
        bool heldDialog = false;
    } writers[] = {
        {"label", "Target.Value = 5", kTargetSlot, 5, true},
        {"cell", "Cells.Cellvalue(0, 0) = 5", kCellSlot, 5, true},
        {"dialog", "Target.UserModification", kTargetSlot, 77, false},
        {"helddialog", "Target.UserModification", kTargetSlot, 77, false, true},
    };
    for (const auto& change : changes)
        for (const auto& writer : writers) {
            if (writer.heldDialog && !change.refused)
                continue;
            SCOPED_TRACE(std::string(change.name) + " while the " + writer.name + "'s write waits");
            const std::string name = std::string("whole") + change.name + writer.name;
            const std::string head = "form type=2 text=\"Whole\"\nstation 1 name=\"North\" file=\"north.stn\" slave=1 "
                                     "port=@MODBUS@\nvalues portflag=1\npage 400 200 viewer=1 "
                                     "script.Declarations=\"Dim Step\"\nlayer 0 \"Everyone\"\n";
            const auto label = [](const char* label, uint16_t slot, int left) {
                return "object CDynLabel " + std::string(label) + " " + std::to_string(left) + " 10 " +
                       std::to_string(left + 60) + " 40 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=" +
                       std::to_string(slot) + " ocx.Type=3 ocx.WriteLevelReq=1\n";
            };
            const std::string click = "On Error Resume Next\nCells.CellAddress(0, 0) = " + std::to_string(kCellSlot) +
                                      "\nCells.CellType(0, 0) = 3\nStep = 1\n" +
                                      TryWrite("blocker", "Blocker.Value = 1\n");
            const std::string first = "If Step = 1 Then\nStep = 2\nOn Error Resume Next\n" +
                                      TryWrite("w", std::string(writer.write) + "\n") + "End If\n";
            const std::string second = "If Step = 2 Then\nStep = 3\nOn Error Resume Next\n" + change.change +
                                       "\nMsgBox \"changed\"\nEnd If\n";
            std::string form = head + label("Blocker", kBlockerSlot, 10) + label("Target", kTargetSlot, 80) +
                               label("Second", kSecondSlot, 150) +
                               "object CDynGrid Cells 220 10 390 80 layer=0 clsid=PellinX.DynGridCtrl.1 "
                               "ocx.RowsNb=1\n"
                               "object CGMGenericOcx Engine 300 150 320 170 layer=0 clsid=PellinX.CommEngineCtrl.1 "
                               "ocx.CommPort=127.0.0.1:@MODBUS@ ocx.BaudRate=0 ocx.AutoStart=0\n"
                               "object CDynTimer First 160 150 190 180 layer=0 clsid=PellinX.TimerCtrl.1 "
                               "ocx.Period=50 event.1.Tick=\"" +
                               Escaped(first) +
                               "\"\nobject CDynTimer Second2 200 150 230 180 layer=0 clsid=PellinX.TimerCtrl.1 "
                               "ocx.Period=50 event.1.Tick=\"" +
                               Escaped(second) + "\"\nobject CBorderOb Go 10 150 90 190 layer=0 BackColor=255 "
                                                 "script.Click=\"" +
                               Escaped(click) + "\"\n";
            MakeForm(name, form);
            ResetUnit();
            other.ClearRequestLog();
            for (const uint8_t function : {6, 16}) {
                unitsim::CFault late{unitsim::FaultKind::Delay, 1};
                late.delay = std::chrono::milliseconds(1500);
                late.match = {function, uint8_t(kBlockerSlot >> 8), uint8_t(kBlockerSlot)};
                m_sim.InjectFault(late);
            }
            const SRun run = Run(name + ".dfn", "400x200",
                                 writer.heldDialog ? "wait 1500\ndialog 203 set 201 77 ok hold\nclick 50 170\nwait 600\n"
                                                   : "wait 1500\ndialog 203 set 201 77 ok\nclick 50 170\n");
            ASSERT_EQ(run.status, 0) << run;
            const std::vector<std::string> boxes = hosttest::LinesStartingWith(run.out, {"box "});
            std::vector<std::string> expected;
            if (change.refused) {
                expected = {"box changed", writer.script ? "box w 57 " + moved : "box " + moved};
                if (!writer.script)
                    expected.push_back("box w 0 ");
            } else {
                expected = {"box second 0 ", "box changed", "box w 0 "};
            }
            // The blocker holds the others back only once it is sent: on busy cores the change
            // may come while it still waits for its turn, and then it is refused as moved, as any
            // write asked of the connection before; its box says which.
            const std::vector<unitsim::CRequestRecord> log = m_sim.RequestLog();
            const bool blockerSent = !WritesAt(log, kBlockerSlot, 1).empty();
            EXPECT_TRUE(blockerSent || change.refused) << run;
            expected.push_back(blockerSent ? "box blocker 0 " : "box blocker 57 " + moved);
            EXPECT_EQ(boxes, expected) << run;

            // Every write of the unit's log went to station 1, once; none reached the other unit.
            for (const uint16_t slot : {kTargetSlot, kCellSlot, kSecondSlot})
                for (const unitsim::CRequestRecord& write : WritesAt(log, slot, 1))
                    EXPECT_EQ(write.bytes[6], 1) << "a write of " << slot << " went to another station";
            EXPECT_TRUE(WritesAt(other.RequestLog(), kTargetSlot, 3).empty());
            EXPECT_EQ(WritesAt(log, writer.slot, 1).size(), change.refused ? 0u : 1u);
            EXPECT_EQ(m_sim.Word(writer.slot), change.refused ? 9999 : writer.value);
            EXPECT_EQ(WritesAt(log, kSecondSlot, 1).size(), change.refused ? 0u : 1u);
            EXPECT_EQ(m_sim.Word(kSecondSlot), change.refused ? 9999 : 6);
        }
}

// A form's global code and its page's Initialize run before the form's connection is open and the
// viewer tells its controls to start the engine: a label's or a cell's write asked there, the
// first of its script, waits for that start and reaches the unit (read back from it), in every
// run. A form whose station names no file has no start to come: its writes are refused at once
// with the reason, and nothing is sent; so are they where the form's connection did not open (the
// viewer then tells its controls nothing), once the start is no longer awaited. Before, the first
// write was always refused.
TEST_F(QxHostWrites, AWriteAskedBeforeTheEngineStartedWaitsForTheStart)
{
    const struct
    {
        const char* name;
        const char* where; // the page's script that writes
        bool cellFirst;
        bool started = true;   // the viewer's controls start the engine, else none is to come:
        bool fileless = false; // its station names no file, else its port is 1 (nothing listens there)
    } forms[] = {
        {"initlabel", "Initialize", false},           {"initcell", "Initialize", true},
        {"globallabel", "Declarations", false},       {"globalcell", "Declarations", true},
        {"nostart", "Initialize", false, false, true}, {"deadport", "Initialize", false, false},
    };
    const std::string unreached = "70 The unit cannot be reached: the value is not written.";
    for (size_t i = 0; i < std::size(forms); ++i) {
        const std::string label = TryWrite("label", "WordLabel.Value = 77\n");
        const std::string cell = TryWrite("cell", "WordCells.Cellvalue(0, 0) = 78\n");
        const std::string script = "On Error Resume Next\nWordCells.CellAddress(0, 0) = " +
                                   std::to_string(kWriters[3].Slot(int(i))) + "\nWordCells.CellType(0, 0) = 3\n" +
                                   (forms[i].cellFirst ? cell + label : label + cell);
        std::string form = LabelAndCellForm(false, kWriters[0].Slot(int(i)), {});
        const std::string page = " viewer=1";
        form.insert(form.find(page) + page.size(),
                    " script." + std::string(forms[i].where) + "=\"" + Escaped(script) + "\"");
        const std::string missing = forms[i].fileless ? " file=\"north.stn\"" : " port=@MODBUS@";
        if (!forms[i].started)
            form.replace(form.find(missing), missing.size(), forms[i].fileless ? "" : " port=1");
        MakeForm(forms[i].name, form);
    }
    // The forms that write go three rounds; those with no start to come, whose runs wait for a
    // logon that never comes, the first.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ResetUnit();
        std::vector<std::pair<size_t, std::future<hosttest::SMeasuredRun>>> runs;
        for (size_t i = 0; i < std::size(forms); ++i) {
            const auto& f = forms[i];
            if (round > 0 && !f.started)
                continue;
            const std::vector<std::string> args{
                "--events", "--answer", "ok", "--settle", "500", "--size", "300x160", "--png",
                (*s_folder / (std::string(f.name) + ".png")).string(),
                "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + f.name + ".dfn"};
            runs.emplace_back(i, std::async(std::launch::async, [args] {
                                  return hosttest::RunMeasured(QXHOST_PROGRAM, args, 120, true);
                              }));
        }
        const std::vector<unitsim::CRequestRecord> log = [&] {
            for (auto& run : runs)
                run.second.wait();
            return m_sim.RequestLog();
        }();
        for (auto& [i, future] : runs) {
            const auto& f = forms[i];
            SCOPED_TRACE(f.name);
            const hosttest::SMeasuredRun run = future.get();
            EXPECT_EQ(run.status, 0) << run;
            EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
            const std::string label = "box label " + (f.started ? "0 " : unreached);
            const std::string cell = "box cell " + (f.started ? "0 " : unreached);
            const std::vector<std::string> told = f.cellFirst ? std::vector<std::string>{cell, label}
                                                               : std::vector<std::string>{label, cell};
            EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box label ", "box cell "}), told) << run;
            const uint16_t labelSlot = kWriters[0].Slot(int(i));
            const uint16_t cellSlot = kWriters[3].Slot(int(i));
            EXPECT_EQ(WritesAt(log, labelSlot, 1).size(), f.started ? 1u : 0u) << run;
            EXPECT_EQ(WritesAt(log, cellSlot, 1).size(), f.started ? 1u : 0u) << run;
            EXPECT_EQ(m_sim.Word(labelSlot), f.started ? 77 : 9999);
            EXPECT_EQ(m_sim.Word(cellSlot), f.started ? 78 : 9999);
        }
    }
}

// A form whose hosted engine talks to another unit, silent from its logon on, opens the next form
// once that unit has the logon (its timer opens it every second, and the next form is put in place
// then): the engine thread is in that logon, and the navigation's stop leaves it there ("still in
// a driver call"). The first form's station names no file, so that nothing but its engine control
// starts the engine. Its connection, once open, tells the label to start, which moves a running
// engine to the station's port unless the engine is in the silent unit's logon by then (which
// comes first depends on the load): the timer puts the engine back on the silent unit, so its
// logon gets there whichever came first. The next form's first write (its page's Initialize, or the
// operator's dialog on its label) waits for the connection the engine opens once that call ends: it
// reaches the next form's unit when the call ends within the write's bound (the silent unit goes
// away once the write says it waits), or is refused with the true reason when it does not, never as
// closed or changed. Nothing is written to the silent unit.
TEST_F(QxHostWrites, AFormsFirstWriteWaitsForTheConnectionBehindACallTheLastFormsStopLeft)
{
    const std::string behind = "The unit cannot be reached yet: the engine is still ending a call to the unit it "
                               "talked to before, and opens this connection only then. The value is not written.";
    constexpr const char* kLeft = "still in a driver call: it ends with it";
    constexpr const char* kWaits = "a write waits for its connection to open";
    const struct
    {
        const char* name;
        bool script;    // the page's Initialize writes 7, else the operator 88 through his dialog
        bool callEnds;  // the silent unit goes while the write waits, else it holds the call on
    } rows[] = {
        {"behindscriptends", true, true},
        {"behindscriptheld", true, false},
        {"behinddialogends", false, true},
        {"behinddialogheld", false, false},
    };
    const std::string here = "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/";
    const std::string label = "object CDynLabel Lbl 10 10 90 40 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=" +
                              std::to_string(kTargetSlot) + " ocx.Type=3 ocx.WriteLevelReq=1";
    // The module's trace says when the stop left the call and when the write waits.
    struct STrace
    {
        STrace() { setenv("QX_TRACE", "pellinx", 1); }
        ~STrace() { unsetenv("QX_TRACE"); }
    } trace;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        unitsim::CUnitSim silent;
        unitsim::CUnitSimOptions options;
        options.unitText = UnitText();
        ASSERT_TRUE(silent.Start(options)) << silent.Error();
        // Silent from the engine's logon on: the driver holds the engine thread in it for its
        // time-outs and retries (some 15 s).
        silent.InjectFault(unitsim::CFault{unitsim::FaultKind::Silence, 0});
        const std::string silentPort = "127.0.0.1:" + std::to_string(silent.ModbusTcpPort());
        const std::string next = std::string(row.name) + "next";
        MakeForm(row.name,
                 "form type=2 text=\"First\"\nstation 1 name=\"North\" slave=1 port=@MODBUS@\n"
                 "values portflag=1\npage 400 200 viewer=1 script.Declarations=\"Dim n\"\n"
                 "layer 0 \"Everyone\"\n" +
                     label + "\n"
                     "object CGMGenericOcx Engine 300 150 320 170 layer=0 clsid=PellinX.CommEngineCtrl.1 "
                     "ocx.CommPort=" + silentPort + " ocx.BaudRate=0 ocx.AutoStart=1\n"
                     "object CDynTimer T 160 150 190 180 layer=0 clsid=PellinX.TimerCtrl.1 ocx.Period=100 "
                     "event.1.Tick=\"" +
                     Escaped("n = n + 1\nIf Engine.CommPort <> \"" + silentPort + "\" Then Engine.CommPort = \"" +
                             silentPort + "\"\nIf n Mod 10 = 0 Then Page1.HtmlWindow.open \"" + here + next +
                             ".dfn\", \"_self\"") +
                     "\"\n");
        const std::string initialize = row.script ? "On Error Resume Next\nLbl.Value = 7\nMsgBox \"init \" & "
                                                    "Err.Number & \" \" & Err.Description\nMsgBox \"next\""
                                                  : "MsgBox \"next\"";
        MakeForm(next + "later", "form type=2 text=\"Next\"\nstation 1 name=\"North\" file=\"north.stn\" slave=1 "
                       "port=@MODBUS@\nvalues portflag=1\npage 400 200 viewer=1 script.Initialize=\"" +
                           Escaped(initialize) + "\"\nlayer 0 \"Everyone\"\n" + label + "\n");
        ResetUnit();
        const std::filesystem::path input = *s_folder / (std::string(row.name) + ".input");
        std::ofstream(input) << (row.script ? "wait 60000 for box next\n"
                                            : "dialog 203 set 201 88 ok\nwait 60000 for box next\nclick 50 25\n");
        // The next form is there once the engine's logon reached the silent unit: the timer's
        // navigation that finds it stops the engine in that call.
        std::atomic<bool> reached{false};
        std::thread placer([&] {
            for (int i = 0; i < 1200 && !reached; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                reached = !silent.RequestLog().empty();
            }
            std::filesystem::rename(*s_folder / "forms" / (next + "later.dfn"), *s_folder / "forms" / (next + ".dfn"));
        });
        // The silent unit goes once the write waits behind the call the stop left: the call ends.
        bool ended = false;
        const auto onOutput = [&](const std::string& out) {
            const size_t left = out.find(kLeft);
            if (row.callEnds && !ended && left != std::string::npos && out.find(kWaits, left) != std::string::npos) {
                silent.Stop();
                ended = true;
            }
        };
        const hosttest::SMeasuredRun run = hosttest::RunMeasured(
            QXHOST_PROGRAM,
            {"--events", "--answer", "ok", "--settle", "500", "--size", "400x200", "--png",
             (*s_folder / (std::string(row.name) + ".png")).string(), "--input", input.string(), here + row.name + ".dfn"},
            120, true, {}, onOutput);
        placer.join();
        const std::string& out = run.out;
        ASSERT_TRUE(reached) << out;
        EXPECT_EQ(run.status, 0) << out;
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
        // The navigation's stop left the thread in the silent unit's logon.
        ASSERT_NE(out.find(kLeft), std::string::npos)
            << "the stop left no call; requests that reached the silent unit: " << silent.RequestLog().size() << "\n"
            << out;
        EXPECT_EQ(ended, row.callEnds) << out;
        const std::vector<std::string> told =
            hosttest::LinesStartingWith(out, {"box init", "box The unit", "box The value"});
        if (row.script)
            EXPECT_EQ(told, std::vector<std::string>{"box init " + (row.callEnds ? std::string("0 ") : "70 " + behind)})
                << out;
        else
            EXPECT_EQ(told, row.callEnds ? std::vector<std::string>{} : std::vector<std::string>{"box " + behind})
                << out;
        const uint16_t value = row.script ? 7 : 88;
        EXPECT_EQ(WritesAt(m_sim.RequestLog(), kTargetSlot, 1).size(), row.callEnds ? 1u : 0u) << out;
        EXPECT_EQ(m_sim.Word(kTargetSlot), row.callEnds ? value : 9999) << out;
        EXPECT_TRUE(WritesAt(silent.RequestLog(), 0, 0xFFFF).empty()) << out;
        silent.Stop();
    }
}

// The engine thread sits in a silent unit's logon (the first form's engine control names it) when
// the first form's timer opens another form, or sets the engine's line (Parity). A form whose own
// engine control loads its stored line while the stop left that call, and a line put while the
// call goes on, never hold the window on it: the timer keeps ticking and the operator's close ends
// the run before the call does. Whatever the first form had asked of the engine ends with its run:
// the next form's first write reaches the next form's unit or is refused as behind the call, never
// sent to the first form's unit or to the silent one.
TEST_F(QxHostWrites, ALineSettingWaitsNotOnACallLeftOrHeldAndAStoppedFormsAsksEndWithIt)
{
    const std::string behind = "The unit cannot be reached yet: the engine is still ending a call to the unit it "
                               "talked to before, and opens this connection only then. The value is not written.";
    constexpr const char* kLeft = "still in a driver call: it ends with it";
    constexpr const char* kCallEnded = "timed out";
    const struct
    {
        const char* name;
        bool navigates; // to a form of another unit with an engine control, else the timer puts Parity
    } rows[] = {
        {"lineleft1", true},
        {"lineleft2", true},
        {"lineleft3", true},
        {"lineheld", false},
    };
    const std::string here = "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/";
    const std::string label = "object CDynLabel Lbl 10 10 90 40 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=" +
                              std::to_string(kTargetSlot) + " ocx.Type=3 ocx.WriteLevelReq=1";
    const auto engine = [](int port) {
        return "object CGMGenericOcx Engine 300 150 320 170 layer=0 clsid=PellinX.CommEngineCtrl.1 "
               "ocx.CommPort=127.0.0.1:" + std::to_string(port) + " ocx.BaudRate=0 ocx.AutoStart=1";
    };
    const auto timer = [](const std::string& tick) {
        return "object CDynTimer T 160 150 190 180 layer=0 clsid=PellinX.TimerCtrl.1 ocx.Period=100 event.1.Tick=\"" +
               Escaped("n = n + 1\n" + tick) + "\"";
    };
    struct STrace
    {
        STrace() { setenv("QX_TRACE", "pellinx", 1); }
        ~STrace() { unsetenv("QX_TRACE"); }
    } trace;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        unitsim::CUnitSim silent, other;
        unitsim::CUnitSimOptions options;
        options.unitText = UnitText();
        ASSERT_TRUE(silent.Start(options)) << silent.Error();
        ASSERT_TRUE(other.Start(options)) << other.Error();
        silent.InjectFault(unitsim::CFault{unitsim::FaultKind::Silence, 0});
        const std::string next = std::string(row.name) + "next";
        // The first form's station is this unit: its label asks the engine for this unit's
        // connection once the engine's first connection is open, which moves the engine there
        // unless it is in the silent unit's logon by then; the timer puts it back on the silent unit.
        const std::string silentPort = "127.0.0.1:" + std::to_string(silent.ModbusTcpPort());
        const std::string tick =
            "If Engine.CommPort <> \"" + silentPort + "\" Then Engine.CommPort = \"" + silentPort + "\"\n" +
            (row.navigates ? "If n Mod 10 = 0 Then Page1.HtmlWindow.open \"" + here + next + ".dfn\", \"_self\""
                           : "If n = 10 Then Engine.Parity = False\nIf n = 30 Then MsgBox \"ticked\"");
        MakeForm(row.name, "form type=2 text=\"First\"\nstation 1 name=\"North\" slave=1 port=@MODBUS@\n"
                           "values portflag=1\npage 400 200 viewer=1 script.Declarations=\"Dim n\"\n"
                           "layer 0 \"Everyone\"\n" +
                               label + "\n" + engine(silent.ModbusTcpPort()) + "\n" + timer(tick) + "\n");
        // The next form is the other unit's, with its own engine control (its stored line loads).
        const std::string otherPort = std::to_string(other.ModbusTcpPort());
        MakeForm(next + "later",
                 "form type=2 text=\"Next\"\nstation 1 name=\"North\" file=\"north.stn\" slave=1 port=" + otherPort +
                     "\nvalues portflag=1\npage 400 200 viewer=1 script.Declarations=\"Dim n\" script.Initialize=\"" +
                     Escaped("On Error Resume Next\nLbl.Value = 7\nMsgBox \"init \" & Err.Number & \" \" & "
                             "Err.Description") +
                     "\"\nlayer 0 \"Everyone\"\n" + label + "\n" + engine(other.ModbusTcpPort()) + "\n" +
                     timer("If n = 20 Then MsgBox \"ticked\"") + "\n");
        ResetUnit();
        const std::filesystem::path input = *s_folder / (std::string(row.name) + ".input");
        std::ofstream(input) << "wait 60000 for box ticked\nclose\n";
        // The timer's navigation finds the next form once the engine's logon reached the silent
        // unit; the put waits for the same.
        std::atomic<bool> reached{false};
        std::thread placer([&] {
            for (int i = 0; i < 1200 && !reached; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                reached = !silent.RequestLog().empty();
            }
            std::filesystem::rename(*s_folder / "forms" / (next + "later.dfn"), *s_folder / "forms" / (next + ".dfn"));
        });
        const hosttest::SMeasuredRun run = hosttest::RunMeasured(
            QXHOST_PROGRAM,
            {"--events", "--answer", "ok", "--settle", "500", "--size", "400x200", "--png",
             (*s_folder / (std::string(row.name) + ".png")).string(), "--input", input.string(), here + row.name + ".dfn"},
            120, true);
        placer.join();
        const std::string& out = run.out;
        ASSERT_TRUE(reached) << out;
        EXPECT_EQ(run.status, 0) << out;
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
        // The silent unit's call ends with the driver's time-outs (some 15 s): the timer's box and
        // the close both came before it, and the script was not stopped for the engine's time.
        const size_t ticked = out.find("box ticked");
        ASSERT_NE(ticked, std::string::npos) << out;
        EXPECT_EQ(out.find(kCallEnded), std::string::npos) << out;
        EXPECT_EQ(out.find("The script was stopped"), std::string::npos) << out;
        if (row.navigates) {
            ASSERT_NE(out.find(kLeft), std::string::npos) << out;
            const std::vector<std::string> told = hosttest::LinesStartingWith(out, {"box init"});
            ASSERT_EQ(told.size(), 1u) << out;
            const bool written = told[0] == "box init 0 ";
            if (!written) {
                EXPECT_EQ(told[0], "box init 70 " + behind) << out;
            }
            EXPECT_EQ(WritesAt(other.RequestLog(), kTargetSlot, 1).size(), written ? 1u : 0u) << out;
            EXPECT_EQ(other.Word(kTargetSlot), written ? 7 : 9999) << out;
        }
        EXPECT_TRUE(WritesAt(m_sim.RequestLog(), 0, 0xFFFF).empty()) << out;
        EXPECT_TRUE(WritesAt(silent.RequestLog(), 0, 0xFFFF).empty()) << out;
        silent.Stop();
        other.Stop();
    }
}

// The unit falls silent from the engine's logon on (its logons go unanswered, and the driver holds
// the engine thread in the logon for its time-outs and retries); the operator writes a label
// through its dialog, is told the unit did not take it, and closes the window. qxhost ends within a
// few seconds of the close, not when the driver gives the logon up, and no box comes after the
// window is gone (the engine's box of the failed logon is dropped).
TEST_F(QxHostWrites, AUnitSilentFromItsLogonHoldsNeitherTheCloseNorABoxAfterIt)
{
    using Clock = std::chrono::steady_clock;
    // The form's station names no port: the engine control the form hosts is the one connection,
    // so nothing of the viewer's waits on the unit.
    MakeForm("silentlogon",
             "form type=2 text=\"Silent\"\nstation 1 name=\"North\" file=\"north.stn\" slave=1\npage 300 160 "
             "viewer=1\nlayer 0 \"Everyone\"\n"
             "object CGMGenericOcx Engine 250 120 270 140 layer=0 clsid=PellinX.CommEngineCtrl.1 "
             "ocx.CommPort=127.0.0.1:@MODBUS@ ocx.BaudRate=0 ocx.AutoStart=1\n"
             "object CDynLabel Target 10 10 120 40 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=" +
                 std::to_string(kTargetSlot) + " ocx.Type=3 ocx.WriteLevelReq=1\n");
    ResetUnit();
    unitsim::CFault silent{unitsim::FaultKind::Silence, 0};
    silent.match = {0x1F};
    m_sim.InjectFault(silent);
    const std::filesystem::path input = *s_folder / "silentlogon.input";
    std::ofstream(input) << "wait 500\ndialog 203 set 201 77 ok\nclick 40 25\nclose\n";
    const tooltest::SToolRun run = tooltest::RunTool(
        "/bin/sh",
        {"-c", "exec \"$0\" \"$@\" 2>&1", QXHOST_PROGRAM, "--events", "--answer", "ok", "--settle", "500", "--size",
         "300x160", "--input", input.string(), "--png", (*s_folder / "out.png").string(),
         "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/silentlogon.dfn"},
        {{"LC_ALL", "C"}}, "", {}, 90000);
    const Clock::time_point end = Clock::now();
    const std::string out = run.Text();
    EXPECT_EQ(run.status, 0) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    size_t told = run.lines.size();
    for (size_t i = 0; i < run.lines.size(); ++i)
        if (run.lines[i].rfind("box The value is not written", 0) == 0 || run.lines[i].rfind("box The unit did not", 0) == 0)
            told = i;
    ASSERT_LT(told, run.lines.size()) << out;
    for (size_t i = told + 1; i < run.lines.size(); ++i)
        EXPECT_NE(run.lines[i].rfind("box ", 0), 0u) << "a box after the window closed\n" << out;
    // After the box: the step's settling (5 s with no logon of the viewer's), the close, the
    // engine's stop (at most 2 s) and the module's end (at most 1 s), not the driver's logon.
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(end - run.times[told]).count(), 10000) << out;
}

} // namespace

#endif

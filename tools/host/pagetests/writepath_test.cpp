// Every way an operator writes a label's or a grid cell's value, run as a user runs qxhost's
// page mode against the simulated unit: the label's dialogs, the grid's editor, its lists and its
// toggle, each given texts, empty texts and numbers; typed numbers of each numeric type at its
// limits and past them, in the C form and in a locale of decimal commas; engineer-format
// terminals of 0, 1 and 3 decimals; a write to a unit that fell silent, which must hold
// neither the page's timer nor the end of the run, and is never sent again once told; a write on
// the page's first step, before the engine's first open. A value is written as meant, or refused with
// its reason while nothing reaches the unit (its request log holds no write of its registers).
#include "../../common/tests/toolrun.h"
#include "unitpage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using hosttest::SRun;

// What the unit keeps of a text: two characters a register, the first in the high byte, the
// rest of `registers` zero.
std::vector<uint16_t> TextWords(const std::string& text, size_t registers)
{
    std::vector<uint16_t> words(registers, 0);
    for (size_t i = 0; i < text.size() && i / 2 < registers; ++i)
        words[i / 2] |= uint16_t(uint8_t(text[i]) << (i % 2 == 0 ? 8 : 0));
    return words;
}

// An OS-C string as the unit keeps it: its characters and the NUL that ends it.
std::vector<uint16_t> OscWords(const std::string& text)
{
    return TextWords(text, text.size() / 2 + 1);
}

// The words a unit text's `word` line gives `count` registers of `words` repeated.
std::string WordLine(uint16_t address, const std::vector<uint16_t>& words, size_t count)
{
    std::string line = "word " + std::to_string(address);
    for (size_t i = 0; i < count; ++i)
        for (uint16_t word : words)
            line += " " + std::to_string(word);
    return line + "\n";
}

// The boxes of the module's strings that tell why a value is not written (C form: sign ".").
std::string NotANumber(const std::string& typed, const char* sign = ".")
{
    return "box [5551] The value is not written: \"" + typed + "\" is not a number (the decimal sign is " +
           sign + ").";
}
std::string OutOfRange(const std::string& number, const std::string& low, const std::string& high)
{
    return "box [5552] The value is not written: " + number + " is outside the range " + low + " to " +
           high + ".";
}
std::string NotWhole(const std::string& number)
{
    return "box [5553] The value is not written: " + number +
           " is not a whole number, and the tag holds whole numbers only.";
}
std::string NotATime(const std::string& number)
{
    return "box [5581] The value cannot be changed as a time: " + number +
           " is not a time of day in whole minutes, from 0 (00:00) to 1439 (23:59).";
}
// A float's range as the operator is told it.
const std::string kFloatLow = "-3.40282346638529e+38";
const std::string kFloatHigh = "3.40282346638529e+38";

constexpr uint16_t kSix = 0x40C0;   // the float 6.0's high word
constexpr uint16_t kEight = 0x4100; // 8.0's

// Where the line that begins with `prefix` starts, from `from` on; npos when none does.
size_t LineAt(const std::string& out, const std::string& prefix, size_t from = 0)
{
    if (from == 0 && out.rfind(prefix, 0) == 0)
        return 0;
    const size_t at = out.find("\n" + prefix, from == 0 ? 0 : from - 1);
    return at == std::string::npos ? at : at + 1;
}

// The lines of `out` after the first that begins with `after` (from the start when empty) up to
// the next that begins with `until` (to the end when empty or none).
std::string Between(const std::string& out, const std::string& after, const std::string& until)
{
    size_t from = 0;
    if (!after.empty()) {
        from = LineAt(out, after);
        if (from == std::string::npos)
            return {};
        from = out.find('\n', from);
        from = from == std::string::npos ? out.size() : from + 1;
    }
    const size_t to = until.empty() ? std::string::npos : LineAt(out, until, from);
    return out.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Registers as a failure shows them.
std::string Shown(const std::vector<uint16_t>& words)
{
    std::string text;
    for (uint16_t word : words)
        text += (text.empty() ? "" : " ") + std::to_string(word);
    return text;
}

bool HasFault(const std::string& out)
{
    for (const char* fault :
         {"AddressSanitizer", "LeakSanitizer", "runtime error", "terminate", "double free"})
        if (out.find(fault) != std::string::npos)
            return true;
    return false;
}

// One value's registers in the unit: its first register, how many, bits or words.
struct SPlace
{
    uint16_t address;
    size_t count;
    bool bit = false;
};

// A grid column of one type whose cells each take one entry of the operator's.
struct SEntry
{
    std::string typed;          // the text typed; empty: the editor's text deleted
    std::string box;            // the box the operator is shown; empty: none
    std::vector<uint16_t> held; // the cell's registers afterwards; empty: as they were
};
struct SColumn
{
    const char* what;
    int type;
    int format;
    uint16_t address;
    int increment;
    std::vector<SEntry> entries; // row by row
};

class QxHostWritePath : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        StartUnit(UnitText());
    }

    // The unit of every test: words and floats, OS-C strings, text tags, a choice with its list,
    // bits, and engineer-format terminals of 0, 1 and 3 decimals (a terminal's status 0x0001 at
    // 0xBA00 + its register: numeric; its decimals a presentation parameter).
    static std::string UnitText()
    {
        std::string text = "device family=1\n";
        // Labels: words, floats, times, strings, text tags, a choice, bits.
        text += WordLine(0x0010, {1234}, 1);
        text += WordLine(0x0100, {1000}, 8) + WordLine(0x0110, {kSix, 0}, 5) + WordLine(0x0140, {105}, 3);
        for (uint16_t at : {0x0200, 0x0210, 0x0220})
            text += "oscstring " + std::to_string(at) + " \"North\"\n";
        for (uint16_t at : {0x0300, 0x0308, 0x0310})
            text += WordLine(at, TextWords("Tank 12", 4), 1);
        text += "oscstring 0x0240 \"Auto\"\nlist 0x0240 first=0 width=8 \"Off\" \"Manual\" \"Auto\" "
                "\"Service\"\n";
        text += "bit 0x0000 1 0\n";
        // The grid of the operator's writers: words, strings, a choice, bits.
        text += WordLine(0x0400, {1000}, 3);
        for (uint16_t at : {0x0410, 0x0420, 0x0430})
            text += "oscstring " + std::to_string(at) + " \"North\"\n";
        text += "oscstring 0x0440 \"Auto\"\nlist 0x0440 first=0 width=8 \"Off\" \"Manual\" \"Auto\" "
                "\"Service\"\n";
        text += "bit 0x0020 0 1 0\n";
        // Typed cells: Word, Int, Long, DWord, Float, and in the comma locale a Word and a Float.
        text += WordLine(0x0700, {1000}, 9) + WordLine(0x0710, {1000}, 9) + WordLine(0x0720, {0, 1000}, 9) +
                WordLine(0x0740, {0, 1000}, 9) + WordLine(0x0760, {kSix, 0}, 9) +
                WordLine(0x0780, {1000}, 2) + WordLine(0x0790, {kSix, 0}, 2);
        // Shown numbers typed back: a label's 7.25, a cell's -1.5, a custom format's 7.25.
        text += WordLine(0x0800, {0x40E8, 0}, 1) + WordLine(0x0802, {0xBFC0, 0}, 1) +
                WordLine(0x0804, {0x40E8, 0}, 1);
        // Numbers of the unit's own texts: a terminal of two decimals reading 12.5 (its status
        // at 0xBAC0) and two floats of 12.345 whose value text has two decimals.
        text += WordLine(0x00C0, {0x4148, 0}, 1) + WordLine(0xBAC0, {1}, 1) +
                "param analog 0x00C0 type=float decimals=2\n";
        for (uint16_t at : {0x00C4, 0x00C8})
            text += WordLine(at, {0x4145, 0x851F}, 1) + "param analog " + std::to_string(at) +
                    " type=float decimals=2 value=12.345\n";
        // Floats typed near a rounding edge: three by the dialog, three cells, three puts.
        text += WordLine(0x0820, {0, 0}, 9);
        // The number dialog's spin at a type's limits: DWords, a Long, a Word.
        text += WordLine(0x0840, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xB2D0, 0x5E00, 0xB2D0, 0x5E00, 0, 0, 0x7FFF, 0xFFFF},
                         1) +
                WordLine(0x084C, {0xFFFF}, 1);
        // What a dialog or an editor opens on, confirmed as it is or typed: Floats of
        // 1.0000001, 123456.79, 1.1920929e-7 and 90.7; a Long and a DWord of 1000, a Word of
        // 100; a DWord of 3000000000 (a time past an int's minutes); floats of 0 in a range; a
        // Word of 2000 minutes (33:20, past a day).
        text += WordLine(0x0900, {0x3F80, 0x0001, 0x47F1, 0x2065, 0, 1000, 0, 1000, 100}, 1) +
                WordLine(0x090A, {0, 0, 0xB2D0, 0x5E00, 2000}, 1) +
                WordLine(0x0920, {0x3400, 0, 0x3F80, 0x0001, 0xB2D0, 0x5E00, 0x42B5, 0x6666, 0, 0, 2000}, 1);
        // Terminals of 0, 1 and 3 decimals from 0x40, 0x60 and 0x80, and of 3 from 0xA0, four
        // registers apart, each reading the float 8.0.
        const struct
        {
            uint16_t first;
            int decimals;
        } terminals[] = {{0x0040, 0}, {0x0060, 1}, {0x0080, 3}, {0x00A0, 3}};
        for (const auto& t : terminals)
            for (uint16_t at = t.first; at < t.first + 0x20; at += 4)
                text += WordLine(at, {kEight, 0}, 1) + WordLine(uint16_t(0xBA00 + at), {1}, 1) +
                        "param analog " + std::to_string(at) +
                        " type=float decimals=" + std::to_string(t.decimals) + "\n";
        return text;
    }

    std::vector<uint16_t> Held(const SPlace& place) const
    {
        std::vector<uint16_t> held;
        for (size_t i = 0; i < place.count; ++i)
            held.push_back(place.bit ? uint16_t(m_sim.Bit(uint16_t(place.address + i)))
                                     : m_sim.Word(uint16_t(place.address + i)));
        return held;
    }

    // The requests of the unit's log that wrote any of the place's registers (Modbus/TCP: a
    // 7-byte header, then the function, the first register and, for 15 and 16, the count).
    size_t WritesTo(const SPlace& place) const
    {
        size_t writes = 0;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() < 12)
                continue;
            const uint8_t function = b[7];
            const bool bits = function == 5 || function == 15;
            if (!bits && function != 6 && function != 16)
                continue;
            const long first = b[8] << 8 | b[9];
            const long count = function == 5 || function == 6 ? 1 : b[10] << 8 | b[11];
            if (bits == place.bit && first < long(place.address + place.count) &&
                place.address < first + count)
                ++writes;
        }
        return writes;
    }

    // qxhost on a page in the operator's locale, its errors among its lines (a sanitizer's
    // report).
    SRun RunPage(const std::string& page, const std::string& input, const std::string& locale = "C") const
    {
        return hosttest::RunCommand("LC_ALL=" + locale + " QT_QPA_PLATFORM=offscreen " +
                                    std::string(QXHOST_PROGRAM) + " --page '" +
                                    WriteFile("write.page", page) + "' --input '" +
                                    WriteFile("write.input", input) + "' --run-ms 300 --events 2>&1");
    }

    // A page of grids of the columns given, `name` and then `name2` ...; the operator's entry in
    // each cell, column by column, each after the cell's line (`cell NAME COL ROW TEXT`) that
    // marks where its boxes begin. Checks what each cell shows the operator and what the unit
    // holds.
    void TypeIntoGrids(const std::vector<std::vector<SColumn>>& grids, const std::string& locale)
    {
        std::string page = EngineLines();
        std::string input = "wait 1500\naccess 3\nwait 2000\n";
        int top = 30;
        for (size_t g = 0; g < grids.size(); ++g) {
            const std::string name = "grid" + std::to_string(g);
            size_t rows = 0;
            for (const SColumn& column : grids[g])
                rows = std::max(rows, column.entries.size());
            page += "control " + name + " PellinX.DynGridCtrl.1 0 " + std::to_string(top) + " 600 " +
                    std::to_string(40 + 22 * rows) + "\nparam RowsNb " + std::to_string(rows) +
                    "\nparam ColumnsNb " + std::to_string(grids[g].size()) + "\n";
            top += 60 + 22 * int(rows);
            for (size_t c = 0; c < grids[g].size(); ++c) {
                const SColumn& column = grids[g][c];
                const std::string n = std::to_string(c);
                page += "param ColAddress" + n + " " + std::to_string(column.address) +
                        "\nparam ColAddressIncrement" + n + " " + std::to_string(column.increment) +
                        "\nparam ColType" + n + " " + std::to_string(column.type) + "\nparam ColFormat" + n +
                        " " + std::to_string(column.format) + "\nparam ColWriteLevelReq" + n + " 1\n";
                for (size_t r = 0; r < column.entries.size(); ++r) {
                    const std::string cell = name + " " + n + " " + std::to_string(r);
                    const SEntry& entry = column.entries[r];
                    input +=
                        "cell " + cell + "\nclickcell " + cell + "\nkey RETURN\n" +
                        (entry.typed.empty() ? std::string("key DELETE\n") : "type " + entry.typed + "\n") +
                        "key RETURN\nkey ESCAPE\n";
                }
            }
        }
        m_sim.ClearRequestLog();
        const SRun run = RunPage(page, input, locale);
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_FALSE(HasFault(run.out)) << run;
        for (size_t g = 0; g < grids.size(); ++g)
            for (size_t c = 0; c < grids[g].size(); ++c) {
                const SColumn& column = grids[g][c];
                // A terminal's text takes up to its four registers; Long, Float and DWord two.
                const size_t registers = column.format == 9                     ? 4
                                         : column.type == 2 || column.type == 3 ? 1
                                                                                : 2;
                for (size_t r = 0; r < column.entries.size(); ++r) {
                    const SEntry& entry = column.entries[r];
                    SCOPED_TRACE(std::string(column.what) + ", \"" + entry.typed + "\" (" + locale + ")");
                    const std::string marker = "cell grid" + std::to_string(g) + " " + std::to_string(c) +
                                               " " + std::to_string(r) + " ";
                    const std::string shown = Between(run.out, marker, "cell ");
                    if (entry.box.empty()) {
                        EXPECT_EQ(shown.find("box "), std::string::npos) << shown;
                    } else {
                        EXPECT_NE(shown.find(entry.box + "\n"), std::string::npos) << entry.box << "\n"
                                                                                   << shown;
                    }
                    const SPlace place{uint16_t(column.address + r * column.increment),
                                       entry.held.empty() ? registers : entry.held.size()};
                    if (entry.held.empty()) {
                        EXPECT_EQ(WritesTo(place), 0u)
                            << "a refused value reached the unit: " << Shown(Held(place));
                    } else {
                        EXPECT_EQ(Held(place), entry.held);
                    }
                }
            }
    }
};

// The label's dialogs, one label a case, clicked in turn in one run: each dialog answered before
// the click that shows it, a refused OK leaving the dialog open until the default answer cancels
// it. What the operator is told lies between the label's click and the one before.
TEST_F(QxHostWritePath, TheLabelsDialogsWriteWhatTheOperatorMeantOrSayWhy)
{
    const struct
    {
        const char* name;
        const char* params;
        std::string dialog;
        std::string box; // empty: none
        SPlace place;
        std::vector<uint16_t> held;
        bool refused; // nothing may reach the unit
    } cases[] = {
        // The number dialog on a Word.
        {"w0", "Type 3\nparam Address 256", "dialog 203 set 201 4321 ok", "", {0x0100, 1}, {4321}, false},
        {"w1",
         "Type 3\nparam Address 257",
         "dialog 203 set 201 \"\" ok",
         NotANumber(""),
         {0x0101, 1},
         {1000},
         true},
        {"w2",
         "Type 3\nparam Address 258",
         "dialog 203 set 201 12abc ok",
         NotANumber("12abc"),
         {0x0102, 1},
         {1000},
         true},
        {"w3",
         "Type 3\nparam Address 259",
         "dialog 203 set 201 7,5 ok",
         NotANumber("7,5"),
         {0x0103, 1},
         {1000},
         true},
        {"w4",
         "Type 3\nparam Address 260",
         "dialog 203 set 201 7.5 ok",
         NotWhole("7.5"),
         {0x0104, 1},
         {1000},
         true},
        {"w5",
         "Type 3\nparam Address 261",
         "dialog 203 set 201 65536 ok",
         OutOfRange("65536", "0", "65535"),
         {0x0105, 1},
         {1000},
         true},
        {"w6", "Type 3\nparam Address 262", "dialog 203 set 201 -0 ok", "", {0x0106, 1}, {0}, false},
        // The float dialog on a Float.
        {"f0", "Type 5\nparam Address 272", "dialog 226 set 201 7.5 ok", "", {0x0110, 2}, {0x40F0, 0}, false},
        {"f1",
         "Type 5\nparam Address 274",
         "dialog 226 set 201 \"\" ok",
         NotANumber(""),
         {0x0112, 2},
         {kSix, 0},
         true},
        {"f2",
         "Type 5\nparam Address 276",
         "dialog 226 set 201 abc ok",
         NotANumber("abc"),
         {0x0114, 2},
         {kSix, 0},
         true},
        {"f3",
         "Type 5\nparam Address 278",
         "dialog 226 set 201 1e300 ok",
         OutOfRange("1e300", kFloatLow, kFloatHigh),
         {0x0116, 2},
         {kSix, 0},
         true},
        {"f4", "Type 5\nparam Address 280", "dialog 226 set 201 -0 ok", "", {0x0118, 2}, {0, 0}, false},
        // The text dialog on OS-C strings, and on text tags of 8 characters (4 registers) that
        // hold "Tank 12": a shorter text leaves nothing of the longer one.
        {"s0",
         "Type 7\nparam Address 512",
         "dialog 205 set 201 South ok",
         "",
         {0x0200, 3},
         OscWords("South"),
         false},
        {"s1",
         "Type 7\nparam Address 528",
         "dialog 205 set 201 \"\" ok",
         "",
         {0x0210, 1},
         OscWords(""),
         false},
        {"s2",
         "Type 7\nparam Address 544",
         "dialog 205 set 201 42 ok",
         "",
         {0x0220, 2},
         OscWords("42"),
         false},
        {"t0",
         "Type 12\nparam LengthMax 8\nparam Address 768",
         "dialog 205 set 201 Pump ok",
         "",
         {0x0300, 4},
         TextWords("Pump", 4),
         false},
        {"t1",
         "Type 12\nparam LengthMax 8\nparam Address 776",
         "dialog 205 set 201 \"\" ok",
         "",
         {0x0308, 4},
         TextWords("", 4),
         false},
        {"t2",
         "Type 12\nparam LengthMax 8\nparam Address 784",
         "dialog 205 set 201 42 ok",
         "",
         {0x0310, 4},
         TextWords("42", 4),
         false},
        // The list of choices: the chosen entry's index; a Digital label proposes the other state.
        {"c0", "Type 6\nparam Address 576", "dialog 206 select 201 3 ok", "", {0x0240, 1}, {3}, false},
        {"d0", "Type 0\nparam Address 0", "dialog 206 ok", "", {0x0000, 1, true}, {0}, false},
        {"d1", "Type 0\nparam Address 1", "dialog 206 select 201 1 ok", "", {0x0001, 1, true}, {1}, false},
        // The time dialog on a Word of format 4 holding 105 (01:45): hours and minutes, no
        // hours, 24 hours.
        {"m0",
         "Type 3\nparam Format 4\nparam Address 320",
         "dialog 232 set 340 2 set 203 5 ok",
         "",
         {0x0140, 1},
         {125},
         false},
        {"m1",
         "Type 3\nparam Format 4\nparam Address 321",
         "dialog 232 set 340 \"\" ok",
         "box ",
         {0x0141, 1},
         {105},
         true},
        {"m2",
         "Type 3\nparam Format 4\nparam Address 322",
         "dialog 232 set 340 24 set 203 0 ok",
         "box ",
         {0x0142, 1},
         {105},
         true},
        // Confirmed as they open, Float dialogs write the float the unit holds.
        {"e0", "Type 5\nparam Address 2304", "dialog 226 ok", "", {0x0900, 2}, {0x3F80, 0x0001}, false},
        {"e1", "Type 5\nparam Address 2306", "dialog 226 ok", "", {0x0902, 2}, {0x47F1, 0x2065}, false},
        // A value text's label of a whole-number type asks in the float dialog, but reads the
        // entry in its own type: exactly, a fraction refused.
        {"v0",
         "Type 4\nparam Format 1\nparam FormatString %d %V\nparam Address 2308",
         "dialog 226 set 201 16777217 ok",
         "",
         {0x0904, 2},
         {0x0100, 0x0001},
         false},
        {"v1",
         "Type 10\nparam Format 1\nparam FormatString %u %V\nparam Address 2310",
         "dialog 226 set 201 4294967295 ok",
         "",
         {0x0906, 2},
         {0xFFFF, 0xFFFF},
         false},
        {"v2",
         "Type 3\nparam Format 4\nparam FormatString %V\nparam Address 2312",
         "dialog 226 set 201 100.4 ok",
         NotWhole("100.4"),
         {0x0908, 1},
         {100},
         true},
        // A Float's range end that no float holds still ends the range.
        {"r0",
         "Type 5\nparam CheckRange 1\nparam RangeMin 0\nparam RangeMax 16777219\nparam Address 2314",
         "dialog 226 set 201 16777220 ok",
         "box ",
         {0x090A, 2},
         {0, 0},
         true},
        // A time the time dialog cannot show: no dialog, the reason, nothing written.
        {"n0",
         "Type 10\nparam Format 4\nparam Address 2316",
         "",
         NotATime("3000000000"),
         {0x090C, 2},
         {0xB2D0, 0x5E00},
         true},
        // 33:20: the dialog's hours stop at 23, its spin would write 23:20.
        {"n1",
         "Type 3\nparam Format 4\nparam Address 2318",
         "",
         NotATime("2000"),
         {0x090E, 1},
         {2000},
         true},
    };
    std::string page = EngineLines();
    std::string input = "wait 1500\naccess 3\n";
    int index = 0;
    for (const auto& c : cases) {
        // Two columns of labels.
        page += std::string("control ") + c.name + " PellinX.DynLabelCtrl.1 " +
                std::to_string(index % 2 * 250) + " " + std::to_string(30 + index / 2 * 25) +
                " 200 20\nparam WriteLevelReq 1\nparam " + c.params + "\n";
        input += (c.dialog.empty() ? "" : c.dialog + "\n") + "click " + c.name + " 5 5\n";
        ++index;
    }
    m_sim.ClearRequestLog();
    const SRun run = RunPage(page, input);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_FALSE(HasFault(run.out)) << run;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.name) + ": " + c.dialog);
        // The click's event comes before its dialog; the next label's write begins with its
        // RequestUserModification (event 3).
        const std::string shown =
            Between(run.out, std::string("event ") + c.name + " Click",
                    i + 1 < std::size(cases) ? std::string("event ") + cases[i + 1].name + " 3"
                                             : std::string());
        if (c.dialog.empty()) {
            EXPECT_EQ(shown.find("dialog "), std::string::npos) << shown;
        } else {
            EXPECT_NE(shown.find("dialog " + c.dialog.substr(7, 3) + "\n"), std::string::npos) << shown;
        }
        if (c.box.empty()) {
            EXPECT_EQ(shown.find("box "), std::string::npos) << shown;
        } else {
            EXPECT_NE(shown.find(c.box), std::string::npos) << c.box << "\n" << shown;
        }
        EXPECT_EQ(Held(c.place), c.held);
        if (c.refused) {
            EXPECT_EQ(WritesTo(c.place), 0u) << "a refused value reached the unit: " << Shown(Held(c.place));
        } else {
            EXPECT_GE(WritesTo(c.place), 1u) << "the dialog's OK wrote nothing";
        }
    }
}

// What a Float cell's editor and a time cell's dialog open on: confirmed as it is, the editor
// writes the float the unit holds; a time the dialog cannot show opens nothing and writes
// nothing; the range judges the float an entry reads as, against the range's own ends.
TEST_F(QxHostWritePath, AGridCellsEditorOpensOnWhatItWrites)
{
    const struct
    {
        const char* params; // the column's, after its address and type
        std::string steps;  // after the cell's line
        std::string box;
        SPlace place;
        std::vector<uint16_t> held;
        bool refused;
    } cases[] = {
        {"ColType0 5", "key RETURN\nkey RETURN\n", "", {0x0920, 2}, {0x3400, 0}, false},
        {"ColType0 5", "key RETURN\nkey RETURN\n", "", {0x0922, 2}, {0x3F80, 0x0001}, false},
        // Shown as its minutes, "50000000:00", not as an int's negative ones.
        {"ColType0 10\nparam ColFormat0 4", "key RETURN\n", NotATime("3000000000"), {0x0924, 2},
         {0xB2D0, 0x5E00}, true},
        {"ColType0 5\nparam ColFormat0 4", "key RETURN\n", NotATime("90.7"), {0x0926, 2}, {0x42B5, 0x6666}, true},
        {"ColType0 3\nparam ColFormat0 4", "key RETURN\n", NotATime("2000"), {0x092A, 1}, {2000}, true},
        {"ColType0 5\nparam ColCheckRange0 1\nparam ColRangeMin0 0\nparam ColRangeMax0 16777219",
         "key RETURN\ntype 16777220\nkey RETURN\n", "box [247] The value is out of the allowed range.", {0x0928, 2},
         {0, 0}, true},
    };
    std::string page = EngineLines();
    std::string input = "wait 1500\naccess 3\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "g" + std::to_string(i);
        page += "control " + name + " PellinX.DynGridCtrl.1 0 " + std::to_string(30 + 60 * i) +
                " 400 50\nparam RowsNb 1\nparam ColumnsNb 1\nparam ColWriteLevelReq0 1\nparam ColAddress0 " +
                std::to_string(cases[i].place.address) + "\nparam " + cases[i].params + "\n";
        input += "wait 10000 for cell " + name + " 0 0\ncell " + name + " 0 0\nclickcell " + name + " 0 0\n" +
                 cases[i].steps + "key ESCAPE\n";
    }
    m_sim.ClearRequestLog();
    const SRun run = RunPage(page, input + "wait 500\n");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_FALSE(HasFault(run.out)) << run;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.params) + ": " + c.steps);
        const std::string shown = Between(run.out, "cell g" + std::to_string(i) + " 0 0 ", "cell ");
        if (i == 2) {
            EXPECT_NE(run.out.find("cell g2 0 0 50000000:00\n"), std::string::npos) << run;
        }
        if (c.box.empty()) {
            EXPECT_EQ(shown.find("box "), std::string::npos) << shown;
        } else {
            EXPECT_NE(shown.find(c.box + "\n"), std::string::npos) << c.box << "\n" << shown;
        }
        EXPECT_EQ(shown.find("dialog "), std::string::npos) << shown;
        EXPECT_EQ(Held(c.place), c.held);
        if (c.refused) {
            EXPECT_EQ(WritesTo(c.place), 0u) << "a refused value reached the unit: " << Shown(Held(c.place));
        } else {
            EXPECT_GE(WritesTo(c.place), 1u) << "the editor's Enter wrote nothing";
        }
    }
}

// The grid's ways: an entry typed into a Word and a String cell (Enter, the text, Enter), an
// entry picked from a Choice cell's list, a Digital cell toggled by a double click.
TEST_F(QxHostWritePath, TheGridsEditorListAndToggleWriteWhatTheOperatorMeantOrSayWhy)
{
    const struct
    {
        std::string steps; // after the cell's line
        std::string box;
        SPlace place;
        std::vector<uint16_t> held;
        bool refused;
    } cases[] = {
        {"key RETURN\ntype 42\nkey RETURN\n", "", {0x0400, 1}, {42}, false},
        {"key RETURN\nkey DELETE\nkey RETURN\n", NotANumber(""), {0x0401, 1}, {1000}, true},
        {"key RETURN\ntype 12abc\nkey RETURN\n", NotANumber("12abc"), {0x0402, 1}, {1000}, true},
        {"key RETURN\ntype South\nkey RETURN\n", "", {0x0410, 3}, OscWords("South"), false},
        {"key RETURN\nkey DELETE\nkey RETURN\n", "", {0x0420, 1}, OscWords(""), false},
        {"key RETURN\ntype 42\nkey RETURN\n", "", {0x0430, 2}, OscWords("42"), false},
        // The list opens on "Auto" (2); Down picks "Service".
        {"key DOWN\nkey RETURN\n", "", {0x0440, 1}, {3}, false},
        {"dblclick", "", {0x0020, 1, true}, {1}, false},
        {"dblclick", "", {0x0021, 1, true}, {0}, false},
    };
    const char* cells[] = {"0 0", "0 1", "0 2", "1 0", "1 1", "1 2", "2 0", "3 0", "3 1"};
    const std::string page =
        EngineLines() + "control grid PellinX.DynGridCtrl.1 0 30 480 120\nparam RowsNb 3\nparam ColumnsNb 4\n"
                        "param ColType0 3\nparam ColAddress0 1024\nparam ColAddressIncrement0 1\n"
                        "param ColType1 7\nparam ColAddress1 1040\nparam ColAddressIncrement1 16\n"
                        "param ColType2 6\nparam ColAddress2 1088\nparam ColAddressIncrement2 16\n"
                        "param ColType3 0\nparam ColAddress3 32\nparam ColAddressIncrement3 1\n"
                        "param ColWriteLevelReq0 1\nparam ColWriteLevelReq1 1\nparam ColWriteLevelReq2 1\n"
                        "param ColWriteLevelReq3 1\n";
    std::string input = "wait 1500\naccess 3\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string cell = std::string("grid ") + cells[i];
        input +=
            "cell " + cell + "\n" +
            (cases[i].steps == "dblclick" ? "dblclickcell " + cell + "\n"
                                          : "clickcell " + cell + "\n" + cases[i].steps + "key ESCAPE\n");
    }
    m_sim.ClearRequestLog();
    const SRun run = RunPage(page, input + "wait 500\n");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_FALSE(HasFault(run.out)) << run;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string("cell ") + cells[i] + ": " + c.steps);
        const std::string shown = Between(run.out, std::string("cell grid ") + cells[i] + " ", "cell ");
        if (c.box.empty()) {
            EXPECT_EQ(shown.find("box "), std::string::npos) << shown;
        } else {
            EXPECT_NE(shown.find(c.box + "\n"), std::string::npos) << c.box << "\n" << shown;
        }
        EXPECT_EQ(Held(c.place), c.held);
        if (c.refused) {
            EXPECT_EQ(WritesTo(c.place), 0u) << "a refused value reached the unit: " << Shown(Held(c.place));
        }
    }
}

// Numbers typed into cells, read whole: engineer-format terminals written as the unit's text
// with their decimals (always with ".", the unit reads the C form), and plain cells of each
// numeric type, at the limits it holds and one past them. Then the same in a locale whose
// decimal sign is ",".
TEST_F(QxHostWritePath, TypedNumbersAreReadWholeInTheOperatorsDecimalSignAndWithinTheirType)
{
    // Past a float's step, 16777217.4 is still no whole number: the terminal takes it digit for
    // digit.
    const auto terminal = [](const char* what, uint16_t address, const char* zero, const char* seven,
                             const std::string& sevenBox, const char* fraction, const std::string& fractionBox) {
        return SColumn{what,
                       5,
                       9,
                       address,
                       4,
                       {{"7,5", NotANumber("7,5"), {}},
                        {"7.5", sevenBox, seven ? OscWords(seven) : std::vector<uint16_t>{}},
                        {"1e300", OutOfRange("1e300", kFloatLow, kFloatHigh), {}},
                        {"12abc", NotANumber("12abc"), {}},
                        {"-0", "", OscWords(zero)},
                        {"16777217.4", fractionBox, fraction ? OscWords(fraction) : std::vector<uint16_t>{}}}};
    };
    // The plain types' rows: the C form's refusals, minus zero, then the limits and one past.
    const auto plain = [](const char* what, int type, uint16_t address, const std::string& low,
                          const std::string& high, const std::vector<uint16_t>& zero,
                          std::vector<SEntry> limits) {
        const bool whole = type != 5;
        std::vector<SEntry> entries{{"7,5", NotANumber("7,5"), {}},
                                    {"7.5", whole ? NotWhole("7.5") : "",
                                     whole ? std::vector<uint16_t>{} : std::vector<uint16_t>{0x40F0, 0}},
                                    {"1e300", OutOfRange("1e300", low, high), {}},
                                    {"12abc", NotANumber("12abc"), {}},
                                    {"-0", "", zero}};
        entries.insert(entries.end(), limits.begin(), limits.end());
        return SColumn{what, type, 0, address, type == 2 || type == 3 ? 1 : 2, entries};
    };
    std::vector<SColumn> terminals = {
        terminal("a terminal of no decimals", 0x0040, "0", nullptr,
                 "box [5536] The value is not written: its terminal takes 0 decimals, and 7.5 would be "
                 "written as 8. Type a value with at most 0 decimals.",
                 nullptr,
                 "box [5536] The value is not written: its terminal takes 0 decimals, and 16777217.4 would be "
                 "written as 16777217. Type a value with at most 0 decimals."),
        terminal("a terminal of one decimal", 0x0060, "0.0", "7.5", "", "16777217.4", ""),
        terminal("a terminal of three decimals", 0x0080, "0.000", "7.500", "", "16777217.400", ""),
    };
    std::vector<SColumn> numbers = {
        plain("Word", 3, 0x0700, "0", "65535", {0},
              {{"65535", "", {0xFFFF}},
               {"0", "", {0}},
               {"65536", OutOfRange("65536", "0", "65535"), {}},
               {"-1", OutOfRange("-1", "0", "65535"), {}},
               // Below a double's range: a fraction, not 0.
               {"1e-400", NotWhole("1e-400"), {}}}),
        plain("Int", 2, 0x0710, "-32768", "32767", {0},
              {{"32767", "", {0x7FFF}},
               {"-32768", "", {0x8000}},
               {"32768", OutOfRange("32768", "-32768", "32767"), {}},
               {"-32769", OutOfRange("-32769", "-32768", "32767"), {}}}),
        plain("Long", 4, 0x0720, "-2147483648", "2147483647", {0, 0},
              {{"2147483647", "", {0x7FFF, 0xFFFF}},
               {"-2147483648", "", {0x8000, 0x0000}},
               {"2147483648", OutOfRange("2147483648", "-2147483648", "2147483647"), {}},
               {"-2147483649", OutOfRange("-2147483649", "-2147483648", "2147483647"), {}}}),
        plain("DWord", 10, 0x0740, "0", "4294967295", {0, 0},
              {{"4294967295", "", {0xFFFF, 0xFFFF}},
               {"0", "", {0, 0}},
               {"4294967296", OutOfRange("4294967296", "0", "4294967295"), {}},
               {"-1", OutOfRange("-1", "0", "4294967295"), {}},
               // A fraction past a double's digits.
               {"4294967295.0000000000000001", NotWhole("4294967295.0000000000000001"), {}}}),
        plain("Float", 5, 0x0760, kFloatLow, kFloatHigh, {0, 0},
              {{"3.4028234e38", "", {0x7F7F, 0xFFFF}},
               {"-3.4028234e38", "", {0xFF7F, 0xFFFF}},
               // The largest float as a format shows it, and as the refusal names it: past it by
               // less than half its last step, so it is the float's, taken back.
               {"3.4028235e+38", "", {0x7F7F, 0xFFFF}},
               {"-3.4028235e+38", "", {0xFF7F, 0xFFFF}},
               {kFloatHigh, "", {0x7F7F, 0xFFFF}},
               {"3.4028236e38", OutOfRange("3.4028236e38", kFloatLow, kFloatHigh), {}},
               {"-3.4028236e38", OutOfRange("-3.4028236e38", kFloatLow, kFloatHigh), {}},
               // Too small for a float: its +0, never minus zero.
               {"-1E-300", "", {0, 0}},
               {"-1e-400", "", {0, 0}}}),
    };
    TypeIntoGrids({terminals, numbers}, "C");

    // The operator's decimal sign is ",": "7,5" is seven and a half, "7.5" no number.
    TypeIntoGrids(
        {{{"a terminal of three decimals",
           5,
           9,
           0x00A0,
           4,
           {{"7,5", "", OscWords("7.500")},
            {"7.5", NotANumber("7.5", ","), {}},
            {"-0", "", OscWords("0.000")}}},
          {"Word", 3, 0, 0x0780, 1, {{"7,5", NotWhole("7,5"), {}}, {"7.5", NotANumber("7.5", ","), {}}}},
          {"Float", 5, 0, 0x0790, 2, {{"7,5", "", {0x40F0, 0}}, {"7.5", NotANumber("7.5", ","), {}}}}}},
        "de_DE.UTF-8");
}

// What a Float label and a Float cell show the operator is what their dialog and editor read: in
// the C locale, in French named by LANG (a locale the C library may lack) and in German named by
// LC_ALL (the operator's conventions are the component layer's, which knows both). The unit
// holds 7.25 and -1.5; each is shown in the locale's form, and that text, typed back into the
// float dialog and the cell's editor, is taken and written as the same value. A custom format
// shows its fixed decimals in the same sign.
TEST_F(QxHostWritePath, ShownNumbersAreTypedBackAsShown)
{
    const struct
    {
        const char* environment;
        const char* sign;
    } cases[] = {
        {"LC_ALL=C", "."},
        {"-u LC_ALL -u LC_NUMERIC LANG=fr_FR.UTF-8", ","},
        {"-u LC_NUMERIC LC_ALL=de_DE.UTF-8", ","},
    };
    const std::string page = WriteFile(
        "shown.page",
        EngineLines() +
            "control lbl PellinX.DynLabelCtrl.1 0 30 200 20\nparam Type 5\nparam Address 2048\n"
            "param WriteLevelReq 1\n"
            "control fmt PellinX.DynLabelCtrl.1 0 60 200 20\nparam Type 5\nparam Address 2052\n"
            "param Format 1\nparam FormatString %.2f bar\n"
            "control grid PellinX.DynGridCtrl.1 0 90 400 80\nparam RowsNb 1\nparam ColumnsNb 1\n"
            "param ColAddress0 2050\nparam ColAddressIncrement0 2\nparam ColType0 5\nparam ColFormat0 0\n"
            "param ColWriteLevelReq0 1\n");
    const SPlace label{0x0800, 2}, cell{0x0802, 2};
    const std::vector<uint16_t> sevenAndAQuarter{0x40E8, 0}, minusOneAndAHalf{0xBFC0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        const std::string sign = c.sign;
        const std::string labelShown = "7" + sign + "250000";
        const std::string cellShown = "-1" + sign + "500000";
        std::string input = "wait 10000 for lbl 1\naccess 3\nwait 10000 for cell grid 0 0\ncell grid 0 0\n";
        input += "dialog 226 set 201 " + labelShown + " ok\nclick lbl 5 5\n";
        input += "clickcell grid 0 0\nkey RETURN\ntype " + cellShown + "\nkey RETURN\nkey ESCAPE\n";
        m_sim.ClearRequestLog();
        const SRun run = hosttest::RunCommand(
            "env " + std::string(c.environment) + " QT_QPA_PLATFORM=offscreen " +
            std::string(QXHOST_PROGRAM) + " --page '" + page + "' --input '" +
            WriteFile("shown.input", input) +
            "' --run-ms 300 --events --print lbl.FormattedValue --print fmt.FormattedValue 2>&1");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_FALSE(HasFault(run.out)) << run;
        EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
        EXPECT_NE(run.out.find("cell grid 0 0 " + cellShown + "\n"), std::string::npos) << run;
        EXPECT_NE(run.out.find("lbl.FormattedValue=" + labelShown + "\n"), std::string::npos) << run;
        EXPECT_NE(run.out.find("fmt.FormattedValue=7" + sign + "25 bar\n"), std::string::npos) << run;
        EXPECT_GE(WritesTo(label), 1u) << "the label's shown text was not taken back";
        EXPECT_GE(WritesTo(cell), 1u) << "the cell's shown text was not taken back";
        EXPECT_EQ(Held(label), sevenAndAQuarter);
        EXPECT_EQ(Held(cell), minusOneAndAHalf);
    }
}

// The numbers of the unit's texts are the operator's too: an engineer-format label proposes the
// number it holds, whatever the C library's locale, so that a bare OK writes its terminal's
// "12.50" (under German it wrote "12.00"); a value text ("%V", a label's and a cell's) shows the
// operator's sign, whether or not the C library has the locale, and its text typed back writes
// the number shown (under French it showed "12.35", which the dialog refused).
TEST_F(QxHostWritePath, TheUnitsNumbersAreShownAndProposedInTheOperatorsSign)
{
    const struct
    {
        const char* environment;
        const char* sign;
    } cases[] = {
        {"LC_ALL=C", "."},
        {"LC_ALL=de_DE.UTF-8", ","},
        {"LC_ALL=fr_FR.UTF-8", ","},
        {"-u LC_ALL -u LC_NUMERIC LANG=de_DE.UTF-8", ","},
    };
    const std::string controls =
            "control eng PellinX.DynLabelCtrl.1 0 30 200 24\nparam Type 5\nparam Format 9\nparam Address 192\n"
            "param WriteLevelReq 1\n"
            "control v PellinX.DynLabelCtrl.1 0 60 200 24\nparam Type 5\nparam Format 12\n"
            "param FormatString %V\nparam Address 196\nparam WriteLevelReq 1\n"
            "control g PellinX.DynGridCtrl.1 0 150 400 80\nparam RowsNb 1\nparam ColumnsNb 1\n"
            "param ColAddress0 200\nparam ColType0 5\nparam ColFormat0 12\nparam ColFormatString0 %V\n"
            "param ColWriteLevelReq0 1\n";
    const SPlace terminal{0x00C0, 3}, label{0x00C4, 2}, cell{0x00C8, 2};
    const std::vector<uint16_t> typedBack{0x4145, 0x999A}; // 12.35
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        const std::string shown = std::string("12") + c.sign + "35";
        // Each run on a unit of its own, as the fixture made it.
        m_sim.Stop();
        StartUnit(UnitText());
        const std::string page = WriteFile("unitnumbers.page", EngineLines() + controls);
        std::string input = "wait 10000 for eng 1\nwait 10000 for v 1\nwait 10000 for cell g 0 0\n"
                            "access 3\ncell g 0 0\n";
        // Each label's dialog after the unit answered its terminal's question, and its value read
        // anew after the write.
        input += "dialog 226 ok\nclick eng 5 5\nwait 10000 for dialog 226\nwait 10000 for eng 1 1\n";
        input += "dialog 226 set 201 " + shown + " ok\nclick v 5 5\nwait 10000 for v 1 1\n";
        input += "clickcell g 0 0\nkey RETURN\ntype " + shown + "\nkey RETURN\nkey ESCAPE\n";
        const SRun run = hosttest::RunCommand(
            "env " + std::string(c.environment) + " QT_QPA_PLATFORM=offscreen " + std::string(QXHOST_PROGRAM) +
            " --page '" + page + "' --input '" + WriteFile("unitnumbers.input", input) +
            "' --run-ms 300 --events --print v.FormattedValue --print v.Value 2>&1");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_FALSE(HasFault(run.out)) << run;
        EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
        EXPECT_NE(run.out.find("v.FormattedValue=" + shown + "\n"), std::string::npos) << run;
        // The unit's 12.345 read anew as the 12.35 written.
        EXPECT_NE(run.out.find("v.Value=12.35\n"), std::string::npos) << run;
        EXPECT_NE(run.out.find("cell g 0 0 " + shown + "\n"), std::string::npos) << run;
        EXPECT_EQ(Held(terminal), OscWords("12.50")) << Shown(Held(terminal));
        EXPECT_EQ(Held(label), typedBack) << Shown(Held(label));
        EXPECT_EQ(Held(cell), typedBack) << Shown(Held(cell));
    }
}

// A terminal's value past its decimals is refused naming the value that would be written in the
// operator's sign, the label's and the cell's alike: typed back as the box names it, it is
// written. The box named the unit's C form ("7.12"), which the dialog then refused under German.
TEST_F(QxHostWritePath, TheTerminalsDecimalsBoxNamesTheValueInTheOperatorsSign)
{
    const SPlace terminal{0x00C0, 3};
    for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        SCOPED_TRACE(locale);
        const std::string sign = std::string(locale) == "C" ? "." : ",";
        const std::string typed = "7" + sign + "125";
        const std::string proposed = "7" + sign + "12";
        m_sim.Stop();
        StartUnit(UnitText());
        const std::string page =
            EngineLines() +
            "control eng PellinX.DynLabelCtrl.1 0 30 200 24\nparam Type 5\nparam Format 9\nparam Address 192\n"
            "param WriteLevelReq 1\n"
            "control g PellinX.DynGridCtrl.1 0 150 400 80\nparam RowsNb 1\nparam ColumnsNb 1\n"
            "param ColAddress0 192\nparam ColType0 5\nparam ColFormat0 9\nparam ColWriteLevelReq0 1\n";
        const std::string input = "wait 10000 for eng 1\nwait 10000 for cell g 0 0\naccess 3\ncell g 0 0\n"
                                  "dialog 226 set 201 " + typed + " ok\nclick eng 5 5\nwait 10000 for box 5536\n"
                                  "clickcell g 0 0\nkey RETURN\ntype " + typed + "\nkey RETURN\nkey ESCAPE\n";
        const SRun run = RunPage(page, input, locale);
        // Typed back as the box named it, in a run of its own.
        const SRun back = RunPage(page,
                                  "wait 10000 for eng 1\naccess 3\ndialog 226 set 201 " + proposed +
                                      " ok\nclick eng 5 5\nwait 10000 for dialog 226\nwait 10000 for eng 1 1\n",
                                  locale);
        EXPECT_EQ(back.status, 0) << back;
        EXPECT_EQ(back.out.find("box "), std::string::npos) << back;
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_FALSE(HasFault(run.out)) << run;
        const std::string box = "box [5536] The value is not written: its terminal takes 2 decimals, and " + typed +
                                " would be written as " + proposed + ". Type a value with at most 2 decimals.";
        const size_t first = run.out.find(box);
        ASSERT_NE(first, std::string::npos) << run;
        EXPECT_NE(run.out.find(box, first + 1), std::string::npos) << "the cell's box\n" << run;
        EXPECT_EQ(run.out.find("box [5551]"), std::string::npos) << run;
        EXPECT_EQ(Held(terminal), OscWords("7.12")) << Shown(Held(terminal)) << "\n" << back;
    }
}

// A Float's text is rounded once, from all its digits to the float, whichever way it comes in:
// the float dialog, the cell's editor, a script's put. Through the nearest double first, a text
// just past the midpoint of two floats lands on it and goes to the even, lower one, and a text
// just below the largest float and half its step is refused.
TEST_F(QxHostWritePath, AFloatsTextIsRoundedOnceOnEveryWayIn)
{
    const struct
    {
        const char* typed;
        std::vector<uint16_t> held;
    } cases[] = {
        {"1.00000005960464477539062500000001", {0x3F80, 0x0001}},
        {"16777217.000000001", {0x4B80, 0x0001}},
        {"3.4028235677973366e38", {0x7F7F, 0xFFFF}},
    };
    std::string page = EngineLines() +
                       "control g PellinX.DynGridCtrl.1 0 100 400 100\nparam RowsNb 3\nparam ColumnsNb 1\n"
                       "param ColAddress0 2086\nparam ColAddressIncrement0 2\nparam ColType0 5\n"
                       "param ColWriteLevelReq0 1\n";
    std::string input = "wait 10000 for cell g 0 2\naccess 3\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i);
        const std::string typed = cases[i].typed;
        for (const char* way : {"lf", "lp"})
            page += "control " + std::string(way) + n + " PellinX.DynLabelCtrl.1 " +
                    std::to_string(way[1] == 'f' ? 0 : 200) + " " + std::to_string(i * 30) +
                    " 200 24\nparam Type 5\nparam Address " +
                    std::to_string((way[1] == 'f' ? 0x0820 : 0x082C) + 2 * i) + "\nparam WriteLevelReq 1\n";
        input += "dialog 226 set 201 " + typed + " ok\nclick lf" + n + " 5 5\n";
        input += "clickcell g 0 " + n + "\nkey RETURN\ntype " + typed + "\nkey RETURN\nkey ESCAPE\n";
        input += "set lp" + n + ".Value=\"" + typed + "\"\n";
    }
    m_sim.ClearRequestLog();
    const SRun run = RunPage(page, input);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_FALSE(HasFault(run.out)) << run;
    EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].typed);
        const uint16_t at = uint16_t(2 * i);
        EXPECT_EQ(Held({uint16_t(0x0820 + at), 2}), cases[i].held) << "the float dialog";
        EXPECT_EQ(Held({uint16_t(0x0826 + at), 2}), cases[i].held) << "the cell's editor";
        EXPECT_EQ(Held({uint16_t(0x082C + at), 2}), cases[i].held) << "a script's put";
    }
}

// The number dialog's spin steps the entry within the type's own limits and stops at them: a
// DWord past an int's range steps to its neighbour or stays, where it was written as 0 or 1.
TEST_F(QxHostWritePath, TheNumberSpinStepsWithinTheTypesLimits)
{
    const struct
    {
        const char* what;
        int type;
        uint16_t address;
        const char* key;
        std::vector<uint16_t> held;
        const char* typed = nullptr; // appended to the entry before the key
        std::string box = {};        // the OK's refusal; nothing written then
    } cases[] = {
        {"DWord 4294967295, up", 10, 0x0840, "UP", {0xFFFF, 0xFFFF}},
        {"DWord 4294967295, down", 10, 0x0842, "DOWN", {0xFFFF, 0xFFFE}},
        {"DWord 3000000000, up", 10, 0x0844, "UP", {0xB2D0, 0x5E01}},
        {"DWord 3000000000, down", 10, 0x0846, "DOWN", {0xB2D0, 0x5DFF}},
        {"DWord 0, down", 10, 0x0848, "DOWN", {0, 0}},
        {"Long 2147483647, up", 4, 0x084A, "UP", {0x7FFF, 0xFFFF}},
        {"Word 65535, up", 3, 0x084C, "UP", {0xFFFF}},
        // No whole number to step: the entry stays as typed, where it became 1 (the registers
        // hold what the rows above wrote).
        {"DWord 3000000001.5, up", 10, 0x0844, "UP", {0xB2D0, 0x5E01}, ".5", NotWhole("3000000001.5")},
        {"Word 65535.5, up", 3, 0x084C, "UP", {0xFFFF}, ".5", NotWhole("65535.5")},
    };
    // The operator presses the arrow key in the dialog he left open; it is then answered OK.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = WriteFile(
            "spin.page", EngineLines() + "control ld PellinX.DynLabelCtrl.1 0 30 200 24\nparam Type " +
                             std::to_string(c.type) + "\nparam Address " + std::to_string(c.address) +
                             "\nparam WriteLevelReq 1\n");
        const std::string input = WriteFile(
            "spin.input", "wait 10000 for ld 1\naccess 3\ndialog 203 hold\nclick ld 5 5\n" +
                              (c.typed ? "key END\ntype " + std::string(c.typed) + "\n" : std::string()) + "key " +
                              std::string(c.key) + "\n");
        m_sim.ClearRequestLog();
        const SRun run = Host(page, "--input '" + input + "' --answer ok --run-ms 300 --events 2>&1");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_FALSE(HasFault(run.out)) << run;
        const SPlace place{c.address, c.held.size()};
        if (c.box.empty()) {
            EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
            EXPECT_EQ(WritesTo(place), 1u) << "the dialog's OK writes the stepped value once\n" << run;
        } else {
            EXPECT_NE(run.out.find(c.box + "\n"), std::string::npos) << c.box << "\n" << run;
            EXPECT_EQ(WritesTo(place), 0u) << "a refused value reached the unit\n" << run;
        }
        EXPECT_EQ(Held(place), c.held);
    }
}

// A unit that goes silent with its connection up, under a page of a timer ticking every 200 ms
// and a label the operator then writes through the number dialog. The write waits at most the
// stale time (3 poll periods of 1 s) while the page goes on: the timer keeps its period, the
// label turns stale, and the operator is told the unit did not take the value. The run ends
// within a few seconds of its end, not after the driver's time-outs. The fault stays to the end:
// the engine's stop must not wait for the silent unit.
TEST_F(QxHostWritePath, AWriteToASilentUnitHoldsNeitherThePageNorItsEnd)
{
    using Clock = std::chrono::steady_clock;
    const std::string page =
        WriteFile("silent.page", EngineLines() + "control tmr PellinX.TimerCtrl.1 0 0 1 1\nparam Period 200\n"
                                                 "control lbl PellinX.DynLabelCtrl.1 0 30 200 20\n"
                                                 "param Type 3\nparam Address 16\nparam WriteLevelReq 1\n");
    const std::string input = WriteFile("silent.input", "wait 3000\naccess 3\ndialog 203 set 201 77 ok\n"
                                                        "click lbl 5 5\nwait 1000\n");
    constexpr int kRunMs = 1000;
    Clock::time_point silenced;
    m_sim.ClearRequestLog();
    // The label's first value: the unit falls silent.
    const tooltest::SToolRun run =
        tooltest::RunTool("/bin/sh",
                          {"-c", "exec \"$0\" \"$@\" 2>&1", QXHOST_PROGRAM, "--page", page, "--input", input,
                           "--events", "--run-ms", std::to_string(kRunMs), "--print", "lbl.Status"},
                          {{"QT_QPA_PLATFORM", "offscreen"}, {"LC_ALL", "C"}}, "",
                          {{"event lbl 1",
                            [&] {
                                m_sim.InjectFault({unitsim::FaultKind::Silence, 0});
                                silenced = Clock::now();
                            },
                            ""}},
                          60000);
    const Clock::time_point end = Clock::now();
    const std::string out = run.Text();
    EXPECT_EQ(run.status, 0) << out;
    EXPECT_FALSE(HasFault(out)) << out;

    const auto at = [&](const std::string& line, size_t from = 0) {
        for (size_t i = from; i < run.lines.size(); ++i)
            if (run.lines[i].rfind(line, 0) == 0)
                return i;
        return run.lines.size();
    };
    const size_t value = at("event lbl 1");
    const size_t dialog = at("dialog 203");
    const size_t box = at("box [555", dialog);
    ASSERT_LT(value, dialog) << "the value came after the click\n" << out;
    ASSERT_LT(box, run.lines.size()) << out;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };

    // Not taken within the stale time: nothing sent (5554), or sent and not answered (5555).
    const std::string& told = run.lines[box];
    EXPECT_TRUE(told == "box [5554] The value is not written: the unit did not take it within 3 seconds." ||
                told ==
                    "box [5555] The unit did not answer the write within 3 seconds: it may or may not hold "
                    "the new value.")
        << out;
    if (told.rfind("box [5554]", 0) == 0) {
        EXPECT_EQ(WritesTo({0x0010, 1}), 0u) << "a write told as not sent reached the unit";
    }
    EXPECT_EQ(m_sim.Word(0x0010), 1234);
    EXPECT_LE(ms(run.times[box] - run.times[dialog]), 3000 + 2000) << out;

    // The timer ticked through the write's wait: no gap between the dialog, each tick and the box
    // longer than a few periods (a page held by the write would show one of 3 s).
    long longest = 0;
    Clock::time_point last = run.times[dialog];
    for (size_t i = dialog + 1; i <= box; ++i)
        if (i == box || run.lines[i] == "event tmr 1") {
            longest = std::max<long>(longest, long(ms(run.times[i] - last)));
            last = run.times[i];
        }
    EXPECT_LE(longest, 1000) << out;

    // The label's next change of status after its value is the stale mark, within the stale time
    // of the silence.
    const size_t stale = at("event lbl 2", value);
    ASSERT_LT(stale, run.lines.size()) << out;
    EXPECT_LE(ms(run.times[stale] - silenced), 3000 + 2000) << out;
    EXPECT_TRUE(run.Has("lbl.Status=1")) << out;

    // The run's end: its values are printed once --run-ms is over, then the engine stops, which
    // gives up on the silent unit within 2 s instead of waiting for the driver's time-outs.
    const size_t printed = at("lbl.Status=");
    ASSERT_LT(printed, run.lines.size()) << out;
    EXPECT_LE(ms(end - run.times[printed]), 6000) << out;
}

// A page whose first step is a script's write: `--set` right after the load, while the engine's
// first open may still be under way. The write waits for that open within the stale time, as one
// waiting for the port does, and is written every time (read back from the unit), never refused
// as "the unit cannot be reached".
TEST_F(QxHostWritePath, AWriteOnThePagesFirstStepWaitsForTheEnginesFirstOpen)
{
    const std::string page = WriteFile("first.page", EngineLines() + "control lbl PellinX.DynLabelCtrl.1 0 30 200 20\n"
                                                                    "param Type 3\nparam Address 16\n");
    for (int run = 0; run < 20; ++run) {
        const uint16_t value = uint16_t(100 + run);
        SCOPED_TRACE("run " + std::to_string(run) + ", value " + std::to_string(value));
        m_sim.ClearRequestLog();
        const SRun ran = Host(page, "--set lbl.Value=" + std::to_string(value) + " --run-ms 0 --events 2>&1");
        EXPECT_EQ(ran.status, 0) << ran;
        EXPECT_FALSE(HasFault(ran.out)) << ran;
        EXPECT_EQ(ran.out.find("error lbl.Value"), std::string::npos) << ran;
        EXPECT_EQ(m_sim.Word(0x0010), value) << ran;
        EXPECT_EQ(WritesTo({0x0010, 1}), 1u) << ran;
    }
}

// The unit takes no notice of a write of the operator's (its one request goes unanswered): the
// operator is told after the stale time that the unit may or may not hold it, and from then on
// that write is never sent again, neither by the driver's retries nor on its new connection: the
// operator's next write of the label, which the writer runs after it, is the last the unit gets.
// The next write is made once the engine reads again (the writer's job of the first holds the
// port until the driver gives it up): a second label's word, changed by the test when the
// operator is told, shows that read.
TEST_F(QxHostWritePath, AWriteToldAsUnansweredIsNeverSentAgain)
{
    const std::string page =
        WriteFile("once.page", EngineLines() + "control lbl PellinX.DynLabelCtrl.1 0 30 200 20\nparam Type 3\n"
                                               "param Address 16\nparam WriteLevelReq 1\n"
                                               "control other PellinX.DynLabelCtrl.1 0 60 200 20\nparam Type 3\n"
                                               "param Address 17\n");
    const std::string input =
        WriteFile("once.input", "wait 1500\naccess 3\ndialog 203 set 201 77 ok\nclick lbl 5 5\n"
                                "wait 60000 for other 1 1\ndialog 203 set 201 88 ok\nclick lbl 5 5\n");
    for (const uint8_t function : {6, 16}) {
        unitsim::CFault silent{unitsim::FaultKind::Silence, 1};
        silent.match = {function, 0x00, 0x10};
        m_sim.InjectFault(silent);
    }
    m_sim.ClearRequestLog();
    const tooltest::SToolRun run =
        tooltest::RunTool("/bin/sh",
                          {"-c", "exec \"$0\" \"$@\" 2>&1", QXHOST_PROGRAM, "--page", page, "--input", input,
                           "--events", "--run-ms", "300"},
                          {{"QT_QPA_PLATFORM", "offscreen"}, {"LC_ALL", "C"}}, "",
                          {{"box [555", [&] { m_sim.SetWord(0x0011, 4321); }, ""}}, 90000);
    const std::string out = run.Text();
    EXPECT_EQ(run.status, 0) << out;
    EXPECT_FALSE(HasFault(out)) << out;
    const bool sent = run.Has("box [5555] The unit did not answer the write within 3 seconds: it may or may not "
                              "hold the new value.");
    EXPECT_TRUE(sent || run.Has("box [5554] The value is not written: the unit did not take it within 3 seconds."))
        << out;
    // The writes of the label's word, by value (function 6: the value after the address).
    size_t first = 0;
    size_t next = 0;
    for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
        const std::vector<uint8_t>& b = record.bytes;
        if (b.size() >= 12 && b[7] == 6 && b[8] == 0 && b[9] == 0x10) {
            const int value = b[10] << 8 | b[11];
            first += value == 77;
            next += value == 88;
        }
    }
    EXPECT_EQ(first, sent ? 1u : 0u) << out;
    EXPECT_EQ(next, 1u) << out;
    EXPECT_EQ(m_sim.Word(0x0010), 88);
}

} // namespace

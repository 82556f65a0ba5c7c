// A grid column's binding put by a form's script, as an operator meets it in qxhost with the
// registered viewer and control modules on the simulated unit: a put of the column's LengthMax,
// Type or CheckLength judges its cells at once as the same value stored does (the extent rule:
// "?" and a put told 68 when the value passes the last register), where the cells kept the old
// shape until the column was next rebuilt.
#include "../../common/tests/toolrun.h"
#include "unitforms.h"

#include <gtest/gtest.h>

#ifdef QXHOST_PELLINX

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

class QxHostColumnPuts : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite()
    {
        MakeFolder("qxhost-columnputs", {QXHOST_VIEWER, QXHOST_MULTIPELLIN, QXHOST_PELLINX});
    }
    void SetUp() override
    {
        // "abc" in the registers of a text from 65500, a word at 65535 and markers between.
        StartUnit((std::string(hosttest::kOperatorUnit) + "word 0xFFDC 97 98 99 0 0 0 0 0 0 0\n"
                                                          "word 0xFFE6 120 120 120 120\nword 0xFFFF 120\n")
                      .c_str());
    }

    // A grid of one row and one column at `address`, `column` the rest of its puts, that shows
    // the box `ready` once its cell shows `shown`.
    static std::string Grid(const char* name, int top, long address, const std::string& column,
                            const char* shown, const char* ready)
    {
        const std::string item = " ocx.Columns.Item(0).";
        return "object CDynGrid " + std::string(name) + " 10 " + std::to_string(top) + " 390 " +
               std::to_string(top + 40) + " layer=0 clsid=PellinX.DynGridCtrl.1 ocx.RowsNb=1" + column +
               item + "Address=" + std::to_string(address) + " event.1.OnValueChanged=\"If " + name +
               ".CellFormattedValue(0, 0) = \\\"" + shown + "\\\" Then MsgBox \\\"" + ready + "\\\"\"\n";
    }

    SRun Run(const std::string& steps)
    {
        const std::filesystem::path input = *s_folder / "steps.input";
        std::ofstream(input) << steps;
        return RunCommand("LC_ALL=C timeout 300 " + Quote(QXHOST_PROGRAM) +
                          " --events --answer ok --settle 500 --size 400x300 --input " +
                          Quote(input.string()) + " --png " + Quote((*s_folder / "out.png").string()) +
                          " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/columns.dfn 2>&1");
    }

    // The register runs of the unit's log (Modbus/TCP: after the 7 bytes of the header, the
    // function, the first register and the count), and whether any was a write.
    bool AnyRunPastTheEnd() const
    {
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() < 12 || (b[7] != 3 && b[7] != 4 && b[7] != 16))
                continue;
            if ((uint32_t(b[8]) << 8 | b[9]) + (uint32_t(b[10]) << 8 | b[11]) > 0x10000)
                return true;
        }
        return false;
    }
    bool AnyWrite() const
    {
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog())
            if (record.bytes.size() > 7 && (record.bytes[7] == 6 || record.bytes[7] == 16))
                return true;
        return false;
    }
};

// Each column read first as it was made: a text of 10 registers at 65500 and a Word at 65535.
// The script's puts make them a text of 100 (past the last register) and a Float (two registers
// from 65535): their cells show "?" at once, as the grid stored with the same values, and a put
// to them is told 68; nothing is written, and no read passes the last register.
TEST_F(QxHostColumnPuts, APutOfAColumnsShapeJudgesItsCellsAsTheStoredValueDoes)
{
    const std::string wide = " ocx.Columns.Item(0).Format=10 ocx.Columns.Item(0).CheckLength=1";
    std::string form =
        "form type=2 text=\"Columns\"\n"
        "station 1 name=\"North\" file=\"north.stn\" slave=1 port=@MODBUS@\nvalues portflag=1\n"
        "page 400 300 viewer=1\nlayer 0 \"Everyone\"\n";
    form += Grid("Texts", 10, 65500, wide + " ocx.Columns.Item(0).LengthMax=10", "abc", "texts");
    form += Grid("Words", 55, 65535, " ocx.Columns.Item(0).Type=3", "120", "words");
    // The same bindings stored with the values the script puts.
    form += Grid("Stored", 100, 65500, wide + " ocx.Columns.Item(0).LengthMax=100", "abc", "stored");
    form += Grid("Float", 145, 65535, " ocx.Columns.Item(0).Type=5", "120", "float");
    const std::string script =
        "On Error Resume Next\\x0A"
        "MsgBox \\\"before \\\" & Texts.CellFormattedValue(0, 0) & \\\" \\\" & "
        "Words.CellFormattedValue(0, 0)\\x0A"
        "Texts.Columns.Item(0).LengthMax = 100\\x0A"
        "Words.Columns.Item(0).Type = 5\\x0A"
        "MsgBox \\\"after \\\" & Texts.CellFormattedValue(0, 0) & \\\" \\\" & "
        "Words.CellFormattedValue(0, 0)\\x0A"
        "MsgBox \\\"stored \\\" & Stored.CellFormattedValue(0, 0) & \\\" \\\" & "
        "Float.CellFormattedValue(0, 0)\\x0A"
        "Texts.Cellvalue(0, 0) = \\\"z\\\"\\x0AMsgBox \\\"text \\\" & Err.Number\\x0AErr.Clear\\x0A"
        "Words.Cellvalue(0, 0) = 1.5\\x0AMsgBox \\\"float \\\" & Err.Number";
    form += "object CBorderOb Grow 10 250 90 290 layer=0 BackColor=255 script.Click=\"" + script + "\"\n";
    MakeForm("columns", form);
    const SRun run = Run("wait 20000 for box texts\nwait 20000 for box words\nclick 50 270\nwait 500\n");
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error"})
        EXPECT_EQ(run.out.find(report), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* box :
         {"box before abc 120\n", "box after ? ?\n", "box stored ? ?\n", "box text 68\n", "box float 68\n"})
        EXPECT_NE(run.out.find(box), std::string::npos) << box << run.out;
    EXPECT_FALSE(AnyWrite()) << run.out;
    EXPECT_FALSE(AnyRunPastTheEnd()) << run.out;
    EXPECT_EQ(m_sim.Word(65535), 120);
    EXPECT_EQ(m_sim.Word(65500), 97);
}

} // namespace

#endif

// The configuration archive: the bytes the Windows tools wrote for an empty and a two-curve
// chart, written out field by field; round trips; the long and wide string forms; every cut of
// a record refused with the chart as it was.
#include "charttest.h"

#include "archive/exceptions.h"
#include "archive/file.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian fields as the archive lays them out.
struct Record
{
    // Every adder appends to this one buffer in call order and returns the record, so a whole
    // stored layout can be written as one chain.
    Bytes bytes;
    // Takes int64_t so a value such as 0xFFFFFFFF can be passed as it is; only the low four bytes
    // are kept, lowest first, so 220 becomes DC 00 00 00.
    Record& I32(int64_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint64_t(v) >> (8 * i)));
        return *this;
    }
    // Two bytes, low first: 0x8001 is written 01 80.
    Record& W(unsigned v)
    {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    // The double's bit pattern is copied unchanged and written low byte first, eight bytes in all.
    Record& F64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(u >> (8 * i)));
        return *this;
    }
    // One length byte and then the characters, so this form suits only strings shorter than 255;
    // the long and wide forms are built by hand in LongTitleAndWideStrings.
    Record& Str(const std::string& s)
    {
        bytes.push_back(uint8_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Record& NewClass(const std::string& name)
    {
        // The word 0xFFFF, the word 1, the name's length as a word, then the name's characters.
        W(0xFFFF).W(1).W(unsigned(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        return *this;
    }
    // Axis fields: digital, active, min, max, increment, auto, format, name, visible, colour,
    // minor ticks, grid, position, start, end, right side.
    Record& Axis(int digital, int active, double lo, double hi, const std::string& format,
                 const std::string& name, uint32_t colour, double position, int right)
    {
        // Increment 0, auto 0, visible 1, minor ticks 1, grid 0, start 0 and end 100 are fixed to
        // the values Fix and AddTwo set. That makes 8 ints, 6 doubles and two length bytes, 82
        // bytes, plus the two strings; the bottom axis is 82 + 5 = 87.
        return I32(digital)
            .I32(active)
            .F64(lo)
            .F64(hi)
            .F64(0)
            .I32(0)
            .Str(format)
            .Str(name)
            .I32(1)
            .I32(colour)
            .I32(1)
            .I32(0)
            .F64(position)
            .F64(0)
            .F64(100)
            .I32(right);
    }
};

Bytes Store(CCharter& chart)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        chart.Serialize(ar);
        // The archive is closed in its own scope before the file's length is taken, so everything
        // it wrote is counted.
        ar.Close();
    }
    Bytes out(size_t(file.GetLength()));
    file.SeekToBegin();
    file.Read(out.data(), UINT(out.size()));
    return out;
}

// Unlike the fuzzer's Load, exceptions pass to the caller so a test can check their cause.
void Load(CCharter& chart, Bytes data)
{
    CMemFile file(data.data(), UINT(data.size()));
    CArchive ar(&file, CArchive::load);
    chart.Serialize(ar);
}

class ConfigArchive : public charttest::ChartTest
{
protected:
    // Every stored setting given a value of its own.
    void Fix(CCharter& c)
    {
        // Each value here has a matching field in Head or Bottom, so the stored bytes can be
        // compared exactly.
        c.SetLegendRect(CRect(10, 20, 310, 220));
        for (int i = 0; i < 7; ++i) {
            c.GetLegendConf().enabled[i] = i % 2;
            c.GetLegendConf().width[i] = 60 + i;
        }
        // Zoom, scroll and vertical scroll are 1, 0, 1: the three ints after the legend widths in
        // Head.
        c.SetAutomaticZoomState(1);
        c.SetAutomaticScrollState(0);
        c.SetAutomaticVerticalScrollState(1);
        c.SetPanelTitle("Plant");
        c.SetPanelTitleColor(0x000000FF);
        c.SetPanelColor(0x00C0C0C0);
        c.SetCursorsColor(0x00FF0000);
        CCharterBottomAxis& bottom = c.GetAxes().GetBottomAxis();
        bottom.SetMinMax(45000, 45001);
        bottom.SetAutoScale(0);
        bottom.SetIncrement(0);
        bottom.SetLabelFormat("ddddd");
        bottom.SetName("");
        bottom.SetVisibility(1);
        bottom.SetColor(0);
        bottom.SetMinorTickCount(1);
        bottom.SetGridVisibility(0);
        bottom.SetPosition(0);
        bottom.SetStartPosition(0);
        bottom.SetEndPosition(100);
        bottom.SetRightSide(0);
    }

    // 16 bytes of legend rectangle, 28 of enabled flags, 28 of widths, 12 of scroll states, 6 for
    // "Plant" and 12 of colours: 102 bytes.
    Record Head()
    {
        Record r;
        r.I32(10).I32(20).I32(310).I32(220);
        for (int i = 0; i < 7; ++i)
            r.I32(i % 2);
        for (int i = 0; i < 7; ++i)
            r.I32(60 + i);
        r.I32(1).I32(0).I32(1).Str("Plant").I32(0xFF).I32(0xC0C0C0).I32(0xFF0000);
        return r;
    }

    static Record& Bottom(Record& r) { return r.Axis(0, 1, 45000, 45001, "ddddd", "", 0, 0, 0); }

    void AddTwo()
    {
        // Curve 0 is analog and curve 1 digital; the loop gives axis 1 the digital flag, the right
        // side and position 5.
        chart.AddSerie(7, "Flow", "Flow m3/h", true);
        chart.AddSerie(9, "Pump", "Pump run", false);
        for (int n = 0; n < 2; ++n) {
            chart.SetCurveUnits(n, n ? "" : "m3/h");
            chart.SetCurveLineColor(n, n ? 0x00FF00 : 0x0000FF);
            chart.SetCurveLineWidth(n, 1 + n);
            CCharterVerticalAxis* axis = chart.GetAxes().GetVerticalAxis(n);
            axis->SetDigital(n);
            axis->SetActive(1);
            axis->SetMinMax(0, 10 * (n + 1));
            axis->SetIncrement(0);
            axis->SetAutoScale(0);
            axis->SetLabelFormat("0.0");
            axis->SetName(n ? "Pump" : "Flow");
            axis->SetVisibility(1);
            axis->SetColor(long(n ? 0x00FF00 : 0x0000FF));
            axis->SetMinorTickCount(1);
            axis->SetGridVisibility(0);
            axis->SetPosition(n * 5);
            axis->SetStartPosition(0);
            axis->SetEndPosition(100);
            axis->SetRightSide(n);
        }
    }

    Record TwoCurves()
    {
        Record r = Head();
        // The curve count as a word, then the first curve carrying a new class record.
        r.W(2).NewClass("CCharterSerie");
        // tag, name, units, description, width, colour, format, points, marks, digital, offset,
        // text 0, text 1
        r.I32(7).Str("Flow").Str("m3/h").Str("Flow m3/h").I32(1).I32(0xFF).Str("# ##0.###");
        // Points, marks and digital are 0, offset 0.0, and the two texts are "0" and "1".
        r.I32(0).I32(0).I32(0).F64(0).Str("0").Str("1");
        // 0x8000 plus class number 1: the second curve refers back to CCharterSerie without naming
        // it again.
        r.W(0x8001);
        r.I32(9).Str("Pump").Str("").Str("Pump run").I32(2).I32(0xFF00).Str("# ##0.###");
        r.I32(0).I32(0).I32(1).F64(0).Str("0").Str("1");
        // The bottom axis sits between the curves and the vertical axes.
        Bottom(r);
        // Classes and objects share the numbering: CCharterSerie 1, the curves 2 and 3, the new
        // class 4.
        r.W(2).NewClass("CCharterVerticalAxis");
        r.Axis(0, 1, 0, 10, "0.0", "Flow", 0xFF, 0, 0);
        r.W(0x8004);
        r.Axis(1, 1, 0, 20, "0.0", "Pump", 0xFF00, 5, 1);
        return r;
    }
};

TEST_F(ConfigArchive, EmptyChartWritesTheDocumentedBytes)
{
    Fix(chart);
    Record r = Head();
    r.W(0);
    // An empty chart writes a zero curve count, the bottom axis and a zero vertical axis count.
    Bottom(r).W(0);
    EXPECT_EQ(Store(chart), r.bytes);
    // 102 bytes of head, 2 for the curve count, 87 for the bottom axis and 2 for the axis count:
    // 193.
    EXPECT_EQ(r.bytes.size(), 16u + 28 + 28 + 12 + 6 + 12 + 2 + 82 + 5 + 2);
}

TEST_F(ConfigArchive, TwoCurvesWriteClassRecordsThenReferences)
{
    AddTwo();
    Fix(chart);
    EXPECT_EQ(Store(chart), TwoCurves().bytes);
}

TEST_F(ConfigArchive, ReadGivesEqualSettingsWithPlainCurves)
{
    chart.AddSerie(7, "Flow", "Flow m3/h", true);
    chart.AddSerie(9, "Pump", "Pump run", false);
    // The offset and the digital texts are set off their defaults so the round trip has to carry
    // them.
    chart.GetCurve(0)->SetOffset(2.5);
    chart.SetCurveValueZeroText(1, "Off");
    chart.SetCurveValueOneText(1, "On");
    Fix(chart);
    CCharter read;
    Load(read, Store(chart));
    EXPECT_TRUE(read.SettingsEqual(chart));
    EXPECT_EQ(read.GetLegendRect(), CRect(10, 20, 310, 220));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(read.GetLegendConf().enabled[i], i % 2);
        EXPECT_EQ(read.GetLegendConf().width[i], 60 + i);
    }
    // Equal settings alone could hide a changed field, so the stored bytes must match too.
    EXPECT_EQ(Store(read), Store(chart));

    // The class and bar style are not stored: an area curve comes back a line.
    CCharterSerie area(3, 2, false);
    area.SetName("Area");
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        area.Serialize(ar);
    }
    file.SeekToBegin();
    CCharterSerie back(3, 2, false);
    CArchive ar(&file, CArchive::load);
    back.Serialize(ar);
    EXPECT_EQ(back.GetName(), "Area");
    EXPECT_FALSE(back.IsInvertedStairs());
}

TEST_F(ConfigArchive, LongTitleAndWideStrings)
{
    Fix(chart);
    std::string title(300, 'x');
    chart.SetPanelTitle(title.c_str());
    Bytes stored = Store(chart);
    const uint8_t longPrefix[] = {0xFF, 0x2C, 0x01};
    ASSERT_GT(stored.size(), 100u + 3);
    // The title starts at byte 84 (72 for the legend plus 12 for the scroll states); 300 is
    // 0x012C, so 0xFF is followed by 2C 01.
    EXPECT_EQ(0, std::memcmp(&stored[72 + 12], longPrefix, 3));
    CCharter read;
    Load(read, stored);
    CString back;
    read.GetPanelTitle(&back);
    EXPECT_EQ(std::string(back), title);

    // A title written in the wide form: 0xFF 0xFFFE, the length in characters, UTF-16LE.
    Record r = Head();
    // The last 18 bytes, the three colours and the short "Plant", are removed so the title can be
    // written in the wide form.
    r.bytes.resize(r.bytes.size() - 12 - 6);
    r.bytes.insert(r.bytes.end(), {0xFF, 0xFE, 0xFF, 3, 'P', 0, 0xE9, 0, 'n', 0});
    r.I32(0xFF).I32(0xC0C0C0).I32(0xFF0000).W(0);
    Bottom(r).W(0);
    CCharter wide;
    Load(wide, r.bytes);
    wide.GetPanelTitle(&back);
    // Read back, the title is UTF-8: the one unit above 0x7F becomes two bytes.
    EXPECT_EQ(std::string(back), "P\xC3\xA9n");
}

TEST_F(ConfigArchive, EveryCutIsRefusedWithTheChartAsItWas)
{
    Fix(chart);
    // The extra curve lets a load that had already replaced the curves show in SettingsEqual.
    chart.AddSerie(1, "Old", "Old curve", true);
    const CCharterGraph before(chart);
    Bytes whole = TwoCurves().bytes;
    // Every prefix shorter than the whole record, from empty up to one byte short, must fail.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        Bytes part(whole.begin(), whole.begin() + ptrdiff_t(cut));
        try {
            Load(chart, part);
            ADD_FAILURE() << "a cut at " << cut << " loaded";
        } catch (CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile) << cut;
        }
        ASSERT_TRUE(chart.SettingsEqual(before)) << cut;
        ASSERT_EQ(chart.GetLegendRect(), CRect(10, 20, 310, 220)) << cut;
        ASSERT_EQ(chart.GetLegendConf().width[6], 66) << cut;
    }
}

TEST_F(ConfigArchive, CountsTheDataCannotHoldAreRefused)
{
    Fix(chart);
    Record r = Head();
    // A count given as the word 0xFFFF and then 0xFFFFFFFF, with no bytes after it to describe a
    // single curve.
    r.W(0xFFFF).I32(0xFFFFFFFF);
    try {
        Load(chart, r.bytes);
        FAIL();
    } catch (CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    // Fix adds no curves, so none may be left from the refused count.
    EXPECT_EQ(chart.GetCurveCount(), 0);
}

} // namespace

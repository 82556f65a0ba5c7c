// Gauges and pointers: their records in every version, the percentage of a range (clamped in
// double), the update pass on the stand-in, the orientation following the shape, automation,
// and their pixels.
#include "indicatorfixtures.h"

#include "objects/updownob.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The outer rectangle is 102 by 22, which leaves an inner rectangle of 100 by 20 for drawing.
constexpr RECT kUpDownRect{10, 20, 112, 42};

// A gauge's record: object share, indicator share, then the run-time share of the version.
Bytes GaugeRecord(int version)
{
    CRecordBuilder b;
    IndicatorObjectShare(b, kUpDownRect);
    UpDownShare(b);
    // A negative version writes no tag, which gives the untagged layout.
    if (version >= 0)
        b.Tag(version);
    // Minimum -10 and maximum 90 come before the formulas in every layout.
    b.Double(-10.0).Double(90.0);
    // Version 1 writes three run records: value, minimum, maximum. Older layouts write the three
    // kinds first and then the texts in another order: minimum, maximum, value.
    if (version >= 1) {
        RunRecord(b, 12, "$");
        RunRecord(b, 0, "-10");
        RunRecord(b, 0, "90");
    } else {
        b.Int(12).Int(0).Int(0).String("-10").String("90").String("$");
    }
    return b;
}

TEST(IndicatorRecord, EveryVersionReadsItsFieldsAndStoresTheCurrentOne)
{
    const Bytes current = GaugeRecord(1);
    for (int version : {-1, 0, 1}) {
        SCOPED_TRACE("version " + std::to_string(version));
        const Bytes bytes = GaugeRecord(version);
        CGaugeRt gauge;
        LoadRecord(bytes, gauge);
        // The caption and the percentage come from the indicator share that UpDownShare writes,
        // not from the range.
        EXPECT_EQ(gauge.m_caption, "30%");
        EXPECT_EQ(gauge.m_percentage, 30);
        EXPECT_EQ(gauge.m_orientation, 1);
        EXPECT_EQ(gauge.m_backColor, 0x00112233u);
        EXPECT_EQ(gauge.m_foreColor, 0x00445566u);
        EXPECT_EQ(gauge.m_showExtra, 0);
        EXPECT_EQ(gauge.m_font.m_logFont.lfHeight, -11);
        EXPECT_EQ(gauge.m_minimum, -10.0);
        EXPECT_EQ(gauge.m_maximum, 90.0);
        EXPECT_EQ(gauge.m_value.m_kind, 12);
        EXPECT_EQ(gauge.m_value.m_text, "$");
        EXPECT_EQ(gauge.m_minimumEq.m_text, "-10");
        // The maximum formula's text "90" is read as the constant 90.0.
        EXPECT_EQ(gauge.m_maximumEq.m_constantDouble, 90.0);
        // Every layout stores as the current one, byte for byte.
        EXPECT_EQ(Hex(StoreRecord(gauge)), Hex(current));
        // The fresh gauge is a temporary that lives until the end of this statement, long enough
        // for every cut.
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(*std::make_unique<CGaugeRt>()));
    }
}

TEST(IndicatorRecord, EveryClassIsMadeByNameAndKeepsItsRecord)
{
    CRecordBuilder upDown;
    IndicatorObjectShare(upDown, kUpDownRect);
    UpDownShare(upDown);
    const Bytes runTime = GaugeRecord(1);
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"CUpDownOb", upDown}, {"CUpDownRt", runTime}, {"CGaugeRt", runTime}, {"CPointerRt", runTime}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each class is created by name, reports that name and schema 0, and must store exactly
        // the bytes it loaded.
        std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(c.name));
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, c.name);
        EXPECT_EQ(object->GetRuntimeClass()->m_wSchema, 0);
        LoadRecord(c.bytes, *object);
        EXPECT_EQ(Hex(StoreRecord(*object)), Hex(c.bytes));
        std::unique_ptr<CObject> fresh(CRuntimeClass::CreateObject(c.name));
        ExpectCutsEndInEndOfFile(c.bytes, RecordLoader(*fresh));
    }
}

TEST(IndicatorPercent, IsClampedInDoubleBeforeItBecomesAnInteger)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The cases show rounding to the nearest percent (0.6 of 100 gives 1) and clamping to 0..100.
    // A NaN or an infinite bound gives 0, and so do equal bounds. A reversed range still works: 25
    // of 50..0 is (25 - 50) / (0 - 50) = 50%. A span too wide for a double, -1e308..1e308, gives
    // 0.
    const struct
    {
        double value, minimum, maximum;
        int percent;
    } cases[] = {
        {25, 0, 50, 50},
        {-5, 0, 50, 0},
        {75, 0, 50, 100},
        {0.4, 0, 100, 0},
        {0.6, 0, 100, 1},
        {99.4, 0, 100, 99},
        {99.6, 0, 100, 100},
        {5, 5, 5, 0},
        {1e300, 0, 1, 100},
        {-1e300, 0, 1, 0},
        {inf, 0, 1, 100},
        {-inf, 0, 1, 0},
        {nan, 0, 1, 0},
        {1, nan, 2, 0},
        {1, 0, inf, 0},
        {25, 50, 0, 50},
        {1e308, -1e308, 1e308, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentOfRange(c.value, c.minimum, c.maximum), c.percent)
            << c.value << " of " << c.minimum << ".." << c.maximum;
}

class IndicatorPass : public ::testing::Test
{
protected:
    IndicatorPass()
    {
        // Variable 12 holds doubles, and the gauge's range is fixed by constant formulas at 0..50.
        m_variable = m_stage.server.Add(12, VARTYPE_DOUBLE);
        m_gauge.SetOwner(&m_stage.view);
        m_gauge.m_value.SetText(12, "$");
        m_gauge.m_minimumEq.SetText(BASICRUN_CONSTANT, "0");
        m_gauge.m_maximumEq.SetText(BASICRUN_CONSTANT, "50");
        // Binding comes after all three formulas are set, so the value finds variable 12.
        m_gauge.BindScripts();
    }
    CObjectStage m_stage;
    CStandInVariable* m_variable;
    CGaugeRt m_gauge;
};

TEST_F(IndicatorPass, TheGaugeFollowsItsVariableAndRepaintsOnlyOnAChange)
{
    const struct
    {
        double value;
        int percent;
        BOOL changed;
    } steps[] = {{25, 50, FALSE},  {-5, 0, TRUE},  {75, 100, TRUE},
                 {75, 100, FALSE}, {NAN, 0, TRUE}, {25, 50, TRUE}};
    for (const auto& s : steps) {
        m_variable->SetDouble(s.value);
        EXPECT_EQ(m_gauge.PumpData(1), s.changed) << s.value;
        EXPECT_EQ(m_gauge.m_percentage, s.percent) << s.value;
        // The maximum stays 50 on every pass, because its constant formula is evaluated again each
        // time.
        EXPECT_EQ(m_gauge.m_maximum, 50.0);
    }
}

TEST_F(IndicatorPass, TheFormulasAreListedBoundAndLetGoAtFormEnd)
{
    CScriptList list;
    m_gauge.GetScriptList(list);
    ASSERT_GE(list.size(), 3u);
    // The gauge's three formulas are the last entries: value, then minimum, then maximum, each
    // with its own caption and a double result.
    const CScriptListEntry* last = &list[list.size() - 3];
    EXPECT_EQ(last[0].script, &m_gauge.m_value);
    EXPECT_EQ(last[0].captionId, 27189u);
    EXPECT_EQ(last[1].captionId, 27187u);
    EXPECT_EQ(last[2].captionId, 27188u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(last[i].resultType, VT_R8);
    EXPECT_EQ(m_gauge.m_value.m_variable, m_variable);
    // RegisterName(TRUE) clears both the variable and the owner of the value.
    m_gauge.RegisterName(TRUE);
    EXPECT_EQ(m_gauge.m_value.m_variable, nullptr);
    EXPECT_EQ(m_gauge.m_value.m_owner, nullptr);
}

TEST_F(IndicatorPass, ScriptsSetTheConstantsAndTheOrientation)
{
    // The value becomes a constant, so putting Value sets its number: 40 of 0..50 is 80%.
    m_gauge.m_value.SetText(BASICRUN_CONSTANT, "0");
    VARIANT r = CallByName(m_gauge, "Value", DISPATCH_PROPERTYPUT, {Long(40)});
    EXPECT_NE(r.vt, VT_ERROR);
    EXPECT_EQ(m_gauge.m_percentage, 80);
    r = CallByName(m_gauge, "Maximum", DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.vt, VT_R8);
    EXPECT_EQ(r.dblVal, 50.0);
    // Only the number: a variable formula keeps its kind and text.
    r = CallByName(m_gauge, "Minimum", DISPATCH_PROPERTYPUT, {Long(10)});
    EXPECT_EQ(m_gauge.m_minimumEq.m_text, "0");
    // With the minimum at 10, (40 - 10) / (50 - 10) gives 75%.
    EXPECT_EQ(m_gauge.m_percentage, 75);
    // A wide gauge fills from the left or the right; the shape decides between those and the
    // vertical ones.
    CallByName(m_gauge, "Orientation", DISPATCH_PROPERTYPUT, {Long(1)});
    r = CallByName(m_gauge, "Orientation", DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.lVal, 1);
    // A vertical orientation put on this wide gauge becomes 0.
    CallByName(m_gauge, "Orientation", DISPATCH_PROPERTYPUT, {Long(3)});
    EXPECT_EQ(m_gauge.m_orientation, 0);
    CallByName(m_gauge, "ShowExtra", DISPATCH_PROPERTYPUT, {Long(0)});
    EXPECT_EQ(m_gauge.m_showExtra, 0);
    // The type name is the text of resource 60452.
    EXPECT_EQ(m_gauge.GetTypeName(), m_gauge.GetResourceText(60452));
}

TEST(IndicatorShape, MirroringTurnsTheOrientation)
{
    const struct
    {
        RECT rect;
        short before, after;
        RECT normal;
    } cases[] = {
        {{100, 0, 0, 20}, 0, 1, {0, 0, 100, 20}}, {{100, 0, 0, 20}, 1, 0, {0, 0, 100, 20}},
        {{0, 0, 100, 20}, 1, 1, {0, 0, 100, 20}}, {{0, 0, 100, 20}, 3, 0, {0, 0, 100, 20}},
        {{100, 0, 0, 20}, 2, 1, {0, 0, 100, 20}}, {{0, 100, 20, 0}, 2, 3, {0, 0, 20, 100}},
        {{0, 0, 20, 100}, 0, 3, {0, 0, 20, 100}}, {{0, 100, 20, 0}, 0, 2, {0, 0, 20, 100}},
    };
    for (const auto& c : cases) {
        CGaugeRt gauge;
        gauge.EnsureTransform()->m_rect = c.rect;
        gauge.m_orientation = c.before;
        gauge.UpdateRotatedBounds();
        EXPECT_EQ(gauge.m_orientation, c.after) << c.before;
        EXPECT_EQ(gauge.EnsureTransform()->m_rect, CRect(c.normal));
    }
}

class IndicatorDrawing : public CIndicatorSurface
{
protected:
    IndicatorDrawing()
    {
        m_gauge.SetOwner(&m_stage.view);
        // Inner rectangle (11, 21)-(111, 41): 100 pixels wide, 20 high.
        m_gauge.SetRect(kUpDownRect);
        m_gauge.m_backColor = kWhite;
        m_gauge.m_foreColor = kRed;
        // With showExtra at 0 no caption is drawn, so the fill can be counted pixel by pixel.
        m_gauge.m_showExtra = 0;
    }
    CGaugeRt m_gauge;
};

TEST_F(IndicatorDrawing, TheGaugeFillsItsShareFromEachSide)
{
    const struct
    {
        short orientation;
        RECT filled;
        RECT empty;
    } cases[] = {
        {0, {11, 21, 41, 41}, {41, 21, 111, 41}},
        {1, {81, 21, 111, 41}, {11, 21, 81, 41}},
        {2, {11, 21, 111, 27}, {11, 27, 111, 41}},
        {3, {11, 35, 111, 41}, {11, 21, 111, 35}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        // A green ground shows whether anything is drawn outside the frame.
        FillSolidRect(0, 0, 200, 160, kGreen);
        m_gauge.m_orientation = c.orientation;
        m_gauge.m_percentage = 30;
        m_gauge.Paint(Dc());
        const CRect filled(c.filled);
        const CRect empty(c.empty);
        EXPECT_EQ(Count(filled, kRed), filled.Width() * filled.Height());
        EXPECT_EQ(Count(empty, kWhite), empty.Width() * empty.Height());
        // The frame in the button text colour.
        EXPECT_EQ(At(10, 20), COLORREF(GetSysColor(COLOR_BTNTEXT)));
        EXPECT_EQ(At(111, 41), COLORREF(GetSysColor(COLOR_BTNTEXT)));
        EXPECT_EQ(At(9, 19), kGreen);
    }
}

TEST_F(IndicatorDrawing, TheCaptionRunsAcrossTheSplitInInverseColours)
{
    m_gauge.m_showExtra = 1;
    m_gauge.m_percentage = 50;
    m_gauge.Paint(Dc());
    // The caption is the percentage with a leading space.
    EXPECT_EQ(m_gauge.m_caption, " 50%");
    // Left of the split the text is light on red, right of it red on white (text is smoothed,
    // so by the green channel: 0 in red, 255 in white).
    EXPECT_GT(CountWhere(CRect(40, 22, 61, 40), [](COLORREF c) { return GetGValue(c) > 128; }), 3);
    EXPECT_GT(CountWhere(CRect(61, 22, 82, 40), [](COLORREF c) { return GetGValue(c) < 128; }), 3);
    // Away from the caption each part keeps its own colour.
    EXPECT_EQ(Count(CRect(12, 22, 20, 40), kRed), 8 * 18);
    EXPECT_EQ(Count(CRect(102, 22, 110, 40), kWhite), 8 * 18);
}

TEST_F(IndicatorDrawing, ThePointerTravelsAndClearsWhereItWas)
{
    CPointerRt pointer;
    pointer.SetOwner(&m_stage.view);
    // 120 wide, 20 high: the pointer travels 100 pixels.
    pointer.SetRect(CRect(10, 50, 130, 70));
    pointer.m_foreColor = kRed;
    pointer.m_percentage = 0;
    pointer.Paint(Dc());
    POINT at0[3];
    // At 0% the apex sits at x 20, 10 pixels inside the left edge; at 100% it sits at x 120, after
    // 100 pixels of travel.
    pointer.GetPointerTriangle(CRect(10, 50, 130, 70), at0);
    EXPECT_EQ(at0[0].x, 20);
    EXPECT_EQ(At(20, 50), kRed);             // apex
    EXPECT_EQ(At(20, 65), RGB(255, 255, 0)); // yellow inside
    pointer.m_percentage = 100;
    pointer.Paint(Dc());
    EXPECT_EQ(At(120, 50), kRed);
    EXPECT_EQ(At(120, 65), RGB(255, 255, 0));
    // The old place has the page's colour again.
    EXPECT_EQ(At(20, 65), pointer.GetPageColor());
    EXPECT_EQ(At(20, 50), pointer.GetPageColor());
    // Vertical pointers rise with the percentage.
    pointer.m_orientation = 2;
    POINT up[3];
    pointer.m_percentage = 0;
    pointer.GetPointerTriangle(CRect(0, 0, 20, 120), up);
    // Vertical: in a 120-high rectangle the apex moves from y 109 at 0% up to y 9 at 100%.
    EXPECT_EQ(up[0].y, 120 - 11);
    pointer.m_percentage = 100;
    pointer.GetPointerTriangle(CRect(0, 0, 20, 120), up);
    EXPECT_EQ(up[0].y, 120 - 111);
    // The pointer reports no font to copy. The LOGFONT is a temporary that lives until the end of
    // the statement.
    EXPECT_FALSE(pointer.CopyLogFont(*std::make_unique<LOGFONT>(), TRUE));
}

} // namespace

// Tick scales and sliders: records in every version, creation by name, the tick formula and its
// pixels, the mapping of values onto the thumb's positions (held in double), and on the form
// stage with a view window the pull, the echo of a moved thumb, a record that writes only a
// thumb the user moved, vertical and reversed sliders, Value by name, limits and tick counts
// that would divide by zero, the help hot spot and the printed imitation.
#include "indicatorfixtures.h"
#include "inputfixtures.h"

#include "objects/sliderob.h"

#include "ui/controls.h"
#include "ui/qtwidget.h"

#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Two hundred wide and forty high, so a slider built on it stands horizontal unless its record
// asks for TBS_VERT. The help-spot test measures the control window against this width.
constexpr RECT kSliderRect{10, 10, 210, 50};

// Builds a whole CSliderRt record in the order the loader reads it: the input-control share, the
// slider-object share, then the runtime share in the asked version.
Bytes SliderRecordOfVersion(int version, const SSliderRtFields& rt, const SSliderFields& ob)
{
    CRecordBuilder b;
    InputCtrlShare(b, kSliderRect, "Slide1");
    // The object share is passed -1 for the untagged record and 0 for versions 0 and 1. Between
    // versions 0 and 1, only the runtime share changes.
    SliderObShare(b, ob, version < 0 ? -1 : 0);
    SliderRtShare(b, rt, version);
    return b;
}

TEST(SliderRecord, EveryVersionReadsItsFieldsAndStoresTheCurrentOne)
{
    // Every field differs from the defaults checked later (position 30 against 50, frequency 4
    // against 10), so a skipped field or one read into the wrong member shows up.
    const SSliderFields ob{0x00102030, TBS_VERT, TBS_TOP, 30, TBS_AUTOTICKS, 4, 'v'};
    const SSliderRtFields rt{1, 0xFF05, {0, "-2.5"}, {12, "$"}, 14};
    for (int version : {-1, 0, 1}) {
        SCOPED_TRACE("version " + std::to_string(version));
        const Bytes bytes = SliderRecordOfVersion(version, rt, ob);
        CSliderRt slider;
        LoadRecord(bytes, slider);
        EXPECT_EQ(slider.m_backColor, 0x00102030u);
        EXPECT_EQ(slider.m_orientation, DWORD(TBS_VERT));
        EXPECT_EQ(slider.m_tickStyle, DWORD(TBS_TOP));
        EXPECT_EQ(slider.m_position, 30);
        EXPECT_EQ(slider.m_autoTicks, DWORD(TBS_AUTOTICKS));
        EXPECT_EQ(slider.m_tickFrequency, 4);
        EXPECT_EQ(slider.m_accelerator, LONG('v'));
        EXPECT_EQ(slider.m_helpHotButton, 1);
        EXPECT_EQ(slider.m_valueId, 0xFF05);
        EXPECT_EQ(slider.m_minimumEq.m_text, "-2.5");
        EXPECT_EQ(slider.m_maximumEq.m_kind, 12);
        // The display variable came with version 1.
        EXPECT_EQ(slider.m_displayId, version >= 1 ? 14 : 0);
        // Storing always writes version 1. For versions -1 and 0, which had no display variable,
        // the expected bytes carry display id 0 in its place.
        SSliderRtFields stored = rt;
        stored.displayId = version >= 1 ? 14 : 0;
        EXPECT_EQ(Hex(StoreRecord(slider)), Hex(SliderRecordOfVersion(1, stored, ob)));
        // Each shortened copy of the record, read into a new slider, is expected to stop at end of
        // file.
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(*std::make_unique<CSliderRt>()));
    }
}

TEST(SliderRecord, EveryClassIsMadeByNameWithItsDefaults)
{
    // A bare CSliderOb record: the input-control share and the object share with its defaults,
    // with no runtime share.
    CRecordBuilder plain;
    InputCtrlShare(plain, kSliderRect, "Slide0");
    SliderObShare(plain);
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"CSliderOb", plain},
        {"CSliderRt", SliderRecord(kSliderRect, "Slide1")},
        {"CTicksOb", TicksRecord(kSliderRect, "Ticks1")},
        {"CTicksOb", TicksRecord(kSliderRect, "Ticks2", {0x00FF0000, 0x000000FF, 1, 4}, -1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(c.name));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetRuntimeClass()->m_wSchema, 0);
        LoadRecord(c.bytes, *object);
        // The bytes stored can differ from those read, because an untagged record is stored in the
        // current form. The round trip is therefore checked as store, load into a second object,
        // store again, then compare the two stores.
        const Bytes stored = StoreRecord(*object);
        std::unique_ptr<CObject> again(CRuntimeClass::CreateObject(c.name));
        LoadRecord(stored, *again);
        EXPECT_EQ(Hex(StoreRecord(*again)), Hex(stored));
        std::unique_ptr<CObject> fresh(CRuntimeClass::CreateObject(c.name));
        ExpectCutsEndInEndOfFile(c.bytes, RecordLoader(*fresh));
    }
    // A tick record stores as it was read.
    CTicksOb ticks;
    LoadRecord(TicksRecord(kSliderRect, "Ticks1"), ticks);
    EXPECT_EQ(Hex(StoreRecord(ticks)), Hex(TicksRecord(kSliderRect, "Ticks1")));
    // A slider made without a record has these defaults, which the record cases above were chosen
    // to differ from.
    CSliderRt slider;
    EXPECT_EQ(slider.m_position, 50);
    EXPECT_EQ(slider.m_tickStyle, DWORD(TBS_BOTH));
    EXPECT_EQ(slider.m_autoTicks, DWORD(TBS_NOTICKS));
    EXPECT_EQ(slider.m_tickFrequency, 10);
    EXPECT_EQ(slider.m_minimumEq.m_text, "0.0");
    EXPECT_EQ(slider.m_maximumEq.m_text, "100.0");
    CTicksOb fresh;
    EXPECT_EQ(fresh.m_intervals, 10);
    EXPECT_EQ(fresh.m_farShort, 0);
}

TEST(TickFormula, TenIntervalsFallOnTheseColumns)
{
    const struct
    {
        LONG start, length;
        LONG columns[11];
    } cases[] = {
        {0, 100, {0, 9, 19, 29, 39, 49, 59, 69, 79, 89, 99}},
        {10, 50, {10, 14, 19, 24, 29, 34, 39, 44, 49, 54, 59}},
        {-20, 7, {-20, -20, -19, -18, -18, -17, -16, -16, -15, -14, -14}},
        {0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // The tables agree with start + (i × length − 1) / intervals, with the division truncated
    // toward zero. For 0 and 100, tick 1 is 99 / 10 = 9. For −20 and 7, tick 2 is −20 + 13 / 10 =
    // −19. For length 0, every tick is −1 / 10 = 0, not −1.
    for (const auto& c : cases)
        for (LONG i = 0; i <= 10; ++i)
            EXPECT_EQ(TickOffset(c.start, c.length, i, 10), c.columns[i])
                << c.start << "+" << c.length << " #" << i;
    // No intervals divide nothing.
    EXPECT_EQ(TickOffset(5, 100, 3, 0), 5);
    // A negative count is treated like zero: the result is the start, with no division.
    EXPECT_EQ(TickOffset(5, 100, 3, -4), 5);
}

// A 140 by 140 indicator surface. Each call draws one tick scale, black on white and owned by the
// stage's view, then returns the scale's rectangle as text rows in which drawn lines show as '#'.
class TickPixels : public CIndicatorSurface
{
protected:
    TickPixels() : CIndicatorSurface(140, 140) {}
    std::string DrawTicks(const RECT& rect, LONG intervals, LONG farShort)
    {
        // Cleared first so that nothing from the previous draw shows in the picture or in later
        // pixel reads.
        m_image.fill(0xFFFFFFFF);
        CTicksOb ticks;
        ticks.SetOwner(&m_stage.view);
        ticks.SetRect(rect);
        ticks.m_backColor = RGB(255, 255, 255);
        ticks.m_foreColor = RGB(0, 0, 0);
        ticks.m_intervals = intervals;
        ticks.m_farShort = farShort;
        ticks.Draw(Dc());
        return Picture(rect.left, rect.top, rect.right, rect.bottom);
    }
};

TEST_F(TickPixels, LinesAcrossTheScaleTheInnerOnesShortAtOneEnd)
{
    // Eleven wide with two intervals gives lines at columns 0, 10 / 2 = 5 and 21 / 2 = 10. The end
    // lines run the full height. The inner line leaves the top row free with farShort 0 and the
    // bottom row free with farShort 1.
    EXPECT_EQ(DrawTicks({10, 10, 21, 14}, 2, 0), "#.........#\n"
                                                 "#....#....#\n"
                                                 "#....#....#\n"
                                                 "#....#....#\n");
    EXPECT_EQ(DrawTicks({10, 10, 21, 14}, 2, 1), "#....#....#\n"
                                                 "#....#....#\n"
                                                 "#....#....#\n"
                                                 "#.........#\n");
    // Higher than wide: lines along the rows.
    EXPECT_EQ(DrawTicks({10, 10, 13, 17}, 2, 0), "###\n"
                                                 "...\n"
                                                 "...\n"
                                                 ".##\n"
                                                 "...\n"
                                                 "...\n"
                                                 "###\n");
}

TEST_F(TickPixels, NoIntervalsDrawNoLinesAndAHugeCountDrawsWhatTheWidthDraws)
{
    const RECT rect{10, 10, 110, 30};
    for (LONG none : {LONG(0), LONG(-1), LONG(0x80000000)})
        EXPECT_EQ(Count(rect, RGB(0, 0, 0)), 0) << DrawTicks(rect, none, 0);
    // At 100 columns, a count of 100 already puts a line on every column. Any larger count, up to
    // LONG's maximum, is expected to draw the same picture.
    const std::string perUnit = DrawTicks(rect, 100, 0);
    EXPECT_EQ(DrawTicks(rect, 0x7FFFFFFF, 0), perUnit);
    EXPECT_EQ(DrawTicks(rect, 1000, 0), perUnit);
    // Ten intervals: the columns of the table.
    DrawTicks(rect, 10, 0);
    // These are the columns of the first table case, offset by the rectangle's left edge at x 10;
    // row 12 lies inside the scale.
    for (LONG column : {0, 9, 19, 29, 39, 49, 59, 69, 79, 89, 99})
        EXPECT_EQ(At(10 + column, 12), RGB(0, 0, 0)) << column;
    // Column 5 falls between the ticks at 0 and 9, so it stays white.
    EXPECT_EQ(At(10 + 5, 12), RGB(255, 255, 255));
}

TEST(SliderMapping, PositionsOfValuesAreHeldToTheLimitsInDouble)
{
    // NaN and infinity appear among the limits as well as the values, and every case must still
    // land inside 0 to 100.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double minimum, maximum, value;
        LONG position;
    } cases[] = {
        {0, 10, 2.5, 25}, {0, 10, 2.53, 25}, {0, 10, 2.56, 26},     {0, 10, 7, 70},     {10, 0, 10, 0},
        {10, 0, 0, 100},  {0, 10, 15, 100},  {0, 10, -5, 0},        {5, 5, 5, 0},       {5, 5, 1e300, 0},
        {0, 10, nan, 0},  {nan, 10, 5, 0},   {0, 10, 1e300, 100},   {0, 10, -1e300, 0}, {0, 10, inf, 100},
        {0, 10, -inf, 0}, {0, inf, 5, 0},    {-1e308, 1e308, 0, 0}, {0, 1, 0.7, 70},
    };
    // Positions run 0 to 100 from minimum to maximum and round to the nearest: 2.53 on 0..10 is
    // 25.3 and gives 25, while 2.56 gives 26. Reversed limits run backwards (10 on 10..0 is 0),
    // and values outside are held to 0 or 100. Equal limits, any NaN, an infinite limit, or a span
    // too wide for double (−1e308..1e308) all give 0.
    for (const auto& c : cases) {
        CSliderRt slider;
        slider.m_minimum = c.minimum;
        slider.m_maximum = c.maximum;
        EXPECT_EQ(slider.PositionOfValue(c.value), c.position)
            << c.value << " on " << c.minimum << ".." << c.maximum;
    }
    CSliderRt slider;
    slider.m_minimum = 0;
    slider.m_maximum = 10;
    // The reverse mapping: 70 of 100 on 0..10 is 7, and with equal limits every position is the
    // limit itself.
    EXPECT_EQ(slider.ValueOfPosition(70), 7.0);
    slider.m_minimum = slider.m_maximum = 5;
    EXPECT_EQ(slider.ValueOfPosition(70), 5.0);
}

// Drags the trackbar's thumb with the mouse to a raw position, as a user does: press on the
// thumb, move, release.
void DragThumb(HWND window, int raw)
{
    // The control window is expected to be a QSlider, and all points below are in its client
    // pixels.
    auto* slider = qobject_cast<QSlider*>(WidgetFromHandle(window));
    ASSERT_NE(slider, nullptr);
    // The option is filled from the slider's own state so that the style reports the same handle
    // and groove rectangles the slider hit-tests against.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    // Mirrors QSlider, where a vertical slider counts from its bottom unless its appearance is
    // inverted; right-to-left layout is not taken into account here.
    option.upsideDown = slider->invertedAppearance() != (slider->orientation() == Qt::Vertical);
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    QStyle* style = slider->style();
    const QRect thumb = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const bool vertical = slider->orientation() == Qt::Vertical;
    // The handle's centre travels the groove length minus one handle length, and
    // sliderPositionFromValue maps the raw value onto that span.
    const int span = vertical ? groove.height() - thumb.height() : groove.width() - thumb.width();
    const int along =
        QStyle::sliderPositionFromValue(option.minimum, option.maximum, raw, span, option.upsideDown);
    // The target is where the handle's centre stands at the raw value, on the same line across the
    // groove as the current handle.
    const QPoint to = vertical ? QPoint(thumb.center().x(), groove.top() + thumb.height() / 2 + along)
                               : QPoint(groove.left() + thumb.width() / 2 + along, thumb.center().y());
    // Each event is dispatched through the message loop as a MSG whose lParam and pt both hold the
    // client point.
    auto send = [window](UINT message, WPARAM keys, QPoint at) {
        MSG msg{window, message, keys, MAKELPARAM(at.x(), at.y()), 0, {at.x(), at.y()}};
        DispatchAsLoop(msg);
    };
    // The press lands on the handle's centre, so the move drags the handle rather than paging the
    // groove.
    send(WM_LBUTTONDOWN, MK_LBUTTON, thumb.center());
    send(WM_MOUSEMOVE, MK_LBUTTON, to);
    send(WM_LBUTTONUP, 0, to);
    // Pumps what the drag posted, so the object has handled the thumb's notifications before the
    // caller checks.
    PumpMessagesAsLoop();
}

class SliderStage : public ::testing::Test
{
protected:
    // Loads a stage holding one slider named 'Slide1', starts it and returns the slider. It
    // returns null when the slider is missing, so callers assert before use.
    CSliderRt* Start(const SSliderRtFields& rt = {}, const SSliderFields& ob = {})
    {
        m_stage.Load({{"CSliderRt", SliderRecord(kSliderRect, "Slide1", rt, ob)}});
        m_stage.Start();
        auto* slider = m_stage.Find<CSliderRt>("Slide1");
        EXPECT_NE(slider, nullptr);
        EXPECT_TRUE(slider != nullptr && slider->HasWindow());
        return slider;
    }
    // Keys go to the slider's own control window, and the resulting messages are pumped before
    // returning.
    void Keys(CSliderRt& slider, const std::vector<std::string>& keys)
    {
        for (const std::string& key : keys)
            PressKey(slider.GetCtrlWindow()->m_hWnd, key);
        PumpMessagesAsLoop();
    }
    CInputStage m_stage;
};

TEST_F(SliderStage, PullsTheThumbAndAnUntouchedRecordWritesNothing)
{
    // The values are: one that rounds to the same position as 2.5, one beyond the maximum, a huge
    // negative one, and NaN.
    for (double value : {2.5, 2.53, 15.0, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(value);
        CInputStage stage;
        // The checks below rely on the default record binding the value to variable 12 and the
        // display to variable 13.
        CStandInVariable* variable = stage.Variable(12, VARTYPE_DOUBLE, value);
        CStandInVariable* display = stage.Variable(13, VARTYPE_DOUBLE, 0);
        stage.Load({{"CSliderRt", SliderRecord(kSliderRect, "Slide1")}});
        stage.Start();
        auto* slider = stage.Find<CSliderRt>("Slide1");
        ASSERT_TRUE(slider != nullptr && slider->HasWindow());
        // The thumb takes the position the mapping gives, held to the ends for 15 and −1e300.
        EXPECT_EQ(slider->GetSlider()->GetPos(), slider->PositionOfValue(value));
        // The display variable shows the value itself.
        EXPECT_TRUE(display->m_number == value || (std::isnan(value) && std::isnan(display->m_number)));
        EXPECT_TRUE(stage.Record());
        EXPECT_TRUE(stage.TakeWrites().empty());
        // Recording an untouched slider leaves the variable as it was, even when its value lies
        // outside the limits. NaN is left out of the comparison because it never equals itself.
        EXPECT_TRUE(variable->m_number == value || std::isnan(value));
    }
}

TEST_F(SliderStage, AMovedThumbEchoesAtOnceAndRecordsItsValue)
{
    // The last argument is the variable's store group, which comes back in the StoreGroup log
    // entry below.
    CStandInVariable* variable = m_stage.Variable(12, VARTYPE_DOUBLE, 2.5, 2);
    CStandInVariable* display = m_stage.Variable(13, VARTYPE_DOUBLE, 0);
    CSliderRt* slider = Start();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetSlider()->GetPos(), 25);
    EXPECT_EQ(display->m_number, 2.5);
    // Page down twice (20 each), then five lines: position 70.
    Keys(*slider, {"PageDown", "PageDown", "Right", "Right", "Right", "Right", "Right"});
    // The thumb starts at 25, and 25 + 2 × 20 + 5 = 70. The raw position, m_position and the
    // display (70 on 0..10 is 7) all follow at once.
    EXPECT_EQ(slider->GetSlider()->GetPos(), 70);
    EXPECT_EQ(slider->m_position, 70);
    EXPECT_EQ(display->m_number, 7.0);
    // The value variable itself keeps 2.5 until the stage records.
    EXPECT_EQ(variable->m_number, 2.5);
    EXPECT_TRUE(m_stage.m_stage.m_view.IsModified());
    // Earlier writes and log entries are cleared so that only those caused by the record are
    // checked.
    m_stage.TakeWrites();
    m_stage.m_stage.m_log.Clear();
    EXPECT_TRUE(m_stage.Record());
    // One write, of variable 12 with the value 7, stored in group 2.
    EXPECT_EQ(m_stage.TakeWrites(), std::vector<std::string>{"12 7"});
    EXPECT_EQ(m_stage.m_stage.m_log.Matching("StoreGroup"), std::vector<std::string>{"StoreGroup 2 0"});
    // A second record has nothing left to write.
    EXPECT_TRUE(m_stage.Record());
    EXPECT_TRUE(m_stage.TakeWrites().empty());
}

TEST_F(SliderStage, ADraggedThumbEchoesAtOnceWhereverTheSliderStands)
{
    // Horizontal on the shared rectangle; vertical on one 40 wide and 240 high.
    for (DWORD orientation : {0u, DWORD(TBS_VERT)}) {
        SCOPED_TRACE(orientation);
        CInputStage stage;
        CStandInVariable* variable = stage.Variable(12, VARTYPE_DOUBLE, 2.5);
        CStandInVariable* display = stage.Variable(13, VARTYPE_DOUBLE, 0);
        SSliderFields ob;
        ob.orientation = orientation;
        const RECT rect = orientation ? RECT{10, 10, 50, 250} : kSliderRect;
        stage.Load({{"CSliderRt", SliderRecord(rect, "Slide1", {}, ob)}});
        stage.Start();
        auto* slider = stage.Find<CSliderRt>("Slide1");
        ASSERT_TRUE(slider != nullptr && slider->HasWindow());
        // Logical 70: raw 30 on an inverted vertical slider.
        DragThumb(slider->GetCtrlWindow()->m_hWnd, orientation ? 30 : 70);
        EXPECT_EQ(slider->GetLogicalPosition(), 70);
        EXPECT_EQ(display->m_number, 7.0);
        EXPECT_EQ(variable->m_number, 2.5);
        EXPECT_TRUE(stage.Record());
        // The variable takes the dragged value only when the stage records.
        EXPECT_EQ(variable->m_number, 7.0);
    }
}

TEST_F(SliderStage, VerticalSlidersAreInvertedAndReversedLimitsRunTheOtherWay)
{
    const struct
    {
        DWORD orientation;
        const char *minimum, *maximum;
        double value;
        int logical, raw;
    } cases[] = {
        {TBS_VERT, "0", "100", 30, 30, 70}, {TBS_VERT, "0", "100", 70, 70, 30}, {0, "10", "0", 10, 0, 0},
        {0, "10", "0", 0, 100, 100},        {TBS_VERT, "10", "0", 0, 100, 0},
    };
    // Vertical sliders run the control inverted: value 30 on 0..100 is logical 30 but raw 100 − 30
    // = 70. Reversed limits 10..0 put value 10 at logical 0 and value 0 at logical 100. On a
    // vertical slider, that logical 100 becomes raw 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.orientation) + " " + c.minimum + ".." + c.maximum + " " +
                     std::to_string(c.value));
        CInputStage stage;
        stage.Variable(12, VARTYPE_DOUBLE, c.value);
        SSliderFields ob;
        ob.orientation = c.orientation;
        SSliderRtFields rt;
        // Each limit is a formula of kind 0 holding constant text.
        rt.minimum = {0, c.minimum};
        rt.maximum = {0, c.maximum};
        stage.Load({{"CSliderRt", SliderRecord(kSliderRect, "Slide1", rt, ob)}});
        stage.Start();
        auto* slider = stage.Find<CSliderRt>("Slide1");
        ASSERT_TRUE(slider != nullptr && slider->HasWindow());
        EXPECT_EQ(slider->GetLogicalPosition(), c.logical);
        EXPECT_EQ(slider->GetSlider()->GetPos(), c.raw);
        // TBS_VERT in the record reaches the window's style.
        EXPECT_EQ((slider->GetSlider()->GetStyle() & TBS_VERT) != 0, c.orientation != 0);
    }
}

TEST_F(SliderStage, ValueByNameMovesTheThumbAndTellsOnlyAChange)
{
    m_stage.Variable(12, VARTYPE_DOUBLE, 2.5);
    CSliderRt* slider = Start();
    ASSERT_NE(slider, nullptr);
    CStageView& view = m_stage.m_stage.m_view;
    // The same position is no change.
    CallByName(*slider, "Value", DISPATCH_PROPERTYPUT, {Text("2.53")});
    // 2.53 maps to 25, the position 2.5 already has, so the view stays unmodified and Value still
    // reads 2.5 as a VT_R8.
    EXPECT_FALSE(view.IsModified());
    VARIANT value = CallByName(*slider, "Value", DISPATCH_PROPERTYGET);
    EXPECT_EQ(value.vt, VT_R8);
    EXPECT_EQ(value.dblVal, 2.5);
    // The default member is the value too.
    VARIANT changed;
    // A VT_R8 put moves the thumb just as the text puts do: 7.0 gives position 70 and marks the
    // view modified.
    VariantInit(&changed);
    changed.vt = VT_R8;
    changed.dblVal = 7.0;
    CallByName(*slider, "Value", DISPATCH_PROPERTYPUT, {changed});
    EXPECT_TRUE(view.IsModified());
    EXPECT_EQ(slider->GetSlider()->GetPos(), 70);
    EXPECT_TRUE(m_stage.Record());
    // The put value is written as 7 to variable 12 at the next record.
    EXPECT_EQ(m_stage.TakeWrites(), std::vector<std::string>{"12 7"});
    // Huge and NaN values stop at the ends, the thumb held in the range.
    for (const char* text : {"1e300", "-1e300", "nan"}) {
        CallByName(*slider, "Value", DISPATCH_PROPERTYPUT, {Text(text)});
        // For each of these, the thumb must stay within 0..100.
        const int pos = slider->GetSlider()->GetPos();
        EXPECT_TRUE(pos >= 0 && pos <= 100) << text;
    }
}

TEST_F(SliderStage, EqualLimitsAndNoTicksDivideNothing)
{
    m_stage.Variable(12, VARTYPE_DOUBLE, 5);
    m_stage.Variable(13, VARTYPE_DOUBLE, 0);
    SSliderFields ob;
    // Auto ticks with a frequency of 0, on limits 5..5 that span nothing.
    ob.autoTicks = TBS_AUTOTICKS;
    ob.frequency = 0;
    SSliderRtFields rt;
    rt.minimum = {0, "5"};
    rt.maximum = {0, "5"};
    CSliderRt* slider = Start(rt, ob);
    ASSERT_NE(slider, nullptr);
    // Equal limits put the thumb at 0. The zero frequency switches the style to no ticks and
    // clears auto ticks.
    EXPECT_EQ(slider->GetSlider()->GetPos(), 0);
    EXPECT_NE(slider->GetSlider()->GetStyle() & TBS_NOTICKS, 0u);
    EXPECT_EQ(slider->GetSlider()->GetStyle() & TBS_AUTOTICKS, 0u);
    Keys(*slider, {"PageDown"});
    // Paging still moves the raw position, from 0 to 20.
    EXPECT_EQ(slider->GetSlider()->GetPos(), 20);
    // Every position of equal limits is their value: nothing to write.
    EXPECT_TRUE(m_stage.Record());
    // Any write is checked not to start with "12 ", the value variable's id.
    for (const std::string& write : m_stage.TakeWrites())
        EXPECT_NE(write.rfind("12 ", 0), 0u) << write;
    // Drawn printed, with a tick scale of no intervals beside it.
    CInputStage drawn;
    // A second stage prints the slider beside a tick scale of zero intervals; the only check is
    // that the render yields an image.
    drawn.Load({{"CSliderRt", SliderRecord(kSliderRect, "Slide1", rt, ob)},
                {"CTicksOb", TicksRecord({10, 60, 210, 80}, "Ticks1", {0x00FFFFFF, 0, 0, 0})}});
    drawn.Start();
    const QImage image = drawn.m_stage.Render(CSize(220, 100), TRUE);
    EXPECT_FALSE(image.isNull());
    // TickFrequency above the positions has no ticks either.
    ob.frequency = 1000;
    CInputStage many;
    many.Load({{"CSliderRt", SliderRecord(kSliderRect, "Slide1", rt, ob)}});
    many.Start();
    auto* manyTicks = many.Find<CSliderRt>("Slide1");
    ASSERT_TRUE(manyTicks != nullptr && manyTicks->HasWindow());
    // 1000 exceeds the 100 positions, so the interval becomes 0 and the style no ticks.
    EXPECT_EQ(manyTicks->TickInterval(), 0);
    EXPECT_NE(manyTicks->GetSlider()->GetStyle() & TBS_NOTICKS, 0u);
}

TEST_F(SliderStage, DisplayIdByNameRebindsQuietlyAndTheHelpHotSpotNarrowsTheWindow)
{
    // Static because the help handler is a lambda without captures, and such a lambda can still
    // reach a static local.
    static std::vector<DWORD> contexts;
    contexts.clear();
    SetHelpHandler([](UINT, DWORD context) { contexts.push_back(context); });
    m_stage.Variable(12, VARTYPE_DOUBLE, 4);
    CStandInVariable* other = m_stage.Variable(20, VARTYPE_DOUBLE, 0);
    SSliderRtFields rt;
    rt.help = 1;
    CSliderRt* slider = Start(rt);
    ASSERT_NE(slider, nullptr);
    // Rebinding the display to variable 20 shows the current value, 4, there at once. The view is
    // not marked modified and is not left busy.
    CallByName(*slider, "DisplayID", DISPATCH_PROPERTYPUT, {Long(20)});
    EXPECT_EQ(other->m_number, 4.0);
    EXPECT_FALSE(m_stage.m_stage.m_view.IsModified());
    EXPECT_FALSE(m_stage.m_stage.m_view.IsBusy());
    CRect window;
    slider->GetCtrlWindow()->GetWindowRect(&window);
    // With help set, the control window is narrower than the object's rectangle by
    // kHelpSpotMarginSlider, which leaves room for the hot spot.
    EXPECT_EQ(window.Width(), kSliderRect.right - kSliderRect.left - kHelpSpotMarginSlider);
    // A press on the help hot spot is handled and calls the help handler once, with this context.
    EXPECT_TRUE(slider->OnHotSpot(ID_HOTSPOT_HELP, nullptr, 0, 0, WM_LBUTTONDOWN));
    EXPECT_EQ(contexts, std::vector<DWORD>{0x3000C});
    // The handler is reset so that later tests do not reach this test's vector.
    SetHelpHandler(nullptr);
    // The style members by name reach the window.
    CallByName(*slider, "TickStyle", DISPATCH_PROPERTYPUT, {Long(TBS_TOP)});
    // TBS_TOP put by name replaces the window's tick style, so TBS_BOTH is no longer set.
    EXPECT_EQ(slider->GetSlider()->GetStyle() & (TBS_TOP | TBS_BOTH), DWORD(TBS_TOP));
}

class SliderImitation : public ::testing::Test
{
protected:
    // Prints a stage holding one CSliderOb at 220 by 70 and returns the image. The record has the
    // input-control and object shares only, with no runtime share.
    QImage Print(const SSliderFields& ob)
    {
        CInputStage stage;
        stage.Load({{"CSliderOb", [&] {
                         CRecordBuilder b;
                         InputCtrlShare(b, kSliderRect, "Slide0");
                         SliderObShare(b, ob);
                         return Bytes(b);
                     }()}});
        stage.Start();
        return stage.m_stage.Render(CSize(220, 70), TRUE);
    }
    // Turns a system colour from COLORREF order, with red in the low byte, into the 0xRRGGBB order
    // that QImage::pixel gives once alpha is masked off.
    static unsigned Sys(int index)
    {
        const COLORREF c = GetSysColor(index);
        return unsigned(GetRValue(c)) << 16 | unsigned(GetGValue(c)) << 8 | GetBValue(c);
    }
};

TEST_F(SliderImitation, ChannelTickRowsAndThumb)
{
    SSliderFields ob;
    ob.autoTicks = TBS_AUTOTICKS;
    ob.tickStyle = TBS_BOTH;
    const QImage image = Print(ob);
    auto pixel = [&image](int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; };
    // Ticks take 8 above and below: the channel runs from x 18 to 202 at y 28 to 32.
    EXPECT_EQ(pixel(18, 28), Sys(COLOR_BTNSHADOW));
    EXPECT_EQ(pixel(20, 29), Sys(COLOR_BTNTEXT));
    EXPECT_EQ(pixel(20, 31), Sys(COLOR_BTNHIGHLIGHT));
    // Tick rows 14 across from it, 5 in from its ends: ten intervals from x 23 to 196.
    EXPECT_EQ(pixel(23, 14), 0u);
    EXPECT_EQ(pixel(196, 14), 0u);
    // Tick 5 of ten over 174 columns lands at 23 + (5 × 174 − 1) / 10 = 23 + 86 = 109. It is
    // checked on the tick row at y 16.
    EXPECT_EQ(pixel(23 + (5 * 174 - 1) / 10, 16), 0u);
    EXPECT_EQ(pixel(23, 44), 0u);
    // The column just after the first tick shows the face colour.
    EXPECT_EQ(pixel(24, 14), Sys(COLOR_BTNFACE));
    // The thumb at position 50: 87 of 173 along, 11 wide, 22 high around the channel.
    EXPECT_EQ(pixel(105, 19), Sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pixel(110, 25), Sys(COLOR_BTNFACE));
    EXPECT_EQ(pixel(115, 30), Sys(COLOR_BTNTEXT)); // its right edge
    EXPECT_EQ(pixel(104, 25), Sys(COLOR_BTNFACE)); // before it: the page's face
    // No mark with ticks on both sides; without ticks the mark stands 16 down, 4 in.
    SSliderFields plain;
    plain.tickStyle = 0;
    const QImage bare = Print(plain);
    // The thumb is 22 high and centred on the rectangle's middle row: (10 + 50) / 2 − 11 = 19.
    const int thumbTop = (10 + 50) / 2 - 11;
    // The mark's two pixels lie at (109, 35) and (110, 36).
    EXPECT_EQ(bare.pixel(105 + 4, thumbTop + 16) & 0xFFFFFFu, Sys(COLOR_BTNTEXT));
    EXPECT_EQ(bare.pixel(105 + 5, thumbTop + 17) & 0xFFFFFFu, Sys(COLOR_BTNTEXT));
}

} // namespace

// The appearance interface through a base pointer, as the control calls it: each operation
// reaches its own implementation with its arguments, the download frame's defaults do nothing,
// and the control destroys its appearance through the interface.
#include "recordingappearance.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One row per interface operation: its number, a call made through the base reference, and the
// single record it must leave.
struct OperationCase
{
    int number;
    std::function<void(CBaseChart&)> call;
    const char* recorded; // null: the call records nothing
};

TEST(ChartAppearance, EveryOperationReachesItsImplementationWithItsArguments)
{
    // Any non-null window pointer will do here: the expected record names it only as the parent
    // and shows no address.
    CWnd* const someWindow = reinterpret_cast<CWnd*>(0x10);
    const RECT bounds{1, 2, 30, 40};
    const RECT invalid{5, 6, 7, 8};
    // Dates are recorded as their day number and COleDateTime status, valid being 0 and null 2.
    // The null time keeps its number, so its record still shows 45000.2.
    COleDateTime nullTime(45000.25);
    nullTime.SetStatus(COleDateTime::null);
    // Colours are recorded as six hex digits (0xFF becomes 0x0000FF), flags as 1 or 0, and curve
    // strings in quotes, while the panel title is unquoted.
    const OperationCase cases[] = {
        {1, [&](CBaseChart& a) { a.Create(nullptr, someWindow); }, "1 Create parent"},
        {2, [&](CBaseChart& a) { a.Redraw(nullptr, bounds, invalid); }, "2 Redraw 1,2,30,40 5,6,7,8"},
        {3, [&](CBaseChart& a) { a.Resize(2, &bounds); }, "3 Resize 2 1,2,30,40"},
        {4, [](CBaseChart& a) { a.Initialize(); }, "4 Initialize"},
        {5, [](CBaseChart& a) { a.SetPanelColor(0x123456); }, "5 SetPanelColor 0x123456"},
        {6, [](CBaseChart& a) { a.SetPanelTitle("Trend"); }, "6 SetPanelTitle Trend"},
        {7, [](CBaseChart& a) { a.GetPanelTitle(); }, "7 GetPanelTitle"},
        {8, [](CBaseChart& a) { a.SetAutomaticZoomState(TRUE); }, "8 SetAutomaticZoomState 1"},
        {9, [](CBaseChart& a) { a.GetAutomaticZoomState(); }, "9 GetAutomaticZoomState"},
        {10, [](CBaseChart& a) { a.SetAutomaticScrollState(TRUE); }, "10 SetAutomaticScrollState 1"},
        {11, [](CBaseChart& a) { a.GetAutomaticScrollState(); }, "11 GetAutomaticScrollState"},
        {12, [](CBaseChart& a) { a.SetAutomaticVerticalScrollState(FALSE); },
         "12 SetAutomaticVerticalScrollState 0"},
        {13, [](CBaseChart& a) { a.GetAutomaticVerticalScrollState(); },
         "13 GetAutomaticVerticalScrollState"},
        {14, [](CBaseChart& a) { a.SetCursorsColor(0xFF); }, "14 SetCursorsColor 0x0000FF"},
        {15, [](CBaseChart& a) { a.SetCursorsState(2); }, "15 SetCursorsState 2"},
        {16, [](CBaseChart& a) { a.GetCursorsState(); }, "16 GetCursorsState"},
        {17, [](CBaseChart& a) { a.SetTimeScaleSize(0.5); }, "17 SetTimeScaleSize 0.5"},
        {18, [](CBaseChart& a) { a.SetBottomAxisAutoScale(TRUE); }, "18 SetBottomAxisAutoScale 1"},
        {19, [](CBaseChart& a) { a.Legend(FALSE); }, "19 Legend 0"},
        {20, [](CBaseChart& a) { a.Print(); }, "20 Print"},
        {21, [](CBaseChart& a) { a.Copy(); }, "21 Copy"},
        {22, [](CBaseChart& a) { a.Export(); }, "22 Export"},
        {23, [](CBaseChart& a) { a.CurveDeleteAllValues(); }, "23 CurveDeleteAllValues"},
        {24, [](CBaseChart& a) { a.AddCurve(1, "Level", "Tank level", true); },
         "24 AddCurve 1 \"Level\" \"Tank level\" 1"},
        {25, [](CBaseChart& a) { a.RemoveCurve(3); }, "25 RemoveCurve 3"},
        {26, [](CBaseChart& a) { a.SetAutoRepaint(FALSE); }, "26 SetAutoRepaint 0"},
        {27, [](CBaseChart& a) { a.SetCurveLineColor(1, 0xFFFFFF); }, "27 SetCurveLineColor 1 0xFFFFFF"},
        {28, [](CBaseChart& a) { a.SetCurvePointVisibility(1, TRUE); }, "28 SetCurvePointVisibility 1 1"},
        {29, [](CBaseChart& a) { a.SetCurveName(0, "N"); }, "29 SetCurveName 0 \"N\""},
        {30, [](CBaseChart& a) { a.SetCurveDescription(0, "D"); }, "30 SetCurveDescription 0 \"D\""},
        {31, [](CBaseChart& a) { a.SetCurveValueOneText(2, "ON"); }, "31 SetCurveValueOneText 2 \"ON\""},
        {32, [](CBaseChart& a) { a.SetCurveValueZeroText(2, "OFF"); }, "32 SetCurveValueZeroText 2 \"OFF\""},
        {33, [](CBaseChart& a) { a.SetCurveLineWidth(0, 10); }, "33 SetCurveLineWidth 0 10"},
        {34, [](CBaseChart& a) { a.SetCurveUnits(0, "m3/h"); }, "34 SetCurveUnits 0 \"m3/h\""},
        {35, [](CBaseChart& a) { a.SetCurveFormat(0, 9); }, "35 SetCurveFormat 0 9"},
        {36, [](CBaseChart& a) { a.SetCurveAxisVisibility(0, FALSE); }, "36 SetCurveAxisVisibility 0 0"},
        {37, [](CBaseChart& a) { a.SetCurveAxisRightSide(0, TRUE); }, "37 SetCurveAxisRightSide 0 1"},
        {38, [](CBaseChart& a) { a.SetCurveAnalog(0, FALSE); }, "38 SetCurveAnalog 0 0"},
        {39, [](CBaseChart& a) { a.SetCurveAutoScale(0, TRUE); }, "39 SetCurveAutoScale 0 1"},
        {40, [](CBaseChart& a) { a.SetCurveMinMax(0, -500, 500); }, "40 SetCurveMinMax 0 -500 500"},
        {41, [](CBaseChart& a) { a.CurveAddValue(1, COleDateTime(45000.5), 2.5); },
         "41 CurveAddValue 1 45000.5/0 2.5"},
        {42, [&](CBaseChart& a) { a.CurveDeleteValue(1, nullTime, -1); },
         "42 CurveDeleteValue 1 45000.2/2 -1"},
        {43, [](CBaseChart& a) { a.OnBeginDownload(); }, nullptr},
        {44, [](CBaseChart& a) { a.OnEndDownload(); }, nullptr},
        {45, [](CBaseChart& a) { a.SetTimeScaleColor(0x808080); }, "45 SetTimeScaleColor 0x808080"},
        {46, [](CBaseChart& a) { a.GetTimeScaleColor(); }, "46 GetTimeScaleColor"},
        {47, [](CBaseChart& a) { a.SetCurveStyle(0, 2); }, "47 SetCurveStyle 0 2"},
        {48, [](CBaseChart& a) { a.SetShowMSec(true); }, "48 SetShowMSec 1"},
        {49, [](CBaseChart& a) { a.GetShowMSec(); }, "49 GetShowMSec"},
    };
    // One recorder serves every case. Take hands back the log and empties it, which is why each
    // case expects exactly its own single record.
    CRecordingAppearance recording;
    CBaseChart& appearance = recording;
    for (const OperationCase& c : cases) {
        c.call(appearance);
        const std::vector<std::string> calls = recording.Take();
        // A null record marks an operation whose base implementation must run without reaching the
        // recorder, so the log stays empty.
        if (!c.recorded) {
            EXPECT_TRUE(calls.empty()) << c.number << " has a default that does nothing";
            continue;
        }
        // Stopping on a wrong count keeps the next check from reading a record that is not there.
        ASSERT_EQ(calls.size(), 1u) << c.number;
        EXPECT_EQ(calls[0], c.recorded) << c.number;
    }
}

// The recorder keeps what each setter receives, so a getter called through the interface answers
// with the last value set.
TEST(ChartAppearance, GettersAnswerWhatTheSettersGave)
{
    CRecordingAppearance recording;
    CBaseChart& appearance = recording;
    appearance.SetPanelTitle("Boiler");
    appearance.SetAutomaticZoomState(TRUE);
    appearance.SetAutomaticScrollState(FALSE);
    appearance.SetAutomaticVerticalScrollState(TRUE);
    appearance.SetCursorsState(2);
    appearance.SetTimeScaleColor(0x00FF00);
    appearance.SetShowMSec(true);
    EXPECT_EQ(appearance.GetPanelTitle(), CString("Boiler"));
    EXPECT_TRUE(appearance.GetAutomaticZoomState());
    EXPECT_FALSE(appearance.GetAutomaticScrollState());
    EXPECT_TRUE(appearance.GetAutomaticVerticalScrollState());
    EXPECT_EQ(appearance.GetCursorsState(), 2);
    EXPECT_EQ(appearance.GetTimeScaleColor(), COLORREF(0x00FF00));
    EXPECT_TRUE(appearance.GetShowMSec());
    // Curves are numbered in the order they were added, as the collection's positions are.
    EXPECT_EQ(appearance.AddCurve(1, "A", "", false), 0);
    EXPECT_EQ(appearance.AddCurve(1, "B", "", true), 1);
    appearance.RemoveCurve(0);
    EXPECT_EQ(appearance.AddCurve(1, "C", "", true), 1);
}

// The destroyed list outlives the object and receives the destructor's record, which shows that
// deleting through a CBaseChart pointer reaches the base destructor.
TEST(ChartAppearance, TheControlDestroysItsAppearanceThroughTheInterface)
{
    std::vector<std::string> destroyed;
    CBaseChart* appearance = new CRecordingAppearance(&destroyed);
    // A newly built appearance has no owner until the control installs it.
    EXPECT_EQ(appearance->m_owner, nullptr) << "the control sets its owner when it installs it";
    delete appearance;
    EXPECT_EQ(destroyed, std::vector<std::string>{"0 ~CBaseChart"});
}

} // namespace

// The date and time picker: fields stepped and typed by the user as the parent hears it, the
// program's value and range, and OLE dates to and from SYSTEMTIME.
#include "uitest.h"

#include "ui/datetime.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace uitest;

namespace {

std::string TextOf(HWND window)
{
    char text[128];
    GetWindowTextA(window, text, sizeof text);
    return text;
}

TEST(DateTimePicker, UserStepsAndTypesFieldsTheProgramSetsQuietly)
{
    struct SCase
    {
        const char* picture; // null: the style's
        DWORD style;
        std::vector<std::pair<UINT, WPARAM>> input; // WM_KEYDOWN or WM_CHAR
        const char* shown;
        int changes;
    };
    const SYSTEMTIME start{2024, 1, 3, 31, 23, 59, 58, 0}; // Wednesday 31 January 2024
    const SCase cases[] = {
        {nullptr, 0, {}, "2024-01-31", 0},
        {nullptr, DTS_TIMEFORMAT, {}, "23:59:58", 0},
        // The first field is the year; Right moves to the month, whose step keeps the day in it.
        {nullptr, 0, {{WM_KEYDOWN, VK_RIGHT}, {WM_KEYDOWN, VK_UP}}, "2024-02-29", 1},
        {nullptr, 0, {{WM_KEYDOWN, VK_UP}}, "2025-01-31", 1},
        // Fields wrap within their range without touching the others.
        {nullptr, DTS_TIMEFORMAT, {{WM_KEYDOWN, VK_UP}}, "00:59:58", 1},
        {nullptr,
         DTS_TIMEFORMAT,
         {{WM_KEYDOWN, VK_END}, {WM_KEYDOWN, VK_RIGHT}, {WM_KEYDOWN, VK_DOWN}},
         "23:58:58",
         1},
        // Typed digits fill a field and move on once it is full.
        {nullptr,
         DTS_TIMEFORMAT,
         {{WM_CHAR, '0'}, {WM_CHAR, '7'}, {WM_CHAR, '3'}, {WM_CHAR, '0'}},
         "07:30:58",
         4}, // each keystroke sets its field
        {nullptr, 0, {{WM_CHAR, '1'}, {WM_CHAR, '9'}, {WM_CHAR, '9'}, {WM_CHAR, '9'}}, "1999-01-31", 1},
        {"dd'.'MM'.'yy ddd", 0, {{WM_CHAR, '0'}, {WM_CHAR, '1'}}, "01.01.24 Mon", 1},
        {"hh:mm tt", 0, {{WM_KEYDOWN, VK_RIGHT}, {WM_KEYDOWN, VK_RIGHT}, {WM_KEYDOWN, VK_UP}}, "11:59 AM", 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.shown);
        int changes = 0;
        SYSTEMTIME told{};
        HWND parent =
            CreateTestWindow([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
                auto* header = reinterpret_cast<NMHDR*>(lParam);
                if (message == WM_NOTIFY && header->code == DTN_DATETIMECHANGE) {
                    ++changes;
                    told = reinterpret_cast<NMDATETIMECHANGE*>(lParam)->st;
                }
                return std::nullopt;
            });
        CDateTimeCtrl picker;
        ASSERT_TRUE(picker.Create(WS_CHILD | WS_VISIBLE | c.style, CRect(0, 0, 160, 20),
                                  CWnd::FromHandle(parent), 8));
        if (c.picture)
            picker.SetFormat(c.picture);
        ASSERT_TRUE(picker.SetTime(&start));
        for (auto [message, value] : c.input)
            picker.SendMessage(message, value, 0);
        EXPECT_EQ(TextOf(picker.m_hWnd), c.shown);
        EXPECT_EQ(changes, c.changes);
        SYSTEMTIME now{};
        EXPECT_EQ(picker.GetTime(&now), DWORD(GDT_VALID));
        if (changes) {
            EXPECT_EQ(std::memcmp(&now, &told, sizeof now), 0);
        }
        DestroyWindow(parent);
    }
}

TEST(DateTimePicker, RefusesWhatIsNoDateAndKeepsToItsRange)
{
    HWND parent = CreateTestWindow(nullptr);
    CDateTimeCtrl picker;
    ASSERT_TRUE(picker.Create(WS_CHILD, CRect(0, 0, 100, 20), CWnd::FromHandle(parent), 9));
    SYSTEMTIME good{2023, 6, 0, 15, 12, 0, 0, 0};
    ASSERT_TRUE(picker.SetTime(&good));
    for (SYSTEMTIME bad : {SYSTEMTIME{2023, 2, 0, 29, 0, 0, 0, 0}, SYSTEMTIME{2023, 13, 0, 1, 0, 0, 0, 0},
                           SYSTEMTIME{2023, 1, 0, 1, 24, 0, 0, 0}, SYSTEMTIME{0, 1, 0, 1, 0, 0, 0, 0}})
        EXPECT_FALSE(picker.SetTime(&bad));
    // Without DTS_SHOWNONE there is always a value.
    EXPECT_FALSE(picker.SetTime(static_cast<const SYSTEMTIME*>(nullptr)));
    SYSTEMTIME now{};
    EXPECT_EQ(picker.GetTime(&now), DWORD(GDT_VALID));
    EXPECT_EQ(now.wMonth, 6);
    EXPECT_EQ(now.wDayOfWeek, 4); // a Thursday, whatever the caller said
    SYSTEMTIME range[2] = {{2023, 1, 0, 1, 0, 0, 0, 0}, {2023, 3, 0, 1, 0, 0, 0, 0}};
    EXPECT_TRUE(picker.SetRange(GDTR_MIN | GDTR_MAX, range));
    picker.GetTime(&now);
    EXPECT_EQ(now.wMonth, 3);
    EXPECT_EQ(now.wDay, 1);
    DestroyWindow(parent);
}

// The drop-down calendar: the button, F4 and Alt+Down open it on the picker's day within its range;
// a day picked keeps the time of day and tells the parent once; Escape or a click elsewhere
// changes nothing; time pickers and up-down pickers have none.
TEST(DateTimePicker, DropDownCalendarPicksTheDayAndKeepsTheTime)
{
    enum class EPick { Day, Close, None };
    struct SCase
    {
        const char* name;
        DWORD style;
        UINT message; // how it is opened: WM_LBUTTONDOWN on the button, WM_KEYDOWN F4, WM_SYSKEYDOWN Down
        WPARAM key;
        EPick pick;
        QDate day;
        bool opens;
        const char* shown;
    };
    const SCase cases[] = {
        {"button, day picked", 0, WM_LBUTTONDOWN, 0, EPick::Day, QDate(2024, 2, 29), true, "2024-02-29 23:59:58"},
        {"F4, closed", 0, WM_KEYDOWN, VK_F4, EPick::Close, QDate(), true, "2024-01-31 23:59:58"},
        {"Alt+Down, same day", 0, WM_SYSKEYDOWN, VK_DOWN, EPick::Day, QDate(2024, 1, 31), true,
         "2024-01-31 23:59:58"},
        {"time picker", DTS_TIMEFORMAT, WM_LBUTTONDOWN, 0, EPick::None, QDate(), false, "2024-01-31 23:59:58"},
        {"up-down date picker", DTS_UPDOWN, WM_KEYDOWN, VK_F4, EPick::None, QDate(), false,
         "2024-01-31 23:59:58"},
    };
    const SYSTEMTIME start{2024, 1, 3, 31, 23, 59, 58, 0};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UINT> heard;
        HWND parent =
            CreateTestWindow([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
                if (message == WM_NOTIFY)
                    heard.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
                return std::nullopt;
            });
        CDateTimeCtrl picker;
        ASSERT_TRUE(picker.Create(WS_CHILD | WS_VISIBLE | c.style, CRect(0, 0, 160, 20),
                                  CWnd::FromHandle(parent), 8));
        ASSERT_TRUE(picker.SetTime(&start));
        SYSTEMTIME range[2] = {{2023, 12, 0, 1, 0, 0, 0, 0}, {2024, 3, 0, 15, 0, 0, 0, 0}};
        ASSERT_TRUE(picker.SetRange(GDTR_MIN | GDTR_MAX, range));
        picker.SendMessage(c.message, c.key, c.message == WM_LBUTTONDOWN ? MAKELPARAM(155, 10) : 0);
        auto* calendar = qobject_cast<QCalendarWidget*>(QApplication::activePopupWidget());
        ASSERT_EQ(calendar != nullptr, c.opens);
        if (calendar) {
            EXPECT_EQ(calendar->selectedDate(), QDate(2024, 1, 31));
            EXPECT_EQ(calendar->minimumDate(), QDate(2023, 12, 1));
            EXPECT_EQ(calendar->maximumDate(), QDate(2024, 3, 15));
            if (c.pick == EPick::Day)
                emit calendar->clicked(c.day);
            else
                calendar->close();
            PumpUntil([] { return QApplication::activePopupWidget() == nullptr; }, 2000);
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        }
        SYSTEMTIME now{};
        picker.GetTime(&now);
        char shown[40]; // room for any WORD in each field
        snprintf(shown, sizeof shown, "%04d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
                 now.wMinute, now.wSecond);
        EXPECT_STREQ(shown, c.shown);
        std::vector<UINT> expected;
        if (c.opens) {
            expected.push_back(DTN_DROPDOWN);
            if (c.pick == EPick::Day && c.day != QDate(2024, 1, 31))
                expected.push_back(DTN_DATETIMECHANGE);
            expected.push_back(DTN_CLOSEUP);
        }
        heard.erase(std::remove_if(heard.begin(), heard.end(),
                                   [](UINT code) { return code == UINT(NM_SETFOCUS) || code == UINT(NM_KILLFOCUS); }),
                    heard.end());
        EXPECT_EQ(heard, expected);
        DestroyWindow(parent);
    }
}

// A picker destroyed while its calendar shows takes the calendar with it and tells nobody.
TEST(DateTimePicker, DestroyedWithItsCalendarOpen)
{
    int closeups = 0;
    HWND parent = CreateTestWindow([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == DTN_CLOSEUP)
            ++closeups;
        return std::nullopt;
    });
    CDateTimeCtrl picker;
    ASSERT_TRUE(picker.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 160, 20), CWnd::FromHandle(parent), 8));
    picker.SendMessage(WM_KEYDOWN, VK_F4, 0);
    QPointer<QWidget> calendar = QApplication::activePopupWidget();
    ASSERT_NE(calendar, nullptr);
    DestroyWindow(parent);
    PumpUntil([&] { return calendar.isNull(); }, 2000);
    EXPECT_TRUE(calendar.isNull());
    EXPECT_EQ(closeups, 0);
}

TEST(DateTimePicker, OleDatesBothWays)
{
    struct SCase
    {
        DATE date;
        SYSTEMTIME time;
    };
    const SCase cases[] = {
        {0.0, {1899, 12, 6, 30, 0, 0, 0, 0}},      {2.5, {1900, 1, 1, 1, 12, 0, 0, 0}},
        {-1.25, {1899, 12, 5, 29, 6, 0, 0, 0}}, // the day counts down, the hours up
        {45322.75, {2024, 1, 3, 31, 18, 0, 0, 0}}, {2958465.0, {9999, 12, 5, 31, 0, 0, 0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.date);
        SYSTEMTIME time{};
        ASSERT_TRUE(OleDateToSystemTimeOf(c.date, time));
        EXPECT_EQ(std::memcmp(&time, &c.time, sizeof time), 0);
        DATE back = 0;
        ASSERT_TRUE(SystemTimeToOleDate(c.time, back));
        EXPECT_DOUBLE_EQ(back, c.date);
    }
    SYSTEMTIME time{};
    EXPECT_FALSE(OleDateToSystemTimeOf(2958466.0, time));
    EXPECT_FALSE(OleDateToSystemTimeOf(std::nan(""), time));
}

} // namespace

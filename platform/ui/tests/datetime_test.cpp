// The date and time picker: fields stepped and typed by the user as the parent hears it, the
// program's value and range, and OLE dates to and from SYSTEMTIME.
#include "uitest.h"

#include "ui/datetime.h"

#include <cmath>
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
        if (changes)
            EXPECT_EQ(std::memcmp(&now, &told, sizeof now), 0);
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

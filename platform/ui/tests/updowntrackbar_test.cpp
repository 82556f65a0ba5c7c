// The up-down's 32-bit positions and ranges, and the trackbar's scroll codes, as the form's
// spinners and sliders rely on them: positions beyond 16 bits and below 0 kept whole, steps that
// cannot overflow whatever the acceleration table says, and a drag told as the thumb moves.
#include "uitest.h"

#include "ui/commctrl.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace uitest;

namespace {

// One scroll message the parent received, compared whole through the defaulted operator== so a
// test can check a vector of them against an expected vector.
struct SScroll
{
    UINT message;
    UINT code;
    int pos; // the high word of wParam, signed
    bool operator==(const SScroll&) const = default;
};

// Lets gtest print SScroll values when a vector comparison fails; the message is shown in hex so
// WM_HSCROLL and WM_VSCROLL are easy to tell apart.
std::ostream& operator<<(std::ostream& out, const SScroll& s)
{
    return out << "{0x" << std::hex << s.message << std::dec << " code " << s.code << " pos " << s.pos << "}";
}

class UpDownTrackbar : public testing::Test
{
protected:
    void SetUp() override
    {
        m_parent = CreateTestWindow(
            [this](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (message == WM_HSCROLL || message == WM_VSCROLL) {
                    // The SHORT cast sign-extends the high word, so 0xFFFF is recorded as -1
                    // rather than 65535.
                    m_scrolls.push_back({message, LOWORD(wParam), int(SHORT(HIWORD(wParam)))});
                    // Returning 0 marks the scroll message as handled, so DefWindowProcA never
                    // sees it.
                    return 0;
                }
                return std::nullopt;
            },
            nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 400, 300});
    }
    void TearDown() override { DestroyWindow(m_parent); }

    HWND Make(const char* cls, DWORD style, RECT rect, UINT id)
    {
        return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, m_parent,
                               reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    }
    // Dispatches the message straight to the window procedure, bypassing the queue, so the control
    // has handled the input before Input returns.
    void Input(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        MSG msg{window, message, wParam, lParam, GetTickCount(), {}};
        DispatchMessageA(&msg);
    }
    // Swapping empties m_scrolls, so each call returns only what arrived since the previous call;
    // calling it and ignoring the result discards earlier notifications.
    std::vector<SScroll> Take()
    {
        std::vector<SScroll> taken;
        taken.swap(m_scrolls);
        return taken;
    }

    HWND m_parent = nullptr;
    std::vector<SScroll> m_scrolls;
};

TEST_F(UpDownTrackbar, UpDownKeepsThirtyTwoBitPositionsAndRanges)
{
    struct SCase
    {
        int lower, upper, set, expected;
    };
    const SCase cases[] = {
        {0, 100000, 70000, 70000},
        {-10, 10, -5, -5},
        {INT_MIN, INT_MAX, INT_MIN, INT_MIN},
        {INT_MIN, INT_MAX, INT_MAX, INT_MAX},
        {100000, 0, 70000, 70000}, // a range either way round
        {0, 100, 70000, 100},      // held to the range
        {0, 100, -5, 0},
    };
    for (const SCase& c : cases) {
        // A fresh up-down for each case, so no range or position carries over from the case
        // before.
        HWND updown = Make(UPDOWN_CLASSA, 0, {0, 0, 16, 24}, 41);
        SendMessageA(updown, UDM_SETRANGE32, WPARAM(c.lower), LPARAM(c.upper));
        int lower = 0;
        int upper = 0;
        // UDM_GETRANGE32 writes the bounds through the pointers passed in wParam and lParam.
        SendMessageA(updown, UDM_GETRANGE32, WPARAM(&lower), LPARAM(&upper));
        EXPECT_EQ(lower, c.lower);
        EXPECT_EQ(upper, c.upper);
        SendMessageA(updown, UDM_SETPOS32, 0, c.set);
        // Starts as TRUE so the check below proves that the control wrote FALSE into it.
        BOOL error = TRUE;
        EXPECT_EQ(int(SendMessageA(updown, UDM_GETPOS32, 0, LPARAM(&error))), c.expected) << c.set;
        EXPECT_FALSE(error);
        // The 16-bit message gives only the low word of it.
        EXPECT_EQ(LOWORD(SendMessageA(updown, UDM_GETPOS, 0, 0)), WORD(c.expected));
        DestroyWindow(updown);
    }
}

TEST_F(UpDownTrackbar, UpDownStepsNeverOverflowWhateverTheIncrement)
{
    struct SCase
    {
        DWORD style;
        int lower, upper, start;
        UINT increment;
        int arrow; // +1 up, -1 down
        int expected;
    };
    const SCase cases[] = {
        {0, 0, 10, 5, 0xFFFFFFFFu, +1, 10},
        {0, 0, 10, 5, 0x80000000u, -1, 0},
        {0, INT_MIN, INT_MAX, INT_MAX - 1, 0x7FFFFFFFu, +1, INT_MAX},
        {0, INT_MIN, INT_MAX, INT_MIN + 1, 0xFFFFFFFFu, -1, INT_MIN},
        {UDS_WRAP, 0, 10, 5, 0xFFFFFFFFu, +1, 0},
        {0, 0, 100000, 69999, 1, +1, 70000},
    };
    for (const SCase& c : cases) {
        HWND updown = Make(UPDOWN_CLASSA, c.style, {0, 0, 16, 24}, 42);
        SendMessageA(updown, UDM_SETRANGE32, WPARAM(c.lower), LPARAM(c.upper));
        SendMessageA(updown, UDM_SETPOS32, 0, c.start);
        // A single acceleration entry with 0 seconds, so its increment applies from the first
        // step. Added to a position as an int, 0xFFFFFFFF or 0x80000000 would overflow; the
        // expected results require clamping to the range, or wrapping under UDS_WRAP (5 up past 10
        // gives 0).
        UDACCEL accel{0, c.increment};
        SendMessageA(updown, UDM_SETACCEL, 1, LPARAM(&accel));
        // The control is 24 pixels high: y 2 lies in the upper (up) half and y 20 in the lower
        // (down) half.
        const int y = c.arrow > 0 ? 2 : 20;
        Input(updown, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, y));
        Input(updown, WM_LBUTTONUP, 0, MAKELPARAM(4, y));
        EXPECT_EQ(int(SendMessageA(updown, UDM_GETPOS32, 0, 0)), c.expected) << c.start << " " << c.increment;
        DestroyWindow(updown);
    }
}

TEST_F(UpDownTrackbar, TrackbarTellsAVerticalDragWithItsScrollCodes)
{
    // Vertical: the minimum at the top, told with WM_VSCROLL.
    HWND trackbar = Make(TRACKBAR_CLASSA, TBS_VERT, {0, 0, 30, 200}, 51);
    SendMessageA(trackbar, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageA(trackbar, TBM_SETRANGEMAX, TRUE, 100);
    SendMessageA(trackbar, TBM_SETPOS, TRUE, 0);
    Take();
    int thumbY = -1;
    // Scans down the column at x 15 for the thumb. A press on the thumb keeps the position at 0
    // and sends no scroll message, whereas a press elsewhere pages and notifies; in that case the
    // button is released, the position is reset to 0 and the messages are discarded.
    for (int y = 0; y < 200 && thumbY < 0; ++y) {
        Input(trackbar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(15, y));
        if (SendMessageA(trackbar, TBM_GETPOS, 0, 0) == 0 && Take().empty()) {
            thumbY = y;
            break;
        }
        Input(trackbar, WM_LBUTTONUP, 0, MAKELPARAM(15, y));
        SendMessageA(trackbar, TBM_SETPOS, TRUE, 0);
        Take();
    }
    ASSERT_GE(thumbY, 0);
    // The minimum is at the top, so dragging to y 199, the bottom edge, reaches the maximum of
    // 100.
    Input(trackbar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(15, 199));
    Input(trackbar, WM_LBUTTONUP, 0, MAKELPARAM(15, 199));
    EXPECT_EQ(SendMessageA(trackbar, TBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(Take(), (std::vector<SScroll>{{WM_VSCROLL, TB_THUMBTRACK, 100},
                                            {WM_VSCROLL, TB_THUMBPOSITION, 100},
                                            {WM_VSCROLL, TB_ENDTRACK, 0}}));
    // Keys on a vertical trackbar: up toward the minimum.
    SetFocus(trackbar);
    // lParam 1 is a repeat count of one; 0xC0000001 on the key-up sets the previous-state and
    // transition bits.
    Input(trackbar, WM_KEYDOWN, VK_UP, 1);
    Input(trackbar, WM_KEYUP, VK_UP, 0xC0000001);
    EXPECT_EQ(SendMessageA(trackbar, TBM_GETPOS, 0, 0), 99);
    EXPECT_EQ(Take(), (std::vector<SScroll>{{WM_VSCROLL, TB_LINEUP, 0}, {WM_VSCROLL, TB_ENDTRACK, 0}}));
    DestroyWindow(trackbar);
}

TEST_F(UpDownTrackbar, TrackbarRangeSetTheWrongWayRoundHoldsThePositionAtItsMinimum)
{
    HWND trackbar = Make(TRACKBAR_CLASSA, 0, {0, 0, 200, 30}, 52);
    SendMessageA(trackbar, TBM_SETRANGEMAX, FALSE, 50);
    SendMessageA(trackbar, TBM_SETPOS, TRUE, 40);
    // A minimum of 60 above the maximum of 50 moves the position from 40 up to 60, and a later
    // position of 10 is also held at 60.
    SendMessageA(trackbar, TBM_SETRANGEMIN, TRUE, 60);
    EXPECT_EQ(SendMessageA(trackbar, TBM_GETPOS, 0, 0), 60);
    SendMessageA(trackbar, TBM_SETPOS, TRUE, 10);
    EXPECT_EQ(SendMessageA(trackbar, TBM_GETPOS, 0, 0), 60);
    // A tick frequency of 0 is refused rather than divided by.
    SendMessageA(trackbar, TBM_SETTICFREQ, 0, 0);
    // No scroll message comes from this, and the control is still in place to be destroyed.
    EXPECT_TRUE(Take().empty());
    DestroyWindow(trackbar);
}

} // namespace

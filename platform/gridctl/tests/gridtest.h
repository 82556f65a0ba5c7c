// Test support: a grid in a visible parent window, a subclass that writes its notifications
// down, the grid's picture, and input as a message loop hands it on.
#ifndef QX_GRIDCTL_TESTS_GRIDTEST_H
#define QX_GRIDCTL_TESTS_GRIDTEST_H

#include "gridctl/ugctrl.h"
#include "gridctl/ugedit.h"

#include "base/timebase.h"
#include "gdi/surface.h"
#include "kernel/sync.h"
#include "ui/modal.h"
#include "ui/tooltips.h"
#include "ui/winuser.h"

#include <QApplication>
#include <QImage>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gridtest {

// Joins the parts with one space between them and none before the first, so {"RowChange", "0",
// "3"} gives "RowChange 0 3"; an empty list gives an empty string.
inline std::string Join(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += (s.empty() ? "" : " ") + p;
    return s;
}

// Each overridden notification appends one line to `log`, its name followed by its numbers. The
// answer fields below set what the notifications return, so a test can steer the grid's choices
// and then read back the calls in the order they came.
class RecordingGrid : public CUGCtrl
{
public:
    // Notification lines in call order; the fixture clears it after building the grid, so it holds
    // only what a test itself caused.
    std::vector<std::string> log;
    // Returned by OnCanMove.
    BOOL canMove = TRUE;
    // Returned by OnEditStart.
    int editStartAnswer = TRUE;
    int finishAnswer = TRUE;
    // Returned by OnCellTypeNotify for every message other than UG_DROPLIST_START.
    int selectAnswer = TRUE;
    // When true, the list handed over at UG_DROPLIST_START is emptied after its size is logged.
    bool cancelList = false;
    // The ids OnMenuStart puts in the menu, each labelled "Item <id>".
    std::vector<int> menuItems{1000};
    const char* fetchedMask = nullptr; // set on every cell fetched, when given

    void Note(const std::string& s) { log.push_back(s); }
    static std::string N(long v) { return std::to_string(v); }

    void OnSetup() override { Note("Setup"); }
    BOOL OnCanMove(int oc, long orow, int nc, long nrow) override
    {
        Note(Join({"CanMove", N(oc), N(orow), N(nc), N(nrow)}));
        return canMove;
    }
    void OnCellChange(int oc, int nc, long orow, long nrow) override
    {
        Note(Join({"CellChange", N(oc), N(nc), N(orow), N(nrow)}));
    }
    void OnColChange(int oc, int nc) override { Note(Join({"ColChange", N(oc), N(nc)})); }
    void OnRowChange(long orow, long nrow) override { Note(Join({"RowChange", N(orow), N(nrow)})); }
    void OnTopRowChange(long orow, long nrow) override { Note(Join({"TopRowChange", N(orow), N(nrow)})); }
    void OnLClicked(int col, long row, int updn, RECT*, POINT*, BOOL processed) override
    {
        Note(Join({"LClicked", N(col), N(row), N(updn), N(processed)}));
    }
    void OnRClicked(int col, long row, int updn, RECT*, POINT*, BOOL) override
    {
        Note(Join({"RClicked", N(col), N(row), N(updn)}));
    }
    void OnDClicked(int col, long row, RECT*, POINT*, BOOL) override
    {
        Note(Join({"DClicked", N(col), N(row)}));
    }
    void OnTopHeadingClicked(int col, int updn, RECT*, POINT*) override
    {
        Note(Join({"TopHeading", N(col), N(updn)}));
    }
    void OnSideHeadingClicked(long row, int updn, RECT*, POINT*) override
    {
        Note(Join({"SideHeading", N(row), N(updn)}));
    }
    void OnKeyDown(UINT* key, BOOL processed) override
    {
        Note(Join({"KeyDown", N(long(*key)), N(processed)}));
    }
    void OnGetCell(int, long, CUGCell* cell) override
    {
        if (fetchedMask)
            cell->SetMask(fetchedMask);
    }
    // `param` is read as a pointer to a vector of strings for UG_DROPLIST_START, and as a pointer
    // to the chosen string for any other message. Start always returns TRUE, whatever `cancelList`
    // is.
    int OnCellTypeNotify(long id, int col, long row, long msg, LONG_PTR param) override
    {
        if (msg == UG_DROPLIST_START) {
            auto* items = reinterpret_cast<std::vector<std::string>*>(param);
            Note(Join({"DropStart", N(id), N(col), N(row), N(long(items->size()))}));
            if (cancelList)
                items->clear();
            return TRUE;
        }
        Note(Join({"DropSelect", N(id), N(col), N(row), *reinterpret_cast<const std::string*>(param)}));
        return selectAnswer;
    }
    int OnEditStart(int col, long row, CWnd**) override
    {
        Note(Join({"EditStart", N(col), N(row)}));
        return editStartAnswer;
    }
    int OnEditFinish(int col, long row, CWnd*, LPCSTR text, BOOL cancel) override
    {
        // The text is put in quotes so that an empty text still shows in the line, as "".
        Note(Join({"EditFinish", N(col), N(row), std::string("\"") + text + "\"", N(cancel)}));
        return finishAnswer;
    }
    void OnEditDropped(int col, long row) override { Note(Join({"EditDropped", N(col), N(row)})); }
    // Empties the menu and then adds `menuItems` again on each call, so a change to `menuItems`
    // between two menus takes effect.
    int OnMenuStart(int col, long row, int section) override
    {
        Note(Join({"MenuStart", N(col), N(row), N(section)}));
        EmptyMenu();
        for (int id : menuItems)
            AddMenuItem(id, ("Item " + N(id)).c_str());
        return TRUE;
    }
    void OnMenuCommand(int col, long row, int section, int item) override
    {
        Note(Join({"MenuCommand", N(col), N(row), N(section), N(item)}));
    }
    void OnSetFocus(int) override { Note("SetFocus"); }
    void OnKillFocus(int) override { Note("KillFocus"); }

    // Hints "cell C R" for the cells of columns 0 to 2, none elsewhere.
    int hintsAsked = 0;
    int OnHint(int col, long row, int section, CString* string) override
    {
        // Counted before the checks, so refused questions count too.
        ++hintsAsked;
        if (section != UG_GRID || col > 2)
            return FALSE;
        *string = Join({"cell", N(col), N(row)}).c_str();
        return TRUE;
    }
};

class GridTest : public ::testing::Test
{
protected:
    // Rows 20 high, columns 50 wide, headings 20 high and 30 wide: cell (c, r) in view from
    // (0, 0) is at x 30 + 50c, y 20 + 20r.
    void SetUp() override
    {
        // A visible popup parent, 400 by 300, that holds the grid. If it cannot be made, the test
        // stops here.
        m_parent = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_TRUE(m_parent);
        // Set before CreateGrid so the layout in the comment above holds from the first paint.
        grid.SetDefRowHeight(20);
        grid.SetTopHeadingHeight(20);
        grid.SetSideHeadingWidth(30);
        RECT rect{0, 0, kWidth, kHeight};
        ASSERT_TRUE(grid.CreateGrid(WS_VISIBLE | WS_CLIPCHILDREN, rect, CWnd::FromHandle(m_parent), 1234));
        grid.SetNumberCols(4);
        grid.SetNumberRows(10);
        for (int c = 0; c < 4; ++c)
            grid.SetColWidth(c, 50);
        // Drops the notifications that building and sizing the grid sent.
        grid.log.clear();
    }
    void TearDown() override
    {
        // Clears any modal-loop hook a test installed before the windows go away.
        SetModalLoopHook(nullptr);
        grid.DestroyWindow();
        DestroyWindow(m_parent);
    }

    static constexpr int kWidth = 246; // 30 + 4 x 50 + the scroll bar's 16
    static constexpr int kHeight = 136;

    // Paints the grid through DrawGrid on a DC over a fresh image rather than through its window.
    // The image is filled with one colour first, so any pixel the grid does not paint keeps that
    // colour.
    QImage Render()
    {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(0xFFFF00FF);
        HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
        grid.DrawGrid(CDC::FromHandle(dc));
        DeleteDC(dc);
        return image;
    }
    // Converts to COLORREF so that pixels compare directly with RGB() and GetSysColor values.
    static COLORREF At(const QImage& image, int x, int y)
    {
        QRgb p = image.pixel(x, y);
        return RGB(qRed(p), qGreen(p), qBlue(p));
    }
    // Halves with integer division. Cell (1, 2) in view from (0, 0) spans x 80 to 130 and y 60 to
    // 80, so its middle is (105, 70). If GetCellRect fails, the failure is recorded and the middle
    // of an empty rectangle, (0, 0), comes back.
    POINT Middle(int col, long row)
    {
        RECT r{};
        EXPECT_EQ(grid.GetCellRect(col, row, &r), UG_SUCCESS);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void Mouse(UINT message, POINT p)
    {
        // The button flag goes with every message except a move. The x and y are packed into
        // lParam as a mouse message carries them.
        grid.SendMessage(message, message == WM_MOUSEMOVE ? 0 : MK_LBUTTON, MAKELPARAM(p.x, p.y));
    }
    void Click(int col, long row)
    {
        POINT p = Middle(col, row);
        Mouse(WM_LBUTTONDOWN, p);
        Mouse(WM_LBUTTONUP, p);
    }
    // Keys and characters to whichever window has the focus, as a loop would dispatch them.
    static void Key(UINT key)
    {
        HWND focus = GetFocus();
        // lParam 1 is a repeat count of one.
        SendMessageA(focus, WM_KEYDOWN, key, 1);
    }
    static void Type(const std::string& text)
    {
        for (char c : text)
            SendMessageA(GetFocus(), WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
    }
    // Runs what was posted (the editor getting its focus back, the next edit).
    // Runs what comes until `done` holds; false when it did not within a few seconds.
    static bool PumpUntil(const std::function<bool()>& done)
    {
        // `done` is tested before every wait, so a condition that already holds returns true
        // without pumping. Each wait lasts at most 20 ms, and messages are pumped only when input
        // is queued; the 5000 ms limit counts from the first call.
        const uint64_t start = GetTickCount64();
        while (!done()) {
            if (GetTickCount64() - start > 5000)
                return false;
            if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0)
                Pump();
        }
        return true;
    }
    static void Pump()
    {
        MSG msg;
        // Drains whatever is queued without blocking.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    std::string EditText()
    {
        CString text;
        // Assumes the grid has an edit control.
        grid.GetEditCtrl()->GetWindowText(text);
        return std::string(text);
    }

    HWND m_parent = nullptr;
    RecordingGrid grid;
};

} // namespace gridtest

#endif

// What list and combo boxes tell their parent, and how they search, where form objects rely on
// the rules: LB_SELECTSTRING selects by prefix without regard to case, from the item after the
// start and around, and says nothing; a combo box reports CBN_EDITCHANGE for the user's typing
// only, never for the text it puts into its edit itself, and typing leaves no item selected;
// a parent moving the focus from a control's focus notification hears each once; the item picked
// from a dropped list is the selection when the list tells it closed.
#include "uitest.h"

#include "ui/commctrl.h"
#include "ui/qtwidget.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

#include <algorithm>

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace uitest;

namespace {

class ListComboFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_parent = CreateTestWindow(
            [this](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (message != WM_COMMAND)
                    return std::nullopt;
                codes.push_back(HIWORD(wParam));
                return 0;
            },
            nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 300, 200});
    }
    void TearDown() override { DestroyWindow(m_parent); }

    HWND Make(const char* cls, DWORD style, UINT id)
    {
        return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, 10, 10, 150, 120, m_parent,
                               reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    }
    void Type(HWND window, const std::string& text)
    {
        for (char c : text) {
            MSG msg{window, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1, GetTickCount(), {}};
            DispatchMessageA(&msg);
        }
    }
    int Count(UINT code) const { return int(std::count(codes.begin(), codes.end(), code)); }

    HWND m_parent = nullptr;
    std::vector<UINT> codes;
};

TEST_F(ListComboFixture, SelectStringTakesAPrefixFromTheNextItemAroundAndTellsNothing)
{
    HWND list = Make(WC_LISTBOXA, LBS_NOTIFY, 21);
    for (const char* text : {"Alpha", "Bravo", "bravado", "Charlie"})
        SendMessageA(list, LB_ADDSTRING, 0, LPARAM(text));
    codes.clear();
    struct Case
    {
        int start;
        const char* text;
        LRESULT found;
    };
    const Case cases[] = {
        {-1, "B", 1},     // a prefix, from the top
        {1, "b", 2},      // from the item after the start, without regard to case
        {2, "BRAV", 1},   // around past the end
        {-1, "alpha", 0}, // a whole text is a prefix too
        {-1, "Bravos", LB_ERR},
        {7, "charlie", 3}, // a start past the end searches from the top
    };
    for (const Case& c : cases) {
        SendMessageA(list, LB_SETCURSEL, 0, 0);
        EXPECT_EQ(SendMessageA(list, LB_SELECTSTRING, WPARAM(c.start), LPARAM(c.text)), c.found) << c.text;
        // No match leaves the selection where it was.
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), c.found == LB_ERR ? 0 : c.found) << c.text;
    }
    EXPECT_EQ(Count(LBN_SELCHANGE), 0);
    // The exact search ignores case as well: a caller that wants the text as it stands compares
    // the items itself.
    EXPECT_EQ(SendMessageA(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("BRAVO")), 1);
}

TEST_F(ListComboFixture, ComboEditChangeIsTheUsersTypingOnly)
{
    for (DWORD kind : {DWORD(CBS_DROPDOWN), DWORD(CBS_SIMPLE)}) {
        HWND combo = Make(WC_COMBOBOXA, kind, 31);
        HWND edit = GetDlgItem(combo, IDC_COMBO_EDIT);
        ASSERT_NE(edit, nullptr);
        for (const char* text : {"Off", "On", "Auto"})
            SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(text));
        codes.clear();
        // What the program does to the edit's text.
        SendMessageA(combo, CB_SETCURSEL, 2, 0);
        SendMessageA(combo, CB_SETCURSEL, WPARAM(-1), 0);
        SendMessageA(combo, WM_SETTEXT, 0, LPARAM("typed"));
        SendMessageA(combo, CB_SELECTSTRING, WPARAM(-1), LPARAM("On"));
        SendMessageA(combo, CB_RESETCONTENT, 0, 0);
        EXPECT_EQ(Count(CBN_EDITCHANGE), 0) << kind;
        EXPECT_EQ(Count(CBN_EDITUPDATE), 0) << kind;
        EXPECT_EQ(Count(CBN_SELCHANGE), 0) << kind;
        // What the user types: one change a character, the combo's text following; the text is
        // no item's, so nothing stays selected.
        SendMessageA(combo, CB_SETCURSEL, 1, 0);
        SetFocus(edit);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        Type(edit, "ab");
        EXPECT_EQ(Count(CBN_EDITCHANGE), 2) << kind;
        EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR) << kind;
        char text[16] = {};
        GetWindowTextA(combo, text, sizeof text);
        EXPECT_STREQ(text, "ab");
        DestroyWindow(combo);
        codes.clear();
    }
}

// A parent that takes the focus back as its control tells it gained or lost it (a tool bar's owner
// keeping the keys): the focus moves once, each notification comes once, as in Win32, where the
// focus has moved before the window losing it hears so.
TEST(ListComboFocus, AParentTakingTheFocusBackFromItsControlsNotification)
{
    const struct
    {
        const char* cls;
        DWORD style;
        WORD gained;
        WORD lost;
    } cases[] = {
        {WC_COMBOBOXA, CBS_DROPDOWNLIST, CBN_SETFOCUS, CBN_KILLFOCUS},
        {WC_COMBOBOXA, CBS_DROPDOWN, CBN_SETFOCUS, CBN_KILLFOCUS},
        {WC_LISTBOXA, LBS_NOTIFY, LBN_SETFOCUS, LBN_KILLFOCUS},
        {WC_BUTTONA, BS_PUSHBUTTON | BS_NOTIFY, BN_SETFOCUS, BN_KILLFOCUS},
        {WC_EDITA, 0, EN_SETFOCUS, EN_KILLFOCUS},
    };
    for (const auto& c : cases) {
        std::vector<WORD> codes;
        HWND keeper = nullptr;
        HWND parent = CreateTestWindow(
            [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (message != WM_COMMAND || LOWORD(wParam) != 41)
                    return std::nullopt;
                codes.push_back(HIWORD(wParam));
                if (codes.size() < 16 && (HIWORD(wParam) == c.gained || HIWORD(wParam) == c.lost))
                    SetFocus(keeper);
                return 0;
            },
            nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 300, 200});
        keeper = CreateWindowExA(0, WC_STATICA, "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr,
                                 nullptr, nullptr);
        HWND control = CreateWindowExA(0, c.cls, "", WS_CHILD | WS_VISIBLE | c.style, 10, 10, 150, 120, parent,
                                       reinterpret_cast<HMENU>(uintptr_t(41)), nullptr, nullptr);
        SetFocus(keeper);
        SetFocus(control);
        EXPECT_EQ(GetFocus(), keeper) << c.cls << " " << c.style;
        std::vector<WORD> told;
        for (WORD code : codes)
            if (code == c.gained || code == c.lost)
                told.push_back(code);
        EXPECT_EQ(told, (std::vector<WORD>{c.gained, c.lost})) << c.cls << " " << c.style;
        DestroyWindow(parent);
    }
}

// The item the user picks from the dropped list is the selection by the time the combo tells its
// parent the list closed (a parent acts on the choice at CBN_CLOSEUP), then CBN_SELCHANGE follows.
TEST(ListComboFocus, ThePickIsTheSelectionWhenTheListCloses)
{
    std::vector<std::pair<WORD, LRESULT>> told; // each notification and the selection then
    HWND combo = nullptr;
    HWND parent = CreateTestWindow(
        [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_COMMAND && LOWORD(wParam) == 42 && HIWORD(wParam) != CBN_SETFOCUS &&
                HIWORD(wParam) != CBN_KILLFOCUS)
                told.emplace_back(HIWORD(wParam), SendMessageA(combo, CB_GETCURSEL, 0, 0));
            return message == WM_COMMAND ? std::optional<LRESULT>(0) : std::nullopt;
        },
        nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 300, 200});
    combo = CreateWindowExA(0, WC_COMBOBOXA, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 150, 120, parent,
                            reinterpret_cast<HMENU>(uintptr_t(42)), nullptr, nullptr);
    for (const char* text : {"Off", "On", "Auto"})
        SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(text));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    auto* widget = qobject_cast<QComboBox*>(WidgetFromHandle(combo));
    ASSERT_NE(widget, nullptr);
    SendMessageA(combo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ASSERT_TRUE(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0));
    // Return on an item of the list, as the list takes a pick.
    widget->view()->setCurrentIndex(widget->model()->index(2, 0));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget->view(), &press);
    EXPECT_EQ(told, (std::vector<std::pair<WORD, LRESULT>>{
                        {CBN_DROPDOWN, 0}, {CBN_SELENDOK, 2}, {CBN_CLOSEUP, 2}, {CBN_SELCHANGE, 2}}));
    EXPECT_FALSE(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0));
    DestroyWindow(parent);
}

} // namespace

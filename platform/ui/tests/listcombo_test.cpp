// What list and combo boxes tell their parent, and how they search, where form objects rely on
// the rules: LB_SELECTSTRING selects by prefix without regard to case, from the item after the
// start and around, and says nothing; a combo box reports CBN_EDITCHANGE for the user's typing
// only, never for the text it puts into its edit itself, and typing leaves no item selected.
#include "uitest.h"

#include "ui/commctrl.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <string>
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

} // namespace

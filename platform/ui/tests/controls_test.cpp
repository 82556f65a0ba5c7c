// The controls: for each, messages in and the notifications its parent gets out, with input
// as the user gives it (queued mouse and key messages, dispatched as a message loop does).
#include "uitest.h"

#include "gdi/wingdi.h"
#include "ui/commctrl.h"
#include "ui/qtwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProgressBar>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace uitest;

namespace {

// One message the parent received from a control; value is 0 except for scroll messages.
struct SNotice
{
    UINT message;
    UINT id;
    UINT code;
    int value; // WM_HSCROLL/WM_VSCROLL: the position in the high word
    // The defaulted comparison lets whole vectors of notices be compared with EXPECT_EQ.
    bool operator==(const SNotice&) const = default;
};

// Prints a notice for gtest messages, the message number in hex and the rest in decimal.
std::ostream& operator<<(std::ostream& out, const SNotice& n)
{
    return out << "{0x" << std::hex << n.message << std::dec << " id " << n.id << " code " << int(n.code)
               << " value " << n.value << "}";
}

// A parent window that records what its controls tell it.
class ControlFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // The parent keeps a notice for WM_COMMAND, WM_NOTIFY and both scroll messages and answers
        // them itself; for any other message it gives no result.
        m_parent = CreateTestWindow(
            [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
                switch (message) {
                case WM_COMMAND:
                    // WM_COMMAND packs the control id in the low word and the notification code in
                    // the high word.
                    notices.push_back({message, LOWORD(wParam), HIWORD(wParam), 0});
                    return 0;
                case WM_NOTIFY: {
                    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
                    notices.push_back({message, UINT(header->idFrom), header->code, 0});
                    // On UDN_DELTAPOS, answering 1 refuses the step; otherwise iDelta is
                    // multiplied by deltaFactor before the control applies it, so a factor of 5
                    // turns a one-step click into five.
                    if (header->code == UDN_DELTAPOS) {
                        auto* updown = reinterpret_cast<NMUPDOWN*>(lParam);
                        if (refuseDelta)
                            return 1;
                        updown->iDelta *= deltaFactor;
                    }
                    return 0;
                }
                case WM_HSCROLL:
                case WM_VSCROLL:
                    notices.push_back({message, UINT(GetDlgCtrlID(reinterpret_cast<HWND>(lParam))),
                                       LOWORD(wParam), int(SHORT(HIWORD(wParam)))});
                    return 0;
                default:
                    return std::nullopt;
                }
            },
            nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 400, 300});
    }
    void TearDown() override { DestroyWindow(m_parent); }

    // Creates a child of the fixture's parent, turning rect into position and size and passing id
    // as the control id.
    HWND Make(const char* cls, DWORD style, RECT rect, UINT id, const char* text = "")
    {
        return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, m_parent,
                               reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    }
    // Input as a message loop hands it on: through TranslateMessage and DispatchMessage.
    void Input(HWND window, UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        // TranslateMessage may post WM_CHAR for a key press; the loop dispatches those right away,
        // so each call finishes all input it caused on this window.
        MSG msg{window, message, wParam, lParam, GetTickCount(), {}};
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        MSG follow;
        while (PeekMessageA(&follow, window, WM_CHAR, WM_CHAR, PM_REMOVE))
            DispatchMessageA(&follow);
    }
    void Click(HWND window, int x = 2, int y = 2)
    {
        Input(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        // Down and up at the same point, so the release lands inside the control.
        Input(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    void Key(HWND window, WPARAM vk)
    {
        Input(window, WM_KEYDOWN, vk, 1);
        // The lParam of the release sets the previous-state and transition bits with a repeat
        // count of 1.
        Input(window, WM_KEYUP, vk, 0xC0000001);
    }
    void Type(HWND window, const std::string& text)
    {
        for (char c : text)
            Input(window, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
    }
    std::string Text(HWND window)
    {
        char text[256];
        // Text longer than 255 characters comes back cut to the buffer.
        GetWindowTextA(window, text, sizeof text);
        return text;
    }
    // Hands back and clears the notices, so each check sees only what happened since the last
    // Take.
    std::vector<SNotice> Take()
    {
        std::vector<SNotice> taken;
        taken.swap(notices);
        return taken;
    }

    HWND m_parent = nullptr;
    std::vector<SNotice> notices;
    // Both are read by the parent's procedure at each UDN_DELTAPOS.
    bool refuseDelta = false;
    int deltaFactor = 1;
};

using Buttons = ControlFixture;

TEST_F(Buttons, CheckBoxesCycleAndTellTheParent)
{
    struct SCase
    {
        DWORD style;
        std::vector<UINT> states; // after each click
    };
    // Three clicks for the automatic box toggle it; the three-state box cycles checked,
    // indeterminate, unchecked; BS_CHECKBOX changes nothing by itself.
    const SCase cases[] = {
        {BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
        {BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
        {BS_CHECKBOX, {BST_UNCHECKED, BST_UNCHECKED}}, // not automatic: the parent decides
    };
    for (const SCase& c : cases) {
        HWND box = Make(WC_BUTTONA, c.style, {10, 10, 100, 30}, 7, "Box");
        for (UINT expected : c.states) {
            Click(box);
            EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), LRESULT(expected)) << c.style;
        }
        // Every click tells BN_CLICKED, also for BS_CHECKBOX, whose state stays.
        EXPECT_EQ(Take(), std::vector<SNotice>(c.states.size(), SNotice{WM_COMMAND, 7, BN_CLICKED, 0}));
        // BM_SETCHECK changes the state without a notification; a two-state box takes the
        // indeterminate state as checked.
        SendMessageA(box, BM_SETCHECK, BST_INDETERMINATE, 0);
        EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0),
                  LRESULT(c.style == BS_AUTO3STATE ? BST_INDETERMINATE : BST_CHECKED));
        EXPECT_TRUE(Take().empty());
        DestroyWindow(box);
    }
}

TEST_F(Buttons, AutomaticRadioGroupsEndAtTheNextGroup)
{
    // a and d carry WS_GROUP, so a, b and c form one group and d starts another.
    HWND a = Make(WC_BUTTONA, BS_AUTORADIOBUTTON | WS_GROUP, {0, 0, 50, 20}, 1);
    HWND b = Make(WC_BUTTONA, BS_AUTORADIOBUTTON, {0, 20, 50, 40}, 2);
    HWND c = Make(WC_BUTTONA, BS_AUTORADIOBUTTON, {0, 40, 50, 60}, 3);
    HWND d = Make(WC_BUTTONA, BS_AUTORADIOBUTTON | WS_GROUP, {0, 60, 50, 80}, 4);
    Click(d);
    Click(a);
    Click(c);
    auto checks = [&] {
        std::vector<LRESULT> states;
        for (HWND each : {a, b, c, d})
            states.push_back(SendMessageA(each, BM_GETCHECK, 0, 0));
        return states;
    };
    // Clicking c unchecks a, in its group, while d in the next group stays checked.
    EXPECT_EQ(checks(), (std::vector<LRESULT>{0, 0, 1, 1}));
    // The checked radio of a group is the one Tab reaches.
    EXPECT_FALSE(GetWindowLongA(a, GWL_STYLE) & WS_TABSTOP);
    EXPECT_TRUE(GetWindowLongA(c, GWL_STYLE) & WS_TABSTOP);
    EXPECT_EQ(Take(), (std::vector<SNotice>{{WM_COMMAND, 4, BN_CLICKED, 0},
                                            {WM_COMMAND, 1, BN_CLICKED, 0},
                                            {WM_COMMAND, 3, BN_CLICKED, 0}}));
}

TEST_F(Buttons, ClicksKeysAndOwnerDrawing)
{
    std::vector<UINT> drawn;
    // Keeps only the selected and focus bits of each WM_DRAWITEM the owner gets.
    HWND owner = CreateTestWindow(
        [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message != WM_DRAWITEM)
                return std::nullopt;
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            drawn.push_back(item->itemState & (ODS_SELECTED | ODS_FOCUS));
            return TRUE;
        },
        nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    HWND push = CreateWindowExA(0, WC_BUTTONA, "Go", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, 50, 20,
                                owner, reinterpret_cast<HMENU>(uintptr_t(9)), nullptr, nullptr);
    UpdateWindow(push);
    // Creating and updating the button must have drawn it at least once; those drawings are
    // cleared so only the key's count.
    ASSERT_FALSE(drawn.empty());
    drawn.clear();
    // Space presses and releases; the owner draws the pressed state and then the released one.
    SetFocus(push);
    Key(push, VK_SPACE);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), UINT(ODS_SELECTED | ODS_FOCUS)), drawn.end());
    EXPECT_EQ(drawn.back(), UINT(ODS_FOCUS));
    // A release outside the button is no click.
    Input(push, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    Input(push, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 2));
    Input(push, WM_LBUTTONUP, 0, MAKELPARAM(200, 2));
    // After pressing inside and releasing at x = 200, outside the 50-wide button, no pushed state
    // stays.
    EXPECT_EQ(SendMessageA(push, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    DestroyWindow(owner);

    HWND button = Make(WC_BUTTONA, BS_PUSHBUTTON, {0, 0, 50, 20}, 5, "OK");
    SendMessageA(button, BM_CLICK, 0, 0);
    EnableWindow(button, FALSE);
    SendMessageA(button, BM_CLICK, 0, 0); // a disabled button takes no click
    // Only the first BM_CLICK, made while enabled, told the parent.
    EXPECT_EQ(Take(), (std::vector<SNotice>{{WM_COMMAND, 5, BN_CLICKED, 0}}));
    EXPECT_EQ(SendMessageA(button, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON));
}

using Edits = ControlFixture;

TEST_F(Edits, LimitSelectionAndChanges)
{
    HWND edit = Make(WC_EDITA, ES_AUTOHSCROLL | WS_BORDER, {0, 0, 120, 20}, 11);
    SendMessageA(edit, EM_LIMITTEXT, 5, 0);
    SetFocus(edit);
    // Notices from creating and focusing the edit are dropped before typing.
    Take();
    Type(edit, "abcdefg");
    EXPECT_EQ(Text(edit), "abcde");
    std::vector<SNotice> got = Take();
    // Five characters went in, each told as an update and a change; the two that did not fit
    // were told as the limit.
    EXPECT_EQ(std::count(got.begin(), got.end(), SNotice{WM_COMMAND, 11, EN_CHANGE, 0}), 5);
    EXPECT_EQ(std::count(got.begin(), got.end(), SNotice{WM_COMMAND, 11, EN_MAXTEXT, 0}), 2);
    EXPECT_TRUE(SendMessageA(edit, EM_GETMODIFY, 0, 0));

    struct SCase
    {
        int start, end;
        DWORD expectStart, expectEnd;
    };
    // An end of -1 selects up to the end of text (0 to 5); an end past the text is held to 5; a
    // start after the end is swapped, so (4, 1) reads 1 to 4.
    const SCase selections[] = {{0, -1, 0, 5}, {1, 3, 1, 3}, {2, 99, 2, 5}, {4, 1, 1, 4}};
    for (const SCase& c : selections) {
        SendMessageA(edit, EM_SETSEL, WPARAM(c.start), LPARAM(c.end));
        DWORD start = 0, end = 0;
        LRESULT both = SendMessageA(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end));
        EXPECT_EQ(start, c.expectStart) << c.start << "," << c.end;
        EXPECT_EQ(end, c.expectEnd) << c.start << "," << c.end;
        // EM_GETSEL also answers both ends in one value, start in the low word and end in the high
        // word.
        EXPECT_EQ(both, MAKELRESULT(start, end));
    }
    // Typing replaces the selection; the limit counts what stays.
    SendMessageA(edit, EM_SETSEL, 1, 3);
    // The selection 1 to 3 covers "bc", so "abcde" becomes "aXYde".
    Type(edit, "XY");
    EXPECT_EQ(Text(edit), "aXYde");
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, EM_REPLACESEL, TRUE, LPARAM("12345678"));
    // Eight characters replace all five, and only the first five fit under the limit.
    EXPECT_EQ(Text(edit), "12345");
    // WM_SETTEXT is not held to the limit, and clears the modified flag.
    SetWindowTextA(edit, "longer than five");
    EXPECT_EQ(Text(edit), "longer than five");
    EXPECT_FALSE(SendMessageA(edit, EM_GETMODIFY, 0, 0));
    // WM_SETTEXT still tells EN_CHANGE, as the last notice.
    EXPECT_EQ(Take().back(), (SNotice{WM_COMMAND, 11, EN_CHANGE, 0}));
}

TEST_F(Edits, KeysStylesAndClipboard)
{
    HWND edit = Make(WC_EDITA, ES_NUMBER, {0, 0, 120, 20}, 12);
    SetFocus(edit);
    // ES_NUMBER lets only digits in, so the letter is dropped.
    Type(edit, "1a2");
    EXPECT_EQ(Text(edit), "12");
    Key(edit, VK_HOME);
    // Home puts the caret before "1", which Delete then removes.
    Key(edit, VK_DELETE);
    EXPECT_EQ(Text(edit), "2");
    // 0x08 is the backspace character.
    Input(edit, WM_CHAR, 0x08);
    EXPECT_EQ(Text(edit), "2"); // backspace at the start deletes nothing
    Key(edit, VK_END);
    Input(edit, WM_CHAR, 0x08);
    EXPECT_EQ(Text(edit), "");

    HWND upper = Make(WC_EDITA, ES_UPPERCASE, {0, 30, 120, 50}, 13);
    Type(upper, "abc");
    EXPECT_EQ(Text(upper), "ABC");
    SendMessageA(upper, EM_SETSEL, 0, 2);
    // The copy takes the selection 0 to 2 of "ABC" to Qt's clipboard.
    SendMessageA(upper, WM_COPY, 0, 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "AB");
    SendMessageA(upper, EM_SETREADONLY, TRUE, 0);
    Type(upper, "x");
    // Read-only: neither the typed character nor the paste changes the text.
    SendMessageA(upper, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(upper), "ABC");
    EXPECT_TRUE(GetWindowLongA(upper, GWL_STYLE) & ES_READONLY);
    // A subclass that drops a character keeps it out: characters reach Qt only through here.
    static WNDPROC original;
    original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(edit, GWLP_WNDPROC, LONG_PTR(+[](HWND w, UINT m, WPARAM p, LPARAM l) -> LRESULT {
                              if (m == WM_CHAR && p == '7')
                                  return 0;
                              return CallWindowProcA(original, w, m, p, l);
                          })));
    // The edit is empty after the backspaces above, and with '7' dropped the text becomes "18".
    Type(edit, "178");
    EXPECT_EQ(Text(edit), "18");
}

using ListBoxes = ControlFixture;

TEST_F(ListBoxes, SortedItemsSearchAndSelection)
{
    // Sorted without regard to case: Alpha, Alphonse, bravo, charlie, delta.
    HWND list = Make(WC_LISTBOXA, LBS_NOTIFY | LBS_SORT | WS_VSCROLL, {0, 0, 150, 100}, 21);
    for (const char* text : {"delta", "Alpha", "charlie", "bravo", "Alphonse"})
        SendMessageA(list, LB_ADDSTRING, 0, LPARAM(text));
    auto item = [&](int index) {
        char text[64] = {};
        SendMessageA(list, LB_GETTEXT, WPARAM(index), LPARAM(text));
        return std::string(text);
    };
    EXPECT_EQ(item(0), "Alpha");
    EXPECT_EQ(item(1), "Alphonse");
    EXPECT_EQ(item(4), "delta");
    // An index past the last item answers LB_ERR.
    EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 9, LPARAM(nullptr)), LB_ERR);

    struct SCase
    {
        UINT message;
        int start;
        const char* text;
        int expected;
    };
    // The search starts after the given index and wraps: -1 searches from the top, 0 finds
    // Alphonse at 1, 1 wraps round to Alpha at 0. The exact search ignores case but needs the
    // whole text.
    const SCase searches[] = {
        {LB_FINDSTRING, -1, "alph", 0},       {LB_FINDSTRING, 0, "alph", 1},
        {LB_FINDSTRING, 1, "alph", 0},        {LB_FINDSTRING, -1, "z", LB_ERR},
        {LB_FINDSTRINGEXACT, -1, "ALPHA", 0}, {LB_FINDSTRINGEXACT, -1, "alp", LB_ERR},
    };
    for (const SCase& c : searches)
        EXPECT_EQ(SendMessageA(list, c.message, WPARAM(c.start), LPARAM(c.text)), c.expected)
            << c.text << " " << c.start;
    // LB_SELECTSTRING selects a prefix match, without telling the parent.
    EXPECT_EQ(SendMessageA(list, LB_SELECTSTRING, WPARAM(-1), LPARAM("ch")), 3);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 3);
    EXPECT_TRUE(Take().empty());
    SendMessageA(list, LB_SETITEMDATA, 3, 0x1234);
    // Deleting Alphonse at index 1 moves charlie, with its data, from 3 to 2.
    SendMessageA(list, LB_DELETESTRING, 1, 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2); // the selection follows its item
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 2, 0), 0x1234);
    // An index past the end fails and leaves nothing selected.
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 99, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ListBoxes, UserSelectsByKeysPrefixAndDoubleClick)
{
    HWND list = Make(WC_LISTBOXA, LBS_NOTIFY, {0, 0, 150, 100}, 22);
    for (const char* text : {"one", "two", "three", "four", "tango"})
        SendMessageA(list, LB_ADDSTRING, 0, LPARAM(text));
    SetFocus(list);
    Take();
    // With nothing selected, Down selects the first item.
    Key(list, VK_DOWN);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
    Key(list, VK_END);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 4);
    Key(list, VK_END); // already there: nothing to tell
    // A typed letter goes to the next item that begins with it; letters typed together make
    // a prefix.
    Type(list, "t");
    // From tango at 4, "t" wraps to the next item beginning with it, two at 1; then "th" reaches
    // three at 2.
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
    Type(list, "h");
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
    Input(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    // Four selection changes, from Down, End, "t" and "h"; the second End told nothing; the double
    // click adds LBN_DBLCLK.
    EXPECT_EQ(Take(), (std::vector<SNotice>{{WM_COMMAND, 22, LBN_SELCHANGE, 0},
                                            {WM_COMMAND, 22, LBN_SELCHANGE, 0},
                                            {WM_COMMAND, 22, LBN_SELCHANGE, 0},
                                            {WM_COMMAND, 22, LBN_SELCHANGE, 0},
                                            {WM_COMMAND, 22, LBN_DBLCLK, 0}}));
}

using ComboBoxes = ControlFixture;

TEST_F(ComboBoxes, DropDownHasItsEditChild)
{
    HWND combo = Make(WC_COMBOBOXA, CBS_DROPDOWN | CBS_SORT, {10, 10, 160, 120}, 31);
    // A drop-down combo has an edit child with the id IDC_COMBO_EDIT.
    HWND edit = GetDlgItem(combo, IDC_COMBO_EDIT);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetParent(edit), combo);
    // The window is the selection field; the dropped list keeps the height asked for.
    RECT window, dropped;
    GetWindowRect(combo, &window);
    SendMessageA(combo, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&dropped));
    EXPECT_LT(window.bottom - window.top, 40);
    // 110 is the 120 − 10 height given to Make, while the window itself is under 40 high.
    EXPECT_EQ(dropped.bottom - dropped.top, 110);
    for (const char* text : {"COM3", "COM1", "COM2"})
        SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(text));
    SendMessageA(combo, CB_SETCURSEL, 1, 0);
    // Sorted, the items are COM1, COM2, COM3, so index 1 is COM2, shown in the edit and read as
    // the combo's text.
    EXPECT_EQ(Text(edit), "COM2");
    EXPECT_EQ(Text(combo), "COM2");
    Take();
    // Typing in the edit is the combo's edit change (the typed text is no item's: nothing stays
    // selected); arrows in the edit move the selection, from the top.
    SetFocus(edit);
    Type(edit, "x");
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    Key(edit, VK_DOWN);
    // From no selection Down goes to index 0, COM1, and puts it in the edit.
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Text(edit), "COM1");
    std::vector<SNotice> got = Take();
    EXPECT_NE(std::find(got.begin(), got.end(), SNotice{WM_COMMAND, 31, CBN_EDITCHANGE, 0}), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), SNotice{WM_COMMAND, 31, CBN_SELCHANGE, 0}), got.end());
    SendMessageA(combo, CB_LIMITTEXT, 3, 0);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    Type(edit, "ABCD");
    // After CB_LIMITTEXT of 3, typing four characters over a full selection keeps three.
    EXPECT_EQ(Text(combo), "ABC");
}

TEST_F(ComboBoxes, DropDownListSelectsOnlyItems)
{
    HWND combo = Make(WC_COMBOBOXA, CBS_DROPDOWNLIST, {10, 10, 160, 120}, 32);
    // A drop-down list has no edit child.
    EXPECT_EQ(GetDlgItem(combo, IDC_COMBO_EDIT), nullptr);
    for (const char* text : {"zero", "one", "two"})
        SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(text));
    // Without CBS_SORT the items stay in order zero, one, two; "T" is a prefix of two, regardless
    // of case, at index 2.
    EXPECT_EQ(SendMessageA(combo, CB_SELECTSTRING, WPARAM(-1), LPARAM("T")), 2);
    // Text that is no item is refused and the shown text stays two.
    EXPECT_EQ(SetWindowTextA(combo, "none"), CB_ERR);
    EXPECT_EQ(Text(combo), "two");
    SetFocus(combo);
    Take();
    // Up moves from 2 to 1 and "z" jumps to zero at 0: two selection changes.
    Key(combo, VK_UP);
    Type(combo, "z");
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Take(),
              (std::vector<SNotice>{{WM_COMMAND, 32, CBN_SELCHANGE, 0}, {WM_COMMAND, 32, CBN_SELCHANGE, 0}}));
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    // CB_RESETCONTENT removes every item and the selection with them.
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
}

using UpDowns = ControlFixture;

TEST_F(UpDowns, RangesWrapAndTheParentsSay)
{
    struct SCase
    {
        DWORD style;
        int lower, upper, start;
        int arrow; // +1 the up arrow, -1 the down arrow
        int clicks;
        int expected;
    };
    // Tracing: 9 up three times stops at 10; with wrap 9 goes to 10, 0, 1; 1 down twice goes 0,
    // then wraps to 10; in the range 100 to 0, up decreases, 50 to 48; in -5 to 5, down twice from
    // 0 gives -2.
    const SCase cases[] = {
        {0, 0, 10, 9, +1, 3, 10},        // stops at the top
        {UDS_WRAP, 0, 10, 9, +1, 3, 1},  // wraps to the other end
        {UDS_WRAP, 0, 10, 1, -1, 2, 10}, // and back
        {0, 100, 0, 50, +1, 2, 48},      // the default way: up goes toward 0
        {0, -5, 5, 0, -1, 2, -2},
    };
    for (const SCase& c : cases) {
        HWND updown = Make(UPDOWN_CLASSA, c.style, {0, 0, 16, 24}, 41);
        SendMessageA(updown, UDM_SETRANGE32, WPARAM(c.lower), LPARAM(c.upper));
        SendMessageA(updown, UDM_SETPOS32, 0, c.start);
        for (int i = 0; i < c.clicks; ++i) {
            // y = 2 lies in the upper half of the 24-high control, the up arrow; y = 20 in the
            // lower half, the down arrow.
            int y = c.arrow > 0 ? 2 : 20;
            Input(updown, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, y));
            Input(updown, WM_LBUTTONUP, 0, MAKELPARAM(4, y));
        }
        EXPECT_EQ(SendMessageA(updown, UDM_GETPOS32, 0, 0), c.expected) << c.style << " " << c.start;
        DestroyWindow(updown);
    }
    std::vector<SNotice> got = Take();
    // The first notices come from the first click of the first case, 9 to 10: the step asked of
    // the parent, then the new position 10 and the end of scrolling.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], (SNotice{WM_NOTIFY, 41, UDN_DELTAPOS, 0}));
    EXPECT_EQ(got[1], (SNotice{WM_VSCROLL, 41, SB_THUMBPOSITION, 10}));
    EXPECT_EQ(got[2], (SNotice{WM_VSCROLL, 41, SB_ENDSCROLL, 10}));

    // The parent may refuse a step, or change its size.
    HWND updown = Make(UPDOWN_CLASSA, 0, {0, 0, 16, 24}, 42);
    // UDM_SETRANGE takes the upper limit in the low word and the lower in the high word, so this
    // is 0 to 100.
    SendMessageA(updown, UDM_SETRANGE, 0, MAKELPARAM(100, 0));
    refuseDelta = true;
    Input(updown, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 2));
    Input(updown, WM_LBUTTONUP, 0, MAKELPARAM(4, 2));
    // The refused step leaves the position at 0.
    EXPECT_EQ(LOWORD(SendMessageA(updown, UDM_GETPOS, 0, 0)), 0);
    refuseDelta = false;
    deltaFactor = 5;
    Input(updown, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 2));
    Input(updown, WM_LBUTTONUP, 0, MAKELPARAM(4, 2));
    // With the factor 5 one up click moves 0 to 5.
    EXPECT_EQ(LOWORD(SendMessageA(updown, UDM_GETPOS, 0, 0)), 5);
    // UDM_GETRANGE answers the range in the same packing as UDM_SETRANGE.
    EXPECT_EQ(SendMessageA(updown, UDM_GETRANGE, 0, 0), MAKELRESULT(100, 0));
}

TEST_F(UpDowns, BuddyHoldsThePosition)
{
    HWND buddy = Make(WC_EDITA, 0, {0, 0, 80, 20}, 43);
    // UDS_AUTOBUDDY takes the sibling created just before, the edit; UDS_SETBUDDYINT keeps the
    // position in its text.
    HWND updown = Make(UPDOWN_CLASSA, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS,
                       {0, 0, 16, 20}, 44);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(updown, UDM_GETBUDDY, 0, 0)), buddy);
    RECT buddyRect, own;
    GetWindowRect(buddy, &buddyRect);
    GetWindowRect(updown, &own);
    // The control's right edge is 16 − 2 past the buddy's.
    EXPECT_EQ(own.right, buddyRect.right + 16 - 2); // stands at the buddy's right edge
    SendMessageA(updown, UDM_SETRANGE32, 0, 5000);
    SendMessageA(updown, UDM_SETPOS32, 0, 1234);
    // The buddy's text shows the position with a thousands separator.
    EXPECT_EQ(Text(buddy), "1,234");
    SetWindowTextA(buddy, "77");
    // Text set in the buddy becomes the position.
    EXPECT_EQ(SendMessageA(updown, UDM_GETPOS32, 0, 0), 77);
    Key(buddy, VK_UP); // the buddy's arrow keys step the control
    EXPECT_EQ(Text(buddy), "78");
    SetWindowTextA(buddy, "oops");
    BOOL error = FALSE;
    // lParam points to a flag set when the buddy's text is not a number.
    SendMessageA(updown, UDM_GETPOS32, 0, LPARAM(&error));
    EXPECT_TRUE(error);
    // Setting base 16 answers the previous base, 10; base 7 is refused with 0.
    EXPECT_EQ(SendMessageA(updown, UDM_SETBASE, 16, 0), 10);
    EXPECT_EQ(SendMessageA(updown, UDM_SETBASE, 7, 0), 0);
}

using Trackbars = ControlFixture;

TEST_F(Trackbars, KeysTellTheirScrollCodes)
{
    HWND trackbar = Make(TRACKBAR_CLASSA, TBS_HORZ, {0, 0, 200, 30}, 51);
    // Range 0 to 50, page 10, starting at 25.
    SendMessageA(trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 50));
    SendMessageA(trackbar, TBM_SETPAGESIZE, 0, 10);
    SendMessageA(trackbar, TBM_SETPOS, TRUE, 25);
    struct SCase
    {
        WPARAM key;
        UINT code;
        int pos;
    };
    // Tracing from 25: Right 26, Up 25, Page Down 35, Page Up 25, End 50, Right again held at 50,
    // Home 0.
    const SCase cases[] = {{VK_RIGHT, TB_LINEDOWN, 26}, {VK_UP, TB_LINEUP, 25},  {VK_NEXT, TB_PAGEDOWN, 35},
                           {VK_PRIOR, TB_PAGEUP, 25},   {VK_END, TB_BOTTOM, 50}, {VK_RIGHT, TB_LINEDOWN, 50},
                           {VK_HOME, TB_TOP, 0}};
    SetFocus(trackbar);
    for (const SCase& c : cases) {
        Take();
        Key(trackbar, c.key);
        EXPECT_EQ(SendMessageA(trackbar, TBM_GETPOS, 0, 0), c.pos) << c.key;
        // Each key tells its scroll code and then TB_ENDTRACK, both with 0 in the high word, even
        // when the position did not move.
        EXPECT_EQ(Take(),
                  (std::vector<SNotice>{{WM_HSCROLL, 51, c.code, 0}, {WM_HSCROLL, 51, TB_ENDTRACK, 0}}))
            << c.key;
    }
    // Positions set from outside are held to the range and told to nobody.
    SendMessageA(trackbar, TBM_SETPOS, TRUE, 99);
    EXPECT_EQ(SendMessageA(trackbar, TBM_GETPOS, 0, 0), 50);
    SendMessageA(trackbar, TBM_SETRANGEMAX, TRUE, 40);
    // Lowering the maximum to 40 pulls the position of 50 down with it.
    EXPECT_EQ(SendMessageA(trackbar, TBM_GETPOS, 0, 0), 40);
    EXPECT_TRUE(Take().empty());
}

TEST_F(Trackbars, ChannelClicksPageAndTheThumbDrags)
{
    HWND trackbar = Make(TRACKBAR_CLASSA, TBS_HORZ, {0, 0, 200, 30}, 52);
    SendMessageA(trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessageA(trackbar, TBM_SETPOS, TRUE, 0);
    Take();
    // A press at x = 180, past the thumb at 0, moves one page, from 0 to 20 here.
    Input(trackbar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(180, 15));
    Input(trackbar, WM_LBUTTONUP, 0, MAKELPARAM(180, 15));
    EXPECT_EQ(SendMessageA(trackbar, TBM_GETPOS, 0, 0), 20);
    EXPECT_EQ(Take(),
              (std::vector<SNotice>{{WM_HSCROLL, 52, TB_PAGEDOWN, 0}, {WM_HSCROLL, 52, TB_ENDTRACK, 0}}));
    // Grab the thumb where it is now and drag it to the far end.
    QWidget* widget = WidgetFromHandle(trackbar);
    ASSERT_NE(widget, nullptr);
    int thumbX = 0;
    // A press on the thumb starts a drag, leaving the position at 20 and telling nothing; a press
    // elsewhere pages, so it is released, the position is set back to 20 and its notices dropped.
    for (int x = 0; x < 200; ++x) {
        Input(trackbar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 15));
        bool dragging = SendMessageA(trackbar, TBM_GETPOS, 0, 0) == 20 && Take().empty();
        if (dragging) {
            thumbX = x;
            break;
        }
        Input(trackbar, WM_LBUTTONUP, 0, MAKELPARAM(x, 15));
        SendMessageA(trackbar, TBM_SETPOS, TRUE, 20);
        Take();
    }
    // The thumb at 20 of 100 cannot be at x = 0.
    ASSERT_GT(thumbX, 0);
    Input(trackbar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(199, 15));
    Input(trackbar, WM_LBUTTONUP, 0, MAKELPARAM(199, 15));
    EXPECT_EQ(SendMessageA(trackbar, TBM_GETPOS, 0, 0), 100);
    // The drag ends with the track and final position at 100 and then TB_ENDTRACK.
    EXPECT_EQ(Take(), (std::vector<SNotice>{{WM_HSCROLL, 52, TB_THUMBTRACK, 100},
                                            {WM_HSCROLL, 52, TB_THUMBPOSITION, 100},
                                            {WM_HSCROLL, 52, TB_ENDTRACK, 0}}));
}

using Progress = ControlFixture;

TEST_F(Progress, PositionsAndSteps)
{
    HWND bar = Make(PROGRESS_CLASSA, 0, {0, 0, 200, 20}, 61);
    // PBM_SETRANGE32 answers the previous range packed low and high, 0 to 100.
    EXPECT_EQ(SendMessageA(bar, PBM_SETRANGE32, 0, 50), MAKELRESULT(0, 100));
    // PBM_SETPOS answers the previous position, 0.
    EXPECT_EQ(SendMessageA(bar, PBM_SETPOS, 45, 0), 0);
    // PBM_SETSTEP answers the previous step, 10.
    EXPECT_EQ(SendMessageA(bar, PBM_SETSTEP, 10, 0), 10);
    // PBM_STEPIT answers the position before the step, 45; 45 + 10 = 55 is past 50, and the
    // position reads 5.
    EXPECT_EQ(SendMessageA(bar, PBM_STEPIT, 0, 0), 45);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 5); // past the top: starts over
    // PBM_DELTAPOS answers the previous 5; 5 + 100 is held to the top, 50.
    EXPECT_EQ(SendMessageA(bar, PBM_DELTAPOS, 100, 0), 5);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 50);
    PBRANGE range{};
    // With TRUE the answer is the low limit, 0, and the structure gets both limits.
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, LPARAM(&range)), 0);
    EXPECT_EQ(range.iHigh, 50);
}

// A status bar's progress pane shows how far a download is as a percentage of the bar's range;
// a plain bar shows no text.
TEST_F(Progress, PercentageStyleShowsThePositionInItsRange)
{
    // Examples: 5 in 0 to 20 shows 25%; 150 in 0 to 100 is held to 100 and shows 100%; without the
    // style no text is shown.
    struct
    {
        DWORD style;
        int low, high, pos;
        bool shown;
        const char* text;
    } const cases[] = {
        {PBS_QXPERCENT, 0, 100, 42, true, "42%"},   {PBS_QXPERCENT, 0, 20, 5, true, "25%"},
        {PBS_QXPERCENT, 0, 100, 150, true, "100%"}, // held within the range
        {PBS_QXPERCENT, 0, 100, 0, true, "0%"},     {0, 0, 100, 42, false, nullptr},
    };
    // Each bar gets its own id, from 62 up.
    UINT id = 62;
    for (const auto& c : cases) {
        HWND bar = Make(PROGRESS_CLASSA, c.style, {0, 30, 200, 50}, id++);
        SendMessageA(bar, PBM_SETRANGE32, WPARAM(c.low), c.high);
        SendMessageA(bar, PBM_SETPOS, WPARAM(c.pos), 0);
        auto* widget = qobject_cast<QProgressBar*>(WidgetFromHandle(bar));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->isTextVisible(), c.shown) << c.pos;
        if (c.text) {
            EXPECT_EQ(widget->text().toStdString(), c.text);
        }
        DestroyWindow(bar);
    }
}

using Statics = ControlFixture;

TEST_F(Statics, NotifyOnlyWithTheirStyleAndLetTheMouseThrough)
{
    HWND plain = Make(WC_STATICA, SS_LEFT, {0, 0, 100, 20}, 71, "Label");
    HWND notify = Make(WC_STATICA, SS_LEFT | SS_NOTIFY, {0, 30, 100, 50}, 72, "Link");
    // The plain static lacks SS_NOTIFY and tells nothing; only the one with it tells STN_CLICKED.
    Click(plain);
    Click(notify);
    EXPECT_EQ(Take(), (std::vector<SNotice>{{WM_COMMAND, 72, STN_CLICKED, 0}}));
    POINT inside{5, 5};
    // WM_NCHITTEST takes screen coordinates, so the client point is converted first.
    ClientToScreen(plain, &inside);
    EXPECT_EQ(SendMessageA(plain, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTTRANSPARENT);
    EXPECT_EQ(SendMessageA(plain, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_STATIC));
}

using StatusBars = ControlFixture;

TEST_F(StatusBars, PartsAndTexts)
{
    // Created with a zero rectangle, the bar places itself along the parent's bottom at its full
    // width of 400.
    HWND bar = Make(STATUSCLASSNAMEA, 0, {0, 0, 0, 0}, 81);
    RECT rect;
    GetWindowRect(bar, &rect);
    RECT parent;
    GetWindowRect(m_parent, &parent);
    EXPECT_EQ(rect.bottom, parent.bottom); // along the parent's bottom
    EXPECT_EQ(rect.right - rect.left, 400);
    // Right edges of the three parts; -1 extends the last part to the bar's right edge.
    int rights[] = {100, 250, -1};
    EXPECT_TRUE(SendMessageA(bar, SB_SETPARTS, 3, LPARAM(rights)));
    // The part index goes in the low bits of wParam, with the drawing type flag beside it.
    SendMessageA(bar, SB_SETTEXT, 1 | SBT_NOBORDERS, LPARAM("Ready"));
    char text[32] = {};
    LRESULT info = SendMessageA(bar, SB_GETTEXT, 1, LPARAM(text));
    EXPECT_STREQ(text, "Ready");
    // SB_GETTEXT answers the text's length in the low word and its type in the high word.
    EXPECT_EQ(LOWORD(info), 5);
    EXPECT_EQ(HIWORD(info), SBT_NOBORDERS);
    RECT part{};
    SendMessageA(bar, SB_GETRECT, 2, LPARAM(&part));
    // Part 2 runs from the second right edge, 250, to the bar's edge at 400.
    EXPECT_EQ(part.left, 250);
    EXPECT_EQ(part.right, 400);
    // Part 7 is not among the three set, so setting its text fails.
    EXPECT_FALSE(SendMessageA(bar, SB_SETTEXT, 7, LPARAM("x")));
}

// An owner that lays its bar out itself (inside a border, at a height of its own) keeps it
// where it put it, also when the bar is sized again; without the styles the bar goes back to
// the parent's bottom.
TEST_F(StatusBars, OwnerPlacedBarKeepsItsPlace)
{
    struct
    {
        DWORD style;
        RECT placed; // in the parent's client area
        bool kept;
    } const cases[] = {
        {CCS_NORESIZE | CCS_NOPARENTALIGN, {2, 150, 398, 170}, true},
        {0, {2, 150, 398, 170}, false},
    };
    UINT id = 82;
    for (const auto& c : cases) {
        HWND bar = Make(STATUSCLASSNAMEA, c.style, {0, 0, 0, 0}, id++);
        MoveWindow(bar, c.placed.left, c.placed.top, c.placed.right - c.placed.left,
                   c.placed.bottom - c.placed.top, TRUE);
        RECT rect;
        GetWindowRect(bar, &rect);
        // Two points map both corners of the rectangle from screen coordinates to the parent's
        // client area.
        MapWindowPoints(nullptr, m_parent, reinterpret_cast<POINT*>(&rect), 2);
        RECT client;
        GetClientRect(m_parent, &client);
        if (c.kept) {
            EXPECT_EQ(rect.left, c.placed.left);
            EXPECT_EQ(rect.top, c.placed.top);
            EXPECT_EQ(rect.right, c.placed.right);
            EXPECT_EQ(rect.bottom, c.placed.bottom);
        } else {
            EXPECT_EQ(rect.bottom, client.bottom);
            EXPECT_EQ(rect.left, 0);
            EXPECT_EQ(rect.right, client.right);
        }
        DestroyWindow(bar);
    }
}

using Fonts = ControlFixture;

// Every built-in control keeps the font it is given and repaints only when the sender asks;
// a drop-down combo passes its font on to its edit child.
TEST_F(Fonts, EveryControlKeepsItsFontAndRedrawsWhenAsked)
{
    LOGFONTA logical{};
    // A negative height asks for a character height of 13.
    logical.lfHeight = -13;
    std::strcpy(logical.lfFaceName, "Sans");
    HFONT font = CreateFontIndirectA(&logical);
    ASSERT_NE(font, nullptr);
    struct SCase
    {
        const char* cls;
        DWORD style;
    };
    const SCase cases[] = {{WC_BUTTONA, BS_PUSHBUTTON},
                           {WC_BUTTONA, BS_GROUPBOX},
                           {WC_STATICA, SS_LEFT},
                           {WC_EDITA, 0},
                           {WC_LISTBOXA, 0},
                           {WC_COMBOBOXA, CBS_DROPDOWN},
                           {WC_SCROLLBARA, SBS_HORZ},
                           {TRACKBAR_CLASSA, 0},
                           {PROGRESS_CLASSA, 0},
                           {STATUSCLASSNAMEA, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.cls);
        HWND control = Make(c.cls, c.style, {10, 10, 150, 60}, 91);
        ASSERT_NE(control, nullptr);
        // No font has been set yet, so WM_GETFONT answers 0.
        EXPECT_EQ(SendMessageA(control, WM_GETFONT, 0, 0), 0);
        // With the whole control validated, any update region afterwards comes from WM_SETFONT
        // alone.
        ValidateRect(control, nullptr);
        SendMessageA(control, WM_SETFONT, WPARAM(font), FALSE);
        EXPECT_EQ(HFONT(SendMessageA(control, WM_GETFONT, 0, 0)), font);
        RECT update{};
        // A FALSE lParam asks for no repaint, so nothing is invalid; the TRUE call below must
        // leave an update region.
        EXPECT_FALSE(GetUpdateRect(control, &update, FALSE));
        SendMessageA(control, WM_SETFONT, WPARAM(font), TRUE);
        EXPECT_TRUE(GetUpdateRect(control, &update, FALSE));
        // Only the drop-down combo has an edit child; it must have been given the same font.
        if (HWND edit = GetDlgItem(control, IDC_COMBO_EDIT)) {
            EXPECT_EQ(HFONT(SendMessageA(edit, WM_GETFONT, 0, 0)), font);
        }
        DestroyWindow(control);
    }
    // Deleted after every control using it is destroyed.
    DeleteObject(font);
}

} // namespace

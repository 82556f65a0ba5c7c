// The wide form of the text messages of lists, combo boxes and edits: UTF-16 in and out, every
// length counted in UTF-16 units, while the narrow form of the same control counts UTF-8 bytes.
#include "uitest.h"

#include "ui/commctrl.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <tuple>

using namespace uitest;

namespace {

// Five characters, one of them outside the BMP: 6 UTF-16 units, 10 UTF-8 bytes.
const std::u16string kNordic = u"Ærø \U0001F600";
// The narrow form of kNordic: 10 UTF-8 bytes, compared with the 6 UTF-16 units of the wide form.
const std::string kNordicUtf8 = "\xC3\x86r\xC3\xB8 \xF0\x9F\x98\x80";

class WideText : public testing::Test
{
protected:
    void SetUp() override
    {
        // With no handler, every message to the parent goes to DefWindowProcA.
        m_parent = CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 400, 300});
    }
    void TearDown() override { DestroyWindow(m_parent); }

    // Every child gets the same id 3, so each test keeps only one child alive at a time.
    HWND Make(const char* className, DWORD style)
    {
        return CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE | style, 10, 10, 200, 150, m_parent,
                               reinterpret_cast<HMENU>(uintptr_t(3)), nullptr, nullptr);
    }
    // Passes the string's UTF-16 buffer as lParam; the string must outlive the send.
    static LPARAM Text(const std::u16string& text) { return LPARAM(text.c_str()); }

    HWND m_parent = nullptr;
};

// The message numbers for one kind of list, so one test body can drive list boxes and combo boxes
// alike.
struct SListMessages
{
    const char* className;
    DWORD style;
    UINT add, insert, find, findExact, select, getText, getTextLen, getCurSel;
};

// A plain list box, a drop-down list, and a drop-down combo that has an edit field.
const SListMessages kLists[] = {
    {WC_LISTBOXA, LBS_NOTIFY, LB_ADDSTRING, LB_INSERTSTRING, LB_FINDSTRING, LB_FINDSTRINGEXACT,
     LB_SELECTSTRING, LB_GETTEXT, LB_GETTEXTLEN, LB_GETCURSEL},
    {WC_COMBOBOXA, CBS_DROPDOWNLIST, CB_ADDSTRING, CB_INSERTSTRING, CB_FINDSTRING, CB_FINDSTRINGEXACT,
     CB_SELECTSTRING, CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_GETCURSEL},
    {WC_COMBOBOXA, CBS_DROPDOWN, CB_ADDSTRING, CB_INSERTSTRING, CB_FINDSTRING, CB_FINDSTRINGEXACT,
     CB_SELECTSTRING, CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_GETCURSEL},
};

TEST_F(WideText, ListAndComboItemsInBothForms)
{
    for (const SListMessages& m : kLists) {
        SCOPED_TRACE(std::string(m.className) + " " + std::to_string(m.style));
        HWND list = Make(m.className, m.style);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(SendMessageW(list, m.add, 0, Text(u"Zürich")), 0);
        // Inserting at 0 puts kNordic before Zürich, which moves to index 1, so Bern is added at
        // index 2.
        EXPECT_EQ(SendMessageW(list, m.insert, 0, Text(kNordic)), 0);
        EXPECT_EQ(SendMessageW(list, m.add, 0, Text(u"Bern")), 2);

        // Lengths in the caller's units.
        EXPECT_EQ(SendMessageW(list, m.getTextLen, 0, 0), LRESULT(kNordic.size()));
        EXPECT_EQ(SendMessageA(list, m.getTextLen, 0, 0), LRESULT(kNordicUtf8.size()));
        char16_t wide[32];
        // Filling with 0xFF shows that the control writes a terminator; without one, the u16string
        // below would run past the text.
        std::memset(wide, 0xFF, sizeof wide);
        EXPECT_EQ(SendMessageW(list, m.getText, 0, LPARAM(wide)), LRESULT(kNordic.size()));
        EXPECT_EQ(std::u16string(wide), kNordic);
        char narrow[32] = {};
        EXPECT_EQ(SendMessageA(list, m.getText, 0, LPARAM(narrow)), LRESULT(kNordicUtf8.size()));
        EXPECT_EQ(std::string(narrow), kNordicUtf8);
        // Zürich is 6 units because ü is a single UTF-16 unit.
        EXPECT_EQ(SendMessageW(list, m.getText, 1, LPARAM(wide)), 6);
        EXPECT_EQ(std::u16string(wide), u"Zürich");

        // Searches compare whole texts, not their first character.
        EXPECT_EQ(SendMessageW(list, m.find, WPARAM(-1), Text(u"Zür")), 1);
        EXPECT_EQ(SendMessageW(list, m.find, WPARAM(-1), Text(u"Zx")), -1);
        EXPECT_EQ(SendMessageW(list, m.findExact, WPARAM(-1), Text(u"Bern")), 2);
        EXPECT_EQ(SendMessageW(list, m.findExact, WPARAM(-1), Text(u"Ber")), -1);
        EXPECT_EQ(SendMessageW(list, m.findExact, WPARAM(-1), Text(kNordic)), 0);
        // Returns the index of the match and also makes it the current selection.
        EXPECT_EQ(SendMessageW(list, m.select, WPARAM(-1), Text(u"Bern")), 2);
        EXPECT_EQ(SendMessageW(list, m.getCurSel, 0, 0), 2);

        // No such item: the list's error, the buffer untouched.
        std::memset(wide, 0, sizeof wide);
        EXPECT_EQ(SendMessageW(list, m.getText, 7, LPARAM(wide)), -1);
        EXPECT_EQ(SendMessageW(list, m.getTextLen, 7, 0), -1);
        EXPECT_EQ(wide[0], u'\0');
        DestroyWindow(list);
    }
}

// Owner-drawn lists without LBS_HASSTRINGS (CBS_HASSTRINGS) keep the program's value per item:
// lParam is that value in both forms, never a text to read, whatever it holds.
TEST_F(WideText, DataItemsOfOwnerDrawnListsInBothForms)
{
    // None of these has LBS_HASSTRINGS or CBS_HASSTRINGS, so lParam to add, insert, find and
    // select is item data, not a pointer.
    const SListMessages kinds[] = {
        {WC_LISTBOXA, LBS_OWNERDRAWFIXED, LB_ADDSTRING, LB_INSERTSTRING, LB_FINDSTRING, LB_FINDSTRINGEXACT,
         LB_SELECTSTRING, LB_GETTEXT, LB_GETTEXTLEN, LB_GETCURSEL},
        {WC_LISTBOXA, LBS_OWNERDRAWVARIABLE | LBS_SORT, LB_ADDSTRING, LB_INSERTSTRING, LB_FINDSTRING,
         LB_FINDSTRINGEXACT, LB_SELECTSTRING, LB_GETTEXT, LB_GETTEXTLEN, LB_GETCURSEL},
        {WC_COMBOBOXA, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, CB_ADDSTRING, CB_INSERTSTRING, CB_FINDSTRING,
         CB_FINDSTRINGEXACT, CB_SELECTSTRING, CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_GETCURSEL},
        {WC_COMBOBOXA, CBS_DROPDOWN | CBS_OWNERDRAWVARIABLE | CBS_SORT, CB_ADDSTRING, CB_INSERTSTRING,
         CB_FINDSTRING, CB_FINDSTRINGEXACT, CB_SELECTSTRING, CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_GETCURSEL},
    };
    const ULONG_PTR kFar = ULONG_PTR(0x12345678), kLow = 0x1, kNear = 0x9ABC;
    const UINT getData[] = {LB_GETITEMDATA, CB_GETITEMDATA};
    for (const SListMessages& m : kinds) {
        // Each kind is checked with both narrow and wide sends, since data must pass through
        // neither UTF-8 nor UTF-16 conversion.
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::string(m.className) + " " + std::to_string(m.style) + (wide ? " W" : " A"));
            auto send = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
                return wide ? SendMessageW(window, message, wParam, lParam)
                            : SendMessageA(window, message, wParam, lParam);
            };
            HWND list = Make(m.className, m.style);
            ASSERT_NE(list, nullptr);
            // The bool indexes the table: false (0) selects LB_GETITEMDATA and true (1) selects
            // CB_GETITEMDATA.
            const UINT data = getData[m.className == std::string(WC_COMBOBOXA)];
            // In the order they come, sorted or not: nothing to compare them by here.
            EXPECT_EQ(send(list, m.add, 0, LPARAM(kFar)), 0);
            EXPECT_EQ(send(list, m.add, 0, LPARAM(kNear)), 1);
            EXPECT_EQ(send(list, m.insert, 0, LPARAM(kLow)), 0);
            EXPECT_EQ(send(list, m.add, 0, 0), 3) << "0 is a value like any other";
            EXPECT_EQ(ULONG_PTR(send(list, data, 1, 0)), kFar);
            EXPECT_EQ(ULONG_PTR(send(list, data, 2, 0)), kNear);

            // The "text" is the item's data in its own bytes, nothing after them.
            EXPECT_EQ(send(list, m.getTextLen, 1, 0), LRESULT(sizeof(ULONG_PTR)));
            unsigned char buffer[sizeof(ULONG_PTR) + 4];
            // The 0xEE fill shows that nothing, not even a terminator, is written past the
            // sizeof(ULONG_PTR) data bytes.
            std::memset(buffer, 0xEE, sizeof buffer);
            EXPECT_EQ(send(list, m.getText, 1, LPARAM(buffer)), LRESULT(sizeof(ULONG_PTR)));
            ULONG_PTR copied = 0;
            std::memcpy(&copied, buffer, sizeof copied);
            EXPECT_EQ(copied, kFar);
            EXPECT_EQ(buffer[sizeof(ULONG_PTR)], 0xEE);
            EXPECT_EQ(send(list, m.getText, 9, LPARAM(buffer)), -1);
            EXPECT_EQ(send(list, m.getTextLen, 9, 0), -1);

            // Searches compare the data, from after the start item, wrapping.
            EXPECT_EQ(send(list, m.find, WPARAM(-1), LPARAM(kNear)), 2);
            // Starting after item 2, the search reaches item 3, then wraps to find kLow at 0.
            EXPECT_EQ(send(list, m.find, 2, LPARAM(kLow)), 0);
            EXPECT_EQ(send(list, m.findExact, WPARAM(-1), LPARAM(kFar)), 1);
            EXPECT_EQ(send(list, m.findExact, WPARAM(-1), 0), 3);
            EXPECT_EQ(send(list, m.find, WPARAM(-1), LPARAM(0x777)), -1);
            EXPECT_EQ(send(list, m.select, WPARAM(-1), LPARAM(kNear)), 2);
            EXPECT_EQ(send(list, m.getCurSel, 0, 0), 2);
            DestroyWindow(list);
        }
    }
    // With LBS_HASSTRINGS (CBS_HASSTRINGS) an owner-drawn list keeps texts as any other.
    for (auto [className, style, add, find] :
         {std::tuple{WC_LISTBOXA, DWORD(LBS_OWNERDRAWFIXED | LBS_HASSTRINGS), LB_ADDSTRING,
                     LB_FINDSTRINGEXACT},
          std::tuple{WC_COMBOBOXA, DWORD(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS),
                     CB_ADDSTRING, CB_FINDSTRINGEXACT}}) {
        HWND list = Make(className, style);
        EXPECT_EQ(SendMessageW(list, add, 0, Text(kNordic)), 0);
        EXPECT_EQ(SendMessageA(list, find, WPARAM(-1), LPARAM(kNordicUtf8.c_str())), 0);
        DestroyWindow(list);
    }
}

TEST_F(WideText, ComboFieldTextLength)
{
    HWND combo = Make(WC_COMBOBOXA, CBS_DROPDOWN);
    EXPECT_TRUE(SendMessageW(combo, WM_SETTEXT, 0, Text(kNordic)));
    EXPECT_EQ(SendMessageW(combo, WM_GETTEXTLENGTH, 0, 0), LRESULT(kNordic.size()));
    EXPECT_EQ(SendMessageA(combo, WM_GETTEXTLENGTH, 0, 0), LRESULT(kNordicUtf8.size()));
    char16_t wide[32] = {};
    // wParam is the buffer size in UTF-16 units, here 32.
    EXPECT_EQ(SendMessageW(combo, WM_GETTEXT, 32, LPARAM(wide)), LRESULT(kNordic.size()));
    EXPECT_EQ(std::u16string(wide), kNordic);
}

TEST_F(WideText, EditTextLinesAndReplacement)
{
    HWND edit = Make(WC_EDITA, ES_MULTILINE | ES_AUTOVSCROLL);
    const std::u16string text = u"Grüße\r\n" + kNordic;
    EXPECT_TRUE(SendMessageW(edit, WM_SETTEXT, 0, Text(text)));
    EXPECT_EQ(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0), LRESULT(text.size()));
    // Narrow counting: Grüße is 7 bytes (ü and ß take two each), plus 2 for CRLF and 10 for
    // kNordic.
    EXPECT_EQ(SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0), LRESULT(7 + 2 + kNordicUtf8.size()));

    // Positions are UTF-16 units in both forms, so they agree with the wide lengths.
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 1, 0), 7);
    EXPECT_EQ(SendMessageW(edit, EM_LINELENGTH, 7, 0), LRESULT(kNordic.size()));

    // EM_GETLINE: the size in the first WORD counts characters; no terminator, never half a
    // surrogate pair.
    struct SCase
    {
        WORD size;
        std::u16string expected;
    };
    // The emoji takes units 4 and 5 of the line, so a size of 5 fits only one of them and the copy
    // stops at 4 units; a size of 6 fits the whole line.
    for (const SCase& c : {SCase{32, kNordic}, SCase{6, kNordic}, SCase{5, u"Ærø "}, SCase{4, u"Ærø "},
                           SCase{3, u"Ærø"}, SCase{1, u"Æ"}, SCase{0, u""}}) {
        char16_t buffer[32];
        std::memset(buffer, 0xFF, sizeof buffer);
        // The size sits in the first WORD of the buffer itself, which the copied text then
        // overwrites.
        std::memcpy(buffer, &c.size, sizeof c.size);
        LRESULT copied = SendMessageW(edit, EM_GETLINE, 1, LPARAM(buffer));
        ASSERT_EQ(copied, LRESULT(c.expected.size())) << c.size;
        // No terminator is written, so the string is built from the returned count.
        EXPECT_EQ(std::u16string(buffer, size_t(copied)), c.expected) << c.size;
    }
    char16_t buffer[8];
    WORD size = 8;
    std::memcpy(buffer, &size, sizeof size);
    EXPECT_EQ(SendMessageW(edit, EM_GETLINE, 0, LPARAM(buffer)), 5);
    EXPECT_EQ(std::u16string(buffer, 5), u"Grüße");
    EXPECT_EQ(SendMessageW(edit, EM_GETLINE, 9, LPARAM(buffer)), 0);

    // The replacement goes in whole.
    SendMessageW(edit, EM_SETSEL, 0, 5);
    // Straße plus a space is 7 units and the emoji 2, giving 9 units that replace the 5 of Grüße.
    SendMessageW(edit, EM_REPLACESEL, TRUE, Text(u"Straße \U0001F600"));
    char16_t all[64] = {};
    EXPECT_EQ(SendMessageW(edit, WM_GETTEXT, 64, LPARAM(all)), LRESULT(9 + 2 + kNordic.size()));
    EXPECT_EQ(std::u16string(all), u"Straße \U0001F600\r\n" + kNordic);
    // A short buffer takes what fits, terminated.
    EXPECT_EQ(SendMessageW(edit, WM_GETTEXT, 4, LPARAM(all)), 3);
    EXPECT_EQ(std::u16string(all), u"Str");
}

TEST_F(WideText, ALongItemIsNotCut)
{
    HWND list = Make(WC_LISTBOXA, 0);
    // 100000 UTF-16 units, far beyond any 16-bit length, to show the list keeps and returns the
    // whole item.
    std::u16string item(100000, u'é');
    EXPECT_EQ(SendMessageW(list, LB_ADDSTRING, 0, Text(item)), 0);
    EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 0, 0), 100000);
    // One unit more than the text for the terminator; the resize drops it before comparing.
    std::u16string back(100001, u'\0');
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 0, LPARAM(back.data())), 100000);
    back.resize(100000);
    EXPECT_EQ(back, item);
}

} // namespace

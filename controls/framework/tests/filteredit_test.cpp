// The filtered edits: their character filters as pure functions over (text, selection, key),
// the same filters reached through WM_CHAR, and the hexadecimal exchange that refuses text
// holding no 32-bit number.
#include "framework/filteredit.h"

#include "ui/commctrl.h"
#include "ui/modal.h"
#include "ui/winuser.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests the character filters of the filtered edits and the hexadecimal edit's value exchange,
// first as pure functions and then through a real edit window. The float filter is checked over
// text, selection and key, the hex filter per mode, and ParseEditNumber on texts that do or do not
// fit in 32 bits. The window fixture subclasses an edit with CHexEdit and sends WM_CHAR to it. It
// also runs DDX_HexEdit in both directions, with a modal-loop hook that records each message box's
// text and answers IDOK so no box ever blocks.
struct FloatCase
{
    const char16_t* text;
    int selStart, selEnd;
    UINT key;
    bool accepted;
};

// A reversed selection (1,0) is accepted like (0,1), so the filter treats selStart and selEnd as
// one range in either order. Keys 8 and 3 are control characters; they are refused only where the
// caret sits in front of the sign.
const FloatCase kFloatCases[] = {
    // digits, and what never passes
    {u"", 0, 0, '5', true},
    {u"12", 2, 2, '5', true},
    {u"12", 2, 2, 'a', false},
    {u"12", 2, 2, ',', false},
    {u"12", 2, 2, '+', false},
    {u"12", 2, 2, 'e', false},
    // nothing in front of the sign; a selection that takes the sign replaces it
    {u"-12", 0, 0, '5', false},
    {u"-12", 0, 3, '5', true},
    {u"-12", 1, 1, '5', true},
    {u"-12", 0, 0, '.', false},
    {u"-12", 0, 0, 8, false},
    {u"-12", 1, 1, 8, true},
    // the sign only at the start, once
    {u"", 0, 0, '-', true},
    {u"12", 0, 0, '-', true},
    {u"12", 1, 1, '-', false},
    {u"-12", 0, 0, '-', false},
    {u"-12", 0, 1, '-', true},
    {u"-12", 1, 0, '-', true},
    // one point, unless the selection covers the one there is
    {u"1.5", 3, 3, '.', false},
    {u"1.5", 0, 0, '.', false},
    {u"1.5", 1, 2, '.', true},
    {u"1.5", 0, 3, '.', true},
    {u"1.5", 2, 3, '.', false},
    {u"15", 1, 1, '.', true},
    {u"", 0, 0, '.', true},
    // control characters pass like digits
    {u"1.5", 3, 3, 8, true},
    {u"1.5", 0, 3, 3, true},
};

TEST(FilterEditTest, FloatEditFilterOverTextSelectionAndKey)
{
    // The failure message narrows each char16_t to char, which reads correctly for the ASCII texts
    // in the table.
    for (const FloatCase& c : kFloatCases)
        EXPECT_EQ(FloatEditAccepts(c.text, c.selStart, c.selEnd, c.key), c.accepted)
            << "text '" << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text))
            << "' sel " << c.selStart << "-" << c.selEnd << " key " << c.key;
}

// Modes 2 and -1 are neither named mode, and each accepts every key it is given here, including
// tab and letters outside the hex range.
TEST(FilterEditTest, HexEditFilterByMode)
{
    struct Case
    {
        int mode;
        const char* accepted;
        const char* refused;
    };
    // Backspace passes in both named modes, while tab and the sign and point characters are
    // refused in both.
    const Case cases[] = {
        {kHexEditHexadecimal, "0123456789abcdefABCDEF\b", "gGxX -+.\t"},
        {kHexEditDecimal, "0123456789\b", "aAfF -+.x"},
        {2, "0123456789aAgG -+.\b\t", ""},
        {-1, "zZ", ""},
    };
    for (const Case& c : cases) {
        for (const char* k = c.accepted; *k; ++k)
            EXPECT_TRUE(HexEditAccepts(c.mode, UINT(*k))) << "mode " << c.mode << " key " << int(*k);
        for (const char* k = c.refused; *k; ++k)
            EXPECT_FALSE(HexEditAccepts(c.mode, UINT(*k))) << "mode " << c.mode << " key " << int(*k);
    }
}

TEST(FilterEditTest, NumbersOfTheEditRefuseWhatDoesNotFitThirtyTwoBits)
{
    struct Case
    {
        const char* text;
        int base;
        bool accepted;
        DWORD value;
    };
    // Leading blanks and a sign are skipped, parsing stops at the first non-digit, and "0x" is
    // skipped only in base 16, so "0x12" in base 10 yields 0. Text with no digits is accepted as
    // 0, while any minus sign, even "-0", is refused. "123456789" in base 16 is nine digits, past
    // 32 bits, so it is refused, but leading zeros do not count toward the limit.
    const Case cases[] = {
        {"1aF", 16, true, 0x1AF},
        {"FFFFFFFF", 16, true, 0xFFFFFFFF},
        {"100000000", 16, false, 0},
        {"123456789", 16, false, 0},
        {"0000000000000000000000FF", 16, true, 0xFF},
        {"0x1f", 16, true, 0x1F},
        {"0x", 16, true, 0},
        {"  +12zz", 16, true, 0x12},
        {"", 16, true, 0},
        {"zz", 16, true, 0},
        {"-1", 16, false, 0},
        {"-0", 16, false, 0},
        {"4294967295", 10, true, 4294967295u},
        {"4294967296", 10, false, 0},
        {"99999999999999999999999", 10, false, 0},
        {"12ab", 10, true, 12},
        {"0x12", 10, true, 0},
    };
    for (const Case& c : cases) {
        // The sentinel shows that refused text leaves the output untouched, while accepted text
        // always overwrites it.
        DWORD value = 0x5A5A;
        EXPECT_EQ(bool(ParseEditNumber(c.text, c.base, value)), c.accepted) << c.text;
        EXPECT_EQ(value, c.accepted ? c.value : 0x5A5Au) << c.text;
    }
}

// ---- The edits as windows ----

constexpr int kField = 41;

// The program's Qt application is qtapplication.cpp's.

class FilterEditWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The popup parent gives the data exchange a window to look the field up in by its
        // identifier kField.
        m_parent = CreateWindowExA(0, WC_STATICA, "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr,
                                   nullptr, nullptr);
        m_field = CreateWindowExA(0, WC_EDITA, "", WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 5, 200, 20, m_parent,
                                  reinterpret_cast<HMENU>(uintptr_t(kField)), nullptr, nullptr);
        ASSERT_TRUE(m_edit.SubclassWindow(m_field));
        // Each modal loop records its text and returns IDOK at once, so a failing save shows its
        // box without waiting for input.
        SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            m_boxes.push_back(loop.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The hook is removed and the edit unsubclassed before the parent is destroyed, which also
        // destroys the child field.
        SetModalLoopHook(nullptr);
        m_edit.UnsubclassWindow();
        DestroyWindow(m_parent);
    }
    std::string Text()
    {
        char text[64] = {};
        // Texts longer than 63 characters come back cut short; every test text here is shorter.
        GetWindowTextA(m_field, text, sizeof text);
        return text;
    }
    void Type(const char* keys)
    {
        // The cast to unsigned char keeps high characters from sign-extending into wParam; lParam
        // 1 is a repeat count of one.
        for (const char* k = keys; *k; ++k)
            SendMessageA(m_field, WM_CHAR, WPARAM(static_cast<unsigned char>(*k)), 1);
    }
    // Saves the field through the edit's exchange; false when it failed.
    bool Save(const char* text, DWORD& value)
    {
        SetWindowTextA(m_field, text);
        // TRUE selects the saving direction, from the window into value.
        CDataExchange dx(CWnd::FromHandle(m_parent), TRUE);
        try {
            DDX_HexEdit(&dx, m_edit, value);
            return true;
        } catch (CUserException&) {
            // A refused text makes the exchange throw CUserException after its message box, so
            // value keeps what it held.
            return false;
        }
    }

    HWND m_parent = nullptr;
    HWND m_field = nullptr;
    CHexEdit m_edit;
    std::vector<std::string> m_boxes;
};

TEST_F(FilterEditWindowTest, TypedKeysGoThroughTheModesFilter)
{
    // In the default hexadecimal mode, 'x', 'G' and '-' are dropped and "1aF" remains.
    Type("1xaG-F");
    EXPECT_EQ(Text(), "1aF");
    DWORD value = 0;
    EXPECT_TRUE(m_edit.GetValue(value));
    EXPECT_EQ(value, 0x1AFu);
    // Changing the mode does not refilter the text already present; in decimal mode 'A' is refused
    // and '7' is kept.
    m_edit.SetMode(kHexEditDecimal);
    Type("A7");
    EXPECT_EQ(Text(), "1aF7");
    m_edit.SetMode(2);
    Type("G");
    EXPECT_EQ(Text(), "1aF7G");
    // In mode 2, GetValue reports success but leaves the variable as it was.
    value = 5;
    EXPECT_TRUE(m_edit.GetValue(value));
    EXPECT_EQ(value, 5u);
}

TEST_F(FilterEditWindowTest, ValuesShowInTheModesBase)
{
    struct Case
    {
        int mode;
        DWORD value;
        const char* shown;
    };
    const Case cases[] = {
        {kHexEditHexadecimal, 0x1AF, "1AF"},
        {kHexEditDecimal, 4294967295u, "4294967295"},
        {2, 12, ""},
    };
    for (const Case& c : cases) {
        m_edit.SetMode(c.mode);
        m_edit.SetValue(c.value);
        EXPECT_EQ(Text(), c.shown);
        DWORD back = 7;
        EXPECT_TRUE(m_edit.GetValue(back));
        // Mode 2 shows an empty text and leaves back at 7; the named modes read back the value
        // they showed.
        EXPECT_EQ(back, c.mode == 2 ? 7u : c.value);
    }
    m_edit.SetMode(kHexEditHexadecimal);
    // Nine hex digits exceed 32 bits, so GetValue fails and leaves kept at 3.
    SetWindowTextA(m_field, "123456789");
    DWORD kept = 3;
    EXPECT_FALSE(m_edit.GetValue(kept));
    EXPECT_EQ(kept, 3u);
}

TEST_F(FilterEditWindowTest, TheHexadecimalExchangeRefusesMoreThanThirtyTwoBits)
{
    DWORD value = 0x1AF;
    // FALSE loads value into the field, and this path writes lowercase digits, unlike SetValue's
    // "1AF".
    CDataExchange load(CWnd::FromHandle(m_parent), FALSE);
    DDX_HexEdit(&load, m_edit, value);
    EXPECT_EQ(Text(), "1af");

    EXPECT_TRUE(Save("ffffffff", value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_TRUE(m_boxes.empty());
    // The failing save leaves value unchanged and shows exactly one box with a non-empty text.
    EXPECT_FALSE(Save("1ffffffff", value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_FALSE(m_boxes[0].empty());

    // Decimal goes through the framework's unsigned exchange, which refuses the same.
    m_edit.SetMode(kHexEditDecimal);
    EXPECT_FALSE(Save("4294967296", value));
    EXPECT_TRUE(Save("4294967295", value));
    EXPECT_EQ(value, 4294967295u);
    m_edit.SetMode(2);
    // Mode 2 saves any text without error and leaves value as it was.
    EXPECT_TRUE(Save("zz", value));
    EXPECT_EQ(value, 4294967295u);
}

} // namespace

// The IP address control: fields set, read, cleared and kept within their ranges, and the
// parent told of the user's changes only.
#include "uitest.h"

#include "ui/ipaddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace uitest;

namespace {

class IPAddressControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_parent = CreateTestWindow(
            [this](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                // Keeps the control id of each EN_CHANGE the control sends, 31 here.
                if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE)
                    m_changes.push_back(LOWORD(wParam));
                return std::nullopt;
            },
            nullptr, WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 100});
        ASSERT_TRUE(m_ip.Create(WS_CHILD | WS_VISIBLE, CRect(5, 5, 165, 27), CWnd::FromHandle(m_parent), 31));
    }
    void TearDown() override
    {
        m_ip.DestroyWindow();
        DestroyWindow(m_parent);
    }
    // What the user types into field i (0 to 3).
    void Type(int field, const char* text) { SetWindowTextA(GetDlgItem(m_ip.m_hWnd, 1 + field), text); }
    std::string FieldText(int field)
    {
        char text[8] = {};
        GetWindowTextA(GetDlgItem(m_ip.m_hWnd, 1 + field), text, sizeof text);
        return text;
    }

    HWND m_parent = nullptr;
    CIPAddressCtrl m_ip;
    std::vector<UINT> m_changes;
};

TEST_F(IPAddressControl, SetGetClearAndBlankFields)
{
    EXPECT_TRUE(m_ip.IsBlank());
    m_ip.SetAddress(192, 168, 1, 20);
    // Setting the address in code sends no EN_CHANGE; only typing does.
    EXPECT_TRUE(m_changes.empty());
    EXPECT_FALSE(m_ip.IsBlank());
    BYTE b1 = 0, b2 = 0, b3 = 0, b4 = 0;
    EXPECT_EQ(m_ip.GetAddress(b1, b2, b3, b4), 4);
    EXPECT_EQ((std::vector<int>{b1, b2, b3, b4}), (std::vector<int>{192, 168, 1, 20}));
    EXPECT_EQ(FieldText(3), "20");

    m_ip.ClearAddress();
    EXPECT_TRUE(m_ip.IsBlank());
    Type(0, "10");
    Type(2, "7");
    EXPECT_EQ(m_changes, (std::vector<UINT>{31, 31}));
    DWORD address = 1;
    // Returns the number of non-blank fields. Blank fields read as 0, giving 10.0.7.0.
    EXPECT_EQ(m_ip.GetAddress(address), 2);
    EXPECT_EQ(address, DWORD(MAKEIPADDRESS(10, 0, 7, 0)));
}

TEST_F(IPAddressControl, FieldsStayWithinTheirRanges)
{
    struct Case
    {
        int field;
        BYTE low, high;
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {0, 0, 255, "300", "255"},
        {1, 10, 20, "5", "10"},
        {2, 10, 20, "25", "20"},
        {3, 0, 255, "007", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        m_ip.SetFieldRange(c.field, c.low, c.high);
        // The typed text is clamped to the field's range, and leading zeros go: 300 becomes 255
        // and 007 becomes 7.
        Type(c.field, c.typed);
        DWORD address = 0;
        m_ip.GetAddress(address);
        EXPECT_EQ(FieldText(c.field), c.kept);
        // Field 0 is the high byte, so field 1 sits 16 bits up.
        EXPECT_EQ((address >> (8 * (3 - c.field))) & 0xFF, DWORD(std::stoi(c.kept)));
    }
    // There is no field 4, and a range whose low end is above its high end is refused.
    EXPECT_FALSE(m_ip.SendMessage(IPM_SETRANGE, 4, MAKEIPRANGE(0, 255)));
    EXPECT_FALSE(m_ip.SendMessage(IPM_SETRANGE, 0, MAKEIPRANGE(9, 3)));
}

} // namespace

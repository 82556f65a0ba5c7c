// An attribute list takes the elements a list box without strings holds.
#include "model/listfmt.h"

#include "ui/controls.h"
#include "ui/winuser.h"

#include <gtest/gtest.h>

namespace {

// Counts the elements alive, so that the test sees who deleted what.
struct CCounted : CObject
{
    CCounted() { ++s_alive; }
    ~CCounted() override { --s_alive; }
    static int s_alive;
};
int CCounted::s_alive = 0;

TEST(ListFmtTake, TakesTheItemValuesInOrderSkipsNullAndEmptiesTheListBox)
{
    HWND box = CreateWindowExA(0, WC_LISTBOXA, "", WS_POPUP | LBS_OWNERDRAWFIXED, 0, 0, 100, 100, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    auto* first = new CCounted;
    auto* second = new CCounted;
    SendMessageA(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(first));
    SendMessageA(box, LB_ADDSTRING, 0, 0);
    SendMessageA(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(second));
    {
        CHyperListFmt list;
        list.Add(new CCounted); // what the list held before is deleted
        EXPECT_TRUE(list.TakeListItems(box));
        ASSERT_EQ(list.GetSize(), 2);
        EXPECT_EQ(list.GetAt(0), first);
        EXPECT_EQ(list.GetAt(1), second);
        EXPECT_EQ(CCounted::s_alive, 2);
        EXPECT_EQ(SendMessageA(box, LB_GETCOUNT, 0, 0), 0);
    }
    // The list owned them.
    EXPECT_EQ(CCounted::s_alive, 0);
    DestroyWindow(box);
}

} // namespace

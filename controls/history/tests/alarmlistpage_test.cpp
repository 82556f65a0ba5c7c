// The alarm list's property page on a real control: the four properties shown, box 245 standing
// for hiding the acknowledged alarms (the inverse of DisplayAcknowledged), and written back.
#include "historylisttest.h"
#include "historypagetest.h"

#include "history/alarmlistctrl.h"
#include "history/alarmlistpage.h"

#include "com/dispatch.h"
#include "ui/commctrl.h"
#include "ui/modal.h"
#include "ui/winuser.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

namespace {

// Fixture that runs the shared page-test harness against the alarm list control; the tests reach
// PutNumber, GetNumber, Click, Close and m_page through it.
class AlarmListPage : public HistoryPageTest<CAlarmListCtrl>
{
protected:
    // Builds the page from the alarm list's page factory and returns its window, which is null
    // when opening fails, so every test asserts on it before touching controls.
    HWND Open() { return HistoryPageTest::Open(&AlarmListPropPageFactory); }
};

TEST_F(AlarmListPage, ShowsTheFourPropertiesWithTheHideBoxInvertedAndWritesThemBack)
{
    // One starting state of the control, so that each case opens the page against different
    // property values.
    struct SCase
    {
        bool displayAcknowledged;
        bool enablePrint;
        bool displayToolbar;
        int level;
    };
    const SCase cases[] = {
        {false, true, false, 0}, // box 245 checked: the control hides the acknowledged alarms
        {true, false, true, 2},
        {true, true, true, 3},
    };
    for (const SCase& c : cases) {
        // Booleans are written as -1 for true and 0 for false; on the way back any non-zero value
        // counts as true.
        PutNumber("DisplayAcknowledged", c.displayAcknowledged ? -1 : 0);
        PutNumber("EnablePrint", c.enablePrint ? -1 : 0);
        PutNumber("DisplayToolbar", c.displayToolbar ? -1 : 0);
        PutNumber("AcknowledgeLevelReq", c.level);
        HWND page = Open();
        ASSERT_TRUE(page);
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_ALARMPAGE_HIDE_ACKNOWLEDGED),
                  UINT(c.displayAcknowledged ? BST_UNCHECKED : BST_CHECKED))
            << "245 stands for hiding";
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_ALARMPAGE_ENABLE_PRINT),
                  UINT(c.enablePrint ? BST_CHECKED : 0));
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_ALARMPAGE_DISPLAY_TOOLBAR),
                  UINT(c.displayToolbar ? BST_CHECKED : 0));
        // The combo's selected index is the level itself, so level 2 selects the third entry.
        EXPECT_EQ(SendDlgItemMessageA(page, IDC_ALARMPAGE_LEVEL, CB_GETCURSEL, 0, 0), LRESULT(c.level));

        // Every box turned over and another level chosen: the inverse reaches the control.
        for (int id : {int(IDC_ALARMPAGE_HIDE_ACKNOWLEDGED), int(IDC_ALARMPAGE_ENABLE_PRINT),
                       int(IDC_ALARMPAGE_DISPLAY_TOOLBAR)}) {
            // CheckDlgButton alone sends no notification, so the flip is followed by a click that
            // lets the page register the change the way an operator's click would.
            CheckDlgButton(page, id,
                           IsDlgButtonChecked(page, id) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
            Click(page, id);
        }
        // Maps 0 and 2 to 3, and 3 to 2, so the new level differs from the shown one in every case
        // and the write-back can be told from the original.
        const int level = c.level == 3 ? 2 : 3;
        SendDlgItemMessageA(page, IDC_ALARMPAGE_LEVEL, CB_SETCURSEL, WPARAM(level), 0);
        // CB_SETCURSEL raises no CBN_SELCHANGE, so the test sends the notification itself with the
        // combo's handle.
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_ALARMPAGE_LEVEL, CBN_SELCHANGE),
                     LPARAM(GetDlgItem(page, IDC_ALARMPAGE_LEVEL)));
        EXPECT_EQ(m_page->IsPageDirty(), S_OK);
        ASSERT_EQ(m_page->Apply(), S_OK);
        // Flipping the hide box means DisplayAcknowledged comes back inverted, the same as the two
        // plain boxes, even though that box shows the property's inverse.
        EXPECT_EQ(GetNumber("DisplayAcknowledged") != 0, !c.displayAcknowledged);
        EXPECT_EQ(GetNumber("EnablePrint") != 0, !c.enablePrint);
        EXPECT_EQ(GetNumber("DisplayToolbar") != 0, !c.displayToolbar);
        EXPECT_EQ(GetNumber("AcknowledgeLevelReq"), level);
        // Closes the page so that the next case opens a fresh one over its own property values.
        Close();
    }
}

// A page opened and applied without a change writes back what it showed.
TEST_F(AlarmListPage, ApplyingWithoutAChangeKeepsEveryProperty)
{
    PutNumber("DisplayAcknowledged", 0);
    PutNumber("EnablePrint", 0);
    PutNumber("DisplayToolbar", -1);
    PutNumber("AcknowledgeLevelReq", 3);
    ASSERT_TRUE(Open());
    ASSERT_EQ(m_page->Apply(), S_OK);
    EXPECT_EQ(GetNumber("DisplayAcknowledged"), 0);
    EXPECT_EQ(GetNumber("EnablePrint"), 0);
    // Checks only for non-zero because the write-back of true need not be the -1 that was put in.
    EXPECT_NE(GetNumber("DisplayToolbar"), 0);
    EXPECT_EQ(GetNumber("AcknowledgeLevelReq"), 3);
}

} // namespace

// The alarm list's property page on a real control: the four properties shown, box 245 standing
// for hiding the acknowledged alarms (the inverse of DisplayAcknowledged), and written back.
#include "historylisttest.h"

#include "history/alarmlistctrl.h"
#include "history/alarmlistpage.h"

#include "com/dispatch.h"
#include "ui/commctrl.h"
#include "ui/modal.h"
#include "ui/winuser.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

namespace {

class AlarmListPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadLanguageDll(1033));
        ReloadModuleResources();
        m_control = new CAlarmListCtrl;
        ASSERT_TRUE(
            m_host.CreateEx(0, nullptr, "host", WS_OVERLAPPEDWINDOW, 0, 0, 500, 400, nullptr, nullptr));
    }
    void TearDown() override
    {
        Close();
        m_host.DestroyWindow();
        m_control->InternalRelease();
    }

    // The page made by its factory over the control, active in the host; its window.
    HWND Open()
    {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(AlarmListPropPageFactory(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        if (!factory)
            return nullptr;
        factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&m_page));
        factory->Release();
        if (!m_page)
            return nullptr;
        IUnknown* object = m_control->GetIDispatch(FALSE);
        EXPECT_EQ(m_page->SetObjects(1, &object), S_OK);
        RECT area{0, 0, 400, 300};
        EXPECT_EQ(m_page->Activate(m_host.m_hWnd, &area, TRUE), S_OK);
        return GetWindow(m_host.m_hWnd, GW_CHILD);
    }
    void Close()
    {
        if (!m_page)
            return;
        m_page->Deactivate();
        m_page->SetObjects(0, nullptr);
        m_page->Release();
        m_page = nullptr;
    }
    double GetNumber(const char* name)
    {
        VARIANT value;
        VariantInit(&value);
        EXPECT_EQ(InvokeByName(m_control->GetIDispatch(FALSE), name, DISPATCH_PROPERTYGET, {}, &value), S_OK);
        VariantChangeType(&value, &value, 0, VT_R8);
        return value.dblVal;
    }
    void PutNumber(const char* name, double number)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R8;
        value.dblVal = number;
        EXPECT_EQ(
            InvokeByName(m_control->GetIDispatch(FALSE), name, DISPATCH_PROPERTYPUT, {&value, 1}, nullptr),
            S_OK);
    }
    static void Click(HWND page, int id)
    {
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(page, id)));
    }

    CAlarmListCtrl* m_control = nullptr;
    CWnd m_host;
    IPropertyPage* m_page = nullptr;
};

TEST_F(AlarmListPage, ShowsTheFourPropertiesWithTheHideBoxInvertedAndWritesThemBack)
{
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
        EXPECT_EQ(SendDlgItemMessageA(page, IDC_ALARMPAGE_LEVEL, CB_GETCURSEL, 0, 0), LRESULT(c.level));

        // Every box turned over and another level chosen: the inverse reaches the control.
        for (int id : {int(IDC_ALARMPAGE_HIDE_ACKNOWLEDGED), int(IDC_ALARMPAGE_ENABLE_PRINT),
                       int(IDC_ALARMPAGE_DISPLAY_TOOLBAR)}) {
            CheckDlgButton(page, id,
                           IsDlgButtonChecked(page, id) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
            Click(page, id);
        }
        const int level = c.level == 3 ? 2 : 3;
        SendDlgItemMessageA(page, IDC_ALARMPAGE_LEVEL, CB_SETCURSEL, WPARAM(level), 0);
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_ALARMPAGE_LEVEL, CBN_SELCHANGE),
                     LPARAM(GetDlgItem(page, IDC_ALARMPAGE_LEVEL)));
        EXPECT_EQ(m_page->IsPageDirty(), S_OK);
        ASSERT_EQ(m_page->Apply(), S_OK);
        EXPECT_EQ(GetNumber("DisplayAcknowledged") != 0, !c.displayAcknowledged);
        EXPECT_EQ(GetNumber("EnablePrint") != 0, !c.enablePrint);
        EXPECT_EQ(GetNumber("DisplayToolbar") != 0, !c.displayToolbar);
        EXPECT_EQ(GetNumber("AcknowledgeLevelReq"), level);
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
    EXPECT_NE(GetNumber("DisplayToolbar"), 0);
    EXPECT_EQ(GetNumber("AcknowledgeLevelReq"), 3);
}

} // namespace

// What the property page tests of the history controls share: a control of the type and a
// host window; a page made by its factory over the control, active in the host; the control's
// numbers read and written by name; the page's boxes typed into and clicked.
#ifndef QX_CONTROLS_HISTORY_TESTS_HISTORYPAGETEST_H
#define QX_CONTROLS_HISTORY_TESTS_HISTORYPAGETEST_H

#include "historylisttest.h"

#include "framework/tests/pagefixture.h"

#include "com/dispatch.h"
#include "ui/modal.h"
#include "ui/olepropage.h"
#include "ui/winuser.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <string>

template <class TControl> class HistoryPageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(LoadLanguageDll(1033));
        ReloadModuleResources();
    }
    void SetUp() override
    {
        m_control = new TControl;
        ASSERT_TRUE(m_host.CreateEx(0, nullptr, "host", WS_OVERLAPPEDWINDOW, 0, 0, 500, 400, nullptr, nullptr));
    }
    void TearDown() override
    {
        SetModalLoopHook(nullptr);
        Close();
        m_host.DestroyWindow();
        m_control->InternalRelease();
    }

    // The page made by its factory over the control, active in the host; its window.
    HWND Open(HRESULT (*factory)(REFIID, void**))
    {
        m_page = OpenPageFromFactory(factory, m_control->GetIDispatch(FALSE), m_host.m_hWnd);
        return m_page ? GetWindow(m_host.m_hWnd, GW_CHILD) : nullptr;
    }
    // The page deactivated and let go; another can be opened.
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
        EXPECT_EQ(InvokeByName(m_control->GetIDispatch(FALSE), name, DISPATCH_PROPERTYPUT, {&value, 1}, nullptr),
                  S_OK);
    }
    static std::string Text(HWND page, int id)
    {
        char text[64] = {};
        GetDlgItemTextA(page, id, text, sizeof text);
        return text;
    }
    static void Type(HWND page, int id, const char* text)
    {
        SetDlgItemTextA(page, id, text);
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), LPARAM(GetDlgItem(page, id)));
    }
    static void Click(HWND page, int id)
    {
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(page, id)));
    }

    TControl* m_control = nullptr;
    CWnd m_host;
    IPropertyPage* m_page = nullptr;
};

#endif

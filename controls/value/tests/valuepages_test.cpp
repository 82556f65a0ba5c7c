// The label's pages, the station state page and the clock pages over real controls: what apply
// stores, the saves each page refuses with its message (nothing stored then), and the station
// list read from a tag-browser component.
#include "framework/modulehelpers.h"
#include "framework/containerservices.h"
#include "framework/tests/fakecontainer.h"
#include "framework/tests/pagefixture.h"
#include "value/clockpages.h"
#include "value/datetimectrl.h"
#include "value/dynlabelctrl.h"
#include "value/labelpagelogic.h"
#include "value/labelpages.h"
#include "value/stationstate.h"
#include "value/stationstatepage.h"
#include "value/tests/dispatchprops.h"

#include "quorixdata.h"
#include "tagbrowse/tagbrowser.h"

#include "com/bstr.h"
#include "ui/modal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fakecontainer;
using namespace dispatchprops;

namespace {

class ValuePagesTest : public PropertyPageTest
{
protected:
    void SetUp() override
    {
        PropertyPageTest::SetUp();
        m_previousHook = SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            m_boxes.push_back(loop.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetModalLoopHook(m_previousHook);
        PropertyPageTest::TearDown();
    }

    static CComPtr<IDispatch> Dispatch(COleControl& control) { return QueryOf<IDispatch>(control); }
    static HRESULT PutText(IDispatch* control, const char* name, const char* text)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = BstrFromUtf8(text);
        const HRESULT hr = Put(control, name, value);
        VariantClear(&value);
        return hr;
    }
    static HRESULT Apply(COlePropertyPage* page) { return QueryPage(*page)->Apply(); }
    static void SetText(COlePropertyPage* page, int id, const char* text)
    {
        ::SetDlgItemTextA(page->m_hWnd, id, text);
    }
    static std::string ItemText(COlePropertyPage* page, int id)
    {
        char text[256] = {};
        ::GetDlgItemTextA(page->m_hWnd, id, text, sizeof text);
        return text;
    }
    static void Select(COlePropertyPage* page, int id, int index)
    {
        HWND item = ::GetDlgItem(page->m_hWnd, id);
        ::SendMessageA(item, CB_SETCURSEL, WPARAM(index), 0);
        ::SendMessageA(page->m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(item));
    }
    static int Selected(COlePropertyPage* page, int id)
    {
        return int(::SendDlgItemMessageA(page->m_hWnd, id, CB_GETCURSEL, 0, 0));
    }
    static int Count(COlePropertyPage* page, int id)
    {
        return int(::SendDlgItemMessageA(page->m_hWnd, id, CB_GETCOUNT, 0, 0));
    }
    static void Check(COlePropertyPage* page, int id, bool on)
    {
        HWND item = ::GetDlgItem(page->m_hWnd, id);
        ::SendMessageA(item, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        ::SendMessageA(page->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(item));
    }
    static bool Checked(COlePropertyPage* page, int id)
    {
        return ::SendDlgItemMessageA(page->m_hWnd, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    // Shown by the page (the pages' parent itself stays hidden).
    static bool Visible(COlePropertyPage* page, int id)
    {
        return (::GetWindowLongA(::GetDlgItem(page->m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    static bool Enabled(COlePropertyPage* page, int id) { return ::IsWindowEnabled(::GetDlgItem(page->m_hWnd, id)); }
    // The only box shown since the last call is the string's.
    void ExpectBox(UINT id)
    {
        ASSERT_EQ(m_boxes.size(), 1u) << "boxes shown";
        EXPECT_EQ(m_boxes[0], LoadResString(id).GetString());
        m_boxes.clear();
    }

    ModalLoopHook m_previousHook;
    std::vector<std::string> m_boxes;
};

TEST_F(ValuePagesTest, GeneralPageTypeListStoresTheTypeOfItsEntry)
{
    SHeld<CDynLabelCtrl> label;
    CComPtr<IDispatch> control = Dispatch(*label);
    ASSERT_EQ(PutLong(control.Get(), "Type", 9), S_OK);
    auto* page = Open<CDynLabelPropPage>(*label);
    EXPECT_EQ(ItemText(page, IDC_LABEL_STATION_FILE), LoadResString(IDS_STATION_FILE_NONE).GetString());
    EXPECT_TRUE(Checked(page, IDC_LABEL_BY_ADDRESS));
    EXPECT_FALSE(Enabled(page, IDC_LABEL_BY_TAG));
    EXPECT_EQ(Selected(page, IDC_LABEL_TYPE), 8); // a SignedByte label opens on "Byte (Signed)"

    const struct
    {
        int index;
        int type;
    } cases[] = {{9, 10}, {3, 3}, {8, 9}};
    for (const auto& c : cases) {
        Select(page, IDC_LABEL_TYPE, c.index);
        ASSERT_EQ(Apply(page), S_OK);
        EXPECT_EQ(GetNumber(control.Get(), "Type"), c.type) << "entry " << c.index;
    }
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ValuePagesTest, GeneralPageRefusesAnOddAddressOfATwoRegisterType)
{
    SHeld<CDynLabelCtrl> label;
    CComPtr<IDispatch> control = Dispatch(*label);
    ASSERT_EQ(PutLong(control.Get(), "Address", 100), S_OK);
    auto* page = Open<CDynLabelPropPage>(*label);
    const struct
    {
        int index;
        const char* address;
        bool refused;
    } cases[] = {{4, "101", true}, {5, "7", true}, {9, "65535", true}, {3, "101", false}, {4, "102", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const double before = GetNumber(control.Get(), "Address");
        Select(page, IDC_LABEL_TYPE, c.index);
        SetText(page, IDC_LABEL_ADDRESS, c.address);
        if (c.refused) {
            EXPECT_EQ(Apply(page), E_FAIL);
            ExpectBox(256);
            EXPECT_EQ(GetNumber(control.Get(), "Address"), before);
        } else {
            EXPECT_EQ(Apply(page), S_OK);
            EXPECT_EQ(GetNumber(control.Get(), "Address"), std::stod(c.address));
            EXPECT_TRUE(m_boxes.empty());
        }
    }
}

TEST_F(ValuePagesTest, GeneralPageTextTagLengthIsOneTo246)
{
    SHeld<CDynLabelCtrl> label;
    CComPtr<IDispatch> control = Dispatch(*label);
    ASSERT_EQ(PutLong(control.Get(), "Type", 12), S_OK);
    ASSERT_EQ(PutLong(control.Get(), "LengthMax", 20), S_OK);
    auto* page = Open<CDynLabelPropPage>(*label);
    ASSERT_EQ(Selected(page, IDC_LABEL_TYPE), 10);
    ASSERT_TRUE(Visible(page, IDC_LABEL_LENGTH));
    const struct
    {
        const char* length;
        bool taken;
    } cases[] = {{"0", false}, {"247", false}, {"1", true}, {"246", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const double before = GetNumber(control.Get(), "LengthMax");
        SetText(page, IDC_LABEL_LENGTH, c.length);
        if (c.taken) {
            EXPECT_EQ(Apply(page), S_OK);
            EXPECT_EQ(GetNumber(control.Get(), "LengthMax"), std::stod(c.length));
            EXPECT_TRUE(m_boxes.empty());
        } else {
            EXPECT_EQ(Apply(page), E_FAIL);
            EXPECT_EQ(m_boxes.size(), 1u);
            m_boxes.clear();
            EXPECT_EQ(GetNumber(control.Get(), "LengthMax"), before);
        }
    }
    // Another type hides the length.
    Select(page, IDC_LABEL_TYPE, 3);
    EXPECT_FALSE(Visible(page, IDC_LABEL_LENGTH));
}

TEST_F(ValuePagesTest, GeneralPageByTagWithoutATagIsRefused)
{
    SHeld<CDynLabelCtrl> label;
    CComPtr<IDispatch> control = Dispatch(*label);
    ASSERT_EQ(PutText(control.Get(), "StationFile", "/nowhere/plant.quorix"), S_OK);
    auto* page = Open<CDynLabelPropPage>(*label);
    EXPECT_TRUE(Checked(page, IDC_LABEL_BY_TAG));
    EXPECT_FALSE(Enabled(page, IDC_LABEL_ADDRESS));
    Check(page, IDC_LABEL_INDIRECT, true);
    EXPECT_EQ(Apply(page), E_FAIL);
    ExpectBox(IDS_PAGE_NO_TAG);
    EXPECT_EQ(GetText(control.Get(), "TagName"), "");
    EXPECT_EQ(GetNumber(control.Get(), "Indirect"), 0);
}

TEST_F(ValuePagesTest, FormatPageSplitsADigitalStringAndRefusesASlash)
{
    SHeld<CDynLabelCtrl> label;
    CComPtr<IDispatch> control = Dispatch(*label);
    ASSERT_EQ(PutLong(control.Get(), "Type", 0), S_OK);
    ASSERT_EQ(PutLong(control.Get(), "Format", 1), S_OK);
    ASSERT_EQ(PutText(control.Get(), "FormatString", "Off/On"), S_OK);
    auto* page = Open<CDynLabelFormatPropPage>(*label);
    EXPECT_EQ(ItemText(page, 288), "Off");
    EXPECT_EQ(ItemText(page, 285), "On");
    EXPECT_TRUE(Visible(page, 288));
    EXPECT_FALSE(Visible(page, 213));

    SetText(page, 285, "A/B");
    EXPECT_EQ(Apply(page), E_FAIL);
    ExpectBox(268);
    EXPECT_EQ(GetText(control.Get(), "FormatString"), "Off/On");

    SetText(page, 285, "Running");
    EXPECT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetText(control.Get(), "FormatString"), "Off/Running");
}

TEST_F(ValuePagesTest, FormatPageChecksABooleanTextString)
{
    SHeld<CDynLabelCtrl> label;
    CComPtr<IDispatch> control = Dispatch(*label);
    ASSERT_EQ(PutLong(control.Get(), "Type", 0), S_OK);
    ASSERT_EQ(PutLong(control.Get(), "Format", 12), S_OK);
    ASSERT_EQ(PutText(control.Get(), "FormatString", "%V"), S_OK);
    auto* page = Open<CDynLabelFormatPropPage>(*label);
    ASSERT_TRUE(Visible(page, 213));
    const struct
    {
        const char* text;
        UINT message;
    } cases[] = {{"no field", 353}, {"%C %C", 354}, {"%C(a,b", 358}, {"%C(stopped,running)", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SetText(page, 213, c.text);
        if (c.message) {
            EXPECT_EQ(Apply(page), E_FAIL);
            ExpectBox(c.message);
            EXPECT_EQ(GetText(control.Get(), "FormatString"), "%V");
        } else {
            EXPECT_EQ(Apply(page), S_OK);
            EXPECT_EQ(GetText(control.Get(), "FormatString"), c.text);
        }
    }
}

TEST_F(ValuePagesTest, AppearancePageWritesTheRangeOfAGaugeOnly)
{
    SHeld<CDynLabelCtrl> label;
    CComPtr<IDispatch> control = Dispatch(*label);
    ASSERT_EQ(PutLong(control.Get(), "Type", 3), S_OK);
    ASSERT_EQ(PutLong(control.Get(), "Minimum", 5), S_OK);
    ASSERT_EQ(PutLong(control.Get(), "Maximum", 50), S_OK);
    auto* page = Open<CDynLabelPropPageAppearance>(*label);
    ASSERT_EQ(Count(page, 242), 4);
    EXPECT_FALSE(Enabled(page, 217));
    SetText(page, 217, "7");
    SetText(page, 218, "70");
    Select(page, 242, 0);
    ASSERT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetNumber(control.Get(), "Appearance"), 0);
    EXPECT_EQ(GetNumber(control.Get(), "Minimum"), 5);
    EXPECT_EQ(GetNumber(control.Get(), "Maximum"), 50);

    Select(page, 242, 1); // gauge
    EXPECT_TRUE(Enabled(page, 217));
    SetText(page, 217, "7");
    SetText(page, 218, "70");
    ASSERT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetNumber(control.Get(), "Appearance"), 2);
    EXPECT_EQ(GetNumber(control.Get(), "Minimum"), 7);
    EXPECT_EQ(GetNumber(control.Get(), "Maximum"), 70);
}

TEST_F(ValuePagesTest, WritePageLevelsAndChecks)
{
    SHeld<CDynLabelCtrl> label;
    CComPtr<IDispatch> control = Dispatch(*label);
    ASSERT_EQ(PutLong(control.Get(), "WriteLevelReq", 3), S_OK);
    ASSERT_EQ(PutBool(control.Get(), "CheckLength", true), S_OK);
    auto* page = Open<CDynLabelPropPageWrite>(*label);
    EXPECT_EQ(Selected(page, 214), 2);
    EXPECT_TRUE(Checked(page, 216));
    EXPECT_TRUE(Visible(page, 220));
    EXPECT_FALSE(Visible(page, 217));

    Check(page, 216, false);
    Check(page, 294, true);
    EXPECT_TRUE(Visible(page, 217));
    SetText(page, 217, "-10");
    SetText(page, 218, "10");
    Select(page, 214, 1);
    ASSERT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetNumber(control.Get(), "WriteLevelReq"), 2);
    EXPECT_NE(GetNumber(control.Get(), "CheckRange"), 0);
    EXPECT_EQ(GetNumber(control.Get(), "CheckLength"), 0);
    EXPECT_EQ(GetNumber(control.Get(), "RangeMin"), -10);
    EXPECT_EQ(GetNumber(control.Get(), "RangeMax"), 10);

    // Not writable: the prompt and the checks are off.
    Select(page, 214, 0);
    EXPECT_FALSE(Enabled(page, 219));
    EXPECT_FALSE(Enabled(page, 294));
    ASSERT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetNumber(control.Get(), "WriteLevelReq"), 0);
}

TEST_F(ValuePagesTest, PollingPagesStoreTheirRadio)
{
    SHeld<CDynLabelCtrl> label;
    CComPtr<IDispatch> labelControl = Dispatch(*label);
    SHeld<CDynTimeCtrl> clock;
    CComPtr<IDispatch> clockControl = Dispatch(*clock);
    auto* options = Open<CDynLabelPropPageOptions>(*label);
    auto* polling = Open<CDynTimePropPagePolling>(*clock);
    for (COlePropertyPage* page : {static_cast<COlePropertyPage*>(options), static_cast<COlePropertyPage*>(polling)}) {
        EXPECT_TRUE(Checked(page, 212));
        Check(page, 212, false);
        Check(page, 213, true);
        ASSERT_EQ(Apply(page), S_OK);
    }
    EXPECT_EQ(GetNumber(labelControl.Get(), "DoPolling"), 0);
    EXPECT_EQ(GetNumber(clockControl.Get(), "DoPolling"), 0);
    Check(options, 213, false);
    Check(options, 212, true);
    ASSERT_EQ(Apply(options), S_OK);
    EXPECT_EQ(GetNumber(labelControl.Get(), "DoPolling"), -1);
}

TEST_F(ValuePagesTest, ClockFormatPageRadiosAndTheDateText)
{
    SHeld<CDynDateCtrl> date;
    CComPtr<IDispatch> control = Dispatch(*date);
    ASSERT_EQ(PutText(control.Get(), "FormatString", "yyyy-MM-dd"), S_OK);
    auto* page = Open<CDynTimePropPageFormat>(*date);
    EXPECT_EQ(ItemText(page, IDC_CLOCK_FORMAT_LABEL), LoadResString(IDS_DATE_FORMAT_LABEL).GetString());
    EXPECT_TRUE(Checked(page, IDC_CLOCK_CUSTOM_FORMAT));
    EXPECT_TRUE(Enabled(page, IDC_CLOCK_FORMAT_STRING));
    Check(page, IDC_CLOCK_CUSTOM_FORMAT, false);
    Check(page, IDC_CLOCK_LOCALE_FORMAT, true);
    EXPECT_EQ(ItemText(page, IDC_CLOCK_FORMAT_STRING), "");
    EXPECT_FALSE(Enabled(page, IDC_CLOCK_FORMAT_STRING));
    ASSERT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetText(control.Get(), "FormatString"), "");

    SHeld<CDynTimeCtrl> time;
    auto* timePage = Open<CDynTimePropPageFormat>(*time);
    EXPECT_NE(ItemText(timePage, IDC_CLOCK_FORMAT_LABEL), LoadResString(IDS_DATE_FORMAT_LABEL).GetString());
    EXPECT_TRUE(Checked(timePage, IDC_CLOCK_LOCALE_FORMAT));
    EXPECT_FALSE(Enabled(timePage, IDC_CLOCK_FORMAT_STRING));
}

} // namespace

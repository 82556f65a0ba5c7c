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
#include "value/tests/viewerform.h"

#include "com/quorixdata.h"
#include "tagbrowse/tagbrowser.h"

#include "com/bstr.h"
#include "registry/registry.h"
#include "ui/commctrl.h"
#include "ui/modal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace fakecontainer;
using namespace dispatchprops;

namespace {

class ValuePagesTest : public PropertyPageTest
{
protected:
    // The base fixture is set up before the hook is installed, and the hook in place before it is
    // kept so TearDown can put it back.
    void SetUp() override
    {
        PropertyPageTest::SetUp();
        // Each box a page would show is recorded instead of run. It is answered with IDOK, so a
        // box that asks for confirmation gets the OK answer and the test goes on.
        m_previousHook = SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            m_boxes.push_back(loop.text);
            return IDOK;
        });
    }
    // The hook captures this, so it is restored before the base teardown. Anything shown while
    // pages go away then reaches the previous hook, not a fixture being dismantled.
    void TearDown() override
    {
        SetModalLoopHook(m_previousHook);
        PropertyPageTest::TearDown();
    }

    // The dispatch interface is what the property helpers such as Put, PutLong, GetNumber and
    // GetText go through, as a container would.
    static CComPtr<IDispatch> Dispatch(COleControl& control) { return QueryOf<IDispatch>(control); }
    // Builds a BSTR VARIANT from UTF-8 and sets the named property. VariantClear frees the string
    // whatever Put returned, so the caller owns nothing afterwards and gets Put's HRESULT.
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
    // Goes through the page's IPropertyPage interface, the same entry a property frame uses. In
    // these tests it yields S_OK when the page stores, or E_FAIL when it refuses.
    static HRESULT Apply(COlePropertyPage* page) { return QueryPage(*page)->Apply(); }
    static void SetText(COlePropertyPage* page, int id, const char* text)
    {
        ::SetDlgItemTextA(page->m_hWnd, id, text);
    }
    // The buffer is zero-filled and 256 bytes long, so a missing item reads as an empty string and
    // longer text is cut short.
    static std::string ItemText(COlePropertyPage* page, int id)
    {
        char text[256] = {};
        ::GetDlgItemTextA(page->m_hWnd, id, text, sizeof text);
        return text;
    }
    // CB_SETCURSEL sends no notification of its own. CBN_SELCHANGE is therefore sent to the page
    // by hand, as a user's pick would, so that the page updates the controls that depend on the
    // choice.
    static void Select(COlePropertyPage* page, int id, int index)
    {
        HWND item = ::GetDlgItem(page->m_hWnd, id);
        ::SendMessageA(item, CB_SETCURSEL, WPARAM(index), 0);
        ::SendMessageA(page->m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(item));
    }
    static int Selected(COlePropertyPage* page, int id)
    {
        // Gives -1 (CB_ERR) when nothing is selected, as the TagId 0 case expects.
        return int(::SendDlgItemMessageA(page->m_hWnd, id, CB_GETCURSEL, 0, 0));
    }
    static int Count(COlePropertyPage* page, int id)
    {
        return int(::SendDlgItemMessageA(page->m_hWnd, id, CB_GETCOUNT, 0, 0));
    }
    // BM_SETCHECK neither notifies nor clears the other buttons of a radio group. The tests
    // therefore uncheck one radio and check the other themselves, and BN_CLICKED is sent so the
    // page reacts.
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
        // The WS_VISIBLE bit is read instead of calling IsWindowVisible, which would report every
        // item hidden because an ancestor is hidden.
        return (::GetWindowLongA(::GetDlgItem(page->m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    static bool Enabled(COlePropertyPage* page, int id) { return ::IsWindowEnabled(::GetDlgItem(page->m_hWnd, id)); }
    // The only box shown since the last call is the string's.
    void ExpectBox(UINT id)
    {
        // ASSERT ends the test at once if the count is not one, so m_boxes[0] is only read when it
        // exists. Clearing afterwards lets the next case start with no boxes.
        ASSERT_EQ(m_boxes.size(), 1u) << "boxes shown";
        EXPECT_EQ(m_boxes[0], LoadResString(id).GetString());
        m_boxes.clear();
    }

    // The hook that was active before SetUp, restored by TearDown.
    ModalLoopHook m_previousHook;
    // Texts of the boxes shown since the last clear, in the order they appeared.
    std::vector<std::string> m_boxes;
};

TEST_F(ValuePagesTest, GeneralPageTypeListStoresTheTypeOfItsEntry)
{
    SHeld<CDynLabelCtrl> label;
    CComPtr<IDispatch> control = Dispatch(*label);
    // The label has no station file, so the page opens with the "none" text, by-address checked
    // and by-tag disabled.
    ASSERT_EQ(PutLong(control.Get(), "Type", 9), S_OK);
    auto* page = Open<CDynLabelPropPage>(*label);
    EXPECT_EQ(ItemText(page, IDC_LABEL_STATION_FILE), LoadResString(IDS_STATION_FILE_NONE).GetString());
    EXPECT_TRUE(Checked(page, IDC_LABEL_BY_ADDRESS));
    EXPECT_FALSE(Enabled(page, IDC_LABEL_BY_TAG));
    EXPECT_EQ(Selected(page, IDC_LABEL_TYPE), 8); // a SignedByte label opens on "Byte (Signed)"

    // Entry index and stored type do not always match. Entry 3 stores 3, but entry 8 stores 9 and
    // entry 9 stores 10, so the list is not the type number itself.
    const struct
    {
        int index;
        int type;
    } cases[] = {{9, 10}, {3, 3}, {8, 9}};
    // Each case applies on its own, and none of them may show a box.
    for (const auto& c : cases) {
        Select(page, IDC_LABEL_TYPE, c.index);
        ASSERT_EQ(Apply(page), S_OK);
        EXPECT_EQ(GetNumber(control.Get(), "Type"), c.type) << "entry " << c.index;
    }
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ValuePagesTest, SeveralLabelsShowNoneOfTheValuesTheyDoNotShare)
{
    // The two labels share the type (3) but not the address (10 and 20).
    SHeld<CDynLabelCtrl> first;
    SHeld<CDynLabelCtrl> second;
    CComPtr<IDispatch> one = Dispatch(*first);
    CComPtr<IDispatch> two = Dispatch(*second);
    ASSERT_EQ(PutLong(one.Get(), "Address", 10), S_OK);
    ASSERT_EQ(PutLong(two.Get(), "Address", 20), S_OK);
    ASSERT_EQ(PutLong(one.Get(), "Type", 3), S_OK);
    ASSERT_EQ(PutLong(two.Get(), "Type", 3), S_OK);

    // The page is built by hand rather than with Open because it is given two objects here.
    auto* page = new CDynLabelPropPage;
    m_pages.push_back(page);
    CComPtr<IPropertyPage> face = QueryPage(*page);
    IUnknown* objects[2] = {};
    // Each ExternalQueryInterface adds a reference for the call. The test releases the two it took
    // once SetObjects has returned.
    first->ExternalQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&objects[0]));
    second->ExternalQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&objects[1]));
    ASSERT_EQ(face->SetObjects(2, objects), S_OK);
    objects[0]->Release();
    objects[1]->Release();
    // Activate's third argument is bModal.
    RECT area{0, 0, 300, 200};
    ASSERT_EQ(face->Activate(m_parent.m_hWnd, &area, TRUE), S_OK);

    // The address the labels do not share shows as "0", while the shared type shows its entry 3.
    EXPECT_EQ(ItemText(page, IDC_LABEL_ADDRESS), "0");
    EXPECT_EQ(Selected(page, IDC_LABEL_TYPE), 3);
    // Only what was changed reaches both: the addresses stay each label's own.
    Select(page, IDC_LABEL_TYPE, 8);
    ASSERT_EQ(face->Apply(), S_OK);
    EXPECT_EQ(GetNumber(one.Get(), "Type"), 9);
    EXPECT_EQ(GetNumber(two.Get(), "Type"), 9);
    EXPECT_EQ(GetNumber(one.Get(), "Address"), 10);
    EXPECT_EQ(GetNumber(two.Get(), "Address"), 20);
}

TEST_F(ValuePagesTest, GeneralPageAddressInEitherRadix)
{
    SHeld<CDynLabelCtrl> label;
    CComPtr<IDispatch> control = Dispatch(*label);
    ASSERT_EQ(PutLong(control.Get(), "Address", 255), S_OK);
    auto* page = Open<CDynLabelPropPage>(*label);
    EXPECT_EQ(ItemText(page, IDC_LABEL_ADDRESS), "255");
    // Switching radix re-renders the stored 255 as "FF". Hex "1A" is then read as 1*16 + 10 = 26,
    // which decimal shows again as "26".
    Check(page, IDC_LABEL_DECIMAL, false);
    Check(page, IDC_LABEL_HEX, true);
    EXPECT_EQ(ItemText(page, IDC_LABEL_ADDRESS), "FF");
    SetText(page, IDC_LABEL_ADDRESS, "1A");
    ASSERT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetNumber(control.Get(), "Address"), 26);
    Check(page, IDC_LABEL_HEX, false);
    Check(page, IDC_LABEL_DECIMAL, true);
    EXPECT_EQ(ItemText(page, IDC_LABEL_ADDRESS), "26");
}

TEST_F(ValuePagesTest, GeneralPageRefusesAnOddAddressOfATwoRegisterType)
{
    SHeld<CDynLabelCtrl> label;
    CComPtr<IDispatch> control = Dispatch(*label);
    ASSERT_EQ(PutLong(control.Get(), "Address", 100), S_OK);
    auto* page = Open<CDynLabelPropPage>(*label);
    // Entries 4, 5 and 9 refuse an odd address and entry 3 takes one. For example, 101 is refused
    // under entry 4 with string 256 but stored under entry 3. The refused cases come first, so
    // before stays 100 through them.
    const struct
    {
        int index;
        const char* address;
        bool refused;
    } cases[] = {{4, "101", true}, {5, "7", true}, {9, "65535", true}, {3, "101", false}, {4, "102", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Read before the attempt, so a refusal can be shown to leave the stored address as it
        // was.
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
    // Type 12 opens on entry 10, the one that shows the length field, preset here to 20.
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
    // The file path is set without any tag. The page opens by tag, with the address disabled.
    ASSERT_EQ(PutText(control.Get(), "StationFile", "/nowhere/plant.quorix"), S_OK);
    auto* page = Open<CDynLabelPropPage>(*label);
    EXPECT_TRUE(Checked(page, IDC_LABEL_BY_TAG));
    EXPECT_FALSE(Enabled(page, IDC_LABEL_ADDRESS));
    // Indirect is checked only to show that a refused save stores nothing. Both TagName and
    // Indirect keep their old values.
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
    // Type 0 with Format 1 shows the two-part text. The stored "Off/On" is split at the slash into
    // item 288 ("Off") and item 285 ("On").
    ASSERT_EQ(PutLong(control.Get(), "Type", 0), S_OK);
    ASSERT_EQ(PutLong(control.Get(), "Format", 1), S_OK);
    ASSERT_EQ(PutText(control.Get(), "FormatString", "Off/On"), S_OK);
    auto* page = Open<CDynLabelFormatPropPage>(*label);
    EXPECT_EQ(ItemText(page, 288), "Off");
    EXPECT_EQ(ItemText(page, 285), "On");
    EXPECT_TRUE(Visible(page, 288));
    EXPECT_FALSE(Visible(page, 213));

    // A slash in one part would make the joined string split into three, so it is refused with
    // string 268 and the stored text is left as it was.
    SetText(page, 285, "A/B");
    EXPECT_EQ(Apply(page), E_FAIL);
    ExpectBox(268);
    EXPECT_EQ(GetText(control.Get(), "FormatString"), "Off/On");

    // The page joins the two parts with a slash, so "Off" and "Running" are stored as
    // "Off/Running".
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
    // Each text gets its own refusal string: no field gives 353, two fields give 354, and an
    // unclosed parenthesis gives 358. The accepted text is last, so every refused case can expect
    // "%V" still stored.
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
    // The appearance list has four entries, and the range field 217 starts disabled for the
    // non-gauge appearance.
    ASSERT_EQ(Count(page, 242), 4);
    EXPECT_FALSE(Enabled(page, 217));
    // The range is typed while disabled and entry 0 is chosen. Apply stores Appearance 0 but
    // leaves Minimum 5 and Maximum 50 untouched.
    SetText(page, 217, "7");
    SetText(page, 218, "70");
    Select(page, 242, 0);
    ASSERT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetNumber(control.Get(), "Appearance"), 0);
    EXPECT_EQ(GetNumber(control.Get(), "Minimum"), 5);
    EXPECT_EQ(GetNumber(control.Get(), "Maximum"), 50);

    // Entry 1 stores Appearance 2 and enables the range, so 7 and 70 now replace 5 and 50.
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
    // WriteLevelReq 3 opens on entry 2, and after the change entry 1 stores 2: a writable entry
    // stores its index plus one, while entry 0 stores 0. CheckLength shows field 220 and hides the
    // range 217.
    ASSERT_EQ(PutLong(control.Get(), "WriteLevelReq", 3), S_OK);
    ASSERT_EQ(PutBool(control.Get(), "CheckLength", true), S_OK);
    auto* page = Open<CDynLabelPropPageWrite>(*label);
    EXPECT_EQ(Selected(page, 214), 2);
    EXPECT_TRUE(Checked(page, 216));
    EXPECT_TRUE(Visible(page, 220));
    EXPECT_FALSE(Visible(page, 217));

    // Moving from the length check (216) to the range check (294) shows 217. Apply then stores
    // CheckRange on, CheckLength off and the range -10 to 10.
    Check(page, 216, false);
    Check(page, 294, true);
    EXPECT_TRUE(Visible(page, 217));
    SetText(page, 217, "-10");
    SetText(page, 218, "10");
    Select(page, 214, 1);
    ASSERT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetNumber(control.Get(), "WriteLevelReq"), 2);
    // Only a nonzero CheckRange is required, whatever true value the control keeps.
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
    // The casts give both pages one type for the initializer list. Both pages start on radio 212,
    // and 213 stores DoPolling 0.
    for (COlePropertyPage* page : {static_cast<COlePropertyPage*>(options), static_cast<COlePropertyPage*>(polling)}) {
        EXPECT_TRUE(Checked(page, 212));
        Check(page, 212, false);
        Check(page, 213, true);
        ASSERT_EQ(Apply(page), S_OK);
    }
    EXPECT_EQ(GetNumber(labelControl.Get(), "DoPolling"), 0);
    EXPECT_EQ(GetNumber(clockControl.Get(), "DoPolling"), 0);
    // Back on 212 the label stores -1, the VARIANT_TRUE value.
    Check(options, 213, false);
    Check(options, 212, true);
    ASSERT_EQ(Apply(options), S_OK);
    EXPECT_EQ(GetNumber(labelControl.Get(), "DoPolling"), -1);
}

TEST_F(ValuePagesTest, ClockFormatPageRadiosAndTheDateText)
{
    SHeld<CDynDateCtrl> date;
    CComPtr<IDispatch> control = Dispatch(*date);
    // A custom string opens the date page on the custom radio, with the date label and the edit
    // enabled.
    ASSERT_EQ(PutText(control.Get(), "FormatString", "yyyy-MM-dd"), S_OK);
    auto* page = Open<CDynTimePropPageFormat>(*date);
    EXPECT_EQ(ItemText(page, IDC_CLOCK_FORMAT_LABEL), LoadResString(IDS_DATE_FORMAT_LABEL).GetString());
    EXPECT_TRUE(Checked(page, IDC_CLOCK_CUSTOM_FORMAT));
    EXPECT_TRUE(Enabled(page, IDC_CLOCK_FORMAT_STRING));
    // The locale radio empties and disables the edit, and Apply then stores an empty FormatString.
    Check(page, IDC_CLOCK_CUSTOM_FORMAT, false);
    Check(page, IDC_CLOCK_LOCALE_FORMAT, true);
    EXPECT_EQ(ItemText(page, IDC_CLOCK_FORMAT_STRING), "");
    EXPECT_FALSE(Enabled(page, IDC_CLOCK_FORMAT_STRING));
    ASSERT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetText(control.Get(), "FormatString"), "");

    SHeld<CDynTimeCtrl> time;
    // A time control with no string opens on the locale radio, with a label other than the date's.
    auto* timePage = Open<CDynTimePropPageFormat>(*time);
    EXPECT_NE(ItemText(timePage, IDC_CLOCK_FORMAT_LABEL), LoadResString(IDS_DATE_FORMAT_LABEL).GetString());
    EXPECT_TRUE(Checked(timePage, IDC_CLOCK_LOCALE_FORMAT));
    EXPECT_FALSE(Enabled(timePage, IDC_CLOCK_FORMAT_STRING));
}

// A station of the test component: its name and "StationId".
class CTestStation : public CComObjectRoot<ITagGroup, IProperty>
{
public:
    // Name and id come from CTestBrowser::kStations for each station it lists.
    CTestStation(std::string name, int id) : m_name(std::move(name)), m_id(id) {}
    // The BSTR is newly allocated for the caller to free.
    HRESULT GetName(BSTR* name) override
    {
        *name = BstrFromUtf8(m_name);
        return S_OK;
    }
    // "StationId" is the only property answered. Any other name gets E_INVALIDARG and leaves value
    // untouched.
    HRESULT GetProperty(BSTR name, VARIANT* value) override
    {
        if (Utf8FromBstr(name) != "StationId")
            return E_INVALIDARG;
        value->vt = VT_I4;
        value->lVal = m_id;
        return S_OK;
    }
    HRESULT SetProperty(BSTR, VARIANT) override { return E_NOTIMPL; }

private:
    std::string m_name;
    int m_id;
};

// The test component: lists its stations under the stations' mask only.
class CTestBrowser : public CComObjectRoot<ITagBrowser, ITagBrowserOpenError>
{
public:
    // opened points at a string the fixture owns and must outlive the browser. A non-empty
    // openError makes Open fail.
    explicit CTestBrowser(std::string* opened, std::string openError = {})
        : m_opened(opened), m_openError(std::move(openError))
    {
    }
    // Fails with its reason when it has one, as the shipped component tells a file it could not use.
    HRESULT Open(BSTR path) override
    {
        *m_opened = Utf8FromBstr(path);
        return m_openError.empty() ? S_OK : E_FAIL;
    }
    // Returns a copy even when there is no reason, in which case the text is empty.
    HRESULT GetOpenError(BSTR* text) override
    {
        *text = BstrFromUtf8(m_openError);
        return S_OK;
    }
    HRESULT GetStation(IUnknown**) override { return E_NOTIMPL; }
    LONG ChangeGroup(LONG, BSTR) override { return 0; }
    // Only the stations' mask rewinds the cursor to the first station. Any other mask moves it
    // past the end. The return is the count left: 2 for stations, 0 otherwise.
    LONG SetFilter(BSTR, LONG mask) override
    {
        m_next = mask == kTagBrowseStations ? 0 : kStations.size();
        return LONG(kStations.size() - m_next);
    }
    // Each call makes a new station and hands the caller one reference, then returns nullptr once
    // the list is exhausted.
    IUnknown* GetNextItem(LONG) override
    {
        if (m_next >= kStations.size())
            return nullptr;
        auto* station = new CTestStation(kStations[m_next].first, kStations[m_next].second);
        ++m_next;
        station->AddRef();
        // The cast through ITagGroup picks one IUnknown base, since the class derives from two
        // interfaces and converting straight to IUnknown* would be ambiguous.
        return static_cast<ITagGroup*>(station);
    }

    // The ids 3 and 7 are what the page puts in the high word of TagId.
    static inline const std::vector<std::pair<std::string, int>> kStations = {{"North", 3}, {"South", 7}};

private:
    std::string* m_opened;
    std::string m_openError;
    // Cursor into kStations, set by SetFilter and advanced by GetNextItem.
    size_t m_next = 0;
};

class StationStatePageTest : public ValuePagesTest
{
protected:
    void SetUp() override
    {
        ValuePagesTest::SetUp();
        // Every browser request records its progId and gets a new CTestBrowser. The browser shares
        // m_opened but copies m_openError when it is made, so a reason must be set before the page
        // opens.
        SetTagBrowserFactoryForTesting([this](const CString& progId, IUnknown** object) {
            m_progIds.push_back(progId.GetString());
            auto* browser = new CTestBrowser(&m_opened, m_openError);
            // The reference taken here is the one returned through object. As in GetNextItem, the
            // static_cast picks one IUnknown base.
            browser->AddRef();
            *object = static_cast<ITagBrowser*>(browser);
            return S_OK;
        });
    }
    void TearDown() override
    {
        // The factory is reset to an empty function after the base teardown, so no later test
        // reaches this lambda, which captures this.
        ValuePagesTest::TearDown();
        SetTagBrowserFactoryForTesting({});
    }
    std::vector<std::string> Stations(COlePropertyPage* page)
    {
        std::vector<std::string> names;
        for (int i = 0; i < Count(page, IDC_STATIONSTATE_STATION); ++i) {
            // Each entry is read into a 64-byte buffer, enough for the short names kStations
            // holds.
            char text[64] = {};
            ::SendDlgItemMessageA(page->m_hWnd, IDC_STATIONSTATE_STATION, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
            names.push_back(text);
        }
        return names;
    }

    SHeld<CDynStationStateCtrl> m_control;
    std::string m_opened;
    std::string m_openError; // the next browsers' reason for a failed Open
    // One entry per browser the page asked for. An empty list means no component was created at
    // all.
    std::vector<std::string> m_progIds;
};

// A station file the component could not use: the box says which and the component's reason.
TEST_F(StationStatePageTest, AFileTheComponentCouldNotUseIsToldWithItsReason)
{
    // Set before Open because the browser copies the reason when it is made. The box then holds
    // the path and, after a line break, that reason, and the list stays empty.
    m_openError = "/plant/site.quorix: line 2: tag: type= missing";
    m_control->SetStationText("/plant/site.quorix");
    auto* page = Open<CDynStationStatePropPageAppearance>(*m_control);
    EXPECT_EQ(Count(page, IDC_STATIONSTATE_STATION), 0);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find("/plant/site.quorix"), std::string::npos) << m_boxes[0];
    EXPECT_NE(m_boxes[0].find("\n" + m_openError), std::string::npos) << m_boxes[0];
    m_boxes.clear();
}

TEST_F(StationStatePageTest, StationsComeFromTheComponentOfTheFilesDeviceType)
{
    CComPtr<IDispatch> control = Dispatch(*m_control);
    m_control->SetStationText("/plant/site.quorix");
    // The high word 7 is South's StationId, so entry 1 is selected. Choosing North (id 3) stores
    // (3 << 16) | 0xFFFF = 262143, and the low word stays 0xFFFF.
    ASSERT_EQ(PutLong(control.Get(), "TagId", (7 << 16) | 0xFFFF), S_OK);
    auto* page = Open<CDynStationStatePropPageAppearance>(*m_control);
    ASSERT_EQ(m_progIds.size(), 1u);
    EXPECT_EQ(m_opened, "/plant/site.quorix");
    EXPECT_EQ(Stations(page), (std::vector<std::string>{"North", "South"}));
    EXPECT_EQ(Selected(page, IDC_STATIONSTATE_STATION), 1);

    Select(page, IDC_STATIONSTATE_STATION, 0);
    ASSERT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetNumber(control.Get(), "TagId"), double((3 << 16) | 0xFFFF));
    EXPECT_EQ(GetText(control.Get(), "StationName"), "North");
}

TEST_F(StationStatePageTest, APathThatIsNoPlainDeviceTypeListsNothing)
{
    CComPtr<IDispatch> control = Dispatch(*m_control);
    // None of these paths leads to a component: one holds backslashes and "..", one has a dot only
    // in a directory, one is empty and one has a space in its extension. The factory is never
    // called, so m_progIds stays empty across all four, and each pass opens a new page on the same
    // control.
    for (const char* path : {"/plant/site.quorix\\..\\Software", "/plant.d/site", "", "/plant/site.quo rix"}) {
        SCOPED_TRACE(path);
        m_control->SetStationText(path);
        auto* page = Open<CDynStationStatePropPageAppearance>(*m_control);
        EXPECT_TRUE(m_progIds.empty());
        EXPECT_EQ(Count(page, IDC_STATIONSTATE_STATION), 0);
    }
}

TEST_F(StationStatePageTest, TheConnectionsStationOrAChosenOneIsRequired)
{
    CComPtr<IDispatch> control = Dispatch(*m_control);
    m_control->SetStationText("/plant/site.quorix");
    ASSERT_EQ(PutLong(control.Get(), "TagId", 0), S_OK);
    auto* page = Open<CDynStationStatePropPageAppearance>(*m_control);
    // TagId 0 matches neither North nor South, so the list starts with no selection.
    EXPECT_EQ(Selected(page, IDC_STATIONSTATE_STATION), -1); // TagId 0 selects no station
    // Appearance entry 1 with no station and no connection is refused with IDS_STATION_MISSING,
    // and TagId stays 0.
    Select(page, IDC_STATIONSTATE_APPEARANCE, 1);
    EXPECT_EQ(Apply(page), E_FAIL);
    ExpectBox(IDS_STATION_MISSING);
    EXPECT_EQ(GetNumber(control.Get(), "TagId"), 0);

    // The connection box disables the list. Apply stores TagId with every bit set, and appearance
    // entry 1 stores 5.
    Check(page, IDC_STATIONSTATE_CONNECTION, true);
    EXPECT_FALSE(Enabled(page, IDC_STATIONSTATE_STATION));
    // The box text, if any, is streamed to explain a failed Apply.
    ASSERT_EQ(Apply(page), S_OK) << (m_boxes.empty() ? "" : m_boxes[0]);
    // GetNumber gives -1.0, which LONG then DWORD turn into 0xFFFFFFFF for the comparison.
    EXPECT_EQ(DWORD(LONG(GetNumber(control.Get(), "TagId"))), 0xFFFFFFFFu);
    EXPECT_EQ(GetNumber(control.Get(), "Appearance"), 5);

    // Opened again, the box is checked and the list off.
    auto* again = Open<CDynStationStatePropPageAppearance>(*m_control);
    EXPECT_TRUE(Checked(again, IDC_STATIONSTATE_CONNECTION));
    EXPECT_FALSE(Enabled(again, IDC_STATIONSTATE_STATION));
}

TEST_F(StationStatePageTest, TheEightTextsAreEditedOneByOneAndRestored)
{
    CComPtr<IDispatch> control = Dispatch(*m_control);
    // TagId -1 is the connection setting the page opens on here.
    ASSERT_EQ(PutLong(control.Get(), "TagId", -1), S_OK);
    auto* page = Open<CDynStationStatePropPageAppearance>(*m_control);
    // Disconnected (the second entry) is shown first.
    EXPECT_EQ(Selected(page, IDC_STATIONSTATE_STATE), 1);
    // Each state keeps its own edited text when the combo moves on. Both edits are stored by one
    // Apply, and the untouched connected text stays at its default string 300.
    EXPECT_EQ(ItemText(page, IDC_STATIONSTATE_TEXT), LoadResString(301).GetString());
    SetText(page, IDC_STATIONSTATE_TEXT, "Line down");
    Select(page, IDC_STATIONSTATE_STATE, 2); // idle
    EXPECT_EQ(ItemText(page, IDC_STATIONSTATE_TEXT), LoadResString(302).GetString());
    SetText(page, IDC_STATIONSTATE_TEXT, "Quiet");
    ASSERT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetText(control.Get(), "TextDisconnected"), "Line down");
    EXPECT_EQ(GetText(control.Get(), "TextIdle"), "Quiet");
    EXPECT_EQ(GetText(control.Get(), "TextConnected"), LoadResString(300).GetString());

    ::SendMessageA(page->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_STATIONSTATE_DEFAULTS, BN_CLICKED),
                   LPARAM(::GetDlgItem(page->m_hWnd, IDC_STATIONSTATE_DEFAULTS)));
    // The defaults button restores the texts, and the edit shows the default for the state still
    // selected (entry 2, string 302).
    EXPECT_EQ(ItemText(page, IDC_STATIONSTATE_TEXT), LoadResString(302).GetString());
    ASSERT_EQ(Apply(page), S_OK);
    EXPECT_EQ(GetText(control.Get(), "TextDisconnected"), LoadResString(301).GetString());
    EXPECT_EQ(GetText(control.Get(), "TextIdle"), LoadResString(302).GetString());
}

// ---- The general page inside the form viewer


// A label in the form viewer (design mode, default station "North") on a form project whose
// tags the viewer's tag browser lists (the stand-in component, registered for "gmk").
class ViewerLabelPageTest : public ValuePagesTest
{
protected:
    void SetUp() override
    {
        ValuePagesTest::SetUp();
        // ASSERT in SetUp ends the test, and ASSERT_NO_FATAL_FAILURE ensures a failed Make does so
        // as well.
        ASSERT_TRUE(m_registry.Ready());
        ASSERT_NO_FATAL_FAILURE(m_project.Make("qx-viewerlabel-"));
        // userMode false puts the site in design mode, and CreatedBy 1 is the viewer setting the
        // cases here rely on.
        m_site->userMode = VARIANT_FALSE;
        m_site->SetNamedValue("CreatedBy", 1);
        VARIANT& station = m_site->properties["DefaultSorvikStationName"];
        station.vt = VT_BSTR;
        station.bstrVal = BstrFromUtf8("North");
    }

    // Members are built in declaration order, so the scratch registry exists before the project is
    // made and outlives it.
    CScratchRegistry m_registry;
    viewerform::CViewerFormProject m_project;
    // The site is created with new and held by the CComPtr.
    CComPtr<CFakeSite> m_site{new CFakeSite};
};

// A tag chosen in the viewer and kept without its station (366) must be one of the form's
// "Tags", at any depth; its type is the one the tag browser gives. Anything else is refused with
// 210 and nothing is stored.
TEST_F(ViewerLabelPageTest, ADefaultStationsTagMustBeOneOfTheFormsTags)
{
    // Each case starts from a stored "Start" of type 2. An accepted tag replaces both name and
    // type, while a refused one leaves both.
    const struct
    {
        const char* chosen;
        HRESULT result;
        const char* stored;
        int type;
    } cases[] = {
        {"North.Temp", S_OK, "Temp", 5},
        {"North.Flow", S_OK, "Flow", 3},
        // One of the station's tags, but not among the form's.
        {"North.Loose", E_FAIL, "Start", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        SHeld<CDynLabelCtrl> label;
        // Each case gets a new label placed on the shared site for the scope of the iteration.
        CSiteScope scope(*label, m_site.Get());
        CComPtr<IDispatch> control = Dispatch(*label);
        ASSERT_EQ(PutText(control.Get(), "StationFile", m_project.form.c_str()), S_OK);
        ASSERT_EQ(PutText(control.Get(), "TagName", "Start"), S_OK);
        ASSERT_EQ(PutLong(control.Get(), "Type", 2), S_OK);
        auto* page = Open<CDynLabelPropPage>(*label);
        EXPECT_TRUE(Visible(page, IDC_LABEL_NO_PREFIX));
        HWND combo = ::GetDlgItem(page->m_hWnd, IDC_LABEL_TAG);
        HWND edit = ::GetDlgItem(combo, IDC_COMBO_EDIT);
        ASSERT_TRUE(edit);
        // In the viewer the tag can only be picked, not typed.
        EXPECT_TRUE(::GetWindowLongA(edit, GWL_STYLE) & ES_READONLY);
        // WPARAM(-1) searches the whole list. ASSERT_GE stops the case if the name is missing,
        // since CB_ERR is -1.
        const int index = int(::SendMessageA(combo, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(c.chosen)));
        ASSERT_GE(index, 0);
        Select(page, IDC_LABEL_TAG, index);
        Check(page, IDC_LABEL_NO_PREFIX, true);
        char shown[64] = {};
        ::GetWindowTextA(edit, shown, sizeof shown);
        // With the prefix box checked, the edit shows the name without the default station's
        // "North." prefix.
        EXPECT_STREQ(shown, c.chosen + std::strlen("North."));
        EXPECT_EQ(Apply(page), c.result);
        if (c.result == S_OK) {
            // gtest only evaluates the streamed message when the check fails, which is only when
            // m_boxes is not empty, so m_boxes[0] exists then.
            EXPECT_TRUE(m_boxes.empty()) << m_boxes[0];
        } else {
            ExpectBox(IDS_PAGE_NO_TAG);
        }
        EXPECT_EQ(GetText(control.Get(), "TagName"), c.stored);
        EXPECT_EQ(GetNumber(control.Get(), "Type"), c.type);
        // Cleared so a box from this case cannot reach the next one.
        m_boxes.clear();
    }
}

// Without a list of the form's tags (the project does not open) a name without its station
// cannot be checked: string 5511, nothing stored.
TEST_F(ViewerLabelPageTest, WithoutTheFormsTagsTheNameIsRefusedWith5511)
{
    SHeld<CDynLabelCtrl> label;
    CSiteScope scope(*label, m_site.Get());
    CComPtr<IDispatch> control = Dispatch(*label);
    // The file is named inside the project directory but does not exist, so the form's tags cannot
    // be listed.
    ASSERT_EQ(PutText(control.Get(), "StationFile", (m_project.dir / "missing.gmk").string().c_str()), S_OK);
    ASSERT_EQ(PutText(control.Get(), "TagName", "Temp"), S_OK);
    ASSERT_EQ(PutLong(control.Get(), "Type", 2), S_OK);
    auto* page = Open<CDynLabelPropPage>(*label);
    Check(page, IDC_LABEL_NO_PREFIX, true);
    EXPECT_EQ(Apply(page), E_FAIL);
    ExpectBox(IDS_TAGS_NO_DOCUMENT);
    // Refused with IDS_TAGS_NO_DOCUMENT, the stored type stays 2.
    EXPECT_EQ(GetNumber(control.Get(), "Type"), 2);
}

// A tag of the default station that reads as type 11 opens on its real type, in the viewer only;
// outside it the combo can be typed in and 366 is hidden.
TEST_F(ViewerLabelPageTest, TypeElevenIsTheTagBrowsersTypeInTheViewer)
{
    const struct
    {
        bool viewer;
        const char* tag;
        int entry;
    } cases[] = {{true, "Temp", 5}, {true, "Flow", 3}, {true, "Gone", 2}, {false, "Temp", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + (c.viewer ? " viewer" : ""));
        // CreatedBy is set per case on the shared site, so each case sees its own viewer setting.
        m_site->SetNamedValue("CreatedBy", c.viewer ? 1 : 0);
        SHeld<CDynLabelCtrl> label;
        CSiteScope scope(*label, m_site.Get());
        CComPtr<IDispatch> control = Dispatch(*label);
        ASSERT_EQ(PutText(control.Get(), "StationFile", m_project.form.c_str()), S_OK);
        ASSERT_EQ(PutText(control.Get(), "TagName", c.tag), S_OK);
        ASSERT_EQ(PutLong(control.Get(), "Type", 11), S_OK);
        auto* page = Open<CDynLabelPropPage>(*label);
        EXPECT_EQ(Selected(page, IDC_LABEL_TYPE), c.entry);
        EXPECT_EQ(Visible(page, IDC_LABEL_NO_PREFIX), c.viewer);
        HWND edit = ::GetDlgItem(::GetDlgItem(page->m_hWnd, IDC_LABEL_TAG), IDC_COMBO_EDIT);
        // The tag combo is read-only exactly when the page runs in the viewer.
        EXPECT_EQ((::GetWindowLongA(edit, GWL_STYLE) & ES_READONLY) != 0, c.viewer);
        EXPECT_TRUE(m_boxes.empty());
    }
}

} // namespace

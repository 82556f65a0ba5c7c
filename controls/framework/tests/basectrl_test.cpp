// The module's base controls as a container sees them: IObjectSafety, the tags a control tells
// the viewer, the language chosen once per process, the reference a message holds when its
// handler throws, the design-time pictures by their pixels; and the container services over a
// fake viewer document: tags read and looked up, the station, the access level pushed back,
// tag types, and tags resolved through a fake tag browser.
#include "fakecontainer.h"
#include "pagefixture.h"

#include "framework/basepage.h"
#include "framework/containerservices.h"
#include "framework/engine.h"
#include "framework/enginectrl.h"
#include "framework/pagehelpers.h"
#include "framework/tagbrowserlookup.h"
#include "framework/timerctrl.h"

#include "bundleresources.h"
#include "exceptions.h"
#include "language.h"

#include "base/textconv.h"
#include "com/objbase.h"
#include "com/objidl.h"
#include "com/objsafe.h"
#include "com/propbag.h"
#include "gdi/wingdi.h"
#include "kernel/testing/tempdir.h"
#include "registry/registry.h"
#include "ui/commctrl.h"
#include "ui/modal.h"
#include "ui/testing/helprecorder.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace fakecontainer;

namespace {

// The class id GetClassID reports for the test control.
DEFINE_GUID(CLSID_TestDataCtrl, 0x5B0C1D2E, 0x3F40, 0x4152, 0x86, 0x97, 0xA8, 0xB9, 0xCA, 0xDB, 0xEC, 0x01);
// An interface id no control answers, used for the not-answered safety case.
DEFINE_GUID(IID_NotAnswered, 0x5B0C1D2E, 0x3F40, 0x4152, 0x86, 0x97, 0xA8, 0xB9, 0xCA, 0xDB, 0xEC, 0x02);

// A private message in the application range whose handler throws.
constexpr UINT WM_THROW = WM_APP + 0x60;

// A data-bound control in small: its tags are given by the test, and one message's handler
// throws.
class CTestDataCtrl : public CPellinxCtrl
{
public:
    // What GetComponentTagIds hands out, set by each test.
    std::vector<LONG> tagIds;
    // The rectangle DrawBackground last received, so a test can check the area inside the design
    // frame.
    CRect drawnBackground;

    HRESULT GetClassID(LPCLSID clsid) override
    {
        *clsid = CLSID_TestDataCtrl;
        return S_OK;
    }
    void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override
    {
        // Draws only the design-time frame; the design tests expect this to leave the canvas
        // untouched at run time.
        DrawDesignFrame(dc, bounds, invalid);
    }

protected:
    void GetComponentTagIds(std::vector<LONG>& ids) const override { ids = tagIds; }
    void DrawBackground(CDC* dc, const CRect& bounds, const CRect& invalid) override
    {
        drawnBackground = bounds;
        CPellinxCtrl::DrawBackground(dc, bounds, invalid);
    }
    // Always throws. The window-procedure test checks that the control's reference count is the
    // same afterwards.
    afx_msg LRESULT OnThrow(WPARAM, LPARAM) { ThrowStringException("the handler failed"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDataCtrl, CPellinxCtrl)
ON_MESSAGE(WM_THROW, &CTestDataCtrl::OnThrow)
END_MESSAGE_MAP()

// An off-screen 32-bit picture to draw a control into.
class CCanvas
{
public:
    // A 32-bit bitmap is selected into a memory DC and filled with kUntouched, so any pixel of
    // another colour was drawn by the code under test.
    CCanvas(int width, int height) : m_rect(0, 0, width, height)
    {
        m_dc = ::CreateCompatibleDC(nullptr);
        m_bitmap = ::CreateBitmap(width, height, 1, 32, nullptr);
        m_old = ::SelectObject(m_dc, m_bitmap);
        HBRUSH white = ::CreateSolidBrush(kUntouched);
        ::FillRect(m_dc, &m_rect, white);
        ::DeleteObject(white);
        // Attached so drawing code can take a CDC. The destructor undoes the setup in reverse
        // order: it detaches, restores the old object, then deletes the bitmap and the DC.
        m_cdc.Attach(m_dc);
    }
    ~CCanvas()
    {
        m_cdc.Detach();
        ::SelectObject(m_dc, m_old);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(m_dc);
    }
    CDC* Dc() { return &m_cdc; }
    const CRect& Rect() const { return m_rect; }
    // GetPixel's top byte is masked off so results compare directly with RGB values.
    COLORREF At(int x, int y) const { return ::GetPixel(m_dc, x, y) & 0xFFFFFF; }
    // Pixels of the area that are not the colour.
    int CountOther(const CRect& area, COLORREF color) const
    {
        int other = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                other += At(x, y) != color;
        // Counts pixels in the area that differ from the colour; 0 means the area is entirely that
        // colour.
        return other;
    }

    // An unusual colour marking pixels that nothing drew.
    static constexpr COLORREF kUntouched = RGB(1, 2, 3);

private:
    CRect m_rect;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    CDC m_cdc;
};

// ---- IObjectSafety

struct SSafetyCase
{
    const char* what;
    const IID* iid;
    HRESULT getResult;
    DWORD enabled;
};

TEST(PellinxObjectSafety, TheOptionsOfEachInterfaceForTheDataControlsAndTheEngineControl)
{
    // Each row gives an interface, the result GetInterfaceSafetyOptions must return, and the
    // options it must report enabled. Supported is expected to be 3 in every row, even for the
    // refused interfaces.
    const SSafetyCase cases[] = {
        {"IDispatch", &IID_IDispatch, S_OK, INTERFACESAFE_FOR_UNTRUSTED_CALLER},
        {"IPersistPropertyBag", &IID_IPersistPropertyBag, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA},
        {"IPersistStreamInit", &IID_IPersistStreamInit, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA},
        {"IPersistStorage", &IID_IPersistStorage, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA},
        {"IPersistMemory", &IID_IPersistMemory, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA},
        {"IOleObject (answered, not safe)", &IID_IOleObject, E_NOINTERFACE, 0},
        {"not answered", &IID_NotAnswered, E_NOINTERFACE, 0},
    };
    SHeld<CTestDataCtrl> data;
    SHeld<CCommEngineCtrl> engine;
    // The same expectations hold for the test data control and for the engine control.
    for (COleControl* control :
         {static_cast<COleControl*>(data.object), static_cast<COleControl*>(engine.object)}) {
        CComPtr<IObjectSafety> safety = QueryOf<IObjectSafety>(*control);
        ASSERT_TRUE(safety);
        for (const SSafetyCase& c : cases) {
            // The outputs start at 0xFF, so a call that left them unwritten would fail the checks.
            DWORD supported = 0xFF;
            DWORD enabled = 0xFF;
            EXPECT_EQ(safety->GetInterfaceSafetyOptions(*c.iid, &supported, &enabled), c.getResult) << c.what;
            EXPECT_EQ(supported, 3u) << c.what;
            EXPECT_EQ(enabled, c.enabled) << c.what;
        }
        DWORD supported = 0;
        // A null enabled pointer is refused with E_POINTER.
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr), E_POINTER);

        // SetInterfaceSafetyOptions accepts only what each interface allows: caller safety for
        // IDispatch, data safety for the persistence interfaces, and an empty request for an
        // unanswered interface. Asking for more than that gives E_FAIL.
        struct
        {
            const IID* iid;
            DWORD mask;
            DWORD enabled;
            HRESULT result;
        } const sets[] = {
            {&IID_IDispatch, 1, 1, S_OK},
            {&IID_IDispatch, 2, 2, E_FAIL},
            {&IID_IDispatch, 3, 3, E_FAIL},
            {&IID_IPersistStreamInit, 2, 2, S_OK},
            {&IID_IPersistPropertyBag, 1, 1, E_FAIL},
            {&IID_NotAnswered, 0, 0, S_OK},
            {&IID_NotAnswered, 1, 1, E_FAIL},
        };
        for (const auto& s : sets)
            EXPECT_EQ(safety->SetInterfaceSafetyOptions(*s.iid, s.mask, s.enabled), s.result)
                << s.mask << "/" << s.enabled;
    }
}

// ---- IGMEComponent and IUsedQuorixData

TEST(PellinxComponent, TagIdsAreWrittenUpToTheCapacityAndNothingWithCapacityZero)
{
    SHeld<CTestDataCtrl> control;
    control->tagIds = {5, 7, 9};
    CComPtr<IGMEComponent> component = QueryOf<IGMEComponent>(*control);
    ASSERT_TRUE(component);
    LONG count = 0;
    EXPECT_EQ(component->GetTagCount(&count), S_OK);
    EXPECT_EQ(count, 3);

    // The count passed in is the capacity. Capacity 0 writes nothing and leaves ids[0] at -1, even
    // though three tags exist.
    LONG ids[4] = {-1, -1, -1, -1};
    count = 0;
    EXPECT_EQ(component->GetTagIds(&count, ids), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids[0], -1);
    count = 0;
    // A null array with capacity 0 is accepted.
    EXPECT_EQ(component->GetTagIds(&count, nullptr), S_OK);
    EXPECT_EQ(count, 0);

    // Capacity 2 with three tags: the first two are written, the count comes back as 2, and ids[2]
    // stays -1.
    count = 2;
    EXPECT_EQ(component->GetTagIds(&count, ids), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::vector<LONG>(ids, ids + 3), std::vector<LONG>({5, 7, -1}));

    control->tagIds.clear();
    // With no tags the count comes back 0, whatever the capacity.
    count = 4;
    EXPECT_EQ(component->GetTagIds(&count, ids), S_OK);
    EXPECT_EQ(count, 0);

    // The BSTR is freed before the check, and the control's station text must outlive it.
    BSTR station = Bstr("Pump station");
    EXPECT_EQ(component->SetStationName(station), S_OK);
    SysFreeString(station);
    EXPECT_STREQ(control->GetStationText().GetString(), "Pump station");

    // The used-data interface reports neither addresses nor databases for this control.
    CComPtr<UsedQuorixData::IUsedQuorixData> used = QueryOf<UsedQuorixData::IUsedQuorixData>(*control);
    ASSERT_TRUE(used);
    IUnknown* items[2] = {};
    count = 2;
    EXPECT_EQ(used->GetUsedAddresses(&count, items), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(used->GetUsedDataBaseCount(&count), S_OK);
    EXPECT_EQ(count, 0);
}

// ---- The language, once per process

int g_choices = 0;
bool g_chooserSucceeds = true;

// Counts every call and returns whatever g_chooserSucceeds says.
BOOL CountingChooser(LCID)
{
    ++g_choices;
    return g_chooserSucceeds ? TRUE : FALSE;
}

TEST(PellinxLanguage, TheFirstSiteChoosesOnceAndAFailedChoiceIsTriedAgain)
{
    // The hook and the reset make the once-per-process choice countable. The hook is removed at
    // the end so later tests use the real chooser.
    SetLanguageChooserForTesting(&CountingChooser);
    ResetLanguageChoiceForTesting();
    g_choices = 0;
    // A failed first choice must not be remembered as made.
    g_chooserSucceeds = false;
    CComPtr<CFakeSite> site(new CFakeSite);
    {
        SHeld<CTestDataCtrl> first;
        CSiteScope scope(*first, site);
        // Siting the first control makes one choice, and it fails.
        EXPECT_EQ(g_choices, 1);
    }
    g_chooserSucceeds = true;
    {
        SHeld<CTimerCtrl> second;
        SHeld<CTestDataCtrl> third;
        CSiteScope secondScope(*second, site);
        CSiteScope thirdScope(*third, site);
        // After that failure the next siting chooses again and succeeds. The third control, sited
        // afterwards, adds no call, so the total is 2.
        EXPECT_EQ(g_choices, 2);
    }
    SetLanguageChooserForTesting(nullptr);
}

// ---- A message whose handler throws

TEST(PellinxWindowProc, TheControlsCountIsAsBeforeWhenAHandlerThrows)
{
    // Any modal loop returns IDOK at once, so nothing waits on a user during the test.
    ModalLoopHook previous = SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDOK; });
    CWnd page;
    ASSERT_TRUE(page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
    SHeld<CTestDataCtrl> control;
    CComPtr<CFakeSite> site(new CFakeSite);
    {
        CSiteScope scope(*control, site);
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*control);
        CRect rect(10, 10, 110, 60);
        // In-place activation in the page creates the control's window, so messages can be sent to
        // it.
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, page.m_hWnd, &rect), S_OK);
        ASSERT_TRUE(control->m_hWnd);
        // The test's own interface reference is dropped before the count is taken.
        object.Release();
        const LONG before = control->RefCount();
        ::SendMessageA(control->m_hWnd, WM_THROW, 0, 0);
        EXPECT_EQ(control->RefCount(), before);
        ::SendMessageA(control->m_hWnd, WM_COMM_HTTPVALUE, 0, 0);
        EXPECT_EQ(control->RefCount(), before);
        // Closed while the site scope is still alive and before the page window is destroyed.
        QueryOf<IOleObject>(*control)->Close(0);
    }
    page.DestroyWindow();
    SetModalLoopHook(previous);
}

// ---- Design-time pictures

TEST(PellinxDesignPictures, TheEtchedFrameAndBackgroundInDesignModeAndNothingAtRunTime)
{
    CComPtr<CFakeSite> site(new CFakeSite);
    SHeld<CTestDataCtrl> control;
    control->SetBackColor(RGB(0, 128, 255));
    CSiteScope scope(*control, site);
    {
        CCanvas canvas(40, 30);
        control->OnDraw(canvas.Dc(), canvas.Rect(), canvas.Rect());
        // CFakeSite starts in user mode, so this draw is at run time.
        EXPECT_EQ(canvas.CountOther(canvas.Rect(), CCanvas::kUntouched), 0) << "run time draws nothing";
    }
    // Switches to design mode.
    site->userMode = VARIANT_FALSE;
    CCanvas canvas(40, 30);
    control->OnDraw(canvas.Dc(), canvas.Rect(), canvas.Rect());
    // The etched edge: shadow outside, highlight inside, on the top and left.
    EXPECT_EQ(canvas.At(0, 10), ::GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF);
    EXPECT_EQ(canvas.At(1, 10), ::GetSysColor(COLOR_BTNHIGHLIGHT) & 0xFFFFFF);
    EXPECT_EQ(canvas.At(10, 0), ::GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF);
    // Inside the 2-pixel frame the back colour covers everything, and DrawBackground was given
    // exactly that inner rectangle.
    EXPECT_EQ(canvas.CountOther(CRect(2, 2, 38, 28), RGB(0, 128, 255)), 0);
    EXPECT_EQ(control->drawnBackground, CRect(2, 2, 38, 28));
}

TEST(PellinxDesignPictures, TheTimerDrawsItsFrameOnlyInDesignMode)
{
    CComPtr<CFakeSite> site(new CFakeSite);
    SHeld<CTimerCtrl> timer;
    timer->SetBackColor(RGB(200, 10, 10));
    CSiteScope scope(*timer, site);
    CCanvas running(32, 32);
    timer->OnDraw(running.Dc(), running.Rect(), running.Rect());
    // Like the data control, the timer draws nothing at run time.
    EXPECT_EQ(running.CountOther(running.Rect(), CCanvas::kUntouched), 0);
    site->userMode = VARIANT_FALSE;
    CCanvas design(32, 32);
    timer->OnDraw(design.Dc(), design.Rect(), design.Rect());
    // In design mode the timer fills the inside of the frame with its back colour.
    EXPECT_EQ(design.CountOther(CRect(2, 2, 30, 30), RGB(200, 10, 10)), 0);
    EXPECT_EQ(design.At(0, 5), ::GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF);
}

TEST(PellinxDesignPictures, TheEngineControlShowsItsSettingsCentredInDesignModeOnly)
{
    // The design text is the port and baud rate, with "-E" appended when the flag is TRUE. With
    // rate 0 only the first text appears, and the flag is ignored.
    EXPECT_STREQ(FormatEngineDesignText("COM2", 9600, TRUE).GetString(), "COM2,9600-E");
    EXPECT_STREQ(FormatEngineDesignText("COM1", 19200, FALSE).GetString(), "COM1,19200");
    EXPECT_STREQ(FormatEngineDesignText("10.0.0.7", 0, TRUE).GetString(), "10.0.0.7");

    CComPtr<CFakeSite> site(new CFakeSite);
    SHeld<CCommEngineCtrl> control;
    control->SetBackColor(RGB(255, 255, 255));
    control->SetForeColor(RGB(0, 0, 0));
    CSiteScope scope(*control, site);
    CCanvas running(120, 30);
    control->OnDraw(running.Dc(), running.Rect(), running.Rect());
    EXPECT_EQ(running.CountOther(running.Rect(), CCanvas::kUntouched), 0);

    site->userMode = VARIANT_FALSE;
    CCanvas design(120, 30);
    control->OnDraw(design.Dc(), design.Rect(), design.Rect());
    // Text in the middle, none near the ends of the inner area.
    EXPECT_GT(design.CountOther(CRect(30, 4, 90, 26), RGB(255, 255, 255)), 0);
    EXPECT_EQ(design.CountOther(CRect(2, 2, 8, 28), RGB(255, 255, 255)), 0);
    EXPECT_EQ(design.CountOther(CRect(112, 2, 118, 28), RGB(255, 255, 255)), 0);
}

TEST(PellinxDesignPictures, DrawFrameDrawsWidthPlusOneRings)
{
    // Widths -1, 0 and 2 give width + 1 one-pixel rings from the edge: none, one and three. The
    // scan checks the first five pixels of row 10.
    for (int width : {-1, 0, 2}) {
        CCanvas canvas(20, 20);
        DrawFrame(canvas.Dc(), canvas.Rect(), width, RGB(255, 0, 0));
        const int rings = width + 1;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(canvas.At(i, 10), i < rings ? RGB(255, 0, 0) : CCanvas::kUntouched)
                << width << " " << i;
    }
}

TEST(PellinxDesignPictures, ColourListEntriesWithTheirSwatchAndText)
{
    CWnd page;
    ASSERT_TRUE(page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
    CColorListBox list;
    // Owner-drawn with strings, so DrawItem gets the item's colour as its item data.
    ASSERT_TRUE(list.Create(WS_CHILD | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, CRect(0, 0, 120, 80), &page, 1));
    ASSERT_EQ(list.AddColor("Red", RGB(255, 0, 0)), 0);
    // Inserting Blue at 0 moves Red to index 1, whose item data is still its colour.
    ASSERT_EQ(list.InsertColor(0, "Blue", RGB(0, 0, 255)), 0);
    EXPECT_EQ(list.GetItemData(1), DWORD_PTR(RGB(255, 0, 0)));

    // Each case gives the item, its state, the expected swatch colour and the expected background.
    // A disabled item's swatch is painted in the inactive caption text colour instead of its own
    // colour.
    const struct
    {
        const char* what;
        UINT item;
        UINT state;
        COLORREF swatch;
        COLORREF background;
    } cases[] = {
        {"plain", 1, 0, RGB(255, 0, 0), ::GetSysColor(COLOR_WINDOW)},
        {"selected", 0, ODS_SELECTED, RGB(0, 0, 255), ::GetSysColor(COLOR_HIGHLIGHT)},
        {"disabled", 1, ODS_DISABLED, ::GetSysColor(COLOR_INACTIVECAPTIONTEXT), ::GetSysColor(COLOR_WINDOW)},
    };
    for (const auto& c : cases) {
        CCanvas canvas(100, 16);
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_LISTBOX;
        item.itemID = c.item;
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = c.state;
        item.hwndItem = list.m_hWnd;
        item.hDC = canvas.Dc()->GetSafeHdc();
        item.rcItem = {0, 0, 100, 16};
        item.itemData = list.GetItemData(int(c.item));
        list.DrawItem(&item);
        // The swatch: 2 pixels in, item height - 2 wide at its right edge, framed in black.
        EXPECT_EQ(canvas.At(2, 2), RGB(0, 0, 0)) << c.what;
        EXPECT_EQ(canvas.At(6, 7), c.swatch & 0xFFFFFF) << c.what;
        // The item's far right shows the background: the window colour, or the highlight colour
        // when selected.
        EXPECT_EQ(canvas.At(99, 8), c.background & 0xFFFFFF) << c.what;
        // The text starts after the swatch.
        EXPECT_GT(canvas.CountOther(CRect(16, 2, 60, 14), c.background & 0xFFFFFF), 0) << c.what;
        // Text is expected only in the left part of the item, so the right 40 pixels stay
        // background.
        EXPECT_EQ(canvas.CountOther(CRect(60, 0, 100, 16), c.background & 0xFFFFFF), 0) << c.what;
    }
    DRAWITEMSTRUCT none{};
    // A list box sends itemID -1 when it has no items to draw; DrawItem must return without
    // failing.
    none.itemID = UINT(-1);
    list.DrawItem(&none);
    page.DestroyWindow();
}

// ---- Container services over a fake viewer document

class ContainerServicesTest : public ::testing::Test
{
protected:
    // Each test sites the control on a new site. TearDown releases the scope before the members
    // are destroyed.
    void SetUp() override { m_scope = std::make_unique<CSiteScope>(*m_control, m_site); }
    void TearDown() override { m_scope.reset(); }

    // Registers a tag in the site's document under the given id. Kind 1 is used below for a
    // terminal tag.
    CComPtr<CFakeTag> AddTag(LONG id, const std::string& name, LONG address, LONG typeWord, SHORT kind = 0)
    {
        CComPtr<CFakeTag> tag(new CFakeTag);
        tag->name = name;
        tag->address = address;
        tag->typeWord = typeWord;
        tag->kind = kind;
        m_site->tags[id] = tag;
        return tag;
    }

    CComPtr<CFakeSite> m_site{new CFakeSite};
    SHeld<CTestDataCtrl> m_control;
    std::unique_ptr<CSiteScope> m_scope;
};

TEST(PellinxTags, TypeWordsBecomeAddressTypes)
{
    // The table fixes the mapping, including words with bits above the low byte. 0xE012 maps to
    // Word and 0x220 to Digital, while 0x100 and 0x101 fall to Int, as do unlisted low values such
    // as 0x06 and 0x0F.
    const struct
    {
        LONG word;
        int type;
    } cases[] = {
        {0x00, kAddressDigital}, {0x01, kAddressSignedByte}, {0x11, kAddressByte},     {0x02, kAddressInt},
        {0x12, kAddressWord},    {0x03, kAddressLong},       {0x13, kAddressDWord},    {0x04, kAddressFloat},
        {0x14, kAddressFloat},   {0x05, kAddressTextTag},    {0x08, kAddressString},   {0x06, kAddressInt},
        {0x07, kAddressInt},     {0x09, kAddressInt},        {0x0F, kAddressInt},      {0x101, kAddressInt},
        {0x100, kAddressInt},    {0xE012, kAddressWord},     {0x220, kAddressDigital},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagTypeFromFlags(c.word), c.type) << std::hex << c.word;

    // A ".gmk" station counts as a project name in any case and with a path, but only for a tag
    // name without a dot. Another extension, or "gmk" appearing only as a directory, does not
    // count.
    EXPECT_TRUE(IsSvpProjectName("C:\\forms\\plant.GMK", "Level"));
    EXPECT_FALSE(IsSvpProjectName("plant.gmk", "Unit.Level"));
    EXPECT_FALSE(IsSvpProjectName("plant.quorix", "Level"));
    EXPECT_FALSE(IsSvpProjectName("gmk.d/plant", "Level"));
}

TEST_F(ContainerServicesTest, TagsReadByIdentifier)
{
    AddTag(0x10002, "Level", 0x120, 0x12);
    AddTag(0x10003, "Message", 0x300, 0x05)->textLength = 40;
    AddTag(0x10004, "Terminal", 0xC610, 0x12, 1);
    AddTag(0x10005, "Gone", 0x140, 0x12)->unavailable = 1;

    struct SCase
    {
        const char* what;
        LONG id;
        int formatIn;
        std::string name;
        LONG address;
        int type;
        int format;
        LONG length;
    };
    // Each row gives the id read, the format passed in, and the name, address, type, format and
    // length that must come out. Id -1 and an id unknown to the document set the address to -1 and
    // the format to 0. 0x1FFFF changes nothing. An unavailable tag empties the name. The engineer
    // format is kept only for a terminal tag.
    const SCase cases[] = {
        {"no identifier", -1, 4, "before", -1, kAddressLong, 0, 7},
        {"a temporary identifier is left alone", 0x1FFFF, 4, "before", 99, kAddressLong, 4, 7},
        {"unknown to the document", 0x10009, 4, "before", -1, kAddressWord, 0, 7},
        {"a word tag", 0x10002, 4, "Level", 0x120, kAddressWord, 4, 7},
        {"a non-terminal tag drops the engineer format", 0x10002, kEngineerFormat, "Level", 0x120,
         kAddressWord, 0, 7},
        {"a text tag with its length", 0x10003, 0, "Message", 0x300, kAddressTextTag, 0, 40},
        {"a terminal tag takes the engineer format", 0x10004, 0, "Terminal", 0xC610, kAddressWord,
         kEngineerFormat, 7},
        {"a tag without address", 0x10005, 4, "", -1, kAddressLong, 4, 7},
    };
    for (const SCase& c : cases) {
        CString name = "before";
        LONG address = 99;
        int type = kAddressLong;
        int format = c.formatIn;
        LONG length = 7;
        m_control->ReadTagFromContainer(c.id, name, address, type, format, length);
        EXPECT_EQ(name.Str(), c.name) << c.what;
        EXPECT_EQ(address, c.address) << c.what;
        EXPECT_EQ(type, c.type) << c.what;
        EXPECT_EQ(format, c.format) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
    }

    // Without an offered document, every output keeps its value.
    m_site->offerDocument = false;
    CString name = "kept";
    LONG address = 5;
    int type = 1;
    int format = 1;
    LONG length = 1;
    m_control->ReadTagFromContainer(0x10002, name, address, type, format, length);
    EXPECT_STREQ(name.GetString(), "kept");
    EXPECT_EQ(address, 5);
}

// The viewer looks no tag up (nor does any container this system ships: the viewer's forms run
// in user mode, and qxhost's designed pages offer no document): the lookup asked for is refused,
// and the binding stays as the control had it from its station file.
TEST_F(ContainerServicesTest, ARefusedLookupWhileDesigningKeepsTheBinding)
{
    AddTag(0x10008, "Flow", 0x220, 0x13)->textLength = 12;
    struct SCase
    {
        const char* what;
        LONG stationId; // the default station's: the viewer has it (E_FAIL) or not (E_INVALIDARG)
        BOOL fixedIn;
        int formatIn;
        const char* lookup;
        BOOL fixedOut;
        int format;
    };
    // Without a fixed type, the engineer format makes the lookup ask for text. A fixed type always
    // asks for a tag and drops the engineer format.
    const SCase cases[] = {
        {"a plain tag", 4, FALSE, 0, "tag 4 Flow", FALSE, 0},
        {"a fixed type", 4, TRUE, 0, "tag 4 Flow", TRUE, 0},
        {"a terminal is looked up as text", 4, FALSE, kEngineerFormat, "text 4 Flow", FALSE, kEngineerFormat},
        {"a fixed type never looks up a terminal", 4, TRUE, kEngineerFormat, "tag 4 Flow", TRUE, 0},
        {"a station the viewer has not", 9, FALSE, 0, "tag 9 Flow", FALSE, 0},
    };
    // Lookups are only made in design mode.
    m_site->userMode = VARIANT_FALSE;
    for (const SCase& c : cases) {
        m_site->station->id = c.stationId;
        m_site->lookups.clear();
        BOOL fixed = c.fixedIn;
        int format = c.formatIn;
        LONG tagId = 0x10008;
        LONG address = 77;
        int type = kAddressFloat;
        LONG length = 1;
        m_control->FindContainerTag("Flow", fixed, format, tagId, address, type, length);
        // Each call records exactly one lookup, naming its kind, the station id and the tag name.
        EXPECT_EQ(m_site->lookups, std::vector<std::string>({c.lookup})) << c.what;
        EXPECT_EQ(address, 77) << c.what;
        EXPECT_EQ(type, kAddressFloat) << c.what;
        EXPECT_EQ(length, 1) << c.what;
        EXPECT_EQ(fixed, c.fixedOut) << c.what;
        EXPECT_EQ(format, c.format) << c.what;
        EXPECT_EQ(tagId, 0x10008) << c.what;
    }

    // A viewer project's own tags, and a running form, are not looked up.
    m_site->lookups.clear();
    // For a ".gmk" station the binding is cleared to tag -1 and address 0; the empty lookup list
    // checked below shows no lookup was asked for.
    m_control->SetStationText("plant.gmk");
    BOOL fixed = FALSE;
    int format = 0;
    LONG tagId = 5;
    LONG address = 77;
    int type = 0;
    LONG length = 0;
    m_control->FindContainerTag("Flow", fixed, format, tagId, address, type, length);
    EXPECT_EQ(tagId, -1);
    EXPECT_EQ(address, 0);
    // A running form with no station looks nothing up either.
    m_site->userMode = VARIANT_TRUE;
    m_control->SetStationText("");
    m_control->FindContainerTag("Flow", fixed, format, tagId, address, type, length);
    EXPECT_TRUE(m_site->lookups.empty());
}

TEST_F(ContainerServicesTest, TheDefaultStationGivesTheStationTextAndTheSlaveAddress)
{
    m_site->station->file = "/plant/unit7.quorix";
    m_site->station->slave = 7;
    // The slave address belongs to the shared engine, so it is restored after the check.
    const DWORD before = GetCommEngine().GetSlaveAddress();
    m_control->ReadStationFromContainer();
    EXPECT_STREQ(m_control->GetStationText().GetString(), "/plant/unit7.quorix");
    EXPECT_EQ(GetCommEngine().GetSlaveAddress(), 7u);
    GetCommEngine().SetSlaveAddress(before);

    // Without a default station, or outside the viewer, nothing changes.
    m_site->station = nullptr;
    m_control->SetStationText("kept");
    m_control->ReadStationFromContainer();
    EXPECT_STREQ(m_control->GetStationText().GetString(), "kept");
    m_site->offerDocument = false;
    // GetContainerDoc gives null when no document is offered.
    EXPECT_EQ(m_control->GetContainerDoc(), nullptr);
    m_control->ReadStationFromContainer();
    EXPECT_STREQ(m_control->GetStationText().GetString(), "kept");
}

TEST_F(ContainerServicesTest, TheAccessLevelGoesBackToTheContainerAsANamedValue)
{
    CWnd page;
    ASSERT_TRUE(page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
    CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_control);
    CRect rect(0, 0, 50, 20);
    // In-place activation creates the window that receives the access-level messages.
    ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site, 0, page.m_hWnd, &rect), S_OK);
    ::SendMessageA(m_control->m_hWnd, WM_COMM_ACCESSLEVEL, 3, 0);
    // A level the unit does not know is refused by the viewer; the control goes on.
    ::SendMessageA(m_control->m_hWnd, WM_COMM_ACCESSLEVEL, 5, 0);
    ::SendMessageA(m_control->m_hWnd, WM_COMM_ACCESSLEVEL, 0, 0);
    // Levels 3 and 0 reach the container as a named value; the refused level 5 does not appear.
    const std::vector<std::pair<std::string, LONG>> taken = {{"SorvikAccessLevel", 3},
                                                             {"SorvikAccessLevel", 0}};
    EXPECT_EQ(m_site->setProperties, taken);
    // With the property no longer offered, a new level adds nothing to what was recorded.
    m_site->offerProperty = false;
    ::SendMessageA(m_control->m_hWnd, WM_COMM_ACCESSLEVEL, 2, 0);
    EXPECT_EQ(m_site->setProperties, taken);
    object->Close(0);
    page.DestroyWindow();
}

// ---- Tags through a station file's tag browser

// Answers only what the shipped component answers too (platform/tagbrowse/tests/browser_test.cpp,
// controls/tagbrowser/tests/tagresolve_test.cpp): its station selects a tag by name.
class CFakeTagBrowser : public CComObjectRoot<ITagBrowser, ITagBrowserOptions, ITagBrowserOpenError>
{
public:
    CComPtr<CFakeStation> station{new CFakeStation};
    std::vector<std::string> calls;
    bool opens = true;
    std::string openError; // why a failed Open failed

    // Gives openError only after a failed Open; otherwise the text is empty.
    HRESULT GetOpenError(BSTR* text) override
    {
        *text = BstrFromUtf8(opens ? std::string() : openError);
        return S_OK;
    }

    HRESULT Open(BSTR path) override
    {
        calls.push_back("open " + Utf8FromBstr(path));
        return opens ? S_OK : E_FAIL;
    }
    HRESULT GetStation(IUnknown** out) override
    {
        return station->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
    }
    LONG ChangeGroup(LONG, BSTR) override { return 0; }
    LONG SetFilter(BSTR, LONG) override { return 0; }
    IUnknown* GetNextItem(LONG) override { return nullptr; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    // Records calls in order, so the test can check that the mode is set before Open.
    HRESULT SetSelectionMode(LONG mode) override
    {
        calls.push_back("mode " + std::to_string(mode));
        return S_OK;
    }
};

class TagBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory records every ProgID it is asked for. It answers with m_browser, or with
        // REGDB_E_CLASSNOTREG once a test clears m_browser.
        ASSERT_TRUE(m_registry.Ready());
        SetTagBrowserFactoryForTesting([this](const CString& progId, IUnknown** object) -> HRESULT {
            m_progIds.push_back(progId.Str());
            if (!m_browser)
                return REGDB_E_CLASSNOTREG;
            return m_browser->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
        });
    }
    // Puts creation by ProgID back for the following tests.
    void TearDown() override { SetTagBrowserFactoryForTesting(nullptr); }
    // Creates the device type's key. With a null progId the key gets no default value.
    static void RegisterBrowser(const char* type, const char* progId)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string("Quillmark.TagBrowsers\\") + type).c_str(),
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (progId)
            RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(progId),
                           DWORD(strlen(progId) + 1));
        RegCloseKey(key);
    }

    CScratchRegistry m_registry;
    std::vector<std::string> m_progIds;
    CComPtr<CFakeTagBrowser> m_browser{new CFakeTagBrowser};
};

// The dispatch exception's code of a call, -1 when it threw none.
template <class Call> int DispatchCode(Call call)
{
    // Other exception types pass through to the test.
    try {
        call();
    } catch (CPellinxDispatchException& e) {
        return e.m_wCode;
    }
    return -1;
}

TEST_F(TagBrowserTest, ATagOfAStationFileResolvedThroughItsBrowser)
{
    CComPtr<CFakeTag> tag(new CFakeTag);
    tag->address = 0x0456;
    tag->typeWord = 0x12;
    m_browser->station->tagsByName["Pump.Speed"] = tag;

    int format = 0;
    LONG address = 0;
    int type = 0;
    LONG length = 3;
    // The default type's browser is made from its ProgID; selection mode -1 is set before Open,
    // and the length passed in is left as it was.
    EXPECT_TRUE(ResolveTagBinding("/plant/unit.quorix", "Pump.Speed", format, address, type, length));
    EXPECT_EQ(address, 0x456);
    EXPECT_EQ(type, kAddressWord);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(m_progIds, std::vector<std::string>({"Dellora.TagBrowser"}));
    EXPECT_EQ(m_browser->calls, std::vector<std::string>({"mode -1", "open /plant/unit.quorix"}));

    // The dispatch codes: 1 for no station file, 4 for an unknown tag; further below, 3 when Open
    // fails and 2 when no browser can be made.
    struct
    {
        const char* what;
        const char* file;
        const char* name;
        int code;
    } const failures[] = {
        {"no station file", "", "Pump.Speed", 1},
        {"no such tag", "/plant/unit.quorix", "Pump.Other", 4},
    };
    for (const auto& f : failures)
        EXPECT_EQ(DispatchCode([&] { ResolveTagBinding(f.file, f.name, format, address, type, length); }),
                  f.code)
            << f.what;
    m_browser->opens = false;
    EXPECT_EQ(DispatchCode([&] {
                  ResolveTagBinding("/plant/unit.quorix", "Pump.Speed", format, address, type, length);
              }),
              3);
    // The script is told the component's reason after the message (the resource's text).
    m_browser->openError = "/plant/unit.quorix: line 2: tag: type= missing";
    try {
        ResolveTagBinding("/plant/unit.quorix", "Pump.Speed", format, address, type, length);
        ADD_FAILURE() << "a file that did not open was taken";
    } catch (CPellinxDispatchException& e) {
        // The description ends with a space followed by the component's reason.
        EXPECT_TRUE(std::string(e.m_strDescription.GetString()).ends_with(" " + m_browser->openError))
            << e.m_strDescription.GetString();
    }
    // With m_browser cleared, the factory answers REGDB_E_CLASSNOTREG.
    m_browser = nullptr;
    EXPECT_EQ(DispatchCode([&] {
                  ResolveTagBinding("/plant/unit.quorix", "Pump.Speed", format, address, type, length);
              }),
              2);

    // A viewer project's tag needs no browser; a type without one is not supported.
    m_progIds.clear();
    address = 9;
    // A ".gmk" file resolves without any browser and sets the address to 0.
    EXPECT_TRUE(ResolveTagBinding("plant.gmk", "Speed", format, address, type, length));
    EXPECT_EQ(address, 0);
    EXPECT_TRUE(m_progIds.empty());
    // An extension with no browser throws CNotSupportedException, not a dispatch exception.
    EXPECT_THROW(ResolveTagBinding("plant.other", "Speed", format, address, type, length),
                 CNotSupportedException);
}

TEST_F(TagBrowserTest, TheBrowserOfADeviceTypeAndTheStationFileFilterFromTheRegistry)
{
    // The default type is known in any case even without a key.
    EXPECT_STREQ(GetTagBrowserProgID("QUORIX").GetString(), "Dellora.TagBrowser");
    EXPECT_STREQ(GetTagBrowserProgID("quorix").GetString(), "Dellora.TagBrowser");
    EXPECT_STREQ(GetTagBrowserProgID("Other").GetString(), "");
    std::vector<CString> types;
    EXPECT_TRUE(GetTagBrowserDeviceTypes(types));
    ASSERT_EQ(types.size(), 1u);
    EXPECT_STREQ(types[0].GetString(), "Quorix");
    // With no keys, the pattern becomes the default type's. A filter without the pattern comes
    // back unchanged.
    EXPECT_STREQ(ExpandStationFileFilter("Stations (*.quorix)|*.quorix||").GetString(),
                 "Stations (*.Quorix)|*.Quorix||");
    EXPECT_STREQ(ExpandStationFileFilter("All files (*.*)|*.*||").GetString(), "All files (*.*)|*.*||");

    RegisterBrowser("A", "Maker.BrowserA");
    RegisterBrowser("B", "Maker.BrowserB");
    EXPECT_STREQ(GetTagBrowserProgID("A").GetString(), "Maker.BrowserA");
    // "b" finds the key "B", since registry key names match without regard to case.
    EXPECT_STREQ(GetTagBrowserProgID("b").GetString(), "Maker.BrowserB");
    // Registered types replace the default in the filter, joined by ";" in the registry's order.
    EXPECT_STREQ(ExpandStationFileFilter("Stations|*.quorix").GetString(), "Stations|*.A;*.B");

    // A key without its default value counts as no key.
    RegisterBrowser("Quorix", nullptr);
    EXPECT_STREQ(GetTagBrowserProgID("Quorix").GetString(), "Dellora.TagBrowser");
    // A type containing a backslash is refused before the registry is asked, so it cannot reach
    // another key.
    EXPECT_STREQ(GetTagBrowserProgID("A\\..\\B").GetString(), "");
}

// The class object of a tag browser that this process offers under its class id, as the library
// the registry names for that id would; it counts the components it makes.
class CBrowserClassObject : public CComObjectRoot<IClassFactory>
{
public:
    CComPtr<CFakeTagBrowser> browser{new CFakeTagBrowser};
    int made = 0;

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        // Refuses aggregation; otherwise it counts the request and hands out its one browser.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ++made;
        return browser->QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// The administrator's key may name a device type's tag browser by its class id: the component is
// made from that class, in this process (the logged tag's resolution through the shipped
// component made so: controls/tagbrowser/tests/loggedtag_test.cpp). A form names only the
// station file, whose type is a plain word, never a class id; a class id under the key that is
// not registered, or not one, makes nothing.
TEST_F(TagBrowserTest, AClassIdUnderTheKeyMakesTheComponentAStationFileNamesNoClass)
{
    // Removing the factory makes CreateTagBrowserObject go through the class id and
    // CoCreateInstance.
    SetTagBrowserFactoryForTesting(nullptr);
    static const CLSID kBrowserClass = {
        0x6A1C2E47, 0x93B0, 0x4D5E, {0xA1, 0x7F, 0x20, 0x5B, 0xC3, 0x84, 0x19, 0xE6}};
    CComPtr<CBrowserClassObject> classObject{new CBrowserClassObject};
    DWORD cookie = 0;
    // Registered for in-process use, which is the only context creation asks for.
    ASSERT_EQ(CoRegisterClassObject(kBrowserClass, classObject.Get(), CLSCTX_INPROC_SERVER, 0, &cookie),
              S_OK);
    const std::string classId = GuidToString(kBrowserClass);
    // The braced text form of the class id becomes the key's default value.
    RegisterBrowser("Maker", classId.c_str());

    CComPtr<IUnknown> component;
    CString why;
    EXPECT_EQ(CreateStationFileBrowser("/plant/north.Maker", &component, &why), S_OK) << why.GetString();
    CComPtr<IUnknown> browser;
    classObject->browser->QueryInterface(IID_IUnknown, browser.ReleaseAndGetVoidAddress());
    EXPECT_EQ(component.Get(), browser.Get());
    // Exactly one component was made.
    EXPECT_EQ(classObject->made, 1);

    RegisterBrowser("Unknown", "{00000000-0000-0000-0000-0000000000A1}");
    RegisterBrowser("Broken", "{not a class id}");
    // The class id used as an extension fails the plain-word check on its braces and hyphens,
    // giving S_FALSE. An unregistered class id gives REGDB_E_CLASSNOTREG, and braced text that
    // does not parse gives CO_E_CLASSSTRING.
    const struct
    {
        const char* what;
        std::string file;
        HRESULT hr;
    } refused[] = {
        {"the class id as the file's type", "/plant/north." + classId, S_FALSE},
        {"a class id nobody registered", "/plant/north.Unknown", REGDB_E_CLASSNOTREG},
        {"no class id", "/plant/north.Broken", CO_E_CLASSSTRING},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        CComPtr<IUnknown> none;
        EXPECT_EQ(CreateStationFileBrowser(r.file.c_str(), &none, &why), r.hr);
        EXPECT_FALSE(none);
    }
    // None of the refused cases reached the class object.
    EXPECT_EQ(classObject->made, 1);
    CoRevokeClassObject(cookie);
}

// ---- Property pages

// A page of the module's base over the timer's template, counting its loads.
class CCountingPage : public CBaseOlePropertyPage
{
public:
    // Uses the timer's template and caption.
    CCountingPage() : CBaseOlePropertyPage(IDD_PROPPAGE_TIMER, IDS_TIMER_PAGE_CAPTION) {}
    int loads = 0;

    BOOL OnInitDialog() override
    {
        // Counts each load before the base class fills the controls.
        ++loads;
        return CBaseOlePropertyPage::OnInitDialog();
    }

protected:
    void DoDataExchange(CDataExchange* dx) override
    {
        // DDP_Text ties the edit to the control's "Period" property; DDX_Text moves the value
        // between the edit and the member.
        DDP_Text(dx, IDC_TIMER_PERIOD, m_period, "Period");
        DDX_Text(dx, IDC_TIMER_PERIOD, m_period);
        DDP_PostProcessing(dx);
    }

private:
    long m_period = 0;
};

TEST_F(PropertyPageTest, TwoPagesOfOneControlReloadEachOtherAndNotAnotherControls)
{
    SHeld<CTimerCtrl> first;
    SHeld<CTimerCtrl> second;
    // Pages left open by other tests may be in the list, so counts are taken relative to it.
    const size_t before = CBaseOlePropertyPage::OpenPages().size();
    CCountingPage* a = Open<CCountingPage>(*first);
    CCountingPage* b = Open<CCountingPage>(*first);
    CCountingPage* other = Open<CCountingPage>(*second);
    ASSERT_EQ(CBaseOlePropertyPage::OpenPages().size(), before + 3);
    EXPECT_EQ(a->loads, 1);

    first->SetPeriodProperty(750);
    // After the period changes on the control, the first page notifies the others. Its sibling on
    // the same control reloads, reaching 2 loads; the notifying page and the other control's page
    // do not reload.
    a->NotifyOtherPages();
    EXPECT_EQ(a->loads, 1);
    EXPECT_EQ(b->loads, 2);
    EXPECT_EQ(other->loads, 1);
    char text[32] = {};
    ::GetDlgItemTextA(b->m_hWnd, IDC_TIMER_PERIOD, text, sizeof text);
    EXPECT_STREQ(text, "750");
    // A page loaded again is in the list once.
    EXPECT_EQ(CBaseOlePropertyPage::OpenPages().size(), before + 3);
}

// The frame's Help on a page of the module: the application's help gets the module's help file
// by its whole path (the page's information names the file alone, which no help handler could
// find), at the page's context.
TEST_F(PropertyPageTest, APagesHelpIsTheModulesHelpFileAtThePagesContext)
{
    qxtesting::CTempDir folder("pellinx-help");
    ASSERT_FALSE(folder.Path().empty());
    // Only the ".hlp" file is created; SetHelpFileFromDll is given the ".xml" path beside it.
    std::ofstream(folder.Path() + "/pellinxENU.hlp") << "help";
    ASSERT_TRUE(SetHelpFileFromDll((folder.Path() + "/pellinxENU.xml").c_str()));
    qxtesting::CHelpRecorder help;
    SHeld<CTimerCtrl> timer;
    CCountingPage* page = Open<CCountingPage>(*timer);
    PROPPAGEINFO info{};
    ASSERT_EQ(QueryPage(*page)->GetPageInfo(&info), S_OK);
    ASSERT_NE(info.pszHelpFile, nullptr);
    // The page information names the help file alone.
    EXPECT_EQ(Utf16ToUtf8(info.pszHelpFile), "pellinxENU.hlp");
    EXPECT_EQ(info.dwHelpContext, DWORD(IDD_PROPPAGE_TIMER + 0x20000));
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);

    // The page asks for help itself, and the recorder sees the whole path, HELP_CONTEXT and the
    // page's context.
    EXPECT_EQ(QueryPage(*page)->Help(nullptr), S_OK) << "the page shows its help itself";
    ASSERT_EQ(help.asked.size(), 1u);
    EXPECT_EQ(help.asked[0].file, folder.Path() + "/pellinxENU.hlp");
    EXPECT_EQ(help.asked[0].command, UINT(HELP_CONTEXT));
    EXPECT_EQ(help.asked[0].data, ULONG_PTR(IDD_PROPPAGE_TIMER + 0x20000));
}

TEST_F(PropertyPageTest, TheTimersPageAppliesPeriodAndEnabled)
{
    SHeld<CTimerCtrl> timer;
    CTimerPropPage* page = Open<CTimerPropPage>(*timer);
    ::SetDlgItemTextA(page->m_hWnd, IDC_TIMER_PERIOD, "250");
    ::SendDlgItemMessageA(page->m_hWnd, IDC_TIMER_ENABLED, BM_CLICK, 0, 0);
    // Apply writes the period 250 and the toggled enabled state to the timer.
    EXPECT_EQ(QueryPage(*page)->Apply(), S_OK);
    EXPECT_EQ(timer->GetPeriod(), 250);
    EXPECT_FALSE(timer->GetEnabled());
    std::vector<std::string> boxes;
    // Message boxes are recorded instead of shown.
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        boxes.push_back(loop.text);
        return IDOK;
    });
    ::SetDlgItemTextA(page->m_hWnd, IDC_TIMER_PERIOD, "-1");
    EXPECT_EQ(QueryPage(*page)->Apply(), E_FAIL) << "the timer refuses a negative period";
    SetModalLoopHook(previous);
    // The refused period leaves 250 in place and shows exactly one message.
    EXPECT_EQ(timer->GetPeriod(), 250);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(PropertyPageTest, WhatAPageAsksOfTheEditedControlsContainer)
{
    CComPtr<CFakeSite> site(new CFakeSite);
    SHeld<CTestDataCtrl> control;
    CSiteScope scope(*control, site);
    CCountingPage* page = Open<CCountingPage>(*control);
    EXPECT_EQ(page->GetEditedControl(), control.object);
    // Not the viewer, a station without "DeviceType": unknown, which counts as a source.
    EXPECT_FALSE(page->IsInViewer());
    EXPECT_EQ(page->GetDeviceType(), -1);
    EXPECT_TRUE(page->HasStationSource());
    EXPECT_STREQ(page->GetDefaultStationName().GetString(), "");

    // Setting "CreatedBy" to 1 makes the site count as the viewer. The default station name then
    // comes from the named property, and the device type stays unknown.
    site->SetNamedValue("CreatedBy", 1);
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = Bstr("Plant");
    site->properties["DefaultSorvikStationName"] = name;
    EXPECT_TRUE(page->IsInViewer());
    EXPECT_EQ(page->GetDeviceType(), -1);
    EXPECT_STREQ(page->GetDefaultStationName().GetString(), "Plant");

    // Without a document, the page no longer sees the viewer, and the station name is empty.
    site->offerDocument = false;
    EXPECT_FALSE(page->IsInViewer());
    EXPECT_STREQ(page->GetDefaultStationName().GetString(), "");
}

} // namespace

// Property pages of controls: a page's controls bound to its objects' properties by name (loaded
// from the first object, applied to all for what the user changed), dirty and cancel, refusals;
// the property frame created by class id, and the properties verb of a control.
#include "uitest.h"

#include "ui/modal.h"
#include "ui/olectl.h"
#include "ui/propframe.h"
#include "ui/qtwidget.h"
#include "ui/tabctrl.h"
#include "ui/testing/helprecorder.h"

#include "com/objbase.h"
#include "com/variant.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace uitest;

namespace {

// Three class ids that differ only in their last byte. SetUp registers a factory for the page id
// alone, so the missing id is never registered here and no page can be made from it.
DEFINE_GUID(CLSID_PageTestControl, 0x3B1D2E20, 0x6F70, 0x4B8C, 0x9D, 0xAE, 0xBF, 0xC0, 0xD1, 0xE2, 0xF3,
            0x01);
DEFINE_GUID(CLSID_PageTestPage, 0x3B1D2E20, 0x6F70, 0x4B8C, 0x9D, 0xAE, 0xBF, 0xC0, 0xD1, 0xE2, 0xF3, 0x02);
DEFINE_GUID(CLSID_PageMissing, 0x3B1D2E20, 0x6F70, 0x4B8C, 0x9D, 0xAE, 0xBF, 0xC0, 0xD1, 0xE2, 0xF3, 0x03);

// The ids run 101 to 106 in order. IDC_LOW and IDC_HIGH must stay adjacent because
// CheckRadioButton takes them as a range.
enum { IDC_CAPTION = 101, IDC_COUNT, IDC_ENABLED, IDC_MODE, IDC_LOW, IDC_HIGH };

// A control with five automated properties (Caption, Count, Enabled, Mode, Level) whose values the
// page loads and applies.
class CPageTestControl : public COleControl
{
public:
    CPageTestControl() { EnableAutomation(); }
    HRESULT GetClassID(LPCLSID clsid) override
    {
        *clsid = CLSID_PageTestControl;
        return S_OK;
    }
    // Names exactly one page. The ids live in a static array, so the pointer stays valid after the
    // call; GetPages is expected to hand the caller its own copy, which the caller frees with
    // CoTaskMemFree.
    const CLSID* GetPropPageIDs(ULONG& count) override
    {
        static const CLSID s_pages[] = {CLSID_PageTestPage};
        count = 1;
        return s_pages;
    }

    CString caption = "Pump";
    LONG countValue = 3;
    bool enabled = true;
    LONG mode = 1;
    LONG level = 0;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        using T = CPageTestControl;
        // Each property's getter and putter share one name and one dispatch id, 1 to 5. The table
        // is static so the map part can keep pointing at it.
        static const CDispatchMember s_members[] = {
            DispGet<T, &T::GetCaption>("Caption", 1), DispPut<T, &T::PutCaption>("Caption", 1),
            DispGet<T, &T::GetCount>("Count", 2),     DispPut<T, &T::PutCount>("Count", 2),
            DispGet<T, &T::GetEnabled>("Enabled", 3), DispPut<T, &T::PutEnabled>("Enabled", 3),
            DispGet<T, &T::GetMode>("Mode", 4),       DispPut<T, &T::PutMode>("Mode", 4),
            DispGet<T, &T::GetLevel>("Level", 5),     DispPut<T, &T::PutLevel>("Level", 5),
        };
        parts.push_back(DispatchMapPart<T>(s_members));
        // The base control's members are appended after this class's own.
        COleControl::GetDispatchMap(parts);
    }

private:
    HRESULT GetCaption(BSTR* value)
    {
        *value = BstrFromUtf8(caption.GetString());
        return S_OK;
    }
    HRESULT PutCaption(BSTR value)
    {
        caption = CString(Utf8FromBstr(value).c_str());
        return S_OK;
    }
    HRESULT GetCount(LONG* value)
    {
        *value = countValue;
        return S_OK;
    }
    // A count below 0 is refused, as a control refuses what it cannot take.
    HRESULT PutCount(LONG value)
    {
        // A count of -4 ends here. The refusal test then expects the box "The property Count could
        // not be set.", and the stored count is left unchanged.
        if (value < 0)
            return E_INVALIDARG;
        countValue = value;
        return S_OK;
    }
    HRESULT GetEnabled(bool* value)
    {
        *value = enabled;
        return S_OK;
    }
    HRESULT PutEnabled(bool value)
    {
        enabled = value;
        return S_OK;
    }
    HRESULT GetMode(LONG* value)
    {
        *value = mode;
        return S_OK;
    }
    HRESULT PutMode(LONG value)
    {
        mode = value;
        return S_OK;
    }
    HRESULT GetLevel(LONG* value)
    {
        *value = level;
        return S_OK;
    }
    HRESULT PutLevel(LONG value)
    {
        level = value;
        return S_OK;
    }
};

// Builds a 160 by 90 dialog of six 100 by 12 controls, stacked at y 5, 20, 35, 50, 65 and 77 in
// dialog units.
SDialogTemplate PageTemplate()
{
    SDialogTemplate page;
    page.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
    page.caption = "General";
    page.cx = 160;
    page.cy = 90;
    auto add = [&](const char* cls, int id, DWORD style, int y, const char* text = "") {
        SDialogItemTemplate item;
        item.className = cls;
        item.id = id;
        item.style = WS_VISIBLE | style;
        item.text = text;
        item.x = 5;
        item.y = y;
        item.cx = 100;
        item.cy = 12;
        page.items.push_back(item);
    };
    add("Edit", IDC_CAPTION, WS_TABSTOP | ES_AUTOHSCROLL, 5);
    add("Edit", IDC_COUNT, WS_TABSTOP, 20);
    add("Button", IDC_ENABLED, WS_TABSTOP | BS_AUTOCHECKBOX, 35, "Enabled");
    // The drop-down list is created empty; OnInitDialog fills it.
    add("ComboBox", IDC_MODE, WS_TABSTOP | CBS_DROPDOWNLIST, 50);
    // WS_GROUP on Low starts the radio group, and High joins it by having no WS_GROUP. The radio
    // exchange therefore counts Low as 0 and High as 1, which is what level holds.
    add("Button", IDC_LOW, WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 65, "Low");
    add("Button", IDC_HIGH, BS_AUTORADIOBUTTON, 77, "High");
    return page;
}

class CTestPage;
// The page is made by a COM factory, so the tests reach its window through this pointer. It is set
// by each constructor, and a destructor clears it only if it still points at that page.
CTestPage* g_lastPage = nullptr;

class CTestPage : public COlePropertyPage
{
public:
    // What the next pages do about help: name none, name a file and context and leave the
    // help to the frame, or show their own.
    enum EHelp { kNoHelp, kFramesHelp, kOwnHelp };
    // Read only in the constructor, so a test must set it before the frame or CoCreateInstance
    // makes the page.
    static inline EHelp s_help = kNoHelp;
    static inline int s_ownHelpShown = 0;

    // m_help is copied at construction, so changing s_help later leaves live pages as they were.
    CTestPage() : COlePropertyPage(0, 0), m_help(s_help)
    {
        // Built once and kept static, because SetTemplate keeps the pointer for the page's whole
        // life.
        static const SDialogTemplate s_template = PageTemplate();
        SetTemplate(&s_template);
        // Only pages that take part in help name a file and context. With kNoHelp the help test
        // expects the frame's help button to be disabled.
        if (m_help != kNoHelp)
            SetHelpInfo("General", "pump.hlp", 0x20065);
        g_lastPage = this;
    }
    ~CTestPage() override
    {
        if (g_lastPage == this)
            g_lastPage = nullptr;
    }

    // The three items must be added before the base call, because the Mode value is selected by
    // index into them: mode 1 selects "Manual", and the load test expects index 1.
    BOOL OnInitDialog() override
    {
        ::SendDlgItemMessageA(m_hWnd, IDC_MODE, CB_ADDSTRING, 0, LPARAM("Off"));
        ::SendDlgItemMessageA(m_hWnd, IDC_MODE, CB_ADDSTRING, 0, LPARAM("Manual"));
        ::SendDlgItemMessageA(m_hWnd, IDC_MODE, CB_ADDSTRING, 0, LPARAM("Auto"));
        return COlePropertyPage::OnInitDialog();
    }

    // Each DDP_ call binds a control to a property name ahead of its matching DDX_ call.
    // DDP_PostProcessing comes after every pair.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDP_Text(dx, IDC_CAPTION, m_caption, "Caption");
        DDX_Text(dx, IDC_CAPTION, m_caption);
        DDP_Text(dx, IDC_COUNT, m_count, "Count");
        DDX_Text(dx, IDC_COUNT, m_count);
        DDP_Check(dx, IDC_ENABLED, m_enabled, "Enabled");
        DDX_Check(dx, IDC_ENABLED, m_enabled);
        DDP_CBIndex(dx, IDC_MODE, m_mode, "Mode");
        DDX_CBIndex(dx, IDC_MODE, m_mode);
        DDP_Radio(dx, IDC_LOW, m_level, "Level");
        DDX_Radio(dx, IDC_LOW, m_level);
        DDP_PostProcessing(dx);
    }

    // Returning FALSE leaves help to the frame, which the help test expects to ask the application
    // with "pump.hlp" and context 0x20065. TRUE means the page showed its own help.
    BOOL OnHelp(LPCSTR) override
    {
        if (m_help != kOwnHelp)
            return FALSE;
        ++s_ownHelpShown;
        return TRUE;
    }

    const EHelp m_help;
    CString m_caption;
    int m_count = 0;
    int m_enabled = 0;
    int m_mode = 0;
    int m_level = 0;
};

// A site that notes what its page tells it.
class CNoteSite : public CComObjectRoot<IPropertyPageSite>
{
public:
    // Each flag set the page reports, in the order received; the tests read the last one.
    std::vector<DWORD> status;
    HRESULT OnStatusChange(DWORD flags) override
    {
        status.push_back(flags);
        return S_OK;
    }
    HRESULT GetLocaleID(LCID* locale) override
    {
        *locale = 0;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
};

// Returns the interface with a reference the caller must Release, or nullptr if the object does
// not expose it.
template <class I> I* Query(CCmdTarget* object)
{
    I* result = nullptr;
    object->ExternalQueryInterface(I::QxIid(), reinterpret_cast<void**>(&result));
    return result;
}

// Sends the BN_CLICKED notice a real click would send. CheckRadioButton changes the check but
// sends no notice, so the page would not see the change without this.
void Click(HWND dialog, int id)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}

class PropertyPages : public ::testing::Test
{
protected:
    // The page's factory is registered so that both CoCreateInstance and the frame can make pages.
    // The two controls differ only in caption (Pump, Valve) and count (3, 9).
    void SetUp() override
    {
        IClassFactory* factory = nullptr;
        ASSERT_EQ(
            COleControlFactory<CTestPage>::Create(IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
        ASSERT_EQ(CoRegisterClassObject(CLSID_PageTestPage, factory, CLSCTX_INPROC_SERVER, 0, &m_cookie),
                  S_OK);
        // Registration is done, so the local reference to the factory is dropped.
        factory->Release();
        m_first = new CPageTestControl;
        m_second = new CPageTestControl;
        m_second->caption = "Valve";
        m_second->countValue = 9;
        m_parent = CreateTestWindow(nullptr, nullptr, WS_OVERLAPPEDWINDOW, {0, 0, 400, 300});
    }
    void TearDown() override
    {
        // The hook is cleared first, so the next test never meets a leftover one.
        SetModalLoopHook(nullptr);
        DestroyWindow(m_parent);
        m_first->InternalRelease();
        m_second->InternalRelease();
        CoRevokeClassObject(m_cookie);
    }

    // The test page over both controls, active in the parent window.
    IPropertyPage* OpenPage(CNoteSite* site)
    {
        IPropertyPage* page = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_PageTestPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                   reinterpret_cast<void**>(&page)),
                  S_OK);
        // Creation failed; callers check for null and stop there.
        if (!page)
            return nullptr;
        // These references are temporary and are released right after SetObjects. The fixture's
        // own references keep both controls alive.
        IUnknown* objects[] = {Query<IUnknown>(m_first), Query<IUnknown>(m_second)};
        page->SetPageSite(site);
        EXPECT_EQ(page->SetObjects(2, objects), S_OK);
        objects[0]->Release();
        objects[1]->Release();
        RECT area{0, 0, 300, 200};
        // The page is shown modal, inside a 300 by 200 area of the parent.
        EXPECT_EQ(page->Activate(m_parent, &area, TRUE), S_OK);
        return page;
    }
    // Undoes OpenPage in reverse order: deactivate, drop the objects, drop the site, release.
    void ClosePage(IPropertyPage* page)
    {
        page->Deactivate();
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
        page->Release();
    }

    DWORD m_cookie = 0;
    CPageTestControl* m_first = nullptr;
    CPageTestControl* m_second = nullptr;
    HWND m_parent = nullptr;
};

std::string TextOf(HWND dialog, int id)
{
    // Text longer than 255 characters is cut short.
    char text[256] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

TEST_F(PropertyPages, LoadWhatTheObjectsShareApplyToAllWhatTheUserChanged)
{
    CNoteSite* site = new CNoteSite;
    site->AddRef();
    IPropertyPage* page = OpenPage(site);
    ASSERT_NE(page, nullptr);
    // The page's constructor ran inside CoCreateInstance, so g_lastPage points at the page that
    // was just opened.
    HWND window = g_lastPage->m_hWnd;
    // "Pump" and "Valve", 3 and 9: values the objects do not share show as none.
    EXPECT_EQ(TextOf(window, IDC_CAPTION), "");
    // The counts 3 and 9 differ, so m_count keeps its initial 0. Enabled, Mode and Level are the
    // same on both controls, so they load as checked, index 1 and Low.
    EXPECT_EQ(TextOf(window, IDC_COUNT), "0");
    EXPECT_EQ(IsDlgButtonChecked(window, IDC_ENABLED), UINT(BST_CHECKED));
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_MODE, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(IsDlgButtonChecked(window, IDC_LOW), UINT(BST_CHECKED));
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_TRUE(site->status.empty());

    SetDlgItemTextA(window, IDC_CAPTION, "Tank");
    CheckRadioButton(window, IDC_LOW, IDC_HIGH, IDC_HIGH);
    // The radio check alone marks nothing as changed; this click is what makes the page dirty.
    Click(window, IDC_HIGH);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    ASSERT_FALSE(site->status.empty());
    EXPECT_TRUE(site->status.back() & PROPPAGESTATUS_DIRTY);
    // Only the caption and level were changed by the user, so only those are put on both objects.
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_TRUE(site->status.back() & PROPPAGESTATUS_CLEAN);
    for (CPageTestControl* control : {m_first, m_second}) {
        EXPECT_STREQ(control->caption.GetString(), "Tank");
        EXPECT_EQ(control->level, 1);
    }
    // What the user left alone stays each object's own.
    EXPECT_EQ(m_first->countValue, 3);
    EXPECT_EQ(m_second->countValue, 9);

    // Changes dropped with the page are never set.
    SetDlgItemTextA(window, IDC_CAPTION, "Drain");
    // The page is closed without Apply, so "Drain" never reaches the controls.
    ClosePage(page);
    EXPECT_STREQ(m_first->caption.GetString(), "Tank");
    site->Release();
}

TEST_F(PropertyPages, ValueThatDoesNotExchangeOrIsRefusedKeepsThePageDirty)
{
    std::vector<std::string> boxes;
    // Each modal box goes to this hook instead of the screen. Its text is recorded, and the IDOK
    // answer lets Apply return.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        boxes.push_back(loop.text);
        return IDOK;
    });
    IPropertyPage* page = OpenPage(nullptr);
    ASSERT_NE(page, nullptr);
    HWND window = g_lastPage->m_hWnd;
    struct Case
    {
        const char* count;
        const char* box;
    };
    // "x" fails the integer exchange before any property is set. "-4" passes the exchange but
    // PutCount refuses it. Both cases must fail Apply, leave the page dirty and raise exactly one
    // box.
    const Case cases[] = {
        {"x", "Please enter an integer."},
        {"-4", "The property Count could not be set."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        boxes.clear();
        SetDlgItemTextA(window, IDC_COUNT, c.count);
        EXPECT_EQ(page->Apply(), E_FAIL);
        EXPECT_EQ(page->IsPageDirty(), S_OK);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], c.box);
        EXPECT_EQ(m_first->countValue, 3);
    }
    SetDlgItemTextA(window, IDC_COUNT, "12");
    EXPECT_EQ(page->Apply(), S_OK);
    // 12 is applied to every object; the second control is checked because it started at 9.
    EXPECT_EQ(m_second->countValue, 12);
    ClosePage(page);

    // Objects without automation are refused as a whole.
    IPropertyPage* fresh = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_PageTestPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               reinterpret_cast<void**>(&fresh)),
              S_OK);
    CNoteSite* notAutomation = new CNoteSite;
    // CNoteSite exposes no automation, so SetObjects is expected to refuse the whole pair with
    // E_NOINTERFACE.
    IUnknown* objects[] = {Query<IUnknown>(m_first), notAutomation};
    notAutomation->AddRef();
    EXPECT_EQ(fresh->SetObjects(2, objects), E_NOINTERFACE);
    objects[0]->Release();
    notAutomation->Release();
    fresh->Release();
}

TEST_F(PropertyPages, ThePropertiesVerbShowsTheControlsPagesInAFrame)
{
    ISpecifyPropertyPages* specify = Query<ISpecifyPropertyPages>(m_first);
    ASSERT_NE(specify, nullptr);
    CAUUID pages{};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_TRUE(IsEqualGUID(pages.pElems[0], CLSID_PageTestPage));
    CoTaskMemFree(pages.pElems);
    specify->Release();

    struct Case
    {
        int button;
        const char* expected;
    };
    // Cancel leaves the caption "Pump"; OK applies the "Boiler" typed during the loop.
    const Case cases[] = {{IDCANCEL, "Pump"}, {IDOK, "Boiler"}};
    IOleObject* object = Query<IOleObject>(m_first);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        std::string caption;
        int tabs = 0;
        bool applyBefore = true;
        bool applyAfter = false;
        // Runs while the frame's modal loop is open. It records the frame's caption, the tab count
        // of child 0x3020, and whether child 0x3021 is enabled before and after the caption edit.
        // It then clicks the case's button and returns kModalContinue, so the click is what ends
        // the loop.
        SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            char text[64] = {};
            GetWindowTextA(loop.window, text, sizeof text);
            caption = text;
            tabs = int(SendDlgItemMessageA(loop.window, 0x3020, TCM_GETITEMCOUNT, 0, 0));
            applyBefore = IsWindowEnabled(GetDlgItem(loop.window, 0x3021));
            SetDlgItemTextA(g_lastPage->m_hWnd, IDC_CAPTION, "Boiler");
            applyAfter = IsWindowEnabled(GetDlgItem(loop.window, 0x3021));
            Click(loop.window, c.button);
            return kModalContinue;
        });
        EXPECT_EQ(object->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, m_parent, nullptr), S_OK);
        EXPECT_EQ(caption, "Properties");
        EXPECT_EQ(tabs, 1);
        EXPECT_FALSE(applyBefore);
        EXPECT_TRUE(applyAfter);
        EXPECT_STREQ(m_first->caption.GetString(), c.expected);
    }
    object->Release();
}

TEST_F(PropertyPages, FrameLeavesOutPagesThatCannotBeMade)
{
    IUnknown* self = Query<IUnknown>(m_first);
    int tabs = -1;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        tabs = int(SendDlgItemMessageA(loop.window, 0x3020, TCM_GETITEMCOUNT, 0, 0));
        return IDCANCEL;
    });
    // The unmakeable page comes first; the frame is expected to skip it and show one tab.
    const CLSID both[] = {CLSID_PageMissing, CLSID_PageTestPage};
    EXPECT_EQ(OleCreatePropertyFrame(m_parent, 0, 0, u"Pump", 1, &self, 2, both, 0, 0, nullptr), S_OK);
    EXPECT_EQ(tabs, 1);
    const CLSID missing[] = {CLSID_PageMissing};
    // With every page unmakeable, the frame fails as a whole.
    EXPECT_EQ(OleCreatePropertyFrame(m_parent, 0, 0, u"Pump", 1, &self, 1, missing, 0, 0, nullptr), E_FAIL);
    // Only two ids are passed, so a count of kMaxFramePages + 1 must be refused before any id is
    // read.
    EXPECT_EQ(
        OleCreatePropertyFrame(m_parent, 0, 0, u"Pump", 1, &self, kMaxFramePages + 1, both, 0, 0, nullptr),
        E_INVALIDARG);
    // A frame over zero objects is refused.
    EXPECT_EQ(OleCreatePropertyFrame(m_parent, 0, 0, u"Pump", 0, &self, 1, both, 0, 0, nullptr),
              E_INVALIDARG);
    self->Release();
}

TEST_F(PropertyPages, TheFramesHelpIsTheShownPagesOrTheApplicationsAtThePagesHelp)
{
    IUnknown* self = Query<IUnknown>(m_first);
    qxtesting::CHelpRecorder help;
    // offered means the frame's help button exists and is enabled; applicationAsked is how many
    // help calls reach the application.
    const struct
    {
        const char* name;
        CTestPage::EHelp help;
        bool offered;
        size_t applicationAsked;
        int ownShown;
    } cases[] = {
        {"a page that names no help", CTestPage::kNoHelp, false, 0, 0},
        {"a page that leaves it to the frame", CTestPage::kFramesHelp, true, 1, 0},
        {"a page that shows its own", CTestPage::kOwnHelp, true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTestPage::s_help = c.help;
        CTestPage::s_ownHelpShown = 0;
        help.asked.clear();
        // Starts opposite to the expected value, so a hook that never runs fails the check.
        bool offered = !c.offered;
        SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            HWND help = GetDlgItem(loop.window, IDHELP);
            offered = help && IsWindowEnabled(help);
            // Clicked as a user clicks it.
            SendMessageA(help, BM_CLICK, 0, 0);
            return IDCANCEL;
        });
        const CLSID pages[] = {CLSID_PageTestPage};
        EXPECT_EQ(OleCreatePropertyFrame(m_parent, 0, 0, u"Pump", 1, &self, 1, pages, 0, 0, nullptr), S_OK);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(CTestPage::s_ownHelpShown, c.ownShown);
        ASSERT_EQ(help.asked.size(), c.applicationAsked);
        if (!help.asked.empty()) {
            EXPECT_EQ(help.asked[0].file, "pump.hlp");
            EXPECT_EQ(help.asked[0].command, UINT(HELP_CONTEXT));
            EXPECT_EQ(help.asked[0].data, ULONG_PTR(0x20065));
        }
    }
    CTestPage::s_help = CTestPage::kNoHelp;
    self->Release();
}

TEST_F(PropertyPages, TheFramesPictureShowsThePagesOwnControls)
{
    IUnknown* self = Query<IUnknown>(m_first);
    QImage picture;
    RECT edit{};
    std::string text;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        // The frame is grabbed from its backing widget, giving a picture in the frame's own client
        // pixels.
        if (QWidget* widget = WidgetFromHandle(loop.window))
            picture = widget->grab().toImage();
        HWND caption = g_lastPage ? GetDlgItem(g_lastPage->m_hWnd, IDC_CAPTION) : nullptr;
        if (caption) {
            GetWindowRect(caption, &edit);
            // The edit's screen rectangle is mapped into frame client coordinates so it can index
            // pixels of the picture.
            MapWindowPoints(nullptr, loop.window, reinterpret_cast<POINT*>(&edit), 2);
            text = TextOf(g_lastPage->m_hWnd, IDC_CAPTION);
        }
        return IDCANCEL;
    });
    const CLSID pages[] = {CLSID_PageTestPage};
    ASSERT_EQ(OleCreatePropertyFrame(m_parent, 0, 0, u"Pump", 1, &self, 1, pages, 0, 0, nullptr), S_OK);
    self->Release();
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(text, "Pump");
    ASSERT_GT(edit.right - edit.left, 8);
    ASSERT_GT(edit.bottom - edit.top, 8);
    ASSERT_LE(edit.right, picture.width());
    ASSERT_LE(edit.bottom, picture.height());
    // The edit's well is the window colour, not the dialog face, and its text is drawn in it.
    const QRgb well = picture.pixel(edit.right - 4, (edit.top + edit.bottom) / 2);
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    // QRgb is laid out 0xAARRGGBB, while COLORREF is 0x00BBGGRR, so the channels are swapped and
    // alpha is masked off. For example, COLORREF 0x000000FF (red) becomes QRgb 0xFF0000.
    EXPECT_EQ(well & 0xFFFFFF, QRgb(GetRValue(window) << 16 | GetGValue(window) << 8 | GetBValue(window)));
    bool inked = false;
    // Scans the left half of the edit, 2 pixels in from its border, and stops at the first pixel
    // that differs from the well colour.
    for (int y = edit.top + 2; y < edit.bottom - 2 && !inked; ++y) {
        for (int x = edit.left + 2; x < (edit.left + edit.right) / 2 && !inked; ++x)
            inked = (picture.pixel(x, y) & 0xFFFFFF) != (well & 0xFFFFFF);
    }
    EXPECT_TRUE(inked) << "the caption's text is not in the picture";
}

} // namespace

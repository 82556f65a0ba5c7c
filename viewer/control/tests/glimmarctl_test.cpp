// The viewer control as a page hosts it: the parameters and the ready state with its events,
// the safety and border answers, the page's cookie and query, the version checker's calls,
// downloads from the simulated unit's web server (also failing ones), the shared message hook,
// the address the form's communication takes, the loading screen and the context menu.
#include "commtest.h"

#include "control/glimmarctl.h"
#include "control/glimmarocx.h"
#include "control/glimmarview.h"
#include "objects/viewerbundle.h"

#include "testing/bundlemodule.h"

#include "ui/frame.h"

#include "comm/commmanager.h"
#include "comm/station.h"
#include "comm/worker.h"

#include "durnok.h"
#include "unitsim.h"

#include "archive/gzipfile.h"
#include "base/timebase.h"
#include "com/comserver.h"
#include "com/objbase.h"
#include "com/propbag.h"
#include "com/testing/htmlwindowdouble.h"
#include "com/variant.h"
#include "gdi/surface.h"
#include "gdi/wingdi.h"
#include "ui/menu.h"
#include "ui/modal.h"
#include "ui/olecontrol.h"
#include "ui/winhook.h"
#include "ui/winthread.h"

#include <QImage>
#include <QRegion>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using qxtesting::CTestHtmlWindow;
namespace fs = std::filesystem;

namespace {

// Runs the thread's message loop until done returns true, checking done before each wait. Each
// wait lasts at most 20 ms and ends early when input arrives, so posted start messages, timers and
// completions reach their windows. The function returns false once more than timeoutMs has passed
// since the start: with the default of 10000, a condition that never comes true gives up after
// about ten seconds. The 64-bit tick count keeps the subtraction from wrapping.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000)
{
    const uint64_t start = GetTickCount64();
    while (!done()) {
        if (GetTickCount64() - start > timeoutMs)
            return false;
        // With no handles given, available input makes the wait return WAIT_OBJECT_0. A timeout
        // returns WAIT_TIMEOUT and goes back to check done and the clock without dispatching
        // anything.
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0) {
            MSG msg;
            // Drains the whole queue rather than one message, so a burst of posted messages
            // doesn't cost 20 ms apiece.
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    return true;
}

// A registry store and a temporary folder of the program's own, so that the tests' classes
// and the downloads' files are seen by no one else.
struct SPrivateFolders
{
    // mkdtemp fills in the XXXXXX of the pattern in place. If it fails, the constructor returns
    // with root empty and leaves the environment as it was. The variables are set only after the
    // three folders exist, and the overwrite flag replaces any inherited value, so every control
    // and download made later in the process reads these paths.
    SPrivateFolders()
    {
        std::string pattern = (fs::temp_directory_path() / "qxglimmarctl-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        root = pattern;
        fs::create_directories(root / "store");
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "forms");
        setenv("QX_REGISTRY_DIR", (root / "store").c_str(), 1);
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
    }
    // Takes an error code so the removal doesn't throw during static destruction at process exit.
    ~SPrivateFolders()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The downloads' temporary files now in the folder.
    std::vector<std::string> Downloads() const
    {
        // Lists only the entries directly inside tmp whose names begin with "OV". If tmp can't be
        // opened, the directory_iterator constructor throws, which fails the calling test.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / "tmp"))
            if (entry.path().filename().string().starts_with("OV"))
                names.push_back(entry.path().string());
        return names;
    }
    fs::path root;
};

// A function-local static, so the folders and the environment variables are made once, on the
// first call. SetUp calls this before any control exists, and the tree is removed when the process
// ends.
SPrivateFolders& Folders()
{
    static SPrivateFolders s_folders;
    return s_folders;
}

// ---- The version checker's stand-in, under its ProgID -----------------------------------------

DEFINE_GUID(IID_NotExposed, 0x12345678, 0x1234, 0x1234, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78);
// The class id under which the recording version checker is registered and offered. IID_NotExposed
// is an interface id that the safety test expects no interface of the control to answer to.
DEFINE_GUID(CLSID_FakeVersionChecker, 0x5D7A1E20, 0x6B2C, 0x4F3D, 0x9E, 0x41, 0x10, 0x22, 0x33, 0x44, 0x55,
            0x66);

// A process-wide log of the checker's calls, in the order they were made. Each case clears it
// before hosting.
std::vector<std::string>& CheckerCalls()
{
    static std::vector<std::string> s_calls;
    return s_calls;
}

// Records each string property the control sets as "Name=value", plus the window handed over and
// each UpdateProduct call. Every getter and every other method answers E_NOTIMPL, so the recorded
// list is the whole of what the control did with the checker. DispatchMembers is empty, so no
// member can be reached by name through IDispatch.
class CFakeVersionChecker : public CComObjectRoot<CDispatchImpl<CFakeVersionChecker, IVersionChecker>>
{
public:
    static std::span<const CDispatchMember> DispatchMembers() { return {}; }

    HRESULT get_ProductName(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ProductName(BSTR value) override { return Note("ProductName", value); }
    HRESULT get_VersionRequired(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_VersionRequired(BSTR value) override { return Note("VersionRequired", value); }
    HRESULT get_VersionInstalled(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_URL(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_URL(BSTR value) override { return Note("URL", value); }
    HRESULT get_ErrorMessage(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ErrorMessage(BSTR value) override { return Note("ErrorMessage", value); }
    HRESULT get_AutoCheck(LONG*) override { return E_NOTIMPL; }
    HRESULT put_AutoCheck(LONG) override { return E_NOTIMPL; }
    HRESULT get_RequiresUpdate(LONG*) override { return E_NOTIMPL; }
    HRESULT CheckProduct(LONG*) override { return E_NOTIMPL; }
    HRESULT CheckComponentVersion(ComponentVersionType, BSTR, BSTR, BSTR*, LONG*) override
    {
        return E_NOTIMPL;
    }
    HRESULT SetCheckCookie() override { return E_NOTIMPL; }
    HRESULT get_CheckCookie(LONG*) override { return E_NOTIMPL; }
    HRESULT get_CurrentUrl(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_CurrentUrl(BSTR) override { return E_NOTIMPL; }
    HRESULT UpdateProduct() override
    {
        CheckerCalls().push_back("UpdateProduct");
        return S_OK;
    }
    HRESULT get_HtmlWindow(IDispatch**) override { return E_NOTIMPL; }
    HRESULT put_HtmlWindow(IDispatch* value) override
    {
        // Records only whether a window was passed, as "page" or "none", so the expected lists
        // don't depend on a pointer value.
        CheckerCalls().push_back(std::string("HtmlWindow=") + (value ? "page" : "none"));
        return S_OK;
    }
    HRESULT get_Language(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Language(BSTR) override { return E_NOTIMPL; }
    HRESULT get_hWnd(LONG*) override { return E_NOTIMPL; }
    HRESULT put_hWnd(LONG) override { return E_NOTIMPL; }
    HRESULT IsModuleRunning(BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT CheckComponentVersion2(ComponentVersionType, BSTR, BSTR, VARIANT*, LONG*) override
    {
        return E_NOTIMPL;
    }

private:
    // The value is converted to UTF-8 after the "=". An empty text gives just "Name=", as in the
    // "ErrorMessage=" and "URL=" entries that the unfilled-template cases expect.
    static HRESULT Note(const char* name, BSTR value)
    {
        CheckerCalls().push_back(std::string(name) + "=" + Utf8FromBstr(value));
        return S_OK;
    }
};

// Offers a class object of this program under clsid while it lives.
class CProcessClass
{
public:
    // Creates the factory through its static Create, asking for IID_IUnknown, and registers it
    // with COM for in-process creation. The local reference is then released, so COM's
    // registration is what keeps the factory alive. If creation or registration fails, m_cookie
    // stays 0 and Offered reports false, which SetUp and the tests assert on.
    template <class Factory> static CProcessClass Of(REFCLSID clsid)
    {
        CProcessClass made;
        IUnknown* factory = nullptr;
        if (SUCCEEDED(Factory::Create(IID_IUnknown, reinterpret_cast<void**>(&factory)))) {
            CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, 0, &made.m_cookie);
            factory->Release();
        }
        return made;
    }
    // Takes the cookie and leaves 0 in the source, so only one destructor revokes the
    // registration. Declaring this move constructor also removes the implicit copy, so a
    // registration can't be revoked twice.
    CProcessClass(CProcessClass&& other) noexcept : m_cookie(std::exchange(other.m_cookie, 0)) {}
    // The class stays offered only while this object lives. SetUp keeps the control's class in
    // m_class until TearDown resets it, and the tests keep their checker and identity classes in
    // locals for the length of the test.
    ~CProcessClass()
    {
        if (m_cookie)
            CoRevokeClassObject(m_cookie);
    }
    bool Offered() const { return m_cookie != 0; }

private:
    // Private, so Of is the only way to make one.
    CProcessClass() = default;
    DWORD m_cookie = 0;
};

// ---- The page ---------------------------------------------------------------------------------

// The page's container window: notes the controls' ready states.
class CPageWindow : public CWnd
{
public:
    // The value carried by each ready-state-change event, in the order the events were fired. It
    // is kept for the page's lifetime, so a test that hosts more than once clears it first.
    std::vector<LONG> readyStates;

    // Events from hosted controls reach the container as CN_EVENT command messages, and every
    // other code goes to the base class. Only a ready-state change with exactly one argument is
    // recorded, read as lVal. TRUE is returned for every event, so none is handled any further.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override
    {
        if (code != int(CN_EVENT))
            return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
        auto* event = static_cast<AFX_EVENT*>(extra);
        if (event->m_dispid == DISPID_READYSTATECHANGE && event->m_pDispParams->cArgs == 1)
            readyStates.push_back(event->m_pDispParams->rgvarg[0].lVal);
        return TRUE;
    }
};

// One hosted control: wnd is the container-side window object the site creates the control into,
// and site holds the test's reference to the site. Destroy may run any number of times. The
// exchange empties site before the control is destroyed, so a second call, or the destructor after
// an explicit Destroy, does nothing.
struct SHosted
{
    CWnd wnd;
    COleControlSite* site = nullptr;

    ~SHosted() { Destroy(); }
    void Destroy()
    {
        if (COleControlSite* held = std::exchange(site, nullptr)) {
            // The control is destroyed while the site still holds a reference; only then is that
            // reference dropped.
            held->DestroyControl();
            held->InternalRelease();
        }
    }
    CGlimmarCtl* Control() const
    {
        // Finds the control's object through the site's window. FromHandlePermanent gives null for
        // a window without a permanent object, and the dynamic_cast gives null for any other
        // class, so View and Document also end in null rather than a wrong type.
        return site ? dynamic_cast<CGlimmarCtl*>(CWnd::FromHandlePermanent(site->GetWindow())) : nullptr;
    }
    CGlimmarOcxView* View() const
    {
        CGlimmarCtl* control = Control();
        return control ? dynamic_cast<CGlimmarOcxView*>(control->GetActiveView()) : nullptr;
    }
    CGlimmarOcxDoc* Document() const
    {
        CGlimmarOcxView* view = View();
        return view ? view->GetOcxDoc() : nullptr;
    }
    // Answers -1 when nothing is hosted. -1 never equals READYSTATE_COMPLETE, so UntilComplete
    // times out instead of passing on an empty host.
    LONG ReadyState() const
    {
        CGlimmarCtl* control = Control();
        return control ? control->GetReadyState() : -1;
    }
};

using Params = std::vector<std::pair<std::string, std::string>>;

// A visible page window with one or two hosted viewer controls. SetUp makes the private folders
// before anything can create a control, offers the control's class under CLSID_GlimmarOcx, and
// builds a default page for "unit:8080". TearDown undoes this in reverse.
class ViewerControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Folders();
        m_class.emplace(CProcessClass::Of<COleControlFactory<CGlimmarCtl>>(CLSID_GlimmarOcx));
        ASSERT_TRUE(m_class->Offered());
        ASSERT_TRUE(m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400,
                                    nullptr, nullptr));
        m_window = CTestHtmlWindow::Create("unit:8080", "http://unit:8080/forms/start.htm");
        ASSERT_TRUE(m_window);
        // Every modal loop is answered at once, so no test blocks. A message box is recorded as
        // "caption: text" and answered IDOK, a menu returns 0 (nothing picked), and any other loop
        // gets IDCANCEL. Several tests replace this hook with one of their own.
        SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind == EModalKind::MessageBox) {
                m_boxes.push_back(loop.caption + ": " + loop.text);
                return IDOK;
            }
            if (loop.kind == EModalKind::Menu)
                return 0;
            return IDCANCEL;
        });
    }
    // The controls go before the page window that parents them, then the hook and the class
    // registration are removed. The process-wide communication settings, which several tests
    // change, are reset to their defaults.
    void TearDown() override
    {
        m_first.Destroy();
        m_second.Destroy();
        m_page.DestroyWindow();
        SetModalLoopHook(nullptr);
        m_class.reset();
        ComManagerInstance().m_settings = SCommSettings();
    }
    ::testing::AssertionResult Host(SHosted& hosted, const Params& params, bool onPage = true,
                                    const RECT& rect = CRect(10, 10, 310, 210))
    {
        // The site is parented to the page window. Only when onPage is set does the page's
        // document become its container, so with false the control has no page to read a cookie,
        // query or element from.
        hosted.site = new COleControlSite(&m_page);
        if (onPage)
            hosted.site->SetContainer(static_cast<IOleContainer*>(m_window->Document()));
        // The params reach the control through a property bag, as a page's param elements would.
        // Each pair is one property name and its text.
        IPropertyBag* bag = CreatePropertyBag(params);
        const HRESULT hr = hosted.site->CreateControl(&hosted.wnd, CLSID_GlimmarOcx, "viewer",
                                                      WS_CHILD | WS_VISIBLE, rect, 0x7001, bag);
        bag->Release();
        // On failure, the site's reference is dropped and hosted is left empty, so its later
        // Destroy does nothing. The HRESULT is reported in hex in the assertion's message.
        if (FAILED(hr)) {
            hosted.site->InternalRelease();
            hosted.site = nullptr;
            return ::testing::AssertionFailure() << "creation failed: " << std::hex << hr;
        }
        return ::testing::AssertionSuccess();
    }
    bool UntilComplete(const SHosted& hosted, DWORD timeoutMs = 10000)
    {
        return PumpUntil([&] { return hosted.ReadyState() == READYSTATE_COMPLETE; }, timeoutMs);
    }

    // Held in an optional so that SetUp registers the class only after the folders exist, and
    // TearDown revokes it at a chosen point rather than at the fixture's destruction.
    std::optional<CProcessClass> m_class;
    CPageWindow m_page;
    CComPtr<CTestHtmlWindow> m_window;
    SHosted m_first;
    SHosted m_second;
    std::vector<std::string> m_boxes;
};

// Checks the ready state's three values and their events, and that the control holds a frame and a
// view that follow its size.
TEST_F(ViewerControlTest, ReadyStateGoesFromMadeToLoadedToCompleteWithItsEvents)
{
    {
        // A control made directly, without a site or a property bag, is still uninitialized.
        CGlimmarCtl made;
        EXPECT_EQ(made.GetReadyState(), READYSTATE_UNINITIALIZED);
    }
    // No document: nothing to download, complete from the start message.
    ASSERT_TRUE(Host(m_first, {{"Durnok", "0"}}));
    // LOADING has already been fired inside Host, before any message was pumped. COMPLETE comes
    // only once the loop below runs the control's start message, and exactly these two events
    // arrive.
    EXPECT_EQ(m_page.readyStates, std::vector<LONG>({READYSTATE_LOADING}));
    ASSERT_TRUE(UntilComplete(m_first));
    EXPECT_EQ(m_page.readyStates, std::vector<LONG>({READYSTATE_LOADING, READYSTATE_COMPLETE}));
    EXPECT_TRUE(m_boxes.empty());
    // The frame and its view stand in the control, with an empty document.
    CGlimmarCtl* control = m_first.Control();
    ASSERT_NE(control->GetFrame(), nullptr);
    ASSERT_NE(m_first.Document(), nullptr);
    EXPECT_FALSE(m_first.Document()->HasForm());
    EXPECT_EQ(control->GetDocument(), m_first.Document());
    CRect client, frame;
    control->GetClientRect(&client);
    control->GetFrame()->GetClientRect(&frame);
    EXPECT_EQ(frame.Size(), client.Size());
    // The resize happens after completion; the frame's client area must follow it, and not only
    // match the size the control was created with.
    control->MoveWindow(0, 0, 240, 120, TRUE);
    control->GetFrame()->GetClientRect(&frame);
    control->GetClientRect(&client);
    EXPECT_EQ(frame.Size(), client.Size());
}

// For each interface, the options supported are always 3, both bits, while the options enabled
// name the one option that interface allows. Setting that option alone answers setOwn. Clearing
// with 0,0 always answers S_OK, and asking for both bits answers E_FAIL for every interface.
TEST_F(ViewerControlTest, SafetyOptionsAnswerPerInterface)
{
    ASSERT_TRUE(Host(m_first, {}));
    IObjectSafety* safety = nullptr;
    ASSERT_EQ(m_first.site->GetControlUnknown()->QueryInterface(IID_IObjectSafety,
                                                                reinterpret_cast<void**>(&safety)),
              S_OK);
    struct SCase
    {
        const IID* iid;
        HRESULT get;
        DWORD enabled;
        HRESULT setOwn; // setting the enabled option alone
    };
    const SCase cases[] = {
        {&IID_IDispatch, S_OK, INTERFACESAFE_FOR_UNTRUSTED_CALLER, S_OK},
        {&IID_IPersistPropertyBag, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA, S_OK},
        {&IID_IPersistStreamInit, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA, S_OK},
        {&IID_IPersistStorage, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA, S_OK},
        {&IID_IPersistMemory, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA, S_OK},
        {&IID_IOleObject, E_NOINTERFACE, 0, E_FAIL},
        {&IID_NotExposed, E_NOINTERFACE, 0, E_FAIL},
    };
    for (const SCase& c : cases) {
        DWORD supported = 0, enabled = 0;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(*c.iid, &supported, &enabled), c.get);
        // 3 is INTERFACESAFE_FOR_UNTRUSTED_CALLER (1) together with
        // INTERFACESAFE_FOR_UNTRUSTED_DATA (2). It is expected even when the call answers
        // E_NOINTERFACE.
        EXPECT_EQ(supported, 3u);
        EXPECT_EQ(enabled, c.enabled);
        // An interface with no allowed option tries the caller option instead. IID_IOleObject thus
        // sets 1,1 and expects E_FAIL, while IID_IDispatch sets its own 1,1 and expects S_OK.
        const DWORD own = c.enabled ? c.enabled : INTERFACESAFE_FOR_UNTRUSTED_CALLER;
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*c.iid, own, own), c.setOwn);
        // Clearing after each case returns the control to no options, so one case's setting can't
        // carry into the next.
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*c.iid, 0, 0), S_OK);
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*c.iid, 3, 3), E_FAIL);
    }
    DWORD supported = 0;
    // A null pointer for the enabled options is refused with E_POINTER rather than written
    // through.
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr), E_POINTER);
    safety->Release();
}

// Each case builds its own page and control. The border is removed when the document path is a
// link file, when NoBorder is exactly "TRUE", when the page's element has border "0" or a border
// attribute with no value, or when the page itself is a link file. Any other text, "1", a
// non-number, a missing attribute or no page at all keeps the border.
TEST_F(ViewerControlTest, TheBorderFollowsTheDocumentTheParameterAndThePagesElement)
{
    using qxtesting::TestAttributes;
    struct SCase
    {
        const char* name;
        Params params;
        std::optional<TestAttributes> element; // the page's "Orvane" element
        bool onPage;
        BOOL noBorder;
        std::string pageUrl = "http://unit:8080/forms/start.htm";
    };
    const SCase cases[] = {
        {"a link file", {{"DocumentPath", "http://unit:8080/start.SVK"}}, {}, true, TRUE},
        {"NoBorder true", {{"NoBorder", "TRUE"}}, {}, true, TRUE},
        {"NoBorder other", {{"NoBorder", "yes"}}, {}, true, FALSE},
        {"border 0", {}, TestAttributes{{"border", "0"}}, true, TRUE},
        {"border 1", {}, TestAttributes{{"border", "1"}}, true, FALSE},
        {"border without value", {}, TestAttributes{{"border", std::nullopt}}, true, TRUE},
        {"border not a number", {}, TestAttributes{{"border", "thick"}}, true, FALSE},
        {"no border attribute", {}, TestAttributes{{"width", "0"}}, true, FALSE},
        {"no page", {}, {}, false, FALSE},
        {"the page is a link file", {}, {}, true, TRUE, "http://unit:8080/forms/plant.svk"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page per case, made before hosting, so an element added for one case doesn't
        // reach the next.
        m_window = CTestHtmlWindow::Create("unit:8080", c.pageUrl);
        if (c.element)
            m_window->Document()->AddElement("Orvane", *c.element);
        Params params = c.params;
        // "Durnok" "0" is added to every case's own params.
        params.emplace_back("Durnok", "0");
        SHosted hosted;
        ASSERT_TRUE(Host(hosted, params, c.onPage));
        CGlimmarCtl* control = hosted.Control();
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->HasNoBorder(), c.noBorder);
        // For a page URL ending in ".svk", the document path must be that page URL itself, with no
        // DocumentPath param given.
        if (c.pageUrl.ends_with(".svk")) { // the browser shows the link file through the control
            EXPECT_EQ(std::string(control->GetDocumentPath().GetString()), c.pageUrl);
        }
        auto* frame = dynamic_cast<CGlimmarOcxFrame*>(control->GetFrame());
        ASSERT_NE(frame, nullptr);
        // The frame's own flag mirrors the control's answer as 1 or 0.
        EXPECT_EQ(frame->m_noBorder, c.noBorder ? 1 : 0);
        if (c.noBorder) {
            // The window style is checked only when the border is meant to be gone.
            EXPECT_EQ(::GetWindowLongA(frame->m_hWnd, GWL_STYLE) & WS_BORDER, 0);
        }
        // Let the start message come before the control goes.
        ASSERT_TRUE(UntilComplete(hosted));
        // Clears the boxes so no message from one case carries into the next.
        m_boxes.clear();
    }
}

// Tests the page-text helpers on their own, without a control. The user id is the value of a
// cookie named userid, matched regardless of case, with spaces around name and value trimmed and
// percent escapes decoded. For example, "%7BA1%2DB2%7D" gives "{A1-B2}". A name that only starts
// with userid, or a value that contains it, doesn't count, and an escape with one digit stays as
// written.
TEST(ViewerControlPage, CookieQueryAndBrowserTexts)
{
    struct SCookie
    {
        const char* cookie;
        const char* user;
    };
    const SCookie cookies[] = {
        {"userid=%7BA1%2DB2%7D", "{A1-B2}"},
        {"theme=dark; UserID = jo%20e ;x=1", "jo e"},
        {"a=1;userid=", ""},
        {"useridx=7; other=userid", ""},
        {"userid=%4", "%4"}, // an incomplete escape stays
        {"", ""},
    };
    for (const SCookie& c : cookies)
        EXPECT_EQ(std::string(UserIdOfCookie(c.cookie).GetString()), c.user) << c.cookie;

    struct SQuery
    {
        const char* url;
        const char* host;
    };
    // The host name is read from the query only when the HostName parameter, matched regardless of
    // case, is quoted on both sides, and the quotes are dropped. An unquoted or half-quoted value
    // gives an empty text. A "#" ends the query, so a fragment is neither searched nor taken into
    // the value.
    const SQuery queries[] = {
        {"http://unit/start.htm?HostName='10.0.0.7'", "10.0.0.7"},
        {"http://unit/start.htm?x=1&HOSTNAME='Plant.Local'#top", "Plant.Local"},
        {"http://unit/start.htm?hostname=10.0.0.7", ""},
        {"http://unit/start.htm?hostname='10.0.0.7", ""},
        {"http://unit/start.htm#HostName='a'", ""},
        {"http://unit/start.htm", ""},
    };
    for (const SQuery& q : queries)
        EXPECT_EQ(std::string(HostNameOfQuery(QueryOfUrl(q.url)).GetString()), q.host) << q.url;

    struct SParts
    {
        const char* url;
        const char* protocol;
        const char* path;
    };
    // The protocol keeps its colon, and the path stops before "?" or "#". Text with no scheme has
    // an empty protocol, and its whole text up to "?" is the path, spaces included. A bare host
    // gives an empty path, and an empty text gives both empty.
    const SParts parts[] = {
        {"http://unit:8080/forms/a.htm?x=1#top", "http:", "/forms/a.htm"},
        {"https://unit", "https:", ""},
        {"file:///home/op/a.dfn", "file:", "/home/op/a.dfn"},
        {"forms/a.htm", "", "forms/a.htm"},
        {"/a b/c?d", "", "/a b/c"},
        {"", "", ""},
    };
    for (const SParts& p : parts) {
        EXPECT_EQ(std::string(ProtocolOfUrl(p.url).GetString()), p.protocol) << p.url;
        EXPECT_EQ(std::string(PathnameOfUrl(p.url).GetString()), p.path) << p.url;
    }

    // The version is the number that follows the browser token inside the compatible part, 5.5
    // here. Text without that token, an empty text, or the token alone without a number all give
    // -1.
    EXPECT_DOUBLE_EQ(BrowserVersionOfText("4.0 (compatible; MSIE 5.5; Windows)"), 5.5);
    EXPECT_DOUBLE_EQ(BrowserVersionOfText("5.0 (X11; Linux)"), -1);
    EXPECT_DOUBLE_EQ(BrowserVersionOfText(""), -1);
    EXPECT_DOUBLE_EQ(BrowserVersionOfText("MSIE"), -1);
}

TEST_F(ViewerControlTest, TheVersionCheckerIsToldInOrderOrNotCreatedAtAll)
{
    // Registers the checker's ProgID under CLSID_FakeVersionChecker, then offers that class's
    // object in this process. A control that creates the checker by ProgID thus gets the recording
    // object, whose calls land in CheckerCalls.
    ASSERT_EQ(RegisterComClass(CLSID_FakeVersionChecker, "Quillmark.VersionChecker", nullptr, "Fake",
                               "Apartment", "/nonexistent/fakechecker.so"),
              S_OK);
    CProcessClass checker =
        CProcessClass::Of<CComClassFactory<CFakeVersionChecker>>(CLSID_FakeVersionChecker);
    ASSERT_TRUE(checker.Offered());
    struct SCase
    {
        const char* name;
        Params params;
        bool onPage;
        std::vector<std::string> calls;
    };
    // When the checker is used, the calls come in a fixed order: ProductName, VersionRequired,
    // ErrorMessage, URL, the page's window, then UpdateProduct. A param still holding its
    // page-template placeholder is passed on as empty text, and "none" replaces the window when
    // there is no page. With "Durnok" "0", or with no VersionRequired, no call is made at all.
    const SCase cases[] = {
        {"page template unfilled",
         {{"VersionRequired", "12.1"},
          {"UpdateMessage", "__OVR_UPDATE_MESSAGE__"},
          {"UpdateURL", "http://up/"}},
         true,
         {"ProductName=OrvaneViewer", "VersionRequired=12.1", "ErrorMessage=", "URL=http://up/",
          "HtmlWindow=page", "UpdateProduct"}},
        {"no page",
         {{"VersionRequired", "12.1"}, {"UpdateMessage", "Old"}, {"UpdateURL", "__OVR_UPDATE_URL__"}},
         false,
         {"ProductName=OrvaneViewer", "VersionRequired=12.1", "ErrorMessage=Old", "URL=", "HtmlWindow=none",
          "UpdateProduct"}},
        {"checker switched off", {{"VersionRequired", "12.1"}, {"Durnok", "0"}}, true, {}},
        {"no version required", {{"UpdateMessage", "Old"}}, true, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckerCalls().clear();
        SHosted hosted;
        ASSERT_TRUE(Host(hosted, c.params, c.onPage));
        ASSERT_TRUE(UntilComplete(hosted));
        // Waiting for COMPLETE first means every call the start makes has been recorded before the
        // comparison.
        EXPECT_EQ(CheckerCalls(), c.calls);
    }
    // The registration is removed so the ProgID doesn't outlive this test in the private store.
    UnregisterComClass(CLSID_FakeVersionChecker, "Quillmark.VersionChecker", nullptr);
}

// Taking the count at the start allows for other users of the hook. Each hosted control adds one
// use and each destroyed control removes one, so the count returns to where it began after the
// last control goes.
TEST_F(ViewerControlTest, TwoControlsShareTheThreadsMessageHook)
{
    const int before = CThreadMessageHook::UseCount();
    ASSERT_TRUE(Host(m_first, {{"Durnok", "0"}}));
    ASSERT_TRUE(Host(m_second, {{"Durnok", "0"}}, true, CRect(320, 10, 480, 110)));
    EXPECT_EQ(CThreadMessageHook::UseCount(), before + 2);
    ASSERT_TRUE(UntilComplete(m_first));
    ASSERT_TRUE(UntilComplete(m_second));
    // Each has its own template, frame and document.
    EXPECT_NE(m_first.Control()->GetFrame(), m_second.Control()->GetFrame());
    EXPECT_NE(m_first.Document(), m_second.Document());
    m_first.Destroy();
    EXPECT_EQ(CThreadMessageHook::UseCount(), before + 1);
    m_second.Destroy();
    EXPECT_EQ(CThreadMessageHook::UseCount(), before);
}

} // namespace

namespace {

// A form of the given type as the designer stores it, in the unit's forms folder.
void WriteForm(const fs::path& path, DWORD type, bool gzip)
{
    // A document with its page, in a frame as the designer has it.
    auto* doc = new CGlimmarDoc;
    // The document's type is set before the frame makes the view, so the serialized form carries
    // the given type.
    doc->m_type = type;
    CCreateContext context;
    // The create context gives the frame both the view class and the document, so the frame's
    // creation makes the view and attaches it to doc.
    context.m_pNewViewClass = RUNTIME_CLASS(CGlimmarView);
    context.m_pCurrentDoc = doc;
    auto* frame = new CFrameWnd;
    // ASSERT macros need a void return here. A failure leaves only this function and marks the
    // current test failed.
    ASSERT_TRUE(frame->Create(nullptr, "Form", WS_OVERLAPPEDWINDOW, CRect(0, 0, 320, 240), nullptr, nullptr,
                              0, &context));
    auto* view = dynamic_cast<CGlimmarView*>(doc->GetRunView());
    ASSERT_NE(view, nullptr);
    doc->CreateFrameOb();
    // The frame object and the view's record have to be ready before Serialize, which stores the
    // document with its page.
    view->m_record.Ready(view, doc->GetFrameOb());
    // The bytes are taken while the frame and view still exist, and only then is the frame
    // destroyed.
    const Bytes bytes = StoreWith([&](CArchive& ar) { doc->Serialize(ar); });
    frame->DestroyWindow();
    // For a compressed form, the plain bytes go to path with ".plain" added, and path receives the
    // deflated copy.
    const fs::path plain = gzip ? fs::path(path.string() + ".plain") : path;
    std::ofstream(plain, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (gzip) {
        CFile source(plain.c_str(), CFile::modeRead);
        CFile target(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CGzipFile::Deflate(source, target);
        // Both files are closed before the plain copy is removed, so the deflated file is complete
        // on disk and the temporary one is gone.
        source.Close();
        target.Close();
        fs::remove(plain);
    }
}

// Adds a simulated unit whose web server serves the private forms folder. SetUp writes three
// type-2 forms: one plain, one gzip-compressed and a third plain one that a case caps by size.
class ViewerControlDownloadTest : public ViewerControlTest
{
protected:
    void SetUp() override
    {
        ViewerControlTest::SetUp();
        const fs::path forms = Folders().root / "forms";
        WriteForm(forms / "plant.dfn", 2, false);
        WriteForm(forms / "packed.dfn", 2, true);
        WriteForm(forms / "large.dfn", 2, false);
        unitsim::CUnitSimOptions options;
        options.formsDir = forms.string();
        ASSERT_TRUE(m_unit.Start(options));
    }
    // The base TearDown destroys the controls first; only then is the unit stopped.
    void TearDown() override
    {
        ViewerControlTest::TearDown();
        m_unit.Stop();
    }
    // A full URL on the loopback address at the port the unit's web server took, so tests don't
    // depend on a fixed port.
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_unit.HttpPort()) + path;
    }
    // Host and port with no scheme, the form in which the page names its host and the control
    // reports its server address.
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_unit.HttpPort()); }

    unitsim::CUnitSim m_unit;
};

// Hosts each form by a path relative to a page served from the unit, once plain and once
// compressed.
TEST_F(ViewerControlDownloadTest, AFormFromTheUnitOpensPlainOrCompressed)
{
    for (const char* name : {"/plant.dfn", "/packed.dfn"}) {
        SCOPED_TRACE(name);
        m_window = CTestHtmlWindow::Create(Address(), Url("/index.htm"));
        m_page.readyStates.clear();
        SHosted hosted;
        ASSERT_TRUE(Host(hosted, {{"DocumentPath", name}, {"Durnok", "0"}}));
        ASSERT_TRUE(UntilComplete(hosted));
        // Exactly LOADING then COMPLETE, with no further state for the download in between.
        EXPECT_EQ(m_page.readyStates, std::vector<LONG>({READYSTATE_LOADING, READYSTATE_COMPLETE}));
        CGlimmarCtl* control = hosted.Control();
        ASSERT_NE(hosted.Document(), nullptr);
        // The first message box, if any, explains a failure to open.
        EXPECT_TRUE(hosted.Document()->HasForm()) << (m_boxes.empty() ? "" : m_boxes[0]);
        EXPECT_EQ(control->GetDocument(), hosted.Document());
        // A form that came from a server isn't serverless, and the control's server address is the
        // page's host and port.
        EXPECT_FALSE(hosted.Document()->m_serverLess);
        EXPECT_EQ(std::string(control->GetServerAddress().GetString()), Address());
        // Read whole at the open: its copy is gone, so a viewer that is killed leaves nothing.
        EXPECT_TRUE(Folders().Downloads().empty());
        EXPECT_EQ(control->GetProgress(), 100u);
        // The reload opens the same download into the same document, from a copy of its own.
        CGlimmarOcxDoc* document = hosted.Document();
        // The reload is sent synchronously, so right after this call the same document object
        // holds the form again and no "OV" file is left behind.
        control->SendMessage(WM_COMMAND, ID_GLIMMAR_RELOAD, 0);
        EXPECT_EQ(hosted.Document(), document);
        EXPECT_TRUE(document->HasForm());
        EXPECT_TRUE(Folders().Downloads().empty());
        hosted.Destroy();
        EXPECT_TRUE(Folders().Downloads().empty());
    }
}

// A redirect fault on "/moved.dfn" points at the compressed form. The control first opens the
// plain form by its absolute URL, then the test sets "src" through IDispatch by name, as a page
// script would.
TEST_F(ViewerControlDownloadTest, ANewDocumentPathReplacesTheDownloadAndARedirectNamesTheFinalServer)
{
    unitsim::CHttpFault redirect;
    redirect.path = "/moved.dfn";
    redirect.kind = unitsim::HttpFaultKind::Redirect;
    redirect.location = Url("/packed.dfn");
    m_unit.InjectHttpFault(redirect);
    m_window = CTestHtmlWindow::Create(Address(), Url("/index.htm"));
    ASSERT_TRUE(Host(m_first, {{"DocumentPath", Url("/plant.dfn")}, {"Durnok", "0"}}));
    ASSERT_TRUE(UntilComplete(m_first));
    CGlimmarCtl* control = m_first.Control();
    ASSERT_TRUE(m_first.Document()->HasForm());

    // Set as a page's script does.
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(ComQuery(m_first.site->GetControlUnknown(), &dispatch), S_OK);
    VARIANT path;
    VariantInit(&path);
    path.vt = VT_BSTR;
    path.bstrVal = BstrFromUtf8("/moved.dfn");
    ASSERT_EQ(InvokeByName(dispatch, "src", DISPATCH_PROPERTYPUT, {&path, 1}, nullptr), S_OK);
    VariantClear(&path);
    dispatch->Release();
    // Setting the property drops the old download and returns the ready state to LOADING within
    // the call itself, before any message is pumped.
    EXPECT_FALSE(control->GetDataPath().HasDownload());
    EXPECT_EQ(control->GetReadyState(), READYSTATE_LOADING);
    ASSERT_TRUE(UntilComplete(m_first));
    // The document path stays as the script gave it, while the data path's URL records where the
    // redirect ended.
    EXPECT_EQ(std::string(control->GetDocumentPath().GetString()), "/moved.dfn");
    EXPECT_EQ(std::string(control->GetDataPath().m_url.GetString()), Url("/packed.dfn"));
    EXPECT_TRUE(m_first.Document()->HasForm());
    EXPECT_TRUE(Folders().Downloads().empty());
}

// Each way a download can fail ends the same way: COMPLETE, exactly one message box, no form and
// no "OV" file left. The failures are a server that stops sending, a reset, a missing file, a 404
// status, a body cut short, a form larger than the limit, and a local path asked for from a page
// on a server.
TEST_F(ViewerControlDownloadTest, AFailedDownloadEndsCompleteWithOneReportAndNoFile)
{
    using unitsim::HttpFaultKind;
    struct SCase
    {
        const char* name;
        std::optional<HttpFaultKind> fault;
        const char* path;
        size_t maxBytes;
    };
    const SCase cases[] = {
        {"stalled", HttpFaultKind::Stall, "/plant.dfn", 0},
        {"reset", HttpFaultKind::Reset, "/plant.dfn", 0},
        {"not found", {}, "/missing.dfn", 0},
        {"404", HttpFaultKind::Status, "/plant.dfn", 0},
        {"cut", HttpFaultKind::Truncate, "/plant.dfn", 0},
        {"oversized", {}, "/large.dfn", 16},
        {"a local file from a remote page", {}, "/etc/hostname", 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.clear();
        // Faults are cleared per case so one case's fault can't act on the next case's path. The
        // status 404 is read only by the Status kind.
        m_unit.ClearFaults();
        if (c.fault) {
            unitsim::CHttpFault fault;
            fault.path = c.path;
            fault.kind = *c.fault;
            fault.status = 404;
            m_unit.InjectHttpFault(fault);
        }
        m_window = CTestHtmlWindow::Create(Address(), Url("/index.htm"));
        SHosted hosted;
        ASSERT_TRUE(Host(hosted, {{"DocumentPath", c.path}, {"Durnok", "0"}}));
        // Before the start message opens the download.
        hosted.Control()->GetDataPath().m_idleTimeout = std::chrono::milliseconds(300);
        // A maxBytes of 0 keeps the control's own limit. 16 makes the large form too big.
        if (c.maxBytes)
            hosted.Control()->GetDataPath().m_maxBytes = c.maxBytes;
        ASSERT_TRUE(UntilComplete(hosted));
        EXPECT_EQ(m_boxes.size(), 1u);
        EXPECT_FALSE(hosted.Document()->HasForm());
        EXPECT_TRUE(Folders().Downloads().empty());
    }
}

} // namespace

namespace {

// Adds "web.dfn", a form of type 1, beside the type-2 forms of the download fixture.
class ViewerControlFormTest : public ViewerControlDownloadTest
{
protected:
    void SetUp() override
    {
        ViewerControlDownloadTest::SetUp();
        WriteForm(Folders().root / "forms" / "web.dfn", 1, false);
    }
};

// Each case checks where the form's communication goes and by which means. Type 1 uses HTTP: to
// the page's host and port when the form comes from the unit, or "localhost" for a local file.
// Type 2 uses a socket to the host alone, without the web port. A quoted hostname in the page's
// query overrides both. The mode is always 1, and the document's communication thread exists.
TEST_F(ViewerControlFormTest, TheUnitsAddressComesFromThePageTheStationOrTheFormsServer)
{
    struct SCase
    {
        const char* name;
        std::string pageUrl; // empty: no page
        std::string document;
        const char* address; // empty: the form's server
        int type;
    };
    const std::string local = (Folders().root / "forms" / "web.dfn").string();
    const SCase cases[] = {
        {"type 1 from the unit", Url("/index.htm"), "/web.dfn", "", kCommTypeHttp},
        {"type 1 from a file", "", local, "localhost", kCommTypeHttp},
        {"the page names the host", Url("/index.htm?hostname='127.0.0.9'"), "/web.dfn", "127.0.0.9",
         kCommTypeHttp},
        {"type 2 from the unit", Url("/index.htm"), "/plant.dfn", "127.0.0.1", kCommTypeSocket},
        {"type 2 with the page's host", Url("/index.htm?HostName='127.0.0.9'"), "/plant.dfn", "127.0.0.9",
         kCommTypeSocket},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The process-wide settings are reset per case, so the address checked is the one this
        // case's start wrote.
        ComManagerInstance().m_settings = SCommSettings();
        m_window = CTestHtmlWindow::Create(Address(), c.pageUrl);
        SHosted hosted;
        ASSERT_TRUE(Host(hosted, {{"DocumentPath", c.document}, {"Durnok", "0"}}, !c.pageUrl.empty()));
        ASSERT_TRUE(UntilComplete(hosted));
        ASSERT_TRUE(hosted.Document()->HasForm());
        const SCommSettings& settings = ComManagerInstance().m_settings;
        EXPECT_EQ(std::string(settings.m_address.GetString()), *c.address ? c.address : Address());
        EXPECT_EQ(settings.m_type, c.type);
        EXPECT_EQ(settings.m_mode, 1);
        EXPECT_NE(hosted.Document()->GetThread(), nullptr); // communication started
    }
}

TEST_F(ViewerControlFormTest, AStationPortOtherThan502GoesIntoTheAddress)
{
    m_window = CTestHtmlWindow::Create(Address(), Url("/index.htm"));
    ASSERT_TRUE(Host(m_first, {{"DocumentPath", "/plant.dfn"}, {"Durnok", "0"}}));
    ASSERT_TRUE(UntilComplete(m_first));
    CGlimmarOcxDoc* document = m_first.Document();
    ASSERT_TRUE(document->HasForm());
    // The document may have no default station yet, so one is created for the port to be set on.
    CStation* station = document->m_stations.GetDefaultStation();
    if (!station)
        station = document->m_stations.CreateDefaultStation();
    ASSERT_NE(station, nullptr);
    struct SCase
    {
        DWORD flag;
        LONG port;
        const char* hostName;
        const char* address;
    };
    const SCase cases[] = {
        {1, 502, "", "10.1.1.1:600"}, {1, 1502, "", "10.1.1.1:1502"},    {0, 1502, "", "10.1.1.1:600"},
        {1, 0, "", "10.1.1.1:600"},   {1, 1502, "10.0.0.7", "10.0.0.7"},
    };
    for (const SCase& c : cases) {
        document->m_stationPortFlag = c.flag;
        station->m_tcpPort = c.port;
        ComManagerInstance().m_settings.m_address = "10.1.1.1:600";
        m_first.View()->ChooseAddress(c.hostName);
        EXPECT_EQ(std::string(ComManagerInstance().m_settings.m_address.GetString()), c.address)
            << c.flag << " " << c.port << " " << c.hostName;
    }
}

// The test builds a two-item menu and lets the view remove what the form doesn't allow. A
// serverless type-2 form keeps Settings and About, and a type-2 form from a server keeps only
// About, as does a document without a form. A serverless type-1 form keeps only Settings, and a
// type-1 form from a server keeps nothing. PrepareContextMenu returns TRUE exactly when any item
// is left.
TEST_F(ViewerControlFormTest, TheContextMenuOffersWhatTheFormAllows)
{
    m_window = CTestHtmlWindow::Create(Address(), Url("/index.htm"));
    ASSERT_TRUE(Host(m_first, {{"DocumentPath", "/plant.dfn"}, {"Durnok", "0"}}));
    ASSERT_TRUE(UntilComplete(m_first));
    CGlimmarOcxDoc* document = m_first.Document();
    struct SCase
    {
        DWORD type;
        BYTE serverLess;
        BYTE noForm;
        std::vector<UINT> items;
    };
    const SCase cases[] = {
        {2, TRUE, FALSE, {ID_GLIMMAR_SETTINGS, ID_GLIMMAR_ABOUT}},
        {2, FALSE, FALSE, {ID_GLIMMAR_ABOUT}},
        {2, TRUE, TRUE, {ID_GLIMMAR_ABOUT}},
        {1, TRUE, FALSE, {ID_GLIMMAR_SETTINGS}},
        {1, FALSE, FALSE, {}},
    };
    for (const SCase& c : cases) {
        document->m_type = c.type;
        document->m_serverLess = c.serverLess;
        document->m_noForm = c.noForm;
        CMenu menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        menu.AppendMenu(MF_STRING, ID_GLIMMAR_SETTINGS, "Settings");
        menu.AppendMenu(MF_STRING, ID_GLIMMAR_ABOUT, "About");
        const BOOL shown = m_first.View()->PrepareContextMenu(&menu);
        std::vector<UINT> items;
        for (UINT i = 0; i < menu.GetMenuItemCount(); ++i)
            items.push_back(menu.GetMenuItemID(int(i)));
        EXPECT_EQ(items, c.items) << c.type << " " << int(c.serverLess) << " " << int(c.noForm);
        EXPECT_EQ(shown, !c.items.empty());
    }
    // The document's fields are changed in place, so the form flag is put back before TearDown.
    document->m_noForm = FALSE;
}

// A right-click on the page brings up the view's popup menu; the item the user picks reaches the
// view as its command: the about box, or the communication settings in the variant of the form's
// type. Done several times over, as a user does, each time through the toolkit's menu.
TEST_F(ViewerControlFormTest, ARightClickOnTheFormReachesTheCommandPickedInItsMenu)
{
    // The viewer's English bundle serves the module's windows, as the module's start makes it.
    CBundleResourceModule resources(GetViewerBundleText("ENU"));
    // The resource module has to load, because the menu and the dialogs are built from its
    // strings.
    ASSERT_TRUE(resources.Loaded());
    // The scope keeps these resources in use until the test ends.
    CResourceHandleScope scope(&resources);
    m_window = CTestHtmlWindow::Create(Address(), Url("/index.htm"));
    ASSERT_TRUE(Host(m_first, {{"DocumentPath", "/plant.dfn"}, {"Durnok", "0"}}));
    ASSERT_TRUE(UntilComplete(m_first));
    CGlimmarOcxDoc* document = m_first.Document();
    CGlimmarOcxView* view = m_first.View();
    ASSERT_NE(view, nullptr);
    // A 0 in these lists is the separator's id, as GetMenuItemID reports it.
    const std::vector<UINT> kFullMenu = {ID_GLIMMAR_COMM_ONOFF, ID_GLIMMAR_RELOAD, 0, ID_GLIMMAR_SETTINGS,
                                         ID_GLIMMAR_ABOUT};
    const std::vector<UINT> kNoAbout = {ID_GLIMMAR_COMM_ONOFF, ID_GLIMMAR_RELOAD, 0, ID_GLIMMAR_SETTINGS};
    struct SCase
    {
        DWORD type;
        BYTE serverLess;
        UINT picked; // 0: the menu is dismissed
        std::vector<UINT> offered;
        const char* dialog; // the start of what tells the dialog the command shows; empty: none
    };
    const SCase cases[] = {
        {2, TRUE, ID_GLIMMAR_ABOUT, kFullMenu, "Orvane Viewer, version "},
        {2, TRUE, ID_GLIMMAR_SETTINGS, kFullMenu, "&TCP/IP"},
        {1, TRUE, ID_GLIMMAR_SETTINGS, kNoAbout, "&Web server of the unit"},
        {2, TRUE, 0, kFullMenu, ""},
        // A web form: its connection is the server's (the switch changes nothing); no separator
        // is left at the end.
        {1, FALSE, ID_GLIMMAR_COMM_ONOFF, {ID_GLIMMAR_COMM_ONOFF, ID_GLIMMAR_RELOAD}, ""},
    };
    // Five rounds over every case check that a menu and its command keep working on repeated use,
    // not only the first time.
    for (int round = 0; round < 5; ++round)
        for (const SCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.picked) + " round " +
                         std::to_string(round));
            document->m_type = c.type;
            document->m_serverLess = c.serverLess;
            std::vector<UINT> offered;
            std::vector<std::string> dialogs;
            int menus = 0;
            // Replaces the fixture's hook for this case. The menu's items are recorded and
            // c.picked is returned as the item chosen. A dialog's text is recorded, and every
            // other loop is cancelled.
            SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
                if (loop.kind == EModalKind::Menu) {
                    ++menus;
                    for (int i = 0; i < GetMenuItemCount(loop.menu); ++i)
                        offered.push_back(GetMenuItemID(loop.menu, i));
                    return INT_PTR(c.picked);
                }
                if (loop.kind == EModalKind::Dialog) {
                    // Told apart by a control only each has: the product line, the connection.
                    char text[256] = {};
                    ::GetDlgItemTextA(loop.window, ::GetDlgItem(loop.window, 1336) ? 1336 : 1393, text,
                                      int(sizeof text));
                    dialogs.push_back(text);
                }
                return IDCANCEL; // a box of the connection's is no matter here
            });
            // A full right-button press and release at one point inside the view.
            view->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
            view->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
            EXPECT_EQ(menus, c.offered.empty() ? 0 : 1);
            EXPECT_EQ(offered, c.offered);
            // A case with an empty dialog text expects no dialog. Otherwise the recorded text must
            // begin with the case's text, which rfind at position 0 checks.
            ASSERT_EQ(dialogs.size(), *c.dialog ? 1u : 0u);
            if (*c.dialog) {
                EXPECT_EQ(dialogs[0].rfind(c.dialog, 0), 0u) << dialogs[0];
            }
        }
    // Puts back the type the designer wrote for this form.
    document->m_type = 2;
}

// The view drawn into an image of its size.
QImage DrawnView(CGlimmarOcxView* view)
{
    // The image is filled black first, so any pixel the view doesn't paint stays black. The test
    // below would then count it as something other than background.
    CRect client;
    view->GetClientRect(&client);
    QImage image(client.Width(), client.Height(), QImage::Format_RGB32);
    image.fill(Qt::black);
    HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    // Gives a null image when no surface DC could be made for it, which the test asserts against.
    if (!dc)
        return QImage();
    // Draws by calling OnDraw directly, not through a paint message, so the image holds exactly
    // what the view draws.
    view->OnDraw(CDC::FromHandle(dc));
    ::DeleteDC(dc);
    return image;
}

// A COLORREF is laid out as 0x00BBGGRR, so the back color is pure blue and the fore color is red
// plus green, which is yellow. The settings in force are saved and put back right after drawing.
TEST_F(ViewerControlTest, TheLoadingScreenFillsTheViewAndWritesInTheUpperHalfOfItsBox)
{
    SLoadingScreenSettings settings;
    settings.m_text = "Loading the plant";
    settings.m_backColor = 0x00FF0000; // blue
    settings.m_foreColor = 0x0000FFFF; // yellow
    settings.m_boxWidth = 200;
    settings.m_boxHeight = 80;
    settings.m_fontHeight = 20;
    const SLoadingScreenSettings saved = GetLoadingScreenSettings();
    SetLoadingScreenSettings(settings);
    ASSERT_TRUE(Host(m_first, {{"Durnok", "0"}}));
    ASSERT_TRUE(UntilComplete(m_first)); // no form: string 1007 on the loading screen
    CGlimmarOcxView* view = m_first.View();
    ASSERT_NE(view, nullptr);
    const QImage image = DrawnView(view);
    SetLoadingScreenSettings(saved);
    ASSERT_FALSE(image.isNull());
    const QRgb back = qRgb(0, 0, 255);
    const QRgb fore = qRgb(255, 255, 0);
    // The upper half of the box, which widens about its centre to a text wider than it: the
    // message is whole, not cut at the box's sides.
    const QRect box((image.width() - 200) / 2, (image.height() - 80) / 2, 200, 40);
    const QRect band(0, box.top(), image.width(), box.height());
    int inside = 0;
    int outside = 0;
    int left = image.width();
    int right = -1;
    // Every pixel other than the background is counted as inside or outside the band of box rows,
    // across the full width, and the leftmost and rightmost such columns are kept.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == back)
                continue;
            (band.contains(x, y) ? inside : outside) += 1;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    EXPECT_GT(inside, 0);  // the text
    EXPECT_EQ(outside, 0); // nothing but the background elsewhere
    // For a centred drawing, left + right is width - 1. The 6-pixel margin allows for the text's
    // own spacing.
    EXPECT_NEAR(left + right, image.width() - 1, 6) << "centred";
    EXPECT_GT(left, 0);
    EXPECT_LT(right, image.width() - 1);
    // The text's extent must not end at either side of the box: the box widens to the text rather
    // than cutting it off.
    EXPECT_NE(left, box.left()) << "cut at the box's side";
    EXPECT_NE(right, box.right()) << "cut at the box's side";
    EXPECT_EQ(image.pixel(0, 0), back);
    bool foreSeen = false;
    for (int y = box.top(); y <= box.bottom() && !foreSeen; ++y)
        for (int x = box.left(); x <= box.right() && !foreSeen; ++x)
            foreSeen = image.pixel(x, y) == fore;
    EXPECT_TRUE(foreSeen);
}

} // namespace

namespace {

// The page object's HtmlWindow and HtmlDocument properties must give the hosting page's objects.
// Identity is compared through IUnknown, and the reference the property adds must go with the
// returned VARIANT. Neither property can be set.
TEST_F(ViewerControlFormTest, ThePageObjectGivesTheHostingPageWithAReferenceOfItsOwn)
{
    m_window = CTestHtmlWindow::Create(Address(), Url("/index.htm"));
    m_window->appVersion = "4.0 (compatible; MSIE 5.5; Windows)"; // once went without the reference
    ASSERT_TRUE(Host(m_first, {{"DocumentPath", "/plant.dfn"}, {"Durnok", "0"}}));
    ASSERT_TRUE(UntilComplete(m_first));
    CHyperViewOb* page = m_first.View()->GetPageObject();
    ASSERT_NE(page, nullptr);
    IDispatch* dispatch = page->GetIDispatch(FALSE);
    ASSERT_NE(dispatch, nullptr);
    // AddRef followed by Release returns the count as it stood, without changing it.
    const auto count = [](IUnknown* object) {
        object->AddRef();
        return object->Release();
    };
    IUnknown* document = static_cast<IHTMLDocument2*>(m_window->Document());
    struct SCase
    {
        const char* name;
        IUnknown* object;
    };
    for (const SCase& c :
         {SCase{"HtmlWindow", static_cast<IHTMLWindow2*>(m_window.Get())}, SCase{"HtmlDocument", document}}) {
        const ULONG before = count(c.object);
        VARIANT value;
        VariantInit(&value);
        ASSERT_EQ(InvokeByName(dispatch, c.name, DISPATCH_PROPERTYGET, {}, &value), S_OK) << c.name;
        ASSERT_EQ(value.vt, VT_DISPATCH) << c.name;
        IUnknown* identity = nullptr;
        ASSERT_EQ(value.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        IUnknown* expected = nullptr;
        ASSERT_EQ(c.object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&expected)), S_OK);
        EXPECT_EQ(identity, expected) << c.name;
        identity->Release();
        expected->Release();
        VariantClear(&value);
        // Equal counts show that the only reference the property added was the one VariantClear
        // released.
        EXPECT_EQ(count(c.object), before) << c.name; // what was added went with the VARIANT
        VARIANT replacement;
        VariantInit(&replacement);
        // An empty VARIANT put into either property is refused.
        EXPECT_NE(InvokeByName(dispatch, c.name, DISPATCH_PROPERTYPUT, {&replacement, 1}, nullptr), S_OK);
    }
}

// The ambient font describes the page object's logical font, converted to points. A 20-pixel
// height at 96 dots per inch gives 20 × 720000 / 96 = 150000, which is 15 points in a CY's units
// of 1/10000. A weight of 700 reads as bold. The ambient locale id is the resource language in
// force when it is asked for.
TEST_F(ViewerControlFormTest, HostedControlsGetThePagesFontAndTheResourcesLanguage)
{
    m_window = CTestHtmlWindow::Create(Address(), Url("/index.htm"));
    ASSERT_TRUE(Host(m_first, {{"DocumentPath", "/plant.dfn"}, {"Durnok", "0"}}));
    ASSERT_TRUE(UntilComplete(m_first));
    CGlimmarOcxView* view = m_first.View();
    // The page object's logical font is overwritten here, so the description below comes from
    // these values alone.
    LOGFONT& font = view->GetPageObject()->m_font.m_logFont;
    font = LOGFONT{};
    font.lfHeight = -20;
    font.lfWeight = 700;
    font.lfItalic = TRUE;
    std::strcpy(font.lfFaceName, "Sans");
    VARIANT value;
    VariantInit(&value);
    ASSERT_TRUE(view->OnAmbientProperty(nullptr, DISPID_AMBIENT_FONT, &value));
    ASSERT_EQ(value.vt, VT_DISPATCH);
    IFont* described = nullptr;
    ASSERT_EQ(value.pdispVal->QueryInterface(IID_IFont, reinterpret_cast<void**>(&described)), S_OK);
    BSTR name = nullptr;
    described->get_Name(&name);
    EXPECT_EQ(TakeText(name), "Sans");
    CY size{};
    described->get_Size(&size);
    HDC screen = ::GetDC(nullptr);
    int pixelsPerInch = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // A screen that reports no resolution falls back to 96, keeping the division below defined.
    if (pixelsPerInch <= 0)
        pixelsPerInch = 96;
    EXPECT_EQ(size.int64, 20LL * 720000 / pixelsPerInch);
    BOOL bold = FALSE, italic = FALSE;
    described->get_Bold(&bold);
    described->get_Italic(&italic);
    EXPECT_TRUE(bold);
    EXPECT_TRUE(italic);
    described->Release();
    VariantClear(&value);

    const WORD saved = GetResourceLanguage();
    // The language is set just before the question and restored after it.
    SetResourceLanguage(0x040C);
    ASSERT_TRUE(view->OnAmbientProperty(nullptr, DISPID_AMBIENT_LOCALEID, &value));
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 0x040C);
    SetResourceLanguage(saved);
}

// For a serverless form, the switch command writes the opposite of the active mode into the
// settings: an active 0 gives 1, and an active 1 gives 0. For a form from the server, the same
// command leaves the settings' mode unchanged.
TEST_F(ViewerControlFormTest, TheCommunicationSwitchIsTheUsersForAFormFromAFile)
{
    // A form from a file: its settings are the user's to change.
    const std::string local = (Folders().root / "forms" / "plant.dfn").string();
    ASSERT_TRUE(Host(m_first, {{"DocumentPath", local}, {"Durnok", "0"}}, false));
    ASSERT_TRUE(UntilComplete(m_first));
    CGlimmarOcxDoc* document = m_first.Document();
    ASSERT_TRUE(document->HasForm());
    EXPECT_TRUE(document->m_serverLess);
    EXPECT_EQ(GetActiveAccessLevel(m_first.View()), 2);
    CComManager& manager = ComManagerInstance();
    // Both the active and the set mode start at 0, so the change the command makes is the only
    // one.
    manager.m_active.m_mode = 0;
    manager.m_settings.m_mode = 0;
    m_first.View()->SendMessage(WM_COMMAND, ID_GLIMMAR_COMM_ONOFF, 0);
    EXPECT_EQ(manager.m_settings.m_mode, 1);
    manager.m_active.m_mode = 1;
    m_first.View()->SendMessage(WM_COMMAND, ID_GLIMMAR_COMM_ONOFF, 0);
    EXPECT_EQ(manager.m_settings.m_mode, 0);
    // A form from the unit's server keeps its connection as the server set it.
    document->m_serverLess = FALSE;
    manager.m_active.m_mode = 0;
    manager.m_settings.m_mode = 0;
    m_first.View()->SendMessage(WM_COMMAND, ID_GLIMMAR_COMM_ONOFF, 0);
    EXPECT_EQ(manager.m_settings.m_mode, 0);
}

// A message that only notes its completion.
class CCompletionMark : public CComMsg
{
public:
    // The message is sent to the given window with 0 as its second argument. When the worker
    // completes it, OnComplete sets the caller's flag, which must outlive the message.
    CCompletionMark(HWND window, bool& done) : CComMsg(window, 0), m_done(done) {}
    void OnComplete() override { m_done = true; }

private:
    bool& m_done;
};

// Compares only the mode, type, baud rate, parity, port name and address; any other field may
// differ.
bool SameSettings(const SCommSettings& a, const SCommSettings& b)
{
    return a.m_mode == b.m_mode && a.m_type == b.m_type && a.m_baudrate == b.m_baudrate &&
           a.m_parity == b.m_parity && a.m_portName == b.m_portName && a.m_address == b.m_address;
}

// What a form's script asks of "CommunicationManager" is its document's alone: the process's
// settings and active connection stay as they were. A form from the unit's server reaches only
// that host (any of its ports), and a serial port only when the operator says yes, once.
TEST_F(ViewerControlFormTest, TheScriptsManagerChangesOnlyItsDocumentsConnection)
{
    m_window = CTestHtmlWindow::Create(Address(), Url("/index.htm"));
    ASSERT_TRUE(Host(m_first, {{"DocumentPath", "/plant.dfn"}, {"Durnok", "0"}}));
    ASSERT_TRUE(UntilComplete(m_first));
    CGlimmarOcxDoc* document = m_first.Document();
    ASSERT_EQ(std::string(document->GetFormServer().GetString()), "127.0.0.1");
    IDispatch* manager = document->GetCommManager()->GetIDispatch(FALSE);
    // The call's result, and the code a failing one gives the script.
    const auto call = [&](const char* name, std::vector<VARIANT> args) {
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO error{};
        HRESULT hr =
            InvokeByName(manager, name, DISPATCH_METHOD, {args.data(), args.size()}, &result, &error);
        if (hr == DISP_E_EXCEPTION)
            hr = error.scode;
        ClearExcepInfo(&error);
        for (VARIANT& arg : args)
            VariantClear(&arg);
        VariantClear(&result);
        return hr;
    };
    const auto text = [](const char* value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = BstrFromUtf8(value);
        return v;
    };
    // An I2 fills iVal, and any other type fills lVal.
    const auto number = [](VARTYPE vt, LONG value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        if (vt == VT_I2)
            v.iVal = SHORT(value);
        else
            v.lVal = value;
        return v;
    };
    // The start's open has completed; the process's active connection is then another form's.
    bool started = false;
    // A completion posted now completes only after the start's open, so afterwards the settings
    // are no longer moving.
    document->PostMsg(new CCompletionMark(m_first.View()->m_hWnd, started));
    ASSERT_TRUE(PumpUntil([&] { return started; }));
    // Gives the process's active connection values this document never uses, so any write by the
    // script's calls would show.
    ComManagerInstance().m_active.m_mode = 1;
    ComManagerInstance().m_active.m_address = "10.1.1.1";
    const SCommSettings process = ComManagerInstance().m_settings;
    const SCommSettings active = ComManagerInstance().m_active;
    const SCommSettings own = document->m_commSettings;
    INT_PTR answer = IDNO;
    int asked = 0;
    // Counts each yes/no question and answers it with answer, which begins as IDNO. Any other
    // message box is recorded and answered IDOK, and every other modal loop is cancelled.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::MessageBox)
            return IDCANCEL;
        if ((loop.type & MB_TYPEMASK) == MB_YESNO) {
            ++asked;
            return answer;
        }
        m_boxes.push_back(loop.text);
        return IDOK;
    });

    struct SCase
    {
        const char* name;
        const char* method;
        std::vector<VARIANT> args;
        HRESULT result;
        int asked; // yes/no boxes the call shows
    };
    std::vector<SCase> cases;
    // The host is compared with the form's server as text: another address, "localhost" for the
    // same machine, and a bare port are all refused without a question. An empty address or one
    // with a line break is invalid. A serial port asks once and is refused on a no. None of these
    // changes the document's settings.
    cases.push_back({"another host", "OpenSocket", {text("10.0.0.9")}, E_ACCESSDENIED, 0});
    cases.push_back(
        {"a name for the same machine", "OpenSocket", {text("localhost:502")}, E_ACCESSDENIED, 0});
    cases.push_back({"no host", "OpenSocket", {text(":502")}, E_ACCESSDENIED, 0});
    cases.push_back({"nothing", "OpenSocket", {text("")}, E_INVALIDARG, 0});
    cases.push_back({"a line break", "OpenSocket", {text("127.0.0.1\r\nx")}, E_INVALIDARG, 0});
    cases.push_back({"a serial port, no",
                     "OpenSerial",
                     {text("COM3"), number(VT_I4, 19200), number(VT_I2, 0)},
                     E_ACCESSDENIED,
                     1});
    // The loop takes cases by reference because each case's args are moved into call and freed
    // there.
    for (SCase& c : cases) {
        SCOPED_TRACE(c.name);
        asked = 0;
        EXPECT_EQ(call(c.method, std::move(c.args)), c.result);
        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(SameSettings(document->m_commSettings, own));
    }
    // Once refused, a serial port is refused without asking, even when a yes would come.
    answer = IDYES;
    asked = 0;
    EXPECT_EQ(call("OpenSerial", {text("COM3"), number(VT_I4, 19200), number(VT_I2, 0)}), E_ACCESSDENIED);
    EXPECT_EQ(asked, 0);

    // Its own unit on another port: the document's connection, no one else's.
    ASSERT_EQ(call("OpenSocket", {text("127.0.0.1:1502")}), S_OK);
    EXPECT_EQ(document->m_commSettings.m_type, kCommTypeSocket);
    EXPECT_EQ(std::string(document->m_commSettings.m_address.GetString()), "127.0.0.1:1502");
    // Completions come in the order the worker took the messages: once a message posted after
    // the open completed, the open's completion has run.
    bool after = false;
    // This completion can run only after the open's, so the process's settings and active
    // connection can be compared once it has.
    document->PostMsg(new CCompletionMark(m_first.View()->m_hWnd, after));
    ASSERT_TRUE(PumpUntil([&] { return after; }));
    EXPECT_TRUE(SameSettings(ComManagerInstance().m_settings, process));
    EXPECT_TRUE(SameSettings(ComManagerInstance().m_active, active));
    // Closing sets only the document's mode to 0; the process's settings stay as they were.
    ASSERT_EQ(call("Close", {}), S_OK);
    EXPECT_EQ(document->m_commSettings.m_mode, 0);
    EXPECT_TRUE(SameSettings(ComManagerInstance().m_settings, process));

    // A form from a file is the operator's own: any host, a serial port unasked.
    document->m_serverLess = TRUE;
    EXPECT_EQ(call("OpenSocket", {text("10.0.0.9")}), S_OK);
    EXPECT_EQ(std::string(document->m_commSettings.m_address.GetString()), "10.0.0.9");
    asked = 0;
    ASSERT_EQ(call("OpenSerial", {text("COM3"), number(VT_I4, 19200), number(VT_I2, 0)}), S_OK);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(document->m_commSettings.m_type, kCommTypeSerial);
    EXPECT_EQ(document->m_commSettings.m_baudrate, 19200);
    EXPECT_EQ(document->m_commSettings.m_parity, 0);
    EXPECT_EQ(std::string(document->m_commSettings.m_portName.GetString()), "COM3");
    EXPECT_TRUE(SameSettings(ComManagerInstance().m_settings, process));
    VARIANT value = number(VT_I4, 1);
    // The baud rate can't be set as a property; it comes only through OpenSerial.
    EXPECT_NE(InvokeByName(manager, "Baudrate", DISPATCH_PROPERTYPUT, {&value, 1}, nullptr), S_OK);
}

// A serial port of a form from the unit's server, when the operator says yes.
TEST_F(ViewerControlFormTest, ASerialPortTheOperatorAllowsIsTheDocuments)
{
    // Every yes/no question is answered IDYES and recorded; every other modal loop is answered
    // IDOK.
    m_window = CTestHtmlWindow::Create(Address(), Url("/index.htm"));
    ASSERT_TRUE(Host(m_first, {{"DocumentPath", "/plant.dfn"}, {"Durnok", "0"}}));
    ASSERT_TRUE(UntilComplete(m_first));
    CGlimmarOcxDoc* document = m_first.Document();
    const SCommSettings process = ComManagerInstance().m_settings;
    std::vector<std::string> asked;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox && (loop.type & MB_TYPEMASK) == MB_YESNO) {
            asked.push_back(loop.text);
            return IDYES;
        }
        return IDOK;
    });
    // Arguments go in the order port name, baud rate, parity. Only the BSTR needs clearing
    // afterwards.
    VARIANT args[3];
    for (VARIANT& arg : args)
        VariantInit(&arg);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = BstrFromUtf8("/dev/ttyS7");
    args[1].vt = VT_I4;
    args[1].lVal = 2400;
    args[2].vt = VT_I2;
    args[2].iVal = 1;
    ASSERT_EQ(InvokeByName(document->GetCommManager()->GetIDispatch(FALSE), "OpenSerial", DISPATCH_METHOD,
                           {args, 3}, nullptr),
              S_OK);
    VariantClear(&args[0]);
    // Exactly one question, built from the form's server, the port and the baud rate.
    EXPECT_EQ(asked,
              std::vector<std::string>{
                  "The form from 127.0.0.1 asks to open the serial port /dev/ttyS7 at 2400 baud. Allow it?"});
    EXPECT_EQ(document->m_commSettings.m_type, kCommTypeSerial);
    EXPECT_EQ(std::string(document->m_commSettings.m_portName.GetString()), "/dev/ttyS7");
    EXPECT_EQ(document->m_commSettings.m_baudrate, 2400);
    EXPECT_EQ(document->m_commSettings.m_parity, 1);
    // The allowed port becomes the document's connection, with its parity taken from the I2
    // argument, while the process's settings stay as they were.
    EXPECT_TRUE(SameSettings(ComManagerInstance().m_settings, process));
}

} // namespace

namespace {

// The identity component's stand-in: notes each hand-over.
struct IIdentityComponent : public IDispatch
{
    // Declares the interface under IID_IIdentityComponent, so a query for that id finds the
    // recording object below.
    QX_INTERFACE(IIdentityComponent, IDispatch, IID_IIdentityComponent)
};

// A process-wide log of (host, user) pairs, in the order Identify received them. Each case clears
// it first.
std::vector<std::pair<std::string, std::string>>& HandedOver()
{
    static std::vector<std::pair<std::string, std::string>> s_calls;
    return s_calls;
}

class CFakeIdentity : public CComObjectRoot<CDispatchImpl<CFakeIdentity, IIdentityComponent>>
{
public:
    // Records the host and user as UTF-8 and always succeeds.
    HRESULT Identify(BSTR host, BSTR user)
    {
        HandedOver().emplace_back(Utf8FromBstr(host), Utf8FromBstr(user));
        return S_OK;
    }
    // Exposes Identify by name, so the control's call reaches it through IDispatch.
    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispMethod<CFakeIdentity, &CFakeIdentity::Identify>("Identify", 1)};
        return s_members;
    }
};

// The page's cookie names the user "%7BA1%2DB2%7D%20op", which decodes to "{A1-B2} op", and the
// form is always fetched from the unit by its full URL. Only a type-1 form on a page whose host is
// the unit's hands the host and user to the component. A page elsewhere, or a type-2 form, hands
// over nothing.
TEST_F(ViewerControlFormTest, TheUserGoesToTheIdentityComponentOnlyFromThePageOfTheFormsServer)
{
    // The component's class is offered only for this test.
    CProcessClass identity = CProcessClass::Of<CComClassFactory<CFakeIdentity>>(CLSID_IdentityComponent);
    ASSERT_TRUE(identity.Offered());
    struct SCase
    {
        const char* name;
        std::string host; // the page's
        const char* document;
        std::vector<std::pair<std::string, std::string>> handed;
    };
    const SCase cases[] = {
        {"type 1 from the page's server", Address(), "/web.dfn", {{Address(), "{A1-B2} op"}}},
        {"a page elsewhere", "elsewhere:8080", "/web.dfn", {}},
        {"a form of type 2", Address(), "/plant.dfn", {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        HandedOver().clear();
        m_window = CTestHtmlWindow::Create(c.host, "http://" + c.host + "/index.htm");
        // The cookie's name is written "UserId", so its case differs from "userid" while still
        // matching.
        m_window->Document()->cookie = "lang=fr; UserId=%7BA1%2DB2%7D%20op";
        SHosted hosted;
        // The absolute URL fetches the form from the unit, even for the case whose page names
        // another host.
        ASSERT_TRUE(Host(hosted, {{"DocumentPath", Url(c.document)}, {"Durnok", "0"}}));
        ASSERT_TRUE(UntilComplete(hosted));
        ASSERT_TRUE(hosted.Document()->HasForm());
        EXPECT_EQ(HandedOver(), c.handed);
    }
}

} // namespace

// The framework's control class, as a container and a page see a control built on it: the
// parameters of a page through the property bag with their defaults, the ready state and its
// events, the safety table, the page found through the site's container, ambient properties,
// drawing, keys offered by the container, modal dialogs disabling the container's frame; and
// the thread's message hooks that such controls share.
#include "loopbackhttp.h"
#include "testcontrol/registration.h"
#include "uitest.h"

#include "ui/datapath.h"
#include "ui/modal.h"
#include "ui/olectl.h"

#include "com/objbase.h"
#include "com/objsafe.h"
#include "com/testing/htmlwindowdouble.h"
#include "com/variant.h"
#include "gdi/surface.h"
#include "gdi/wingdi.h"

#include <QImage>
#include <QRegion>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

using namespace uitest;
using qxtesting::CTestHtmlWindow;

namespace {

// The control does not expose this interface, so the safety table answers E_NOINTERFACE for it.
DEFINE_GUID(IID_NotExposed, 0x12345678, 0x1234, 0x1234, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78);

// The page's container window: notes the events of its controls and may answer ambients.
class CPageWindow : public CWnd
{
public:
    // Each event's dispid with its arguments, first argument first.
    std::vector<std::pair<DISPID, std::vector<LONG>>> events;
    bool designMode = false;
    IFontDisp* font = nullptr;
    VARIANT backColor{}; // VT_EMPTY: not answered

    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override
    {
        if (code != int(CN_EVENT))
            return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
        auto* event = static_cast<AFX_EVENT*>(extra);
        std::vector<LONG> args;
        for (UINT i = event->m_pDispParams->cArgs; i-- > 0;)
            args.push_back(event->m_pDispParams->rgvarg[i].lVal);
        events.emplace_back(event->m_dispid, args);
        return TRUE;
    }
    BOOL OnAmbientProperty(COleControlSite*, DISPID id, VARIANT* value) override
    {
        if (id == DISPID_AMBIENT_USERMODE && designMode) {
            value->vt = VT_BOOL;
            value->boolVal = VARIANT_FALSE;
            return TRUE;
        }
        if (id == DISPID_AMBIENT_BACKCOLOR && backColor.vt != VT_EMPTY)
            return SUCCEEDED(VariantCopy(value, &backColor));
        if (id == DISPID_AMBIENT_FONT && font) {
            value->vt = VT_DISPATCH;
            value->pdispVal = font;
            // The VARIANT handed out owns a reference, so one is added for it.
            font->AddRef();
            return TRUE;
        }
        return FALSE;
    }
    // Keeps only the ready-state events with exactly one argument, in the order they were fired.
    std::vector<LONG> ReadyStates() const
    {
        std::vector<LONG> states;
        for (const auto& [dispid, args] : events)
            if (dispid == DISPID_READYSTATECHANGE && args.size() == 1)
                states.push_back(args[0]);
        return states;
    }
};

// One control on the page, hosted through its own site.
struct SHosted
{
    CWnd wnd;
    COleControlSite* site = nullptr;

    // Destroying from the destructor closes the control even when a test stops early on a failed
    // assertion.
    ~SHosted() { Destroy(); }
    void Destroy()
    {
        // std::exchange clears site first, so a second Destroy does nothing. The control is closed
        // before the site's reference from Host is dropped.
        if (COleControlSite* held = std::exchange(site, nullptr)) {
            held->DestroyControl();
            held->InternalRelease();
        }
    }
    // Returns null when there is no site or no control; otherwise the caller must Release the
    // result.
    IDispatch* Dispatch() const
    {
        IDispatch* dispatch = nullptr;
        if (site && site->GetControlUnknown())
            ComQuery(site->GetControlUnknown(), &dispatch);
        return dispatch;
    }
    template <class I> CComPtr<I> Query() const
    {
        CComPtr<I> result;
        I* raw = nullptr;
        // Attach takes over the reference ComQuery added, so CComPtr adds no second one.
        if (site && site->GetControlUnknown() && SUCCEEDED(ComQuery(site->GetControlUnknown(), &raw)))
            result.Attach(raw);
        return result;
    }
    VARIANT Get(const char* name) const
    {
        VARIANT result;
        VariantInit(&result);
        if (IDispatch* dispatch = Dispatch()) {
            InvokeByName(dispatch, name, DISPATCH_PROPERTYGET, {}, &result);
            dispatch->Release();
        }
        return result;
    }
    std::string GetText(const char* name) const
    {
        VARIANT value = Get(name);
        // "?" marks a result that is not a string, which keeps a failed read apart from an empty
        // caption.
        std::string text = value.vt == VT_BSTR ? Utf8FromBstr(value.bstrVal) : std::string("?");
        VariantClear(&value);
        return text;
    }
    // The arguments are passed as they are given; clearing them stays the caller's job.
    VARIANT Call(const char* name, std::vector<VARIANT> args = {}) const
    {
        VARIANT result;
        VariantInit(&result);
        if (IDispatch* dispatch = Dispatch()) {
            InvokeByName(dispatch, name, DISPATCH_METHOD, {args.data(), args.size()}, &result);
            dispatch->Release();
        }
        return result;
    }
};

class FrameworkControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CTestControlLibrary::Get().Registered());
        ASSERT_TRUE(m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400,
                                    nullptr, nullptr));
        // The HTML window double reports this page address, which is what PageHref reads back.
        m_window = CTestHtmlWindow::Create("unit:8080", "http://unit:8080/forms/start.htm");
        ASSERT_TRUE(m_window);
    }
    void TearDown() override
    {
        // The controls are closed before the page window that holds them. The modal hook is then
        // reset, since one test installs its own.
        m_first.Destroy();
        m_second.Destroy();
        m_page.DestroyWindow();
        SetModalLoopHook(nullptr);
        EXPECT_EQ(CTestControlLibrary::Get().LiveObjects(), 0);
    }
    // Hosts the control with the page's parameters; the page document is the site's container
    // unless there is no page.
    ::testing::AssertionResult
    Host(SHosted& hosted, const std::vector<std::pair<std::string, std::string>>& params, bool onPage = true)
    {
        // On failure the site is released here. On success SHosted owns it and drops it in
        // Destroy.
        hosted.site = new COleControlSite(&m_page);
        // Without SetContainer the site has no document, so the control finds no page and PageHref
        // is empty.
        if (onPage)
            hosted.site->SetContainer(static_cast<IOleContainer*>(m_window->Document()));
        IPropertyBag* bag = CreatePropertyBag(params);
        const HRESULT hr =
            hosted.site->CreateControl(&hosted.wnd, CLSID_QxTestOleCtl, "viewer", WS_CHILD | WS_VISIBLE,
                                       CRect(10, 10, 110, 60), 0x7001, bag);
        // The bag is released right after creation, so the control must read its parameters while
        // it is being created.
        bag->Release();
        if (FAILED(hr)) {
            hosted.site->InternalRelease();
            hosted.site = nullptr;
            return ::testing::AssertionFailure() << "creation failed: " << std::hex << hr;
        }
        return ::testing::AssertionSuccess();
    }

    CPageWindow m_page;
    CComPtr<CTestHtmlWindow> m_window;
    SHosted m_first;
    SHosted m_second;
};

TEST_F(FrameworkControlTest, ParametersLoadAndTheReadyStateGoesFromLoadingToCompleteWithEvents)
{
    ASSERT_TRUE(Host(m_first, {{"Flag", "0"}, {"Caption", "Pump house"}, {"Color", "255"}}));
    // Loading fired its state before the window's start message ran.
    EXPECT_EQ(m_first.Get("ReadyState").lVal, READYSTATE_LOADING);
    EXPECT_EQ(m_page.ReadyStates(), std::vector<LONG>({READYSTATE_LOADING}));
    // PumpUntil processes messages until the condition holds; the complete state comes from a
    // message that the window handles later.
    ASSERT_TRUE(PumpUntil([&] { return m_first.Get("ReadyState").lVal == READYSTATE_COMPLETE; }));
    EXPECT_EQ(m_page.ReadyStates(), std::vector<LONG>({READYSTATE_LOADING, READYSTATE_COMPLETE}));
    // Every event fired was a ready-state change; nothing else was fired.
    for (const auto& [dispid, args] : m_page.events)
        EXPECT_EQ(dispid, DISPID_READYSTATECHANGE);

    EXPECT_EQ(m_first.Get("Flag").boolVal, VARIANT_FALSE);
    EXPECT_EQ(m_first.GetText("Caption"), "Pump house");
    EXPECT_EQ(m_first.Get("Color").lVal, 255);
    // The ready state is the control's to set.
    if (IDispatch* dispatch = m_first.Dispatch()) {
        VARIANT state;
        VariantInit(&state);
        state.vt = VT_I4;
        state.lVal = 2;
        // ReadyState can be read but not written; the put fails.
        EXPECT_TRUE(FAILED(InvokeByName(dispatch, "ReadyState", DISPATCH_PROPERTYPUT, {&state, 1}, nullptr)));
        dispatch->Release();
    }
    // The control is the window the site made in the page, sized as asked.
    ASSERT_NE(m_first.wnd.m_hWnd, nullptr);
    EXPECT_EQ(::GetParent(m_first.wnd.m_hWnd), m_page.m_hWnd);
    CRect client;
    ::GetClientRect(m_first.wnd.m_hWnd, &client);
    // 100 by 50 comes from CRect(10, 10, 110, 60).
    EXPECT_EQ(client.Width(), 100);
    EXPECT_EQ(client.Height(), 50);
}

TEST_F(FrameworkControlTest, MissingOrUnusableParametersKeepTheirDefaults)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> params;
        VARIANT_BOOL flag;
        std::string caption;
        LONG color;
    };
    // One byte more than the longest property text allowed.
    const std::string tooLong(kMaxPropertyTextBytes + 1, 'x');
    // Parameter names match in any case. Values that cannot be read keep the defaults: "red",
    // "maybe", a number beyond LONG, and a caption that is too long. An empty caption and a colour
    // of -1 are accepted.
    const Case cases[] = {
        {{}, VARIANT_TRUE, "none", 0x00FF00},
        {{{"flag", "false"}, {"CAPTION", "any case"}}, VARIANT_FALSE, "any case", 0x00FF00},
        {{{"Color", "red"}, {"Flag", "maybe"}}, VARIANT_TRUE, "none", 0x00FF00},
        {{{"Color", "99999999999"}}, VARIANT_TRUE, "none", 0x00FF00},
        {{{"Caption", tooLong}}, VARIANT_TRUE, "none", 0x00FF00},
        {{{"Caption", ""}, {"Color", "-1"}}, VARIANT_TRUE, "", -1},
    };
    for (const Case& c : cases) {
        SHosted hosted;
        ASSERT_TRUE(Host(hosted, c.params));
        EXPECT_EQ(hosted.Get("Flag").boolVal, c.flag);
        EXPECT_EQ(hosted.GetText("Caption"), c.caption);
        EXPECT_EQ(hosted.Get("Color").lVal, c.color);
        // Each control is closed before the next case hosts another.
        hosted.Destroy();
    }
}

TEST_F(FrameworkControlTest, SavingWritesTheVersionAndEveryProperty)
{
    ASSERT_TRUE(Host(m_first, {{"Caption", "Tank"}}));
    CComPtr<IPersistPropertyBag> persist = m_first.Query<IPersistPropertyBag>();
    ASSERT_TRUE(persist);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_QxTestOleCtl));
    IPropertyBag* saved = CreatePropertyBag();
    ASSERT_EQ(persist->Save(saved, TRUE, TRUE), S_OK);
    std::string text;
    // The bag also receives a "_Version" entry next to the properties.
    EXPECT_TRUE(ReadBagText(saved, "_Version", text));
    EXPECT_EQ(text, "131072");
    EXPECT_TRUE(ReadBagText(saved, "Caption", text));
    EXPECT_EQ(text, "Tank");
    EXPECT_TRUE(ReadBagText(saved, "Flag", text));
    // Flag was never given, so its default true is saved as VARIANT_TRUE's value, -1.
    EXPECT_EQ(text, "-1");
    saved->Release();
    EXPECT_EQ(persist->Save(nullptr, TRUE, TRUE), E_POINTER);
    // The stream form holds the same state (its bytes: olestream_test.cpp).
    CComPtr<IPersistStreamInit> persistStream = m_first.Query<IPersistStreamInit>();
    ASSERT_TRUE(persistStream);
    EXPECT_EQ(persistStream->Load(nullptr), E_POINTER);
    IStream* stream = SHCreateMemStream(nullptr, 0);
    ASSERT_EQ(persistStream->Save(stream, TRUE), S_OK);
    std::vector<BYTE> bytes;
    ASSERT_TRUE(ReadWholeStream(stream, bytes));
    stream->Release();
    // The caption appears length-prefixed in the stream, as a count byte of 4 followed by "Tank".
    const std::string tank = "\x04Tank";
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), tank.begin(), tank.end()), bytes.end());
}

TEST_F(FrameworkControlTest, TheSafetyTableAnswersPerInterface)
{
    ASSERT_TRUE(Host(m_first, {}));
    CComPtr<IObjectSafety> safety = m_first.Query<IObjectSafety>();
    ASSERT_TRUE(safety);
    struct Case
    {
        const IID* iid;
        HRESULT get;
        DWORD enabled;
        HRESULT setCaller; // mask 1, enabled 1
        HRESULT setData;   // mask 2, enabled 2
    };
    // IDispatch enables only the caller bit 1, and the persistence interfaces only the data bit 2.
    // IOleObject answers get with E_NOINTERFACE but set with E_FAIL; an interface the control
    // lacks answers E_NOINTERFACE everywhere.
    const Case cases[] = {
        {&IID_IDispatch, S_OK, 1, S_OK, E_FAIL},
        {&IID_IPersistPropertyBag, S_OK, 2, E_FAIL, S_OK},
        {&IID_IPersistStreamInit, S_OK, 2, E_FAIL, S_OK},
        {&IID_IPersistStorage, S_OK, 2, E_FAIL, S_OK},
        {&IID_IPersistMemory, S_OK, 2, E_FAIL, S_OK},
        {&IID_IOleObject, E_NOINTERFACE, 0, E_FAIL, E_FAIL},
        {&IID_NotExposed, E_NOINTERFACE, 0, E_NOINTERFACE, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GuidToString(*c.iid));
        DWORD supported = 0, enabled = 0;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(*c.iid, &supported, &enabled), c.get);
        // supported comes back as 3 even when get fails.
        EXPECT_EQ(supported, 3u);
        if (c.get == S_OK) {
            EXPECT_EQ(enabled, c.enabled);
        }
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*c.iid, 1, 1), c.setCaller);
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*c.iid, 2, 2), c.setData);
        // Clearing with a mask of 0 succeeds for every interface.
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*c.iid, 0, 0), S_OK);
        // Asking for both bits fails with E_FAIL where get succeeds; elsewhere it fails as the
        // data-bit call did.
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(*c.iid, 3, 3), c.get == S_OK ? E_FAIL : c.setData);
    }
    DWORD any = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &any), E_POINTER);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &any, nullptr), E_POINTER);
}

TEST_F(FrameworkControlTest, ThePageIsFoundThroughTheSitesContainer)
{
    ASSERT_TRUE(Host(m_first, {}));
    EXPECT_EQ(m_first.GetText("PageHref"), "http://unit:8080/forms/start.htm");
    ASSERT_TRUE(Host(m_second, {}, false));
    EXPECT_EQ(m_second.GetText("PageHref"), "");
}

TEST_F(FrameworkControlTest, AmbientPropertiesComeFromTheContainer)
{
    ASSERT_TRUE(Host(m_first, {}));
    // Without a container answer the default holds: user mode, and no ambient font name.
    EXPECT_EQ(m_first.Get("UserMode").boolVal, VARIANT_TRUE);
    EXPECT_EQ(m_first.GetText("AmbientFont"), "");
    m_page.designMode = true;
    FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"Futura"), {}, 700, 0, FALSE, FALSE, FALSE};
    // cySize is a CY, scaled by 10000, so 120000 is 12 points.
    desc.cySize.int64 = 120000;
    ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&m_page.font)), S_OK);
    EXPECT_EQ(m_first.Get("UserMode").boolVal, VARIANT_FALSE);
    EXPECT_EQ(m_first.GetText("AmbientFont"), "Futura");
    // The font is released and the pointer cleared, so the page no longer hands out a released
    // object.
    m_page.font->Release();
    m_page.font = nullptr;

    // A colour keeps its bits whether the container gives it signed or unsigned; a text is no
    // colour: the default (button face) stands.
    const LONG buttonFace = LONG(0x80000000u | COLOR_BTNFACE);
    EXPECT_EQ(m_first.Get("AmbientBackColor").lVal, buttonFace);
    m_page.backColor.vt = VT_UI4;
    m_page.backColor.ulVal = 0x80000005u;
    // 0x80000005 given as VT_UI4 comes back as a LONG with the same bits.
    EXPECT_EQ(m_first.Get("AmbientBackColor").lVal, LONG(0x80000005u));
    m_page.backColor.vt = VT_I4;
    m_page.backColor.lVal = 0x00336699;
    EXPECT_EQ(m_first.Get("AmbientBackColor").lVal, 0x00336699);
    m_page.backColor.vt = VT_BSTR;
    m_page.backColor.bstrVal = BstrFromUtf8("red");
    // A string is not taken as a colour, so the button-face default stands.
    EXPECT_EQ(m_first.Get("AmbientBackColor").lVal, buttonFace);
    // The BSTR from BstrFromUtf8 is freed here.
    VariantClear(&m_page.backColor);
}

TEST_F(FrameworkControlTest, TheControlDrawsIntoAnyDeviceContext)
{
    ASSERT_TRUE(Host(m_first, {{"Color", "255"}}));
    CComPtr<IViewObject> view = m_first.Query<IViewObject>();
    ASSERT_TRUE(view);
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    const RECTL bounds{10, 10, 30, 30};
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0),
              S_OK);
    // An aspect of 2 instead of DVASPECT_CONTENT is rejected with E_INVALIDARG.
    EXPECT_EQ(view->Draw(2, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0), E_INVALIDARG);
    DeleteDC(dc);
    // The Color parameter 255 puts 0xFF in the red byte of a COLORREF, so the centre of the box is
    // pure red.
    EXPECT_EQ(image.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));
}

TEST_F(FrameworkControlTest, KeysAreOfferedByTheContainer)
{
    ASSERT_TRUE(Host(m_first, {}));
    CComPtr<IOleControl> control = m_first.Query<IOleControl>();
    ASSERT_TRUE(control);
    CONTROLINFO info{};
    // A CONTROLINFO with cb still 0 is refused.
    EXPECT_EQ(control->GetControlInfo(&info), E_INVALIDARG);
    info.cb = sizeof info;
    ASSERT_EQ(control->GetControlInfo(&info), S_OK);
    EXPECT_EQ(info.dwFlags, DWORD(CTRLINFO_EATS_RETURN | CTRLINFO_EATS_ESCAPE));
    MSG key{m_first.wnd.m_hWnd, WM_SYSKEYDOWN, 'A', 0, 0, {}};
    // OnMnemonic on the control's own window raises the Mnemonics count to 1.
    EXPECT_EQ(control->OnMnemonic(&key), S_OK);
    EXPECT_EQ(m_first.Get("Mnemonics").lVal, 1);

    // The container offers its keys: a mnemonic of the control from anywhere on the page.
    MSG altP{m_page.m_hWnd, WM_SYSKEYDOWN, 'P', 0, 0, {}};
    MSG altQ{m_page.m_hWnd, WM_SYSKEYDOWN, 'Q', 0, 0, {}};
    MSG plainP{m_page.m_hWnd, WM_KEYDOWN, 'P', 0, 0, {}};
    MSG mouse{m_page.m_hWnd, WM_LBUTTONDOWN, 0, 0, 0, {}};
    // Only Alt+P is taken, and it raises the count from 1 to 2. Alt+Q, a plain P and a mouse press
    // are all passed over.
    EXPECT_TRUE(m_first.site->PreTranslateMessage(&altP));
    EXPECT_FALSE(m_first.site->PreTranslateMessage(&altQ));
    EXPECT_FALSE(m_first.site->PreTranslateMessage(&plainP));
    EXPECT_FALSE(m_first.site->PreTranslateMessage(&mouse));
    EXPECT_EQ(m_first.Get("Mnemonics").lVal, 2);
    // A key of the control's own window is the control's to translate (this one has none).
    MSG own{m_first.wnd.m_hWnd, WM_SYSKEYDOWN, 'P', 0, 0, {}};
    // The site leaves keys of the control's own window alone, so the count stays at 2.
    EXPECT_FALSE(m_first.site->PreTranslateMessage(&own));
    EXPECT_EQ(m_first.Get("Mnemonics").lVal, 2);

    CComPtr<IOleInPlaceActiveObject> active = m_first.Query<IOleInPlaceActiveObject>();
    ASSERT_TRUE(active);
    // A key of a window outside the control is not the control's.
    MSG other{m_page.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    // A key of another window is answered S_FALSE, and so is a null message.
    EXPECT_EQ(active->TranslateAccelerator(&other), S_FALSE);
    EXPECT_EQ(active->TranslateAccelerator(nullptr), S_FALSE);
}

TEST_F(FrameworkControlTest, AModalDialogDisablesTheContainersFrameUntilItCloses)
{
    ASSERT_TRUE(Host(m_first, {}));
    bool frameEnabledDuringBox = true;
    std::string text;
    // The hook runs in place of the box and records whether the page window was enabled while it
    // was up.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        frameEnabledDuringBox = ::IsWindowEnabled(m_page.m_hWnd) != FALSE;
        text = loop.text;
        return IDOK;
    });
    VARIANT answer = m_first.Call("ShowBox");
    EXPECT_EQ(answer.lVal, IDOK);
    EXPECT_EQ(text, "Question");
    EXPECT_FALSE(frameEnabledDuringBox);
    // The page window is enabled again once the box has closed.
    EXPECT_TRUE(::IsWindowEnabled(m_page.m_hWnd));
}

TEST_F(FrameworkControlTest, TwoControlsShareOneMessageHookUntilTheLastGoes)
{
    // Each hosted control acquires the thread's hook once, and closing it releases that use.
    ASSERT_EQ(CThreadMessageHook::UseCount(), 0);
    ASSERT_TRUE(Host(m_first, {}));
    ASSERT_TRUE(Host(m_second, {}));
    EXPECT_EQ(CThreadMessageHook::UseCount(), 2);
    // The control sees the shared count of 2, not one of its own.
    EXPECT_EQ(m_second.Get("HookUsers").lVal, 2);
    m_first.Destroy();
    EXPECT_EQ(CThreadMessageHook::UseCount(), 1);
    m_second.Destroy();
    EXPECT_EQ(CThreadMessageHook::UseCount(), 0);
}

TEST_F(FrameworkControlTest, TheClassIsCreatedByItsProgIdThroughItsLibrarysFactory)
{
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(QX_TESTOLECTL_PROGID, &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_QxTestOleCtl));
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQxTestOleCtl,
                               reinterpret_cast<void**>(&dispatch)),
              S_OK);
    // A fresh object: not loaded yet, no site, no window.
    VARIANT state;
    VariantInit(&state);
    ASSERT_EQ(InvokeByName(dispatch, "ReadyState", DISPATCH_PROPERTYGET, {}, &state), S_OK);
    EXPECT_EQ(state.lVal, READYSTATE_UNINITIALIZED);
    IOleInPlaceObject* inPlace = nullptr;
    ASSERT_EQ(ComQuery(dispatch, &inPlace), S_OK);
    HWND window = nullptr;
    // A fresh object has no window until it is placed in a site, so GetWindow fails.
    EXPECT_EQ(inPlace->GetWindow(&window), E_FAIL);
    inPlace->Release();
    // The library stays loaded while the object is alive and may unload only after the last
    // Release.
    EXPECT_EQ(CTestControlLibrary::Get().CanUnloadNow(), S_FALSE);
    dispatch->Release();
    EXPECT_EQ(CTestControlLibrary::Get().CanUnloadNow(), S_OK);
}

TEST_F(FrameworkControlTest, ClosingLetsTheSinksGoAndTheObjectDieWithItsLastReference)
{
    ASSERT_TRUE(Host(m_first, {}));
    CComPtr<IOleObject> object = m_first.Query<IOleObject>();
    ASSERT_TRUE(object);
    HWND window = m_first.wnd.m_hWnd;
    m_first.Destroy();
    EXPECT_FALSE(::IsWindow(window));
    // The container's last reference still held here: the object lives, without site or window.
    CComPtr<IOleClientSite> site;
    EXPECT_EQ(object->GetClientSite(&site), S_OK);
    // The site is gone from the object once it is closed; only the reference held here keeps it
    // alive.
    EXPECT_FALSE(site);
    EXPECT_EQ(CTestControlLibrary::Get().CanUnloadNow(), S_FALSE);
    object.Release();
    EXPECT_EQ(CTestControlLibrary::Get().CanUnloadNow(), S_OK);
}

TEST_F(FrameworkControlTest, ADataPathIsTakenRelativeToThePageAndARemotePageReachesNoFiles)
{
    std::vector<std::string> asked;
    // The server records each path asked for and answers every request with 5000 bytes.
    CLoopbackHttp server([&](CLoopbackHttp&, int fd, const std::string& path) {
        asked.push_back(path);
        CLoopbackHttp::Reply(fd, "200 OK", std::string(5000, 'f'));
    });
    // The page lives at /pages/start.htm?unit=1, so "../forms/plant.dfn" resolves to
    // /forms/plant.dfn, without the query.
    m_window = CTestHtmlWindow::Create("127.0.0.1", server.Url("/pages/start.htm?unit=1"));
    ASSERT_TRUE(Host(m_first, {}));
    auto download = [&](const char* path) {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.bstrVal = BstrFromUtf8(path);
        VARIANT started = m_first.Call("Download", {arg});
        VariantClear(&arg);
        // Download answers whether the download started; the bytes arrive later.
        return started.boolVal == VARIANT_TRUE;
    };
    ASSERT_TRUE(download("../forms/plant.dfn"));
    // The download's event, as (result, bytes); empty until it came.
    auto downloadedArgs = [&] {
        for (const auto& [dispid, args] : m_page.events)
            if (dispid == kOleCtlEventDownloaded)
                return args;
        return std::vector<LONG>();
    };
    auto downloaded = [&] { return !downloadedArgs().empty(); };
    // Waits for at most 20000 on the pump for the download's event.
    ASSERT_TRUE(PumpUntil(downloaded, 20000));
    EXPECT_EQ(asked, std::vector<std::string>({"/forms/plant.dfn"}));
    // The event's arguments are the result and the byte count: S_OK and 5000.
    EXPECT_EQ(downloadedArgs(), std::vector<LONG>({S_OK, 5000}));
    EXPECT_EQ(m_first.Get("Downloaded").lVal, 5000);

    // A page from a server names no file of this machine: a path is the server's, a file URL
    // is refused.
    m_page.events.clear();
    // The file URL is refused at once: Download returns false, no event is fired, and Downloaded
    // falls from 5000 to 0.
    EXPECT_FALSE(download("file:///etc/hostname"));
    EXPECT_TRUE(m_page.events.empty());
    EXPECT_EQ(m_first.Get("Downloaded").lVal, 0);
    // An absolute path is taken as a path on the page's server, as the next check of asked shows.
    ASSERT_TRUE(download("/etc/hostname"));
    ASSERT_TRUE(PumpUntil(downloaded, 20000));
    EXPECT_EQ(asked.back(), "/etc/hostname");
    EXPECT_EQ(m_first.Get("Downloaded").lVal, 5000);

    // A page that does not tell where it came from reaches no file either.
    m_window->locationResult = E_FAIL;
    EXPECT_FALSE(download("/etc/hostname"));
    // Without the page's location, absolute and relative paths are both refused.
    EXPECT_FALSE(download("plant.dfn"));
}

TEST_F(FrameworkControlTest, EventsFiredWhileFrozenAreDropped)
{
    // A temporary file named after the process id, holding 300 bytes.
    const std::string file =
        (std::filesystem::temp_directory_path() / ("qxolectl-" + std::to_string(getpid()))).string();
    std::ofstream(file, std::ios::binary) << std::string(300, 'x');
    // Hosted without a page, so the control takes the path as a file of this machine.
    ASSERT_TRUE(Host(m_first, {}, false));
    ASSERT_TRUE(PumpUntil([&] { return m_first.Get("ReadyState").lVal == READYSTATE_COMPLETE; }));
    CComPtr<IOleControl> control = m_first.Query<IOleControl>();
    ASSERT_TRUE(control);
    auto download = [&] {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.bstrVal = BstrFromUtf8(file);
        m_first.Call("Download", {arg});
        VariantClear(&arg);
    };
    m_page.events.clear();
    // Freezing twice needs two unfreezes; after the first FreezeEvents(FALSE) the events are still
    // dropped.
    control->FreezeEvents(TRUE);
    control->FreezeEvents(TRUE);
    download();
    // The download itself still completes while frozen; only its event is lost.
    ASSERT_TRUE(PumpUntil([&] { return m_first.Get("Downloaded").lVal == 300; }));
    control->FreezeEvents(FALSE);
    download();
    ASSERT_TRUE(PumpUntil([&] { return m_first.Get("Downloaded").lVal == 300; }));
    EXPECT_TRUE(m_page.events.empty());
    control->FreezeEvents(FALSE);
    download();
    // After the second unfreeze the next download's event reaches the page.
    ASSERT_TRUE(PumpUntil([&] { return !m_page.events.empty(); }));
    EXPECT_EQ(m_page.events.back().first, kOleCtlEventDownloaded);
    std::filesystem::remove(file);
}

// ---- Message hooks ---------------------------------------------------------------------------

std::vector<std::string>* g_seen = nullptr;
// The hook handles are kept for CallNextHookEx and for unhooking.
HHOOK g_older = nullptr;
HHOOK g_newer = nullptr;
// When set, NewerHook removes itself right after passing the message on.
bool g_unhookSelf = false;

LRESULT OlderHook(int code, WPARAM wParam, LPARAM lParam)
{
    auto* msg = reinterpret_cast<MSG*>(lParam);
    // Records the message's offset from WM_APP and whether it was peeked or removed.
    g_seen->push_back("older " + std::to_string(msg->message - WM_APP) +
                      (wParam == PM_REMOVE ? " remove" : " peek"));
    return CallNextHookEx(g_older, code, wParam, lParam);
}

LRESULT NewerHook(int code, WPARAM wParam, LPARAM lParam)
{
    auto* msg = reinterpret_cast<MSG*>(lParam);
    g_seen->push_back("newer " + std::to_string(msg->message - WM_APP));
    // The newer one neutralises message 2 before the older sees it.
    if (wParam == PM_REMOVE && msg->message == WM_APP + 2) {
        msg->message = WM_NULL;
        msg->wParam = msg->lParam = 0;
    }
    const LRESULT next = CallNextHookEx(g_newer, code, wParam, lParam);
    // The hook is taken out only after passing the message on, so the older hook still sees this
    // one.
    if (g_unhookSelf)
        UnhookWindowsHookEx(std::exchange(g_newer, nullptr));
    return next;
}

TEST(MessageHookTest, HooksSeeEachMessageTakenNewestFirstAndMayNeutraliseIt)
{
    std::vector<std::string> seen;
    g_seen = &seen;
    std::vector<UINT> received;
    HWND window = CreateTestWindow([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message >= WM_APP)
            received.push_back(message - WM_APP);
        return std::nullopt;
    });
    const DWORD thread = GetCurrentThreadId();
    // A hook with no module for every thread is refused, as is a raw hook type 7.
    EXPECT_EQ(SetWindowsHookExA(WH_GETMESSAGE, OlderHook, nullptr, 0), nullptr);
    EXPECT_EQ(SetWindowsHookExA(7, OlderHook, nullptr, thread), nullptr);
    g_older = SetWindowsHookExA(WH_GETMESSAGE, OlderHook, nullptr, thread);
    // Installed last, the newer hook runs first.
    g_newer = SetWindowsHookExA(WH_GETMESSAGE, NewerHook, nullptr, thread);
    ASSERT_NE(g_older, nullptr);
    ASSERT_NE(g_newer, nullptr);

    PostMessageA(window, WM_APP + 1, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    DispatchMessageA(&msg);
    // Each peek runs both hooks, newest first; only the older one records whether the message was
    // peeked or removed.
    EXPECT_EQ(seen, std::vector<std::string>({"newer 1", "older 1 peek", "newer 1", "older 1 remove"}));

    seen.clear();
    PostMessageA(window, WM_APP + 2, 0, 0);
    ASSERT_TRUE(GetMessageA(&msg, window, 0, 0));
    // The retrieved message has become WM_NULL, so WM_APP + 2 never reaches the window procedure
    // and received stays {1}.
    EXPECT_EQ(msg.message, UINT(WM_NULL));
    DispatchMessageA(&msg);
    EXPECT_EQ(received, std::vector<UINT>({1}));

    // A hook may take itself out while it is called; the chain goes on without it.
    g_unhookSelf = true;
    PostMessageA(window, WM_APP + 3, 0, 0);
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    // The newer hook took itself out during this peek.
    EXPECT_EQ(g_newer, nullptr);
    seen.clear();
    PostMessageA(window, WM_APP + 4, 0, 0);
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    // Only the older hook is left in the chain.
    EXPECT_EQ(seen, std::vector<std::string>({"older 4 remove"}));
    g_unhookSelf = false;

    EXPECT_TRUE(UnhookWindowsHookEx(g_older));
    // Unhooking the same handle a second time fails.
    EXPECT_FALSE(UnhookWindowsHookEx(g_older));
    seen.clear();
    PostMessageA(window, WM_APP + 5, 0, 0);
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    // With no hooks left, nothing records the message.
    EXPECT_TRUE(seen.empty());
    DestroyWindow(window);
    g_seen = nullptr;
}

UINT g_handled = 0;
// The filter claims only the message in g_handled.
BOOL HandleOne(MSG* msg)
{
    return msg->message == g_handled;
}

TEST(MessageHookTest, TheFilterHookIsCountedPerThreadAndNeutralisesWhatItsFilterHandled)
{
    std::vector<UINT> received;
    HWND window = CreateTestWindow([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message >= WM_APP)
            received.push_back(message - WM_APP);
        return std::nullopt;
    });
    g_handled = WM_APP + 7;
    // Two acquires make a count of 2; after one release the hook is still installed with a count
    // of 1.
    ASSERT_TRUE(CThreadMessageHook::Acquire(HandleOne));
    ASSERT_TRUE(CThreadMessageHook::Acquire(HandleOne));
    EXPECT_EQ(CThreadMessageHook::UseCount(), 2);
    CThreadMessageHook::Release();
    PostMessageA(window, WM_APP + 7, 0, 0);
    PostMessageA(window, WM_APP + 8, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 1; }));
    // WM_APP + 7 was handled by the filter and neutralised, so only 8 reaches the window.
    EXPECT_EQ(received, std::vector<UINT>({8}));

    // Another thread's hook is its own.
    int otherUses = -1;
    // A fresh thread has no uses of its own, so the count is per thread.
    std::thread([&] { otherUses = CThreadMessageHook::UseCount(); }).join();
    EXPECT_EQ(otherUses, 0);

    CThreadMessageHook::Release();
    CThreadMessageHook::Release(); // one too many: ignored
    EXPECT_EQ(CThreadMessageHook::UseCount(), 0);
    PostMessageA(window, WM_APP + 7, 0, 0);
    // After the last release the filter no longer runs, so 7 reaches the window and received
    // becomes {8, 7}.
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 2; }));
    DestroyWindow(window);
}

} // namespace

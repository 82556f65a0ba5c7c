// Hosted controls: creation by class id from the component registry with a saved state, the
// control's window as the container asked for it, events reaching the parent's command
// routing, ambient properties, drawing through IViewObject, and closing in every order.
#include "testcontrol/registration.h"
#include "uitest.h"

#include "ui/olecontrol.h"

#include "archive/exceptions.h"
#include "com/variant.h"
#include "gdi/dc.h"
#include "gdi/surface.h"
#include "gdi/wingdi.h"

#include <QImage>
#include <QRegion>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace uitest;

namespace {

// This class id is never registered, so creating a control from it has to fail.
DEFINE_GUID(CLSID_NotRegistered, 0x6B1F2A10, 0x3C4D, 0x4E5F, 0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xFF);

// A state stream as the control's format has it.
IStream* StateStream(DWORD magic, DWORD version, DWORD color, LONG value, const std::string& caption,
                     DWORD captionCount)
{
    // The header is five DWORDs, 20 bytes in all. The caption's bytes follow it with no
    // terminator, and the count is passed separately so a stream can claim more caption bytes than
    // it holds.
    std::vector<BYTE> bytes(20);
    const DWORD header[5] = {magic, version, color, DWORD(value), captionCount};
    std::memcpy(bytes.data(), header, sizeof header);
    bytes.insert(bytes.end(), caption.begin(), caption.end());
    // The caller owns the returned stream; Create in the fixture releases it.
    return SHCreateMemStream(bytes.data(), UINT(bytes.size()));
}
// Its default values are the ones the tests read back: Value 42, caption "Pump", BackColor
// 0x0000FF.
IStream* GoodState(DWORD color = 0x0000FF, LONG value = 42, const std::string& caption = "Pump")
{
    // The caption count always equals the caption's length here. The cases that create nothing
    // change the magic, the version or the count instead.
    return StateStream(0x43545851, 1, color, value, caption, DWORD(caption.size()));
}

// The container window: notes the events of its hosted controls and may answer ambients.
class CContainer : public CWnd
{
public:
    // One event as the container saw it: the control's id, the event's dispid, and its arguments
    // as text.
    struct Event
    {
        UINT id;
        DISPID dispid;
        std::vector<std::string> args; // as text, first argument first
    };
    std::vector<Event> events;
    bool throwOnEvent = false;
    bool designMode = false;

    // Only CN_EVENT is handled here, where extra is the AFX_EVENT; every other command code goes
    // to the base class.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override
    {
        if (code == int(CN_EVENT)) {
            auto* event = static_cast<AFX_EVENT*>(extra);
            Event seen{id, event->m_dispid, {}};
            // rgvarg holds the arguments last first, so i runs down from cArgs - 1 to 0 to record
            // the first argument first. The i-- > 0 form also runs zero times when there are no
            // arguments, with no unsigned wrap.
            for (UINT i = event->m_pDispParams->cArgs; i-- > 0;) {
                VARIANT text;
                VariantInit(&text);
                // Each argument is turned into text so the tests can compare strings; for example,
                // the value 7 becomes "7". The result of the conversion is not checked.
                VariantChangeType(&text, &event->m_pDispParams->rgvarg[i], 0, VT_BSTR);
                seen.args.push_back(Utf8FromBstr(text.bstrVal));
                VariantClear(&text);
            }
            events.push_back(seen);
            // The exception is thrown only after the event is recorded, so a failing handler still
            // counts in events.
            if (throwOnEvent)
                AfxThrowNotSupportedException();
            return TRUE;
        }
        return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
    }
    BOOL OnAmbientProperty(COleControlSite*, DISPID id, VARIANT* value) override
    {
        // Only user mode is answered, and only in design mode. Returning FALSE leaves the site's
        // default, which makes UserMode TRUE in the other tests.
        if (id != DISPID_AMBIENT_USERMODE || !designMode)
            return FALSE;
        value->vt = VT_BOOL;
        value->boolVal = VARIANT_FALSE;
        return TRUE;
    }
};

// Returns an empty VARIANT if the control has no IDispatch or the call fails. The caller must
// clear a result that holds a BSTR.
VARIANT Get(CWnd& host, const char* name)
{
    VARIANT result;
    VariantInit(&result);
    IDispatch* dispatch = nullptr;
    if (SUCCEEDED(ComQuery(host.GetControlUnknown(), &dispatch))) {
        InvokeByName(dispatch, name, DISPATCH_PROPERTYGET, {}, &result);
        dispatch->Release();
    }
    return result;
}

// Calls a method taking one LONG and returns either the failed query's HRESULT or the invoke's
// own.
HRESULT Call(CWnd& host, const char* name, LONG argument)
{
    IDispatch* dispatch = nullptr;
    HRESULT hr = ComQuery(host.GetControlUnknown(), &dispatch);
    if (FAILED(hr))
        return hr;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = argument;
    hr = InvokeByName(dispatch, name, DISPATCH_METHOD, {&arg, 1}, nullptr);
    dispatch->Release();
    return hr;
}

class HostedControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test needs the test control library registered; without it no control can be
        // created.
        ASSERT_TRUE(CTestControlLibrary::Get().Registered());
        ASSERT_TRUE(m_container.CreateEx(0, nullptr, "container", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                                         300, nullptr, nullptr));
    }
    void TearDown() override
    {
        // The host is closed before its container. After that no object of the library may still
        // be alive, so each test must close everything it made.
        m_host.DestroyWindow();
        m_container.DestroyWindow();
        EXPECT_EQ(CTestControlLibrary::Get().LiveObjects(), 0);
    }
    // The state stream is released whether or not creation succeeded, so callers always pass a
    // freshly made stream.
    BOOL Create(REFCLSID clsid, DWORD style, IStream* state)
    {
        const BOOL created =
            m_host.CreateControl(clsid, "Hosted", style, CRect(10, 20, 110, 70), &m_container, 0x6F01, state);
        if (state)
            state->Release();
        return created;
    }
    // Counts the container's direct child windows, which shows that a failed creation left no
    // window behind.
    int ChildCount()
    {
        int count = 0;
        for (HWND child = ::GetWindow(m_container.m_hWnd, GW_CHILD); child;
             child = ::GetWindow(child, GW_HWNDNEXT))
            ++count;
        return count;
    }

    CContainer m_container;
    CWnd m_host;
};

TEST_F(HostedControlTest, AControlComesWithItsSavedStateInTheWindowAskedFor)
{
    ASSERT_TRUE(
        Create(CLSID_QxTestControl, WS_CHILD | WS_VISIBLE | WS_TABSTOP, GoodState(0x0000FF, 42, "Pump")));
    ASSERT_NE(m_host.m_hWnd, nullptr);
    EXPECT_EQ(::GetParent(m_host.m_hWnd), m_container.m_hWnd);
    EXPECT_EQ(m_host.GetDlgCtrlID(), 0x6F01);
    EXPECT_EQ(m_host.GetStyle() & (WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_DISABLED),
              DWORD(WS_VISIBLE | WS_TABSTOP));
    CRect rect;
    m_host.GetWindowRect(&rect);
    m_container.ScreenToClient(&rect);
    EXPECT_EQ(rect, CRect(10, 20, 110, 70));
    CString name;
    m_host.GetWindowText(name);
    EXPECT_EQ(name, "Hosted");
    // The container's CWnd names the window; the window is the control's own.
    EXPECT_NE(CWnd::FromHandlePermanent(m_host.m_hWnd), &m_host);

    VARIANT value = Get(m_host, "Value");
    EXPECT_EQ(value.lVal, 42);
    VARIANT caption = Get(m_host, "Caption");
    EXPECT_EQ(Utf8FromBstr(caption.bstrVal), "Pump");
    VariantClear(&caption);
    EXPECT_EQ(Get(m_host, "BackColor").lVal, 0x0000FF);
    // Loads is 1 because the saved state was read exactly once.
    EXPECT_EQ(Get(m_host, "Loads").lVal, 1);
    EXPECT_EQ(Get(m_host, "UserMode").boolVal, VARIANT_TRUE);
}

TEST_F(HostedControlTest, WithoutAStateTheControlStartsFresh)
{
    ASSERT_TRUE(Create(CLSID_QxTestControl, WS_CHILD, nullptr));
    // With no stream nothing is loaded, and BackColor keeps the control's own default.
    EXPECT_EQ(Get(m_host, "Loads").lVal, 0);
    EXPECT_EQ(Get(m_host, "BackColor").lVal, 0x00FFFF);
    EXPECT_FALSE(m_host.IsWindowVisible());
}

TEST_F(HostedControlTest, TheStyleGivesVisibilityEnablingAndNavigationBits)
{
    struct Case
    {
        DWORD style;
        BOOL visible;
        BOOL enabled;
        DWORD bits;
    };
    // WS_GROUP and WS_TABSTOP are kept on the window as given, visibility follows WS_VISIBLE, and
    // WS_DISABLED disables the window.
    const Case cases[] = {
        {WS_CHILD | WS_VISIBLE, TRUE, TRUE, 0},
        {WS_CHILD, FALSE, TRUE, 0},
        {WS_CHILD | WS_VISIBLE | WS_DISABLED, TRUE, FALSE, 0},
        {WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP, TRUE, TRUE, WS_GROUP | WS_TABSTOP},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Create(CLSID_QxTestControl, c.style, GoodState()));
        EXPECT_EQ(m_host.IsWindowVisible(), c.visible) << std::hex << c.style;
        EXPECT_EQ(m_host.IsWindowEnabled(), c.enabled) << std::hex << c.style;
        EXPECT_EQ(m_host.GetStyle() & (WS_GROUP | WS_TABSTOP), c.bits) << std::hex << c.style;
        // Each case destroys the control, so the same CWnd can host the next one.
        m_host.DestroyWindow();
    }
}

TEST_F(HostedControlTest, WhatCannotBeCreatedLeavesNothingBehind)
{
    struct Case
    {
        const char* what;
        const CLSID* clsid;
        IStream* state;
    };
    // The first two cases fail on the class itself. The last four use a registered control and
    // differ only in the stream: a wrong magic, version 2, a count of 10 with only 3 bytes, and a
    // count of 0x7FFFFFFF with none.
    const Case cases[] = {
        {"not registered", &CLSID_NotRegistered, nullptr},
        {"no control", &CLSID_QxTestPlainObject, nullptr},
        {"foreign state", &CLSID_QxTestControl, StateStream(0x12345678, 1, 0, 0, "", 0)},
        {"newer state", &CLSID_QxTestControl, StateStream(0x43545851, 2, 0, 0, "", 0)},
        {"state cut short", &CLSID_QxTestControl, StateStream(0x43545851, 1, 0, 0, "abc", 10)},
        {"caption too long", &CLSID_QxTestControl, StateStream(0x43545851, 1, 0, 0, "", 0x7FFFFFFF)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Create(*c.clsid, WS_CHILD | WS_VISIBLE, c.state)) << c.what;
        EXPECT_EQ(m_host.m_hWnd, nullptr) << c.what;
        EXPECT_EQ(m_host.GetControlUnknown(), nullptr) << c.what;
        EXPECT_EQ(ChildCount(), 0) << c.what;
        // Nothing may be left by any of these failures: no handle, no control pointer, no child
        // window, no live object.
        EXPECT_EQ(CTestControlLibrary::Get().LiveObjects(), 0) << c.what;
    }
}

TEST_F(HostedControlTest, EventsReachTheParentWithTheControlIdAndArguments)
{
    ASSERT_TRUE(Create(CLSID_QxTestControl, WS_CHILD | WS_VISIBLE, GoodState(0xFF, 7, "Tank")));
    // The arguments of the change event are the state's value 7 and caption "Tank", as the check
    // at 612 expects.
    EXPECT_EQ(Call(m_host, "Fire", kTestEventChange), S_OK);
    // A click of the user on the control's window.
    ::SendMessageA(m_host.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    // The click is sent with SendMessage, so its event has been recorded by the time SendMessage
    // returns.
    ASSERT_EQ(m_container.events.size(), 2u);
    EXPECT_EQ(m_container.events[0].id, 0x6F01u);
    EXPECT_EQ(m_container.events[0].dispid, kTestEventChange);
    EXPECT_EQ(m_container.events[0].args, (std::vector<std::string>{"7", "Tank"}));
    EXPECT_EQ(m_container.events[1].dispid, kTestEventClick);
    EXPECT_TRUE(m_container.events[1].args.empty());
}

TEST_F(HostedControlTest, AContainerHandlerThatThrowsDoesNotReachTheControl)
{
    ASSERT_TRUE(Create(CLSID_QxTestControl, WS_CHILD | WS_VISIBLE, GoodState()));
    m_container.throwOnEvent = true;
    // The firing control hears the failure as the handler's code, not as an exception.
    EXPECT_EQ(Call(m_host, "Fire", kTestEventClick), E_NOTIMPL);
    // The event was recorded even though the handler threw.
    EXPECT_EQ(m_container.events.size(), 1u);
    // The control and its site go on working.
    m_container.throwOnEvent = false;
    EXPECT_EQ(Call(m_host, "Fire", kTestEventClick), S_OK);
    EXPECT_EQ(m_container.events.size(), 2u);
}

TEST_F(HostedControlTest, TheContainerAnswersAmbientProperties)
{
    m_container.designMode = true;
    ASSERT_TRUE(Create(CLSID_QxTestControl, WS_CHILD, GoodState()));
    EXPECT_EQ(Get(m_host, "UserMode").boolVal, VARIANT_FALSE);
}

TEST_F(HostedControlTest, TheControlDrawsItselfIntoAnyDeviceContext)
{
    ASSERT_TRUE(Create(CLSID_QxTestControl, WS_CHILD, GoodState(RGB(0, 128, 255))));
    IViewObject* view = nullptr;
    ASSERT_EQ(ComQuery(m_host.GetControlUnknown(), &view), S_OK);
    // A 20 by 20 white image. The control draws into the box from 5 to 15, so pixel (10, 10) takes
    // the back colour and (2, 2) stays white.
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    const RECTL bounds{5, 5, 15, 15};
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0),
              S_OK);
    // The DC is deleted before the pixels are read.
    DeleteDC(dc);
    EXPECT_EQ(image.pixel(10, 10), qRgb(0, 128, 255));
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 255, 255));
    view->Release();
}

TEST_F(HostedControlTest, ClosingTheHostClosesTheControl)
{
    ASSERT_TRUE(Create(CLSID_QxTestControl, WS_CHILD | WS_VISIBLE, GoodState()));
    const HWND window = m_host.m_hWnd;
    // Exactly one object of the library is alive while the control is hosted.
    EXPECT_EQ(CTestControlLibrary::Get().LiveObjects(), 1);
    EXPECT_TRUE(m_host.DestroyWindow());
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(m_host.m_hWnd, nullptr);
    EXPECT_EQ(m_host.GetControlSite(), nullptr);
    EXPECT_EQ(CTestControlLibrary::Get().LiveObjects(), 0);
    // The CWnd can host again.
    ASSERT_TRUE(Create(CLSID_QxTestControl, WS_CHILD | WS_VISIBLE, GoodState()));
}

TEST_F(HostedControlTest, TheContainerGoingFirstLeavesTheHostSafeToClose)
{
    ASSERT_TRUE(Create(CLSID_QxTestControl, WS_CHILD | WS_VISIBLE, GoodState()));
    IUnknown* control = m_host.GetControlUnknown();
    // The extra reference keeps the control alive after its container's window is gone; it is
    // released only after the host is closed.
    control->AddRef();
    m_container.DestroyWindow();
    // The control outlives its window; firing now reaches no one.
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(ComQuery(control, &dispatch), S_OK);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = kTestEventClick;
    EXPECT_EQ(InvokeByName(dispatch, "Fire", DISPATCH_METHOD, {&arg, 1}, nullptr), S_OK);
    // The container's window is gone, so the fired event is recorded nowhere, yet Fire still
    // returns S_OK.
    EXPECT_TRUE(m_container.events.empty());
    dispatch->Release();
    // Closing the host after its container must work, and it comes before the last reference is
    // dropped.
    m_host.DestroyWindow();
    control->Release();
    {
        // A CWnd hosting a control and going out of scope closes it too.
        CContainer container;
        ASSERT_TRUE(
            container.CreateEx(0, nullptr, "c", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
        CWnd host;
        ASSERT_TRUE(
            host.CreateControl(CLSID_QxTestControl, nullptr, WS_CHILD, CRect(0, 0, 10, 10), &container, 1));
        // When this block ends, the CWnd's destruction has to close the control, or TearDown's
        // live-object check fails.
        EXPECT_EQ(CTestControlLibrary::Get().LiveObjects(), 1);
    }
}

} // namespace

// The date and time controls on their own: the clock's fields in local time, its DATE and its
// text, and the controls' requests, events and properties with the engine's messages driven by
// hand.
#include "../../framework/tests/fakecontainer.h"
#include "dispatchprops.h"
#include "eventrecorder.h"

#include "value/datetimectrl.h"

#include "framework/engine.h"
#include "framework/modulehelpers.h"

#include "timetext.h"

#include "com/dispatch.h"
#include "com/ocidl.h"
#include "com/propbag.h"
#include "gdi/wingdi.h"
#include "ui/modal.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

using namespace fakecontainer;

namespace {

// The zone the tests read local times in: one hour east of UTC, no daylight saving.
class CPinnedZone
{
public:
    // Remembers the caller's TZ, then sets the POSIX zone "CET-1" (one hour east of UTC, no
    // daylight rule) and calls tzset so that local-time conversions in the tests read it at once.
    CPinnedZone()
    {
        // An unset TZ leaves m_old empty, which the destructor takes as "unset it again".
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", "CET-1", 1);
        tzset();
    }
    ~CPinnedZone()
    {
        // An empty remembered value unsets TZ rather than setting it empty; tzset then makes the
        // later tests read the restored zone.
        if (m_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    std::string m_old;
};

// 2026-01-15 10:20:30 UTC and 2025-12-31 23:30:00 UTC.
constexpr int64_t kJanuary = 1768472430;
// 23:30 UTC on 31 December is 00:30 local on 1 January, so one count lands in another local day,
// month and year.
constexpr int64_t kNewYearsEve = 1767223800;

// Each case turns a count of seconds since 1970 into local fields: for a date the year, the month
// from 0 and the day; for a time the hour, minute and second. For example, kJanuary is 10:20:30
// UTC and reads as 11:20:30 here, and -86400 is 1969-12-31 00:00 UTC, which is 01:00 on the same
// local day.
TEST(ClockFields, SecondsBecomeLocalFieldsOfTheirHalf)
{
    CPinnedZone zone;
    struct SCase
    {
        const char* what;
        int64_t seconds;
        bool date;
        SClockFields expected;
    };
    const SCase cases[] = {
        {"date, month counted from 0", kJanuary, true, {2026, 0, 15}},
        {"time, an hour east", kJanuary, false, {11, 20, 30}},
        {"the local day is the next year's", kNewYearsEve, true, {2026, 0, 1}},
        {"and its time", kNewYearsEve, false, {0, 30, 0}},
        {"a count before 1970", -86400, true, {1969, 11, 31}},
    };
    for (const SCase& c : cases) {
        SClockFields fields;
        // ASSERT stops the test at the first refused conversion, since the fields it would then
        // compare were never filled.
        ASSERT_TRUE(ClockFieldsFromSeconds(c.seconds, c.date, fields)) << c.what;
        EXPECT_EQ(fields, c.expected) << c.what;
    }
}

// A date's DATE counts whole days from 30 December 1899: 2026-01-01 is 46023 (126 years, 31 leap
// days, 2 days of 1899), so 15 January is 46037. The fields count months from 0, while SYSTEMTIME
// counts them from 1.
TEST(ClockFields, TheDateInJanuaryIsAJanuaryDateAndTheTimeHoldsOnlyTheTimeOfDay)
{
    const DATE january = ClockFieldsToDate(true, {2026, 0, 15});
    EXPECT_EQ(january, 46037.0);
    SYSTEMTIME back{};
    OleDateToSystemTime(january, back);
    EXPECT_EQ(back.wYear, 2026);
    EXPECT_EQ(back.wMonth, 1);
    EXPECT_EQ(back.wDay, 15);
    // {2024, 1, 29} is 29 February and {2024, 2, 1} is 1 March; they are one day apart only
    // because 2024 has a leap day.
    EXPECT_EQ(ClockFieldsToDate(true, {2024, 1, 29}), ClockFieldsToDate(true, {2024, 2, 1}) - 1.0)
        << "a leap day";

    // A time alone is a fraction of a day: 10:20:30 is 37230 / 86400, about 0.4309. Its day part
    // is 0, so converted back it falls in 1899.
    const DATE time = ClockFieldsToDate(false, {10, 20, 30});
    EXPECT_DOUBLE_EQ(time, (10 * 3600 + 20 * 60 + 30) / 86400.0);
    OleDateToSystemTime(time, back);
    EXPECT_EQ(back.wYear, 1899);
    EXPECT_EQ(back.wHour, 10);
    EXPECT_EQ(back.wMinute, 20);
    EXPECT_EQ(back.wSecond, 30);
}

// Each case formats the fields with locale 0x0409 and a picture; quoted parts are copied
// literally, and the result is bounded to 256 characters.
TEST(ClockText, ThePictureShapesTheTextAndTooLongATextFails)
{
    struct SCase
    {
        const char* what;
        bool date;
        SClockFields fields;
        std::string picture;
        HRESULT hr;
        std::string text;
    };
    // 252 literal characters plus "0905" make exactly 256 and format. Adding "s" gives "09057",
    // 257 characters, which fails with ERR_FORMAT_DATE_TIME_FAILED.
    const std::string long256(252, 'x');
    const SCase cases[] = {
        {"a date picture", true, {2026, 0, 15}, "yyyy-MM-dd", S_OK, "2026-01-15"},
        {"a quoted literal", true, {2026, 11, 31}, "dd'/'MM'/'yy", S_OK, "31/12/26"},
        {"a time picture", false, {9, 5, 7}, "HH:mm:ss", S_OK, "09:05:07"},
        {"a 12-hour time", false, {13, 5, 0}, "h:mm", S_OK, "1:05"},
        {"256 characters", false, {9, 5, 7}, "'" + long256 + "'HHmm", S_OK, long256 + "0905"},
        {"257 characters", false, {9, 5, 7}, "'" + long256 + "'HHmms", ERR_FORMAT_DATE_TIME_FAILED, ""},
        {"a picture far too long",
         true,
         {2026, 0, 15},
         "'" + std::string(5000, 'x') + "'",
         ERR_FORMAT_DATE_TIME_FAILED,
         ""},
    };
    for (const SCase& c : cases) {
        // The text starts non-empty, but it is compared only on success, so nothing is asserted
        // about what a failure leaves in it.
        CString text = "unchanged";
        EXPECT_EQ(FormatClockFields(c.date, c.fields, 0x0409, CString(c.picture.c_str()), text), c.hr)
            << c.what;
        if (c.hr == S_OK) {
            EXPECT_EQ(std::string(text.Str()), c.text) << c.what;
        }
    }
    CString text;
    // An empty picture takes the user locale's default form. Only its non-emptiness is checked,
    // since the form depends on the machine's settings.
    EXPECT_EQ(FormatClockFields(true, {2026, 0, 15}, 0x400, "", text), S_OK) << "the locale's default";
    EXPECT_FALSE(text.IsEmpty());
}

// The parameter picks the control: true hosts the date control, false the time control. Each test
// hosts the control in a fake site on a real page window.
class ClockCtrlTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // Every modal loop the control opens returns IDOK at once, so no box waits for a click
        // during a test.
        SetLanguageChooserForTesting([](LCID) { return TRUE; });
        m_previousHook = SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDOK; });
        ASSERT_TRUE(
            m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
        m_site->offerDocument = false;
        m_site->offerProperty = false;
        if (GetParam())
            m_control = new CDynDateCtrl;
        else
            m_control = new CDynTimeCtrl;
        m_events = new CEventRecorder(GetParam() ? DIID_DDynDateEvents : DIID_DDynTimeEvents);
    }
    // Tears down in reverse of Host: drops the cached dispatch, unadvises the recorder, closes the
    // object and detaches its site, and only then releases the control. After that it destroys the
    // page and puts the previous hooks back.
    void TearDown() override
    {
        m_dispatch.Release();
        if (m_point)
            m_point->Unadvise(m_cookie);
        m_point.Release();
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_control)) {
            object->Close(0);
            object->SetClientSite(nullptr);
        }
        m_control->InternalRelease();
        m_page.DestroyWindow();
        SetModalLoopHook(m_previousHook);
        SetLanguageChooserForTesting(nullptr);
    }

    // The site must be set before the bag loads the properties. The in-place activation inside a
    // 120 by 24 rectangle on the page then gives the control the window that Cycle sends its
    // messages to, and the event recorder is advised last on the date's or the time's event
    // interface.
    void Host(const std::vector<std::pair<std::string, std::string>>& params)
    {
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_control);
        ASSERT_EQ(object->SetClientSite(m_site.Get()), S_OK);
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*m_control);
        IPropertyBag* bag = CreatePropertyBag(params);
        EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
        bag->Release();
        CRect rect(0, 0, 120, 24);
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site.Get(), 0, m_page.m_hWnd, &rect),
                  S_OK);
        CComPtr<IConnectionPointContainer> container = QueryOf<IConnectionPointContainer>(*m_control);
        ASSERT_EQ(
            container->FindConnectionPoint(GetParam() ? DIID_DDynDateEvents : DIID_DDynTimeEvents, &m_point),
            S_OK);
        ASSERT_EQ(m_point->Advise(static_cast<IDispatch*>(m_events.Get()), &m_cookie), S_OK);
    }
    HRESULT Get(const char* name, VARIANT& value) { return dispatchprops::Get(Control(), name, value); }
    double GetNumber(const char* name) { return dispatchprops::GetNumber(Control(), name); }
    std::string GetText(const char* name) { return dispatchprops::GetText(Control(), name); }
    HRESULT Put(const char* name, VARIANT value) { return dispatchprops::Put(Control(), name, value); }
    HRESULT PutLong(const char* name, LONG number) { return dispatchprops::PutLong(Control(), name, number); }
    HRESULT PutBool(const char* name, bool on) { return dispatchprops::PutBool(Control(), name, on); }
    // The IDispatch is asked for once and cached; TearDown releases it before the control.
    IDispatch* Control()
    {
        if (!m_dispatch)
            m_dispatch = QueryOf<IDispatch>(*m_control);
        return m_dispatch.Get();
    }

    // One engine cycle: the request the control hands over, answered as the read would.
    bool Cycle(int error, SClockFields fields)
    {
        // The control hands over its next read by WM_COMM_GETREQUEST; a null reply means it has
        // nothing to read (polling off after a good read, or not communicating). The test fills
        // the request as the engine's read would, gives it back with WM_COMM_REQUESTDONE and
        // deletes it afterwards, so the request is the caller's once it is done.
        auto* request =
            reinterpret_cast<CCommRequest*>(::SendMessageA(m_control->m_hWnd, WM_COMM_GETREQUEST, 0, 0));
        if (!request)
            return false;
        auto* clock = dynamic_cast<CDynClockCommRequest*>(request);
        EXPECT_TRUE(clock);
        if (clock) {
            // A date control's request must ask for the date half and a time control's for the
            // time half.
            EXPECT_EQ(clock->m_date, GetParam());
            clock->m_error = error;
            clock->m_fields = fields;
        }
        ::SendMessageA(m_control->m_hWnd, WM_COMM_REQUESTDONE, reinterpret_cast<WPARAM>(request), 0);
        delete request;
        return true;
    }
    std::vector<std::pair<DISPID, double>> TakeEvents() { return m_events->Take(); }
    // The date and time controls each have their own sample and placeholder; the sample is what a
    // good read answers in every test.
    SClockFields Sample() const { return GetParam() ? SClockFields{2026, 0, 15} : SClockFields{10, 20, 30}; }
    std::string Placeholder() const { return GetParam() ? "dd/mm/yy" : "??:??:??"; }

    ModalLoopHook m_previousHook;
    CWnd m_page;
    CComPtr<CFakeSite> m_site{new CFakeSite};
    CDynClockCtrl* m_control = nullptr;
    CComPtr<CEventRecorder> m_events;
    CComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    CComPtr<IDispatch> m_dispatch;
};

constexpr DISPID kStatusEvent = kClockEventCommStatusChanged;
constexpr DISPID kValueEvent = kClockEventValueChanged;

TEST_P(ClockCtrlTest, AValueIsShownAndFiredOnceAndAFailureHidesItUntilTheNextRead)
{
    Host({{"FormatString", GetParam() ? "yyyy-MM-dd" : "HH:mm:ss"}});
    EXPECT_EQ(GetNumber("Status"), 2);
    EXPECT_EQ(GetText("DisplayValue"), "??:??:??");
    EXPECT_EQ(std::string(m_control->DrawnText().Str()), Placeholder());

    const DATE expected = ClockFieldsToDate(GetParam(), Sample());
    ASSERT_TRUE(Cycle(kRequestOk, Sample()));
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::pair<DISPID, double>>{{kStatusEvent, 0}, {kValueEvent, expected}}));
    const std::string text = GetParam() ? "2026-01-15" : "10:20:30";
    EXPECT_EQ(GetText("DisplayValue"), text);
    EXPECT_EQ(std::string(m_control->DrawnText().Str()), text);
    EXPECT_EQ(GetNumber("Value"), expected);

    ASSERT_TRUE(Cycle(kRequestOk, Sample()));
    EXPECT_TRUE(TakeEvents().empty()) << "the same value again";

    struct SCase
    {
        int error;
        const char* what;
    };
    // Each failure fires only a status event with its error code, and it reads Value 0 with the
    // placeholder shown. GetFields keeps the sample, so the good read that follows fires the
    // status event alone.
    for (const SCase c : {SCase{kRequestBadAddress, "bad address"}, SCase{kRequestBadValue, "bad value"},
                          SCase{kRequestCommError, "communication error"}}) {
        ASSERT_TRUE(Cycle(c.error, {1, 2, 3}));
        EXPECT_EQ(TakeEvents(), (std::vector<std::pair<DISPID, double>>{{kStatusEvent, double(c.error)}}))
            << c.what;
        EXPECT_EQ(GetNumber("Status"), c.error) << c.what;
        EXPECT_EQ(GetText("DisplayValue"), "??:??:??") << c.what;
        EXPECT_EQ(GetNumber("Value"), 0.0) << c.what;
        EXPECT_EQ(std::string(m_control->DrawnText().Str()), Placeholder()) << c.what;
        EXPECT_EQ(m_control->GetFields(), Sample()) << c.what << ": the last value is kept";
    }
    ASSERT_TRUE(Cycle(kRequestOk, Sample()));
    EXPECT_EQ(TakeEvents(), (std::vector<std::pair<DISPID, double>>{{kStatusEvent, 0}}))
        << "back to the value it had: no value event";
    EXPECT_EQ(GetText("DisplayValue"), text);

    ::SendMessageA(m_control->m_hWnd, WM_COMM_STOPPED, 0, 0);
    EXPECT_EQ(TakeEvents(), (std::vector<std::pair<DISPID, double>>{{kStatusEvent, 1}}));
    EXPECT_EQ(GetNumber("Status"), 1);
}

// With polling off, the control asks again until one read succeeds, then stops asking. Putting the
// same value does not arm a new read, but a change in either direction does: to true it polls,
// back to false it allows one more read.
TEST_P(ClockCtrlTest, WithoutPollingTheClockIsReadOnceUntilDoPollingChanges)
{
    Host({});
    ASSERT_EQ(PutBool("DoPolling", false), S_OK);
    ASSERT_TRUE(Cycle(kRequestCommError, Sample()));
    ASSERT_TRUE(Cycle(kRequestOk, Sample())) << "a failed read does not count";
    EXPECT_FALSE(Cycle(kRequestOk, Sample())) << "read once";
    ASSERT_EQ(PutBool("DoPolling", false), S_OK);
    EXPECT_FALSE(Cycle(kRequestOk, Sample())) << "the value it had does not re-arm";
    ASSERT_EQ(PutBool("DoPolling", true), S_OK);
    ASSERT_TRUE(Cycle(kRequestOk, Sample()));
    ASSERT_TRUE(Cycle(kRequestOk, Sample())) << "polling";
    ASSERT_EQ(PutBool("DoPolling", false), S_OK);
    ASSERT_TRUE(Cycle(kRequestOk, Sample())) << "re-armed by the change";
    EXPECT_FALSE(Cycle(kRequestOk, Sample()));

    ASSERT_EQ(PutBool("DoPolling", true), S_OK);
    // Polling stays on, but with communication off no request is handed over and the placeholder
    // is drawn.
    ASSERT_EQ(PutBool("DoCommunication", false), S_OK);
    EXPECT_FALSE(Cycle(kRequestOk, Sample())) << "not communicating";
    EXPECT_EQ(std::string(m_control->DrawnText().Str()), Placeholder());
}

TEST_P(ClockCtrlTest, PropertiesCheckTheirValuesAndTheFlagsPersist)
{
    // Flags 13 is 1 + 4 + 8. Bit 1 is clear, so no request comes until DoCommunication is put
    // true.
    Host({{"Flags", "13"}, {"Alignment", "2"}, {"BorderWidth", "3"}});
    EXPECT_EQ(m_control->GetFlags(), DWORD(13)) << "bits 0, 2 and 3";
    EXPECT_EQ(GetNumber("Alignment"), 2);
    EXPECT_EQ(GetNumber("BorderWidth"), 3);
    // A refused alignment keeps the old one. Status and DispLevelReq refuse a put with E_NOTIMPL,
    // and DispLevelReq reads 1.
    EXPECT_EQ(PutLong("Alignment", 3), CTL_E_INVALIDPROPERTYVALUE);
    EXPECT_EQ(GetNumber("Alignment"), 2);
    EXPECT_EQ(PutLong("Alignment", 0), S_OK);
    EXPECT_EQ(PutLong("Status", 0), HRESULT(E_NOTIMPL)) << "read-only";
    EXPECT_EQ(PutLong("DispLevelReq", 0), HRESULT(E_NOTIMPL)) << "read-only";
    EXPECT_EQ(GetNumber("DispLevelReq"), 1);
    // 0xFFFFFFFF as BackColor sets the ambient-back flag; a real colour clears it and reads back
    // as put.
    EXPECT_EQ(PutLong("BackColor", LONG(0xFFFFFFFF)), S_OK);
    EXPECT_TRUE(m_control->GetFlags() & kClockAmbientBack);
    EXPECT_EQ(PutLong("BackColor", 0x00123456), S_OK);
    EXPECT_FALSE(m_control->GetFlags() & kClockAmbientBack);
    EXPECT_EQ(GetNumber("BackColor"), double(0x00123456));

    EXPECT_FALSE(Cycle(kRequestOk, Sample())) << "bit 1 was not stored";
    ASSERT_EQ(PutBool("DoCommunication", true), S_OK);
    ASSERT_TRUE(Cycle(kRequestOk, Sample()));
    VARIANT picture;
    VariantInit(&picture);
    picture.vt = VT_BSTR;
    // A 300-character literal is accepted by the put, but past the 256-character bound the
    // formatting fails: DisplayValue returns the error and the drawing falls back to the
    // placeholder.
    picture.bstrVal = BstrFromUtf8("'" + std::string(300, 'x') + "'");
    EXPECT_EQ(Put("FormatString", picture), S_OK);
    VariantClear(&picture);
    VARIANT shown;
    EXPECT_EQ(Get("DisplayValue", shown), ERR_FORMAT_DATE_TIME_FAILED);
    VariantClear(&shown);
    EXPECT_EQ(std::string(m_control->DrawnText().Str()), Placeholder())
        << "a picture that fails draws the placeholder";
}

TEST_P(ClockCtrlTest, TheFrameAndTheTextAreDrawnInTheirColoursAndPlaces)
{
    Host({});
    constexpr COLORREF kBack = RGB(255, 255, 0);
    constexpr COLORREF kFore = RGB(0, 0, 255);
    ASSERT_EQ(PutLong("BackColor", LONG(kBack)), S_OK);
    ASSERT_EQ(PutLong("ForeColor", LONG(kFore)), S_OK);
    ASSERT_FALSE(m_control->GetFlags() & (kClockAmbientBack | kClockAmbientFore));

    // Draws into a 200 by 30 picture and tells where the text is.
    struct SPicture
    {
        COLORREF corner = 0;
        COLORREF inside = 0;
        bool textLeft = false;
        bool textRight = false;
    };
    // Draws into a 200 by 30, 32-bit memory bitmap. The pixel at (0, 0) shows the frame and the
    // pixel at (4, 4) the inside. Text counts as left when any pixel other than the back colour
    // lies at x < 60, and as right when one lies at x > 140, searched within 4..196 by 4..26.
    auto draw = [&] {
        SPicture picture;
        HDC memory = ::CreateCompatibleDC(nullptr);
        HBITMAP target = ::CreateBitmap(200, 30, 1, 32, nullptr);
        HGDIOBJ old = ::SelectObject(memory, target);
        CDC dc;
        dc.Attach(memory);
        m_control->OnDraw(&dc, CRect(0, 0, 200, 30), CRect(0, 0, 200, 30));
        dc.Detach();
        picture.corner = ::GetPixel(memory, 0, 0) & 0xFFFFFF;
        picture.inside = ::GetPixel(memory, 4, 4) & 0xFFFFFF;
        for (int y = 4; y < 26; ++y) {
            for (int x = 4; x < 196; ++x) {
                // Text is smoothed: whatever is not the back colour is the text.
                if ((::GetPixel(memory, x, y) & 0xFFFFFF) == kBack)
                    continue;
                picture.textLeft = picture.textLeft || x < 60;
                picture.textRight = picture.textRight || x > 140;
            }
        }
        ::SelectObject(memory, old);
        ::DeleteObject(target);
        ::DeleteDC(memory);
        return picture;
    };

    struct SCase
    {
        SHORT border;
        LONG alignment;
        COLORREF corner;
        bool left;
        bool right;
    };
    // No border leaves the corner in the back colour and alignment 0 puts the text on the left. A
    // border of 1 or 2 draws the corner in the fore colour; alignment 2 puts the text on the
    // right, and alignment 6 keeps it between x 60 and 140.
    for (const SCase c : {SCase{0, 0, kBack, true, false}, SCase{2, 2, kFore, false, true},
                          SCase{1, 6, kFore, false, false}}) {
        ASSERT_EQ(PutLong("BorderWidth", c.border), S_OK);
        ASSERT_EQ(PutLong("Alignment", c.alignment), S_OK);
        const SPicture picture = draw();
        EXPECT_EQ(picture.corner, c.corner) << c.border;
        EXPECT_EQ(picture.inside, kBack) << c.border;
        EXPECT_EQ(picture.textLeft, c.left) << "alignment " << c.alignment;
        EXPECT_EQ(picture.textRight, c.right) << "alignment " << c.alignment;
    }
}

// Names the two instances Date and Time after the parameter.
INSTANTIATE_TEST_SUITE_P(DateAndTime, ClockCtrlTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Date" : "Time";
                         });

} // namespace

// The clock controls and the station state control on a page as a browser makes it: the
// module's test library registered in a private store, an engine control with a socket to the
// simulated unit, and the controls reading the unit's frozen clock in a pinned zone.
#include "controlpage.h"

#include "../../../value/tests/dispatchprops.h"
#include "../../../value/tests/eventrecorder.h"

#include "value/datetimectrl.h"

#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/ocidl.h"

#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

using namespace enginetest;

namespace {

class ClockPage : public PageTest
{
protected:
    void SetUp() override
    {
        // The engine thread turns the unit's count into local time in this zone: an hour east.
        if (const char* zone = std::getenv("TZ"))
            m_zone = zone;
        // In POSIX form CET-1 is one hour ahead of UTC, so the unit's 10:20:30 reads 11:20:30
        // locally; tzset makes the C library pick up the new zone.
        setenv("TZ", "CET-1", 1);
        tzset();
        // The unit starts with its clock frozen at that instant and word 0x0010 holding 2, which
        // the station test depends on.
        ASSERT_NO_FATAL_FAILURE(
            OpenPage(600, 200, "device family=1\nclock 2026-01-15 10:20:30 frozen\nword 0x0010 2\n"));
    }
    void TearDown() override
    {
        // The page and its engine go first, while the test zone is still in force. A saved zone
        // that is empty, whether TZ was unset or set to nothing, ends with TZ removed.
        PageTest::TearDown();
        if (m_zone.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_zone.c_str(), 1);
        tzset();
    }

    IDispatch* Place(const char* progId, const SParams& params)
    {
        // Controls are laid out left to right in slots 100 wide and 110 apart: the first at x 10,
        // the second at 120, the third at 230.
        const int x = 10 + 110 * int(m_controls.size());
        return PageTest::Place(progId, params, CRect(x, 10, x + 100, 40));
    }
    IDispatch* PlaceEngine()
    {
        const int x = 10 + 110 * int(m_controls.size());
        return PageTest::PlaceEngine(CRect(x, 10, x + 100, 40));
    }
    static double Number(IDispatch* control, const char* name)
    {
        return dispatchprops::GetNumber(control, name);
    }
    static std::string Text(IDispatch* control, const char* name)
    {
        return dispatchprops::GetText(control, name);
    }
    static HRESULT PutBool(IDispatch* control, const char* name, bool on)
    {
        return dispatchprops::PutBool(control, name, on);
    }
    // Lets the engine run a few more cycles (the unit's log tells them).
    void LetCyclesPass()
    {
        m_sim.ClearRequestLog();
        // Clearing the log first means only requests made after this call count; each round checks
        // without waiting whether six have arrived.
        ASSERT_TRUE(PumpUntil([&] { return m_sim.WaitForRequests(6, std::chrono::milliseconds(0)); }));
    }
    static int64_t Utc(int year, int month, int day, int hour, int minute, int second)
    {
        struct tm fields = {};
        fields.tm_year = year - 1900;
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        fields.tm_hour = hour;
        fields.tm_min = minute;
        fields.tm_sec = second;
        // timegm reads the fields as UTC whatever TZ holds, so Utc(2026, 1, 15, 10, 45, 0) shows
        // as 11:45:00 in the test zone.
        return int64_t(timegm(&fields));
    }

    std::string m_zone;
    CBoxRecorder m_boxes;
};

TEST_F(ClockPage, TheDateAndTimeControlsShowTheUnitsClockInTheLocalZone)
{
    CComPtr<IDispatch> engine;
    engine.Attach(PlaceEngine());
    CComPtr<IDispatch> date;
    date.Attach(Place("PellinX.DynDateCtrl.1", {{"FormatString", "dd.MM.yyyy"}}));
    CComPtr<IDispatch> time;
    time.Attach(Place("PellinX.DynTimeCtrl.1", {{"FormatString", "HH'h'mm ss"}}));
    ASSERT_TRUE(engine && date && time);
    EXPECT_EQ(Text(date, "DisplayValue"), "??:??:??") << "no value yet";

    ASSERT_TRUE(PumpUntil([&] { return Number(date, "Status") == 0 && Number(time, "Status") == 0; }));
    EXPECT_EQ(Text(date, "DisplayValue"), "15.01.2026");
    EXPECT_EQ(Text(time, "DisplayValue"), "11h20 30");
    // Value is an Automation date, counting days from 30 December 1899: 2026-01-01 is 46023, plus
    // 14 days gives 46037 with no time part. The time control's Value is the fraction of a day
    // alone, 40830 / 86400.
    EXPECT_EQ(Number(date, "Value"), 46037.0) << "2026-01-15, a January date";
    EXPECT_DOUBLE_EQ(Number(time, "Value"), (11 * 3600 + 20 * 60 + 30) / 86400.0);

    EXPECT_EQ(InvokeByName(engine, "Close", DISPATCH_METHOD, {}, nullptr), S_OK);
}

TEST_F(ClockPage, ARepeatedValueFiresOnceAndAControlWithoutPollingReadsOnceUntilReArmed)
{
    CComPtr<IDispatch> engine;
    engine.Attach(PlaceEngine());
    CComPtr<IDispatch> polling;
    polling.Attach(Place("PellinX.DynTimeCtrl.1", {{"FormatString", "HH:mm:ss"}}));
    CComPtr<IDispatch> once;
    once.Attach(Place("PellinX.DynTimeCtrl.1", {{"FormatString", "HH:mm:ss"}, {"Flags", "30"}}));
    ASSERT_TRUE(engine && polling && once);
    CComPtr<CEventRecorder> sink(new CEventRecorder(DIID_DDynTimeEvents));
    CComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(ComQuery(polling.Get(), &container), S_OK);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_DDynTimeEvents, &point), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink.Get()), &cookie), S_OK);

    ASSERT_TRUE(PumpUntil([&] { return Text(polling, "DisplayValue") == "11:20:30"; }));
    ASSERT_TRUE(PumpUntil([&] { return Text(once, "DisplayValue") == "11:20:30"; }));
    LetCyclesPass();
    const DATE first = (11 * 3600 + 20 * 60 + 30) / 86400.0;
    // The recorder notes each fired (DISPID, value) pair; with the clock frozen the value never
    // changes, so later cycles add no entry.
    EXPECT_EQ(sink->fired, (std::vector<std::pair<DISPID, double>>{{1, 0}, {2, first}}))
        << "the frozen clock read many times: one value";

    m_sim.SetClock(Utc(2026, 1, 15, 10, 45, 0), false);
    ASSERT_TRUE(PumpUntil([&] { return Text(polling, "DisplayValue") == "11:45:00"; }));
    LetCyclesPass();
    // once kept its first reading through the clock change while polling followed it; only
    // polling's events are recorded.
    EXPECT_EQ(Text(once, "DisplayValue"), "11:20:30") << "read once";
    const DATE second = (11 * 3600 + 45 * 60) / 86400.0;
    EXPECT_EQ(sink->fired, (std::vector<std::pair<DISPID, double>>{{1, 0}, {2, first}, {2, second}}));

    ASSERT_EQ(PutBool(once, "DoPolling", true), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Text(once, "DisplayValue") == "11:45:00"; })) << "re-armed";

    point->Unadvise(cookie);
    EXPECT_EQ(InvokeByName(engine, "Close", DISPATCH_METHOD, {}, nullptr), S_OK);
}

TEST_F(ClockPage, TheUnitsRefusalsBecomeBadAddressAndBadValue)
{
    CComPtr<IDispatch> engine;
    engine.Attach(PlaceEngine());
    CComPtr<IDispatch> time;
    time.Attach(Place("PellinX.DynTimeCtrl.1", {}));
    ASSERT_TRUE(engine && time);
    ASSERT_TRUE(PumpUntil([&] { return Number(time, "Status") == 0; }));
    struct SCase
    {
        uint8_t exception;
        double status;
    };
    // The unit's exception 2 is expected as Status 3 and exception 3 as Status 4. After each case,
    // clearing the faults must bring Status back to 0 before the next one starts.
    for (const SCase c : {SCase{2, 3}, SCase{3, 4}}) {
        unitsim::CFault fault{unitsim::FaultKind::Exception};
        fault.times = 0;
        fault.exceptionCode = c.exception;
        m_sim.InjectFault(fault);
        ASSERT_TRUE(PumpUntil([&] { return Number(time, "Status") == c.status; }))
            << int(c.exception) << ": " << Number(time, "Status");
        // During a refusal the control shows the same placeholder as before its first value, and
        // Value falls back to 0.
        EXPECT_EQ(Text(time, "DisplayValue"), "??:??:??");
        EXPECT_EQ(Number(time, "Value"), 0.0);
        m_sim.ClearFaults();
        ASSERT_TRUE(PumpUntil([&] { return Number(time, "Status") == 0; }));
    }
    EXPECT_EQ(InvokeByName(engine, "Close", DISPATCH_METHOD, {}, nullptr), S_OK);
}

TEST_F(ClockPage, TheStationStateControlShowsAPolledLineState)
{
    CComPtr<IDispatch> engine;
    engine.Attach(PlaceEngine());
    CComPtr<IDispatch> station;
    station.Attach(Place("PellinX.DynStationStateCtrl.1",
                         {{"Address", "16"}, {"Type", "2"}, {"TextConnected", "line up"}}));
    ASSERT_TRUE(engine && station);
    ASSERT_TRUE(PumpUntil([&] { return Number(station, "State") == 1; })) << Number(station, "State");
    m_sim.SetWord(0x10, 7);
    ASSERT_TRUE(PumpUntil([&] { return Number(station, "State") == 0; }));
    EXPECT_EQ(InvokeByName(engine, "Close", DISPATCH_METHOD, {}, nullptr), S_OK);
}

} // namespace

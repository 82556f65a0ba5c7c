// The chart control and its downloads: records decoded, progress and status computed, and whole
// downloads run by the real engine against a scripted driver, with what a plant does to them (a
// failure before or after the count is known, a missing table, a window closed or a tag removed
// mid-block, records the final result no longer holds).
#include "../../framework/tests/engine/enginetest.h"
#include "../../framework/tests/fakecontainer.h"
#include "../../value/tests/dispatchprops.h"
#include "../../value/tests/eventrecorder.h"
#include "recordingappearance.h"
#include "scripteddriver.h"

#include "history/dynchartctrl.h"
#include "history/dynchartdownload.h"

#include "framework/engine.h"

#include "com/ocidl.h"
#include "com/propbag.h"
#include "ui/modal.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace fakecontainer;
using scripteddriver::Driver;
using scripteddriver::SRecord;

namespace {

// The zone of a test: TZ as given, put back afterwards.
class CZone
{
public:
    // Saves TZ when it is set, then sets the new zone; an unset TZ leaves m_old empty, which the
    // destructor reads as "unset it again".
    explicit CZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        // tzset makes the C library's local-time conversions use the new TZ at once, rather than
        // the zone it last read.
        tzset();
    }
    // Puts TZ back, or removes it when it had been unset, and calls tzset again so that later
    // tests convert in the zone they started with.
    ~CZone()
    {
        if (m_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    // TZ as it was before the test; empty when it was unset.
    std::string m_old;
};

// Copies the float's bytes into a uint32_t, the form in which a record's value field or a register
// carries a float; FloatBits(1.5f) is what the decoder must turn back into 1.5.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Each case builds one record with its flags and value, decodes it and checks whether
// ChartRecordValue gives a value and which one.
TEST(ChartRecords, TheValueFollowsTheTypeBitsAndAnUnknownTypeHasNone)
{
    struct SCase
    {
        const char* what;
        uint16_t flags;
        uint32_t value;
        bool valued;
        double expected;
    };
    // The same 0xFFFFFFFF reads as 4294967295 unsigned and as -1 signed. 0x0104 decodes like
    // 0x0004, so the 0x0100 bit plays no part. 0x000C and 0x0010 make ChartRecordValue return
    // false.
    const SCase cases[] = {
        {"type 0 is unsigned", 0x0000, 0xFFFFFFFF, true, 4294967295.0},
        {"type 4 is signed", 0x0004, 0xFFFFFFFF, true, -1.0},
        {"type 8 is a float", 0x0008, FloatBits(1.5f), true, 1.5},
        {"bits beside the type do not count", 0x0104, 0xFFFFFFFE, true, -2.0},
        {"type 12 has no value", 0x000C, 7, false, 0},
        {"type 16 has no value", 0x0010, 7, false, 0},
    };
    for (const SCase& c : cases) {
        // Each record is given as seconds since 1970, address, flags, value and milliseconds, as
        // the address check here and the millisecond case of the next test use them.
        const std::vector<unsigned char> bytes = scripteddriver::Bytes({{946684800, 5, c.flags, c.value, 0}});
        const SChartRecord record = ReadChartRecord(bytes.data());
        EXPECT_EQ(record.address, 5) << c.what;
        double value = 0;
        // The value is compared only when one is given, since an unknown type leaves it undefined.
        EXPECT_EQ(ChartRecordValue(record, value), c.valued) << c.what;
        if (c.valued) {
            EXPECT_EQ(value, c.expected) << c.what;
        }
    }
}

TEST(ChartRecords, TheTimeIsTheLocalOleDateWithItsMilliseconds)
{
    // 2000-01-01 00:00:00.500 UTC; the OLE date of 2000-01-01 is 36526.
    const std::vector<unsigned char> bytes = scripteddriver::Bytes({{946684800, 1, 0, 0, 500}});
    // The record is decoded once; ChartRecordTime reads the zone each time it is called, so every
    // case converts the same record in its own zone.
    const SChartRecord record = ReadChartRecord(bytes.data());
    struct SCase
    {
        const char* zone;
        double expected;
    };
    // Under UTC the date is 36526 plus 500 ms as a fraction of a day (500 / 86400000). CET-1 lies
    // one hour east, which adds 1/24.
    const SCase cases[] = {
        {"UTC0", 36526.0 + 500.0 / 86400000.0},
        {"CET-1", 36526.0 + 1.0 / 24.0 + 500.0 / 86400000.0},
    };
    for (const SCase& c : cases) {
        // The zone is set for one iteration only; its destructor restores TZ before the next case.
        CZone zone(c.zone);
        DATE date = 0;
        ASSERT_TRUE(ChartRecordTime(record, date)) << c.zone;
        // 1e-9 of a day is about 86 microseconds, well below the 500 ms being checked.
        EXPECT_NEAR(date, c.expected, 1e-9) << c.zone;
    }
    // Milliseconds must stay below 1000; a record with 1000 makes ChartRecordTime return false.
    const std::vector<unsigned char> bad = scripteddriver::Bytes({{946684800, 1, 0, 0, 1000}});
    DATE date = 0;
    EXPECT_FALSE(ChartRecordTime(ReadChartRecord(bad.data()), date)) << "1000 ms is no time";
}

TEST(ChartProgress, ThePercentageIsUnknownUntilEveryTotalIsKnown)
{
    // Three downloads are registered. Percentage(index, done, total) then records one download's
    // progress, with -1 as the total when it is not yet known, and returns the percentage over all
    // three.
    CChartProgress progress;
    for (int i = 0; i < 3; ++i)
        progress.Add();
    // Only download 0 has a total so far, so the result stays -1.
    EXPECT_EQ(progress.Percentage(0, 0, 100), -1);
    // Download 2's total is still unknown.
    EXPECT_EQ(progress.Percentage(1, 50, 50), -1);
    EXPECT_EQ(progress.Percentage(0, 75, -1), -1) << "an unknown total keeps the one known";
    // Every total is now known: 75 + 50 + 0 = 125 of 100 + 50 + 50 = 200, which is 62.5 and comes
    // back as 62.
    EXPECT_EQ(progress.Percentage(2, 0, 50), 62) << "75 + 50 + 0 of 100 + 50 + 50";
    CChartProgress empty;
    empty.Add();
    // A lone download with a total of 0 counts as complete and gives 100, not a division by zero.
    EXPECT_EQ(empty.Percentage(0, 0, 0), 100);
}

TEST(ChartProgress, TheFinalStatusFollowsTheWorstEnd)
{
    struct SEnd
    {
        // The total the download reported before it ended; -1 means it failed before its count was
        // known.
        int total; // -1 unknown
        // Whether the download ended well.
        BOOL result;
    };
    struct SCase
    {
        const char* what;
        std::vector<SEnd> ends;
        SHORT expected;
    };
    const SCase cases[] = {
        {"all succeeded", {{10, TRUE}, {0, TRUE}}, kChartSucceeded},
        {"one failed after its count", {{10, FALSE}, {-1, FALSE}}, kChartFailed},
        {"one failed before its count, one succeeded", {{-1, FALSE}, {5, TRUE}}, kChartPartial},
        {"all failed before their count", {{-1, FALSE}, {-1, FALSE}}, kChartRequested},
    };
    // Each case runs its downloads to their end in order.
    for (const SCase& c : cases) {
        CChartProgress progress;
        for (size_t i = 0; i < c.ends.size(); ++i)
            progress.Add();
        SHORT status = 0;
        for (size_t i = 0; i < c.ends.size(); ++i) {
            // Percentage records the download's total first. FinalStatus uses it to tell a failure
            // before the count was known from a failure after it.
            progress.Percentage(int(i), 0, c.ends[i].total);
            status = progress.FinalStatus(int(i), c.ends[i].result);
            // Until the last download has ended, the status stays kChartRunning.
            if (i + 1 < c.ends.size()) {
                EXPECT_EQ(status, kChartRunning) << c.what;
            }
        }
        // Any failure after a count gives kChartFailed. Failures only before the count, together
        // with a success, give kChartPartial. When every download failed before its count, the
        // status goes back to kChartRequested.
        EXPECT_EQ(status, c.expected) << c.what;
    }
}

// Host adds each tag it is given to the control's collection and calls InternalRelease right
// after, so the test keeps no hold on the tags it makes here.
CLoggedTag* ChronologyTag(int address, bool analog, const char* name)
{
    auto* tag = new CLoggedTag();
    tag->m_isChronology = TRUE;
    tag->m_isAnalog = analog;
    tag->m_tagAddress = address;
    tag->m_name = name;
    return tag;
}

// A table tag is always analog and is identified by its table index, not by an address.
CLoggedTag* TableTag(int index, const char* name)
{
    auto* tag = new CLoggedTag();
    tag->m_isChronology = FALSE;
    tag->m_isAnalog = TRUE;
    tag->m_tableIndex = index;
    tag->m_name = name;
    return tag;
}

// A page with one chart control over a recording appearance, the module's engine on fake ports
// and the scripted driver.
class ChartControlTest : public ::testing::Test
{
protected:
    // Resets the driver's script, puts the scripted driver table in place and accepts any
    // language. It then creates the page, builds the control over a recording appearance, and
    // points the engine at fake ports that count every access in m_ports.
    void SetUp() override
    {
        scripteddriver::Reset();
        SetPellinDriverForTest(&scripteddriver::Table());
        SetLanguageChooserForTesting([](LCID) { return TRUE; });
        ASSERT_TRUE(m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr));
        // The site offers neither a document nor properties.
        m_site->offerDocument = false;
        m_site->offerProperty = false;
        m_appearance = new CRecordingAppearance;
        m_control = new CDynChartCtrl(m_appearance);
        m_events = new CEventRecorder(DIID_DDynChartEvents);
        CCommEngine& engine = GetCommEngine();
        // The engine calls this when it opens the port. Each call makes new fake ports and AddRefs
        // them for the out pointer.
        engine.SetSerialPortsFactory([this](ISerialPorts** ports) {
            *ports = new enginetest::CFakePorts(m_ports, S_OK);
            (*ports)->AddRef();
            return S_OK;
        });
        engine.SetCommPort("/dev/fake");
        engine.ApplyCommState(19200);
    }
    // Detaches events, the driver and the OLE site before releasing the control. It waits for
    // download threads to end before it stops the engine and compares the port counts.
    void TearDown() override
    {
        m_dispatch.Release();
        if (m_point)
            m_point->Unadvise(m_cookie);
        m_point.Release();
        Driver().Release();
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_control)) {
            object->Close(0);
            object->SetClientSite(nullptr);
        }
        m_control->InternalRelease();
        m_page.DestroyWindow();
        // Download threads finish on their own after the control is gone; the counts below are
        // only meaningful once every thread has ended.
        EXPECT_TRUE(enginetest::PumpUntil([] { return RunningChartDownloads() == 0; }))
            << "every download thread ends";
        GetCommEngine().StopThread();
        GetCommEngine().SetSerialPortsFactory(nullptr);
        // Every access of the fake ports must be matched by a release.
        EXPECT_EQ(m_ports.accesses.load(), m_ports.releases.load()) << "every port access is given back";
        // The hooks are cleared so that the next test starts with the defaults.
        SetPellinDriverForTest(nullptr);
        SetLanguageChooserForTesting(nullptr);
    }

    // Places the control with its tags; with the engine running its first download starts.
    void Host(const std::vector<CLoggedTag*>& tags, bool startEngine = true)
    {
        // Sets the site and loads an empty property bag, so the control starts from its default
        // properties before the tags are added.
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_control);
        ASSERT_EQ(object->SetClientSite(m_site.Get()), S_OK);
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*m_control);
        IPropertyBag* bag = CreatePropertyBag({});
        EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
        bag->Release();
        for (CLoggedTag* tag : tags) {
            m_control->GetLoggedTags()->Add(tag);
            tag->InternalRelease();
        }
        CComPtr<IConnectionPointContainer> container = QueryOf<IConnectionPointContainer>(*m_control);
        // The event sink is advised before in-place activation, so the BeginDownload that
        // activation can trigger is recorded.
        ASSERT_EQ(container->FindConnectionPoint(DIID_DDynChartEvents, &m_point), S_OK);
        ASSERT_EQ(m_point->Advise(static_cast<IDispatch*>(m_events.Get()), &m_cookie), S_OK);
        // Without the engine thread, queued requests stay in the queue for the test to inspect.
        if (startEngine) {
            ASSERT_TRUE(GetCommEngine().StartThread());
        }
        CRect rect(0, 0, 300, 200);
        // In-place activation creates the control's window inside the page.
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site.Get(), 0, m_page.m_hWnd, &rect), S_OK);
    }
    IDispatch* Control()
    {
        // The dispatch pointer is fetched once and cached; TearDown releases it first.
        if (!m_dispatch)
            m_dispatch = QueryOf<IDispatch>(*m_control);
        return m_dispatch.Get();
    }
    // DownloadData as a script calls it.
    void Download()
    {
        VARIANT result;
        VariantInit(&result);
        // DownloadData is invoked through IDispatch with no arguments. It returns VARIANT_TRUE
        // even when no download starts, as the scripts test shows.
        ASSERT_EQ(InvokeByName(Control(), "DownloadData", DISPATCH_METHOD, {}, &result), S_OK);
        EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    }
    // Pumps until the download ended (OnEndDownload fired); its argument, -1 when it did not end.
    double WaitEnd()
    {
        // Stays -1 when PumpUntil gives up before any end.
        double succeeded = -1;
        enginetest::PumpUntil([&] {
            // Returns at the first EndDownload in fired, so callers that run several downloads
            // must clear fired between them.
            for (const auto& [id, argument] : m_events->fired)
                if (id == kChartEventEndDownload) {
                    // A nonzero argument means the download succeeded.
                    succeeded = argument != 0 ? 1.0 : 0.0;
                    return true;
                }
            return false;
        });
        return succeeded;
    }
    // The appearance's calls of one operation, its number and name left out.
    std::vector<std::string> Calls(const char* operation)
    {
        // The appearance records calls as "<number> <operation> <arguments>", for example "45
        // SetTimeScaleColor 0x00FF00"; this keeps only the arguments.
        std::vector<std::string> found;
        const std::string prefix = std::string(operation) + " ";
        for (const std::string& call : m_appearance->m_calls) {
            const size_t at = call.find(' ');
            // The prefix includes its trailing space, so an operation whose name only begins with
            // the one asked for does not match.
            if (at != std::string::npos && call.compare(at + 1, prefix.size(), prefix) == 0)
                found.push_back(call.substr(at + 1 + prefix.size()));
        }
        return found;
    }
    // The values a curve received, in order.
    std::vector<std::string> Values(int curve)
    {
        std::vector<std::string> values;
        // CurveAddValue arguments start with the curve index and end with the value: "0 36526.5/0
        // 7" is value 7 on curve 0. rfind(..., 0) == 0 is a starts-with test.
        for (const std::string& call : Calls("CurveAddValue"))
            if (call.rfind(std::to_string(curve) + " ", 0) == 0)
                values.push_back(call.substr(call.rfind(' ') + 1));
        return values;
    }

    // Counts of port accesses and releases, shared by every fake port the factory makes.
    enginetest::SPortCalls m_ports;
    // The message boxes shown during the test; the status and logon tests count them.
    enginetest::CBoxRecorder m_boxes;
    CWnd m_page;
    CComPtr<CFakeSite> m_site{new CFakeSite};
    CRecordingAppearance* m_appearance = nullptr;
    // Released with InternalRelease in TearDown.
    CDynChartCtrl* m_control = nullptr;
    CComPtr<CEventRecorder> m_events;
    CComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    CComPtr<IDispatch> m_dispatch;
};

TEST_F(ChartControlTest, RequestsComeChronologiesFirstThenTablesInReverseOrder)
{
    // No engine thread: the test plays the engine's cycle.
    Host({TableTag(2, "two"), ChronologyTag(10, false, "ten"), TableTag(5, "five"), ChronologyTag(11, true, "a"),
          ChronologyTag(12, false, "twelve")},
         false);
    // With no engine thread running, the request stays queued and the status stays
    // kChartRequested.
    EXPECT_EQ(m_control->GetStatus(), kChartRequested);
    // Sending WM_COMM_GETREQUEST does what the engine does when it asks for work: the control
    // queues its requests and moves to kChartRunning.
    EXPECT_EQ(::SendMessageA(m_control->m_hWnd, WM_COMM_GETREQUEST, 0, 0), 0);
    EXPECT_EQ(m_control->GetStatus(), kChartRunning);
    std::vector<int> tables;
    std::vector<std::vector<long>> addresses;
    // No engine executes these requests, so the test deletes each one itself after reading it.
    while (CCommRequest* raw = GetCommEngine().m_requestQueue.Remove()) {
        auto* request = dynamic_cast<CDynChartCommRequest*>(raw);
        ASSERT_TRUE(request);
        tables.push_back(request->TableType());
        std::vector<long> each;
        for (const CLoggedTag* tag : request->m_loggedTags)
            each.push_back(tag->m_isChronology ? tag->m_tagAddress : tag->m_tableIndex);
        addresses.push_back(each);
        EXPECT_EQ(request->m_generation, m_control->GetGeneration());
        delete raw;
    }
    // The non-analog chronologies 10 and 12 share one request of type 1, and the analog chronology
    // 11 gets type 2. The tables follow in reverse: index 5 gives type 7 and index 2 gives type 4,
    // that is, index + 2.
    EXPECT_EQ(tables, (std::vector<int>{1, 2, 7, 4}));
    EXPECT_EQ(addresses, (std::vector<std::vector<long>>{{10, 12}, {11}, {5}, {2}}))
        << "a request's tags in collection order";
    // Four requests mean four progress entries.
    EXPECT_EQ(m_control->GetProgress().GetCount(), 4);
    // Only BeginDownload fires, since the requests were deleted without running.
    EXPECT_EQ(m_events->TakeIds(), std::vector<DISPID>{kChartEventBeginDownload});
}

TEST_F(ChartControlTest, SixRequestsRunAtMostFourAtATimeAndAllEnd)
{
    {
        // Blocks of one record: the downloads take turns on the port at every block.
        std::lock_guard<std::mutex> guard(Driver().lock);
        // Table index n is read from driver table n + 2. Each of the six tables holds twelve
        // one-record blocks whose value is its index, so every curve shows its own table.
        for (int index = 1; index <= 6; ++index) {
            scripteddriver::STable& table = Driver().tables[index + 2];
            table.blockSize = 1;
            for (uint32_t i = 0; i < 12; ++i)
                table.records.push_back({946684800u + i, 0, 0, uint32_t(index), 0});
        }
    }
    std::vector<CLoggedTag*> tags;
    for (int index = 1; index <= 6; ++index)
        tags.push_back(TableTag(index, "table"));
    // Until four downloads were past the places at once, each value holds its download in its
    // block's message (the port given up): one may otherwise end before the engine, which
    // starts them one by one, has started the fourth.
    TakeMostPlacedChartDownloads();
    int mostPlaced = 0;
    // mostPlaced keeps the largest value any call has returned.
    const auto fourPlaced = [&] { return (mostPlaced = std::max(mostPlaced, TakeMostPlacedChartDownloads())) >= 4; };
    bool waitedInVain = false;
    // Runs with every CurveAddValue. It holds the adding download for up to 5000 ms until four
    // downloads have been placed. After one wait in vain it stops waiting, so the test still ends
    // and the check of four fails instead.
    m_appearance->m_onAddValue = [&] {
        if (!waitedInVain && !fourPlaced())
            waitedInVain = !enginetest::PumpUntil(fourPlaced, 5000);
    };
    Host(tags);
    // Scans every fired event and keeps the argument of the last EndDownload.
    const double succeeded = [&] {
        double result = -1;
        enginetest::PumpUntil([&] {
            for (const auto& [id, argument] : m_events->fired)
                if (id == kChartEventEndDownload)
                    result = argument != 0 ? 1.0 : 0.0;
            return result >= 0;
        });
        return result;
    }();
    EXPECT_EQ(succeeded, 1.0);
    // The hook captures locals, so it is removed before the checks.
    m_appearance->m_onAddValue = nullptr;
    // Exactly four: never more than there are places, and six downloads are enough to fill them
    // all.
    EXPECT_EQ(std::max(mostPlaced, TakeMostPlacedChartDownloads()), 4) << "four places, and six downloads to fill them";
    EXPECT_EQ(m_control->GetStatus(), kChartSucceeded);
    ASSERT_TRUE(enginetest::PumpUntil([] { return RunningChartDownloads() == 0; }));
    std::lock_guard<std::mutex> guard(Driver().lock);
    // The driver counts how many downloads were inside it at once.
    EXPECT_LE(Driver().mostRunning, 4);
    EXPECT_GE(Driver().mostRunning, 2) << "the downloads take turns inside the driver";
    EXPECT_EQ(Driver().finished, 6);
    for (int curve = 0; curve < 6; ++curve)
        EXPECT_EQ(Values(curve), std::vector<std::string>(12, std::to_string(curve + 1))) << curve;
}

// A request another control queues while a long download is inside the driver is executed
// between two of the download's blocks, not after its end.
TEST_F(ChartControlTest, ARequestQueuedDuringALongDownloadGetsThePortBeforeTheDownloadEnds)
{
    // The block the download had reached when the request ran: -2 not run, -1 after the end.
    auto ranAt = std::make_shared<std::atomic<int>>(-2);
    // The block the driver was about to read last.
    auto reached = std::make_shared<std::atomic<int>>(0);
    // A request with no owner. Under the driver's lock it records the block reached when no
    // download has finished yet, and -1 otherwise.
    class CProbe : public CCommRequest
    {
    public:
        CProbe(std::shared_ptr<std::atomic<int>> ranAt, std::shared_ptr<std::atomic<int>> reached)
            : CCommRequest(nullptr), m_ranAt(std::move(ranAt)), m_reached(std::move(reached))
        {
        }
        void Execute() override
        {
            std::lock_guard<std::mutex> guard(Driver().lock);
            *m_ranAt = Driver().finished == 0 ? m_reached->load() : -1;
        }

    private:
        std::shared_ptr<std::atomic<int>> m_ranAt, m_reached;
    };
    // Three thousand blocks of one record each.
    constexpr int kBlocks = 3000;
    {
        std::lock_guard<std::mutex> guard(Driver().lock);
        scripteddriver::STable& table = Driver().tables[3];
        table.blockSize = 1;
        for (uint32_t i = 0; i < kBlocks; ++i)
            table.records.push_back({946684800u + i, 0, 0, i, 0});
        // The request is queued while the download holds the port (before its second block);
        // until it ran, each block takes a millisecond, so that the download lasts long enough
        // for the engine's thread to ask for the port.
        Driver().beforeBlock = [ranAt, reached](int, int block) {
            *reached = block;
            // The probe is queued once, while the download holds the port at block 1.
            if (block == 1)
                GetCommEngine().m_requestQueue.Add(new CProbe(ranAt, reached));
            else if (block > 1 && ranAt->load() == -2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    Host({TableTag(1, "one")});
    EXPECT_EQ(WaitEnd(), 1.0);
    EXPECT_TRUE(enginetest::PumpUntil([&] { return ranAt->load() != -2; }));
    // At least 1, because the probe was queued at block 1.
    EXPECT_GE(ranAt->load(), 1) << "run while the download went on";
    // Below the last block, so the probe ran before the download ended.
    EXPECT_LT(ranAt->load(), kBlocks - 1);
    // The probe's turn on the port cost the download no block.
    EXPECT_EQ(Values(0).size(), size_t(kBlocks)) << "the download whole";
    std::lock_guard<std::mutex> guard(Driver().lock);
    // The hook is cleared under the driver's lock before the test's shared counters go away.
    Driver().beforeBlock = nullptr;
}

TEST_F(ChartControlTest, TerminalInformationConvertsAnalogValuesUnlessRawDataIsShown)
{
    {
        std::lock_guard<std::mutex> guard(Driver().lock);
        Driver().deviceType = 0x0001; // the older family: terminal information
        // Channel 1: factor 2.0 (0xBC01), offset 1.0 (0xBD01), its name.
        Driver().registers[0xBC01] = int32_t(FloatBits(2.0f));
        Driver().registers[0xBD01] = int32_t(FloatBits(1.0f));
        Driver().texts[0xC001] = "Flow";
        scripteddriver::STable& table = Driver().tables[2];
        // Each descriptor carries 1 in its upper 16 bits and a tag address in its lower 16 bits.
        // Both addresses 20 and 21 therefore meet channel 1's factor and offset.
        table.descriptors = {int32_t(1 << 16 | 20), int32_t(1 << 16 | 21)};
        // The third record has flags 4, so its 0xFFFFFFFF reads as signed -1.
        table.records = {{946684800, 20, 0, 10, 0}, {946684801, 21, 0, 10, 0}, {946684802, 20, 4, 0xFFFFFFFF, 0}};
    }
    CLoggedTag* raw = ChronologyTag(21, true, "raw");
    // The raw tag skips the conversion: its 10 stays 10.
    raw->m_displayRawData = TRUE;
    Host({ChronologyTag(20, true, ""), raw});
    EXPECT_EQ(WaitEnd(), 1.0);
    EXPECT_EQ(Values(0), (std::vector<std::string>{"21", "-1"})) << "10 x 2 + 1, then -1 x 2 + 1";
    EXPECT_EQ(Values(1), std::vector<std::string>{"10"});
    const CLoggedTag* converted = m_control->GetLoggedTags()->GetTag(0);
    EXPECT_EQ(std::string(converted->m_name.Str()), "Flow") << "an empty name takes the terminal's";
    // Reading the terminal information also marks the tag's presentation as known.
    EXPECT_TRUE(converted->m_presentationKnown);
}

struct SStatusCase
{
    const char* what;
    scripteddriver::STable first;
    scripteddriver::STable second;
    SHORT status;
    double succeeded;
    // The number of message boxes the case shows.
    size_t boxes;
};

class ChartStatusTest : public ChartControlTest, public ::testing::WithParamInterface<SStatusCase>
{
};

TEST_P(ChartStatusTest, TheEndOfEveryRequestMakesTheStatusAndTheEvent)
{
    const SStatusCase& c = GetParam();
    {
        std::lock_guard<std::mutex> guard(Driver().lock);
        // Table indexes 1 and 2 are read from driver tables 3 and 4.
        Driver().tables[3] = c.first;
        Driver().tables[4] = c.second;
    }
    Host({TableTag(1, "one"), TableTag(2, "two")});
    EXPECT_EQ(WaitEnd(), c.succeeded);
    EXPECT_EQ(m_control->GetStatus(), c.status);
    std::vector<DISPID> ids = m_events->TakeIds();
    // Two requests still give one BeginDownload and one EndDownload.
    EXPECT_EQ(ids, (std::vector<DISPID>{kChartEventBeginDownload, kChartEventEndDownload}));
    // Pumps a full 100 ms, so that boxes posted after the end are counted too.
    enginetest::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(m_boxes.m_boxes.size(), c.boxes);
}

// Three records, with no failure and no error.
scripteddriver::STable Ok()
{
    scripteddriver::STable table;
    table.records = {{946684800, 0, 0, 1, 0}, {946684801, 0, 0, 2, 0}, {946684802, 0, 0, 3, 0}};
    return table;
}
// Fails with the given error at the given block. In the cases below, block 0 fails before the
// count is known and block 1 fails after it.
scripteddriver::STable FailsAt(int block, DWORD error)
{
    scripteddriver::STable table = Ok();
    table.failAtBlock = block;
    table.error = error;
    return table;
}
// No records and an invalid-table error. It shows one box, yet the download counts as done.
scripteddriver::STable Missing()
{
    scripteddriver::STable table;
    table.error = PELLIN_ERR_INVALID_TABLE;
    return table;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ChartStatusTest,
    ::testing::Values(SStatusCase{"both succeed", Ok(), Ok(), kChartSucceeded, 1.0, 0},
                      SStatusCase{"one fails after its count", FailsAt(1, PELLIN_ERR_COMMUNICATION), Ok(),
                                  kChartFailed, 0.0, 1},
                      SStatusCase{"one fails before its count", FailsAt(0, PELLIN_ERR_COMMUNICATION), Ok(),
                                  kChartPartial, 0.0, 1},
                      SStatusCase{"both fail before their count", FailsAt(0, PELLIN_ERR_COMMUNICATION),
                                  FailsAt(0, PELLIN_ERR_COMMUNICATION), kChartRequested, 0.0, 2},
                      SStatusCase{"a missing table is shown and counts as done", Missing(), Ok(), kChartSucceeded,
                                  1.0, 1}));

// Holds every download before its second block until the test opens it; table 3 holds six
// records, two a block.
class CBlockGate
{
public:
    // Fills table 3 with six records valued 0 to 5, and parks any download before its second
    // block.
    CBlockGate()
    {
        std::lock_guard<std::mutex> guard(Driver().lock);
        scripteddriver::STable& table = Driver().tables[3];
        for (uint32_t i = 0; i < 6; ++i)
            table.records.push_back({946684800 + i, 0, 0, i, 0});
        // Runs on the download's thread before each block. Only block 1 waits, on m_changed, until
        // Open is called.
        Driver().beforeBlock = [this](int, int block) {
            if (block != 1)
                return;
            std::unique_lock<std::mutex> hold(m_lock);
            // m_reached is set under m_lock before the wait, so WaitReached can see that the
            // download is parked.
            m_reached = true;
            m_changed.wait(hold, [this] { return m_open; });
        };
    }
    // Opens the gate first so no download stays parked, waits for every download thread, then
    // clears the hook, which captures this.
    ~CBlockGate()
    {
        Open();
        EXPECT_TRUE(enginetest::PumpUntil([] { return RunningChartDownloads() == 0; }));
        std::lock_guard<std::mutex> guard(Driver().lock);
        Driver().beforeBlock = nullptr;
    }
    CBlockGate(const CBlockGate&) = delete;
    CBlockGate& operator=(const CBlockGate&) = delete;

    // Pumps messages while it waits, so that what the download sends to the window is handled
    // meanwhile.
    bool WaitReached()
    {
        return enginetest::PumpUntil([this] {
            std::lock_guard<std::mutex> guard(m_lock);
            return m_reached;
        });
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The flag is set under the lock, so a waiter checking its predicate cannot miss the
            // change before notify_all.
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

TEST_F(ChartControlTest, AWindowClosedMidBlockStopsTheDownloadAndGivesEverythingBack)
{
    CBlockGate gate;
    Host({TableTag(1, "one")});
    ASSERT_TRUE(gate.WaitReached());
    // The window is destroyed while the download is parked before block 1.
    m_control->DestroyWindow();
    gate.Open();
    ASSERT_TRUE(enginetest::PumpUntil([] { return RunningChartDownloads() == 0; }));
    // Only block 0, the values 0 and 1, reached the curve.
    EXPECT_EQ(Values(0), (std::vector<std::string>{"0", "1"})) << "only the block before the close";
    // All four places of the download semaphore can be taken at once only if the stopped download
    // gave its own place back.
    HANDLE places = ChartDownloadSemaphore();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(WaitForSingleObject(places, 0), WAIT_OBJECT_0) << "place " << i << " is back";
    // Gives back the four places the check took.
    ReleaseSemaphore(places, 4, nullptr);
    std::lock_guard<std::mutex> guard(Driver().lock);
    // The driver was called once, for the table; nothing else ran after the close.
    EXPECT_EQ(Driver().calls, std::vector<std::string>{"download 3"});
}

TEST_F(ChartControlTest, ATagRemovedMidDownloadEndsItFailedAndNoLaterValueArrives)
{
    CBlockGate gate;
    Host({TableTag(1, "one"), TableTag(2, "two")});
    ASSERT_TRUE(gate.WaitReached());
    // Removes the second tag while both downloads are parked or queued. The end fires at once,
    // failed, without waiting for the gate.
    m_control->GetLoggedTags()->RemoveAt(1);
    EXPECT_EQ(WaitEnd(), 0.0);
    EXPECT_EQ(m_control->GetStatus(), kChartFailed);
    // Clears the recorded calls, so that only those made after the gate opens are checked.
    m_appearance->Take();
    gate.Open();
    ASSERT_TRUE(enginetest::PumpUntil([] { return RunningChartDownloads() == 0; }));
    // After the removal, no block of the old downloads reaches a curve.
    EXPECT_TRUE(Calls("CurveAddValue").empty()) << "the stale download's blocks are dropped";
    EXPECT_EQ(m_control->GetStatus(), kChartFailed);
}

TEST_F(ChartControlTest, RecordsTheResultNoLongerHoldsLeaveTheCurveAndItsNewOnesJoin)
{
    {
        std::lock_guard<std::mutex> guard(Driver().lock);
        scripteddriver::STable& table = Driver().tables[3];
        // Newest first, as units send them: two records in one millisecond with different values
        // (1 logged before 2); the one of 946684801 is overwritten while the table is read, and
        // a fifth came meanwhile.
        table.records = {{946684802, 0, 0, 4, 0},
                         {946684801, 0, 0, 3, 0},
                         {946684800, 0, 0, 2, 5},
                         {946684800, 0, 0, 1, 5}};
        // With useFinal the driver's final reading returns final: the record of 946684801, value
        // 3, is gone, and one of 946684803, value 5, has come.
        table.useFinal = true;
        table.final = {{946684803, 0, 0, 5, 0},
                       {946684802, 0, 0, 4, 0},
                       {946684800, 0, 0, 2, 5},
                       {946684800, 0, 0, 1, 5}};
    }
    Host({TableTag(1, "one")});
    EXPECT_EQ(WaitEnd(), 1.0);
    const std::vector<std::string> removed = Calls("CurveDeleteValue");
    ASSERT_EQ(removed.size(), 1u);
    // The point removed is the one with value 3.
    EXPECT_EQ(removed[0].substr(removed[0].rfind(' ') + 1), "3");
    // The two of one millisecond reach the curve in the order logged.
    EXPECT_EQ(Values(0), (std::vector<std::string>{"4", "3", "1", "2", "5"}));
    // Four values received, as many as the final reading holds.
    EXPECT_EQ(m_control->GetLoggedTags()->GetTag(0)->m_valuesReceived, 4);
}

struct SBlocksCase
{
    const char* what;
    int records;
    int blockSize;
    int blockGapMs; // the driver's wait before each block
    bool fails;     // the download fails after its blocks: the curve ends empty
};

class ChartBlocksTest : public ChartControlTest, public ::testing::WithParamInterface<SBlocksCase>
{
};

TEST_P(ChartBlocksTest, EveryBlockReachesTheCurveOnceAndInOrderHoweverFastTheBlocksCome)
{
    const SBlocksCase& c = GetParam();
    std::vector<std::string> expected;
    {
        std::lock_guard<std::mutex> guard(Driver().lock);
        scripteddriver::STable& table = Driver().tables[3];
        for (int i = 0; i < c.records; ++i) {
            table.records.push_back({uint32_t(946684800 + i), 0, 0, uint32_t(i + 1), 0});
            expected.push_back(std::to_string(i + 1));
        }
        table.blockSize = c.blockSize;
        // The error applies after all the blocks, so every record is shown before the download
        // fails.
        if (c.fails)
            table.error = PELLIN_ERR_COMMUNICATION;
        if (c.blockGapMs)
            Driver().beforeBlock = [gap = c.blockGapMs](int, int) {
                std::this_thread::sleep_for(std::chrono::milliseconds(gap));
            };
    }
    Host({TableTag(1, "one")});
    EXPECT_EQ(WaitEnd(), c.fails ? 0.0 : 1.0);
    const std::vector<std::string> added = Values(0);
    if (c.fails) {
        // What was shown of it leaves again, point for point.
        EXPECT_EQ(Calls("CurveDeleteValue").size(), added.size());
        ASSERT_LE(added.size(), expected.size());
        EXPECT_TRUE(std::equal(added.begin(), added.end(), expected.begin(), expected.begin() + added.size()))
            << "the first records, in order";
    } else {
        EXPECT_EQ(added, expected) << "each record shown once, in the unit's order";
        EXPECT_TRUE(Calls("CurveDeleteValue").empty());
    }
    // A failed download counts no values received.
    EXPECT_EQ(m_control->GetLoggedTags()->GetTag(0)->m_valuesReceived, c.fails ? 0 : c.records);
}

// 600 records at 2 a block is 300 blocks. 97 at 1 is 97 blocks. 8 at 2 with a 70 ms gap is 4 slow
// blocks. 5 at 2 with a 30 ms gap is 3 blocks, the last holding one record. 300 at 3 is 100
// blocks, then the failure.
INSTANTIATE_TEST_SUITE_P(Blocks, ChartBlocksTest,
                         ::testing::Values(SBlocksCase{"many blocks at once", 600, 2, 0, false},
                                           SBlocksCase{"one record a block", 97, 1, 0, false},
                                           SBlocksCase{"blocks slower than the window is sent them", 8, 2, 70,
                                                       false},
                                           SBlocksCase{"a last block just after a sent one", 5, 2, 30, false},
                                           SBlocksCase{"many blocks, then a failure", 300, 3, 0, true}));

TEST_F(ChartControlTest, RecordsAreShownInTheZoneAsItIsWhenTheyArrive)
{
    // tzset runs here under UTC, so the C library has read UTC. CZone restores TZ at the end.
    CZone read("UTC0");
    // The zone changed and nobody has read it since: the download reads it for its records.
    setenv("TZ", "<+12>-12", 1);
    {
        std::lock_guard<std::mutex> guard(Driver().lock);
        Driver().tables[3].records = {{946684800, 0, 0, 7, 0}};
    }
    Host({TableTag(1, "one")});
    EXPECT_EQ(WaitEnd(), 1.0);
    const std::vector<std::string> added = Calls("CurveAddValue");
    ASSERT_EQ(added.size(), 1u);
    // 946684800 in a zone twelve hours east is 36526 + 0.5; the call names curve 0 and value 7.
    EXPECT_EQ(added[0], "0 36526.5/0 7") << "2000-01-01 12:00 local";
}

TEST_F(ChartControlTest, AWholeChronologyGivesEveryAddressATagAndReadsEachPresentationOnce)
{
    {
        std::lock_guard<std::mutex> guard(Driver().lock);
        Driver().presentations[5] = {"Pump", "", "Run", "Stop"};
        Driver().presentations[6] = {"Valve", "", "Open", "Shut"};
        scripteddriver::STable& table = Driver().tables[1];
        // Records before any description, and a description of an address already seen.
        table.records = {{946684800, 5, 0, 1, 0}, {946684801, 6, 0, 1, 0}, {946684802, 5, 0, 0, 0},
                         {946684803, 6, 0, 0, 0}};
        // Blocks of three split the records, so address 6's second record arrives in a later
        // block.
        table.blockSize = 3;
    }
    // In chronology mode the control builds its tags from the addresses in the records; Host adds
    // none.
    m_control->SetChronologyMode(TRUE, TRUE);
    Host({});
    EXPECT_EQ(WaitEnd(), 1.0);
    CLoggedTagCollection& tags = *m_control->GetLoggedTags();
    ASSERT_EQ(tags.GetSize(), 2);
    EXPECT_EQ(tags.GetTag(0)->m_tagAddress, 5);
    EXPECT_EQ(std::string(tags.GetTag(0)->m_onText.Str()), "Run");
    EXPECT_EQ(std::string(tags.GetTag(1)->m_offText.Str()), "Shut");
    EXPECT_EQ(Values(0), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(Values(1), (std::vector<std::string>{"1", "0"}));
    std::lock_guard<std::mutex> guard(Driver().lock);
    // Each address's presentation is read once, although each address appears twice.
    EXPECT_EQ(Driver().calls, (std::vector<std::string>{"download 1", "presentation 5", "presentation 6"}));
}

TEST_F(ChartControlTest, ADownloadTheEngineNeverTakesUpEndsFailedWhenTheEngineStops)
{
    // The port cannot be opened: the engine thread ends without a driver cycle.
    GetCommEngine().SetSerialPortsFactory([this](ISerialPorts** ports) {
        *ports = new enginetest::CFakePorts(m_ports, HRESULT(0x80070002));
        (*ports)->AddRef();
        return S_OK;
    });
    // The engine is started only after hosting. The factory above makes ports whose open fails, so
    // the thread ends without a driver cycle.
    Host({TableTag(1, "one")}, false);
    ASSERT_TRUE(GetCommEngine().StartThread());
    EXPECT_EQ(WaitEnd(), 0.0);
    // The status goes back to kChartRequested, and there is no BeginDownload.
    EXPECT_EQ(m_control->GetStatus(), kChartRequested);
    EXPECT_EQ(m_events->TakeIds(), std::vector<DISPID>{kChartEventEndDownload}) << "no begin: it never ran";
    std::lock_guard<std::mutex> guard(Driver().lock);
    EXPECT_TRUE(Driver().calls.empty());
}

// A download asked of an engine whose thread is gone: nothing would ever take it up.
TEST_F(ChartControlTest, ADownloadAskedOfAnEngineWhoseThreadHasEndedEndsFailed)
{
    {
        std::lock_guard<std::mutex> guard(Driver().lock);
        // An empty table, so any download that runs ends at once.
        Driver().tables[3] = scripteddriver::STable{};
    }
    // How the thread ended, and how the download before it ended.
    struct SCase
    {
        const char* what;
        HRESULT open;
        double first;
    };
    bool hosted = false;
    // Two ways the engine thread can end: stopped explicitly, or ended by itself when the port
    // would not open.
    for (const SCase c : {SCase{"stopped by the container", S_OK, 1.0},
                          SCase{"ended by a port that would not open", HRESULT(0x80070002), 0.0}}) {
        SCOPED_TRACE(c.what);
        GetCommEngine().SetSerialPortsFactory([this, open = c.open](ISerialPorts** ports) {
            *ports = new enginetest::CFakePorts(m_ports, open);
            (*ports)->AddRef();
            return S_OK;
        });
        // The first round hosts the control, which starts the engine and the first download. Later
        // rounds start the engine and ask for a download.
        if (!hosted) {
            Host({TableTag(1, "one")});
            hosted = true;
        } else {
            ASSERT_TRUE(GetCommEngine().StartThread());
            Download();
        }
        // The download before the end succeeds with a port that opens and fails with one that does
        // not.
        EXPECT_EQ(WaitEnd(), c.first);
        if (c.open == S_OK)
            GetCommEngine().StopThread();
        EXPECT_TRUE(enginetest::PumpUntil([] { return !GetCommEngine().IsThreadRunning(); }));
        // Pumps 50 ms so that late events are in fired before TakeIds clears them.
        enginetest::PumpUntil([] { return false; }, 50);
        m_events->TakeIds();

        Download();
        // A download asked of an engine with no thread still ends, failed, once and without a
        // begin.
        EXPECT_EQ(WaitEnd(), 0.0) << "the download ends, failed";
        EXPECT_EQ(m_control->GetStatus(), kChartRequested);
        enginetest::PumpUntil([] { return false; }, 50);
        EXPECT_EQ(m_events->TakeIds(), std::vector<DISPID>{kChartEventEndDownload})
            << "once, without a begin";
    }
    // Started again, the engine takes a download up.
    GetCommEngine().SetSerialPortsFactory([this](ISerialPorts** ports) {
        *ports = new enginetest::CFakePorts(m_ports, S_OK);
        (*ports)->AddRef();
        return S_OK;
    });
    // The factory is restored to ports that open, and a new thread then takes the download up.
    ASSERT_TRUE(GetCommEngine().StartThread());
    Download();
    EXPECT_EQ(WaitEnd(), 1.0);
}

// The unit's family comes from the engine's logon and goes to the driver with its version: with
// device type 0 the driver would read any unit as one of the older family, and would log on
// again itself with whatever credentials the machine's processes share.
TEST_F(ChartControlTest, TheDriverReadsTheTableAsTheUnitTheLogonFound)
{
    struct SCase
    {
        const char* what;
        WORD deviceType;
        WORD version;
    };
    for (const SCase c : {SCase{"family 7", 0x0701, 0x0105}, SCase{"family 0", 0x0005, 5402}}) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> guard(Driver().lock);
            Driver().deviceType = c.deviceType;
            Driver().versionNumber = c.version;
            Driver().tables[3] = scripteddriver::STable{};
            // -2 marks "not set", so a download that passes no device type leaves it as it is.
            Driver().downloadDeviceType = -2;
        }
        // Host sets m_point, so only the first round hosts; later rounds restart the engine and
        // ask for a download.
        if (!m_point)
            Host({TableTag(1, "one")});
        else {
            ASSERT_TRUE(GetCommEngine().StartThread());
            Download();
        }
        EXPECT_EQ(WaitEnd(), 1.0);
        // fired is cleared so that the next round's WaitEnd does not find this round's end.
        m_events->fired.clear();
        // The thread is stopped, so that the next round's StartThread logs on again with the new
        // device type.
        GetCommEngine().StopThread();
        std::lock_guard<std::mutex> guard(Driver().lock);
        // The driver receives the type and version the logon found.
        EXPECT_EQ(Driver().downloadDeviceType, int32_t(c.deviceType));
        EXPECT_EQ(Driver().downloadOsVersion, int32_t(c.version));
    }
}

// A logon that fails fails the download with its error: the unit is of no known family, and the
// older family's requests would only be refused by a newer unit.
TEST_F(ChartControlTest, ALogonThatFailsFailsTheDownloadWithItsError)
{
    {
        std::lock_guard<std::mutex> guard(Driver().lock);
        Driver().logonError = PELLIN_ERR_ACCESS_DENIED;
        Driver().tables[3] = scripteddriver::STable{};
    }
    Host({TableTag(1, "one")});
    EXPECT_EQ(WaitEnd(), 0.0);
    EXPECT_EQ(m_control->GetStatus(), kChartRequested);
    enginetest::PumpUntil([] { return false; }, 100);
    // The engine's cycle tells of its failed logon once; the download tells of its own end
    // (string 5507, not loaded here: its text is empty).
    ASSERT_EQ(m_boxes.m_boxes.size(), 2u);
    // Exactly one box contains the code "0x10000084".
    EXPECT_EQ(
        std::count_if(m_boxes.m_boxes.begin(), m_boxes.m_boxes.end(),
                      [](const std::string& box) { return box.find("0x10000084") != std::string::npos; }),
        1);
    std::lock_guard<std::mutex> guard(Driver().lock);
    // The driver logged on at least once, yet read no table.
    EXPECT_GE(Driver().logons, 1);
    EXPECT_EQ(std::count(Driver().calls.begin(), Driver().calls.end(), "download 3"), 0)
        << "no table is read from a unit of no known family";
}

TEST_F(ChartControlTest, ScriptsSeeTheirPropertiesChecksAndMethods)
{
    // Hosts with no tags and no engine, so that no download runs.
    Host({}, false);
    struct SCursors
    {
        LONG value;
        HRESULT expected;
    };
    // 0, 1 and 2 are accepted; 3 and -1 are refused.
    for (const SCursors& c : {SCursors{0, S_OK}, SCursors{1, S_OK}, SCursors{2, S_OK},
                              SCursors{3, DISP_E_EXCEPTION}, SCursors{-1, DISP_E_EXCEPTION}}) {
        const HRESULT hr = dispatchprops::PutLong(Control(), "VisibleCursors", c.value);
        // A refused value may surface as either DISP_E_EXCEPTION or CTL_E_INVALIDPROPERTYVALUE.
        EXPECT_TRUE(hr == c.expected || (c.expected != S_OK && hr == CTL_E_INVALIDPROPERTYVALUE))
            << c.value << " gave " << std::hex << hr;
    }
    // The refused values leave the last accepted value, 2.
    EXPECT_EQ(dispatchprops::GetNumber(Control(), "VisibleCursors"), 2) << "a refused value changes nothing";

    VARIANT result;
    VariantInit(&result);
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = Bstr("file.dat");
    for (const char* method : {"LoadData", "SaveData"}) {
        // The vector holds a shallow copy of name that shares its BSTR; name is cleared only once,
        // after the loop.
        std::vector<VARIANT> args{name};
        ASSERT_EQ(InvokeByName(Control(), method, DISPATCH_METHOD, {args.data(), args.size()}, &result), S_OK);
        EXPECT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal, VARIANT_FALSE) << method << " does nothing and says so";
        VariantClear(&result);
    }
    VariantClear(&name);

    const SHORT before = m_control->GetStatus();
    ASSERT_EQ(InvokeByName(Control(), "DownloadData", DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    // With no tags, DownloadData still returns VARIANT_TRUE but starts nothing.
    EXPECT_EQ(m_control->GetStatus(), before) << "no tags, no download";
    // Scripts cannot set Status.
    EXPECT_NE(dispatchprops::PutLong(Control(), "Status", 5), S_OK);

    // Take empties the appearance's recorded calls, so only the property calls below are compared.
    m_appearance->Take();
    EXPECT_EQ(dispatchprops::PutLong(Control(), "TimeScaleColor", 0x00FF00), S_OK);
    EXPECT_EQ(dispatchprops::PutBool(Control(), "ShowMilliseconds", true), S_OK);
    EXPECT_EQ(dispatchprops::PutBool(Control(), "ShowMilliseconds", true), S_OK);
    // The second, equal ShowMilliseconds is not passed on to the chart.
    EXPECT_EQ(m_appearance->Take(),
              (std::vector<std::string>{"45 SetTimeScaleColor 0x00FF00", "48 SetShowMSec 1"}))
        << "the same ShowMilliseconds again reaches the chart once";
}

TEST_F(ChartControlTest, OlderPropertySetsLoadWithoutTheKeysTheirVersionLacked)
{
    struct SCase
    {
        const char* version;
        bool hasTitle;
        bool hasMilliseconds;
    };
    for (const SCase& c : {SCase{"524298", false, false}, SCase{"524299", true, false},
                           SCase{"524304", true, true}, SCase{"524311", true, true}}) {
        // Each version gets a fresh control that is never hosted; it is released with
        // InternalRelease after the persist pointer is released.
        auto* held = new CDynChartCtrl(new CRecordingAppearance);
        CDynChartCtrl& control = *held;
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(control);
        // Every bag holds all the keys; only _Version differs between cases.
        IPropertyBag* bag = CreatePropertyBag({{"_Version", c.version},
                                               {"Title", "Tank levels"},
                                               {"ShowMilliseconds", "-1"},
                                               {"NumberLoggedTags", "1"},
                                               {"TimeScaleSize", "0.5"}});
        EXPECT_EQ(persist->Load(bag, nullptr), S_OK) << c.version;
        bag->Release();
        BSTR title = nullptr;
        control.GetTitle(&title);
        // Title is read only from 524299 on, and ShowMilliseconds from 524304 on.
        EXPECT_EQ(Utf8FromBstr(title), c.hasTitle ? "Tank levels" : "") << c.version;
        SysFreeString(title);
        VARIANT_BOOL milliseconds = VARIANT_FALSE;
        control.GetShowMilliseconds(&milliseconds);
        EXPECT_EQ(milliseconds != VARIANT_FALSE, c.hasMilliseconds) << c.version;
        // The tag count and TimeScaleSize load in every version.
        EXPECT_EQ(control.GetLoggedTags()->GetSize(), 1) << c.version;
        double span = 0;
        control.GetTimeScaleSize(&span);
        EXPECT_EQ(span, 0.5) << c.version;
        persist.Release();
        held->InternalRelease();
    }
}

} // namespace

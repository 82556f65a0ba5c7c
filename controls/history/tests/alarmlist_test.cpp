// The alarm list control against a scripted unit in the driver's place: the requests it chooses
// cycle after cycle on an injected clock, the merge of its full reads with the events in order,
// the engine's stop, its texts, and acknowledgements that reach the unit exactly once.
#include "../../framework/tests/fakecontainer.h"
#include "../../value/tests/dispatchprops.h"
#include "alarmunit.h"

#include "history/alarmlistctrl.h"

#include "framework/engine.h"
#include "framework/modulehelpers.h"

#include "bundleresources.h"

#include "language.h"

#include "com/dispatch.h"
#include "com/ocidl.h"
#include "com/propbag.h"
#include "ui/commctrl.h"
#include "ui/modal.h"
#include "ui/qtwidget.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace fakecontainer;

namespace {

// 2026-01-15 10:20:30 UTC and an hour later.
constexpr uint32_t kTen = 1768472430;
// The tests use kTen and kEleven as an alarm's start and end, and kEleven as the later of two
// alarms so that newest-first ordering puts its row above the kTen row.
constexpr uint32_t kEleven = kTen + 3600;

// The zone the tests read local times in: one hour east of UTC, no daylight saving.
class CPinnedZone
{
public:
    // Remembers any TZ already set, then pins the process to "CET-1". In POSIX form that is a zone
    // named CET whose offset is written west-positive, so it is one hour east of UTC and has no
    // daylight rule. Times then format the same on any machine.
    CPinnedZone()
    {
        // Only a TZ that is present is kept. When TZ is unset, m_old stays empty, and the
        // destructor reads an empty m_old as "unset it again".
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", "CET-1", 1);
        // The C library caches the zone: without tzset, localtime could keep reading the zone it
        // had before setenv.
        tzset();
    }
    // Puts back the TZ seen at construction, or removes it, and calls tzset again so that later
    // tests format times in the machine's own zone.
    ~CPinnedZone()
    {
        if (m_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_old.c_str(), 1);
        tzset();
    }

private:
    // The TZ value before construction; empty when there was none.
    std::string m_old;
};

// Each event's dispid and the index of its alarm (-1 without one); the alarms are kept.
class CAlarmEvents : public CComObjectRoot<IDispatch>
{
public:
    // Each event in the order it arrived: its dispid, and the index of the alarm it carried or -1.
    std::vector<std::pair<DISPID, LONG>> fired;
    // Owned references to each alarm object that came with an event, in firing order. Tests read
    // an alarm's properties after the control has deleted it or closed; e.g. after a deletion and
    // a new alarm, alarms[2] is the new one.
    std::vector<CComPtr<IDispatch>> alarms;

    // Swaps the record out, so the next Take sees only events fired after this call. It returns an
    // empty vector when nothing fired.
    std::vector<std::pair<DISPID, LONG>> Take()
    {
        std::vector<std::pair<DISPID, LONG>> taken;
        taken.swap(fired);
        return taken;
    }
    // Recording events needs only Invoke; the type-information and name-lookup methods report
    // E_NOTIMPL.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Records every call whatever its flags. A call with exactly one VT_DISPATCH argument is taken
    // as carrying an alarm, and that alarm's "Index" property is read through dispatchprops.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        LONG index = -1;
        // Without arguments, with more than one, or with another type, the index stays -1.
        // ListChanged, Initialization and CommStateChanged are recorded with -1 in the tests
        // below.
        if (params && params->cArgs == 1 && params->rgvarg[0].vt == VT_DISPATCH) {
            IDispatch* alarm = params->rgvarg[0].pdispVal;
            index = LONG(dispatchprops::GetNumber(alarm, "Index"));
            // The pointer is borrowed from the caller's DISPPARAMS. AddRef takes a reference of
            // the sink's own, and Attach hands that reference to the CComPtr without adding
            // another. Clearing alarms then releases it exactly once.
            alarm->AddRef();
            CComPtr<IDispatch> kept;
            kept.Attach(alarm);
            alarms.push_back(kept);
        }
        fired.emplace_back(id, index);
        return S_OK;
    }

protected:
    // Answers the alarm list's event interface with this object's IDispatch, so the connection
    // point's Advise accepts the sink. Any other IID goes to the base.
    HRESULT QueryOtherInterface(REFIID iid, void** object) override
    {
        if (!IsEqualIID(iid, DIID_DAlarmListEvents))
            return CComObjectRoot::QueryOtherInterface(iid, object);
        *object = static_cast<IDispatch*>(this);
        // A QueryInterface answer carries an added reference, which the caller releases.
        AddRef();
        return S_OK;
    }
};

using Fired = std::vector<std::pair<DISPID, LONG>>;

// Each test gets a control that is in-place active in a hidden 600 by 300 page. Its clock reads
// m_now, its requests land in m_queue, an event sink is advised, and access level 3 is granted.
// Cycle, Settle and Run then play the engine's part by hand.
class AlarmListTest : public ::testing::Test
{
protected:
    // Open is separate from SetUp so that a test can call CloseControl, reset AlarmUnit() and call
    // Open again for a fresh control on a fresh unit.
    void SetUp() override { Open(); }
    void Open()
    {
        // English (1033) is loaded, so status and box texts compare against strings such as
        // "Unack" and "The unit holds ...".
        ASSERT_TRUE(LoadLanguageDll(1033));
        SetLanguageChooserForTesting([](LCID) { return TRUE; });
        // Every box or modal loop the control runs is recorded in m_boxes instead of shown, and is
        // answered with m_answer. The previous hook is kept so that CloseControl can restore it.
        m_previousHook = SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            m_boxes.push_back(loop.text);
            return m_answer;
        });
        // The page is created hidden; tests that compare pixels show it themselves and hide it
        // again.
        ASSERT_TRUE(
            m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 600, 300, nullptr, nullptr));
        m_site->offerDocument = false;
        m_site->offerProperty = false;
        // The clock and the request sink are replaced before the control meets its site. Its first
        // request and every age it measures therefore already go through m_now and m_queue.
        m_control = new CAlarmListCtrl;
        m_control->SetClockForTesting([this] { return m_now; });
        m_control->SetRequestSinkForTesting([this](CCommRequest* request) { m_queue.push_back(request); });
        m_events = new CAlarmEvents;
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_control);
        ASSERT_EQ(object->SetClientSite(m_site.Get()), S_OK);
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*m_control);
        // An empty bag: the control loads with no stored properties, so each test starts from the
        // same settings.
        IPropertyBag* bag = CreatePropertyBag({});
        EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
        bag->Release();
        // 560 by 240 is also the first size the layout test checks.
        CRect rect(0, 0, 560, 240);
        // In-place activation creates the control's window. The m_hWnd that Run and Cycle send
        // messages to exists only after this call.
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site.Get(), 0, m_page.m_hWnd, &rect),
                  S_OK);
        CComPtr<IConnectionPointContainer> container = QueryOf<IConnectionPointContainer>(*m_control);
        // The cookie from Advise is what CloseControl needs to Unadvise the sink.
        ASSERT_EQ(container->FindConnectionPoint(DIID_DAlarmListEvents, &m_point), S_OK);
        ASSERT_EQ(m_point->Advise(static_cast<IDispatch*>(m_events.Get()), &m_cookie), S_OK);
        // Level 3 is enough for every acknowledge level the tests set before they lower it with
        // SetAccessLevel.
        m_control->SetAccessLevel(3);
    }
    // TearDown goes through CloseControl, which returns at once when a test already closed the
    // control.
    void TearDown() override { CloseControl(); }

    // Tear-down order: queued requests are deleted first, because they were made but never handed
    // back. Then the cached IDispatch is dropped and the sink unadvised. The OLE object is closed
    // and detached from its site before the control's last fixture reference goes. Finally the
    // page is destroyed and both hooks are restored.
    void CloseControl()
    {
        // A control already closed leaves m_control null, so a second call does nothing.
        if (!m_control)
            return;
        // Requests still in m_queue were never run or returned to the control. The fixture owns
        // them and deletes them here.
        for (CCommRequest* request : m_queue)
            delete request;
        m_queue.clear();
        m_dispatch.Release();
        // m_point is null when Open stopped at an ASSERT before FindConnectionPoint.
        if (m_point)
            m_point->Unadvise(m_cookie);
        m_point.Release();
        // Close and detaching from the site come before the release. AGoneAlarm... checks that an
        // alarm a script still holds reads Cleared once this has run.
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_control)) {
            object->Close(0);
            object->SetClientSite(nullptr);
        }
        // Drops the reference the fixture took with new in Open.
        m_control->InternalRelease();
        m_control = nullptr;
        m_page.DestroyWindow();
        SetModalLoopHook(m_previousHook);
        SetLanguageChooserForTesting(nullptr);
        m_control = nullptr;
    }

    // Queried once and cached in m_dispatch. CloseControl releases it, so a control opened again
    // is queried afresh.
    IDispatch* Control()
    {
        if (!m_dispatch)
            m_dispatch = QueryOf<IDispatch>(*m_control);
        return m_dispatch.Get();
    }

    // Names a request by its class, so that a cycle can be compared as text: "full", "last",
    // "changes", "ack" or "name". Anything else becomes "?", which matches no expectation.
    static std::string KindOf(CCommRequest* request)
    {
        if (dynamic_cast<CAlarmListCommRequest*>(request))
            return "full";
        if (dynamic_cast<CAlarmListLastAlarmComRequest*>(request))
            return "last";
        if (dynamic_cast<CAlarmListReadChangesComRequest*>(request))
            return "changes";
        if (dynamic_cast<CAlarmListAckCommRequest*>(request))
            return "ack";
        if (dynamic_cast<CAlarmListDestCommRequest*>(request))
            return "name";
        return "?";
    }

    // Executes a request as the engine does (the acknowledgement after the engine's logon) and
    // hands it back to the control.
    void Run(CCommRequest* request)
    {
        // The request gets an engine and a handle before it runs, as the engine gives them.
        request->m_engine = &GetCommEngine();
        request->m_handle = PellinHandle(intptr_t(7));
        // An acknowledgement runs with the unit's logon info (device type and version from the
        // fake unit). AcknowledgeRegisterFor chooses the register from that info; e.g. 0x0601 at
        // 0x0405 writes 0xFF31.
        if (auto* ack = dynamic_cast<CAlarmListAckCommRequest*>(request)) {
            PellinQuorixInfoShort info{};
            info.deviceType = AlarmUnit().deviceType;
            info.versionNumber = AlarmUnit().version;
            ack->ExecuteWith(info);
        } else {
            request->Execute();
        }
        ::SendMessageA(m_control->m_hWnd, WM_COMM_REQUESTDONE, reinterpret_cast<WPARAM>(request), 0);
        // SendMessageA is synchronous: the control has finished handling the done request before
        // it is deleted here.
        delete request;
    }

    // One engine cycle: the queue served, then the control's own request. The kinds run, in order.
    std::vector<std::string> Cycle()
    {
        // The queue's requests run in the order the control queued them. Then WM_COMM_GETREQUEST
        // asks the control for its own poll. The kinds come back in run order, e.g. {"name",
        // "last"}.
        std::vector<std::string> kinds;
        std::vector<CCommRequest*> queued;
        // Swapping first makes requests queued while this cycle runs wait for the next one. That
        // is why a full read that a "last" result asks for shows one cycle later, as {"full",
        // "last"}.
        queued.swap(m_queue);
        for (CCommRequest* request : queued) {
            kinds.push_back(KindOf(request));
            Run(request);
        }
        // A null answer means the control has no poll of its own this cycle, and the cycle returns
        // only the queue's kinds.
        auto* own =
            reinterpret_cast<CCommRequest*>(::SendMessageA(m_control->m_hWnd, WM_COMM_GETREQUEST, 0, 0));
        if (own) {
            kinds.push_back(KindOf(own));
            Run(own);
        }
        return kinds;
    }
    // Runs what the thread has been handed: a box the control posts for after the engine's send.
    static void RunPosted()
    {
        // Drains the thread's queue, so that a box the control posted for after the engine's send
        // reaches the modal hook. Tests call it after Cycle to see failure boxes.
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    // Cycles until nothing more is queued (names and full reads that follow).
    void Settle()
    {
        // Runs at least one cycle, then more while anything is queued. E.g. a first full read
        // queues name requests, and those run in the next cycle.
        Cycle();
        while (!m_queue.empty())
            Cycle();
    }

    // Calls the script method "Acknowledge" with the index as a VT_I2. A result that is not
    // VT_BOOL comes back as 2, which is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so any
    // expectation on it fails.
    VARIANT_BOOL Acknowledge(int index)
    {
        VARIANT argument;
        VariantInit(&argument);
        argument.vt = VT_I2;
        argument.iVal = SHORT(index);
        VARIANT result;
        VariantInit(&result);
        // The single argument goes to InvokeByName as a pointer and a count taken from this
        // vector.
        std::vector<VARIANT> args{argument};
        EXPECT_EQ(
            InvokeByName(Control(), "Acknowledge", DISPATCH_METHOD, {args.data(), args.size()}, &result),
            S_OK);
        return result.vt == VT_BOOL ? result.boolVal : VARIANT_BOOL(2);
    }
    // The same call for methods that take no argument, such as "AcknowledgeAll" and
    // "AcknowledgeSelected". The method's name is added to a failure message.
    VARIANT_BOOL Call(const char* method)
    {
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(InvokeByName(Control(), method, DISPATCH_METHOD, {}, &result), S_OK) << method;
        return result.vt == VT_BOOL ? result.boolVal : VARIANT_BOOL(2);
    }
    // The alarm indexes of the control's rows, in row order; the tests expect newest first unless
    // a heading click sorted otherwise.
    std::vector<LONG> RowIndexes() const { return m_control->GetRows().GetIndexes(); }
    // The text in one column of the row whose alarm has this index. A missing row reads "<no
    // row>", so it shows in the failure message instead of indexing out of range.
    std::string Cell(LONG index, int column) const
    {
        const int row = m_control->GetRows().Find(index);
        return row < 0 ? "<no row>"
                       : std::string(m_control->GetRows().GetAt(row).cells[size_t(column)].Str());
    }

    // Turns the fake into an alert unit (0x0003) holding these alerts, keyed by their codes. The
    // stored count is the number given, and the newest is the last one's code, or 255 when there
    // are none.
    void AlertUnit(std::vector<PellinAlertRecord> alerts)
    {
        SAlarmUnit& u = AlarmUnit();
        u.deviceType = 0x0003;
        u.alerts.clear();
        for (const PellinAlertRecord& alert : alerts)
            u.alerts[alert.code] = alert;
        u.stored = int32_t(alerts.size());
        u.newest = alerts.empty() ? 255 : alerts.back().code;
    }

    // The fake unit every request talks to. Tests that reopen the control reset it with
    // AlarmUnit() = SAlarmUnit{}.
    CAlarmUnitScope m_unit;
    ModalLoopHook m_previousHook;
    // The text of every box the hook saw, in order. Tests count it to check that a box came once,
    // or not at all.
    std::vector<std::string> m_boxes;
    // What the hook answers for each box; IDOK confirms questions such as AcknowledgeAll's.
    INT_PTR m_answer = IDOK;
    // The control's clock. Tests advance it by 16 to pass the 15-second limit of the periodic full
    // read.
    int64_t m_now = 1000;
    CWnd m_page;
    CComPtr<CFakeSite> m_site{new CFakeSite};
    CAlarmListCtrl* m_control = nullptr;
    CComPtr<CAlarmEvents> m_events;
    CComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    CComPtr<IDispatch> m_dispatch;
    // Requests the control handed to its sink. The fixture owns them until Run deletes them or
    // CloseControl does.
    std::vector<CCommRequest*> m_queue;
};

// ---- The rules on their own

TEST(AlarmPolling, TheChoiceFollowsTheFamilyAndTheFullReadsAge)
{
    // ChooseAlarmPoll takes the device type, whether a full read is done, and the time since it.
    // The cases show the limits: an unknown unit (-1) always reads in full. An alert unit reads
    // its last alert up to 15 and in full at 16. Family 5, and family 6 types 4 and 5, read
    // changes however old the read; family 6 type 1 only until 16. Without a done read (false), a
    // full read always comes first.
    struct SCase
    {
        const char* what;
        LONG deviceType;
        bool done;
        int64_t elapsed;
        EAlarmPoll expected;
    };
    // 15 is still fresh and 16 stale for both the alert unit and family 6 type 1, so the full read
    // comes once the elapsed time exceeds 15.
    const SCase cases[] = {
        {"unknown unit", -1, false, 0, EAlarmPoll::FullRead},
        {"alert unit, fresh", 0x0003, true, 15, EAlarmPoll::LastAlert},
        {"alert unit, stale", 0x0003, true, 16, EAlarmPoll::FullRead},
        {"family 6, fresh", 0x0601, true, 3, EAlarmPoll::Changes},
        {"family 6, stale", 0x0601, true, 16, EAlarmPoll::FullRead},
        {"family 5 reports as it goes", 0x0501, true, 1000, EAlarmPoll::Changes},
        {"family 6 type 4 too", 0x0604, true, 1000, EAlarmPoll::Changes},
        {"family 6 type 5 too", 0x0605, true, 1000, EAlarmPoll::Changes},
        {"family 6 type 5, list cleared", 0x0605, false, 0, EAlarmPoll::FullRead},
        {"family 7, stale", 0x0701, true, 60, EAlarmPoll::FullRead},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ChooseAlarmPoll(c.deviceType, c.done, c.elapsed), c.expected) << c.what;
}

// Version words hold the major in the high byte and the minor in the low one, and the comment form
// writes the minor in decimal: 0x0311 is 3.17. The alert unit always gets 0x5617; the other
// families get 0xFF31 or 0xFF09, depending on version.
TEST(AlarmPolling, TheAcknowledgeRegisterReadsMajorAndMinorTogether)
{
    struct SCase
    {
        uint16_t deviceType;
        uint16_t version;
        uint16_t expected;
    };
    // The word is compared as a whole: 0x0405 (4.05) is above the family-6 limit although 5 < 17.
    // The limit itself lies between 0x0310 (3.16 → 0xFF09) and 0x0311 (3.17 → 0xFF31); family 7
    // has it between 1.7 and 1.8.
    const SCase cases[] = {
        {0x0003, 0x0105, 0x5617}, // alert unit, whatever its version
        {0x0601, 0x0405, 0xFF31}, // 4.05: a later major with a smaller minor
        {0x0601, 0x0311, 0xFF31}, // 3.17
        {0x0601, 0x0310, 0xFF09}, // 3.16
        {0x0501, 0x0211, 0xFF09}, // 2.17
        {0x0701, 0x0108, 0xFF31}, // 1.8
        {0x0701, 0x0107, 0xFF09}, // 1.7
        {0x0701, 0x0200, 0xFF31}, // 2.0
        {0x0801, 0x0000, 0xFF31}, // other families
    };
    for (const SCase& c : cases)
        EXPECT_EQ(AcknowledgeRegisterFor(c.deviceType, c.version), c.expected)
            << std::hex << c.deviceType << " " << c.version;
}

// A table record gives the alarm its index, start and end, and its message (also kept as the full
// message). Its second text becomes the addressee text. Flags 0x0D set acknowledged, end
// acknowledged and end automatically acknowledged, but not automatically acknowledged.
TEST(AlarmRecords, AnAlarmTakesItsRecordsFieldsAndTextsNeverRunPastTheirField)
{
    PellinHistAlarmRecord table = MakeTableAlarm(513, kTen, kEleven, "Pump 2 \"hot\"", "Night shift", 0x0D);
    // The field is filled with no terminator. The addressee text must stop at the field's end,
    // which the 64 'N' below show.
    std::memset(table.text2, 'N', sizeof table.text2); // no terminator in the field
    const CAlarm fromTable(table);
    EXPECT_EQ(fromTable.m_index, 513);
    EXPECT_EQ(fromTable.m_timeStamp, kTen);
    EXPECT_EQ(fromTable.m_endTimeStamp, kEleven);
    EXPECT_EQ(std::string(fromTable.m_message.Str()), "Pump 2 \"hot\"");
    EXPECT_EQ(fromTable.m_fullMessage, fromTable.m_message);
    EXPECT_EQ(std::string(fromTable.m_addresseeText.Str()), std::string(64, 'N'));
    EXPECT_TRUE(fromTable.m_acknowledged);
    EXPECT_FALSE(fromTable.m_autoAcknowledged);
    EXPECT_TRUE(fromTable.m_endAcknowledged);
    EXPECT_TRUE(fromTable.m_endAutoAcknowledged);
    EXPECT_EQ(fromTable.m_addresseeNumber, 0);

    // An alert has no end time (it reads 0). Its addressee text is its addressee number written
    // out, here "4". The last two arguments here make it not acknowledged and automatically
    // acknowledged.
    const CAlarm fromAlert(MakeAlert(17, 4, kTen, "Door open", false, true));
    EXPECT_EQ(fromAlert.m_index, 17);
    EXPECT_EQ(fromAlert.m_addresseeNumber, 4);
    EXPECT_EQ(std::string(fromAlert.m_addresseeText.Str()), "4");
    EXPECT_FALSE(fromAlert.m_acknowledged);
    EXPECT_TRUE(fromAlert.m_autoAcknowledged);
    EXPECT_EQ(fromAlert.m_endTimeStamp, 0u);

    // Equality covers every member: a copy is equal, and each change alone makes it differ.
    const std::vector<std::pair<const char*, void (*)(CAlarm&)>> changes = {
        {"addressee text", [](CAlarm& a) { a.m_addresseeText = "Day shift"; }},
        {"message case", [](CAlarm& a) { a.m_message = "pump 2 \"hot\""; }},
        {"end time", [](CAlarm& a) { a.m_endTimeStamp = 0; }},
        {"auto", [](CAlarm& a) { a.m_autoAcknowledged = TRUE; }},
        {"cleared", [](CAlarm& a) { a.m_cleared = TRUE; }},
    };
    // Each change goes to a fresh copy, which equals the original before the change and differs
    // after it. The copies are released through ExternalRelease, as alarms are reference-counted
    // objects.
    for (const auto& change : changes) {
        CAlarm* copy = new CAlarm(fromTable);
        EXPECT_TRUE(*copy == fromTable) << change.first;
        change.second(*copy);
        EXPECT_FALSE(*copy == fromTable) << change.first;
        copy->ExternalRelease();
    }
}

// Both time properties answer a property get with VT_DATE, with the value AlarmTimeToDate gives
// for the stored seconds.
TEST(AlarmRecords, AScriptReadsAnAlarmsTimesAsDates)
{
    // The getters give the times as DATE; their dispatch entries hand them out as VT_DATE.
    CAlarm* alarm = new CAlarm(MakeTableAlarm(7, kTen, kEleven, "Tank low", "A"));
    const std::pair<const char*, uint32_t> times[] = {{"TimeStamp", kTen}, {"EndTimeStamp", kEleven}};
    for (const auto& [name, time] : times) {
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(InvokeByName(alarm->GetIDispatch(FALSE), name, DISPATCH_PROPERTYGET, {}, &result), S_OK)
            << name;
        EXPECT_EQ(result.vt, VT_DATE) << name;
        EXPECT_EQ(result.date, AlarmTimeToDate(time)) << name;
        VariantClear(&result);
    }
    alarm->ExternalRelease();
}

// Adding an index already held returns the alarm first added and keeps it: "second" is dropped and
// the size stays 2. Removing an index marks its alarm cleared, and removing an index no longer
// held changes nothing.
TEST(AlarmRecords, TheArrayFindsByIndexKeepsTheFirstOfAnIndexAndClearsWhatLeaves)
{
    CAlarmArray array;
    CAlarm* first = array.Add(MakeTableAlarm(5, kTen, 0, "first", "A"));
    EXPECT_EQ(array.Add(MakeTableAlarm(5, kEleven, 0, "second", "B")), first);
    array.Add(MakeTableAlarm(6, kTen, 0, "six", "A"));
    ASSERT_EQ(array.GetSize(), 2);
    EXPECT_EQ(array.Find(6)->m_message, CString("six"));
    EXPECT_EQ(array.Find(7), nullptr);

    // The extra reference keeps first alive past Remove, so m_cleared can still be read after it.
    first->ExternalAddRef(); // a script's reference
    array.Remove(5);
    EXPECT_EQ(array.GetSize(), 1);
    EXPECT_EQ(array.Find(5), nullptr);
    EXPECT_TRUE(first->m_cleared);
    array.Remove(5); // nothing
    first->ExternalRelease();
}

// A full read of a family-6 table without a control: one "table 0" call on the unit, from record 0
// with no upper bound, and two records counted.
TEST(AlarmRequests, AFullReadTheEngineDeletesWithoutItsResultFreesItsRecords)
{
    CAlarmUnitScope unit;
    AlarmUnit().deviceType = 0x0601;
    AlarmUnit().table = {MakeTableAlarm(1, kTen, 0, "a", "x"), MakeTableAlarm(2, kTen, 0, "b", "y")};
    auto* read = new CAlarmListCommRequest(nullptr, 0x0601);
    read->m_engine = &GetCommEngine();
    read->Execute();
    EXPECT_EQ(read->m_error, kRequestOk);
    EXPECT_EQ(read->m_recordCount, 2);
    EXPECT_EQ(AlarmUnit().calls, (std::vector<std::string>{"table 0"})) << "no upper bound";
    delete read; // the leak checker sees a lost buffer
}

// Addressee names are cut to twelve characters counted as characters, not bytes, so "Équipe de
// nuit" keeps its É whole. Percent signs and quotes come back exactly as stored.
TEST(AlarmRequests, AnAddresseeNameIsTwelveCharactersCutBetweenCharacters)
{
    CAlarmUnitScope unit;
    struct SCase
    {
        std::string stored;
        std::string expected;
    };
    const SCase cases[] = {
        {"Maintenance1", "Maintenance1"},
        {"Maintenance12", "Maintenance1"},
        {"Équipe de nuit", "Équipe de nu"},
        {"%s%n \"x\"", "%s%n \"x\""},
    };
    for (const SCase& c : cases) {
        // The names are keyed by addressee number; the request below asks for number 9.
        AlarmUnit().names[9] = c.stored;
        CAlarmListDestCommRequest name(nullptr, 9);
        name.m_engine = &GetCommEngine();
        name.Execute();
        EXPECT_EQ(name.m_error, kRequestOk) << c.stored;
        EXPECT_EQ(std::string(name.m_name.Str()), c.expected) << c.stored;
    }
}

// ---- The control

TEST_F(AlarmListTest, AnAlertUnitReadsItsPointerEachCycleAndInFullOnAChangeAndEveryFifteenSeconds)
{
    // Two alerts at kTen (code 0) and kEleven (code 1), both to addressee 1, whose name the first
    // rows ask for.
    AlertUnit({MakeAlert(0, 1, kTen, "Low level"), MakeAlert(1, 1, kEleven, "High level")});
    AlarmUnit().names[1] = "Operator";
    // The device type is still unknown (-1), so the control's own first request is a full read,
    // and the unit records the logon before it.
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"full"})) << "the first cycle logs on and reads in full";
    EXPECT_EQ(AlarmUnit().calls.front(), "logon");
    EXPECT_EQ(m_control->GetDeviceType(), 0x0003);
    EXPECT_EQ(RowIndexes(), (std::vector<LONG>{1, 0})) << "newest first";
    // Both rows share addressee 1, so one name request is queued; the control's own poll is then
    // "last".
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"name", "last"})) << "one name request for both rows";
    // The "last" result saw the pointer move away from -1 and queued a full read, which runs from
    // the queue before the next "last".
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"full", "last"})) << "the pointer moved from -1";
    // Five seconds later, with the pointer unchanged, the control only reads its last alert.
    m_now += 5;
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"last"}));
    // A new last alert is only noticed by this cycle's "last" read; the full read it causes runs
    // in the cycle after.
    AlarmUnit().lastAlert = 1;
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"last"}));
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"full", "last"})) << "a new alert";
    // The last full read ran at 1005. At 1020 the elapsed 15 is not past the limit; at 1021 it is
    // 16, and the control's own request becomes a full read.
    m_now += 15;
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"last"})) << "15 s are not yet past";
    m_now += 1;
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"full"}));
    // A full read has just run, so the next cycle goes back to reading the last alert.
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"last"}));
}

// An acknowledgement at the unit's own panel: an alert unit's pointer does not move for it, so
// it shows at the full read that comes at the latest 15 s after the last; a table unit's change
// number moves, so it shows at the next cycle's changes.
TEST_F(AlarmListTest, AnAcknowledgementAtTheUnitsPanelShowsAtTheNextFullRead)
{
    // Alert 7 is acknowledged at the unit's own panel. The pointer stays put, so for 15 seconds
    // after the Settle's full read at 1000 only "last" runs and the row still reads "Unack".
    AlertUnit({MakeAlert(7, 1, kTen, "Door")});
    AlarmUnit().names[1] = "Operator";
    Settle();
    ASSERT_EQ(Cell(7, kAlarmColumnStatus), "Unack");
    AlarmUnit().alerts[7].statusBit7 = true;
    for (int second = 1; second <= 15; ++second) {
        m_now += 1;
        EXPECT_EQ(Cycle(), (std::vector<std::string>{"last"})) << second << " s";
        EXPECT_EQ(Cell(7, kAlarmColumnStatus), "Unack") << second << " s";
    }
    // At 1016 the elapsed time is 16: the full read comes and shows "Ack".
    m_now += 1;
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"full"}));
    EXPECT_EQ(Cell(7, kAlarmColumnStatus), "Ack");

    // The same acknowledgement on a fresh control over a table unit (0x0605), whose full read
    // never ages.
    CloseControl();
    AlarmUnit() = SAlarmUnit{};
    Open();
    AlarmUnit().deviceType = 0x0605; // reports its changes as they come: no periodic full read
    AlarmUnit().table = {MakeTableAlarm(1, kTen, 0, "a", "x")};
    AlarmUnit().lastChange = 40;
    Settle();
    ASSERT_EQ(Cell(1, kAlarmColumnStatus), "Unack");
    // Flag 0x01 reads "Ack". With the change number moved from 40 to 41 and one changed record,
    // this cycle's changes read finds it.
    AlarmUnit().table[0].flags = 0x01;
    AlarmUnit().lastChange = 41;
    AlarmUnit().changedRecords = 1;
    // The changes read found a changed record and queues a full read; the row is still "Unack"
    // until that read runs.
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"changes"}));
    AlarmUnit().changedRecords = 0;
    // The queued full read runs before the control's own changes read, and brings the "Ack".
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"full", "changes"}));
    EXPECT_EQ(Cell(1, kAlarmColumnStatus), "Ack");
}

// Two table units, each on a fresh control: 0x0605 keeps reading changes however old its full
// read, and 0x0601 reads in full once 16 seconds have passed.
TEST_F(AlarmListTest, TableUnitsReadTheirChangesEachCycleAndInFullByTheirFamilysRule)
{
    struct SCase
    {
        uint16_t deviceType;
        bool periodic;
    };
    for (const SCase c : {SCase{0x0605, false}, SCase{0x0601, true}}) {
        CloseControl();
        AlarmUnit() = SAlarmUnit{};
        Open();
        AlarmUnit().deviceType = c.deviceType;
        AlarmUnit().table = {MakeTableAlarm(1, kTen, 0, "a", "x")};
        AlarmUnit().lastChange = 40;
        // The first cycle reads in full and takes the unit's change number, 40, as its last index.
        EXPECT_EQ(Cycle(), (std::vector<std::string>{"full"}));
        EXPECT_EQ(m_control->GetLastIndex(), 40u);
        EXPECT_EQ(Cycle(), (std::vector<std::string>{"changes"}));
        // The changes read asks from the last change number up to 2147483647, the largest 32-bit
        // signed value.
        EXPECT_EQ(AlarmUnit().calls.back(), "changes 40 2147483647") << "from the last change number";
        // 16 seconds on, the rule of the family decides: a full read for 0x0601, changes for
        // 0x0605.
        m_now += 16;
        EXPECT_EQ(Cycle(),
                  c.periodic ? std::vector<std::string>{"full"} : std::vector<std::string>{"changes"})
            << std::hex << c.deviceType;
        // One changed record at change number 41: this changes read finds it; the next cycle runs
        // the full read it queued, and the last index becomes 41.
        AlarmUnit().changedRecords = 1;
        AlarmUnit().lastChange = 41;
        EXPECT_EQ(Cycle(), (std::vector<std::string>{"changes"}));
        EXPECT_EQ(Cycle(), (std::vector<std::string>{"full", "changes"})) << "changes found: a full read";
        AlarmUnit().changedRecords = 0;
        EXPECT_EQ(m_control->GetLastIndex(), 41u);
    }
}

// A table of more alarms than one download takes lists the newest the driver hands out and says
// how many the unit holds, in a box shown once (posted: the engine does not wait on the
// operator); again only after a whole read or a failure emptied the list.
TEST_F(AlarmListTest, ATableTooLargeListsTheNewestAndTellsTheOperatorOnce)
{
    // Dispatches posted messages, so that a box the control posts reaches the modal hook before
    // the box count is checked.
    auto drain = [] {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    };
    // The box names how many alarms the unit holds (100002) and how many the list read (2, the
    // fake table's size).
    const std::string told = "The unit holds 100002 alarms, more than the list reads (2): it shows the newest.";
    AlarmUnit().deviceType = 0x0701;
    AlarmUnit().table = {MakeTableAlarm(7, kEleven, 0, "Valve", "Day"), MakeTableAlarm(6, kTen, 0, "Pump", "Day")};
    AlarmUnit().held = 100002;
    struct SStep
    {
        const char* what;
        uint32_t held;
        bool fail;
        size_t boxes; // after the step
    };
    // A cut read tells the operator only when the list was last empty or whole. Boxes after each
    // step go 1, 1, 1, 2, 2, 3: the second cut is silent, and the whole read and the failure each
    // make the next cut tell again.
    const SStep steps[] = {
        {"the first read, cut", 100002, false, 1},
        {"cut again", 100002, false, 1},
        {"whole", 0, false, 1},
        {"cut after a whole read", 100002, false, 2},
        {"a failure empties the list", 100002, true, 2},
        {"cut after the failure", 100002, false, 3},
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.what);
        // A held count of 0 makes the read whole; 100002 makes it cut.
        AlarmUnit().held = step.held;
        AlarmUnit().readError = step.fail ? PELLIN_ERR_COMMUNICATION : 0;
        // 16 seconds per step makes every cycle a full read for family 7, so each step is one
        // read.
        m_now += 16;
        Cycle();
        drain();
        EXPECT_EQ(m_boxes.size(), step.boxes);
        if (!m_boxes.empty()) {
            EXPECT_EQ(m_boxes.back(), told);
        }
        // A failing read leaves no rows and Status 1; every other step lists the two newest alarms
        // with Status 0.
        EXPECT_EQ(RowIndexes().size(), step.fail ? 0u : 2u);
        EXPECT_EQ(dispatchprops::GetNumber(Control(), "Status"), step.fail ? 1 : 0);
    }
    EXPECT_EQ(Cell(7, kAlarmColumnMessage), "Valve");
}

TEST_F(AlarmListTest, AnUnchangedAlarmFiresNothingAndAChangedOneFourEventsInOrder)
{
    // Two table alarms; the first full read reports each as new.
    AlarmUnit().deviceType = 0x0601;
    AlarmUnit().table = {MakeTableAlarm(1, kTen, 0, "Pump", "Day"),
                         MakeTableAlarm(2, kEleven, 0, "Valve", "Day")};
    Cycle();
    // Initialization comes first, then ListChanged and New for each alarm in turn, then
    // CommStateChanged for the first successful read.
    EXPECT_EQ(m_events->Take(), (Fired{{kAlarmEventInitialization, -1},
                                       {kAlarmEventListChanged, -1},
                                       {kAlarmEventNew, 1},
                                       {kAlarmEventListChanged, -1},
                                       {kAlarmEventNew, 2},
                                       {kAlarmEventCommStateChanged, -1}}));
    // A full read that finds the same alarms fires nothing.
    m_now += 16;
    Cycle();
    EXPECT_EQ(m_events->Take(), Fired{}) << "the same alarms again";

    struct SCase
    {
        const char* what;
        void (*change)(PellinHistAlarmRecord&);
    };
    // Each change on alarm 1 alone fires the same four events in this order: ListChanged, New,
    // StateChanged and ListChanged. The addressee-only change is included.
    const SCase cases[] = {
        {"acknowledged", [](PellinHistAlarmRecord& r) { r.flags = 0x01; }},
        {"only the addressee", [](PellinHistAlarmRecord& r) { std::strcpy(r.text2, "Night"); }},
        {"ended", [](PellinHistAlarmRecord& r) { r.values[1] = kEleven; }},
    };
    for (const SCase& c : cases) {
        c.change(AlarmUnit().table[0]);
        m_now += 16;
        Cycle();
        EXPECT_EQ(m_events->Take(), (Fired{{kAlarmEventListChanged, -1},
                                           {kAlarmEventNew, 1},
                                           {kAlarmEventStateChanged, 1},
                                           {kAlarmEventListChanged, -1}}))
            << c.what;
    }
    // After all three changes, alarm 1 shows the new addressee, and "Ack, end unack" for flag 0x01
    // with an end time.
    EXPECT_EQ(Cell(1, kAlarmColumnAddressee), "Night");
    EXPECT_EQ(Cell(1, kAlarmColumnStatus), "Ack, end unack");
}

TEST_F(AlarmListTest, AGoneAlarmLosesItsRowAndAScriptsReferenceReadsClearedAfterTheControlIsGone)
{
    // Two alerts settled. The events so far and their alarms are dropped, so later indexes into
    // m_events->alarms count from the deletions below.
    AlertUnit({MakeAlert(3, 1, kTen, "Door"), MakeAlert(4, 1, kEleven, "Gate")});
    Settle();
    m_events->Take();
    m_events->alarms.clear();
    // The script's Alarms collection is taken before any change; it must still count 2 after the
    // control is gone.
    CComPtr<IDispatch> alarms;
    {
        VARIANT value;
        ASSERT_EQ(dispatchprops::Get(Control(), "Alarms", value), S_OK);
        ASSERT_EQ(value.vt, VT_DISPATCH);
        alarms.Attach(value.pdispVal);
    }
    EXPECT_EQ(dispatchprops::GetNumber(alarms.Get(), "Count"), 2);

    // Hidden once acknowledged, when acknowledged alarms are not displayed.
    ASSERT_EQ(dispatchprops::PutBool(Control(), "DisplayAcknowledged", false), S_OK);
    // With acknowledged alarms hidden, acknowledging alert 3 at the unit removes its row at the
    // next full read: one ListChanged and a Deleted event for 3.
    AlarmUnit().alerts[3].statusBit7 = 1;
    m_now += 16;
    Cycle();
    EXPECT_EQ(m_events->Take(), (Fired{{kAlarmEventListChanged, -1}, {kAlarmEventDeleted, 3}}));
    EXPECT_EQ(RowIndexes(), (std::vector<LONG>{4}));
    ASSERT_EQ(m_events->alarms.size(), 1u);
    CComPtr<IDispatch> deleted = m_events->alarms[0];
    // Cleared reads -1, VARIANT_TRUE as a number, on the alarm the Deleted event handed out.
    EXPECT_EQ(dispatchprops::GetNumber(deleted.Get(), "Cleared"), -1) << "TRUE";

    // Gone from the ring.
    AlertUnit({MakeAlert(5, 1, kEleven + 60, "Smoke")});
    // The ring now holds only alert 5: 4 is deleted and 5 is new. In m_events->alarms, 3 is at 0,
    // 4 at 1 and 5 at 2.
    m_now += 16;
    Cycle();
    EXPECT_EQ(m_events->Take(), (Fired{{kAlarmEventListChanged, -1},
                                       {kAlarmEventDeleted, 4},
                                       {kAlarmEventListChanged, -1},
                                       {kAlarmEventNew, 5}}));
    CComPtr<IDispatch> kept = m_events->alarms[2]; // alarm 5, as the new-alarm event gave it
    EXPECT_EQ(dispatchprops::GetNumber(kept.Get(), "Cleared"), 0);

    // Closing the control marks alarm 5 cleared for the script that holds it. Its index still
    // reads 5, and the collection taken earlier still counts its 2.
    CloseControl();
    EXPECT_EQ(dispatchprops::GetNumber(kept.Get(), "Cleared"), -1) << "the control is gone";
    EXPECT_EQ(dispatchprops::GetNumber(kept.Get(), "Index"), 5);
    EXPECT_EQ(dispatchprops::GetNumber(alarms.Get(), "Count"), 2) << "the old view still reads";
}

TEST_F(AlarmListTest, AStoppedEngineOrAFailingReadClearsTheListAndSaysSo)
{
    AlertUnit({MakeAlert(3, 1, kTen, "Door")});
    Settle();
    EXPECT_EQ(dispatchprops::GetNumber(Control(), "Status"), 0);
    EXPECT_EQ(m_control->GetEmptyTextId(), int(IDS_ALARMLIST_EMPTY));
    m_events->Take();

    ::SendMessageA(m_control->m_hWnd, WM_COMM_STOPPED, 0, 0);
    // A stopped engine sets Status 1, empties the rows and switches to the failed empty text. Only
    // CommStateChanged fires: rows leave without Deleted events.
    EXPECT_EQ(dispatchprops::GetNumber(Control(), "Status"), 1);
    EXPECT_TRUE(RowIndexes().empty());
    EXPECT_EQ(m_control->GetEmptyTextId(), int(IDS_ALARMLIST_FAILED));
    EXPECT_EQ(m_events->Take(), (Fired{{kAlarmEventCommStateChanged, -1}})) << "rows go without events";
    VARIANT value;
    ASSERT_EQ(dispatchprops::Get(Control(), "Alarms", value), S_OK);
    EXPECT_EQ(dispatchprops::GetNumber(value.pdispVal, "Count"), 0);
    VariantClear(&value);

    // Back; then the unit stops answering: the status once, the list cleared once.
    Settle();
    // The next full read brings alert 3 back. A read error then sets Status 3, clears the list and
    // fires one CommStateChanged; the same error on the next read fires nothing.
    EXPECT_EQ(RowIndexes(), (std::vector<LONG>{3}));
    m_events->Take();
    AlarmUnit().readError = PELLIN_ERR_ILLEGAL_DATA_ADDRESS;
    m_now += 16;
    Cycle();
    EXPECT_EQ(dispatchprops::GetNumber(Control(), "Status"), 3);
    EXPECT_TRUE(RowIndexes().empty());
    EXPECT_EQ(m_events->Take(), (Fired{{kAlarmEventCommStateChanged, -1}}));
    m_now += 16;
    Cycle();
    EXPECT_EQ(m_events->Take(), Fired{}) << "the same failure again";
}

TEST_F(AlarmListTest, StatusAndTimeTextsFollowTheFlagsAndTheUnitKind)
{
    // Pinned for the whole test, so FormatAlarmTime gives the same local text on every machine.
    CPinnedZone zone;
    EXPECT_EQ(std::string(FormatAlarmTime(0).Str()), "-");
    // A time of 0 reads "-". Any other time holds a double space and the local time: 10:20:30 UTC
    // reads 11:20:30 one hour east.
    const std::string time = FormatAlarmTime(kTen).Str();
    EXPECT_NE(time.find("  "), std::string::npos) << time;
    EXPECT_NE(time.find("11:20:30"), std::string::npos) << time << ": local time, an hour east";

    AlarmUnit().deviceType = 0x0601;
    struct SCase
    {
        uint8_t flags;
        uint32_t end;
        std::string status;
        int image;
    };
    // The flags read in the cases: 0x01 acknowledged, 0x02 with it automatic, 0x04 the end
    // acknowledged, 0x08 the end automatically. End flags count only with an end: 0x08 with end
    // reads "Unack, end auto ack", and without one "Unack".
    const SCase cases[] = {
        {0x00, 0, "Unack", kAlarmImageNotAcknowledged},
        {0x01, 0, "Ack", kAlarmImageAcknowledged},
        {0x03, 0, "Auto ack", kAlarmImageAutoAcknowledged},
        {0x01, kEleven, "Ack, end unack", kAlarmImageAcknowledged},
        {0x05, kEleven, "Ack, end ack", kAlarmImageAcknowledged},
        {0x08, kEleven, "Unack, end auto ack", kAlarmImageAutoAcknowledged},
        {0x08, 0, "Unack", kAlarmImageNotAcknowledged},
    };
    // Alarm i carries case i, so Cell(i) and the row found for i check case i.
    for (size_t i = 0; i < std::size(cases); ++i)
        AlarmUnit().table.push_back(
            MakeTableAlarm(uint16_t(i), kTen, cases[i].end, "m", "x", cases[i].flags));
    Settle();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Cell(LONG(i), kAlarmColumnStatus), cases[i].status) << i;
        const int row = m_control->GetRows().Find(LONG(i));
        EXPECT_EQ(m_control->GetRows().GetAt(row).stateImage, cases[i].image) << i;
        EXPECT_EQ(Cell(LONG(i), kAlarmColumnEndTime),
                  cases[i].end ? FormatAlarmTime(cases[i].end).Str() : "-")
            << i;
    }
}

// Every state text the control can show, on each kind of unit, fits whole in the state text
// column the list gives it (its width fixed by the control), in the list's own font as the
// drawing layer measures it, with the 6 pixels the list leaves on each side of a cell's text: a
// text that does not fit is drawn cut, "Not ackno...", and the operator cannot read the state.
TEST_F(AlarmListTest, EveryStateTextFitsWholeInItsColumnInTheListsFont)
{
    // Six pixels on each side of a cell's text: the string width plus 12 must fit the column.
    constexpr int kCellMargins = 2 * 6;
    struct SCase
    {
        const char* kind;
        uint16_t deviceType;
        int rows; // every combination of the unit's flags (and of a table alarm's end)
    };
    // An alert unit has three flag states. A table unit has 3 start states times 4 end states
    // (none, or one of three), which is 12.
    const SCase cases[] = {{"alert unit", 0x0003, 3}, {"table unit", 0x0601, 12}};
    for (const SCase& c : cases) {
        CloseControl();
        AlarmUnit() = SAlarmUnit{};
        Open();
        if (c.deviceType == 0x0003) {
            // Not acknowledged, acknowledged, automatically.
            AlertUnit({MakeAlert(0, 1, kTen, "m"), MakeAlert(1, 1, kTen, "m", true),
                       MakeAlert(2, 1, kTen, "m", true, true)});
        } else {
            // The start not acknowledged, acknowledged, automatically; no end, or an end
            // not acknowledged, acknowledged, automatically.
            AlarmUnit().deviceType = c.deviceType;
            // Indexes run 0 to 11 across both loops, giving each combination its own alarm.
            uint16_t index = 0;
            for (uint8_t start : {0x00, 0x01, 0x03}) {
                AlarmUnit().table.push_back(MakeTableAlarm(index++, kTen, 0, "m", "x", start));
                for (uint8_t end : {0x00, 0x04, 0x08})
                    AlarmUnit().table.push_back(
                        MakeTableAlarm(index++, kTen, kEleven, "m", "x", uint8_t(start | end)));
            }
        }
        Settle();
        ASSERT_EQ(m_control->GetDeviceType(), c.deviceType) << c.kind;
        CSortListCtrl& list = m_control->GetView().GetList();
        ASSERT_NE(list.GetFontHandle(), nullptr) << c.kind << ": the list draws in its template's font";
        ASSERT_EQ(list.GetItemCount(), c.rows) << c.kind;
        const int width = list.GetColumnWidth(kAlarmColumnStatus);
        std::set<std::string> texts;
        for (int row = 0; row < list.GetItemCount(); ++row) {
            const CString text = list.GetItemText(row, kAlarmColumnStatus);
            texts.insert(text.GetString());
            // LVM_GETSTRINGWIDTHA measures in the list's own font, which the ASSERT above requires
            // the list to have.
            const int needed =
                int(list.SendMessage(LVM_GETSTRINGWIDTHA, 0, LPARAM(text.GetString()))) + kCellMargins;
            EXPECT_LE(needed, width) << c.kind << ": \"" << text.GetString() << "\" needs " << needed
                                     << " pixels of the column's " << width;
        }
        // The set counts each text once, so 12 rows with 12 different texts proves no two states
        // share a text.
        EXPECT_EQ(int(texts.size()), c.rows) << c.kind << ": each combination has a text of its own";
    }
}

TEST_F(AlarmListTest, UnitTextsAreShownAsTheyAre)
{
    // A message holding percent signs, quotes and a line break; it must show unchanged, so it is
    // never used as a format.
    AlertUnit({MakeAlert(8, 2, kTen, "50%s \"done\"\nnext %d")});
    AlarmUnit().names[2] = "Maintenance1";
    Settle();
    EXPECT_EQ(Cell(8, kAlarmColumnMessage), "50%s \"done\"\nnext %d");
    EXPECT_EQ(Cell(8, kAlarmColumnAddressee), "Maintenance1");
    EXPECT_EQ(Cell(8, kAlarmColumnIndex), "8");
    const CAlarm* alarm = m_control->GetDisplayedAlarms().Find(8);
    ASSERT_TRUE(alarm);
    EXPECT_EQ(std::string(alarm->m_addresseeText.Str()), "Maintenance1");

    // The name known is no change at the next read.
    m_events->Take();
    m_now += 16;
    Cycle();
    EXPECT_EQ(m_events->Take(), Fired{});
    EXPECT_EQ(Cell(8, kAlarmColumnAddressee), "Maintenance1");

    AlarmUnit().deviceType = 0x0601;
    AlarmUnit().table = {MakeTableAlarm(9, kTen, 0, "%n%s%x", "\"Équipe\"\r\nB")};
    CloseControl();
}

TEST_F(AlarmListTest, AlertsSharingAnOldFormCodeEachHaveARowAndAnUnreadableEntryBlanksNothing)
{
    // The older reply form carries the alert's own code, the same for both: the ring numbers
    // tell them apart.
    PellinAlertRecord first = MakeAlert(0, 1, kTen, "Pump fault");
    // Two alerts sharing code 42 sit at ring numbers 254 and 255; 0 is newer, and 1 fails with a
    // reply-length error.
    PellinAlertRecord second = MakeAlert(1, 1, kEleven, "Pump fault");
    first.code = second.code = 42;
    AlarmUnit().deviceType = 0x0003;
    AlarmUnit().alerts = {{254, first}, {255, second}, {0, MakeAlert(0, 1, kEleven + 1, "Door")}};
    AlarmUnit().alertErrors = {{1, PELLIN_ERR_ILLEGAL_REPLY_LENGTH}};
    AlarmUnit().stored = 4;
    AlarmUnit().newest = 1; // 254, 255, 0, 1
    Settle();
    // The unreadable entry 1 is left out, the rest show newest first (0, 255, 254), and the read
    // still counts as good (Status 0).
    EXPECT_EQ(RowIndexes(), (std::vector<LONG>{0, 255, 254}));
    EXPECT_EQ(dispatchprops::GetNumber(Control(), "Status"), 0);

    // A line failure in the middle is the read's failure, not a shorter list.
    AlarmUnit().alertErrors = {{255, PELLIN_ERR_COMMUNICATION}};
    // A communication error at ring number 255 fails the whole read: Status 1.
    m_now += 16;
    Cycle();
    EXPECT_EQ(dispatchprops::GetNumber(Control(), "Status"), 1);
}

TEST_F(AlarmListTest, AnAcknowledgementIsWrittenOnceUntilAFullReadShowsIt)
{
    // Version 0x0405 on family 6 chooses register 0xFF31.
    AlarmUnit().deviceType = 0x0601;
    AlarmUnit().version = 0x0405;
    AlarmUnit().table = {MakeTableAlarm(1, kTen, 0, "a", "x"), MakeTableAlarm(2, kTen + 1, 0, "b", "x"),
                         MakeTableAlarm(3, kTen + 2, 0, "c", "x", 0x01)};
    Settle();
    // Alarm 1 is acknowledged. A second call for it answers false while its write is pending, as
    // do an acknowledged alarm and an index not listed.
    EXPECT_EQ(Acknowledge(1), VARIANT_TRUE);
    EXPECT_EQ(Acknowledge(1), VARIANT_FALSE) << "a double click";
    EXPECT_EQ(Acknowledge(3), VARIANT_FALSE) << "already acknowledged";
    EXPECT_EQ(Acknowledge(9), VARIANT_FALSE) << "not listed";
    // AcknowledgeAll asks for confirmation once (the hook answers IDOK) and adds only alarm 2:
    // alarm 1 is already pending and 3 is acknowledged.
    EXPECT_EQ(Call("AcknowledgeAll"), VARIANT_TRUE);
    ASSERT_EQ(m_boxes.size(), 1u) << "the confirmation";
    // One ack request for 1 and one for 2, then the control's changes read. The unit records each
    // alarm written once, with PELLIN_WRITE_ONCE.
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"ack", "ack", "changes"}));
    EXPECT_EQ(AlarmUnit().writes, (std::vector<std::pair<uint16_t, int32_t>>{{0xFF31, 1}, {0xFF31, 2}}))
        << "4.05 writes the new register; each alarm once";
    EXPECT_EQ(AlarmUnit().writeFlags, (std::vector<uint32_t>{PELLIN_WRITE_ONCE, PELLIN_WRITE_ONCE}))
        << "sent once by the driver";
    // Alarm 2 has its answer but no read has shown it yet, so it is still refused.
    EXPECT_EQ(Acknowledge(2), VARIANT_FALSE) << "answered, not yet shown";

    // A full read that began before the answers shows nothing yet of them.
    AlarmUnit().table[0].flags = 0x01;
    // With both flags now set on the unit, the cycle runs two queued full reads and a changes
    // read. Nothing is written again, alarm 1 is no longer pending and shows "Ack", and no failure
    // box follows.
    AlarmUnit().table[1].flags = 0x01;
    EXPECT_EQ(Cycle(), (std::vector<std::string>{"full", "full", "changes"}));
    EXPECT_EQ(AlarmUnit().writes.size(), 2u);
    EXPECT_FALSE(m_control->IsAcknowledgementPending(1));
    EXPECT_EQ(Cell(1, kAlarmColumnStatus), "Ack");
    RunPosted();
    EXPECT_TRUE(m_boxes.size() == 1u) << "no failure";
}

TEST_F(AlarmListTest, AcknowledgeAllFailingHalfwayKeepsTheFirstWriteAndNeverSendsAgain)
{
    AlarmUnit().deviceType = 0x0601;
    // Version 0x0310 (3.16) on family 6 chooses register 0xFF09.
    AlarmUnit().version = 0x0310;
    AlarmUnit().table = {MakeTableAlarm(1, kTen, 0, "a", "x"), MakeTableAlarm(2, kTen + 1, 0, "b", "x"),
                         MakeTableAlarm(3, kTen + 2, 0, "c", "x")};
    Settle();
    // The unit fails the second write attempt.
    AlarmUnit().failWrite = 2;
    EXPECT_EQ(Call("AcknowledgeAll"), VARIANT_TRUE);
    Cycle();
    // Rows run newest first: 3 written, 2 failed, 1 never tried.
    EXPECT_EQ(AlarmUnit().writes, (std::vector<std::pair<uint16_t, int32_t>>{{0xFF09, 3}}));
    // Two attempts: 3 written and 2 failed; 1 is never tried once a write has failed.
    EXPECT_EQ(AlarmUnit().writeAttempts, 2);
    // Told after the engine's send, not inside it.
    EXPECT_EQ(m_boxes.size(), 1u);
    // The failure box is posted and only shows when posted messages run; its text is the failed
    // text.
    RunPosted();
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1], std::string(LoadResString(IDS_ALARMLIST_FAILED).Str()));
    AlarmUnit().table[2].flags = 0x01;
    // The unit now holds 3 acknowledged. Settle reads again without any new write; 2 stays "Unack"
    // as the unit holds it, and may be acknowledged again.
    Settle();
    EXPECT_EQ(AlarmUnit().writeAttempts, 2) << "the control sends nothing again by itself";
    EXPECT_EQ(Cell(3, kAlarmColumnStatus), "Ack");
    EXPECT_EQ(Cell(2, kAlarmColumnStatus), "Unack") << "what the unit holds";
    EXPECT_EQ(Acknowledge(2), VARIANT_TRUE) << "the operator may try again once it is shown";
}

TEST_F(AlarmListTest, AnAlertWhoseRingNumberCameRoundIsNotAcknowledged)
{
    // Two alerts on an alert unit; after Settle, number 7 is replaced at the unit.
    AlertUnit({MakeAlert(7, 1, kTen, "Door"), MakeAlert(8, 1, kTen + 5, "Gate")});
    Settle();
    // The ring came round: number 7 holds another alert now.
    AlarmUnit().alerts[7] = MakeAlert(7, 1, kEleven, "Smoke");
    // Both rows are selected; the write for 7 is refused because the alert now there differs from
    // the one listed.
    m_control->GetView().Select({7, 8});
    EXPECT_EQ(Call("AcknowledgeSelected"), VARIANT_TRUE);
    Cycle();
    // Newest first: 8 is still the alert shown and is written; 7 is not.
    EXPECT_EQ(AlarmUnit().writes, (std::vector<std::pair<uint16_t, int32_t>>{{0x5617, 8}}));
    // The refusal is told in a posted box with the failed text, and the next full read shows
    // "Smoke" at 7.
    RunPosted();
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_EQ(m_boxes.back(), std::string(LoadResString(IDS_ALARMLIST_FAILED).Str()));
    Settle();
    EXPECT_EQ(Cell(7, kAlarmColumnMessage), "Smoke") << "the rows show what the unit holds";
}

TEST_F(AlarmListTest, AcknowledgementsBelowTheLevelAreRefused)
{
    AlarmUnit().deviceType = 0x0601;
    AlarmUnit().table = {MakeTableAlarm(1, kTen, 0, "a", "x")};
    Settle();
    struct SCase
    {
        LONG required;
        LONG granted;
        HRESULT called; // below the level a script is told why, as a label's put is
        VARIANT_BOOL answer;
    };
    // Each case sets the required level and the granted one. A not-acknowledgeable level answers
    // false without error. A level above the grant fails the call with CTL_E_PERMISSIONDENIED. A
    // level met answers true.
    const SCase cases[] = {
        {kAckNotAcknowledgeable, 3, S_OK, VARIANT_FALSE},
        {kAckEngineer, 2, CTL_E_PERMISSIONDENIED, VARIANT_FALSE},
        {kAckReadWrite, 1, CTL_E_PERMISSIONDENIED, VARIANT_FALSE},
        {kAckReadWrite, 2, S_OK, VARIANT_TRUE},
    };
    for (const SCase& c : cases) {
        ASSERT_EQ(dispatchprops::PutLong(Control(), "AcknowledgeLevelReq", c.required), S_OK);
        m_control->SetAccessLevel(c.granted);
        // All three methods are tried per case. Only "Acknowledge" passes its index; the others
        // get the same pointer with a count of 0.
        for (const char* method : {"Acknowledge", "AcknowledgeAll", "AcknowledgeSelected"}) {
            VARIANT index;
            VariantInit(&index);
            index.vt = VT_I2;
            index.iVal = 1;
            const bool indexed = std::string(method) == "Acknowledge";
            VARIANT result;
            VariantInit(&result);
            EXPECT_EQ(InvokeByName(Control(), method, DISPATCH_METHOD, {&index, indexed ? 1u : 0u}, &result),
                      c.called)
                << method << " " << c.required << " " << c.granted;
            // The answer is checked only when the call succeeded; a refused call returns no
            // boolean.
            if (c.called == S_OK) {
                EXPECT_EQ(result.vt == VT_BOOL ? result.boolVal : VARIANT_BOOL(2), c.answer)
                    << method << " " << c.required << " " << c.granted;
            }
        }
    }
    // A level below 0 is reached by any access level, as the tool bar shows its buttons for it.
    ASSERT_EQ(dispatchprops::PutLong(Control(), "AcknowledgeLevelReq", -1), S_OK);
    // Level -1 with access 0: AcknowledgeAll is allowed and writes one acknowledgement.
    m_control->SetAccessLevel(0);
    EXPECT_EQ(Call("AcknowledgeAll"), VARIANT_TRUE);
    Cycle();
    EXPECT_EQ(AlarmUnit().writes.size(), 1u);
}

// ---- The window around the rows

TEST_F(AlarmListTest, TheToolBarShowsWhatTheOperatorMayDoAndTheListStandsBelowIt)
{
    struct SCase
    {
        LONG level;
        LONG access;
        bool print;
        bool toolbar;
        // Visibility of buttons 203, 204 and 206, in that order.
        std::array<bool, 3> shown; // 203, 204, 206
        int listTop;
    };
    // The acknowledge buttons follow the level and the access: e.g. engineer with 2 hides them and
    // with 3 shows them. 206 follows EnablePrint, and all hide without the tool bar. The list
    // moves up to 10 when no button shows, as in the sixth case, and sits at 44 otherwise.
    const SCase cases[] = {
        {kAckReadWrite, 3, true, true, {true, true, true}, 44},
        {kAckNotAcknowledgeable, 3, true, true, {false, false, true}, 44},
        {kAckEngineer, 2, true, true, {false, false, true}, 44}, // until the level rises
        {kAckEngineer, 3, false, true, {true, true, false}, 44},
        {kAckReadWrite, 3, true, false, {false, false, false}, 10},
        {kAckNotAcknowledgeable, 3, false, true, {false, false, false}, 10},
        {-1, 0, false, true, {true, true, false}, 44},
    };
    // Each case sets three properties and the access level on the same control, so any state a
    // case leaves is overwritten by the next.
    for (const SCase& c : cases) {
        ASSERT_EQ(dispatchprops::PutLong(Control(), "AcknowledgeLevelReq", c.level), S_OK);
        ASSERT_EQ(dispatchprops::PutBool(Control(), "EnablePrint", c.print), S_OK);
        ASSERT_EQ(dispatchprops::PutBool(Control(), "DisplayToolbar", c.toolbar), S_OK);
        m_control->SetAccessLevel(c.access);
        const UINT ids[] = {203, 204, 206};
        for (size_t b = 0; b < 3; ++b) {
            CWnd* button = m_control->GetAlarmWindow().GetDlgItem(int(ids[b]));
            ASSERT_NE(button, nullptr) << ids[b];
            EXPECT_EQ((button->GetStyle() & WS_VISIBLE) != 0, c.shown[b]) << c.level << " button " << ids[b];
        }
        CRect list;
        m_control->GetView().GetList().GetWindowRect(&list);
        m_control->ScreenToClient(&list);
        // Whatever the buttons, the list's left edge stays at 10.
        EXPECT_EQ(list.top, c.listTop) << c.level << " " << c.toolbar;
        EXPECT_EQ(list.left, 10);
    }
}

// The window around the list and its buttons shows the dialog's face colour once the page that
// holds the control is shown (the control and its window were made while the page was hidden):
// every pixel of the window outside the list and the shown buttons, with the toolbar and without,
// in a page that clips its children (as a host's does) and in one that does not.
TEST_F(AlarmListTest, TheWindowAroundTheListShowsTheFaceColourOnceThePageIsShown)
{
    AlarmUnit().deviceType = 0x0601;
    AlarmUnit().table = {MakeTableAlarm(1, kTen, 0, "a", "x"),
                         MakeTableAlarm(2, kTen + 1, 0, "b", "x", 0x01)};
    Settle();
    const COLORREF faceColour = GetSysColor(COLOR_3DFACE);
    // The system face colour in Qt's form, so it can be compared with the grabbed pixels.
    const QRgb face = qRgb(GetRValue(faceColour), GetGValue(faceColour), GetBValue(faceColour));
    struct SCase
    {
        bool pageClips;
        bool toolbar;
        int listTop;
    };
    // Each combination of a clipping page and the tool bar, with the list's expected top.
    const SCase cases[] = {{true, true, 44}, {true, false, 10}, {false, true, 44}, {false, false, 10}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.pageClips ? "a clipping page, " : "a page that does not clip, ") +
                     (c.toolbar ? "with the toolbar" : "without the toolbar"));
        ASSERT_FALSE(m_page.IsWindowVisible());
        // Only WS_CLIPCHILDREN changes between cases; the page must be hidden at each start, as
        // asserted above.
        if (c.pageClips)
            m_page.ModifyStyle(0, WS_CLIPCHILDREN);
        else
            m_page.ModifyStyle(WS_CLIPCHILDREN, 0);
        ASSERT_EQ(dispatchprops::PutBool(Control(), "DisplayToolbar", c.toolbar), S_OK);
        CDialogAlarmList& window = m_control->GetAlarmWindow();
        // What the window holds, in its client coordinates: the list and the shown buttons.
        std::vector<CRect> held;
        CRect list;
        m_control->GetView().GetList().GetWindowRect(&list);
        window.ScreenToClient(&list);
        ASSERT_EQ(list.top, c.listTop);
        held.push_back(list);
        for (int id : {203, 204, 206}) {
            CWnd* button = window.GetDlgItem(id);
            ASSERT_NE(button, nullptr) << id;
            if (!(button->GetStyle() & WS_VISIBLE))
                continue;
            CRect place;
            button->GetWindowRect(&place);
            window.ScreenToClient(&place);
            held.push_back(place);
        }
        // With the tool bar, the list and three shown buttons; without it, only the list.
        EXPECT_EQ(held.size(), c.toolbar ? 4u : 1u);
        // SW_SHOWNA shows the page without activating it.
        m_page.ShowWindow(SW_SHOWNA);
        m_page.UpdateWindow();
        QWidget* shown = WidgetFromHandle(window.m_hWnd);
        ASSERT_NE(shown, nullptr);
        // RGB32 gives opaque pixels, so a pixel compares equal to qRgb's face colour only when its
        // colour matches.
        const QImage picture = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // When QX_UI_SNAPSHOTS names a folder, each case's picture is saved there under its own
        // name.
        if (const char* folder = std::getenv("QX_UI_SNAPSHOTS"))
            picture.save(QString::fromUtf8(folder) + "/alarmlist_face" + (c.pageClips ? "_clipping" : "") +
                         (c.toolbar ? "" : "_bare") + ".png");
        CRect client;
        window.GetClientRect(&client);
        ASSERT_EQ(picture.width(), client.Width());
        ASSERT_EQ(picture.height(), client.Height());
        int faces = 0, others = 0;
        QPoint firstOther(-1, -1);
        // Every pixel outside the list and the shown buttons is counted as face or not, and the
        // first other one is kept for the message.
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (std::any_of(held.begin(), held.end(),
                                [&](const CRect& r) { return r.PtInRect(CPoint(x, y)); }))
                    continue;
                if (picture.pixel(x, y) == face) {
                    ++faces;
                } else if (others++ == 0) {
                    firstOther = QPoint(x, y);
                }
            }
        }
        EXPECT_EQ(others, 0) << "first at " << firstOther.x() << "," << firstOther.y() << ": " << std::hex
                             << picture.pixel(firstOther.x() < 0 ? QPoint(0, 0) : firstOther);
        // The margins: 10 pixels on each side of the list, the strip above it across the window.
        EXPECT_GE(faces, 10 * client.Width());
        // Hidden again, so the next case starts hidden as its ASSERT requires.
        m_page.ShowWindow(SW_HIDE);
    }
}

TEST_F(AlarmListTest, RowsShowTheirStateImageAndTheButtonsFollowTheSelection)
{
    AlarmUnit().deviceType = 0x0601;
    AlarmUnit().table = {MakeTableAlarm(1, kTen, 0, "a", "x"), MakeTableAlarm(2, kTen + 1, 0, "b", "x", 0x01)};
    Settle();
    CListCtrl& list = m_control->GetView().GetList();
    ASSERT_EQ(list.GetItemCount(), 2);
    for (int item = 0; item < 2; ++item) {
        // Each item's data is its alarm's index; the acknowledged alarm 2 must show the
        // acknowledged image.
        const LONG index = LONG(list.GetItemData(item));
        LVITEMA image{};
        image.mask = LVIF_IMAGE;
        image.iItem = item;
        image.iSubItem = kAlarmColumnState;
        // LVIF_IMAGE on the state sub-item reads the image the list holds for that cell.
        ASSERT_TRUE(list.SendMessage(LVM_GETITEMA, 0, LPARAM(&image)));
        EXPECT_EQ(image.iImage, index == 2 ? kAlarmImageAcknowledged : kAlarmImageNotAcknowledged) << index;
    }
    CWnd* acknowledgeSelected = m_control->GetAlarmWindow().GetDlgItem(203);
    CWnd* acknowledgeAll = m_control->GetAlarmWindow().GetDlgItem(204);
    ASSERT_TRUE(acknowledgeSelected && acknowledgeAll);
    // Acknowledge Selected starts disabled with nothing selected. Selecting only an acknowledged
    // alarm leaves it disabled, and selecting an unacknowledged one enables it. Acknowledge All is
    // enabled throughout.
    EXPECT_FALSE(acknowledgeSelected->IsWindowEnabled()) << "nothing selected";
    EXPECT_TRUE(acknowledgeAll->IsWindowEnabled());
    m_control->GetView().Select({2});
    EXPECT_FALSE(acknowledgeSelected->IsWindowEnabled()) << "the selection is acknowledged";
    m_control->GetView().Select({1});
    EXPECT_TRUE(acknowledgeSelected->IsWindowEnabled());
    // The button does what the script's method does: one write for the selected alarm.
    m_control->GetAlarmWindow().SendMessage(WM_COMMAND, MAKEWPARAM(203, BN_CLICKED),
                                            LPARAM(acknowledgeSelected->m_hWnd));
    // The BN_CLICKED sent above queued an ack request; one write reaches the unit.
    Cycle();
    EXPECT_EQ(AlarmUnit().writes.size(), 1u);
}

// The rows' images are drawn: the row's own image (grey) in its message cell, the state image in
// the state cell (red not acknowledged, green acknowledged, blue automatically), each in its row
// alone.
TEST_F(AlarmListTest, RowsDrawTheirOwnImageAndTheirStateImageInTheirCells)
{
    const QRgb red = qRgb(200, 0, 0), green = qRgb(0, 150, 0), blue = qRgb(0, 90, 200);
    const QRgb grey = qRgb(110, 110, 110);
    struct SCase
    {
        uint16_t index;
        uint8_t flags;
        QRgb state;
    };
    // Alarm 1 not acknowledged, 2 acknowledged, 3 automatically, each with its own time, so all
    // three rows show.
    const SCase cases[] = {{1, 0x00, red}, {2, 0x01, green}, {3, 0x02, blue}};
    AlarmUnit().deviceType = 0x0601;
    AlarmUnit().table.clear();
    for (const SCase& c : cases)
        AlarmUnit().table.push_back(MakeTableAlarm(c.index, kTen + c.index, 0, "m", "x", c.flags));
    Settle();
    CListCtrl& list = m_control->GetView().GetList();
    ASSERT_EQ(list.GetItemCount(), int(std::size(cases)));
    // The page is shown and the list repainted before the grab, so the rows have been drawn.
    m_page.ShowWindow(SW_SHOW);
    m_page.UpdateWindow();
    list.Invalidate();
    list.UpdateWindow();
    QWidget* shown = WidgetFromHandle(list.m_hWnd);
    ASSERT_NE(shown, nullptr);
    const QImage picture = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* folder = std::getenv("QX_UI_SNAPSHOTS"))
        picture.save(QString::fromUtf8(folder) + "/alarmlist_rows.png");
    // Counts the pixels of one colour inside a rectangle clamped to the picture, comparing the low
    // 24 bits only.
    auto countIn = [&](const RECT& area, QRgb colour) {
        int count = 0;
        for (int y = std::max(0, int(area.top)); y < std::min(picture.height(), int(area.bottom)); ++y)
            for (int x = std::max(0, int(area.left)); x < std::min(picture.width(), int(area.right)); ++x)
                count += (picture.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
        return count;
    };
    // The cells' left and right edges from the header (the columns in their shown order), the
    // rows' top and bottom from the list; the grab is of the whole list, its header included.
    const HWND header = list.GetHeader();
    ASSERT_NE(header, nullptr);
    // The header gives each column's left and right edges in the order the columns are shown.
    RECT message{}, state{};
    ASSERT_TRUE(::SendMessageA(header, HDM_GETITEMRECT, kAlarmColumnMessage, LPARAM(&message)));
    ASSERT_TRUE(::SendMessageA(header, HDM_GETITEMRECT, kAlarmColumnState, LPARAM(&state)));
    ASSERT_GT(message.right - message.left, 16);
    ASSERT_GT(state.right - state.left, 16);
    for (int item = 0; item < list.GetItemCount(); ++item) {
        // Rows may stand in any order; each item's data finds its case.
        const LONG index = LONG(list.GetItemData(item));
        const auto found = std::find_if(std::begin(cases), std::end(cases),
                                        [&](const SCase& c) { return c.index == index; });
        ASSERT_NE(found, std::end(cases)) << index;
        RECT row{};
        ASSERT_TRUE(list.SendMessage(LVM_GETITEMRECT, WPARAM(item), LPARAM(&row)));
        const RECT messageCell{message.left, row.top, message.right, row.bottom};
        const RECT stateCell{state.left, row.top, state.right, row.bottom};
        // The state cell holds more than 50 pixels of its own colour and none of the other two;
        // the message cell holds none of the three.
        for (QRgb colour : {red, green, blue}) {
            if (colour == found->state) {
                EXPECT_GT(countIn(stateCell, colour), 50) << "the state image of alarm " << index;
            } else {
                EXPECT_EQ(countIn(stateCell, colour), 0) << "another state image in alarm " << index;
            }
            EXPECT_EQ(countIn(messageCell, colour), 0) << "a state image in the message of alarm " << index;
        }
        // The grey of the row's own image fills more than 20 pixels in the message cell, and none
        // in the state cell.
        EXPECT_GT(countIn(messageCell, grey), 20) << "the row's own image of alarm " << index;
        EXPECT_EQ(countIn(stateCell, grey), 0) << "the row's own image in the state of alarm " << index;
    }
}

TEST_F(AlarmListTest, TheContextMenuOffersWhatTheRowsAllowAndTheOperatorMayDo)
{
    struct SItem
    {
        UINT id;
        bool greyed;
        bool operator==(const SItem&) const = default;
    };
    std::vector<SItem> shown;
    bool opened = false;
    // Replaces the fixture's hook: only menus are recorded, each item's id with whether it is
    // greyed. Returning 0 picks no command; other loops answer IDOK.
    const ModalLoopHook fixture = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Menu)
            return IDOK;
        opened = true;
        for (int at = 0; at < GetMenuItemCount(loop.menu); ++at) {
            const UINT id = GetMenuItemID(loop.menu, at);
            // Separators and submenus (id 0 or -1) are skipped.
            if (id != 0 && id != UINT(-1))
                shown.push_back({id, (GetMenuState(loop.menu, at, MF_BYPOSITION) & MF_GRAYED) != 0});
        }
        return 0;
    });
    auto rightClick = [&] {
        shown.clear();
        opened = false;
        // A right click notification sent from the list to the window, as the list sends it.
        NMITEMACTIVATE click{};
        click.hdr.hwndFrom = m_control->GetView().GetList().m_hWnd;
        click.hdr.idFrom = kAlarmListId;
        click.hdr.code = UINT(NM_RCLICK);
        click.ptAction = POINT{20, 20};
        m_control->GetAlarmWindow().SendMessage(WM_NOTIFY, kAlarmListId, LPARAM(&click));
    };

    // With no rows, 32768 is absent and 32769 and 32772 are greyed.
    rightClick();
    EXPECT_EQ(shown, (std::vector<SItem>{{32769, true}, {32772, true}})) << "an empty list";

    AlarmUnit().deviceType = 0x0601;
    AlarmUnit().table = {MakeTableAlarm(1, kTen, 0, "a", "x"), MakeTableAlarm(2, kTen + 1, 0, "b", "x", 0x01)};
    Settle();
    // An acknowledged alarm selected: 32768 is shown greyed, the rest enabled. An unacknowledged
    // one enables all three.
    m_control->GetView().Select({2});
    rightClick();
    EXPECT_EQ(shown, (std::vector<SItem>{{32768, true}, {32769, false}, {32772, false}}))
        << "an acknowledged alarm selected";
    m_control->GetView().Select({1});
    rightClick();
    EXPECT_EQ(shown, (std::vector<SItem>{{32768, false}, {32769, false}, {32772, false}}));

    // No acknowledgement and no printing leave nothing to offer, so no menu opens.
    ASSERT_EQ(dispatchprops::PutLong(Control(), "AcknowledgeLevelReq", kAckNotAcknowledgeable), S_OK);
    ASSERT_EQ(dispatchprops::PutBool(Control(), "EnablePrint", false), S_OK);
    rightClick();
    // The fixture's hook is put back for the rest of the test.
    EXPECT_FALSE(opened) << "nothing left to offer";
    SetModalLoopHook(fixture);
}

TEST_F(AlarmListTest, TheWindowIsTheDialogOfItsTemplateWithAButtonInfoPerCommand)
{
    CDialogAlarmList& window = m_control->GetAlarmWindow();
    ASSERT_TRUE(window.GetSafeHwnd());
    EXPECT_EQ(window.GetParent(), static_cast<CWnd*>(m_control));
    CRect control;
    m_control->GetClientRect(&control);
    CRect covered;
    window.GetWindowRect(&covered);
    m_control->ScreenToClient(&covered);
    // The window fills the control's client area, and the list is the window's child.
    EXPECT_EQ(covered, control) << "the window covers the control";
    EXPECT_EQ(window.GetView().GetList().GetParent(), static_cast<CWnd*>(&window))
        << "item 202 of template 218";

    struct SCase
    {
        int asked;
        int command;
        int icon;
        int text;
    };
    // Ids 999 and 0 are not buttons and get the first button's info. Button 206 takes icon 202;
    // every other button's icon has its own id.
    const SCase cases[] = {
        {203, 203, 203, 258}, {204, 204, 204, 259},
        {206, 206, 202, 260}, {999, 203, 203, 258}, // no such button: the first
        {0, 203, 203, 258},
    };
    for (const SCase& c : cases) {
        CDialogAlarmList::CButtonInfo* info = window.GetButtonInfo(c.asked);
        ASSERT_NE(info, nullptr) << c.asked;
        EXPECT_EQ(info->m_commandId, c.command) << c.asked;
        EXPECT_EQ(info->m_iconId, c.icon) << c.asked;
        EXPECT_EQ(info->m_textId, c.text) << c.asked;
        EXPECT_EQ(std::string(info->m_button.m_tipText.GetString()),
                  std::string(LoadResString(UINT(c.text)).GetString()))
            << c.asked;
        // The bundle's icon on the button, the one handle the module gives.
        HICON icon = ::LoadIconA(GetModuleResources(), MAKEINTRESOURCEA(c.icon));
        // LoadIconA gives the shared handle for a resource, so the button's icon must be that same
        // handle.
        EXPECT_NE(icon, nullptr) << "icon " << c.icon;
        EXPECT_EQ(info->m_button.GetIcon(), icon) << c.asked;
        EXPECT_EQ(info->m_button.m_hWnd, window.GetDlgItem(c.command)->m_hWnd) << c.asked;
    }
}

TEST_F(AlarmListTest, TheLayoutManagerKeepsTheButtonsAndTheListInPlaceWhenTheControlIsResized)
{
    CDialogAlarmList& window = m_control->GetAlarmWindow();
    struct SCase
    {
        int width;
        int height;
    };
    const SCase cases[] = {{560, 240}, {300, 120}, {800, 500}};
    for (const SCase& c : cases) {
        // Resizing the control resizes the window with it; the window's client rectangle must
        // equal the new size.
        m_control->MoveWindow(0, 0, c.width, c.height, TRUE);
        CRect client;
        window.GetClientRect(&client);
        EXPECT_EQ(client, CRect(0, 0, c.width, c.height));
        const SAlarmLayout expected =
            LayoutAlarmWindow(m_control->GetButtonsAvailable(), m_control->IsToolbarDisplayed(), client);
        // Each button and the list must stand where LayoutAlarmWindow places them, with every
        // button shown under the fixture's settings.
        for (size_t b = 0; b < kAlarmButtons.size(); ++b) {
            CWnd* button = window.GetDlgItem(int(kAlarmButtons[b].command));
            ASSERT_NE(button, nullptr);
            CRect placed;
            button->GetWindowRect(&placed);
            window.ScreenToClient(&placed);
            EXPECT_TRUE(expected.shown[b]);
            EXPECT_EQ(placed, expected.buttons[b]) << c.width << " button " << kAlarmButtons[b].command;
        }
        CRect list;
        window.GetView().GetList().GetWindowRect(&list);
        window.ScreenToClient(&list);
        EXPECT_EQ(list, expected.list) << c.width << "x" << c.height;
    }
}

TEST_F(AlarmListTest, InDesignModeEveryButtonAndTheListAreDisabled)
{
    AlarmUnit().deviceType = 0x0601;
    AlarmUnit().table = {MakeTableAlarm(1, kTen, 0, "a", "x"), MakeTableAlarm(2, kTen + 1, 0, "b", "x")};
    Settle();
    m_control->GetView().Select({1});
    CDialogAlarmList& window = m_control->GetAlarmWindow();
    // In user mode the enabled buttons show their icons in colour: the ticks' dark green edge in
    // 203 and 204, none in the printer of 206.
    m_page.ShowWindow(SW_SHOW);
    // In user mode, the enabled acknowledge buttons show the dark green of their ticks; the print
    // button shows none.
    m_page.UpdateWindow();
    QWidget* shown = WidgetFromHandle(window.m_hWnd);
    ASSERT_NE(shown, nullptr);
    const QImage picture = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* folder = std::getenv("QX_UI_SNAPSHOTS"))
        picture.save(QString::fromUtf8(folder) + "/alarmlist_window.png");
    // Counts pixels of exactly 0x006000 in a rectangle clamped to the picture.
    auto greenIn = [&](const CRect& area) {
        int count = 0;
        for (int y = std::max(0, int(area.top)); y < std::min(picture.height(), int(area.bottom)); ++y)
            for (int x = std::max(0, int(area.left)); x < std::min(picture.width(), int(area.right)); ++x)
                count += (picture.pixel(x, y) & 0xFFFFFF) == 0x006000 ? 1 : 0;
        return count;
    };
    for (UINT id : {203u, 204u}) {
        CRect button;
        window.GetDlgItem(int(id))->GetWindowRect(&button);
        window.ScreenToClient(&button);
        EXPECT_GT(greenIn(button), 10) << "the tick of button " << id;
    }
    CRect print;
    window.GetDlgItem(206)->GetWindowRect(&print);
    window.ScreenToClient(&print);
    EXPECT_EQ(greenIn(print), 0) << "the printer has no tick";
    CComPtr<IOleControl> control = QueryOf<IOleControl>(*m_control);
    ASSERT_TRUE(control);
    struct SCase
    {
        VARIANT_BOOL userMode;
        bool enabled;
    };
    // Design mode, user mode, then design mode again: buttons and list disable, enable, then
    // disable again.
    const SCase cases[] = {{VARIANT_FALSE, false}, {VARIANT_TRUE, true}, {VARIANT_FALSE, false}};
    for (const SCase& c : cases) {
        m_site->userMode = c.userMode;
        ASSERT_EQ(control->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE), S_OK);
        for (UINT id : {203u, 204u, 206u})
            EXPECT_EQ(window.GetDlgItem(int(id))->IsWindowEnabled() != FALSE, c.enabled)
                << "user mode " << c.userMode << " button " << id;
        EXPECT_EQ(window.GetView().GetList().IsWindowEnabled() != FALSE, c.enabled) << c.userMode;
    }
    // A refresh in design mode keeps them disabled.
    AlarmUnit().table.push_back(MakeTableAlarm(3, kTen + 2, 0, "c", "x"));
    // 20 seconds on, the next full read lists alarm 3; the refresh leaves Acknowledge All and the
    // list disabled. The site returns to user mode afterwards.
    m_now += 20; // the next full read
    Settle();
    ASSERT_EQ(RowIndexes().size(), 3u);
    EXPECT_FALSE(window.GetDlgItem(204)->IsWindowEnabled());
    EXPECT_FALSE(window.GetView().GetList().IsWindowEnabled());
    m_site->userMode = VARIANT_TRUE;
}

TEST_F(AlarmListTest, AHeaderClickSortsByItsColumnAndASecondOneReversesIt)
{
    AlarmUnit().deviceType = 0x0601;
    AlarmUnit().table = {MakeTableAlarm(2, kTen + 1, 0, "b", "x"), MakeTableAlarm(1, kTen + 2, 0, "c", "x"),
                         MakeTableAlarm(3, kTen, 0, "a", "x")};
    Settle();
    CDialogAlarmList& window = m_control->GetAlarmWindow();
    CSortListCtrl& list = window.GetView().GetList();
    // A heading click is sent as the list's LVN_COLUMNCLICK notification to the window.
    auto clickHeading = [&](int column) {
        NMLISTVIEW click{};
        click.hdr.hwndFrom = list.m_hWnd;
        click.hdr.idFrom = kAlarmListId;
        click.hdr.code = UINT(LVN_COLUMNCLICK);
        click.iItem = -1;
        click.iSubItem = column;
        window.SendMessage(WM_NOTIFY, kAlarmListId, LPARAM(&click));
    };
    // The rows start sorted by time, newest first: 1 (kTen + 2), 2, 3.
    EXPECT_EQ(window.GetView().GetIndexes(), (std::vector<LONG>{1, 2, 3})) << "newest first";
    EXPECT_EQ(list.GetSortColumn(), kAlarmColumnTime);
    EXPECT_FALSE(list.IsSortAscending());

    struct SStep
    {
        int column;
        std::vector<LONG> rows;
        bool ascending;
    };
    // A click on the sorted column reverses it. A new column starts ascending, except the state
    // images, which never reorder the rows. The last step sorts messages "a", "b", "c".
    const SStep steps[] = {
        {kAlarmColumnTime, {3, 2, 1}, true},  // the current column: reversed, oldest first
        {kAlarmColumnTime, {1, 2, 3}, false}, // and back
        {kAlarmColumnState, {1, 2, 3}, true}, // the images never reorder the rows
        {kAlarmColumnIndex, {1, 2, 3}, true}, // a new column: ascending first
        {kAlarmColumnIndex, {3, 2, 1}, false}, {kAlarmColumnMessage, {3, 2, 1}, true}, // "a", "b", "c"
    };
    for (const SStep& step : steps) {
        clickHeading(step.column);
        EXPECT_EQ(window.GetView().GetIndexes(), step.rows) << "column " << step.column;
        EXPECT_EQ(list.GetSortColumn(), step.column);
        EXPECT_EQ(list.IsSortAscending() != FALSE, step.ascending) << "column " << step.column;
    }

    // The rows behind the list follow the heading: a new alarm and a new name keep the order.
    AlarmUnit().table.push_back(MakeTableAlarm(4, kTen + 3, 0, "0", "x"));
    // Alarm 4's message "0" sorts before "a", so under the message sort the new row goes first: 4,
    // 3, 2, 1, and the control's rows match the list.
    m_now += 20; // the next full read
    Settle();
    EXPECT_EQ(window.GetView().GetIndexes(), (std::vector<LONG>{4, 3, 2, 1}));
    EXPECT_EQ(RowIndexes(), (std::vector<LONG>{4, 3, 2, 1}));

    // Acknowledge all writes the rows in the order the list shows them.
    EXPECT_EQ(Call("AcknowledgeAll"), VARIANT_TRUE);
    // AcknowledgeAll writes in that same shown order: 4, 3, 2, 1, each once to 0xFF31.
    Cycle();
    EXPECT_EQ(AlarmUnit().writes, (std::vector<std::pair<uint16_t, int32_t>>{
                                      {0xFF31, 4}, {0xFF31, 3}, {0xFF31, 2}, {0xFF31, 1}}));
}

TEST_F(AlarmListTest, AcknowledgeSelectedWithNothingSelectedWritesNothingAndReadsTheAlarmsAgain)
{
    AlarmUnit().deviceType = 0x0601;
    AlarmUnit().table = {MakeTableAlarm(1, kTen, 0, "a", "x"), MakeTableAlarm(2, kTen + 1, 0, "b", "x")};
    Settle();
    m_control->GetView().Select({});
    ASSERT_TRUE(m_control->GetView().GetSelectedIndexes().empty());
    struct SWay
    {
        const char* what;
        std::function<void()> ask;
    };
    // Script method, button 203 and menu command 32768 must each behave the same with nothing
    // selected.
    const SWay ways[] = {
        {"the script's method", [&] { EXPECT_EQ(Call("AcknowledgeSelected"), VARIANT_TRUE); }},
        {"button 203",
         [&] { m_control->GetAlarmWindow().SendMessage(WM_COMMAND, MAKEWPARAM(203, BN_CLICKED), 0); }},
        {"menu command 32768",
         [&] { m_control->GetAlarmWindow().SendMessage(WM_COMMAND, MAKEWPARAM(32768, 0), 0); }},
    };
    for (const SWay& way : ways) {
        const size_t boxes = m_boxes.size();
        way.ask();
        // An empty acknowledgement goes to the engine; its result reads the alarms again.
        EXPECT_EQ(Cycle(), (std::vector<std::string>{"ack", "changes"})) << way.what;
        // The empty ack request's result queues a full read, which runs in the next cycle before
        // the control's changes read.
        EXPECT_EQ(Cycle(), (std::vector<std::string>{"full", "changes"})) << way.what;
        EXPECT_TRUE(AlarmUnit().writes.empty()) << way.what;
        EXPECT_EQ(AlarmUnit().writeAttempts, 0) << way.what;
        RunPosted();
        // No write was attempted and no box followed, and alarm 1 still reads "Unack".
        EXPECT_EQ(m_boxes.size(), boxes) << way.what << ": no failure to tell";
        EXPECT_EQ(Cell(1, kAlarmColumnStatus), "Unack") << way.what;
    }
}

} // namespace

// The history download (dynchartdownload.h): requests, their threads and the driver's callback.
// The control's handlers of the thread's messages are in dynchartrecords.cpp.
#include "history/dynchartdownload.h"

#include "history/dynchartctrl.h"

#include "framework/driverbinding.h"
#include "framework/engine.h"
#include "framework/pellinexception.h"
#include "value/valueaddress.h"

#include "timetext.h"

#include "base/lasterror.h"
#include "base/timebase.h"
#include "base/trace.h"
#include "com/unknwn.h"
#include "kernel/sync.h"
#include "ui/datetime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

std::atomic<int> g_runningDownloads{0};
std::atomic<int> g_placedDownloads{0};
std::atomic<int> g_mostPlacedDownloads{0};

// The downloads of each window: a window that goes stops its own and waits for them, so that
// none outlives it into the process's end (the port it still held would be released into
// modules already taken down).
struct SOwnedDownloads
{
    struct SOwner
    {
        int running = 0;
        bool stopped = false;
    };
    std::mutex lock;
    std::unordered_map<HWND, SOwner> owners;
};

SOwnedDownloads& OwnedDownloads()
{
    // Never destroyed: a download left running may still end while the process ends.
    static auto* owned = new SOwnedDownloads;
    return *owned;
}

void NoteDownloadStarted(HWND owner)
{
    SOwnedDownloads& owned = OwnedDownloads();
    std::lock_guard<std::mutex> guard(owned.lock);
    ++owned.owners[owner].running;
}

void NoteDownloadEnded(HWND owner)
{
    SOwnedDownloads& owned = OwnedDownloads();
    std::lock_guard<std::mutex> guard(owned.lock);
    const auto found = owned.owners.find(owner);
    if (found != owned.owners.end() && --found->second.running <= 0)
        owned.owners.erase(found);
}

bool DownloadStopped(HWND owner)
{
    SOwnedDownloads& owned = OwnedDownloads();
    std::lock_guard<std::mutex> guard(owned.lock);
    const auto found = owned.owners.find(owner);
    return found != owned.owners.end() && found->second.stopped;
}

CString BoundedText(const char* text, size_t size)
{
    return CString(text, int(strnlen(text, size)));
}

void DeleteTags(CLoggedTagList& tags)
{
    for (CLoggedTag* tag : tags)
        tag->InternalRelease();
    tags.clear();
}

void NoteChanged(CDynChartCommRequest& request, CLoggedTag* tag)
{
    if (std::find(request.m_changedTags.begin(), request.m_changedTags.end(), tag) == request.m_changedTags.end())
        request.m_changedTags.push_back(tag);
}

// A download thread is kept this long after its download for the next one: a new thread a
// download took up to milliseconds to start, and its first exchanges with the unit ran slower
// than a thread's that had run the driver before (its stack and heap new to it).
constexpr auto kDownloadThreadLinger = std::chrono::seconds(5);

struct SDownloadThreads
{
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    int idle = 0; // kept threads waiting, none of them promised a job yet
};

SDownloadThreads& DownloadThreads()
{
    // Never destroyed: a kept thread may still wait on it while the process ends.
    static auto* threads = new SDownloadThreads;
    return *threads;
}

// A download thread: its job, then the jobs handed to it while it is kept.
void RunDownloadJobs(std::function<void()> job)
{
    SDownloadThreads& threads = DownloadThreads();
    for (;;) {
        job();
        job = nullptr;
        std::unique_lock<std::mutex> guard(threads.lock);
        ++threads.idle;
        if (!threads.wake.wait_for(guard, kDownloadThreadLinger, [&] { return !threads.jobs.empty(); })) {
            --threads.idle;
            return;
        }
        job = std::move(threads.jobs.front());
        threads.jobs.pop_front();
    }
}

// Runs the job on a kept download thread, else on a new one; throws when none could start. A
// thread keeps the module loaded for as long as it runs, kept or not.
void StartDownloadJob(std::function<void()> job)
{
    SDownloadThreads& threads = DownloadThreads();
    {
        std::lock_guard<std::mutex> guard(threads.lock);
        if (threads.idle > 0) {
            threads.jobs.push_back(std::move(job));
            --threads.idle;
            threads.wake.notify_one();
            return;
        }
    }
    g_comModule.Lock();
    try {
        std::thread([job = std::move(job)]() mutable {
            RunDownloadJobs(std::move(job));
            g_comModule.Unlock();
        }).detach();
    } catch (...) {
        g_comModule.Unlock();
        throw;
    }
}

// The older family of units: the high byte of the device type is 0.
bool IsOlderFamily(WORD deviceType)
{
    return (deviceType >> 8) == 0;
}

// What a presentation read learned, handed from the engine (or the user-interface thread) to
// the download thread under the wait's lock.
struct SPresentationResult
{
    bool read = false;
    bool terminal = false;
    CString name;
    CString onText;
    CString offText;
    CString units;
    int format = 0;
    double offset = 0.0;
    double factor = 1.0;
};

} // namespace

// ---- Records

SChartRecord ReadChartRecord(const unsigned char* bytes)
{
    auto u16 = [bytes](int at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [bytes](int at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    return {u32(0), u16(4), u16(6), u32(8), u16(12)};
}

bool ChartRecordValue(const SChartRecord& record, double& value)
{
    switch (record.flags & 0x7C) {
    case 0:
        value = double(record.value);
        return true;
    case 4:
        value = double(int32_t(record.value));
        return true;
    case 8: {
        float real;
        std::memcpy(&real, &record.value, sizeof real);
        value = real;
        return true;
    }
    default:
        return false;
    }
}

bool ChartRecordTime(const SChartRecord& record, DATE& date, bool zoneRead)
{
    try {
        SYSTEMTIME local{};
        // Milliseconds past 999 are not a time the unit can have meant: the conversion refuses them.
        if (zoneRead)
            LocalSystemTimeInReadZone(__time64_t(record.seconds), int(record.milliseconds), local);
        else
            LocalSystemTimeFromTime64(__time64_t(record.seconds), int(record.milliseconds), local);
        const int milliseconds = local.wMilliseconds;
        local.wMilliseconds = 0;
        if (!SystemTimeToOleDate(local, date))
            return false;
        date += milliseconds / 86400000.0;
        return true;
    } catch (...) {
        return false;
    }
}

// ---- The wait

void SChartWait::Signal()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    changed.notify_all();
}

bool SChartWait::Wait(unsigned timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return done; });
}

namespace {

// The wait of one presentation read, with its result.
struct SPresentationWait : SChartWait
{
    SPresentationResult result;
};

SPresentationWait& ResultOf(const std::shared_ptr<SChartWait>& wait)
{
    return static_cast<SPresentationWait&>(*wait);
}

// Reads a tag's presentation parameters (units of the newer families) under the port access
// that `handle` was given by; false, with the driver's last error, when the read failed.
bool ReadPresentationParams(PellinHandle handle, uint8_t station, const CLoggedTag& tag,
                            SPresentationResult& result)
{
    PellinPresentationParams params;
    std::memset(&params, 0, sizeof params);
    params.size = sizeof params;
    const bool digitalChronology = tag.m_isChronology && !tag.m_isAnalog;
    SetLastError(0);
    if (!PellinDriver().PellinReadPresentationParams(handle, station, uint16_t(tag.m_tagAddress & 0xFFFF),
                                                     digitalChronology ? 0 : 1, digitalChronology ? 12 : 52,
                                                     &params, 0))
        return false;
    result.read = true;
    result.name = BoundedText(params.text2, sizeof params.text2);
    result.units = BoundedText(params.text4, sizeof params.text4);
    result.onText = BoundedText(params.trueText, sizeof params.trueText);
    result.offText = BoundedText(params.falseText, sizeof params.falseText);
    result.format = params.decimals;
    return true;
}

// Applies what a presentation read learned to a tag (the thread's copy or, for the terminal
// information of older units, the control's own tags).
void ApplyPresentation(CLoggedTag* tag, const SPresentationResult& result)
{
    if (result.terminal) {
        if (tag->m_displayRawData)
            return;
        if (tag->m_name.IsEmpty())
            tag->ApplyName(result.name);
        tag->m_presentationName = result.name;
        if (!tag->m_isAnalog) {
            tag->ApplyOnText(result.onText);
            tag->ApplyOffText(result.offText);
        } else {
            tag->ApplyUnits(result.units);
            tag->m_conversionOffset = result.offset;
            tag->m_conversionFactor = result.factor;
            tag->ApplyValueFormat(result.format);
        }
        tag->m_presentationKnown = TRUE;
        return;
    }
    tag->m_presentationName = result.name;
    if (result.name.IsEmpty())
        tag->ApplyDescription(tag->GetTagKeyText());
    if (!result.offText.IsEmpty() && !result.onText.IsEmpty()) {
        tag->ApplyOffText(result.offText);
        tag->ApplyOnText(result.onText);
    }
    tag->ApplyUnits(result.units);
    tag->ApplyValueFormat(result.format);
}

} // namespace

// ---- The download request

CDynChartCommRequest::CDynChartCommRequest(CDynChartCtrl* control, const CLoggedTagList& tags,
                                           BOOL wholeChronology)
    : CCommRequest(control ? control->m_hWnd : nullptr), m_wholeChronology(wholeChronology)
{
    if (control) {
        m_timeSpan = control->m_timeScaleSize;
        m_generation = control->m_generation;
    }
    CopyTags(tags);
}

CDynChartCommRequest::CDynChartCommRequest(const CDynChartCommRequest& other)
    : CCommRequest(other.m_owner), m_wholeChronology(other.m_wholeChronology), m_digital(other.m_digital),
      m_timeSpan(other.m_timeSpan), m_generation(other.m_generation), m_progressIndex(other.m_progressIndex),
      m_reportedCount(other.m_reportedCount), m_processedCount(other.m_processedCount),
      m_expectedTotal(other.m_expectedTotal), m_result(other.m_result), m_deviceType(other.m_deviceType),
      m_osVersion(other.m_osVersion), m_station(other.m_station), m_over(other.m_over)
{
    m_engine = other.m_engine;
    m_unitStation = other.m_unitStation;
    CopyTags(other.m_loggedTags);
}

CDynChartCommRequest::~CDynChartCommRequest()
{
    DeleteTags(m_loggedTags);
}

void CDynChartCommRequest::CopyTags(const CLoggedTagList& tags)
{
    m_loggedTags.reserve(tags.size());
    for (CLoggedTag* tag : tags)
        m_loggedTags.push_back(new CLoggedTag(*tag));
}

BOOL CDynChartCommRequest::IsChronologyRequest() const
{
    return m_wholeChronology || (FirstTag() && FirstTag()->m_isChronology);
}

int CDynChartCommRequest::TableType() const
{
    if (!IsChronologyRequest())
        return int(FirstTag()->m_tableIndex) + 2;
    const BOOL digital = m_wholeChronology ? m_digital : !FirstTag()->m_isAnalog;
    return digital ? 1 : 2;
}

void CDynChartCommRequest::DecodeKey(BOOL& chronology, LONG& tableIndex, BOOL& analog) const
{
    // A whole chronology decodes by its own kind, also before its first tag is known.
    if (m_wholeChronology) {
        chronology = TRUE;
        tableIndex = -1;
        analog = !m_digital;
        return;
    }
    const CLoggedTag* first = FirstTag();
    chronology = first ? first->m_isChronology : TRUE;
    tableIndex = first ? first->m_tableIndex : -1;
    analog = first ? first->m_isAnalog : FALSE;
}

void CDynChartCommRequest::OnResult()
{
    if (auto* control = dynamic_cast<CDynChartCtrl*>(m_ownerControl))
        control->OnDownloadRequestDone(this);
}

// ---- The download thread

class CChartDownloadThread
{
public:
    explicit CChartDownloadThread(CDynChartCommRequest* request) : m_request(request) {}
    ~CChartDownloadThread() { delete m_request; }
    CChartDownloadThread(const CChartDownloadThread&) = delete;
    CChartDownloadThread& operator=(const CChartDownloadThread&) = delete;

    void Run();
    static int32_t Callback(uintptr_t userData, uint32_t station, uint32_t stationHigh, uint32_t event, int32_t a,
                            int32_t b, int32_t c, const void* records, int32_t count, int32_t total);

private:
    int32_t OnEvent(uint32_t event, int32_t a, int32_t b, int32_t c, const void* records, int32_t count,
                    int32_t total);
    int32_t OnDescription(int32_t a, int32_t c, BOOL analog);
    int32_t OnRecords(BOOL analog, const unsigned char* records, int32_t count, int32_t total);
    // Takes the port into the request; false when the engine gives none, or gives another
    // connection than the request's (m_refused then says why).
    bool TakePort();
    void ReleasePort();
    // Reads a tag's presentation (older units: asks the engine and waits for it, bounded); the
    // tag's mark is set afterwards whatever came, so that it is asked once. False when the port
    // the download held could not be taken again: the download stops.
    bool AskPresentation(CLoggedTag* tag, int reference, BOOL analog);
    // Newer units: the presentation read here, under the download's port access.
    bool ReadPresentationHere(const CLoggedTag& tag, SPresentationResult& result);
    // The tag of a chronology record's address; null when none.
    CLoggedTag* FindChronologyTag(uint16_t address, BOOL analog) const;
    CLoggedTag* NewChronologyTag(uint16_t address, BOOL analog);
    void DefaultPresentation(CLoggedTag* tag);
    LRESULT Send(UINT message)
    {
        return ::SendMessageA(m_request->m_owner, message, 0, reinterpret_cast<LPARAM>(m_request));
    }

    CDynChartCommRequest* m_request;
    // Why the port was not taken: the request's connection closed or moved.
    DWORD m_refused = 0;
    // We stopped the driver ourselves: its user break is no error to show.
    bool m_stopped = false;
    // A failure the callback saw; reported once the driver has said why.
    bool m_failureSeen = false;
    std::unordered_map<uint32_t, CLoggedTag*> m_chronologyTags;
    bool m_indexed = false;
    // When the window was last sent records (none yet: the first block goes at once).
    bool m_recordsSent = false;
    std::chrono::steady_clock::time_point m_lastRecordsSend;
    static constexpr std::chrono::milliseconds kRecordsInterval{50};
    // The records copied and not yet sent, sent once the driver has ended (a failed download
    // shows none: its end takes every record back).
    void SendUnshownRecords();
    // The tags described since the window last took them go to it in one message, before the
    // next records and at the driver's end, not one message a description: the unit describes
    // its addresses one after the other just before their records, and each message waits for
    // the window's thread.
    bool m_tagInfoDue = false;
    void SendTagInfo()
    {
        if (!m_tagInfoDue)
            return;
        m_tagInfoDue = false;
        Send(WM_CHART_TAGINFO);
    }
};

CLoggedTag* CChartDownloadThread::FindChronologyTag(uint16_t address, BOOL analog) const
{
    auto found = m_chronologyTags.find(uint32_t(address) << 1 | (analog ? 1 : 0));
    return found == m_chronologyTags.end() ? nullptr : found->second;
}

CLoggedTag* CChartDownloadThread::NewChronologyTag(uint16_t address, BOOL analog)
{
    auto* tag = new CLoggedTag();
    tag->m_isChronology = TRUE;
    tag->m_displayRawData = FALSE;
    tag->m_tagAddress = address;
    tag->m_downloadId = 0;
    tag->m_isAnalog = analog;
    tag->m_presentationKnown = FALSE;
    tag->m_name = tag->GetTagKeyText();
    m_request->m_loggedTags.push_back(tag);
    m_request->m_changedTags.push_back(tag);
    m_chronologyTags.emplace(uint32_t(address) << 1 | (analog ? 1 : 0), tag);
    return tag;
}

void CChartDownloadThread::DefaultPresentation(CLoggedTag* tag)
{
    if (tag->m_name.IsEmpty())
        tag->m_name = tag->GetTagKeyText();
    if (tag->m_description.IsEmpty())
        tag->m_description = tag->m_name;
    tag->m_presentationKnown = TRUE;
    tag->m_conversionOffset = 0.0;
    tag->m_conversionFactor = 1.0;
}

bool CChartDownloadThread::TakePort()
{
    if (m_request->m_handle != kNoCommAccess)
        return true;
    CCommEngine& engine = *m_request->m_engine;
    m_request->m_handle = engine.GetCommAccess();
    // Looked at under the access, as a write's: a close and open or a port put since the request
    // ran leaves it nothing to read, not the next connection's unit.
    const DWORD went = engine.CheckMark(m_request->m_over);
    if (m_request->m_handle != kNoCommAccess && !went)
        return true;
    ReleasePort();
    const DWORD closed = engine.MarkClosed(m_request->m_over);
    m_refused = closed ? closed : went ? went : DWORD(PELLIN_ERR_COMMUNICATION);
    return false;
}

void CChartDownloadThread::ReleasePort()
{
    if (m_request->m_handle == kNoCommAccess)
        return;
    m_request->m_engine->ReleaseCommAccess();
    m_request->m_handle = kNoCommAccess;
}

bool CChartDownloadThread::ReadPresentationHere(const CLoggedTag& tag, SPresentationResult& result)
{
    const bool held = m_request->m_handle != kNoCommAccess;
    if (!held && !TakePort())
        return true;
    const bool read =
        ReadPresentationParams(m_request->m_handle, m_request->m_station, tag, result);
    if (held && read)
        return true;
    // A failed read gives the port up at once, as a request of the engine did: a late reply is
    // drained and a connection that went is noted before the download's next exchange.
    ReleasePort();
    return !held || TakePort();
}

bool CChartDownloadThread::AskPresentation(CLoggedTag* tag, int reference, BOOL analog)
{
    tag->m_presentationKnown = FALSE;
    SPresentationResult result;
    bool kept = true;
    if (!IsOlderFamily(m_request->m_deviceType)) {
        // One driver call, made on this thread: queued to the engine, it cost a wait for the
        // engine's thread and for the window's answer to the request.
        kept = ReadPresentationHere(*tag, result);
    } else {
        const bool held = m_request->m_handle != kNoCommAccess;
        ReleasePort();
        auto wait = std::make_shared<SPresentationWait>();
        m_request->m_engine->m_requestQueue.Add(
            new CDynChartTerminalCommRequest(m_request->m_owner, reference, tag, !analog, wait));
        // The request signals when it is executed, refused or deleted; the bound is for an
        // engine that never comes back to its queue.
        if (!wait->Wait(kPresentationWaitMs))
            Trace("pellinx", "download: no presentation of address %ld came in time", long(tag->m_tagAddress));
        {
            std::lock_guard<std::mutex> guard(wait->lock);
            result = wait->result;
        }
        kept = !held || TakePort();
    }
    if (result.read)
        ApplyPresentation(tag, result);
    tag->m_presentationKnown = TRUE;
    return kept;
}

int32_t CChartDownloadThread::Callback(uintptr_t userData, uint32_t, uint32_t, uint32_t event, int32_t a,
                                       int32_t b, int32_t c, const void* records, int32_t count, int32_t total)
{
    auto* self = reinterpret_cast<CChartDownloadThread*>(userData);
    if (DownloadStopped(self->m_request->m_owner)) {
        self->m_stopped = true;
        return 0;
    }
    try {
        const int32_t go = self->OnEvent(event, a, b, c, records, count, total);
        if (!go && !self->m_failureSeen)
            self->m_stopped = true;
        return go;
    } catch (...) {
        Trace("pellinx", "download: the callback failed; the download stops");
        self->m_stopped = true;
        return 0;
    }
}

int32_t CChartDownloadThread::OnEvent(uint32_t event, int32_t a, int32_t b, int32_t c, const void* records,
                                      int32_t count, int32_t total)
{
    if (b == 0) {
        m_failureSeen = true;
        return 0;
    }
    const BOOL analog = a != 1;
    if (event == PELLIN_DB_EVENT_TABLE_CUT) {
        PostMessageA(m_request->m_owner, WM_CHART_TABLECUT, WPARAM(uint32_t(c)), LPARAM(total));
        return 1;
    }
    if (event == PELLIN_DB_EVENT_DATA)
        return OnDescription(a, c, analog);
    if (event == PELLIN_DB_EVENT_PROGRESS)
        return OnRecords(analog, static_cast<const unsigned char*>(records), count, total);
    return 1;
}

int32_t CChartDownloadThread::OnDescription(int32_t a, int32_t c, BOOL analog)
{
    if (c == -1)
        return 1;
    const uint16_t low = uint16_t(uint32_t(c) & 0xFFFF);
    const uint16_t high = uint16_t(uint32_t(c) >> 16);
    CDynChartCommRequest& request = *m_request;
    CLoggedTagList matches;
    const bool chronology = a == 1 || a == 2;
    for (CLoggedTag* tag : request.m_loggedTags) {
        if (chronology ? (tag->m_tagAddress == LONG(low) && bool(tag->m_isAnalog) == bool(analog))
                       : tag->m_tableIndex == a - 2)
            matches.push_back(tag);
    }
    if (request.m_wholeChronology && matches.empty()) {
        CLoggedTag* tag = FindChronologyTag(low, !request.m_digital);
        matches.push_back(tag ? tag : NewChronologyTag(low, !request.m_digital));
    }
    for (CLoggedTag* tag : matches) {
        const uint16_t oldAddress = uint16_t(tag->m_tagAddress & 0xFFFF);
        const bool oldAnalog = tag->m_isAnalog;
        tag->m_tagAddress = low;
        tag->m_downloadId = high;
        tag->m_isAnalog = analog;
        if (tag->m_isChronology) {
            m_chronologyTags.erase(uint32_t(oldAddress) << 1 | (oldAnalog ? 1 : 0));
            m_chronologyTags[uint32_t(low) << 1 | (analog ? 1 : 0)] = tag;
        }
        if (!tag->m_displayRawData) {
            request.m_presentationIndex = high & 0xFF;
            if (high == 0 && IsOlderFamily(request.m_deviceType)) {
                DefaultPresentation(tag);
            } else {
                if (request.m_handle == kNoCommAccess || !AskPresentation(tag, high, analog))
                    return 0;
            }
        }
        NoteChanged(request, tag);
        m_tagInfoDue = true;
    }
    return 1;
}

int32_t CChartDownloadThread::OnRecords(BOOL analog, const unsigned char* records, int32_t count, int32_t total)
{
    CDynChartCommRequest& request = *m_request;
    // The port is given up at every block, shown or not, so that the engine and the other
    // downloads take turns with this one as before.
    ReleasePort();
    if (count < 0 || (count > 0 && !records))
        return 0;
    if (count > kMaxChartRecords) {
        Trace("pellinx", "download: %d records pass the bound of %d; the download stops", int(count),
              kMaxChartRecords);
        return 0;
    }
    const int first = count >= request.m_copiedCount ? request.m_copiedCount : count;

    // Every address a record names has its tag before the block is shown, so that no record is
    // dropped for want of a description.
    bool learned = false;
    if (request.IsChronologyRequest()) {
        for (int i = first; i < count; ++i) {
            const SChartRecord record = ReadChartRecord(records + size_t(i) * kChartRecordSize);
            CLoggedTag* tag = FindChronologyTag(record.address, analog);
            if (!tag && request.m_wholeChronology && bool(analog) == !request.m_digital) {
                tag = NewChronologyTag(record.address, analog);
                if (IsOlderFamily(request.m_deviceType))
                    DefaultPresentation(tag);
                learned = true;
            }
            if (tag && !tag->m_presentationKnown && !tag->m_displayRawData &&
                !IsOlderFamily(request.m_deviceType)) {
                AskPresentation(tag, 0, analog);
                NoteChanged(request, tag);
                learned = true;
            }
        }
    }
    if (learned)
        m_tagInfoDue = true;
    SendTagInfo();

    request.m_reportedCount = count;
    request.m_expectedTotal = total;
    request.m_driverRecords = records;
    if (count > request.m_copiedCount) {
        // The copy grows with what arrives, not with what the driver announces; appended, not
        // zeroed first and then overwritten.
        request.m_records.resize(size_t(request.m_copiedCount) * kChartRecordSize);
        request.m_records.insert(request.m_records.end(),
                                 records + size_t(request.m_copiedCount) * kChartRecordSize,
                                 records + size_t(count) * kChartRecordSize);
        request.m_copiedCount = count;
    }
    // The window is sent the records at most every kRecordsInterval: a message a block (some
    // twenty records over Modbus/TCP) made the download wait for the window's thread thousands
    // of times. The first block goes at once, the rest before the request's end
    // (SendUnshownRecords).
    const auto now = std::chrono::steady_clock::now();
    if (m_recordsSent && now - m_lastRecordsSend < kRecordsInterval)
        return TakePort() ? 1 : 0;
    m_recordsSent = true;
    m_lastRecordsSend = now;
    if (!Send(WM_CHART_RECORDS))
        return 0;
    return TakePort() ? 1 : 0;
}

void CChartDownloadThread::SendUnshownRecords()
{
    CDynChartCommRequest& request = *m_request;
    if (request.m_result && request.m_copiedCount > request.m_processedCount)
        Send(WM_CHART_RECORDS);
}

void CChartDownloadThread::Run()
{
    CDynChartCommRequest& request = *m_request;
    // A chronology is found by its register: a tag of another address (-1, or one the rule
    // refuses) stands for none.
    for (CLoggedTag* tag : request.m_loggedTags)
        if (tag->m_isChronology && ClassifyValueAddress(tag->m_tagAddress) == EValueAddress::Register)
            m_chronologyTags.emplace(uint32_t(tag->m_tagAddress) << 1 | (tag->m_isAnalog ? 1 : 0), tag);

    // A place among the four; a window that went meanwhile needs none.
    HANDLE places = ChartDownloadSemaphore();
    bool placed = false;
    while (!placed) {
        if (WaitForSingleObject(places, 200) == WAIT_OBJECT_0)
            placed = true;
        else if (!IsWindow(request.m_owner) || DownloadStopped(request.m_owner))
            return;
    }
    const int placedNow = ++g_placedDownloads;
    for (int most = g_mostPlacedDownloads.load(); placedNow > most;)
        if (g_mostPlacedDownloads.compare_exchange_weak(most, placedNow))
            break;
    const int table = request.IsChronologyRequest() || request.FirstTag() ? request.TableType() : 0;
    void* buffer = nullptr;
    int32_t count = 0;
    if (!TakePort()) {
        request.m_result = FALSE;
        request.m_lastError = m_refused;
    } else {
        SetLastError(0);
        // The unit as the engine's logon found it: given 0, the driver would take any unit as
        // of the older family, and would log on again itself with the credentials that the
        // processes of the machine share, which another program may have set (the unit then
        // refuses them: "Access denied").
        const int ok = PellinDriver().PellinDownloadDB2(
            request.m_handle, int32_t(request.m_deviceType), request.m_station, 0, uint32_t(table),
            int32_t(request.m_osVersion), kChartDownloadFlags, 0, &CChartDownloadThread::Callback,
            reinterpret_cast<uintptr_t>(this), &buffer, &count, 0, 0);
        // The last error means something only when the download failed.
        request.m_result = ok ? TRUE : FALSE;
        request.m_lastError = ok ? 0 : GetLastError();
        ReleasePort();
        SendTagInfo();
        SendUnshownRecords();
    }
    if (!request.m_result || count < 0 || (count > 0 && !buffer))
        count = 0;
    request.m_reportedCount = count;
    request.m_expectedTotal = count;
    request.m_driverRecords = buffer;
    // A failure the driver reported (not our own stop, not a missing table that the end shows).
    const bool tableMissing = request.m_lastError == PELLIN_ERR_INVALID_TABLE && !request.m_wholeChronology;
    if (!request.m_result && !m_stopped && !tableMissing && !request.m_errorReported) {
        request.m_errorReported = true;
        PostDownloadError(request.m_owner, request.m_generation, request.m_lastError, table);
    }
    Send(WM_CHART_REQUESTEND);
    if (request.m_result && buffer)
        PellinDriver().PellinFree(buffer);
    ReleasePort();
    --g_placedDownloads;
    ReleaseSemaphore(places, 1, nullptr);
}

void CDynChartCommRequest::Execute()
{
    // The unit's family decides how tags get their presentation and which requests the driver
    // reads the table with. A unit that could not be logged on to is of no known family: the
    // download fails with the logon's error rather than guess the older family.
    DWORD logonError = 0;
    try {
        const PellinQuorixInfoShort info = m_engine->Logon();
        m_deviceType = info.deviceType;
        m_osVersion = info.versionNumber;
    } catch (CPellinException& e) {
        logonError = e.m_errorCode ? e.m_errorCode : DWORD(PELLIN_ERR_COMMUNICATION);
    } catch (...) {
        logonError = PELLIN_ERR_COMMUNICATION;
    }
    if (logonError) {
        Trace("pellinx", "download: the logon failed (0x%08X)", static_cast<unsigned>(logonError));
        m_result = FALSE;
        m_lastError = logonError;
        m_error = StatusFromDriverError(logonError);
        if (m_error == kRequestOk)
            m_error = kRequestCommError;
        PostDownloadError(m_owner, m_generation, logonError, TableType());
        return;
    }
    // Run under the access of the connection the engine has open now: the download's.
    m_engine->MarkConnection(m_over);
    m_station = m_unitStation;
    auto* copy = new CDynChartCommRequest(*this);
    copy->m_deviceType = m_deviceType;
    copy->m_osVersion = m_osVersion;
    copy->m_station = m_station;
    copy->m_handle = kNoCommAccess;
    const HWND owner = copy->m_owner;
    try {
        ++g_runningDownloads;
        NoteDownloadStarted(owner);
        StartDownloadJob([copy, owner] {
            {
                CChartDownloadThread thread(copy);
                try {
                    thread.Run();
                } catch (...) {
                    Trace("pellinx", "download: the thread ended by an exception");
                }
            }
            NoteDownloadEnded(owner);
            --g_runningDownloads;
        });
        m_error = kRequestOk;
    } catch (...) {
        NoteDownloadEnded(owner);
        --g_runningDownloads;
        delete copy;
        m_error = kRequestCommError;
    }
}

void PostDownloadError(HWND owner, int generation, DWORD code, int table)
{
    static_assert(sizeof(LPARAM) >= 8, "the generation and the table share the parameter");
    const uint64_t both = uint64_t(uint32_t(generation)) << 32 | uint32_t(table);
    PostMessageA(owner, WM_CHART_ERROR, WPARAM(code), LPARAM(both));
}

int DownloadErrorGeneration(LPARAM value)
{
    return int(uint32_t(uint64_t(value) >> 32));
}

int DownloadErrorTable(LPARAM value)
{
    return int(uint32_t(uint64_t(value)));
}

HANDLE ChartDownloadSemaphore()
{
    static HANDLE places = CreateSemaphoreA(nullptr, 4, 4, nullptr);
    return places;
}

bool StopChartDownloads(HWND owner, DWORD boundMs)
{
    SOwnedDownloads& owned = OwnedDownloads();
    const auto running = [&] {
        std::lock_guard<std::mutex> guard(owned.lock);
        const auto found = owned.owners.find(owner);
        if (found == owned.owners.end())
            return false;
        found->second.stopped = true;
        return true;
    };
    // Its records are sent to the window: they are served (and dropped by its handlers) while
    // it waits, or the download would wait for the window that waits for it.
    const ULONGLONG deadline = GetTickCount64() + boundMs;
    while (running()) {
        if (GetTickCount64() >= deadline) {
            Trace("pellinx", "download: still in a driver call as its window goes; it ends with it");
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    return true;
}

int RunningChartDownloads()
{
    return g_runningDownloads.load();
}

int TakeMostPlacedChartDownloads()
{
    return g_mostPlacedDownloads.exchange(g_placedDownloads.load());
}

// ---- Terminal information of older units

CDynChartTerminalCommRequest::CDynChartTerminalCommRequest(HWND owner, int index, CLoggedTag* tag,
                                                           BOOL digital, std::shared_ptr<SChartWait> wait)
    : CCommRequestTerminalInfo(owner, index, kReadStateTexts | kReadUnitText | kReadWordC | kReadScale | kReadName,
                               0, 0),
      m_digital(digital), m_wait(std::move(wait))
{
    // A copy: the thread's tag may be gone when the engine hands this back.
    m_tags.push_back(new CLoggedTag(*tag));
}

CDynChartTerminalCommRequest::~CDynChartTerminalCommRequest()
{
    DeleteTags(m_tags);
    m_wait->Signal();
}

void CDynChartTerminalCommRequest::OnResult()
{
    if (m_error != kRequestOk)
        return;
    SPresentationResult result;
    result.read = true;
    result.terminal = true;
    result.name = BoundedText(m_name, sizeof m_name);
    result.offText = BoundedText(m_stateText1, sizeof m_stateText1);
    result.onText = BoundedText(m_stateText2, sizeof m_stateText2);
    result.units = BoundedText(m_unitText, sizeof m_unitText);
    result.offset = m_scale1;
    result.factor = m_scale2;
    {
        std::lock_guard<std::mutex> guard(m_wait->lock);
        ResultOf(m_wait).result = result;
    }
    if (auto* control = dynamic_cast<CDynChartCtrl*>(m_ownerControl)) {
        const CLoggedTag* asked = m_tags.front();
        CLoggedTagList tags;
        control->GetLoggedTags()->LoggedTagsAtAddress(asked->m_tagAddress, !m_digital, tags);
        for (CLoggedTag* tag : tags)
            ApplyPresentation(tag, result);
    }
}

// The chart control's side of a download (dynchartctrl.h): queueing the requests and the
// handlers of what their threads send, on the user-interface thread.
#include "history/dynchartctrl.h"
#include "history/dynchartdownload.h"

#include "framework/controlstep.h"
#include "framework/driverbinding.h"
#include "framework/engine.h"

#include "resstring.h"

#include "base/trace.h"
#include "ui/winthread.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

// A box of the download's answers, charged to whoever asked for the download.
void ShowDownloadBox(const CModalLoopToken& asker, const CString& text, UINT type)
{
    CModalLoopTokenScope asked(asker);
    AfxMessageBox(text, type);
}

// The table index and name of a request's first tag, for message 280. The download thread waits
// in its send for the handler that finds it out: the box is shown after.
void ShowTableMissing(HWND chart, const CLoggedTag* tag, const CModalLoopToken& asker)
{
    if (!tag)
        return;
    const CString name = tag->m_name.IsEmpty() ? tag->GetTagKeyText() : tag->m_name;
    const CString text = FormatResourceString(IDS_CHART_TABLE_MISSING, name, long(tag->m_tableIndex));
    PostControlStep<CDynChartCtrl>(
        chart, [text, asker](CDynChartCtrl&) { ShowDownloadBox(asker, text, MB_ICONERROR); });
}

// The requests are built from lists that hold the tags in reverse collection order; a request
// keeps them in collection order.
CLoggedTagList Reversed(const CLoggedTagList& list)
{
    return CLoggedTagList(list.rbegin(), list.rend());
}

// Whether records a and b of a buffer were logged at one instant (second and millisecond).
bool SameChartInstant(const unsigned char* buffer, int a, int b)
{
    const SChartRecord x = ReadChartRecord(buffer + size_t(a) * kChartRecordSize);
    const SChartRecord y = ReadChartRecord(buffer + size_t(b) * kChartRecordSize);
    return x.seconds == y.seconds && x.milliseconds == y.milliseconds;
}

} // namespace

void CDynChartCtrl::StartDownload()
{
    if (!m_chronologyMode && m_loggedTags->GetSize() == 0)
        return;
    if (!m_timeScaleAutomatic && m_created)
        m_appearance->SetTimeScaleSize(m_timeScaleSize);
    // An ask while a download runs is answered by that download's end, unless the connection it
    // runs on went since (the engine closed and opened, a port put): then it is asked anew of
    // the connection the engine opens next, and what the earlier one still sends (its end, its
    // failure as its connection closed under it) no longer counts.
    CCommEngine& engine = GetCommEngine();
    if (m_status == kChartRunning &&
        (engine.MarkClosed(m_downloadOver) != 0 || engine.CheckMark(m_downloadOver) != 0)) {
        ++m_generation;
        m_progress.Clear();
    }
    SetStatus(kChartRequested);
    // Every way in (a script's DownloadData, the chart's own command, its window's creation)
    // comes here: the last ask is the one the engine takes up.
    m_downloadAsked = TakeModalLoopToken();
    // Downloads run only in the engine's driver cycle: over HTTP this one would wait for ever.
    if (engine.IsHttpMode()) {
        ++m_generation;
        m_progress.Clear();
        SetStatus(kChartRequested, true);
        return;
    }
    // An engine whose thread has ended asks for no request: the download ends here, failed,
    // rather than stay requested for ever.
    if (m_hWnd && !engine.RegisterWindowUnlessEnded(m_hWnd)) {
        ++m_generation;
        m_progress.Clear();
        SetStatus(kChartRequested, true);
    }
}

LRESULT CDynChartCtrl::OnGetRequest(WPARAM, LPARAM)
{
    CCommEngine& engine = GetCommEngine();
    engine.UnregisterWindow(m_hWnd);
    if (m_status != kChartRequested)
        return 0;

    CLoggedTagList digital;
    CLoggedTagList analog;
    CLoggedTagList tables;
    m_notDownloaded.Empty();
    for (INT_PTR i = 0; i < m_loggedTags->GetSize(); ++i) {
        CLoggedTag* tag = m_loggedTags->GetTag(i);
        if (!tag)
            continue;
        // A tag that names nothing of the unit (a page that counts more tags than it gives, a
        // name the station file lacks) would ask for a chronology at address -1 and show nothing:
        // it is named instead.
        if (!tag->NamesUnitSeries()) {
            if (!m_notDownloaded.IsEmpty())
                m_notDownloaded += ", ";
            m_notDownloaded += tag->m_name.IsEmpty() ? FormatResourceString(IDS_CHART_TAG_NUMBER, long(i))
                                                     : "'" + tag->m_name + "'";
            if (!tag->m_unresolvedWhy.IsEmpty())
                m_notDownloaded += " (" + tag->m_unresolvedWhy + ")";
            continue;
        }
        if (!tag->m_isChronology)
            AddUniqueLoggedTag(tables, tag);
        else if (tag->m_isAnalog)
            AddUniqueLoggedTag(analog, tag);
        else
            AddUniqueLoggedTag(digital, tag);
    }

    // Whatever an earlier download still sends is dropped from here on.
    ++m_generation;
    m_downloadAsker = std::exchange(m_downloadAsked, CModalLoopToken());
    m_progress.Clear();
    m_tableMessageShown.clear();
    m_loggedTags->ResetValueCounts();
    if (m_appearance)
        m_appearance->CurveDeleteAllValues();

    std::vector<CDynChartCommRequest*> requests;
    if (DownloadsWholeChronology()) {
        auto* whole = new CDynChartCommRequest(this, Reversed(m_digital ? digital : analog), TRUE);
        whole->m_digital = m_digital;
        requests.push_back(whole);
        digital.clear();
        analog.clear();
    }
    if (!digital.empty())
        requests.push_back(new CDynChartCommRequest(this, Reversed(digital), FALSE));
    if (!analog.empty())
        requests.push_back(new CDynChartCommRequest(this, Reversed(analog), FALSE));
    for (CLoggedTag* tag : tables)
        requests.push_back(new CDynChartCommRequest(this, {tag}, FALSE));

    if (!m_notDownloaded.IsEmpty()) {
        // Posted: the engine waits for this answer, and would wait on the operator.
        const CString text = FormatResourceString(IDS_CHART_NOTHING_NAMED, m_notDownloaded);
        Trace("pellinx", "download: %s", static_cast<const char*>(text));
        PostControlStep<CDynChartCtrl>(m_hWnd, [text, asker = m_downloadAsker](CDynChartCtrl&) {
            ShowDownloadBox(asker, text, MB_OK | MB_ICONWARNING);
        });
    }
    if (requests.empty()) {
        // Nothing the unit could be asked for: the download ends at once, failed.
        SetStatus(kChartRequested, true);
        return 0;
    }
    engine.MarkConnection(m_downloadOver);
    for (CDynChartCommRequest* request : requests) {
        request->m_progressIndex = m_progress.Add();
        engine.m_requestQueue.Add(request);
    }
    SetStatus(kChartRunning);
    return 0;
}

LRESULT CDynChartCtrl::OnRequestDone(WPARAM wParam, LPARAM)
{
    auto* request = reinterpret_cast<CCommRequest*>(wParam);
    if (!request)
        return 0;
    request->m_ownerControl = this;
    request->OnResult();
    return 1;
}

void CDynChartCtrl::OnDownloadRequestDone(CDynChartCommRequest* request)
{
    // A request the engine could not run (no port, no thread) never reaches a thread: it ends
    // here, failed, so that the download ends.
    if (request->m_error == kRequestOk || request->m_generation != m_generation)
        return;
    const SHORT status = m_progress.FinalStatus(request->m_progressIndex, FALSE);
    SetStatus(status, status != kChartRunning);
}

void CDynChartCtrl::OnLoggedTagsChanged()
{
    ++m_generation;
    if (m_status == kChartRunning) {
        m_progress.Clear();
        SetStatus(kChartFailed, true);
    }
}

LRESULT CDynChartCtrl::OnEngineStopped(WPARAM, LPARAM)
{
    // A download the engine never took up ends with it.
    if (m_status == kChartRequested && m_hWnd) {
        GetCommEngine().UnregisterWindow(m_hWnd);
        ++m_generation;
        m_progress.Clear();
        SetStatus(kChartRequested, true);
    }
    return 0;
}

int CDynChartCtrl::ApplyRecords(const CDynChartCommRequest& request, const unsigned char* buffer, int first,
                                int end, int sign)
{
    BOOL chronology = TRUE;
    LONG tableIndex = -1;
    BOOL analog = FALSE;
    request.DecodeKey(chronology, tableIndex, analog);
    const CChartValueBlock block(m_appearance);
    int missing = 0;
    int untyped = 0;
    // The zone is read once for the block, not once a record (a change of TZ is followed from
    // the next block on).
    tzset();
    const bool logged = ShowsLoggedOrder();
    int runStart = first, runEnd = first; // the run of one instant that k is in
    for (int k = first; k < end; ++k) {
        if (logged && k >= runEnd) {
            runStart = k;
            runEnd = k + 1;
            while (runEnd < end && SameChartInstant(buffer, runStart, runEnd))
                ++runEnd;
        }
        // In logged order a run of one instant is read from its end.
        const int i = logged ? runStart + runEnd - 1 - k : k;
        const SChartRecord record = ReadChartRecord(buffer + size_t(i) * kChartRecordSize);
        double value = 0;
        if (!ChartRecordValue(record, value)) {
            ++untyped;
            continue;
        }
        DATE time = 0;
        if (!ChartRecordTime(record, time, true))
            continue;
        CLoggedTag* tag = m_loggedTags->FindLoggedTag(chronology, tableIndex, record.address, analog);
        if (!tag) {
            ++missing;
            continue;
        }
        if (tag->m_isAnalog && !tag->m_displayRawData)
            value = value * tag->m_conversionFactor + tag->m_conversionOffset;
        if (sign > 0) {
            AddCurveValue(tag, COleDateTime(time), value);
            ++tag->m_valuesReceived;
        } else {
            if (m_appearance)
                m_appearance->CurveDeleteValue(tag->m_index, COleDateTime(time), value);
            if (tag->m_valuesReceived > 0)
                --tag->m_valuesReceived;
        }
    }
    if (untyped)
        Trace("pellinx", "download: %d records of no known value type skipped", untyped);
    return missing;
}

LRESULT CDynChartCtrl::OnRecords(WPARAM, LPARAM lParam)
{
    auto* request = reinterpret_cast<CDynChartCommRequest*>(lParam);
    if (!request || request->m_generation != m_generation)
        return 0;
    OnRecordBlock(request);
    const int missing = ShowCopiedRecords(*request);
    // Message 280 once per request, not once per block.
    const CLoggedTag* first = request->FirstTag();
    if (missing && first && !first->m_isChronology &&
        std::find(m_tableMessageShown.begin(), m_tableMessageShown.end(), request->m_progressIndex) ==
            m_tableMessageShown.end()) {
        m_tableMessageShown.push_back(request->m_progressIndex);
        ShowTableMissing(m_hWnd, first, m_downloadAsker);
    }
    const int percentage = m_progress.Percentage(request->m_progressIndex, request->m_copiedCount,
                                                 request->m_result ? request->m_expectedTotal : -1);
    if (percentage >= 0 && request->m_result)
        ShowPercentage(percentage);
    return 1;
}

int CDynChartCtrl::ShowCopiedRecords(CDynChartCommRequest& request)
{
    const unsigned char* copy = request.RecordCopy();
    int first = request.m_processedCount;
    const int end = request.m_copiedCount;
    if (first >= end)
        return 0;
    // A run of one instant that goes on from the records shown: those were logged after the new
    // ones (the unit sends the one logged last first), so they leave and come back after them.
    if (ShowsLoggedOrder() && first > 0 && SameChartInstant(copy, first - 1, first)) {
        int start = first - 1;
        while (start > 0 && SameChartInstant(copy, start - 1, first))
            --start;
        ApplyRecords(request, copy, start, first, -1);
        first = start;
    }
    request.m_processedCount = end;
    return ApplyRecords(request, copy, first, end, 1);
}

void CDynChartCtrl::MendShownRecords(const CDynChartCommRequest& request, const unsigned char* shown,
                                     int shownCount, const unsigned char* final, int finalCount)
{
    // The curves end up with exactly the final result: what was shown and is not in it leaves
    // (one point each), what is in it and was not shown joins.
    const CChartValueBlock block(m_appearance);
    std::unordered_map<std::string, int> held;
    held.reserve(size_t(finalCount));
    for (int i = 0; final && i < finalCount; ++i)
        ++held[std::string(reinterpret_cast<const char*>(final) + size_t(i) * kChartRecordSize,
                           kChartRecordSize)];
    for (int i = 0; i < shownCount; ++i) {
        auto found = held.find(std::string(
            reinterpret_cast<const char*>(shown) + size_t(i) * kChartRecordSize, kChartRecordSize));
        if (found != held.end() && found->second > 0)
            --found->second;
        else
            ApplyRecords(request, shown, i, i + 1, -1);
    }
    for (int i = 0; final && i < finalCount; ++i) {
        auto found = held.find(std::string(
            reinterpret_cast<const char*>(final) + size_t(i) * kChartRecordSize, kChartRecordSize));
        if (found != held.end() && found->second > 0) {
            --found->second;
            ApplyRecords(request, final, i, i + 1, 1);
        }
    }
}

LRESULT CDynChartCtrl::OnRequestEnd(WPARAM, LPARAM lParam)
{
    auto* request = reinterpret_cast<CDynChartCommRequest*>(lParam);
    if (!request || request->m_generation != m_generation)
        return 0;
    if (!request->m_result && request->m_lastError == PELLIN_ERR_INVALID_TABLE) {
        if (!request->m_wholeChronology)
            ShowTableMissing(m_hWnd, request->FirstTag(), m_downloadAsker);
        request->m_result = TRUE;
    }
    const int finalCount = request->m_reportedCount < 0 ? 0 : request->m_reportedCount;
    if (request->FirstTag() || request->m_wholeChronology) {
        const int percentage = m_progress.Percentage(request->m_progressIndex, finalCount,
                                                     request->m_result ? finalCount : -1);
        if (percentage >= 0 && request->m_result)
            ShowPercentage(percentage);
        // The curves end up with exactly the final result (MendShownRecords).
        const auto* final = static_cast<const unsigned char*>(request->m_driverRecords);
        const unsigned char* shown = request->RecordCopy();
        const int shownCount = std::min(request->m_processedCount, request->m_copiedCount);
        // The usual end: the result is what was shown, record for record; nothing to change.
        const bool unchanged =
            shownCount == finalCount &&
            (finalCount == 0 ||
             (final && std::memcmp(final, shown, size_t(finalCount) * kChartRecordSize) == 0));
        if (!unchanged)
            MendShownRecords(*request, shown, shownCount, final, finalCount);
    }
    const SHORT status = m_progress.FinalStatus(request->m_progressIndex, request->m_result);
    SetStatus(status, status != kChartRunning);
    return 0;
}

LRESULT CDynChartCtrl::OnTagInfo(WPARAM, LPARAM lParam)
{
    auto* request = reinterpret_cast<CDynChartCommRequest*>(lParam);
    if (!request || request->m_generation != m_generation)
        return 0;
    const bool olderFamily = (request->m_deviceType >> 8) == 0;
    CLoggedTagList changed;
    changed.swap(request->m_changedTags);
    for (CLoggedTag* described : changed) {
        CLoggedTag* tag = m_loggedTags->FindLoggedTag(described->m_isChronology, described->m_tableIndex,
                                                      described->m_tagAddress, described->m_isAnalog);
        if (!tag) {
            if (m_chronologyMode && AcceptNewLoggedTag(described)) {
                auto* joining = new CLoggedTag(*described);
                m_loggedTags->Add(joining);
                joining->InternalRelease();
            }
            continue;
        }
        tag->m_tagAddress = described->m_tagAddress;
        tag->m_downloadId = described->m_downloadId;
        tag->m_isAnalog = described->m_isAnalog;
        if (described->m_presentationKnown) {
            tag->m_presentationKnown = TRUE;
            tag->m_conversionOffset = described->m_conversionOffset;
            tag->m_conversionFactor = described->m_conversionFactor;
            tag->m_presentationName = described->m_presentationName;
            if (!tag->m_isAnalog) {
                tag->ApplyOnText(described->m_onText);
                tag->ApplyOffText(described->m_offText);
            } else {
                tag->ApplyUnits(described->m_units);
            }
            tag->ApplyValueFormat(described->m_valueFormat);
        }
        if (m_chronologyMode || !olderFamily)
            ConfigureCurve(tag);
    }
    return 0;
}

LRESULT CDynChartCtrl::OnTableCut(WPARAM wParam, LPARAM lParam)
{
    // The newest records are shown; the operator learns that older ones stayed in the unit.
    // Posted by the download's thread without its generation: the running download's asker pays.
    ShowDownloadBox(m_downloadAsker, FormatResourceString(IDS_CHART_TABLE_CUT, long(wParam), long(lParam)),
                    MB_OK | MB_ICONINFORMATION);
    return 0;
}

LRESULT CDynChartCtrl::OnDownloadError(WPARAM wParam, LPARAM lParam)
{
    // A download the chart no longer runs tells nothing of the one it runs now.
    if (DownloadErrorGeneration(lParam) != m_generation)
        return 0;
    const DWORD code = DWORD(wParam);
    // What failed as the page names it, as box 280 does: the driver counts the two chronologies
    // as its tables 1 and 2, so the page's table 1 is its 3.
    const long driverTable = long(DownloadErrorTable(lParam));
    CString what;
    if (driverTable == 1 || driverTable == 2) {
        what = MakeResourceString(driverTable == 1 ? IDS_CHART_DIGITAL_CHRONOLOGY : IDS_CHART_ANALOG_CHRONOLOGY);
    } else {
        const LONG tableIndex = LONG(driverTable - 2);
        const CLoggedTag* tag = m_loggedTags->FindLoggedTag(FALSE, tableIndex, -1, FALSE);
        const CString name = !tag ? CString() : tag->m_name.IsEmpty() ? tag->GetTagKeyText() : tag->m_name;
        what = FormatResourceString(IDS_CHART_TABLE_OF, long(tableIndex), name);
    }
    // The unit's and the driver's texts are inserted as they are: they never act as a format.
    // The connection the download was asked of went before it read: said so, not as a driver's
    // error on a connection it never used.
    CString why;
    if (code == kWriteClosedError)
        why = MakeResourceString(IDS_CHART_CONNECTION_CLOSED);
    else if (code == kWriteMovedError)
        why = MakeResourceString(IDS_CHART_CONNECTION_MOVED);
    else
        why = GetPellinErrorText(code);
    ShowDownloadBox(m_downloadAsker, FormatResourceString(IDS_CHART_DOWNLOAD_ERROR, why, code, what), MB_OK);
    return 0;
}

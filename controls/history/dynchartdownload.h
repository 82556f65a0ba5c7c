// The history download of a chart control: one request per chronology or sampling table, each
// run by a download thread (at most four at a time; a thread is kept a few seconds for the next
// download) through the driver's database download, its blocks of records handed to the
// control's window by SendMessage and applied there.
//
// The thread works on its own copy of the request and of its logged tags; the control sees the
// copy only inside its handlers, while the thread waits for the answer. A request carries the
// control's download generation: whatever arrives with another one is dropped and stops the
// download.
#ifndef QX_CONTROLS_HISTORY_DYNCHARTDOWNLOAD_H
#define QX_CONTROLS_HISTORY_DYNCHARTDOWNLOAD_H

#include "framework/commrequest.h"
#include "framework/engine.h"
#include "tagbrowser/loggedtag.h"

#include "pellin.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CDynChartCtrl;

// A download record as PellinDownloadDB2 gives it with the control's flags (14 bytes,
// little-endian): time (seconds since 1970 UTC, unsigned), tag address, flags whose bits 2 to 6
// give the value type (0 unsigned, 4 signed, 8 float), value, milliseconds.
constexpr size_t kChartRecordSize = 14;
// The controls' flags (PELLIN_DB_CONTROL_FLAGS), and event 9 for a history table larger than
// one download takes, whose newest records come: the operator is told.
constexpr uint32_t kChartDownloadFlags = 0x00040780 | PELLIN_DB_CUTEVENTS;
// The most records one request keeps; a table past it fails the request.
constexpr int kMaxChartRecords = 4 * 1000 * 1000;
// The longest a download thread waits for a presentation the engine reads for it (older units;
// a newer unit's is read by the download thread itself).
constexpr unsigned kPresentationWaitMs = 60000;

// Tells the chart that a download failed (WM_CHART_ERROR, posted: its box shows outside any
// send). The download's generation goes with it: the failure of one the chart no longer runs (a
// download asked again, the engine closed and opened meanwhile) is not told as the next one's.
void PostDownloadError(HWND owner, int generation, DWORD code, int table);
// The generation and table a WM_CHART_ERROR's lParam carries.
int DownloadErrorGeneration(LPARAM value);
int DownloadErrorTable(LPARAM value);

struct SChartRecord
{
    uint32_t seconds;
    uint16_t address;
    uint16_t flags;
    uint32_t value;
    uint16_t milliseconds;
};
// The record at bytes (kChartRecordSize of them).
SChartRecord ReadChartRecord(const unsigned char* bytes);
// The value of a record by its type: false for a type that is none of 0, 4 and 8.
bool ChartRecordValue(const SChartRecord& record, double& value);
// The record's time as a local OLE date; false when it cannot be converted. The zone is read
// first, unless `zoneRead` (the caller read it, tzset, before a block of records).
bool ChartRecordTime(const SChartRecord& record, DATE& date, bool zoneRead = false);

// A wait that the request's end always closes, whoever ends it and whenever: the thread may
// have stopped waiting (time-out) before the engine deletes the request.
struct SChartWait
{
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    void Signal();
    // False after the time-out.
    bool Wait(unsigned timeoutMs);
};

class CDynChartCommRequest : public CCommRequest
{
public:
    // A request for tags (copies of them, in the list's order) or a whole chronology.
    CDynChartCommRequest(CDynChartCtrl* control, const CLoggedTagList& tags, BOOL wholeChronology);
    // The thread's copy (tags copied deep, records not).
    CDynChartCommRequest(const CDynChartCommRequest& other);
    ~CDynChartCommRequest() override;
    CDynChartCommRequest& operator=(const CDynChartCommRequest&) = delete;

    // Engine thread: starts the thread on a copy; the request comes back failed when none starts.
    void Execute() override;
    void OnResult() override;

    // The table the request downloads: 1 digital, 2 analog chronology, 2 + n sampling table n.
    int TableType() const;
    BOOL IsChronologyRequest() const;
    // How records of the request are decoded: the chronology flag, table index and analog flag
    // with which the control's tags are looked up.
    void DecodeKey(BOOL& chronology, LONG& tableIndex, BOOL& analog) const;
    CLoggedTag* FirstTag() const { return m_loggedTags.empty() ? nullptr : m_loggedTags.front(); }
    const unsigned char* RecordCopy() const { return m_records.data(); }

    CDynChartCtrl* m_ownerChart = nullptr;
    BOOL m_wholeChronology;
    BOOL m_digital = TRUE;
    CLoggedTagList m_loggedTags; // owned copies
    // The tags the thread described since the control last took them (WM_CHART_TAGINFO); the
    // control applies only those, so that a chronology of many addresses costs once per tag.
    CLoggedTagList m_changedTags;
    double m_timeSpan = 0.0;
    int m_generation = 0;
    int m_progressIndex = -1;
    int m_reportedCount = -1;
    std::vector<unsigned char> m_records; // the copied records, kChartRecordSize each
    const void* m_driverRecords = nullptr;
    int m_copiedCount = 0;
    int m_processedCount = 0;
    int m_expectedTotal = -1;
    int m_presentationIndex = 0;
    BOOL m_result = TRUE;
    DWORD m_lastError = 0;
    bool m_errorReported = false;
    // Engine's logon record: the unit's device type (high byte 0: the older family) and its
    // version, handed to the driver's download so that it neither guesses nor logs on again.
    WORD m_deviceType = 0;
    WORD m_osVersion = 0;
    // The station the download was asked of (CCommRequest::m_unitStation when it began).
    BYTE m_station = 1;
    // The connection the engine ran the request on: the thread reads the unit over it or not at
    // all, as a write goes only where it was asked (CCommEngine::CheckMark).
    SConnectionMark m_over;

private:
    friend class CChartDownloadThread;
    void CopyTags(const CLoggedTagList& tags);
};

// Reads a tag's terminal information (older units); applied to the control's tags on the
// user-interface thread.
class CDynChartTerminalCommRequest : public CCommRequestTerminalInfo
{
public:
    CDynChartTerminalCommRequest(HWND owner, int index, CLoggedTag* tag, BOOL digital,
                                 std::shared_ptr<SChartWait> wait);
    ~CDynChartTerminalCommRequest() override;
    void OnResult() override;
    BOOL IsTextsKind() const override { return m_digital; }
    // Applies the information to a tag that does not show raw data.
    void ApplyTo(CLoggedTag* tag) const;

    CLoggedTagList m_tags; // not owned: the tag of the download's request
    BOOL m_digital;
    std::shared_ptr<SChartWait> m_wait;
};

// The process's places for download threads (four).
HANDLE ChartDownloadSemaphore();
// Stops the downloads the window asked for and waits for them, at most boundMs; false when one
// is still running then (in a driver call): it ends with the call, sending nothing to anyone.
bool StopChartDownloads(HWND owner, DWORD boundMs);
// Download threads running now (tests and tools), and the most that were past the places at
// once since the last call.
int RunningChartDownloads();
int TakeMostPlacedChartDownloads();

#endif

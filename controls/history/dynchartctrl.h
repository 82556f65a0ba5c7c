// The chart control ("PellinX.DynChartCtrl.1"): the logged data of a unit, one curve per logged
// tag, drawn by an appearance (CBaseChart) and filled by downloads that run on threads of their
// own (dynchartdownload.h). A status bar below the appearance shows the download's status text
// and its percentage. The chronology and sampling controls are this class with another
// appearance and a few operations overridden.
//
// Everything here runs on the user-interface thread; the download threads reach the control only
// through its window's messages (WM_CHART_*), and a download whose generation is not the
// control's any more changes nothing.
#ifndef QX_CONTROLS_HISTORY_DYNCHARTCTRL_H
#define QX_CONTROLS_HISTORY_DYNCHARTCTRL_H

#include "framework/basectrl.h"
#include "framework/engine.h"
#include "history/chartappearance.h"
#include "tagbrowser/loggedtag.h"

#include "archive/cstring.h"
#include "base/modalobserver.h"
#include "com/guid.h"
#include "ui/controls.h"

#include <memory>
#include <vector>

DEFINE_GUID(CLSID_DynChartCtrl, 0xA4F07FAD, 0x6F83, 0x11D3, 0x97, 0x8D, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);
DEFINE_GUID(DIID_DDynChart, 0xA4F07FAB, 0x6F83, 0x11D3, 0x97, 0x8D, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);
DEFINE_GUID(DIID_DDynChartEvents, 0xA4F07FAC, 0x6F83, 0x11D3, 0x97, 0x8D, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);
DEFINE_GUID(CLSID_DynChartLoggedTagsPage, 0xA4F07FAE, 0x6F83, 0x11D3, 0x97, 0x8D, 0x00, 0x60, 0x08, 0x2D, 0x5F,
            0x6C);
DEFINE_GUID(CLSID_DynChartLayoutPage, 0xECE6A760, 0x71A9, 0x4652, 0x9C, 0x97, 0xD0, 0x58, 0x9D, 0x42, 0x3E, 0xB4);
DEFINE_GUID(CLSID_StockColorPage, 0x0BE35201, 0x8F91, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
#define QX_DYNCHART_PROGID "PellinX.DynChartCtrl.1"

// Dispatch identifiers of _DDynChart and _DDynChartEvents.
enum : DISPID {
    kChartAutomaticZoom = 1,
    kChartAutomaticScroll = 2,
    kChartVerticalScroll = 3,
    kChartCursorsColor = 4,
    kChartVisibleCursors = 5,
    kChartTimeScaleSize = 6,
    kChartLoggedTags = 7,
    kChartStatus = 8,
    kChartTimeScaleAutomatic = 9,
    kChartStationFile = 10,
    kChartDisplayLegend = 11,
    kChartPrint = 12,
    kChartCopy = 13,
    kChartLoadData = 14,
    kChartSaveData = 15,
    kChartDownloadData = 16,
    kChartCaption = -518,
    kChartTitle = 1000,
    kChartTimeScaleColor = 1001,
    kChartShowMilliseconds = 1002,
    kChartEventEndDownload = 1,
    kChartEventBeginDownload = 2,
};

// The control's strings in the module's bundle.
enum : UINT {
    IDS_DYNCHART_TYPENAME = 13,
    IDS_CHART_STATUS_NONE = 275,
    IDS_CHART_STATUS_RUNNING = 276,
    IDS_CHART_STATUS_REQUESTED = 277,
    IDS_CHART_STATUS_SUCCEEDED = 278,
    IDS_CHART_STATUS_FAILED = 279,
    IDS_CHART_TABLE_MISSING = 280, // %1 the tag's name, %2 its table index
    IDS_CHART_NO_VALUES = 281,     // %1 the names of the tags without values
    IDS_CHART_STATUS_PARTIAL = 290,
    IDS_CHART_DOWNLOAD_ERROR = 5507, // %1 the driver's text, %2 its code, %3 what failed (5524 to 5526)
    IDS_CHART_TABLE_OF = 5524,          // %1 the page's table index, %2 its tag's name
    IDS_CHART_DIGITAL_CHRONOLOGY = 5525,
    IDS_CHART_ANALOG_CHRONOLOGY = 5526,
    IDS_CHART_CONNECTION_CLOSED = 5527, // 5507's %1: the connection the download was asked of closed
    IDS_CHART_CONNECTION_MOVED = 5528,  // 5507's %1: the station or connection changed since
    IDS_CHART_TABLE_CUT = 5530,      // %1 the records the table holds, %2 the newest that came
    IDS_CHART_NOTHING_NAMED = 5521,  // box: %1 the logged tags that name no series of the unit
    IDS_CHART_NOT_DOWNLOADED = 5522, // after the status text: %1 the same
    IDS_CHART_TAG_NUMBER = 5523,     // %1 the index of a logged tag without a name
    IDS_CHART_DOWNLOAD_COMMAND = 32770,
};

// The download's messages from its thread to the control's window (beside the engine's).
enum : UINT {
    WM_CHART_RECORDS = WM_APP + 3,    // lParam the request; answer 0 stops the download
    WM_CHART_REQUESTEND = WM_APP + 4, // lParam the request
    WM_CHART_TAGINFO = WM_APP + 5,    // lParam the request
    WM_CHART_ERROR = WM_APP + 10,     // posted: wParam the error, lParam the download's (PostDownloadError)
    WM_CHART_TABLECUT = WM_APP + 13,  // posted: wParam the records a table holds, lParam those that come
};

// The download statuses (Status).
enum : SHORT {
    kChartNoDownload = 0,
    kChartRequested = 1, // also the end when every request failed before its count was known
    kChartRunning = 2,
    kChartFailed = 3,
    kChartPartial = 4,
    kChartSucceeded = 5,
};

constexpr UINT IDB_DYNCHART = 207;
// The chart's OLE status bits (its registration and the control).
constexpr DWORD kDynChartStatusBits = 0x00020191;

constexpr UINT kChartStatusBarId = 0xE801;
constexpr UINT kChartProgressPaneId = 273;
constexpr UINT kChartAppearanceWindowId = 31110;
constexpr UINT kChartDownloadCommand = 32770;

class CDynChartCommRequest;
class CMenu;

// One request of the current download as the control follows it.
struct SRequestProgress
{
    int total = -1; // -1 unknown
    int received = 0;
    BOOL done = FALSE;
    BOOL result = TRUE;
};

// The progress of the current download's requests, in queueing order.
class CChartProgress
{
public:
    void Clear() { m_entries.clear(); }
    // A new entry; its position identifies the request.
    int Add();
    int GetCount() const { return int(m_entries.size()); }
    const SRequestProgress& GetAt(int index) const { return m_entries[size_t(index)]; }
    // The entry takes received and, when not negative, total; then the percentage of all
    // entries: -1 when a total is unknown, 100 when the totals add up to 0.
    int Percentage(int index, int received, int total);
    // Marks the entry done with result and answers the download's status: 2 while one is not
    // done, else 3 when one failed with a known total, else 4 (another succeeded) or 1 (none did)
    // when one failed with an unknown total, else 5.
    SHORT FinalStatus(int index, BOOL result);

private:
    std::vector<SRequestProgress> m_entries;
};

// What the control's appearance is made of when none is given (the trend appearance unless set
// otherwise); null leaves the control without an appearance, and its window is then not created.
using ChartAppearanceFactory = CBaseChart* (*)();
void SetDefaultChartAppearanceFactory(ChartAppearanceFactory factory);

class CDynChartCtrl : public CPellinxCtrl, public CLoggedTagOwner
{
    friend class CDynChartCommRequest;

public:
    // The control owns the appearance; null: the default appearance.
    explicit CDynChartCtrl(CBaseChart* appearance = nullptr);
    ~CDynChartCtrl() override;

    HRESULT GetClassID(LPCLSID clsid) override;
    void DoPropExchange(CPropExchange* px) override;
    void OnResetState() override;
    void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override;
    const CLSID* GetPropPageIDs(ULONG& count) override;
    void OnBackColorChanged() override;

    // The control's own operations, overridden by the chronology and sampling controls.
    virtual void AddCurveValue(CLoggedTag* tag, COleDateTime time, double value);
    virtual BOOL AcceptNewLoggedTag(CLoggedTag* tag);
    virtual void OnRecordBlock(CDynChartCommRequest* request);
    // Whether records of one instant reach the appearance in the order the unit logged them, so
    // that a curve shows the state logged last after that instant. The lists keep them as the
    // unit sends them (newest first, of one instant the one logged last first).
    virtual bool ShowsLoggedOrder() const { return true; }
    // A download asks for the whole chronology of the chosen kind, the control's tags of that kind
    // matched within it, in place of their lists: a chronology without tags yet.
    virtual BOOL DownloadsWholeChronology() const { return m_chronologyMode && m_loggedTags->GetSize() == 0; }

    // Starts a download: the status becomes 1 and the engine is asked for a cycle.
    void StartDownload();
    // The curve of a tag of the collection (created flag set), and its properties applied.
    void CreateCurve(CLoggedTag* tag);
    void ConfigureCurve(CLoggedTag* tag);
    // The appearance builds its context menu: the control puts its download command first
    // (greyed while a download runs).
    void AddContextMenuItems(CMenu* menu);

    CBaseChart* GetChartAppearance() const { return m_appearance; }
    CLoggedTagCollection* GetLoggedTags() const { return m_loggedTags; }
    SHORT GetStatus() const { return m_status; }
    int GetGeneration() const { return m_generation; }
    int GetShownPercentage() const { return m_percentage; }
    CString GetStatusText() const { return m_statusText; }
    const CChartProgress& GetProgress() const { return m_progress; }
    BOOL IsChronologyMode() const { return m_chronologyMode; }
    void SetChronologyMode(BOOL chronology, BOOL digital)
    {
        m_chronologyMode = chronology;
        m_digital = digital;
    }

    // ---- CLoggedTagOwner
    CBaseChart* GetAppearance() override { return m_appearance; }
    CString GetStationFile() override { return m_stationText; }
    void OnLoggedTagModified() override { SetModifiedFlag(); }
    COLORREF TranslateLoggedTagColor(OLE_COLOR color) override { return TranslateColor(color); }
    BOOL IsUserMode() override { return AmbientUserMode(); }
    IGlimmarViewDoc* GetLoggedTagContainerDoc() override { return GetContainerDoc(); }
    IGlimmarViewDoc2* GetLoggedTagContainerDoc2() override { return GetContainerDoc2(); }
    void OnLoggedTagAdded(CLoggedTag* tag) override;
    void OnLoggedTagRemoved(CLoggedTag* tag) override;
    // A tag left: what a running download still sends is dropped, and the download ends failed.
    void OnLoggedTagsChanged() override;

    // ---- Automation
    HRESULT GetAutomaticZoom(VARIANT_BOOL* value);
    HRESULT SetAutomaticZoom(VARIANT_BOOL value);
    HRESULT GetAutomaticScroll(VARIANT_BOOL* value);
    HRESULT SetAutomaticScroll(VARIANT_BOOL value);
    HRESULT GetVerticalScroll(VARIANT_BOOL* value);
    HRESULT SetVerticalScroll(VARIANT_BOOL value);
    HRESULT GetCursorsColor(LONG* value);
    HRESULT SetCursorsColor(LONG value);
    HRESULT GetVisibleCursors(SHORT* value);
    HRESULT SetVisibleCursors(SHORT value);
    HRESULT GetTimeScaleSize(double* value);
    HRESULT SetTimeScaleSize(double value);
    HRESULT GetLoggedTagsProperty(IDispatch** value);
    HRESULT GetStatusProperty(SHORT* value);
    HRESULT GetTimeScaleAutomatic(LONG* value);
    HRESULT SetTimeScaleAutomatic(LONG value);
    HRESULT GetStationFileProperty(BSTR* value);
    HRESULT SetStationFileProperty(BSTR value);
    HRESULT DisplayLegend();
    // The chart's answer: FALSE when nothing was printed (the operator was told why).
    HRESULT PrintChart(VARIANT_BOOL* printed);
    HRESULT CopyChart();
    HRESULT LoadData(BSTR fileName, VARIANT_BOOL* done);
    HRESULT SaveData(BSTR fileName, VARIANT_BOOL* done);
    HRESULT DownloadData(VARIANT_BOOL* started);
    HRESULT GetChartBackColor(LONG* value);
    HRESULT SetChartBackColor(LONG value);
    HRESULT GetChartForeColor(LONG* value);
    HRESULT SetChartForeColor(LONG value);
    HRESULT GetCaption(BSTR* value);
    HRESULT SetCaption(BSTR value);
    HRESULT GetTitle(BSTR* value);
    HRESULT SetTitle(BSTR value);
    HRESULT GetTimeScaleColor(LONG* value);
    HRESULT SetTimeScaleColor(LONG value);
    HRESULT GetShowMilliseconds(VARIANT_BOOL* value);
    HRESULT SetShowMilliseconds(VARIANT_BOOL value);
    HRESULT AboutBox();

    // ---- The download's handlers (dynchartdownload.cpp)
    LRESULT OnGetRequest(WPARAM wParam, LPARAM lParam);
    LRESULT OnRecords(WPARAM wParam, LPARAM lParam);
    LRESULT OnRequestEnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnTagInfo(WPARAM wParam, LPARAM lParam);
    LRESULT OnDownloadError(WPARAM wParam, LPARAM lParam);
    LRESULT OnTableCut(WPARAM wParam, LPARAM lParam);
    // A queued download request comes back from the engine; failed: no thread ran it.
    void OnDownloadRequestDone(CDynChartCommRequest* request);

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    void* GetInterfaceOf(REFIID iid) override;
    LONG GetUsedDataBaseCount() const override;
    LONG FillUsedDataBases(LONG capacity, IUnknown** items) override;

    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnRequestDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEngineStopped(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDownloadCommand();
    DECLARE_MESSAGE_MAP()

    // Changes the status, its text and events; final: the end of a download (a final 1 or 4
    // fires OnEndDownload(FALSE) as 3 does).
    void SetStatus(SHORT status, bool final = false);
    void ShowPercentage(int percentage);
    // Decodes and applies a request's records [first, end) of buffer to the curves: +1 adds,
    // -1 removes. Answers how many had no tag.
    // In logged order (ShowsLoggedOrder) each run of records of one instant is taken from its
    // end: the unit sends the one logged last first.
    int ApplyRecords(const CDynChartCommRequest& request, const unsigned char* buffer, int first, int end,
                     int sign);
    // Shows the request's records copied and not yet shown; answers how many had no tag.
    int ShowCopiedRecords(CDynChartCommRequest& request);
    // At a request's end: the curves given exactly the final records where they differ from
    // the shown ones.
    void MendShownRecords(const CDynChartCommRequest& request, const unsigned char* shown, int shownCount,
                          const unsigned char* final, int finalCount);
    COLORREF EffectiveBackColor() const;
    // A switch the appearance keeps once its window exists, the control until then.
    HRESULT GetChartState(VARIANT_BOOL* value, BOOL stored, BOOL (CBaseChart::*get)());
    HRESULT SetChartState(VARIANT_BOOL value, BOOL& stored, void (CBaseChart::*set)(BOOL));
    void ApplyLoadedChartState();

    CBaseChart* m_appearance;
    CStatusBarCtrl m_statusBar;
    CProgressCtrl m_progressPane;
    BOOL m_created = FALSE;
    OLE_COLOR m_cursorsColor = 0;
    int m_generation = 0;
    // The connection the running download's requests were made on (OnGetRequest).
    SConnectionMark m_downloadOver;
    SHORT m_status = kChartNoDownload;
    CChartProgress m_progress;
    CLoggedTagCollection* m_loggedTags;
    BOOL m_timeScaleAutomatic = TRUE;
    double m_timeScaleSize = 0.0;
    BOOL m_useAmbientBackColor = TRUE;
    BOOL m_useAmbientForeColor = TRUE;
    BOOL m_chronologyMode = FALSE;
    BOOL m_digital = TRUE;
    CString m_title;
    BOOL m_showMilliseconds = FALSE;
    OLE_COLOR m_timeScaleColor = 0;
    CString m_caption;

    // Loaded states of the appearance's own settings, applied once its window exists.
    BOOL m_automaticZoom = FALSE;
    BOOL m_automaticScroll = FALSE;
    BOOL m_verticalScroll = FALSE;
    SHORT m_visibleCursors = 0;
    int m_percentage = 0;
    CString m_statusText;
    // Message 280 once per request: the requests (by progress entry) that showed it.
    std::vector<int> m_tableMessageShown;
    // The logged tags of the last download that named no series of the unit, as the status
    // text names them (empty: none).
    CString m_notDownloaded;
    // Who asked for the download not yet taken up, and for the one running: a script's entry is
    // charged each box the download's answers bring (nothing named, a table missing or cut, a
    // failure) as it shows; none for the operator's own.
    CModalLoopToken m_downloadAsked;
    CModalLoopToken m_downloadAsker;

private:
    struct XGMEComponent2 : public CInterfacePart<IGMEComponent2>
    {
        CDynChartCtrl* Control() const { return static_cast<CDynChartCtrl*>(m_outer); }
        HRESULT GetLoggedTagCount(LONG* count) override;
        HRESULT GetLoggedTagIds(LONG* count, LONG* ids) override;
    } m_xGMEComponent2;
};

// The class factory's creation of a chart control (the module's class row).
HRESULT DynChartCtrlFactory(REFIID iid, void** object);

#endif

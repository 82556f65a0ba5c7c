// The chart control (dynchartctrl.h): its life, window, properties, curves and status.
#include "history/dynchartctrl.h"

#include "history/dynchartdownload.h"
#include "history/trendappearance.h"

#include "framework/engine.h"
#include "framework/modulehelpers.h"

#include "resstring.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "gdi/wingdi.h"
#include "ui/menu.h"
#include "ui/winthread.h"

#include <algorithm>

namespace {

// The high bit marks an OLE system colour holding a system colour index; TranslateColor turns it
// into the current RGB.
constexpr OLE_COLOR kSystemButtonFace = 0x80000000 | COLOR_BTNFACE;
constexpr OLE_COLOR kSystemWindowText = 0x80000000 | COLOR_WINDOWTEXT;
// Pixel sizes used by OnSize to lay out the status bar and its progress pane.
constexpr int kStatusBarHeight = 20;
constexpr int kProgressPaneWidth = 100;

CBaseChart* NewTrendAppearance()
{
    return new CPellinXCharter;
}

// Used only by the constructor when no appearance is passed; SetDefaultChartAppearanceFactory
// replaces it for controls constructed later.
ChartAppearanceFactory g_appearanceFactory = NewTrendAppearance;

// Builds the VT_BOOL argument of the end-of-download event.
VARIANT BoolArgument(bool value)
{
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BOOL;
    argument.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return argument;
}

// Writes without checking out, so the caller must pass a valid pointer.
HRESULT AnswerBool(VARIANT_BOOL* out, BOOL value)
{
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Converts the control's UTF-8 text to a new BSTR for the caller.
HRESULT AnswerText(BSTR* out, const CString& text)
{
    *out = BstrFromUtf8(static_cast<const char*>(text));
    return S_OK;
}

} // namespace

void SetDefaultChartAppearanceFactory(ChartAppearanceFactory factory)
{
    g_appearanceFactory = factory;
}

// ---- Progress of a download's requests

int CChartProgress::Add()
{
    // The returned position is the index later passed to Percentage and FinalStatus for this
    // request.
    m_entries.emplace_back();
    return int(m_entries.size()) - 1;
}

// An out-of-range index updates nothing but still yields the overall percentage; a negative total
// keeps the entry's previous total.
int CChartProgress::Percentage(int index, int received, int total)
{
    if (index >= 0 && index < GetCount()) {
        m_entries[size_t(index)].received = received;
        if (total >= 0)
            m_entries[size_t(index)].total = total;
    }
    int64_t sumReceived = 0;
    int64_t sumTotal = 0;
    for (const SRequestProgress& entry : m_entries) {
        // Any entry whose total is unknown (negative) makes the whole percentage unknown, returned
        // as -1.
        if (entry.total < 0)
            return -1;
        sumReceived += entry.received;
        sumTotal += entry.total;
    }
    // Entries that all expect 0 records, or no entries at all, count as complete.
    if (sumTotal == 0)
        return 100;
    // Sums are 64-bit so 100 times the received count cannot overflow; for 50 of 100 and 150 of
    // 200 this gives 100*200/300 = 66.
    return int(100 * sumReceived / sumTotal);
}

SHORT CChartProgress::FinalStatus(int index, BOOL result)
{
    // The entry is marked done with its result before the overall status is derived.
    if (index >= 0 && index < GetCount()) {
        m_entries[size_t(index)].done = TRUE;
        m_entries[size_t(index)].result = result;
    }
    bool failedKnown = false;
    bool failedUnknown = false;
    bool succeeded = false;
    for (const SRequestProgress& entry : m_entries) {
        // Any request still open keeps the download running, whatever the finished ones reported.
        if (!entry.done)
            return kChartRunning;
        if (entry.result)
            succeeded = true;
        else if (entry.total >= 0)
            failedKnown = true;
        else
            failedUnknown = true;
    }
    // A failure of a request with a known total outweighs everything; failures of unknown size
    // give partial when some other request succeeded, else requested.
    if (failedKnown)
        return kChartFailed;
    if (failedUnknown)
        return succeeded ? kChartPartial : kChartRequested;
    return kChartSucceeded;
}

// ---- Life

BEGIN_MESSAGE_MAP(CDynChartCtrl, CPellinxCtrl)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_MESSAGE(WM_COMM_REQUESTDONE, &CDynChartCtrl::OnRequestDone)
ON_MESSAGE(WM_COMM_GETREQUEST, &CDynChartCtrl::OnGetRequest)
ON_MESSAGE(WM_COMM_STOPPED, &CDynChartCtrl::OnEngineStopped)
ON_MESSAGE(WM_CHART_RECORDS, &CDynChartCtrl::OnRecords)
ON_MESSAGE(WM_CHART_REQUESTEND, &CDynChartCtrl::OnRequestEnd)
ON_MESSAGE(WM_CHART_TAGINFO, &CDynChartCtrl::OnTagInfo)
ON_MESSAGE(WM_CHART_ERROR, &CDynChartCtrl::OnDownloadError)
ON_MESSAGE(WM_CHART_TABLECUT, &CDynChartCtrl::OnTableCut)
ON_COMMAND(kChartDownloadCommand, &CDynChartCtrl::OnDownloadCommand)
END_MESSAGE_MAP()

CDynChartCtrl::CDynChartCtrl(CBaseChart* appearance)
    : m_appearance(appearance ? appearance : g_appearanceFactory ? g_appearanceFactory() : nullptr),
      m_loggedTags(new CLoggedTagCollection(this))
{
    // Back link the appearance uses to reach the control that owns it.
    if (m_appearance)
        m_appearance->m_owner = this;
    // The nested interface object finds its control through this pointer.
    m_xGMEComponent2.m_outer = this;
    InitializeIIDs(&DIID_DDynChart, &DIID_DDynChartEvents);
    EnableStockProperties(STOCKPROP_BACKCOLOR | STOCKPROP_FORECOLOR);
    SetMiscStatus(kDynChartStatusBits);
    EnableObjectSafety(&PellinxSafetyTable());
}

CDynChartCtrl::~CDynChartCtrl()
{
    // The collection is detached before its reference is dropped, so it no longer points at a
    // control being destroyed; the control owns the appearance and deletes it.
    m_loggedTags->DetachOwner();
    m_loggedTags->Release();
    delete m_appearance;
}

HRESULT CDynChartCtrl::GetClassID(LPCLSID clsid)
{
    // A null out pointer is refused rather than written through.
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_DynChartCtrl;
    return S_OK;
}

const CLSID* CDynChartCtrl::GetPropPageIDs(ULONG& count)
{
    static const CLSID s_pages[] = {CLSID_DynChartLoggedTagsPage, CLSID_DynChartLayoutPage, CLSID_StockColorPage};
    // Must stay equal to the number of entries in s_pages.
    count = 3;
    return s_pages;
}

void* CDynChartCtrl::GetInterfaceOf(REFIID iid)
{
    // The viewer interface is answered from the nested object; every other interface goes to the
    // base class.
    if (InterfaceAnswers<IGMEComponent2>(iid))
        return static_cast<IGMEComponent2*>(&m_xGMEComponent2);
    return CPellinxCtrl::GetInterfaceOf(iid);
}

void CDynChartCtrl::OnResetState()
{
    COleControl::OnResetState();
}

void CDynChartCtrl::DoPropExchange(CPropExchange* px)
{
    ExchangeVersion(px, kPellinxControlVersion);
    COleControl::DoPropExchange(px);
    const bool loading = px->IsLoading();
    // When saving, the current version is used, so every property gated by version below is
    // written.
    const DWORD version = loading ? px->GetVersion() : kPellinxControlVersion;
    PX_String(px, "StationFile", m_stationText);

    // The appearance's own settings: saved as it has them, loaded into the control until its
    // window can take them.
    auto exchangeState = [&](const char* name, BOOL& stored, BOOL (CBaseChart::*get)()) {
        // While the window exists the appearance holds the live state, so it is read back into the
        // stored field before saving.
        if (!loading && m_created && m_appearance)
            stored = (m_appearance->*get)();
        PX_Bool(px, name, stored);
    };
    exchangeState("AutomaticZoom", m_automaticZoom, &CBaseChart::GetAutomaticZoomState);
    exchangeState("AutomaticScroll", m_automaticScroll, &CBaseChart::GetAutomaticScrollState);
    exchangeState("VerticalScroll", m_verticalScroll, &CBaseChart::GetAutomaticVerticalScrollState);
    PX_Color(px, "CursorsColors", m_cursorsColor, 0);
    if (!loading && m_created && m_appearance)
        m_visibleCursors = SHORT(m_appearance->GetCursorsState());
    SHORT cursors = m_visibleCursors;
    PX_Short(px, "VisibleCursors", cursors);
    // A stored state is outside input: a count of cursors the chart has not is not taken.
    if (cursors >= 0 && cursors <= 2)
        m_visibleCursors = cursors;
    PX_Double(px, "TimeScaleSize", m_timeScaleSize, 0.0);
    PX_Bool(px, "TimeScaleAutomatic", m_timeScaleAutomatic, TRUE);
    PX_Bool(px, "UseAmbientBackColor", m_useAmbientBackColor, FALSE);
    PX_Bool(px, "UseAmbientForeColor", m_useAmbientForeColor, FALSE);
    m_loggedTags->ExchangeProperties(px);
    // Properties added in later versions are read only from streams of those versions; older
    // streams keep the fields' current values.
    if (version >= 0x0008000B) {
        if (!loading && m_created && m_appearance)
            m_title = m_appearance->GetPanelTitle();
        PX_String(px, "Title", m_title);
    }
    if (version >= 0x0008000C) {
        ULONG color = m_timeScaleColor;
        if (!loading && m_created && m_appearance)
            color = m_appearance->GetTimeScaleColor();
        PX_ULong(px, "TimeScaleColor", color);
        m_timeScaleColor = color;
    }
    if (version >= 0x00080010)
        PX_Bool(px, "ShowMilliseconds", m_showMilliseconds);
    // Loading into a live control pushes the loaded state at once; before the window exists,
    // OnCreate applies it.
    if (loading && m_created)
        ApplyLoadedChartState();
}

void CDynChartCtrl::ApplyLoadedChartState()
{
    // Without an appearance there is nothing to push; the loaded values stay in the fields.
    if (!m_appearance)
        return;
    m_appearance->SetAutomaticZoomState(m_automaticZoom);
    m_appearance->SetAutomaticScrollState(m_automaticScroll);
    m_appearance->SetAutomaticVerticalScrollState(m_verticalScroll);
    m_appearance->SetCursorsState(m_visibleCursors);
    m_appearance->SetCursorsColor(TranslateColor(m_cursorsColor));
    // Title and time scale colour are set only when they differ from what the appearance shows.
    if (m_appearance->GetPanelTitle() != m_title)
        m_appearance->SetPanelTitle(m_title);
    // The chronology's list has no time scale: it refuses its colour, read or written.
    if (!m_chronologyMode && m_appearance->GetTimeScaleColor() != m_timeScaleColor)
        m_appearance->SetTimeScaleColor(m_timeScaleColor);
    m_appearance->SetShowMSec(m_showMilliseconds != FALSE);
}

COLORREF CDynChartCtrl::EffectiveBackColor() const
{
    // With the ambient flag set, the container's colour wins over the stock BackColor.
    return TranslateColor(m_useAmbientBackColor ? AmbientBackColor() : GetBackColor());
}

// ---- Window

int CDynChartCtrl::OnCreate(LPCREATESTRUCT create)
{
    // Returning -1 makes the window creation fail.
    if (COleControl::OnCreate(create) == -1)
        return -1;
    // A missing appearance or a failing appearance Create aborts creation before any child window
    // exists.
    if (!m_appearance || m_appearance->Create(create, this) != 0)
        return -1;
    if (!m_statusBar.Create(WS_CHILD | WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN, CRect(0, 0, 0, 0), this,
                            kChartStatusBarId))
        return -1;
    // Placeholder parts; OnSize sets the real widths once the control's size is known.
    int parts[2] = {0, -1};
    m_statusBar.SetParts(2, parts);
    if (!m_progressPane.Create(WS_CHILD | WS_VISIBLE | PBS_QXPERCENT, CRect(0, 0, 0, 0), &m_statusBar,
                               kChartProgressPaneId))
        return -1;
    m_progressPane.SetRange32(0, 100);
    m_progressPane.SetPos(0);

    // Panel colour and milliseconds precede Initialize, the order the appearance interface asks
    // for.
    m_appearance->SetPanelColor(EffectiveBackColor());
    m_appearance->SetShowMSec(m_showMilliseconds != FALSE);
    m_appearance->Initialize();
    // Set before the calls below because ApplyLoadedChartState and CreateCurve do nothing while
    // m_created is false.
    m_created = TRUE;
    m_appearance->SetBottomAxisAutoScale(m_timeScaleAutomatic);
    if (!m_timeScaleAutomatic)
        m_appearance->SetTimeScaleSize(m_timeScaleSize);
    ApplyLoadedChartState();
    // Curves are created in collection order, so each tag's curve index matches its position.
    for (INT_PTR i = 0; i < m_loggedTags->GetSize(); ++i)
        if (CLoggedTag* tag = m_loggedTags->GetTag(i))
            CreateCurve(tag);
    // Every new window starts a download of its logged tags.
    StartDownload();
    return 0;
}

void CDynChartCtrl::OnSize(UINT type, int cx, int cy)
{
    COleControl::OnSize(type, cx, cy);
    // Before OnCreate finished there is no status bar or curves to lay out.
    if (!m_created)
        return;
    // Example for a 400 by 300 control: bar width 396 at y 278, progress pane from x 296 with
    // width 98 and height 16, display area (2, 2, 398, 280).
    const int barWidth = std::max(0, cx - 4);
    m_statusBar.MoveWindow(2, std::max(0, cy - 2 - kStatusBarHeight), barWidth, kStatusBarHeight);
    int parts[2] = {std::max(0, barWidth - kProgressPaneWidth), -1};
    m_statusBar.SetParts(2, parts);
    m_progressPane.MoveWindow(parts[0], 2, std::max(0, barWidth - parts[0] - 2), kStatusBarHeight - 4);
    CRect area(2, 2, std::max(0, cx - 2), std::max(0, cy - kStatusBarHeight));
    m_appearance->Resize(type, &area);
}

void CDynChartCtrl::OnDestroy()
{
    // Whatever a download still delivers belongs to a window that is gone.
    ++m_generation;
    // The window is unregistered from the engine before its downloads are stopped, waiting at most
    // 2000 ms.
    if (m_hWnd) {
        GetCommEngine().UnregisterWindow(m_hWnd);
        // Within the engine's stop bound: a download left longer would reach the port's release
        // after the process began to end.
        StopChartDownloads(m_hWnd, 2000);
    }
    m_created = FALSE;
    COleControl::OnDestroy();
}

void CDynChartCtrl::OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid)
{
    // The status bar is repainted first, then the appearance draws, and the sunken edge is drawn
    // last over the bounds.
    if (m_statusBar.m_hWnd) {
        m_statusBar.Invalidate();
        m_statusBar.UpdateWindow();
    }
    if (m_appearance)
        m_appearance->Redraw(dc, bounds, invalid);
    CRect edge = bounds;
    dc->DrawEdge(&edge, EDGE_SUNKEN, BF_RECT);
}

void CDynChartCtrl::OnBackColorChanged()
{
    COleControl::OnBackColorChanged();
    // The appearance only exists as a window after creation; the control is invalidated either
    // way.
    if (m_created)
        m_appearance->SetPanelColor(EffectiveBackColor());
    InvalidateControl();
}

void CDynChartCtrl::OnDownloadCommand()
{
    StartDownload();
}

void CDynChartCtrl::AddContextMenuItems(CMenu* menu)
{
    if (!menu)
        return;
    // The download command is disabled while a download runs, so a second one cannot be started
    // from the menu.
    UINT flags = MF_BYPOSITION | MF_STRING;
    if (m_status == kChartRunning)
        flags |= MF_GRAYED;
    // Inserted at position 0, so it becomes the first item of the menu.
    menu->InsertMenu(0, flags, kChartDownloadCommand, LoadResString(IDS_CHART_DOWNLOAD_COMMAND));
}

// ---- Curves

void CDynChartCtrl::CreateCurve(CLoggedTag* tag)
{
    if (!m_created || !m_appearance)
        return;
    // Only a chronology tag that is not analog is created as a digital curve.
    const bool analog = !(tag->m_isChronology && !tag->m_isAnalog);
    const int index = m_appearance->AddCurve(1, tag->m_name, tag->m_description, analog);
    // Style 2 asks the appearance for descending time values.
    m_appearance->SetCurveStyle(index, 2);
    ConfigureCurve(tag);
}

void CDynChartCtrl::ConfigureCurve(CLoggedTag* tag)
{
    // A negative index means no curve was created for the tag.
    if (!m_created || !m_appearance || tag->m_index < 0)
        return;
    CBaseChart& chart = *m_appearance;
    const int index = tag->m_index;
    // Repaint is off for the whole series of property calls and turned on at the end, so the curve
    // redraws once.
    chart.SetAutoRepaint(FALSE);
    CString description = tag->m_description;
    // Fallback chain for the shown description: description, presentation name, tag key text.
    if (description.IsEmpty())
        description = tag->m_presentationName;
    if (description.IsEmpty())
        description = tag->GetTagKeyText();
    chart.SetCurveDescription(index, description);
    chart.SetCurveLineColor(index, TranslateLoggedTagColor(tag->CurveColor()));
    chart.SetCurvePointVisibility(index, tag->m_showPoints);
    chart.SetCurveValueOneText(index, tag->m_onText);
    chart.SetCurveValueZeroText(index, tag->m_offText);
    chart.SetCurveLineWidth(index, tag->m_lineWidth);
    chart.SetCurveUnits(index, tag->m_units);
    chart.SetCurveFormat(index, tag->m_valueFormat);
    // Scale and axis settings apply only to analog or non-chronology curves; digital chronology
    // curves skip them.
    if (tag->m_isAnalog || !tag->m_isChronology) {
        chart.SetCurveAutoScale(index, tag->m_scaleAutomatic);
        if (!tag->m_scaleAutomatic)
            chart.SetCurveMinMax(index, tag->m_scaleMinimum, tag->m_scaleMaximum);
        chart.SetCurveAxisVisibility(index, tag->m_axisPosition != 0);
        // The side is set only for a visible axis: position 2 means right, 1 left.
        if (tag->m_axisPosition != 0)
            chart.SetCurveAxisRightSide(index, tag->m_axisPosition == 2);
    }
    chart.SetAutoRepaint(TRUE);
}

void CDynChartCtrl::OnLoggedTagAdded(CLoggedTag* tag)
{
    CreateCurve(tag);
}

void CDynChartCtrl::OnLoggedTagRemoved(CLoggedTag* tag)
{
    if (m_created && m_appearance && tag->m_index >= 0)
        m_appearance->RemoveCurve(tag->m_index);
}

// No creation check: the value goes to the curve index the tag holds.
void CDynChartCtrl::AddCurveValue(CLoggedTag* tag, COleDateTime time, double value)
{
    if (m_appearance)
        m_appearance->CurveAddValue(tag->m_index, time, value);
}

BOOL CDynChartCtrl::AcceptNewLoggedTag(CLoggedTag*)
{
    return TRUE;
}

// Hook called per block of records; this control does nothing with it.
void CDynChartCtrl::OnRecordBlock(CDynChartCommRequest*) {}

// ---- Status

void CDynChartCtrl::ShowPercentage(int percentage)
{
    // The percentage is kept even without a pane, so it can be read later.
    m_percentage = percentage;
    if (m_progressPane.m_hWnd)
        m_progressPane.SetPos(percentage);
}

void CDynChartCtrl::SetStatus(SHORT status, bool final)
{
    // A repeated status is ignored unless final, so a final call always rewrites text and fires
    // the events.
    if (status == m_status && !final)
        return;
    m_status = status;
    UINT id = IDS_CHART_STATUS_NONE;
    switch (status) {
    case kChartRequested: id = IDS_CHART_STATUS_REQUESTED; break;
    case kChartRunning: id = IDS_CHART_STATUS_RUNNING; break;
    case kChartFailed: id = IDS_CHART_STATUS_FAILED; break;
    case kChartPartial: id = IDS_CHART_STATUS_PARTIAL; break;
    case kChartSucceeded: id = IDS_CHART_STATUS_SUCCEEDED; break;
    default: break;
    }
    CString text = LoadResString(id);
    if (status == kChartSucceeded) {
        CString names;
        for (INT_PTR i = 0; i < m_loggedTags->GetSize(); ++i) {
            const CLoggedTag* tag = m_loggedTags->GetTag(i);
            // A tag that names nothing was not asked for: the suffix below names it.
            if (!tag || tag->m_valuesReceived != 0 || !tag->NamesUnitSeries())
                continue;
            if (!names.IsEmpty())
                names += ", ";
            names += "'" + (tag->m_name.IsEmpty() ? tag->GetTagKeyText() : tag->m_name) + "'";
        }
        if (!names.IsEmpty())
            text += FormatResourceString(IDS_CHART_NO_VALUES, names);
    }
    if (!m_notDownloaded.IsEmpty())
        text += FormatResourceString(IDS_CHART_NOT_DOWNLOADED, m_notDownloaded);
    m_statusText = text;
    if (m_statusBar.m_hWnd)
        m_statusBar.SetText(text, 0);

    // Entering the running state resets progress, fires the begin event and returns without any
    // end event.
    if (status == kChartRunning) {
        ShowPercentage(0);
        FireEvent(kChartEventBeginDownload);
        if (m_appearance)
            m_appearance->OnBeginDownload();
        return;
    }
    // Every end of a download is told, a failed one as a failure (1 and 4 included).
    const bool ended = status == kChartFailed || status == kChartSucceeded ||
                       (final && (status == kChartPartial || status == kChartRequested));
    if (ended) {
        VARIANT succeeded = BoolArgument(status == kChartSucceeded);
        FireEvent(kChartEventEndDownload, {succeeded});
        if (m_appearance)
            m_appearance->OnEndDownload();
    }
}

// ---- Automation

void CDynChartCtrl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CDynChartCtrl;
    // Read-only properties get a put entry that refuses the call; this class's members are placed
    // before the base class's parts.
    static const CDispatchMember s_members[] = {
        DispGet<T, &T::GetAutomaticZoom>("AutomaticZoom", kChartAutomaticZoom, VT_BOOL),
        DispPut<T, &T::SetAutomaticZoom>("AutomaticZoom", kChartAutomaticZoom),
        DispGet<T, &T::GetAutomaticScroll>("AutomaticScroll", kChartAutomaticScroll, VT_BOOL),
        DispPut<T, &T::SetAutomaticScroll>("AutomaticScroll", kChartAutomaticScroll),
        DispGet<T, &T::GetVerticalScroll>("VerticalScroll", kChartVerticalScroll, VT_BOOL),
        DispPut<T, &T::SetVerticalScroll>("VerticalScroll", kChartVerticalScroll),
        DispGet<T, &T::GetCursorsColor>("CursorsColor", kChartCursorsColor),
        DispPut<T, &T::SetCursorsColor>("CursorsColor", kChartCursorsColor),
        DispGet<T, &T::GetVisibleCursors>("VisibleCursors", kChartVisibleCursors),
        DispPut<T, &T::SetVisibleCursors>("VisibleCursors", kChartVisibleCursors),
        DispGet<T, &T::GetTimeScaleSize>("TimeScaleSize", kChartTimeScaleSize),
        DispPut<T, &T::SetTimeScaleSize>("TimeScaleSize", kChartTimeScaleSize),
        DispGet<T, &T::GetLoggedTagsProperty>("LoggedTags", kChartLoggedTags),
        DispPutNotSupported("LoggedTags", kChartLoggedTags),
        DispGet<T, &T::GetStatusProperty>("Status", kChartStatus),
        DispPutNotSupported("Status", kChartStatus),
        DispGet<T, &T::GetTimeScaleAutomatic>("TimeScaleAutomatic", kChartTimeScaleAutomatic),
        DispPut<T, &T::SetTimeScaleAutomatic>("TimeScaleAutomatic", kChartTimeScaleAutomatic),
        DispGet<T, &T::GetStationFileProperty>("StationFile", kChartStationFile),
        DispPut<T, &T::SetStationFileProperty>("StationFile", kChartStationFile),
        DispMethod<T, &T::DisplayLegend>("DisplayLegend", kChartDisplayLegend),
        DispMethod<T, &T::PrintChart>("Print", kChartPrint, VT_BOOL),
        DispMethod<T, &T::CopyChart>("Copy", kChartCopy),
        DispMethod<T, &T::LoadData>("LoadData", kChartLoadData, VT_BOOL),
        DispMethod<T, &T::SaveData>("SaveData", kChartSaveData, VT_BOOL),
        DispMethod<T, &T::DownloadData>("DownloadData", kChartDownloadData, VT_BOOL),
        DispGet<T, &T::GetChartBackColor>("BackColor", DISPID_BACKCOLOR),
        DispPut<T, &T::SetChartBackColor>("BackColor", DISPID_BACKCOLOR),
        DispGet<T, &T::GetChartForeColor>("ForeColor", DISPID_FORECOLOR),
        DispPut<T, &T::SetChartForeColor>("ForeColor", DISPID_FORECOLOR),
        DispGet<T, &T::GetCaption>("Caption", kChartCaption),
        DispPut<T, &T::SetCaption>("Caption", kChartCaption),
        DispGet<T, &T::GetTitle>("Title", kChartTitle),
        DispPut<T, &T::SetTitle>("Title", kChartTitle),
        DispGet<T, &T::GetTimeScaleColor>("TimeScaleColor", kChartTimeScaleColor),
        DispPut<T, &T::SetTimeScaleColor>("TimeScaleColor", kChartTimeScaleColor),
        DispGet<T, &T::GetShowMilliseconds>("ShowMilliseconds", kChartShowMilliseconds, VT_BOOL),
        DispPut<T, &T::SetShowMilliseconds>("ShowMilliseconds", kChartShowMilliseconds),
        DispMethod<T, &T::AboutBox>("AboutBox", DISPID_ABOUTBOX),
    };
    parts.push_back(DispatchMapPart<T>(s_members));
    CPellinxCtrl::GetDispatchMap(parts);
}

HRESULT CDynChartCtrl::GetChartState(VARIANT_BOOL* value, BOOL stored, BOOL (CBaseChart::*get)())
{
    // While created the appearance is the source; before that, the stored value.
    return AnswerBool(value, m_created ? (m_appearance->*get)() : stored);
}

HRESULT CDynChartCtrl::SetChartState(VARIANT_BOOL value, BOOL& stored, void (CBaseChart::*set)(BOOL))
{
    // The stored field is always updated, so it is saved and applied at creation even when set
    // before the window exists.
    stored = value != VARIANT_FALSE;
    if (m_created)
        (m_appearance->*set)(stored);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChartCtrl::GetAutomaticZoom(VARIANT_BOOL* value)
{
    return GetChartState(value, m_automaticZoom, &CBaseChart::GetAutomaticZoomState);
}

HRESULT CDynChartCtrl::SetAutomaticZoom(VARIANT_BOOL value)
{
    return SetChartState(value, m_automaticZoom, &CBaseChart::SetAutomaticZoomState);
}

HRESULT CDynChartCtrl::GetAutomaticScroll(VARIANT_BOOL* value)
{
    return GetChartState(value, m_automaticScroll, &CBaseChart::GetAutomaticScrollState);
}

HRESULT CDynChartCtrl::SetAutomaticScroll(VARIANT_BOOL value)
{
    return SetChartState(value, m_automaticScroll, &CBaseChart::SetAutomaticScrollState);
}

HRESULT CDynChartCtrl::GetVerticalScroll(VARIANT_BOOL* value)
{
    return GetChartState(value, m_verticalScroll, &CBaseChart::GetAutomaticVerticalScrollState);
}

HRESULT CDynChartCtrl::SetVerticalScroll(VARIANT_BOOL value)
{
    return SetChartState(value, m_verticalScroll, &CBaseChart::SetAutomaticVerticalScrollState);
}

HRESULT CDynChartCtrl::GetCursorsColor(LONG* value)
{
    *value = LONG(m_cursorsColor);
    return S_OK;
}

HRESULT CDynChartCtrl::SetCursorsColor(LONG value)
{
    m_cursorsColor = OLE_COLOR(value);
    if (m_created)
        m_appearance->SetCursorsColor(TranslateColor(m_cursorsColor));
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChartCtrl::GetVisibleCursors(SHORT* value)
{
    *value = m_created ? SHORT(m_appearance->GetCursorsState()) : m_visibleCursors;
    return S_OK;
}

HRESULT CDynChartCtrl::SetVisibleCursors(SHORT value)
{
    // Counts outside 0 to 2 are rejected with an invalid-value error and change nothing.
    if (value < 0 || value > 2)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_visibleCursors = value;
    if (m_created)
        m_appearance->SetCursorsState(value);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChartCtrl::GetTimeScaleSize(double* value)
{
    *value = m_timeScaleSize;
    return S_OK;
}

HRESULT CDynChartCtrl::SetTimeScaleSize(double value)
{
    m_timeScaleSize = value;
    if (m_created)
        m_appearance->SetTimeScaleSize(value);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChartCtrl::GetLoggedTagsProperty(IDispatch** value)
{
    *value = m_loggedTags->GetIDispatch(TRUE);
    return S_OK;
}

HRESULT CDynChartCtrl::GetStatusProperty(SHORT* value)
{
    *value = m_status;
    return S_OK;
}

HRESULT CDynChartCtrl::GetTimeScaleAutomatic(LONG* value)
{
    *value = m_timeScaleAutomatic ? 1 : 0;
    return S_OK;
}

HRESULT CDynChartCtrl::SetTimeScaleAutomatic(LONG value)
{
    // Any non-zero value means automatic.
    m_timeScaleAutomatic = value != 0;
    if (m_created)
        m_appearance->SetBottomAxisAutoScale(m_timeScaleAutomatic);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChartCtrl::GetStationFileProperty(BSTR* value)
{
    return AnswerText(value, m_stationText);
}

HRESULT CDynChartCtrl::SetStationFileProperty(BSTR value)
{
    const CString file(Utf8FromBstr(value));
    RefuseUnreadStationFile(file);
    m_stationText = file;
    return S_OK;
}

HRESULT CDynChartCtrl::DisplayLegend()
{
    if (m_created)
        m_appearance->Legend(TRUE);
    return S_OK;
}

HRESULT CDynChartCtrl::PrintChart(VARIANT_BOOL* printed)
{
    // Print is called only on a created control; otherwise the answer is false.
    const BOOL done = m_created && m_appearance->Print();
    if (printed)
        *printed = done ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CDynChartCtrl::CopyChart()
{
    if (m_created)
        m_appearance->Copy();
    return S_OK;
}

HRESULT CDynChartCtrl::LoadData(BSTR, VARIANT_BOOL* done)
{
    // Nothing is read from a file here: the answer says so.
    return AnswerBool(done, FALSE);
}

HRESULT CDynChartCtrl::SaveData(BSTR, VARIANT_BOOL* done)
{
    // Saving is not done either; the answer is always false.
    return AnswerBool(done, FALSE);
}

HRESULT CDynChartCtrl::DownloadData(VARIANT_BOOL* started)
{
    // The answer is true whatever StartDownload did.
    StartDownload();
    return AnswerBool(started, TRUE);
}

HRESULT CDynChartCtrl::GetChartBackColor(LONG* value)
{
    *value = LONG(GetBackColor());
    return S_OK;
}

HRESULT CDynChartCtrl::SetChartBackColor(LONG value)
{
    // -1 (as a script passes it) asks for the container's colour.
    m_useAmbientBackColor = value == -1;
    // -1 stores the button-face system colour as BackColor and sets the flag that
    // EffectiveBackColor reads.
    SetBackColor(m_useAmbientBackColor ? kSystemButtonFace : OLE_COLOR(value));
    return S_OK;
}

HRESULT CDynChartCtrl::GetChartForeColor(LONG* value)
{
    *value = LONG(GetForeColor());
    return S_OK;
}

HRESULT CDynChartCtrl::SetChartForeColor(LONG value)
{
    // As for BackColor: -1 selects the window-text system colour and sets the ambient flag.
    m_useAmbientForeColor = value == -1;
    SetForeColor(m_useAmbientForeColor ? kSystemWindowText : OLE_COLOR(value));
    return S_OK;
}

HRESULT CDynChartCtrl::GetCaption(BSTR* value)
{
    return AnswerText(value, m_caption);
}

HRESULT CDynChartCtrl::SetCaption(BSTR value)
{
    // Caption also becomes the panel title, so Title read from a created control returns it;
    // m_title is left unchanged.
    m_caption = CString(Utf8FromBstr(value));
    if (m_created)
        m_appearance->SetPanelTitle(m_caption);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChartCtrl::GetTitle(BSTR* value)
{
    return AnswerText(value, m_created ? m_appearance->GetPanelTitle() : m_title);
}

HRESULT CDynChartCtrl::SetTitle(BSTR value)
{
    m_title = CString(Utf8FromBstr(value));
    if (m_created)
        m_appearance->SetPanelTitle(m_title);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChartCtrl::GetTimeScaleColor(LONG* value)
{
    *value = LONG(m_created ? m_appearance->GetTimeScaleColor() : m_timeScaleColor);
    return S_OK;
}

HRESULT CDynChartCtrl::SetTimeScaleColor(LONG value)
{
    // Passed on untranslated as a COLORREF, the one colour the appearance gets as it was set.
    if (m_created)
        m_appearance->SetTimeScaleColor(COLORREF(value));
    m_timeScaleColor = OLE_COLOR(value);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChartCtrl::GetShowMilliseconds(VARIANT_BOOL* value)
{
    return AnswerBool(value, m_showMilliseconds);
}

HRESULT CDynChartCtrl::SetShowMilliseconds(VARIANT_BOOL value)
{
    const BOOL show = value != VARIANT_FALSE;
    // Only a change reaches the appearance; the modified flag is set either way.
    if (show != m_showMilliseconds) {
        if (m_created)
            m_appearance->SetShowMSec(show != FALSE);
        m_showMilliseconds = show;
    }
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynChartCtrl::AboutBox()
{
    // 207 is passed on to ShowAboutBox unchanged.
    ShowAboutBox(IDS_DYNCHART_TYPENAME, 207);
    return S_OK;
}

// ---- What the viewer asks

HRESULT CDynChartCtrl::XGMEComponent2::GetLoggedTagCount(LONG* count)
{
    // A null out pointer is refused rather than written through.
    if (!count)
        return E_POINTER;
    *count = LONG(Control()->m_loggedTags->GetSize());
    return S_OK;
}

// count is in and out: capacity in, number written out. For count 10 with 3 tags, 3 ids are
// written and count becomes 3; with ids null, count becomes 0.
HRESULT CDynChartCtrl::XGMEComponent2::GetLoggedTagIds(LONG* count, LONG* ids)
{
    if (!count)
        return E_POINTER;
    CLoggedTagCollection& tags = *Control()->m_loggedTags;
    // A negative capacity is clamped to 0, and the capacity is capped at the number of tags.
    const LONG written = std::max<LONG>(0, std::min<LONG>(*count, LONG(tags.GetSize())));
    for (LONG i = 0; i < written && ids; ++i) {
        const CLoggedTag* tag = tags.GetTag(i);
        // A missing tag yields id 0, so the positions still match the collection.
        ids[i] = tag ? LONG(tag->m_loggedTagId) : 0;
    }
    *count = ids ? written : 0;
    return S_OK;
}

LONG CDynChartCtrl::GetUsedDataBaseCount() const
{
    // A chronology reports a single data base, the one FillUsedDataBases creates.
    if (m_chronologyMode)
        return 1;
    LONG count = 0;
    // Only whether a viewer document exists matters, so the returned reference is released at
    // once.
    const bool inViewer = [this] {
        IGlimmarViewDoc* doc = GetContainerDoc();
        if (doc)
            doc->Release();
        return doc != nullptr;
    }();
    for (INT_PTR i = 0; i < m_loggedTags->GetSize(); ++i) {
        const CLoggedTag* tag = m_loggedTags->GetTag(i);
        // In the viewer only tags without a tag name count; outside it every present tag does.
        // FillUsedDataBases applies the same filter.
        if (tag && (tag->m_tagName.IsEmpty() || !inViewer))
            ++count;
    }
    return count;
}

LONG CDynChartCtrl::FillUsedDataBases(LONG capacity, IUnknown** items)
{
    // No room or no array: nothing is written and 0 is returned.
    if (capacity <= 0 || !items)
        return 0;
    if (m_chronologyMode) {
        auto* tag = new CLoggedTag();
        tag->m_isChronology = TRUE;
        // The temporary tag gets its analog flag from the control's digital setting.
        tag->m_isAnalog = !m_digital;
        // The list's reference keeps the tag alive.
        const HRESULT hr = tag->InternalQueryInterface(IID_IUsedDataBase, reinterpret_cast<void**>(&items[0]));
        tag->InternalRelease();
        return SUCCEEDED(hr) ? 1 : 0;
    }
    IGlimmarViewDoc* doc = GetContainerDoc();
    const bool inViewer = doc != nullptr;
    if (doc)
        doc->Release();
    LONG written = 0;
    // Stops once capacity is reached; a failed query leaves its slot to the next tag, so written
    // counts only filled entries.
    for (INT_PTR i = 0; i < m_loggedTags->GetSize() && written < capacity; ++i) {
        CLoggedTag* tag = m_loggedTags->GetTag(i);
        if (!tag || !(tag->m_tagName.IsEmpty() || !inViewer))
            continue;
        if (SUCCEEDED(tag->InternalQueryInterface(IID_IUsedDataBase, reinterpret_cast<void**>(&items[written]))))
            ++written;
    }
    return written;
}

HRESULT DynChartCtrlFactory(REFIID iid, void** object)
{
    // Creates the control's COM object and answers the requested interface.
    return COleControlFactory<CDynChartCtrl>::Create(iid, object);
}

// The chart's logic over the component: curves and axes, the layout in stages after each
// paint, the measuring cursors, zoom and scroll by mouse and keys, the data stream and the tag
// descriptions. CCharter adds the window's tool bar, menus and commands.
#ifndef QX_CHART_CHARTERGRAPH_H
#define QX_CHART_CHARTERGRAPH_H

#include "charteraxis.h"
#include "charterserie.h"
#include "datastream.h"

#include <cstdint>
#include <memory>

class CCharter;

class QX_EXPORT CCharterGraph : public CVistrel, public IChartEvents
{
    DECLARE_SERIAL(CCharterGraph)
public:
    CCharterGraph();
    // A detached copy of the settings (states, title, colours, curves, axes): the backup of a
    // configuration run. It has no window.
    CCharterGraph(const CCharterGraph& other);
    ~CCharterGraph() override;

    virtual void SetShowMSec(bool show);
    bool GetShowMSec() const { return m_showMSec; }

    void Initialize();

    // Curves.
    void AddCurve(int* index, int kind, SeriesClassEnum cls, BarStyleEnum style, bool flag);
    void RemoveCurve(int n);
    int GetCurveCount() const { return m_series.GetCount(); }
    void SetCurveName(int n, const CString& text);
    void GetCurveName(int n, CString* text) const;
    void SetCurveDescription(int n, const CString& text);
    void GetCurveDescription(int n, CString* text) const;
    void SetCurveUnits(int n, const CString& text);
    void GetCurveUnits(int n, CString* text) const;
    void SetCurveValueZeroText(int n, const CString& text);
    void GetCurveValueZeroText(int n, CString* text) const;
    void SetCurveValueOneText(int n, const CString& text);
    void GetCurveValueOneText(int n, CString* text) const;
    void SetCurveLineColor(int n, long color);
    long GetCurveLineColor(int n) const;
    void SetCurveLineWidth(int n, long width);
    long GetCurveLineWidth(int n) const;
    void SetCurvePointVisibility(int n, int visible);
    int GetCurvePointVisibility(int n) const;
    void SetCurveDigital(int n, int digital);
    int GetCurveDigital(int n) const;
    void SetCurveAutoScale(int n, int on);
    int GetCurveAutoScale(int n) const;
    void SetCurveMinMax(int n, double minimum, double maximum);
    void GetCurveMinMax(int n, double* minimum, double* maximum) const;
    void SetCurveAxisVisibility(int n, int visible);
    int GetCurveAxisVisibility(int n) const;
    void SetCurveAxisRightSide(int n, int right);
    int GetCurveAxisRightSide(int n) const;
    void SetCurveTag(int n, DWORD tag);
    DWORD GetCurveTag(int n) const;
    long GetCurveValueCount(int n) const;
    double GetCurveXValue(int n, long i) const;
    void GetCurveXYValueText(int n, long i, CString* time, CString* value) const;
    SerieCursorsData* GetCurveCursorsData(int n);
    CCharterSerie* GetCurve(int n) const { return m_series.GetSerie(n); }
    CCharterAxes& GetAxes() { return m_axes; }
    CCharterSeries& GetSeries() { return m_series; }
    // The chart's life as a wait of its own sees it (CChartWait): expired once the chart is
    // deleted, which its host may do inside the wait's loop. A copy is another chart.
    std::weak_ptr<const void> WatchLife() const { return m_life; }
    // Changes whenever a curve is added or removed, or the curves are replaced: a curve's index
    // taken before names another curve, or none.
    unsigned GetCurveNumbering() const { return m_curveNumbering; }

    // Values.
    void CurveAddValue(int n, COleDateTime time, double value);
    void CurveAddValue(int n, int64_t time, double value);
    void CurveDeleteValue(int n, COleDateTime time);
    void CurveDeleteValue(int n, int64_t time);
    // One point of that time and value, where CurveDeleteValue(n, time) takes the first of the
    // time whatever its value.
    void CurveDeleteValue(int n, COleDateTime time, double value);
    void CurveDeleteAllValues();
    void CurveDeleteAllValues(int n);

    // Time axis.
    void SetBottomAxisMinMax(double minimum, double maximum);
    void GetBottomAxisMinMax(double* minimum, double* maximum) const;
    void SetBottomAxisAutoScale(int on);
    int GetBottomAxisAutoScale() const;
    bool BottomAxisDifferent(const CCharterGraph& other) const;

    // Panel and states.
    void SetPanelTitle(const CString& title);
    void GetPanelTitle(CString* title) const { *title = m_panelTitle; }
    void SetPanelTitleColor(long color);
    long GetPanelTitleColor() const { return long(m_panelTitleColor); }
    void SetPanelColor(long color);
    long GetPanelColor() const { return long(m_panelColor); }
    void SetCursorsColor(long color);
    long GetCursorsColor() const { return long(m_cursorsColor); }
    virtual void SetCursorsState(int count);
    int GetCursorsState() const { return m_cursorCount; }
    void SetAutomaticZoomState(int on);
    int GetAutomaticZoomState() const { return m_autoZoom; }
    void SetAutomaticScrollState(int on);
    int GetAutomaticScrollState() const { return m_autoScroll; }
    void SetAutomaticVerticalScrollState(int on);
    int GetAutomaticVerticalScrollState() const { return m_verticalScroll; }
    void SetAutoRepaint(int on);
    int GetAutoRepaint() const { return CChartControl::GetAutoRepaint() ? 1 : 0; }

    // Layout: the next three paints place the top margin, then the axes, then the cursors.
    void Positionning();
    int GetPositionningState() const { return m_positioning; }
    // Stacks the digital curves' axes into bands from the bottom; false when none is digital.
    bool PlaceDigitalSeriesAxis();
    void PlaceTopMargin();
    void PlaceAxes();
    // Whether a placed axis's widest label is no longer the width its place was made for (new
    // points rescaled it): the layout is then run again, so that neighbours' labels keep apart.
    bool AxisLabelsOutgrown() const;
    void AutomaticBottomAxisFormat();

    // Cursors: their pixel columns (-1 until placed) and the plot they live in.
    int GetCursorPosition(int cursor) const { return cursor == 0 || cursor == 1 ? m_cursorX[cursor] : -1; }
    void SetCursorPosition(int cursor, int x);
    CRect GetPlotRect();
    int GetTrackingSerieIndex() const { return m_trackedSerie; }
    void SetTrackingSerie(int index);
    // The text of a cursor's label: "C1 : " and the time at its column.
    CString CursorLabel(int cursor);

    // Data stream and tag descriptions.
    void InitializeDataStream(CCharterDataStream* stream, int64_t start, int64_t end);
    void RequestDataStream();
    void InitializeTagInfoProvider(CTagInfoProvider* provider);
    CTagEditorSubDialog* CreateTagSubDialog(CDialog* parent);
    static int64_t TimeDoubleToLong(COleDateTime time);
    static double TimeLongToDouble(int64_t time);

    bool SettingsEqual(const CCharterGraph& other) const;
    // Applies every setting of `other` again to this chart and its component objects.
    void ApplySettings(const CCharterGraph& other);
    // Replaces the curves and axes by copies of `other`'s.
    void ReplaceCurvesAndAxes(const CCharterGraph& other);
    // States, panel, colours, curves and axes in the configuration archive. A read fills a
    // detached chart and takes it only when the whole record was read; the curves and axes
    // read show after Initialize.
    void Serialize(CArchive& ar) override;

    // Events of the component.
    void OnAfterDraw() override;
    void OnDblClick() override;
    void OnMouseDown(int button, int shift, int x, int y) override;
    void OnMouseMove(int shift, int x, int y) override;
    void OnMouseUp(int button, int shift, int x, int y) override;
    void OnResize() override;
    void OnScroll() override;
    void OnUndoZoom() override;
    void OnZoom() override;
    void OnGetSeriesMark(int series, int index, std::string& text) override;

    // Owner hooks: what the window adds around the logic.
    virtual void CurveChange() {}
    virtual void LegendRefresh() {}
    virtual void OnLegendRequest() {}
    virtual void OnContextMenu(CPoint) {}
    // The mouse's release asks for the context menu; the window shows it from a message of its
    // own (CCharter). Here, at once.
    virtual void RequestContextMenu(CPoint point) { OnContextMenu(point); }

protected:
    void RequestDataStream(int64_t start, int64_t end);
    void ResetDataStream();
    void SetTagInfo(int curve, CTagInfoProvider::CTagInfo& info);
    void ManualHorizontalScrollLeft();
    void ManualHorizontalScrollRight();
    void ManualHorizontalLongScrollLeft();
    void ManualHorizontalLongScrollRight();
    void ManualZoomPlus();
    void ManualZoomMoins();
    void ManualHorizontalZoomPlus();
    void ManualHorizontalZoomMoins();
    void ManualVerticalZoomPlus();
    void ManualVerticalZoomMoins();
    void ManualVerticalScrollUp();
    void ManualVerticalScrollDown();
    void ManualUndo();
    void ManualCursorLeftDeplacement(int cursor, int repeat);
    void ManualCursorRightDeplacement(int cursor, int repeat);
    static bool OverCursor(long x, long cursorX) { return x - cursorX < 10 && cursorX - x < 10; }
    void AttachCurves();
    // An empty chart whose time axis scales itself shows the current day (at Initialize only: an
    // undone zoom goes back to the stored range, which may be the user's).
    void ShowTodayWhenEmpty();
    void DrawCursors();

    CCharter* m_owner = nullptr;
    int m_trackedSerie = -1;
    int m_savedPointVisibility = 0;
    CCharterSeries m_series;
    CCharterAxes m_axes;
    CString m_panelTitle;
    COLORREF m_panelTitleColor = 0;
    COLORREF m_panelColor;
    COLORREF m_cursorsColor = 0;
    int m_autoZoom = 1, m_autoScroll = 1, m_verticalScroll = 0;
    bool m_showMSec = false;
    int m_positioning = 0;
    // The widest label each vertical axis was placed for (-1: not placed by the layout).
    std::vector<int> m_placedLabelWidths;
    CTagInfoProvider* m_provider = nullptr;
    CCharterDataStream* m_stream = nullptr;
    // Mouse and cursors.
    int m_cursorCount = 0;
    int m_cursorX[2] = {-1, -1};
    bool m_dragCursor[2] = {false, false};
    bool m_zoomDrag = false;
    CPoint m_zoomStart;
    bool m_scrollDrag = false;
    bool m_rightPressed = false;
    int m_pressY = 0, m_releaseY = 0;
    CPoint m_lastMouse;
    bool m_movingLeft = false;
    int m_hoverSerie = -1;
    long m_hoverPoint = -1;
    bool m_markShown = false;
    int m_markSerie = -1;
    long m_markPoint = -1;
    HCURSOR m_zoomCursors[2] = {nullptr, nullptr};

private:
    std::shared_ptr<const void> m_life = std::make_shared<int>(0);
    unsigned m_curveNumbering = 0;
};

// What a chart's frame holds across a wait (a menu, a dialog, a question), whose loop runs the
// host's messages: the form that hosts the chart may end there, the chart's window with it and
// maybe the chart itself, and the host may add or remove curves. After the wait the frame asks
// before it touches the chart again.
class CChartWait
{
public:
    explicit CChartWait(const CCharterGraph& chart)
        : m_life(chart.WatchLife()), m_chart(&chart), m_window(chart.GetSafeHwnd()),
          m_numbering(chart.GetCurveNumbering())
    {
    }
    // The chart still exists (it may have lost its window).
    bool Alive() const { return !m_life.expired(); }
    // The chart exists and so does the window it had: there is something to act on.
    bool Stands() const { return Alive() && (m_window == nullptr || ::IsWindow(m_window)); }
    // The chart stands and a curve index taken before the wait names the same curve.
    bool CurvesAsBefore() const { return Stands() && m_chart->GetCurveNumbering() == m_numbering; }

private:
    std::weak_ptr<const void> m_life;
    const CCharterGraph* m_chart;
    HWND m_window;
    unsigned m_numbering;
};

#endif

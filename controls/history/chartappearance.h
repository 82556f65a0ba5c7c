// How a history control shows its logged data: the chart, chronology and sampling controls share
// one control class and differ only in the appearance behind this class (the trend, list or table
// appearance). Every property, method, window event and download step that concerns the display
// goes through one of these fifty operations; the control never asks which appearance it has.
//
// A curve is addressed by the position of its logged tag in the control's collection, counted
// from 0: an appearance creates its curves in the order of the collection. Times are OLE dates
// with their status; colours are COLORREF values (the control translates OLE colours first,
// except the time axis colour, passed as it was set). Everything runs on the control's
// user-interface thread.
#ifndef QX_CONTROLS_HISTORY_CHARTAPPEARANCE_H
#define QX_CONTROLS_HISTORY_CHARTAPPEARANCE_H

#include "archive/cstring.h"
#include "base/windefs.h"
#include "com/variantarchive.h"
#include "ui/winuser.h"

class CDC;
class CWnd;
class CDynChartCtrl;

// The operations are numbered in comments; the numbers name them in the controls' code and docs.
class CBaseChart
{
public:
    CBaseChart() = default;
    CBaseChart(const CBaseChart&) = delete;
    CBaseChart& operator=(const CBaseChart&) = delete;

    virtual ~CBaseChart() = default; // 0: the control destroys its appearance through it

    // 1: from the control's window creation: 0 success, -1 makes the creation fail.
    virtual int Create(LPCREATESTRUCT create, CWnd* parent) = 0;
    // 2: from the control's drawing, before it draws its sunken edge around bounds.
    virtual void Redraw(CDC* dc, const RECT& bounds, const RECT& invalid) = 0;
    // 3: the size type of the control's size event and the area left for the display inside
    // the border and above the status bar, in the control's client coordinates.
    virtual void Resize(UINT sizeType, const RECT* area) = 0;
    // 4: once, after Create, SetPanelColor and SetShowMSec.
    virtual void Initialize() = 0;
    virtual void SetPanelColor(COLORREF color) = 0;               // 5: BackColor
    virtual void SetPanelTitle(const char* title) = 0;            // 6: Title set or loaded
    virtual CString GetPanelTitle() = 0;                          // 7: Title read or saved
    virtual void SetAutomaticZoomState(BOOL state) = 0;           // 8: AutomaticZoom
    virtual BOOL GetAutomaticZoomState() = 0;                     // 9
    virtual void SetAutomaticScrollState(BOOL state) = 0;         // 10: AutomaticScroll
    virtual BOOL GetAutomaticScrollState() = 0;                   // 11
    virtual void SetAutomaticVerticalScrollState(BOOL state) = 0; // 12: VerticalScroll
    virtual BOOL GetAutomaticVerticalScrollState() = 0;           // 13
    virtual void SetCursorsColor(COLORREF color) = 0;             // 14: CursorsColor
    virtual void SetCursorsState(int visibleCursors) = 0;         // 15: VisibleCursors
    virtual int GetCursorsState() = 0;                            // 16
    // 17: the span of the time axis in days (TimeScaleSize; before a download when the time scale
    // is not automatic).
    virtual void SetTimeScaleSize(double days) = 0;
    virtual void SetBottomAxisAutoScale(BOOL automatic) = 0; // 18: TimeScaleAutomatic
    virtual void Legend(BOOL show) = 0;                      // 19: DisplayLegend
    virtual BOOL Print() = 0;                                // 20: TRUE when printed
    virtual void Copy() = 0;                                 // 21
    virtual void Export() = 0;                               // 22: no control calls it
    virtual void CurveDeleteAllValues() = 0;                 // 23: before a new download's values
    // 24: a logged tag joins (the control passes kind 1); the index the curve was created under,
    // used only for the SetCurveStyle call that follows.
    virtual int AddCurve(int kind, const char* name, const char* description, bool analog) = 0;
    virtual void RemoveCurve(int index) = 0; // 25: a logged tag leaves
    // 26: FALSE before and TRUE after the series of calls that applies a logged tag's properties.
    virtual void SetAutoRepaint(BOOL repaint) = 0;
    virtual void SetCurveLineColor(int index, COLORREF color) = 0;              // 27: Color
    virtual void SetCurvePointVisibility(int index, BOOL visible) = 0;          // 28: ShowPoints
    virtual void SetCurveName(int index, const char* name) = 0;                 // 29: Name
    virtual void SetCurveDescription(int index, const char* description) = 0;   // 30: Description
    virtual void SetCurveValueOneText(int index, const char* text) = 0;         // 31: OnText
    virtual void SetCurveValueZeroText(int index, const char* text) = 0;        // 32: OffText
    virtual void SetCurveLineWidth(int index, long width) = 0;                  // 33: LineWidth
    virtual void SetCurveUnits(int index, const char* units) = 0;               // 34: Units
    virtual void SetCurveFormat(int index, int format) = 0;                     // 35: value format
    virtual void SetCurveAxisVisibility(int index, BOOL visible) = 0;           // 36: AxisPosition not 0
    virtual void SetCurveAxisRightSide(int index, BOOL right) = 0;              // 37: AxisPosition 2
    virtual void SetCurveAnalog(int index, BOOL analog) = 0;                    // 38: IsAnalog
    virtual void SetCurveAutoScale(int index, BOOL automatic) = 0;              // 39: ScaleAutomatic
    virtual void SetCurveMinMax(int index, double minimum, double maximum) = 0; // 40: ScaleMinimum, -Maximum
    // 41: every value a download or a chronology delivers.
    virtual void CurveAddValue(int index, COleDateTime time, double value) = 0;
    // 42: removal of one delivered value.
    virtual void CurveDeleteValue(int index, COleDateTime time, double value) = 0;
    virtual void OnBeginDownload() {}                   // 43: the download status becomes 2
    virtual void OnEndDownload() {}                     // 44: the download status becomes 3 or 5
    virtual void SetTimeScaleColor(COLORREF color) = 0; // 45: TimeScaleColor set or loaded
    virtual COLORREF GetTimeScaleColor() = 0;           // 46: TimeScaleColor read or saved
    // 47: right after AddCurve, with 2: the order of the curve's time values (0 none,
    // 1 ascending, 2 descending).
    virtual void SetCurveStyle(int index, int style) = 0;
    virtual void SetShowMSec(bool show) = 0; // 48: ShowMilliseconds
    virtual bool GetShowMSec() = 0;          // 49

    // Not numbered, never forwarded: around the calls 41 and 42 of one block of a download's
    // records (nested blocks count as one). A list shows what the block changed once, at its
    // end, rather than after every value.
    virtual void BeginValueBlock() {}
    virtual void EndValueBlock() {}

    // The control that owns the appearance: set by the control when it installs it.
    CDynChartCtrl* m_owner = nullptr;
};

// A block of values for an appearance (BeginValueBlock, EndValueBlock), closed also when a
// value throws.
class CChartValueBlock
{
public:
    explicit CChartValueBlock(CBaseChart* chart) : m_chart(chart)
    {
        if (m_chart)
            m_chart->BeginValueBlock();
    }
    ~CChartValueBlock()
    {
        if (m_chart)
            m_chart->EndValueBlock();
    }
    CChartValueBlock(const CChartValueBlock&) = delete;
    CChartValueBlock& operator=(const CChartValueBlock&) = delete;

private:
    CBaseChart* m_chart;
};

#endif

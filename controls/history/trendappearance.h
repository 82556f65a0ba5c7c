// The chart control's own appearance: each logged tag a curve of the trend chart library. It is
// the library's chart window and the control's appearance at once, so the chart's drawing,
// axes, cursors, zoom, legend, printing and copying come with it; almost every operation is one
// call of the chart.
#ifndef QX_CONTROLS_HISTORY_TRENDAPPEARANCE_H
#define QX_CONTROLS_HISTORY_TRENDAPPEARANCE_H

#include "history/chartappearance.h"

#include "charter.h"

class CMenu;

class CPellinXCharter : public CCharter, public CBaseChart
{
public:
    // The chart's child window id: the chart binds its handling of the component's events to it.
    static constexpr UINT kWindowId = 31110;
    // The library's "Configuration..." entry, which the control's chart does not offer.
    static constexpr UINT kConfigurationCommand = 32771;

    CPellinXCharter() = default;
    ~CPellinXCharter() override;

    int Create(LPCREATESTRUCT create, CWnd* parent) override;
    void Redraw(CDC* dc, const RECT& bounds, const RECT& invalid) override;
    void Resize(UINT sizeType, const RECT* area) override;
    // The chart's start; a time axis colour set before it is kept.
    void Initialize() override;
    void SetPanelColor(COLORREF color) override;
    void SetPanelTitle(const char* title) override;
    CString GetPanelTitle() override;
    void SetAutomaticZoomState(BOOL state) override;
    BOOL GetAutomaticZoomState() override;
    void SetAutomaticScrollState(BOOL state) override;
    BOOL GetAutomaticScrollState() override;
    void SetAutomaticVerticalScrollState(BOOL state) override;
    BOOL GetAutomaticVerticalScrollState() override;
    void SetCursorsColor(COLORREF color) override;
    void SetCursorsState(int visibleCursors) override;
    int GetCursorsState() override;
    // The time axis shows [now - days, now], now read from the clock at the call (local time).
    void SetTimeScaleSize(double days) override;
    void SetBottomAxisAutoScale(BOOL automatic) override;
    void Legend(BOOL show) override;
    BOOL Print() override;
    void Copy() override;
    void Export() override {}
    void CurveDeleteAllValues() override;
    // The analog flag decides the curve's kind; `kind` is not used.
    int AddCurve(int kind, const char* name, const char* description, bool analog) override;
    void RemoveCurve(int index) override;
    void SetAutoRepaint(BOOL repaint) override;
    void SetCurveLineColor(int index, COLORREF color) override;
    void SetCurvePointVisibility(int index, BOOL visible) override;
    void SetCurveName(int index, const char* name) override;
    void SetCurveDescription(int index, const char* description) override;
    void SetCurveValueOneText(int index, const char* text) override;
    void SetCurveValueZeroText(int index, const char* text) override;
    void SetCurveLineWidth(int index, long width) override;
    void SetCurveUnits(int index, const char* units) override;
    void SetCurveFormat(int, int) override {}
    void SetCurveAxisVisibility(int index, BOOL visible) override;
    void SetCurveAxisRightSide(int index, BOOL right) override;
    void SetCurveAnalog(int index, BOOL analog) override;
    void SetCurveAutoScale(int index, BOOL automatic) override;
    void SetCurveMinMax(int index, double minimum, double maximum) override;
    void CurveAddValue(int index, COleDateTime time, double value) override;
    // One point of that time and that value: a kept record of the same time stays.
    void CurveDeleteValue(int index, COleDateTime time, double value) override;
    void SetTimeScaleColor(COLORREF color) override;
    COLORREF GetTimeScaleColor() override;
    // The order of the curve's times (0 none, 1 ascending, 2 descending) and, for a digital
    // curve, the side of its steps: a curve whose times run newest first steps at the point's
    // own time. An index that names no curve throws CInvalidArgException.
    void SetCurveStyle(int index, int style) override;
    void SetShowMSec(bool show) override;
    bool GetShowMSec() override;

    // The chart's context menu without its configuration entry; then the owner control adds its
    // items, whose commands go to it (the chart's parent).
    void OnExtContextMenu(CMenu* menu, CWnd** target) override;
};

#endif

// The chart window seen by clients: the component's window subclassed by the chart, its tool
// bar, context menu and curves menu, commands and keys, and the configuration run's rules.
#ifndef QX_CHART_CHARTER_H
#define QX_CHART_CHARTER_H

#include "chartergraph.h"
#include "toolbarchart.h"

#include <memory>
#include <string>
#include <utility>

class CMenu;
class CConfig;
class CDialogDataView;
class CExpFrame;

// Command ids of the tool bar and the menus.
enum : UINT {
    ID_CHART_VSCROLL_UP = 32796,
    ID_CHART_VSCROLL_DOWN = 32797,
    ID_CHART_SCROLL_LEFT = 32798,
    ID_CHART_SCROLL_RIGHT = 32799,
    ID_CHART_LONG_SCROLL_LEFT = 32800,
    ID_CHART_LONG_SCROLL_RIGHT = 32801,
    ID_CHART_ZOOM_IN = 32802,
    ID_CHART_ZOOM_OUT = 32803,
    ID_CHART_LEGEND = 32807,
    ID_CHART_CURSORS_0 = 32809,
    ID_CHART_CURSORS_1 = 32810,
    ID_CHART_CURSORS_2 = 32811,
    ID_CHART_TRACKING = 32812,
    ID_CHART_POINTS_MENU = 32816,
    ID_CHART_PRINT = 32820,
    ID_CHART_COPY = 32821,
    ID_CHART_DATA_VIEW = 32822,
    ID_CHART_SHOW_MSEC = 32824,
    ID_MENU_CONFIGURATION = 32771,
    ID_MENU_LEGEND = 32772,
    ID_MENU_CURSORS_0 = 32779,
    ID_MENU_CURSORS_1 = 32780,
    ID_MENU_CURSORS_2 = 32781,
    ID_MENU_DATA_VIEW = 32823,
};

// Posted by the chart to itself for what waits on the operator (its context menu: wParam 0, lParam
// the point; a tool bar command that opens a menu or a dialog or prints: wParam the command): the
// wait runs from a message of its own, with no frame of the input that asked for it above it,
// since the host may end the chart's form, and delete the chart, in the wait's loop.
constexpr UINT WM_CHART_WAIT = WM_APP + 0x3A0;

// The legend's columns: shown and enabled flags, widths and titles.
struct LegendSubItemConf
{
    int shown[7] = {1, 1, 0, 0, 0, 0, 0};
    int enabled[7] = {1, 1, 1, 1, 1, 1, 1};
    int width[7] = {80, 80, 80, 80, 80, 80, 80};
    CString title[7];
};

class QX_EXPORT CCharter : public CCharterGraph
{
    DECLARE_SERIAL(CCharter)
public:
    CCharter();
    ~CCharter() override;

    BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;
    void SetSizeAndPosition(int x, int y, int cx, int cy);
    void Initialize();
    BOOL IsInitialized() const { return m_initialized; }
    void GainFocus();
    void RedrawWindows();

    void SetShowMSec(bool show) override;
    void OnContextMenu(CPoint point) override;
    void RequestContextMenu(CPoint point) override;
    // Called with the context menu before it shows: a derived chart may add items and name the
    // window their commands go to (null: the chart's parent).
    virtual void OnExtContextMenu(CMenu* menu, CWnd** target);
    virtual LRESULT ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    void AddValue(int n, COleDateTime time, double value);
    void AddValue(int n, int64_t time, double value);
    int AddSerie(DWORD tag, LPCSTR name, LPCSTR description, bool analog);

    void OnCommand(UINT wParam);
    void OnKeyDown(UINT key, UINT repeat);
    void SeriePointsContextMenu();
    void SetTrackingSerieIndex();

    // The legend window: closed, `show` 1 or any other value opens it; open, 1 keeps it and any
    // other value closes it.
    void Legend(int show);
    BOOL IsLegendOpen() const { return m_legend != nullptr; }
    CExpFrame* GetLegendFrame() const { return m_legend; }
    // The legend's frame is gone.
    void LegendClosed();
    // The columns shown for a cursor count, and the legend rebuilt.
    void LegendSetActiveSubItem(int cursors);
    // The legend's caption after "Legend" and four blanks.
    void LegendCursorsPosition(const CString& text);
    void LegendCurveListRefreshCursors();
    void MemRectLegendFrameSize(const CRect& rect) { m_legendRect = rect; }
    LegendSubItemConf& GetLegendSubItemConf() { return m_legendConf; }
    const LegendSubItemConf& GetLegendSubItemConf() const { return m_legendConf; }
    void LegendRefresh() override;
    virtual void Configuration();
    // Opens the data view on the chart's points (modal).
    virtual void DataView();
    // Opens the picture export (modal).
    virtual void Copy();
    // Prints the chart on the default printer, without a dialog; a failure is shown in a box.
    BOOL Print();
    // Why the last print asked for failed (where it was to go and the system's reason), taken
    // once; empty when it printed, was refused to a script past its boxes, or none was asked.
    std::string TakePrintFailure() { return std::exchange(m_printFailure, std::string()); }
    void CurveChange() override;
    void SetCursorsState(int count) override;

    // After a configuration sheet closed with `result` (IDOK, IDCANCEL, 3, or anything else
    // when it could not show): keeps, re-initialises or restores the chart against `backup`.
    void ConfigurationDone(const CCharterGraph& backup, INT_PTR result);
    // The legend's frame and columns, then the chart's settings; a failed read changes nothing.
    void Serialize(CArchive& ar) override;
    CRect GetLegendRect() const { return m_legendRect; }
    void SetLegendRect(const CRect& rect) { m_legendRect = rect; }
    BOOL GetGlobalChange() const { return m_globalChange; }
    // The open configuration sheet, null while none is.
    CConfig* GetConfig() const { return m_config; }
    // Sets the curve selected in the open sheet up from the tag its tag editor page holds.
    void TagInfoChange();
    CToolBarChart* GetToolBar() { return m_toolBar.get(); }
    LegendSubItemConf& GetLegendConf() { return m_legendConf; }
    void OnLegendRequest() override { Legend(1); }

    static const UINT kColours[8];
    // The user's date, time and number settings as the component takes them.
    static ChartLocale UserChartLocale();

private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void DrawPointsMenuItem(const DRAWITEMSTRUCT& item);

    WNDPROC m_previousProc = nullptr;
    std::string m_printFailure;
    std::unique_ptr<CToolBarChart> m_toolBar;
    BOOL m_initialized = FALSE;
    BOOL m_globalChange = FALSE;
    CConfig* m_config = nullptr;
    CDialogDataView* m_dataView = nullptr; // while the data view is up
    int m_analogCount = 0;
    CExpFrame* m_legend = nullptr; // deletes itself with its window
    bool m_pointsMenuOpen = false; // the curves menu is shown: its items are drawn here
    CRect m_legendRect;
    LegendSubItemConf m_legendConf;
};

#endif

// The chart's configuration sheet: the panel page (title, colours, states, the time axis range
// in date and time pickers), the series page (the curves in a list, adding and removing, colour,
// points, line width, axis side) with its curve editor (the built-in one or the tag provider's
// page), and the axis scale dialog. Every control changes the live chart at once; the
// configuration run keeps the backup that Cancel restores.
#ifndef QX_CHART_CHARTCONFIGSHEET_H
#define QX_CHART_CHARTCONFIGSHEET_H

#include "charter.h"

#include "ui/listview.h"
#include "ui/propsheet.h"

class CCharterGraph;
class CTagEditorSubDialog;

// Templates and controls of the chart's bundle.
enum : UINT {
    IDS_CONFIG_CAPTION = 8001,
    IDS_CONFIG_REMOVE_SERIE = 8005,
    IDD_CONFIG_PANEL = 8003,
    IDD_CONFIG_SERIES = 8004,
    IDD_AXIS_SCALE = 8006,
    IDD_CONFIG_SERIES_SUB = 8019,
    IDC_CONFIG_AUTO_ZOOM = 8010,
    IDC_CONFIG_AUTO_SCROLL = 8011,
    IDC_CONFIG_TITLE = 8012,
    IDC_CONFIG_VERTICAL_SCROLL = 8013,
    IDC_CONFIG_TIME_AUTO = 8020, // also the axis scale's "Automatic"
    IDC_AXIS_MAXIMUM = 8021,
    IDC_AXIS_MINIMUM = 8022,
    IDC_CONFIG_TITLE_COLOR = 8025,
    IDC_CONFIG_PANEL_COLOR = 8027,
    IDC_CONFIG_CURSORS_COLOR = 8029,
    IDC_CONFIG_FROM_DATE = 8031,
    IDC_CONFIG_FROM_TIME = 8032,
    IDC_CONFIG_TO_DATE = 8033,
    IDC_CONFIG_TO_TIME = 8034,
    IDC_CONFIG_SERIES_LIST = 8048,
    IDC_CONFIG_ADD = 8049,
    IDC_CONFIG_REMOVE = 8050,
    IDC_CONFIG_NAME = 8051,
    IDC_CONFIG_COLOR = 8052,
    IDC_CONFIG_DESCRIPTION = 8053,
    IDC_CONFIG_WIDTH = 8054,
    IDC_CONFIG_WIDTH_SPIN = 8055,
    IDC_CONFIG_SCALE = 8056,
    IDC_CONFIG_TEXT0 = 8060,
    IDC_CONFIG_TEXT1 = 8061,
    IDC_CONFIG_ANALOG = 8062,
    IDC_CONFIG_UNITS = 8063,
    IDC_CONFIG_POINTS = 8064,
    IDC_CONFIG_AXIS_LEFT = 8094,
    IDC_CONFIG_AXIS_RIGHT = 8095,
    IDC_CONFIG_AXIS_NONE = 8096,
    IDC_CONFIG_EDITOR_PLACE = 8098,
    IDC_AXIS_CLOSE = 8,
};

// The axis scale of one curve (dialog 8006).
class QX_EXPORT CDialogAxisScale : public CDialog
{
public:
    CDialogAxisScale(CCharterGraph& chart, int curve, CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* dx) override;

    double m_maximum = 0;
    double m_minimum = 0;

private:
    void EnableEdits();
    CCharterGraph& m_chart;
    int m_curve;
    // The chart's curve numbering when the dialog opened.
    unsigned m_numbering;
    bool m_filling = false;
};

// The built-in curve editor (dialog 8019, a child of the series page).
class QX_EXPORT CConfigSeriesSub : public CDialog
{
public:
    CConfigSeriesSub(CCharterGraph& chart, CWnd* parent);

    // Shows a curve (-1: none, every control disabled).
    void ShowCurve(int curve);
    int GetCurve() const { return m_curve; }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Its keys go to the sheet, which moves through its controls with the page's.
    BOOL PreTranslateMessage(MSG* msg) override { return CWnd::PreTranslateMessage(msg); }

private:
    void EnableControls();
    CCharterGraph& m_chart;
    int m_curve = -1;
    bool m_filling = false;
};

class QX_EXPORT CConfigPanel : public CPropertyPage
{
public:
    explicit CConfigPanel(CCharterGraph& chart);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void DoDataExchange(CDataExchange* dx) override;

    CString m_title;
    int m_autoScroll = 0;
    int m_autoZoom = 0;
    int m_timeAuto = 0;
    int m_verticalScroll = 0;

private:
    void FillPickers();
    void EnablePickers();
    void PickerChanged();
    bool ChooseColor(long& color);
    CCharterGraph& m_chart;
    bool m_filling = false;
};

class QX_EXPORT CConfigSeries : public CPropertyPage
{
public:
    explicit CConfigSeries(CCharterGraph& chart);
    ~CConfigSeries() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void DoDataExchange(CDataExchange* dx) override;

    // The chart's curves changed: the selected row and the curve's data are shown again.
    void CurveChange();
    // 1 with the selected curve and the tag of the provider's page; 0 without either.
    int GetSerieIndexAndTag(int* index, DWORD* tag);
    int GetSelectedCurve() const { return m_selected; }
    CTagEditorSubDialog* GetTagEditor() const { return m_tagEditor; }
    CConfigSeriesSub* GetBuiltInEditor() const { return m_builtIn.get(); }

    int m_width = 1;

private:
    void SelectCurve(int curve);
    void ShowCurveData();
    void EnableControls();
    void AddCurve();
    void RemoveCurve();
    void WidthChanged();
    void SetRow(int row);
    CCharterGraph& m_chart;
    int m_selected = -1;
    // The chart's curve numbering when the curve was selected.
    unsigned m_selectedNumbering = 0;
    CListCtrl m_list;
    CTagEditorSubDialog* m_tagEditor = nullptr;
    std::unique_ptr<CConfigSeriesSub> m_builtIn;
    bool m_filling = false;
};

class QX_EXPORT CConfig : public CPropertySheet
{
public:
    explicit CConfig(CCharterGraph& chart);

    void CurveChange() { m_series.CurveChange(); }
    int GetSerieIndexAndTag(int* index, DWORD* tag) { return m_series.GetSerieIndexAndTag(index, tag); }
    CConfigPanel& GetPanelPage() { return m_panel; }
    CConfigSeries& GetSeriesPage() { return m_series; }

private:
    CConfigPanel m_panel;
    CConfigSeries m_series;
};

#endif

// The chart's tool bar: a flat strip of buttons across the top of the chart window, its
// tracking combo (the curve the cursors snap to) and its "Show milliseconds" check box.
#ifndef QX_CHART_TOOLBARCHART_H
#define QX_CHART_TOOLBARCHART_H

#include "ui/controls.h"
#include "ui/toolbar.h"

class CCharter;

class QX_EXPORT CToolBarChart : public CToolBar
{
public:
    static constexpr UINT kId = AFX_IDW_TOOLBAR;
    static constexpr int kHeight = 29;

    explicit CToolBarChart(CCharter* chart) : m_chart(chart) {}
    // The tool bar as a child of the chart window: its buttons and pictures, the combo and the
    // check box over their places.
    BOOL Create(CWnd* parent);
    CRect GetButtonRect(UINT id) const;
    void SetPressed(UINT id, bool pressed);
    bool IsPressed(UINT id) const;
    // Shows the cursor count on its three buttons; the combo works with 1 or 2 cursors.
    void SetCursorButtons(int count);
    CCharter* GetChart() const { return m_chart; }
    CComboBox& GetCombo() { return m_combo; }
    CButton& GetCheck() { return m_check; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Places the combo and the check box for a bar this wide (0: as wide as its buttons).
    void Arrange(int barWidth);
    void DrawComboItem(const DRAWITEMSTRUCT& item);
    CCharter* m_chart;
    CComboBox m_combo;
    CButton m_check;
    int m_checkWidth = 150;
};

#endif

// The chart's tool bar: a flat strip of buttons across the top of the chart window, its
// tracking combo (the curve the cursors snap to) and its "Show milliseconds" check box.
#ifndef QX_CHART_TOOLBARCHART_H
#define QX_CHART_TOOLBARCHART_H

#include "ui/controls.h"
#include "ui/wnd.h"

#include <vector>

class CCharter;

class QX_EXPORT CToolBarChart : public CWnd
{
public:
    static constexpr UINT kId = 0xE800;
    static constexpr int kHeight = 29;
    struct Button
    {
        UINT id; // 0: a separator
        int width;
        bool pressed = false;
        CRect rect;
    };

    explicit CToolBarChart(CCharter* chart) : m_chart(chart) {}
    BOOL Create(CWnd* parent);
    // Buttons in order; the combo and the check box stand over positions 8 and 19.
    const std::vector<Button>& GetButtons() const { return m_buttons; }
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
    void Paint();
    CCharter* m_chart;
    std::vector<Button> m_buttons;
    CComboBox m_combo;
    CButton m_check;
};

#endif

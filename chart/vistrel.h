// The charting component as the trend chart sees it: the component's window, created by the
// chart's class id, and the wrappers through which clients reach its series and the time axis
// pen.
#ifndef QX_CHART_VISTREL_H
#define QX_CHART_VISTREL_H

#include "chartctl/chartctl.h"

#include "archive/object.h"

struct CCreateContext;

// Makes the library's resources and classes known to the module that loads it; called once by
// the client at start (again does nothing).
extern "C" QX_EXPORT void InitVistrelDLL();

// The pen of the time axis: clients read and set the time axis colour through it.
class QX_EXPORT CPen1
{
public:
    explicit CPen1(CChartAxis* axis = nullptr) : m_axis(axis) {}
    unsigned long GetColor() const { return m_axis ? m_axis->GetPenColor() : 0; }
    void SetColor(unsigned long color)
    {
        if (m_axis)
            m_axis->SetPenColor(COLORREF(color));
    }

private:
    CChartAxis* m_axis;
};

class QX_EXPORT CVistrel : public CChartControl
{
    DECLARE_DYNAMIC(CVistrel)
public:
    // The class id the chart creates its component by.
    static const char* const kClassId;
    // The child window id the chart's handling of the component's events is bound to.
    static constexpr UINT kChartId = 31110;

    CVistrel() = default;
    // Both forms create the component's window as a child of `parent` with `style` and `id`; the
    // name and the rectangle are the caller's wish only: the window starts empty at (0, 0).
    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, CCreateContext* context = nullptr);
    BOOL Create(LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return Create(nullptr, windowName, style, rect, parent, id);
    }

    // A series' time order (0 none, 1 ascending, other descending) and its stairs; nothing or
    // 0 for a series that does not exist.
    void SetSeriesXOrder(int series, int order);
    int GetSeriesXOrder(int series);
    void SetSeriesStairs(int series, BOOL stairs);
    BOOL GetSeriesStairs(int series);
    CPen1 GetBottomAxisPen() { return CPen1(&BottomAxis()); }
};

#endif

// The component's window as the chart creates it.
#include "vistrel.h"

IMPLEMENT_DYNAMIC(CVistrel, CWnd)

const char* const CVistrel::kClassId = "{008BBE7E-C096-11D0-B4E3-00A0C901D681}";

BOOL CVistrel::Create(LPCSTR, LPCSTR, DWORD style, const RECT&, CWnd* parent, UINT id, CCreateContext*)
{
    // The chart places its window itself (SetSizeAndPosition), whatever the caller asked for.
    return CChartControl::Create(style, CRect(0, 0, 0, 0), parent, id);
}

void CVistrel::SetSeriesXOrder(int series, int order)
{
    if (CChartSeries* s = Series(series))
        s->SetOrder(order == 0 ? kChartOrderNone
                               : (order == 1 ? kChartOrderAscending : kChartOrderDescending));
}

int CVistrel::GetSeriesXOrder(int series)
{
    CChartSeries* s = Series(series);
    return s ? s->GetOrder() : 0;
}

void CVistrel::SetSeriesStairs(int series, BOOL stairs)
{
    if (CChartSeries* s = Series(series))
        s->SetStairs(stairs != FALSE);
}

BOOL CVistrel::GetSeriesStairs(int series)
{
    CChartSeries* s = Series(series);
    return s && s->GetStairs() ? TRUE : FALSE;
}

// histdemo's appearance: keeps the points of every curve as the control gives and takes them,
// and draws nothing. What it holds is what a dump prints, curve by curve in time order (equal
// times in the order they came).
#ifndef QX_TOOLS_HISTDEMO_HISTAPPEARANCE_H
#define QX_TOOLS_HISTDEMO_HISTAPPEARANCE_H

#include "history/chartappearance.h"

#include <algorithm>
#include <vector>

class CHistDumpAppearance : public CBaseChart
{
public:
    struct SPoint
    {
        int curve;
        double time;
        double value;
    };

    std::vector<SPoint> Points() const
    {
        std::vector<SPoint> points;
        for (size_t curve = 0; curve < m_curves.size(); ++curve)
            for (const SPoint& point : m_curves[curve])
                points.push_back({int(curve), point.time, point.value});
        std::stable_sort(points.begin(), points.end(), [](const SPoint& a, const SPoint& b) {
            return a.curve != b.curve ? a.curve < b.curve : a.time < b.time;
        });
        return points;
    }

    int Create(LPCREATESTRUCT, CWnd*) override { return 0; }
    void Redraw(CDC*, const RECT&, const RECT&) override {}
    void Resize(UINT, const RECT*) override {}
    void Initialize() override {}
    void SetPanelColor(COLORREF) override {}
    void SetPanelTitle(const char* title) override { m_title = title ? title : ""; }
    CString GetPanelTitle() override { return m_title; }
    void SetAutomaticZoomState(BOOL) override {}
    BOOL GetAutomaticZoomState() override { return FALSE; }
    void SetAutomaticScrollState(BOOL) override {}
    BOOL GetAutomaticScrollState() override { return FALSE; }
    void SetAutomaticVerticalScrollState(BOOL) override {}
    BOOL GetAutomaticVerticalScrollState() override { return FALSE; }
    void SetCursorsColor(COLORREF) override {}
    void SetCursorsState(int) override {}
    int GetCursorsState() override { return 0; }
    void SetTimeScaleSize(double) override {}
    void SetBottomAxisAutoScale(BOOL) override {}
    void Legend(BOOL) override {}
    void Print() override {}
    void Copy() override {}
    void Export() override {}
    void CurveDeleteAllValues() override
    {
        for (std::vector<SPoint>& curve : m_curves)
            curve.clear();
    }
    int AddCurve(int, const char*, const char*, bool) override
    {
        m_curves.emplace_back();
        return int(m_curves.size()) - 1;
    }
    void RemoveCurve(int index) override
    {
        if (index >= 0 && size_t(index) < m_curves.size())
            m_curves.erase(m_curves.begin() + index);
    }
    void SetAutoRepaint(BOOL) override {}
    void SetCurveLineColor(int, COLORREF) override {}
    void SetCurvePointVisibility(int, BOOL) override {}
    void SetCurveName(int, const char*) override {}
    void SetCurveDescription(int, const char*) override {}
    void SetCurveValueOneText(int, const char*) override {}
    void SetCurveValueZeroText(int, const char*) override {}
    void SetCurveLineWidth(int, long) override {}
    void SetCurveUnits(int, const char*) override {}
    void SetCurveFormat(int, int) override {}
    void SetCurveAxisVisibility(int, BOOL) override {}
    void SetCurveAxisRightSide(int, BOOL) override {}
    void SetCurveAnalog(int, BOOL) override {}
    void SetCurveAutoScale(int, BOOL) override {}
    void SetCurveMinMax(int, double, double) override {}
    void CurveAddValue(int index, COleDateTime time, double value) override
    {
        if (index >= 0 && size_t(index) < m_curves.size())
            m_curves[size_t(index)].push_back({index, time.m_dt, value});
    }
    void CurveDeleteValue(int index, COleDateTime time, double value) override
    {
        if (index < 0 || size_t(index) >= m_curves.size())
            return;
        std::vector<SPoint>& curve = m_curves[size_t(index)];
        auto found = std::find_if(curve.begin(), curve.end(),
                                  [&](const SPoint& p) { return p.time == time.m_dt && p.value == value; });
        if (found != curve.end())
            curve.erase(found);
    }
    void SetTimeScaleColor(COLORREF color) override { m_timeColor = color; }
    COLORREF GetTimeScaleColor() override { return m_timeColor; }
    void SetCurveStyle(int, int) override {}
    void SetShowMSec(bool show) override { m_showMSec = show; }
    bool GetShowMSec() override { return m_showMSec; }

private:
    std::vector<std::vector<SPoint>> m_curves;
    CString m_title;
    COLORREF m_timeColor = 0;
    bool m_showMSec = false;
};

#endif

// histdemo's appearance: the chart control's own trend appearance, which draws the curves as the
// control shows them, keeping besides the points of every curve as the control gives and takes
// them. What it keeps is what a dump prints, curve by curve in time order (equal times in the
// order they came); what the chart draws is what a picture shows.
#ifndef QX_TOOLS_HISTDEMO_HISTAPPEARANCE_H
#define QX_TOOLS_HISTDEMO_HISTAPPEARANCE_H

#include "history/trendappearance.h"

#include <algorithm>
#include <vector>

class CHistDumpAppearance : public CPellinXCharter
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

    void CurveDeleteAllValues() override
    {
        for (std::vector<SPoint>& curve : m_curves)
            curve.clear();
        CPellinXCharter::CurveDeleteAllValues();
    }
    int AddCurve(int kind, const char* name, const char* description, bool analog) override
    {
        const int index = CPellinXCharter::AddCurve(kind, name, description, analog);
        if (index >= 0 && size_t(index) >= m_curves.size())
            m_curves.resize(size_t(index) + 1);
        return index;
    }
    void RemoveCurve(int index) override
    {
        if (index >= 0 && size_t(index) < m_curves.size())
            m_curves.erase(m_curves.begin() + index);
        CPellinXCharter::RemoveCurve(index);
    }
    void CurveAddValue(int index, COleDateTime time, double value) override
    {
        if (index >= 0 && size_t(index) < m_curves.size())
            m_curves[size_t(index)].push_back({index, time.m_dt, value});
        CPellinXCharter::CurveAddValue(index, time, value);
    }
    void CurveDeleteValue(int index, COleDateTime time, double value) override
    {
        if (index >= 0 && size_t(index) < m_curves.size()) {
            std::vector<SPoint>& curve = m_curves[size_t(index)];
            auto found = std::find_if(curve.begin(), curve.end(),
                                      [&](const SPoint& p) { return p.time == time.m_dt && p.value == value; });
            if (found != curve.end())
                curve.erase(found);
        }
        CPellinXCharter::CurveDeleteValue(index, time, value);
    }

private:
    std::vector<std::vector<SPoint>> m_curves;
};

#endif

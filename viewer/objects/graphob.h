// The XY and trend graph: CGraphOb draws a framed plot area with a dotted grid, axis labels and
// a curve of sampled points; CGraphRt, its run-time form, samples the next point from formulas
// at every update pass, takes its axis limits from formulas and rescales Y in 1-2-5 steps from
// its zoom hot spot.
#ifndef QX_OBJECTS_GRAPHOB_H
#define QX_OBJECTS_GRAPHOB_H

#include "model/object/hyperob.h"
#include "objects/valuebinding.h"

#include <deque>

// Type name (and kind id) of the run-time graph.
constexpr UINT IDS_TYPENAME_GRAPH = 60458;

// The most points a graph keeps; the oldest go first. A curve is sampled once per update pass,
// so this is hours of a trend, and what a form decides cannot exhaust the viewer.
constexpr size_t kMaxGraphPoints = 10000;
// Grid intervals drawn at most per axis, whatever a form or script sets.
constexpr LONG kMaxGraphDivisions = 1000;

// One sampled point.
class CXyPoint : public CObject
{
    DECLARE_DYNAMIC(CXyPoint)
public:
    CXyPoint(double x = 0.0, double y = 0.0) : m_x(x), m_y(y) {}
    double m_x;
    double m_y;
};

class CGraphOb : public CHyperOb
{
    DECLARE_SERIAL(CGraphOb)
public:
    enum {
        DISPID_POINTCOLOR = 1329,
        DISPID_CONNECTPOINTS = 1330,
        DISPID_CLOCKWISE = 1331,
        DISPID_RUNCHANGE = 1332,
        DISPID_POINTWIDTH = 1333,
        DISPID_XDIVISIONS = 1334,
        DISPID_YDIVISIONS = 1335,
    };
    enum { kVersion = 0 };
    // Legacy markers of records without a tag.
    static constexpr DWORD kMarkerClockwise = 0x55555555u;

    CGraphOb();
    ~CGraphOb() override;

    // Version 0: divisions (WORDs), Clockwise, BackColor, ForeColor, PointColor (DWORDs),
    // PointWidth (WORD), ConnectPoints (DWORD), the font. Without a tag the old layout with its
    // optional markers (limits included).
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // Deletes every point; TRUE when there were any.
    BOOL ClearData() override;
    void Draw(CDC* dc) override;
    // Blue when the colour is -1.
    BOOL GetForeColor(COLORREF& color) override;
    // Called after the axes and before the points.
    virtual void DrawExtra(CDC*, const CRect&) {}

    // Appends a point, dropping the oldest beyond kMaxGraphPoints.
    void AddPoint(double x, double y);
    const std::deque<CXyPoint>& GetPoints() const { return m_points; }
    // Where a value lands in logical units (after a drawing pass fixed the scale); FALSE when it
    // lies outside the plot rectangle (edges included) or is not a number.
    BOOL MapPoint(double x, double y, CPoint& point) const;
    // The plot rectangle of the last drawing, in logical units.
    CRect GetPlotRect() const;
    // Draws one point by the mark rule, connecting it to the previous one.
    void DrawPoint(CDC* dc, const CXyPoint& point);

    double m_xMin = 0.0;
    double m_yMin = -0.5;
    double m_xMax = 1.0;
    double m_yMax = 0.5;
    COLORREF m_pointColor = 0;
    LONG m_pointWidth = 1;
    LONG m_connectPoints = 1;
    LONG m_xDivisions = 2;
    LONG m_yDivisions = 2;
    LONG m_clockwise = 1;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // The scale from the plot rectangle (relative to origin) and the limits.
    void ComputeScale(const CRect& plot, CPoint origin);

    std::deque<CXyPoint> m_points;
    // Scale of the last drawing: logical x = floor(sx * X + ox + 0.5) + origin.x.
    CRect m_plot;
    CPoint m_origin;
    double m_sx = 1.0;
    double m_ox = 0.0;
    double m_sy = 1.0;
    double m_oy = 0.0;
    BOOL m_scaled = FALSE;
    // The previous point of the curve being drawn.
    CPoint m_previous;
    BOOL m_previousInside = FALSE;

private:
    void DrawAxes(CDC* dc, const CRect& object, const LOGFONT& font);
    HRESULT DispRunChange();
};

class CGraphRt : public CGraphOb
{
    DECLARE_SERIAL(CGraphRt)
public:
    enum {
        DISPID_XMINEQ = 1345,
        DISPID_XMAXEQ = 1346,
        DISPID_YMINEQ = 1347,
        DISPID_YMAXEQ = 1348,
    };
    enum { kVersion = 2 };

    CGraphRt();
    ~CGraphRt() override;

    // Version 2: the eight formulas. Versions 0 and 1 and no tag: six kinds and six texts, then
    // the conditions' kinds as the version has them.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // Limits, clearing and sampling; TRUE when the graph must be repainted.
    BOOL PumpData(int flag) override;
    void BindScripts() override;
    // Exchanges the four limit formulas with another graph's.
    BOOL ExchangeState(CHyperBaseOb* other) override;
    void RegisterName(BOOL remove) override;
    void GetScriptList(CScriptList& list) override;
    CString GetTypeName() const override;
    // The zoom hot spot while both Y limits are constants.
    void UpdateHotSpots() override;
    // Zoom: the upper half halves the Y range, the lower half doubles it, in 1-2-5 steps.
    BOOL OnHotSpot(UINT commandId, CHotSpotOb* hotSpot, int x, int y, UINT message) override;
    // Rescales the Y limits in one direction (-1 in, +1 out) and writes them as constants.
    void Zoom(int direction);

    CBasicRun m_xValue;
    CBasicRun m_yValue;
    CBasicRun m_xMinEq;
    CBasicRun m_yMinEq;
    CBasicRun m_xMaxEq;
    CBasicRun m_yMaxEq;
    CBasicRun m_sampleEq;
    CBasicRun m_clearEq;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    // The six value and limit formulas in record order.
    CBasicRun* ValueFormulas(int index);
    HRESULT GetXMinEq(double* value);
    HRESULT SetXMinEq(double value);
    HRESULT GetXMaxEq(double* value);
    HRESULT SetXMaxEq(double value);
    HRESULT GetYMinEq(double* value);
    HRESULT SetYMinEq(double value);
    HRESULT GetYMaxEq(double* value);
    HRESULT SetYMaxEq(double value);
    HRESULT SetLimit(CBasicRun& formula, double& limit, double value);
    // The eight formulas with their caption ids and types, in script-list order.
    CFormulaSet m_formulas;
    // Draws a point just added at once on the view's client DC.
    void DrawNewPoint();
};

#endif

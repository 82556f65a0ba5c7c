// The chart's curves: the settings of one series of the component and the measuring cursors'
// values on it, and the ordered collection of a chart's curves.
#ifndef QX_CHART_CHARTERSERIE_H
#define QX_CHART_CHARTERSERIE_H

#include "vistrel.h"

#include "archive/cstring.h"
#include "com/variantarchive.h"

#include <vector>

class CTimeFormatInfo;

typedef int SeriesClassEnum;
typedef int BarStyleEnum;

// What the measuring cursors read on one curve.
struct SerieCursorsData
{
    int exact[2] = {0, 0};      // the cursor stands on a point's pixel column
    int outOfRange[2] = {0, 0}; // the cursor lies outside the curve's points
    int index[2] = {0, 0};      // the point at or before the cursor
    double value[2] = {0, 0};
    double time[2] = {0, 0};
    CString valueText[2];
    CString minText, maxText, diffText;
};

class QX_EXPORT CCharterSerie : public CObject
{
    DECLARE_SERIAL(CCharterSerie)
public:
    CCharterSerie(SeriesClassEnum cls = 0, BarStyleEnum style = 0, bool flag = false);
    // A detached copy of every setting (not the component's series).
    CCharterSerie(const CCharterSerie& other);
    CCharterSerie& operator=(const CCharterSerie&) = delete;

    // Binds the curve to a new series of the component and applies every setting.
    virtual void Initialize(CVistrel* chart, int index);

    void SetName(const CString& text) { m_name = text; }
    CString GetName() const { return m_name; }
    void SetUnits(const CString& text) { m_units = text; }
    CString GetUnits() const { return m_units; }
    void SetDescription(const CString& text) { m_description = text; }
    CString GetDescription() const { return m_description; }
    void SetValueZeroText(const CString& text) { m_zeroText = text; }
    CString GetValueZeroText() const { return m_zeroText; }
    void SetValueOneText(const CString& text) { m_oneText = text; }
    CString GetValueOneText() const { return m_oneText; }
    void SetTag(DWORD tag) { m_tag = tag; }
    DWORD GetTag() const { return m_tag; }
    void SetLineWidth(int width);
    int GetLineWidth() const { return m_lineWidth; }
    void SetPointVisibility(int visible);
    int GetPointVisibility() const { return m_pointVisibility; }
    void SetDigital(int digital);
    int GetDigital() const { return m_digital; }
    void SetLineColor(long color);
    long GetLineColor() const { return long(m_lineColor); }
    void SetValueFormat(const CString& format);
    CString GetValueFormat() const { return m_valueFormat; }
    void SetMarksVisibility(int visible);
    int GetMarksVisibility() const { return m_marksVisibility; }
    // A negative offset is refused; the stored points move from the old offset to the new one.
    void SetOffset(double offset);
    double GetOffset() const { return m_offset; }
    void SetXOrder(int order);
    int GetXOrder() const;
    // Which side of its points a digital curve steps on: inverted, the step stands at the
    // point's own time (a curve whose times run newest first); else at the next point's. An
    // analog curve keeps the setting and draws no steps.
    void SetInvertedStairs(bool inverted);
    bool GetInvertedStairs() const { return m_invertedStairs; }
    void SetShowMSec(bool show) { m_showMSec = show; }
    bool GetShowMSec() const { return m_showMSec; }

    // Points: a time (days since 30 December 1899, local) and a value, the offset added.
    void AddValue(COleDateTime time, double value);
    void DeleteValue(COleDateTime time);
    // Removes one point of that time whose value is `value` (NaN matches NaN); false when the
    // curve has none.
    bool DeleteValue(COleDateTime time, double value);
    void DeleteAllValues();
    long GetValueCount() const;
    double GetXValue(long index) const;
    void GetXValueText(long index, CString* text) const;
    void GetYValueText(long index, CString* text) const;
    // A curve's value as the operator reads it: the offset taken off, digital as its texts.
    CString ValueText(double stored) const;
    CString TimeText(double time) const;
    // The same with the user's formats read once for many texts.
    CString TimeText(double time, const CTimeFormatInfo& formats) const;

    // Snaps pixel column *x to the neighbouring point to its left or right; false when the
    // curve has no points, no order, or x lies outside them.
    bool GetNearestPoint(long* x, bool left) const;
    void GetCursorValue(long x, int cursor);
    void CalcCursorValue();
    SerieCursorsData& GetCursorsData() { return m_cursors; }

    void AttachToLeftAxis();
    void AttachToCustomAxis(int index);
    CChartSeries* GetSerie() const { return m_series; }
    // True when the series draws the step at the point's time (always for a non-line class).
    bool IsInvertedStairs() const;

    bool operator==(const CCharterSerie& other) const;
    bool operator!=(const CCharterSerie& other) const { return !(*this == other); }
    CCharterSerie& operator<<(const CCharterSerie& other);

    // The curve's settings in the configuration archive (not its class, bar style or points);
    // a failed read changes nothing.
    void Serialize(CArchive& ar) override;

private:
    void CopySettings(const CCharterSerie& other);
    void ApplySettings();
    // The neighbouring points around pixel x by their pixel columns (the list must be ordered
    // and hold x within its ends).
    void Bracket(long x, bool ascending, int& lo, int& hi) const;

    CChartSeries* m_series = nullptr;
    CVistrel* m_chart = nullptr;
    SerieCursorsData m_cursors;
    DWORD m_tag = 0;
    CString m_name, m_units, m_description;
    int m_lineWidth = 1;
    COLORREF m_lineColor = 0;
    CString m_valueFormat = "# ##0.###";
    int m_pointVisibility = 0, m_marksVisibility = 0;
    int m_digital = 0;
    bool m_invertedStairs = false;
    double m_offset = 0;
    CString m_zeroText = "0", m_oneText = "1";
    bool m_showMSec = false;
    int m_class = 0;
    int m_barStyle = 0;
    int m_order = kChartOrderAscending; // kept for a detached curve
};

class QX_EXPORT CCharterSeries : public CObject
{
    DECLARE_SERIAL(CCharterSeries)
public:
    CCharterSeries() = default;
    CCharterSeries(const CCharterSeries& other);
    ~CCharterSeries() override;
    CCharterSeries& operator=(const CCharterSeries& other);

    void Initialize(CVistrel* chart);
    int AddSerie(SeriesClassEnum cls, BarStyleEnum style, bool flag);
    void RemoveSerie(int index);
    int GetCount() const { return int(m_series.size()); }
    CCharterSerie* GetSerie(int index) const
    {
        return index >= 0 && index < GetCount() ? m_series[size_t(index)] : nullptr;
    }

    void InitCursorsValue(int cursors);
    void Cursor1Values(long x);
    void Cursor2Values(long x);
    void CalcCursorsValues();
    // The curve with a point within 4 pixels of (x, y), -1 for none; the point goes to *point.
    int GetMousePoint(long x, long y, long* point) const;
    void SetShowMSec(bool show);

    bool operator==(const CCharterSeries& other) const;
    bool operator!=(const CCharterSeries& other) const { return !(*this == other); }
    CCharterSeries& operator<<(const CCharterSeries& other);

    // The count and the curves as object records; a failed read changes nothing.
    void Serialize(CArchive& ar) override;

private:
    void Clear();
    CVistrel* m_chart = nullptr;
    std::vector<CCharterSerie*> m_series;
};

#endif

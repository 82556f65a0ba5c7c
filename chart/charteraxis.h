// The chart's axes: every setting of the time axis and of the one vertical axis per curve,
// applied to the component's axes, compared, copied and archived by name.
#ifndef QX_CHART_CHARTERAXIS_H
#define QX_CHART_CHARTERAXIS_H

#include "vistrel.h"

#include "archive/archive.h"
#include "archive/cstring.h"

#include <vector>

class QX_EXPORT CCharterAxis : public CObject
{
    DECLARE_SERIAL(CCharterAxis)
public:
    CCharterAxis() = default;
    // A detached copy of every setting (not the component's axis).
    CCharterAxis(const CCharterAxis& other);
    CCharterAxis& operator=(const CCharterAxis&) = delete;

    virtual void Initialize();
    virtual void SetLabelFormat(const CString& format);
    virtual CString GetLabelFormat() const { return m_labelFormat; }
    virtual void SetIncrement(double increment);
    virtual double GetIncrement() const { return m_increment; }

    void SetMinMax(double minimum, double maximum);
    void GetMinMax(double* minimum, double* maximum) const;
    void SetAutoScale(int on);
    int GetAutoScale() const { return m_autoScale; }
    void SetVisibility(int visible);
    int GetVisibility() const { return m_visibility; }
    void SetActive(int active);
    int GetActive() const { return m_active; }
    void SetDigital(int digital) { m_digital = digital; }
    int GetDigital() const { return m_digital; }
    void SetName(const CString& name);
    CString GetName() const { return m_name; }
    // The title the component shows: a digital axis's long name is cut to 8 characters and ".".
    CString GetShownName() const;
    void SetColor(long color);
    long GetColor() const { return long(m_color); }
    void SetMinorTickCount(long count);
    long GetMinorTickCount() const { return m_minorTicks; }
    void SetGridVisibility(int visible);
    int GetGridVisibility() const { return m_grid; }
    void SetPosition(double percent);
    double GetPosition() const { return m_position; }
    void SetStartPosition(double percent);
    double GetStartPosition() const { return m_startPosition; }
    void SetEndPosition(double percent);
    double GetEndPosition() const { return m_endPosition; }
    void SetRightSide(int right);
    int GetRightSide() const { return m_rightSide; }
    long GetLabelsMaxWidth() const { return m_axis ? m_axis->MaxLabelsWidth() : 0; }

    bool operator==(const CCharterAxis& other) const;
    bool operator!=(const CCharterAxis& other) const { return !(*this == other); }
    // Copies every setting of `other` and applies each again.
    CCharterAxis& operator<<(const CCharterAxis& other);

    CChartAxis* GetAxis() const { return m_axis; }

    // The axis's settings in the configuration archive; a failed read changes nothing.
    void Serialize(CArchive& ar) override;

protected:
    void CopySettings(const CCharterAxis& other);
    void InitializeCommon();

    CChartAxis* m_axis = nullptr;
    int m_digital = 0;
    int m_active = 0;
    double m_minimum = 0, m_maximum = 100;
    double m_increment = 0;
    int m_autoScale = 1;
    CString m_labelFormat = "# ##0.###";
    CString m_name;
    int m_visibility = 1;
    COLORREF m_color = 0;
    long m_minorTicks = 1;
    int m_grid = 0;
    double m_position = 0, m_startPosition = 0, m_endPosition = 100;
    int m_rightSide = 0;
};

class QX_EXPORT CCharterBottomAxis : public CCharterAxis
{
    DECLARE_SERIAL(CCharterBottomAxis)
public:
    CCharterBottomAxis();
    CCharterBottomAxis(const CCharterBottomAxis& other)
        : CCharterAxis(other), m_bottomIncrement(other.m_bottomIncrement)
    {
    }

    virtual void Initialize(CVistrel* chart);
    void SetLabelFormat(const CString& format) override;
    CString GetLabelFormat() const override { return m_labelFormat; }
    // A time-step code (Part of the component: 0 one second ... 22 one year).
    virtual void SetBottomIncrement(double code);
    virtual double GetBottomIncrement() const { return m_bottomIncrement; }

    bool operator==(const CCharterBottomAxis& other) const
    {
        return CCharterAxis::operator==(other) && m_bottomIncrement == other.m_bottomIncrement;
    }
    CCharterBottomAxis& operator<<(const CCharterBottomAxis& other);
    // Takes the other's settings without applying them.
    void CopySettingsFrom(const CCharterBottomAxis& other)
    {
        CopySettings(other);
        m_bottomIncrement = other.m_bottomIncrement;
    }

private:
    using CCharterAxis::Initialize;
    CVistrel* m_chart = nullptr;
    double m_bottomIncrement = 0;
};

class QX_EXPORT CCharterVerticalAxis : public CCharterAxis
{
    DECLARE_SERIAL(CCharterVerticalAxis)
public:
    CCharterVerticalAxis() = default;
    CCharterVerticalAxis(const CCharterVerticalAxis& other) = default;

    // Creates the axis's custom axis on the component and applies every setting.
    virtual void Initialize(CVistrel* chart);
    void SetLabelFormat(const CString& format) override { CCharterAxis::SetLabelFormat(format); }

private:
    using CCharterAxis::Initialize;
    CVistrel* m_chart = nullptr;
};

class QX_EXPORT CCharterAxes : public CObject
{
    DECLARE_SERIAL(CCharterAxes)
public:
    CCharterAxes() = default;
    CCharterAxes(const CCharterAxes& other);
    ~CCharterAxes() override;
    // Deletes the vertical axes and takes detached copies of the other's.
    CCharterAxes& operator=(const CCharterAxes& other);

    void Initialize(CVistrel* chart);
    int AddVerticalAxis();
    void RemoveVerticalAxis(int index);
    int GetVerticalAxisCount() const { return int(m_vertical.size()); }
    CCharterVerticalAxis* GetVerticalAxis(int index) const
    {
        return index >= 0 && index < GetVerticalAxisCount() ? m_vertical[size_t(index)] : nullptr;
    }
    CCharterBottomAxis& GetBottomAxis() { return m_bottom; }
    const CCharterBottomAxis& GetBottomAxis() const { return m_bottom; }

    // Manual steps on the component's current ranges (the stored ranges stay).
    void ManualHorizontalScroll(int direction, double fraction);
    void ManualHorizontalZoom(int direction);
    void ManualVerticalScroll(int direction);
    void ManualVerticalZoom(int direction);
    // After the component zoomed to a mouse rectangle: the value axes take its rows.
    void OnZoomEvent(long y1, long y2);
    // Back to the stored ranges and scaling.
    void OnUndoZoomEvent();

    bool operator==(const CCharterAxes& other) const;
    bool operator!=(const CCharterAxes& other) const { return !(*this == other); }
    CCharterAxes& operator<<(const CCharterAxes& other);

    // The time axis, the count and the vertical axes; a failed read changes nothing.
    void Serialize(CArchive& ar) override;

private:
    void Clear();
    // Every analog value axis's range moved by steps of 5 % of its span at each end.
    void ShiftValueAxes(double lowerSteps, double upperSteps);

    CVistrel* m_chart = nullptr;
    CCharterBottomAxis m_bottom;
    std::vector<CCharterVerticalAxis*> m_vertical;
};

#endif

// The chart's axes on the component, and the arithmetic of manual scroll and zoom.
#include "charteraxis.h"

IMPLEMENT_SERIAL(CCharterAxis, CObject, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CCharterBottomAxis, CCharterAxis, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CCharterVerticalAxis, CCharterAxis, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CCharterAxes, CObject, VERSIONABLE_SCHEMA | 1)

CCharterAxis::CCharterAxis(const CCharterAxis& other) : CObject()
{
    CopySettings(other);
}

// Copies every stored setting except the component axis pointer, so the component is not touched;
// operator<< follows it with InitializeCommon to show the copied values.
void CCharterAxis::CopySettings(const CCharterAxis& o)
{
    m_digital = o.m_digital;
    m_active = o.m_active;
    m_minimum = o.m_minimum;
    m_maximum = o.m_maximum;
    m_increment = o.m_increment;
    m_autoScale = o.m_autoScale;
    m_labelFormat = o.m_labelFormat;
    m_name = o.m_name;
    m_visibility = o.m_visibility;
    m_color = o.m_color;
    m_minorTicks = o.m_minorTicks;
    m_grid = o.m_grid;
    m_position = o.m_position;
    m_startPosition = o.m_startPosition;
    m_endPosition = o.m_endPosition;
    m_rightSide = o.m_rightSide;
}

// The base class never attaches a component axis itself, so unless a derived Initialize has set
// m_axis this does nothing.
void CCharterAxis::Initialize()
{
    InitializeCommon();
}

void CCharterAxis::InitializeCommon()
{
    // With no component axis the stored settings simply wait until a derived Initialize attaches
    // one and calls this again.
    if (!m_axis)
        return;
    // Resets the component axis to its full span first; the stored start and end positions are
    // applied near the end.
    m_axis->SetStartPosition(0);
    m_axis->SetEndPosition(100);
    SetActive(m_active);
    // The range goes in before SetAutoScale, because turning auto-scale off reads the component's
    // range back into m_minimum/m_maximum, and it must find the stored range there.
    SetMinMax(m_minimum, m_maximum);
    SetAutoScale(m_autoScale);
    SetVisibility(m_visibility);
    SetLabelFormat(m_labelFormat);
    // Qualified call to the base SetIncrement, so no override is reached from here.
    CCharterAxis::SetIncrement(m_increment);
    SetName(m_name);
    SetColor(long(m_color));
    SetMinorTickCount(m_minorTicks);
    SetGridVisibility(m_grid);
    SetPosition(m_position);
    SetStartPosition(m_startPosition);
    SetEndPosition(m_endPosition);
    SetRightSide(m_rightSide);
}

void CCharterAxis::SetMinMax(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    if (m_axis)
        m_axis->SetMinMax(minimum, maximum);
}

void CCharterAxis::GetMinMax(double* minimum, double* maximum) const
{
    if (minimum)
        *minimum = m_minimum;
    if (maximum)
        *maximum = m_maximum;
}

void CCharterAxis::SetAutoScale(int on)
{
    m_autoScale = on;
    if (!m_axis)
        return;
    // Example: the auto range shows 3..47; switching auto off stores 3..47, and OnUndoZoomEvent
    // later restores that range.
    if (!on) {
        // What the axis shows now becomes its fixed range.
        m_minimum = m_axis->GetMinimum();
        m_maximum = m_axis->GetMaximum();
    }
    m_axis->SetAutomatic(on != 0);
}

void CCharterAxis::SetIncrement(double increment)
{
    m_increment = increment;
    if (m_axis)
        m_axis->SetIncrement(increment);
}

void CCharterAxis::SetVisibility(int visible)
{
    m_visibility = visible;
    if (m_axis)
        m_axis->SetVisible(visible != 0);
}

void CCharterAxis::SetActive(int active)
{
    m_active = active;
    SetVisibility(active);
}

void CCharterAxis::SetLabelFormat(const CString& format)
{
    m_labelFormat = format;
    if (m_axis)
        m_axis->SetValueFormat(format.GetString());
}

CString CCharterAxis::GetShownName() const
{
    // GetLength counts bytes. A nine-byte name of fewer than nine characters reaches the end
    // inside the loop and is returned whole. "Temperature" (11 bytes) becomes "Temperat.".
    if (m_digital && m_name.GetLength() > 9) {
        // Cut on a character boundary: the name is UTF-8.
        std::string text = m_name.GetString();
        size_t at = 0;
        for (int chars = 0; chars < 8 && at < text.size(); ++chars) {
            ++at;
            // Skips UTF-8 continuation bytes (10xxxxxx) so each step passes one whole character.
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                ++at;
        }
        if (at < text.size())
            return CString(text.substr(0, at).c_str()) + ".";
    }
    return m_name;
}

void CCharterAxis::SetName(const CString& name)
{
    m_name = name;
    if (m_axis)
        m_axis->SetTitle(GetShownName().GetString());
}

void CCharterAxis::SetColor(long color)
{
    // One colour serves the axis line, its labels and its title.
    m_color = COLORREF(color);
    if (!m_axis)
        return;
    m_axis->SetPenColor(m_color);
    m_axis->SetLabelsFontColor(m_color);
    m_axis->SetTitleFontColor(m_color);
}

void CCharterAxis::SetMinorTickCount(long count)
{
    m_minorTicks = count;
    if (m_axis)
        m_axis->SetMinorTickCount(int(count));
}

void CCharterAxis::SetGridVisibility(int visible)
{
    m_grid = visible;
    if (m_axis)
        m_axis->SetGridVisible(visible != 0);
}

void CCharterAxis::SetPosition(double percent)
{
    m_position = percent;
    if (m_axis)
        m_axis->SetPositionPercent(percent);
}

void CCharterAxis::SetStartPosition(double percent)
{
    m_startPosition = percent;
    if (m_axis)
        m_axis->SetStartPosition(percent);
}

void CCharterAxis::SetEndPosition(double percent)
{
    m_endPosition = percent;
    if (m_axis)
        m_axis->SetEndPosition(percent);
}

void CCharterAxis::SetRightSide(int right)
{
    m_rightSide = right;
    if (m_axis)
        m_axis->SetOtherSide(right != 0);
}

// Compares only the stored settings, with exact double equality, never the component axes.
bool CCharterAxis::operator==(const CCharterAxis& o) const
{
    return m_digital == o.m_digital && m_active == o.m_active && m_minimum == o.m_minimum &&
           m_maximum == o.m_maximum && m_increment == o.m_increment && m_autoScale == o.m_autoScale &&
           m_labelFormat == o.m_labelFormat && m_name == o.m_name && m_visibility == o.m_visibility &&
           m_color == o.m_color && m_minorTicks == o.m_minorTicks && m_grid == o.m_grid &&
           m_position == o.m_position && m_startPosition == o.m_startPosition &&
           m_endPosition == o.m_endPosition && m_rightSide == o.m_rightSide;
}

// Unlike the copy constructor, also pushes every copied setting to this object's component axis,
// if it has one.
CCharterAxis& CCharterAxis::operator<<(const CCharterAxis& other)
{
    CopySettings(other);
    InitializeCommon();
    return *this;
}

// ---- the time axis

CCharterBottomAxis::CCharterBottomAxis()
{
    // The time axis starts active, and its format "c" goes to the component's date-time format,
    // not to the value format.
    m_active = 1;
    m_labelFormat = "c";
}

void CCharterBottomAxis::Initialize(CVistrel* chart)
{
    m_chart = chart;
    m_axis = chart ? &chart->BottomAxis() : nullptr;
    InitializeCommon();
}

void CCharterBottomAxis::SetLabelFormat(const CString& format)
{
    m_labelFormat = format;
    if (m_axis)
        m_axis->SetDateTimeFormat(format.GetString());
}

// A code outside [0, 64) is stored but not applied; a fractional code is truncated, so 2.7 is
// applied as 2.
void CCharterBottomAxis::SetBottomIncrement(double code)
{
    m_bottomIncrement = code;
    if (m_axis && code >= 0 && code < 64)
        m_axis->SetIncrement(CChartControl::TimeStepSpan(int(code)));
}

CCharterBottomAxis& CCharterBottomAxis::operator<<(const CCharterBottomAxis& other)
{
    // The base copy applies m_increment through InitializeCommon; the time-step increment set
    // after it then replaces that on the component.
    CCharterAxis::operator<<(other);
    SetBottomIncrement(other.m_bottomIncrement);
    return *this;
}

// ---- value axes

void CCharterVerticalAxis::Initialize(CVistrel* chart)
{
    // Each call adds a new custom axis to the component, so calling it twice without the removal
    // in CCharterAxes::Initialize leaves two component axes.
    m_chart = chart;
    m_axis = nullptr;
    if (chart)
        m_axis = chart->CustomAxis(chart->AddCustomAxis());
    InitializeCommon();
    // The title is turned to read vertically only after the common settings are applied.
    if (m_axis)
        m_axis->SetTitleAngle(90);
}

// The vertical axes are copied deeply; the copies carry no component axis until they are
// initialised.
CCharterAxes::CCharterAxes(const CCharterAxes& other) : CObject(), m_bottom(other.m_bottom)
{
    for (const CCharterVerticalAxis* axis : other.m_vertical)
        m_vertical.push_back(new CCharterVerticalAxis(*axis));
}

CCharterAxes::~CCharterAxes()
{
    Clear();
}

// The vector owns its axes, so they are deleted here.
void CCharterAxes::Clear()
{
    for (CCharterVerticalAxis* axis : m_vertical)
        delete axis;
    m_vertical.clear();
}

CCharterAxes& CCharterAxes::operator=(const CCharterAxes& other)
{
    // Without this check, Clear would delete the source's axes before they were copied.
    if (this == &other)
        return *this;
    Clear();
    // The bottom settings are taken without being applied, and the new vertical axes have no
    // component axis until Initialize runs.
    m_bottom.CopySettingsFrom(other.m_bottom);
    for (const CCharterVerticalAxis* axis : other.m_vertical)
        m_vertical.push_back(new CCharterVerticalAxis(*axis));
    return *this;
}

// Removing every custom axis first makes the custom axis each vertical axis adds sit at the same
// index as that axis in m_vertical. RemoveVerticalAxis relies on this.
void CCharterAxes::Initialize(CVistrel* chart)
{
    m_chart = chart;
    if (chart) {
        chart->RemoveAllCustomAxes();
        chart->Axis(kChartTopAxis).SetVisible(false);
        chart->Axis(kChartLeftAxis).SetVisible(false);
        chart->Axis(kChartRightAxis).SetVisible(false);
    }
    m_bottom.Initialize(chart);
    for (CCharterVerticalAxis* axis : m_vertical)
        axis->Initialize(chart);
}

// With no chart yet, the axis stays detached until Initialize. The return value is its index in
// m_vertical.
int CCharterAxes::AddVerticalAxis()
{
    auto* axis = new CCharterVerticalAxis;
    m_vertical.push_back(axis);
    if (m_chart)
        axis->Initialize(m_chart);
    return GetVerticalAxisCount() - 1;
}

void CCharterAxes::RemoveVerticalAxis(int index)
{
    if (index < 0 || index >= GetVerticalAxisCount())
        return;
    // Uses the vertical axis's index as the component's custom-axis index, which holds after
    // Initialize. The count check keeps the call within the component's axes.
    if (m_chart && index < m_chart->CustomAxisCount())
        m_chart->RemoveCustomAxis(index);
    // The later axes shift down by one here, as the component's custom axes do after the removal
    // above.
    delete m_vertical[size_t(index)];
    m_vertical.erase(m_vertical.begin() + index);
}

void CCharterAxes::ManualHorizontalScroll(int direction, double fraction)
{
    if (!m_chart)
        return;
    CChartAxis& axis = m_chart->BottomAxis();
    double minimum = axis.GetMinimum(), maximum = axis.GetMaximum();
    // Example: range 0..100 with fraction 0.1 gives a shift of 10. Direction 1 gives 10..110; any
    // other direction gives -10..90.
    double shift = (maximum - minimum) * fraction;
    if (direction == 1)
        axis.SetMinMax(minimum + shift, maximum + shift);
    else
        axis.SetMinMax(minimum - shift, maximum - shift);
}

void CCharterAxes::ManualHorizontalZoom(int direction)
{
    if (!m_chart)
        return;
    CChartAxis& axis = m_chart->BottomAxis();
    double minimum = axis.GetMinimum(), maximum = axis.GetMaximum();
    // Steps are 5 % of the current span at each end. Zooming in on 0..100 gives 5..95, and zooming
    // back out uses d = 4.5 and gives 0.5..99.5, not 0..100.
    double d = (maximum - minimum) * 5 / 100;
    if (direction == 1)
        axis.SetMinMax(minimum + d, maximum - d);
    else
        axis.SetMinMax(minimum - d, maximum + d);
}

void CCharterAxes::ShiftValueAxes(double lowerSteps, double upperSteps)
{
    // Digital axes keep their bands' fixed ranges.
    for (CCharterVerticalAxis* a : m_vertical) {
        CChartAxis* axis = a->GetAxis();
        // A digital axis is one whose flag is exactly 1; any other value is shifted like an analog
        // axis.
        if (!axis || a->GetDigital() == 1)
            continue;
        double minimum = axis->GetMinimum(), maximum = axis->GetMaximum();
        double d = (maximum - minimum) * 5 / 100;
        // On 0..100 d is 5: scrolling (1, 1) gives 5..105, and zooming in (1, -1) gives 5..95.
        axis->SetMinMax(minimum + lowerSteps * d, maximum + upperSteps * d);
    }
}

void CCharterAxes::ManualVerticalScroll(int direction)
{
    if (direction == 1)
        ShiftValueAxes(1, 1);
    else
        ShiftValueAxes(-1, -1);
}

void CCharterAxes::ManualVerticalZoom(int direction)
{
    if (direction == 1)
        ShiftValueAxes(1, -1);
    else
        ShiftValueAxes(-1, 1);
}

void CCharterAxes::OnZoomEvent(long y1, long y2)
{
    for (CCharterVerticalAxis* a : m_vertical) {
        CChartAxis* axis = a->GetAxis();
        if (!axis || a->GetDigital() == 1)
            continue;
        // The two pixel rows become values on each analog axis and are used as minimum and maximum
        // in the order given.
        double first = axis->CalcPosPoint(int(y1)), second = axis->CalcPosPoint(int(y2));
        axis->SetMinMax(first, second);
    }
}

void CCharterAxes::OnUndoZoomEvent()
{
    // Manual steps and zooms only change the component's ranges, so the stored range and
    // auto-scale flag are what this restores.
    auto restore = [](CCharterAxis& a) {
        CChartAxis* axis = a.GetAxis();
        if (!axis)
            return;
        double minimum = 0, maximum = 0;
        a.GetMinMax(&minimum, &maximum);
        axis->SetMinMax(minimum, maximum);
        axis->SetAutomatic(a.GetAutoScale() != 0);
    };
    for (CCharterVerticalAxis* a : m_vertical)
        restore(*a);
    // The time axis is restored as well, which undoes manual horizontal scrolls and zooms too.
    restore(m_bottom);
}

bool CCharterAxes::operator==(const CCharterAxes& other) const
{
    if (m_vertical.size() != other.m_vertical.size() || !(m_bottom == other.m_bottom))
        return false;
    for (size_t i = 0; i < m_vertical.size(); ++i)
        if (*m_vertical[i] != *other.m_vertical[i])
            return false;
    return true;
}

// Pairs axes only up to the shorter count; extra axes on either side stay as they are, and none
// are added or removed.
CCharterAxes& CCharterAxes::operator<<(const CCharterAxes& other)
{
    m_bottom << other.m_bottom;
    for (size_t i = 0; i < m_vertical.size() && i < other.m_vertical.size(); ++i)
        *m_vertical[i] << *other.m_vertical[i];
    return *this;
}

// The chart's configuration archive: the legend's layout, the states, the panel, the curves and
// the axes (no points) in the framework's archive form that the Windows tools wrote. Every read
// goes into locals or a detached chart first, so a damaged archive leaves the chart as it was.
#include "charter.h"

#include "archive/exceptions.h"
#include "archive/rectarchive.h"

#include <memory>
#include <vector>

namespace {

// The least a record takes in the archive (a class reference and its fixed fields with empty
// strings): a count the bytes left cannot hold is refused before anything is created.
constexpr ULONGLONG kMinSerieRecord = 2 + 4 + 3 + 4 + 4 + 1 + 4 + 4 + 4 + 8 + 2;
constexpr ULONGLONG kMinAxisRecord = 2 + 4 + 4 + 8 + 8 + 8 + 4 + 2 + 4 + 4 + 4 + 4 + 8 + 8 + 8 + 4;

LONG Int(int value)
{
    return LONG(value);
}

int ReadInt(CArchive& ar)
{
    LONG value = 0;
    ar >> value;
    return int(value);
}

DWORD ReadDword(CArchive& ar)
{
    DWORD value = 0;
    ar >> value;
    return value;
}

double ReadDouble(CArchive& ar)
{
    double value = 0;
    ar >> value;
    return value;
}

CString ReadText(CArchive& ar)
{
    CString value;
    ar >> value;
    return value;
}

// The framework's object array of owned elements of one class, read whole or not at all.
template <class T> std::vector<std::unique_ptr<T>> ReadObjects(CArchive& ar, ULONGLONG minRecord)
{
    DWORD_PTR count = ar.ReadCount();
    ar.CheckAvailable(ULONGLONG(count) * minRecord);
    std::vector<std::unique_ptr<T>> read;
    read.reserve(count);
    for (DWORD_PTR i = 0; i < count; ++i) {
        CObject* object = ar.ReadOwnedObject(T::GetThisClass());
        if (object == nullptr)
            AfxThrowArchiveException(CArchiveException::badIndex);
        read.emplace_back(static_cast<T*>(object));
    }
    return read;
}

template <class T> void WriteObjects(CArchive& ar, const std::vector<T*>& objects)
{
    ar.WriteCount(objects.size());
    for (const T* object : objects)
        ar.WriteObject(object);
}

template <class T> void TakeObjects(std::vector<T*>& target, std::vector<std::unique_ptr<T>>& read)
{
    for (T* old : target)
        delete old;
    target.clear();
    for (auto& object : read)
        target.push_back(object.release());
}

} // namespace

void CCharterAxis::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << Int(m_digital) << Int(m_active) << m_minimum << m_maximum << m_increment << Int(m_autoScale)
           << m_labelFormat << m_name << Int(m_visibility) << DWORD(m_color) << DWORD(m_minorTicks)
           << Int(m_grid) << m_position << m_startPosition << m_endPosition << Int(m_rightSide);
        return;
    }
    int digital = ReadInt(ar);
    int active = ReadInt(ar);
    double minimum = ReadDouble(ar);
    double maximum = ReadDouble(ar);
    double increment = ReadDouble(ar);
    int autoScale = ReadInt(ar);
    CString labelFormat = ReadText(ar);
    CString name = ReadText(ar);
    int visibility = ReadInt(ar);
    COLORREF color = ReadDword(ar);
    long minorTicks = long(ReadDword(ar));
    int grid = ReadInt(ar);
    double position = ReadDouble(ar);
    double startPosition = ReadDouble(ar);
    double endPosition = ReadDouble(ar);
    int rightSide = ReadInt(ar);
    m_digital = digital;
    m_active = active;
    m_minimum = minimum;
    m_maximum = maximum;
    m_increment = increment;
    m_autoScale = autoScale;
    m_labelFormat = labelFormat;
    m_name = name;
    m_visibility = visibility;
    m_color = color;
    m_minorTicks = minorTicks;
    m_grid = grid;
    m_position = position;
    m_startPosition = startPosition;
    m_endPosition = endPosition;
    m_rightSide = rightSide;
}

void CCharterAxes::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        m_bottom.Serialize(ar);
        WriteObjects(ar, m_vertical);
        return;
    }
    CCharterBottomAxis bottom(m_bottom);
    bottom.Serialize(ar);
    auto vertical = ReadObjects<CCharterVerticalAxis>(ar, kMinAxisRecord);
    m_bottom.CopySettingsFrom(bottom);
    TakeObjects(m_vertical, vertical);
}

void CCharterSerie::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << DWORD(m_tag) << m_name << m_units << m_description << DWORD(m_lineWidth) << DWORD(m_lineColor)
           << m_valueFormat << Int(m_pointVisibility) << Int(m_marksVisibility) << Int(m_digital) << m_offset
           << m_zeroText << m_oneText;
        return;
    }
    DWORD tag = ReadDword(ar);
    CString name = ReadText(ar);
    CString units = ReadText(ar);
    CString description = ReadText(ar);
    int lineWidth = int(ReadDword(ar));
    COLORREF lineColor = ReadDword(ar);
    CString valueFormat = ReadText(ar);
    int pointVisibility = ReadInt(ar);
    int marksVisibility = ReadInt(ar);
    int digital = ReadInt(ar);
    double offset = ReadDouble(ar);
    CString zeroText = ReadText(ar);
    CString oneText = ReadText(ar);
    m_tag = tag;
    m_name = name;
    m_units = units;
    m_description = description;
    m_lineWidth = lineWidth;
    m_lineColor = lineColor;
    m_valueFormat = valueFormat;
    m_pointVisibility = pointVisibility;
    m_marksVisibility = marksVisibility;
    m_digital = digital;
    m_offset = offset;
    m_zeroText = zeroText;
    m_oneText = oneText;
    // Not archived: a curve read back is a plain line.
    m_class = 0;
    m_barStyle = 0;
}

void CCharterSeries::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        WriteObjects(ar, m_series);
        return;
    }
    auto read = ReadObjects<CCharterSerie>(ar, kMinSerieRecord);
    TakeObjects(m_series, read);
}

void CCharterGraph::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << Int(m_autoZoom) << Int(m_autoScroll) << Int(m_verticalScroll) << m_panelTitle
           << DWORD(m_panelTitleColor) << DWORD(m_panelColor) << DWORD(m_cursorsColor);
        m_series.Serialize(ar);
        m_axes.Serialize(ar);
        return;
    }
    CCharterGraph read(*this);
    read.m_autoZoom = ReadInt(ar);
    read.m_autoScroll = ReadInt(ar);
    read.m_verticalScroll = ReadInt(ar);
    read.m_panelTitle = ReadText(ar);
    read.m_panelTitleColor = ReadDword(ar);
    read.m_panelColor = ReadDword(ar);
    read.m_cursorsColor = ReadDword(ar);
    read.m_series.Serialize(ar);
    read.m_axes.Serialize(ar);
    m_autoZoom = read.m_autoZoom;
    m_autoScroll = read.m_autoScroll;
    m_verticalScroll = read.m_verticalScroll;
    m_panelTitle = read.m_panelTitle;
    m_panelTitleColor = read.m_panelTitleColor;
    m_panelColor = read.m_panelColor;
    m_cursorsColor = read.m_cursorsColor;
    ReplaceCurvesAndAxes(read);
}

void CCharter::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<const RECT&>(m_legendRect);
        for (int enabled : m_legendConf.enabled)
            ar << Int(enabled);
        for (int width : m_legendConf.width)
            ar << Int(width);
        CCharterGraph::Serialize(ar);
        return;
    }
    RECT frame{};
    ar >> frame;
    LegendSubItemConf legend = m_legendConf;
    for (int& enabled : legend.enabled)
        enabled = ReadInt(ar);
    for (int& width : legend.width)
        width = ReadInt(ar);
    CCharterGraph::Serialize(ar);
    m_legendRect = frame;
    m_legendConf = legend;
}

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

// One walk over a record's fields for both directions: storing writes each, loading reads it.
class FieldIo
{
public:
    explicit FieldIo(CArchive& ar) : m_ar(ar) {}
    void Int(int& v)
    {
        LONG x = v;
        Exchange(x);
        v = int(x);
    }
    // A field the archive keeps as a uint32.
    template <class T> void Unsigned(T& v)
    {
        DWORD x = DWORD(v);
        Exchange(x);
        v = T(x);
    }
    void Real(double& v) { Exchange(v); }
    void Text(CString& v) { Exchange(v); }

private:
    template <class T> void Exchange(T& v)
    {
        if (m_ar.IsStoring())
            m_ar << v;
        else
            m_ar >> v;
    }
    CArchive& m_ar;
};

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
    auto fields = [](FieldIo io, CCharterAxis& a) {
        io.Int(a.m_digital);
        io.Int(a.m_active);
        io.Real(a.m_minimum);
        io.Real(a.m_maximum);
        io.Real(a.m_increment);
        io.Int(a.m_autoScale);
        io.Text(a.m_labelFormat);
        io.Text(a.m_name);
        io.Int(a.m_visibility);
        io.Unsigned(a.m_color);
        io.Unsigned(a.m_minorTicks);
        io.Int(a.m_grid);
        io.Real(a.m_position);
        io.Real(a.m_startPosition);
        io.Real(a.m_endPosition);
        io.Int(a.m_rightSide);
    };
    if (ar.IsStoring()) {
        fields(FieldIo(ar), *this);
        return;
    }
    CCharterAxis read(*this);
    fields(FieldIo(ar), read);
    CopySettings(read);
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
    auto fields = [](FieldIo io, CCharterSerie& c) {
        io.Unsigned(c.m_tag);
        io.Text(c.m_name);
        io.Text(c.m_units);
        io.Text(c.m_description);
        io.Unsigned(c.m_lineWidth);
        io.Unsigned(c.m_lineColor);
        io.Text(c.m_valueFormat);
        io.Int(c.m_pointVisibility);
        io.Int(c.m_marksVisibility);
        io.Int(c.m_digital);
        io.Real(c.m_offset);
        io.Text(c.m_zeroText);
        io.Text(c.m_oneText);
    };
    if (ar.IsStoring()) {
        fields(FieldIo(ar), *this);
        return;
    }
    CCharterSerie read(*this);
    fields(FieldIo(ar), read);
    CopySettings(read);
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
    auto fields = [](FieldIo io, CCharterGraph& g) {
        io.Int(g.m_autoZoom);
        io.Int(g.m_autoScroll);
        io.Int(g.m_verticalScroll);
        io.Text(g.m_panelTitle);
        io.Unsigned(g.m_panelTitleColor);
        io.Unsigned(g.m_panelColor);
        io.Unsigned(g.m_cursorsColor);
    };
    if (ar.IsStoring()) {
        fields(FieldIo(ar), *this);
        m_series.Serialize(ar);
        m_axes.Serialize(ar);
        return;
    }
    CCharterGraph read(*this);
    fields(FieldIo(ar), read);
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
    CRect frame = m_legendRect;
    LegendSubItemConf legend = m_legendConf;
    ar.IsStoring() ? ar << static_cast<const RECT&>(frame) : ar >> static_cast<RECT&>(frame);
    FieldIo io(ar);
    for (int& enabled : legend.enabled)
        io.Int(enabled);
    for (int& width : legend.width)
        io.Int(width);
    CCharterGraph::Serialize(ar);
    m_legendRect = frame;
    m_legendConf = legend;
}

// Optional suppliers a client hands the chart: a stream of points the chart pulls for a time
// window as the visible range nears the edge of what was loaded, and a provider of tag
// descriptions that sets a curve up from its tag.
#ifndef QX_CHART_DATASTREAM_H
#define QX_CHART_DATASTREAM_H

#include "archive/cstring.h"
#include "ui/dialog.h"

#include <cstdint>
#include <vector>

class QX_EXPORT CCharterDataStream
{
public:
    class CSerie
    {
    public:
        struct CDataPoint
        {
            double time; // days since 30 December 1899, local time
            double value;
        };
        CSerie() = default;
        explicit CSerie(DWORD tag) : m_tag(tag) {}
        CSerie(const CSerie& other) : m_tag(other.m_tag) {}
        // Only the tag goes across: the points stay with the stream's own series.
        CSerie& operator=(const CSerie& other)
        {
            m_tag = other.m_tag;
            return *this;
        }
        DWORD m_tag = 0;
        std::vector<CDataPoint> m_points;
    };

    CCharterDataStream() = default;
    virtual ~CCharterDataStream() = default;
    // Loads the points of [start, end] (seconds since 1970) into m_series and keeps the loaded
    // window up to date; 1 when the series hold what the chart should add.
    virtual int Request(int64_t start, int64_t end) = 0;

    std::vector<CSerie> m_series;
    int64_t m_loadedStart = 0;
    int64_t m_loadedEnd = 0;
    int64_t m_reserved = 0;
};

// A page of the configuration sheet on which the user picks a curve's tag.
class QX_EXPORT CTagEditorSubDialog : public CDialog
{
public:
    CTagEditorSubDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}
    virtual BOOL SetTag(DWORD, const CString&) { return 0; }
    virtual BOOL GetTag(DWORD*) { return 0; }
    virtual BOOL SetEmpty() { return 0; }
};

class QX_EXPORT CTagInfoProvider
{
public:
    struct CTagInfo
    {
        int version = 1;
        DWORD tag = 0;
        CString name;
        CString description;
        BOOL analog = TRUE;
        CString zeroText;
        CString oneText;
        DWORD unused = 0;
        int autoScale = 1;
        CString units;
        double minimum = 0;
        double maximum = 100;
    };
    virtual ~CTagInfoProvider() = default;
    virtual CTagEditorSubDialog* CreateTagEditorSubDialog(CDialog*, DWORD) { return nullptr; }
    virtual BOOL GetTagInfo(DWORD, CTagInfo&) { return 0; }
};

// The share of the visible span loaded beyond each side when a stream starts: the user's
// "DataStreamPeriodDelta" (10 to 100, percent) under Software\Brannoc\Vistrel, else 25.
QX_EXPORT float ReadDataStreamPeriodDelta();
// The value read when the library was initialised.
QX_EXPORT float GetDataStreamPeriodDelta();
QX_EXPORT void SetDataStreamPeriodDelta(float delta);

#endif

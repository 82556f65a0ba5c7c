// The archive forms of RECT, POINT and SIZE.
#include "archive/rectarchive.h"

namespace {

// Reads all the fields first, so that a record cut short changes nothing.
template <size_t N> void LoadLongs(CArchive& ar, LONG* const (&fields)[N])
{
    LONG values[N];
    for (LONG& value : values)
        ar >> value;
    for (size_t i = 0; i < N; ++i)
        *fields[i] = values[i];
}

} // namespace

CArchive& operator<<(CArchive& ar, const RECT& rect)
{
    return ar << rect.left << rect.top << rect.right << rect.bottom;
}

CArchive& operator>>(CArchive& ar, RECT& rect)
{
    LoadLongs(ar, {&rect.left, &rect.top, &rect.right, &rect.bottom});
    return ar;
}

CArchive& operator<<(CArchive& ar, const POINT& point)
{
    return ar << point.x << point.y;
}

CArchive& operator>>(CArchive& ar, POINT& point)
{
    LoadLongs(ar, {&point.x, &point.y});
    return ar;
}

CArchive& operator<<(CArchive& ar, const SIZE& size)
{
    return ar << size.cx << size.cy;
}

CArchive& operator>>(CArchive& ar, SIZE& size)
{
    LoadLongs(ar, {&size.cx, &size.cy});
    return ar;
}

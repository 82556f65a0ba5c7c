// The chart as a picture: a file in one of the four formats of the export dialog, or the
// clipboard.
#ifndef QX_CHART_CHARTEXPORT_H
#define QX_CHART_CHARTEXPORT_H

#include "archive/cstring.h"
#include "vistrel.h"

// The export dialog's formats, in the order of its radio buttons and of its file filter.
enum ChartPictureFormat : int {
    kChartPictureBmp = 1,
    kChartPictureWmf = 2,
    kChartPictureEmf = 3,
    kChartPictureJpeg = 4,
};

// The format a chosen file is written in: its extension's (bmp, wmf, emf, jpg or jpeg, in any
// case) when it names one, else the chosen filter's (1 to 4), else BMP.
QX_EXPORT int ChartPictureFormatForFile(const CString& path, int filterIndex);

// Writes the chart's picture at its size to the file; JPEG at quality 100. FALSE when the
// file cannot be written (the last error tells why).
QX_EXPORT BOOL SaveChartPicture(CVistrel& chart, int format, LPCSTR path);

// Puts the picture on the clipboard: a bitmap for BMP and JPEG, a Windows metafile for WMF, an
// enhanced one for EMF. FALSE when the clipboard could not be had.
QX_EXPORT BOOL CopyChartPicture(CVistrel& chart, int format);

#endif

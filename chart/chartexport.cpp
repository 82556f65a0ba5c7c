// The picture export's files and clipboard forms.
#include "chartexport.h"

#include <string>

// The text after the last dot counts as an extension only when no '/' follows it. In
// "C:/out.v2/chart" the dot belongs to a directory, so the filter decides. In "chart.JPEG" the
// extension matches "jpeg" regardless of case and gives kChartPictureJpeg (4).
int ChartPictureFormatForFile(const CString& path, int filterIndex)
{
    const std::string& s = path.Str();
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos && s.find('/', dot) == std::string::npos) {
        const CString extension(s.substr(dot + 1).c_str());
        struct
        {
            const char* extension;
            int format;
        } const known[] = {{"bmp", kChartPictureBmp},
                           {"wmf", kChartPictureWmf},
                           {"emf", kChartPictureEmf},
                           {"jpg", kChartPictureJpeg},
                           {"jpeg", kChartPictureJpeg}};
        for (const auto& k : known)
            if (extension.CompareNoCase(k.extension) == 0)
                return k.format;
    }
    // A filter index outside 1 to 4, such as 0 or 5, falls back to BMP.
    return filterIndex >= kChartPictureBmp && filterIndex <= kChartPictureJpeg ? filterIndex
                                                                               : kChartPictureBmp;
}

BOOL SaveChartPicture(CVistrel& chart, int format, LPCSTR path)
{
    // The default case covers BMP and any format number outside the known ones.
    switch (format) {
    case kChartPictureWmf:
        return chart.ExportWmf(path);
    case kChartPictureEmf:
        return chart.ExportEmf(path);
    case kChartPictureJpeg:
        // JPEG is written at the chart's current width and height.
        return chart.ExportJpeg(path, false, 100, chart.GetWidth(), chart.GetHeight());
    default:
        return chart.ExportBmp(path);
    }
}

BOOL CopyChartPicture(CVistrel& chart, int format)
{
    // JPEG has no clipboard form of its own and goes to the clipboard as a bitmap, like BMP.
    switch (format) {
    case kChartPictureWmf:
        return chart.CopyMetafileToClipboard(false);
    case kChartPictureEmf:
        return chart.CopyMetafileToClipboard(true);
    default:
        return chart.CopyBitmapToClipboard();
    }
}

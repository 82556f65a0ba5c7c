/* Printer DCs: each page is drawn on a white bitmap at the printer's resolution and written
 * to a PDF file when it ends. Information DCs measure like the screen and draw nothing. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/gdiinternal.h"
#include "gdi/printjob.h"

#include <QFile>
#include <QPageSize>

#include <cstring>
#include <strings.h>

using namespace qxgdi;

namespace {

constexpr int kDefaultDpi = 300;

/* The page in millimetres from a DEVMODE (A4 portrait without one). */
QSizeF PageMillimetres(const DEVMODEA* mode)
{
    QSizeF size(210, 297);
    if (!mode) return size;
    if (mode->dmFields & DM_PAPERSIZE) {
        switch (mode->dmPaperSize) {
        case DMPAPER_LETTER:
            size = QSizeF(215.9, 279.4);
            break;
        case DMPAPER_LEGAL:
            size = QSizeF(215.9, 355.6);
            break;
        case DMPAPER_A3:
            size = QSizeF(297, 420);
            break;
        case DMPAPER_A5:
            size = QSizeF(148, 210);
            break;
        default:
            break;
        }
    }
    // Explicit sizes in tenths of a millimetre win over the paper size.
    if ((mode->dmFields & DM_PAPERWIDTH) && mode->dmPaperWidth > 0) size.setWidth(mode->dmPaperWidth / 10.0);
    if ((mode->dmFields & DM_PAPERLENGTH) && mode->dmPaperLength > 0) size.setHeight(mode->dmPaperLength / 10.0);
    if ((mode->dmFields & DM_ORIENTATION) && mode->dmOrientation == DMORIENT_LANDSCAPE) size.transpose();
    return size;
}

int Resolution(const DEVMODEA* mode)
{
    if (!mode) return kDefaultDpi;
    if ((mode->dmFields & DM_YRESOLUTION) && mode->dmYResolution > 0) return std::clamp<int>(mode->dmYResolution, 72, 1200);
    if ((mode->dmFields & DM_PRINTQUALITY) && mode->dmPrintQuality > 0) return std::clamp<int>(mode->dmPrintQuality, 72, 1200);
    return kDefaultDpi;
}

std::shared_ptr<DeviceContext> PrinterOf(HDC hdc)
{
    auto dc = DcOf(hdc);
    if (dc && dc->m_kind != DeviceContext::Kind::Printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return dc;
}

} // namespace

namespace qxgdi {

void AbortJob(DeviceContext& dc)
{
    if (!dc.m_job) return;
    QString path = dc.m_job->path;
    if (dc.m_job->painter && dc.m_job->painter->isActive()) dc.m_job->painter->end();
    dc.m_job.reset();
    QFile::remove(path);
    dc.m_page.reset();
    dc.ClipChanged();
}

} // namespace qxgdi

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* mode)
{
    bool display = (driver && strcasecmp(driver, "DISPLAY") == 0) || (device && strcasecmp(device, "DISPLAY") == 0);
    auto dc = std::make_shared<DeviceContext>(display ? DeviceContext::Kind::Info : DeviceContext::Kind::Printer);
    if (!display) {
        dc->m_printing = true;
        dc->m_dpi = Resolution(mode);
        QSizeF mm = PageMillimetres(mode);
        dc->m_pageSize = SIZE{LONG(std::lround(mm.width() / 25.4 * dc->m_dpi)), LONG(std::lround(mm.height() / 25.4 * dc->m_dpi))};
        if (output) dc->m_output = output;
    }
    return AddDc(dc);
}

HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* mode)
{
    HDC hdc = CreateDCA(driver, device, output, mode);
    if (auto dc = DcOf(hdc); dc && dc->m_kind == DeviceContext::Kind::Printer) {
        // An information DC answers questions about the printer and prints nothing.
        dc->m_output.clear();
        dc->m_kind = DeviceContext::Kind::Info;
        dc->m_printing = false;
    }
    return hdc;
}

int StartDocA(HDC hdc, const DOCINFOA* info)
{
    auto dc = PrinterOf(hdc);
    if (!dc || dc->m_job) return SP_ERROR;
    std::string path = info && info->lpszOutput ? info->lpszOutput : dc->m_output;
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    auto job = std::make_unique<PrintJob>();
    job->path = QString::fromStdString(path);
    job->writer = std::make_unique<QPdfWriter>(job->path);
    job->writer->setResolution(dc->m_dpi);
    job->writer->setPageSize(QPageSize(QSizeF(dc->m_pageSize.cx * 25.4 / dc->m_dpi, dc->m_pageSize.cy * 25.4 / dc->m_dpi),
                                       QPageSize::Millimeter));
    job->writer->setPageMargins(QMarginsF(0, 0, 0, 0));
    if (info && info->lpszDocName) job->writer->setTitle(QString::fromUtf8(info->lpszDocName));
    dc->m_job = std::move(job);
    return 1;
}

int StartPage(HDC hdc)
{
    auto dc = PrinterOf(hdc);
    if (!dc || !dc->m_job || dc->m_job->pageOpen) return SP_ERROR;
    dc->m_page = GdiBitmap::MakeDevice(dc->m_pageSize.cx, dc->m_pageSize.cy, false);
    if (!dc->m_page) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return SP_ERROR;
    }
    dc->m_page->m_image.fill(0xFFFFFFFFu);
    dc->m_job->pageOpen = true;
    dc->ClipChanged();
    return 1;
}

int EndPage(HDC hdc)
{
    auto dc = PrinterOf(hdc);
    if (!dc || !dc->m_job || !dc->m_job->pageOpen) return SP_ERROR;
    PrintJob& job = *dc->m_job;
    if (job.pages > 0) {
        job.writer->newPage();
    } else {
        job.painter = std::make_unique<QPainter>();
        if (!job.painter->begin(job.writer.get())) {
            AbortJob(*dc);
            SetLastError(ERROR_ACCESS_DENIED);
            return SP_ERROR;
        }
    }
    QImage& page = dc->m_page->m_image;
    job.painter->drawImage(QRect(0, 0, page.width(), page.height()), page);
    ++job.pages;
    job.pageOpen = false;
    dc->m_page.reset();
    dc->ClipChanged();
    return 1;
}

int EndDoc(HDC hdc)
{
    auto dc = PrinterOf(hdc);
    if (!dc || !dc->m_job) return SP_ERROR;
    if (dc->m_job->pageOpen) EndPage(hdc);
    PrintJob& job = *dc->m_job;
    if (job.pages == 0) {
        // A document without pages still makes a (blank) file.
        job.painter = std::make_unique<QPainter>();
        job.painter->begin(job.writer.get());
    }
    bool ok = job.painter && job.painter->end();
    dc->m_job.reset();
    return ok ? 1 : SP_ERROR;
}

int AbortDoc(HDC hdc)
{
    auto dc = PrinterOf(hdc);
    if (!dc || !dc->m_job) return SP_ERROR;
    AbortJob(*dc);
    return 1;
}

/* Printer DCs: each page is drawn on a white bitmap at the printer's resolution and, when it
 * ends, written to a PDF file, to a PNG file of its own, or painted on a page of a system
 * printer: the same picture whichever way it goes. Information DCs measure like the screen and
 * draw nothing. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "base/trace.h"
#include "gdi/gdiinternal.h"
#include "gdi/pagevectors.h"
#include "gdi/printers.h"
#include "gdi/printjob.h"
#include "gdi/pngfile.h"

#include "archive/mirrorfile.h"

#include <QBuffer>
#include <QFile>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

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
    PrintJob& job = *dc.m_job;
    if (job.sink == PrintJob::Sink::Printer) {
        if (auto* printer = dynamic_cast<QPrinter*>(job.device.get())) printer->abort();
    }
    if (job.painter && job.painter->isActive()) job.painter->end();
    // A PDF is written only when its job ends: nothing of it is on the disk yet.
    QStringList files = job.written;
    dc.m_job.reset();
    for (const QString& file : files) QFile::remove(file);
    dc.m_page.reset();
    dc.m_vectors.reset();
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
        else if (device && IsSystemPrinter(device)) dc->m_printer = device;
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

namespace {

/* A PNG page's file: the pattern with its "%d" replaced by the page number. */
QString PngPageName(const QString& pattern, int page)
{
    QString name = pattern;
    return name.replace(QStringLiteral("%d"), QString::number(page));
}

std::unique_ptr<QPagedPaintDevice> MakeDevice(const DeviceContext& dc, PrintJob::Sink sink, QBuffer* pdf,
                                              const DOCINFOA* info)
{
    QPageSize page(QSizeF(dc.m_pageSize.cx * 25.4 / dc.m_dpi, dc.m_pageSize.cy * 25.4 / dc.m_dpi),
                   QPageSize::Millimeter);
    QString title = info && info->lpszDocName ? QString::fromUtf8(info->lpszDocName) : QString();
    if (sink == PrintJob::Sink::Pdf) {
        // Made in memory and written whole at the end: the toolkit's file drops a refused write
        // unseen and would replace a link or a device with a file of its own.
        auto writer = std::make_unique<QPdfWriter>(pdf);
        writer->setResolution(dc.m_dpi);
        writer->setPageSize(page);
        writer->setPageMargins(QMarginsF(0, 0, 0, 0));
        writer->setTitle(title);
        return writer;
    }
    auto printer = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(QString::fromStdString(dc.m_printer)),
                                              QPrinter::HighResolution);
    printer->setFullPage(true);
    printer->setPageSize(page);
    printer->setPageOrientation(QPageLayout::Portrait); /* the page's size is already turned */
    printer->setDocName(title);
    if (!printer->isValid()) return nullptr;
    return printer;
}

} // namespace

int StartDocA(HDC hdc, const DOCINFOA* info)
{
    auto dc = PrinterOf(hdc);
    if (!dc || dc->m_job) return SP_ERROR;
    std::string path = info && info->lpszOutput ? info->lpszOutput : dc->m_output;
    PrintJob::Sink sink = PrintJob::Sink::Pdf;
    if (path.empty() && !dc->m_printer.empty()) {
        sink = PrintJob::Sink::Printer;
    } else if (IsPngPagesName(path)) {
        sink = PrintJob::Sink::Png;
    } else if (path.empty() || (path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0)) {
        /* PNG pages need a place for their numbers: one file would lose every page but one. */
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    auto job = std::make_unique<PrintJob>();
    job->sink = sink;
    job->path = QString::fromStdString(path);
    if (sink != PrintJob::Sink::Png) {
        if (sink == PrintJob::Sink::Pdf) {
            job->pdf = std::make_unique<QBuffer>();
            job->pdf->open(QIODevice::WriteOnly);
        }
        job->device = MakeDevice(*dc, sink, job->pdf.get(), info);
        if (!job->device) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return SP_ERROR;
        }
    }
    dc->m_job = std::move(job);
    return 1;
}

int StartPage(HDC hdc)
{
    auto dc = PrinterOf(hdc);
    if (!dc || !dc->m_job || dc->m_job->pageOpen) return SP_ERROR;
    // The last page's bitmap is drawn on again when nothing else holds it or its pixels (a page
    // that went as a picture may be held by the PDF writer until it is written).
    std::shared_ptr<GdiBitmap>& kept = dc->m_job->pageBitmap;
    if (!kept || kept.use_count() != 1 || !kept->m_image.isDetached() ||
        kept->m_image.size() != QSize(dc->m_pageSize.cx, dc->m_pageSize.cy))
        kept = GdiBitmap::MakeDevice(dc->m_pageSize.cx, dc->m_pageSize.cy, false);
    dc->m_page = kept;
    if (!dc->m_page) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return SP_ERROR;
    }
    dc->m_page->m_image.fill(0xFFFFFFFFu);
    // A PDF file or a printer takes the page as vectors where they hold it whole.
    if (dc->m_job->sink != PrintJob::Sink::Png) dc->m_vectors = std::make_shared<PageVectors>();
    dc->m_job->pageOpen = true;
    dc->ClipChanged();
    return 1;
}

int EndPage(HDC hdc)
{
    auto dc = PrinterOf(hdc);
    if (!dc || !dc->m_job || !dc->m_job->pageOpen) return SP_ERROR;
    PrintJob& job = *dc->m_job;
    QImage& page = dc->m_page->m_image;
    if (job.sink == PrintJob::Sink::Png) {
        QString name = PngPageName(job.path, job.pages + 1);
        const int dotsPerMetre = int(std::lround(dc->m_dpi / 0.0254));
        page.setDotsPerMeterX(dotsPerMetre);
        page.setDotsPerMeterY(dotsPerMetre);
        // A page that failed leaves no file of its own: the job's earlier pages go with it.
        DWORD error = ERROR_SUCCESS;
        if (!qxgdi::WritePngFile(page, name.toLocal8Bit().constData(), &error).empty()) {
            AbortJob(*dc);
            SetLastError(error != ERROR_SUCCESS ? error : DWORD(ERROR_WRITE_FAULT));
            return SP_ERROR;
        }
        job.written << name;
    } else {
        if (job.pages > 0) {
            job.device->newPage();
        } else {
            job.painter = std::make_unique<QPainter>();
            if (!job.painter->begin(job.device.get())) {
                AbortJob(*dc);
                SetLastError(ERROR_ACCESS_DENIED);
                return SP_ERROR;
            }
        }
        /* The page fills the device's page, whatever its own resolution. */
        QRect target = job.sink == PrintJob::Sink::Pdf ? QRect(0, 0, page.width(), page.height())
                                                       : job.painter->viewport();
        if (dc->m_vectors && dc->m_vectors->Matches(page, job.scratch)) {
            job.painter->save();
            job.painter->translate(target.topLeft());
            job.painter->scale(double(target.width()) / page.width(), double(target.height()) / page.height());
            dc->m_vectors->Play(*job.painter);
            job.painter->restore();
        } else {
            if (dc->m_vectors) Trace("gdi", "printer page %d: drawn beyond what vectors hold; printed as a picture", job.pages + 1);
            ++job.picturePages;
            job.painter->drawImage(target, page);
        }
    }
    ++job.pages;
    job.pageOpen = false;
    dc->m_page.reset();
    dc->m_vectors.reset();
    dc->ClipChanged();
    return 1;
}

int EndDoc(HDC hdc)
{
    auto dc = PrinterOf(hdc);
    if (!dc || !dc->m_job) return SP_ERROR;
    if (dc->m_job->pageOpen && EndPage(hdc) <= 0) return SP_ERROR;
    PrintJob& job = *dc->m_job;
    bool ok = true;
    if (job.sink == PrintJob::Sink::Pdf && job.pages == 0) {
        /* A document without pages still makes a (blank) file. */
        job.painter = std::make_unique<QPainter>();
        job.painter->begin(job.device.get());
    }
    if (job.sink != PrintJob::Sink::Png) ok = job.painter ? job.painter->end() : job.pages == 0;
    DWORD error = ok ? ERROR_SUCCESS : DWORD(ERROR_WRITE_FAULT);
    if (ok && job.sink == PrintJob::Sink::Pdf) {
        // Through a mirror file: a refused write is told and leaves an earlier file as it was,
        // and a link or a device is written, never replaced.
        const QByteArray& bytes = job.pdf->data();
        try {
            WriteWholeFile(job.path.toLocal8Bit().constData(), bytes.constData(), size_t(bytes.size()));
        } catch (CFileException& e) {
            ok = false;
            error = e.m_lOsError > 0 ? DWORD(e.m_lOsError) : DWORD(ERROR_WRITE_FAULT);
        }
    }
    dc->m_job.reset();
    if (!ok) {
        SetLastError(error);
        return SP_ERROR;
    }
    return 1;
}

int AbortDoc(HDC hdc)
{
    auto dc = PrinterOf(hdc);
    if (!dc || !dc->m_job) return SP_ERROR;
    AbortJob(*dc);
    return 1;
}

std::vector<std::string> SystemPrinterNames()
{
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames()) names.push_back(name.toStdString());
    return names;
}

bool IsSystemPrinter(const std::string& name)
{
    if (name.empty()) return false;
    for (const std::string& known : SystemPrinterNames()) {
        if (known == name) return true;
    }
    return false;
}

bool IsPngPagesName(const std::string& output)
{
    if (output.size() < 6 || strcasecmp(output.c_str() + output.size() - 4, ".png") != 0) return false;
    size_t mark = output.find('%');
    return mark != std::string::npos && output.compare(mark, 2, "%d") == 0 && output.find('%', mark + 1) == std::string::npos;
}

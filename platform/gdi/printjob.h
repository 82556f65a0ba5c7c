/* A print job of a printer DC: each page is drawn on a white page bitmap at the printer's
 * resolution and, when it ends, goes to its sink: a PDF file, a PNG file of its own, or a
 * system printer through Qt. Internal to the drawing layer. */
#ifndef QX_GDI_PRINTJOB_H
#define QX_GDI_PRINTJOB_H

#include <QBuffer>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <memory>

namespace qxgdi {

class GdiBitmap;

struct PrintJob {
    enum class Sink { Pdf, Png, Printer };
    Sink sink = Sink::Pdf;
    QString path;                              /* the PDF file, or the PNG pages' name with %d */
    std::unique_ptr<QBuffer> pdf;              /* the PDF as it is made: the writer's device outlives it */
    std::unique_ptr<QPagedPaintDevice> device; /* the PDF writer or the printer */
    std::unique_ptr<QPainter> painter;
    QStringList written; /* PNG pages written so far */
    bool pageOpen = false;
    int pages = 0;
    int picturePages = 0; /* pages of a PDF or printer that went as pictures, not vectors */
    QImage scratch;       /* where a page's vectors are played to check them */
    /* The page bitmap, kept from page to page: a page's worth of fresh memory (35 MB at 300 dpi)
     * cost more in page faults and fills than drawing a list's page did. */
    std::shared_ptr<GdiBitmap> pageBitmap;
};

} // namespace qxgdi

#endif

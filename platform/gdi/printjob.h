/* A print job of a printer DC: pages drawn on a white page bitmap go to a PDF file through
 * Qt. Internal to the drawing layer. */
#ifndef QX_GDI_PRINTJOB_H
#define QX_GDI_PRINTJOB_H

#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <memory>

namespace qxgdi {

struct PrintJob {
    QString path;
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
    bool pageOpen = false;
    int pages = 0;
};

} // namespace qxgdi

#endif

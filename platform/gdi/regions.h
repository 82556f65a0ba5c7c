/* Region helpers shared inside the drawing layer. */
#ifndef QX_GDI_REGIONS_H
#define QX_GDI_REGIONS_H

#include "gdi/devicecontext.h"
#include "gdi/scan.h"

namespace qxgdi {

/* A region of normalised spans, rows with equal spans merged into bands. */
QRegion SpansToRegion(const std::vector<Span>& spans);
/* NULLREGION, SIMPLEREGION or COMPLEXREGION. */
int RegionType(const QRegion& region);
/* A region in the DC's logical units, in device units. */
QRegion ToDeviceRegion(const DeviceContext& dc, const QRegion& logical);
/* A rectangle larger than any surface: the clip when none is selected. */
QRect EverythingRect();

} // namespace qxgdi

#endif

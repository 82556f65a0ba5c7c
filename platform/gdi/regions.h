/* Region helpers shared inside the drawing layer. */
#ifndef QX_GDI_REGIONS_H
#define QX_GDI_REGIONS_H

#include "gdi/devicecontext.h"
#include "gdi/scan.h"

namespace qxgdi {

/* Regions and clips lie within +-kRegionLimit: beyond any surface, and room left to move one
 * by its own size. */
constexpr int kRegionLimit = 1 << 28;
/* Bands a region made by scanning a shape may take. */
constexpr size_t kMaxRegionBands = 1 << 18;

/* A region of normalised spans, rows with equal spans merged into bands. */
QRegion SpansToRegion(const std::vector<Span>& spans);
QRegion SpansToRegion(const std::vector<Band>& bands);
/* NULLREGION, SIMPLEREGION or COMPLEXREGION. */
int RegionType(const QRegion& region);
/* A region in the DC's logical units, in device units. */
QRegion ToDeviceRegion(const DeviceContext& dc, const QRegion& logical);
/* A rectangle larger than any surface: the clip when none is selected. */
QRect EverythingRect();

} // namespace qxgdi

#endif

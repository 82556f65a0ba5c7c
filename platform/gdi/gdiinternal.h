/* What the drawing layer's files share among themselves. Internal to the layer. */
#ifndef QX_GDI_GDIINTERNAL_H
#define QX_GDI_GDIINTERNAL_H

#include "gdi/devicecontext.h"

namespace qxgdi {

/* A new DC in the table, its state the default one (black pen, white brush, system font). */
HDC AddDc(std::shared_ptr<DeviceContext> dc);
void InitialiseState(DcState& state);
/* The stock DC_BRUSH and DC_PEN, which draw in the DC's own colours. */
bool IsDcBrush(HGDIOBJ handle);
bool IsDcPen(HGDIOBJ handle);
/* Ends a printer DC's job without its file. */
void AbortJob(DeviceContext& dc);

} // namespace qxgdi

#endif

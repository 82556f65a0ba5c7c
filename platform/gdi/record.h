/* What a metafile DC keeps of a call's arguments. Internal to the drawing layer. Objects are
 * kept themselves (a pen deleted after it was recorded still plays back); during playback
 * they get temporary handles that are dropped when the playback ends. */
#ifndef QX_GDI_RECORD_H
#define QX_GDI_RECORD_H

#include "gdi/devicecontext.h"

#include <QRegion>

#include <string>
#include <vector>

namespace qxgdi {

struct KeptObject {
    HGDIOBJ fixed = nullptr; // stock objects and system-colour indices, kept as they are
    std::shared_ptr<GdiObject> object;
    /* A handle to use on the playback target. */
    HGDIOBJ Realise() const;
};
KeptObject Keep(HGDIOBJ handle);
/* A region for the playback target (a temporary handle). */
HRGN RealiseRegion(const QRegion& region);

} // namespace qxgdi

#endif

/* Metafiles: a metafile DC keeps the calls made on it (its own state answers queries
 * meanwhile); playing one replays them on another DC. An enhanced metafile is scaled from its
 * frame into the rectangle it is played in; a plain one plays in the target's own mapping.
 * Metafiles live in memory: a file name given at creation is not written. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/gdiinternal.h"
#include "gdi/record.h"

#include <algorithm>
#include <cmath>

namespace qxgdi {

namespace {

// A metafile handle object. It holds the recorded calls taken from the closed DC, the frame given
// at creation, and the reference DPI that turns that frame into pixels.
class GdiMetafile : public GdiObject
{
public:
    explicit GdiMetafile(bool enhanced) : m_enhanced(enhanced) {}
    DWORD Type() const override { return m_enhanced ? OBJ_ENHMETAFILE : OBJ_METAFILE; }
    bool m_enhanced;
    std::shared_ptr<Recording> m_recording;
    RECT m_frame{0, 0, 0, 0}; // 0.01 mm
    int m_referenceDpi = 96;
};

// Handles created during the innermost Replay on this thread, or null when no replay is running.
thread_local std::vector<HGDIOBJ>* t_playbackObjects = nullptr;

HGDIOBJ Temporary(std::shared_ptr<GdiObject> object)
{
    HGDIOBJ handle = AddObject(std::move(object));
    // Outside a replay, the handle is not tracked and stays until it is deleted.
    if (t_playbackObjects) t_playbackObjects->push_back(handle);
    return handle;
}

/* Replays a recording on a DC, its temporary objects dropped afterwards. */
void Replay(HDC hdc, const Recording& recording)
{
    std::vector<HGDIOBJ> objects;
    // Nesting: the inner replay's list is swapped in and the outer one put back, so each replay
    // removes only its own temporaries.
    std::vector<HGDIOBJ>* outer = t_playbackObjects;
    t_playbackObjects = &objects;
    for (const auto& call : recording.calls) call(hdc);
    t_playbackObjects = outer;
    // Removal waits until after the last call, so temporaries that are selected stay valid for the
    // whole replay.
    for (HGDIOBJ h : objects) RemoveObject(h);
}

HDC MakeMetafileDc(HDC reference)
{
    auto dc = std::make_shared<DeviceContext>(DeviceContext::Kind::Metafile);
    dc->m_recording = std::make_shared<Recording>();
    // The DPI is taken from the reference DC when one is given.
    if (auto ref = reference ? DcOf(reference) : nullptr) dc->m_dpi = ref->m_dpi;
    return AddDc(dc);
}

std::shared_ptr<GdiMetafile> Close(HDC hdc, bool enhanced)
{
    auto dc = DcOf(hdc);
    if (!dc || !dc->m_recording) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto mf = std::make_shared<GdiMetafile>(enhanced);
    // The recording moves to the metafile, and the DC is then deleted, so its handle is invalid
    // once closed.
    mf->m_recording = dc->m_recording;
    mf->m_referenceDpi = dc->m_dpi;
    mf->m_frame = dc->m_metaFrame;
    dc->m_recording.reset();
    DeleteDC(hdc);
    return mf;
}

} // namespace

HGDIOBJ KeptObject::Realise() const
{
    // Stock and system-colour handles are replayed as they are.
    if (fixed) return fixed;
    if (!object) return nullptr;
    // Other objects get a fresh handle on each replay, removed when that replay ends.
    return Temporary(object);
}

KeptObject Keep(HGDIOBJ handle)
{
    KeptObject kept;
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    auto object = FindObject(handle);
    // 1 to 31 are the system-colour brush values that BrushOf accepts.
    if ((value >= 1 && value <= 31) || (object && object->m_stock)) {
        kept.fixed = handle;
    } else {
        // Holding the object keeps it alive for replay even after the caller deletes its handle.
        kept.object = std::move(object);
    }
    return kept;
}

HRGN RealiseRegion(const QRegion& region)
{
    auto object = std::make_shared<GdiRegion>();
    object->m_region = region;
    return static_cast<HRGN>(Temporary(object));
}

} // namespace qxgdi

using namespace qxgdi;

HDC CreateEnhMetaFileA(HDC reference, LPCSTR fileName, LPCRECT frame, LPCSTR description)
{
    (void)fileName;
    (void)description;
    HDC hdc = MakeMetafileDc(reference);
    // Without a frame, m_metaFrame is left as the DC has it.
    if (auto dc = DcOf(hdc); dc && frame) dc->m_metaFrame = *frame;
    return hdc;
}

HENHMETAFILE CloseEnhMetaFile(HDC hdc)
{
    auto mf = Close(hdc, true);
    return mf ? static_cast<HENHMETAFILE>(AddObject(mf)) : nullptr;
}

BOOL PlayEnhMetaFile(HDC hdc, HENHMETAFILE handle, LPCRECT rect)
{
    auto dc = DcOf(hdc);
    auto mf = Find<GdiMetafile>(handle);
    if (!dc || !mf || !mf->m_enhanced || !rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT target = dc->ToDevice(*rect);
    // The frame in the reference device's pixels; without one the picture plays unscaled.
    double fl = 0, ft = 0, fw = target.right - target.left, fh = target.bottom - target.top;
    const RECT& f = mf->m_frame;
    // The frame is in 0.01 mm. At 96 dpi a frame 2540 wide is 96 pixels; played into a 192-pixel
    // target, the scale is 2 and the offset is target.left - fl*2. With no frame, the scale is 1
    // and the offset is the target's corner.
    if (f.right != f.left && f.bottom != f.top) {
        double perUnit = mf->m_referenceDpi / 2540.0;
        fl = f.left * perUnit;
        ft = f.top * perUnit;
        fw = (f.right - f.left) * perUnit;
        fh = (f.bottom - f.top) * perUnit;
    }
    // A zero-sized frame has nothing to draw and counts as success.
    if (fw == 0 || fh == 0) return TRUE;
    // SaveDC and RestoreDC undo the mapping reset and whatever the picture changes. The play
    // parameters are saved and restored here by hand.
    int saved = SaveDC(hdc);
    bool wasPlaying = dc->m_playing;
    double sx0 = dc->m_playSx, sy0 = dc->m_playSy, dx0 = dc->m_playDx, dy0 = dc->m_playDy;
    // The picture's own mapping starts afresh, composed with the placement in the rectangle.
    DcState& s = dc->m_state;
    s.mapMode = MM_TEXT;
    s.windowOrg = s.viewportOrg = POINT{0, 0};
    s.windowExt = s.viewportExt = SIZE{1, 1};
    dc->m_playing = true;
    dc->m_playSx = (target.right - target.left) / fw;
    dc->m_playSy = (target.bottom - target.top) / fh;
    dc->m_playDx = target.left - fl * dc->m_playSx;
    dc->m_playDy = target.top - ft * dc->m_playSy;
    Replay(hdc, *mf->m_recording);
    dc->m_playing = wasPlaying;
    dc->m_playSx = sx0;
    dc->m_playSy = sy0;
    dc->m_playDx = dx0;
    dc->m_playDy = dy0;
    RestoreDC(hdc, saved);
    return TRUE;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE handle)
{
    auto mf = Find<GdiMetafile>(handle);
    // Deletes only an enhanced metafile handle; a plain one fails here.
    return mf && mf->m_enhanced && RemoveObject(handle);
}

HDC CreateMetaFileA(LPCSTR fileName)
{
    (void)fileName;
    return MakeMetafileDc(nullptr);
}

HMETAFILE CloseMetaFile(HDC hdc)
{
    auto mf = Close(hdc, false);
    return mf ? static_cast<HMETAFILE>(AddObject(mf)) : nullptr;
}

BOOL PlayMetaFile(HDC hdc, HMETAFILE handle)
{
    auto dc = DcOf(hdc);
    auto mf = Find<GdiMetafile>(handle);
    if (!dc || !mf || mf->m_enhanced) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A plain metafile plays in the target's current mapping; the save and restore keep its state
    // changes from outlasting playback.
    int saved = SaveDC(hdc);
    Replay(hdc, *mf->m_recording);
    RestoreDC(hdc, saved);
    return TRUE;
}

BOOL DeleteMetaFile(HMETAFILE handle)
{
    auto mf = Find<GdiMetafile>(handle);
    // Deletes only a plain metafile handle.
    return mf && !mf->m_enhanced && RemoveObject(handle);
}

/* Objects and DC state: stock objects, creation and deletion, selection, attributes, saved
 * states and device capabilities. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/dc.h"
#include "gdi/devicecontext.h"
#include "gdi/fonts.h"
#include "gdi/surface.h"
#include "gdi/bitmaps.h"
#include "gdi/gdiinternal.h"
#include "gdi/record.h"
#include "gdi/regions.h"

#include <algorithm>
#include <cstring>

using namespace qxgdi;

namespace {

// Size of the stock table. GetStockObject rejects any index outside 0 to 19. A slot the
// constructor below leaves unset stays null, so asking for it returns a null handle rather than
// failing.
constexpr int kStockCount = 20;

// Builds a pen with no checks of its own; CreatePen and ExtCreatePen validate the style and width
// before calling it.
std::shared_ptr<GdiPen> MakePen(DWORD style, int width, COLORREF color)
{
    auto pen = std::make_shared<GdiPen>();
    pen->m_style = style;
    pen->m_width = width;
    pen->m_color = color;
    return pen;
}

std::shared_ptr<GdiBrush> MakeBrush(UINT style, COLORREF color, int hatch = 0)
{
    auto brush = std::make_shared<GdiBrush>();
    brush->m_style = style;
    brush->m_color = color;
    brush->m_hatch = hatch;
    return brush;
}

// The LOGFONT is value-initialised, so every field not set here is zero. The face name is copied
// with at most LF_FACESIZE - 1 characters, which leaves the last byte zero and the name
// terminated.
std::shared_ptr<GdiFont> MakeFont(int height, int weight, const char* face, BYTE pitchAndFamily)
{
    auto font = std::make_shared<GdiFont>();
    font->m_log.lfHeight = height;
    font->m_log.lfWeight = weight;
    font->m_log.lfCharSet = ANSI_CHARSET;
    font->m_log.lfPitchAndFamily = pitchAndFamily;
    std::strncpy(font->m_log.lfFaceName, face, LF_FACESIZE - 1);
    return font;
}

// The stock mark is set before the object enters the handle table, so no lookup can see the object
// unmarked.
HGDIOBJ AddStock(std::shared_ptr<GdiObject> object)
{
    object->m_stock = true;
    return AddObject(std::move(object));
}

// Holds one handle per stock index. Each handle is created once and is shared by every caller of
// GetStockObject and by every DC's default state.
struct StockObjects {
    HGDIOBJ handles[kStockCount] = {};

    // SYSTEM_FONT and DEVICE_DEFAULT_FONT get two separate objects with the same description, so
    // their handles differ.
    StockObjects()
    {
        handles[WHITE_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(255, 255, 255)));
        handles[LTGRAY_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(192, 192, 192)));
        handles[GRAY_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(128, 128, 128)));
        handles[DKGRAY_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(64, 64, 64)));
        handles[BLACK_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(0, 0, 0)));
        handles[NULL_BRUSH] = AddStock(MakeBrush(BS_NULL, 0));
        handles[WHITE_PEN] = AddStock(MakePen(PS_SOLID, 0, RGB(255, 255, 255)));
        handles[BLACK_PEN] = AddStock(MakePen(PS_SOLID, 0, RGB(0, 0, 0)));
        handles[NULL_PEN] = AddStock(MakePen(PS_NULL, 0, 0));
        handles[OEM_FIXED_FONT] = AddStock(MakeFont(12, FW_NORMAL, "Terminal", FIXED_PITCH | FF_MODERN));
        handles[ANSI_FIXED_FONT] = AddStock(MakeFont(13, FW_NORMAL, "Courier", FIXED_PITCH | FF_MODERN));
        handles[ANSI_VAR_FONT] = AddStock(MakeFont(13, FW_NORMAL, "MS Sans Serif", VARIABLE_PITCH | FF_SWISS));
        handles[SYSTEM_FONT] = AddStock(MakeFont(16, FW_BOLD, "System", VARIABLE_PITCH | FF_SWISS));
        handles[DEVICE_DEFAULT_FONT] = AddStock(MakeFont(16, FW_BOLD, "System", VARIABLE_PITCH | FF_SWISS));
        handles[SYSTEM_FIXED_FONT] = AddStock(MakeFont(15, FW_NORMAL, "Fixedsys", FIXED_PITCH | FF_MODERN));
        // This is the one stock font with a negative height. By GdiFont::Realise's sign rule that
        // is a character height, while the positive heights above are cell heights.
        handles[DEFAULT_GUI_FONT] = AddStock(MakeFont(-11, FW_NORMAL, "MS Shell Dlg", VARIABLE_PITCH | FF_SWISS));
        // DC_BRUSH and DC_PEN take the DC's own colour when drawing.
        handles[DC_BRUSH] = AddStock(MakeBrush(BS_SOLID, RGB(255, 255, 255)));
        handles[DC_PEN] = AddStock(MakePen(PS_SOLID, 0, RGB(0, 0, 0)));
    }
};

StockObjects& Stock()
{
    // The table is built on first use; C++ makes that initialisation thread-safe. It is never
    // destroyed, so stock handles stay valid for the rest of the process.
    static StockObjects* stock = new StockObjects;
    return *stock;
}

// Looks up a stock slot as a typed object. It is used to fill the object pointers that sit beside
// the handles in a DC's state.
template <class T> std::shared_ptr<T> StockOf(int index)
{
    return Find<T>(Stock().handles[index]);
}

} // namespace

namespace qxgdi {

// Clears the whole state, then selects the black pen, white brush and system font. Each handle and
// its object pointer are set as a pair, so the two always name the same object.
void InitialiseState(DcState& state)
{
    state = DcState{};
    state.penHandle = Stock().handles[BLACK_PEN];
    state.pen = StockOf<GdiPen>(BLACK_PEN);
    state.brushHandle = Stock().handles[WHITE_BRUSH];
    state.brush = StockOf<GdiBrush>(WHITE_BRUSH);
    state.fontHandle = Stock().handles[SYSTEM_FONT];
    state.font = StockOf<GdiFont>(SYSTEM_FONT);
}

// The state is initialised before the DC enters the table, so no lookup finds a DC with empty
// selections. The handle is known only after AddObject, so it is stored back into the DC last.
HDC AddDc(std::shared_ptr<DeviceContext> dc)
{
    InitialiseState(dc->m_state);
    HDC handle = static_cast<HDC>(AddObject(dc));
    dc->m_handle = handle;
    return handle;
}

// Compares handles only. Another white solid brush is not the DC brush, even though it has the
// same colour.
bool IsDcBrush(HGDIOBJ handle)
{
    return handle == Stock().handles[DC_BRUSH];
}

bool IsDcPen(HGDIOBJ handle)
{
    return handle == Stock().handles[DC_PEN];
}

} // namespace qxgdi

HGDIOBJ GetStockObject(int index)
{
    if (index < 0 || index >= kStockCount) return nullptr;
    return Stock().handles[index];
}

// Only pens, brushes, fonts, bitmaps and regions are deleted here. An unknown or null handle gives
// type 0 and returns FALSE without setting the last error.
BOOL DeleteObject(HGDIOBJ object)
{
    auto found = FindObject(object);
    // DCs, icons and metafiles have deletions of their own.
    switch (found ? found->Type() : 0) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
    case OBJ_BRUSH:
    case OBJ_FONT:
    case OBJ_BITMAP:
    case OBJ_REGION:
        return RemoveObject(object) ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

// Returns the object's own type, so an extended pen answers OBJ_EXTPEN.
DWORD GetObjectType(HGDIOBJ object)
{
    auto found = FindObject(object);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return found->Type();
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    DWORD s = DWORD(style);
    // Only the style bits are checked. Type and end-cap bits pass through into the stored style
    // unchanged.
    if ((s & PS_STYLE_MASK) > PS_ALTERNATE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Styled pens are one pixel wide; a wider one draws solid.
    int kind = int(s & PS_STYLE_MASK);
    // For example, PS_DASH with width 3 becomes PS_SOLID with width 3. A width of 1 or less keeps
    // its dashes.
    if (width > 1 && kind >= PS_DASH && kind <= PS_DASHDOTDOT) s = (s & ~DWORD(PS_STYLE_MASK)) | PS_SOLID;
    // A negative width is stored as 0.
    return static_cast<HPEN>(AddObject(MakePen(s, std::max(width, 0), color)));
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles)
{
    // At most 16 user style entries are accepted. A count with no array is rejected.
    if (!brush || (styleCount > 0 && !styles) || styleCount > 16) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
    // A cosmetic pen must be asked for with width 1; it is then stored with width 0, the same as
    // the stock pens.
    if (!geometric && width != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A geometric width is capped at 1 << 20. A null brush gives colour 0.
    auto pen = MakePen(style, geometric ? int(std::min<DWORD>(width, 1 << 20)) : 0,
                       brush->lbStyle == BS_NULL ? 0 : brush->lbColor);
    // A BS_NULL brush turns the pen into PS_NULL. The type and end-cap bits are kept.
    if (brush->lbStyle == BS_NULL) pen->m_style = (style & ~DWORD(PS_STYLE_MASK)) | PS_NULL;
    // The style entries are copied, so the caller's array need not outlive the pen.
    if (styles) pen->m_userStyle.assign(styles, styles + styleCount);
    return static_cast<HPEN>(AddObject(pen));
}

HPEN CreatePenIndirect(const LOGPEN* pen)
{
    if (!pen) return nullptr;
    return CreatePen(int(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    return static_cast<HBRUSH>(AddObject(MakeBrush(BS_SOLID, color)));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color)
{
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HBRUSH>(AddObject(MakeBrush(BS_HATCHED, color, hatch)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush)
{
    if (!brush) return nullptr;
    switch (brush->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(brush->lbColor);
    case BS_NULL:
        return static_cast<HBRUSH>(AddObject(MakeBrush(BS_NULL, 0)));
    case BS_HATCHED:
        return CreateHatchBrush(int(brush->lbHatch), brush->lbColor);
    case BS_PATTERN:
        return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    case BS_DIBPATTERNPT:
        // The low 16 bits of lbColor carry the DIB colour usage.
        return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(brush->lbHatch), brush->lbColor & 0xFFFF);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HDC CreateSurfaceDC(QImage* surface, POINT origin, const QRegion& clip)
{
    // Only 32-bit RGB and premultiplied ARGB images can be drawn on; a null image or any other
    // format is refused.
    if (!surface || surface->isNull() ||
        (surface->format() != QImage::Format_RGB32 && surface->format() != QImage::Format_ARGB32_Premultiplied)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto dc = std::make_shared<DeviceContext>(DeviceContext::Kind::Surface);
    dc->m_surface = surface;
    dc->m_origin = origin;
    dc->m_surfaceClip = clip;
    return AddDc(dc);
}

BOOL DeleteDC(HDC dc)
{
    auto found = DcOf(dc);
    if (!found) return FALSE;
    AbortJob(*found); // a job not ended by EndDoc leaves no file
    // A saved state's bitmap may have been taken by another DC since: only this DC's marks go.
    if (found->m_state.bitmap)
        ReleaseBitmap(*found->m_state.bitmap, dc);
    // Every saved level is checked too, since a bitmap kept only in a saved state is still marked
    // as held by this DC.
    for (auto& saved : found->m_saved) {
        if (saved.bitmap)
            ReleaseBitmap(*saved.bitmap, dc);
    }
    RemoveObject(dc);
    return TRUE;
}

// Returns the previous handle for a pen, brush or font. For a bitmap it returns whatever
// SelectBitmap gives, and for a region the complexity of the new clip. An unknown DC or object
// sets ERROR_INVALID_HANDLE.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    auto dc = DcOf(hdc);
    auto found = FindObject(object);
    if (!dc || !found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DcState& s = dc->m_state;
    HGDIOBJ previous = nullptr;
    // A recording DC keeps the object and replays the selection on the target DC at playback. The
    // recording is made before the type is checked below.
    if (dc->m_recording && found->Type() != OBJ_REGION) {
        KeptObject kept = Keep(object);
        dc->Record([=](HDC t) { SelectObject(t, kept.Realise()); });
    }
    switch (found->Type()) {
    case OBJ_PEN:
        previous = s.penHandle;
        s.penHandle = object;
        s.pen = std::static_pointer_cast<GdiPen>(found);
        break;
    case OBJ_BRUSH:
        previous = s.brushHandle;
        s.brushHandle = object;
        s.brush = std::static_pointer_cast<GdiBrush>(found);
        break;
    case OBJ_FONT:
        previous = s.fontHandle;
        s.fontHandle = object;
        // The font is kept as the base object pointer, without a cast to GdiFont.
        s.font = found;
        break;
    case OBJ_BITMAP:
        return SelectBitmap(*dc, static_cast<HBITMAP>(object), std::static_pointer_cast<GdiBitmap>(found));
    case OBJ_REGION:
        // The complexity of the new clip, carried in the handle as the platform does.
        return reinterpret_cast<HGDIOBJ>(intptr_t(SelectClipRgn(hdc, static_cast<HRGN>(object))));
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return previous;
}

// Answers only for pens, brushes, fonts and bitmaps; any other type, or an unknown DC, gives null.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type)
{
    auto dc = DcOf(hdc);
    if (!dc) return nullptr;
    switch (type) {
    case OBJ_PEN:
        return dc->m_state.penHandle;
    case OBJ_BRUSH:
        return dc->m_state.brushHandle;
    case OBJ_FONT:
        return dc->m_state.fontHandle;
    case OBJ_BITMAP:
        return dc->m_state.bitmapHandle;
    default:
        return nullptr;
    }
}

// The whole current state is copied onto the stack. The result is the new depth, so the first save
// returns 1. It is recorded first so that playback nests the same way.
int SaveDC(HDC hdc)
{
    auto dc = DcOf(hdc);
    if (!dc) return 0;
    dc->Record([](HDC t) { SaveDC(t); });
    dc->m_saved.push_back(dc->m_state);
    return int(dc->m_saved.size());
}

BOOL RestoreDC(HDC hdc, int level)
{
    auto dc = DcOf(hdc);
    if (!dc) return FALSE;
    int count = int(dc->m_saved.size());
    // A negative level counts back from the newest save. With 3 saved states, level -1 gives index
    // 2 and level 2 gives index 1; level 0 is rejected.
    int index = level < 0 ? count + level : level - 1;
    if (level == 0 || index < 0 || index >= count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dc->Record([=](HDC t) { RestoreDC(t, level); });
    DcState restored = dc->m_saved[size_t(index)];
    // The chosen state and every newer one are dropped. With 3 saved states and level 2, one state
    // remains.
    dc->m_saved.resize(size_t(index));
    // Releasing the current bitmap only after the saved one is claimed means that on a failed
    // claim the DC still holds a bitmap it owns.
    if (restored.bitmap != dc->m_state.bitmap) {
        if (!restored.bitmap || ClaimBitmap(*restored.bitmap, hdc)) {
            if (dc->m_state.bitmap)
                ReleaseBitmap(*dc->m_state.bitmap, hdc);
        } else {
            // Another DC selected the saved bitmap meanwhile. Everything else is restored, so
            // that the caller's drawing state and levels stay paired; the bitmap this DC holds
            // stays, since no two DCs may draw on one bitmap.
            restored.bitmap = dc->m_state.bitmap;
            restored.bitmapHandle = dc->m_state.bitmapHandle;
        }
    }
    dc->m_state = std::move(restored);
    // Runs after the whole state has been replaced, so anything that depends on the clip is worked
    // out again from the restored state.
    dc->ClipChanged();
    return TRUE;
}

namespace {

// Despite its name, the getters use this. It returns the failure value for an unknown DC, and
// otherwise whatever the lambda reads.
template <class T, class F> T SetAttribute(HDC hdc, T failure, F change)
{
    auto dc = DcOf(hdc);
    if (!dc) return failure;
    return change(dc->m_state);
}

/* The same for a setter, kept by a metafile DC. */
template <class T, class R, class F> T SetRecorded(HDC hdc, T failure, R again, F change)
{
    auto dc = DcOf(hdc);
    if (!dc) return failure;
    dc->Record(again);
    return change(dc->m_state);
}

} // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    return SetRecorded<COLORREF>(hdc, CLR_INVALID, [=](HDC t) { SetTextColor(t, color); },
                                 [&](DcState& s) { return std::exchange(s.textColor, color); });
}

COLORREF GetTextColor(HDC hdc)
{
    return SetAttribute<COLORREF>(hdc, CLR_INVALID, [](DcState& s) { return s.textColor; });
}

COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    return SetRecorded<COLORREF>(hdc, CLR_INVALID, [=](HDC t) { SetBkColor(t, color); },
                                 [&](DcState& s) { return std::exchange(s.bkColor, color); });
}

COLORREF GetBkColor(HDC hdc)
{
    return SetAttribute<COLORREF>(hdc, CLR_INVALID, [](DcState& s) { return s.bkColor; });
}

int SetBkMode(HDC hdc, int mode)
{
    // A bad mode is rejected before the DC lookup, so it returns 0 for any handle and records
    // nothing.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return SetRecorded<int>(hdc, 0, [=](HDC t) { SetBkMode(t, mode); }, [&](DcState& s) { return std::exchange(s.bkMode, mode); });
}

int GetBkMode(HDC hdc)
{
    return SetAttribute<int>(hdc, 0, [](DcState& s) { return s.bkMode; });
}

int SetROP2(HDC hdc, int rop2)
{
    if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
    return SetRecorded<int>(hdc, 0, [=](HDC t) { SetROP2(t, rop2); }, [&](DcState& s) { return std::exchange(s.rop2, rop2); });
}

int GetROP2(HDC hdc)
{
    return SetAttribute<int>(hdc, 0, [](DcState& s) { return s.rop2; });
}

UINT SetTextAlign(HDC hdc, UINT align)
{
    // The alignment flags are stored as given, without any check.
    return SetRecorded<UINT>(hdc, UINT(GDI_ERROR), [=](HDC t) { SetTextAlign(t, align); },
                             [&](DcState& s) { return std::exchange(s.textAlign, align); });
}

UINT GetTextAlign(HDC hdc)
{
    return SetAttribute<UINT>(hdc, UINT(GDI_ERROR), [](DcState& s) { return s.textAlign; });
}

int GetDeviceCaps(HDC hdc, int index)
{
    auto dc = DcOf(hdc);
    if (!dc) return 0;
    // The device's capabilities: a memory DC answers for the screen, whatever bitmap it holds.
    bool printer = dc->m_kind == DeviceContext::Kind::Printer || (dc->m_kind == DeviceContext::Kind::Info && dc->m_pageSize.cx > 0);
    int dpi = dc->m_dpi;
    int width = printer ? dc->m_pageSize.cx : GetSystemMetrics(SM_CXSCREEN);
    int height = printer ? dc->m_pageSize.cy : GetSystemMetrics(SM_CYSCREEN);
    switch (index) {
    case TECHNOLOGY:
        return printer ? DT_RASPRINTER : dc->m_kind == DeviceContext::Kind::Metafile ? DT_METAFILE : DT_RASDISPLAY;
    case HORZRES:
        return width;
    case VERTRES:
        return height;
    case HORZSIZE:
        // Pixels to millimetres at the DC's dpi. For example, 1920 pixels at 96 dpi gives 1920 *
        // 254 / 960 = 508.
        return int(width * 254 / (dpi * 10));
    case VERTSIZE:
        return int(height * 254 / (dpi * 10));
    case LOGPIXELSX:
    case LOGPIXELSY:
        return dpi;
    // Colour depth, planes and palette answers are fixed values, the same for every kind of DC.
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case NUMCOLORS:
        return -1;
    case NUMBRUSHES:
    case NUMPENS:
        return -1;
    case ASPECTX:
    case ASPECTY:
        return 36;
    case ASPECTXY:
        return 51;
    case RASTERCAPS:
        return RC_BITBLT | RC_DI_BITMAP | RC_STRETCHBLT | RC_STRETCHDIB;
    case PHYSICALWIDTH:
        return printer ? width : 0;
    case PHYSICALHEIGHT:
        return printer ? height : 0;
    case SIZEPALETTE:
        return 0;
    case COLORRES:
        return 24;
    default:
        return 0;
    }
}

int GetObjectA(HGDIOBJ handle, int size, LPVOID buffer)
{
    auto object = FindObject(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // With no buffer it returns the bytes the structure needs. Otherwise it copies the smaller of
    // that and the buffer size, so a short buffer gets the leading bytes; a size of zero or less
    // copies nothing and returns 0.
    auto give = [&](const void* data, int bytes) {
        if (!buffer) return bytes;
        int n = std::min(size, bytes);
        if (n <= 0) return 0;
        std::memcpy(buffer, data, size_t(n));
        return n;
    };
    switch (object->Type()) {
    case OBJ_PEN: {
        auto& pen = static_cast<GdiPen&>(*object);
        // A pen's width goes in the x field of the point, with y set to 0.
        LOGPEN lp{pen.m_style, POINT{pen.m_width, 0}, pen.m_color};
        return give(&lp, sizeof lp);
    }
    case OBJ_BRUSH: {
        auto& brush = static_cast<GdiBrush&>(*object);
        LOGBRUSH lb{brush.m_style, brush.m_color,
                    brush.m_style == BS_PATTERN ? reinterpret_cast<ULONG_PTR>(brush.m_patternBitmap) : ULONG_PTR(brush.m_hatch)};
        return give(&lb, sizeof lb);
    }
    case OBJ_FONT:
        return give(&static_cast<GdiFont&>(*object).m_log, sizeof(LOGFONTA));
    case OBJ_BITMAP:
        // Bitmaps fill their own structure, including when the buffer is null or short.
        return BitmapObjectInfo(static_cast<GdiBitmap&>(*object), size, buffer);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

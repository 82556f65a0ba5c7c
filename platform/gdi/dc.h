/* The framework's device context. Drawing goes to m_hDC; attribute queries (text extents,
 * metrics, mapping) go to m_hAttribDC; attribute changes go to both. Usually the two are the
 * same handle. A CDC deletes its DC when it is destroyed unless it was detached. */
#ifndef QX_GDI_DC_H
#define QX_GDI_DC_H

#include "gdi/gdiobj.h"
#include "gdi/wingdi.h"

#include <cstring>

/* Inline members choose their handle explicitly: drawing, clipping, blits, pixels and printing use
   m_hDC, while the Get* attribute calls, the LPtoDP and DPtoLP conversions, text measurement and
   GetDeviceCaps use m_hAttribDC. */
class QX_EXPORT CDC
{
public:
    /* Returned by operator HDC and GetSafeHdc, so handing a CDC to a platform call always targets
       the output DC, even for an attribute query. Starts as nullptr. */
    HDC m_hDC = nullptr;
    /* Starts as nullptr; while it is null, every attribute getter, coordinate conversion and text
       measurement passes a null handle to the platform. */
    HDC m_hAttribDC = nullptr;
    BOOL m_bPrinting = FALSE;

    CDC() = default;
    virtual ~CDC();
    /* Copying is deleted because each CDC may delete its DC on destruction, so two copies of one
       handle would both try to delete it. */
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    /* The CDC attached to a DC handle, or a temporary one that lives as long as the DC; null
     * for a null or dead handle. */
    static CDC* FromHandle(HDC dc);
    BOOL Attach(HDC dc);
    /* The returned handle is no longer deleted by this object, so deleting it falls to the caller. */
    HDC Detach();
    virtual void SetAttribDC(HDC dc);
    virtual void SetOutputDC(HDC dc);
    virtual void ReleaseAttribDC();
    virtual void ReleaseOutputDC();
    BOOL IsPrinting() const { return m_bPrinting; }

    /* A null dc passes a null handle, which the platform takes as the screen. The new handle, null
       on failure, goes straight to Attach, whose result is returned. */
    BOOL CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }
    /* A printer DC writes PDF pages (see CreateDCA); other drivers give an information DC. */
    BOOL CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
    BOOL CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
    BOOL DeleteDC();

    virtual int SaveDC();
    virtual BOOL RestoreDC(int savedDC);
    /* Asks the attribute DC, so with split handles the capabilities are those of the measuring
       device, not of the one drawn on. */
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hAttribDC, index); }

    /* Objects. The returned wrappers are the previous selection's (temporary ones when the
     * previous object has no wrapper of its own). */
    CGdiObject* SelectStockObject(int index);
    CGdiObject* SelectObject(CGdiObject* object);
    /* Each typed overload casts the previous selection back without a check. Selecting a pen
       displaces the previous pen, so the wrapper returned is of the same kind. */
    CPen* SelectObject(CPen* pen) { return static_cast<CPen*>(SelectObject(static_cast<CGdiObject*>(pen))); }
    CBrush* SelectObject(CBrush* brush) { return static_cast<CBrush*>(SelectObject(static_cast<CGdiObject*>(brush))); }
    CFont* SelectObject(CFont* font) { return static_cast<CFont*>(SelectObject(static_cast<CGdiObject*>(font))); }
    CBitmap* SelectObject(CBitmap* bitmap) { return static_cast<CBitmap*>(SelectObject(static_cast<CGdiObject*>(bitmap))); }
    /* Selects a copy of the region as the clip; the clip's complexity. */
    int SelectObject(CRgn* region) { return SelectClipRgn(region); }
    HGDIOBJ SelectObject(HGDIOBJ object);
    /* Read from the output DC, unlike the attribute getters below, and wrapped through each type's
       own FromHandle. */
    CPen* GetCurrentPen() const { return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN))); }
    CBrush* GetCurrentBrush() const { return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH))); }
    CFont* GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
    CBitmap* GetCurrentBitmap() const { return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP))); }

    /* Attributes. */
    COLORREF GetTextColor() const { return ::GetTextColor(m_hAttribDC); }
    virtual COLORREF SetTextColor(COLORREF color);
    COLORREF GetBkColor() const { return ::GetBkColor(m_hAttribDC); }
    virtual COLORREF SetBkColor(COLORREF color);
    int GetBkMode() const { return ::GetBkMode(m_hAttribDC); }
    int SetBkMode(int mode);
    int GetROP2() const { return ::GetROP2(m_hAttribDC); }
    int SetROP2(int rop2);
    int GetPolyFillMode() const { return ::GetPolyFillMode(m_hAttribDC); }
    int SetPolyFillMode(int mode);
    int GetStretchBltMode() const { return ::GetStretchBltMode(m_hAttribDC); }
    int SetStretchBltMode(int mode);
    UINT GetTextAlign() const { return ::GetTextAlign(m_hAttribDC); }
    UINT SetTextAlign(UINT align);
    int GetTextCharacterExtra() const { return ::GetTextCharacterExtra(m_hAttribDC); }
    int SetTextCharacterExtra(int extra);
    int GetArcDirection() const { return ::GetArcDirection(m_hAttribDC); }
    int SetArcDirection(int direction);
    CPoint GetBrushOrg() const;
    CPoint SetBrushOrg(int x, int y);
    CPoint SetBrushOrg(POINT pt) { return SetBrushOrg(pt.x, pt.y); }

    /* Mapping. */
    int GetMapMode() const { return ::GetMapMode(m_hAttribDC); }
    virtual int SetMapMode(int mode);
    CPoint GetViewportOrg() const;
    virtual CPoint SetViewportOrg(int x, int y);
    CPoint SetViewportOrg(POINT pt) { return SetViewportOrg(pt.x, pt.y); }
    virtual CPoint OffsetViewportOrg(int dx, int dy);
    CSize GetViewportExt() const;
    virtual CSize SetViewportExt(int cx, int cy);
    CSize SetViewportExt(SIZE size) { return SetViewportExt(size.cx, size.cy); }
    virtual CSize ScaleViewportExt(int xNum, int xDenom, int yNum, int yDenom);
    CPoint GetWindowOrg() const;
    CPoint SetWindowOrg(int x, int y);
    CPoint SetWindowOrg(POINT pt) { return SetWindowOrg(pt.x, pt.y); }
    CPoint OffsetWindowOrg(int dx, int dy);
    CSize GetWindowExt() const;
    virtual CSize SetWindowExt(int cx, int cy);
    CSize SetWindowExt(SIZE size) { return SetWindowExt(size.cx, size.cy); }
    virtual CSize ScaleWindowExt(int xNum, int xDenom, int yNum, int yDenom);
    /* Converts in place through the attribute DC's current mapping; count is the number of points,
       one by default. */
    void LPtoDP(LPPOINT points, int count = 1) const { ::LPtoDP(m_hAttribDC, points, count); }
    /* Treats the RECT as two POINTs, (left, top) then (right, bottom), and does not normalise the
       result, so a mapping whose y axis points up leaves top below bottom. */
    void LPtoDP(LPRECT rect) const { ::LPtoDP(m_hAttribDC, reinterpret_cast<LPPOINT>(rect), 2); }
    void LPtoDP(LPSIZE size) const;
    void DPtoLP(LPPOINT points, int count = 1) const { ::DPtoLP(m_hAttribDC, points, count); }
    void DPtoLP(LPRECT rect) const { ::DPtoLP(m_hAttribDC, reinterpret_cast<LPPOINT>(rect), 2); }
    void DPtoLP(LPSIZE size) const;
    /* Sizes in 0.01 mm against device pixels and logical units. */
    void DPtoHIMETRIC(LPSIZE size) const;
    void HIMETRICtoDP(LPSIZE size) const;
    void LPtoHIMETRIC(LPSIZE size) const;
    void HIMETRICtoLP(LPSIZE size) const;

    /* Clipping. */
    int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
    BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }
    BOOL PtVisible(POINT pt) const { return PtVisible(pt.x, pt.y); }
    BOOL RectVisible(LPCRECT rect) const { return ::RectVisible(m_hDC, rect); }
    int SelectClipRgn(CRgn* region);
    int SelectClipRgn(CRgn* region, int mode);
    int ExcludeClipRect(int left, int top, int right, int bottom);
    /* This LPCRECT overload and those below read rect without a null check, so it must point at a
       RECT. */
    int ExcludeClipRect(LPCRECT rect) { return ExcludeClipRect(rect->left, rect->top, rect->right, rect->bottom); }
    int IntersectClipRect(int left, int top, int right, int bottom);
    int IntersectClipRect(LPCRECT rect) { return IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom); }
    int OffsetClipRgn(int dx, int dy);
    int OffsetClipRgn(SIZE size) { return OffsetClipRgn(size.cx, size.cy); }

    /* Lines and shapes. */
    CPoint GetCurrentPosition() const;
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(POINT pt) { return MoveTo(pt.x, pt.y); }
    BOOL LineTo(int x, int y);
    BOOL LineTo(POINT pt) { return LineTo(pt.x, pt.y); }
    /* Runs counterclockwise by default, from where the radial through (x1, y1) meets the ellipse
       to where the radial through (x2, y2) does; SetArcDirection changes the direction. Chord and
       Pie close the same arc with a line or with two radials. */
    BOOL Arc(int l, int t, int r, int b, int x1, int y1, int x2, int y2) { return ::Arc(m_hDC, l, t, r, b, x1, y1, x2, y2); }
    BOOL Arc(LPCRECT rect, POINT start, POINT end) { return Arc(rect->left, rect->top, rect->right, rect->bottom, start.x, start.y, end.x, end.y); }
    BOOL Chord(int l, int t, int r, int b, int x1, int y1, int x2, int y2) { return ::Chord(m_hDC, l, t, r, b, x1, y1, x2, y2); }
    BOOL Chord(LPCRECT rect, POINT start, POINT end) { return Chord(rect->left, rect->top, rect->right, rect->bottom, start.x, start.y, end.x, end.y); }
    BOOL Pie(int l, int t, int r, int b, int x1, int y1, int x2, int y2) { return ::Pie(m_hDC, l, t, r, b, x1, y1, x2, y2); }
    BOOL Pie(LPCRECT rect, POINT start, POINT end) { return Pie(rect->left, rect->top, rect->right, rect->bottom, start.x, start.y, end.x, end.y); }
    /* Polyline neither uses nor moves the current position; PolylineTo starts from it and leaves
       it at the last point. */
    BOOL Polyline(const POINT* points, int count) { return ::Polyline(m_hDC, points, count); }
    /* The DWORD casts here and in PolyBezier assume a non-negative count. */
    BOOL PolylineTo(const POINT* points, int count) { return ::PolylineTo(m_hDC, points, DWORD(count)); }
    /* Needs 3n + 1 points: a start point, then two control points and an end point for each curve. */
    BOOL PolyBezier(const POINT* points, int count) { return ::PolyBezier(m_hDC, points, DWORD(count)); }
    BOOL Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
    /* counts holds one point count per polygon, polygons entries in all, and points holds their
       sum; each polygon is closed on its own. */
    BOOL PolyPolygon(const POINT* points, const INT* counts, int polygons) { return ::PolyPolygon(m_hDC, points, counts, polygons); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT rect) { return Rectangle(rect->left, rect->top, rect->right, rect->bottom); }
    /* w and h are the width and height of the ellipse that rounds each corner; the POINT overload
       passes corner.x and corner.y as these. */
    BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
    BOOL RoundRect(LPCRECT rect, POINT corner) { return RoundRect(rect->left, rect->top, rect->right, rect->bottom, corner.x, corner.y); }
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    BOOL Ellipse(LPCRECT rect) { return Ellipse(rect->left, rect->top, rect->right, rect->bottom); }

    /* Fills and frames. */
    void FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr); }
    void FrameRect(LPCRECT rect, CBrush* brush) { ::FrameRect(m_hDC, rect, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr); }
    void InvertRect(LPCRECT rect) { ::InvertRect(m_hDC, rect); }
    /* Fills with a colour; the background colour is left set to it, as the framework does. */
    void FillSolidRect(LPCRECT rect, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    /* Top and left edges in one colour, bottom and right in the other, one pixel wide. */
    void Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight);
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
    BOOL DrawEdge(LPRECT rect, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rect, edge, flags); }
    BOOL DrawFrameControl(LPRECT rect, UINT type, UINT state) { return ::DrawFrameControl(m_hDC, rect, type, state); }
    void DrawFocusRect(LPCRECT rect) { ::DrawFocusRect(m_hDC, rect); }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    BOOL DrawIcon(POINT pt, HICON icon) { return DrawIcon(pt.x, pt.y, icon); }
    /* The && chain returns FALSE for a null region or brush before any platform call; the three
       calls below work the same way. */
    BOOL FillRgn(CRgn* region, CBrush* brush) { return region && brush && ::FillRgn(m_hDC, *region, *brush); }
    BOOL FrameRgn(CRgn* region, CBrush* brush, int w, int h) { return region && brush && ::FrameRgn(m_hDC, *region, *brush, w, h); }
    BOOL InvertRgn(CRgn* region) { return region && ::InvertRgn(m_hDC, *region); }
    BOOL PaintRgn(CRgn* region) { return region && ::PaintRgn(m_hDC, *region); }

    /* Bitmaps. */
    BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
    /* A null src passes a null source DC, which suits only raster codes that read no source, such
       as PATCOPY or BLACKNESS. */
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop)
    {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, rop);
    }
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, DWORD rop)
    {
        return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, rop);
    }
    /* Where a bit of the monochrome mask is set, the foreground raster code packed in rop applies;
       elsewhere the background one applies. */
    BOOL MaskBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, CBitmap& mask, int xm, int ym, DWORD rop)
    {
        return ::MaskBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, mask, xm, ym, rop);
    }
    /* Source pixels equal to transparent are skipped, and the source rectangle is stretched to the
       destination as in StretchBlt. */
    BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, UINT transparent)
    {
        return ::TransparentBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, transparent);
    }
    /* Returns CLR_INVALID for a pixel outside the clip. */
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF GetPixel(POINT pt) const { return GetPixel(pt.x, pt.y); }
    /* Returns the colour actually set, which can be the device's nearest match; SetPixelV sets the
       same pixel but only reports success. */
    COLORREF SetPixel(int x, int y, COLORREF color) { return ::SetPixel(m_hDC, x, y, color); }
    COLORREF SetPixel(POINT pt, COLORREF color) { return SetPixel(pt.x, pt.y, color); }
    BOOL SetPixelV(int x, int y, COLORREF color) { return ::SetPixelV(m_hDC, x, y, color); }
    /* Fills outward from (x, y) until it meets the border colour; ExtFloodFill can instead fill an
       area of one surface colour with FLOODFILLSURFACE. */
    BOOL FloodFill(int x, int y, COLORREF border) { return ::FloodFill(m_hDC, x, y, border); }
    BOOL ExtFloodFill(int x, int y, COLORREF color, UINT type) { return ::ExtFloodFill(m_hDC, x, y, color, type); }

    /* Text. */
    virtual BOOL TextOut(int x, int y, LPCSTR text, int length);
    /* A null text becomes length 0 rather than reaching strlen; the terminator is not counted. */
    BOOL TextOut(int x, int y, LPCSTR text) { return TextOut(x, y, text, text ? int(std::strlen(text)) : 0); }
    /* The framework's string classes (anything with GetLength and a char pointer). */
    template <class S>
        requires requires(const S& s) { s.GetLength(); static_cast<LPCSTR>(s); }
    /* The length comes from GetLength and not strlen, so characters after an embedded NUL are
       passed on too. */
    BOOL TextOut(int x, int y, const S& text)
    {
        return TextOut(x, y, static_cast<LPCSTR>(text), text.GetLength());
    }
    /* dx may be null or give one advance per character; rect is used only with options such as
       ETO_CLIPPED or ETO_OPAQUE. */
    virtual BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCSTR text, UINT length, LPINT dx);
    template <class S>
        requires requires(const S& s) { s.GetLength(); static_cast<LPCSTR>(s); }
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, const S& text, LPINT dx)
    {
        return ExtTextOut(x, y, options, rect, static_cast<LPCSTR>(text), UINT(text.GetLength()), dx);
    }
    /* With null stops and tabs 0, the platform expands tabs to eight average character widths;
       origin is the x from which stops are counted. Returns the width and height of the drawn
       string. */
    virtual CSize TabbedTextOut(int x, int y, LPCSTR text, int length, int tabs, LPINT stops, int origin);
    /* A length of -1 means a NUL-terminated string; the result is the height of the text. */
    virtual int DrawText(LPCSTR text, int length, LPRECT rect, UINT format);
    template <class S>
        requires requires(const S& s) { s.GetLength(); static_cast<LPCSTR>(s); }
    int DrawText(const S& text, LPRECT rect, UINT format)
    {
        return DrawText(static_cast<LPCSTR>(text), text.GetLength(), rect, format);
    }
    /* Measured on the attribute DC. GetOutputTextExtent measures on the output DC, and the two
       differ only when the handles do; the metrics pair below splits the same way. */
    CSize GetTextExtent(LPCSTR text, int length) const;
    template <class S>
        requires requires(const S& s) { s.GetLength(); static_cast<LPCSTR>(s); }
    CSize GetTextExtent(const S& text) const
    {
        return GetTextExtent(static_cast<LPCSTR>(text), text.GetLength());
    }
    CSize GetOutputTextExtent(LPCSTR text, int length) const;
    CSize GetTabbedTextExtent(LPCSTR text, int length, int tabs, LPINT stops) const;
    BOOL GetTextMetrics(LPTEXTMETRIC metrics) const { return ::GetTextMetricsA(m_hAttribDC, metrics); }
    BOOL GetOutputTextMetrics(LPTEXTMETRIC metrics) const { return ::GetTextMetricsA(m_hDC, metrics); }
    int GetTextFace(int size, LPSTR face) const { return ::GetTextFaceA(m_hAttribDC, size, face); }
    /* widths must have room for last - first + 1 entries, one for each character code in the
       range. */
    BOOL GetCharWidth(UINT first, UINT last, LPINT widths) const { return ::GetCharWidth32A(m_hAttribDC, first, last, widths); }

    /* Printing (printer DCs) and metafiles. */
    int StartDoc(LPDOCINFOA info) { return ::StartDocA(m_hDC, info); }
    int StartDoc(LPCSTR name);
    /* The platform order is StartDoc, then StartPage and EndPage around each page, then EndDoc, or
       AbortDoc to drop the job. */
    int StartPage() { return ::StartPage(m_hDC); }
    int EndPage() { return ::EndPage(m_hDC); }
    int EndDoc() { return ::EndDoc(m_hDC); }
    int AbortDoc() { return ::AbortDoc(m_hDC); }
    BOOL PlayMetaFile(HMETAFILE metafile) { return ::PlayMetaFile(m_hDC, metafile); }
    /* The enhanced overload stretches the recorded picture to fit bounds; the older format plays
       in the DC's current mapping. */
    BOOL PlayMetaFile(HENHMETAFILE metafile, LPCRECT bounds) { return ::PlayEnhMetaFile(m_hDC, metafile, bounds); }
};

#endif

/* The framework's device context. Drawing goes to m_hDC; attribute queries (text extents,
 * metrics, mapping) go to m_hAttribDC; attribute changes go to both. Usually the two are the
 * same handle. A CDC deletes its DC when it is destroyed unless it was detached. */
#ifndef QX_GDI_DC_H
#define QX_GDI_DC_H

#include "gdi/gdiobj.h"
#include "gdi/wingdi.h"

#include <cstring>

class QX_EXPORT CDC
{
public:
    HDC m_hDC = nullptr;
    HDC m_hAttribDC = nullptr;
    BOOL m_bPrinting = FALSE;

    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    /* The CDC attached to a DC handle, or a temporary one that lives as long as the DC; null
     * for a null or dead handle. */
    static CDC* FromHandle(HDC dc);
    BOOL Attach(HDC dc);
    HDC Detach();
    virtual void SetAttribDC(HDC dc);
    virtual void SetOutputDC(HDC dc);
    virtual void ReleaseAttribDC();
    virtual void ReleaseOutputDC();
    BOOL IsPrinting() const { return m_bPrinting; }
    BOOL DeleteDC();

    virtual int SaveDC();
    virtual BOOL RestoreDC(int savedDC);
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hAttribDC, index); }

    /* Objects. The returned wrappers are the previous selection's (temporary ones when the
     * previous object has no wrapper of its own). */
    CGdiObject* SelectStockObject(int index);
    CGdiObject* SelectObject(CGdiObject* object);
    CPen* SelectObject(CPen* pen) { return static_cast<CPen*>(SelectObject(static_cast<CGdiObject*>(pen))); }
    CBrush* SelectObject(CBrush* brush) { return static_cast<CBrush*>(SelectObject(static_cast<CGdiObject*>(brush))); }
    HGDIOBJ SelectObject(HGDIOBJ object);
    CPen* GetCurrentPen() const { return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN))); }
    CBrush* GetCurrentBrush() const { return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH))); }

    /* Attributes. */
    COLORREF GetTextColor() const { return ::GetTextColor(m_hAttribDC); }
    virtual COLORREF SetTextColor(COLORREF color);
    COLORREF GetBkColor() const { return ::GetBkColor(m_hAttribDC); }
    virtual COLORREF SetBkColor(COLORREF color);
    int GetBkMode() const { return ::GetBkMode(m_hAttribDC); }
    int SetBkMode(int mode);
    int GetROP2() const { return ::GetROP2(m_hAttribDC); }
    int SetROP2(int rop2);
    UINT GetTextAlign() const { return ::GetTextAlign(m_hAttribDC); }
    UINT SetTextAlign(UINT align);

    /* Lines and fills. */
    CPoint GetCurrentPosition() const;
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(POINT pt) { return MoveTo(pt.x, pt.y); }
    BOOL LineTo(int x, int y);
    BOOL LineTo(POINT pt) { return LineTo(pt.x, pt.y); }
    void FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr); }
    /* Fills with a colour; the background colour is left set to it, as the framework does. */
    void FillSolidRect(LPCRECT rect, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);

    /* Text. */
    virtual BOOL TextOut(int x, int y, LPCSTR text, int length);
    BOOL TextOut(int x, int y, LPCSTR text) { return TextOut(x, y, text, text ? int(std::strlen(text)) : 0); }
    /* The framework's string classes (anything with GetLength and a char pointer). */
    template <class S>
        requires requires(const S& s) { s.GetLength(); static_cast<LPCSTR>(s); }
    BOOL TextOut(int x, int y, const S& text)
    {
        return TextOut(x, y, static_cast<LPCSTR>(text), text.GetLength());
    }
};

#endif

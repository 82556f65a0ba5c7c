/* The framework's device context over DC handles. */
#include "gdi/dc.h"

#include "gdi/devicecontext.h"

#include <mutex>

using namespace qxgdi;

namespace {

std::mutex& WrapperLock()
{
    static std::mutex lock;
    return lock;
}

/* An attribute change goes to the output DC and to the attribute DC; the attribute DC's
 * previous value is the answer. */
template <class T, class F> T SetBoth(const CDC& dc, T failure, F set)
{
    T result = failure;
    if (dc.m_hDC && dc.m_hDC != dc.m_hAttribDC) result = set(dc.m_hDC);
    if (dc.m_hAttribDC) result = set(dc.m_hAttribDC);
    return result;
}

} // namespace

CDC::~CDC()
{
    if (m_hDC) ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC handle)
{
    auto dc = Find<DeviceContext>(handle);
    if (!dc) return nullptr;
    std::lock_guard<std::mutex> hold(WrapperLock());
    if (dc->m_permanent) return dc->m_permanent;
    if (!dc->m_temporary) {
        dc->m_temporary = std::make_unique<CDC>();
        dc->m_temporary->m_hDC = dc->m_temporary->m_hAttribDC = handle;
        dc->m_temporary->m_bPrinting = dc->m_printing;
    }
    return dc->m_temporary.get();
}

BOOL CDC::Attach(HDC handle)
{
    auto dc = Find<DeviceContext>(handle);
    if (!dc) return FALSE;
    std::lock_guard<std::mutex> hold(WrapperLock());
    m_hDC = m_hAttribDC = handle;
    dc->m_permanent = this;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC handle = m_hDC;
    if (auto dc = Find<DeviceContext>(handle)) {
        std::lock_guard<std::mutex> hold(WrapperLock());
        if (dc->m_permanent == this) dc->m_permanent = nullptr;
    }
    ReleaseAttribDC();
    ReleaseOutputDC();
    return handle;
}

void CDC::SetAttribDC(HDC dc)
{
    m_hAttribDC = dc;
}

void CDC::SetOutputDC(HDC dc)
{
    m_hDC = dc;
}

void CDC::ReleaseAttribDC()
{
    m_hAttribDC = nullptr;
}

void CDC::ReleaseOutputDC()
{
    m_hDC = nullptr;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC) return FALSE;
    return ::DeleteDC(Detach());
}

int CDC::SaveDC()
{
    int level = 0;
    if (m_hAttribDC) level = ::SaveDC(m_hAttribDC);
    // Two DCs saved together can only be restored together, by -1.
    if (m_hDC != m_hAttribDC && ::SaveDC(m_hDC) != 0) level = -1;
    return level;
}

BOOL CDC::RestoreDC(int savedDC)
{
    BOOL ok = TRUE;
    if (m_hDC != m_hAttribDC) ok = ::RestoreDC(m_hDC, savedDC);
    if (m_hAttribDC) ok = ok && ::RestoreDC(m_hAttribDC, savedDC);
    return ok;
}

CGdiObject* CDC::SelectStockObject(int index)
{
    HGDIOBJ object = ::GetStockObject(index);
    HGDIOBJ previous = SetBoth<HGDIOBJ>(*this, nullptr, [&](HDC dc) { return ::SelectObject(dc, object); });
    return CGdiObject::FromHandle(previous);
}

CGdiObject* CDC::SelectObject(CGdiObject* object)
{
    if (!object) return nullptr;
    return CGdiObject::FromHandle(SelectObject(object->m_hObject));
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object)
{
    return SetBoth<HGDIOBJ>(*this, nullptr, [&](HDC dc) { return ::SelectObject(dc, object); });
}

COLORREF CDC::SetTextColor(COLORREF color)
{
    return SetBoth<COLORREF>(*this, CLR_INVALID, [&](HDC dc) { return ::SetTextColor(dc, color); });
}

COLORREF CDC::SetBkColor(COLORREF color)
{
    return SetBoth<COLORREF>(*this, CLR_INVALID, [&](HDC dc) { return ::SetBkColor(dc, color); });
}

int CDC::SetBkMode(int mode)
{
    return SetBoth<int>(*this, 0, [&](HDC dc) { return ::SetBkMode(dc, mode); });
}

int CDC::SetROP2(int rop2)
{
    return SetBoth<int>(*this, 0, [&](HDC dc) { return ::SetROP2(dc, rop2); });
}

UINT CDC::SetTextAlign(UINT align)
{
    return SetBoth<UINT>(*this, UINT(GDI_ERROR), [&](HDC dc) { return ::SetTextAlign(dc, align); });
}

CPoint CDC::GetCurrentPosition() const
{
    POINT pt{0, 0};
    ::GetCurrentPositionEx(m_hAttribDC, &pt);
    return pt;
}

CPoint CDC::MoveTo(int x, int y)
{
    POINT previous{0, 0};
    SetBoth<BOOL>(*this, FALSE, [&](HDC dc) { return ::MoveToEx(dc, x, y, &previous); });
    return previous;
}

BOOL CDC::LineTo(int x, int y)
{
    if (m_hAttribDC && m_hDC != m_hAttribDC) ::MoveToEx(m_hAttribDC, x, y, nullptr);
    return ::LineTo(m_hDC, x, y);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color)
{
    // The framework's way: the background colour stays set to the fill colour.
    ::SetBkColor(m_hDC, color);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    RECT rect{x, y, x + cx, y + cy};
    FillSolidRect(&rect, color);
}

BOOL CDC::TextOut(int x, int y, LPCSTR text, int length)
{
    return ::TextOutA(m_hDC, x, y, text, length);
}

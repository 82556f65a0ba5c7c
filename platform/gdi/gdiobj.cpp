/* The framework's GDI object wrappers. */
#include "gdi/gdiobj.h"

#include "gdi/gdiobjects.h"

#include <cstring>
#include <mutex>

using namespace qxgdi;

namespace {

std::mutex& WrapperLock()
{
    static std::mutex lock;
    return lock;
}

std::unique_ptr<CGdiObject> NewWrapper(DWORD type)
{
    switch (type) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
        return std::make_unique<CPen>();
    case OBJ_BRUSH:
        return std::make_unique<CBrush>();
    default:
        return std::make_unique<CGdiObject>();
    }
}

} // namespace

CGdiObject::~CGdiObject()
{
    if (m_hObject) ::DeleteObject(Detach());
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ handle)
{
    auto object = FindObject(handle);
    if (!object) return nullptr;
    std::lock_guard<std::mutex> hold(WrapperLock());
    if (object->m_permanent) return object->m_permanent;
    if (!object->m_temporary) {
        object->m_temporary = NewWrapper(object->Type());
        object->m_temporary->m_hObject = handle;
    }
    return object->m_temporary.get();
}

BOOL CGdiObject::Attach(HGDIOBJ handle)
{
    auto object = FindObject(handle);
    if (!object) return FALSE;
    std::lock_guard<std::mutex> hold(WrapperLock());
    m_hObject = handle;
    object->m_permanent = this;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ handle = m_hObject;
    if (auto object = FindObject(handle)) {
        std::lock_guard<std::mutex> hold(WrapperLock());
        if (object->m_permanent == this) object->m_permanent = nullptr;
    }
    m_hObject = nullptr;
    return handle;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject) return FALSE;
    return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int index)
{
    return Attach(::GetStockObject(index));
}

int CGdiObject::GetObject(int size, LPVOID buffer) const
{
    return ::GetObjectA(m_hObject, size, buffer);
}

BOOL CPen::CreatePen(int style, int width, COLORREF color)
{
    return Attach(::CreatePen(style, width, color));
}

BOOL CPen::CreatePenIndirect(const LOGPEN* pen)
{
    return Attach(::CreatePenIndirect(pen));
}

BOOL CBrush::CreateSolidBrush(COLORREF color)
{
    return Attach(::CreateSolidBrush(color));
}

BOOL CBrush::CreateHatchBrush(int hatch, COLORREF color)
{
    return Attach(::CreateHatchBrush(hatch, color));
}

BOOL CBrush::CreateBrushIndirect(const LOGBRUSH* brush)
{
    return Attach(::CreateBrushIndirect(brush));
}

BOOL CBrush::CreateSysColorBrush(int index)
{
    return Attach(::GetSysColorBrush(index));
}

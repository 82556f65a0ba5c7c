// Cursors: the system's shapes by their IDC_ numbers, cursors of a module's resources, and the
// cursor the mouse shows now (set while a window answers WM_SETCURSOR).
#include "ui/cursor.h"
#include "ui/uicore.h"

#include "base/lasterror.h"

#include <map>
#include <mutex>

// A cursor handle is a pointer to one of these, which CursorOf reads back. When hasCustom is set,
// the pixmap cursor in custom is used and shape is ignored; otherwise shape picks a Qt built-in
// cursor.
struct QxCursor
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    QCursor custom;
    bool hasCustom = false;
};

namespace {

// Guards g_currentCursor: SetCursor writes it, and CurrentCursor and GetCursor read it.
std::mutex g_cursorLock;
HCURSOR g_currentCursor = nullptr;

// The map is built once, on the first call, and lives as long as the program. The returned pointer
// therefore stays valid, and the same id always gives the same handle. An id not in the table
// gives nullptr.
QxCursor* SystemCursor(WORD id)
{
    static std::map<WORD, QxCursor> cursors = [] {
        std::map<WORD, QxCursor> table;
        const std::pair<WORD, Qt::CursorShape> shapes[] = {
            {32512, Qt::ArrowCursor},     {32513, Qt::IBeamCursor},     {32514, Qt::WaitCursor},
            {32515, Qt::CrossCursor},     {32516, Qt::UpArrowCursor},   {32642, Qt::SizeFDiagCursor},
            {32643, Qt::SizeBDiagCursor}, {32644, Qt::SizeHorCursor},   {32645, Qt::SizeVerCursor},
            {32646, Qt::SizeAllCursor},   {32648, Qt::ForbiddenCursor}, {32649, Qt::PointingHandCursor},
            {32650, Qt::BusyCursor},      {32651, Qt::WhatsThisCursor},
        };
        for (const auto& [id, shape] : shapes)
            table[id] = QxCursor{shape, QCursor(), false};
        return table;
    }();
    auto it = cursors.find(id);
    return it == cursors.end() ? nullptr : &it->second;
}

} // namespace

namespace qxui {

QCursor CursorOf(HCURSOR handle)
{
    // Handles come from SystemCursor or CreateCursorFromImage, so the cast recovers the QxCursor.
    // A null handle shows the arrow.
    const QxCursor* cursor = reinterpret_cast<const QxCursor*>(handle);
    if (!cursor)
        return QCursor(Qt::ArrowCursor);
    if (cursor->hasCustom)
        return cursor->custom;
    return QCursor(cursor->shape);
}

HCURSOR CurrentCursor()
{
    std::lock_guard<std::mutex> guard(g_cursorLock);
    return g_currentCursor;
}

} // namespace qxui

HCURSOR CreateCursorFromImage(const QImage& image, int hotX, int hotY)
{
    if (image.isNull())
        return nullptr;
    // The heap object itself is the handle; nothing in this file frees it.
    auto* cursor = new QxCursor;
    cursor->custom = QCursor(QPixmap::fromImage(image), hotX, hotY);
    cursor->hasCustom = true;
    return reinterpret_cast<HCURSOR>(cursor);
}

extern "C" {

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    // With no module, an integer name is looked up among the system shapes. A string name, or an
    // id that is not in the table, falls through to the failure below.
    if (!instance && IS_INTRESOURCE(name)) {
        if (QxCursor* cursor = SystemCursor(WORD(uintptr_t(name))))
            return reinterpret_cast<HCURSOR>(cursor);
    }
    // With a module, only integer names are tried against its cursor resources; string names
    // always fail with ERROR_RESOURCE_NAME_NOT_FOUND.
    if (instance && IS_INTRESOURCE(name)) {
        if (HCURSOR cursor = LoadResourceCursor(instance, WORD(uintptr_t(name))))
            return cursor;
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    if (IS_INTRESOURCE(name)) {
        // The system's icons are drawn by the message box from Qt's style; the handle only
        // names the kind.
        if (!instance)
            return reinterpret_cast<HICON>(const_cast<LPSTR>(name));
        if (HICON icon = LoadResourceIcon(instance, UINT(uintptr_t(name))))
            return icon;
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old;
    {
        // Only the swap of the stored handle is done under the lock; ApplyCursor runs after the
        // lock is released. The old handle is returned, as the Win32 call does.
        std::lock_guard<std::mutex> guard(g_cursorLock);
        old = g_currentCursor;
        g_currentCursor = cursor;
    }
    qxui::ApplyCursor(cursor);
    return old;
}

HCURSOR GetCursor(void)
{
    return qxui::CurrentCursor();
}

} // extern "C"

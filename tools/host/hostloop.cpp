// Message pumping, default modal answers and pictures of qxhost (hostloop.h).
#include "hostloop.h"

#include "ui/qtwidget.h"

#include "base/timebase.h"
#include "kernel/sync.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

namespace qxhost {

bool PumpUntil(const std::function<bool()>& done, uint64_t deadline, const std::function<void()>& each)
{
    while (!done()) {
        if (deadline && GetTickCount64() >= deadline)
            return false;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        QApplication::processEvents();
        if (each)
            each();
    }
    return true;
}

INT_PTR DefaultModalAnswer(const SModalLoop& loop, bool answerOk)
{
    if (loop.kind == EModalKind::Menu)
        return 0;
    if (loop.kind == EModalKind::MessageBox) {
        const UINT buttons = loop.type & 0x0F;
        if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL)
            return answerOk ? IDYES : (buttons == MB_YESNO ? IDNO : IDCANCEL);
        if (buttons == MB_OK)
            return IDOK;
    }
    return answerOk ? IDOK : IDCANCEL;
}

HWND WindowAt(HWND control, POINT& point)
{
    HWND window = control;
    for (int depth = 0; depth < 64; ++depth) {
        HWND child = ChildWindowFromPoint(window, point);
        if (!child || child == window || !IsWindowVisible(child))
            break;
        MapWindowPoints(window, child, &point, 1);
        window = child;
    }
    return window;
}

bool SaveWindowPicture(HWND window, const std::string& file)
{
    QWidget* widget = window ? WidgetFromHandle(window) : nullptr;
    const QImage picture = widget ? widget->grab().toImage() : QImage();
    return !picture.isNull() && picture.save(QString::fromLocal8Bit(file.c_str()), "PNG");
}

} // namespace qxhost

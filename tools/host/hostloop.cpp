// Message pumping, default modal answers and pictures of qxhost (hostloop.h).
#include "hostloop.h"

#include "ui/dialog.h"
#include "ui/qtwidget.h"

#include "base/timebase.h"
#include "kernel/sync.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <fstream>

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

namespace {

constexpr size_t kMaxInputFile = 1 << 20;

} // namespace

bool ReadBoundedFile(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    text.clear();
    if (file) {
        text.resize(kMaxInputFile + 1);
        file.read(text.data(), std::streamsize(text.size()));
        text.resize(size_t(file.gcount()));
    }
    if (!file && !file.eof()) {
        std::fprintf(stderr, "qxhost: cannot read %s\n", path.c_str());
        return false;
    }
    if (text.size() > kMaxInputFile) {
        std::fprintf(stderr, "qxhost: %s is larger than 1 MB\n", path.c_str());
        return false;
    }
    return true;
}

UINT DialogTemplateId(HWND window)
{
    CWnd* object = window ? CWnd::FromHandlePermanent(window) : nullptr;
    return object && object->IsKindOf(RUNTIME_CLASS(CDialog)) ? static_cast<CDialog*>(object)->m_nIDTemplate
                                                              : 0;
}

bool AnswerDialog(HWND dialog, const std::vector<SDialogAction>& actions)
{
    for (const SDialogAction& action : actions) {
        if (!IsWindow(dialog) || IsDialogEnded(dialog))
            return true;
        HWND item = GetDlgItem(dialog, int(action.item));
        switch (action.kind) {
        case SDialogAction::Set:
            SetDlgItemTextA(dialog, int(action.item), action.text.c_str());
            break;
        case SDialogAction::Select: {
            char className[32] = {};
            if (item)
                GetClassNameA(item, className, int(sizeof className));
            const bool combo = std::strcmp(className, "ComboBox") == 0;
            SendMessageA(item, combo ? CB_SETCURSEL : LB_SETCURSEL, WPARAM(action.number), 0);
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(action.item, combo ? CBN_SELCHANGE : LBN_SELCHANGE),
                         LPARAM(item));
            break;
        }
        case SDialogAction::Check:
            SendMessageA(item, BM_SETCHECK, action.number ? BST_CHECKED : BST_UNCHECKED, 0);
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(action.item, BN_CLICKED), LPARAM(item));
            break;
        case SDialogAction::Click:
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(action.item, BN_CLICKED), LPARAM(item));
            break;
        case SDialogAction::Ok:
        case SDialogAction::Cancel: {
            const UINT id = action.kind == SDialogAction::Ok ? IDOK : IDCANCEL;
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, int(id))));
            break;
        }
        default: // the property frame's own (Page, Apply): not a dialog's
            break;
        }
    }
    return !IsWindow(dialog) || IsDialogEnded(dialog);
}

} // namespace qxhost

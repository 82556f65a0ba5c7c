// What the chronology list's and the sampling table's tests share: an owner control window that
// writes down the commands it gets, the clipboard's text and a file's bytes.
#ifndef QX_CONTROLS_HISTORY_TESTS_HISTORYLISTTEST_H
#define QX_CONTROLS_HISTORY_TESTS_HISTORYLISTTEST_H

#include "bundleresources.h"
#include "language.h"
#include "ui/wnd.h"
#include "ui/clipboard.h"
#include "ui/qtwidget.h"
#include "ui/winuser.h"

#include <QImage>
#include <QWidget>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Stands in for the history control that owns an appearance.
class COwnerWindow : public CWnd
{
public:
    std::vector<UINT> m_commands;

    // The window, with the module's English bundle loaded as the control's creation loads it.
    BOOL Make()
    {
        if (!LoadLanguageDll(1033))
            return FALSE;
        ReloadModuleResources();
        return CreateEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND) {
            m_commands.push_back(LOWORD(wParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Saves what the window shows to `file` (in the test's folder), for looking at; the picture's
// size, or an empty one when nothing could be grabbed.
inline QSize SaveShown(HWND window, const char* file)
{
    UpdateWindow(window);
    QWidget* widget = WidgetFromHandle(window);
    if (!widget)
        return {};
    const QImage shown = widget->grab().toImage();
    shown.save(file);
    return shown.size();
}

inline std::string ClipboardText(UINT format)
{
    std::string text;
    if (!OpenClipboard(nullptr))
        return "(not opened)";
    if (HANDLE block = GetClipboardData(format)) {
        const char* data = static_cast<const char*>(GlobalLock(block));
        text.assign(data, strnlen(data, GlobalSize(block)));
        GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
}

inline std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

#endif

/* The wide entry points of the message functions: the layer speaks UTF-8 inside, so the
 * messages that carry text change form at this edge. */
#include "ui/uicore.h"

#include "base/textconv.h"

using qxui::Utf8FromWide;
using qxui::WideFromUtf8;

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The layer speaks UTF-8 inside; the text messages change at this edge.
    switch (message) {
    case WM_SETTEXT: {
        std::string text = Utf8FromWide(reinterpret_cast<LPCWSTR>(lParam));
        return SendMessageA(window, message, wParam, LPARAM(text.c_str()));
    }
    case WM_GETTEXT: {
        if (!lParam || !wParam)
            return 0;
        int length = GetWindowTextLengthA(window);
        std::string text(size_t(length) + 1, '\0');
        SendMessageA(window, WM_GETTEXT, text.size(), LPARAM(text.data()));
        std::u16string wide = WideFromUtf8(text.c_str());
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        lstrcpynW(buffer, wide.c_str(), int(wParam));
        return lstrlenW(buffer);
    }
    case WM_GETTEXTLENGTH:
        return GetWindowTextLengthW(window);
    default:
        return SendMessageA(window, message, wParam, lParam);
    }
}

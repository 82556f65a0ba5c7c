/* The wide entry points of the message functions: the layer speaks UTF-8 inside, so the
 * messages that carry text change form at this edge, and the lengths they answer are counted
 * in the caller's units (UTF-16 code units). Positions within an edit are UTF-16 units in both
 * forms already. */
#include "ui/commctrl.h"
#include "ui/controls/controlstate.h"
#include "ui/uicore.h"

#include "base/textconv.h"

#include <algorithm>
#include <cstring>
#include <string>

using qxui::ListHoldsText;
using qxui::Utf8FromWide;
using qxui::WideFromUtf8;

namespace {

constexpr LRESULT kListError = -1; // LB_ERR and CB_ERR

bool IsComboMessage(UINT message)
{
    return message >= CB_LIMITTEXT && message <= CB_FINDSTRINGEXACT;
}

// A message whose lParam is a text going in.
LRESULT SendTextIn(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!lParam)
        return SendMessageA(window, message, wParam, lParam);
    std::string text = Utf8FromWide(reinterpret_cast<LPCWSTR>(lParam));
    return SendMessageA(window, message, wParam, LPARAM(text.c_str()));
}

// The text of a list's item in UTF-8, or false for no such item.
bool ItemText(HWND window, UINT lengthMessage, UINT textMessage, WPARAM index, std::string& text)
{
    LRESULT length = SendMessageA(window, lengthMessage, index, 0);
    if (length < 0)
        return false;
    text.assign(size_t(length) + 1, '\0');
    LRESULT copied = SendMessageA(window, textMessage, index, LPARAM(text.data()));
    if (copied < 0)
        return false;
    text.resize(std::min(size_t(copied), strnlen(text.c_str(), text.size())));
    return true;
}

// The line's text as EM_GETLINE gives it: the buffer's first WORD is its size in characters,
// the text is not terminated.
LRESULT GetEditLine(HWND window, WPARAM line, LPWSTR buffer)
{
    if (!buffer)
        return 0;
    WORD size;
    std::memcpy(&size, buffer, sizeof size);
    if (!size)
        return 0;
    // A UTF-16 unit takes at most three bytes of UTF-8 (a pair of them four); the narrow
    // form's own size is a WORD too.
    size_t narrowSize = std::min<size_t>(size_t(size) * 3, 0xFFFF);
    std::string narrow(std::max<size_t>(narrowSize, sizeof(WORD)), '\0');
    WORD narrowWord = WORD(narrowSize);
    std::memcpy(narrow.data(), &narrowWord, sizeof narrowWord);
    LRESULT copied = SendMessageA(window, EM_GETLINE, line, LPARAM(narrow.data()));
    if (copied <= 0)
        return 0;
    narrow.resize(std::min(size_t(copied), narrow.size()));
    std::u16string wide = WideFromUtf8(narrow);
    size_t count = std::min(wide.size(), size_t(size));
    // Never half a surrogate pair.
    if (count < wide.size() && count > 0 && wide[count - 1] >= 0xD800 && wide[count - 1] < 0xDC00)
        --count;
    std::memcpy(buffer, wide.data(), count * sizeof(char16_t));
    return LRESULT(count);
}

} // namespace

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT:
    case EM_REPLACESEL:
        return SendTextIn(window, message, wParam, lParam);
    case WM_GETTEXT: {
        if (!lParam || !wParam)
            return 0;
        int length = GetWindowTextLengthA(window);
        std::string text(size_t(length) + 1, '\0');
        SendMessageA(window, WM_GETTEXT, text.size(), LPARAM(text.data()));
        std::u16string wide = WideFromUtf8(text.c_str());
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        lstrcpynW(buffer, wide.c_str(), int(std::min<WPARAM>(wParam, 0x7FFFFFFF)));
        return lstrlenW(buffer);
    }
    case WM_GETTEXTLENGTH:
        return GetWindowTextLengthW(window);
    case EM_GETLINE:
        return GetEditLine(window, wParam, reinterpret_cast<LPWSTR>(lParam));

    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING:
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING:
        if (!ListHoldsText(window, IsComboMessage(message)))
            break;
        return SendTextIn(window, message, wParam, lParam);
    case LB_GETTEXT:
    case CB_GETLBTEXT: {
        bool combo = message == CB_GETLBTEXT;
        if (!ListHoldsText(window, combo))
            break;
        std::string text;
        if (!ItemText(window, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, message, wParam, text))
            return kListError;
        if (!lParam)
            return kListError;
        // As in the narrow form, the caller's buffer is as long as the item's length says.
        std::u16string wide = WideFromUtf8(text);
        std::memcpy(reinterpret_cast<LPWSTR>(lParam), wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
        return LRESULT(wide.size());
    }
    case LB_GETTEXTLEN:
    case CB_GETLBTEXTLEN: {
        bool combo = message == CB_GETLBTEXTLEN;
        if (!ListHoldsText(window, combo))
            break;
        std::string text;
        if (!ItemText(window, message, combo ? CB_GETLBTEXT : LB_GETTEXT, wParam, text))
            return kListError;
        return LRESULT(WideFromUtf8(text).size());
    }
    default:
        break;
    }
    return SendMessageA(window, message, wParam, lParam);
}

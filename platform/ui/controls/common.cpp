// What the built-in controls share, and their registration.
#include "ui/controls/controlstate.h"
#include "ui/qtbridge.h"

#include "gdi/wingdi.h"

#include <QString>
#include <map>
#include <mutex>

namespace qxui {

void RegisterControlClasses()
{
    RegisterDialogClass();
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterEditClass();
    RegisterListBoxClass();
    RegisterComboBoxClass();
    RegisterScrollBarClass();
    RegisterUpDownClass();
    RegisterTrackbarClass();
    RegisterProgressClass();
    RegisterTooltipClass();
    RegisterStatusBarClass();
}

LRESULT NotifyParent(HWND control, UINT code)
{
    return SendCommandToParent(control, code);
}

LRESULT NotifyParent(HWND control, NMHDR& header, UINT code)
{
    header.hwndFrom = control;
    header.idFrom = IdOf(control);
    header.code = code;
    return SendToParent(control, WM_NOTIFY, header.idFrom, LPARAM(&header));
}

DWORD StyleOf(HWND control)
{
    return DWORD(GetWindowLongA(control, GWL_STYLE));
}

UINT IdOf(HWND control)
{
    return UINT(GetWindowLongPtrA(control, GWLP_ID));
}

std::string TextOf(HWND control)
{
    WindowPtr window = LookupWindow(control);
    if (!window)
        return {};
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    return window->text;
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
}

int CItemList::Add(const std::string& text, bool sorted)
{
    if (!sorted)
        return Insert(-1, text);
    int index = 0;
    while (size_t(index) < items.size() && CompareNoCase(items[size_t(index)].text, text) <= 0)
        ++index;
    return Insert(index, text);
}

int CItemList::Insert(int index, const std::string& text)
{
    if (index < 0 || size_t(index) > items.size())
        index = int(items.size());
    items.insert(items.begin() + index, SListItem{text, 0, false});
    if (current >= index)
        ++current;
    return index;
}

int CItemList::Delete(int index)
{
    if (!Valid(index))
        return -1;
    items.erase(items.begin() + index);
    if (current == index)
        current = -1;
    else if (current > index)
        --current;
    return int(items.size());
}

void CItemList::Clear()
{
    items.clear();
    current = -1;
}

int CItemList::Find(int start, const std::string& prefix, bool exact) const
{
    int count = Count();
    if (count == 0)
        return -1;
    QString wanted = QString::fromStdString(prefix);
    int first = (start < 0 || start >= count) ? 0 : start + 1;
    for (int n = 0; n < count; ++n) {
        int index = (first + n) % count;
        QString text = QString::fromStdString(items[size_t(index)].text);
        bool match = exact ? text.compare(wanted, Qt::CaseInsensitive) == 0
                           : text.startsWith(wanted, Qt::CaseInsensitive);
        if (match)
            return index;
    }
    return -1;
}

namespace {

// The text without its mnemonic marks ("&&" stays one '&').
std::string StripPrefix(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            out += text[++i];
            continue;
        }
        if (text[i] != '&')
            out += text[i];
    }
    return out;
}

int Width(HDC dc, const std::string& text)
{
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
    return size.cx;
}

} // namespace

void DrawControlText(HDC dc, const RECT& rect, const std::string& source, int align, bool singleLine, bool noPrefix)
{
    std::string text = noPrefix ? source : StripPrefix(source);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    int lineHeight = std::max<int>(1, metrics.tmHeight);
    int width = rect.right - rect.left;
    // Lines: the text's own line breaks, then words that do not fit go to the next line.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        if (singleLine) {
            lines.push_back(paragraph);
        } else {
            std::string line;
            size_t word = 0;
            while (word < paragraph.size()) {
                size_t next = paragraph.find(' ', word);
                std::string piece = paragraph.substr(word, next == std::string::npos ? std::string::npos : next - word + 1);
                std::string candidate = line + piece;
                std::string trimmed = candidate;
                while (!trimmed.empty() && trimmed.back() == ' ')
                    trimmed.pop_back();
                if (!line.empty() && Width(dc, trimmed) > width) {
                    while (!line.empty() && line.back() == ' ')
                        line.pop_back();
                    lines.push_back(line);
                    line = piece;
                } else {
                    line = candidate;
                }
                word = next == std::string::npos ? paragraph.size() : next + 1;
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            lines.push_back(line);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    int y = rect.top;
    for (const std::string& line : lines) {
        if (y >= rect.bottom)
            break;
        int x = rect.left;
        if (align == 1)
            x = rect.left + (width - Width(dc, line)) / 2;
        else if (align == 2)
            x = rect.right - Width(dc, line);
        TextOutA(dc, x, y, line.c_str(), int(line.size()));
        y += lineHeight;
    }
}

HBRUSH AskParentColors(HWND control, HDC dc, UINT colorMessage)
{
    WindowPtr window = LookupWindow(control);
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    if (font)
        SelectObject(dc, font);
    HWND parent = window ? window->parent : nullptr;
    LRESULT brush = parent ? SendMessageA(parent, colorMessage, WPARAM(dc), LPARAM(control))
                           : DefWindowProcA(control, colorMessage, WPARAM(dc), LPARAM(control));
    if (!brush)
        brush = DefWindowProcA(control, colorMessage, WPARAM(dc), LPARAM(control));
    return reinterpret_cast<HBRUSH>(brush);
}

namespace {

struct SFront
{
    FrontProc proc;
    void* owner;
};
struct SFrontChain
{
    WNDPROC previous = nullptr;
    std::vector<SFront> fronts;
};
std::mutex g_frontLock;
std::map<HWND, SFrontChain> g_fronts;

LRESULT FrontWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    SFrontChain chain;
    {
        std::lock_guard<std::mutex> guard(g_frontLock);
        auto it = g_fronts.find(window);
        if (it != g_fronts.end())
            chain = it->second;
    }
    for (const SFront& front : chain.fronts) {
        LRESULT result = 0;
        if (front.proc(window, message, wParam, lParam, result, front.owner))
            return result;
    }
    if (message == WM_NCDESTROY) {
        std::lock_guard<std::mutex> guard(g_frontLock);
        g_fronts.erase(window);
    }
    if (!chain.previous)
        return DefWindowProcA(window, message, wParam, lParam);
    return CallWindowProcA(chain.previous, window, message, wParam, lParam);
}

} // namespace

void InstallFrontProc(HWND window, FrontProc proc, void* owner)
{
    if (!IsWindow(window))
        return;
    std::lock_guard<std::mutex> guard(g_frontLock);
    auto [it, made] = g_fronts.try_emplace(window);
    for (const SFront& front : it->second.fronts) {
        if (front.owner == owner)
            return;
    }
    it->second.fronts.push_back(SFront{proc, owner});
    if (made)
        it->second.previous =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(FrontWindowProc)));
}

void RemoveFrontProc(HWND window, void* owner)
{
    std::lock_guard<std::mutex> guard(g_frontLock);
    auto it = g_fronts.find(window);
    if (it == g_fronts.end())
        return;
    auto& fronts = it->second.fronts;
    fronts.erase(std::remove_if(fronts.begin(), fronts.end(), [&](const SFront& front) { return front.owner == owner; }),
                 fronts.end());
    // The chain is taken out only when nobody subclassed the window after us; otherwise it
    // stays, empty, handing everything to the procedure it replaced.
    if (fronts.empty() && IsWindow(window) &&
        reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)) == FrontWindowProc) {
        SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(it->second.previous));
        g_fronts.erase(it);
    }
}

} // namespace qxui

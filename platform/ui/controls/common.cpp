// What the built-in controls share, and their registration.
#include "ui/controls/controlstate.h"
#include "ui/qtbridge.h"

#include "base/timebase.h"
#include "gdi/wingdi.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QString>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace qxui {

// Registers the framework's default window class first, then one class per built-in control, each
// through its own register function.
void RegisterControlClasses()
{
    // The framework's default window class: windows of CWnd objects made without a class.
    RegisterSystemClass("AfxWnd", DefWindowProcA, EWindowKind::Plain, CS_DBLCLKS,
                        LoadCursorA(nullptr, IDC_ARROW),
                        reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1)));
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
    RegisterListViewClass();
    RegisterTabClass();
    RegisterDateTimeClass();
    RegisterIPAddressClass();
}

// The parent draws into an off-screen DIB section rather than onto the painter, and the pixels are
// then copied out as a QImage. A zero or negative size, or a side over 4096, draws nothing and
// sends no WM_DRAWITEM.
void PaintOwnerDrawnItem(HWND control, DRAWITEMSTRUCT draw, QPainter* painter, const QRect& place)
{
    const int w = place.width(), h = place.height();
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096)
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, so its first row is the top row, the same order
    // QImage reads.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel every row is exactly w * 4 bytes with no padding, which is the stride
    // given to QImage below.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        // `draw` is a by-value copy, so pointing its DC and rectangle at the bitmap leaves the
        // caller's structure untouched. The rectangle starts at 0,0 because the parent draws in
        // bitmap coordinates, not the control's.
        draw.hDC = dc;
        draw.rcItem = RECT{0, 0, w, h};
        SendToParent(control, WM_DRAWITEM, draw.CtlID, LPARAM(&draw));
        // The QImage wraps `bits` without owning them, so it has to be drawn before the bitmap is
        // deselected and deleted below.
        painter->drawImage(place.topLeft(),
                           QImage(static_cast<const uchar*>(bits), w, h, w * 4, QImage::Format_RGB32));
        // The old object is selected back before the bitmap is deleted, since a bitmap still
        // selected into a DC is not freed.
        SelectObject(dc, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
}

LRESULT DefControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // The font is stored only once the control's state object exists. The window record is read
    // under WindowLock. A nonzero lParam asks for a redraw with the new font.
    case WM_SETFONT: {
        if (WindowPtr window = LookupWindow(control)) {
            std::lock_guard<std::recursive_mutex> guard(WindowLock());
            if (window->control)
                window->control->font = reinterpret_cast<HFONT>(wParam);
        }
        if (lParam)
            InvalidateRect(control, nullptr, TRUE);
        return 0;
    }
    // Gives 0 for a dead window or for a control whose state has not been made yet.
    case WM_GETFONT: {
        WindowPtr window = LookupWindow(control);
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        return window && window->control ? LRESULT(window->control->font) : 0;
    }
    // BeginPaint and EndPaint validate the update region; without them the same WM_PAINT would
    // keep arriving.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(control, &ps);
        EndPaint(control, &ps);
        return 0;
    }
    default:
        return DefWindowProcA(control, message, wParam, lParam);
    }
}

LRESULT NotifyParent(HWND control, UINT code)
{
    return SendCommandToParent(control, code);
}

// The parent gets the control's id as wParam and a pointer to `header` as lParam, so `header` must
// outlive the send. The result is whatever the parent returns.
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

// The text is copied out under WindowLock, so the caller holds its own string. A dead window gives
// an empty string.
std::string TextOf(HWND control)
{
    WindowPtr window = LookupWindow(control);
    if (!window)
        return {};
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    return window->text;
}

// For example, a list box with LBS_OWNERDRAWFIXED but no LBS_HASSTRINGS gives false, while any
// list box without an owner-draw style gives true.
bool ListHoldsText(HWND control, bool combo)
{
    DWORD style = StyleOf(control);
    DWORD ownerDrawn = combo ? DWORD(CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)
                             : DWORD(LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
    DWORD hasStrings = combo ? DWORD(CBS_HASSTRINGS) : DWORD(LBS_HASSTRINGS);
    return !(style & ownerDrawn) || (style & hasStrings);
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
}

// Unsorted adds go to the end. The binary search below is only correct if the list is already in
// CompareNoCase order.
int CItemList::Add(const std::string& text, bool sorted)
{
    if (!sorted)
        return Insert(-1, text);
    // After the items that sort with it or before it: a binary search, so that filling a
    // sorted list is not quadratic.
    QString key = QString::fromStdString(text);
    // upper_bound puts the new item after every item that compares equal. Adding "b" to "a", "B",
    // "c" lands at index 2, after "B".
    auto at = std::upper_bound(items.begin(), items.end(), key, [](const QString& wanted, const auto& item) {
        return wanted.compare(QString::fromStdString(item->text), Qt::CaseInsensitive) < 0;
    });
    return Insert(int(at - items.begin()), text);
}

// An out-of-range index, -1 included, appends. The selection moves down one when the insertion is
// at or above it, so it keeps naming the same item.
int CItemList::Insert(int index, const std::string& text, ULONG_PTR data)
{
    if (index < 0 || size_t(index) > items.size())
        index = int(items.size());
    items.insert(items.begin() + index, new SListItem{text, data, false});
    if (current >= index)
        ++current;
    return index;
}

// Gives the number of items left, or -1 for a bad index. Deleting the selected item leaves no
// selection. Deleting an item above it shifts the selection up one.
int CItemList::Delete(int index)
{
    if (!Valid(index))
        return -1;
    delete items[size_t(index)];
    items.erase(items.begin() + index);
    if (current == index)
        current = -1;
    else if (current > index)
        --current;
    return int(items.size());
}

void CItemList::Clear()
{
    for (SListItem* item : items)
        delete item;
    items.clear();
    current = -1;
}

// The search starts one past `start` and wraps around. With 5 items and start 3 it tries 4, 0, 1,
// 2, 3, so `start` itself is tried last. A start outside the list tries 0 through 4.
int CItemList::Find(int start, const std::string& prefix, bool exact) const
{
    int count = Count();
    if (count == 0)
        return -1;
    QString wanted = QString::fromStdString(prefix);
    int first = (start < 0 || start >= count) ? 0 : start + 1;
    for (int n = 0; n < count; ++n) {
        int index = (first + n) % count;
        QString text = QString::fromStdString(items[size_t(index)]->text);
        bool match = exact ? text.compare(wanted, Qt::CaseInsensitive) == 0
                           : text.startsWith(wanted, Qt::CaseInsensitive);
        if (match)
            return index;
    }
    return -1;
}

// Unlike Find there is no early return for an empty list. A count of 0 simply skips the loop, so
// the modulo never runs.
int CItemList::FindData(int start, ULONG_PTR data) const
{
    int count = Count();
    int first = (start < 0 || start >= count) ? 0 : start + 1;
    for (int n = 0; n < count; ++n) {
        int index = (first + n) % count;
        if (items[size_t(index)]->data == data)
            return index;
    }
    return -1;
}

// The returned size does not depend on `buffer`. A null buffer just asks how many bytes an item's
// data takes.
LRESULT CItemList::CopyData(int index, LPARAM buffer) const
{
    if (!Valid(index))
        return -1;
    if (buffer)
        std::memcpy(reinterpret_cast<void*>(buffer), &items[size_t(index)]->data, sizeof(ULONG_PTR));
    return LRESULT(sizeof(ULONG_PTR));
}

// The terminator is copied too, so `buffer` needs room for the returned length plus one.
LRESULT CItemList::CopyText(int index, LPARAM buffer) const
{
    if (!Valid(index))
        return -1;
    const std::string& text = items[size_t(index)]->text;
    if (buffer)
        std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), text.size() + 1);
    return LRESULT(text.size());
}

int CItemList::KeyTarget(WPARAM key, int from, int page) const
{
    // The empty-list return also keeps the final std::clamp valid, since its upper bound Count() -
    // 1 must not fall below 0.
    if (items.empty())
        return -1;
    int to = from;
    switch (key) {
    case VK_UP:
    case VK_LEFT:
        // With no selection, Up and Left pick the first item.
        to = from < 0 ? 0 : from - 1;
        break;
    case VK_DOWN:
    case VK_RIGHT:
        to = from + 1;
        break;
    case VK_PRIOR:
        to = from - page;
        break;
    case VK_NEXT:
        // With no selection, Page Down lands on the last item of the first page. With page 10 that
        // is index 9, clamped to the list.
        to = from < 0 ? page - 1 : from + page;
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        to = Count() - 1;
        break;
    default:
        return -1;
    }
    // Clamping keeps moves past either end on the first or last item. Page Up from 3 with page 10
    // gives -7, which becomes 0.
    return std::clamp(to, 0, Count() - 1);
}

int CItemList::TypeAhead(int from, WPARAM character)
{
    // Typed characters that follow each other within this time search as one prefix.
    constexpr uint64_t kTypeAheadMs = 1000;
    uint64_t now = GetTickCount64();
    // The gap is measured from the previous keystroke, not from the first one, so steady typing
    // keeps extending the prefix.
    if (now - m_typedAt > kTypeAheadMs)
        m_typed.clear();
    m_typedAt = now;
    // The character is taken as one UTF-16 unit and appended in UTF-8, the encoding the items'
    // texts are compared in.
    m_typed += QString(QChar(char16_t(character))).toStdString();
    // A longer prefix may still match the current item; a first letter looks past it.
    return Find(m_typed.size() > 1 ? from - 1 : from, m_typed, false);
}

void DrawControlText(HDC dc, const RECT& rect, const std::string& text, int align, bool singleLine,
                     bool noPrefix)
{
    // An `align` of 1 centres, 2 right-aligns, and any other value aligns left.
    UINT format = (align == 1   ? DT_CENTER
                   : align == 2 ? DT_RIGHT
                                : DT_LEFT) |
                  DT_EXPANDTABS | (singleLine ? DT_SINGLELINE : DT_WORDBREAK) | (noPrefix ? DT_NOPREFIX : 0);
    // DrawTextA takes a writable rectangle, so a copy keeps the caller's const.
    RECT area = rect;
    DrawTextA(dc, text.c_str(), int(text.size()), &area, format);
}

// Does nothing if the control or its parent is gone, or if no DC for the parent can be made.
void PaintParentBackground(HWND control, HDC dc)
{
    WindowPtr window = LookupWindow(control);
    WindowPtr parent = window ? LookupWindow(window->parent) : nullptr;
    if (!parent)
        return;
    RECT place;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        // Only the rectangle is read under WindowLock. The lock is released before the DC work.
        place = window->rect;
    }
    HDC behind = CreateWindowDC(parent, false, QRegion());
    if (!behind)
        return;
    // The copy is the control's size, taken from the parent's DC at the control's stored position
    // and put at 0,0 in the control's DC.
    BitBlt(dc, 0, 0, place.right - place.left, place.bottom - place.top, behind, place.left, place.top,
           SRCCOPY);
    DeleteDC(behind);
}

// The control's own font is selected first, so the parent sees it in the DC and later text drawing
// uses it. If the parent's handler gives no brush (0), or there is no parent, the default window
// procedure's answer is used.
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

// One front procedure. `owner` both tells entries apart on removal and is passed back to `proc` on
// each call.
struct SFront
{
    FrontProc proc;
    void* owner;
};
// Each subclassed window has one chain. `previous` is the window procedure that FrontWindowProc
// replaced when the first front was installed.
struct SFrontChain
{
    WNDPROC previous = nullptr;
    std::vector<SFront> fronts;
};
// g_frontLock guards g_fronts. It is a plain, non-recursive mutex.
std::mutex g_frontLock;
std::map<HWND, SFrontChain> g_fronts;

LRESULT FrontWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The chain is copied and the lock released before any front runs. A front may then install or
    // remove fronts, which takes g_frontLock again, without deadlocking.
    SFrontChain chain;
    {
        std::lock_guard<std::mutex> guard(g_frontLock);
        auto it = g_fronts.find(window);
        if (it != g_fronts.end())
            chain = it->second;
    }
    // Fronts run in the order they were installed. The first to return true ends the message with
    // its `result`, and the previous procedure does not see it.
    for (const SFront& front : chain.fronts) {
        LRESULT result = 0;
        if (front.proc(window, message, wParam, lParam, result, front.owner))
            return result;
    }
    // The entry is erased after the fronts have seen WM_NCDESTROY. The local copy still holds
    // `previous`, so the message reaches the old procedure.
    if (message == WM_NCDESTROY) {
        std::lock_guard<std::mutex> guard(g_frontLock);
        g_fronts.erase(window);
    }
    if (!chain.previous)
        return DefWindowProcA(window, message, wParam, lParam);
    return CallWindowProcA(chain.previous, window, message, wParam, lParam);
}

} // namespace

// Nothing happens for a dead window, or for an owner already in the chain, even if it now brings a
// different proc.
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
    // Only the first front subclasses the window and saves the procedure it replaces. Later fronts
    // just join the chain.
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
    fronts.erase(std::remove_if(fronts.begin(), fronts.end(),
                                [&](const SFront& front) { return front.owner == owner; }),
                 fronts.end());
    // The chain is taken out only when nobody subclassed the window after us; otherwise it
    // stays, empty, handing everything to the procedure it replaced.
    if (fronts.empty() && IsWindow(window) &&
        reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)) == FrontWindowProc) {
        // The saved procedure goes back only after the check above confirms that FrontWindowProc
        // is still the window's procedure.
        SetWindowLongPtrA(window, GWLP_WNDPROC, LONG_PTR(it->second.previous));
        g_fronts.erase(it);
    }
}

} // namespace qxui
